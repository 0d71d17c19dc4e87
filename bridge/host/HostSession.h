#pragma once

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/CriticalSectionLock.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/system/Process.h"
#include "platform/vst2/AEffect.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace bridge {

class AudioThread;
class EditorPanel;
class HostWatchThread;
class NamedSemaphore;
class ParameterThread;
class PluginOp;
class RkVSTLibrary;
class SeparatedEditorWindow;
class SettingsDialog;
struct AudioViews;

/** The auxiliary host's object for one bridged plug-in instance: it opens the shared block the proxy made
    and its seventeen semaphores, loads the real plug-in, answers the plug-in's host callbacks from the block
    or forwards them to the proxy, and owns what serves the instance until the instance ends: its worker
    threads (dispatcher requests, parameter requests, the audio loop, the heartbeat), the shared audio
    buffers and the chunk and speaker-arrangement buffers. Made, started, served (dispatch()) and deleted
    on the main thread; the plug-in calls hostCallback() on any of its threads. The process's live
    instances are counted here, under one process-wide lock. */
class HostSession {
public:
    /** Frames per block the host assumes until the audio loop says otherwise. */
    static constexpr std::int32_t kStartFrames = 512;
    /** The sample rate answered when the proxy left it 0. */
    static constexpr float kFallbackSampleRate = 48000.0f;
    /** The dispatcher code by which the proxy ends the instance. */
    static constexpr std::int32_t kEndRequest = bridge::kEndRequest;

    /** The heartbeat's waits: for the proxy's first call, for each later call, and the pause between
        rounds. Tests shorten them. */
    struct HeartbeatTiming {
        std::chrono::milliseconds firstCall{60000};
        std::chrono::milliseconds laterCall{10000};
        std::chrono::milliseconds pause{5000};
    };

    /** Registers the instance: it becomes the current instance and the live count grows by one. */
    HostSession();
    /** Closes what the instance still holds; the count drops by one. An effect still held (never closed)
        is closed with effClose once its workers have stopped and its callbacks have left; one that may not
        be (a worker or a callback still in it, or DIRTY_CLOSE) is kept unclosed for the process's life.
        Either way its callbacks no longer reach any instance and its library stays loaded. */
    virtual ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    /** The block's name (the program's argument, or the name of a pipe request). */
    void setCommandLine(const std::string& text);
    const std::string& commandLine() const { return commandLineText; }

    /** Opens the block named by the command line and marks the host started in it. A name that is not
        a block name is refused before anything is opened. False after "Failed to open data structures";
        nothing that reads the block may run then. */
    bool openBlock();
    /** Opens "sem0<name>" to "sem16<name>"; each failure is reported and the next one opened. */
    void openSemaphores();
    void closeSemaphores();

    /** The start sequence (main thread): loads the plug-in, publishes it in the block and releases
        semaphore 15. False when the instance could not start; the proxy has been told (loaded byte 0,
        semaphore 15 released) and the caller refuses the instance. */
    bool start();
    /** The part of the start that can fail. */
    bool prepare();
    /** Loads the library (through the process's cache) and creates the effect. On failure: loaded byte
        0 and semaphore 15 released. */
    bool loadPlugin();

    /** Copies the effect record's numbers into the block. */
    void publishEffectRecord();
    /** effGetEffectName into the block's effect name; the plug-in file's name when the plug-in gives
        fewer than two characters. */
    void getEffectName();
    /** effGetVendorString into the block's vendor text. */
    void getVendorString();

    /** Tells the proxy that the plug-in did not start (loaded byte 0, semaphore 15 released), once; the
        instance is then refused. */
    void answerFailedStart();

