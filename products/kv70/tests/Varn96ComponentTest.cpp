/*
 * Runs the reverb component without a window against a host link that records the changes reported
 * to it. The fixture initializes the component, sets its rate and clears that record, so a test
 * sees just the changes it causes itself. Parameters are reached by name and compared as values,
 * as display text or as the engine receives them. Work left to the interface thread's timer
 * happens when a test calls tick(). The last two tests also involve background work: one waits for
 * a rendered impulse response, the other runs an audio and a display thread against the attaching
 * and detaching of analysers.
 */
#include "products/kv70/Varn96Component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "kv70/framework/component/HostLink.h"
#include "kv70/framework/component/tests/TestComponent.h"

namespace Zh::VARN96::COMP {
namespace {

using Qaln::COMP::ParameterBase;
using Qaln::COMP::testing::ByteReader;
using Qaln::COMP::testing::openWriter;
using Qaln::COMP::testing::RecordingHostLink;
using Qaln::COMP::testing::writtenBytes;
using Zh::Zbl::String;

// 65001 is the code page number of UTF-8, so the result can be compared with the literals in the
// tests.
std::string utf8(const String& text) {
    return String::toMultiByte(Zh::Zbl::StringRef(text.data(), static_cast<std::int32_t>(text.size())), 65001);
}

class Reverb : public ::testing::Test {
protected:
    // The record is cleared last, because initializing and setting the rate may already report
    // changes that a test would otherwise count as its own.
    void SetUp() override {
        ASSERT_TRUE(component.init({&host}));
        component.setSampleRate(44100.0f, 128);
        host.changes.clear();
    }
    void TearDown() override { component.exit(); }
    Varn96AU& audio() { return static_cast<Varn96AU&>(*component.audio()); }
    // Dereferences the search result at once, so the name must be one the component has.
    ParameterBase& parameter(const char* name) { return *audio().findParameter(String::fromUtf8(name)); }
    // Formats a normalized position without setting the parameter: "Mix" at 0.25 gives "25.0 %".
    std::string display(const char* name, float x) { return utf8(parameter(name).displayRoutine()(x)); }
    std::vector<std::string> published() {
        std::vector<std::string> names;
        for (ParameterBase* p : audio().hostVisibleParameters())
            names.push_back(utf8(p->name()));
        return names;
    }
    void tick() { audio().sendEvent(Zh::Rwo::kTimerEvent, nullptr); }

