// The object box: its providers, the search words of its text and the matching of objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv70/toolkit/Controls/ObjectMatches.h"
#include "kv70/toolkit/Controls/ObjectProvider.h"

namespace objectbox_test {

using Vesk::ObjectMatches;
using Vesk::ObjectProviderWithList;
using Zh::Zbl::String;

String s(const char* utf8) {
    return String::fromUtf8(utf8);
}

// Keeps the argument order; an empty initializer list gives an empty vector, which the cases below
// use for no words, no objects and no matches.
std::vector<String> texts(std::initializer_list<const char*> list) {
    std::vector<String> result;
    for (const char* t : list)
        result.push_back(s(t));
    return result;
}

TEST(ObjectProviderTest, AnswersTextsAndRefusesIndexesOutsideItsVector) {
    std::vector<String> list = texts({"Alpha", "Beta"});
    // The provider is given the vector's address, so the vector is declared first and has to stay
    // alive and unmoved while the provider is in use. The second argument declares the texts as
    // sorted already.
    ObjectProviderWithList<> provider(&list, true);
    EXPECT_EQ(provider.count(), 2);
    EXPECT_TRUE(provider.isSorted());
    EXPECT_EQ(provider.text(1), s("Beta"));
    // The provider was built from texts alone, so both values answer -1 even for a valid index.
    EXPECT_EQ(provider.valueA(0), -1);
    EXPECT_EQ(provider.valueB(0), -1);
    // Out of range answers an empty text instead of throwing inside an event handler.
    EXPECT_EQ(provider.text(2), String());
    EXPECT_EQ(provider.text(-1), String());
    ObjectProviderWithList<> empty;
    EXPECT_EQ(empty.count(), 0);
    EXPECT_EQ(empty.text(0), String());
}

TEST(ObjectBoxSearchWordsTest, SplitsAtSpacesAndKeepsQuotedPhrases) {
    struct Case {
        const char* text;
        std::vector<String> words;
    };
    const Case cases[] = {
        {"al", texts({"al"})},
        {"  two   words ", texts({"two", "words"})},
        {"\"grand piano\"", texts({"grand piano"})},
        {"'a b'", texts({"a b"})},
        {"\"\"", texts({})},     // two characters: not one quoted word, and an empty phrase adds nothing
        {"\"x\"", texts({"x"})}, // three characters within quotes
        {"pad \"low end\" dark", texts({"pad", "low end", "dark"})},
        {"a\"b c\"d", texts({"a", "b c", "d"})}, // a quote ends a pending word
        {"left \"open", texts({"left"})},        // an unclosed quote adds nothing
        {"\"mixed'", texts({"mixed"})},          // either quote closes an open phrase
        {"", texts({})},
    };
    // The text is streamed into the failure message because the words alone would not tell which
    // case failed; EXPECT lets the remaining cases run.
    for (const Case& c : cases)
        EXPECT_EQ(ObjectMatches::searchWords(s(c.text)), c.words) << c.text;
}

// One search over a provider that does not claim to be sorted. The best match is given as a text,
// not an index, so the texts within one case have to differ for the check to single out an object.
struct MatchCase {
    const char* name;
    std::vector<String> objects;
    const char* text;
    bool substring = false;
    bool caseSensitive = false;
    std::vector<String> matches; // in the order shown
    const char* best = nullptr;  // null: no best match
};

TEST(ObjectBoxMatchTest, FindsMatchesAndTheBestOne) {
    // The texts stand out of alphabetical order, so the expected lists prove the sorting: "al"
    // finds indexes 1 and 2 and has to show Alpha (2) before alpine (1).
    const std::vector<String> abc = texts({"Beta", "alpine", "Alpha"});
    // Ranking picks the best match but does not reorder the list: for "bass" the list stays
    // alphabetical while the best is Bass drum at position 1, the only text starting with the
    // word. With several words, each has to occur, in any order, and a word may stand after the
    // start of the text even with substring search off: "pad warm" finds Warm pad. A single letter
    // is too short for a substring search, three letters are enough.
    const MatchCase cases[] = {
        {"prefix, locale order", abc, "al", false, false, texts({"Alpha", "alpine"}), "Alpha"},
        {"exact wins", abc, "beta", false, false, texts({"Beta"}), "Beta"},
        {"exact over prefix", texts({"Alphabet", "Alpha"}), "alpha", false, false,
         texts({"Alpha", "Alphabet"}), "Alpha"},
        {"case-sensitive prefix", abc, "Al", false, true, texts({"Alpha"}), "Alpha"},
        {"case-sensitive refuses", abc, "AL", false, true, texts({}), nullptr},
        {"no substring without the option", abc, "pin", false, false, texts({}), nullptr},
        {"substring", abc, "pin", true, false, texts({"alpine"}), "alpine"},
        {"substring below minimum length", abc, "p", true, false, texts({}), nullptr},
        {"prefix beats substring", texts({"Sub bass", "Bass drum", "Acid bass"}), "bass", true, false,
         texts({"Acid bass", "Bass drum", "Sub bass"}), "Bass drum"},
        {"several words all present", texts({"Warm pad", "Dark pad", "Warm lead"}), "pad warm", false, false,
         texts({"Warm pad"}), "Warm pad"},
        {"earlier word ranks higher", texts({"Bell pad", "Pad bell", "Bell"}), "pad bell", false, false,
         texts({"Bell pad", "Pad bell"}), "Pad bell"},
        {"prefix over any on equal rank", texts({"Soft pad bell", "Pad soft bell"}), "pad bell", false, false,
         texts({"Pad soft bell", "Soft pad bell"}), "Pad soft bell"},
        {"quoted phrase is one word", texts({"Grand piano", "Piano grand"}), "\"grand piano\"", false, false,
         texts({"Grand piano"}), "Grand piano"},
        {"empty text", abc, "", false, false, texts({}), nullptr},
        {"no objects", texts({}), "al", false, false, texts({}), nullptr},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectProviderWithList<> provider(&c.objects, false);
        ObjectMatches m;
        m.setSubstringSearch(c.substring);
        m.setCaseSensitive(c.caseSensitive);
        m.update(&provider, s(c.text));
        std::vector<String> shown;
        // The matches are indexes into the provider, already in display order, so the texts are
        // fetched through the provider.
        for (std::int32_t index : m.getMatches())
            shown.push_back(provider.text(index));
        EXPECT_EQ(shown, c.matches);
        if (c.best == nullptr) {
            EXPECT_EQ(m.getBestMatch(), -1);
        } else {
            // Stops before the cast below, where -1 would become a huge index.
            ASSERT_GE(m.getBestMatch(), 0);
            // The best match is a position in the match list, not a provider index, hence the
            // double lookup. For Alphabet and Alpha with "alpha" the matches are {1, 0} and the
            // best is 0, which leads to provider index 1, Alpha.
            EXPECT_EQ(provider.text(m.getMatches()[static_cast<std::size_t>(m.getBestMatch())]), s(c.best));
        }
        EXPECT_FALSE(m.isExplicitMode());
    }
}

TEST(ObjectBoxMatchTest, KeepsASortedProvidersOrderAndUsesAnExplicitListOnce) {
    const std::vector<String> list = texts({"alpine", "Beta", "Alpha"});
    // The list is not in order, yet the provider says it is. The matcher takes its word and leaves
    // the matches in index order.
    ObjectProviderWithList<> sorted(&list, true);
    ObjectMatches m;
    m.update(&sorted, s("al"));
    EXPECT_EQ(m.getMatches(), (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(m.getBestMatch(), 1); // Alpha, where the provider put it

    // The explicit list holds provider indexes and replaces the search for one update. Its order
    // is kept, its first entry becomes the best match, and the empty text does not matter.
    m.setExplicitList({1, 0});
    m.update(&sorted, String());
    EXPECT_TRUE(m.isExplicitMode());
    EXPECT_EQ(m.getMatches(), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(m.getBestMatch(), 0);
    EXPECT_FALSE(m.hasExplicitList());
    // The previous update used up the list, so this one searches again, and an empty text finds
    // nothing.
    m.update(&sorted, String());
    EXPECT_FALSE(m.isExplicitMode());
    EXPECT_TRUE(m.getMatches().empty());

    // Without a provider nothing is searched and the explicit list goes.
    m.setExplicitList({0});
    m.update(nullptr, s("al"));
    EXPECT_TRUE(m.getMatches().empty());
    EXPECT_EQ(m.getBestMatch(), -1);
    EXPECT_FALSE(m.hasExplicitList());
}

TEST(ObjectBoxDropDownTest, PlacesTheDropDownInsideTheLargestForm) {
    using Zh::Zbl::Rect;
    // The area is 300 by 400. In the second case a height of 200 meets 80 pixels below the field
    // and 300 above, so the list ends at the field's top: 300 - 200 = 100. In the fourth, 400
    // meets 20 below and 360 above, so it is cut to 0..360. Horizontally, a right edge at 350
    // moves the rectangle left by 50.
    struct Case {
        const char* name;
        Rect dropDown; // opened at the field's bottom-left corner
        std::int32_t fieldTop, fieldBottom;
        Rect placed;
        bool changed;
    };
    const Zh::Zbl::Point area{300, 400};
    const Case cases[] = {
        {"fits", {10, 120, 110, 220}, 100, 120, {10, 120, 110, 220}, false},
        {"more room above opens above", {10, 320, 110, 520}, 300, 320, {10, 100, 110, 300}, true},
        {"more room below stays below, cut", {10, 120, 110, 470}, 100, 120, {10, 120, 110, 400}, true},
        {"above and shortened at the top", {10, 380, 110, 780}, 360, 380, {10, 0, 110, 360}, true},
        {"moved left to the right edge", {250, 120, 350, 220}, 100, 120, {200, 120, 300, 220}, true},
        {"wider than the area is cut", {0, 120, 400, 220}, 100, 120, {0, 120, 300, 220}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, since placeDropDown adjusts the rectangle in place and returns whether
        // it changed.
        Rect r = c.dropDown;
        EXPECT_EQ(Vesk::placeDropDown(r, area, c.fieldTop, c.fieldBottom, 0), c.changed);
        EXPECT_EQ(r, c.placed);
    }
}

TEST(ObjectBoxDropDownTest, WidensOrNarrowsByTheScrollBar) {
    using Zh::Zbl::Rect;
    // The left edge normally stays and the right edge takes the change. At 200..300 with 16 more,
    // the right edge would reach 316, so the left edge moves to 184 instead. A rectangle already
    // filling 0..300 has no room on the left either; it keeps left 0 and ends at 316.
    struct Case {
        const char* name;
        Rect placed;
        // The change is positive when the bar appears and negative when it goes.
        std::int32_t barChange, leftBefore;
        Rect corrected;
    };
    const Case cases[] = {
        {"room to the right", {10, 0, 110, 50}, 16, 10, {10, 0, 126, 50}},
        {"bar hidden", {10, 0, 126, 50}, -16, 10, {10, 0, 110, 50}},
        {"at the right edge it widens to the left", {200, 0, 300, 50}, 16, 250, {184, 0, 300, 50}},
        {"as wide as the area goes back", {0, 0, 300, 50}, 16, 0, {0, 0, 316, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect r = c.placed;
        Vesk::correctForScrollBar(r, c.barChange, c.leftBefore, 300);
        EXPECT_EQ(r, c.corrected);
    }
}

} // namespace objectbox_test
