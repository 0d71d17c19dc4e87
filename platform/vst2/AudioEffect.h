#pragma once

#include "platform/vst2/AEffect.h"

#include <cstddef>

class AEffEditor;

/** Copies text into a buffer of `capacity` bytes, cut so that its terminating zero always fits. A null source
    gives empty text; a null destination or a zero capacity writes nothing. */
void copyVstText(char* destination, const char* source, std::size_t capacity);

/** A number as the SDK's float-to-text conversion shows it: sign, integer digits, a point and as many
    decimals as fill at most 8 characters (rounded, never "-0"), fewer where the buffer of `capacity` bytes
    holds fewer with its terminating zero; "Huge!" when the integer part does not fit, "NaN" for no number.
    Never writes past the buffer; a null buffer or a zero capacity writes nothing. Locale-independent. */
void floatToVstText(float value, char* text, std::size_t capacity);

/** The VST 1.0 layer of a plug-in, shaped as the classic SDK class: it fills the embedded effect record,
   whose entries route through static trampolines to this object's virtual operations, and offers the host
   calls of VST 1.0. A plug-in derives from it (through AudioEffectX), creates itself in its entry point and
   hands the host getAeffect(); the host ends its life with effClose, which deletes the object. The dispatcher
   runs on the host's interface thread, the processing calls on its audio thread; the class itself catches
   nothing, so a plug-in that can throw catches at its dispatcher override. */
class AudioEffect {
public:
    /** Counts go into the effect record; 1 input and 2 outputs, sample rate 44100, block size 1024 and the
        replacing flag until the plug-in says otherwise. Without a host callback, host calls answer 0. */
    AudioEffect(audioMasterCallback hostCallback, VstInt32 programCount, VstInt32 parameterCount);
    virtual ~AudioEffect(); // deletes the editor

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    /** Routes a host opcode to the virtual operation of the same meaning; unknown opcodes answer 0. A null
       ptr where the opcode needs a record or a buffer is answered 0 without calling the operation. */
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    /** setParameter, then tells the host (audioMasterAutomate): an edit from the plug-in's own interface. */
    virtual void setParameterAutomated(VstInt32 index, float value);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual float getSampleRate() { return sampleRate; }
    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual VstInt32 getBlockSize() { return blockSize; }
    virtual void setBlockSize(VstInt32 newBlockSize) { blockSize = newBlockSize; }

    /** The accumulating call (deprecated): adds into the outputs. The default adds nothing. */
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames);
    /** The default writes silence into every output. */
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    virtual void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    virtual void setInitialDelay(VstInt32 delayFrames) { cEffect.initialDelay = delayFrames; }

    /** Sets the editor the effect owns from now on (the old one is not deleted) and the editor flag. */
    void setEditor(AEffEditor* newEditor);
    virtual AEffEditor* getEditor() { return editor; }

    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    /** Text operations: buffers of kVstMaxProgNameLen or kVstMaxParamStrLen bytes, never null here. */
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    /** Points *data at a buffer the plug-in owns until the next call; answers its size in bytes (0: none). */
    virtual VstInt32 getChunk(void** data, bool isPreset = false);
    /** Answers 1 when the bytes were taken. */
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false);

    // Host calls of VST 1.0; each answers 0 (or its stated default) without a host callback.
    /** The host's VST version; an old host that answers 0 counts as 1. */
    virtual VstInt32 getMasterVersion();
    virtual VstInt32 getCurrentUniqueId();
    virtual void masterIdle();

protected:
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state);

    static VstIntPtr dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                         void* ptr, float opt);
    static float getParameterClass(AEffect* e, VstInt32 index);
    static void setParameterClass(AEffect* e, VstInt32 index, float value);
    static void processClassAccumulating(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames);
    static void processClassReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames);
    static void processClassDoubleReplacing(AEffect* e, double** inputs, double** outputs,
                                            VstInt32 sampleFrames);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f; // Hz
    VstInt32 blockSize = 1024;   // frames
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect;
};
