/*
 * Draws a rectangle from a frame, a flat fill and a gradient laid over the fill. The gradient is
 * rendered into a bitmap beforehand, whenever the size, the backing scale or a property that
 * shapes it changes, and draw merely places that bitmap inside the frame.
 */
#include "dravenlit/gui/Shape.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>

namespace gui {

Shape::Shape(UserInterface& owningInterface, Color fill) : Control(owningInterface), fillColor(this, fill) {}

Shape::~Shape() = default;

void Shape::propertyChanged(AbstractProperty& property) {
    // The frame width belongs here because it sets the size of the gradient bitmap; the two
    // colours need a repaint but no new rendering.
    if (&property == &lineWidth || &property == &gradient || &property == &direction) {
        renderGradient();
        invalidateRect(bounds());
    } else if (&property == &fillColor || &property == &lineColor) {
        invalidateRect(bounds());
    }
    Control::propertyChanged(property);
}

void Shape::backingScaleChanged() {
    Control::backingScaleChanged();
    renderGradient();
}

void Shape::resized() {
    Control::resized();
    renderGradient();
}

void Shape::renderGradient() {
    // A gradient without stops drops the bitmap, and draw takes the null pointer as having no
    // gradient to place.
    if (gradient.get().allStops().empty()) {
        gradientBitmap.reset();
        return;
    }
    if (!gradientBitmap) gradientBitmap = userInterface().createBitmap();
    // A frame as wide as half the smaller side leaves no inside: the bitmap gets no pixels.
    const float inset = 2.0f * lineWidth.get();
    // Matches the inside that draw leaves within the frame: a shape of 100 by 40 with a frame of 3
    // gets a bitmap of 94 by 34.
    gradientBitmap->setSize(std::max(bounds().width() - inset, 0.0f),
                            std::max(bounds().height() - inset, 0.0f));
    gradientBitmap->clear();
    gradientBitmap->fillGradient(gradientBitmap->pointBounds(), gradient.get(),
                                 static_cast<int>(direction.get()));
}

void Shape::draw(Canvas& canvas) {
    BasicRect<float> inside = bounds();
    const float frameWidth = lineWidth.get();
    if (frameWidth > 0.0f) {
        inside = {inside.left + frameWidth, inside.top + frameWidth, inside.right - frameWidth,
                  inside.bottom - frameWidth};
        // An inside that the frame leaves empty shrinks to its centre line, so that the frame still covers
        // the whole shape rather than a corner around the origin.
        if (inside.right < inside.left) inside.left = inside.right = (inside.left + inside.right) / 2.0f;
        // With a height of 4 and a frame of 3, top is 3 and bottom is 1, so both move to 2.
        if (inside.bottom < inside.top) inside.top = inside.bottom = (inside.top + inside.bottom) / 2.0f;
        canvas.frameRect(inside, lineColor.get(), frameWidth);
    }
    if (inside.isEmpty()) return;
    if (fillColor.get().alpha != 0) canvas.fillRect(inside, fillColor.get());
    if (gradientBitmap) {
        const BasicRect<float>& pictureSize = gradientBitmap->pointBounds();
        canvas.drawBitmap(
            *gradientBitmap,
            {inside.left, inside.top, inside.left + pictureSize.width(), inside.top + pictureSize.height()},
            {0, 0}, 255);
    }
}

} // namespace gui
