/*
 * Gives parameters their base behaviour: registration with the owner on construction, and
 * overloads with an extra int that fall back on the one-argument forms, using that int only to
 * limit the text length.
 */
#include "dravenlit/core/AbstractPluginParameter.h"

#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/PlainText.h"

#include <cmath>

AbstractPluginParameter::AbstractPluginParameter(GenericParameterOwner& owner, Kind kind, std::string name)
    : nameText(std::move(name)), hostNameText(nameText), parameterOwner(owner), parameterKind(kind) {
    // The owner receives the object while only this base part is built, so a virtual call made
    // from addParameter would not reach a derived class.
    ownIndex = owner.addParameter(*this);
}

float AbstractPluginParameter::toUnitRange(float v, int) const {
    return toUnitRange(v);
}

bool AbstractPluginParameter::parseText(std::string_view, float& v) const {
    v = value();
    return false;
}

bool AbstractPluginParameter::fromUnitRange(float unit, int, float& v) const {
    v = fromUnitRange(unit);
    return true;
}

std::string AbstractPluginParameter::displayText(float v, int maxLength) const {
    std::string text = displayText(v);
    if (maxLength < 0) return text;
    return plaintext::cutUtf8(std::move(text), static_cast<std::size_t>(maxLength));
}

int AbstractPluginParameter::maximumForLevel(int) const {
    return -1;
}

float AbstractPluginParameter::scaleWith(float v, float from, float to) const {
    const float fromPlain = valueToPlain(from);
    // The ratio is taken on plain values: 6 for v, 2 for from and 3 for to give 6 * 3 / 2 = 9. A
    // from near zero cannot be a divisor, so v is shifted by to - from instead.
    if (std::fabs(fromPlain) > kChangeThreshold)
        return plainToValue(valueToPlain(v) * valueToPlain(to) / fromPlain);
    return to - from + v;
}

void AbstractPluginParameter::notifyListeners(float) {}
