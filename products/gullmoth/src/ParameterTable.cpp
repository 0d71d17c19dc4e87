/*
 * Holds the names, ranges and current values of the parameters, each value both in real units and
 * normalized to 0 to 1. Setting either form works out the other, so readers convert nothing. The
 * values are relaxed atomics that threads can share, while the descriptions are plain members to
 * be filled by addParameter beforehand. Indices are not checked here; callers must keep them in
 * range.
 */
#include "products/gullmoth/ParameterTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

void ParameterTable::addParameter(int index, const std::string& name, const std::string& shortName,
                                  const std::string& label, float minimum, float maximum, float defaultValue,
                                  Kind kind) {
    longNames[index] = name;
    shortNames[index] = shortName;
    labels[index] = label;
    minimums[index] = minimum;
    maximums[index] = maximum;
    defaults[index] = defaultValue;
    kinds[index] = kind;
    // Comes last, because the normalized value is worked out from the minimum and maximum stored
    // above.
    setValue(index, defaultValue);
}

float ParameterTable::getNormalized(int index) {
    return normalizedValues[index].load(std::memory_order_relaxed);
}

void ParameterTable::setNormalized(int index, float normalized) {
    normalizedValues[index].store(normalized, std::memory_order_relaxed);
    realValues[index].store(normalizedToReal(index, normalized), std::memory_order_relaxed);
}

float ParameterTable::getValue(int index) {
    return realValues[index].load(std::memory_order_relaxed);
}

void ParameterTable::setValue(int index, float real) {
    // The real value is kept as given, while the normalized one is clamped. For a range of 0 to
    // 150, setting 200 makes getValue return 200, getNormalized 1 and getIndexValue 150.
    realValues[index].store(real, std::memory_order_relaxed);
    normalizedValues[index].store(realToNormalized(index, real), std::memory_order_relaxed);
}

float ParameterTable::getIndexValue(int index) {
    return clampToIndex(index, getValue(index));
}

float ParameterTable::getDefault(int index) {
    return defaults[index];
}

float ParameterTable::getMin(int index) {
    return minimums[index];
}

float ParameterTable::getMax(int index) {
    return maximums[index];
}

ParameterTable::Kind ParameterTable::getKind(int index) {
    return kinds[index];
}

std::string ParameterTable::getLongName(int index) {
    return longNames[index];
}

// Writes at most maxLength characters plus a terminator, so text needs maxLength + 1 bytes. Null
// text or a negative length writes nothing.
void ParameterTable::copyLimited(char* text, const std::string& source, int maxLength) {
    if (text == nullptr || maxLength < 0) return;
    const auto length = std::min(source.size(), static_cast<std::size_t>(maxLength));
    std::memcpy(text, source.data(), length);
    text[length] = '\0';
}

void ParameterTable::getName(int index, char* text, int maxLength) {
    // Below 9 characters the short name is used, so the long one is not cut in hosts with narrow
    // fields.
    copyLimited(text, maxLength < 9 ? shortNames[index] : longNames[index], maxLength);
}

void ParameterTable::getLabel(int index, char* text, int maxLength) {
    copyLimited(text, labels[index], maxLength);
}

void ParameterTable::getDisplay(int index, char* text, int maxLength) {
    char shown[64];
    if (getKind(index) == Kind::stepped)
        std::snprintf(shown, sizeof shown, "%4d", static_cast<int>(getValue(index)));
    else
        std::snprintf(shown, sizeof shown, "%4.0f", static_cast<double>(getValue(index)));
    copyLimited(text, shown, maxLength);
}

void ParameterTable::getNormalizedText(int index, char* text) {
    char shown[64];
    std::snprintf(shown, sizeof shown, "%f", static_cast<double>(getNormalized(index)));
    copyLimited(text, shown, 8);
}

float ParameterTable::realToNormalized(int index, float real) {
    const float minimum = getMin(index);
    const float span = getMax(index) - minimum;
    // An empty range would divide by zero.
    if (span == 0.0f) return 0.0f;
    const float normalized = (real - minimum) / span;
    return std::isnan(normalized) ? 0.0f : std::clamp(normalized, 0.0f, 1.0f);
}

float ParameterTable::normalizedToReal(int index, float normalized) {
    const float minimum = getMin(index);
    const float maximum = getMax(index);
    if (getKind(index) == Kind::stepped)
        return std::trunc((maximum - minimum) * normalized + minimum + 0.5f);
    return minimum + normalized * (maximum - minimum);
}

float ParameterTable::clampToIndex(int index, float real) {
    return std::clamp(real, getMin(index), getMax(index));
}

void ParameterTable::formatScaled(char* text, float value, int length) {
    char shown[64];
    // Values above 1000 are shown in thousands: 1500 becomes 1.500, while 1000 itself stays 1000.
    if (value > 1000.0f)
        std::snprintf(shown, sizeof shown, "%4.3f", static_cast<double>(value * 0.001f));
    else
        std::snprintf(shown, sizeof shown, "%3.0f", static_cast<double>(value));
    copyLimited(text, shown, length);
}
