/*
 * Checks how keys become the layer's key codes, first step by step and then as a whole.
 * designKeyOf turns an X key code into a virtual key, a scan code and an extended flag,
 * lookupVirtualKey and lookupScanCode turn those into key codes, and translateKey takes an X key
 * all the way and adds the modifier bits. The lookups read key tables shared by the whole process,
 * so the fixture refills them from the US layout before each test.
 */
#include <gtest/gtest.h>

#include "kv70/window/EventTarget.h"
#include "kv70/window/KeyCodes.h"

using namespace Zh::Rwo;

namespace {

// Added to every evdev number in the tables below: the grey Home key, 102, is X key code 110.
constexpr unsigned kXOffset = 8; // X key code of an evdev code

struct KeyCodesTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(buildKeyTables());
        auto us = namedKeyLayout("us");
        // The expected characters are those of the US layout, so without its data the test is
        // skipped rather than failed.
        if (!us) GTEST_SKIP() << "no XKB data";
        // Refilling here keeps a layout left by an earlier test, even one that stopped halfway,
        // out of the next.
        refreshKeyTables(std::move(us));
    }
};

struct LookupCase {
    // Left at 0 by the scan code test, which does not read it.
    std::uint32_t virtualKey;
    std::uint32_t scanCode;
    std::int32_t expected;
    const char* catches;
};

