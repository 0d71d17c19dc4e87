/*
 * Holds a continuous parameter value and converts it between its own range, a curve stage and the
 * plain number that is shown and typed. The curve stage applies a function, then a scale and
 * offset; the unit stage applies another scale and offset, then its own function. Listeners
 * receive the result of the curve stage, text uses the result of both, and parsing runs the stages
 * backwards. Ranges come first: setRange, then setUnitRange, then setPlainRange, because each
 * later scale is computed from the earlier ones.
 */
#include "dravenlit/core/FloatPluginParameter.h"

#include "dravenlit/core/FloatPluginParameterUnit.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/PlainText.h"
#include "dravenlit/core/ValueFormatting.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinus90Low = -90.0f;
constexpr float kMinus90High = 0.0f;

// An empty mapping leaves the number as it is.
float mapped(const FloatPluginParameter::Mapping& mapping, float x) {
    return mapping ? mapping(x) : x;
}

/** x kept within [low, high]; what is not at least low, NaN included, becomes low. */
float clampInto(float x, float low, float high) {
    return !(x >= low) ? low : (x > high ? high : x);
}

std::size_t skipSpaces(std::string_view text, std::size_t p) {
    while (p < text.size() && text[p] == ' ')
        ++p;
    return p;
}

} // namespace

FloatPluginParameter::Formatting::Formatting(PropertyOwner* owner)
    : unitSeparator(owner, " "), textPrefix(owner, "") {}

FloatPluginParameter::FloatPluginParameter(GenericParameterOwner& owner, std::string name,
                                           PropertyOwner* formattingOwner)
    : AbstractPluginParameter(owner, Kind::continuous, std::move(name)), format(formattingOwner) {}

bool FloatPluginParameter::setRange(float minimum, float maximum, float defaultValue) {
    // The negated comparison also refuses equal ends, which would make toUnitRange divide by zero.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum)) return false;
    lowest = minimum;
    highest = maximum;
    defaultNumber = clampInto(defaultValue, lowest, highest);
    // Stored directly: the owner is not told, unlike in setValue.
    current.store(defaultNumber, std::memory_order_release);
    return true;
}

void FloatPluginParameter::setUnit(const FloatPluginParameterUnit& newUnit) {
    // Kept by address, so the unit must outlive the parameter, as the shared unit objects do.
    unitObject = &newUnit;
    format.unitText = newUnit.name();
    // Runs after unitText is set, so a unit may replace it. Formatting fields that configure does
    // not touch keep their earlier values.
    newUnit.configure(format);
}

void FloatPluginParameter::mapCurveToMinus90() {
    setUnitRange(kMinus90Low, kMinus90High);
}

bool FloatPluginParameter::setUnitRange(float low, float high) {
    // A zero scale would leave plainToValue dividing by it: such a range is refused, never stored.
    if (!std::isfinite(low) || !std::isfinite(high) || low == high) return false;
    // A range of 0 to 1 mapped to -90 to 0 gives scale 90 and offset -90, so 0.5 becomes -45. The
    // ends are taken without curveMapping.forward, so low and high are met exactly when that
    // function leaves both ends in place.
    const float scale = (high - low) / (highest - lowest);
    curveMapping.scale = scale;
    curveMapping.offset = low - lowest * scale;
    // The unit stage becomes neutral again, which discards an earlier setPlainRange.
    format.unitScale = 1.0f;
    format.unitOffset = 0.0f;
    return true;
}

bool FloatPluginParameter::setPlainRange(float low, float high) {
    if (!std::isfinite(low) || !std::isfinite(high) || low == high) return false;
    // Both ends are taken as the curve stage delivers them, so this must be repeated when the
    // range or the curve changes.
    const float atMinimum = mapped(curveMapping.forward, lowest) * curveMapping.scale + curveMapping.offset;
    const float atMaximum = mapped(curveMapping.forward, highest) * curveMapping.scale + curveMapping.offset;
    if (!std::isfinite(atMinimum) || !std::isfinite(atMaximum) || atMinimum == atMaximum) return false;
    // With curve ends of -90 and 0 and a plain range of 0 to 100, the scale is about 1.111 and the
    // offset 100, so -45 shows as 50. Here low and high are the numbers before unitForward is
    // applied.
    const float scale = (high - low) / (atMaximum - atMinimum);
    format.unitScale = scale;
    format.unitOffset = low - scale * atMinimum;
    return true;
}

void FloatPluginParameter::addListener(ValueAssignable<float>& listener) {
    listeners.push_back(&listener);
}

bool FloatPluginParameter::removeListener(ValueAssignable<float>& listener) {
    const auto found = std::find(listeners.begin(), listeners.end(), &listener);
    // A listener added twice is removed one registration at a time.
    if (found == listeners.end()) return false;
    listeners.erase(found);
    return true;
}

float FloatPluginParameter::valueToPlain(float v) const {
    const float curved = mapped(curveMapping.forward, v) * curveMapping.scale + curveMapping.offset;
    return mapped(format.unitForward, curved * format.unitScale + format.unitOffset);
}

