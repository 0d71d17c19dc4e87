/*
 * Translates between the VST 2 opcode protocol and typed virtual methods, in both directions. Host
 * calls enter through dispatcher, which unpacks the generic index, value, ptr and opt arguments,
 * rejects most null pointers and calls one method; opcodes without a case go to AudioEffect. The
 * default methods mostly answer "not supported", so a product overrides just what it offers. In
 * the other direction, small wrappers pack their arguments for callHost and narrow or test its
 * integer answer. The arrangement helpers at the end manage variable-length speaker records on the
 * C heap, which must be allocated and freed through them.
 */
#include "platform/vst2/AudioEffectX.h"

#include "platform/vst2/AEffEditor.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
// Narrows a pointer-sized argument or answer without truncating it. On a 64-bit build 4294967297
// would be cut to 1 by a plain cast; here it becomes 0, which callers cannot tell from a real 0.
VstInt32 toInt32(VstIntPtr value) {
    return std::in_range<VstInt32>(value) ? static_cast<VstInt32>(value) : 0;
}

/** effEditKeyDown/Up carry the virtual key in value and the modifiers in opt. */
VstKeyCode keyCodeOf(VstInt32 index, VstIntPtr value, float opt) {
    // Value-initialised, so a field not set below would be zero.
    VstKeyCode key{};
    key.character = index;
    // Only the low byte counts: a value of 0x141 gives the virtual key 0x41.
    key.virt = static_cast<unsigned char>(value & 0xFF);
    // Converting a float outside the target's range is undefined behaviour, hence the check first.
    // 3.7 becomes 3, while -1, 256 and NaN (which fails both comparisons) become 0, meaning no
    // modifiers.
    key.modifier = opt >= 0.0f && opt < 256.0f ? static_cast<unsigned char>(opt) : 0;
    return key;
}

// Size of a record whose speaker array extends past its declared end. At least eight entries are
// reserved, so 2 channels take as much room as 8, while 10 channels take the header plus 10
// entries.
std::size_t arrangementBytes(VstInt32 channels) {
    const auto speakers = static_cast<std::size_t>(channels < 8 ? 8 : channels);
    return offsetof(VstSpeakerArrangement, speakers) + speakers * sizeof(VstSpeakerProperties);
}
} // namespace

AudioEffectX::AudioEffectX(audioMasterCallback hostCallback, VstInt32 programCount, VstInt32 parameterCount)
    : AudioEffect(hostCallback, programCount, parameterCount) {}

