// The plug-in object through the scripted host: identity, values, texts, precision, meters and the refusals.
#include "products/pelm-eq/PelmEqEffect.h"
#include "platform/vstgui/AEffGUIEditor.h"
#include "products/pelm-eq/tests/PelmTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

using pelm::ParameterInfo;
using pelm::PelmEffectBase;
using pelm::PelmEqEffect;
using vst2::testing::ScriptedHost;
using namespace pelm::testing;

// Drives the plug-in object through the dispatcher, the parameter calls and the process entries a
// host uses, and compares what comes back with fixed expectations. Each test makes its
// ScriptedHost before the effect, so the effect is built, used and destroyed while a host is
// there. Two small doubles open places the dispatcher does not reach: one holds the meter lock on
// demand, the other records what the effect passes to its editor. Four-character codes are packed
// with the first character in the highest byte, for comparing identifiers and for naming vendor
// calls.
constexpr VstInt32 fourCharacters(const char (&text)[5]) {
    return (text[0] << 24) | (text[1] << 16) | (text[2] << 8) | text[3];
}

/** The product with the meter lock in the test's hands, as an editor's idle holds it while it reads. */
class MeterHoldingEffect : public EntryMadeEffect {
public:
    using EntryMadeEffect::EntryMadeEffect;
    // The lock is not scoped: it stays held until releaseMeters, so a test has to release it
    // before any ASSERT that could return early.
    void holdMeters() { meterLock.lock(); }
    void releaseMeters() { meterLock.unlock(); }
};

/** An editor that keeps what the effect tells it; the effect owns it once made. */
class RecordingEditor : public AEffGUIEditor {
public:
    // The test makes no separate call to attach the editor; handing the owner to the base
    // constructor is what installs it in the effect.
    explicit RecordingEditor(AudioEffect* owner) : AEffGUIEditor(owner) {}
    // Calls are kept in order, so comparing the whole list shows wrong order, repeats and unwanted
    // calls as well as missing ones.
    void setParameter(VstInt32 index, float value) override { told.emplace_back(index, value); }
    // The answer follows the sign, so a test can choose it: 2.0 is taken and -1.0 is refused. The
    // distance is recorded in both cases.
    bool onWheel(float distance) override {
        wheeled.push_back(distance);
        return distance > 0.0f;
    }
    std::vector<std::pair<VstInt32, float>> told;
    std::vector<float> wheeled;
};

// The buffer starts zeroed, so an opcode that writes nothing yields an empty string. Its 256
// characters leave room for names well past the eight that VST 2 allots to parameter texts.
std::string text(Instance& fx, VstInt32 opcode, VstInt32 index) {
    char buffer[256] = {};
    fx.dispatch(opcode, index, 0, buffer);
    return buffer;
}

// Reads in index order, so the result can be compared whole; a comparison with a vector of 14 also
// fails if the parameter count changes.
std::vector<float> valuesOf(Instance& fx) {
    std::vector<float> values;
    for (VstInt32 i = 0; i < PelmEqEffect::kParameterCount; ++i)
        values.push_back(fx.get(i));
    return values;
}

TEST(PelmEqEffect, presentsItsIdentityToTheHost) {
    ScriptedHost host;
    Instance fx;
    const AEffect* e = fx.record();
    EXPECT_EQ(e->uniqueID, fourCharacters("V90 "));
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 14);
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    EXPECT_NE(e->flags & effFlagsCanDoubleReplacing, 0);
    EXPECT_NE(e->flags & effFlagsNoSoundInStop, 0);
    EXPECT_EQ(e->flags & effFlagsProgramChunks, 0) << "the host stores the parameters one by one";
    EXPECT_EQ(text(fx, effGetEffectName, 0), "V90 series EQ");
    EXPECT_EQ(text(fx, effGetVendorString, 0), "Pelmworks");
    EXPECT_EQ(text(fx, effGetProductString, 0), "Pelm V90 series EQ");
    EXPECT_EQ(fx.dispatch(effGetVendorVersion), 0x20100);
    EXPECT_EQ(fx.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(fx.dispatch(effGetPlugCategory), kPlugCategEffect);
    // In VST 2 a tail size of 1 says there is no tail, while 0 would mean the plug-in gives no
    // particular answer.
    EXPECT_EQ(fx.dispatch(effGetTailSize), 1);
    void* chunk = nullptr;
    // Agrees with the cleared chunk flag above: no bytes are offered, so a host has to save the
    // parameter values themselves.
    EXPECT_EQ(fx.dispatch(effGetChunk, 0, 0, &chunk), 0);
    EXPECT_EQ(text(fx, effGetProgramName, 0), "default");
}

