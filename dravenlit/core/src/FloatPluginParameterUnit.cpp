/*
 * Defines the units a parameter can be shown and typed in: their names, the suffixes they accept
 * and how they set up the formatting. Each unit object is a shared singleton, and
 * FloatPluginParameter calls its configure when the unit is set. For typed text, the parameter
 * looks up the word after a number with findSuffix and applies it, or hands text without a number
 * to parsePlainText. The frequency units answer that second call through parseNoteName, which
 * turns a name such as "C5" into a base-2 logarithm of hertz.
 */
#include "dravenlit/core/FloatPluginParameterUnit.h"

#include "dravenlit/core/PlainText.h"
#include "dravenlit/core/ValueFormatting.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSilenceLevel = 1.0e-10f;
constexpr float kSilenceDecibels = -180.0f;
// The base-2 logarithm of 440 Hz.
constexpr float kLog2OfA4 = 8.78136f;
constexpr int kMidiNoteOfA4 = 69;
constexpr int kDefaultOctave = 4;
constexpr float kOctavesPerSemitone = 0.083333336f;
// Semitones above C, because octave numbers change at C: A is 9 and B is 11, while C is 0.
constexpr int kSemitoneOfLetter[] = {9, 11, 0, 2, 4, 5, 7}; // A to G

float linearToDecibels(float x) {
    const float magnitude = std::fabs(x);
    // The sign is dropped, so -0.5 and 0.5 both give about -6.02 dB. The negated test sends NaN to
    // the floor as well and keeps zero out of the logarithm.
    if (!(magnitude > kSilenceLevel)) return kSilenceDecibels;
    // Magnitudes between 1e-10 and 1e-9 compute to less than -180 dB and are raised to that floor.
    return std::max(20.0f * std::log10(magnitude), kSilenceDecibels);
}

} // namespace

// The unit classes are reached through the singletons only.

class FreqParameterUnit : public FloatPluginParameterUnit {
public:
    // The base constructor has already added "Hz" with factor 1; "2.5k" becomes 2500.
    FreqParameterUnit() : FloatPluginParameterUnit("Hz") {
        addSuffix("kHz", 1000.0f);
        addSuffix("k", 1000.0f);
    }
    /** A note name in hertz. */
    bool parseText(std::string_view text, float& hertz) const override {
        float log2Frequency = 0.0f;
        if (!parseNoteName(text, log2Frequency)) return false;
        hertz = std::exp2(log2Frequency);
        return true;
    }
    // A note name on a plain hertz parameter means its frequency, not 2 raised to it.
    bool parsePlainText(std::string_view text, float& plain) const override {
        // The qualified name bypasses virtual dispatch, so this version yields hertz even for a
        // subclass that overrides parseText.
        return FreqParameterUnit::parseText(text, plain);
    }
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        formatting.customFormatter = formatFiveDigits;
    }
};

class HzParameterUnit final : public FreqParameterUnit {};

// For parameters whose value before unitForward is a base-2 logarithm, while the plain number
// shown and typed is in hertz.
class ExpFreqParameterUnit final : public FreqParameterUnit {
public:
    /** A note name as the base-2 logarithm of its frequency. */
    bool parseText(std::string_view text, float& log2Frequency) const override {
        return parseNoteName(text, log2Frequency);
    }
    bool parsePlainText(std::string_view text, float& plain) const override {
        // Goes past FreqParameterUnit to the base version, which raises 2 to the logarithm from
        // parseText. The inherited one would return hertz too, but this keeps to the class's own
        // parseText.
        return FloatPluginParameterUnit::parsePlainText(text, plain);
    }
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        FreqParameterUnit::configure(formatting);
        // A stored 10 is shown as 1024 Hz, and a typed 1024 goes back to 10.
        formatting.unitForward = [](float x) { return std::exp2(x); };
        formatting.unitInverse = [](float x) { return std::log2(x); };
    }
};

