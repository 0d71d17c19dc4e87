// The button menu control: opening its self-drawn menu on the press or the release, the choice as its state
// and caption, Escape, listening to its menu once, and its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/Menus/ButtonMenuControl.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/WindowEvents.h"

namespace button_menu_test {

using namespace toolkit_test;
using Vesk::ButtonMenuControl;
using Vesk::PopupMenu;
using Zh::Zbl::Point;
using Zh::Zbl::String;

/** The button's reports: "100101", "100001 <state>", "100005". */
struct ButtonLog : ReportLog {
    // Payload types differ by event, so the id is checked before the cast to ButtonMenuReport.
    // Other events are logged by their id alone.
    ButtonLog()
        : ReportLog([](std::int32_t eventId, void* payload) -> std::optional<std::string> {
              if (eventId != Vesk::kButtonMenuChoiceNotice) return std::string();
              return std::to_string(static_cast<const Vesk::ButtonMenuReport*>(payload)->state);
          }) {}
};

class ButtonMenuTest : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        page.setSize({300, 200});
        manager.addForm(&page, 0, 0, 300, 200, true);
        manager.getOverlay().setResourceManager(&resources);
        page.setResourceManager(&resources);
        // The page is loaded before the button is added, so adding it also loads it and it begins
        // to listen to its menu.
        page.loadResources();
        button = new ButtonMenuControl;
        button->setId(4);
        button->setRect({20, 20, 80, 40});
        PopupMenu& menu = button->getMenu();
        menu.setFontId(kTrueTypeFont);
        // The third entry alone gets a caption of its own, "Large size"; the other two pass null.
        // That lets a test tell the caption from the text in the row.
        for (const char* text : {"Small", "Medium", "Large"}) {
            const std::int32_t i = menu.addEntry();
            const String caption = String::fromUtf8(std::string(text) + " size");
            menu.setEntryText(i, String::fromUtf8(text), i == 2 ? &caption : nullptr);
        }
        button->addListener(&reports);
        page.addControl(button);
    }
    void TearDown() override {
        // A test may end with its menu open, so menus are closed while the page and the manager
        // still exist.
        PopupMenu::closeAll();
        ToolkitResources::TearDown();
    }
    // Action 1 presses and 2 releases, sent through the manager so that the capture decides who
    // receives them.
    bool mouse(Point at, std::int32_t action) {
        Zh::Rwo::MouseEvent event{at.x, at.y, 0, 1, action};
        return manager.handleEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    bool move(Point at) {
        Zh::Rwo::MouseMoveEvent event{at.x, at.y, 0};
        return manager.handleEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    /** The centre of the menu's entry, in the window's coordinates. */
    Point entryPoint(std::int32_t index) {
        // Row heights may differ, so they are added up: for index 2, y is the content's top plus
        // the heights of rows 0 and 1, and half of row 2 is added at the end. The menu must be
        // open for its rectangle to mean anything.
        const PopupMenu& m = button->getMenu();
        std::int32_t y = m.getContentRect().top;
        for (std::int32_t i = 0; i < index; ++i)
            y += m.rowHeight(i);
        // Horizontally the point is just 5 pixels in from the content's left edge, which is enough
        // to hit the row.
        return {m.getContentRect().left + 5, y + m.rowHeight(index) / 2};
    }
    /** Clicks the button open (style 0) and chooses the entry with a press and release on it. */
    void choose(std::int32_t index) {
        mouse({30, 30}, 1);
        mouse({30, 30}, 2);
        // In a helper, a failed ASSERT leaves this function alone; the calling test goes on and
        // fails at its own checks.
        ASSERT_TRUE(button->getMenu().isOpen());
        // Moves the pointer onto the entry before pressing, in the order a real mouse would.
        move(entryPoint(index));
        mouse(entryPoint(index), 1);
        mouse(entryPoint(index), 2);
    }

    Vesk::ResourceManager resources;
    Vesk::Form page; // outlives the manager that holds it
    Vesk::FormManager manager;
    ButtonMenuControl* button = nullptr; // the page's
    ButtonLog reports;
};

TEST_F(ButtonMenuTest, opensOnThePressInStyle0AndOnlyOnTheReleaseInStyle4) {
    struct Case {
        std::int32_t style;
        bool openAfterPress;
        bool openAfterRelease;
        bool menuCaptures;
    };
    // In the toggle style the press opens the menu, which stays open after the release without
    // taking the capture. In the on-release style the press opens nothing, and the menu has the
    // capture once the release opens it.
    const Case cases[] = {{Vesk::SwitchControl::kToggleStyle, true, true, false},
                          {Vesk::SwitchControl::kOnReleaseStyle, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        reports.log.clear();
        button->setStyle(c.style);
        mouse({30, 30}, 1);
        EXPECT_EQ(button->getMenu().isOpen(), c.openAfterPress);
        mouse({30, 30}, 2);
        ASSERT_EQ(button->getMenu().isOpen(), c.openAfterRelease);
        EXPECT_EQ(button->getMenu().hasMouseCapture(), c.menuCaptures);
        // The button's rectangle starts at (20, 20), and the menu's corner must fall on it.
        EXPECT_EQ(button->getMenu().getMenuRect().left, 20)
            << "placement 2: the default, the top-left corner";
        EXPECT_EQ(button->getMenu().getMenuRect().top, 20);
        EXPECT_EQ(reports.log.front(), "100101");
        // Closes the menu so that the next style starts from a closed one.
        PopupMenu::closeAll();
    }
    button->setStyle(Vesk::SwitchControl::kToggleStyle);
    button->setPlacement(1);
    mouse({30, 30}, 1);
    // The button's bottom is 40, so the menu begins right under it.
    EXPECT_EQ(button->getMenu().getMenuRect().top, 40) << "placement 1: the bottom-left corner";
}

TEST_F(ButtonMenuTest, choosingTheThirdEntrySetsState2AndShowsItsCaption) {
    choose(2);
    EXPECT_FALSE(button->getMenu().isOpen());
    // The state is the index of the chosen entry, so the third entry gives 2.
    EXPECT_EQ(button->getState(), 2);
    EXPECT_EQ(button->getItem().getText(), String::fromUtf8("Large size"));
    // The choice must also end the gesture: a count or depth left above 0 would make the button
    // seem still held.
    EXPECT_EQ(button->getPressedCount(), 0);
    EXPECT_EQ(button->getInteractionDepth(), 0);
    // The whole log in order: the press, the release, the choice with its state, and the end.
    EXPECT_EQ(reports.log, (std::vector<std::string>{"100101", "100004", "100001 2", "100005"}));

    button->setCaptionFollowsSelection(false);
    // The state still follows the choice, from 2 to 0; the text alone is now left as it was.
    choose(0);
    EXPECT_EQ(button->getState(), 0);
    EXPECT_EQ(button->getItem().getText(), String::fromUtf8("Large size")) << "the caption no longer follows";
}

TEST_F(ButtonMenuTest, escapeWhileOpenClosesTheMenuAndCancelsTheGesture) {
    // There is no release here, so the gesture is still under way when Escape arrives. Closing the
    // menu must therefore also bring the interaction depth back to 0.
    mouse({30, 30}, 1);
    ASSERT_TRUE(button->getMenu().isOpen());
    reports.log.clear();
    Zh::Rwo::KeyEvent key{1, 0, true};
    EXPECT_TRUE(button->handleEvent(Zh::Rwo::kKeyDownEvent, &key));
    EXPECT_FALSE(button->getMenu().isOpen());
    EXPECT_FALSE(manager.getOverlay().isShown());
    EXPECT_EQ(button->getInteractionDepth(), 0);
    EXPECT_EQ(button->getState(), 0);
    // A choice line carries the state after its id, as in "100001 0", so the start of each line is
    // compared.
    for (const std::string& line : reports.log)
        EXPECT_EQ(line.rfind("100001", 0), std::string::npos) << line;
    EXPECT_FALSE(button->handleEvent(Zh::Rwo::kKeyDownEvent, &key)) << "closed, Escape is the switch's";
}

TEST_F(ButtonMenuTest, listensToItsMenuOnceAndAgainAfterUnloadingAndLoading) {
    // Adding the button has loaded it once already. If this second load listened again, the choice
    // below would be logged twice.
    button->loadResources(&page);
    EXPECT_TRUE(button->isRegistered());
    choose(1);
    EXPECT_EQ(std::count(reports.log.begin(), reports.log.end(), "100001 1"), 1);

    // The unique_ptr owns the button while it is off the page; release gives it back. After the
    // second loading a choice must again be reported once, neither lost nor doubled.
    std::unique_ptr<Vesk::Control> removed(page.removeControl(4));
    EXPECT_FALSE(button->isRegistered());
    page.addControl(removed.release());
    EXPECT_TRUE(button->isRegistered());
    EXPECT_EQ(button->getMenu().getId(), 4);
    reports.log.clear();
    choose(2);
    EXPECT_EQ(std::count(reports.log.begin(), reports.log.end(), "100001 2"), 1);
}

// ---- Record ----

Bytes buttonMenuRecord(std::int32_t version, bool follows) {
    return writtenBytes([&](Zh::Zbl::Stream& stream) {
        Vesk::SwitchControl plain;
        plain.write(stream);
        stream.writeInt32(version);
        if (version == 2) stream.writeInt8(follows ? 1 : 0);
        PopupMenu menu;
        menu.setEntryText(menu.addEntry(), String::fromUtf8("One"));
        menu.makeSeparator(menu.addEntry());
        menu.write(stream);
    });
}

TEST(ButtonMenuRecord, readsVersions0To2WithTheCaptionFlagOnlyInVersion2) {
    struct Case {
        std::int32_t version;
        bool written;
        bool expected;
    };
    // In versions 0 and 1 the written value never reaches the record, so false still reads as the
    // default true. Version 2 appears with both values to show that the flag really comes from the
    // record.
    const Case cases[] = {{0, false, true}, {1, false, true}, {2, false, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        ButtonMenuControl button;
        ASSERT_TRUE(readBytes(button, buttonMenuRecord(c.version, c.written)));
        EXPECT_EQ(button.captionFollowsSelection(), c.expected);
        ASSERT_EQ(button.getMenu().entryCount(), 2);
        EXPECT_TRUE(button.getMenu().entryAt(1)->isSeparator());
    }
    ButtonMenuControl button;
    // False is the opposite of the default, so the round trip cannot pass by leaving the flag
    // untouched.
    button.setCaptionFollowsSelection(false);
    ButtonMenuControl back;
    ASSERT_TRUE(
        readBytes(back, writtenBytes([&](Zh::Zbl::Stream& stream) { EXPECT_TRUE(button.write(stream)); })));
    EXPECT_FALSE(back.captionFollowsSelection());

    Bytes cut = buttonMenuRecord(2, true);
    // The cut falls in the menu's record, after the flag. This record says true while the button
    // holds false, so the check fails if the flag is taken over before the whole record has been
    // read.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(readBytes(back, cut));
    EXPECT_FALSE(back.captionFollowsSelection()) << "a refused record keeps the flag it had";
}

TEST(ButtonMenuRecord, endsAChildFromVersion3) {
    // No flag byte is written for version 3; the read has to stop at the version itself.
    const Bytes bytes = buttonMenuRecord(3, true);
    expectFatalRead(
        [&] {
            ButtonMenuControl button;
            readBytes(button, bytes);
        },
        "src.Menus.ButtonMenu_Vesk:388.*Invalid ButtonMenu control resource version!");
}

TEST(ButtonMenuKinds, theToolkitStartRegistersBothMenuButtonsFirst) {
    // Registers the control kinds that the lookups by name below depend on.
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    const std::unique_ptr<Vesk::Control> first(Vesk::createControl("ButtonMenu"));
    EXPECT_NE(dynamic_cast<ButtonMenuControl*>(first.get()), nullptr);
    const std::unique_ptr<Vesk::Control> second(Vesk::createControl("ButtonMenuControl2"));
    EXPECT_NE(dynamic_cast<Vesk::ButtonMenuControl2*>(second.get()), nullptr);
    EXPECT_EQ(second->getKindName(), "ButtonMenuControl2");
    // A program's entry of kind "ButtonMenu" names the second button by its class.
    struct Case {
        const char* className;
        bool second;
    };
    // A registered class name wins over the kind. An empty or unknown one falls back to the kind
    // "ButtonMenu", which gives the first button rather than null.
    for (const Case c : {Case{"ButtonMenuControl2", true}, Case{"", false}, Case{"OtherMenuQaln", false}}) {
        const std::unique_ptr<Vesk::Control> made(Vesk::createControlForEntry("ButtonMenu", c.className));
        ASSERT_NE(made, nullptr) << c.className;
        EXPECT_EQ(dynamic_cast<Vesk::ButtonMenuControl2*>(made.get()) != nullptr, c.second) << c.className;
        EXPECT_EQ(dynamic_cast<ButtonMenuControl*>(made.get()) != nullptr, !c.second) << c.className;
    }
    Vesk::Exit_Vesk();
}

} // namespace button_menu_test
