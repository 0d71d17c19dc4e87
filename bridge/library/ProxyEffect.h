#pragma once

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/SharedPluginBlockLayout.h"
#include "bridge/ipc/CriticalSectionLock.h"
#include "bridge/library/BridgedPlugin.h"
#include "bridge/library/LoaderContext.h"
#include "platform/system/Process.h"
#include "platform/vst2/AudioEffectX.h"

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bridge {

class NamedSemaphore;
class RkSharedMemory;
class SharedDataBuffer;
class ThreadBase;
class SettingsFile;
class SharedPluginBlock;

/** The open editor window that the callback thread hands its work to: each call only posts to the window's
    thread and returns at once. Called under the proxy's editor lock, from any thread. */
class EditorWindowPost {
public:
    virtual ~EditorWindowPost() = default;
    /** Posts the replay of the automation queue (0x804B) to the window's thread. */
    virtual void postReplay() = 0;
    /** Posts the resize to the size the real plug-in last asked for (0x804C); false when the window takes no
        resize (only the integrated mode's container does). */
    virtual bool postResize() = 0;
};

/** Keeps the bridging loader's object for the proxy's whole life. */
class LoaderLink {
public:
    explicit LoaderLink(LoaderContext* context) : loaderContext(context) {}
    /** Gives the object back (start-up failed before the proxy could be handed out). */
    LoaderContext* releaseLoaderContext() { return loaderContext.release(); }

private:
    std::unique_ptr<LoaderContext> loaderContext;
};

/** The proxy plug-in: a VST 2 effect in the DAW's process that stands in for a real plug-in running in an
    auxiliary host. It owns this instance's shared block and semaphores. Built on the DAW's interface
    thread; after start-up it is either usable or unusable (effect magic 0), and an unusable proxy answers
    every call with 0 until the DAW closes it. */
class ProxyEffect : public AudioEffectX, public LoaderLink, public BridgedPlugin {
public:
    /** How the loader reached the proxy: beer names the real plug-in, beer2 leaves it to the bridge
        library's own file name. */
    enum class Entry { beer, beer2 };


    ProxyEffect(audioMasterCallback host, LoaderContext* context);
    ~ProxyEffect() override;

    /** Runs the whole start-up for the plug-in at pluginPath (with beer2: the path derived from the
        bridge library's file). Never throws out; failures leave the proxy unusable. */
    void start(Entry entry, const std::string& pluginPath);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // The operations the SDK's dispatcher reaches, each forwarded to the real plug-in.
    void open() override;
    void close() override;
    void setSampleRate(float newSampleRate) override;
    void setBlockSize(VstInt32 newBlockSize) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override;
    bool beginSetProgram() override;
    bool endSetProgram() override;
    VstInt32 beginLoadBank(VstPatchChunkInfo* info) override;
    VstInt32 beginLoadProgram(VstPatchChunkInfo* info) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool setBypass(bool onOff) override;
    bool setPanLaw(VstInt32 type, float value) override;
    bool setProcessPrecision(VstInt32 precision) override;
    VstInt32 getNumMidiInputChannels() override;
    VstInt32 getNumMidiOutputChannels() override;
    VstInt32 getAutomationState() override { return 0; }
    VstInt32 getGetTailSize() override;
    VstInt32 getVendorVersion() override;
    VstPlugCategory getPlugCategory() override;
    VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName* name) override;
    VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName* current) override;
    VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category) override;
    bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) override;
    VstInt32 getNextShellPlugin(char* name) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 canDo(char* text) override;
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput) override;

    /** The wait results of a request: 45 answered, 258 timed out, -1 failed, 0 nothing sent. */
    static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;
    std::int32_t sendRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, std::uint32_t timeoutMs);
    /** Sends with the index and value the block already holds. */
    std::int32_t sendRequest(VstInt32 opcode, std::uint32_t timeoutMs);
    /** For requests whose time-out the caller expects and handles: no box. */
    std::int32_t sendRequestQuietly(VstInt32 opcode, std::uint32_t timeoutMs);
    /** True (and the block dead from now on) when the auxiliary host's process is gone. */
    bool detectDeadHost();
    /** The editor's rectangle from the real plug-in, with the proxy's 34-pixel strip below it. */
    ERect* editorRect();

    bool isUsable() const;
    const std::string& blockName() const { return blockNameText; }
    /** null when the block could not be made. */
    SharedPluginBlock* sharedBlock() const { return pluginBlock; }
    const std::string& settingsPath() const;
    /** The quoted path of the auxiliary host program chosen for the plug-in's word size. */
    const std::string& hostProgram() const { return hostProgramPath; }
    std::int32_t pluginWordSize() const { return wordSize; }

    // Processing, parameters and MIDI: the real-time channels to the auxiliary host.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;
    /** The accumulating call: the outputs are replaced, as processReplacing does. */
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 processEvents(VstEvents* events) override;

    /** MIDI input events the DAW sent beyond what the queue holds for one block, since the start. */
    std::uint64_t droppedMidiEvents() const { return midiDropped.load(std::memory_order_relaxed); }

    /** How long destruction waits for each of the proxy's threads to end (15 s); a thread still inside a
        DAW call then is left to end on its own. Process-wide; tests shorten it. */
    static void setThreadJoinTimeout(std::chrono::milliseconds timeout);

    // The real plug-in's gestures, replayed to the DAW; on the callback thread they stop at a DAW call that
    // outlasted the proxy.
    void setParameterAutomated(VstInt32 index, float value) override;
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;

    // Added after the SDK's own operations.
    virtual bool saveSettings();
    /** Replays the real plug-in's automation and edit gestures to the DAW; interface thread. */
    virtual void replayAutomation();
    virtual bool openRemoteEditor();

    /** Interface thread: the editor window the callback thread posts to from now on; null: none, and the
        callback thread replays the automation queue itself. Returns once no post to the former one is under
        way, so that the former may go. */
    void setEditorWindowPost(EditorWindowPost* post);
    /** The editor size the real plug-in last asked for (audioMasterSizeWindow), in pixels; any thread. */
    std::int32_t askedEditorWidth() const { return editorWidth.load(); }
    std::int32_t askedEditorHeight() const { return editorHeight.load(); }
    /** effEditKeyDown or effEditKeyUp for the real plug-in's editor: refused (false) under REPORT_NO_GUI, in
        the separated mode, while its editor is not open or with IGNORE_EFFEDITKEY on; else the key crosses
        (5 s) and the answer is the plug-in's. Interface thread. */
    bool sendEditorKey(VstInt32 opcode, VstInt32 character, VstInt32 virtualKey, VstInt32 modifiers);