    /** The first half of the instance's end (main thread): stops its threads, closes its shared buffers,
        answers the proxy's pending request (semaphore 1, with that request's number) and closes the
        semaphores. False when a worker could not be stopped (it is stuck in the plug-in): the instance's
        memory, buffers and semaphores are then left in place, and it must be abandoned, never deleted. */
    bool releaseSessionResources();
    /** Frees an instance that has ended or was refused: deleted when its workers have stopped and its
        plug-in's callbacks have left it (waited for up to 6 s), otherwise abandoned. Main thread. */
    static void dispose(HostSession* session);
    /** Takes the instance off the process's list without freeing it, for a worker that still runs in it;
        its plug-in's callbacks answer 0 from then on. */
    void abandon();
    /** Marks the instance's end as under way; false when it was already (a second EndSession). */
    bool markEnding() { return !isEnding.exchange(true); }

    /** Serves the dispatcher request standing in the block: calls the plug-in with the block's arguments
        and writes every result back into the block (main thread). Requests of opcodes the service does not
        know reach no plug-in call. With a request number, serves only while the block still carries that
        number. Never throws. */
    void dispatch(std::optional<std::int32_t> requestId = std::nullopt);
    /** The main thread's handling of kDispatch: dispatch(), then lets the waiting PluginOp answer. */
    void serveDispatchMessage();
    /** kEditIdle: effEditIdle on the plug-in. kIdle: effIdle, its result into the block. Main thread. */
    void editIdle();
    void idle();

    // The editor windows (HostSessionEditor.cpp), main thread.
    /** effEditOpen and OpenEditor: once per opening (nothing while the editor is open); the embedded panel
        in integrated mode (16280 = 1), published through "GUI_HANDLE" + the block's name and 16112, else the
        separated window. Without a display, or when the window cannot be made, "Unable to obtain handle for
        child window" is shown and 16112 stays 0; the editor-open byte stays set until effEditClose. */
    void openEditor();
    /** effEditClose and CloseEditor: nothing while the editor is closed. */
    void closeEditor();
    /** The plug-in's editor is closed (effEditClose, under the plug-in lock with USE_IPC_THREAD_SAFETY) when
        it is open; the editor window is forgotten. */
    void editorClosed();
    /** The X id of the embedded panel or of the separated top-level window; 0 when there is none. */
    std::uintptr_t editorWindowId() const;
    /** Editors open in the process, counted by openEditor() and closeEditor() only. */
    static int openEditorCount();

    // The settings dialog and the settings file (HostSessionSettings.cpp), main thread.
    /** Dialog 107, modal over the panel until it is closed. */
    void openSettingsDialog();
    /** Writes the settings file from the block with the proxy's writer; nothing for an empty path, the box
        "Error saving settings file (...)" when it cannot be written. */
    void writeSettingsFile();
    /** The settings file path (after prepare()): the per-user one, else the one next to the plug-in. */
    const std::string& settingsFilePath() const { return settingsPath; }
    /** True while the settings dialog runs modally: the instance must not end under it. */
    bool isSettingsDialogRunning() const;
    /** Ends a running settings dialog's modal loop (as its close box does). */
    void endSettingsDialog();
    /** Replaces the settings file's paths (tests of the dialog without a start). */
    void setSettingsFilePath(const std::string& path) { settingsPath = settingsPathWide = path; }

    /** Before start(). */
    void setHeartbeatTiming(const HeartbeatTiming& timing) { heartbeat = timing; }

    /** The plug-in's host callback. Answers from the block where it can, forwards the rest to the proxy.
        Any thread. */
    VstIntPtr hostCallback(AEffect* calling, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt);
    /** Forwards one callback through the callback channel under the callback lock; false only when the
        proxy did not answer within 5 s (or the channel's semaphores are missing). */
    bool forwardCallback(std::int32_t opcode, std::int32_t index, std::int32_t value, float opt);
    /** Signals the callback channel for fields the caller has written and waits up to milliseconds for the
        answer. NamedSemaphore::kInfinite waits until the answer comes, the instance is being stopped or the
        DAW's process is gone (looked at every second). The caller holds the callback lock. */
    void signalCallback(std::uint32_t milliseconds);
    /** Appends the plug-in's MIDI events to the block's MIDI output queue, under its lock (semaphore 10):
        all 512 entries are filled and counted; events beyond them are counted as dropped. */
    void queueMidiOut(const VstEvents* events);
    /** MIDI events of the plug-in that found the output queue full (or its count corrupt), so far; the
        instance's end reports them on the standard output. */
    std::uint64_t droppedMidiOutEvents() const { return midiOutDropped.load(); }
    /** One entry of the automation queue (0 automate, 43 begin edit, 44 end edit), appended under the
        queue's lock (semaphore 11, waited for up to 100 ms); false when the queue holds 511 entries. */
    bool queueAutomation(std::int32_t type, std::int32_t index, float value);
    /** The start of an audio cycle: the histories of process level and time information move on by one
        and take the block's current values. */
    void shiftCycleHistory();

