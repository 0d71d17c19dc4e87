/*
 * Holds one effect parameter: its description, its default and a current value meant for the range
 * 0 to 1. set fills in the description and starts the value at the default. steppedValue maps a
 * value to the step it stands for, without changing what is stored.
 */
#include "kv70/engine/CMarlintParameter.h"

#include <cmath>

namespace Zh::VARN96::DSP {

namespace {
constexpr std::size_t kCommonPrefixLength = 7; // "_common"
}

CMarlintParameter::CMarlintParameter(const CMarlintParameter& other)
    : name(other.name), shortName(other.shortName), defaultValue(other.defaultValue), id(other.id),
      type(other.type), steps(other.steps), modelFlag(other.modelFlag), bitWidth(other.bitWidth),
      meterKind(other.meterKind), currentValue(other.value()) {}

CMarlintParameter& CMarlintParameter::operator=(const CMarlintParameter& other) {
    if (this == &other) return *this;
    name = other.name;
    shortName = other.shortName;
    defaultValue = other.defaultValue;
    id = other.id;
    type = other.type;
    steps = other.steps;
    modelFlag = other.modelFlag;
    bitWidth = other.bitWidth;
    meterKind = other.meterKind;
    setValue(other.value());
    return *this;
}

// bitWidth is not among the arguments and keeps its earlier value.
void CMarlintParameter::set(int parameterId, const char* parameterName, const char* parameterShortName,
                            int parameterType, float defaultNormalised, int stepCount, bool isModelParameter,
                            int parameterMeterKind) {
    id = parameterId;
    name = parameterName;
    shortName = parameterShortName;
    type = parameterType;
    defaultValue = defaultNormalised;
    steps = stepCount;
    modelFlag = isModelParameter;
    meterKind = parameterMeterKind;
    setValue(defaultNormalised);
}

float CMarlintParameter::steppedValue(float x) const {
    float reading = x;
    // Equal bands of the input map to evenly spaced readings that include both ends: with 4 steps,
    // 0.3 gives floor(1.2) = 1 and reads as 1/3. A single step would divide by zero below, so
    // fewer than 2 read as continuous.
    if (type == stepped && steps >= 2) {
        const float n = static_cast<float>(steps);
        const float scaled = std::floor(n * x);
        // Far outside 0..1 (or NaN) the step index would not fit an int; the clamp below decides there.
        if (scaled >= 0.0f && scaled <= n) {
            int k = static_cast<int>(scaled);
            // An x of 1 gives k = steps, one past the last band, and is counted in that band.
            if (k == steps) k = steps - 1;
            reading = static_cast<float>(k) / static_cast<float>(steps - 1);
        } else {
            reading = scaled > n ? 1.0f : 0.0f;
        }
    }
    if (reading > 1.0f) return 1.0f;
    if (!(reading >= 0.0f)) return 0.0f; // NaN included
    return reading;
}

// Only a leading prefix goes, once per call and separately for each name: "_commonGain" becomes
// "Gain".
void CMarlintParameter::stripCommonPrefix() {
    if (name.starts_with("_common")) name.erase(0, kCommonPrefixLength);
    if (shortName.starts_with("_common")) shortName.erase(0, kCommonPrefixLength);
}

} // namespace Zh::VARN96::DSP
