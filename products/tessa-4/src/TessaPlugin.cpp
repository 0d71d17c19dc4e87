/*
 * Connects a VST 2 host to a stereo equaliser and turns parameter values into display text. A
 * parameter change is clamped, stored in the live set and in the current program, and then flagged
 * as changed; switching programs replays the stored values along that same path. The audio methods
 * pass the host's buffers to the equaliser, which is constructed with the live set. The
 * constructor, the dispatcher, the sample rate and parameter setters and both audio methods run
 * under masked floating-point control words and put the host's back on return.
 */
#include "products/tessa-4/TessaPlugin.h"

#include "platform/settings/SettingsStore.h"
#include "products/tessa-4/TessaEditor.h"

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tessa4 {
namespace {

constexpr char kProductName[] = "Tessa-4";
constexpr char kVendorName[] = "Vostrand Audio";
constexpr char kManualKey[] = "Software\\Vostrand Audio\\Tessa-4";
constexpr char kManualValue[] = "Manual";
// Flush-to-zero and denormals-are-zero are both clear in this value, so denormals are computed in
// full.
constexpr unsigned kMaskedCsr = 0x1F80;            // every SSE exception masked, round to nearest
constexpr unsigned short kMaskedX87 = 0x037F;      // every x87 exception masked
// The design's names and texts run past the old ABI's 8 bytes; hosts hand buffers of 24 bytes and more.
constexpr std::size_t kParameterTextCapacity = 24;
// Ordered from steepest to off; slopePosition supplies the index.
constexpr const char* kSlopeNames[5] = {"48dB/Oct", "24dB/Oct", "12dB/Oct", "6dB/Oct", "OFF"};
constexpr const char* kTypeNames[4] = {"Type1", "Type2", "Type3", "Type4"};

/** The design's floating-point control for the plug-in's own calls. */
class FloatControlScope {
public:
    // Both control words are saved before either is replaced. fldcw takes only a memory operand,
    // hence the local copy of the constant.
    FloatControlScope() : savedCsr(_mm_getcsr()) {
        __asm__ volatile("fnstcw %0" : "=m"(savedX87));
        const unsigned short masked = kMaskedX87;
        __asm__ volatile("fldcw %0" : : "m"(masked));
        _mm_setcsr(kMaskedCsr);
    }
    // The host's control word comes back on return: it is never left changed on the host's thread.
    ~FloatControlScope() {
        _mm_setcsr(savedCsr);
        __asm__ volatile("fldcw %0" : : "m"(savedX87));
    }
    // A copy would restore the saved words a second time, possibly after other code had changed
    // them.
    FloatControlScope(const FloatControlScope&) = delete;
    FloatControlScope& operator=(const FloatControlScope&) = delete;

private:
    unsigned savedCsr;
    unsigned short savedX87 = 0;
};

bool isInRange(VstInt32 index) { return index >= 0 && index < kParameterCount; }

} // namespace

std::string fixedText(double value, int digits, int decimals) {
    const double magnitude = std::fabs(value);
    // Values below 1 skip the logarithm, since log10(0) is minus infinity and cannot be converted
    // to int.
    const int integerDigits = magnitude < 1.0 ? 0 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    const int shown = std::min(decimals, std::max(0, digits - integerDigits));
    char buffer[64];
    // to_chars ignores the locale, so the decimal separator is a point whatever the host has set.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, shown);
    std::string text(buffer, result.ptr);
    // A small negative such as -0.0001 rounds to "-0.000"; the sign is dropped so that it reads as
    // zero.
    if (std::strtod(text.c_str(), nullptr) == 0.0 && text[0] == '-') text.erase(0, 1);
    if (decimals > 0) {
        if (shown == 0) text += '.';
        text.append(static_cast<std::size_t>(decimals - shown), '0');
    }
    // This cuts without rounding again: 12.3456 is first written as "12.346" and then shown as
    // "12.34".
    return text.substr(0, 5);
}

// Shared switches and the reserved entries have no text here and give an empty string. A Q value
// reads as a shelf slope only when its own end of the spectrum is switched to shelf.
std::string parameterDisplay(int index, float value, bool isLowShelf, bool isHighShelf) {
    if (index < 0 || index >= kParameterCount) return {};
    if (index < 2 * kChannelParameters) {
        const int k = index % kChannelParameters;
        const bool isShelf = (k == kQ1 && isLowShelf) || (k == kQ1 + 4 && isHighShelf);
        std::string text = fixedText(unitValue(k, value, isShelf), 5, 3);
        if (k <= kGainOut) text += " dB";
        else if (k <= kFreqHighCut) text += " Hz";
        return text;
    }
    // The clamp keeps the computed position inside the name table.
    if (index == kLowSlope || index == kHighSlope) return kSlopeNames[std::clamp(slopePosition(value), 0, 4)];
    if (index == kEqType) return kTypeNames[std::clamp(eqType(value), 0, 3)];
    return {};
}

} // namespace tessa4

