#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Button.h"

#include <memory>

namespace gui {
class Text;
}

/** The A/B button of the top bar: while enabled it draws its text "A/B" in two parts, the part with the active
    slot's letter at the style's strength and the other dimmed (alpha × 90 / 255), so "A/" and "B" or "A" and
    "/B". Owned by its parent; interface thread. */
class ABButton : public gui::Button {
public:
    static constexpr const char* kText = "A/B";
    static constexpr int kDimmedFactor = 90;

    ABButton(gui::UserInterface& owningInterface, Style* look);
    ~ABButton() override;

    void propertyChanged(AbstractProperty& property) override;
    void drawLabels(gui::Canvas& canvas, gui::BasicPoint<float> origin) override;

    /** The product of an alpha and a factor of 255, rounded as the interface rounds opacities. */
    static int scaledAlpha(int alpha, int factor);

    /** 0 A, 1 B. */
    Property<int> activeSlot{this, 0};
    std::unique_ptr<gui::Text> firstText;
    std::unique_ptr<gui::Text> secondText;
};
