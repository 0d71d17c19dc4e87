#pragma once

#include <atomic>
#include <string>

namespace Zh::VARN96::DSP {

/** The descriptor and value holder of one model parameter, and the source of every meter. Elements of a
    model's parameter array. The value is written by the parameter path (any thread) and by the model's
    control update (audio thread, meter sources), and read by the interface thread: it is a relaxed atomic. */
class CMarlintParameter {
public:
    enum Type { continuous = 0, stepped = 1 };

    CMarlintParameter() = default;
    CMarlintParameter(const CMarlintParameter& other);
    CMarlintParameter& operator=(const CMarlintParameter& other);

    /** Stores every field; the value becomes the default. */
    void set(int parameterId, const char* parameterName, const char* parameterShortName, int parameterType,
             float defaultNormalised, int stepCount, bool isModelParameter, int parameterMeterKind);

    /** x as the model reads it: k/(n-1) for a stepped parameter of n steps, then clamped to 0..1. */
    float steppedValue(float x) const;

    bool isInternal() const { return name.starts_with('_'); }
    bool isMeter() const { return name.starts_with("_meter"); }
    bool isCommon() const { return name.starts_with("_common"); }
    /** Removes "_common" from the start of the name and of the short name. */
    void stripCommonPrefix();

    /** The normalised value as last stored, not clamped. */
    float value() const { return currentValue.load(std::memory_order_relaxed); }
    void setValue(float normalised) { currentValue.store(normalised, std::memory_order_relaxed); }

    std::string name = "No Parameter";
    std::string shortName;
    float defaultValue = 0.0f;
    int id = 0;
    int type = continuous;
    int steps = 0;
    bool modelFlag = false;
    int bitWidth = -1;
    int meterKind = 3;

private:
    std::atomic<float> currentValue{0.0f};
};

} // namespace Zh::VARN96::DSP
