#pragma once

#include "platform/vstgui/CKickButton.h"
#include "platform/vstgui/CKnob.h"
#include "platform/vstgui/COptionMenu.h"
#include "platform/vstgui/CParamDisplay.h"

namespace sorvan {

/** Writes a read-out's text for a display number (at most 255 characters and the terminator). */
using Formatter = CParamDisplay::StringConvert;

/** The editor's rotary knob: the kit's knob with a linear drag range of 400 pixels and the formatter of its
    value texts. */
class CMyKnob : public CKnob {
public:
    static constexpr float kDragPixels = 400.0f;

    CMyKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
            Formatter formatter, const CPoint& offset = {});

    Formatter getFormatter() const { return formatter; }

private:
    Formatter formatter;
};

/** A CMyKnob drawn from a film strip: frame trunc(value x (frames - 1)), counted from the end when inverted.
   It owns a read-out (a transparent parameter display in its formatter) that it adds to the frame on a press
   and when the pointer comes over it, and takes out on the release and when the pointer leaves. */
class CMyAnimKnob : public CMyKnob {
public:
    CMyAnimKnob(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                CCoord heightOfOneImage, CBitmap* background, const CRect& readoutSize, Formatter formatter,
                CFontRef readoutFont);
    ~CMyAnimKnob() override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;

    void setInverseBitmap(bool isInverse) { inverseBitmap = isInverse; }
    int frameOfValue() const;
    CParamDisplay* getReadout() const { return readout; }
    bool isReadoutShown() const { return readoutShown; }

private:
    void showReadout(bool isShown);

    int subPixmaps;
    CCoord heightOfOneImage;
    bool inverseBitmap = false;
    CParamDisplay* readout;
    bool readoutShown = false;
};

/** An option menu with two companion views (the program arrows): they are in the frame while the pointer is
    over the menu or over either of them. */
class CMyOptionMenu : public COptionMenu {
public:
    CMyOptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
                  CBitmap* bgWhenClick = nullptr, const long style = 0);
    ~CMyOptionMenu() override;

    /** The menu holds a reference to each. */
    void setCompanions(CView* first, CView* second);
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;
    bool areCompanionsShown() const { return companionsShown; }

private:
    CView* companions[2] = {nullptr, nullptr};
    bool companionsShown = false;
};

/** A kick button that belongs to a CMyOptionMenu: the pointer's coming and going over it are the menu's. */
class CMyKickButton : public CKickButton {
public:
    CMyKickButton(const CRect& size, CControlListener* listener, long tag, CCoord heightOfOneImage,
                  CBitmap* background, const CPoint& offset = {});

    void setMenu(CMyOptionMenu* owner) { menu = owner; }
    CMouseEventResult onMouseEntered(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseExited(CPoint& where, const long& buttons) override;

private:
    CMyOptionMenu* menu = nullptr; // the menu holds this button, not the other way round
};

/** An area that reports a press as the value 1 (and the release as 0): the about screen's opener. */
class CClickArea : public CControl {
public:
    CClickArea(const CRect& size, CControlListener* listener, long tag);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
};

} // namespace sorvan