    /** null before the plug-in is loaded and after it has been closed. */
    AEffect* effect() const { return effectRecord.load(); }
    /** null before openBlock() succeeded. */
    SharedPluginBlock* block() { return sharedBlock ? &*sharedBlock : nullptr; }
    std::int32_t dawProcessId() const { return dawPid; }
    /** The DAW's process as it was when the block was opened; none when it was gone already. */
    const std::optional<platform::ProcessId>& dawProcess() const { return dawIdentity; }
    bool isShell() const { return shellFlag.load(); }
    /** The plug-in file's name in upper case (after prepare()). */
    const std::string& upperFileName() const { return fileNameUpper; }

    /** The instance made last, or null when it has ended. */
    static HostSession* current();
    static int liveCount();
    /** The live instances, for the program's end. */
    static std::vector<HostSession*> liveInstances();
    /** True while the instance exists (any thread). */
    static bool isLive(const HostSession* session);

    /** Holds the instance a plug-in's host callback belongs to for the length of the call: the instance in
        the effect's second reserved field, else the one whose plug-in entry runs, else the current one. No
        instance when that one is not live; a live one is not freed before the scope ends (its end waits
        for the callbacks inside it, bounded, and abandons it when one does not leave). Any thread. */
    class CallbackScope {
    public:
        explicit CallbackScope(const AEffect* effect);
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;
        HostSession* session() const { return held; }

    private:
        HostSession* held = nullptr;
    };
    /** The instance a callback without a known effect belongs to: the one whose plug-in entry runs now
        on the main thread, else the current instance. */
    static HostSession* callbackTarget();

private:
    friend class AudioThread;
    friend class EditorPanel;
    friend class HostWatchThread;
    friend class ParameterThread;
    friend class PluginOp;
    friend class SeparatedEditorWindow;
    friend class SettingsDialog;

    // Editor windows (HostSessionEditor.cpp), main thread.
    /** Whether the real plug-in says it has an editor (effFlagsHasEditor); its editor is asked for nothing
        when it has none. */
    bool pluginHasEditor() const;
    void createEmbeddedPanel();
    void initPanel();
    void layoutPanel();
    /** Places the strip's controls below an editor of that height. */
    void placeStrip(std::int32_t editorHeightPixels);
    void panelTimer(int timerId);
    void panelIdle();
    /** The panel's close message: timers stopped, the plug-in's editor closed, the panel hidden. */
    void panelClosed();
    /** The server destroyed the panel (the DAW's window that held it went away). */
    void panelDestroyed();
    void destroyEmbeddedPanel();
    void createSeparatedWindow();
    void initSeparatedWindow();
    void separatedWindowMoved(std::int32_t x, std::int32_t y);
    void separatedWindowResized();
    void scrollVertical(int request, int trackPosition);
    void scrollHorizontal(int request, int trackPosition);
    void editorTimerIdle();
    /** The separated window's close message (and its close box). */
    void separatedWindowClosed();
    void separatedWindowDestroyed();
    /** effEditIdle, and effIdle with USE_DEPRECATED_OPCODES, under the plug-in lock. */
    void idleEditor();
    /** Hands the editor windows to the display to be deleted; their handlers no longer reach the session.
        With isPluginCallable an open editor is closed first (effEditClose); without, the plug-in is not
        called (a worker of the instance may still be inside it). */
    void retireEditorWindows(bool isPluginCallable);

