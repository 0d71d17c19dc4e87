/*
 * Checks the units of a float parameter in both directions, text to value and value to text. Note
 * names are tried first on their parser alone, then on bare units, then on a parameter, where the
 * range also takes effect. The tables give each row a new UnitParameter, so no row sees what
 * another left. Expected numbers are in the domain the parameter stores: log2 of hertz for
 * exponentialFrequency, octaves for interval, the plain figure for the other units. The last test
 * follows the notice sent when a unit changes the separator between number and unit.
 */
#include "dravenlit/core/FloatPluginParameterUnit.h"

#include "BandFrequencyRange.h"
#include "FakeParameterOwner.h"
#include "RecordingPropertyOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Unit = FloatPluginParameterUnit;

/** log2 of the frequency of a MIDI note raised by cents, A4 = 440 Hz: the oracle for note names. */
float log2OfNote(int midiNote, double cents = 0.0) {
    // The sum stays in double and is narrowed once, so the oracle adds hardly any rounding of its
    // own. Note 67 lies two semitones below A4: 8.78136 - 2/12 = 8.61469, which is 392 Hz.
    return static_cast<float>(std::log2(440.0) + (midiNote - 69 + cents / 100.0) / 12.0);
}

/** A parameter with a unit over [minimum, maximum], as a product builds one. */
struct UnitParameter {
    UnitParameter(const Unit& unit, float minimum, float maximum) : parameter(owner, "Test") {
        parameter.setRange(minimum, maximum, minimum);
        parameter.setUnit(unit);
    }
    // Declared before the parameter, which is built on this owner: members are constructed in this
    // order and destroyed in reverse, so the owner is there for the parameter's whole life.
    FakeParameterOwner owner;
    FloatPluginParameter parameter;
};

} // namespace

