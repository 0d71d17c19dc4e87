#include "products/kel-m/interface/ThresholdSlider.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <array>

namespace {

/** The threshold display's piecewise-linear map, read from the display back to the parameter. */
struct Knot {
    float display;
    float parameter;
};
constexpr std::array<Knot, 4> kThresholdKnots{
    {{0.0f, 0.0f}, {0.2f, 0.1f}, {0.46666667f, 0.2f}, {1.0f, 1.0f}}};
/** Where the meter's scale ends below the automatic threshold. */
constexpr float kScaleTop = 0.98888886f;

constexpr float displayToParameter(float y) {
    for (std::size_t i = 1; i < kThresholdKnots.size(); ++i) {
        const Knot a = kThresholdKnots[i - 1];
        const Knot b = kThresholdKnots[i];
        if (y <= b.display)
            return a.parameter + (y - a.display) * (b.parameter - a.parameter) / (b.display - a.display);
    }
    return 1.0f;
}

gui::Switch::Style& makeStyle(gui::UserInterface& ui) {
    // The user interface deletes its styles at teardown.
    auto* style = new gui::Switch::Style(ui);
    style->handle->loadImage("ThresholdSliderNormal.png");
    style->handleHighlight->loadImage("ThresholdSliderActive.png");
    return *style;
}

} // namespace

const float ThresholdSlider::kTravel = displayToParameter(kScaleTop);

ThresholdSlider::ThresholdSlider(gui::UserInterface& userInterface)
    : gui::Switch(userInterface, makeStyle(userInterface)) {
    autoSize.set(false);
    // The handle's fraction of the travel is k times the parameter's unit value.
    const float k = kTravel;
    fractionToPosition = [k](float f) { return std::min(f / k, 1.0f); };
    positionToFraction = [k](float u) { return k * u; };
    setSize(kWidth, kHeight);
}

ThresholdSlider::~ThresholdSlider() = default;

void ThresholdSlider::hoverMove(gui::BasicPoint<float> point, int) {
    const gui::BasicRect<float>& b = bounds();
    hovered = point.x >= b.left && point.x < b.right && point.y >= b.top && point.y < b.bottom;
    rollover().setHighlighted(hovered || highlighted.get());
}
