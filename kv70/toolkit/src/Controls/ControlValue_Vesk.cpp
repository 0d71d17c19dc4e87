/*
 * Holds a control's value as one of several kinds: float, double, text, or an integer kind such as
 * note or channel. The kind tells which field counts, so readers switch on it before touching a
 * field. Conversions go through asDouble and asInteger, which treat text as zero.
 */
#include "kv70/toolkit/Controls/ControlValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vesk {

ControlValue ControlValue::ofFloat(float value) {
    ControlValue made;
    made.kind = kFloat;
    made.floatValue = value;
    return made;
}

// The integer kinds share integerValue, and the value is stored without a range check, even for
// notes and channels.
ControlValue ControlValue::ofInteger(std::int32_t value, std::int32_t integerKind) {
    ControlValue made;
    made.kind = integerKind;
    made.integerValue = value;
    return made;
}

ControlValue ControlValue::ofDouble(double value) {
    ControlValue made;
    made.kind = kDouble;
    made.doubleValue = value;
    return made;
}

ControlValue ControlValue::ofText(const Zh::Zbl::String& value) {
    ControlValue made;
    made.kind = kText;
    made.text = value;
    return made;
}

ControlValue ControlValue::lowest(std::int32_t of) {
    switch (of) {
    // The lowest float is the negated max(), because min() of a floating type is the smallest
    // positive normal number.
    case kFloat: return ofFloat(-std::numeric_limits<float>::max());
    case kInteger: return ofInteger(std::numeric_limits<std::int32_t>::min());
    case kNote: return ofInteger(0, kNote);
    case kChannel: return ofInteger(1, kChannel);
    case kDouble: return ofDouble(-std::numeric_limits<double>::max());
    default: return ofText({});
    }
}

ControlValue ControlValue::highest(std::int32_t of) {
    switch (of) {
    case kFloat: return ofFloat(std::numeric_limits<float>::max());
    case kInteger: return ofInteger(std::numeric_limits<std::int32_t>::max());
    case kNote: return ofInteger(kHighestNote, kNote);
    case kChannel: return ofInteger(kHighestChannel, kChannel);
    case kDouble: return ofDouble(std::numeric_limits<double>::max());
    default: return ofText({});
    }
}

double ControlValue::asDouble() const {
    switch (kind) {
    case kFloat: return floatValue;
    case kDouble: return doubleValue;
    case kText: return 0.0;
    default: return integerValue;
    }
}

// Rounds to the nearest integer, halves away from zero, and saturates: 2.5 gives 3, -2.5 gives -3
// and 1e12 gives 2147483647.
std::int32_t ControlValue::asInteger() const {
    if (kind != kFloat && kind != kDouble) return kind == kText ? 0 : integerValue;
    const double value = asDouble();
    // NaN has to go before the clamp, which would let it through to a cast with no defined result.
    if (std::isnan(value)) return 0;
    constexpr double kLow = std::numeric_limits<std::int32_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::round(std::clamp(value, kLow, kHigh)));
}

// Text converts to nothing and from nothing: a number becomes empty text, and text becomes 0. A
// change between integer kinds keeps the number, so 500 as a note stays 500.
ControlValue ControlValue::convertedTo(std::int32_t newKind) const {
    if (newKind == kind) return *this;
    switch (newKind) {
    case kFloat: return ofFloat(static_cast<float>(asDouble()));
    case kDouble: return ofDouble(asDouble());
    case kText: return ofText({});
    default: return ofInteger(asInteger(), newKind);
    }
}

// Values of different kinds are ordered by kind number alone, without looking at the contents.
std::int32_t ControlValue::compare(const ControlValue& a, const ControlValue& b) {
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.kind == kText) return Zh::Zbl::compareStringsLocale(a.text.c_str(), b.text.c_str(), false);
    if (a.kind == kFloat || a.kind == kDouble) {
        const double x = a.asDouble();
        const double y = b.asDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Compared rather than subtracted, since a difference such as the lowest integer minus 1 would
    // overflow.
    return a.integerValue < b.integerValue ? -1 : (b.integerValue < a.integerValue ? 1 : 0);
}

} // namespace Vesk