    // Declared before component so that it is destroyed after it; the component is initialized
    // with its address.
    RecordingHostLink host;
    Varn96 component;
};

TEST_F(Reverb, publishesFifteenParametersInTheTablesOrder) {
    const std::vector<std::string> expected = {"Predelay", "Depth", "Intensity", "Modulation", "Bass",
                                               "Mid", "Crossover", "Hi Cut", "Algorithm", "Rev Color",
                                               "Mix Mode", "Mix", "Input", "Output", "Quantization Noise"};
    EXPECT_EQ(published(), expected);
    // More parameters exist than are published: 24 against 15. The placeholder "-" is among those
    // the host does not see at first.
    EXPECT_EQ(audio().parameters().size(), 24u);
    EXPECT_EQ(parameter("Rev Color").hostIndex(), 9);
    // Bits in set must all be on and bits in clear all off. A bit in neither mask is left
    // unchecked, such as 0x40 for "Rev Color".
    struct Flags {
        const char* name;
        std::uint32_t set;
        std::uint32_t clear;
    };
    for (const Flags& f : {Flags{"Rev Color", 0x1 | 0x4 | 0x800, 0x10}, Flags{"Peak Left", 0x1 | 0x800, 0x4 | 0x40},
                           Flags{"Audio Analysis", 0x1 | 0x4, 0x40 | 0x800}, Flags{"Mix Mode", 0x1 | 0x4 | 0x40, 0x800},
                           Flags{"Audio Analysis Length", 0x4, 0x40 | 0x800 | 0x1}, Flags{"-", 0x800, 0x4 | 0x40}}) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(parameter(f.name).flags() & f.set, f.set);
        EXPECT_EQ(parameter(f.name).flags() & f.clear, 0u);
    }
    EXPECT_EQ(display("Modulation", parameter("Modulation").normalizedValue()), "Mode A");
    EXPECT_EQ(parameter("Audio Analysis Length").asInt(), 4);
    EXPECT_TRUE(parameter("Audio Analysis").asBool());
}

TEST_F(Reverb, displaysItsValuesAsTheTableSays) {
    struct Case {
        const char* name;
        float x;
        const char* text;
    };
    // Several rows sit at the edge of a choice: 0.5 still belongs to the lower one, so "Mix Mode"
    // is "Wet" at 0.5 and "Mix" at 0.51. "Crossover" falls as the position rises, from 10900 Hz at
    // 0.1 to 2000 Hz at 0.5.
    const Case kCases[] = {
        {"Predelay", 1.0f, "152.0 ms"},  {"Predelay", 0.5f, "88.0 ms"},      {"Depth", 1.0f, "71.0"},
        {"Intensity", 0.25f, "1.50"},    {"Modulation", 0.25f, "Mode B"},    {"Modulation", 0.75f, "Mode D"},
        {"Mid", 0.72f, "10.00 s"},       {"Bass", 1.0f, "70.00 s"},          {"Bass", 0.5f, "2.80 s"},
        {"Crossover", 0.5f, "2000.0 Hz"}, {"Crossover", 0.1f, "10900.0 Hz"}, {"Hi Cut", 1.0f, "10900.0 Hz"},
        {"Hi Cut", 0.1f, "100.0 Hz"},    {"Algorithm", 0.5f, "Small Hall"},  {"Algorithm", 0.7f, "Room"},
        {"Rev Color", 0.5f, "Dark"},     {"Rev Color", 0.6f, "Bright"},      {"Mix Mode", 0.5f, "Wet"},
        {"Mix Mode", 0.51f, "Mix"},      {"Mix", 0.25f, "25.0 %"},           {"Output", 0.1f, "-32.0 dB"},
        {"Output", 0.3f, "-6.0 dB"},     {"Input", 0.0f, "-Inf dB"},         {"Input", 0.5f, "0.0 dB"},
        {"Input", 1.0f, "10.0 dB"},      {"Quantization Noise", 0.49f, "off"}, {"Peak Left", 0.5f, "0.50"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(display(c.name, c.x), c.text) << c.name << " at " << c.x;
    // The predelay's text depends on the algorithm: the same 0.5 read "88.0 ms" in the table
    // above, so this change has to come after the loop.
    parameter("Algorithm").setInt(2);
    EXPECT_EQ(display("Predelay", 0.5f), "139.5 ms");
}

TEST_F(Reverb, theCurvesGiveNothingPastTheirEndButTheGainGoesOn) {
    // Just past the end at 1.0 these two curves give 0, while the gain goes on above the 10 dB it
    // has there.
    EXPECT_EQ(Display::decaySeconds(1.01f), 0.0f);
    EXPECT_EQ(Display::crossoverHz(1.01f), 0.0f);
    EXPECT_GT(Display::gainDb(1.1f), 10.0f);
    EXPECT_FLOAT_EQ(Display::decaySeconds(0.25f), 0.85f);
}

TEST_F(Reverb, bindsTheChoicesToTheEngine) {
    Front& front = *audio().dspFront();
    parameter("Algorithm").setInt(1);
    // The engine holds normalized values: choice 1 of 0 to 2 arrives as 1 / 2 = 0.5, and the
    // modulation's choice 2 of 0 to 3 as 2 / 3.
    EXPECT_NEAR(front.getParameter(0), 0.5f, 1e-3f);
    parameter("Modulation").setInt(2);
    EXPECT_NEAR(front.getParameter(8), 0.6666667f, 1e-3f);
    parameter("Quantization Noise").setBool(true);
    EXPECT_NEAR(front.getParameter(14), 1.0f, 1e-3f);
}

TEST_F(Reverb, swapsTheColourForItsPlaceholderOnTheNextTimerTick) {
    // Choosing algorithm 2 merely marks the swap as pending; the published list and the host stay
    // untouched until the timer event carries it out.
    parameter("Algorithm").setInt(2);
    EXPECT_TRUE(audio().isColourSwapPending());
    EXPECT_EQ(published()[9], "Rev Color") << "not before the tick";
    EXPECT_TRUE(host.changes.empty());
    tick();
    EXPECT_EQ(published()[9], "-");
    EXPECT_EQ(published().size(), 15u);
    // A single -1 is recorded for the swap, and the second tick below must add nothing to it.
    EXPECT_EQ(host.changes, std::vector<std::int32_t>{-1});
    tick();
    EXPECT_EQ(host.changes.size(), 1u) << "a tick without a pending swap changes nothing";
    parameter("Algorithm").setInt(0);
    tick();
    EXPECT_EQ(published()[9], "Rev Color");
}

TEST_F(Reverb, aPresetOnlyLoadLeavesTheSettingsThatAreNotRecalled) {
    Zh::Zbl::MemoryStream out;
    openWriter(out);
    // Saved before anything is changed, so the stream holds the starting values, among them a
    // depth of 0.5.
    audio().writeParameters(out, false);
    const std::vector<std::uint8_t> saved = writtenBytes(out);
    const char* kept[] = {"Mix Mode", "Quantization Noise", "Audio Analysis", "Audio Analysis Length"};
    parameter("Mix Mode").setFloat(1.0f);
    parameter("Quantization Noise").setBool(true);
    parameter("Audio Analysis").setBool(false);
    parameter("Audio Analysis Length").setInt(8);
    parameter("Depth").setFloat(0.9f);
    ByteReader in(saved);
    // With true as the second argument the load recalls the depth, from 0.9 back to 0.5, but
    // leaves the four settings in kept as they were set above.
    ASSERT_TRUE(audio().readParameters(in.get(), true));
    EXPECT_FLOAT_EQ(parameter("Depth").asFloat(), 0.5f) << "recalled";
    EXPECT_FLOAT_EQ(parameter(kept[0]).asFloat(), 1.0f);
    EXPECT_TRUE(parameter(kept[1]).asBool());
    EXPECT_FALSE(parameter(kept[2]).asBool());
    EXPECT_EQ(parameter(kept[3]).asInt(), 8);
}

TEST_F(Reverb, mirrorsTheSoundIntoTheImpulseResponse) {
    auto energyAfterOneSecond = [this](float decay) {
        parameter("Bass").setFloat(decay);
        parameter("Mid").setFloat(decay);
        tick(); // the interface thread's timer carries the sound into the analyser
        auto& analyzer = audio().impulseResponseAnalyzer();
        // Taken before the length is set, so the loop below waits for a render that finished later
        // and does not accept an older result. The deadline keeps a render that never comes from
        // hanging the test.
        const std::int32_t before = analyzer.renderCount();
        analyzer.setLength(2.0f);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((analyzer.renderCount() == before || analyzer.isBusy()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<float> result(static_cast<std::size_t>(analyzer.maximumLength()));
        analyzer.readResult(result.data());
        double energy = 0.0;
        // Samples 44100 to 88199 are the second second of the response at 44100 Hz, where a longer
        // decay leaves more energy.
        for (std::size_t i = 44100; i < 88200; ++i)
            energy += static_cast<double>(result[i]) * result[i];
        return energy;
    };
    const double shortTail = energyAfterOneSecond(0.3f);
    const double longTail = energyAfterOneSecond(0.7f);
    // Needed for the next check to mean anything: with a silent short tail, any sound at all would
    // exceed twice its energy.
    EXPECT_GT(shortTail, 0.0);
    EXPECT_GT(longTail, 2.0 * shortTail);
}

// The interface thread attaches and detaches the form's analyser, sets lengths, pauses and prepares again while
// blocks run and a display reads both analysers; a detached analyser is destroyed at once, which the audio
// thread must never feed.
TEST_F(Reverb, neverFeedsASpectrumAnalyserThatIsGone) {
    std::atomic<bool> done{false};
    std::thread audioThread([&] {
        std::vector<float> left(128, 0.1f), right(128, -0.1f);
        float* buffers[] = {left.data(), right.data()};
        while (!done) {
            // process() works in the buffers it is given, so the input is written again before
            // each block.
            std::fill(left.begin(), left.end(), 0.1f);
            std::fill(right.begin(), right.end(), -0.1f);
            audio().process(128, buffers);
        }
    });
    // The display reads whatever analyser is attached; the interface thread alone attaches and destroys.
    std::atomic<Qaln::COMP::RealtimeAudioSpectrumAnalyzer*> shown{nullptr};
    // Being atomic is not enough for shown: the display could have loaded the pointer just before
    // the analyser is destroyed. Holding the lock while reading makes the interface thread wait
    // until the display is done with it.
    std::mutex shownLock;
    std::thread display([&] {
        std::vector<float> spectrum(512);
        std::vector<float> response(static_cast<std::size_t>(audio().impulseResponseAnalyzer().maximumLength()));
        while (!done) {
            {
                std::lock_guard guard(shownLock);
                if (auto* analyzer = shown.load())
                    for (int n = analyzer->waitingCount(); n > 0 && analyzer->read(spectrum.data()); --n) {
                    }
            }
            if (audio().impulseResponseAnalyzer().hasNewResult()) audio().impulseResponseAnalyzer().readResult(response.data());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    auto& impulse = audio().impulseResponseAnalyzer();
    for (int i = 0; i < 20; ++i) {
        auto analyzer = std::make_unique<Qaln::COMP::RealtimeAudioSpectrumAnalyzer>();
        // Prepared in full before it is attached, because the audio thread may feed it from that
        // moment on.
        analyzer->prepare(2, 512, 4096, 8, false);
        analyzer->setHop(1024);
        audio().attachSpectrumAnalyzer(analyzer.get());
        shown = analyzer.get();
        impulse.setLength(i % 2 == 0 ? 1.0f : 2.0f);
        parameter("Depth").setFloat(0.05f * static_cast<float>(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        analyzer->pause(i % 3 == 0);
        impulse.pause(i % 4 == 1);
        // Happens at i = 4, 9, 14 and 19, with 44100 Hz for the even ones and 48000 Hz for the
        // odd.
        if (i % 5 == 4) impulse.prepare(i % 2 == 0 ? 44100.0f : 48000.0f, Varn96AU::kAnalysisRate, 1.0f, 16.0f, false, 5.0f);
        // The order is what keeps both threads off a destroyed analyser: first the audio lets go
        // of it, then shown is cleared under the lock, and the analyser is deleted last.
        audio().detachSpectrumAnalyzer();
        {
            std::lock_guard guard(shownLock);
            shown = nullptr;
        }
        analyzer.reset();
    }
    // Both loops end on this flag, so it must be set before the joins, which would otherwise wait
    // for ever.
    done = true;
    audioThread.join();
    display.join();
    EXPECT_EQ(audio().spectrumAnalyzer(), nullptr);
}

} // namespace
} // namespace Zh::VARN96::COMP