// Methods answering bool are reduced to 1 or 0 here, and integer answers pass through unchanged.
// Overrides behind a null check may rely on a non-null pointer, but they still have to check
// index, which is passed on exactly as the host sent it.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* const text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        // Unlike the other text opcodes, this one passes a null text on, so an override must check
        // it before reading.
        return string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
        // The category travels in value and the program in index, the reverse of what the argument
        // order of the method suggests.
        return text != nullptr && getProgramNameIndexed(toInt32(value), index, text) ? 1 : 0;
    case effGetInputProperties:
        return ptr != nullptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr != nullptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effProcessVarIo:
        return ptr != nullptr && processVariableIo(static_cast<VstVariableIo*>(ptr)) ? 1 : 0;
    case effSetSpeakerArrangement: {
        // Two pointers are needed but only one pointer argument exists, so the input arrangement
        // arrives as an integer in value and the output arrangement in ptr.
        auto* const input = reinterpret_cast<VstSpeakerArrangement*>(value);
        auto* const output = static_cast<VstSpeakerArrangement*>(ptr);
        return input != nullptr && output != nullptr && setSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text != nullptr && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text != nullptr && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text != nullptr && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effVendorSpecific:
        // All arguments go through unchecked, since their meaning is private to the host and
        // plug-in; an override has to validate ptr itself.
        return vendorSpecific(index, value, ptr, opt);
    case effCanDo:
        return text != nullptr ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetParameterProperties:
        return ptr != nullptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1
                                                                                                          : 0;
    case effKeysRequired:
        // The opcode asks the other way round: 1 means the editor needs no keys.
        return keysRequired() ? 0 : 1;
    case effGetVstVersion:
        return getVstVersion();
    case effEditKeyDown:
        if (editor == nullptr) return 0;
        {
            // The key is a named variable because it is handed to the editor as an lvalue. The
            // surrounding braces end its scope before the next case label; without them the switch
            // would jump past its initialisation, which does not compile.
            VstKeyCode key = keyCodeOf(index, value, opt);
            return editor->onKeyDown(key) ? 1 : 0;
        }
    case effEditKeyUp:
        if (editor == nullptr) return 0;
        {
            VstKeyCode key = keyCodeOf(index, value, opt);
            return editor->onKeyUp(key) ? 1 : 0;
        }
    case effSetEditKnobMode:
        // A mode that does not fit 32 bits reaches the editor as 0 and is not rejected.
        return editor != nullptr && editor->setKnobMode(toInt32(value)) ? 1 : 0;
    case effGetMidiProgramName:
        return ptr != nullptr ? getMidiProgramName(index, static_cast<MidiProgramName*>(ptr)) : 0;
    case effGetCurrentMidiProgram:
        // -1 is the answer for "no current program".
        return ptr != nullptr ? getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr)) : -1;
    case effGetMidiProgramCategory:
        return ptr != nullptr ? getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr)) : 0;
    case effHasMidiProgramsChanged:
        return hasMidiProgramsChanged(index) ? 1 : 0;
    case effGetMidiKeyName:
        return ptr != nullptr && getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)) ? 1 : 0;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effGetSpeakerArrangement: {
        // Here both arguments are addresses of pointers: the method does not fill records of the
        // host but stores where the plug-in's own records are. Those records must therefore
        // outlive the call.
        auto* const input = reinterpret_cast<VstSpeakerArrangement**>(value);
        auto* const output = static_cast<VstSpeakerArrangement**>(ptr);
        return input != nullptr && output != nullptr && getSpeakerArrangement(input, output) ? 1 : 0;
    }
    case effShellGetNextPlugin:
        return text != nullptr ? getNextShellPlugin(text) : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    case effSetTotalSampleToProcess:
        return setTotalSampleToProcess(toInt32(value));
    case effSetPanLaw:
        return setPanLaw(toInt32(value), opt) ? 1 : 0;
    case effBeginLoadBank:
        // The answer is not reduced to 0 or 1, because VST 2 uses three values: -1 for a bank that
        // cannot be loaded, 1 for one that can, and 0 when the check is not implemented.
        return ptr != nullptr ? beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effBeginLoadProgram:
        return ptr != nullptr ? beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr)) : 0;
    case effSetProcessPrecision:
        return setProcessPrecision(toInt32(value)) ? 1 : 0;
    case effGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // Opcodes with a case above do not reach the base class, even when their method declines.
        // Adding a case for an opcode that the base handles therefore replaces that handling.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

VstInt32 AudioEffectX::processEvents(VstEvents* /*events*/) {
    return 0;
}

// Answers true for every index, including one outside the parameter range.
bool AudioEffectX::canParameterBeAutomated(VstInt32 /*index*/) {
    return true;
}

bool AudioEffectX::string2parameter(VstInt32 /*index*/, char* /*text*/) {
    return false;
}

bool AudioEffectX::getParameterProperties(VstInt32 /*index*/, VstParameterProperties* /*properties*/) {
    return false;
}

bool AudioEffectX::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) {
    return false;
}

VstInt32 AudioEffectX::beginLoadBank(VstPatchChunkInfo* /*info*/) {
    return 0;
}

VstInt32 AudioEffectX::beginLoadProgram(VstPatchChunkInfo* /*info*/) {
    return 0;
}

bool AudioEffectX::processVariableIo(VstVariableIo* /*varIo*/) {
    return false;
}

bool AudioEffectX::getInputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) {
    return false;
}

bool AudioEffectX::getOutputProperties(VstInt32 /*index*/, VstPinProperties* /*properties*/) {
    return false;
}

bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement* /*pluginInput*/,
                                         VstSpeakerArrangement* /*pluginOutput*/) {
    return false;
}

