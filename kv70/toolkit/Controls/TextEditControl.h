#pragma once

#include <cstdint>
#include <vector>

#include "kv70/toolkit/Controls/ScrollablePaneControl.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/window/DropSource.h"
#include "kv70/window/WindowEvents.h"

namespace Zh::Rwo {
class ClipBoardFormat;
struct DragImage;
} // namespace Zh::Rwo

namespace Vesk {

/** Payload of a text field's commit (100001): on the sender's stack for the call. */
struct TextCommit {
    std::int32_t cause = 0; // 1100 a key, 0 the keyboard moved elsewhere or read-only
    void* event = nullptr;
    const Zh::Zbl::String* text = nullptr;
};

/** The toolkit's text field: a single-line or word-wrapped multi-line text with a caret, a selection, mouse
    and keyboard editing, the clipboard, dragging the selection out, a password look, and scrolling through
    its scroll pane; it commits its text to its listeners. Owned by its form; kind "TextEdit"; interface
    thread only. */
class TextEditControl : public ScrollablePaneControl, public Zh::Rwo::DropSource {
public:
    static constexpr std::uint32_t kNewestVersion = 6;
    static const char* kindName() { return "TextEdit"; }
    static Control* create() { return new TextEditControl; }
    enum EditState : std::int32_t { kNotEditing = 0, kEditing = 1, kSelecting = 2 };
    static constexpr std::int32_t kBlinkTimer = 0;
    static constexpr std::int32_t kBlinkInterval = 10;
    /** The pane's own repeat runs on a timer id apart from the blink's. */
    static constexpr std::int32_t kPaneRepeatTimer = 1;

    /** One wrapped line: the units [start, end) shown, the next line starting at next. */
    struct Line {
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::int32_t next = 0;
    };

    TextEditControl();
    ~TextEditControl() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    bool isTransparent() const override { return item.isTransparent(); }
    void setEnabled(bool value) override;
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    /** Commits while editing. */
    void endEditing() override;
    /** The scroll-pane control's record, then versions 1 to 6; 0 answers false; above 6 is fatal. */
    bool read(Zh::Zbl::Stream& stream) override;
    /** Always version 6. */
    bool write(Zh::Zbl::Stream& stream) override;
    Zh::Zbl::Point getContentSize() const override;
    std::int32_t lineStepY() const override { return linePitch(); }
    void layout() override;
    void repeatStarted(std::int32_t timerId, std::int32_t interval) override;
    void repeatEnded(std::int32_t timerId) override;
    bool canStartDrag(const Zh::Rwo::MouseEvent& event) override;

    virtual bool handleMouseEvent(std::int32_t eventId, void* payload);
    virtual bool handleKeyEvent(std::int32_t eventId, void* payload);
    virtual void onTextChanged() {}
    /** Inserts at the position, clamped to the text; answers the position after the insertion. */
    virtual std::int32_t insertText(const Zh::Zbl::String& text, std::int32_t position);
    /** The character index at a point in form coordinates; atLineEnd tells whether it is shown at the end of
        its line. */
    virtual std::int32_t indexAtPoint(Zh::Zbl::Point point, bool* atLineEnd) const;

    void setText(const Zh::Zbl::String& text);
    void setMultiLine(bool on);
    /** Mode 1 or 0; read-only while editing commits. */
    void setReadOnly(bool on);
    void setPassword(bool on) { isPassword = on; }
    void setSkipLeadingBlanks(bool on) { skipLeadingBlanks = on; }
    void setDisabledLook(bool on) { disabledLook = on; }
    void setCommitOnlyWhileEditing(bool on) { commitOnlyWhileEditing = on; }
    void setFont(std::int32_t fontId);
    void setHorizontalAlignment(std::int32_t alignment);
    void setVerticalAlignment(std::int32_t alignment);
    /** Pixels kept free between two lines of a multi-line field (a negative value counts as 0); a
        single-line field has no use for it. */
    void setLineSpacing(std::int32_t pixels);
    std::int32_t getLineSpacing() const { return lineSpacing; }
    void setBackgroundType(std::int32_t type);
    void setBackgroundPicture(std::int32_t pictureId);
    void setBackgroundColour(std::uint32_t colour);
    /** Begins editing with everything selected when the point lies in the field; whether it did. */
    bool selectAt(Zh::Zbl::Point point);
    void commit(std::int32_t cause, void* payload);
    /** The natural size within the limits; the current size without a font. */
    Zh::Zbl::Point preferredSize(std::int32_t minWidth, std::int32_t minHeight, std::int32_t maxWidth,
                                 std::int32_t maxHeight) const;
    /** 8 without a font; else the larger of 12/10 of the font's height and the height + 2. */
    std::int32_t lineHeight() const;
    /** From the top of one line to the top of the next: the line's height and the spacing. */
    std::int32_t linePitch() const { return lineHeight() + (multiLine ? lineSpacing : 0); }
    /** The wrapped lines of a multi-line field (one line for a single-line field). */
    const std::vector<Line>& lines() const;

