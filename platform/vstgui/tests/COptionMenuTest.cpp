// Option menus without a display: entries, separators, submenus, ticks, the value as the entry's index, and
// choices as the popup makes them (through its hook).
#include "platform/vstgui/COptionMenu.h"
#include "platform/vstgui/CFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tag is kept with the value because one listener serves both a menu and its submenu, and only
// the tag tells whose report it was.
struct MenuListener : CControlListener {
    void valueChanged(CDrawContext* /*context*/, CControl* control) override {
        heard.push_back({control->getTag(), control->getValue()});
    }
    struct Report {
        long tag;
        float value;
        // Lets the tests compare whole lists of reports, which covers their number and order too.
        friend bool operator==(const Report&, const Report&) = default;
    };
    std::vector<Report> heard;
};

/** The popup's hook for one test: answers what the test sets, and counts the popups. */
struct Hook {
    // The hook is set for the class, not for one menu, so only one Hook can be in effect at a
    // time. The function keeps this object's address: a copied or moved Hook would still answer
    // from the first one.
    Hook() {
        COptionMenu::setPopupHook([this](COptionMenu& menu) {
            ++popups;
            shown = &menu;
            return answer;
        });
    }
    // Without this the class would keep calling a function that points to a destroyed object.
    ~Hook() { COptionMenu::setPopupHook({}); }
    // Empty stands for a popup closed without a choice.
    std::optional<COptionMenu::Choice> answer;
    int popups = 0;
    COptionMenu* shown = nullptr;
};

