#pragma once

#include "platform/vst2/AEffect.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vst2::testing {

/** A scripted DAW for tests: the host callback that plug-ins under test are given. A test creates one; while
    it lives it is the process's active host (one at a time) and `callback` answers from it, also while a
    plug-in's constructor is still running and from any thread. The test sets the answers before or while the
    plug-in runs and reads back every call that reached the host. */
class ScriptedHost {
public:
    struct Call {
        AEffect* effect;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        float opt;
        std::string text; // the text the plug-in passed (audioMasterCanDo), else empty
    };
    using Automation = std::pair<VstInt32, float>; // index, value
    /** Answers every opcode that the scripted answers below do not cover. */
    using Handler = std::function<VstIntPtr(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt)>;

    /** Throws std::logic_error when another ScriptedHost is active. */
    ScriptedHost();
    /** Stops answering, then waits (bounded) for calls still inside this host to leave it. */
    ~ScriptedHost();

    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    /** The host callback for any plug-in; answers 0 to everything while no ScriptedHost is active. */
    static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt);

    void setVstVersion(VstIntPtr version);          // audioMasterVersion, 2400
    void setSampleRate(VstIntPtr hz);               // audioMasterGetSampleRate, 44100
    void setBlockSize(VstIntPtr frames);            // audioMasterGetBlockSize, 512
    void setProductString(const std::string& text); // audioMasterGetProductString, "ScriptedHost"
    void setVendorString(const std::string& text);  // audioMasterGetVendorString, "Corvala Tests"
    void setVendorVersion(VstIntPtr version);       // audioMasterGetVendorVersion, 1
    void setLanguage(VstIntPtr language);           // audioMasterGetLanguage, kVstLangEnglish
    void setCurrentUniqueId(VstIntPtr id);          // audioMasterCurrentId, 0
    void setInputLatency(VstIntPtr frames);         // audioMasterGetInputLatency, 0
    void setOutputLatency(VstIntPtr frames);        // audioMasterGetOutputLatency, 0
    void setProcessLevel(VstIntPtr level);          // audioMasterGetCurrentProcessLevel, kVstProcessLevelUser
    void setAutomationState(VstIntPtr state); // audioMasterGetAutomationState, kVstAutomationUnsupported
    /** audioMasterCanDo answers for `text`; texts not set answer 0. */
    void setCanDo(const std::string& text, VstIntPtr answer);
    /** audioMasterGetTime answers a copy of `info` from now on. A copy handed out earlier stays valid. */
    void setTimeInfo(const VstTimeInfo& info);
    /** audioMasterGetTime answers null again (the default). */
    void clearTimeInfo();
    void setHandler(Handler handler);

    std::vector<Call> calls() const;
    std::vector<Call> callsOf(VstInt32 opcode) const;
    /** The audioMasterAutomate calls, in order. */
    std::vector<Automation> automations() const;
    void clearCalls();
    /** Copies of the MIDI events that plug-ins sent with audioMasterProcessEvents, in order. */
    std::vector<VstMidiEvent> midiEvents() const;
    std::size_t midiEventsReceived() const;
    /** Waits until at least `count` calls of `opcode` are recorded; false on time-out. */
    bool waitForCalls(VstInt32 opcode, std::size_t count, std::chrono::milliseconds timeout) const;

private:
    VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    std::size_t countOf(VstInt32 opcode) const; // mutex held

    mutable std::mutex mutex;
    mutable std::condition_variable callRecorded;
    std::vector<Call> recorded;
    std::vector<VstMidiEvent> receivedMidi;

    VstIntPtr vstVersion = kVstVersion;
    VstIntPtr sampleRate = 44100;
    VstIntPtr blockSize = 512;
    std::string productString = "ScriptedHost";
    std::string vendorString = "Corvala Tests";
    VstIntPtr vendorVersion = 1;
    VstIntPtr language = kVstLangEnglish;
    VstIntPtr currentUniqueId = 0;
    VstIntPtr inputLatency = 0;
    VstIntPtr outputLatency = 0;
    VstIntPtr processLevel = kVstProcessLevelUser;
    VstIntPtr automationState = kVstAutomationUnsupported;
    std::map<std::string, VstIntPtr> canDoAnswers;
    std::list<VstTimeInfo> timeInfos; // every one handed out stays alive with the host
    VstTimeInfo* currentTimeInfo = nullptr;
    std::shared_ptr<const Handler> handler;
};

} // namespace vst2::testing
