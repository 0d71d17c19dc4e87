/*
 * Edits a text in place through a native one-line field, a child window laid over the frame of the
 * edited text. Opening copies the text, font and alignment into the field; the copy goes back only
 * through fetchText. Key presses travel from the field to the editor's fieldKey, which either
 * raises an editor action or calls back into the field to change its text. Since such an action
 * may close the field or delete the editor while the field's handler still runs, keyDepth and the
 * liveness token decide when the field is deleted and what may still be touched.
 */
#include "dravenlit/gui/linux/LinuxTextEditor.h"

#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/LinuxText.h"
#include "dravenlit/gui/linux/src/NativeInput.h"
#include "platform/x11/Canvas.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Font.h"
#include "platform/x11/Window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {

namespace x11 = platform::x11;

namespace {

constexpr x11::Colour kFieldFace = 0xFFFFFF;
constexpr x11::Colour kFieldText = 0x000000;
constexpr x11::Colour kSelectionFace = 0x3399FF;
constexpr x11::Colour kSelectedText = 0xFFFFFF;
constexpr const char* kDefaultFace = "Tahoma";
constexpr int kBoldWeight = 700;
constexpr int kNormalWeight = 400;
// The caret keeps this many pixels off the field's edges while the text scrolls.
constexpr int kCaretMargin = 2;

// UTF-8 bytes of the form 10xxxxxx continue a character, so the caret must not stop in front of
// one.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

// The window that holds the text being typed, its selection and its scroll position. Each change
// to these ends in changed(), which brings the caret back into view and asks for a repaint.
class LinuxTextEditor::Field : public x11::Window {
public:
    // The modifiers start from the connection's state, because a Shift or Control already down
    // when the field opens was pressed before trackModifier could see it.
    Field(LinuxTextEditor& ownerEditor, x11::Connection& connection, const x11::WindowStyle& style,
          std::string initial, std::unique_ptr<x11::Font> textFont, Alignment textAlignment)
        : x11::Window(connection, style), editor(&ownerEditor), text(std::move(initial)),
          font(std::move(textFont)), alignment(textAlignment), held(native::modifiers(connection)) {}

    void selectAll() {
        anchor = 0;
        caret = text.size();
        changed();
    }
    std::size_t selectionStart() const { return std::min(anchor, caret); }
    std::size_t selectionEnd() const { return std::max(anchor, caret); }

    /** The editing keys of a single-line field; false for keys that are not its own. */
    bool edit(unsigned keySym, bool isShiftDown) {
        std::size_t to = caret;
        switch (keySym) {
        case XK_Left:
        case XK_KP_Left:
            // Without Shift, an arrow only collapses a selection to its near end: with 2 to 5
            // selected, Left goes to 2 and Right to 5. Otherwise it moves by one character.
            to = !isShiftDown && anchor != caret ? selectionStart() : previous(caret);
            break;
        case XK_Right:
        case XK_KP_Right:
            to = !isShiftDown && anchor != caret ? selectionEnd() : next(caret);
            break;
        case XK_Home:
        case XK_KP_Home:
            to = 0;
            break;
        case XK_End:
        case XK_KP_End:
            to = text.size();
            break;
        case XK_BackSpace:
            // With nothing selected, the character before the caret is selected first and then
            // removed like any selection. At offset 0 that selection is empty and the text stays
            // as it is.
            if (anchor == caret) anchor = previous(caret);
            replaceSelection({});
            return true;
        case XK_Delete:
        case XK_KP_Delete:
            if (anchor == caret) anchor = next(caret);
            replaceSelection({});
            return true;
        default:
            return false;
        }
        caret = to;
        if (!isShiftDown) anchor = caret;
        changed();
        return true;
    }

    // Typing, Backspace and Delete all end here. With no selection this is a plain insertion at
    // the caret; afterwards the caret stands behind the new text with nothing selected.
    void replaceSelection(const std::string& typed) {
        const std::size_t start = selectionStart();
        text.replace(start, selectionEnd() - start, typed);
        caret = anchor = start + typed.size();
        changed();
    }

    void onPaint(x11::Canvas& canvas) override {
        const x11::Size size = canvas.size();
        canvas.fill(x11::Rect::at(0, 0, size.width, size.height), kFieldFace);
        if (font == nullptr) return;
        const int origin = textOrigin(size.width);
        const int baseline = (size.height - font->height()) / 2 + font->ascent();
        const std::size_t start = selectionStart();
        const std::size_t end = selectionEnd();
        if (start != end) {
            // Both edges are measured from the start of the text, the same way as the caret and
            // offsetAt, so that highlight, caret and mouse positions agree.
            const int left = origin + font->textWidth(text.substr(0, start));
            const int right = origin + font->textWidth(text.substr(0, end));
            canvas.fill(x11::Rect{left, 1, right, size.height - 1}, kSelectionFace);
        }
        // The text is drawn in three pieces, before, inside and after the selection, each starting
        // at the x the previous one returned. With no selection the middle piece is empty.
        int x = canvas.text(*font, {origin, baseline}, text.substr(0, start), kFieldText);
        x = canvas.text(*font, {x, baseline}, text.substr(start, end - start), kSelectedText);
        canvas.text(*font, {x, baseline}, text.substr(end), kFieldText);
        const int caretX = origin + font->textWidth(text.substr(0, caret));
        canvas.line({caretX, 1}, {caretX, size.height - 2}, start == end ? kFieldText : kSelectionFace);
    }

