#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/FloatValueButton.h"

#include <memory>

namespace gui {

class Bitmap;

/** A value button that shows its value as a bar growing from barStart to its right edge (the level sliders of
    the equaliser's option panels): the style's off state image stretched over the normal background and the on
    state image over the highlight, crossfaded by the rollover highlight. It draws no state image. Interface
    thread of its window. */
class LevelButton : public FloatValueButton {
public:
    LevelButton(UserInterface& owningInterface, Style* look);
    ~LevelButton() override;

    using FloatValueButton::paint;
    /** The overlay's state is not used. */
    void paint(Canvas& canvas, int overlayState) override;
    void backingScaleChanged() override;
    void resized() override;
    void valuePropertyChanged(AbstractProperty& property) override;

    const Bitmap& normalComposite() const { return *normal; }
    const Bitmap& highlightComposite() const { return *highlight; }

    Property<int> barStart{this, 0};   // points: where the bar of the minimum value ends

private:
    /** The image stretched from the left edge to the value's position, centred vertically at its own height. */
    void drawBar(Canvas& canvas, const Bitmap& image) const;
    void updateComposites();
    void fillComposite(Bitmap& composite, const Bitmap& background, const Bitmap& bar) const;

    std::unique_ptr<Bitmap> normal;
    std::unique_ptr<Bitmap> highlight;
};

} // namespace gui
