#pragma once

#include <cstdint>

#include "kv70/engine/CMarlintEffectZh.h"
#include "kv70/framework/component/IDSPCoreToEffectBaseAdapter.h"

namespace Zh::VARN96::DSP {

/** KV 70's DSP front: the reverb engine behind the framework's adapter, with the setters the component's
    value adaptors call. Owned by the component audio; setters run where the parameters are set and only
    store values for the engine. */
class Varn96 : public Zh::DSP::IDSPCoreToEffectBaseAdapter<CMarlintEffectZhOrvel> {
public:
    static constexpr std::int32_t kTypeIndex = 0;
    static constexpr std::int32_t kModulationIndex = 8;
    static constexpr std::int32_t kQuantizationIndex = 14;

    void setParameter(std::int32_t index, float value) { core().setParameter(index, value); }
    float getParameter(std::int32_t index) { return core().getParameter(index); }
    /** 0 to 2; anything else reaches the engine as -1. */
    void setType(std::int32_t type);
    /** 0 to 3; anything else reaches the engine as -1. */
    void setModulation(std::int32_t modulation);
    void setQuantization(bool isQuantized);
    void setDummy(bool) {}
    void setDummy(std::int32_t) {}
};

} // namespace Zh::VARN96::DSP
