#pragma once

#include "platform/vst3/Sdk.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::vst3 {

/** One exported parameter of a controller: its information and its normalised value. Host's main thread. */
class Parameter {
public:
    explicit Parameter(const Steinberg::Vst::ParameterInfo& parameterInfo);
    virtual ~Parameter() = default;

    const Steinberg::Vst::ParameterInfo& info() const { return information; }
    Steinberg::Vst::ParamValue normalized() const { return value; }
    /** Clamps to 0…1; false when the value stays as it was. */
    virtual bool setNormalized(Steinberg::Vst::ParamValue normalizedValue);

private:
    Steinberg::Vst::ParameterInfo information;
    Steinberg::Vst::ParamValue value;
};

/** The controller's parameters in export order, found by id as well. */
class ParameterContainer {
public:
    /** Takes the parameter; a second one with the same id replaces the first's place in the id lookup only. */
    Parameter& add(std::unique_ptr<Parameter> parameter);
    Steinberg::int32 count() const { return static_cast<Steinberg::int32>(list.size()); }
    /** Null outside the list. */
    Parameter* at(Steinberg::int32 index) const;
    /** Null for an id without a parameter. */
    Parameter* find(Steinberg::Vst::ParamID id) const;
    void clear();

private:
    std::vector<std::unique_ptr<Parameter>> list;
    std::unordered_map<Steinberg::Vst::ParamID, Parameter*> byId;
};

} // namespace platform::vst3
