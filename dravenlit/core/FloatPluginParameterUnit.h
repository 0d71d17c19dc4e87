#pragma once

#include "dravenlit/core/FloatPluginParameter.h"

#include <string>
#include <string_view>
#include <vector>

/** What a continuous parameter's plain value is called, which words may follow a typed number and what they
    multiply by, how the number is printed and whether the plain value is an exponential or scaled form of the
    value. Units are stateless process-wide singletons (the functions below), made on first use and kept until
    the module unloads; parameters of every instance only point to them. Any thread. */
class FloatPluginParameterUnit {
public:
    /** A word accepted after a typed number, compared ignoring case. */
    struct Suffix {
        std::string suffix;
        float factor = 1.0f;
        /** Applied to number × factor; null is the identity. */
        float (*convert)(float) = nullptr;

        float apply(float typed) const;
    };

    /** name becomes the first suffix (factor 1, no conversion). */
    explicit FloatPluginParameterUnit(std::string name);
    virtual ~FloatPluginParameterUnit() = default;
    FloatPluginParameterUnit(const FloatPluginParameterUnit&) = delete;
    FloatPluginParameterUnit& operator=(const FloatPluginParameterUnit&) = delete;

    /** Reads a text that holds no number (a note name); false when the unit reads none. */
    virtual bool parseText(std::string_view text, float& value) const;
    /** Adjusts the formatting of a parameter that takes this unit. */
    virtual void configure(FloatPluginParameter::Formatting& formatting) const;
    /** parseText's answer as a plain value. The base raises 2 to it: the answer is the base-2 logarithm of a
        frequency; a unit whose parseText answers in its plain domain overrides this. */
    virtual bool parsePlainText(std::string_view text, float& plain) const;

    /** The unit's name, its first suffix. */
    const std::string& name() const { return suffixList.front().suffix; }
    const std::vector<Suffix>& suffixes() const { return suffixList; }
    /** The first suffix equal to word ignoring case, or null. */
    const Suffix* findSuffix(std::string_view word) const;

    // The process-wide units.
    static const FloatPluginParameterUnit& hertz();                // "Hz", note names in hertz
    static const FloatPluginParameterUnit& exponentialFrequency(); // "Hz" over log2 of hertz
    static const FloatPluginParameterUnit& milliseconds();         // "ms"
    static const FloatPluginParameterUnit& seconds();              // "sec"
    static const FloatPluginParameterUnit& decibels();             // "dB"
    static const FloatPluginParameterUnit& truePeakDecibels();     // "dBTP"
    static const FloatPluginParameterUnit& decibelRange();         // "dB", unsigned two decimals
    static const FloatPluginParameterUnit& interval();             // "semitones" over octaves
    static const FloatPluginParameterUnit& percent();              // "%"
    static const FloatPluginParameterUnit& ratio();                // ":1"
    static const FloatPluginParameterUnit& slope();                // "dB/oct"

protected:
    void addSuffix(std::string suffix, float factor, float (*convert)(float) = nullptr);

private:
    std::vector<Suffix> suffixList;
};

/** Reads a note name ("A4", "g", "Cb4", "D3 +20", "Bb", "C#-1": letter, optional '#' or 'b', optional octave,
    then optional cents; no octave means octave 4) as the base-2 logarithm of its frequency, A4 = 440 Hz.
    false for a text that is no note name. */
bool parseNoteName(std::string_view text, float& log2Frequency);
