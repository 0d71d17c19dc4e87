#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>

namespace gui {

class Bitmap;
class Timer;

/** A lamp showing the on or the off picture of its style. Its off timer, when the client starts it after
    switching the light on, puts it out by itself. Interface thread. */
class Light : public Control {
public:
    /** The two pictures of a look, shared by every light made with it; owned by the style. */
    class Style : public Component {
    public:
        Style(UserInterface& owningInterface, std::unique_ptr<Bitmap> off, std::unique_ptr<Bitmap> on);
        ~Style() override;

        std::unique_ptr<Bitmap> offPicture;
        std::unique_ptr<Bitmap> onPicture;
    };

    /** The frame takes the off picture's size. The style stays the caller's. */
    Light(UserInterface& owningInterface, Style& lightStyle);
    ~Light() override;

    void propertyChanged(AbstractProperty& property) override;
    void draw(Canvas& canvas) override;

    Timer& offTimer() const { return *timer; }

    Property<bool> on{this, false};
    /** With x = -1 the whole picture is drawn; otherwise the part from this position fills the bounds. */
    BasicPoint<float> sourcePosition{-1.0f, -1.0f};

private:
    void switchOff();

    Style& style;
    Timer* timer;
};

} // namespace gui
