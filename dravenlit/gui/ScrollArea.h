#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/gui/AnimatedControl.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>

namespace gui {

/** A control whose children form a content larger than its visible area. It keeps a scroll position per axis
    and moves its children by it (snapped to device pixels), derives the content size from the children, shows
    scroll bars along its right and bottom edges, and scrolls by wheel steps, by dragging a bar and by
    touch-like pointer gestures that glide on after the release. A child keeps the frame it is given, in the
    area's coordinates; the area moves it by each later change of the offset. It owns its bars (a bar the
    client moves to another parent becomes the client's again), not its other children. Interface thread. */
class ScrollArea : public AnimatedControl {
public:
    /** A button used as a bar's thumb; its press hands the drag to the scroll area it lies in. The look (its
        button style) is the client's. */
    class ScrollBar : public Button {
    public:
        ScrollBar(UserInterface& owningInterface, Button::Style* look);
        ~ScrollBar() override;

        void mouseDown(int button, BasicPoint<float> point, int flags) override;
    };

    /** Duration of the glide after a pointer release, and how far ahead of the release it aims. */
    static constexpr int kGlideMs = 1000;
    static constexpr double kGlideLookAheadSeconds = 0.25;

    explicit ScrollArea(UserInterface& owningInterface);
    /** Deletes both bars and cancels the area's animations; the other children stay alive. */
    ~ScrollArea() override;

    void propertyChanged(AbstractProperty& property) override;
    /** A bar deleted by someone else leaves its slot. */
    void componentDeleted(Component& dying) override;
    /** Code 0: the area keeps the mouse while it glides. */
    void handleDeferredCall(int code, int argument) override;
    /** The press that drags a bar, handed over by the bar. */
    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    void mouseMove(BasicPoint<float> point, int flags) override;
    void mouseUp(int button, BasicPoint<float> point, int flags) override;
    /** The wheel: amount in points; axis 1 scrolls up by it, axis 0 right. */
    bool scrollByPixels(BasicPoint<float> point, int flags, float amount, int axis) override;
    void controlChanged(Control* control, ControlChange code) override;
    void resized() override;
    /** A press, moves and a release whose extra field is a time stamp (the bits of a double, in seconds).
        The release glides on for kGlideMs towards where the last velocity leads in kGlideLookAheadSeconds;
        a cancel ends the gesture without a glide. */
    void pointerEvent(const PointerEvent& event, BasicPoint<float> point) override;

    /** Scrolls just far enough that a child at any depth below the area lies inside the bounds inset by the
        margins, or centres it when it is larger; nothing for a control outside the area. */
    void scrollToVisible(const Control& child);

    /** Installs a bar (null removes it), deleting the one it replaces; the area becomes its parent and
        hands it its animator. A bar taken from the other slot leaves that slot. */
    void setHorizontalBar(ScrollBar* bar);
    void setVerticalBar(ScrollBar* bar);
    ScrollBar* horizontalBar() const { return horizontal; }
    ScrollBar* verticalBar() const { return vertical; }
    /** The bar being dragged, or null. */
    ScrollBar* draggedBar() const { return dragged; }
    /** How far the children are moved now, in points (device-pixel steps). */
    BasicPoint<float> appliedOffset() const { return childOffset; }
    /** Points per second by which the pointer's last move scrolled, per axis. */
    BasicPoint<float> velocity() const { return pointerVelocity; }

    /** The margins are added only on an axis whose content does not fit. */
    Property<bool> marginsOnlyWhenScrolling{this, false};
    /** The content size follows the children; off, contentWidth and contentHeight are the client's. */
    Property<bool> autoContentSize{this, true};
    /** Space on both sides of the content. */
    Property<float> marginX{this, 0.0f};
    /** Space between the content's edge and the children. */
    Property<float> insetX{this, 0.0f};
    /** Points; limited to 0..content - view. */
    LimitedProperty<float> scrollX{this, 0.0f, 1.0f, 0.0f};
    Property<float> contentWidth{this, 0.0f};
    Property<float> marginY{this, 0.0f};
    Property<float> insetY{this, 0.0f};
    LimitedProperty<float> scrollY{this, 0.0f, 1.0f, 0.0f};
    Property<float> contentHeight{this, 0.0f};

    /** Both fired with the area as sender. */
    NotifyEvent contentSizeChanged;
    NotifyEvent scrollChanged;

private:
    /** What differs between the axes; 0 horizontal, 1 vertical. */
    struct Axis {
        Property<float>& margin;
        Property<float>& inset;
        LimitedProperty<float>& scroll;
        Property<float>& content;
        float view;
    };
    Axis axisOf(int index);

    void updateContentSize();
    void updateScrollRanges();
    void applyScroll();
    void updateScrollBars();
    void installBar(ScrollBar*& slot, ScrollBar* bar);
    void moveBarsToFront();
    bool isBar(const Control* control) const;
    /** The content fits the view on the axis, so that marginsOnlyWhenScrolling leaves the margin out. */
    bool marginLeftOut(int index);
    /** The area's animator while it lives, else null. */
    Animator* liveAnimator() const;
    void glideEnded();

    ScrollBar* horizontal = nullptr;
    ScrollBar* vertical = nullptr;
    ScrollBar* dragged = nullptr;
    BasicPoint<float> pressPoint;
    BasicPoint<float> startScroll;
    BasicPoint<float> childOffset;
    bool movingChildren = false; // the area's own moves change no content size
    bool destroying = false;     // the bars die with the area: their removal lays out nothing
    /** Per axis: the margin was left out at the last content size. */
    bool marginOmitted[2] = {false, false};
    // The pointer gesture.
    double lastPointerTime = 0.0;
    BasicPoint<float> lastPointerPoint;
    BasicPoint<float> pointerVelocity;
    bool gliding = false;      // a glide runs whose end releases the capture
    bool glideCapture = false; // the area holds the mouse for a glide
    std::weak_ptr<const void> animatorAlive;
};

} // namespace gui
