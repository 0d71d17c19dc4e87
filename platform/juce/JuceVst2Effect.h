#pragma once

#include "platform/juce/JuceMessageThread.h"
#include "platform/vst2/AudioEffectX.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/** What a host sees of a JUCE plug-in beyond the processor itself: its names, identity and capabilities. */
struct JuceVst2Identity {
    std::string effectName;
    std::string vendor;
    std::string product;
    VstInt32 vendorVersion = 0;
    VstInt32 uniqueId = 0;
    VstInt32 inputs = 2;
    VstInt32 outputs = 2;
    /** canDo answers (1 or -1); every other text answers 0. */
    std::vector<std::pair<std::string, VstInt32>> canDo;
};

/** A juce::AudioProcessor as a VST 2 effect on AudioEffectX: parameters, programs as chunks through the
    processor's state, processing under the processor's callback lock, and the processor's editor as a child
    of the host's X11 window. Changes the processor reports (setParameterNotifyingHost, change gestures)
    reach the host as automation, begin-edit and end-edit. Created by the file's entry on the host's thread;
    deleted by effClose. Holds JUCE's message thread while it lives. */
class JuceVst2Effect : public AudioEffectX, private juce::AudioProcessorListener {
public:
    /** `makeProcessor` runs with JUCE started and the message manager locked; a null processor makes an
        effect that is not valid(). */
    JuceVst2Effect(audioMasterCallback hostCallback, juce::AudioProcessor* (*makeProcessor)(),
                   JuceVst2Identity identity);
    ~JuceVst2Effect() override;

    bool valid() const { return processor != nullptr; }
    juce::AudioProcessor* getProcessor() { return processor.get(); }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterName(VstInt32 index, char* text) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    bool canParameterBeAutomated(VstInt32 index) override;

    void setProgram(VstInt32 program) override;
    VstInt32 getProgram() override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    void resume() override;
    void suspend() override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    bool setBypass(bool onOff) override;
    VstInt32 getGetTailSize() override { return 1; } // no tail

    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return identity.vendorVersion; }
    VstInt32 canDo(char* text) override;
    VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }

private:
    class Editor;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    JuceMessageThread messageThread;
    JuceVst2Identity identity;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::MidiBuffer midi;
    juce::MemoryBlock chunk;
    std::atomic<bool> bypassed{false};
    bool prepared = false;
};

/** Texts for a host's buffer of `capacity` bytes: UTF-8, cut only between characters. */
void copyUtf8Text(char* destination, const juce::String& text, std::size_t capacity);

} // namespace platform
