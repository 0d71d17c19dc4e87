// The text field of our own, driven by keys as the frame's window or the host hands them on.
#include "platform/vstgui/CTextEdit.h"
#include "platform/vstgui/CFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FieldListener : CControlListener {
    void valueChanged(CDrawContext* /*context*/, CControl* control) override {
        // The cast holds only because this listener is given to text fields alone. The text is
        // copied into a string, so later edits do not change what was heard.
        texts.emplace_back(static_cast<CTextEdit*>(control)->getText());
    }
    std::vector<std::string> texts;
};

VstKeyCode typedKey(char character) {
    // Where char is signed, a letter above 0x7F would turn negative without this cast.
    return {static_cast<unsigned char>(character), 0, 0};
}

VstKeyCode virtualKey(unsigned char virt) {
    return {0, virt, 0};
}

class CTextEditTest : public ::testing::Test {
protected:
    CTextEditTest() {
        field = new CTextEdit({10, 10, 150, 22}, &heard, 11, "Hall");
        frame.addView(field);
    }
    void type(const std::string& text) {
        for (const char c : text) {
            VstKeyCode key = typedKey(c);
            frame.keyDown(key);
        }
    }
    // Gives back the frame's answer: 1 when the key was taken, -1 when it was not.
    long press(unsigned char virt) {
        VstKeyCode key = virtualKey(virt);
        return frame.keyDown(key);
    }
    // Must come before the frame, which destroys the field that points to this listener.
    FieldListener heard;
    CFrame frame{{0, 0, 200, 40}, 0, nullptr};
    CTextEdit* field;
};

TEST_F(CTextEditTest, editsAtTheCaretAndCommitsOnReturn) {
    EXPECT_EQ(press(VKEY_BACK), -1) << "no key is taken before a click";
    frame.mouseDown({20, 15}, kLButton);
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(frame.getFocusView(), field);
    EXPECT_EQ(field->getCaret(), 4u) << "the caret starts at the end";
    // Step by step: "Hall 2", the caret back two places to behind "Hall", "Hal 2", "Hals 2", then
    // from the start "als 2", "Wals 2", and at the end "Wals 2!".
    type(" 2");
    press(VKEY_LEFT);
    press(VKEY_LEFT);
    press(VKEY_BACK);
    type("s");
    press(VKEY_HOME);
    press(VKEY_DELETE);
    type("W");
    press(VKEY_END);
    type("!");
    EXPECT_EQ(field->getEditedText(), "Wals 2!");
    // The typed text is kept apart from the field's own until Return, so getText still gives the
    // old name.
    EXPECT_STREQ(field->getText(), "Hall") << "nothing committed while editing";
    EXPECT_TRUE(heard.texts.empty());
    EXPECT_EQ(press(VKEY_RETURN), 1);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(frame.getFocusView(), nullptr);
    EXPECT_STREQ(field->getText(), "Wals 2!");
    EXPECT_EQ(heard.texts, std::vector<std::string>{"Wals 2!"});
    char copied[256];
    field->getText(copied);
    EXPECT_STREQ(copied, "Wals 2!");
}

TEST_F(CTextEditTest, escapePutsTheTextBackAndAClickElsewhereCommits) {
    frame.mouseDown({20, 15}, kLButton);
    type("xyz");
    EXPECT_EQ(press(VKEY_ESCAPE), 1);
    EXPECT_FALSE(field->isEditing());
    EXPECT_STREQ(field->getText(), "Hall");
    EXPECT_TRUE(heard.texts.empty()) << "a cancel is not reported";
    // A new edit starts from the text put back by Escape. One Backspace makes it "Hal", and the
    // press at (180, 35), outside the field, ends the edit and commits it.
    frame.mouseDown({20, 15}, kLButton);
    press(VKEY_BACK);
    frame.mouseDown({180, 35}, kLButton);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(heard.texts, std::vector<std::string>{"Hal"});
    VstKeyCode enter = virtualKey(VKEY_ENTER);
    frame.mouseDown({20, 15}, kLButton);
    EXPECT_EQ(frame.keyDown(enter), 1) << "the keypad's Enter commits too";
    // Nothing was typed this time, yet the commit is reported: a listener must expect the same
    // text again.
    EXPECT_EQ(heard.texts.size(), 2u);
}