    // Settings dialog (HostSessionSettings.cpp), main thread.
    /** Checks every box whose option byte is not 0; never unchecks one. */
    void showSettingsChecks(SettingsDialog& dialog);
    /** A click in the dialog: ids 1006 to 1023 only. */
    void onSettingsCommand(SettingsDialog& dialog, int controlId);
    /** Prepare's settings file: the per-user path of the plug-in's word size, the old file moved there. */
    void findSettingsFile();
    /** "Edit settings file": the file in a text editor, started without a shell. */
    void editSettingsFile();

    // Worker threads (RequestThreads.cpp): started here, each body calls one loop below.
    void startRequestThreads();
    /** The heartbeat thread, only when the block asks for crash detection. */
    void startHostWatch();
    /** Once per instance, on the first effOpen. */
    void startAudioThread();
    /** Sets the four stop flags and stops the workers in the order parameter, audio, dispatcher,
        heartbeat. False when one could not be joined (it is then kept, never freed). */
    bool stopThreads();
    /** The audio thread alone, before the plug-in is closed. False when it could not be joined. */
    bool stopAudioThread();
    void runPluginOp();
    void runParameterLoop();
    /** The request on the parameter channel, between the wait on semaphore 4 and the release of 5: the
        type at 2604 (0 set, 1 get, 2 name, 3 label, 4 display, 5 indexed program name, 6 current program,
        51 canDo, 71 start processing) is served and then set to -1. Never throws. */
    void serveParameterRequest();
    void serveParameterType(AEffect& effect, std::int32_t type, std::int32_t index);
    void runAudioLoop();
    void runHostWatch();
    /** Hands the request to the main thread and waits until it has been served (or the dispatcher is
        stopped); false when the request was not served. */
    bool dispatchOnMainThread(std::int32_t requestId);
    /** Asks the main thread to end the instance, once. */
    void postEndSession();
    /** Waits up to the time, or until the flag is set; true when it is set. */
    bool pauseWorker(const std::atomic<bool>& stop, std::chrono::milliseconds time);
    /** Lets every worker that pauses or waits for the main thread see its stop flag. */
    void wakeWorkers();
    void answerRequest(std::int32_t requestId);

    // The audio cycle (HostSessionAudio.cpp); nothing there allocates or blocks but the named waits.
    void runAudioCycle(NamedSemaphore& done, NamedSemaphore& lock);
    void handOverMidi(AEffect& effect, std::int32_t frames);
    /** Performance mode, before the done signal: the previous block's result (performance outputs) goes
        to the shared outputs and this block's input to the performance inputs, for the effect's output
        and input counts and the cycle's frames; the plug-in processes that input after the done signal. */
    void exchangePerformanceBuffers(AudioViews& views, std::int32_t inputs, std::int32_t outputs,
                                    std::int32_t frames);
    void exchangePerformanceBuffersDouble(AudioViews& views, std::int32_t inputs, std::int32_t outputs,
                                          std::int32_t frames);
    /** Re-creates the shared audio buffers and views of a side whose sample count changed (main thread). */
    void mapAudioBuffers();
    /** Makes the views the audio loop's and frees the ones it no longer uses. */
    void publishViews(std::unique_ptr<AudioViews> views);
    void freeRetiredViews();