TEST_F(KeyCodesTest, givesTheFixedKeysByVirtualKey) {
    // Home and keypad 7 share scan code 0x47, so only the virtual key, 0x24 or 0x67, separates
    // them.
    const LookupCase cases[] = {
        {0x74, 0x3F, 0x10005, "F5"},
        {0x67, 0x47, 0x800037, "keypad 7 with its bit"},
        {0x6E, 0x53, 0x80002C, "the keypad decimal key is the keypad comma"},
        {0x24, 0x47, 10, "Home"},
        {0x90, 0x45, 18, "Num Lock"},
        {0x41, 0x1E, 'A', "a letter from the layout, upper-cased"},
        {0x20, 0x39, ' ', "the space from the layout"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(lookupVirtualKey(c.virtualKey, c.scanCode, false), c.expected);
    }
    EXPECT_EQ(lookupVirtualKey(0x1FF, 0, true), 0) << "a key beyond the table gives no code";
}

TEST_F(KeyCodesTest, givesTheScanCodeTableWithItsKeypadVariants) {
    // A keypad variant sits 0x80 above its plain scan code: 0x47 is Home and 0x47 + 0x80 = 0xC7 is
    // keypad 7.
    const LookupCase cases[] = {
        {0, 0x3F, 0x10005, "F5"},
        {0, 0x47, 10, "Home"},
        {0, 0xC7, 0x800037, "keypad 7: the same scan code with the keypad bit"},
        {0, 0x28, '"', "the US layout's double quote"},
        {0, 0x2A, -1, "left Shift has no entry"},
        {0, 0x58, 0x1000C, "F12"},
        {0, 0xD3, 0x80002C, "keypad comma"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(lookupScanCode(static_cast<std::int32_t>(c.scanCode)), c.expected);
    }
    // 256 and -1 lie just outside the range of a byte and give the same -1 as a key with no entry.
    EXPECT_EQ(lookupScanCode(256), -1);
    EXPECT_EQ(lookupScanCode(-1), -1);
}

struct PositionCase {
    unsigned evdev;
    // Decides the virtual key of the keypad's digit and decimal keys: evdev 71 gives 0x67 with it
    // and 0x24 without.
    bool isNumLockOn;
    std::uint32_t virtualKey;
    std::uint32_t scanCode;
    // The only difference between the grey Home key and keypad 7 without Num Lock, which both give
    // 0x24 and 0x47.
    bool isExtended;
    const char* catches;
};

TEST_F(KeyCodesTest, mapsXKeysByTheirPosition) {
    const PositionCase cases[] = {
        {102, true, 0x24, 0x47, true, "the grey Home key is extended"},
        {71, true, 0x67, 0x47, false, "keypad 7 with Num Lock on"},
        {71, false, 0x24, 0x47, false, "keypad 7 with Num Lock off is a Home key, not extended"},
        {83, true, 0x6E, 0x53, false, "the keypad decimal key"},
        {96, true, 0x0D, 0x1C, true, "the keypad Enter is an extended Return"},
        {63, false, 0x74, 0x3F, false, "F5"},
        {39, true, 0xBA, 0x27, false, "the key right of L"},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::optional<DesignKey> key = designKeyOf(c.evdev + kXOffset, c.isNumLockOn);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->virtualKey, c.virtualKey);
        EXPECT_EQ(key->scanCode, c.scanCode);
        EXPECT_EQ(key->isExtended, c.isExtended);
    }
    // 3 is less than the offset of 8, so no evdev code belongs to it.
    EXPECT_FALSE(designKeyOf(3, true).has_value()) << "below the first X key code";
    EXPECT_FALSE(designKeyOf(240 + kXOffset, true).has_value()) << "a key the PC keyboard does not have";

    // Chains both steps for one key: evdev 83 becomes the keypad comma with Num Lock and Delete
    // without, though the scan code is 0x53 both times.
    const std::optional<DesignKey> decimal = designKeyOf(83 + kXOffset, true);
    EXPECT_EQ(lookupVirtualKey(decimal->virtualKey, decimal->scanCode, false), 0x80002C);
    const std::optional<DesignKey> deleteKey = designKeyOf(83 + kXOffset, false);
    EXPECT_EQ(lookupVirtualKey(deleteKey->virtualKey, deleteKey->scanCode, false), 9) << "Delete";
}

struct TranslationCase {
    unsigned evdev;
    unsigned stateMask; // X: Shift 0x1, Control 0x4, Mod1 (Alt) 0x8, Mod2 (Num Lock) 0x10, Mod4 0x40
    // The key's code with its keypad and modifier bits.
    std::int32_t keyCode;
    // A key code found by position, not the hardware number, and free of modifiers. Keypad 7 gives
    // 0x800037 here with or without Num Lock, while keyCode changes from Home with the keypad bit
    // to 0x800037.
    std::int32_t scanCode;
    const char* catches;
};

TEST_F(KeyCodesTest, translatesAnXKeyWithItsKeypadAndModifierBits) {
    constexpr auto kShift = static_cast<std::int32_t>(kShiftBit);
    constexpr auto kCtrl = static_cast<std::int32_t>(kCtrlBit);
    const TranslationCase cases[] = {
        {63, 0, 0x10005, 0x10005, "F5"},
        {102, 0x10, 10, 10, "the grey Home key: no keypad bit"},
        {71, 0, 10 | kKeypadBit, 0x800037, "keypad 7 with Num Lock off: Home with the keypad bit"},
        {71, 0x10, 0x800037, 0x800037, "keypad 7 with Num Lock on"},
        {30, 0x1 | 0x4, 'A' | kShift | kCtrl, 'A', "a letter with Shift and Ctrl"},
        {63, 0x8 | 0x40, 0x10005 | static_cast<std::int32_t>(kAltBit | kWindowsBit), 0x10005,
         "Alt and the Windows key"},
        {240, 0x8, static_cast<std::int32_t>(kAltBit), 0,
         "a key the PC keyboard does not have: its modifiers"},
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // A release must give the same codes as its press, or the two could not be paired.
        for (const bool isPress : {true, false}) {
            const TranslatedKey key = translateKey(c.evdev + kXOffset, c.stateMask, isPress);
            EXPECT_EQ(key.keyCode, c.keyCode) << (isPress ? "press" : "release");
            EXPECT_EQ(key.scanCode, c.scanCode);
        }
    }
    const TranslatedKey keypadEnter = translateKey(96 + kXOffset, 0, true);
    EXPECT_EQ(keypadEnter.keyCode, translateKey(28 + kXOffset, 0, true).keyCode | kKeypadBit)
        << "the keypad Enter is Return with the keypad bit";
}

TEST_F(KeyCodesTest, readsTheCharactersOfTheCurrentLayout) {
    // The position stays fixed throughout the test, and only the layout behind it changes, so each
    // new answer comes from the refilled tables.
    const std::optional<DesignKey> rightOfL = designKeyOf(39 + kXOffset, true);
    ASSERT_TRUE(rightOfL.has_value());
    EXPECT_EQ(lookupVirtualKey(rightOfL->virtualKey, rightOfL->scanCode, false), ';');
    auto german = namedKeyLayout("de");
    // Checked before the move below, which hands the layout over to the tables.
    ASSERT_NE(german, nullptr);
    refreshKeyTables(std::move(german));
    EXPECT_EQ(lookupVirtualKey(rightOfL->virtualKey, rightOfL->scanCode, false), 0xD6) << "Ö";
    EXPECT_EQ(lookupVirtualKey('Y', 0x15, false), 'Z') << "the German layout swaps Y and Z";
    EXPECT_EQ(lookupVirtualKey(0x74, 0x3F, false), 0x10005) << "fixed entries stay";
    refreshKeyTables(namedKeyLayout("us"));
    EXPECT_EQ(lookupVirtualKey(rightOfL->virtualKey, rightOfL->scanCode, false), ';') << "restored, refilled";
}

} // namespace
