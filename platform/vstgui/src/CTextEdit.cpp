/*
 * A one-line text field that edits a copy of its text. committed is the accepted text, edited the
 * working copy, and caret an index from 0 to the copy's size. takeFocus starts an edit, onKeyDown
 * changes the copy, and finish either accepts or drops it: Return, Enter and losing the focus
 * accept, Escape drops. A character is one byte.
 */
#include "platform/vstgui/CTextEdit.h"

#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFrame.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTextInset = 2;
constexpr VstInt32 kFirstPrintable = 0x20;
constexpr VstInt32 kDeleteCharacter = 0x7F;
constexpr VstInt32 kLastLatin1 = 0xFF;

} // namespace

CTextEdit::CTextEdit(const CRect& fieldSize, CControlListener* fieldListener, long fieldTag, const char* text,
                     CBitmap* bitmap, const long fieldStyle)
    : CParamDisplay(fieldSize, bitmap, fieldStyle) {
    listener = fieldListener;
    tag = fieldTag;
    setText(text);
}

void CTextEdit::setText(const char* text) {
    // Reads at most maxLength bytes, so longer text is cut; null gives an empty field.
    committed = text != nullptr ? std::string(text, ::strnlen(text, maxLength)) : std::string{};
    if (editing) {
        edited = committed;
        caret = edited.size();
    }
    setDirty();
}

void CTextEdit::getText(char* text) const {
    if (text == nullptr) return;
    // The buffer needs committed.size() + 1 bytes, at most maxLength + 1. Typing not yet accepted
    // isn't included.
    std::memcpy(text, committed.c_str(), committed.size() + 1);
}

void CTextEdit::setMaxLength(std::size_t length) {
    maxLength = std::max<std::size_t>(length, 1);
    if (committed.size() > maxLength) committed.resize(maxLength);
    if (edited.size() > maxLength) edited.resize(maxLength);
    // The cut may have left the caret past the end, where the later insert and substr would throw.
    caret = std::min(caret, edited.size());
    setDirty();
}

void CTextEdit::draw(CDrawContext* context) {
    if (context == nullptr) return;
    const std::string& shown = getEditedText();
    const CHoriTxtAlign align = horiAlign;
    // While editing, the text starts at the left so that the caret stays where the typing is.
    if (editing) horiAlign = kLeftText;
    CRect inner = size;
    if (editing) inner.inset(kTextInset, 0);
    const CRect whole = size;
    // drawText takes its rectangle and alignment from the members, so both are swapped for the
    // call and put back straight after.
    size = inner;
    drawText(context, shown.c_str());
    size = whole;
    horiAlign = align;
    if (editing) {
        context->setFont(font);
        const std::string before = shown.substr(0, caret);
        const int x = inner.left + context->getStringWidth(before.c_str());
        const int lineHeight = font != nullptr ? font->getAscent() + font->getDescent() : size.height();
        // Centres the caret: a line of 14 in a field of 20 starts 3 pixels down, and a line taller
        // than the field starts at its top.
        const int top = size.top + std::max(0, (size.height() - lineHeight) / 2);
        const CColor penColor = context->getFrameColor();
        context->setFrameColor(fontColor);
        // When the text is wider than the field, the caret is held at the last column inside it.
        context->drawLine({std::min(x, size.right - 1), top},
                          {std::min(x, size.right - 1), std::min(top + lineHeight, size.bottom) - 1});
        context->setFrameColor(penColor);
    }
    setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint& /*where*/, const long& buttons) {
    if ((buttons & kLButton) == 0 || !mouseEnabled) return kMouseEventNotHandled;
    if ((buttons & kModifierButtons) != 0 && listener != nullptr &&
        listener->controlModifierClicked(nullptr, this, buttons) != 0)
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    if (!editing) {
        if (frame != nullptr) frame->setFocusView(this);
        // Returns at once if setFocusView has already started the edit.
        takeFocus();
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CTextEdit::takeFocus() {
    if (editing) return;
    // Set before the frame is told, so a call that comes back here from setFocusView doesn't start
    // over.
    editing = true;
    edited = committed;
    caret = edited.size();
    if (frame != nullptr && frame->getFocusView() != this) frame->setFocusView(this);
    setDirty();
}

void CTextEdit::looseFocus() {
    if (editing) finish(true);
}

void CTextEdit::finish(bool isCommitted) {
    // Cleared first, so that if setFocusView leads back to looseFocus, no second commit follows.
    editing = false;
    if (isCommitted) committed = edited;
    edited.clear();
    caret = 0;
    setDirty();
    // The focus goes first: a listener that opens another field finds this one done.
    if (frame != nullptr && frame->getFocusView() == this) frame->setFocusView(nullptr);
    // A commit is reported even when the text is the same, as a Return always is.
    if (isCommitted && listener != nullptr) {
        beginEdit();
        listener->valueChanged(nullptr, this);
        endEdit();
    }
}

// Returns 1 for a key that was used and -1 for one left to others. A key that finds nothing to do,
// such as Backspace at the start, still counts as used.
long CTextEdit::onKeyDown(VstKeyCode& keyCode) {
    if (!editing) return -1;
    switch (keyCode.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER:
        finish(true);
        return 1;
    case VKEY_ESCAPE:
        finish(false);
        return 1;
    case VKEY_BACK:
        // Steps back, then erases there: in "abcd" with the caret at 3, "c" goes and the caret is
        // 2.
        if (caret > 0) edited.erase(--caret, 1);
        break;
    case VKEY_DELETE:
        if (caret < edited.size()) edited.erase(caret, 1);
        break;
    case VKEY_LEFT:
        if (caret > 0) --caret;
        break;
    case VKEY_RIGHT:
        if (caret < edited.size()) ++caret;
        break;
    case VKEY_HOME:
        caret = 0;
        break;
    case VKEY_END:
        caret = edited.size();
        break;
    case VKEY_SPACE:
    case 0: {
        const VstInt32 character = keyCode.virt == VKEY_SPACE ? ' ' : keyCode.character;
        // What passes is 0x20 to 0xFF without 0x7F, so the cast to a single byte below loses
        // nothing.
        if (character < kFirstPrintable || character == kDeleteCharacter || character > kLastLatin1)
            return -1;
        // Control and Command combinations are passed on rather than typed.
        if ((keyCode.modifier & (MODIFIER_CONTROL | MODIFIER_COMMAND)) != 0) return -1;
        // A full field takes no more: the typed character is dropped, never a character already there.
        if (edited.size() >= maxLength) return 1;
        // Inserts at the caret and moves past it: "b" typed at 1 in "ac" gives "abc" with the
        // caret at 2.
        edited.insert(caret++, 1, static_cast<char>(character));
        break;
    }
    default:
        return -1;
    }
    setDirty();
    return 1;
}
