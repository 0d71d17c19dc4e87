/*
 * Connects the host's VST 2 calls to the CrowdEngine, which holds the program bank and does the
 * audio work, and to the editor. Parameter changes go through setParameter, which stores the value
 * in the engine, carries out the program commands and passes ordinary values on to the editor.
 * setProgram replays a stored program through that same path, and chunk loading, the reload
 * command and a changed sample rate reuse it. The engine has to exist before the editor is built
 * and outlive it.
 */
#include "products/duskhall/EffectVST.h"

#include "products/duskhall/EffectEditor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace duskhall {

namespace {

using namespace layout;

constexpr VstInt32 kVendorVersion = 201;
constexpr const char* kVendor = "Fendral";
constexpr const char* kProduct = "Duskhall";
constexpr const char* kLabel = "amount";
// The names run past the SDK's 8 characters ("Pitch M. Speed 60"); hosts give the extended 32.
constexpr std::size_t kHostNameLimit = 32;
constexpr VstInt32 kPinFlags = kVstPinIsActive | kVstPinIsStereo;

const char* const kCanDo[] = {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "acceptIOChanges"};

} // namespace

EffectVST::EffectVST(audioMasterCallback hostCallback)
    : AudioEffectX(hostCallback, kProgramCount, kParameterCount), engine(std::make_unique<CrowdEngine>()) {
    new EffectEditor(this, *engine); // registers itself as the effect's editor
    setUniqueID(kUniqueId);
    setInitialDelay(0);
    // The host saves and restores state through getChunk and setChunk instead of parameter by
    // parameter.
    programsAreChunks(true);
    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing(true);
    canMono(true);
    curProgram = 0;
    engine->selectProgram(0, getSampleRate());
    setProgram(0);
    resume();
}

EffectVST::~EffectVST() {
    // The editor goes first, while the engine it shows is whole (the base would delete it after).
    delete editor;
    editor = nullptr;
}

void EffectVST::resume() {
    // A new sample rate reaches the engine through setProgram, which passes it to selectProgram
    // and sends the values again. This comes before the buffers are prepared, since their size
    // depends on the rate.
    if (getSampleRate() != engine->sampleRate()) setProgram(curProgram);
    // Processing is stopped here: the buffers may grow for the rate.
    engine->prepareBuffers();
    engine->resetState();
    AudioEffectX::resume();
}

void EffectVST::setBlockSize(VstInt32 newBlockSize) {
    AudioEffectX::setBlockSize(newBlockSize);
    engine->setBlockSize(newBlockSize);
}

void EffectVST::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || outputs[0] == nullptr) return;
    // A missing second channel, or one that shares the first one's buffer, counts as mono, so the
    // same memory is not handled as two channels.
    const int inputCount = inputs[1] != nullptr && inputs[1] != inputs[0] ? 2 : 1;
    const int outputCount = outputs[1] != nullptr && outputs[1] != outputs[0] ? 2 : 1;
    engine->process(inputs, outputs, inputCount, outputCount, sampleFrames);
}

void EffectVST::setParameter(VstInt32 index, float value) {
    if (index < 0 || index >= kParameterCount) return;
    engine->setValue(index, value);
    switch (index) {
    case kPresetCommand:
        break;
    case kSelectProgram:
        // Rounds to the nearest program: 0.125 gives 3.5, cut to 3. setProgram ignores a result
        // outside the bank.
        setProgram(static_cast<VstInt32>(24.0f * value + 0.5f));
        updateEditor(index, value);
        break;
    case kPreviousProgram:
    case kNextProgram: {
        // Steps on the button's release, value 0, and wraps round at both ends: going back from
        // program 0 leads to the last one.
        if (value != 0.0f) break;
        VstInt32 target = index == kPreviousProgram ? curProgram - 1 : curProgram + 1;
        if (target < 0) target = kProgramCount - 1;
        if (target >= kProgramCount) target = 0;
        setProgram(target);
        updateEditor(kProgramName, static_cast<float>(target));
        break;
    }
    case kReloadProgram:
        setProgram(curProgram);
        break;
    default:
        updateEditor(index, value);
        break;
    }
}

void EffectVST::updateEditor(VstInt32 index, float value) {
    if (editor != nullptr) static_cast<EffectEditor*>(editor)->setParameter(index, value);
}

float EffectVST::getParameter(VstInt32 index) {
    return engine->getValue(index);
}