TEST(PelmEqEffect, startsFlatWithTheSwitchesOffAndIgnoresIndicesOutsideItsTable) {
    ScriptedHost host;
    Instance fx;
    // The gain ranges are symmetric about 0 dB, so a normalised 0.5 is flat for the bands and for
    // the input and output gains alike. Only the two switches start at zero.
    std::vector<float> expected(14, 0.5f);
    expected[kPhaseInvert] = expected[kBypass] = 0.0f;
    EXPECT_EQ(valuesOf(fx), expected);
    // 14 is the first index past the table and -1 the last before it. A refused set must leave
    // every stored value alone, and reading such an index gives exactly zero.
    for (const VstInt32 index : {14, -1, 1000}) {
        fx.set(index, 0.9f);
        EXPECT_EQ(valuesOf(fx), expected) << index;
        EXPECT_EQ(fx.get(index), 0.0f);
    }
}

TEST(PelmEqEffect, namesLabelsAndShowsItsParameters) {
    ScriptedHost host;
    Instance fx;
    fx.set(3, bandValue(-3.5));
    fx.set(kInputGain, 1.0f);
    fx.set(9, 1.0f);
    fx.set(kPhaseInvert, 1.0f);
    struct TextCase {
        VstInt32 index;
        const char* name;
        const char* label;
        const char* display;
    };
    // Rows 0, output gain and bypass were not set above, so they show the starting values; the
    // other four show the values just set.
    const TextCase cases[] = {
        {0, "31 Hz gain", "dB", "0.00"},
        {3, "250 Hz gain", "dB", "-3.50"},
        {9, "16 kHz gain", "dB", "12.00"},
        {kInputGain, "input gain", "dB", "20.00"},
        {kOutputGain, "output gain", "dB", "0.00"},
        {kPhaseInvert, "phase invert", " ", "on"},
        {kBypass, "bypass", " ", "off"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(fx, effGetParamName, c.index), c.name) << "the whole name, past eight characters";
        EXPECT_EQ(text(fx, effGetParamLabel, c.index), c.label);
        EXPECT_EQ(text(fx, effGetParamDisplay, c.index), c.display);
    }
}

TEST(PelmEqEffect, describesItsParametersAndRefusesOtherScopesAndIndices) {
    ScriptedHost host;
    Instance fx;
    PelmEqEffect& effect = *fx.effect;
    ParameterInfo info;
    ASSERT_EQ(effect.getParameterInfo(0, kOutputGain, info), 0);
    EXPECT_EQ(info.unit, ParameterInfo::decibels);
    EXPECT_EQ(info.minValue, -20.0f);
    EXPECT_EQ(info.maxValue, 20.0f);
    EXPECT_EQ(info.flags, ParameterInfo::kReadable | ParameterInfo::kWritable);
    ASSERT_EQ(effect.getParameterInfo(0, kBypass, info), 0);
    EXPECT_EQ(info.unit, ParameterInfo::boolean);
    EXPECT_STREQ(info.name, "bypass");
    // Index 0 is valid, so the refusal here comes from the scope alone; the next two calls keep
    // the valid scope and vary the index, which has its own error code.
    EXPECT_EQ(effect.getParameterInfo(1, 0, info), PelmEffectBase::kInvalidScope);
    EXPECT_EQ(effect.getParameterInfo(0, 14, info), PelmEffectBase::kInvalidParameter);
    EXPECT_EQ(effect.getParameterInfo(0, -1, info), PelmEffectBase::kInvalidParameter);
    std::vector<std::string> list;
    EXPECT_EQ(effect.getParameterValueStrings(0, 0, list), PelmEffectBase::kInvalidPropertyValue);
    // Without a record a mapping gives its argument back.
    EXPECT_EQ(effect.toUnits(20, 0.3f), 0.3f);
    EXPECT_EQ(effect.toNormalised(20, 7.0f), 7.0f);
    // The input gain spans -20 to +20 dB, so 0.25 gives -20 + 0.25 * 40 = -10.
    EXPECT_FLOAT_EQ(effect.toUnits(kInputGain, 0.25f), -10.0f);
    // A band spans -12 to +12 dB, so 6 dB becomes (6 + 12) / 24 = 0.75.
    EXPECT_FLOAT_EQ(effect.toNormalised(5, 6.0f), 0.75f);
    // The trip through a normalised float can bring -7 back as slightly less in magnitude, such as
    // -6.9999995, which a plain cut to an integer would turn into -6.
    fx.set(5, bandValue(-7.0));
    EXPECT_EQ(effect.integerValue(5), -7) << "a negative value rounds away from zero before the cut";
}