class MsParameterUnit final : public FloatPluginParameterUnit {
public:
    MsParameterUnit() : FloatPluginParameterUnit("ms") {
        // "2 s" becomes 2000 ms.
        addSuffix("sec", 1000.0f);
        addSuffix("s", 1000.0f);
    }
};

class SecParameterUnit final : public FloatPluginParameterUnit {
public:
    SecParameterUnit() : FloatPluginParameterUnit("sec") {
        addSuffix("s", 1.0f);
        // "250 ms" becomes 0.25 sec.
        addSuffix("ms", 0.001f);
    }
};

// Shared by the decibel units: a gain factor can be typed in place of decibels.
class DBParameterUnitBase : public FloatPluginParameterUnit {
public:
    explicit DBParameterUnitBase(std::string name) : FloatPluginParameterUnit(std::move(name)) {
        // "2x" is converted to about 6.02 dB, whereas a number followed by the unit's own name is
        // taken as decibels already.
        addSuffix("x", 1.0f, linearToDecibels);
        addSuffix("*", 1.0f, linearToDecibels);
    }
};

class DBParameterUnit final : public DBParameterUnitBase {
public:
    explicit DBParameterUnit(std::string name) : DBParameterUnitBase(std::move(name)) {}
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        formatting.customFormatter = [](float plain) { return formatDecibels(plain, 2, 1); };
    }
};

class DBRangeParameterUnit final : public DBParameterUnitBase {
public:
    DBRangeParameterUnit() : DBParameterUnitBase("dB") {}
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        formatting.formatString = "%.2f";
    }
};

// The number before unitForward is in octaves, while the plain number is in semitones.
class OctavesParameterUnit final : public FloatPluginParameterUnit {
public:
    OctavesParameterUnit() : FloatPluginParameterUnit("semitones") {
        addSuffix("semitone", 1.0f);
        // Suffixes convert to semitones, the plain unit: "2 oct" becomes 24, which unitInverse
        // then turns back into 2 octaves.
        addSuffix("octaves", 12.0f);
        addSuffix("octave", 12.0f);
        addSuffix("oct", 12.0f);
        addSuffix("notes", 1.0f);
        addSuffix("note", 1.0f);
        addSuffix("cents", 0.01f);
        addSuffix("cent", 0.01f);
    }
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        formatting.unitForward = [](float octaves) { return octaves * 12.0f; };
        formatting.unitInverse = [](float semitones) { return semitones * kOctavesPerSemitone; };
    }
};

// FloatPluginParameter::parseText handles "%" as a share of the range before it looks up suffixes,
// so this unit's own suffix is not consulted there.
class PercentParameterUnit final : public FloatPluginParameterUnit {
public:
    PercentParameterUnit() : FloatPluginParameterUnit("%") {}
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        formatting.formatString = "*3f";
        formatting.unitSeparator.set("");
    }
};

class RatioParameterUnit final : public FloatPluginParameterUnit {
public:
    RatioParameterUnit() : FloatPluginParameterUnit(":1") {}
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        formatting.formatString = "%.2f";
        formatting.unitSeparator.set("");
    }
};

class SlopeParameterUnit final : public FloatPluginParameterUnit {
public:
    SlopeParameterUnit() : FloatPluginParameterUnit("dB/oct") {}
    void configure(FloatPluginParameter::Formatting& formatting) const override {
        formatting.formatString = "%.1f";
    }
};

float FloatPluginParameterUnit::Suffix::apply(float typed) const {
    const float product = typed * factor;
    // The factor comes first, so convert receives the scaled number.
    return convert != nullptr ? convert(product) : product;
}

FloatPluginParameterUnit::FloatPluginParameterUnit(std::string name) {
    // The unit's own name is its first suffix, with factor 1, so typing it leaves the number
    // unchanged.
    addSuffix(std::move(name), 1.0f);
}

bool FloatPluginParameterUnit::parseText(std::string_view, float&) const {
    // Units without names for their values refuse here, which makes the base parsePlainText fail
    // too.
    return false;
}

void FloatPluginParameterUnit::configure(FloatPluginParameter::Formatting&) const {}