void EffectVST::setProgram(VstInt32 program) {
    if (program < 0 || program >= kProgramCount) return;
    curProgram = program;
    beginSetProgram();
    engine->selectProgram(program, getSampleRate());
    const Program& values = engine->bank().programs[static_cast<std::size_t>(program)];
    for (int i = 0; i < kParameterCount; ++i) {
        // Command parameters are not replayed. Sending kReloadProgram from here would call
        // setProgram again without end, and the previous and next commands would step to another
        // program whenever their stored value is 0.
        if (i == kPresetCommand || i == kSelectProgram || i == kPreviousProgram || i == kNextProgram ||
            i == kReloadProgram)
            continue;
        setParameter(i, values.get(i));
    }
    // The fade starts only after the new values are in place.
    engine->startProgramFade(program);
    endSetProgram();
    updateDisplay();
}

void EffectVST::setProgramName(char* name) {
    engine->program().setName(name);
}

void EffectVST::getProgramName(char* name) {
    copyVstText(name, engine->program().name, kVstMaxProgNameLen);
}

bool EffectVST::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (index < 0 || index >= kProgramCount) return false;
    copyVstText(text, engine->bank().programs[static_cast<std::size_t>(index)].name, kVstMaxProgNameLen);
    return true;
}

void EffectVST::getParameterLabel(VstInt32 /*index*/, char* label) {
    copyVstText(label, kLabel, kVstMaxParamStrLen);
}

void EffectVST::getParameterDisplay(VstInt32 /*index*/, char* text) {
    // No value text: the host's buffer is left empty rather than as it was.
    text[0] = '\0';
}

void EffectVST::getParameterName(VstInt32 index, char* text) {
    // The name is built in a local buffer first, then cut to the length the host's buffer is taken
    // to hold.
    char name[64];
    CrowdEngine::parameterName(index, name);
    copyVstText(text, name, kHostNameLimit);
}

// Writes the current program or the whole bank into a member buffer and hands out its address. The
// host reads it after the call returns, so a local buffer would not do; the next call overwrites
// it.
VstInt32 EffectVST::getChunk(void** data, bool isPreset) {
    if (data == nullptr) return 0;
    if (isPreset) {
        engine->program().write(chunk.data());
        *data = chunk.data();
        return kProgramSize;
    }
    engine->bank().write(chunk.data());
    *data = chunk.data();
    return kBankSize;
}

// The data carries no format flag that is checked here: the byte count alone tells current from
// old layouts, and old ones are converted by upgrade. An unknown size returns 0 and changes
// nothing. After a successful read setProgram sends the values to the engine and editor.
VstInt32 EffectVST::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    if (data == nullptr) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    ProgramBank& bank = engine->bank();
    if (isPreset && byteSize == kOldProgramSize)
        engine->program().upgrade(bytes);
    else if (isPreset && byteSize == kProgramSize)
        engine->program().read(bytes);
    else if (!isPreset && byteSize == kOldBankSize)
        for (int k = 0; k < kProgramCount; ++k)
            bank.programs[static_cast<std::size_t>(k)].upgrade(bytes + kBankHeader + kOldProgramSize * k);
    else if (!isPreset && byteSize == kBankSize)
        bank.read(bytes);
    else
        return 0;
    setProgram(curProgram);
    return 1;
}

bool EffectVST::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    std::snprintf(properties->label, kVstMaxLabelLen, "DQ_in %1d In", static_cast<int>(index) + 1);
    properties->flags = kPinFlags;
    properties->arrangementType = kSpeakerArrStereo;
    return true;
}

bool EffectVST::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    std::snprintf(properties->label, kVstMaxLabelLen, "DQ_out %1d In", static_cast<int>(index) + 1);
    properties->flags = kPinFlags;
    return true;
}

bool EffectVST::getVendorString(char* text) {
    copyVstText(text, kVendor, kVstMaxVendorStrLen);
    return true;
}

bool EffectVST::getProductString(char* text) {
    copyVstText(text, kProduct, kVstMaxProductStrLen);
    return true;
}

VstInt32 EffectVST::getVendorVersion() {
    return kVendorVersion;
}

VstPlugCategory EffectVST::getPlugCategory() {
    return kPlugCategEffect;
}

// In the VST 2 convention 1 means yes and -1 means no; 0 would mean unknown and is not used.
VstInt32 EffectVST::canDo(char* text) {
    for (const char* can : kCanDo)
        if (std::strcmp(text, can) == 0) return 1;
    return -1;
}

VstInt32 EffectVST::processEvents(VstEvents* /*events*/) {
    return 1;
}

} // namespace duskhall
