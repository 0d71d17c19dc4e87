// MidiTestPlugin.so: the second plug-in that bridge tests load as a real one, unlike TestPlugin in every
// way a bridge must carry: 2 inputs and 6 outputs, an initial delay of 64 frames, MIDI in and out, both
// precisions, parameter texts longer than the SDK's 8 characters.
// Output c is input (c % 2) scaled by (c + 1) / 8, so every channel is told apart. Each MIDI event it
// receives is sent back to its host during the next processing call, one octave up, at the same frame.
// vendorSpecific with lArg 'TsEv' answers the number of MIDI events received so far; with lArg 'TsEl' it
// answers how many events the last list it received held and, when lArg2 indexes one of them, copies that
// event record as it came into ptrArg (a VstMidiEvent). Its two parameters only keep their values.
// Environment switches read at VSTPluginMain:
//   MIDITESTPLUGIN_SLOW_READ_MS=<n>   the first read of parameter 1 answers only after n milliseconds
//   MIDITESTPLUGIN_INPUTS=<n>         the effect record claims n inputs (a broken plug-in); it reads two

#include "platform/vst2/AudioEffectX.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr VstInt32 kInputs = 2;
constexpr VstInt32 kOutputs = 6;
constexpr VstInt32 kLatency = 64;
constexpr VstInt32 kParameters = 2;
constexpr VstInt32 kSlowParameter = 1;
constexpr std::size_t kMaxEvents = 1024;
constexpr VstInt32 kMidiEventCountQuery = fourCharId('T', 's', 'E', 'v');
constexpr VstInt32 kLastListQuery = fourCharId('T', 's', 'E', 'l');

class MidiTestPlugin final : public AudioEffectX {
public:
    MidiTestPlugin(audioMasterCallback host, int slowReadMs, VstInt32 claimedInputs)
        : AudioEffectX(host, 1, kParameters), slowRead(slowReadMs) {
        setNumInputs(claimedInputs);
        setNumOutputs(kOutputs);
        setUniqueID(fourCharId('T', 's', 'T', '2'));
        setInitialDelay(kLatency);
        canProcessReplacing();
        canDoubleReplacing();
        isSynth(false);
        cEffect.version = 1;
        outgoing.reserved = 0;
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        render(inputs, outputs, frames);
    }
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) override {
        render(inputs, outputs, frames);
    }

    void setParameter(VstInt32 index, float value) override {
        if (index >= 0 && index < kParameters) values[static_cast<std::size_t>(index)].store(value);
    }
    float getParameter(VstInt32 index) override {
        if (index == kSlowParameter)
            if (const int delay = slowRead.exchange(0); delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds{delay});
        return index >= 0 && index < kParameters ? values[static_cast<std::size_t>(index)].load() : 0.0f;
    }
    void getParameterName(VstInt32 index, char* text) override {
        std::snprintf(text, kTextRoom, "Stored value number %d", index + 1);
    }
    void getParameterLabel(VstInt32, char* label) override { std::snprintf(label, kTextRoom, "of the full range"); }
    void getParameterDisplay(VstInt32 index, char* text) override {
        std::snprintf(text, kTextRoom, "%.2f percent", 100.0 * getParameter(index));
    }

    VstInt32 processEvents(VstEvents* events) override {
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            const VstEvent* event = events->events[i];
            if (event != nullptr && static_cast<std::size_t>(i) < kMaxEvents)
                lastList[static_cast<std::size_t>(i)] = *reinterpret_cast<const VstMidiEvent*>(event);
            if (event == nullptr || event->type != kVstMidiType) continue;
            received.fetch_add(1, std::memory_order_relaxed);
            if (pending >= kMaxEvents) continue;
            VstMidiEvent echo = *reinterpret_cast<const VstMidiEvent*>(event);
            echo.byteSize = sizeof(VstMidiEvent);
            echo.midiData[1] = static_cast<char>(std::min(127, echo.midiData[1] + 12));
            echoes[pending++] = echo;
        }
        // Published after the list: the query may come on another thread, ordered by the host's own hand-over,
        // which a checker of threads cannot always see (a semaphore mapped at two addresses in one process).
        lastListLength.store(std::max<VstInt32>(events->numEvents, 0), std::memory_order_release);
        return 1;
    }

    VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float) override {
        if (lArg == kMidiEventCountQuery) return received.load(std::memory_order_relaxed);
        if (lArg != kLastListQuery) return 0;
        const VstInt32 length = lastListLength.load(std::memory_order_acquire);
        const VstInt32 kept = std::min<VstInt32>(length, static_cast<VstInt32>(kMaxEvents));
        if (ptrArg != nullptr && lArg2 >= 0 && lArg2 < kept)
            *static_cast<VstMidiEvent*>(ptrArg) = lastList[static_cast<std::size_t>(lArg2)];
        return length;
    }
    VstInt32 canDo(char* text) override {
        for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent"})
            if (std::strcmp(text, yes) == 0) return 1;
        return 0;
    }
    bool getEffectName(char* name) override {
        copyVstText(name, "MidiTestPlugin", kVstMaxEffectNameLen);
        return true;
    }

private:
    /** The room the parameter texts take: more than the SDK's 8 characters, less than any DAW's buffer. */
    static constexpr std::size_t kTextRoom = 32;

    template <typename Sample> void render(Sample** inputs, Sample** outputs, VstInt32 frames) {
        for (VstInt32 c = 0; c < kOutputs; ++c) {
            const Sample scale = static_cast<Sample>(c + 1) / Sample{8};
            for (VstInt32 i = 0; i < frames; ++i) outputs[c][i] = inputs[c % kInputs][i] * scale;
        }
        if (pending > 0) {
            outgoing.numEvents = static_cast<VstInt32>(pending);
            for (std::size_t i = 0; i < pending; ++i) outgoing.events[i] = reinterpret_cast<VstEvent*>(&echoes[i]);
            sendVstEventsToHost(reinterpret_cast<VstEvents*>(&outgoing));
            pending = 0;
        }
    }

    /** A VstEvents with room for every echo of a block. */
    struct EventList {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[kMaxEvents];
    };
    std::array<VstMidiEvent, kMaxEvents> echoes{};
    // The last list as it came; read by a test between processing calls, which the host's semaphores order.
    std::array<VstMidiEvent, kMaxEvents> lastList{};
    std::atomic<VstInt32> lastListLength{0};
    std::size_t pending = 0;
    EventList outgoing{};
    std::atomic<VstInt32> received{0};
    std::array<std::atomic<float>, kParameters> values{};
    std::atomic<int> slowRead;
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        const char* slowRead = std::getenv("MIDITESTPLUGIN_SLOW_READ_MS");
        const char* inputs = std::getenv("MIDITESTPLUGIN_INPUTS");
        return (new MidiTestPlugin(host, slowRead != nullptr ? std::atoi(slowRead) : 0,
                                   inputs != nullptr ? std::atoi(inputs) : kInputs))
            ->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
