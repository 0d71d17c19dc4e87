/*
 * Connects the host to the maximizer engine and keeps the current program, the current values, the
 * engine and the editor in step. A change goes through setParameter, which updates them in turn;
 * selecting a program replays its values along the same path. State leaves and enters either as
 * host chunks or as preset and bank files, both using the same records. Loading decodes and checks
 * the complete input before it changes a program, so refused data leaves the state as it was.
 */
#include "products/sorvan/Sorvan.h"

#include "platform/system/MessageBox.h"
#include "products/sorvan/SorvanGUI.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace sorvan {

namespace {

// Hosts recognise the plug-in by this number, so changing it would cut existing projects off from
// it. The first character sits in the highest byte.
constexpr VstInt32 kUniqueId = ('R' << 24) | ('W' << 16) | ('D' << 8) | 'N';
constexpr VstInt32 kVendorVersion = 1070;
constexpr const char* kEffectName = "Mirevo Sorvan Maximizer";
constexpr const char* kProductString = "Mirevo Sorvan Maximizer Ver.1.0.7";
constexpr const char* kVendorString = "Mirevo, Inc.";
constexpr const char* kNames[kParameterCount] = {"On/Off", "Maximize", "Texture",
                                                 "Knee",   "Release",  "Ceiling"};
// Names and labels are looked up by parameter index, so both tables must keep the order of the
// parameter enumeration.
constexpr const char* kLabels[kParameterCount] = {"", "dB", "ms", "dB", "ms", "dB"};
// "Maximize" takes all of the SDK's 8 characters and its zero besides: hosts give the extended 32.
constexpr std::size_t kNameCapacity = 32;

// The version word of a file, written on a machine of either byte order.
constexpr std::uint16_t kVersionSwapped = 0x0200;
constexpr std::uint16_t kOlderVersionSwapped = 0x0100;

// Maps a known version in either byte order to its plain constant: a stored 0x0100 gives
// kOlderVersion. Only this word is treated so; readProgramRecord reads the values low byte first
// in both cases.
std::optional<std::uint16_t> fileVersion(std::uint16_t stored) {
    if (stored == record::kVersion || stored == kVersionSwapped) return record::kVersion;
    if (stored == record::kOlderVersion || stored == kOlderVersionSwapped) return record::kOlderVersion;
    return std::nullopt;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/** The first `size` bytes of a file; how many it had of them in `got`. False when it cannot be opened. */
bool readStart(const std::string& path, unsigned char* to, std::size_t size, std::size_t& got) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    got = std::fread(to, 1, size, file.get());
    return true;
}

// Buffered bytes may reach the disk only at fclose, so its result counts as well. It stands first
// in the condition so that the file is closed even after a short write.
bool writeWhole(const std::string& path, const unsigned char* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool isWritten = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && isWritten;
}

void tell(const char* text) {
    platform::showMessage(text, messages::kCaption);
}

} // namespace

// Order matters here: the engine gets its values before resume prepares it, the current program is
// chosen before applyProgram reads it, and the editor comes last, when there is a complete plug-in
// to show.
Sorvan::Sorvan(audioMasterCallback hostCallback)
    : AudioEffectX(hostCallback, kProgramCount, kParameterCount) {
    setUniqueID(kUniqueId);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    // Tells the host to save and restore state through getChunk and setChunk instead of parameter
    // by parameter.
    programsAreChunks(true);
    setNumInputs(2);
    setNumOutputs(2);
    // The current values take the first program's before the processing is first cleared.
    for (int i = 0; i < kParameterCount; ++i) {
        const float value = programs.programs[0].get(i);
        currentValues[static_cast<std::size_t>(i)].store(value, std::memory_order_relaxed);
        engine.setParameter(i, value, getSampleRate());
    }
    resume();
    curProgram = 0;
    applyProgram();
    new SorvanGUI(this); // registers itself as the effect's editor and attaches itself as its view
}