    void onKeyDown(unsigned keySym, unsigned character) override {
        // Shift and Control only update held and never reach the editor.
        if (trackModifier(keySym, true)) return;
        // The editor may drop this field during the call, so nothing of the editor is used after
        // it.
        if (editor != nullptr) editor->fieldKey(keySym, character, held.isShiftDown, held.isControlDown);
    }
    void onKeyUp(unsigned keySym, unsigned) override { trackModifier(keySym, false); }

    void onMouseDown(int button, x11::Point at) override {
        if (button != 1) return;
        native::focus(connection(), id());
        caret = offsetAt(at.x);
        // A plain press sets both ends and so clears the selection; with Shift the anchor stays
        // and the selection stretches to the press.
        if (!held.isShiftDown) anchor = caret;
        isDragging = true;
        changed();
    }
    void onMouseMove(x11::Point at) override {
        if (!isDragging) return;
        caret = offsetAt(at.x);
        changed();
    }
    void onMouseUp(int button, x11::Point) override {
        if (button == 1) isDragging = false;
    }

    LinuxTextEditor* editor; // null once the editor let the field go
    // Anchor and caret are byte offsets into this string, not character counts.
    std::string text;

private:
    /** The modifiers as the field's key events report them, in their order (the keyboard's state now may
        be later than the key being handled). */
    bool trackModifier(unsigned keySym, bool isDown) {
        if (keySym == XK_Shift_L || keySym == XK_Shift_R) {
            held.isShiftDown = isDown;
            return true;
        }
        if (keySym == XK_Control_L || keySym == XK_Control_R) {
            held.isControlDown = isDown;
            return true;
        }
        return false;
    }

    // Steps back over continuation bytes to the start of the character: from offset 2 in a text
    // that is one two-byte character, it goes to 0.
    std::size_t previous(std::size_t at) const {
        if (at == 0) return 0;
        --at;
        while (at > 0 && isContinuation(text[at]))
            --at;
        return at;
    }
    std::size_t next(std::size_t at) const {
        if (at >= text.size()) return text.size();
        ++at;
        while (at < text.size() && isContinuation(text[at]))
            ++at;
        return at;
    }

    /** Where the text starts: aligned while it fits, scrolled so that the caret stays in view when not. */
    int textOrigin(int width) const {
        const int full = font->textWidth(text);
        const int room = width - 2 * kCaretMargin;
        if (full <= room) {
            // In a field 104 pixels wide the room is 100; a text of 40 starts at 32 when centred
            // and at 62 when aligned right.
            if (alignment == Alignment::centre) return kCaretMargin + (room - full) / 2;
            if (alignment == Alignment::right) return kCaretMargin + room - full;
            return kCaretMargin;
        }
        return kCaretMargin - scroll;
    }

    void changed() {
        if (font != nullptr) {
            const int room = clientSize().width - 2 * kCaretMargin;
            const int caretX = font->textWidth(text.substr(0, caret));
            const int full = font->textWidth(text);
            // Scrolls just far enough to show the caret. With a room of 100 and the caret at 130,
            // scroll becomes 30.
            if (caretX - scroll > room) scroll = caretX - room;
            if (caretX < scroll) scroll = caretX;
            // Leaves no gap after a text that got shorter: at a full width of 110 and a room of
            // 100, a scroll of 30 falls to 10. A text that fits has scroll 0.
            scroll = std::max(0, std::min(scroll, std::max(0, full - room)));
        }
        invalidate();
    }

    std::size_t offsetAt(int x) const {
        if (font == nullptr) return 0;
        const int origin = textOrigin(clientSize().width);
        std::size_t best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        // Tries each character boundary, the end of the text included, and keeps the nearest; at
        // equal distance the earlier one wins.
        for (std::size_t at = 0;; at = next(at)) {
            const int distance = std::abs(origin + font->textWidth(text.substr(0, at)) - x);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = at;
            }
            if (at >= text.size()) break;
        }
        return best;
    }

    std::unique_ptr<x11::Font> font;
    Alignment alignment;
    // The end of the selection that stays put while the caret moves; it may lie on either side of
    // the caret, and equal offsets mean no selection.
    std::size_t anchor = 0;
    std::size_t caret = 0;
    int scroll = 0;
    bool isDragging = false;
    native::Modifiers held;
};

