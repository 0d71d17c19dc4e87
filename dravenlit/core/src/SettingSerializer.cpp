/*
 * Expresses typed settings through text: boolean goes through integer as 1 or 0, and integer and
 * real go through text. Both directions use the same call: a writer passes value on and answers it
 * unchanged, a reader answers what was stored or the default.
 */
#include "dravenlit/core/SettingSerializer.h"

#include "dravenlit/core/PlainText.h"

#include <cmath>
#include <limits>

bool SettingSerializer::boolean(const std::string& name, bool value, bool defaultValue) {
    return integer(name, value ? 1 : 0, defaultValue ? 1 : 0) != 0;
}

double SettingSerializer::real(const std::string& name, double value, double defaultValue) {
    const std::string stored =
        text(name, plaintext::printFloat(value, "%.15g"), plaintext::printFloat(defaultValue, "%.15g"));
    // "%.15g" does not carry every double: a writer answers the value itself, not its text read back.
    if (isWriting()) return value;
    std::size_t position = 0;
    const std::optional<double> parsed = plaintext::readNumber(stored, position);
    // The whole text must be one finite number: "1.5x" gives the default.
    if (!parsed || position != stored.size() || !std::isfinite(*parsed)) return defaultValue;
    return *parsed;
}

std::int32_t SettingSerializer::integer(const std::string& name, std::int32_t value, std::int32_t defaultValue) {
    const std::string stored = text(name, std::to_string(value), std::to_string(defaultValue));
    if (isWriting()) return value;
    std::size_t position = 0;
    const std::optional<long long> parsed = plaintext::readInteger(stored, position);
    // Checked in the wider type before narrowing, so 3000000000 gives the default and not a
    // wrapped negative number.
    if (!parsed || *parsed < std::numeric_limits<std::int32_t>::min() ||
        *parsed > std::numeric_limits<std::int32_t>::max())
        return defaultValue;
    return static_cast<std::int32_t>(*parsed);
}
