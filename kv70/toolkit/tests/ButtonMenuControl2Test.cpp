// The second menu button and its tree menu: where the menu opens, the menu's events turned into the button's
// reports, the chosen entry and caption, Escape and a press outside, listening once, and the record with its
// texts translated.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/Translation.h"
#include "kv70/platform/tests/TranslationTestSupport.h"
#include "kv70/toolkit/Controls/ControlDefaults.h"
#include "kv70/toolkit/Controls/ListControlBase.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/WindowEvents.h"

namespace button_menu2_test {

using namespace toolkit_test;
using Vesk::ButtonMenuControl2;
using Vesk::DETAIL::CommonMenuEntry;
using Vesk::DETAIL::MenuEntry;
using Vesk::DETAIL::MenuPath;
using Vesk::DETAIL::SubMenuMenuEntry;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

// The resources translator is built once per process: this program builds it first from a catalogue of its
// own module, with a source text no other record uses, and puts the language back for every other translator.
constexpr std::uintptr_t kCatalogueModule = 0x5F0084;
constexpr const char* kTranslatedSource = "Quill preset";
constexpr const char* kTranslatedText = "Federvoreinstellung";

// GoogleTest runs this SetUp before the first test, so the translator is built before a test body
// can ask for it.
class ResourcesCatalogue : public ::testing::Environment {
public:
    void SetUp() override {
        // Static, so the pointer given to the registration stays valid for the rest of the run.
        static const std::string bytes =
            translation_test::catalogueBytes({{kTranslatedSource, kTranslatedText}});
        Zh::Zbl::registerModuleResource(kCatalogueModule, "LOCA", "resources_TST", bytes.data(),
                                        static_cast<std::uint32_t>(bytes.size()));
        const Zh::Zbl::InterfaceLanguage saved = Zh::Zbl::interfaceLanguage();
        Zh::Zbl::setLanguage(kCatalogueModule, "TST");
        // Called for its effect: the translator is built here, while TST is the language, and
        // keeps that catalogue after the next line restores the saved language.
        Zh::Zbl::Translator::resources();
        Zh::Zbl::interfaceLanguage() = saved;
    }
};
::testing::Environment* const resourcesCatalogue =
    ::testing::AddGlobalTestEnvironment(new ResourcesCatalogue);

/** The button's reports by id, with the chosen entry's text at each 100001. */
struct ButtonLog : ReportLog {
    // Holds a reference to the fixture's pointer, not its value: the log is constructed while that
    // is still null, and SetUp creates the button later. The chosen entry is read during the
    // report because the button forgets it once the menu has closed.
    explicit ButtonLog(ButtonMenuControl2*& watched)
        : ReportLog([&watched](std::int32_t eventId, void*) -> std::optional<std::string> {
              if (eventId != Vesk::kMenuSelectedNotice) return std::string();
              const auto* chosen = dynamic_cast<const CommonMenuEntry*>(watched->getChosenEntry());
              return chosen != nullptr ? String::toUtf8(chosen->text) : std::string("none");
          }) {}
};

class ButtonMenuControl2Test : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        page.setSize({300, 200});
        manager.addForm(&page, 0, 0, 300, 200, true);
        // The menu opens in the overlay and not in the page, so the overlay needs the resources as
        // well.
        manager.getOverlay().setResourceManager(&resources);
        page.setResourceManager(&resources);
        // Loaded before the button is added, so that addControl at the end loads the button too
        // and it starts listening to its menu.
        page.loadResources();
        button = new ButtonMenuControl2;
        button->setId(9);
        button->setRect({20, 20, 80, 40});
        button->getMenu().setFontId(kTrueTypeFont);
        // First, More > (Inner, Deep), Last.
        Vesk::PopupMenuControl& menu = button->getMenu();
        menu.addMenuEntry({}, new CommonMenuEntry(String::fromUtf8("First")));
        menu.addMenuEntry({}, new SubMenuMenuEntry(String::fromUtf8("More")));
        menu.addMenuEntry({}, new CommonMenuEntry(String::fromUtf8("Last")));
        // A path holds one zero-based index per level, so {1} is More, which must exist before it
        // can take children. Deep then has the path {1, 1}.
        menu.addMenuEntry({1}, new CommonMenuEntry(String::fromUtf8("Inner")));
        menu.addMenuEntry({1}, new CommonMenuEntry(String::fromUtf8("Deep")));
        button->addListener(&reports);
        page.addControl(button);
    }
    void TearDown() override {
        // The default placement is not part of the fixture's objects and would outlast the test
        // that changes it, so 1 is put back for the next one.
        Vesk::setDefaultControlOption(1);
        ToolkitResources::TearDown();
    }
    // Action 1 is the press and 2 the release. The event goes through the form manager, so hit
    // testing and capture take part; the result tells whether it was handled.
    bool mouse(Point at, std::int32_t action) {
        Zh::Rwo::MouseEvent event{at.x, at.y, 0, 1, action};
        return manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    Vesk::EasyPopupMenuControl& menu() { return button->getMenu(); }

    Vesk::ResourceManager resources;
    Vesk::Form page; // outlives the manager that holds it
    Vesk::FormManager manager;
    ButtonMenuControl2* button = nullptr; // the page's
    ButtonLog reports{button};
};