LinuxTextEditor::LinuxTextEditor(UserInterface& owningInterface, x11::Connection& connection,
                                 std::uintptr_t window)
    : TextEditor(owningInterface), x11(connection), windowControl(window) {}

LinuxTextEditor::~LinuxTextEditor() {
    dropField();
}

std::uintptr_t LinuxTextEditor::fieldWindow() const {
    return field != nullptr ? field->id() : 0;
}

std::string LinuxTextEditor::fieldText() const {
    return field != nullptr ? field->text : std::string{};
}

std::size_t LinuxTextEditor::selectionStart() const {
    return field != nullptr ? field->selectionStart() : 0;
}

std::size_t LinuxTextEditor::selectionEnd() const {
    return field != nullptr ? field->selectionEnd() : 0;
}

// An earlier field is dropped first, its text not fetched. If the connection is lost or the window
// is gone no field is made, and the other methods then find field null.
void LinuxTextEditor::openNativeEditor() {
    dropField();
    if (x11.isLost() || x11.find(windowControl) == nullptr) return;
    const float scale =
        userInterface().backing().scaleFactor > 0.0f ? userInterface().backing().scaleFactor : 1.0f;
    const BasicRect<float> points = frame.get();
    const int left = native::toPixels(points.left, scale);
    const int top = native::toPixels(points.top, scale);
    x11::WindowStyle style;
    style.parent = windowControl;
    // Keeps the field at least one pixel wide and high, since X11 refuses a window without extent:
    // left 10 and right 10 give a right edge of 11.
    style.frame = x11::Rect{left, top, std::max(native::toPixels(points.right, scale), left + 1),
                            std::max(native::toPixels(points.bottom, scale), top + 1)};
    style.background = kFieldFace;
    const Text& edited = text();
    const std::string family = edited.fontName.get().empty() ? kDefaultFace : edited.fontName.get();
    // The height comes from the same conversion LinuxText uses, so the field asks for the size the
    // text is drawn at.
    auto font = x11::Font::find(family, LinuxText::fontPixelHeight(edited.size.get(), scale),
                                edited.bold.get() ? kBoldWeight : kNormalWeight);
    field = std::make_unique<Field>(*this, x11, style, edited.text.get(), std::move(font), alignment.get());
    field->raise();
    native::focus(x11, field->id());
    selectAll();
}

void LinuxTextEditor::closeNativeEditor() {
    dropField();
    // The keyboard goes back to the window the field was typed over.
    if (x11.find(windowControl) != nullptr) native::focus(x11, windowControl);
}

void LinuxTextEditor::dropField() {
    if (field == nullptr) return;
    // Cut off before anything else: a field that waits for its deletion must not call an editor
    // that may be gone by then.
    field->editor = nullptr;
    if (keyDepth == 0) {
        field.reset();
        return;
    }
    // Closed by its own key (Escape): the field's handler is still on the stack, so the field is hidden
    // now and deleted at the pump's next turn, after that handler has returned.
    field->show(false);
    // Ownership passes to the posted task, which captures the field alone and not the editor. With
    // field now null, a new one can be opened at once, even from the same key.
    Field* closed = field.release();
    x11.post([closed] { delete closed; });
}

void LinuxTextEditor::selectAll() {
    if (field != nullptr) field->selectAll();
}

void LinuxTextEditor::fetchText() {
    // Without a field the edited text is left alone rather than emptied.
    if (field != nullptr) text().text.set(field->text);
}

void LinuxTextEditor::fieldKey(unsigned keySym, unsigned character, bool isShiftDown, bool isControlDown) {
    // Taken before any action runs, as it is the only way to learn afterwards whether this object
    // still exists.
    const std::weak_ptr<const void> alive = liveness();
    // While this is above 0, dropField puts off deleting the field.
    ++keyDepth;
    // Tab and Return are never typed into the field: they are the editor's actions, as Escape is.
    switch (keySym) {
    case XK_Return:
    case XK_KP_Enter:
        keyAction(Key::commit);
        break;
    case XK_Escape:
        keyAction(Key::escape);
        break;
    case XK_Tab:
    case XK_KP_Tab:
        keyAction(isShiftDown ? Key::shiftTab : Key::tab);
        break;
    case XK_ISO_Left_Tab:
        keyAction(Key::shiftTab);
        break;
    default:
        if (field == nullptr) break;
        if (isControlDown) {
            // Control with A selects everything; other keys pressed with Control are swallowed and
            // type nothing.
            if (keySym == XK_a || keySym == XK_A) selectAll();
            break;
        }
        // Editing keys come first; what remains is typed if textOfKey gives it a text, and
        // replaces the selection.
        if (field->edit(keySym, isShiftDown)) break;
        if (const std::string typed = native::textOfKey(keySym, character); !typed.empty())
            field->replaceSelection(typed);
        break;
    }
    // A handler may have deleted the editor; its destructor saw the key on the stack.
    if (alive.expired()) return;
    --keyDepth;
}

} // namespace gui
