#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/core/UpdatedObject.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/GeometryProperty.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

class Canvas;
class RootControl;

/** Mouse and modifier flags, built by the window layer and passed unchanged through the tree. */
inline constexpr int kMouseShift = 1;
inline constexpr int kMouseAlt = 2;
inline constexpr int kMouseCtrl = 4;
inline constexpr int kMouseLeftButton = 8;
inline constexpr int kMouseRightButton = 16;
inline constexpr int kMouseMiddleButton = 32;
inline constexpr int kMouseDoubleClick = 64;
/** Turns a left press into a right press when it is the only modifier. */
inline constexpr int kMouseEmulatedRight = 128;
inline constexpr int kMouseWindowsKey = 256;

/** Autoresize anchors: which edges keep their distance to the parent's edges when the parent is resized. */
inline constexpr int kAnchorLeft = 1;
inline constexpr int kAnchorTop = 2;
inline constexpr int kAnchorRight = 4;
inline constexpr int kAnchorBottom = 8;

/** Buttons as the mouse calls number them. */
inline constexpr int kLeftButton = 0;
inline constexpr int kRightButton = 1;

/** Beyond this many points on either axis a press becomes a drag. */
inline constexpr float kDragThreshold = 4.0f;

/** true when the points are more than kDragThreshold apart on either axis. */
bool dragThresholdExceeded(BasicPoint<float> a, BasicPoint<float> b);

enum class ControlChange : int {
    childAdded = 0,
    childRemoved = 1,   // control: the child, or null when all children were deleted
    parentChanged = 2,
    visibilityChanged = 3,
    frameChanged = 4,
    opacityChanged = 5,
    opaqueAreaChanged = 6,
};

enum class ScrollPhase : int { begin = 0, step = 1, end = 2 };

enum class MouseState : int { free = 0, pressed = 1, scrolling = 2 };

/** Touch-like input for dispatchPointer. */
struct PointerEvent {
    enum class Type : int { press = 0, move = 1, release = 2, cancel = 3 };
    Type type = Type::press;
    std::int32_t ignore = 0;         // non-zero: the event does nothing
    std::int32_t contactCount = 1;   // above 1 adds Ctrl to the synthesised flags
    std::int32_t kind = 0;           // 1: a press captures; 2 adds Shift, 3 adds Ctrl
    std::uint64_t extra = 0;         // travels with the event; the toolkit ignores it
};

/** Everything that occupies an area of a window. Controls form a tree under the window's root control:
    one parent, children drawn back (first) to front (last), a frame in the parent's coordinates. A control
    does not own its children. Interface thread of its window; a change from outside a window message or a
    timer holds the window's lock. Nothing here is atomic.
    A handler that wants its own control gone posts the deletion (UserInterface::post, the control deleting
    itself in handleDeferredCall) so that it happens after the dispatch. The dispatch survives a control
    deleted from its own handler, but nothing after that handler runs for it. A handler of one of the
    control's events must post it: the event dies while it fires. */
class Control : public Component, public UpdatedObject {
public:
    explicit Control(UserInterface& owningInterface);
    ~Control() override;

    void propertyChanged(AbstractProperty& property) override;
    /** Forgets a dying listener. */
    void componentDeleted(Component& dying) override;

    // Geometry, all through the frame property.
    void setFrame(float x, float y, float width, float height);
    void setPosition(BasicPoint<float> point);
    void setX(float x);
    void setY(float y);
    void setSize(float width, float height);

    // The tree.
    /** Moves child so that it comes just before the child now at index (index = count: to the front). A
        rotation, so the others keep their order; nothing for a stranger or an index out of 0..count. */
    static void moveChild(Control& parentControl, Control& child, int index);
    /** Places control directly in front of sibling; nothing without a common parent. */
    static void moveAbove(Control& control, Control& sibling);
    /** Deletes every child (and its children), the frontmost first. */
    static void deleteChildren(Control& control);
    /** Paints control and its subtree onto a canvas already in the control's coordinates. */
    static void paintTree(Control& control, Canvas& canvas);

    /** The frontmost child that passes hitTest at a point of this control; null if none. */
    Control* childAt(BasicPoint<float> point) const;
    bool hitTest(BasicPoint<float> point) const;
    bool isShowing() const;
    void invalidateRect(const BasicRect<float>& rect);
    /** Tells the attached parent (except of a parent change) and then every listener. */
    void notifyChange(ControlChange code);
    /** A control that wants controlChanged calls; the two are bound, so either death cleans up. */
    void addListener(Control& listener);
    void updateOpaqueRegion();

    const BasicRect<float>& bounds() const { return ownBounds; }
    const BasicRect<float>& appliedFrame() const { return applied; }
    const std::vector<Control*>& children() const { return childList; }
    Control* attachedParent() const { return attached; }
    const BasicRect<float>& dirtyRect() const { return dirty; }
    const BasicRect<float>& opaqueRect() const { return opaqueArea; }
    const BasicRect<float>& childrenOpaqueRect() const { return childrenOpaqueArea; }
    Control* focusChild() const { return focused; }