using namespace tessa4;

// The equaliser's second argument mixes the clock with the object's address, so two live instances
// built on the same tick still get different values.
APlugin::APlugin(audioMasterCallback hostCallback)
    : AudioEffectX(hostCallback, kProgramCount, kParameterCount),
      equaliser(parameters, static_cast<std::uint64_t>(
                                std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                reinterpret_cast<std::uintptr_t>(this)) {
    FloatControlScope control;
    // The programs must be filled before setProgram(0) below, which copies the first one into the
    // live set.
    for (int p = 0; p < kProgramCount; ++p) {
        for (int i = 0; i < kParameterCount; ++i)
            programs[static_cast<std::size_t>(p)].values[static_cast<std::size_t>(i)].store(factoryValue(p, i));
        copyVstText(programs[static_cast<std::size_t>(p)].name, factoryProgramName(p), kProgramNameCapacity);
    }
    setUniqueID(kUniqueId);
    setNumInputs(2);
    setNumOutputs(2);
    setInitialDelay(0);
    canProcessReplacing();
    canMono();
    setEditor(new APluginEditor(this));
    curProgram = -1;
    setProgram(0);
    parameters.markAll();
}

APlugin::~APlugin() {
    // The editor tells the plug-in it closes as it goes: it goes while the plug-in is still whole.
    delete editor;
    // The SDK's base destructor deletes a non-null editor too, so the pointer is cleared to
    // prevent a second delete.
    editor = nullptr;
}

// Each value is loaded atomically but the set is not: a program change running alongside can leave
// old and new values mixed.
std::array<float, kParameterCount> APlugin::currentValues() const {
    std::array<float, kParameterCount> out{};
    for (int i = 0; i < kParameterCount; ++i)
        out[static_cast<std::size_t>(i)] = parameters.values[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    return out;
}

// The scope also covers handlers the base class calls from here, such as suspend and resume, which
// open none themselves.
VstIntPtr APlugin::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    FloatControlScope control;
    return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
}

void APlugin::setSampleRate(float newSampleRate) {
    FloatControlScope control;
    AudioEffectX::setSampleRate(newSampleRate);
    equaliser.setSampleRate(newSampleRate);
    parameters.markAll();
}

void APlugin::setParameter(VstInt32 index, float value) {
    FloatControlScope control;
    // NaN is tested first because std::clamp would pass it through; 1.7 becomes 1.
    value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    // An index outside the table, negative ones too, is ignored: nothing past either end is written.
    if (!isInRange(index)) return;
    const auto i = static_cast<std::size_t>(index);
    parameters.values[i].store(value, std::memory_order_relaxed);
    // Edits go into the current program as well, so they survive switching away and back.
    if (curProgram >= 0 && curProgram < kProgramCount)
        programs[static_cast<std::size_t>(curProgram)].values[i].store(value, std::memory_order_relaxed);
    askRefresh();
    // The flag is raised last, with release order, so a reader that acquires it also sees the new
    // value.
    parameters.changed[i].store(true, std::memory_order_release);
}

float APlugin::getParameter(VstInt32 index) {
    // Outside the table the answer is 0, never a neighbour's value or bytes past the end.
    if (!isInRange(index)) return 0.0f;
    return parameters.values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

// curProgram must change before the loop, because setParameter writes each value back into the
// current program. Going from 0 to 3 in the other order would overwrite program 0 with Boomer. An
// invalid number leaves everything as it was.
void APlugin::setProgram(VstInt32 program) {
    if (program < 0 || program >= kProgramCount) return;
    curProgram = program;
    for (int i = 0; i < kParameterCount; ++i)
        setParameter(i, programs[static_cast<std::size_t>(program)].values[static_cast<std::size_t>(i)].load());
}

// curProgram is used unchecked: the constructor leaves it at 0 and setProgram accepts only valid
// numbers.
void APlugin::setProgramName(char* name) {
    copyVstText(programs[static_cast<std::size_t>(curProgram)].name, name, kProgramNameCapacity);
}

void APlugin::getProgramName(char* name) {
    copyVstText(name, programs[static_cast<std::size_t>(curProgram)].name, kVstMaxProgNameLen);
}

bool APlugin::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (index < 0 || index >= kProgramCount) return false;
    copyVstText(text, programs[static_cast<std::size_t>(index)].name, kVstMaxProgNameLen);
    return true;
}

void APlugin::getParameterName(VstInt32 index, char* text) {
    copyVstText(text, isInRange(index) ? parameterName(index) : "", kParameterTextCapacity);
}

// Left empty because parameterDisplay already appends " dB" or " Hz" to the value.
void APlugin::getParameterLabel(VstInt32 /*index*/, char* label) { label[0] = '\0'; }

void APlugin::getParameterDisplay(VstInt32 index, char* text) {
    // A shelf switch counts as on only above 0.5; exactly 0.5 is off.
    const std::string shown = parameterDisplay(index, getParameter(index), getParameter(kLowShelf) > 0.5f,
                                               getParameter(kHighShelf) > 0.5f);
    copyVstText(text, shown.c_str(), kParameterTextCapacity);
}

bool APlugin::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    // Index 0 gives " 1" and index 1 gives " 2"; the range check above keeps this to one digit.
    const char label[3] = {' ', static_cast<char>('1' + index), '\0'};
    copyVstText(properties->label, label, kVstMaxLabelLen);
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool APlugin::getEffectName(char* name) {
    copyVstText(name, kProductName, kVstMaxEffectNameLen);
    return true;
}

bool APlugin::getVendorString(char* text) {
    copyVstText(text, kVendorName, kVstMaxVendorStrLen);
    return true;
}

bool APlugin::getProductString(char* text) {
    copyVstText(text, kProductName, kVstMaxProductStrLen);
    return true;
}

// In VST 2, -1 means "cannot do", and every query gets that answer.
VstInt32 APlugin::canDo(char* /*text*/) { return -1; }

void APlugin::suspend() { equaliser.suspend(); }

void APlugin::resume() { equaliser.resume(); }

// The VST 2 contract has process add to what the outputs already hold, while processReplacing
// overwrites them; the last argument is the only difference between the two calls.
void APlugin::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    FloatControlScope control;
    equaliser.processBlock(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, true);
}

void APlugin::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    FloatControlScope control;
    equaliser.processBlock(inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, false);
}

// An empty string stands both for a key that cannot be opened and for a value that cannot be read.
std::string APlugin::manualPath() {
    const auto key = platform::SettingsKey::open(platform::Hive::machine, kManualKey);
    if (!key) return {};
    return key->readText(kManualValue).value_or(std::string{});
}
