#include "products/pelm-eq/PelmValueText.h"

#include "platform/vst2/AudioEffect.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pelm {

namespace {

constexpr double kGainZeroBand = 0.09; // a tenth of the last decimal shown
constexpr int kGainUnitFromWidth = 39; // pixels
constexpr double kWheelUnit = 0.1;
constexpr double kDisplayModeRange = 30.0;

/** value with `decimals` decimals between prefix and suffix, cut to size. */
void writeNumber(const char* prefix, double value, int decimals, const char* suffix, char* text,
                 std::size_t size) {
    char number[64];
    const auto written =
        std::to_chars(number, number + sizeof number - 1, value, std::chars_format::fixed, decimals);
    *written.ptr = '\0';
    char whole[kValueTextSize];
    whole[0] = '\0';
    std::strncat(whole, prefix, sizeof whole - 1);
    std::strncat(whole, number, sizeof whole - std::strlen(whole) - 1);
    std::strncat(whole, suffix, sizeof whole - std::strlen(whole) - 1);
    copyVstText(text, whole, size);
}

} // namespace

void formatValue(double units, int /*fieldWidth*/, char* text, std::size_t size) {
    writeNumber("", units, 2, "", text, size);
}

void formatGain(double units, int fieldWidth, char* text, std::size_t size) {
    const char* suffix = fieldWidth >= kGainUnitFromWidth ? "dB" : "";
    if (units >= kGainZeroBand)
        writeNumber("+", units, 1, suffix, text, size);
    else if (units <= -kGainZeroBand)
        writeNumber("", units, 1, suffix, text, size);
    else
        writeNumber("", 0.0, 0, "dB", text, size);
}

std::optional<double> parseValueText(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* at = text;
    while (*at == ' ' || *at == '\t')
        ++at;
    if (*at == '+') ++at;
    double number = 0.0;
    const char* end = at + std::strlen(at);
    const auto read = std::from_chars(at, end, number);
    // "nan" and "inf" read as numbers, but no value of a field can be made from them.
    if (read.ec != std::errc{} || !std::isfinite(number)) return std::nullopt;
    return number;
}

void PelmValueEditFlow::takeFocus(const char* shown) {
    copyVstText(remembered, shown, sizeof remembered);
    editing = true;
}

PelmValueEditFlow::Outcome PelmValueEditFlow::loseFocus(const char* typed, ValueParser parser) {
    Outcome outcome;
    if (!editing) return outcome;
    editing = false;
    if (typed == nullptr || std::strcmp(typed, remembered) == 0) return outcome;
    const std::optional<double> number = (parser != nullptr ? parser : parseValueText)(typed);
    // A text that is not a finite number is refused: the field shows what it showed before.
    if (!number) {
        outcome.kind = Outcome::Kind::restored;
        return outcome;
    }
    outcome.kind = Outcome::Kind::value;
    outcome.units = *number;
    return outcome;
}

double sliderWheelStep(double minValue, double maxValue, bool hasDisplayMode) {
    const double range = hasDisplayMode ? kDisplayModeRange : maxValue - minValue;
    return 1.0 / (range / kWheelUnit);
}

double fieldWheelStep(double minValue, double maxValue, bool isIndexed) {
    return isIndexed ? 1.0 / (maxValue - minValue - 1.0) : 1.0 / ((maxValue - minValue) / kWheelUnit);
}

double wheelMoved(double value, double step, double distance, int modifiers, bool isReversed, double zoom) {
    double move = step * distance;
    if ((modifiers & kShift) != 0) move /= zoom;
    if ((modifiers & kControl) != 0) move *= zoom;
    return std::clamp(isReversed ? value - move : value + move, 0.0, 1.0);
}

int buttonFrameIndex(double value, int states) {
    if (!(value > 0.0)) return 0;
    const auto k = static_cast<int>(value * (states - 1) + 0.1);
    return k >= states ? states - 1 : std::max(k, 1);
}

int buttonSteppedIndex(int index, int states, int modifiers, bool wrap) {
    const bool isBack = (modifiers & (kShift | kAlt)) != 0;
    const int next = isBack ? index - 1 : index + 1;
    if (next < 0) return wrap ? states - 1 : 0;
    if (next >= states) return wrap ? 0 : states - 1;
    return next;
}

double untaggedButtonValue(int index, int states) {
    if (index <= 0) return 0.0;
    if (index >= states - 1) return 1.0;
    return index / (states - 1 + 0.1);
}

} // namespace pelm
