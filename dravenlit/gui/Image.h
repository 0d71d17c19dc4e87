#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Geometry.h"

#include <memory>

namespace gui {

class Bitmap;

/** A picture on a panel, fitted by its stretch mode. It either shows a bitmap of its caller's or owns one
    that a picture is loaded into (loadImage), growing and repainting with it. Interface thread. */
class Image : public Control {
public:
    /** 0: the control takes the picture's size; 1: keeps its size and shows the picture at its top-left,
        clipped; 2: the picture stretched into the bounds with its ends kept; 3 (and any other value): the
        picture centred, the space beside it filled by stretching its outer strips. */
    enum class StretchMode : int { fitControl = 0, clip = 1, stretch = 2, centreWithStrips = 3 };

    /** With a bitmap the image shows it (it stays the caller's) at its size; with null it makes its own. */
    Image(UserInterface& owningInterface, Bitmap* picture);
    ~Image() override;

    void propertyChanged(AbstractProperty& property) override;
    int alphaAt(BasicPoint<float> point) const override;
    void draw(Canvas& canvas) override;
    void resized() override;

    Bitmap& picture() const { return *bitmap; }
    /** Marks the control opaque when the picture covers its bounds with opaque pixels. A client that moves
        sourceOffset calls it and invalidates the bounds itself. */
    void updateOpaque();

    Property<BasicPoint<float>> offset{this}; // the smallest position of the picture in mode 3
    Property<float> stretchCap{this, 0.0f};   // end-cap length of stretched drawing (modes 2 and 3)
    Property<StretchMode> stretchMode{this, StretchMode::fitControl};
    BasicPoint<float> sourceOffset; // modes 0 and 1: the picture is drawn shifted left and up by it

private:
    void imageChanged();
    /** Mode 3's top-left of the picture. */
    BasicPoint<float> centredPosition() const;

    std::unique_ptr<Bitmap> ownBitmap;
    Bitmap* bitmap;
};

} // namespace gui
