#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/RolloverManager.h"
#include "dravenlit/gui/ValueDragTracker.h"

#include <memory>

namespace gui {

class Bitmap;
class Canvas;

/** A linear value control along one axis: a track with a handle. With 100 or more steps it is a fine slider
    whose value grows upwards (or rightwards) and whose handle follows the pointer; with fewer it is a coarse
    switch whose positions count from the top (or left) and that snaps to a clicked position. It sets maximum
    to 1 when made, so that without further settings it is an on/off switch. Interface thread of its window.
*/
class Switch : public RolloverValueControl {
public:
    /** The pictures of one look, shared by every switch made with it; it owns them, the user interface
        deletes it and switches never do. Clients load the pictures into its bitmaps and make trackHighlight
        when they want one. */
    class Style : public Component {
    public:
        explicit Style(UserInterface& owningInterface);
        ~Style() override;

        Property<bool> handleOnlyHit{nullptr, false}; // only the handle takes the mouse

        std::unique_ptr<Bitmap> trackHighlight; // null unless the client makes it
        std::unique_ptr<Bitmap> handleHighlight;
        std::unique_ptr<Bitmap> track;
        std::unique_ptr<Bitmap> handle;
    };

    /** Takes the track picture's size (the track highlight's when the track is empty and there is one). The
        style stays the caller's. */
    Switch(UserInterface& owningInterface, Style& switchStyle);
    ~Switch() override;

    BasicRect<float> contentBounds() const override;
    int alphaAt(BasicPoint<float> point) const override;
    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMove(BasicPoint<float> point, int flags) override;
    void mouseUp(int button, BasicPoint<float> point, int flags) override;
    bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                  BasicPoint<float> pixels) override;
    void draw(Canvas& canvas) override;
    void resized() override;
    void valuePropertyChanged(AbstractProperty& property) override;

    /** Points from the start of the axis to the handle's top (or left) edge. */
    virtual float handleOffset() const;
    virtual bool isOverHandle(BasicPoint<float> point) const;
    /** Fewer than 100 steps: a switch with positions rather than a slider. */
    virtual bool isCoarse() const;
    /** Highlights the handle while the mouse is over it. */
    virtual void hoverMove(BasicPoint<float> point, int flags);

    bool isVertical() const { return orientation == 1; }
    BasicPoint<float> handlePosition() const { return handleAt; }
    /** Points the handle moves over the whole range; 0 or less when it fills its track. */
    float travel() const { return handleTravel; }
    ValueDragTracker& tracker() { return dragTracker; }
    RolloverManager& trackRollover() { return trackFade; }
    const Style& style() const { return look; }

    Property<bool> autoSize{this, true};    // the switch sizes itself along its axis to its steps
    Property<float> startInset{this, 0.0f}; // points before the handle's travel
    Property<float> endInset{this, 0.0f};   // points after the handle's travel

private:
    /** The handle picture's length along the axis. */
    float handleLength() const;
    void updateHandlePosition();
    void updateTravel();
    void applyAutoSize();
    /** Sets the position nearest to a handle's start at position (points along the axis). */
    void setFromHandle(float position);
    BasicRect<float> handleRect() const;

    Style& look;
    bool savedAcceleration = false;
    BasicPoint<float> handleAt;
    RolloverManager trackFade;
    float handleTravel = 0.0f;
    bool handleDragging = false;
    int accumulated = 0;
    ValueDragTracker dragTracker;
    BasicPoint<float> lastPoint;
    int orientation = 1;    // 1 vertical, 0 horizontal
    bool snapArmed = false; // a left press on a coarse switch missed the handle: the release decides
};

} // namespace gui