TEST(FloatPluginParameterUnit, parseNoteNameReadsLetterAccidentalOctaveAndCents) {
    struct Case {
        const char* text;
        bool accepted;
        float expected;
        const char* catches;
    };
    // Octaves change at C, so a note's MIDI number is 12 * (octave + 1) plus its semitone above C:
    // A4 is 60 + 9 = 69 and C-1 is 0. A flat is applied after the octave, hence Cb4 is 60 - 1 =
    // 59, the pitch of B3. In "bb4" the first b is the letter (71) and the second lowers it to 70.
    const Case cases[] = {
        {"A4", true, 8.78136f, "the reference pitch"},
        {"g", true, log2OfNote(67), "a lower-case letter without octave is octave 4"},
        {"E", true, log2OfNote(64), "E alone is E4"},
        {"Cb4", true, log2OfNote(59), "C flat 4 is B3"},
        {"Bb4", true, log2OfNote(70), "a 'b' after the letter flattens"},
        {"bb4", true, log2OfNote(70), "so does a 'b' after a lower-case b"},
        {"C#5", true, log2OfNote(73), "a sharp"},
        {"  F3", true, log2OfNote(53), "leading spaces"},
        {"C-1", true, log2OfNote(0), "a negative octave"},
        {"D3 +20", true, log2OfNote(50, 20.0), "cents after the octave"},
        {"D3 -20.5", true, log2OfNote(50, -20.5), "negative, fractional cents"},
        {"H4", false, 0.0f, "H is no note letter"},
        {"", false, 0.0f, "an empty text"},
        {"   ", false, 0.0f, "spaces only"},
        {"A99999999999999999999", false, 0.0f, "an absurd octave gives no pitch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // No accepted row comes near -1, the lowest being C-1 at about 3.03, so the value shows
        // whether the parser wrote an answer.
        float log2Frequency = -1.0f;
        ASSERT_EQ(parseNoteName(c.text, log2Frequency), c.accepted);
        if (c.accepted) {
            EXPECT_NEAR(log2Frequency, c.expected, 1e-5f);
        } else {
            EXPECT_EQ(log2Frequency, -1.0f) << "a refused text leaves the answer";
        }
    }
}

TEST(FloatPluginParameterUnit, frequencyUnitsAnswerNoteNamesInTheirOwnDomain) {
    float answer = 0.0f;
    ASSERT_TRUE(Unit::exponentialFrequency().parseText("A4", answer));
    EXPECT_NEAR(answer, 8.78136f, 1e-5f);
    ASSERT_TRUE(Unit::hertz().parseText("A4", answer));
    EXPECT_NEAR(answer, 440.0f, 1e-3f);
    EXPECT_FALSE(Unit::decibels().parseText("A4", answer)) << "other units read no note names";
}

TEST(FloatPluginParameterUnit, everyUnitParsesItsSuffixesOnAParameter) {
    struct Case {
        // The reference is bound inside the table's braces, so even a unit returned by value would
        // live as long as the table. A constructor taking the reference would lose that.
        const Unit& unit;
        float minimum;
        float maximum;
        const char* text;
        bool accepted;
        float expected; // value domain
        const char* catches;
    };
    const float log2Of1500 = std::log2(1500.0f);
    // An unknown suffix is refused, but a number outside the range is accepted and clamped. The
    // factor rows show the order: 0x becomes -180 dB first and then -30 where the range ends
    // there, and 0.5x becomes -6.02 dB and then 0. A bare number on an interval means semitones,
    // so 12 is stored as 12 / 12 = 1 octave.
    const Case cases[] = {
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "1,5 kHz", true,
         log2Of1500, "a decimal comma and the kHz suffix"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "1.5k", true, log2Of1500,
         "the k suffix right after the number"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "1.5 KHZ", true,
         log2Of1500, "suffixes ignore case"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "A4", true,
         std::log2(440.0f), "a note name"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "440 Hz", true,
         std::log2(440.0f), "the unit's own name"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "5", true,
         kLowestBandFrequency, "a plain number clamps to the plain range"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "H4", false, 0.0f,
         "no note name"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, "1 MHz", false, 0.0f,
         "a suffix the unit does not know"},
        {Unit::hertz(), 20.0f, 20000.0f, "1.5 kHz", true, 1500.0f, "hertz"},
        {Unit::hertz(), 20.0f, 20000.0f, "A4", true, 440.0f, "a note name on a plain hertz parameter"},
        {Unit::seconds(), 0.0f, 10.0f, "250 ms", true, 0.25f, "milliseconds on seconds"},
        {Unit::seconds(), 0.0f, 10.0f, "2 s", true, 2.0f, "s on seconds"},
        {Unit::seconds(), 0.0f, 10.0f, "1 sec", true, 1.0f, "the seconds unit's name"},
        {Unit::milliseconds(), 0.0f, 5000.0f, "2 s", true, 2000.0f, "seconds on milliseconds"},
        {Unit::milliseconds(), 0.0f, 5000.0f, "0,5 sec", true, 500.0f, "sec on milliseconds"},
        {Unit::decibels(), -30.0f, 24.0f, "2x", true, 6.0206f, "a linear factor in decibels"},
        {Unit::decibels(), -30.0f, 24.0f, "2 *", true, 6.0206f, "the star is a linear factor too"},
        {Unit::decibels(), -30.0f, 24.0f, "0x", true, -30.0f, "linear zero is -180 dB, clamped"},
        {Unit::decibels(), -180.0f, 24.0f, "0x", true, -180.0f, "linear zero is -180 dB"},
        {Unit::decibels(), -30.0f, 24.0f, "-6 DB", true, -6.0f, "the unit's name ignoring case"},
        {Unit::decibels(), -30.0f, 24.0f, "-6 dBTP", false, 0.0f, "another unit's name"},
        {Unit::truePeakDecibels(), -30.0f, 0.0f, "-1 dbtp", true, -1.0f, "true-peak decibels"},
        {Unit::decibelRange(), 0.0f, 30.0f, "0.5x", true, 0.0f, "a decibel range takes linear factors"},
        {Unit::interval(), -2.0f, 2.0f, "1 oct", true, 1.0f, "one octave is stored as 1"},
        {Unit::interval(), -2.0f, 2.0f, "1 octave", true, 1.0f, "octave"},
        {Unit::interval(), -2.0f, 2.0f, "12", true, 1.0f, "twelve semitones"},
        {Unit::interval(), -2.0f, 2.0f, "7 semitones", true, 7.0f / 12.0f, "semitones"},
        {Unit::interval(), -2.0f, 2.0f, "100 cents", true, 1.0f / 12.0f, "cents"},
        {Unit::interval(), -2.0f, 2.0f, "-3 notes", true, -0.25f, "notes"},
        {Unit::percent(), 0.0f, 100.0f, "25%", true, 25.0f, "a percentage of a percent range"},
        {Unit::ratio(), 1.0f, 20.0f, "4:1", true, 4.0f, "a ratio"},
        {Unit::ratio(), 1.0f, 20.0f, "4 :1", true, 4.0f, "a ratio with a space"},
        {Unit::slope(), 6.0f, 48.0f, "24 dB/oct", true, 24.0f, "a slope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        UnitParameter p(c.unit, c.minimum, c.maximum);
        // No row expects -99, so an accepted text that left the value unwritten would fail. After
        // a refusal the value is not looked at here.
        float value = -99.0f;
        ASSERT_EQ(p.parameter.parseText(c.text, value), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_NEAR(value, c.expected, 1e-4f) << c.text;
        }
    }
}

TEST(FloatPluginParameterUnit, everyUnitFormatsTheParameterText) {
    struct Case {
        const Unit& unit;
        float minimum;
        float maximum;
        float value;
        const char* expected;
    };
    // Frequencies keep five significant digits (440.00, 1000.0, 20000) and percentages four
    // (3.142, 50.00, 100.0). Signed decibels put a plus before positive values but not before
    // zero, and a decibel range shows none; -180 dB, the value of a linear zero, is shown as -INF.
    const Case cases[] = {
        {Unit::decibels(), -180.0f, 24.0f, -180.0f, "-INF dB"},
        {Unit::decibels(), -180.0f, 24.0f, 0.0f, "0.00 dB"},
        {Unit::decibels(), -180.0f, 24.0f, 6.02f, "+6.02 dB"},
        {Unit::decibels(), -180.0f, 24.0f, -3.5f, "-3.50 dB"},
        {Unit::truePeakDecibels(), -30.0f, 0.0f, -1.0f, "-1.00 dBTP"},
        {Unit::decibelRange(), 0.0f, 30.0f, 12.0f, "12.00 dB"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, std::log2(1000.0f),
         "1000.0 Hz"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, std::log2(440.0f),
         "440.00 Hz"},
        {Unit::exponentialFrequency(), kLowestBandFrequency, kHighestBandFrequency, std::log2(20000.0f),
         "20000 Hz"},
        {Unit::hertz(), 20.0f, 20000.0f, 440.0f, "440.00 Hz"},
        {Unit::interval(), -2.0f, 2.0f, 1.0f, "12.000 semitones"},
        {Unit::interval(), -2.0f, 2.0f, -0.5f, "-6.000 semitones"},
        {Unit::percent(), 0.0f, 100.0f, 50.0f, "50.00%"},
        {Unit::percent(), 0.0f, 100.0f, 100.0f, "100.0%"},
        {Unit::percent(), 0.0f, 100.0f, 3.14159f, "3.142%"},
        {Unit::ratio(), 1.0f, 20.0f, 4.0f, "4.00:1"},
        {Unit::slope(), 6.0f, 48.0f, 12.0f, "12.0 dB/oct"},
        {Unit::milliseconds(), 0.0f, 1000.0f, 250.0f, "250.000 ms"},
        {Unit::seconds(), 0.0f, 10.0f, 0.25f, "0.250 sec"},
    };
    for (const Case& c : cases) {
        UnitParameter p(c.unit, c.minimum, c.maximum);
        EXPECT_EQ(p.parameter.displayText(c.value), c.expected);
    }
}

TEST(FloatPluginParameterUnit, configureTellsTheSeparatorOwnerOnlyOfARealChange) {
    RecordingPropertyOwner recorder;
    FakeParameterOwner owner;
    FloatPluginParameter parameter(owner, "Mix", &recorder);
    parameter.setUnit(Unit::percent());
    // A percent sign follows its number directly, as in 50.00%, so this unit empties the separator
    // and causes the one notice.
    ASSERT_EQ(recorder.told.size(), 1u);
    EXPECT_EQ(recorder.told.front(), &parameter.formatting().unitSeparator);
    parameter.setUnit(Unit::ratio());
    EXPECT_EQ(recorder.told.size(), 1u) << "the separator is already empty";
    // The unit text did change, yet the recorder was told nothing more: its notices here concern
    // the separator alone.
    EXPECT_EQ(parameter.formatting().unitText, ":1");
}
