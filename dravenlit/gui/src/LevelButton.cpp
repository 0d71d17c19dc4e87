/*
 * Draws a button whose face carries a bar showing how far its value lies between minimum and
 * maximum. Background and bar are painted ahead into two bitmaps, one for the normal and one for
 * the highlighted look, and paint() blends these two; the pressed look is drawn directly from the
 * style instead. The bitmaps are snapshots, so a change of size, backing scale, value, limits or
 * bar start has to pass through updateComposites() before the repaint.
 */
#include "dravenlit/gui/LevelButton.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"

namespace gui {

namespace {

constexpr int kOpaque = 255;

} // namespace

LevelButton::LevelButton(UserInterface& owningInterface, Style* look)
    : FloatValueButton(owningInterface, look),
      normal(owningInterface.createBitmap()),
      highlight(owningInterface.createBitmap()) {
    updateComposites();
}

LevelButton::~LevelButton() = default;

void LevelButton::drawBar(Canvas& canvas, const Bitmap& image) const {
    if (image.width() <= 0 || image.height() <= 0) return;
    const BasicRect<float>& b = bounds();
    const BasicRect<float>& p = image.pointBounds();
    // maximum - minimum is never 0: the value control keeps minimum below maximum.
    const float span = static_cast<float>(static_cast<double>(maximum.get()) - minimum.get());
    const float reached = static_cast<float>(static_cast<double>(value.get()) - minimum.get());
    const float start = static_cast<float>(barStart.get());
    // The right edge runs from barStart at the minimum to the right bound at the maximum: with a
    // range of 0 to 10, barStart 20 and a right bound of 200, a value of 5 gives 5 * 180 / 10 + 20
    // = 110. The left edge stays at the left bound, so even at the minimum the bar covers the
    // stretch up to barStart.
    const float right = reached * (b.right - start) / span + start;
    const float top = (b.bottom - p.height()) / 2.0f;
    canvas.drawStretchedBitmap(image, {0.0f, 0.0f, p.width(), p.height()}, {b.left, top, right, top + p.height()},
                               kOpaque, 0.0f);
}

void LevelButton::fillComposite(Bitmap& composite, const Bitmap& background, const Bitmap& bar) const {
    const UpdatedObject::Hold hold(composite);
    composite.setSize(bounds().right, bounds().bottom);
    // The bitmap is reused: without clearing, a bar that got shorter would leave its old end
    // showing.
    composite.clear();
    Canvas& canvas = composite.getCanvas();
    if (background.width() > 0 && background.height() > 0) {
        const BasicRect<float>& p = background.pointBounds();
        canvas.drawStretchedBitmap(background, {0.0f, 0.0f, p.width(), p.height()}, composite.pointBounds(), kOpaque,
                                   0.0f);
    }
    drawBar(canvas, bar);
}

void LevelButton::updateComposites() {
    const Style& s = style();
    fillComposite(*normal, s.backgroundNormal(), s.stateImage(0));
    fillComposite(*highlight, s.backgroundHighlight(), s.stateImage(1));
}

void LevelButton::paint(Canvas& canvas, int) {
    const Style& s = style();
    if (look() == Look::pressed) {
        fitBackground(canvas, s.backgroundPressed(), kOpaque);
        drawBar(canvas, s.stateImage(1));
    } else {
        int blended = kOpaque;
        const Bitmap& shown = rollover().blendImages(*normal, *highlight, blended);
        fitBackground(canvas, shown, blended);
    }
    paintLabel(canvas);
}

void LevelButton::backingScaleChanged() {
    FloatValueButton::backingScaleChanged();
    updateComposites();
}

void LevelButton::resized() {
    FloatValueButton::resized();
    updateComposites();
    invalidateRect(bounds());
}

void LevelButton::valuePropertyChanged(AbstractProperty& property) {
    FloatValueButton::valuePropertyChanged(property);
    if (&property == &value || &property == &minimum || &property == &maximum || &property == &barStart) {
        updateComposites();
        invalidateRect(bounds());
    }
}

} // namespace gui