float FloatPluginParameter::plainToValue(float plain) const {
    // Undoes valueToPlain in reverse order. The divisions rely on the range setters refusing zero
    // scales.
    const float curved = (mapped(format.unitInverse, plain) - format.unitOffset) / format.unitScale;
    return mapped(curveMapping.inverse, (curved - curveMapping.offset) / curveMapping.scale);
}

float FloatPluginParameter::toUnitRange(float v) const {
    return (v - lowest) / (highest - lowest);
}

float FloatPluginParameter::fromUnitRange(float unit) const {
    return (highest - lowest) * unit + lowest;
}

float FloatPluginParameter::clampToRange(float x) const {
    return clampInto(x, lowest, highest);
}

bool FloatPluginParameter::parseText(std::string_view typed, float& out) const {
    // A decimal comma is accepted: "3,5" is read as "3.5".
    const std::string text = replaceAll(std::string(typed), ",", ".");
    std::size_t p = skipSpaces(text, 0);
    // The prefix is optional in typed text, and spaces around it are skipped.
    const std::string& prefix = format.textPrefix.get();
    if (!prefix.empty() && text.compare(p, prefix.size(), prefix) == 0)
        p = skipSpaces(text, p + prefix.size());

    const std::optional<double> number = plaintext::readNumber(text, p);
    if (!number) {
        // No number: a note name, which lands outside the range only to be clamped by setValue.
        float plain = 0.0f;
        if (unitObject == nullptr || !unitObject->parsePlainText(std::string_view(text).substr(p), plain))
            return false;
        const float parsed = plainToValue(plain);
        // A plain value the inverse mappings cannot take, such as one that ends in a logarithm of
        // zero, is refused here.
        if (!std::isfinite(parsed)) return false;
        out = parsed;
        return true;
    }
    // "nan" reads as a number but names no value.
    if (std::isnan(*number)) return false;

    p = skipSpaces(text, p);
    // Without a further space, find returns npos; the length is then still larger than the rest,
    // and substr stops at the end of the text.
    const std::string_view token = std::string_view(text).substr(p, text.find(' ', p) - p);
    float x = plaintext::toFloat(*number);
    // A percentage means a share of the parameter's own range, whatever its unit: with a range of
    // 20 to 220, "50%" gives 120 and "150%" is held at 220.
    if (token == "%") {
        out = clampToRange(fromUnitRange(x * 0.01f));
        return true;
    }
    if (!token.empty()) {
        if (unitObject != nullptr) {
            const FloatPluginParameterUnit::Suffix* suffix = unitObject->findSuffix(token);
            // An unknown word fails the whole text rather than being dropped, so a number is not
            // taken in the wrong unit.
            if (suffix == nullptr) return false;
            x = suffix->apply(x);
        } else if (compareNoCase(token, format.unitText) != 0) {
            return false;
        }
    }

    const float plainAtMinimum = valueToPlain(lowest);
    const float plainAtMaximum = valueToPlain(highest);
    // When no plain value lies above zero, the minus sign may be left out: on a range of -90 to 0,
    // "12" means -12.
    if (!(plainAtMaximum > 0.0f) && !(plainAtMinimum > 0.0f)) x = -std::fabs(x);
    // Limited before the inverse mappings see it, which keeps a logarithm away from numbers
    // outside the range. The min and max allow for a plain range that falls as the value rises.
    x = clampInto(x, std::min(plainAtMinimum, plainAtMaximum), std::max(plainAtMinimum, plainAtMaximum));
    // Clamped again because rounding on the way back can land just outside the range.
    out = clampToRange(plainToValue(x));
    return true;
}

std::string FloatPluginParameter::displayText(float v) const {
    const float plain = valueToPlain(v);
    std::string text =
        format.customFormatter ? format.customFormatter(plain) : formatNumber(plain, format.formatString);
    if (!format.unitText.empty()) text += format.unitSeparator.get() + format.unitText;
    return text;
}

void FloatPluginParameter::setValue(float v, std::int32_t flags) {
    // NaN becomes the lowest value here, so it is not stored.
    const float clamped = clampToRange(v);
    float seen = current.load(std::memory_order_acquire);
    // Compared and replaced as one step: a value another thread stored in between is never overwritten
    // unreported, nor is a change reported that replaced nothing.
    do {
        // A failed exchange puts the other thread's value into seen, so the threshold is tested
        // afresh on every turn.
        if (std::fabs(clamped - seen) <= kChangeThreshold) return;
    } while (
        !current.compare_exchange_weak(seen, clamped, std::memory_order_acq_rel, std::memory_order_acquire));
    // Reached once per stored change. Listeners are not called from here; notifyListeners does
    // that separately.
    owner().parameterChanged(index(), clamped, flags);
}

void FloatPluginParameter::notifyListeners(float v) {
    const float curved = mapped(curveMapping.forward, v) * curveMapping.scale + curveMapping.offset;
    for (ValueAssignable<float>* listener : listeners)
        listener->setValue(curved, this);
}