TEST_F(ButtonMenuControl2Test, opensItsMenuWhereItsPlacementSaysInTheOverlay) {
    struct Case {
        const char* what;
        std::int32_t placement;
        std::int32_t defaultPlacement;
        Point expected; // (-1, -1): no menu
    };
    // The button covers left 20, top 20, right 80, bottom 40, and the offset is {3, 4}. Below it
    // therefore means (20 + 3, 40 + 4) = (23, 44), while the corner placement ignores the offset
    // and gives (20, 20). Placement 2 defers to the default, so it appears once with either
    // outcome.
    const Case cases[] = {
        {"placement 2 with the default 1: below plus the offsets", 2, 1, {23, 44}},
        {"placement 1: below plus the offsets", 1, 0, {23, 44}},
        {"placement 0: the top-left corner", 0, 1, {20, 20}},
        {"placement 2 with the default 0", 2, 0, {20, 20}},
        {"another placement opens nothing", 5, 1, {-1, -1}},
    };
    button->setOffset({3, 4});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.log.clear();
        button->setPlacement(c.placement);
        Vesk::setDefaultControlOption(c.defaultPlacement);
        EXPECT_TRUE(mouse({30, 30}, 1));
        if (c.expected.x < 0) {
            EXPECT_FALSE(menu().isOpen());
            // The press itself is still reported; what must be missing is 100102, the report of an
            // opened menu.
            EXPECT_EQ(reports.log.front(), "100101");
            EXPECT_EQ(std::count(reports.log.begin(), reports.log.end(), "100102"), 0);
        } else {
            ASSERT_TRUE(menu().isOpen());
            EXPECT_EQ(menu().getForm(), &manager.getOverlay());
            EXPECT_EQ(menu().getRect().left, c.expected.x);
            EXPECT_EQ(menu().getRect().top, c.expected.y);
            EXPECT_EQ(button->getState(), 1);
            ASSERT_GE(reports.log.size(), 2u);
            EXPECT_EQ(reports.log[0], "100101") << "before the menu opens";
            EXPECT_EQ(reports.log[1], "100102");
            auto* level = dynamic_cast<Vesk::DETAIL::StandardMenuControl*>(menu().levelAt(0));
            ASSERT_NE(level, nullptr);
        }
        menu().close();
        // The release ends the press, so the next case starts with the button back in state 0.
        mouse({30, 30}, 2);
        EXPECT_EQ(button->getState(), 0);
    }
}

