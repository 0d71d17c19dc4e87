#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

namespace Zh::Zbl {
class Stream;
}
namespace Zh::DSP {
class EffectBase;
}

namespace Qaln::COMP {

/** Rounds to the nearest integer, ties to even, whatever the caller's rounding mode. */
inline float nearestEven(float x) {
    const float down = std::floor(x);
    const float rest = x - down;
    if (rest > 0.5f)
        return down + 1.0f;
    if (rest < 0.5f)
        return down;
    return std::fmod(down, 2.0f) == 0.0f ? down : down + 1.0f;
}

/** Maps a parameter's plain value to what its stream holds and back, with state of its own on the stream. */
template <typename T>
class ValueConverter {
public:
    virtual ~ValueConverter() = default;
    virtual T toNormalized(T value) const = 0;
    virtual T fromNormalized(T value) const = 0;
    virtual bool readState(Zh::Zbl::Stream&) { return true; }
    virtual void writeState(Zh::Zbl::Stream&) {}
};

/** Binds a parameter to one DSP operation: converts between the plain value and 0..1, and applies or reads
    the value on the DSP object. apply runs on the thread that sets the parameter, get also on the interface
    thread: the stored value is an atomic. */
template <typename T>
class ValueAdaptor {
public:
    virtual ~ValueAdaptor() = default;
    virtual float toNormalized(T value) const = 0;
    virtual T fromNormalized(float value) const = 0;
    virtual bool readState(Zh::Zbl::Stream&) { return true; }
    virtual void writeState(Zh::Zbl::Stream&) {}
    virtual void reservedFirst() {}
    virtual void reservedSecond() {}
    virtual void apply(Zh::DSP::EffectBase* dsp, T value, bool send) = 0;
    virtual T get(Zh::DSP::EffectBase* dsp, bool modulated) = 0;
};

/** A float bound to the DSP's indexed setter; get answers the last value, not the engine. */
template <class Dsp, void (Dsp::*Setter)(std::int32_t, float), std::int32_t Index>
class EffectValueChangeAdaptorIdx : public ValueAdaptor<float> {
public:
    float toNormalized(float value) const override { return value; }
    float fromNormalized(float value) const override { return value; }
    void apply(Zh::DSP::EffectBase* dsp, float value, bool send) override {
        last.store(value, std::memory_order_release);
        if (send && dsp)
            (static_cast<Dsp*>(dsp)->*Setter)(Index, value);
    }
    float get(Zh::DSP::EffectBase*, bool) override { return last.load(std::memory_order_acquire); }

private:
    std::atomic<float> last{0.0f};
};

/** A meter: reads the DSP's indexed getter at once and applies nothing. */
template <class Dsp, float (Dsp::*Getter)(std::int32_t), std::int32_t Index>
class EffectGetValueAdaptorIdx : public ValueAdaptor<float> {
public:
    float toNormalized(float value) const override { return value; }
    float fromNormalized(float value) const override { return value; }
    void apply(Zh::DSP::EffectBase*, float, bool) override {}
    float get(Zh::DSP::EffectBase* dsp, bool) override {
        return dsp ? (static_cast<Dsp*>(dsp)->*Getter)(Index) : 0.0f;
    }
};

/** The conversion of an int between a minimum and a maximum. */
class LinearValueConverter {
public:
    LinearValueConverter(float minimumValue, float maximumValue) : minimum(minimumValue), maximum(maximumValue) {}
    float toNormalized(std::int32_t value) const {
        return maximum == minimum ? 0.0f : (static_cast<float>(value) - minimum) / (maximum - minimum);
    }
    std::int32_t fromNormalized(float value) const {
        return static_cast<std::int32_t>(nearestEven(minimum + (maximum - minimum) * value));
    }

private:
    float minimum;
    float maximum;
};

/** A plain value bound to a DSP setter taking it: bool (0 or 1) and int over a linear range. */
template <class Dsp, typename T, void (Dsp::*Setter)(T)>
class EffectValueChangeAdaptor;

/** A bool bound to a DSP setter taking a bool. */
template <class Dsp, void (Dsp::*Setter)(bool)>
class EffectValueChangeAdaptor<Dsp, bool, Setter> : public ValueAdaptor<bool> {
public:
    float toNormalized(bool value) const override { return value ? 1.0f : 0.0f; }
    bool fromNormalized(float value) const override { return nearestEven(value) != 0.0f; }
    void apply(Zh::DSP::EffectBase* dsp, bool value, bool send) override {
        last.store(value, std::memory_order_release);
        if (send && dsp)
            (static_cast<Dsp*>(dsp)->*Setter)(value);
    }
    bool get(Zh::DSP::EffectBase*, bool) override { return last.load(std::memory_order_acquire); }

private:
    std::atomic<bool> last{false};
};

/** An int bound to a DSP setter taking an int, over a linear range. */
template <class Dsp, void (Dsp::*Setter)(std::int32_t)>
class EffectValueChangeAdaptor<Dsp, std::int32_t, Setter> : public ValueAdaptor<std::int32_t> {
public:
    EffectValueChangeAdaptor(float minimum, float maximum) : range(minimum, maximum) {}
    float toNormalized(std::int32_t value) const override { return range.toNormalized(value); }
    std::int32_t fromNormalized(float value) const override { return range.fromNormalized(value); }
    void apply(Zh::DSP::EffectBase* dsp, std::int32_t value, bool send) override {
        last.store(value, std::memory_order_release);
        if (send && dsp)
            (static_cast<Dsp*>(dsp)->*Setter)(value);
    }
    std::int32_t get(Zh::DSP::EffectBase*, bool) override { return last.load(std::memory_order_acquire); }

private:
    LinearValueConverter range;
    std::atomic<std::int32_t> last{0};
};

} // namespace Qaln::COMP
