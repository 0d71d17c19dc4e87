#pragma once

#include "dravenlit/gui/TextEditor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::x11 {
class Connection;
}

namespace gui {

/** The native side of in-place text entry on Linux, made by the user interface's createTextEditor: a
    single-line field of our own, a child X11 window of the window control placed over the edited control,
    with a caret, a selection (Shift with the arrows, Home and End, or the mouse) and Ctrl+A. Typed text is
    taken from the keys; Tab and Return never enter the field, they are the editor's key actions, as is
    Escape. Owned by its client; interface thread only. */
class LinuxTextEditor : public TextEditor {
public:
    /** window: the window control's X11 window, the field's parent. */
    LinuxTextEditor(UserInterface& owningInterface, platform::x11::Connection& connection,
                    std::uintptr_t window);
    ~LinuxTextEditor() override;

    /** The open field's X11 window, 0 while closed. */
    std::uintptr_t fieldWindow() const;
    /** The open field's string (UTF-8) and selection as byte offsets (anchor and caret); empty while closed.
     */
    std::string fieldText() const;
    std::size_t selectionStart() const;
    std::size_t selectionEnd() const;

protected:
    void openNativeEditor() override;
    void closeNativeEditor() override;
    void selectAll() override;
    void fetchText() override;

private:
    class Field;
    friend class Field;
    /** A key typed into the field; the field may be closed by it, and the editor deleted. */
    void fieldKey(unsigned keySym, unsigned character, bool isShiftDown, bool isControlDown);
    /** Closes the field; one whose key handler is on the stack is deleted after that handler returns. */
    void dropField();

    platform::x11::Connection& x11;
    std::uintptr_t windowControl;
    std::unique_ptr<Field> field;
    int keyDepth = 0; // key handlers of the field on the stack
};

} // namespace gui