    const Zh::Zbl::String& getText() const { return item.getText(); }
    bool isMultiLine() const { return multiLine; }
    bool isReadOnly() const { return mode == 1; }
    std::int32_t getEditState() const { return editState; }
    std::int32_t getCaret() const { return caret; }
    bool isCaretAtLineEnd() const { return caretAtLineEnd; }
    bool isCaretShown() const { return caretShown; }
    std::int32_t getSelectionAnchor() const { return selectionAnchor; }
    std::int32_t getSelectionEnd() const { return selectionEnd; }
    std::int32_t getFirstVisible() const { return firstVisible; }
    DETAIL::TextPanelItem& getItem() { return item; }

protected:
    /** Runs the modal drag of the selected text; a seam for tests. */
    virtual void dragOut(Zh::Rwo::ClipBoardFormat& data, const Zh::Rwo::DragImage& image);
    /** Ends editing without a report, the text as it was when editing began. */
    void cancelEditing(std::int32_t cause, void* payload);

private:
    bool handleKey(const Zh::Rwo::KeyEvent& key, void* payload);
    void handleTyping(const Zh::Zbl::String& typed);
    bool handleDrag(std::int32_t eventId, void* payload);
    void startDragOut();
    void beginEditState(std::int32_t cause, void* payload);
    void resetCaret();
    bool hasSelection() const;
    void dropSelection() { selectionAnchor = selectionEnd = -1; }
    Zh::Zbl::String selectedText() const;
    /** Copies the selection unless the field is a password field; whether it did. */
    bool copySelection();
    void deleteSelection();
    void replaceSelection(const Zh::Zbl::String& text);
    void pasteClipboard();
    void changeText(const Zh::Zbl::String& text);
    void moveCaret(std::int32_t key, bool shift, bool ctrl);
    std::int32_t lineOf(std::int32_t index, bool atLineEnd) const;
    bool isWrapBoundary(std::int32_t index) const;
    void scrollCaretIntoView();
    void refit();
    Zh::Zbl::Rect textArea() const;
    std::int32_t availableWidth() const;
    Zh::Zbl::String shownText() const;
    Zh::Zbl::Point caretPoint() const;
    std::int32_t singleLineLeft() const;
    void wrap() const;
    const Font* font() const { return item.measuringFont(); }

    DETAIL::TextPanelItem item;
    Zh::Zbl::String savedText;
    std::int32_t mode = 0;
    bool multiLine = false;
    bool isPassword = false;
    bool disabledLook = false;
    std::int32_t editState = kNotEditing;
    std::int32_t caret = -1;
    std::int32_t firstVisible = 0;
    std::int32_t selectionAnchor = -1;
    std::int32_t selectionEnd = -1;
    bool caretAtLineEnd = false;
    bool caretShown = false;
    bool ignoreNextRelease = false;
    bool skipLeadingBlanks = false;
    bool commitOnlyWhileEditing = true;
    bool blinkRunning = false;
    std::int32_t textMargins[4] = {1, 1, 1, 1}; // left, right, top, bottom: the pane's outer margins
    std::int32_t lineSpacing = 0;
    // Legacy font values of a version 2 record, applied when the resources are first loaded.
    bool legacyFontPending = false;
    std::int32_t legacyHighlightGlyphs = 0;
    std::uint32_t legacyTextColour = 0;
    std::int32_t legacyCaretPicture = 0;
    // The wrapped lines, made again when the text, the width or the font changes.
    mutable std::vector<Line> wrapped;
    mutable bool wrapValid = false;
    mutable std::int32_t wrappedWidth = -1;
};

} // namespace Vesk
