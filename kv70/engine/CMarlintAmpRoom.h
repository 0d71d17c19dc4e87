#pragma once

#include <memory>
#include <vector>

#include "kv70/engine/CMarlintAmp.h"
#include "kv70/engine/CMarlintParameter.h"

namespace Zh::VARN96::DSP {

class CMarlintMeter;

/** The models of one sample rate, numbered for the outside: first the public parameters of each model in
    list order, then the parameters its models share ("_common", prefix removed); meters model by model.
    Filled by a factory (CMarlintAmpRoomNative) and owned by the native host. Built and configured while
    processing is stopped; parameter writes may come from any thread (each value is a relaxed atomic). */
class CMarlintAmpRoom {
public:
    CMarlintAmpRoom() = default;
    virtual ~CMarlintAmpRoom();
    CMarlintAmpRoom(const CMarlintAmpRoom&) = delete;
    CMarlintAmpRoom& operator=(const CMarlintAmpRoom&) = delete;

    /** Prepares every model, writes the bit width into their parameters and collects the shared ones. */
    void finalise();
    int modelCount() const { return static_cast<int>(models.size()); }
    int parameterCount() const;
    /** Null for an index outside 0 .. parameterCount() - 1. */
    CMarlintParameter* parameter(int index);
    /** Stores value as given; a shared parameter also reaches its "_common" source in every model. */
    void setParameter(int index, float value);
    /** Stores both counts in every model; false (nothing changed) when a model refuses them. */
    bool configure(int inputs, int outputs);
    int meterCount() const;
    /** Null when out of range. */
    CMarlintMeter* meter(int ordinal);

    CMarlintAmp* currentModel() const { return current; }
    bool isRateSupported() const { return rateSupported; }
    void setRateSupported(bool isSupported) { rateSupported = isSupported; }
    int parameterBitWidth() const { return bitWidth; }

protected:
    int bitWidth = -1;
    bool rateSupported = true;
    std::vector<std::unique_ptr<CMarlintAmp>> models;
    CMarlintAmp* current = nullptr;

private:
    int publicTotal() const;

    std::vector<CMarlintParameter> shared;
};

} // namespace Zh::VARN96::DSP
