/*
 * Lists the equaliser's used bands from low to high frequency and converts a band's frequency
 * value to Hz.
 */
#include "products/kel-m/interface/src/BandOrder.h"

#include "dravenlit/core/AbstractPluginParameter.h"

#include <algorithm>
#include <cmath>

namespace kelm::detail {

// The pointers are borrowed: the editor's curves keep ownership.
std::vector<EQController::Curve*> bandsInFrequencyOrder(const EQController& editor) {
    std::vector<EQController::Curve*> used;
    for (const auto& c : editor.curves())
        if (c->isUsed()) used.push_back(c.get());
    // Stable, so bands with equal frequency values keep their curve order.
    std::stable_sort(used.begin(), used.end(),
                     [](const EQController::Curve* a, const EQController::Curve* b) {
                         return a->value(EQController::kFrequency) < b->value(EQController::kFrequency);
                     });
    return used;
}

float bandFrequencyHz(const EQController::Curve& band) {
    const float v = band.value(EQController::kFrequency);
    if (const AbstractPluginParameter* p = band.parameter(EQController::kFrequency))
        return p->valueToPlain(v);
    // With no parameter to convert it, the value is read as log2 of Hz: 10 gives 1024.
    return std::exp2(v);
}

} // namespace kelm::detail
