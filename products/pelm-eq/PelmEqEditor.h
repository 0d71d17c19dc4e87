#pragma once

#include "products/pelm-eq/PelmEditorBase.h"

namespace pelm {

class PelmEqEffect;

/** Pelm V90 series EQ's window, 588 x 211: twelve gain sliders with their value fields (input, the ten bands,
    output), the phase and bypass buttons, stereo input and output meters with clip lights, and the about
    panel. Only places the controls; PelmEditorBase does the rest and says how it is owned and threaded. */
class PelmEqEditor : public PelmEditorBase {
public:
    static constexpr long kBackgroundId = 128;
    static constexpr long kBypassButtonId = 129;
    static constexpr long kPhaseButtonId = 130;
    static constexpr long kMeterId = 131;
    static constexpr long kMeterEmptyId = 132;
    static constexpr long kClipLightId = 133;
    static constexpr long kSliderHandleId = 134;

    explicit PelmEqEditor(PelmEffectBase* owner);

protected:
    int createControls() override;
};

} // namespace pelm
