/*
 * Carries calls between the host and a plug-in object in both directions. The host calls a
 * function pointer in the effect record; a static trampoline recovers the object from the record's
 * object field and calls its virtual operation, and opcodes take one more step through the
 * dispatcher's switch. Calls to the host go through callHost, which passes the same record. That
 * record is shared state: setters change its flags and counts, and the default processing reads
 * its output count. effClose must be the last call, since it destroys object and record together.
 */
#include "platform/vst2/AudioEffect.h"

#include "platform/vst2/AEffEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

// At most capacity - 1 characters are copied, so 8 bytes hold 7 and the zero. The scan stops at
// that limit, so a longer source need not be terminated within it. memmove allows source and
// destination to overlap.
void copyVstText(char* destination, const char* source, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::size_t length = 0;
    if (source != nullptr)
        while (length + 1 < capacity && source[length] != '\0')
            ++length;
    if (length > 0) std::memmove(destination, source, length);
    destination[length] = '\0';
}

// Starts with six decimals, as a leading digit and the point take two of the eight characters, and
// drops one decimal per round until the text fits. Each round rounds the original value again, so
// errors do not add up. 12.5 gives "12.500000", nine characters, then "12.50000", which fits.
void floatToVstText(float value, char* text, std::size_t capacity) {
    constexpr std::size_t kMostCharacters = 8;
    if (text == nullptr || capacity == 0) return;
    const std::size_t width = std::min(kMostCharacters, capacity - 1);
    const double number = value;
    // Must come before the loop: comparisons with NaN are false, so it would otherwise end as
    // "Huge!".
    if (std::isnan(number)) return copyVstText(text, "NaN", capacity);
    const double magnitude = std::fabs(number);
    // 10^8 and above never fits in 8 characters; below it the scaled value stays exact in 64 bits.
    for (int decimals = static_cast<int>(kMostCharacters) - 2; decimals >= 0 && magnitude < 1e8; --decimals) {
        std::uint64_t rest = static_cast<std::uint64_t>(std::llround(magnitude * std::pow(10.0, decimals)));
        // Decided before the digit loops use up rest. A small negative value that rounds to zero
        // loses its sign here.
        const bool isNegative = number < 0.0 && rest != 0;
        // Written from the last digit backwards.
        char reversed[24];
        std::size_t length = 0;
        // Runs a fixed number of times rather than until rest is 0, which keeps zeros after the
        // point: 0.05 scales to 50000 and still yields the six digits 050000.
        for (int d = 0; d < decimals; ++d, rest /= 10)
            reversed[length++] = static_cast<char>('0' + rest % 10);
        if (decimals > 0) reversed[length++] = '.';
        // Runs at least once, so values below 1 get a 0 before the point.
        do {
            reversed[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (isNegative) reversed[length++] = '-';
        if (length > width) continue;
        char shown[kMostCharacters + 1];
        for (std::size_t i = 0; i < length; ++i)
            shown[i] = reversed[length - 1 - i];
        shown[length] = '\0';
        return copyVstText(text, shown, capacity);
    }
    // Reached by infinity, by magnitudes from 1e8 on, and by numbers too long even without
    // decimals, such as -12345678 with its nine characters. A short buffer cuts this text too: 4
    // bytes show "Hug".
    copyVstText(text, "Huge!", capacity);
}

// The record is zeroed first, so fields not assigned below start at 0 or null.
AudioEffect::AudioEffect(audioMasterCallback hostCallback, VstInt32 programCount, VstInt32 parameterCount)
    : audioMaster(hostCallback), numPrograms(programCount), numParams(parameterCount), cEffect{} {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffectClass;
    cEffect.process = processClassAccumulating;
    cEffect.setParameter = setParameterClass;
    cEffect.getParameter = getParameterClass;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the type effectOf casts back to; a pointer to another base
    // of the plug-in would break every trampoline.
    cEffect.object = this;
    cEffect.uniqueID = fourCharId('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processClassReplacing;
    cEffect.processDoubleReplacing = processClassDoubleReplacing;
    // Replacing processing is mandatory from VST 2.4 on.
    cEffect.flags = effFlagsCanReplacing;
}

AudioEffect::~AudioEffect() {
    // The derived part of the plug-in is already destroyed here, so an editor's destructor must
    // not use it.
    delete editor;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* const text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        // Checked against the member numPrograms, not the record's copy, so a change to one must
        // be made to the other. The host gets 0 even when the number is ignored.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text != nullptr) setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text != nullptr) getProgramName(text);
        return 0;
    case effGetParamLabel:
        // Parameter indices pass unchecked, here and in the parameter trampolines, so overrides
        // must check the range themselves.
        if (text != nullptr) getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr) getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text != nullptr) getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        // A negative size or one beyond 32 bits leaves the previous block size in force; 0 is
        // passed on.
        if (value >= 0 && std::in_range<VstInt32>(value)) setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value != 0)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        return editor != nullptr && ptr != nullptr && editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
        return editor != nullptr && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor == nullptr) return 0;
        editor->close();
        return 1;
    case effEditIdle:
        if (editor == nullptr) return 0;
        editor->idle();
        return 1;
    case effIdentify:
        return fourCharId('N', 'v', 'E', 'f');
    case effGetChunk: {
        if (ptr == nullptr) return 0;
        // Cleared first, so the host finds null rather than an old pointer when getChunk sets
        // nothing, as the default does.
        auto* data = static_cast<void**>(ptr);
        *data = nullptr;
        return getChunk(data, index != 0);
    }
    case effSetChunk:
        // A size the record cannot carry, or bytes that are not there, are refused before the plug-in sees
        // them.
        if (value < 0 || !std::in_range<VstInt32>(value) || (ptr == nullptr && value != 0)) return 0;
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
        return 0;
    }
}

