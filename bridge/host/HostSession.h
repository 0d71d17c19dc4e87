#pragma once

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/CriticalSectionLock.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/vst2/AEffect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

class NamedSemaphore;
class RkVSTLibrary;

/** The auxiliary host's object for one bridged plug-in instance: it opens the shared block the proxy made
    and its seventeen semaphores, loads the real plug-in, answers the plug-in's host callbacks from the block
    or forwards them to the proxy, and owns what serves the instance until the instance ends. Made, started
    and deleted on the main thread; the plug-in calls hostCallback() on any of its threads. The process's
    live instances are counted here, under one process-wide lock. */
class HostSession {
public:
    /** Frames per block the host assumes until the audio loop says otherwise. */
    static constexpr std::int32_t kStartFrames = 512;
    /** The sample rate answered when the proxy left it 0. */
    static constexpr float kFallbackSampleRate = 48000.0f;

    /** Registers the instance: it becomes the current instance and the live count grows by one. */
    HostSession();
    /** Closes what the instance still holds; the count drops by one. An effect still held (never closed)
        keeps its library loaded, and its callbacks no longer reach any instance: the destructor marks its
        record, so whoever closes the effect must forget it first. */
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

    /** The first half of the instance's end: stops its threads, answers the proxy's end request
        (semaphore 1) and closes the semaphores. */
    void releaseSessionResources();

    /** The plug-in's host callback. Answers from the block where it can, forwards the rest to the proxy.
        Any thread. */
    VstIntPtr hostCallback(AEffect* calling, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt);
    /** Forwards one callback through the callback channel under the callback lock; false only when the
        proxy did not answer within 5 s (or the channel's semaphores are missing). */
    bool forwardCallback(std::int32_t opcode, std::int32_t index, std::int32_t value, float opt);
    /** Signals the callback channel for fields the caller has written and waits up to milliseconds (or
        NamedSemaphore::kInfinite) for the answer. The caller holds the callback lock. */
    void signalCallback(std::uint32_t milliseconds);
    /** Appends the plug-in's MIDI events to the block's MIDI output queue (at most 511 entries). */
    void queueMidiOut(const VstEvents* events);
    /** One entry of the automation queue (0 automate, 43 begin edit, 44 end edit); false when full. */
    bool queueAutomation(std::int32_t type, std::int32_t index, float value);
    /** The start of an audio cycle: the histories of process level and time information move on by one
        and take the block's current values. */
    void shiftCycleHistory();

    AEffect* effect() const { return effectRecord; }
    /** null before openBlock() succeeded. */
    SharedPluginBlock* block() { return sharedBlock ? &*sharedBlock : nullptr; }
    std::int32_t dawProcessId() const { return dawPid; }
    bool isShell() const { return shellFlag.load(); }
    /** The plug-in file's name in upper case (after prepare()). */
    const std::string& upperFileName() const { return fileNameUpper; }

    /** The instance made last, or null when it has ended. */
    static HostSession* current();
    static int liveCount();
    /** True while the instance exists (any thread). */
    static bool isLive(const HostSession* session);
    /** The instance a callback without a known effect belongs to: the one whose plug-in entry runs now
        on the main thread, else the current instance. */
    static HostSession* callbackTarget();

protected:
    /** The request threads (dispatcher, parameter, audio) of the running instance start here. */
    virtual void startRequestThreads() {}
    /** The heartbeat thread, when crash detection is on. */
    virtual void startHostWatch() {}
    virtual void stopThreads() {}

private:
    /** Semaphores of the block, index = number; null when not open. */
    NamedSemaphore* semaphore(int index) const;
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

    AEffect* effectRecord = nullptr;
    RkVSTLibrary* library = nullptr; // owned by the process's LoadedLibraryCache
    std::atomic<bool> shellFlag{false};
    bool isStartAnswered = false; // semaphore 15 has been released, for a start or a failure
    std::atomic<std::int32_t> editorWidth{0};
    std::atomic<std::int32_t> editorHeight{0};
    std::int32_t dawPid = 0;

    // Index 0 current, 1 previous, 2 second previous.
    std::array<std::int32_t, 3> processLevels{};
    std::array<VstTimeInfo, 3> timeInfos{};
    std::atomic<std::int32_t> blockFrames{kStartFrames};
    std::atomic<float> lastSampleRate{0.0f};
    std::array<char, 512> directoryText{};
};

} // namespace bridge