TEST_F(ButtonMenuControl2Test, choosingReportsTheEntryAndShowsTheRootEntryItCountsAs) {
    struct Case {
        const char* what;
        MenuPath path;
        const char* chosen;
    };
    // {1, 1} is Deep inside More, yet the button counts it as root entry 0, so both the report and
    // the caption say First.
    const Case cases[] = {
        {"a root entry is itself", {2}, "Last"},
        {"an entry of a submenu counts as root entry 0", {1, 1}, "First"},
    };
    button->setShowChoice(true);
    // The button was already loaded by addControl. A second listening would log the choice twice,
    // which the count of 1 below would catch.
    button->loadResources(&page); // a second loading listens no twice
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mouse({30, 30}, 1);
        ASSERT_TRUE(menu().isOpen());
        // Drops the reports of the press and the opening, so the front of the log is the choice.
        reports.log.clear();
        // Gives the path straight to the menu, so the test does not depend on where the rows lie.
        menu().onEntryChosen(c.path);
        ASSERT_FALSE(reports.log.empty());
        EXPECT_EQ(reports.log.front(), std::string("100001 ") + c.chosen);
        EXPECT_EQ(std::count(reports.log.begin(), reports.log.end(), reports.log.front()), 1);
        EXPECT_EQ(button->getLastPath(), c.path);
        EXPECT_FALSE(menu().isOpen());
        EXPECT_EQ(button->getState(), 0) << "the root level closed";
        EXPECT_EQ(button->getItem().getText(), String::fromUtf8(c.chosen));
        // The log still shows the entry's text because it was read while the choice was being
        // reported, before the level closed.
        EXPECT_EQ(button->getChosenEntry(), nullptr) << "forgotten with the closed level";
        EXPECT_EQ(reports.log.back(), "100103");
        mouse({30, 30}, 2);
    }
    // The root entries have indices 0 to 2, so 7 names none: the chosen entry becomes null while
    // the caption keeps the text of the last case.
    button->selectEntry(7);
    EXPECT_EQ(button->getChosenEntry(), nullptr);
    EXPECT_EQ(button->getItem().getText(), String::fromUtf8("First")) << "no entry there: the caption stays";
}

// Runs both ways of dismissing the menu from the same start, a full click that leaves it open.
TEST_F(ButtonMenuControl2Test, escapeOrAPressOutsideClosesTheMenuWithoutAChoiceAndTheButtonReturnsToState0) {
    struct Case {
        const char* what;
        bool escape;
    };
    for (const Case c : {Case{"Escape", true}, Case{"a press outside the menu", false}}) {
        SCOPED_TRACE(c.what);
        mouse({30, 30}, 1);
        mouse({30, 30}, 2);
        ASSERT_TRUE(menu().isOpen());
        reports.log.clear();
        if (c.escape) {
            Zh::Rwo::KeyEvent key{1, 0, true};
            // Sent to the button directly; the button must pass it on to its open menu and report
            // it as handled.
            EXPECT_TRUE(button->handleEvent(Zh::Rwo::kKeyDownEvent, &key));
        } else {
            // The point lies inside the 300 by 200 page but far from the button and its menu, and
            // the press must be used up by closing.
            EXPECT_TRUE(mouse({280, 190}, 1));
        }
        EXPECT_FALSE(menu().isOpen());
        EXPECT_FALSE(manager.getOverlay().isShown());
        EXPECT_EQ(button->getState(), 0);
        EXPECT_EQ(std::count(reports.log.begin(), reports.log.end(), "100103"), 1);
        // Compares the start of the line, since a choice is logged as its id followed by the
        // entry's text and would not equal the bare id.
        for (const std::string& line : reports.log)
            EXPECT_EQ(line.rfind("100001", 0), std::string::npos) << line;
        // Ends the outside press; the Escape case has no press to end.
        if (!c.escape) mouse({280, 190}, 2);
    }
}

// Also follows the menu's loading: it is unloaded until it opens and again after it closes.
TEST_F(ButtonMenuControl2Test, aMoveWhileTheMenuIsShownHandsTheCaptureToTheMenu) {
    EXPECT_FALSE(menu().isLoaded());
    // The point is below the button, whose bottom is 40, as in a drag from the button towards the
    // menu.
    Zh::Rwo::MouseMoveEvent move{30, 60, 0};
    EXPECT_FALSE(button->handleEvent(Zh::Rwo::kMouseMoveEvent, &move)) << "closed, a move is the switch's";
    mouse({30, 30}, 1);
    ASSERT_TRUE(menu().isOpen());
    EXPECT_TRUE(menu().isLoaded());
    // The same event that was refused while the menu was closed is now taken, and handling it
    // moves the capture from the button to the menu.
    EXPECT_TRUE(button->handleEvent(Zh::Rwo::kMouseMoveEvent, &move));
    EXPECT_FALSE(button->hasMouseCapture());
    EXPECT_TRUE(menu().hasMouseCapture()) << "the menu's levels hear the drag";
    menu().close();
    EXPECT_FALSE(menu().isLoaded());
    mouse({30, 30}, 2);
}

