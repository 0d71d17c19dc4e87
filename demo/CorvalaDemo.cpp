// The suite seen from a DAW. For each plug-in given, a bridging file (a copy of the loader template named
// after the plug-in) is placed beside it and loaded exactly as a DAW loads a plug-in, through
// "VSTPluginMain"; the demo prints the effect record the DAW sees and where the real plug-in runs. Then each
// product plug-in of the install plays a signal in the same scripted DAW, and a real Debian plug-in is bridged
// in both word sizes; each prints in one line what it did, measured from its output.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/BridgingFiles.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Process.h"
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using vst2::testing::LoadedPlugin;

namespace {

constexpr double kSampleRate = 48000.0;
constexpr VstInt32 kBlock = 512;
constexpr double kToneHz = 1000.0;
// Parameter names and display texts a plug-in writes are longer than the interface's 8 bytes.
constexpr std::size_t kHostTextBytes = 256;

std::string fourCharText(VstInt32 id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

std::string formatted(const char* format, auto... values) {
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

double rms(const std::vector<float>& samples, std::size_t from = 0) {
    return rms(samples, from, samples.size());
}

double peak(const std::vector<float>& samples, std::size_t from) {
    double highest = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        highest = std::max(highest, std::fabs(double{samples[i]}));
    return highest;
}

/** The loudest channel's level over `measure` (rms or peak) from frame `from`. */
double loudest(const std::vector<std::vector<float>>& channels, std::size_t from,
               double (*measure)(const std::vector<float>&, std::size_t)) {
    double level = 0;
    for (const auto& channel : channels)
        level = std::max(level, measure(channel, from));
    return level;
}

double decibels(double ratio) {
    return 20.0 * std::log10(ratio);
}

std::vector<float> sine(double amplitude, std::size_t frames) {
    std::vector<float> tone(frames);
    for (std::size_t i = 0; i < frames; ++i)
        tone[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * kToneHz * static_cast<double>(i) / kSampleRate));
    return tone;
}

// ---- A plug-in driven as a DAW drives one ---------------------------------------------------------------

std::string hostText(LoadedPlugin& plugin, VstInt32 opcode, int index) {
    std::vector<char> text(kHostTextBytes, '\0');
    plugin.dispatch(opcode, index, 0, text.data());
    return {text.data(), ::strnlen(text.data(), text.size())};
}

/** The index of the parameter the plug-in names so, as a DAW's parameter list finds it; -1 when none. */
int parameterNamed(LoadedPlugin& plugin, std::string_view name) {
    for (int i = 0; i < plugin.effect()->numParams; ++i)
        if (hostText(plugin, effGetParamName, i) == name) return i;
    return -1;
}

/** What the DAW shows of a parameter: its display text and, where the plug-in gives one apart, its unit. */
std::string shownValue(LoadedPlugin& plugin, int index) {
    const std::string label = hostText(plugin, effGetParamLabel, index);
    return hostText(plugin, effGetParamDisplay, index) + (label.empty() ? "" : " " + label);
}

/** A value typed into the DAW's field for a parameter; answers what the plug-in then shows. */
std::string typeValue(LoadedPlugin& plugin, int index, const char* typed) {
    std::string text = typed;
    plugin.dispatch(effString2Parameter, index, 0, text.data());
    return shownValue(plugin, index);
}

/** The host value (0..1) at which the parameter shows `target` (its display read as a number), found by
    halving as a DAW's slider would be moved: for a plug-in that reads no typed values. */
std::optional<float> seekShownNumber(LoadedPlugin& plugin, int index, double target) {
    const auto shownAt = [&](float value) {
        plugin.setParameter(index, value);
        return std::strtod(hostText(plugin, effGetParamDisplay, index).c_str(), nullptr);
    };
    float low = 0.0f, high = 1.0f;
    const bool rising = shownAt(high) > shownAt(low);
    for (int step = 0; step < 40; ++step) {
        const float middle = 0.5f * (low + high);
        if ((shownAt(middle) < target) == rising)
            low = middle;
        else
            high = middle;
    }
    // The display changes between low and high: the closer of the two.
    const double lowMiss = std::fabs(shownAt(low) - target);
    const float closer = std::fabs(shownAt(high) - target) <= lowMiss ? high : low;
    if (std::fabs(shownAt(closer) - target) > 0.01) return std::nullopt;
    return closer;
}

void startPlugin(LoadedPlugin& plugin) {
    plugin.dispatch(effOpen);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
    plugin.dispatch(effSetBlockSize, 0, kBlock);
    plugin.dispatch(effMainsChanged, 0, 1);
}

/** Plays `signal` on the plug-in's first two inputs (a side chain's inputs get silence) in blocks, as a DAW
    does; answers each output channel. */
std::vector<std::vector<float>> play(LoadedPlugin& plugin, const std::vector<float>& signal) {
    const auto inputCount = static_cast<std::size_t>(plugin.effect()->numInputs);
    const auto outputCount = static_cast<std::size_t>(plugin.effect()->numOutputs);
    std::vector<std::vector<float>> inputs(inputCount, std::vector<float>(kBlock));
    std::vector<std::vector<float>> outputs(outputCount, std::vector<float>(signal.size()));
    std::vector<float*> inputPointers(inputCount), outputPointers(outputCount);
    for (std::size_t i = 0; i < inputCount; ++i)
        inputPointers[i] = inputs[i].data();
    for (std::size_t at = 0; at < signal.size(); at += kBlock) {
        const std::size_t frames = std::min<std::size_t>(kBlock, signal.size() - at);
        for (std::size_t channel = 0; channel < inputCount && channel < 2; ++channel)
            std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(at), frames, inputs[channel].begin());
        for (std::size_t channel = 0; channel < outputCount; ++channel)
            outputPointers[channel] = outputs[channel].data() + at;
        plugin.processReplacing(inputPointers.data(), outputPointers.data(), static_cast<VstInt32>(frames));
    }
    return outputs;
}

/** What one entry printed, and whether what it measured is what it set out to show. */
struct Outcome {
    bool shown;
    std::string line;
};

// ---- The products of the tree: each plays in the DAW and answers its line --------------------------------

/** A +12 dB bell at 1 kHz set through the host's parameters; a 1 kHz sine's gain through it. */
Outcome playKelM(const fs::path& file) {
    LoadedPlugin plugin(file.string());
    if (plugin.effect() == nullptr) return {false, "Kel-M: does not load: " + plugin.error()};
    const int used = parameterNamed(plugin, "Band 1 Used");
    const int shape = parameterNamed(plugin, "Band 1 Shape");
    const int frequency = parameterNamed(plugin, "Band 1 Frequency");
    const int gain = parameterNamed(plugin, "Band 1 Gain");
    if (std::min({used, shape, frequency, gain}) < 0)
        return {false, "Kel-M: Band 1's parameters are not listed"};
    startPlugin(plugin);
    plugin.setParameter(used, 1.0f);
    const std::string band = typeValue(plugin, shape, "Bell") + ", " + typeValue(plugin, frequency, "1000") +
                             ", " + typeValue(plugin, gain, "12");
    constexpr double kAmplitude = 0.1;
    const std::vector<float> tone = sine(kAmplitude, static_cast<std::size_t>(kSampleRate));
    const auto outputs = play(plugin, tone);
    plugin.dispatch(effMainsChanged, 0, 0);
    // The second half: the band's filter has settled.
    const std::size_t settled = tone.size() / 2;
    const double inDb = decibels(rms(tone, settled));
    const double outDb = decibels(loudest(outputs, settled, rms));
    const double gainDb = outDb - inDb;
    return {
        std::fabs(gainDb - 12.0) < 0.05,
        formatted(
            "Kel-M: a +12 dB bell at 1 kHz measured at %+.2f dB (Band 1 set through the host's parameters "
            "to %s; a 1 kHz sine in at %.2f dB RMS, out at %.2f dB)",
            gainDb, band.c_str(), inDb, outDb)};
}

// A reverb's tail: measured over 50 ms from 1 s after a 10 ms noise burst.
constexpr auto kBurstFrames = static_cast<std::size_t>(kSampleRate / 100);
constexpr auto kTailFrom = kBurstFrames + static_cast<std::size_t>(kSampleRate);
constexpr auto kTailFrames = static_cast<std::size_t>(kSampleRate / 20);

/** A fixed noise burst, then silence up to the tail's end. */
std::vector<float> burstThenSilence() {
    std::vector<float> burst(kTailFrom + kTailFrames, 0.0f);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < kBurstFrames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        burst[i] = 0.5f * (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f);
    }
    return burst;
}

