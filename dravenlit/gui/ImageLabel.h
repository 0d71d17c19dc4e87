#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/Geometry.h"
#include "dravenlit/gui/GeometryProperty.h"

#include <memory>

namespace gui {

class Bitmap;
class Text;

/** A word-wrapped text over a stretched background picture, as wide as the picture and growing downwards to
    fit the text. Owns its text and its picture. Interface thread. */
class ImageLabel : public Control {
public:
    explicit ImageLabel(UserInterface& owningInterface);
    ~ImageLabel() override;

    void propertyChanged(AbstractProperty& property) override;
    void draw(Canvas& canvas) override;

    /** Made wrapping at word boundaries; the label sets its width. */
    Text& text() const { return *labelText; }
    Bitmap& backgroundImage() const { return *picture; }

    /** Used only while the text does not wrap. */
    Property<Alignment> alignment{this, Alignment::left};
    /** The height grows to fit the text. */
    Property<bool> autoSize{this, true};
    /** Left, top, right and bottom insets of the text. */
    RectProperty margins{this, BasicRect<float>{5.0f, 5.0f, 5.0f, 5.0f}};
    /** End-cap length (points) of the stretched picture. */
    Property<int> stretchCap{this, 0};

private:
    void layout();
    void textChanged();
    void pictureChanged();
    bool wraps() const;

    std::unique_ptr<Text> labelText;
    std::unique_ptr<Bitmap> picture;
    bool layingOut = false;
};

} // namespace gui
