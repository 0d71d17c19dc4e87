#pragma once

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/Property.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class FloatPluginParameterUnit;

/** A continuous parameter: a float value between its minimum and maximum, shown in the plain domain of its
    unit. plain = unitForward((curveForward(value) × curveScale + curveOffset) × unitScale + unitOffset): the
    product sets the curve, the unit (FloatPluginParameterUnit) sets the unit mapping and the formatting. */
class FloatPluginParameter : public AbstractPluginParameter {
public:
    /** float → float; an empty mapping is the identity. */
    using Mapping = std::function<float(float)>;

    /** How a value is printed and read back; a unit adjusts it when it is attached. */
    struct Formatting {
        explicit Formatting(PropertyOwner* owner);

        /** Between the number and unitText. */
        Property<std::string> unitSeparator;
        /** Typed input may begin with it (case-sensitive); never printed. */
        Property<std::string> textPrefix;
        /** For formatNumber, unless customFormatter is set. */
        std::string formatString = "%.3f";
        Mapping unitForward;
        Mapping unitInverse;
        float unitOffset = 0.0f;
        float unitScale = 1.0f;
        /** Printed after the number, accepted after a typed number. */
        std::string unitText;
        /** plain → text; replaces formatNumber when set. */
        std::function<std::string(float)> customFormatter;
    };

    /** The product's own shaping of the value before the unit's mapping. */
    struct Curve {
        Mapping forward;
        Mapping inverse;
        float offset = 0.0f;
        float scale = 1.0f;
    };

    /** Range 0…1, default and value 0, no unit. formattingOwner hears of changes of the separator and the
        prefix (may be null). */
    FloatPluginParameter(GenericParameterOwner& owner, std::string name,
                         PropertyOwner* formattingOwner = nullptr);

    /** Sets the range and the default and makes the default the value, telling nobody: for the product,
        right after construction. false, with nothing changed, unless minimum < maximum, both finite. The
        default is clamped into the range. */
    bool setRange(float minimum, float maximum, float defaultValue);
    /** Attaches one of the process-wide units: takes its name as unitText and lets it configure the
        formatting. */
    void setUnit(const FloatPluginParameterUnit& unit);
    const FloatPluginParameterUnit* unit() const { return unitObject; }
    /** Scales the curve's output over the range onto -90…0 and resets the unit offset and scale. */
    void mapCurveToMinus90();
    /** Scales the curve's output so that it runs from low at the minimum to high at the maximum (with an
        identity curve function), and resets the unit offset and scale; the curve function stays. false, with
        the mapping unchanged, for an empty range (low = high) or a bound that is not finite. */
    bool setUnitRange(float low, float high);
    /** Sets the unit offset and scale so that the curve's outputs at the minimum and the maximum map onto low
        and high; the curve stays. false, with the mapping unchanged, for an empty range, a bound that is not
        finite, or a curve that gives both ends the same output. */
    bool setPlainRange(float low, float high);

    Formatting& formatting() { return format; }
    const Formatting& formatting() const { return format; }
    Curve& curve() { return curveMapping; }
    const Curve& curve() const { return curveMapping; }

    /** Listeners (not owned) get the curve's output, before the unit's offset, scale and mapping. */
    void addListener(ValueAssignable<float>& listener);
    /** false when listener was not added. */
    bool removeListener(ValueAssignable<float>& listener);

    float plainToValue(float plain) const override;
    float valueToPlain(float value) const override;
    using AbstractPluginParameter::toUnitRange;
    float toUnitRange(float value) const override;
    using AbstractPluginParameter::fromUnitRange;
    float fromUnitRange(float unit) const override;
    /** Accepts "," or "." as decimal mark, a number with nothing, "%" (a share of the range) or a unit
        suffix behind it, or a text the unit reads (a note name). A plain number is clamped to the plain range
        (made negative for a range without positive plain values: 12 means -12 dB). */
    bool parseText(std::string_view text, float& value) const override;
    using AbstractPluginParameter::displayText;
    /** The number (customFormatter, else formatNumber with formatString), then the separator and unitText. */
    std::string displayText(float value) const override;
    float defaultValue() const override { return defaultNumber; }
    float maximum() const override { return highest; }
    float minimum() const override { return lowest; }
    float value() const override { return current.load(std::memory_order_acquire); }
    /** A value that is not at least the minimum (NaN too) becomes the minimum. Any thread: each value that
        replaced another is told to the owner once, the one left stored among them, though notices of racing
        writers may reach the owner in either order. */
    void setValue(float value, std::int32_t flags) override;
    bool isNumeric() const override { return true; }
    void notifyListeners(float value) override;

private:
    float clampToRange(float x) const;

    Formatting format;
    Curve curveMapping;
    const FloatPluginParameterUnit* unitObject = nullptr;
    float defaultNumber = 0.0f;
    float highest = 1.0f;
    float lowest = 0.0f;
    // Written by the host's parameter thread and by the audio thread (a mapped MIDI controller).
    std::atomic<float> current{0.0f};
    std::vector<ValueAssignable<float>*> listeners;
};
