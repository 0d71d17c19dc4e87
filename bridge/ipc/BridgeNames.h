#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

// Every cross-process name and the fixed texts both bridge programs compare, built in one place.
namespace bridge {

/** What both sides write into the block and compare at start-up. */
inline constexpr const char* kBridgeVersionText = "Corvala 1.74";

inline constexpr int kSemaphoreCount = 17;

/** The roles of the seventeen semaphores of one block. */
enum Semaphore : int {
    kDispatcherPosted = 0,
    kDispatcherDone = 1,
    kCallbackPosted = 2,
    kCallbackDone = 3,
    kParameterPosted = 4,
    kParameterDone = 5,
    kAudioLock = 6,
    kAudioPosted = 7,
    kAudioDone = 8,
    kMidiInLock = 9,
    kMidiOutLock = 10,
    kReserved11 = 11,
    kHeartbeatAnswer = 12,
    kHeartbeatCall = 13,
    kHostStartedSignal = 14,
    kPluginStartedSignal = 15,
    kReserved16 = 16,
};

/** The locks (6, 9, 10, 11) start free; every other semaphore starts taken. */
constexpr unsigned semaphoreStartCount(int index) {
    return (index == kAudioLock || index == kMidiInLock || index == kMidiOutLock || index == kReserved11) ? 1u : 0u;
}

/** "%d%p": the DAW's process id, then the proxy's address as upper-case hexadecimal zero-padded to the
    pointer width (16 digits in a 64-bit proxy, 8 in a 32-bit one). */
std::string blockName(int processId, const void* proxyAddress);

/** "sem%d%s": the semaphore's index, then the block's name. */
std::string semaphoreName(int index, const std::string& blockName);

/** The buffers named after a block: the prefix, then the block's name (the audio buffers add a decimal
    counter). Input and output floats, input and output doubles. */
inline constexpr std::array<const char*, 4> kAudioBufferPrefixes = {"ABIF", "ABOF", "ABID", "ABOD"};
/** Set and get chunk, wide speaker arrangements each way, the editor's window handle. */
inline constexpr std::array<const char*, 7> kBlockBufferPrefixes = {
    "SCB", "GCB", "_effSSAIn", "_effSSAOut", "_effGSAIn", "_effGSAOut", "GUI_HANDLE",
};

/** The machine-wide lock around the creation and removal of every shared data buffer. */
inline constexpr const char* kBufferCreationLockName = "RkSem423567";
inline constexpr auto kBufferCreationLockTimeout = std::chrono::milliseconds{20000};

inline constexpr std::uint32_t kSettingsRecordSlots = 17;

/** The dispatcher code by which a proxy ends its instance in the auxiliary host. */
inline constexpr std::int32_t kEndRequest = 453;

/** The canDo texts the proxy asks the DAW at start-up; the answers stand in the block in this order and the
    auxiliary host answers the real plug-in from them. */
inline constexpr std::array<const char*, 24> kHostCanDoTexts = {
    "shellCategory", "shellCategory#0", "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
    "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "reportConnectionChanges",
    "acceptIOChanges", "sizeWindow", "asyncProcessing", "offline", "supplyIdle", "supportShell",
    "openFileSelector", "editFile", "closeFileSelector", "startStopProcess", "hasCockosExtensions",
    "hasCockosViewAsConfig", "sendVstMidiEventFlagIsRealtime", "SteinbergRewireSlaveMode", "manageZenAssets",
};

} // namespace bridge
