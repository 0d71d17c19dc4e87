/*
 * Keeps one value of a component in step between the host, the forms, the state stream and the
 * DSP. The plain setters convert to T and meet in setValue, which lets apply add the modulation
 * and hand the result to the adaptor, then stores the plain value, reports to the host and
 * announces the change. Reading goes the other way: currentValue asks the adaptor and takes the
 * modulation off again. pickUpValue covers a value that changed in the adaptor without being set
 * here. write and read must keep the same order: the value, the adaptor's state, the converter's
 * state.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "kv70/framework/component/ParameterBase.h"
#include "kv70/framework/component/ValueAdaptors.h"
#include "kv70/platform/Stream.h"

namespace Qaln::COMP {

/** A typed component parameter (float, 32-bit int or bool) bound to one DSP operation by its adaptor. Its
    plain values are atomics: the audio thread applies host automation while forms read on the interface
    thread. */
template <typename T>
class Parameter : public ParameterBase {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, bool>);

public:
    // Far below the spacing of floats of ordinary size (about 6e-8 just below 1), so equal is an
    // exact comparison there. Only values very close to zero, such as 0 and 1e-21, count as the
    // same.
    static constexpr float kFloatTolerance = 1e-20f;

    Parameter(ValueAdaptor<T>* valueAdaptor, const Zh::Zbl::String& name, const Zh::Zbl::String& id,
              DisplayRoutine routine, bool isStored, bool ownsAdaptor, ComponentAudioBase* owner)
        : ParameterBase(name, id, owner), adaptor(valueAdaptor) {
        setDisplayRoutine(std::move(routine));
        // Both flags are set or cleared explicitly, so the arguments decide whatever kInitialFlags
        // holds.
        isStored ? setFlags(kStored) : clearFlags(kStored);
        ownsAdaptor ? setFlags(kOwnsAdaptor) : clearFlags(kOwnsAdaptor);
    }

    ~Parameter() override {
        // An adaptor or converter that is not owned is left alone here and must stay valid for as
        // long as the parameter is used.
        if (hasFlags(kOwnsAdaptor))
            delete adaptor;
        if (hasFlags(kOwnsConverter))
            delete converter;
    }

    void setInt(std::int32_t v) override { setValue(fromInt(v)); }
    void setBool(bool v) override { setValue(fromBool(v)); }
    void setFloat(float v) override { setValue(fromFloat(v)); }
    std::int32_t asInt() override { return toInt(currentValue()); }
    bool asBool() override { return toBool(currentValue()); }
    float asFloat() override { return toFloat(currentValue()); }
    float normalizedValue() override { return adaptor->toNormalized(currentValue()); }
    float normalizedDefault() override { return adaptor->toNormalized(defaultValue.load()); }

    // Takes over a value the adaptor reports but nobody set here, such as a meter's new reading.
    // With kPickUpStoresOnly it is neither applied nor reported to the host, but pollers still see
    // the change.
    void pickUpValue() override {
        const T current = currentValue();
        T stored = value.load();
        // A set on another thread since the load wins: its value is not taken back.
        if (equal(current, stored) || !value.compare_exchange_strong(stored, current))
            return;
        if (!hasFlags(kPickUpStoresOnly)) {
            apply(current);
            reportToHost();
        }
        announceChange();
    }

    void setNormalizedValue(float normalized) override { setValue(adaptor->fromNormalized(normalized)); }

    void write(Zh::Zbl::Stream& stream, bool markSaved) override {
        // Without kStored nothing is written, and read consumes nothing either, so the parameters
        // that follow stay aligned on the stream.
        if (!hasFlags(kStored))
            return;
        T written = currentValue();
        if (converter)
            written = converter->toNormalized(written);
        if constexpr (std::is_same_v<T, float>)
            stream.writeFloat(written);
        else if constexpr (std::is_same_v<T, std::int32_t>)
            stream.writeInt32(written);
        else
            stream.writeInt8(written ? 1 : 0);
        adaptor->writeState(stream);
        if (converter)
            converter->writeState(stream);
        if (markSaved)
            savedValue.store(written);
    }

    bool read(Zh::Zbl::Stream& stream, bool presetOnly) override {
        if (!hasFlags(kStored))
            return true;
        T read;
        if constexpr (std::is_same_v<T, float>)
            read = stream.readFloat();
        else if constexpr (std::is_same_v<T, std::int32_t>)
            read = stream.readInt32();
        else
            read = stream.readInt8() != 0;
        // A cut stream gives no value: nothing is set from the zero a failed read answers.
        if (!stream.isGood() || !adaptor->readState(stream) || (converter && !converter->readState(stream)))
            return false;
        // Converted only now, because the converter's own state comes after the value on the
        // stream and may shape the conversion.
        if (converter)
            read = converter->fromNormalized(read);
        // Tested after the value and the states are consumed: leaving earlier would make the next
        // parameter read this one's bytes.
        if (presetOnly && !hasFlags(kRecalledWithPresets))
            return true;
        // While loading is set, the change is not reported to the host. A value equal to the
        // current one passes setValue without an announcement but still becomes the saved value.
        setLoading(true);
        setValue(read);
        savedValue.store(read);
        setLoading(false);
        return true;
    }

    void setDefaultInt(std::int32_t v) override { setDefault(fromInt(v)); }
    void setDefaultBool(bool v) override { setDefault(fromBool(v)); }
    void setDefaultFloat(float v) override { setDefault(fromFloat(v)); }
    std::int32_t defaultAsInt() override { return toInt(defaultValue.load()); }
    bool defaultAsBool() override { return toBool(defaultValue.load()); }
    float defaultAsFloat() override { return toFloat(defaultValue.load()); }
    void setSavedInt(std::int32_t v) override { setSaved(fromInt(v)); }
    void setSavedBool(bool v) override { setSaved(fromBool(v)); }
    void setSavedFloat(float v) override { setSaved(fromFloat(v)); }
    std::int32_t savedAsInt() override { return toInt(savedValue.load()); }
    bool savedAsBool() override { return toBool(savedValue.load()); }
    float savedAsFloat() override { return toFloat(savedValue.load()); }
    // These three only push a value through the adaptor; they do not store, report or announce it.
    // After applyDefault, pickUpValue can therefore find a difference and store the default as the
    // current value.
    void applyValue() override { apply(value.load()); }
    void applyDefault() override { apply(defaultValue.load()); }
    void applySaved() override { apply(savedValue.load()); }
    bool isFloat() const override { return std::is_same_v<T, float>; }
    bool isInt() const override { return std::is_same_v<T, std::int32_t>; }
    bool isBool() const override { return std::is_same_v<T, bool>; }
    // The width of the value itself: 1 byte for a bool, 4 for a float or an int.
    std::uint32_t streamBytes() const override { return hasFlags(kStored) ? sizeof(StreamForm) : 0; }

    /** The value as last stored (not asked of the adaptor). */
    T storedValue() const { return value.load(); }
    float appliedModulationOffset() const { return appliedOffset.load(); }
    ValueAdaptor<T>* valueAdaptor() const { return adaptor; }
    /** Takes the converter; it is deleted with the parameter when owned. */
    void setConverter(ValueConverter<T>* streamConverter, bool owned) {
        converter = streamConverter;
        owned ? setFlags(kOwnsConverter) : clearFlags(kOwnsConverter);
    }

