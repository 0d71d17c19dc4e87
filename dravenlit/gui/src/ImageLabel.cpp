#include "dravenlit/gui/ImageLabel.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>

namespace gui {

namespace {

constexpr int kOpaqueAlpha = 255;

} // namespace

ImageLabel::ImageLabel(UserInterface& owningInterface)
    : Control(owningInterface), labelText(owningInterface.createText()), picture(owningInterface.createBitmap()) {
    labelText->lineStyle.set(Text::LineStyle::WordWrap);
    labelText->changedEvent.add(NotifyEvent::bind(*this, &ImageLabel::textChanged));
    picture->changedEvent.add(NotifyEvent::bind(*this, &ImageLabel::pictureChanged));
}

ImageLabel::~ImageLabel() = default;

bool ImageLabel::wraps() const {
    return labelText->lineStyle.get() == Text::LineStyle::WordWrap && labelText->width.get() > 0.0f;
}

void ImageLabel::layout() {
    if (layingOut) return;
    const Hold hold(*this);
    // The new width of the text reports a change of the text, which would lay out again halfway.
    layingOut = true;
    const BasicRect<float>& m = margins.get();
    const BasicRect<float>& pictureSize = picture->pointBounds();
    // The label takes the picture's width: the text wraps within that, not within the width the label had
    // before, so that a text set before its picture wraps as one set after it.
    labelText->width.set(pictureSize.width() - m.left - m.right);
    float height = pictureSize.height();
    if (autoSize.get() && !labelText->text.get().empty())
        height = std::max(height, labelText->height() + m.top + m.bottom);
    setSize(pictureSize.width(), height);
    layingOut = false;
}

void ImageLabel::textChanged() {
    if (autoSize.get()) layout();
    invalidateRect(bounds());
}

void ImageLabel::pictureChanged() {
    layout();
    invalidateRect(bounds());
}

void ImageLabel::propertyChanged(AbstractProperty& property) {
    if (&property == &autoSize || &property == &margins) {
        if (autoSize.get()) layout();
    } else if (&property == &alignment || &property == &stretchCap) {
        invalidateRect(bounds());
    } else {
        Control::propertyChanged(property);
    }
}

void ImageLabel::draw(Canvas& canvas) {
    if (!picture->bounds().isEmpty())
        canvas.drawStretchedBitmap(*picture, picture->pointBounds(), bounds(), kOpaqueAlpha,
                                   static_cast<float>(stretchCap.get()));
    if (labelText->text.get().empty()) return;
    const BasicRect<float>& m = margins.get();
    BasicPoint<float> at{m.left, m.top};
    if (!wraps()) {
        const float width = bounds().width();
        if (alignment.get() == Alignment::centre)
            at.x = (static_cast<float>(static_cast<int>(width - m.left - m.right)) - labelText->measuredWidth()) /
                       2.0f +
                   m.left;
        else if (alignment.get() == Alignment::right)
            at.x = width - labelText->measuredWidth() - m.right;
    }
    canvas.drawText(*labelText, at, kOpaqueAlpha);
}

} // namespace gui
