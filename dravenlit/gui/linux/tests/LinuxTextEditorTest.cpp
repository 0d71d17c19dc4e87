// The in-place text field in a real child window, typed into with XTest: text, selection, Ctrl+A, the keys
// that belong to the editor, and a field closed by its own key.
#include "dravenlit/gui/linux/LinuxTextEditor.h"

#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/linux/tests/X11TestParent.h"

namespace gui::test {
namespace {

using platform::x11::Rect;

class TextEditorFixture : public X11ParentFixture {
protected:
    void SetUp() override {
        X11ParentFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        editor = std::make_unique<LinuxTextEditor>(ui, *connection, parentId());
        editor->editingEnded.add(NotifyEvent::bind(*this, &TextEditorFixture::ended));
        editor->textChanged.add(NotifyEvent::bind(*this, &TextEditorFixture::changed));
    }
    void TearDown() override {
        editor.reset();
        X11ParentFixture::TearDown();
    }

    void open(const std::string& initial, BasicRect<float> at = {20, 20, 220, 44}) {
        editor->text().text.set(initial);
        editor->text().size.set(12.0f);
        editor->frame.set(at);
        editor->beginEditing();
        ASSERT_NE(editor->fieldWindow(), 0u);
        // Typing needs the field viewable and focused.
        ASSERT_TRUE(pumpUntil([&] { return xt::capture(display(), editor->fieldWindow()).has_value(); }));
        settle();
    }
    /** Keys, then the pump and the deferred calls (an accepted key ends editing through one). */
    void press(unsigned sym, std::vector<unsigned> held = {}) {
        key(sym, std::move(held));
        settle();
        ui.processQueue(UserInterface::QueueKind::timer);
    }
    void ended() {
        ++ends;
        if (onEnded) onEnded();
    }
    void changed() { ++changes; }

