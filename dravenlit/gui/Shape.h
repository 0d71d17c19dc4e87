#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Gradient.h"

#include <memory>

namespace gui {

class Bitmap;

/** A filled, framed or gradient rectangle: the plain panels of the plug-in windows. The frame lies inside
    the bounds, the fill and the gradient inside the frame. Interface thread. */
class Shape : public Control {
public:
    Shape(UserInterface& owningInterface, Color fill);
    ~Shape() override;

    void propertyChanged(AbstractProperty& property) override;
    void backingScaleChanged() override;
    void draw(Canvas& canvas) override;
    void resized() override;

    Property<Color> fillColor;
    Property<Color> lineColor{this, Color{0, 0, 0, 255}};
    Property<float> lineWidth{this, 0.0f}; // points; 0 draws no frame
    Property<Gradient> gradient{this};     // drawn over the inside when it has stops
    Property<Direction> direction{this, Direction::startTop};

private:
    void renderGradient();

    std::unique_ptr<Bitmap> gradientBitmap;
};

} // namespace gui
