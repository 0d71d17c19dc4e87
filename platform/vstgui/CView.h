#pragma once

#include "platform/vst2/AEffect.h"
#include "platform/vstgui/VstGuiTypes.h"

class CBitmap;
class CDrawContext;
class CFrame;

/** A rectangle of a frame that draws itself and may take the mouse. Reference counted; a container that a
   view is added to holds it. Drawing and input run on the interface thread; a view marked dirty is redrawn at
   the frame's next idle. */
class CView : public CBaseObject {
public:
    explicit CView(const CRect& size);
    ~CView() override;

    /** The default draws the background bitmap, if any, over the view. */
    virtual void draw(CDrawContext* context);

    /** where: frame pixels. buttons: the CButton bits held. */
    virtual CMouseEventResult onMouseDown(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseUp(CPoint& where, const long& buttons);
    virtual CMouseEventResult onMouseMoved(CPoint& where, const long& buttons);
    /** The pointer came over the view, or left it for another view or the frame's outside, no button held. */
    virtual CMouseEventResult onMouseEntered(CPoint& /*where*/, const long& /*buttons*/) {
        return kMouseEventNotHandled;
    }
    virtual CMouseEventResult onMouseExited(CPoint& /*where*/, const long& /*buttons*/) {
        return kMouseEventNotHandled;
    }
    /** distance: wheel notches, away from the user positive; buttons: the modifiers held. true: used. */
    virtual bool onWheel(const CPoint& /*where*/, const float& /*distance*/, const long& /*buttons*/) {
        return false;
    }

    virtual void setDirty(bool isDirty = true) { dirty = isDirty; }
    virtual bool isDirty() const { return dirty; }
    /** Marks the view for redrawing at the next idle. */
    void invalid() { setDirty(true); }

    const CRect& getViewSize() const { return size; }
    virtual void setViewSize(const CRect& newSize, bool invalidate = true);
    virtual bool hitTest(const CPoint& where) const { return size.pointInside(where); }
    void setMouseEnabled(bool isEnabled) { mouseEnabled = isEnabled; }
    bool getMouseEnabled() const { return mouseEnabled; }
    void setVisible(bool isVisible) { visible = isVisible; }
    bool isVisible() const { return visible; }

    /** A key while the view has the frame's focus: 1 when the view used it, -1 when not. */
    virtual long onKeyDown(VstKeyCode& /*keyCode*/) { return -1; }
    /** The frame's focus came to the view, or left it (another view took it, or the frame goes). */
    virtual void takeFocus() {}
    virtual void looseFocus() {}
    /** A transparent view draws no background of its own: what lies beneath shows. */
    void setTransparency(bool isTransparent) {
        transparent = isTransparent;
        setDirty();
    }
    bool getTransparency() const { return transparent; }

    /** The view holds a reference to the bitmap (null: none). */
    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    CFrame* getFrame() const { return frame; }
    /** Called by the container that takes the view (frame null when it is taken out). */
    virtual void attached(CFrame* owner) { frame = owner; }

protected:
    CRect size;
    bool dirty = true;
    bool mouseEnabled = true;
    bool visible = true;
    bool transparent = false;
    CBitmap* background = nullptr;
    CFrame* frame = nullptr;
};
