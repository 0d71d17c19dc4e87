/*
 * Translates between a VST 2 host and a juce::AudioProcessor. Host calls arrive through
 * dispatcher() or the overridden methods and are passed on to the processor; its listener
 * callbacks travel back as automation and edit notices. Two locks divide the work: JUCE's message
 * manager lock covers making and destroying the processor and its editor, and the processor's
 * callback lock covers preparing, releasing and processing. Audio is processed between resume()
 * and suspend(), tracked by `prepared`; outside that span the outputs are silent. Without a
 * processor the methods fall back to empty texts, zeros or false.
 */
#include "platform/juce/JuceVst2Effect.h"

#include "platform/vst2/AEffEditor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// The hosts in use hand at least 64 bytes for names and texts, whatever the older limits say.
constexpr std::size_t kHostTextBytes = 64;

} // namespace

// `capacity` counts the terminator, so at most capacity - 1 bytes of text are copied. "abcé" takes
// 5 bytes, the last two being é. With capacity 5 the cut falls at byte 4, a continuation byte, so
// it steps back to 3 and the result is "abc". With a null destination or capacity 0 nothing is
// written.
void copyUtf8Text(char* destination, const juce::String& text, std::size_t capacity) {
    if (destination == nullptr || capacity == 0)
        return;
    const char* utf8 = text.toRawUTF8();
    std::size_t length = std::strlen(utf8);
    if (length >= capacity) {
        length = capacity - 1;
        // Continuation bytes are 10xxxxxx: step back to the start of the character that did not fit.
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0u) == 0x80u)
            --length;
    }
    std::memcpy(destination, utf8, length);
    destination[length] = '\0';
}

/** The processor's editor as a child of the host's window; every call holds JUCE's message manager lock. */
class JuceVst2Effect::Editor : public AEffEditor {
public:
    explicit Editor(JuceVst2Effect& owner) : AEffEditor(&owner), effect(owner) {}
    ~Editor() override { close(); }

    // A host may ask for the size before it opens the window, so the component is made here if
    // need be. The host receives a pointer to `bounds`, which is a member for that reason: it has
    // to outlive the call.
    bool getRect(ERect** rect) override {
        const juce::MessageManagerLock lock;
        if (!ensureComponent())
            return AEffEditor::getRect(rect);
        bounds.top = 0;
        bounds.left = 0;
        bounds.bottom = static_cast<VstInt16>(component->getHeight());
        bounds.right = static_cast<VstInt16>(component->getWidth());
        *rect = &bounds;
        return true;
    }

    bool open(void* ptr) override {
        const juce::MessageManagerLock lock;
        if (ptr == nullptr || !ensureComponent())
            return false;
        AEffEditor::open(ptr);
        // Set before addToDesktop, which reads the flag to decide whether the native window needs
        // transparency.
        component->setOpaque(true);
        // `ptr` is the host's window and becomes the parent; style 0 asks for no title bar or
        // border of its own.
        component->addToDesktop(0, ptr);
        component->setVisible(true);
        return true;
    }

    void close() override {
        // The lock is taken only if there is a component to destroy, so a repeated close() does
        // not need JUCE's message thread any more.
        if (component != nullptr) {
            const juce::MessageManagerLock lock;
            component.reset();
        }
        AEffEditor::close();
    }

private:
    // The caller must hold the message manager lock. The component is kept between calls, so
    // getRect() followed by open() uses the same one, and `component` owns it until close().
    bool ensureComponent() {
        if (component == nullptr && effect.processor != nullptr)
            component.reset(effect.processor->createEditorIfNeeded());
        return component != nullptr;
    }

    JuceVst2Effect& effect;
    std::unique_ptr<juce::AudioProcessorEditor> component;
    ERect bounds{};
};

JuceVst2Effect::JuceVst2Effect(audioMasterCallback hostCallback, juce::AudioProcessor* (*makeProcessor)(),
                               JuceVst2Identity effectIdentity)
    : AudioEffectX(hostCallback, 1, 0), identity(std::move(effectIdentity)) {
    {
        // `messageThread` is a member and so already constructed, which means JUCE is running by
        // the time this lock is requested.
        const juce::MessageManagerLock lock;
        // The AudioProcessor constructor picks this value up as its wrapperType, so it must be set
        // before makeProcessor(). It is put back afterwards so that processors made later on this
        // thread do not inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST);
        processor.reset(makeProcessor());
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    }
    setUniqueID(identity.uniqueId);
    setNumInputs(identity.inputs);
    setNumOutputs(identity.outputs);
    canProcessReplacing();
    programsAreChunks();
    setInitialDelay(0);
    if (processor == nullptr)
        return;
    numParams = processor->getNumParameters();
    // The effect's own count serves the range checks below and the one in cEffect is what the host
    // reads, so both have to change together.
    cEffect.numParams = numParams;
    // A processor that reports 0 programs is still shown to the host with one.
    numPrograms = std::max(processor->getNumPrograms(), 1);
    cEffect.numPrograms = numPrograms;
    processor->setPlayConfigDetails(identity.inputs, identity.outputs, sampleRate, blockSize);
    processor->addListener(this);
    if (processor->hasEditor())
        setEditor(new Editor(*this));
}

