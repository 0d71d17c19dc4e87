#pragma once

#include <cstdint>

#include "kv70/platform/String.h"

namespace Vesk {

/** A tagged number: a value field's value and limits, and a list cell's value. Kinds 0 float, 1 integer,
    2 note number, 3 channel, 4 double, 5 text (list cells). A small value; any thread. */
class ControlValue {
public:
    enum Kind : std::int32_t { kFloat = 0, kInteger = 1, kNote = 2, kChannel = 3, kDouble = 4, kText = 5 };
    static constexpr std::int32_t kHighestNote = 127;
    static constexpr std::int32_t kHighestChannel = 16;

    ControlValue() = default;
    static ControlValue ofFloat(float value);
    static ControlValue ofInteger(std::int32_t value, std::int32_t kind = kInteger);
    static ControlValue ofDouble(double value);
    static ControlValue ofText(const Zh::Zbl::String& value);
    /** The lowest and highest value a list cell of the kind takes (channels 1 to 16). */
    static ControlValue lowest(std::int32_t kind);
    static ControlValue highest(std::int32_t kind);

    /** The float, the integer or the double; 0 for a text. */
    double asDouble() const;
    /** Floats and doubles rounded to the nearest, limited to the int32 range. */
    std::int32_t asInteger() const;
    /** The same number in another kind (a number kind from a text is 0). */
    ControlValue convertedTo(std::int32_t newKind) const;

    std::int32_t getKind() const { return kind; }
    const Zh::Zbl::String& getText() const { return text; }

    /** Values of one kind compare their payloads (texts case-blind by the locale); of two kinds, by kind. */
    friend bool operator==(const ControlValue& a, const ControlValue& b) { return compare(a, b) == 0; }
    friend bool operator!=(const ControlValue& a, const ControlValue& b) { return compare(a, b) != 0; }
    friend bool operator<(const ControlValue& a, const ControlValue& b) { return compare(a, b) < 0; }
    static std::int32_t compare(const ControlValue& a, const ControlValue& b);

private:
    std::int32_t kind = kFloat;
    float floatValue = 0.0f;
    std::int32_t integerValue = 0;
    double doubleValue = 0.0;
    Zh::Zbl::String text;
};

} // namespace Vesk