TEST(COptionMenu, holdsEntriesAndSeparatorsWithTheValueAsTheCurrentIndex) {
    COptionMenu menu({0, 0, 60, 16}, nullptr, 7);
    EXPECT_EQ(menu.getCurrent(), -1) << "no entries";
    for (const char* text : {"Load preset", "Save preset", "Reset current", "-", "Last"})
        ASSERT_TRUE(menu.addEntry(text));
    EXPECT_EQ(menu.getNbEntries(), 5);
    EXPECT_TRUE(menu.isSeparator(3)) << "\"-\" is a separator";
    EXPECT_FALSE(menu.isSeparator(2));
    // The maximum follows the number of entries, separators included: 5 - 1 = 4.
    EXPECT_FLOAT_EQ(menu.getMax(), 4.0f);
    char text[256];
    ASSERT_TRUE(menu.getEntry(2, text));
    EXPECT_STREQ(text, "Reset current");
    EXPECT_FALSE(menu.getEntry(5, text));
    struct Case {
        float value;
        long current;
        const char* catches;
    };
    // The value is rounded first and then limited, and it is written back as a whole index, so
    // getValue and getCurrent agree after each of these.
    const Case cases[] = {
        {2.0f, 2, "the value is the index"},
        {2.6f, 3, "rounded to the nearest entry"},
        {9.0f, 4, "limited to the last"},
        {-3.0f, 0, "and to the first"},
        {std::nanf(""), 0, "not a number: the first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        menu.setValue(c.value);
        EXPECT_EQ(menu.getCurrent(), c.current);
        EXPECT_FLOAT_EQ(menu.getValue(), static_cast<float>(c.current));
    }
    // Index 4 counts the separator at 3. With false, separators are left out of the count and
    // "Last" becomes 3; setCurrent with false goes the other way, from 3 back to 4.
    menu.setValue(4.0f);
    EXPECT_EQ(menu.getCurrent(text, false), 3) << "without the separator before it";
    EXPECT_STREQ(text, "Last");
    ASSERT_TRUE(menu.setCurrent(3, false));
    EXPECT_EQ(menu.getCurrent(), 4);
    // An index puts the entry in front of what was there, so "Load preset" moves to 1 until the
    // removal below brings it back to 0.
    EXPECT_TRUE(menu.addEntry("First", 0));
    EXPECT_STREQ(menu.getEntryText(0), "First");
    EXPECT_FALSE(menu.addEntry("Far", 9)) << "an index past the end";
    // The cast picks the overload for texts, as addEntry also takes a submenu.
    EXPECT_FALSE(menu.addEntry(static_cast<const char*>(nullptr)));
    ASSERT_TRUE(menu.removeEntry(0));
    ASSERT_TRUE(menu.setEntry(0, "Load"));
    EXPECT_STREQ(menu.getEntryText(0), "Load");
    ASSERT_TRUE(menu.removeAllEntry());
    EXPECT_EQ(menu.getNbEntries(), 0);
    EXPECT_EQ(menu.getCurrent(), -1);
}

TEST(COptionMenu, reportsAChoiceToTheMenuItWasMadeInAndHoldsItsSubmenu) {
    MenuListener heard;
    auto* presets = new COptionMenu({0, 0, 60, 16}, &heard, 8);
    for (const char* name : {"Hall", "Crowd", "Room"})
        presets->addEntry(name);
    COptionMenu menu({0, 0, 60, 16}, &heard, 7);
    menu.addEntry("Load preset");
    menu.addEntry("-");
    ASSERT_TRUE(menu.addEntry(presets, "Presets"));
    EXPECT_EQ(presets->getNbReference(), 2) << "the parent holds the submenu";
    // The count of 2 is the test's reference and the parent's. After this the parent's alone keeps
    // the submenu alive, so the pointer is good only as long as menu exists.
    presets->forget();
    EXPECT_EQ(menu.getSubMenu(2), presets);

    // The choice goes in through the parent but is applied to the submenu: its value changes and
    // the listener hears tag 8, not 7.
    EXPECT_TRUE(menu.chooseEntry(presets, 1));
    EXPECT_EQ(heard.heard, (std::vector<MenuListener::Report>{{8, 1.0f}})) << "the submenu, with its own tag";
    EXPECT_EQ(presets->getCurrent(), 1);
    long index = -1;
    EXPECT_EQ(menu.getLastItemMenu(index), presets);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(menu.getLastResult(), 1);
    EXPECT_TRUE(menu.chooseEntry(&menu, 0));
    EXPECT_EQ(heard.heard.back(), (MenuListener::Report{7, 0.0f}));

    struct Refused {
        COptionMenu* in;
        long index;
        const char* catches;
    };
    // Its entry 0 is a valid one, so the refusal can only come from the menu not being part of
    // this tree.
    COptionMenu stranger({0, 0, 1, 1}, &heard, 9);
    stranger.addEntry("x");
    const Refused refused[] = {
        {&menu, 1, "a separator"},  {&menu, 2, "an entry that opens a submenu"},
        {&menu, 3, "past the end"}, {&stranger, 0, "a menu that is not this one's"},
        {nullptr, 0, "no menu"},
    };
    // Taken before the refusals, to show that none of them reaches the listener.
    const std::size_t before = heard.heard.size();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.catches);
        EXPECT_FALSE(menu.chooseEntry(r.in, r.index));
    }
    // The same entry was accepted above, so only the disabling can be the reason for the refusal.
    menu.setEntryEnabled(0, false);
    EXPECT_FALSE(menu.chooseEntry(&menu, 0)) << "a disabled entry";
    EXPECT_EQ(heard.heard.size(), before);
}

