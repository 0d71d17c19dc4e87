/*
 * Turns whole-number choices and a flag into the evenly spaced 0 to 1 values that setParameter is
 * given.
 */
#include "products/kv70/Varn96.h"

namespace Zh::VARN96::DSP {

void Varn96::setType(std::int32_t type) {
    static constexpr float kTypes[] = {0.0f, 0.5f, 1.0f};
    // Type 1 is sent as 0.5; a type outside 0 to 2 is sent as -1.0f.
    setParameter(kTypeIndex, type >= 0 && type < 3 ? kTypes[type] : -1.0f);
}

void Varn96::setModulation(std::int32_t modulation) {
    static constexpr float kModulations[] = {0.0f, 0.33333334f, 0.6666667f, 1.0f};
    setParameter(kModulationIndex, modulation >= 0 && modulation < 4 ? kModulations[modulation] : -1.0f);
}

void Varn96::setQuantization(bool isQuantized) {
    setParameter(kQuantizationIndex, isQuantized ? 1.0f : 0.0f);
}

} // namespace Zh::VARN96::DSP
