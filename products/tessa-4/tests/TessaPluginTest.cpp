/*
 * Drives the plug-in as a host would, through its dispatcher, parameter calls and audio calls, and
 * checks what comes back. The first test loads the built shared library from disk; the other tests
 * that need an effect create one inside the test program. Wherever an effect is created, the
 * scripted host is declared before it, so it exists first and is destroyed last. Settings root,
 * numeric locale and floating-point control word belong to the process or thread, so the tests
 * that change them put a usual state back before they end.
 */
#include "products/tessa-4/tests/TessaTesting.h"

#include "platform/settings/SettingsStore.h"
#include "platform/vst2/testing/LoadedPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <xmmintrin.h>

#include <filesystem>
#include <limits>
#include <string>

namespace {

using namespace tessa4;
// Hosts hand bigger buffers than the 8 bytes of the old ABI: the design's names and texts are longer.
constexpr int kTextCapacity = 64;
using tessa4::testing::Instance;
using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

// The buffer starts as "untouched", so a call that writes nothing cannot pass for one that writes
// an empty string.
std::string display(Instance& fx, int index) {
    char text[kTextCapacity] = "untouched";
    fx.dispatch(effGetParamDisplay, index, 0, text);
    return text;
}

std::string name(Instance& fx, int index) {
    char text[kTextCapacity] = "untouched";
    fx.dispatch(effGetParamName, index, 0, text);
    return text;
}

TEST(APlugin, presentsItsIdentityFromTheFile) {
    ScriptedHost host;
    LoadedPlugin plugin(TESSA4_PLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    AEffect* e = plugin.effect();
    EXPECT_EQ(e->uniqueID, APlugin::kUniqueId);
    // The literal pins the number itself: hosts find a plug-in in saved projects by it, so
    // changing the constant must fail here.
    EXPECT_EQ(e->uniqueID, 0x74313332);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 10);
    EXPECT_EQ(e->numParams, 52);
    EXPECT_EQ(e->initialDelay, 0);
    // Four flags are picked out and two expected, so the synth and program-chunk flags must be
    // clear; other flags are not looked at.
    EXPECT_EQ(e->flags & (effFlagsHasEditor | effFlagsCanReplacing | effFlagsIsSynth | effFlagsProgramChunks),
              effFlagsHasEditor | effFlagsCanReplacing);
    char text[kVstMaxVendorStrLen] = {};
    plugin.dispatch(effGetVendorString, 0, 0, text);
    EXPECT_STREQ(text, "Vostrand Audio");
    plugin.dispatch(effGetEffectName, 0, 0, text);
    EXPECT_STREQ(text, "Tessa-4");
    plugin.dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "Full Reset");
    EXPECT_EQ(plugin.getParameter(0), 0.5f);
    char ask[] = "receiveVstEvents";
    // In VST2, -1 is a definite no, while 0 would mean "don't know".
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, ask), -1);
    EXPECT_EQ(plugin.dispatch(effGetVu), 0);
    VstPinProperties pin{};
    EXPECT_EQ(plugin.dispatch(effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, " 2");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    // Outputs are numbered 0 and 1, so 2 is the first index refused. Input pins answer 0 even for
    // index 0, although two inputs exist.
    EXPECT_EQ(plugin.dispatch(effGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(plugin.dispatch(effGetInputProperties, 0, 0, &pin), 0);

    // "main" alone leaves the library, bound to the library's own definition.
    void* library = dlopen(TESSA4_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the library is already in memory, so this is the copy
    // loaded above. It still adds a reference, which dlclose gives back.
    ASSERT_NE(library, nullptr);
    EXPECT_NE(dlsym(library, "main"), nullptr);
    EXPECT_EQ(dlsym(library, "VSTPluginMain"), nullptr);
    Dl_info where{};
    // The test program has a main of its own; dladdr tells which file the found address lies in.
    ASSERT_NE(dladdr(dlsym(library, "main"), &where), 0);
    EXPECT_EQ(std::filesystem::path(where.dli_fname).filename(), "Tessa-4.so");
    dlclose(library);
}

TEST(APlugin, ignoresEveryParameterIndexOutsideItsTable) {
    ScriptedHost host;
    Instance fx;
    // 51 is the last valid index, the slot that a write to 52 or 60 would hit if indices were
    // clamped.
    const float before51 = fx.get(51);
    for (const int index : {52, 60, -1, -20, 1000}) {
        SCOPED_TRACE(index);
        fx.set(index, 0.2f);
        EXPECT_EQ(fx.get(index), 0.0f);
        EXPECT_EQ(display(fx, index), "");
        EXPECT_EQ(name(fx, index), "");
    }
    EXPECT_EQ(fx.get(51), before51) << "setParameter(60, 0.2) changes nothing";
    // Nothing valid was written, so a new instance must still hold program 0 throughout; this
    // catches an index that wrapped into another slot.
    for (int i = 0; i < kParameterCount; ++i)
        EXPECT_EQ(fx.get(i), factoryValue(0, i)) << i;
}

TEST(APlugin, clampsValuesAndTakesANumberThatIsNotOneAsZero) {
    struct Case {
        float written, stored;
        const char* catches;
    };
    // NaN needs its own case because its comparisons are false, so a clamp built only on less-than
    // and greater-than can let it through.
    const Case cases[] = {
        {1.7f, 1.0f, "above the range"},
        {-0.3f, 0.0f, "below the range"},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, "not a number"},
        {std::numeric_limits<float>::infinity(), 1.0f, "infinity"},
        {0.25f, 0.25f, "inside"},
    };
    ScriptedHost host;
    Instance fx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        fx.set(3, c.written);
        EXPECT_EQ(fx.get(3), c.stored);
    }
}

TEST(APlugin, showsValuesInUnitsWithFiveCharactersAndTheSlopeAndTypeNames) {
    struct Case {
        int index;
        float value;
        const char* shown;
    };
    // Numbers fill five characters, sign and point included: "-3.50", "1000." with its point kept,
    // "20000" with no room for one. The slope texts fit (1 - value) * 4 rounded to a step counted
    // down from 48dB/Oct: 0.6 gives 1.6, step 2, "12dB/Oct"; 0 gives step 4, "OFF".
    const Case cases[] = {
        {kGain1, normalisedGain(-3.5), "-3.50 dB"},
        {kGainOut + kChannelParameters, 0.5f, "0.000 dB"},
        {kFreqLowCut, 1.0f, "1000. Hz"},
        {kFreqHighCut, 1.0f, "20000 Hz"},
        {kFreqHighCut + kChannelParameters, 0.0f, "1000. Hz"},
        {kFreq1, 0.0f, "20.00 Hz"},
        {kQ1, 0.5f, "3.162"},
        {kQLowCut, 1.0f, "2.000"},
        {kEqType, 0.33f, "Type3"},
        {kEqType, 1.0f, "Type1"},
        {kEqType, 0.0f, "Type4"},
        {kHighSlope, 0.0f, "OFF"},
        {kLowSlope, 0.25f, "6dB/Oct"},
        {kLowSlope, 0.6f, "12dB/Oct"},
        {kLowSlope, 0.875f, "48dB/Oct"}, // round(0.5) is 0: halves go to the even neighbour
        {kLowSlope, 0.75f, "24dB/Oct"},
        {kOn1, 1.0f, ""},
        {kReserved2, 1.0f, ""},
    };
    ScriptedHost host;
    Instance fx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fx.set(c.index, c.value);
        EXPECT_EQ(display(fx, c.index), c.shown);
    }
    // The same 0.5 read "3.162" in the table; switching kLowShelf on changes the text without
    // changing the stored value.
    fx.set(kQ1, 0.5f);
    fx.set(kLowShelf, 1.0f);
    EXPECT_EQ(display(fx, kQ1), "0.379") << "the shelf's slope while the shelf is on";
    EXPECT_EQ(name(fx, kFreqHighCut + kChannelParameters), "FHighCutR");
    EXPECT_EQ(name(fx, kEqType), "EQType");
    char label[kVstMaxParamStrLen] = "x";
    fx.dispatch(effGetParamLabel, 0, 0, label);
    // The units already stand in the display text, so the label must be written as empty,
    // replacing the "x".
    EXPECT_STREQ(label, "");
}

