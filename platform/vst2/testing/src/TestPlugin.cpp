// TestPlugin.so: a small VST 2 effect that the tests of the hosting and bridging code load as a real plug-in.
// Stereo gain (parameter 0: value v gives gain 2v), four stored parameters, three named programs, opaque
// chunks kept byte for byte, an editor that opens no window. Environment switches read at VSTPluginMain:
//   TESTPLUGIN_REFUSE=1         the entry answers null
//   TESTPLUGIN_CATEGORY=<n>     effGetPlugCategory answers n
//   TESTPLUGIN_UNIQUEID=<n>     the unique ID is n (decimal or 0x-hexadecimal; 0 allowed)
//   TESTPLUGIN_NO_EDITOR=1      the plug-in has no editor (and gives no rectangle)
//   TESTPLUGIN_LATE_MS=<n>      the first effGetVendorVersion answers only after n milliseconds (a plug-in
//                               that answers late); later calls answer at once
//   TESTPLUGIN_ASK_HOST=1       effGetProductString asks the host right then and answers what it heard:
//                               "sr=<sample rate> bs=<block size> cd=<canDo sendVstMidiEvent>,<canDo
//                               receiveVstSysexEvent> t=<tempo of audioMasterGetTime, or -> l=<input>,<output
//                               latency>"
//   TESTPLUGIN_AUTOMATE=1       setParameter with a value the parameter does not hold reports it to the host
//                               with audioMasterAutomate (a plug-in that automates from inside setParameter)
//   TESTPLUGIN_TELL_PAN_LAW=1   effGetProductString answers the pan law given last, "pan <type> <gain>" (the
//                               gain in 9 significant digits, enough for every float), or "pan none"
// effSetPanLaw is kept and answers yes for the linear and the equal-power law, no for any other type.
// vendorSpecific with lArg 'TsEv' answers the number of MIDI events received so far. Speaker arrangements of
// up to 256 channels are kept as set and answered back.

#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffectX.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr VstInt32 kPrograms = 3;
constexpr VstInt32 kParameters = 5;
constexpr VstInt32 kGainParameter = 0;
constexpr VstInt32 kVersion = 1000;
constexpr std::size_t kMaxChunkBytes = 64u * 1024u * 1024u;
constexpr VstInt32 kParameterChunkMagic = fourCharId('T', 's', 'T', 'c');
constexpr std::size_t kParameterChunkBytes = 4 + 4 * kParameters;
constexpr VstInt32 kMidiEventCountQuery = fourCharId('T', 's', 'E', 'v');

struct Options {
    bool refuse = false;
    std::optional<VstInt32> category;
    std::optional<VstInt32> uniqueId;
    std::optional<VstInt32> lateMs;
    bool noEditor = false;
    bool asksHost = false;
    bool automates = false;
    bool tellsPanLaw = false;
};

bool isSwitchOn(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

/** Decimal or 0x-hexadecimal, anything from INT32_MIN to UINT32_MAX (taken as its 32 bits); else nothing. */
std::optional<VstInt32> parseInt32(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    const bool isHex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, isHex ? 16 : 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN ||
        value > static_cast<long long>(UINT32_MAX))
        return std::nullopt;
    return static_cast<VstInt32>(static_cast<std::uint32_t>(value));
}

Options readOptions() {
    Options options;
    const char* refuse = std::getenv("TESTPLUGIN_REFUSE");
    options.refuse = refuse != nullptr && std::strcmp(refuse, "1") == 0;
    options.category = parseInt32(std::getenv("TESTPLUGIN_CATEGORY"));
    options.uniqueId = parseInt32(std::getenv("TESTPLUGIN_UNIQUEID"));
    options.lateMs = parseInt32(std::getenv("TESTPLUGIN_LATE_MS"));
    const char* noEditor = std::getenv("TESTPLUGIN_NO_EDITOR");
    options.noEditor = noEditor != nullptr && std::strcmp(noEditor, "1") == 0;
    options.asksHost = isSwitchOn("TESTPLUGIN_ASK_HOST");
    options.automates = isSwitchOn("TESTPLUGIN_AUTOMATE");
    options.tellsPanLaw = isSwitchOn("TESTPLUGIN_TELL_PAN_LAW");
    return options;
}

void putLittleEndian(char* destination, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        destination[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t getLittleEndian(const char* source) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(source[i])) << (8 * i);
    return value;
}

class TestEditor : public AEffEditor {
public:
    explicit TestEditor(AudioEffect* owner) : AEffEditor(owner) {}

    bool getRect(ERect** rect) override {
        *rect = &bounds;
        return true;
    }
    bool open(void* ptr) override {
        AEffEditor::open(ptr);
        return true;
    }

private:
    ERect bounds{0, 0, 200, 300};
};