/** The tail's level over all channels against the burst's. */
double tailDecibels(const std::vector<std::vector<float>>& outputs, const std::vector<float>& burst) {
    double power = 0;
    for (const auto& channel : outputs)
        power += std::pow(rms(channel, kTailFrom), 2);
    return decibels(std::sqrt(power / static_cast<double>(outputs.size())) / rms(burst, 0, kBurstFrames));
}

/** The tail's level (over both channels, against the burst's) 1 s after a 10 ms burst, at two Space settings,
    each in a fresh instance. */
Outcome playKelN(const fs::path& file) {
    constexpr float kSpaces[] = {0.4f, 0.8f};
    const std::vector<float> burst = burstThenSilence();
    std::string line = "Kel-N:";
    std::vector<double> tails;
    for (const float space : kSpaces) {
        LoadedPlugin plugin(file.string());
        if (plugin.effect() == nullptr) return {false, "Kel-N: does not load: " + plugin.error()};
        const int index = parameterNamed(plugin, "Space");
        if (index < 0) return {false, "Kel-N: no parameter named Space"};
        startPlugin(plugin);
        plugin.setParameter(index, space);
        const std::string shown = shownValue(plugin, index);
        const auto outputs = play(plugin, burst);
        plugin.dispatch(effMainsChanged, 0, 0);
        const double tailDb = tailDecibels(outputs, burst);
        tails.push_back(tailDb);
        line += formatted("%s Space %.0f%% (%s): %.1f dB", tails.size() > 1 ? ";" : "", 100.0 * space,
                          shown.c_str(), tailDb);
        if (tails.size() == 1) line += " 1 s after a 10 ms burst";
    }
    return {std::isfinite(tails[0]) && std::isfinite(tails[1]) && tails[1] > tails[0], line};
}