    std::unique_ptr<LinuxTextEditor> editor;
    std::function<void()> onEnded;
    int ends = 0;
    int changes = 0;
};

TEST_F(TextEditorFixture, opensOverTheFrameWithEverythingSelected) {
    ui.backing().setScaleFactor(1.5f);
    open("Hello", {10.5f, 20.25f, 110.5f, 40.25f});
    const auto field = xt::rootFrame(display(), editor->fieldWindow());
    const auto window = xt::rootFrame(display(), parentId());
    ASSERT_TRUE(field && window);
    // Each edge floor(v x scale + 0.75).
    EXPECT_EQ(field->left - window->left, 16);
    EXPECT_EQ(field->top - window->top, 31);
    EXPECT_EQ(field->width(), 166 - 16);
    EXPECT_EQ(field->height(), 61 - 31);
    EXPECT_EQ(editor->fieldText(), "Hello");
    EXPECT_EQ(editor->selectionStart(), 0u);
    EXPECT_EQ(editor->selectionEnd(), 5u);
}

TEST_F(TextEditorFixture, typesUtf8AndEditsTheSelection) {
    open("old");
    // Typing replaces the selection; Shift gives capitals; keys beyond ASCII arrive as UTF-8.
    press(XK_a, {XK_Shift_L});
    press(XK_b);
    press(XK_eacute);
    press(kOmega);
    EXPECT_EQ(editor->fieldText(), "Ab\xC3\xA9\xCE\xA9");
    // Left and BackSpace step over whole characters.
    press(XK_Left);
    press(XK_BackSpace);
    EXPECT_EQ(editor->fieldText(), "Ab\xCE\xA9");
    // Shift+Home selects back to the start; typing replaces it.
    press(XK_Home, {XK_Shift_L});
    EXPECT_EQ(editor->selectionStart(), 0u);
    EXPECT_EQ(editor->selectionEnd(), 2u);
    press(XK_z);
    EXPECT_EQ(editor->fieldText(), "z\xCE\xA9");
    // Ctrl+A selects everything and types nothing.
    press(XK_a, {XK_Control_L});
    EXPECT_EQ(editor->fieldText(), "z\xCE\xA9");
    EXPECT_EQ(editor->selectionStart(), 0u);
    EXPECT_EQ(editor->selectionEnd(), 3u);
    press(XK_Delete);
    EXPECT_EQ(editor->fieldText(), "");
    EXPECT_TRUE(editor->isEditing());
}

TEST_F(TextEditorFixture, returnTabAndEscapeAreTheEditorsKeys) {
    struct Case {
        const char* name;
        unsigned sym;
        std::vector<unsigned> held;
        Text::LineStyle style;
        bool isEnded;
        bool isAccepted;
        TextEditor::TabAction tab;
    };
    const std::vector<Case> cases{
        {"Return", XK_Return, {}, Text::LineStyle::SingleLine, true, true, TextEditor::TabAction::forward},
        {"Return, wrapping",
         XK_Return,
         {},
         Text::LineStyle::WordWrap,
         false,
         false,
         TextEditor::TabAction::forward},
        {"Tab", XK_Tab, {}, Text::LineStyle::SingleLine, true, true, TextEditor::TabAction::forward},
        {"Shift+Tab",
         XK_Tab,
         {XK_Shift_L},
         Text::LineStyle::SingleLine,
         true,
         true,
         TextEditor::TabAction::backward},
        {"Escape", XK_Escape, {}, Text::LineStyle::SingleLine, true, false, TextEditor::TabAction::forward},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ends = changes = 0;
        editor->accepted.set(false);
        editor->tabAction.set(TextEditor::TabAction::forward);
        editor->text().lineStyle.set(c.style);
        open("start");
        press(XK_x);
        press(c.sym, c.held);
        EXPECT_EQ(ends, c.isEnded ? 1 : 0);
        EXPECT_EQ(editor->isEditing(), !c.isEnded);
        EXPECT_EQ(editor->accepted.get(), c.isAccepted);
        EXPECT_EQ(changes, c.isAccepted ? 1 : 0);
        EXPECT_EQ(editor->tabAction.get(), c.tab);
        // The Tab and Return characters never reach the field.
        const std::string kept = c.isEnded ? editor->text().text.get() : editor->fieldText();
        EXPECT_EQ(kept.find_first_of("\t\r\n"), std::string::npos);
        EXPECT_EQ(kept, c.isAccepted || !c.isEnded ? "x" : "start");
        if (editor->isEditing()) editor->endEditing();
        settle();
    }
}

TEST_F(TextEditorFixture, fieldClosedByItsOwnKeyIsDeletedAfterTheHandler) {
    open("text");
    const std::uintptr_t window = editor->fieldWindow();
    bool wasAliveInHandler = false;
    onEnded = [&] { wasAliveInHandler = connection->find(window) != nullptr; };
    press(XK_Escape);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(wasAliveInHandler);
    EXPECT_EQ(editor->fieldWindow(), 0u);
    EXPECT_TRUE(pumpUntil([&] { return connection->find(window) == nullptr; }));
    // Editing again works on a fresh field.
    onEnded = nullptr;
    open("again");
    EXPECT_EQ(editor->fieldText(), "again");

    // Tab that continues editing reopens the field from inside the old field's key handler.
    struct Continue {
        TextEditor* editor;
        void pressed() { editor->tabAction.set(TextEditor::TabAction::continueEditing); }
    } keepEditing{editor.get()};
    editor->tabPressed.add(NotifyEvent::bind(keepEditing, &Continue::pressed));
    const std::uintptr_t first = editor->fieldWindow();
    press(XK_y);
    press(XK_Tab);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_NE(editor->fieldWindow(), first);
    EXPECT_EQ(editor->fieldText(), "y");
    EXPECT_EQ(editor->selectionEnd(), 1u);
    EXPECT_TRUE(pumpUntil([&] { return connection->find(first) == nullptr; }));
    EXPECT_NE(connection->find(editor->fieldWindow()), nullptr);

    // An editor deleted by its own key's handler: the field still outlives the key.
    onEnded = [&] { editor.reset(); };
    const std::uintptr_t second = editor->fieldWindow();
    press(XK_Escape);
    EXPECT_EQ(editor, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return connection->find(second) == nullptr; }));
}

TEST_F(TextEditorFixture, showsTextSelectionAndCaret) {
    open("Hello world");
    press(XK_End);
    for (int i = 0; i < 5; ++i)
        press(XK_Left, {XK_Shift_L});
    EXPECT_EQ(editor->selectionStart(), 6u);
    EXPECT_EQ(editor->selectionEnd(), 11u);
    settle();
    const auto image = xt::capture(display(), editor->fieldWindow());
    ASSERT_TRUE(image.has_value());
    const Rect all = Rect::at(0, 0, image->width, image->height);
    const Rect hello = Rect::at(0, 0, 30, image->height);
    EXPECT_GT(xt::countPixels(*image, all, 0x3399FF, 10), 50);   // the selection
    EXPECT_EQ(xt::countPixels(*image, hello, 0x3399FF, 10), 0);  // "Hello " is not selected
    EXPECT_GT(xt::countPixels(*image, hello, 0x000000, 80), 10); // and drawn in black
    saveAndCheck("linux-text-editor");
}

} // namespace
} // namespace gui::test
