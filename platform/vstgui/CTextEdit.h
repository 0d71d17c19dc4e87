#pragma once

#include "platform/vstgui/CParamDisplay.h"

#include <cstddef>
#include <string>

/** A single-line text field of our own, drawn in the frame: a click starts editing (the field takes the
    frame's focus, and the frame's window the keyboard), with a caret; typed Latin-1 characters go in at the
    caret up to the maximum length; BackSpace, Delete, Left, Right, Home and End edit; Return or Enter commits
    (the listener hears it), Escape puts the text back and ends editing; a click elsewhere commits too. Texts
    are Latin-1 bytes. Interface thread. */
class CTextEdit : public CParamDisplay {
public:
    static constexpr std::size_t kDefaultMaxLength = 255;

    CTextEdit(const CRect& size, CControlListener* listener, long tag, const char* text = nullptr,
              CBitmap* background = nullptr, const long style = 0);

    /** Replaces the text (cut to the maximum length); while editing, the edit starts over from it. */
    virtual void setText(const char* text);
    /** Copies the text and its terminator into text (room for the maximum length + 1 bytes). */
    virtual void getText(char* text) const;
    const char* getText() const { return committed.c_str(); }
    /** At most this many bytes (at least 1); a longer text is cut. */
    void setMaxLength(std::size_t length);
    std::size_t getMaxLength() const { return maxLength; }

    bool isEditing() const { return editing; }
    /** The text being edited and the caret's byte offset in it (the text itself while not editing). */
    const std::string& getEditedText() const { return editing ? edited : committed; }
    std::size_t getCaret() const { return caret; }

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    long onKeyDown(VstKeyCode& keyCode) override;
    /** Starts editing with the caret at the end. */
    void takeFocus() override;
    /** Ends editing and commits. */
    void looseFocus() override;

private:
    void finish(bool isCommitted);

    std::string committed;
    std::string edited;
    std::size_t caret = 0;
    std::size_t maxLength = kDefaultMaxLength;
    bool editing = false;
};