// Clears both pointers before declining, so a host that ignores the answer finds null and not a
// stale address. It writes without checking, relying on the dispatcher to have rejected null
// addresses.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                         VstSpeakerArrangement** pluginOutput) {
    *pluginInput = nullptr;
    *pluginOutput = nullptr;
    return false;
}

bool AudioEffectX::setBypass(bool /*onOff*/) {
    return false;
}

bool AudioEffectX::setPanLaw(VstInt32 /*type*/, float /*value*/) {
    return false;
}

bool AudioEffectX::setProcessPrecision(VstInt32 /*precision*/) {
    return false;
}

bool AudioEffectX::getEffectName(char* /*name*/) {
    return false;
}

bool AudioEffectX::getVendorString(char* /*text*/) {
    return false;
}

bool AudioEffectX::getProductString(char* /*text*/) {
    return false;
}

VstInt32 AudioEffectX::canDo(char* /*text*/) {
    return 0;
}

VstPlugCategory AudioEffectX::getPlugCategory() {
    // Read from the flags at each call, so a change to the synth flag shows in the next answer.
    return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

VstIntPtr AudioEffectX::vendorSpecific(VstInt32 /*lArg*/, VstIntPtr /*lArg2*/, void* /*ptrArg*/,
                                       float /*floatArg*/) {
    return 0;
}

VstInt32 AudioEffectX::getMidiProgramName(VstInt32 /*channel*/, MidiProgramName* /*midiProgramName*/) {
    return 0;
}

VstInt32 AudioEffectX::getCurrentMidiProgram(VstInt32 /*channel*/, MidiProgramName* /*currentProgram*/) {
    return -1;
}

VstInt32 AudioEffectX::getMidiProgramCategory(VstInt32 /*channel*/, MidiProgramCategory* /*category*/) {
    return 0;
}

bool AudioEffectX::hasMidiProgramsChanged(VstInt32 /*channel*/) {
    return false;
}

bool AudioEffectX::getMidiKeyName(VstInt32 /*channel*/, MidiKeyName* /*keyName*/) {
    return false;
}

// An empty name with the answer 0 ends a shell's enumeration at once. The name must not be null,
// which the dispatcher ensures.
VstInt32 AudioEffectX::getNextShellPlugin(char* name) {
    name[0] = '\0';
    return 0;
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    // The host's answer is a pointer carried in an integer. It can be null when the host has no
    // time information, so callers must check it, and the record stays the host's property.
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

VstInt32 AudioEffectX::canHostDo(const char* text) {
    if (text == nullptr) return 0;
    // The cast only satisfies the mutable pointer parameter; the text is meant as input. Negative
    // answers survive the narrowing, so an explicit "no" of -1 stays distinct from 0, "don't
    // know".
    return toInt32(callHost(audioMasterCanDo, 0, 0, const_cast<char*>(text)));
}

double AudioEffectX::updateSampleRate() {
    const VstIntPtr rate = callHost(audioMasterGetSampleRate);
    // Only a positive answer replaces the stored rate. A host that answers 0 leaves, say, 44100 in
    // place, and that is what the caller gets.
    if (rate > 0) sampleRate = static_cast<float>(rate);
    return sampleRate;
}

VstInt32 AudioEffectX::updateBlockSize() {
    // Narrowing comes before the test, so a size beyond 32 bits turns into 0 and also leaves the
    // stored block size alone.
    const VstInt32 size = toInt32(callHost(audioMasterGetBlockSize));
    if (size > 0) blockSize = size;
    return blockSize;
}

VstInt32 AudioEffectX::getInputLatency() {
    return toInt32(callHost(audioMasterGetInputLatency));
}

VstInt32 AudioEffectX::getOutputLatency() {
    return toInt32(callHost(audioMasterGetOutputLatency));
}

VstInt32 AudioEffectX::getCurrentProcessLevel() {
    return toInt32(callHost(audioMasterGetCurrentProcessLevel));
}

VstInt32 AudioEffectX::getAutomationState() {
    return toInt32(callHost(audioMasterGetAutomationState));
}

bool AudioEffectX::getHostVendorString(char* text) {
    if (text == nullptr) return false;
    // Emptied first, so the caller holds a terminated string even if the host writes nothing. No
    // length is passed to the host; the caller's buffer must be large enough for whatever it
    // writes.
    text[0] = '\0';
    return callHost(audioMasterGetVendorString, 0, 0, text) != 0;
}

bool AudioEffectX::getHostProductString(char* text) {
    if (text == nullptr) return false;
    text[0] = '\0';
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}

VstInt32 AudioEffectX::getHostVendorVersion() {
    return toInt32(callHost(audioMasterGetVendorVersion));
}

VstInt32 AudioEffectX::getHostLanguage() {
    return toInt32(callHost(audioMasterGetLanguage));
}

VstIntPtr AudioEffectX::hostVendorSpecific(VstInt32 lArg1, VstIntPtr lArg2, void* ptrArg, float floatArg) {
    return callHost(audioMasterVendorSpecific, lArg1, lArg2, ptrArg, floatArg);
}

void* AudioEffectX::getDirectory() {
    // Not passed through toInt32, which would turn most 64-bit addresses into 0.
    return reinterpret_cast<void*>(callHost(audioMasterGetDirectory));
}

bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    // Only an answer of exactly 1 counts as accepted, whereas the neighbouring wrappers take any
    // non-zero answer.
    return events != nullptr && callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

bool AudioEffectX::ioChanged() {
    return callHost(audioMasterIOChanged) != 0;
}

bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    // Width goes in the index argument and height in value.
    return callHost(audioMasterSizeWindow, width, height) != 0;
}

bool AudioEffectX::updateDisplay() {
    return callHost(audioMasterUpdateDisplay) != 0;
}

// Opens a gesture on one parameter, such as a knob being grabbed. Each call needs a matching
// endEdit with the same index, or the host may treat the parameter as still held.
bool AudioEffectX::beginEdit(VstInt32 index) {
    return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index) {
    return callHost(audioMasterEndEdit, index) != 0;
}

void AudioEffectX::wantEvents(VstInt32 filter) {
    callHost(audioMasterWantMidi, 0, filter);
}

bool AudioEffectX::needIdle() {
    return callHost(audioMasterNeedIdle) != 0;
}

// On success the caller owns a zeroed record and must release it with deallocateArrangement. The
// pointer passed in must be null or come from an earlier allocation here, because the old record
// is freed; an uninitialised pointer would be freed too.
bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels) {
    if (arrangement == nullptr || channels < 0 || channels > kMaxArrangementChannels) return false;
    // The new record is obtained before the old one is released, so when memory runs out the
    // caller keeps its previous arrangement intact.
    void* const bytes = std::calloc(1, arrangementBytes(channels));
    if (bytes == nullptr) return false;
    deallocateArrangement(arrangement);
    *arrangement = static_cast<VstSpeakerArrangement*>(bytes);
    (*arrangement)->numChannels = channels;
    return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement) {
    if (arrangement == nullptr) return false;
    // Freeing null does nothing, and the pointer is cleared afterwards, so a repeated call is
    // harmless and still answers true.
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from) {
    if (to == nullptr || from == nullptr) return false;
    *to = *from;
    return true;
}

// Makes the target a deep copy of the source, replacing and freeing whatever it held. The source
// must really contain as many speaker entries as its numChannels says, since that count drives the
// copy.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from) {
    // A target that already is the source is refused: allocating would free the source before its
    // type and speakers were read.
    if (to == nullptr || from == nullptr || *to == from) return false;
    const VstInt32 channels = from->numChannels;
    // A negative or too large count fails here with the target untouched. Otherwise the new record
    // has room for all channels: with 10, ten entries are allocated and ten are copied below.
    if (!allocateArrangement(to, channels)) return false;
    (*to)->type = from->type;
    // The record may be longer than declared: copy its speakers as bytes, not through the declared array.
    std::memcpy(reinterpret_cast<char*>(*to) + offsetof(VstSpeakerArrangement, speakers),
                reinterpret_cast<const char*>(from) + offsetof(VstSpeakerArrangement, speakers),
                static_cast<std::size_t>(channels) * sizeof(VstSpeakerProperties));
    return true;
}