/** The first frame from `from` on whose size passes a tenth of the channel's loudest from there; -1 none. */
long echoOnset(const std::vector<float>& channel, std::size_t from) {
    float loudest = 0.0f;
    for (std::size_t n = from; n < channel.size(); ++n)
        loudest = std::max(loudest, std::fabs(channel[n]));
    for (std::size_t n = from; n < channel.size(); ++n)
        if (loudest > 0.0f && std::fabs(channel[n]) > 0.1f * loudest) return static_cast<long>(n);
    return -1;
}

/** An impulse through the echo at Delay 100 ms (Repeat 0, Depth full, Line in), once its delay has settled:
    where the echo begins on each channel. */
Outcome playGullmoth(const fs::path& file) {
    constexpr double kDelayMs = 100.0;
    LoadedPlugin plugin(file.string());
    if (plugin.effect() == nullptr) return {false, "Gullmoth Reverb: does not load: " + plugin.error()};
    const int delay = parameterNamed(plugin, "Delay");
    const int repeat = parameterNamed(plugin, "Repeat");
    const int depth = parameterNamed(plugin, "Depth");
    const int input = parameterNamed(plugin, "Input");
    if (std::min({delay, repeat, depth, input}) < 0) return {false, "Gullmoth Reverb: its parameters are not listed"};
    startPlugin(plugin);
    plugin.setParameter(delay, static_cast<float>((kDelayMs - 4.0) / 146.0));
    plugin.setParameter(repeat, 0.0f);
    plugin.setParameter(depth, 1.0f);
    plugin.setParameter(input, 1.0f);
    const auto impulseAt = static_cast<std::size_t>(kSampleRate); // one second of silence first
    std::vector<float> signal(impulseAt + static_cast<std::size_t>(kSampleRate / 4), 0.0f);
    signal[impulseAt] = 1.0f;
    const auto outputs = play(plugin, signal);
    plugin.dispatch(effMainsChanged, 0, 0);
    // The dry impulse is gone a few frames after it: the echo is what comes from there.
    const std::size_t after = impulseAt + static_cast<std::size_t>(kSampleRate / 100);
    const long left = echoOnset(outputs[0], after);
    const long right = echoOnset(outputs[1], after);
    const double leftMs = 1000.0 * static_cast<double>(left - static_cast<long>(impulseAt)) / kSampleRate;
    const double rightMs = 1000.0 * static_cast<double>(right - static_cast<long>(impulseAt)) / kSampleRate;
    return {left > 0 && right > 0 && std::fabs(leftMs - kDelayMs) < 1.0 && std::fabs(rightMs - leftMs - 3.0) < 0.5,
            formatted("Gullmoth Reverb: Delay %.0f ms, echo measured at %.1f ms left, %.1f ms right", kDelayMs,
                      leftMs, rightMs)};
}

/** Band 3 of both channels at +12 dB and 1 kHz, set through the host's parameters; a 1 kHz sine's gain once
    the glide is over. */
