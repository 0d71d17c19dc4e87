#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** Typed access to named settings values in which one routine both reads and writes: a settings class
    describes its values once, in a serialize routine that assigns every result back to its field. A reader
    answers the stored value, or the default when the value is missing, has another type or cannot be
    parsed; a writer stores the value and answers it. Callers pass the current value as the default, so a
    missing value keeps it. Used on the interface thread that owns the settings. */
class SettingSerializer {
public:
    virtual ~SettingSerializer() = default;
    virtual bool isWriting() const = 0;
    /** A reader empties bytes, then fills them with the stored value when there is one. */
    virtual void binary(const std::string& name, std::vector<std::uint8_t>& bytes) = 0;
    /** By default a 32-bit number, 0 or 1; any non-zero number reads as true. */
    virtual bool boolean(const std::string& name, bool value, bool defaultValue);
    /** By default a text in "%.15g"; a text with anything after the number, or none, reads as the default,
        and so does a number that is not finite. */
    virtual double real(const std::string& name, double value, double defaultValue);
    /** By default a text in "%d"; a text without a number, or one beyond 32 bits, reads as the default. */
    virtual std::int32_t integer(const std::string& name, std::int32_t value, std::int32_t defaultValue);
    virtual std::string text(const std::string& name, const std::string& value, const std::string& defaultValue) = 0;
};