private:
    using StreamForm = std::conditional_t<std::is_same_v<T, bool>, std::int8_t, T>;
    // The current, default and saved values all start from this: 0.5 for a float, 0 or false
    // otherwise.
    static constexpr T kInitial = std::is_same_v<T, float> ? T(0.5f) : T(0);

    static bool equal(T a, T b) {
        if constexpr (std::is_same_v<T, float>)
            return std::fabs(a - b) < kFloatTolerance;
        else
            return a == b;
    }
    static T fromInt(std::int32_t v) {
        if constexpr (std::is_same_v<T, bool>)
            return v != 0;
        else
            return static_cast<T>(v);
    }
    static T fromBool(bool v) { return static_cast<T>(v ? 1 : 0); }
    // Ties go to the even neighbour: for an int 2.5 becomes 2 and 3.5 becomes 4. For a bool 0.5
    // rounds to 0 and is false, while 0.6 is true.
    static T fromFloat(float v) {
        if constexpr (std::is_same_v<T, float>)
            return v;
        else if constexpr (std::is_same_v<T, bool>)
            return nearestEven(v) != 0.0f;
        else
            return static_cast<std::int32_t>(nearestEven(v));
    }
    static std::int32_t toInt(T v) {
        if constexpr (std::is_same_v<T, float>)
            return static_cast<std::int32_t>(nearestEven(v));
        else
            return static_cast<std::int32_t>(v);
    }
    // No rounding here: a float of 0.3 is true, although toInt gives 0 for it.
    static bool toBool(T v) { return v != T(0); }
    static float toFloat(T v) { return static_cast<float>(v); }

    /** The adaptor's value without the modulation it carries. */
    T currentValue() {
        const T reported = adaptor->get(dsp(), modulationOffset() != 0.0f);
        if (appliedOffset.load() == 0.0f)
            return reported;
        const float n = std::clamp(adaptor->toNormalized(reported) - appliedOffset.load(), 0.0f, 1.0f);
        return adaptor->fromNormalized(n);
    }

    void apply(T v) {
        const float n = adaptor->toNormalized(v);
        const float m = std::clamp(n + modulationOffset(), 0.0f, 1.0f);
        // Keeps the offset left after clamping, not the one asked for. With n 0.8 and a modulation
        // of 0.5, m is 1.0 and the applied offset 0.2, so currentValue gets back 1.0 - 0.2 = 0.8;
        // subtracting 0.5 would give 0.5.
        appliedOffset.store(m - n);
        // With kNotSent the adaptor still receives the value but is told not to send it to the
        // DSP.
        adaptor->apply(dsp(), adaptor->fromNormalized(m), !hasFlags(kNotSent));
    }

    void setValue(T v) {
        // Both must match. If the adaptor already holds v but value does not, the change has not
        // been picked up yet and still has to be stored and announced.
        if (equal(v, currentValue()) && equal(v, value.load()))
            return;
        // Applied before stored: a poller on another thread never finds the stored value ahead of the
        // adaptor's and so never picks the old one up again.
        apply(v);
        value.store(v);
        reportToHost();
        announceChange();
    }

    // A new default also becomes the current value. There is no test for equality, so the host and
    // the pollers are told even when nothing differs.
    void setDefault(T v) {
        defaultValue.store(v);
        apply(v);
        value.store(v);
        reportToHost();
        announceChange();
    }

    // Works like setDefault: the saved value becomes the current one too, without a test for
    // equality.
    void setSaved(T v) {
        savedValue.store(v);
        apply(v);
        value.store(v);
        reportToHost();
        announceChange();
    }

    std::atomic<T> value{kInitial};
    std::atomic<T> defaultValue{kInitial};
    std::atomic<T> savedValue{kInitial};
    // Used without a null test, so the constructor must be given a valid adaptor.
    ValueAdaptor<T>* adaptor;
    // May be null; the value then goes on the stream unconverted.
    ValueConverter<T>* converter = nullptr;
    // The normalized offset contained in the adaptor's value since the last apply. It can differ
    // from modulationOffset, which may have been changed since or cut by the clamp.
    std::atomic<float> appliedOffset{0.0f};
};

} // namespace Qaln::COMP