Outcome playTessa(const fs::path& file) {
    LoadedPlugin plugin(file.string());
    if (plugin.effect() == nullptr) return {false, "Tessa-4: does not load: " + plugin.error()};
    const int on = parameterNamed(plugin, "On3");
    const int frequencies[] = {parameterNamed(plugin, "Freq3L"), parameterNamed(plugin, "Freq3R")};
    const int gains[] = {parameterNamed(plugin, "Gain3L"), parameterNamed(plugin, "Gain3R")};
    if (std::min({on, frequencies[0], frequencies[1], gains[0], gains[1]}) < 0)
        return {false, "Tessa-4: band 3's parameters are not listed"};
    startPlugin(plugin);
    for (int channel = 0; channel < 2; ++channel) {
        const auto frequency = seekShownNumber(plugin, frequencies[channel], 1000.0);
        const auto gain = seekShownNumber(plugin, gains[channel], 12.0);
        if (!frequency || !gain) return {false, "Tessa-4: band 3 does not show 1000 Hz and +12 dB"};
        plugin.setParameter(frequencies[channel], *frequency);
        plugin.setParameter(gains[channel], *gain);
    }
    plugin.setParameter(on, 1.0f);
    constexpr double kAmplitude = 0.1;
    const std::vector<float> tone = sine(kAmplitude, static_cast<std::size_t>(kSampleRate));
    const auto outputs = play(plugin, tone);
    plugin.dispatch(effMainsChanged, 0, 0);
    // The second half: the glide (10 time constants of 1/63 s) is long over.
    const std::size_t settled = tone.size() / 2;
    const double gainDb = decibels(loudest(outputs, settled, rms)) - decibels(rms(tone, settled));
    return {std::fabs(gainDb - 12.0) < 0.05,
            formatted("Tessa-4: band 3 at +12 dB and 1 kHz measured at %+.2f dB (%s, %s)", gainDb,
                      shownValue(plugin, gains[0]).c_str(), shownValue(plugin, frequencies[0]).c_str())};
}

/** "Source Angle" at -90 degrees, set through the host's parameter; a 1 kHz tone on the left input alone:
    how far the right output lies below the left. */
Outcome playLumVale(const fs::path& file) {
    LoadedPlugin plugin(file.string());
    if (plugin.effect() == nullptr) return {false, "Lum Vale: does not load: " + plugin.error()};
    const int angle = parameterNamed(plugin, "Source Angle");
    if (angle < 0) return {false, "Lum Vale: \"Source Angle\" is not listed"};
    startPlugin(plugin);
    const auto left90 = seekShownNumber(plugin, angle, -90.0);
    if (!left90) return {false, "Lum Vale: \"Source Angle\" does not show -90"};
    plugin.setParameter(angle, *left90);
    const std::vector<float> tone = sine(0.1, static_cast<std::size_t>(kSampleRate));
    std::vector<std::vector<float>> outputs(2, std::vector<float>(tone.size()));
    std::vector<float> left(kBlock), right(kBlock, 0.0f);
    for (std::size_t at = 0; at < tone.size(); at += kBlock) {
        const std::size_t frames = std::min<std::size_t>(kBlock, tone.size() - at);
        std::copy_n(tone.begin() + static_cast<std::ptrdiff_t>(at), frames, left.begin());
        float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {outputs[0].data() + at, outputs[1].data() + at};
        plugin.processReplacing(ins, outs, static_cast<VstInt32>(frames));
    }
    plugin.dispatch(effMainsChanged, 0, 0);
    const std::size_t settled = tone.size() / 2;
    const double belowDb = decibels(rms(outputs[0], settled)) - decibels(rms(outputs[1], settled));
    return {std::fabs(belowDb - 33.9) < 0.5,
            formatted("Lum Vale: Source Angle %s, a 1 kHz tone on the left input: the right output %.1f dB "
                      "below the left", shownValue(plugin, angle).c_str(), belowDb)};
}

/** The share of a channel's energy from `from` on that lies more than `widthHz` from the tone: a window of
    whole seconds puts each hertz in a bin of its own, and the bins beside the tone are summed. */
double energyAwayFromTone(const std::vector<float>& channel, std::size_t from, double widthHz) {
    const auto second = static_cast<std::size_t>(kSampleRate);
    const std::size_t frames = second * ((channel.size() - from) / second);
    double total = 0.0;
    for (std::size_t n = from; n < from + frames; ++n)
        total += static_cast<double>(channel[n]) * channel[n];
    double near = 0.0;
    const double seconds = static_cast<double>(frames) / kSampleRate;
    for (double hz = kToneHz - widthHz; hz <= kToneHz + widthHz + 1e-9; hz += 1.0 / seconds) {
        double re = 0.0, im = 0.0;
        for (std::size_t n = 0; n < frames; ++n) {
            const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / kSampleRate;
            re += channel[from + n] * std::cos(phase);
            im -= channel[from + n] * std::sin(phase);
        }
        near += 2.0 * (re * re + im * im) / static_cast<double>(frames);
    }
    return total > 0.0 ? 1.0 - near / total : 0.0;
}

/** The first factory program as it loads: a mono 1 kHz tone in, the crowd's two channels out; how alike the
    channels are and how much of the sound the crowd's shifts moved away from the tone. */