JuceVst2Effect::~JuceVst2Effect() {
    // The editor component refers to the processor, so it has to go first.
    if (editor != nullptr)
        editor->close();
    // Held until the end of this body and released before the member `messageThread` is destroyed.
    // The last holder waits there for JUCE's thread to end, which could not happen while this lock
    // blocks it.
    const juce::MessageManagerLock lock;
    if (processor != nullptr) {
        // Removed first, so that nothing the processor reports while shutting down reaches the
        // host.
        processor->removeListener(this);
        if (prepared)
            processor->releaseResources();
        processor.reset();
    }
}

VstIntPtr JuceVst2Effect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // The host calls through a C interface that cannot carry C++ exceptions. A throw from the
    // processor or editor during an opcode ends here and is answered with 0.
    try {
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// An index out of range is ignored. AudioProcessor::setParameter, unlike
// setParameterNotifyingHost, does not itself call the listeners, so a change made by the host is
// not echoed back to it as automation.
void JuceVst2Effect::setParameter(VstInt32 index, float value) {
    if (processor != nullptr && index >= 0 && index < numParams)
        processor->setParameter(index, value);
}

float JuceVst2Effect::getParameter(VstInt32 index) {
    return processor != nullptr && index >= 0 && index < numParams ? processor->getParameter(index) : 0.0f;
}

void JuceVst2Effect::getParameterName(VstInt32 index, char* text) {
    copyUtf8Text(text, processor != nullptr ? processor->getParameterName(index) : juce::String(), kHostTextBytes);
}

void JuceVst2Effect::getParameterDisplay(VstInt32 index, char* text) {
    copyUtf8Text(text, processor != nullptr ? processor->getParameterText(index) : juce::String(), kHostTextBytes);
}

void JuceVst2Effect::getParameterLabel(VstInt32 index, char* text) {
    copyUtf8Text(text, processor != nullptr ? processor->getParameterLabel(index) : juce::String(),
                 kHostTextBytes);
}

bool JuceVst2Effect::canParameterBeAutomated(VstInt32 index) {
    return processor != nullptr && processor->isParameterAutomatable(index);
}

void JuceVst2Effect::setProgram(VstInt32 program) {
    if (processor != nullptr && program >= 0 && program < processor->getNumPrograms())
        processor->setCurrentProgram(program);
}

VstInt32 JuceVst2Effect::getProgram() { return processor != nullptr ? processor->getCurrentProgram() : 0; }

void JuceVst2Effect::setProgramName(char* name) {
    if (processor != nullptr)
        processor->changeProgramName(processor->getCurrentProgram(), juce::String::fromUTF8(name));
}

void JuceVst2Effect::getProgramName(char* name) {
    copyUtf8Text(name, processor != nullptr ? processor->getProgramName(processor->getCurrentProgram())
                                            : juce::String(),
                 kVstMaxProgNameLen);
}

// The category is ignored. On false the host's buffer is left untouched.
bool JuceVst2Effect::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (processor == nullptr || index < 0 || index >= processor->getNumPrograms())
        return false;
    copyUtf8Text(text, processor->getProgramName(index), kVstMaxProgNameLen);
    return true;
}

// The host gets a pointer into `chunk`, not a copy, so the data stay valid until the next
// getChunk() or the end of the effect. With isPreset the state of the current program is saved,
// otherwise that of the whole processor.
VstInt32 JuceVst2Effect::getChunk(void** data, bool isPreset) {
    if (processor == nullptr)
        return 0;
    chunk.reset();
    if (isPreset)
        processor->getCurrentProgramStateInformation(chunk);
    else
        processor->getStateInformation(chunk);
    *data = chunk.getData();
    return static_cast<VstInt32>(chunk.getSize());
}

VstInt32 JuceVst2Effect::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    if (processor == nullptr || byteSize <= 0)
        return 0;
    if (isPreset)
        processor->setCurrentProgramStateInformation(data, byteSize);
    else
        processor->setStateInformation(data, byteSize);
    // The processor's setters return nothing, so 1 says that the data were handed over, not that
    // the processor accepted them.
    return 1;
}

void JuceVst2Effect::resume() {
    if (processor == nullptr)
        return;
    // processReplacing() holds the same lock around the processor's block, so preparation waits
    // for a block in progress instead of resizing buffers under it.
    const juce::ScopedLock lock(processor->getCallbackLock());
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);
    prepared = true;
}