    // Mouse (points in this control's coordinates).
    void dispatchMouseDown(int button, BasicPoint<float> point, int flags);
    void dispatchMouseMove(BasicPoint<float> point, int flags);
    void dispatchMouseUp(int button, BasicPoint<float> point, int flags);
    bool dispatchScroll(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                        BasicPoint<float> pixels);
    void dispatchPointer(const PointerEvent& event, BasicPoint<float> point);
    /** The root captures this control when it is free. */
    void captureMouse();
    void setHoverTarget(Control* target);
    void clearHover() { setHoverTarget(nullptr); }
    /** Moves a press that began on from to to: from is released, to captures and is pressed. Points in
        from's coordinates. */
    static void handOverMouse(Control& from, Control& to, BasicPoint<float> pressPoint,
                              BasicPoint<float> currentPoint, int flags);
    Control* hoverChild() const { return hover; }
    MouseState mouseState() const { return mouse; }
    void setMouseState(MouseState newState) { mouse = newState; }
    BasicPoint<float> lastMousePoint() const { return lastPoint; }
    BasicPoint<float> dragStart() const { return dragOrigin; }
    bool isClickPending() const { return clickPending; }
    /** true from the start of the control's own destructor: nothing calls into it any more. */
    bool isBeingDestroyed() const { return beingDestroyed; }
    bool isRightClickPending() const { return rightClickPending; }

    /** A point of the window as a point of this control, and back. */
    BasicPoint<float> windowToLocal(BasicPoint<float> point) const;
    BasicPoint<float> localToWindow(BasicPoint<float> point) const;
    /** The window's root when this control's parent chain reaches it, else null. */
    RootControl* root() const;

    // Overridable behaviour; the base's is the default mouse and drawing of every control.
    virtual void cancelMouse();
    virtual void clicked();
    /** Buttons take action 2 as a press. */
    virtual void performAction(int action);
    virtual BasicRect<float> contentBounds() const { return ownBounds; }
    virtual void paint(Canvas& canvas);
    virtual void rightClicked();
    virtual void doubleClicked();
    /** 0 to 255: how opaque the control is at a point, for hit testing. */
    virtual int alphaAt(BasicPoint<float> point) const;
    virtual bool query() const { return false; }
    virtual void mouseDown(int button, BasicPoint<float> point, int flags);
    virtual void mouseEntered();
    virtual void mouseExited();
    virtual void mouseMove(BasicPoint<float> point, int flags);
    virtual void mouseUp(int button, BasicPoint<float> point, int flags);
    /** true when the step was used. The base handles only steps, through scrollBySpeed and scrollByPixels. */
    virtual bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                          BasicPoint<float> pixels);
    /** axis 0 horizontal, 1 vertical. */
    virtual bool scrollBySpeed(BasicPoint<float> point, int flags, float amount, int axis);
    virtual bool scrollByPixels(BasicPoint<float> point, int flags, float amount, int axis);
    virtual void backingScaleChanged();
    virtual void controlChanged(Control* control, ControlChange code);
    virtual void draw(Canvas& canvas);
    virtual void resized();
    /** Makes every ancestor's focus child point down the path to this control. */
    virtual void requestFocus(Control* child);
    virtual void pointerEvent(const PointerEvent& event, BasicPoint<float> point);
    /** A release and a double-click press at a point (long presses end here). */
    virtual void doubleClickAt(BasicPoint<float> point);
    /** Passes a dirty rectangle of this control up; the root collects the window's. */
    virtual void invalidateInParent(const BasicRect<float>& rect);

    Property<int> autoresize{nullptr, kAnchorLeft | kAnchorTop};
    Property<bool> draggable{nullptr, false};
    RectProperty frame{this};
    Property<bool> enabled{this, true};
    Property<bool> doubleClickEnabled{nullptr, true};
    Property<std::string> toolTip{this};
    /** The control promises to paint its whole bounds with opaque pixels. */
    Property<bool> opaque{this, false};
    Property<int> opacity{this, 255};
    /** Alpha a point must exceed (against alpha x opacity / 255) to hit the control. */
    Property<int> hitThreshold{nullptr, 240};
    Property<Control*> parent{this, nullptr};
    PointProperty size{this};
    /** 1: preferred target of pointer events; 2: hands pointer drags to an ancestor. */
    Property<int> pointerFlags{nullptr, 0};
    Property<bool> visible{this, true};

    // Fired with the control as sender: the own handler, then the added ones, the last added first.
    NotifyEvent clickedEvent;
    NotifyEvent doubleClickedEvent;
    NotifyEvent mouseDownEvent;
    NotifyEvent mouseEnteredEvent;
    NotifyEvent mouseExitedEvent;
    NotifyEvent mouseMovedEvent;
    NotifyEvent mouseUpEvent;
    NotifyEvent resizedEvent;
    NotifyEvent rightClickedEvent;

protected:
    void update() override;

private:
    void frameChanged();
    void parentChanged();
    void visibilityOrOpacityChanged(ControlChange code);
    void layoutChildren(float dw, float dh);
    void requestUpdate();
    void releaseCapture();
    Control* routeTarget(BasicPoint<float> point) const;

    BasicRect<float> ownBounds;
    BasicRect<float> applied;
    std::vector<Control*> childList;
    Control* attached = nullptr;
    std::vector<Control*> listeners;
    BasicRect<float> dirty;
    BasicRect<float> childrenOpaqueArea;
    BasicRect<float> opaqueArea;
    bool deletingChildren = false;
    bool beingDestroyed = false;
    Control* focused = nullptr;

    Control* hover = nullptr;
    MouseState mouse = MouseState::free;
    bool clickPending = false;
    bool rightClickPending = false;
    bool dragMoving = false;
    BasicPoint<float> lastPoint;
    BasicPoint<float> dragOrigin;
};

/** Deletes every non-null control of the list, first to last; the list stays the caller's. */
void deleteControls(const std::vector<Control*>& controls);

/** A control that owns its children: they die with it. */
class Dialog : public Control {
public:
    using Control::Control;
    ~Dialog() override;
};

} // namespace gui