TEST(COptionMenu, popsUpOnAClickAndAppliesWhatWasChosen) {
    MenuListener heard;
    Hook hook;
    CFrame frame({0, 0, 100, 100}, 0, nullptr);
    auto* menu = new COptionMenu({10, 10, 40, 26}, &heard, 0);
    for (int i = 1; i <= 60; ++i)
        menu->addEntry(std::to_string(i).c_str());
    frame.addView(menu);
    // The answer has to be set before the press, because the popup runs inside mouseDown. Index 58
    // is the entry with the text "59", and the value reported is the index itself, not a part of
    // 1.
    hook.answer = COptionMenu::Choice{menu, 58};
    frame.mouseDown({20, 15}, kLButton);
    EXPECT_EQ(hook.popups, 1);
    EXPECT_EQ(hook.shown, menu);
    EXPECT_EQ(menu->getCurrent(), 58);
    EXPECT_EQ(heard.heard, (std::vector<MenuListener::Report>{{0, 58.0f}}));
    hook.answer.reset();
    frame.mouseDown({20, 15}, kRButton);
    EXPECT_EQ(hook.popups, 2) << "the right button pops it up too";
    EXPECT_EQ(heard.heard.size(), 1u) << "a dismissed popup changes nothing";
    EXPECT_EQ(menu->getCurrent(), 58);
    frame.mouseDown({20, 15}, kMButton);
    EXPECT_EQ(hook.popups, 2) << "the middle button does not";
}

TEST(COptionMenu, ticksTheCurrentEntryInCheckStyleAndWhatCheckEntryTicked) {
    COptionMenu menu({0, 0, 10, 10}, nullptr, 1, nullptr, nullptr, kCheckStyle);
    for (const char* text : {"a", "b", "c"})
        menu.addEntry(text);
    // Ticks made with checkEntry add up, whereas checkEntryAlone takes away both of these when it
    // ticks entry 1.
    menu.checkEntry(0, true);
    menu.checkEntry(2, true);
    EXPECT_TRUE(menu.isCheckEntry(0));
    EXPECT_TRUE(menu.checkEntryAlone(1));
    EXPECT_FALSE(menu.isCheckEntry(0));
    EXPECT_TRUE(menu.isCheckEntry(1));
    EXPECT_FALSE(menu.isCheckEntry(2));
    // An index of -1 appends, so the new entry is number 3.
    EXPECT_TRUE(menu.addEntry("d", -1, COptionMenu::kChecked));
    EXPECT_TRUE(menu.isCheckEntry(3));
}

TEST(COptionMenu, drawsItsCurrentTextOverWhatLiesBeneathWhenTransparent) {
    // Without a font no dark pixels could be counted.
    if (kNormalFont->getPlatformFont() == nullptr) GTEST_SKIP() << "no font";
    CFrame frame({0, 0, 80, 30}, 0, nullptr);
    frame.setBackgroundColor({0, 0, 255, 255});
    auto* menu = new COptionMenu({5, 5, 75, 25}, nullptr, 0);
    menu->addEntry("Load preset");
    menu->setTransparency(true);
    menu->setFontColor(kBlackCColor);
    menu->setBackColor(kWhiteCColor);
    frame.addView(menu);
    frame.idle();
    int blue = 0;
    int dark = 0;
    for (const std::uint32_t p : frame.getPixels()) {
        blue += p == 0x0000FFu;
        // The shift is done before the mask, so the first part is red. The limit on blue is needed
        // because the frame's own blue has no red either and would count as dark.
        dark += (p >> 16 & 0xFF) < 40 && (p & 0xFF) < 128;
    }
    // The menu covers 70 x 20 of the 80 x 30 pixels, so 1000 blue ones lie outside it. More than
    // that means the frame shows through inside the menu.
    EXPECT_GT(blue, 80 * 30 - 20 * 70) << "no back colour over the frame's blue";
    EXPECT_GT(dark, 20) << "the text in black";
    // Nothing else asks for a redraw here: the change itself must mark the menu, or idle would
    // leave the old picture.
    menu->setTransparency(false);
    frame.idle();
    int white = 0;
    for (const std::uint32_t p : frame.getPixels())
        white += p == 0xFFFFFFu;
    // Half of the menu's 1400 pixels is enough, which leaves room for the text and whatever else
    // is drawn over the back.
    EXPECT_GT(white, 70 * 20 / 2) << "opaque, the back colour fills it";
}

} // namespace