void AudioEffect::setParameter(VstInt32 /*index*/, float /*value*/) {}

float AudioEffect::getParameter(VstInt32 /*index*/) {
    return 0.0f;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // Set before the host is told, so a host that reads the parameter back during the callback
    // gets the new value.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}

void AudioEffect::processReplacing(float** /*inputs*/, float** outputs, VstInt32 sampleFrames) {
    if (outputs == nullptr || sampleFrames <= 0) return;
    // The count comes from the record, so setNumOutputs decides how many pointers the host's array
    // must hold. Null channels are skipped.
    for (VstInt32 channel = 0; channel < cEffect.numOutputs; ++channel)
        if (outputs[channel] != nullptr) std::fill_n(outputs[channel], sampleFrames, 0.0f);
}

void AudioEffect::processDoubleReplacing(double** /*inputs*/, double** outputs, VstInt32 sampleFrames) {
    if (outputs == nullptr || sampleFrames <= 0) return;
    for (VstInt32 channel = 0; channel < cEffect.numOutputs; ++channel)
        if (outputs[channel] != nullptr) std::fill_n(outputs[channel], sampleFrames, 0.0);
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    // Passing null clears the flag, and the edit opcodes then answer 0.
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

void AudioEffect::setProgramName(char* /*name*/) {}

void AudioEffect::getProgramName(char* name) {
    name[0] = '\0';
}

void AudioEffect::getParameterLabel(VstInt32 /*index*/, char* label) {
    label[0] = '\0';
}

void AudioEffect::getParameterDisplay(VstInt32 /*index*/, char* text) {
    text[0] = '\0';
}

void AudioEffect::getParameterName(VstInt32 /*index*/, char* text) {
    text[0] = '\0';
}

VstInt32 AudioEffect::getChunk(void** /*data*/, bool /*isPreset*/) {
    return 0;
}

VstInt32 AudioEffect::setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) {
    return 0;
}

VstInt32 AudioEffect::getMasterVersion() {
    const auto version = static_cast<VstInt32>(callHost(audioMasterVersion));
    // A missing callback also ends up as 1, so this answer does not prove that a host is present.
    return version != 0 ? version : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId() {
    return static_cast<VstInt32>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle() {
    callHost(audioMasterIdle);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return audioMaster != nullptr ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// Other bits stay as they are: clearing 1 in 17 leaves 16.
void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

namespace {
AudioEffect* effectOf(AEffect* e) {
    return e != nullptr ? static_cast<AudioEffect*>(e->object) : nullptr;
}
} // namespace

VstIntPtr AudioEffect::dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* ptr, float opt) {
    AudioEffect* const self = effectOf(e);
    if (self == nullptr) return 0;
    if (opcode == effClose) {
        // The host lets go of the plug-in here: the effect record dies with the object.
        self->dispatcher(opcode, index, value, ptr, opt);
        delete self;
        return 1;
    }
    return self->dispatcher(opcode, index, value, ptr, opt);
}

float AudioEffect::getParameterClass(AEffect* e, VstInt32 index) {
    AudioEffect* const self = effectOf(e);
    return self != nullptr ? self->getParameter(index) : 0.0f;
}

void AudioEffect::setParameterClass(AEffect* e, VstInt32 index, float value) {
    if (AudioEffect* const self = effectOf(e)) self->setParameter(index, value);
}

void AudioEffect::processClassAccumulating(AEffect* e, float** inputs, float** outputs,
                                           VstInt32 sampleFrames) {
    if (AudioEffect* const self = effectOf(e)) self->process(inputs, outputs, sampleFrames);
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (AudioEffect* const self = effectOf(e)) self->processReplacing(inputs, outputs, sampleFrames);
}

void AudioEffect::processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                              VstInt32 sampleFrames) {
    if (AudioEffect* const self = effectOf(e)) self->processDoubleReplacing(inputs, outputs, sampleFrames);
}
