#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/framework/component/Parameter.h"
#include "kv70/platform/String.h"

namespace Zh::Zbl {
class Stream;
}
namespace Zh::DSP {
class EffectBase;
}

namespace Qaln::COMP {

class Component;
class HostLink;

/** One host-visible parameter as the instrument describes it to the host. */
struct ParameterInfo {
    std::int32_t nameLimit = 0;
    Zh::Zbl::String name;
    Zh::Zbl::String units;
    std::int32_t switchMarker = 0;
    bool isHostVisible = false;
    bool reservedTrue = true;
    bool hasFlag80 = false;
    bool reservedFalse = false;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    std::int32_t stepKind = 0;
    std::int32_t reservedFirst = 0;
    std::int32_t reservedSecond = 0;
    std::int32_t isSwitch = 0;
    std::int32_t reservedMinusOne = -1;
    std::int32_t reservedZero = 0;
};

/** The audio object of a component: its parameters, the host-visible list with its information records, the
    parameter stream and the activation of the effect it owns. Owned by its component. Built and read on the
    interface thread; tick and process on the audio thread; parameters set from both. */
class ComponentAudioBase {
public:
    ComponentAudioBase(HostLink* link, Component* owner);
    ComponentAudioBase(const ComponentAudioBase&) = delete;
    ComponentAudioBase& operator=(const ComponentAudioBase&) = delete;
    virtual ~ComponentAudioBase();

    virtual bool init();
    virtual void exit();
    /** False at the first name not found or value not delivered; the values read before stay. A stream
        whose entries are cut or malformed is refused before any value is set. */
    virtual bool readParameters(Zh::Zbl::Stream& stream, bool presetOnly);
    virtual void writeParameters(Zh::Zbl::Stream& stream, bool markSaved);
    virtual void tick() = 0;
    virtual void process(std::int32_t frames, float** buffers) = 0;
    virtual void setSampleRate(float rate, std::int32_t blockSize);
    virtual std::int32_t getLatency() { return 0; }
    virtual void parameterChanged(ParameterBase&) {}
    virtual void deactivate(bool ramp);
    virtual void activate(bool ramp);
    /** The product creates its parameters here. */
    virtual void buildParameters() {}

    /** Exact, unit by unit; none when missing. */
    ParameterBase* findParameter(const Zh::Zbl::String& name) const;
    void rebuildParameterList();
    /** False for an index outside the host-visible list; the caller's name limit stays in the record. */
    bool getParameterInfo(std::int32_t index, ParameterInfo& info) const;

    Parameter<float>& createFloatParameter(ValueAdaptor<float>* adaptor, const Zh::Zbl::String& name,
                                           const Zh::Zbl::String& id, ParameterBase::DisplayRoutine display,
                                           bool isStored, bool ownsAdaptor);
    Parameter<std::int32_t>& createIntParameter(ValueAdaptor<std::int32_t>* adaptor, const Zh::Zbl::String& name,
                                                const Zh::Zbl::String& id, ParameterBase::DisplayRoutine display,
                                                bool isStored, bool ownsAdaptor);
    Parameter<bool>& createBoolParameter(ValueAdaptor<bool>* adaptor, const Zh::Zbl::String& name,
                                         const Zh::Zbl::String& id, ParameterBase::DisplayRoutine display,
                                         bool isStored, bool ownsAdaptor);

    /** A parameter's change, reported to the host link (step 3 of a change). */
    void reportChange(ParameterBase& parameter);
    /** A parameter's change, told to the component (step 4). */
    void announceChange(ParameterBase& parameter);

    Zh::DSP::EffectBase* effect() const { return dspObject; }
    Component* component() const { return owningComponent; }
    HostLink* hostLink() const { return host; }
    const std::vector<std::unique_ptr<ParameterBase>>& parameters() const { return parameterList; }
    const std::vector<ParameterBase*>& hostVisibleParameters() const { return visibleList; }
    bool isInitialised() const { return initialised; }
    void setHeld(bool isHeld) { held.store(isHeld, std::memory_order_release); }
    bool isHeld() const { return held.load(std::memory_order_acquire); }
    void setResetPending(bool isPending) { resetPending.store(isPending, std::memory_order_release); }
    bool isResetPending() const { return resetPending.load(std::memory_order_acquire); }

protected:
    /** Takes the effect; deleted with the audio object. */
    void setEffect(Zh::DSP::EffectBase* newEffect) { dspObject = newEffect; }

private:
    void buildHostVisibleList();
    /** Whether all count entries name known parameters with their bytes present; stops at the first unknown
        name, which it counts in known. The stream comes back to where it was. */
    bool scanParameters(Zh::Zbl::Stream& stream, std::int32_t count, std::int32_t& known) const;

    std::atomic<bool> held{false};
    std::atomic<bool> resetPending{false};
    HostLink* host;
    Component* owningComponent;
    Zh::DSP::EffectBase* dspObject = nullptr;
    std::vector<std::unique_ptr<ParameterBase>> parameterList;
    std::vector<ParameterBase*> visibleList;
    std::vector<ParameterInfo> infoList;
    bool initialised = false;
};

} // namespace Qaln::COMP