Outcome playDuskhall(const fs::path& file) {
    LoadedPlugin plugin(file.string());
    if (plugin.effect() == nullptr) return {false, "Duskhall: does not load: " + plugin.error()};
    startPlugin(plugin);
    char program[kHostTextBytes] = {};
    plugin.dispatch(effGetProgramName, 0, 0, program);
    const auto second = static_cast<std::size_t>(kSampleRate);
    const auto outputs = play(plugin, sine(0.25, 3 * second));
    plugin.dispatch(effMainsChanged, 0, 0);
    // The first second holds the program's fade-in and the members' delays filling.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t n = second; n < outputs[0].size(); ++n) {
        ab += static_cast<double>(outputs[0][n]) * outputs[1][n];
        aa += static_cast<double>(outputs[0][n]) * outputs[0][n];
        bb += static_cast<double>(outputs[1][n]) * outputs[1][n];
    }
    const double correlation = aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 1.0;
    const double away =
        std::min(energyAwayFromTone(outputs[0], second, 5.0), energyAwayFromTone(outputs[1], second, 5.0));
    return {correlation < 0.9 && away >= 0.2,
            formatted("Duskhall: \"%s\" turns a mono 1 kHz tone into two channels correlated at %.2f, "
                      "%.0f%% of the energy more than 5 Hz from 1 kHz",
                      program, correlation, 100.0 * away)};
}

/** A -6 dBFS tone driven 20 dB past full scale, with Maximize and Ceiling set through the host: the peak
    that comes out once the limiter has settled, and the latency it reports. */
Outcome playSorvan(const fs::path& file) {
    LoadedPlugin plugin(file.string());
    if (plugin.effect() == nullptr) return {false, "Sorvan Maximizer: does not load: " + plugin.error()};
    const int maximize = parameterNamed(plugin, "Maximize");
    const int ceiling = parameterNamed(plugin, "Ceiling");
    if (maximize < 0 || ceiling < 0) return {false, "Sorvan Maximizer: Maximize and Ceiling are not listed"};
    startPlugin(plugin);
    plugin.setParameter(maximize, 1.0f);
    plugin.setParameter(ceiling, 0.5f);
    const auto second = static_cast<std::size_t>(kSampleRate);
    const auto outputs = play(plugin, sine(std::pow(10.0, -6.0 / 20.0), 2 * second));
    plugin.dispatch(effMainsChanged, 0, 0);
    const double peakDb = decibels(loudest(outputs, second + second / 2, peak));
    return {std::fabs(peakDb + 10.0) < 0.2,
            formatted("Sorvan Maximizer: a -6 dBFS 1 kHz tone at Maximize %s and Ceiling %s peaks at %.2f dBFS, "
                      "%d samples of latency reported",
                      shownValue(plugin, maximize).c_str(), shownValue(plugin, ceiling).c_str(), peakDb,
                      static_cast<int>(plugin.effect()->initialDelay))};
}

/** The 1 kHz band at +12 dB set through the host, then the bypass on: a 1 kHz sine's gain each way. */
Outcome playPelm(const fs::path& file) {
    const std::string title = "Pelm V90 series EQ";
    LoadedPlugin plugin(file.string());
    if (plugin.effect() == nullptr) return {false, title + ": does not load: " + plugin.error()};
    const int band = parameterNamed(plugin, "1 kHz gain");
    const int bypass = parameterNamed(plugin, "bypass");
    if (band < 0 || bypass < 0) return {false, title + ": its 1 kHz band and bypass are not listed"};
    startPlugin(plugin);
    const auto lifted = seekShownNumber(plugin, band, 12.0);
    if (!lifted) return {false, title + ": its 1 kHz band does not show 12.00"};
    plugin.setParameter(band, *lifted);
    const std::vector<float> tone = sine(0.1, static_cast<std::size_t>(kSampleRate));
    // The second half: the bands' transients are over.
    const std::size_t settled = tone.size() / 2;
    const auto gainDb = [&] {
        return decibels(loudest(play(plugin, tone), settled, rms)) - decibels(rms(tone, settled));
    };
    const double liftedDb = gainDb();
    plugin.setParameter(bypass, 1.0f);
    const double bypassedDb = gainDb();
    plugin.dispatch(effMainsChanged, 0, 0);
    return {std::fabs(liftedDb - 12.0) < 0.05 && std::fabs(bypassedDb) < 0.001,
            formatted("%s: the 1 kHz band at %s lifts a 1 kHz tone by %+.2f dB; bypassed, the tone comes out "
                      "at %+.2f dB",
                      title.c_str(), shownValue(plugin, band).c_str(), liftedDb, bypassedDb)};
}

/** A 10 ms 1 kHz tone burst, fully wet ("Mix" 1, "Mix Mode" 0), with "Bass" and "Mid" at 0.1 and at 0.8 set
    through the host, each in a fresh instance: the tail's level 1 s after the burst. */