Sorvan::~Sorvan() {
    // The editor goes while the plug-in it shows is whole (the base would delete it after).
    delete editor;
    // Nulled so that the base destructor does not delete the editor a second time.
    editor = nullptr;
}

// Stopping prepares the engine just as starting does, so the next start finds it in the same
// condition.
void Sorvan::suspend() {
    resume();
}

// The latency follows from the window the engine has been asked for. It is reported to the host so
// that it can line this track up with the others.
void Sorvan::resume() {
    engine.resume(getSampleRate());
    setInitialDelay(Maximizer::latencyOf(engine.requestedWindow()));
}

void Sorvan::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    // Both channels are needed on each side. Otherwise the call returns and leaves the output
    // buffers as the host handed them over.
    if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || inputs[1] == nullptr ||
        outputs[0] == nullptr || outputs[1] == nullptr || sampleFrames <= 0)
        return;
    engine.process(inputs, outputs, sampleFrames);
}

void Sorvan::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || inputs[1] == nullptr ||
        outputs[0] == nullptr || outputs[1] == nullptr || sampleFrames <= 0)
        return;
    engine.process(inputs, outputs, sampleFrames);
}

// The value goes into the current program too, so an edit stays with that program when another one
// is selected.
void Sorvan::setParameter(VstInt32 index, float value) {
    if (index < 0 || index >= kParameterCount) return;
    current().set(index, value);
    currentValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    // A true result means the delay may have changed with the window, so the host is told the new
    // latency.
    if (engine.setParameter(index, value, getSampleRate()))
        setInitialDelay(Maximizer::latencyOf(engine.requestedWindow()));
    // The editor merely records the value here and shows it at its next idle, so this call may
    // come from a thread other than the window's.
    if (editorView != nullptr) editorView->parameterChanged(index, value);
}

float Sorvan::getParameter(VstInt32 index) {
    if (index < 0 || index >= kParameterCount) return 0.0f;
    return currentValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

// setParameter writes the value back into the program it was just read from, which leaves the
// program unchanged while the current values, engine and editor follow.
void Sorvan::applyProgram() {
    const Program& program = current();
    for (int i = 0; i < kParameterCount; ++i)
        setParameter(i, program.get(i));
}

void Sorvan::setProgram(VstInt32 program) {
    if (program < 0 || program >= kProgramCount) return;
    // The index moves first, because applyProgram reads and setParameter writes through current();
    // with the old index the previous program would be applied again. Passing the program already
    // selected is useful too: setChunk does so to put freshly loaded values into effect.
    curProgram = program;
    applyProgram();
    if (editorView != nullptr) editorView->programSelected(program);
}

// The name is cut at kNameLimit, the length the files keep. The editor refreshes its menu at idle,
// and updateDisplay makes the host reread the name.
void Sorvan::setProgramName(char* name) {
    current().setName(name, record::kNameLimit);
    if (editorView != nullptr) editorView->programRenamed(curProgram, current().name);
    updateDisplay();
}

void Sorvan::getProgramName(char* name) {
    copyVstText(name, current().name, kVstMaxProgNameLen);
}

bool Sorvan::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (index < 0 || index >= kProgramCount) return false;
    copyVstText(text, programs.programs[static_cast<std::size_t>(index)].name, kVstMaxProgNameLen);
    return true;
}

void Sorvan::getParameterName(VstInt32 index, char* text) {
    if (index < 0 || index >= kParameterCount) return;
    copyVstText(text, kNames[index], kNameCapacity);
}

void Sorvan::getParameterLabel(VstInt32 index, char* label) {
    if (index < 0 || index >= kParameterCount) return;
    copyVstText(label, kLabels[index], kVstMaxParamStrLen);
}

