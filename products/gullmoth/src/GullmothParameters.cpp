/*
 * Fills the parameter table with the echo's ranges and defaults, and turns current values into
 * short display texts. Knobs show their normalised position, switches a word.
 */
#include "products/gullmoth/GullmothParameters.h"

#include <cstdio>

GullmothParameters::GullmothParameters() {
    addParameter(kMicLevel, "Mic Level", "Mic Lvl", "", 0.0f, 1.0f, 0.0f, Kind::continuous);
    addParameter(kDelay, "Delay", "Delay", "", 4.0f, 150.0f, 77.73f, Kind::continuous);
    addParameter(kRepeat, "Repeat", "Repeat", "", 0.0f, 0.7f, 0.434f, Kind::continuous);
    addParameter(kDepth, "Depth", "Depth", "", 0.0f, 60.0f, 29.7f, Kind::continuous);
    addParameter(kInputSelector, "Input Selector", "Input", "", 0.0f, 1.0f, 0.0f, Kind::stepped);
    addParameter(kPowerSwitch, "Power Switch", "Power", "", 0.0f, 1.0f, 1.0f, Kind::stepped);
}

// The buffer needs 5 bytes whatever maxLength says: a full knob gives "10.0" plus the terminating
// zero.
void GullmothParameters::getDisplay(int index, char* text, int maxLength) {
    if (text == nullptr) return;
    if (index >= kMicLevel && index <= kDepth) {
        // The text is at most 4 characters: the limit is not applied.
        std::snprintf(text, 5, "%2.1f", static_cast<double>(getNormalized(index) * 10.0f));
    } else if (index == kInputSelector) {
        std::snprintf(text, 5, "%s", getValue(index) == 0.0f ? "Mic" : "Line");
    } else if (index == kPowerSwitch) {
        std::snprintf(text, 5, "%s", getValue(index) == 0.0f ? "Off" : "On");
    } else {
        ParameterTable::getDisplay(index, text, maxLength);
    }
}