TEST(APlugin, writesNumbersWithAPointWhateverTheProcessLocale) {
    ScriptedHost host;
    Instance fx;
    // German writes a decimal comma, so formatting that followed the locale would give "-3,50 dB".
    // setlocale returns null where that locale is not installed, and the test then runs under "C".
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::setlocale(LC_NUMERIC, "C");
    fx.set(kGain1, normalisedGain(-3.5));
    EXPECT_EQ(display(fx, kGain1), "-3.50 dB");
    std::setlocale(LC_NUMERIC, "C");
}

TEST(APlugin, selectsAndNamesItsTenPrograms) {
    ScriptedHost host;
    Instance fx;
    char text[kVstMaxProgNameLen] = {};
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 4, 0, text), 1);
    // 0xB4 is a single byte, not valid UTF-8 by itself; the escape ends there because n is no hex
    // digit.
    EXPECT_STREQ(text, "Old\xB4n analog");
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, 10, 0, text), 0);
    EXPECT_EQ(fx.dispatch(effGetProgramNameIndexed, -1, 0, text), 0);
    fx.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(fx.dispatch(effGetProgram), 1);
    const float fatness[] = {0.63f, 0.4f, 0.5f, 0.5f, 0.6f, 0.5f, 0.18f, 0.32f, 0.68f, 0.5f, 0.5f, 0.78f, 0.5f,
                             0.14f, 1.0f, 0.71f, 0.5f, 0.51f, 1.0f, 0.14f};
    // The table has 20 entries, so kChannelParameters must not exceed 20. Both channels are
    // compared exactly, without tolerance.
    for (int k = 0; k < kChannelParameters; ++k) {
        EXPECT_EQ(fx.get(k), fatness[k]) << k;
        EXPECT_EQ(fx.get(k + kChannelParameters), fatness[k]) << k;
    }
    EXPECT_EQ(display(fx, kLowSlope), "48dB/Oct");
    EXPECT_EQ(display(fx, kEqType), "Type4");
    for (int p = 0; p < kProgramCount; ++p)
        for (int k = 0; k < kChannelParameters; ++k)
            EXPECT_EQ(factoryValue(p, k), factoryValue(p, k + kChannelParameters)) << "programs are symmetric";
    fx.dispatch(effSetProgram, 0, 12);
    EXPECT_EQ(fx.dispatch(effGetProgram), 1) << "an index outside 0..9 is ignored";
    char longName[] = "A name of more than fifty-one characters, which is cut there.";
    fx.dispatch(effSetProgramName, 0, 0, longName);
    fx.dispatch(effGetProgramName, 0, 0, text);
    // Two cuts apply: 51 characters when the name is stored, then the host's buffer size less the
    // terminator when it is read. The shorter one decides.
    EXPECT_EQ(std::string(text), std::string(longName).substr(0, 51).substr(0, kVstMaxProgNameLen - 1));
}