Outcome playKv70(const fs::path& file) {
    constexpr float kDecays[] = {0.1f, 0.8f};
    std::vector<float> burst = sine(0.25, kTailFrom + kTailFrames);
    std::fill(burst.begin() + static_cast<std::ptrdiff_t>(kBurstFrames), burst.end(), 0.0f);
    std::vector<double> tails;
    for (const float decay : kDecays) {
        LoadedPlugin plugin(file.string());
        if (plugin.effect() == nullptr) return {false, "KV 70: does not load: " + plugin.error()};
        const int mix = parameterNamed(plugin, "Mix");
        const int mode = parameterNamed(plugin, "Mix Mode");
        const int bass = parameterNamed(plugin, "Bass");
        const int mid = parameterNamed(plugin, "Mid");
        if (std::min({mix, mode, bass, mid}) < 0) return {false, "KV 70: Mix, Mix Mode, Bass or Mid is not listed"};
        startPlugin(plugin);
        plugin.setParameter(mix, 1.0f);
        plugin.setParameter(mode, 0.0f);
        plugin.setParameter(bass, decay);
        plugin.setParameter(mid, decay);
        const auto outputs = play(plugin, burst);
        plugin.dispatch(effMainsChanged, 0, 0);
        tails.push_back(tailDecibels(outputs, burst));
    }
    return {std::isfinite(tails[0]) && std::isfinite(tails[1]) && tails[1] > tails[0],
            formatted("KV 70: a 10 ms 1 kHz tone burst at 48 kHz, fully wet, leaves a tail of %.1f dB 1 s later "
                      "with Bass and Mid at 0.1 and %.1f dB at 0.8",
                      tails[0], tails[1])};
}

/** A product plug-in of the install, by its VST 2 file. Each later product adds its entry. */
struct ProductEntry {
    const char* file;
    Outcome (*play)(const fs::path& file);
};

// Beside each entry, the product's folder under products/.
constexpr ProductEntry kProducts[] = {
    {"Kel-M.so", playKelM},              // kel-m
    {"Kel-N.so", playKelN},              // kel-n
    {"GullmothReverb.so", playGullmoth}, // gullmoth
    {"Duskhall.so", playDuskhall},       // duskhall
    {"PelmV90SeriesEQ.so", playPelm},    // pelm-eq
    {"SorvanMaximizer.so", playSorvan},  // sorvan
    {"Tessa-4.so", playTessa},           // tessa-4
    {"Lum-Vale.so", playLumVale},        // lum-vale
    {"KV70.so", playKv70},               // kv70
};

// ---- Bridging ---------------------------------------------------------------------------------------------

const char* loaderDigits() {
    return sizeof(void*) == 8 ? "64" : "32";
}

/** The loader template copied as `stem`'s bridging file into `folder`; answers its path. */
fs::path placeBridgingFile(const fs::path& install, const fs::path& folder, const std::string& stem) {
    const fs::path bridgingFile = folder / (stem + "." + loaderDigits() + ".so");
    fs::copy_file(install / (std::string("plugin_name.") + loaderDigits() + ".so"), bridgingFile,
                  fs::copy_options::overwrite_existing);
    return bridgingFile;
}

/** Which program of the auxiliary host runs the real plug-in of a bridged effect, from its shared block. */
std::string hostProgramOf(AEffect* effect) {
    bridge::RkSharedMemory memory;
    if (!memory.open(bridge::blockName(platform::currentProcessId(), effect->object), bridge::block::kSize))
        return "?";
    const bridge::SharedPluginBlock block(memory.data());
    return fs::path(platform::executableOf(block.get(bridge::block::kHostProcessId))).filename().string();
}

/** A 1 kHz tone through the bridged plug-in with its gain parameter at 0.25 (gain 0.5, -6.02 dB). */
bool processSignal(AEffect* effect) {
    constexpr VstInt32 kFrames = 480;
    constexpr int kBlocks = 10;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->setParameter(effect, 0, 0.25f);
    char display[64] = {};
    effect->dispatcher(effect, effGetParamDisplay, 0, 0, display, 0.0f);
    std::vector<float> inLeft(kFrames), inRight(kFrames), outLeft(kFrames), outRight(kFrames);
    std::vector<float> allIn, allOut;
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b) {
        for (VstInt32 i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(b * kFrames + i) / 48000.0;
            inLeft[static_cast<std::size_t>(i)] = inRight[static_cast<std::size_t>(i)] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * t));
        }
        effect->processReplacing(effect, inputs, outputs, kFrames);
        allIn.insert(allIn.end(), inLeft.begin(), inLeft.end());
        allOut.insert(allOut.end(), outLeft.begin(), outLeft.end());
    }
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    const double gainDb = 20.0 * std::log10(rms(allOut) / rms(allIn));
    std::printf(
        "  processed %d blocks of %d frames (1 kHz tone) in %.2f ms: gain parameter \"%s\", input RMS %.4f, "
        "output RMS %.4f, gain %.2f dB\n",
        kBlocks, kFrames, elapsed, display, rms(allIn), rms(allOut), gainDb);
    return std::fabs(gainDb + 6.0206) < 0.01;
}

