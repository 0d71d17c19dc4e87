#pragma once

#include "dravenlit/interface/EQController.h"

#include <vector>

namespace kelm::detail {

/** The bands in use in the curve editor's frequency order (lowest first, ties by index): the order in which
    the band panel and the piano strip walk the bands. Free bands are left out. */
std::vector<EQController::Curve*> bandsInFrequencyOrder(const EQController& editor);

/** A band's frequency in Hz: its frequency slot through the parameter's conversion, 2^value without one. */
float bandFrequencyHz(const EQController::Curve& band);

} // namespace kelm::detail