TEST_F(ButtonMenuControl2Test, theFormsUnderAClosedMenuDrawThatAreaAgain) {
    mouse({30, 30}, 1);
    ASSERT_TRUE(menu().isOpen());
    // Noted while the menu is open, because the check after closing needs the area it covered.
    const Rect shown = menu().getRect();
    // Collects and clears what earlier steps left invalid, so the second region holds just what
    // closing the menu adds.
    Zh::Zbl::Region before;
    page.collectInvalidRegion(before, 0);
    page.clearInvalidRegion();
    menu().close();
    Zh::Zbl::Region after;
    ASSERT_TRUE(page.collectInvalidRegion(after, 0));
    EXPECT_EQ(after.classifyRect(shown), Zh::Zbl::Region::inside) << "the area the menu covered";
    mouse({30, 30}, 2);
}

TEST_F(ButtonMenuControl2Test, itsMenuLevelsReserveRoomForTheirInsetsAndShowEveryEntry) {
    // Styles each new level as the button's owner may: insets around its rows, set before it is placed.
    struct Styler : Vesk::ControlListener {
        bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
            // Answers false in both branches, so the styling does not count as handling the
            // notice.
            if (eventId != Vesk::kMenuOpenedLevelNotice) return false;
            auto* level = dynamic_cast<Vesk::DETAIL::ListControlBase*>(
                static_cast<Vesk::MenuLevelCreatedNotice*>(payload)->level);
            // The cast gives null for a level that is not a list control, and such a level stays
            // unstyled.
            if (level != nullptr) level->setViewportInset(3, 4, 5, 6);
            return false;
        }
    } styler;
    button->addListener(&styler);
    mouse({30, 30}, 1);
    ASSERT_TRUE(menu().isOpen());
    auto* level = dynamic_cast<Vesk::DETAIL::ListControlBase*>(&menu().levelAt(0)->levelControl());
    ASSERT_NE(level, nullptr);
    // The index is zero-based in the order of the setter's arguments (3, 4, 5, 6), so 1 gives 4.
    EXPECT_EQ(level->getViewportInset(1), 4) << "the styled level";
    EXPECT_FALSE(level->isVerticalShown()) << "no scroll bar for three entries";
    // The menu has to grow by the insets: if they were taken from the rows' space, the viewport
    // would be smaller than the content and a scroll bar would appear.
    EXPECT_GE(level->getViewport().height(), level->getContentSize().y);
    EXPECT_GE(level->getViewport().width(), level->getContentSize().x);
    menu().close();
    mouse({30, 30}, 2);
    // The styler is a local, while the button lives on in the fixture, so it must be taken off
    // before the test returns.
    button->removeListener(&styler);
}

TEST_F(ButtonMenuControl2Test, listensToItsMenuOnceWhileLoaded) {
    EXPECT_TRUE(button->isRegistered());
    button->loadResources(&page);
    // Removing hands over ownership, so the unique_ptr keeps the button alive between the two
    // calls and the raw pointer stays usable. Unloading ends the listening, and adding it to the
    // loaded page starts it again.
    std::unique_ptr<Vesk::Control> removed(page.removeControl(9));
    EXPECT_FALSE(button->isRegistered());
    page.addControl(removed.release());
    EXPECT_TRUE(button->isRegistered());
    EXPECT_EQ(menu().getId(), 9) << "the menu carries the button's id";
    EXPECT_FALSE(button->completesClickWithoutCapture());
}

// ---- Record ----

Bytes buttonRecord(std::int32_t version, std::int32_t menuVersion, const std::vector<const char*>& texts,
                   bool showChoice = true) {
    return writtenBytes([&](Zh::Zbl::Stream& stream) {
        Vesk::SwitchControl plain;
        plain.write(stream);
        stream.writeInt32(version);
        if (version >= 2) stream.writeInt8(showChoice ? 1 : 0);
        writeMenuRecord(stream, menuVersion, texts, 40);
    });
}