bool FloatPluginParameterUnit::parsePlainText(std::string_view text, float& plain) const {
    // Takes the result of parseText as a base-2 logarithm. A unit whose parseText yields something
    // else must override this method as well, as FreqParameterUnit does.
    float log2Frequency = 0.0f;
    if (!parseText(text, log2Frequency)) return false;
    plain = std::exp2(log2Frequency);
    return true;
}

const FloatPluginParameterUnit::Suffix* FloatPluginParameterUnit::findSuffix(std::string_view word) const {
    const auto found = std::find_if(suffixList.begin(), suffixList.end(), [word](const Suffix& entry) {
        // Whole words are compared without regard to case, so "s" does not match "sec" and their
        // order in the list is of no matter.
        return compareNoCase(entry.suffix, word) == 0;
    });
    // The pointer refers into suffixList and would be invalidated by a later addSuffix; the units
    // here add theirs in their constructors.
    return found == suffixList.end() ? nullptr : &*found;
}

void FloatPluginParameterUnit::addSuffix(std::string suffix, float factor, float (*convert)(float)) {
    suffixList.push_back(Suffix{std::move(suffix), factor, convert});
}

const FloatPluginParameterUnit& FloatPluginParameterUnit::hertz() {
    // Built on first use and kept until the program ends, so parameters can hold its address. The
    // other accessors work the same way.
    static const HzParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::exponentialFrequency() {
    static const ExpFreqParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::milliseconds() {
    static const MsParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::seconds() {
    static const SecParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::decibels() {
    static const DBParameterUnit unit("dB");
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::truePeakDecibels() {
    // Behaves like decibels() but is a separate object with its own name, which serves as both
    // label and typed suffix.
    static const DBParameterUnit unit("dBTP");
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::decibelRange() {
    static const DBRangeParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::interval() {
    static const OctavesParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::percent() {
    static const PercentParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::ratio() {
    static const RatioParameterUnit unit;
    return unit;
}
const FloatPluginParameterUnit& FloatPluginParameterUnit::slope() {
    static const SlopeParameterUnit unit;
    return unit;
}

// Reads a letter from A to G, an optional accidental, an optional octave and optional cents.
// log2Frequency is written only on success.
bool parseNoteName(std::string_view text, float& log2Frequency) {
    std::size_t p = 0;
    while (p < text.size() && plaintext::isSpace(text[p]))
        ++p;
    if (p >= text.size()) return false;
    const char letter = plaintext::toUpper(text[p]);
    if (letter < 'A' || letter > 'G') return false;
    ++p;
    int semitone = kSemitoneOfLetter[letter - 'A'];
    if (p < text.size()) {
        // 'b' and 'B' both flatten, so "Bb" and "bb" are both B flat.
        const char accidental = plaintext::toUpper(text[p]);
        if (accidental == '#') semitone += 1;
        // No wrap is needed at the octave's edge: "Cb4" has semitone -1, which counts as one below
        // C4, the pitch of B3.
        if (accidental == 'B') semitone -= 1;
        if (accidental == '#' || accidental == 'B') ++p;
    }
    double octave = kDefaultOctave;
    double cents = 0.0;
    // Cents are looked for only after an octave; a bare "A" means A4.
    if (const auto typedOctave = plaintext::readInteger(text, p)) {
        octave = static_cast<double>(*typedOctave);
        cents = plaintext::readNumber(text, p).value_or(0.0);
    }
    // "C5" gives (5 + 1) * 12 + 0 - 69 = 3 semitones above A4. Divided by 12 and added to 8.78136
    // that makes 9.03136, or about 523.25 Hz.
    const double semitones = (octave + 1.0) * 12.0 + cents * 0.01 + semitone - kMidiNoteOfA4;
    const float result = plaintext::toFloat(semitones) * kOctavesPerSemitone + kLog2OfA4;
    // Absurd octaves or cents give no pitch rather than an infinite or zero frequency.
    const float hertz = std::exp2(result);
    if (!std::isfinite(hertz) || hertz <= 0.0f) return false;
    log2Frequency = result;
    return true;
}