void JuceVst2Effect::suspend() {
    // Pairs releaseResources() with an earlier prepareToPlay(): a suspend before the first resume,
    // or a second one in a row, does nothing.
    if (processor == nullptr || !prepared)
        return;
    const juce::ScopedLock lock(processor->getCallbackLock());
    processor->releaseResources();
    prepared = false;
}

void JuceVst2Effect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    // Channels that exist on both sides are copied from input to output. With 1 input and 2
    // outputs, channel 0 is copied and channel 1 silenced; with 2 inputs and 1 output, the second
    // input is dropped.
    const auto channels = static_cast<std::size_t>(std::min(cEffect.numInputs, cEffect.numOutputs));
    if (processor == nullptr || !prepared || sampleFrames <= 0) {
        // The outputs must be written even when nothing is processed, or the host would play
        // whatever its buffers held. A negative frame count is treated as 0.
        for (VstInt32 c = 0; c < cEffect.numOutputs; ++c)
            std::fill_n(outputs[c], std::max(sampleFrames, 0), 0.0f);
        return;
    }
    const auto frames = static_cast<std::size_t>(sampleFrames);
    // The processor works in place on the outputs.
    for (std::size_t c = 0; c < channels; ++c)
        if (outputs[c] != inputs[c])
            std::memmove(outputs[c], inputs[c], frames * sizeof(float));
    for (auto c = static_cast<VstInt32>(channels); c < cEffect.numOutputs; ++c)
        std::fill_n(outputs[c], frames, 0.0f);

    const juce::ScopedNoDenormals noDenormals;
    // Wraps the host's output arrays without copying, so what the processor writes is already in
    // place when the call returns.
    juce::AudioBuffer<float> buffer(outputs, cEffect.numOutputs, sampleFrames);
    const juce::ScopedLock lock(processor->getCallbackLock());
    // Relaxed order is enough, since the flag stands alone and no other data are published through
    // it. A change takes effect at the next block.
    if (bypassed.load(std::memory_order_relaxed))
        processor->processBlockBypassed(buffer, midi);
    else
        processor->processBlock(buffer, midi);
    // No events are put in here, but a processor may write some into the buffer; left there, they
    // would come back as input to the next block.
    midi.clear();
}

bool JuceVst2Effect::setBypass(bool onOff) {
    bypassed = onOff;
    // True tells the host that the effect handles bypass itself, so processing calls go on and are
    // routed to processBlockBypassed().
    return true;
}

bool JuceVst2Effect::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    if (processor == nullptr || index < 0 || index >= cEffect.numInputs)
        return false;
    *properties = VstPinProperties{};
    copyUtf8Text(properties->label, processor->getInputChannelName(index), kVstMaxLabelLen);
    // The short label is the same channel name cut to the smaller field.
    copyUtf8Text(properties->shortLabel, processor->getInputChannelName(index), kVstMaxShortLabelLen);
    properties->flags = kVstPinIsActive;
    if (processor->isInputChannelStereoPair(index))
        properties->flags |= kVstPinIsStereo;
    properties->arrangementType = kSpeakerArrStereo;
    return true;
}

bool JuceVst2Effect::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (processor == nullptr || index < 0 || index >= cEffect.numOutputs)
        return false;
    *properties = VstPinProperties{};
    copyUtf8Text(properties->label, processor->getOutputChannelName(index), kVstMaxLabelLen);
    copyUtf8Text(properties->shortLabel, processor->getOutputChannelName(index), kVstMaxShortLabelLen);
    properties->flags = kVstPinIsActive;
    if (processor->isOutputChannelStereoPair(index))
        properties->flags |= kVstPinIsStereo;
    properties->arrangementType = kSpeakerArrStereo;
    return true;
}

bool JuceVst2Effect::getEffectName(char* name) {
    copyUtf8Text(name, juce::String::fromUTF8(identity.effectName.c_str()), kHostTextBytes);
    return true;
}

bool JuceVst2Effect::getVendorString(char* text) {
    copyUtf8Text(text, juce::String::fromUTF8(identity.vendor.c_str()), kHostTextBytes);
    return true;
}

bool JuceVst2Effect::getProductString(char* text) {
    copyUtf8Text(text, juce::String::fromUTF8(identity.product.c_str()), kHostTextBytes);
    return true;
}

// Compares by content and returns the first match, so a later entry with the same text has no
// effect. A listed -1 is a definite no, whereas 0 means that the question is unknown.
VstInt32 JuceVst2Effect::canDo(char* text) {
    for (const auto& [question, answer] : identity.canDo)
        if (question == text)
            return answer;
    return 0;
}

// Runs on whichever thread changed the parameter. The processor's parameter numbers are used
// unchanged as the host's, so no mapping is needed.
void JuceVst2Effect::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) {
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

// Begin and end bracket one user gesture, such as a slider drag, so that the host can record the
// changes in between as a single edit.
void JuceVst2Effect::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) {
    beginEdit(index);
}

void JuceVst2Effect::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) { endEdit(index); }

} // namespace platform
