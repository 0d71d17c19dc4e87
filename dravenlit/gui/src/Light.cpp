/*
 * Shows one of two pictures from the style it refers to, depending on whether the light is on, and
 * takes its first size from the off picture. A tick of its timer switches it off, and the change
 * of that property asks for the repaint.
 */
#include "dravenlit/gui/Light.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/UserInterface.h"

#include <utility>

namespace gui {

Light::Style::Style(UserInterface& owningInterface, std::unique_ptr<Bitmap> off, std::unique_ptr<Bitmap> on)
    : Component(owningInterface), offPicture(std::move(off)), onPicture(std::move(on)) {}

Light::Style::~Style() = default;

Light::Light(UserInterface& owningInterface, Style& lightStyle)
    : Control(owningInterface), style(lightStyle), timer(owningInterface.createTimer()) {
    timer->tick.setHandler(NotifyEvent::bind(*this, &Light::switchOff));
    if (style.offPicture) {
        const BasicRect<float>& pictureSize = style.offPicture->pointBounds();
        setFrame(0.0f, 0.0f, pictureSize.width(), pictureSize.height());
    }
}

Light::~Light() {
    // The light owns this timer through a raw pointer, so it has to be deleted by hand.
    delete timer;
}

void Light::switchOff() {
    // Stopped first, so that one tick ends the light and the timer does not keep running.
    timer->stop();
    on.set(false);
}

void Light::propertyChanged(AbstractProperty& property) {
    if (&property == &on) invalidateRect(bounds());
    Control::propertyChanged(property);
}

void Light::draw(Canvas& canvas) {
    // A style may lack a picture: that state then shows nothing.
    const Bitmap* shown = on.get() ? style.onPicture.get() : style.offPicture.get();
    if (shown == nullptr) return;
    const Bitmap& picture = *shown;
    // An x of exactly -1 means that no position is set: the whole picture goes to the origin,
    // whatever y holds.
    if (sourcePosition.x == -1.0f) {
        const BasicRect<float>& pictureSize = picture.pointBounds();
        canvas.drawBitmap(picture, {0.0f, 0.0f, pictureSize.width(), pictureSize.height()}, {0.0f, 0.0f}, 255);
    } else {
        canvas.drawBitmap(picture, bounds(), sourcePosition, 255);
    }
}

} // namespace gui
