// The object box's search words and matching.
#include "kv70/toolkit/Controls/ObjectMatches.h"

#include <algorithm>

namespace Vesk {

using Zh::Zbl::String;

namespace {
bool isSearchQuote(char16_t unit) {
    return unit == u'"' || unit == u'\'';
}
} // namespace

// Splits at spaces and keeps quoted phrases whole: red "dark blue" x gives red, dark blue and x.
// No empty word is ever returned.
std::vector<String> ObjectMatches::searchWords(const String& text) {
    std::vector<String> result;
    // Text wholly inside one kind of quote is a single word, inner quotes included: "a" b "c"
    // gives a" b "c. Two quotes alone are too short for this and yield no words.
    if (text.size() > 2 && isSearchQuote(text.front()) && text.back() == text.front()) {
        result.push_back(text.substr(1, text.size() - 2));
        return result;
    }
    String pending;
    bool pendingOpen = false;
    String phrase;
    bool inQuote = false;
    auto endPending = [&] {
        if (pendingOpen) result.push_back(pending);
        pending.clear();
        pendingOpen = false;
    };
    for (char16_t unit : text) {
        // Either quote character opens or closes a phrase, and a quote also ends the word before
        // it.
        if (isSearchQuote(unit)) {
            endPending();
            if (inQuote && !phrase.empty()) result.push_back(phrase);
            phrase.clear();
            inQuote = !inQuote;
        } else if (inQuote) {
            phrase.push_back(unit);
        } else if (unit == u' ') {
            endPending();
        } else {
            pendingOpen = true;
            pending.push_back(unit);
        }
    }
    // Stores the last word. A phrase still lacking its closing quote is not searched, so red "dark
    // gives just red.
    endPending();
    return result;
}

std::int32_t ObjectMatches::find(const String& haystack, const String& word) const {
    if (word.size() > haystack.size()) return -1;
    if (!caseSensitive) return haystack.findNoCase(word, 0);
    std::size_t at = haystack.find(word);
    return at == String::npos ? -1 : static_cast<std::int32_t>(at);
}

// Compares unit by unit, raising both sides to upper case unless the search is case-sensitive.
bool ObjectMatches::isPrefix(const String& haystack, const String& word) const {
    if (word.size() > haystack.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char16_t a = haystack[i];
        char16_t b = word[i];
        if (!caseSensitive) {
            a = Zh::Zbl::toUpperUnit(a);
            b = Zh::Zbl::toUpperUnit(b);
        }
        if (a != b) return false;
    }
    return true;
}

// The candidate and index are positions in matches, not provider indices, so the match must be
// pushed before this is called. A negative candidate is empty. On equal texts the earlier one
// stays.
void ObjectMatches::keepSmaller(const ObjectProvider& provider, std::int32_t& candidate,
                                std::int32_t index) const {
    if (candidate < 0) {
        candidate = index;
        return;
    }
    String a = provider.text(matches[static_cast<std::size_t>(index)]);
    String b = provider.text(matches[static_cast<std::size_t>(candidate)]);
    if (Zh::Zbl::compareStringsLocale(a.c_str(), b.c_str(), caseSensitive) < 0) candidate = index;
}

// Sorts the matches into three grades: whole text, beginning, and anywhere inside. For the word
// car with substrings allowed, Scar, cart and car all match, and car is best.
void ObjectMatches::matchOneWord(const ObjectProvider& provider) {
    const String& word = words.front();
    const std::int32_t n = provider.count();
    // A word below the minimum length matches beginnings only. With a minimum of 3, ca finds cart
    // but not Scar.
    const bool substrings = substringSearch && static_cast<std::int32_t>(word.size()) >= minimumWordLength;
    for (std::int32_t i = 0; i < n; ++i) {
        String text = provider.text(i);
        bool prefix = isPrefix(text, word);
        if (!prefix && !(substrings && find(text, word) >= 0)) continue;
        auto at = static_cast<std::int32_t>(matches.size());
        matches.push_back(i);
        if (prefix && text.size() == word.size())
            keepSmaller(provider, exactCandidate, at);
        else if (prefix)
            keepSmaller(provider, prefixCandidate, at);
        else
            keepSmaller(provider, anyCandidate, at);
    }
    bestMatch = exactCandidate >= 0 ? exactCandidate : prefixCandidate >= 0 ? prefixCandidate : anyCandidate;
}

// A text matches when it contains all the words, in any order. Its rank is the index of the word
// that occurs earliest in it, and a lower rank is better. For red car, the text "car red" has rank
// 1 and "red car" rank 0, so "red car" wins.
void ObjectMatches::matchWords(const ObjectProvider& provider) {
    const std::int32_t n = provider.count();
    std::int32_t bestRank = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        String text = provider.text(i);
        std::int32_t rank = -1;
        std::int32_t position = -1;
        bool all = true;
        for (std::size_t w = 0; w < words.size() && all; ++w) {
            std::int32_t at = isPrefix(text, words[w]) ? 0 : find(text, words[w]);
            if (at < 0)
                all = false;
            else if (position < 0 || at < position) {
                position = at;
                rank = static_cast<std::int32_t>(w);
            }
        }
        if (!all) continue;
        auto at = static_cast<std::int32_t>(matches.size());
        matches.push_back(i);
        // A text of worse rank stays among the matches but cannot become the best one.
        if (bestRank >= 0 && rank > bestRank) continue;
        if (rank < bestRank || bestRank < 0) {
            bestRank = rank;
            // A better rank makes the candidates of the former rank void.
            prefixCandidate = anyCandidate = -1;
            bestWordPosition = position;
        }
        // Within one rank, a text that begins with one of the words beats one that has them
        // further in; the locale order settles the rest.
        keepSmaller(provider, position == 0 ? prefixCandidate : anyCandidate, at);
    }
    bestMatch = prefixCandidate >= 0 ? prefixCandidate : anyCandidate;
}