bool bridgePlugin(const fs::path& install, const fs::path& plugin, const fs::path& workFolder) {
    const fs::path pluginCopy = workFolder / plugin.filename();
    fs::copy_file(plugin, pluginCopy, fs::copy_options::overwrite_existing);
    const fs::path bridgingFile = placeBridgingFile(install, workFolder, pluginCopy.stem().string());

    std::printf("\nDAW loads %s\n", bridgingFile.c_str());
    LoadedPlugin loaded(bridgingFile.string());
    AEffect* effect = loaded.effect();
    if (effect == nullptr) {
        std::printf("  no effect: %s\n", loaded.error().c_str());
        return false;
    }
    std::printf("  effect record: magic '%s', unique ID '%s', version %d, flags 0x%X\n",
                fourCharText(effect->magic).c_str(), fourCharText(effect->uniqueID).c_str(), effect->version,
                static_cast<unsigned>(effect->flags));
    std::printf("                 %d inputs, %d outputs, %d parameters, %d programs, initial delay %d\n",
                effect->numInputs, effect->numOutputs, effect->numParams, effect->numPrograms,
                effect->initialDelay);

    bridge::RkSharedMemory memory;
    if (memory.open(bridge::blockName(platform::currentProcessId(), effect->object), bridge::block::kSize)) {
        const bridge::SharedPluginBlock block(memory.data());
        using namespace bridge::block;
        const int host = block.get(kHostProcessId);
        std::printf("  shared block \"%s\": real plug-in %s (%d-bit), loaded %d\n", block.text(kName).c_str(),
                    block.text(kPluginPath).c_str(), block.get(kPluginWordSize), block.get(kLoaded));
        std::printf("  real plug-in \"%s\" by \"%s\" runs in process %d: %s\n",
                    block.text(kEffectName).c_str(), block.text(kPluginVendor).c_str(), host,
                    platform::executableOf(host).c_str());
    }
    return processSignal(effect);
}

// ---- A real Debian plug-in, bridged in both word sizes ----------------------------------------------------

/** LSP's stereo limiter of one word size: where its package put it, and what to say when it is not there. */
struct DebianPlugin {
    int wordSize;
    fs::path file;
    const char* whereFrom;
};

constexpr std::int64_t kTmpfsMagic = 0x01021994;

/** Whether i386 programs here run under the user-mode emulator that scripts/install-deps.sh registers. */
bool i386RunsEmulated() {
    std::ifstream rule("/proc/sys/fs/binfmt_misc/qemu-i386");
    std::string state;
    return std::getline(rule, state) && state == "enabled";
}

bool onMemoryFileSystem(const fs::path& path) {
    struct statfs about {};
    return ::statfs(path.c_str(), &about) == 0 && static_cast<std::int64_t>(about.f_type) == kTmpfsMagic;
}

/** Why the plug-in cannot be bridged here, or nothing. */
std::optional<std::string> reasonToSkip(const fs::path& install, const DebianPlugin& plugin) {
    if (plugin.file.empty()) return std::string("no folder of its build was given (--lsp32)");
    if (!fs::is_regular_file(plugin.file))
        return plugin.file.string() + " is not there (" + plugin.whereFrom + ")";
    const char* host = plugin.wordSize == 64 ? "kestrun64" : "kestrun";
    if (!fs::exists(install / host))
        return std::string("the install holds no ") + std::to_string(plugin.wordSize) +
               "-bit auxiliary host (" + host + ")";
    // The i386 build lists its own folder to find its core library, which the emulator fails to do on ext4.
    if (plugin.wordSize == 32 && i386RunsEmulated() && !onMemoryFileSystem(plugin.file.parent_path()))
        return "32-bit programs run under user-mode emulation here, where the i386 build cannot list its own "
               "folder to find its core library";
    return std::nullopt;
}

/** The limiter at a -12 dB threshold (its output gain boost and automatic level regulation off), bridged
    from the 64-bit DAW through a bridging file and its text in a folder of the demo's own; a sine peaking at
    -6 dBFS through it. */