private:
    /** False when the block or one of the semaphores could not be made. */
    bool prepareInstance();
    bool createSharedBlock();
    /** Tries every semaphore; false when any could not be made. */
    bool createSemaphores();
    void collectHostFacts();
    void clearEffectRecord();
    bool checkPluginMachine();
    void locateHostProgram(const std::string& installReference);
    void makeUnusable();
    void makeDead();
    /** The start that runs in start(), which releases what a failed one made. */
    void startInstance(Entry entry, const std::string& pluginPath);
    /** After a start that left the effect without its magic: a DAW never closes such an effect, so its
        threads, its host of its own, the block and the semaphores go at once, with their names and owner
        marks; the inert effect record stays, and every call answers 0. */
    void releaseInstance();
    void launchHost();
    /** The editor of the mode the settings chose, registered with setEditor; none under REPORT_NO_GUI. */
    void createEditor();
    /** Callback thread: hands the replay (or the resize) to the open editor window; false when none takes it. */
    bool postToEditor(bool isResize);
    bool handToSharedHost();
    bool startNewHost();
    /** Waits for a start semaphore in slices, giving up early when the auxiliary host is gone. */
    bool waitForHost(int semaphore, std::chrono::milliseconds timeout);
    bool hostIsAlive() const;
    /** The pipe of the shared host this instance was handed to; empty when the instance has a host of its own. */
    std::string sharedHostPipeName() const;
    /** Once the host is seen gone: removes what it made for the instance, at first sight and again over the
        next seconds. Never on the audio thread. */
    void removeGoneHostObjects();
    /** Once the host has started: a shared host is known by its process identity from then on. */
    void identifySharedHost();
    void copyEffectRecord();
    void syncEffectRecord();
    VstIntPtr forward(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    std::int32_t request(VstInt32 opcode, const VstInt32* index, const VstIntPtr* value, std::uint32_t timeoutMs,
                         bool quiet);
    /** Waits in slices for the answer that carries this request number: 45 when it came, 258 when the time
        ran out, -1 when the wait failed, 0 when the host is gone. */
    std::int32_t awaitAnswer(std::int32_t id, std::uint32_t timeoutMs);
    /** Before any field of a request is written: waits within that request's time-out for the answer to
        an earlier request that timed out, which the host may still be serving. False when it did not come
        (a box unless quiet); the caller then writes nothing and answers as timed out. */
    bool settleLateRequest(VstInt32 opcode, std::uint32_t timeoutMs, bool quiet = false);
    bool bridgedTextAnswer(block::TextField field, char* out, std::size_t capacity, bool keepVendorText);
    NamedSemaphore* semaphore(int index) const { return semaphores[static_cast<std::size_t>(index)].get(); }

    // Audio, parameter and MIDI channels.
    template <typename Sample> void processBlock(Sample** inputs, Sample** outputs, VstInt32 frames, std::int16_t code);
    template <typename Sample> void exchangeBlock(Sample** inputs, Sample** outputs, VstInt32 offset, VstInt32 frames,
                                                  std::int16_t code);
    template <typename Sample> void passThrough(Sample** inputs, Sample** outputs, VstInt32 offset, VstInt32 frames);
    void releaseChangedAudioBuffers();
    void allocateAudioBuffers();
    void requestParameter(std::int32_t type, VstInt32 index, float value, char* text, std::size_t capacity);
    void forwardMidiOut();
    void performanceModeChanged() override { syncEffectRecord(); }

    // Callbacks, heartbeat and the end of the link.
    void startCallbackThread();
    void startHeartbeat();
    struct CallbackLink;
    /** Performs the callback that stands in the block on the DAW and writes its answer there; after a DAW
        call it touches nothing but b. True when the automation queue is to be replayed. */
    bool serveHostCallback(SharedPluginBlock& b);
    static void runCallbacks(ProxyEffect& proxy, CallbackLink& link);
    void runHeartbeat();
    void stopThreads();
    friend class ProxyThread;

    std::string blockNameText;
    std::string pluginPathText;
    std::string hostProgramPath;
    std::string hostFolder;
    std::int32_t wordSize = 0;
    double startTime = 0;
    bool isFruityWrapper = false;
    bool heartbeatGaveUp = false;
    CriticalSectionLock requestLock;
    CriticalSectionLock parameterLock;
    std::unique_ptr<RkSharedMemory> blockMemory;
    std::unique_ptr<SharedPluginBlock> blockView;
    std::array<std::unique_ptr<NamedSemaphore>, kSemaphoreCount> semaphores;
    std::unique_ptr<SettingsFile> settings;
    std::int32_t requestCounter = 0;
    std::optional<std::int32_t> lateRequestId; // a request that timed out and is not yet answered
    double lastDisplayUpdate = -1.0e9;         // tick count of the last updateDisplay for the Fruity Wrapper
    bool hostEndedByForce = false;
    std::atomic<double> goneHostSeenAt{0.0};    // tick count at which the host was first seen gone
    std::atomic<double> lastGoneHostSweep{0.0}; // tick count of the last sweep, or of its last attempt
    std::uint32_t audioWaitMs = 0;
    ERect rect{};
    std::vector<std::uint8_t> chunkCache;
    std::vector<std::uint8_t> answeredChunk;
    std::vector<std::uint8_t> lastSetChunk;
    std::vector<std::uint8_t> inputArrangementCopy;
    std::vector<std::uint8_t> outputArrangementCopy;
    struct AudioBuffers {
        std::unique_ptr<SharedDataBuffer> floats;
        std::unique_ptr<SharedDataBuffer> doubles;
        std::uint64_t samples = 0;   // block size x channels the buffers were made for
        std::uint32_t floatCounter = 0;
        std::uint32_t doubleCounter = 0;
    };
    AudioBuffers inputBuffers;
    AudioBuffers outputBuffers;
    std::uint32_t bufferFrames = 0;   // the block size the buffers were made for
    /** A parameter request timed out and the host has not answered it yet (parameter lock held). */
    bool parameterAnswerOwed = false;
    std::atomic<bool> timePending{false};
    VstInt32 pendingTimeFilter = 0;
    VstTimeInfo pendingTime{};
    std::vector<VstMidiEvent> midiOutRecords;
    std::vector<std::uint8_t> midiOutList;   // a VstEvents with room for every record
    std::atomic<std::uint64_t> midiDropped{0};
    std::unique_ptr<ThreadBase> callbackThread;
    std::unique_ptr<ThreadBase> heartbeatThread;
    std::shared_ptr<CallbackLink> callbackLink;
    std::atomic<bool> heartbeatStop{false};
    std::atomic<std::int32_t> editorWidth{0};
    std::atomic<std::int32_t> editorHeight{0};
    std::mutex editorPostLock;
    EditorWindowPost* editorPost = nullptr;   // guarded by editorPostLock
    /** The auxiliary host this proxy started itself (none for a shared host). */
    std::optional<platform::ProcessId> ownHost;
    /** The shared host that took this instance, as it was when it started (set on the start thread). */
    std::optional<platform::ProcessId> sharedHost;
};

} // namespace bridge