TEST_F(CTextEditTest, keepsToItsMaximumLengthAndTakesOnlyPrintableLatin1) {
    field->setMaxLength(6);
    frame.mouseDown({20, 15}, kLButton);
    type("abcdef");
    EXPECT_EQ(field->getEditedText(), "Hallab") << "a full field drops what is typed after";
    press(VKEY_HOME);
    type("Z");
    EXPECT_EQ(field->getEditedText(), "Hallab") << "also at the caret: nothing already there is pushed out";
    press(VKEY_END);
    // Makes room for one letter, so the keys refused below are refused for what they are and not
    // because the field is full.
    press(VKEY_BACK);
    VstKeyCode control{'a', 0, MODIFIER_CONTROL};
    EXPECT_EQ(frame.keyDown(control), -1) << "Control with a letter is not typing";
    VstKeyCode bell{7, 0, 0};
    EXPECT_EQ(frame.keyDown(bell), -1);
    // A code up to 0xFF fits the field's one byte per letter and is stored as it is, as the "\xE9"
    // below shows. 0x20AC does not fit and is refused, not cut down to its low byte.
    VstKeyCode eAcute{0xE9, 0, 0};
    EXPECT_EQ(frame.keyDown(eAcute), 1);
    VstKeyCode beyondLatin1{0x20AC, 0, 0};
    EXPECT_EQ(frame.keyDown(beyondLatin1), -1);
    press(VKEY_RETURN);
    EXPECT_EQ(std::string(field->getText()), "Halla\xE9");
    field->setText("a much longer name than six");
    EXPECT_STREQ(field->getText(), "a much") << "a set text is cut to the length too";
    field->setText(nullptr);
    EXPECT_STREQ(field->getText(), "");
}

TEST_F(CTextEditTest, drawsTheTextAndWhileEditingACaret) {
    if (kNormalFont->getPlatformFont() == nullptr) GTEST_SKIP() << "no font";
    field->setFontColor(kBlackCColor);
    // The colour differs from the white behind it, so if its alpha of 0 were ignored, the corner
    // pixel checked below would not be white.
    field->setBackColor({199, 213, 231, 0});
    field->setFrameColor({199, 213, 231, 0});
    field->setStyle(kNoFrame);
    frame.setBackgroundColor(kWhiteCColor);
    frame.idle();
    // Counts the dark pixels between two columns in rows 10 to 21, the field's own height. The
    // number 200 is the frame's width.
    const auto darkIn = [&](int left, int right) {
        int dark = 0;
        for (int y = 10; y < 22; ++y)
            for (int x = left; x < right; ++x)
                dark += (frame.getPixels()[static_cast<std::size_t>(y * 200 + x)] & 0xFF) < 100;
        return dark;
    };
    EXPECT_GT(darkIn(10, 150), 10) << "the name in black over the white: back colour and frame of alpha 0";
    EXPECT_EQ(frame.getPixels()[10 * 200 + 10], 0xFFFFFFu) << "no frame drawn";
    frame.mouseDown({20, 15}, kLButton);
    frame.idle();
    // Stays -1 if no column fits, and then the last check fails.
    int caretColumn = -1;
    for (int x = 11; x < 150 && caretColumn < 0; ++x) {
        bool column = true;
        // Only the inner rows are looked at, so the caret need not reach the field's full height.
        for (int y = 13; y < 19; ++y)
            column &= (frame.getPixels()[static_cast<std::size_t>(y * 200 + x)] & 0xFF) < 60;
        // The upright of an "l" can be as dark as the caret, but the caret follows it and makes
        // the count to its right more than 0. Starting at x + 2 allows for a line two pixels wide.
        if (column && darkIn(x + 2, 150) == 0) caretColumn = x;
    }
    EXPECT_GT(caretColumn, 15) << "a caret line after the text";
}

} // namespace