Outcome bridgeDebianPlugin(const fs::path& install, const fs::path& work, const DebianPlugin& debian) {
    const std::string title =
        formatted("LSP Limiter Stereo (Debian's lsp-plugins-vst, %d-bit)", debian.wordSize);
    if (const auto reason = reasonToSkip(install, debian)) return {true, title + ": skipped: " + *reason};
    const fs::path folder = work / formatted("lsp-%d", debian.wordSize);
    fs::create_directories(folder);
    const fs::path bridgingFile = placeBridgingFile(install, folder, debian.file.stem().string());
    fs::path text = bridgingFile;
    std::ofstream(text.replace_extension(".txt")) << '"' << debian.file.string() << "\"\n";

    LoadedPlugin plugin(bridgingFile.string());
    if (plugin.effect() == nullptr) return {false, title + ": the bridge refused it: " + plugin.error()};
    const int threshold = parameterNamed(plugin, "th");
    const int boost = parameterNamed(plugin, "boost");
    const int regulation = parameterNamed(plugin, "alr");
    if (std::min({threshold, boost, regulation}) < 0)
        return {false, title + ": no parameters named th, boost and alr"};
    startPlugin(plugin);
    plugin.setParameter(boost, 0.0f);
    plugin.setParameter(regulation, 0.0f);
    if (!seekShownNumber(plugin, threshold, -12.0))
        return {false, title + ": its threshold does not reach -12 dB"};
    constexpr double kAmplitude = 0.5;
    const std::vector<float> tone = sine(kAmplitude, static_cast<std::size_t>(kSampleRate / 2));
    const auto outputs = play(plugin, tone);
    plugin.dispatch(effMainsChanged, 0, 0);
    // The second half: past the limiter's look-ahead and attack.
    const std::size_t settled = tone.size() / 2;
    const double inDb = decibels(peak(tone, settled));
    const double outDb = decibels(loudest(outputs, settled, peak));
    return {
        std::fabs(outDb + 12.0) < 0.5,
        formatted("%s, bridged into %s: threshold %s; a 1 kHz sine peaking at %.1f dBFS in, at %.1f dBFS out",
                  title.c_str(), hostProgramOf(plugin.effect()).c_str(),
                  shownValue(plugin, threshold).c_str(), inDb, outDb)};
}

int usage() {
    std::fputs(
        "usage: corvala-demo [--products FOLDER] [--lsp32 FOLDER] <install folder> <plug-in.so>...\n"
        "  --products  the product plug-ins' VST 2 files (default: <install folder>/lib/vst)\n"
        "  --lsp32     the i386 build of lsp-plugins-vst (default: none, the 32-bit line is skipped)\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> products;
    fs::path lsp32;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--products" && i + 1 < argc) {
            products = fs::absolute(argv[++i]);
        } else if (argument == "--lsp32" && i + 1 < argc) {
            lsp32 = fs::absolute(argv[++i]).lexically_normal();
        } else if (argument.starts_with("--")) {
            return usage();
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() < 2) return usage();
    const fs::path install = fs::absolute(positional[0]).lexically_normal();
    products = products ? products->lexically_normal() : install / "lib" / "vst";
    const fs::path work = fs::absolute("demo-plugins");
    fs::create_directories(work);

    // What the installer leaves behind: the install's bridge library in the settings store.
    auto key = platform::SettingsKey::create(platform::Hive::machine, bridge::kInstallRegistryKey);
    if (!key || !key->writeText(bridge::installRegistryValueName(),
                                (install / bridge::bridgeLibraryFileName()).string())) {
        std::fputs("cannot register the install in the settings store\n", stderr);
        return 1;
    }

    vst2::testing::ScriptedHost host;
    host.setProductString("Corvala demo DAW");
    host.setSampleRate(static_cast<VstIntPtr>(kSampleRate));
    host.setBlockSize(kBlock);
    bool allShown = true;
    for (std::size_t i = 1; i < positional.size(); ++i)
        allShown = bridgePlugin(install, fs::absolute(positional[i]), work) && allShown;
    std::puts(allShown ? "\nall plug-ins bridged; closed again" : "\nsome plug-ins could not be bridged");

    std::printf("\nThe suite's effects, played in the DAW (%s):\n", products->c_str());
    std::fflush(stdout);
    for (const ProductEntry& product : kProducts) {
        const fs::path file = *products / product.file;
        const Outcome outcome =
            fs::is_regular_file(file) ? product.play(file) : Outcome{false, file.string() + ": not there"};
        std::printf("  %s\n", outcome.line.c_str());
        std::fflush(stdout);
        allShown = outcome.shown && allShown;
    }

    std::puts("\nA real Debian plug-in, bridged in both word sizes:");
    std::fflush(stdout);
    const DebianPlugin debianPlugins[] = {
        {64, "/usr/lib/vst/lsp-plugins/limiter-stereo.so",
         "Debian's package lsp-plugins-vst is not installed"},
        {32, lsp32.empty() ? fs::path() : lsp32 / "limiter-stereo.so",
         "scripts/install-deps.sh unpacks the package's i386 build where it can be downloaded"},
    };
    for (const DebianPlugin& debian : debianPlugins) {
        const Outcome outcome = bridgeDebianPlugin(install, work, debian);
        std::printf("  %s\n", outcome.line.c_str());
        std::fflush(stdout);
        allShown = outcome.shown && allShown;
    }
    return allShown ? 0 : 1;
}
