#include "platform/vst3/Parameters.h"

#include <algorithm>

namespace platform::vst3 {

Parameter::Parameter(const Steinberg::Vst::ParameterInfo& parameterInfo)
    : information(parameterInfo), value(0.0) {
    // The base rule on purpose: a subclass is not built yet.
    Parameter::setNormalized(parameterInfo.defaultNormalizedValue);
}

bool Parameter::setNormalized(Steinberg::Vst::ParamValue normalizedValue) {
    // NaN compares false both ways and would slip through clamp: it leaves the value alone.
    if (!(normalizedValue == normalizedValue)) return false;
    const Steinberg::Vst::ParamValue clamped = std::clamp(normalizedValue, 0.0, 1.0);
    if (clamped == value) return false;
    value = clamped;
    return true;
}

Parameter& ParameterContainer::add(std::unique_ptr<Parameter> parameter) {
    Parameter& added = *parameter;
    list.push_back(std::move(parameter));
    byId[added.info().id] = &added;
    return added;
}

Parameter* ParameterContainer::at(Steinberg::int32 index) const {
    if (index < 0 || index >= count()) return nullptr;
    return list[static_cast<std::size_t>(index)].get();
}

Parameter* ParameterContainer::find(Steinberg::Vst::ParamID id) const {
    const auto found = byId.find(id);
    return found != byId.end() ? found->second : nullptr;
}

void ParameterContainer::clear() {
    byId.clear();
    list.clear();
}

} // namespace platform::vst3