    // Dispatcher service (HostSessionDispatch.cpp), main thread.
    void serveOpcode(AEffect& effect, std::int32_t opcode);
    VstIntPtr callPlugin(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    enum class TextPriming { cleared, kept };
    /** Calls the plug-in with a text area far larger than the interface allows, primed with the block
        field's text or zeros, and writes back what the plug-in left there, cut to the field. */
    VstIntPtr callWithText(VstInt32 opcode, VstInt32 index, VstIntPtr value, block::TextField field,
                           TextPriming priming, float opt = 0.0f);
    void setYesNo(VstIntPtr answer);
    void openEffect();
    /** The process class from KESTRUN_PRIORITY; the audio and parameter threads raised, the heartbeat
     * lowered. */
    void applyPriorities();
    void closeEffect();
    void mainsChanged();
    void startProcess();
    void refreshEffectCounts(const AEffect& record);
    void getEditorRect();
    void getProductString();
    void canDoRequest();
    void editKey(VstInt32 opcode);
    void getMidiKeyName();
    void getPinProperties(VstInt32 opcode);
    void getSpeakerArrangement();
    void setSpeakerArrangement();
    void shellGetNextPlugin();
    void beginLoad(VstInt32 opcode);
    void setChunk();
    void getChunk();

    /** Semaphores of the block, index = number; null when not open. */
    NamedSemaphore* semaphore(int index) const;
    /** Numbers the callback whose fields stand in the block and posts it (callback lock held). */
    std::int32_t postCallback(NamedSemaphore& posted);
    /** Waits for the answer that carries the callback's number, passing over late answers to earlier
        ones; false when none came in time (see signalCallback() for kInfinite). A failed wait counts as
        answered. */
    bool awaitCallbackAnswer(NamedSemaphore& done, std::int32_t id, std::uint32_t milliseconds);
    /** The effect of an ending instance that was never closed: effClose when isIdle (no worker or callback
        of the instance runs in the plug-in) and the block does not ask for DIRTY_CLOSE; else kept. */
    void closeUnclosedEffect(AEffect& effect, bool isIdle);
    /** Takes the instance off the process's list, so that no further callback reaches it, and waits up to
        the time for the callbacks inside it to leave; false when one is still inside. */
    bool withdraw(std::chrono::milliseconds timeout);
    void releaseSemaphore(int index);
    void resetTimeInfo();
    void publishNumbers(const AEffect& record);
    VstIntPtr queueEditGesture(std::int32_t type, VstInt32 index, float opt);
    VstIntPtr canDo(const char* text);
    VstIntPtr copyHostText(block::TextField field, void* ptr) const;
    bool isPerformanceMode() const;

    std::string commandLineText;
    std::string fileNameUpper;
    RkSharedMemory blockMemory;
    std::optional<SharedPluginBlock> sharedBlock;
    std::array<std::unique_ptr<NamedSemaphore>, kSemaphoreCount> semaphores;
    CriticalSectionLock pluginLock;   // around calls into the plug-in with USE_IPC_THREAD_SAFETY
    CriticalSectionLock callbackLock; // one forwarded callback at a time
    std::int32_t callbackCounter = 0; // the number of the last callback posted; callback lock held
    // Callbacks of the plug-in inside the instance now: counted up under the process's instance lock,
    // down under callbackLeaveMutex, which the instance's end waits on.
    std::atomic<int> callbacksInside{0};
    std::mutex callbackLeaveMutex;
    std::condition_variable callbackLeft;

    std::atomic<AEffect*> effectRecord{nullptr}; // cleared when effClose has freed it
    RkVSTLibrary* library = nullptr;             // owned by the process's LoadedLibraryCache
    std::atomic<bool> shellFlag{false};
    bool isStartAnswered = false; // semaphore 15 has been released, for a start or a failure
    std::atomic<std::int32_t> editorWidth{0};
    std::atomic<std::int32_t> editorHeight{0};
    std::int32_t dawPid = 0;
    std::optional<platform::ProcessId> dawIdentity;

    // Index 0 current, 1 previous, 2 second previous.
    std::array<std::int32_t, 3> processLevels{};
    std::array<VstTimeInfo, 3> timeInfos{};
    std::atomic<std::int32_t> blockFrames{kStartFrames};
    std::atomic<float> lastSampleRate{0.0f};
    std::array<char, 512> directoryText{};

    // Workers and their stop flags.
    std::unique_ptr<PluginOp> pluginOp;
    std::unique_ptr<ParameterThread> parameterThread;
    std::unique_ptr<AudioThread> audioThread;
    std::unique_ptr<HostWatchThread> hostWatch;
    std::atomic<bool> stopAudio{false};
    std::atomic<bool> stopParameter{false};
    std::atomic<bool> stopHeartbeat{false};
    std::atomic<bool> stopDispatcher{false};
    std::atomic<bool> hasStuckWorker{false}; // a worker could not be joined and still runs in this instance
    std::atomic<bool> hasAudioThread{false}; // read by a view mapping the parameter channel asked for
    bool isAudioStoppedForClose = false; // main thread: the audio thread ended for the effClose served now
    std::atomic<bool> isEndAsked{false}; // EndSession has been posted
    std::atomic<bool> isEnding{false};   // EndSession is being handled
    HeartbeatTiming heartbeat;
    std::mutex pauseMutex;
    std::condition_variable pauseWake;

    // PluginOp's hand-over to the main thread: kDispatch messages are numbered as they are queued and
    // counted as they are served, in the queue's order.
    std::mutex dispatchMutex;
    std::condition_variable dispatchWake;
    std::uint64_t dispatchQueued = 0;
    std::uint64_t dispatchServed = 0;
    std::int32_t dispatchRequestId = 0; // the number of the request handed over last
    /** The number of the request PluginOp has taken and not yet answered; the instance's end answers it. */
    std::optional<std::int32_t> pendingRequestId; // PluginOp, then the main thread after the join

    // Audio: the views the loop uses now, swapped whole by the main thread; the loop marks each cycle
    // (odd while it runs) so that the main thread frees replaced views only once no cycle uses them.
    std::atomic<AudioViews*> currentViews{nullptr};
    std::vector<std::unique_ptr<AudioViews>> viewGenerations; // the last one is current
    std::atomic<std::uint64_t> cycleMarks{0};
    std::uint64_t recordedInputSamples = 0;
    std::uint64_t recordedOutputSamples = 0;
    std::array<std::uint32_t, 4> bufferCounters{}; // ABIF, ABOF, ABID, ABOD
    std::unique_ptr<std::byte[]> midiEventList;    // a VstEvents with room for 512 pointers
    std::unique_ptr<VstMidiEvent[]> midiEvents;    // 512 records
    std::atomic<std::uint64_t> midiOutDropped{0};
    // The main thread and the parameter channel (start processing) both map buffers: one at a time.
    std::mutex viewMappingLock;
    // Held shared around each parameter request's call into the plug-in and exclusive around effClose, so
    // that the plug-in is never freed under a request of the parameter thread.
    std::shared_mutex effectLifeLock;

    // Dispatcher service state.
    ERect editorRect{};

    // Editor windows, main thread.
    std::unique_ptr<EditorPanel> panel;
    std::unique_ptr<SeparatedEditorWindow> separatedWindow;
    std::unique_ptr<SettingsDialog> settingsDialog;  // while it runs
    std::unique_ptr<RkSharedMemory> publishedHandle; // "GUI_HANDLE" + the block's name
    struct SeparatedGeometry {
        std::int32_t x = 0, y = 0;          // remembered position
        std::int32_t width = 0, height = 0; // remembered client size, bars included
        std::int32_t contentWidth = 0, contentHeight = 0;
        bool isFirstOpen = true;
        bool hasPosition = false;
        std::int32_t horizontalOffset = 0, verticalOffset = 0; // accumulated scrolling
    } separated;
    std::string settingsPath;     // narrow form
    std::string settingsPathWide; // the form the file is written through; empty without a per-user path
    std::vector<std::byte> setChunkCopy;
    std::unique_ptr<RkSharedMemory> getChunkBuffer;
    std::vector<std::byte> inputArrangement; // what effSetSpeakerArrangement was given, until the next one
    std::vector<std::byte> outputArrangement;
    std::unique_ptr<RkSharedMemory> inputArrangementBuffer; // "_effGSAIn", until the next wide answer
    std::unique_ptr<RkSharedMemory> outputArrangementBuffer;
};

} // namespace bridge