class TestPlugin final : public AudioEffectX {
public:
    TestPlugin(audioMasterCallback hostCallback, const Options& options)
        : AudioEffectX(hostCallback, kPrograms, kParameters), category(options.category),
          lateMs(options.lateMs.value_or(0)), asksHost(options.asksHost), automates(options.automates),
          tellsPanLaw(options.tellsPanLaw) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(options.uniqueId.value_or(fourCharId('T', 's', 'T', '1')));
        canProcessReplacing();
        programsAreChunks();
        cEffect.version = kVersion;
        if (!options.noEditor) setEditor(new TestEditor(this));
        for (VstInt32 program = 0; program < kPrograms; ++program)
            std::snprintf(programNames[static_cast<std::size_t>(program)].data(), kVstMaxProgNameLen,
                          "Program %d", program + 1);
        parameters[kGainParameter].store(0.5f);
        for (VstInt32 index = 1; index < kParameters; ++index)
            parameters[static_cast<std::size_t>(index)].store(0.0f);
    }

    ~TestPlugin() override {
        deallocateArrangement(&inputArrangement);
        deallocateArrangement(&outputArrangement);
    }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        try {
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
        } catch (...) {
            return 0;
        }
    }

    void setParameter(VstInt32 index, float value) override {
        if (!isParameter(index)) return;
        if (!(value >= 0.0f)) value = 0.0f; // NaN too
        if (value > 1.0f) value = 1.0f;
        const float held =
            parameters[static_cast<std::size_t>(index)].exchange(value, std::memory_order_relaxed);
        if (automates && held != value) callHost(audioMasterAutomate, index, 0, nullptr, value);
    }
    float getParameter(VstInt32 index) override {
        return isParameter(index)
                   ? parameters[static_cast<std::size_t>(index)].load(std::memory_order_relaxed)
                   : 0.0f;
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override {
        render(inputs, outputs, sampleFrames, false);
    }
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override {
        render(inputs, outputs, sampleFrames, true);
    }

    void setProgramName(char* name) override {
        copyVstText(programNames[currentProgram()].data(), name, kVstMaxProgNameLen);
    }
    void getProgramName(char* name) override {
        copyVstText(name, programNames[currentProgram()].data(), kVstMaxProgNameLen);
    }
    bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) override {
        if (index < 0 || index >= kPrograms) return false;
        copyVstText(text, programNames[static_cast<std::size_t>(index)].data(), kVstMaxProgNameLen);
        return true;
    }

    void getParameterName(VstInt32 index, char* text) override {
        static constexpr const char* kNames[kParameters] = {"Gain", "Param1", "Param2", "Param3", "Param4"};
        copyVstText(text, isParameter(index) ? kNames[index] : "", kVstMaxParamStrLen);
    }
    void getParameterLabel(VstInt32 index, char* label) override {
        copyVstText(label, index == kGainParameter ? "x" : isParameter(index) ? "%" : "", kVstMaxParamStrLen);
    }
    void getParameterDisplay(VstInt32 index, char* text) override {
        char display[32] = "";
        if (index == kGainParameter)
            std::snprintf(display, sizeof display, "%.2f", 2.0 * getParameter(index));
        else if (isParameter(index))
            std::snprintf(display, sizeof display, "%.2f", 100.0 * getParameter(index));
        copyVstText(text, display, kVstMaxParamStrLen);
    }

    VstInt32 getChunk(void** data, bool /*isPreset*/) override {
        if (hasStoredChunk) {
            *data = storedChunk.empty() ? nullptr : storedChunk.data();
            return static_cast<VstInt32>(storedChunk.size());
        }
        parameterChunk.resize(kParameterChunkBytes);
        putLittleEndian(parameterChunk.data(), static_cast<std::uint32_t>(kParameterChunkMagic));
        for (VstInt32 index = 0; index < kParameters; ++index) {
            const float value = getParameter(index);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            putLittleEndian(parameterChunk.data() + 4 + 4 * index, bits);
        }
        *data = parameterChunk.data();
        return static_cast<VstInt32>(parameterChunk.size());
    }
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) override {
        if (byteSize < 0 || static_cast<std::size_t>(byteSize) > kMaxChunkBytes) return 0;
        const auto* bytes = static_cast<const char*>(data);
        // assign keeps the old bytes when the new ones cannot be allocated (the dispatcher answers 0 then).
        storedChunk.assign(bytes, bytes + byteSize);
        hasStoredChunk = true;
        if (storedChunk.size() == kParameterChunkBytes &&
            getLittleEndian(storedChunk.data()) == static_cast<std::uint32_t>(kParameterChunkMagic)) {
            for (VstInt32 index = 0; index < kParameters; ++index) {
                const std::uint32_t bits = getLittleEndian(storedChunk.data() + 4 + 4 * index);
                float value = 0.0f;
                std::memcpy(&value, &bits, sizeof value);
                setParameter(index, value);
            }
        }
        return 1;
    }

    VstInt32 processEvents(VstEvents* events) override {
        VstInt32 midi = 0;
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            const VstEvent* event = events->events[i];
            if (event != nullptr && event->type == kVstMidiType) ++midi;
        }
        midiEventsReceived.fetch_add(midi, std::memory_order_relaxed);
        return 1;
    }
    VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr /*lArg2*/, void* /*ptrArg*/,
                             float /*floatArg*/) override {
        return lArg == kMidiEventCountQuery ? midiEventsReceived.load(std::memory_order_relaxed) : 0;
    }

    bool getEffectName(char* name) override {
        copyVstText(name, "TestPlugin", kVstMaxEffectNameLen);
        return true;
    }
    bool getVendorString(char* text) override {
        copyVstText(text, "Corvala Tests", kVstMaxVendorStrLen);
        return true;
    }
    bool getProductString(char* text) override {
        const std::string product = asksHost ? hostReport() : tellsPanLaw ? panLawReport() : "TestPlugin";
        copyVstText(text, product.c_str(), kVstMaxProductStrLen);
        return true;
    }
    bool setPanLaw(VstInt32 type, float gain) override {
        panLawGain.store(gain);
        panLawType.store(type);
        hasPanLaw.store(true);
        return type == kLinearPanLaw || type == kEqualPowerPanLaw;
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override {
        return matchArrangement(&inputArrangement, input) && matchArrangement(&outputArrangement, output);
    }
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override {
        if (inputArrangement == nullptr || outputArrangement == nullptr) return false;
        *input = inputArrangement;
        *output = outputArrangement;
        return true;
    }

    VstInt32 getVendorVersion() override {
        if (const VstInt32 delay = lateMs.exchange(0); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds{delay});
        return kVersion;
    }
    VstPlugCategory getPlugCategory() override {
        return category ? static_cast<VstPlugCategory>(*category) : kPlugCategEffect;
    }
    VstInt32 canDo(char* text) override {
        if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
            return 1;
        if (std::strcmp(text, "offline") == 0) return -1;
        return 0;
    }

private:
    static bool isParameter(VstInt32 index) { return index >= 0 && index < kParameters; }

    /** What the host answers now to the questions a plug-in asks most, as one short text. */
    std::string hostReport() {
        const auto ask = [this](VstInt32 opcode) { return static_cast<long long>(callHost(opcode)); };
        const auto* time =
            reinterpret_cast<const VstTimeInfo*>(callHost(audioMasterGetTime, 0, kVstTempoValid));
        char tempo[32] = "-";
        if (time != nullptr) std::snprintf(tempo, sizeof tempo, "%.1f", time->tempo);
        char report[192] = "";
        std::snprintf(report, sizeof report, "sr=%lld bs=%lld cd=%d,%d t=%s l=%lld,%lld",
                      ask(audioMasterGetSampleRate), ask(audioMasterGetBlockSize),
                      canHostDo("sendVstMidiEvent"), canHostDo("receiveVstSysexEvent"), tempo,
                      ask(audioMasterGetInputLatency), ask(audioMasterGetOutputLatency));
        return report;
    }
    std::string panLawReport() const {
        if (!hasPanLaw.load()) return "pan none";
        char report[64] = "";
        std::snprintf(report, sizeof report, "pan %d %.9g", static_cast<int>(panLawType.load()),
                      static_cast<double>(panLawGain.load()));
        return report;
    }
    std::size_t currentProgram() const {
        return curProgram >= 0 && curProgram < kPrograms ? static_cast<std::size_t>(curProgram) : 0;
    }

    // Audio thread: no allocation, lock or system call.
    void render(float** inputs, float** outputs, VstInt32 frames, bool accumulate) {
        if (inputs == nullptr || outputs == nullptr || frames <= 0) return;
        const float gain = 2.0f * parameters[kGainParameter].load(std::memory_order_relaxed);
        for (int channel = 0; channel < 2; ++channel) {
            const float* in = inputs[channel];
            float* out = outputs[channel];
            if (out == nullptr) continue;
            for (VstInt32 i = 0; i < frames; ++i) {
                const float sample = in != nullptr ? in[i] * gain : 0.0f;
                out[i] = accumulate ? out[i] + sample : sample;
            }
        }
    }

    std::optional<VstInt32> category;
    std::atomic<VstInt32> lateMs;
    const bool asksHost;
    const bool automates;
    const bool tellsPanLaw;
    std::atomic<bool> hasPanLaw{false};
    std::atomic<VstInt32> panLawType{0};
    std::atomic<float> panLawGain{0.0f};
    VstSpeakerArrangement* inputArrangement = nullptr;
    VstSpeakerArrangement* outputArrangement = nullptr;
    std::array<std::atomic<float>, kParameters> parameters;
    std::array<std::array<char, kVstMaxProgNameLen>, kPrograms> programNames{};
    std::vector<char> storedChunk;
    bool hasStoredChunk = false;
    std::vector<char> parameterChunk;
    std::atomic<VstInt32> midiEventsReceived{0};
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        // A host that answers version 0 is no host: nothing is created.
        if (audioMaster == nullptr || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        const Options options = readOptions();
        if (options.refuse) return nullptr;
        return (new TestPlugin(audioMaster, options))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}

// The older Linux entry name; C++ does not let a function be called main, so it is named for the linker only.
extern "C" __attribute__((visibility("default"))) AEffect*
legacyPluginMain(audioMasterCallback audioMaster) __asm__("main");
AEffect* legacyPluginMain(audioMasterCallback audioMaster) {
    return VSTPluginMain(audioMaster);
}