// Turns a normalized value into the number shown, cut down to whole steps. Texture 0.375 gives 90
// steps of 0.01 plus 0.1, so 1.0 ms; Ceiling 0.5 gives 100 steps of -0.1, so -10 dB. Maximize and
// Knee span 0 to 20 dB, Release 0 to 300 ms.
double Sorvan::displayNumber(int index, float value) {
    const auto steps = [value](float count) { return static_cast<int>(value * count); };
    switch (index) {
    case kMaximize:
    case kKnee:
        return steps(200.0f) * 0.1;
    case kTexture:
        return steps(240.0f) * 0.01 + 0.1;
    case kRelease:
        return steps(300.0f);
    case kCeiling:
        return static_cast<int>((1.0f - value) * 200.0f) * -0.1;
    default:
        return value;
    }
}

void Sorvan::getParameterDisplay(VstInt32 index, char* text) {
    if (index < 0 || index >= kParameterCount) return;
    const float value = getParameter(index);
    // The switch is inverted: 0.0 means the processing is on, which is also what the factory
    // programs hold.
    if (index == kOnOff)
        copyVstText(text, value == 0.0f ? "On" : "Off", kVstMaxParamStrLen);
    else
        floatToVstText(static_cast<float>(displayNumber(index, value)), text, kVstMaxParamStrLen);
}

// The host gets a pointer into this object's own buffer and must not free it. The next call
// overwrites the contents, whether it asks for a preset or a bank.
VstInt32 Sorvan::getChunk(void** data, bool isPreset) {
    if (data == nullptr) return 0;
    *data = chunk.data();
    if (isPreset) {
        current().write(chunk.data());
        return static_cast<VstInt32>(record::kProgramSize);
    }
    programs.write(chunk.data());
    return static_cast<VstInt32>(record::kBankSize);
}

// Returns 1 when the state was taken and 0 when it was refused, in which case nothing has changed.
VstInt32 Sorvan::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    if (data == nullptr || byteSize < 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto size = static_cast<std::size_t>(byteSize);
    // The size must match exactly, which also keeps the record reads below inside the host's
    // buffer.
    if (size != (isPreset ? record::kProgramSize : record::kBankSize)) return 0;
    // Only the version word is examined, in the machine's order; the magic is not.
    const std::uint16_t version = record::readVersion(bytes);
    if (version != record::kVersion && version != record::kOlderVersion) return 0;
    if (isPreset) {
        const std::optional<ProgramContents> contents = readProgramRecord(bytes, version);
        if (!contents) return 0;
        current().take(*contents);
    } else {
        // The records are decoded into a temporary array first, so a bad value in the last one
        // cannot leave a half-replaced bank.
        std::array<ProgramContents, record::kProgramCount> read;
        for (std::size_t k = 0; k < read.size(); ++k) {
            const std::optional<ProgramContents> contents =
                readProgramRecord(bytes + record::kBankProgramsOffset + k * record::kProgramSize, version);
            if (!contents) return 0;
            read[k] = *contents;
        }
        for (std::size_t k = 0; k < read.size(); ++k)
            programs.programs[k].take(read[k]);
    }
    // take changes only the stored programs; selecting the current one again carries its values to
    // the engine and the editor.
    setProgram(curProgram);
    return 1;
}

