#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "kv70/platform/String.h"

namespace Zh::Zbl {
class Stream;
}
namespace Zh::DSP {
class EffectBase;
}

namespace Qaln::COMP {

class ComponentAudioBase;

/** One value of a component, as the host, the forms and the state stream see it. Owned by its component
    audio's parameter list. Set from the audio thread (host automation) and the interface thread (forms);
    the change bits, flags and values are atomics, so pollers on the interface thread read them while the
    audio thread applies. */
class ParameterBase {
public:
    static constexpr std::uint32_t kSwitch = 0x1;
    static constexpr std::uint32_t kStored = 0x4;
    static constexpr std::uint32_t kSilent = 0x8;
    static constexpr std::uint32_t kOwnsAdaptor = 0x10;
    static constexpr std::uint32_t kOwnsConverter = 0x20;
    static constexpr std::uint32_t kHostVisible = 0x40;
    static constexpr std::uint32_t kInformationFlag = 0x80;
    static constexpr std::uint32_t kPickUpStoresOnly = 0x200;
    static constexpr std::uint32_t kNotSent = 0x400;
    static constexpr std::uint32_t kRecalledWithPresets = 0x800;
    static constexpr std::uint32_t kInitialFlags = 0x940;
    static constexpr std::uint32_t kListenerBitMask = 0x7FFFFFFF; // bits 0 to 30

    using DisplayRoutine = std::function<Zh::Zbl::String(float normalizedValue)>;

    ParameterBase(const Zh::Zbl::String& name, const Zh::Zbl::String& id, ComponentAudioBase* owner);
    ParameterBase(const ParameterBase&) = delete;
    ParameterBase& operator=(const ParameterBase&) = delete;
    virtual ~ParameterBase() = default;

    virtual void setInt(std::int32_t value) = 0;
    virtual void setBool(bool value) = 0;
    virtual void setFloat(float value) = 0;
    virtual std::int32_t asInt() = 0;
    virtual bool asBool() = 0;
    virtual float asFloat() = 0;
    virtual float normalizedValue() = 0;
    virtual float normalizedDefault() = 0;
    virtual void pickUpValue() = 0;
    virtual void setNormalizedValue(float value) = 0;
    virtual void write(Zh::Zbl::Stream& stream, bool markSaved) = 0;
    /** False only when the stream could not deliver the value. */
    virtual bool read(Zh::Zbl::Stream& stream, bool presetOnly) = 0;
    virtual void setDefaultInt(std::int32_t value) = 0;
    virtual void setDefaultBool(bool value) = 0;
    virtual void setDefaultFloat(float value) = 0;
    virtual std::int32_t defaultAsInt() = 0;
    virtual bool defaultAsBool() = 0;
    virtual float defaultAsFloat() = 0;
    virtual void setSavedInt(std::int32_t value) = 0;
    virtual void setSavedBool(bool value) = 0;
    virtual void setSavedFloat(float value) = 0;
    virtual std::int32_t savedAsInt() = 0;
    virtual bool savedAsBool() = 0;
    virtual float savedAsFloat() = 0;
    /** The effect of the owner's audio object; none without one. */
    virtual Zh::DSP::EffectBase* dsp() const;
    virtual void applyValue() = 0;
    virtual void applyDefault() = 0;
    virtual void applySaved() = 0;
    virtual bool isFloat() const = 0;
    virtual bool isInt() const = 0;
    virtual bool isBool() const = 0;

    /** Bytes this parameter's write puts on a stream (0 when not stored). */
    virtual std::uint32_t streamBytes() const = 0;

    /** Hands the host link the host index and the normalized value; false without a host index. */
    bool notifyHost();
    /** The lowest free bit of bits 0 to 30, now taken; 0 when all 31 are taken. */
    std::uint32_t allocateListenerBit();
    void releaseListenerBits(std::uint32_t bits);
    /** Whether the poller's bit was set; clears it. */
    bool takeChangeBit(std::uint32_t bit) {
        return (changeBits.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
    }
    /** Every change bit set, taken or not, so that each poller sees one change. */
    void markAllChanged() { changeBits.store(~std::uint32_t{0}, std::memory_order_release); }
    std::uint32_t pendingChangeBits() const { return changeBits.load(std::memory_order_acquire); }

    const Zh::Zbl::String& name() const { return parameterName; }
    const Zh::Zbl::String& id() const { return parameterId; }
    std::uint32_t flags() const { return flagWord.load(std::memory_order_acquire); }
    void setFlags(std::uint32_t bits) { flagWord.fetch_or(bits, std::memory_order_acq_rel); }
    void clearFlags(std::uint32_t bits) { flagWord.fetch_and(~bits, std::memory_order_acq_rel); }
    bool hasFlags(std::uint32_t bits) const { return (flags() & bits) == bits; }
    std::int32_t hostIndex() const { return index.load(std::memory_order_acquire); }
    void setHostIndex(std::int32_t newIndex) { index.store(newIndex, std::memory_order_release); }
    bool isChanged() const { return changed.load(std::memory_order_acquire); }
    void clearChanged() { changed.store(false, std::memory_order_release); }
    float modulationOffset() const { return modulation.load(std::memory_order_acquire); }
    void setModulationOffset(float offset) { modulation.store(offset, std::memory_order_release); }
    bool isLoading() const { return loading.load(std::memory_order_acquire); }
    void setDisplayRoutine(DisplayRoutine routine) { display = std::move(routine); }
    const DisplayRoutine& displayRoutine() const { return display; }
    ComponentAudioBase* owner() const { return audio; }

protected:
    void setLoading(bool isLoadingNow) { loading.store(isLoadingNow, std::memory_order_release); }
    /** Step 3 of a change: the audio unit reports it to the host unless silent or loading. */
    void reportToHost();
    /** Step 4: the changed flag, the component, and every poller's bit. */
    void announceChange();

private:
    ComponentAudioBase* audio;
    Zh::Zbl::String parameterName;
    Zh::Zbl::String parameterId;
    std::atomic<bool> changed{false};
    std::atomic<std::uint32_t> changeBits{0};
    std::atomic<std::uint32_t> listenerBits{0};
    std::atomic<std::int32_t> index{-1};
    std::atomic<std::uint32_t> flagWord{kInitialFlags};
    DisplayRoutine display;
    std::atomic<bool> loading{false};
    std::atomic<float> modulation{0.0f};
};

} // namespace Qaln::COMP