TEST(PelmEqEffect, namesItsPinsAndAnswersWhatItCanDo) {
    ScriptedHost host;
    Instance fx;
    VstPinProperties pin{};
    // Pin indices count from zero and the labels from one, so index 1 is "input 2".
    ASSERT_EQ(fx.dispatch(effGetInputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "V90 series EQ input 2");
    EXPECT_STREQ(pin.shortLabel, "in 2");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    ASSERT_EQ(fx.dispatch(effGetOutputProperties, 0, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "V90 series EQ output 1");
    EXPECT_STREQ(pin.shortLabel, "out 1");
    // Two channels make 0 and 1 the valid pins; 2 and -1 are the nearest indices outside on either
    // side.
    EXPECT_EQ(fx.dispatch(effGetInputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(fx.dispatch(effGetOutputProperties, -1, 0, &pin), 0);
    struct CanDoCase {
        const char* text;
        VstIntPtr answer;
    };
    for (const CanDoCase& c :
         {CanDoCase{"plugAsSend", 1}, CanDoCase{"plugAsChannelInsert", 1}, CanDoCase{"mixDryWet", 1},
          CanDoCase{"2in2out", 1}, CanDoCase{"receiveVstTimeInfo", -1}, CanDoCase{"", -1}}) {
        // The dispatcher takes a pointer to non-const data, so each string is copied from its
        // literal into a writable buffer.
        char buffer[64];
        std::strcpy(buffer, c.text);
        EXPECT_EQ(fx.dispatch(effCanDo, 0, 0, buffer), c.answer) << c.text;
    }
}

TEST(PelmEqEffect, keepsItsProgramsName) {
    ScriptedHost host;
    Instance fx;
    char name[] = "Bright";
    fx.dispatch(effSetProgramName, 0, 0, name);
    EXPECT_EQ(text(fx, effGetProgramName, 0), "Bright");
    char indexed[64] = {};
    ASSERT_EQ(fx.dispatch(effGetProgramNameIndexed, 0, 0, indexed), 1);
    EXPECT_STREQ(indexed, "Bright");
    // There is one program, so index 1 is already outside and the call answers 0.
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 1, 0, indexed), 0);
    fx.set(5, 0.8f);
    fx.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(fx.get(5), 0.8f) << "with one program, choosing it keeps the values";
}

TEST(PelmEqEffect, negotiatesItsPrecisionThroughCake) {
    ScriptedHost host;
    struct CakeCase {
        float value;
        bool isDoubleBefore;
        // The byte the effect writes back says whether the width was taken, not which width is now
        // in use: switching back to 32 bits also stores 1.
        unsigned char stored;
        bool isDoubleAfter;
        const char* catches;
    };
    constexpr CakeCase kCases[] = {
        {64.0f, false, 1, true, "64 bits asked for"}, {64.4f, false, 1, true, "within half a bit"},
        {32.0f, true, 1, false, "back to 32"},        {48.0f, true, 0, true, "another width leaves it"},
        {48.0f, false, 0, false, "either way"},       {-64.0f, false, 0, false, "a negative width"},
    };
    for (const CakeCase& c : kCases) {
        SCOPED_TRACE(c.catches);
        Instance fx;
        // Sets the starting precision by the ordinary opcode, so a refused width can be seen to
        // leave either state as it was.
        fx.dispatch(effSetProcessPrecision, 0, c.isDoubleBefore ? 1 : 0);
        // A starting value that is neither 0 nor 1 makes a call that writes no answer fail the
        // comparison below.
        unsigned char answer = 0xAA;
        // The call returns 1 even for a width it refuses; only the stored byte and the precision
        // tell the two apart.
        EXPECT_EQ(fx.dispatch(effVendorSpecific, fourCharacters("Cake"), 0x7fff0002, &answer, c.value), 1);
        EXPECT_EQ(answer, c.stored);
        EXPECT_EQ(fx.effect->isDoublePrecision(), c.isDoubleAfter);
    }
    Instance fx;
    // A host that gives no place for the answer still switches, and nothing is written.
    EXPECT_EQ(fx.dispatch(effVendorSpecific, fourCharacters("Cake"), 0x7fff0002, nullptr, 64.0f), 1);
    EXPECT_TRUE(fx.effect->isDoublePrecision());
    EXPECT_EQ(fx.dispatch(effVendorSpecific, fourCharacters("Cake"), 0x7fff0001, nullptr, 64.0f), 0);
    EXPECT_EQ(fx.dispatch(effVendorSpecific, fourCharacters("stCA"), fourCharacters("Whee"), nullptr, 1.0f),
              0)
        << "no editor takes the wheel";
    // 0 and 1 are the precisions used above; 2 is refused and the double precision chosen earlier
    // stays.
    EXPECT_EQ(fx.dispatch(effSetProcessPrecision, 0, 2), 0);
    EXPECT_TRUE(fx.effect->isDoublePrecision());
}

TEST(PelmEqEffect, treatsEveryBufferAsDoublesOnceDoublePrecisionIsSet) {
    ScriptedHost host;
    Instance fx;
    fx.set(kInputGain, 1.0f); // x 10
    unsigned char answer = 0;
    fx.dispatch(effVendorSpecific, fourCharacters("Cake"), 0x7fff0002, &answer, 64.0f);
    // Both input channels read the same buffer. Its 256 doubles fill twice the bytes of 256
    // floats, so a block handled as floats would stop halfway through each output.
    std::vector<double> in(256, 0.01), left(256), right(256);
    double* ins[2] = {in.data(), in.data()};
    double* outs[2] = {left.data(), right.data()};
    // Through the float entry too: the precision, not the entry, says what the buffers hold.
    fx.record()->processReplacing(fx.record(), reinterpret_cast<float**>(ins),
                                  reinterpret_cast<float**>(outs), 256);
    // The last sample shows that the whole block was handled. The tolerance is finer than float
    // can hold, since 0.1f is already off by about 1.5e-9, so the arithmetic must stay in doubles
    // throughout.
    EXPECT_NEAR(left[255], 0.1, 1e-12);
    EXPECT_NEAR(right[0], 0.1, 1e-12);
    fx.dispatch(effVendorSpecific, fourCharacters("Cake"), 0x7fff0002, &answer, 32.0f);
    std::vector<float> floats(256, 0.01f), outFloats(256);
    float* floatIns[2] = {floats.data(), floats.data()};
    // Both outputs may share one buffer here because the two channels carry the same signal and
    // write equal samples.
    float* floatOuts[2] = {outFloats.data(), outFloats.data()};
    fx.record()->processReplacing(fx.record(), floatIns, floatOuts, 256);
    EXPECT_NEAR(outFloats[255], 0.1f, 1e-6f);
}

TEST(PelmEqEffect, sizesItsMeterRingsFromTheHostsLatencyAndShowsThePeakBeingHeard) {
    ScriptedHost host;
    {
        Instance fx;
        EXPECT_EQ(fx.effect->meterRingLength(PelmEffectBase::input), 1u);
        EXPECT_EQ(fx.effect->meterRingLength(PelmEffectBase::output), 1u);
        // -20 + 0.25 * 40 = -10 dB, an amplitude factor of 1 / sqrt(10), so 0.5 at the input reads
        // about 0.158 at the output meter.
        fx.set(kOutputGain, 0.25f); // -10 dB
        // 60 ms at 44.1 kHz is 2646 frames: every block of that length pushes.
        std::vector<float> loud(2646 * 2, 0.5f), soft(2646, 0.2f);
        fx.play(loud, loud, 2646);
        EXPECT_FLOAT_EQ(fx.effect->meterLevel(PelmEffectBase::input, 0), 0.5f);
        EXPECT_NEAR(fx.effect->meterLevel(PelmEffectBase::output, 1), 0.5f / std::sqrt(10.0f), 1e-6f);
        fx.play(soft, soft, 2646);
        EXPECT_FLOAT_EQ(fx.effect->meterLevel(PelmEffectBase::input, 1), 0.2f) << "the newest 60 ms only";
        EXPECT_FLOAT_EQ(fx.effect->meterLevel(PelmEffectBase::input, 7), 0.2f) << "past the last: channel 0";
        EXPECT_EQ(fx.effect->gainReduction(0), 1.0f);
        // A value of 0 switches the mains off, which suspends the effect.
        fx.dispatch(effMainsChanged, 0, 0);
        EXPECT_EQ(fx.effect->meterLevel(PelmEffectBase::output, 0), 0.0f) << "a suspend clears the meters";
    }
    // The first instance is gone by now, and the next is made with the new latency in place: 13230
    // frames / 2646 frames a push = 5 ring entries.
    host.setOutputLatency(13230); // 0.3 s: five pushes
    Instance fx;
    EXPECT_EQ(fx.effect->meterRingLength(PelmEffectBase::input), 5u);
    EXPECT_EQ(fx.effect->meterRingLength(PelmEffectBase::output), 5u);
}

TEST(PelmEqEffect, metersTheInputAfterItsInputGain) {
    ScriptedHost host;
    Instance fx;
    fx.set(kInputGain, 0.75f); // +10 dB
    std::vector<float> tone(2646 * 2, 0.05f);
    fx.play(tone, tone, 2646);
    // +10 dB multiplies by sqrt(10), so 0.05 reads about 0.158; a meter placed before the gain
    // would still read 0.05.
    EXPECT_NEAR(fx.effect->meterLevel(PelmEffectBase::input, 0), 0.05f * std::sqrt(10.0f), 1e-6f);
}

TEST(PelmEqEffect, movesAMeterPushToTheNextBlockWhileTheMeterLockIsHeld) {
    ScriptedHost host;
    vst2::testing::HostedEffect<MeterHoldingEffect> fx;
    // 60 ms at 44.1 kHz: every block of 2646 frames pushes.
    const auto playBlock = [&fx](float level) {
        std::vector<float> block(2646, level);
        fx.play(block, block, block.size());
    };
    // Gives the meter a known level first, so a push that did not happen can be told from one that
    // did.
    playBlock(0.5f);
    ASSERT_FLOAT_EQ(fx.effect->meterLevel(PelmEffectBase::input, 0), 0.5f);
    fx.effect->holdMeters();
    // A block that waited for the lock would never end while it is held.
    auto played = std::async(std::launch::async, [&] { playBlock(0.2f); });
    // The wait is bounded so that a block stuck on the lock becomes a failed check instead of a
    // hung test.
    const bool isPlayed = played.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Releasing comes before the wait and the ASSERT: a stuck block can then finish, and the test
    // can leave without the lock held or the thread still running.
    fx.effect->releaseMeters();
    played.wait();
    ASSERT_TRUE(isPlayed) << "the audio thread waited for the meter lock";
    EXPECT_FLOAT_EQ(fx.effect->meterLevel(PelmEffectBase::input, 0), 0.5f) << "that block pushed nothing";
    // This block peaks at 0.1, yet the meter must show 0.2, the larger peak kept from the block
    // that could not push.
    playBlock(0.1f);
    EXPECT_FLOAT_EQ(fx.effect->meterLevel(PelmEffectBase::input, 0), 0.2f)
        << "the next push carries its peak";
    // The peak starts afresh after a successful push, so the carried 0.2 does not linger and a
    // second block at 0.1 reads 0.1.
    playBlock(0.1f);
    EXPECT_FLOAT_EQ(fx.effect->meterLevel(PelmEffectBase::input, 0), 0.1f);
}

TEST(PelmEqEffect, tellsItsEditorOfEachParameterItTakesAndHandsItTheWheel) {
    ScriptedHost host;
    Instance fx;
    delete fx.effect->getEditor(); // the product's own editor gives way to the recording one
    auto* editor = new RecordingEditor(fx.effect);
    fx.set(3, 0.7f);
    fx.set(14, 0.2f);
    fx.set(kBypass, 1.0f);
    using Told = std::pair<VstInt32, float>;
    // Three sets were made, but the one at index 14 must be missing, and the other two must arrive
    // in order with their values unchanged.
    EXPECT_EQ(editor->told, (std::vector<Told>{{3, 0.7f}, {kBypass, 1.0f}}))
        << "an index outside the table is not";
    EXPECT_EQ(fx.dispatch(effVendorSpecific, fourCharacters("stCA"), fourCharacters("Whee"), nullptr, 2.0f),
              1);
    EXPECT_EQ(fx.dispatch(effVendorSpecific, fourCharacters("stCA"), fourCharacters("Whee"), nullptr, -1.0f),
              0)
        << "the answer is whether the editor used it";
    // Both distances arrived, so the 0 answered above came from the editor's refusal and not from
    // the effect holding the call back.
    EXPECT_EQ(editor->wheeled, (std::vector<float>{2.0f, -1.0f}));
    // The distance 2.0 is one the editor would accept, so the 0 here comes from the unknown code;
    // the unchanged count confirms that the editor was not asked.
    EXPECT_EQ(fx.dispatch(effVendorSpecific, fourCharacters("stCA"), fourCharacters("Whe?"), nullptr, 2.0f),
              0);
    EXPECT_EQ(editor->wheeled.size(), 2u);
}

} // namespace