// Starts afresh on each call. A waiting explicit list takes precedence over the text and is used
// once; its order is kept and its first entry is the best match. Without a provider or objects the
// list is discarded too.
void ObjectMatches::update(const ObjectProvider* provider, const String& text) {
    explicitMode = false;
    bestMatch = exactCandidate = prefixCandidate = anyCandidate = -1;
    bestWordPosition = 0;
    matches.clear();
    words.clear();
    if (provider == nullptr || provider->count() <= 0 || (text.empty() && explicitList.empty())) {
        explicitList.clear();
        return;
    }
    if (!explicitList.empty()) {
        matches = explicitList;
        explicitMode = true;
        explicitList.clear();
        bestMatch = 0;
        return;
    }
    words = searchWords(text);
    if (words.size() == 1)
        matchOneWord(*provider);
    else if (words.size() > 1)
        matchWords(*provider);
    if (bestMatch >= 0 && !provider->isSorted()) {
        // The best match is a position, which sorting changes, so the object is remembered and
        // looked up again. If matches 5, 2 with best 0 sort to 2, 5, the best becomes 1.
        const std::int32_t bestObject = matches[static_cast<std::size_t>(bestMatch)];
        std::stable_sort(matches.begin(), matches.end(), [provider](std::int32_t a, std::int32_t b) {
            return Zh::Zbl::compareStringsLocale(provider->text(a).c_str(), provider->text(b).c_str(),
                                                 false) < 0;
        });
        bestMatch = static_cast<std::int32_t>(std::find(matches.begin(), matches.end(), bestObject) -
                                              matches.begin());
    }
}

// Fits the rectangle into the area and returns whether it changed, which tells the caller to size
// the pop-up.
bool placeDropDown(Zh::Zbl::Rect& dropDown, Zh::Zbl::Point area, std::int32_t fieldTop,
                   std::int32_t fieldBottom, std::int32_t aboveOffset) {
    const Zh::Zbl::Rect before = dropDown;
    if (dropDown.right > area.x) {
        const std::int32_t shift = dropDown.right - area.x;
        // Moves left by the overflow if the left edge stays at 1 or more, otherwise the width is
        // cut. In an area 100 wide, 50 to 120 becomes 30 to 100, but 10 to 120 becomes 10 to 100.
        if (dropDown.left - shift >= 1) dropDown.left -= shift;
        dropDown.right = area.x;
    }
    const std::int32_t height = dropDown.height();
    if (height > area.y - fieldTop) {
        // The side with more room wins. Below, the bottom is cut at the area's edge. Above, with
        // field top 70, height 60 and no offset, it spans 10 to 70; a height of 90 is cut to 0 to
        // 70.
        if (fieldTop < area.y - fieldBottom) {
            dropDown.bottom = area.y;
        } else {
            dropDown.bottom = fieldTop + aboveOffset;
            dropDown.top = std::max(fieldTop - height, 0) + aboveOffset;
        }
    }
    return !(dropDown == before);
}

// Widens or narrows by the bar. With 60 to 110, a change of 16 and an area 120 wide, the 66 needed
// exceed the 60 right of the left edge, so the result is 44 to 110.
void correctForScrollBar(Zh::Zbl::Rect& dropDown, std::int32_t barChange, std::int32_t leftBefore,
                         std::int32_t areaWidth) {
    dropDown.right += barChange;
    if (areaWidth - leftBefore < dropDown.width()) {
        // Wider than the whole area, it cannot be made to fit by moving, so the left edge stays
        // where it was.
        if (dropDown.width() >= areaWidth) {
            dropDown.left = leftBefore;
        } else {
            // No room to the right: the bar's width is taken on the left and the right edge stays.
            dropDown.right -= barChange;
            dropDown.left -= barChange;
        }
    }
}

} // namespace Vesk
