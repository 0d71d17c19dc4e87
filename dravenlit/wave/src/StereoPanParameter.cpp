/*
 * Shows and reads a pan between -1 and 1 as the attenuation of two sides, named left and right or
 * mid and side after the mode. A positive value attenuates the first side and leaves the second at
 * 0 dB, a negative one does the reverse; displayText and parseText both keep to this. For narrow
 * displays the full text is shortened in ever stronger steps until it fits.
 */
#include "dravenlit/wave/StereoPanParameter.h"

#include "dravenlit/core/ValueFormatting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace {

constexpr double kNepersPerDecibel = 0.1151292546497023; // ln 10 / 20
constexpr float kNoChange = 1.1920929e-7f;
constexpr double kSmallestMagnitude = 1e-10;
constexpr float kFloorDecibels = -180.0f;
constexpr int kDecimals = 2;
constexpr int kFixedDecimalsWithSign = 1;

// The two labels of a mode must start with different capital letters, since parseText tells the
// sides apart by the first letter alone.
struct Labels {
    std::string_view first;
    std::string_view second;
};

Labels labelsFor(StereoPanParameter::Mode mode) {
    if (mode == StereoPanParameter::Mode::LeftRight) return {"Left", "Right"};
    return {"Mid", "Side"};
}

float attenuationDecibels(float gain) {
    const double magnitude = std::fabs(static_cast<double>(gain));
    // Zero has no logarithm; it gets the floor, and so does a value that is not a number.
    if (!(magnitude > kSmallestMagnitude)) return kFloorDecibels;
    return std::max(static_cast<float>(20.0 * std::log10(magnitude)), kFloorDecibels);
}

std::string numberText(float decibels) {
    // Rounding noise around 0 dB would otherwise show up with a sign and decimals.
    if (std::fabs(decibels) <= kNoChange) return "0";
    return formatDecibels(decibels, kDecimals, kFixedDecimalsWithSign);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool startsWithInf(std::string_view text, std::size_t at) {
    // at lies within the text, so the unsigned subtraction cannot wrap.
    if (text.size() - at < 3) return false;
    return upper(text[at]) == 'I' && upper(text[at + 1]) == 'N' && upper(text[at + 2]) == 'F';
}

// The number at the first digit of text, signs and words before it skipped: digits with '.' or ',' as the
// decimal mark. "INF", which the display shows for a fully attenuated side, reads as infinity.
std::optional<double> readMagnitude(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (startsWithInf(text, i)) return std::numeric_limits<double>::infinity();
        if (!isDigit(text[i])) continue;
        std::string number;
        bool hasMark = false;
        for (std::size_t j = i; j < text.size(); ++j) {
            const char c = text[j];
            if (isDigit(c)) {
                number += c;
            } else if ((c == '.' || c == ',') && !hasMark) {
                // from_chars accepts only '.', so a comma is rewritten: "6,02 dB" reads as 6.02. A
                // second mark ends the number, so "1.2.3" reads as 1.2.
                hasMark = true;
                number += '.';
            } else {
                break;
            }
        }
        double value = 0.0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
        if (error == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
        if (error != std::errc{}) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

StereoPanParameter::StereoPanParameter(GenericParameterOwner& owner, std::string name)
    : FloatPluginParameter(owner, std::move(name)) {
    setRange(-1.0f, 1.0f, 0.0f);
}

// Accepts both sides parted by a slash, or one side led by its letter, as in "L 6"; text that
// starts otherwise goes to the base class. Where this method itself refuses a text, value stays
// untouched.
bool StereoPanParameter::parseText(std::string_view text, float& value) const {
    double left = 0.0;
    double right = 0.0;
    const std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        const std::optional<double> first = readMagnitude(text.substr(0, slash));
        const std::optional<double> second = readMagnitude(text.substr(slash + 1));
        if (!first || !second) return false;
        left = *first;
        right = *second;
    } else {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos || !isLetter(text[start]))
            return FloatPluginParameter::parseText(text, value);
        const Labels labels = labelsFor(mode.get());
        const char letter = upper(text[start]);
        const bool isFirst = letter == labels.first[0];
        if (!isFirst && letter != labels.second[0]) return false;
        // What is left of the label after its first letter is skipped by readMagnitude, so "Left
        // 6" and "l6" mean the same.
        const std::optional<double> number = readMagnitude(text.substr(start + 1));
        if (!number) return false;
        (isFirst ? left : right) = *number;
    }

    const double a = std::fabs(left);
    const double b = std::fabs(right);
    // A pan attenuates one side at a time, so a text that attenuates both is refused. 6.02 dB on
    // the first side is a gain of about 0.5 and gives 1 - 0.5 = 0.5.
    if (a > kNoChange) {
        if (b > kNoChange) return false;
        // The pan to the right that attenuates the left side by a dB.
        value = static_cast<float>(1.0 - std::exp(-a * kNepersPerDecibel));
    } else {
        // The mirror image: 6.02 dB on the second side gives about -0.5 and infinity gives -1.
        // With neither side attenuated the result is 0, the centre.
        value = static_cast<float>(std::exp(-b * kNepersPerDecibel) - 1.0);
    }
    return true;
}

std::string StereoPanParameter::displayText(float value) const {
    float first = 0.0f;
    float second = 0.0f;
    // The value is what the attenuated side loses in gain: 0.5 leaves the first side 1 - 0.5 =
    // 0.5, about -6.02 dB, while the second stays at 0 dB.
    if (value >= 0.0f)
        first = attenuationDecibels(1.0f - value);
    else
        second = attenuationDecibels(value + 1.0f);
    const Labels labels = labelsFor(mode.get());
    std::string text(labels.first);
    text += ": " + numberText(first) + " dB / ";
    text += labels.second;
    text += ": " + numberText(second) + " dB";
    return text;
}

std::string StereoPanParameter::displayText(float value, int maxLength) const {
    std::string text = displayText(value);
    // A length of 0 or less means no limit. The test has to come before the cast, which would turn
    // a negative length into a huge one.
    if (maxLength <= 0) return text;
    const auto limit = static_cast<std::size_t>(maxLength);
    if (text.size() <= limit) return text;

    // At the centre "Left: 0 dB / Right: 0 dB" becomes "L: 0 dB / R: 0 dB", then "L:0/R:0" and at
    // last "0/0", stopping at the first text that fits.
    text = replaceAll(std::move(text), "Mid", "M");
    text = replaceAll(std::move(text), "Side", "S");
    text = replaceAll(std::move(text), "Left", "L");
    text = replaceAll(std::move(text), "Right", "R");
    if (text.size() > limit) {
        text = replaceAll(std::move(text), "dB", "");
        text = replaceAll(std::move(text), " ", "");
    }
    if (text.size() > limit) {
        // Only the attenuated side is worth keeping, as the other is at 0 dB: the part before the
        // slash for a positive value, the part after it for a negative one.
        const std::size_t slash = text.find('/');
        if (std::fabs(value) <= kNoChange)
            text = "0/0";
        else if (slash != std::string::npos && value > 0.0f)
            text.resize(slash);
        else if (slash != std::string::npos && value < 0.0f)
            text.erase(0, slash + 1);
    }
    // The last resort, which makes sure that the limit holds even if it cuts into the number.
    if (text.size() > limit) text.resize(limit);
    return text;
}