TEST(APlugin, readsTheManualPathFromTheMachineHive) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessa4-settings-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    platform::setSettingsRootForTesting(root.string());
    EXPECT_EQ(APlugin::manualPath(), "") << "no key";
    auto key = platform::SettingsKey::create(platform::Hive::machine, "Software\\Vostrand Audio\\Tessa-4");
    ASSERT_TRUE(key);
    EXPECT_EQ(APlugin::manualPath(), "") << "no value";
    ASSERT_TRUE(key->writeText("Manual", "/opt/vostrand/Tessa-4 Manual.pdf"));
    // The earlier calls returned an empty path, so the answer must be looked up anew, not
    // remembered from the first call.
    EXPECT_EQ(APlugin::manualPath(), "/opt/vostrand/Tessa-4 Manual.pdf");
    platform::setSettingsRootForTesting(std::nullopt);
    std::filesystem::remove_all(root);
}

TEST(APlugin, masksEveryExceptionInsideItsCallsAndGivesTheHostItsControlWordBack) {
    ScriptedHost host;
    Instance fx;
    fx.set(kOn1 + 2, 1.0f);
    const std::vector<float> in = tessa4::testing::sine(1000.0, 44100.0, 256);
    std::vector<float> left(256), right(256);
    float* ins[2] = {const_cast<float*>(in.data()), const_cast<float*>(in.data())};
    float* outs[2] = {left.data(), right.data()};
    // The host unmasks every exception: arithmetic that is inexact everywhere would trap at once unless the
    // plug-in masks them for its own calls.
    const unsigned hostCsr = (_mm_getcsr() & ~0x1F80u) | 0x0040u; // and denormals-are-zero, to see it back
    _mm_setcsr(hostCsr);
    fx.record()->processReplacing(fx.record(), ins, outs, 256);
    // VST2's process adds to the output buffers where processReplacing overwrites them, so
    // replacing goes first and gives process defined contents to add to.
    fx.record()->process(fx.record(), ins, outs, 256);
    fx.record()->setParameter(fx.record(), kGain1, 0.7f);
    char text[kVstMaxParamStrLen];
    fx.dispatch(effGetParamDisplay, kQ1, 0, text);
    const unsigned after = _mm_getcsr();
    // 0x1F80 masks all six exceptions again. It must come before the checks, since the inexact
    // arithmetic in rms would otherwise trap.
    _mm_setcsr(0x1F80);
    // The low six bits are sticky status flags that arithmetic may raise, so they are left out;
    // masks, rounding and denormal bits must match.
    EXPECT_EQ(after & ~0x3Fu, hostCsr & ~0x3Fu) << "the host's control word is back";
    // A level above 0.1 shows that audio was really computed under the unmasked word, not skipped.
    EXPECT_GT(tessa4::testing::rms(left, 0, 256), 0.1);
}

} // namespace
