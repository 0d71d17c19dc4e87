#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/RolloverManager.h"
#include "dravenlit/gui/ValueDragTracker.h"

#include <memory>
#include <string>

namespace gui {

class Bitmap;
class Canvas;

/** A rotary value control: a body picture with a pointer picture turned by the value over an arc. It is
    dragged vertically like a slider or, when grabbed at the pointer (or, without a body, anywhere on its
    ring), turned by the angle of the mouse around its centre. Rotations are in turns (0 to 1) clockwise from
    straight up; ranges and offsets in degrees. Interface thread of its window. */
class Knob : public RolloverValueControl {
public:
    /** The pictures and grab geometry of one look, shared by every knob made with it. It owns its pictures;
        the user interface deletes it, and knobs never do. */
    class Style : public Component {
    public:
        explicit Style(UserInterface& owningInterface);
        ~Style() override;

        /** Loads the pictures by name (empty names leave a picture as it is; the pointer is always loaded).
            Throws what Bitmap::loadImage throws. An outerRadius of 0 becomes half the body's width less 2. */
        void setImages(const std::string& bodyName, const std::string& pointerName,
                       const std::string& bodyHighlightName, const std::string& pointerHoverName,
                       const std::string& pointerHandleName, const std::string& pointerDraggingName);

        Property<float> handleMargin{nullptr, 30.0f}; // degrees: half the width of the grab zone
        Property<float> outerRadius{nullptr, 0.0f};   // points; 0: set from the body by setImages
        Property<float> innerRadius{nullptr, 2.0f};   // points
        Property<float> contentInset{nullptr, 0.0f};  // points

        std::unique_ptr<Bitmap> body;
        std::unique_ptr<Bitmap> bodyHighlight;
        std::unique_ptr<Bitmap> pointer; // its size is the knob's size
        std::unique_ptr<Bitmap> pointerHover;
        std::unique_ptr<Bitmap> pointerHandle;   // while the mouse is over the grab zone
        std::unique_ptr<Bitmap> pointerDragging; // while the pointer is turned or dragged
    };

    /** What a drag does: nothing, a vertical drag like a slider, or turning by the mouse's angle. */
    enum class DragMode : int { none = 0, vertical = 1, turning = 2 };
    /** Where the mouse is: outside, over the knob, over the grab zone around the pointer. */
    enum class HoverMode : int { outside = 0, knob = 1, grabZone = 2 };

    /** Takes the pointer picture's size. The style stays the caller's. */
    Knob(UserInterface& owningInterface, Style& knobStyle);
    ~Knob() override;

    BasicRect<float> contentBounds() const override;
    using RolloverValueControl::paint;
    /** The knob's pictures for an overlay: the body (its highlight in paintState 2) at full opacity, then the
        pointer. */
    void paint(Canvas& canvas, int paintState);
    int alphaAt(BasicPoint<float> point) const override;
    void mouseDown(int button, BasicPoint<float> point, int flags) override;
    void mouseEntered() override;
    void mouseExited() override;
    void mouseMove(BasicPoint<float> point, int flags) override;
    void mouseUp(int button, BasicPoint<float> point, int flags) override;
    bool scrolled(ScrollPhase phase, BasicPoint<float> point, int flags, BasicPoint<float> speed,
                  BasicPoint<float> pixels) override;
    void backingScaleChanged() override;
    void draw(Canvas& canvas) override;
    void valuePropertyChanged(AbstractProperty& property) override;

    /** The rotation (turns) that shows value v. */
    float rotationForValue(float v) const;
    /** The angle (turns) of a point around the centre; 0 at the centre itself. */
    float angleOfPoint(BasicPoint<float> point) const;
    /** The value shown at rotation t (turns); rotations in the gap below the arc give minimum or maximum. */
    int valueForRotation(float t) const;
    /** true when the point lies between the radii and within halfWidth degrees of the rotation centre. */
    bool inRing(BasicPoint<float> point, float centre, float halfWidth) const;
    /** Keeps rotationRange and rotationOffset to whole degrees in their limits, sets the rotation from the
        value and repaints when the pointer's look changed. */
    void applyRotationRange();

    /** The rotation (turns) of the value shown. */
    float rotation() const { return currentRotation; }
    DragMode dragMode() const { return dragState; }
    HoverMode hoverMode() const { return hoverState; }
    ValueDragTracker& tracker() { return dragTracker; }
    const Style& style() const { return look; }

    Property<bool> acceleration{this, true};     // copied to the tracker
    Property<bool> noJump{nullptr, true};        // turning ignores moves of more than half the range
    Property<float> rotationRange{this, 300.0f}; // degrees of the arc, whole, 1 to 360
    Property<float> rotationOffset{this, 0.0f};  // degrees the arc's centre is turned from up, whole, ±359
    Property<bool> showDefaultWhenDisabled{this, false};
    Property<float> fineFactor{this, 0.1f}; // copied to the tracker

private:
    bool hasBody() const;
    /** hoverMode from a point of the mouse that is not dragging. */
    void updateHover(BasicPoint<float> point, int flags);
    /** Repaints when the pointer would look different from its last rendering. */
    void repaintIfChanged();
    bool drawingDiffers() const;
    /** Renders the pointer into the scratch when its look changed. */
    void renderPointer();
    const Bitmap& shownPointer() const;

    Style& look;
    float currentRotation = 0.0f;
    float startRotation = 0.0f;
    float startAngle = 0.0f;
    ValueDragTracker dragTracker;
    float lastY = 0.0f;
    DragMode dragState = DragMode::none;
    HoverMode hoverState = HoverMode::outside;
    std::unique_ptr<Bitmap> scratch;
    // The pointer's last rendering; the rotation starts out of reach so that the first drawing renders.
    float cachedRotation = -10.0f;
    bool cachedDragging = false;
    HoverMode cachedHover = HoverMode::outside;
    bool ringClickArmed = false; // a plain left press on a bodyless knob that did not start turning
};

} // namespace gui