bool Sorvan::getEffectName(char* name) {
    copyVstText(name, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool Sorvan::getProductString(char* text) {
    copyVstText(text, kProductString, kVstMaxProductStrLen);
    return true;
}

bool Sorvan::getVendorString(char* text) {
    copyVstText(text, kVendorString, kVstMaxVendorStrLen);
    return true;
}

VstInt32 Sorvan::getVendorVersion() {
    return kVendorVersion;
}

// The file's stem becomes the program's name: "Warm.vzqp" is saved as "Warm". The values are those
// in effect now.
bool Sorvan::savePreset(const std::string& path) {
    std::string name = std::filesystem::path(path).stem().string();
    if (name.size() > record::kNameLimit) name.resize(record::kNameLimit);
    Program saved;
    saved.setName(name.c_str());
    for (int i = 0; i < kParameterCount; ++i)
        saved.set(i, getParameter(i));
    std::array<unsigned char, record::kProgramSize> bytes{};
    saved.write(bytes.data());
    if (!writeWhole(path, bytes.data(), bytes.size())) return false;
    // The current program is renamed only once the file is written, so a failed save leaves the
    // old name.
    setProgramName(name.data());
    return true;
}

bool Sorvan::saveBank(const std::string& path) {
    std::array<unsigned char, record::kBankSize> bytes{};
    programs.write(bytes.data());
    for (int k = 0; k < kProgramCount; ++k) {
        // Each name as a file holds it: 24 characters at most.
        unsigned char* name =
            bytes.data() + record::kBankProgramsOffset + k * record::kProgramSize + record::kNameOffset;
        // The cut is made in the copy that goes to disk; the programs in memory keep their longer
        // names.
        std::memset(name + record::kNameLimit, 0, record::kNameSize - record::kNameLimit);
    }
    return writeWhole(path, bytes.data(), bytes.size());
}

// Replaces the current program's name and values with those of the file. A file that cannot be
// opened returns false without a message; bad contents show one.
bool Sorvan::loadPreset(const std::string& path) {
    std::array<unsigned char, record::kProgramSize> bytes{};
    std::size_t got = 0;
    if (!readStart(path, bytes.data(), bytes.size(), got)) return false;
    // A file shorter than its record is refused before anything in it is read.
    if (got < bytes.size() || std::memcmp(bytes.data(), record::kProgramMagic, record::kMagicSize) != 0) {
        tell(messages::kPresetBroken);
        return false;
    }
    const std::optional<std::uint16_t> version = fileVersion(record::readVersion(bytes.data()));
    if (!version) {
        tell(messages::kPresetNewer);
        return false;
    }
    const std::optional<ProgramContents> contents =
        readProgramRecord(bytes.data(), *version, record::kNameLimit);
    if (!contents) {
        tell(messages::kPresetBroken);
        return false;
    }
    // setProgramName takes a writable pointer while the contents are const, hence the local copy.
    char name[record::kNameSize];
    std::memcpy(name, contents->name, sizeof name);
    setProgramName(name);
    for (int i = 0; i < kParameterCount; ++i)
        setParameterAutomated(i, contents->values[static_cast<std::size_t>(i)]);
    return true;
}

bool Sorvan::loadBank(const std::string& path) {
    std::array<unsigned char, record::kBankSize> bytes{};
    std::size_t got = 0;
    if (!readStart(path, bytes.data(), bytes.size(), got)) return false;
    if (got < bytes.size() || std::memcmp(bytes.data(), record::kBankMagic, record::kMagicSize) != 0) {
        tell(messages::kBankBroken);
        return false;
    }
    const std::optional<std::uint16_t> version = fileVersion(record::readVersion(bytes.data()));
    if (!version) {
        tell(messages::kBankNewer);
        return false;
    }
    // As in setChunk, the whole bank has to decode before the first program is replaced.
    std::array<ProgramContents, record::kProgramCount> read;
    for (std::size_t k = 0; k < read.size(); ++k) {
        const std::optional<ProgramContents> contents =
            readProgramRecord(bytes.data() + record::kBankProgramsOffset + k * record::kProgramSize, *version,
                              record::kNameLimit);
        if (!contents) {
            tell(messages::kBankBroken);
            return false;
        }
        read[k] = *contents;
    }
    for (std::size_t k = 0; k < read.size(); ++k) {
        programs.programs[k].take(read[k]);
        if (editorView != nullptr) editorView->programRenamed(static_cast<int>(k), programs.programs[k].name);
    }
    // The selection stays where it was; the values now stored in that program are sent to the
    // host, engine and editor.
    for (int i = 0; i < kParameterCount; ++i)
        setParameterAutomated(i, current().get(i));
    updateDisplay();
    return true;
}

} // namespace sorvan
