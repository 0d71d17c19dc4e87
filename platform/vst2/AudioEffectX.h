#pragma once

#include "platform/vst2/AudioEffect.h"

/** The VST 2.x layer of a plug-in, shaped as the classic SDK class: the 2.x opcodes reach the virtual
    operations below (defaults answer "not supported"), and the 2.x host calls are offered. Same ownership and
    threads as AudioEffect. */
class AudioEffectX : public AudioEffect {
public:
    static constexpr VstInt32 kMaxArrangementChannels = 256;

    AudioEffectX(audioMasterCallback hostCallback, VstInt32 programCount, VstInt32 parameterCount);
    ~AudioEffectX() override = default;

    /** The 2.x opcodes; everything else goes on to AudioEffect::dispatcher. As there, a null ptr where a
        record or buffer is needed is answered 0 (effGetCurrentMidiProgram: -1) without calling anything. */
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // ---- Plug-in side (the host asks); the records and buffers handed in are never null ----
    /** Answers 1 when the events were taken. The list lives only during the call. */
    virtual VstInt32 processEvents(VstEvents* events);
    virtual bool canParameterBeAutomated(VstInt32 index);
    /** A null text asks whether the conversion is supported at all. */
    virtual bool string2parameter(VstInt32 index, char* text);
    virtual bool getParameterProperties(VstInt32 index, VstParameterProperties* properties);
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text);
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    /** Answers -1 when the plug-in refuses the bank or program that follows, 1 when it takes it, 0 when
     * unsure. */
    virtual VstInt32 beginLoadBank(VstPatchChunkInfo* info);
    virtual VstInt32 beginLoadProgram(VstPatchChunkInfo* info);
    virtual bool processVariableIo(VstVariableIo* varIo);

    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties);
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties);
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput,
                                       VstSpeakerArrangement* pluginOutput);
    /** Points both at the plug-in's own records; the default points both at nothing and answers false. */
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                       VstSpeakerArrangement** pluginOutput);
    virtual bool setBypass(bool onOff);
    virtual bool setPanLaw(VstInt32 type, float value);
    virtual bool setProcessPrecision(VstInt32 precision);
    virtual VstInt32 getNumMidiInputChannels() { return 0; }
    virtual VstInt32 getNumMidiOutputChannels() { return 0; }
    /** Tail in frames: 0 means the default (unknown), 1 means no tail. */
    virtual VstInt32 getGetTailSize() { return 0; }

    /** Name texts: buffers of kVstMaxEffectNameLen, kVstMaxVendorStrLen and kVstMaxProductStrLen bytes. */
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual VstInt32 getVendorVersion() { return 0; }
    /** 1: can, -1: cannot, 0: does not know. */
    virtual VstInt32 canDo(char* text);
    /** Synth when the synth flag is set, else unknown. */
    virtual VstPlugCategory getPlugCategory();
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg);
    /** Answers true when the editor wants the host's keys (effKeysRequired carries the inverse). */
    virtual bool keysRequired() { return false; }

    virtual VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName* midiProgramName);
    /** Answers the current program's index, -1 when there is none. */
    virtual VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName* currentProgram);
    virtual VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category);
    virtual bool hasMidiProgramsChanged(VstInt32 channel);
    virtual bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName);
    /** A shell plug-in names its next sub-plug-in and answers its unique ID; 0 ends the list. */
    virtual VstInt32 getNextShellPlugin(char* name);

    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual VstInt32 setTotalSampleToProcess(VstInt32 value) { return value; }

    virtual void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
    virtual void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }
    virtual void canMono(bool state = true) { setFlag(effFlagsCanMono, state); } // deprecated

    // ---- Host side (the plug-in asks); each answers 0, false or null without a host callback ----
    /** The host's transport, valid until the next host call of this kind; null when the host gives none.
        filter: the kVst*Valid fields asked for. */
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    /** The host's answer as it is: 1 can, -1 cannot, 0 does not know. */
    virtual VstInt32 canHostDo(const char* text);
    /** Asks the host its sample rate; keeps and answers it when positive, else answers the one kept. */
    virtual double updateSampleRate();
    virtual VstInt32 updateBlockSize();
    virtual VstInt32 getInputLatency();
    virtual VstInt32 getOutputLatency();
    virtual VstInt32 getCurrentProcessLevel(); // VstProcessLevels
    virtual VstInt32 getAutomationState();     // VstAutomationStates
    /** Buffers of kVstMaxVendorStrLen and kVstMaxProductStrLen bytes; false when the host gives no text. */
    virtual bool getHostVendorString(char* text);
    virtual bool getHostProductString(char* text);
    virtual VstInt32 getHostVendorVersion();
    virtual VstInt32 getHostLanguage(); // VstHostLanguage
    virtual VstIntPtr hostVendorSpecific(VstInt32 lArg1, VstIntPtr lArg2, void* ptrArg, float floatArg);
    virtual void* getDirectory();
    /** True when the host answered 1 (took the events). */
    virtual bool sendVstEventsToHost(VstEvents* events);
    /** Tells the host that the pin or latency information changed. */
    virtual bool ioChanged();
    virtual bool sizeWindow(VstInt32 width, VstInt32 height);
    virtual bool updateDisplay();
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    virtual void wantEvents(VstInt32 filter = 1); // deprecated
    virtual bool needIdle();                      // deprecated

    // ---- Speaker arrangement records of any channel count (allocated longer than the declared eight) ----
    /** Replaces *arrangement by a zeroed record for `channels` channels (0 to kMaxArrangementChannels), never
        shorter than the declared record. Free it with deallocateArrangement. */
    virtual bool allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels);
    virtual bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    virtual bool copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from);
    /** Makes *to a copy of `from` (type, count and every speaker), allocated as above. */
    virtual bool matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from);
};