TEST(ButtonMenuControl2Record, givesATextASeparatorAndATextAsThreeRootEntriesAndWritesThemBack) {
    ButtonMenuControl2 button;
    ASSERT_TRUE(readBytes(button, buttonRecord(2, 1, {"Save", nullptr, "Load"})));
    // Shared by the record as built and by its round trip, so writing must lose none of these
    // properties.
    const auto check = [](ButtonMenuControl2& b) {
        Vesk::PopupMenuControl& m = b.getMenu();
        ASSERT_EQ(m.entryCount({}), 3);
        EXPECT_EQ(m.entryKind({0}), MenuEntry::kCommon);
        EXPECT_EQ(m.entryKind({1}), MenuEntry::kSeparator);
        EXPECT_EQ(m.entryKind({2}), MenuEntry::kCommon);
        EXPECT_EQ(static_cast<CommonMenuEntry*>(m.entryAt({2}))->text, String::fromUtf8("Load"));
        // Load is the third entry but the second text; with 40 given to writeMenuRecord it carries
        // 41.
        EXPECT_EQ(m.entryAt({2})->id, 41);
        EXPECT_TRUE(m.entryAt({2})->enabled && m.entryAt({2})->selectable);
        EXPECT_TRUE(b.showsChoice());
        EXPECT_EQ(b.getState(), 0);
        EXPECT_EQ(b.getChosenEntry(), m.entryAt({0})) << "root entry 0 is selected after reading";
        EXPECT_EQ(b.getItem().getText(), String::fromUtf8("Save"));
    };
    check(button);
    ButtonMenuControl2 back;
    ASSERT_TRUE(
        readBytes(back, writtenBytes([&](Zh::Zbl::Stream& stream) { EXPECT_TRUE(button.write(stream)); })));
    check(back);

    ButtonMenuControl2 older;
    // buttonRecord writes no flag byte for version 1, so its showChoice argument of true has no
    // effect and the button's default of false shows.
    ASSERT_TRUE(readBytes(older, buttonRecord(1, 0, {"Only"})));
    EXPECT_FALSE(older.showsChoice()) << "before version 2 the flag keeps its default";
}

TEST(ButtonMenuControl2Record, takesItsEntriesTextsThroughTheResourcesCatalogue) {
    struct Case {
        const char* written;
        const char* shown;
    };
    // One text is in the catalogue and one is not; the second must come through unchanged.
    const Case cases[] = {{kTranslatedSource, kTranslatedText}, {"Untranslated", "Untranslated"}};
    std::vector<const char*> texts;
    for (const Case& c : cases)
        texts.push_back(c.written);
    ButtonMenuControl2 button;
    ASSERT_TRUE(readBytes(button, buttonRecord(2, 1, texts)));
    ASSERT_EQ(button.getMenu().entryCount({}), 2);
    for (std::int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(String::toUtf8(static_cast<CommonMenuEntry*>(button.getMenu().entryAt({i}))->text),
                  cases[i].shown)
            << cases[i].written;
    EXPECT_EQ(String::toUtf8(button.getItem().getText()), kTranslatedText) << "the caption of root entry 0";
}

TEST(ButtonMenuControl2Record, refusesABrokenRecordLeavingItsMenu) {
    ButtonMenuControl2 button;
    // Gives the button a known entry first, so a refused record can be seen to leave it alone.
    ASSERT_TRUE(readBytes(button, buttonRecord(2, 1, {"Kept"})));
    Bytes cut = buttonRecord(2, 1, {"One", "Two"});
    // Two bytes less cut the menu's record short, after the button's own fields have been read.
    cut.resize(cut.size() - 2);
    Bytes negative = buttonRecord(2, 1, {});
    // Sets the sign bit of the little-endian number that ends the record, which turns a zero into
    // 0x80000000, a negative value.
    negative.back() = 0x80;
    for (const Bytes& bytes : {cut, negative}) {
        EXPECT_FALSE(readBytes(button, bytes));
        ASSERT_EQ(button.getMenu().entryCount({}), 1);
        EXPECT_EQ(static_cast<CommonMenuEntry*>(button.getMenu().entryAt({0}))->text,
                  String::fromUtf8("Kept"));
    }
}

TEST(ButtonMenuControl2Record, endsAChildAboveMenuVersionOne) {
    // The button's version 2 is valid, so the menu's version is what stops the read. The bytes are
    // built outside the callable, which leaves the read as the step expected to end the child.
    const Bytes bytes = buttonRecord(2, 2, {});
    expectFatalRead(
        [&] {
            ButtonMenuControl2 button;
            readBytes(button, bytes);
        },
        "src.Menus.ButtonMenuControl2_Vesk:720.*Invalid PopupMenu control resource version!");
}

} // namespace button_menu2_test
