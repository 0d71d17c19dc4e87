#pragma once

#include <cstdint>

// The shared plug-in block: one per bridged instance, 19368 bytes, the same bytes in every build of the
// proxy and the auxiliary host. Never a struct laid over the mapping: fields are byte offsets, read and
// written little-endian through SharedPluginBlock. Fields not listed here are reserved and stay zero.
// The comment of each field names the side that writes it: proxy, host, or both.
namespace bridge::block {

struct TextField { std::uint32_t offset; std::uint32_t size; };
struct BytesField { std::uint32_t offset; std::uint32_t size; };
struct Int32Field { std::uint32_t offset; };
struct Int16Field { std::uint32_t offset; };
struct FloatField { std::uint32_t offset; };
struct ByteField { std::uint32_t offset; };
/** count consecutive values of one type, element i at offset + i * elementSize. */
struct ArrayField { std::uint32_t offset; std::uint32_t count; std::uint32_t elementSize; };

inline constexpr std::uint32_t kSize = 19368;

/** The marker of an empty queue entry. */
inline constexpr std::int32_t kEmptyEntry = -2523;
inline constexpr std::uint32_t kQueueLength = 512;
/** A writer appends only while the count is below this. */
inline constexpr std::int32_t kQueueAppendLimit = 511;

// Names and texts
inline constexpr TextField kName{0, 96};                  // proxy: "%d%p"; semaphores and buffers are named after it
inline constexpr TextField kPluginPath{96, 512};          // proxy: absolute path of the real plug-in
inline constexpr TextField kHostDirectory{608, 512};      // proxy: current directory of the DAW at start-up
inline constexpr TextField kVersionText{1120, 96};        // proxy: compared by the host with its own
inline constexpr TextField kGeneralText{1216, 96};        // both: program name, shell plug-in name, key name
inline constexpr TextField kParameterRequestText{1312, 96};   // host: text of parameter request type 6
inline constexpr TextField kPluginCanDoText{1408, 96};    // host: canDo the real plug-in asked its host
inline constexpr TextField kEffCanDoText{1504, 96};       // proxy: effCanDo query to the real plug-in
inline constexpr TextField kParameterLabel{1600, 96};     // host
inline constexpr TextField kParameterName{1696, 96};      // host
inline constexpr TextField kParameterDisplay{1792, 96};   // host
inline constexpr TextField kProgramName{1888, 96};        // host: effGetProgramName
inline constexpr TextField kProgramNameIndexed{1984, 96}; // host: effGetProgramNameIndexed
inline constexpr TextField kPluginVendor{2080, 96};       // host
inline constexpr TextField kPluginProduct{2176, 96};      // host
inline constexpr TextField kEffectName{2272, 96};         // both: "?" at creation
inline constexpr TextField kHostVendor{2368, 96};         // proxy: "?" until filled
inline constexpr TextField kHostProduct{2464, 96};        // proxy: "?" until filled

// Request channels
inline constexpr Int32Field kHostVendorVersion{2560};     // proxy
inline constexpr Int32Field kLastCallbackOpcode{2564};    // host: diagnostic, -1 at creation
inline constexpr Int32Field kLastDispatcherOpcode{2568};  // host: diagnostic, -1 at creation
inline constexpr Int32Field kProcessLevel{2572};          // proxy: 1 at creation, 4 offline
inline constexpr Int32Field kCallbackOpcode{2576};        // host: callback request to the proxy, -1 at creation
inline constexpr Int32Field kDispatcherOpcode{2580};      // proxy
inline constexpr Int32Field kDispatcherIndex{2584};       // proxy
inline constexpr Int32Field kDispatcherValue{2588};       // both: the host writes many integer results here
inline constexpr Int32Field kDispatcherResult{2592};      // host
inline constexpr Int32Field kParameterRequestAnswer{2596};    // host: answer of parameter request type 6
inline constexpr Int32Field kPluginVendorVersion{2600};   // host
inline constexpr Int32Field kParameterRequestType{2604};  // both: 0 set .. 6 program number; -1 once served
inline constexpr Int32Field kParameterRequestIndex{2608}; // proxy
inline constexpr Int32Field kEffectFlags{2612};           // host: real effect record
inline constexpr Int32Field kEffectMagic{2616};           // host
inline constexpr Int32Field kEffectInputs{2620};          // host
inline constexpr Int32Field kEffectOutputs{2624};         // host
inline constexpr Int32Field kEffectParameters{2628};      // host
inline constexpr Int32Field kEffectPrograms{2632};        // host
inline constexpr Int32Field kEffectUniqueId{2636};        // both: the proxy writes OVERRIDE_PLUGIN_ID here
inline constexpr Int32Field kEffectInitialDelay{2640};    // host: refreshed every block
inline constexpr FloatField kEffectIoRatio{2644};         // host
inline constexpr Int32Field kEffectOffQualities{2648};    // host
inline constexpr Int32Field kEffectRealQualities{2652};   // host
inline constexpr Int32Field kBlockFrames{2656};           // proxy: frames of the current block
inline constexpr Int32Field kHostLanguage{2660};          // proxy
inline constexpr Int32Field kSetChunkLength{2664};        // proxy
inline constexpr Int32Field kGetChunkLength{2668};        // host
// The semaphore pair of a channel carries no identity: the proxy numbers each dispatcher request and the
// host returns the number with its answer, so that a late answer is never taken for a later request's.
inline constexpr Int32Field kDispatcherRequestId{2672};   // proxy
inline constexpr Int32Field kDispatcherAnswerId{2676};    // host
inline constexpr Int32Field kEffectVersion{2680};         // host
inline constexpr BytesField kEffectReserved{2684, 56};    // host: the effect record's reserved bytes, as they are
inline constexpr Int32Field kPluginCategory{2740};        // host
inline constexpr Int32Field kProcessPrecision{2744};      // proxy

// MIDI input queue (proxy writes, host's audio thread reads)
inline constexpr ArrayField kMidiInByte0{2748, kQueueLength, 1};
inline constexpr ArrayField kMidiInByte1{3260, kQueueLength, 1};
inline constexpr ArrayField kMidiInByte2{3772, kQueueLength, 1};
inline constexpr ArrayField kMidiInDelta{4284, kQueueLength, 4};
inline constexpr Int32Field kMidiInCount{6332};
// MIDI output queue (host writes, proxy reads)
inline constexpr ArrayField kMidiOutByte0{6340, kQueueLength, 1};
inline constexpr ArrayField kMidiOutByte1{6852, kQueueLength, 1};
inline constexpr ArrayField kMidiOutByte2{7364, kQueueLength, 1};
inline constexpr ArrayField kMidiOutDelta{7876, kQueueLength, 4};
inline constexpr Int32Field kMidiOutCount{9924};
// Automation queue (host appends, proxy replays)
inline constexpr ArrayField kAutomationType{9932, kQueueLength, 4};   // 0 automate, 43 begin, 44 end edit
inline constexpr ArrayField kAutomationIndex{11980, kQueueLength, 4};
inline constexpr ArrayField kAutomationValue{14028, kQueueLength, 4}; // float
inline constexpr Int32Field kAutomationCount{16076};

// Values and flags
inline constexpr Int32Field kKestrunPriority{16084};      // proxy
inline constexpr Int32Field kHostVstVersion{16088};       // proxy
inline constexpr Int32Field kCallbackResult{16092};       // both
inline constexpr Int32Field kCallbackIndex{16096};        // host
inline constexpr Int32Field kCallbackValue{16100};        // both
inline constexpr Int32Field kHostUniqueId{16104};         // proxy
inline constexpr Int32Field kIdleResult{16108};           // host
inline constexpr ByteField kEditorHandlePublished{16112}; // host
inline constexpr ArrayField kEditorRect{16114, 4, 2};     // host: top, left, bottom, right (int16)
inline constexpr FloatField kCallbackOpt{16124};          // host
inline constexpr FloatField kSampleRate{16128};           // proxy
inline constexpr FloatField kParameterValue{16132};       // both
inline constexpr FloatField kPanLaw{16148};               // proxy
inline constexpr ByteField kLoaded{16152};                // both: the real plug-in is loaded and running
inline constexpr ByteField kStartWaitOver{16153};         // proxy
inline constexpr ByteField kHostStarted{16159};           // host
inline constexpr ByteField kDispatcherBoolResult{16160};  // host
inline constexpr ByteField kIndexedNameResult{16161};     // host
inline constexpr ByteField kChunkIsPreset{16162};         // proxy
inline constexpr ByteField kCallbackBoolResult{16163};    // proxy
inline constexpr ByteField kIoChanged{16164};             // host
inline constexpr ByteField kWantEventsPending{16165};     // host
inline constexpr ByteField kNeedIdle{16166};              // host
inline constexpr ByteField kUpdateDisplay{16167};         // host
inline constexpr Int32Field kWantEventsArgument{16168};   // host
inline constexpr Int32Field kGroup{16172};                // proxy: 0..64, 65..68 for shells
inline constexpr ByteField kDead{16176};                  // proxy: every request is refused
inline constexpr ByteField kGetTimeHack{16177};           // proxy: AUDIOMASTERGETTIME_HACK
inline constexpr ByteField kForceGuiRefresh{16179};       // proxy
inline constexpr ArrayField kHostCanDo{16180, 24, 2};     // proxy: int16 answers to the 24 canDo texts
inline constexpr Int16Field kProcessCode{16228};          // proxy: 65, 66, 67; -1 at creation
inline constexpr ByteField kEditorOpen{16231};            // host
inline constexpr ByteField kIpcThreadSafety{16232};       // proxy
inline constexpr ByteField kIgnoreEditKey{16234};         // proxy
inline constexpr ByteField kSluggishGuiFix{16235};        // proxy
inline constexpr ByteField kForceChildClipping{16236};    // proxy
inline constexpr ByteField kSettingsRead{16238};          // proxy
inline constexpr ByteField kCrashDetection{16239};        // proxy
inline constexpr ByteField kIntegratedModeCopy{16240};    // proxy
inline constexpr ByteField kReserved16242{16242};         // proxy: 0 after the settings read
inline constexpr ByteField kRunInExistingHost{16244};     // proxy: in effect for this start
inline constexpr ByteField kRunInExistingHostConfigured{16245}; // proxy: written back to the settings file
inline constexpr ByteField kReserved16246{16246};         // proxy: 0 after the settings read
inline constexpr ByteField kSetChunkCompatibility{16247}; // proxy
inline constexpr ByteField kMidiOutputSent{16248};        // host
inline constexpr ByteField kReserved16249{16249};         // proxy
inline constexpr ByteField kOleOnMainThread{16250};       // proxy: "CHINEELIUQIN" plug-ins
inline constexpr ByteField kNamesWithoutPrefix{16251};    // proxy
inline constexpr std::uint32_t kSettingRecordBytes = 16252;   // proxy: record slots 0..10 at 16252 + slot
inline constexpr ByteField kMainHostErrorWarning{16252};
inline constexpr ByteField kLegacyIntegratedMode{16253};
inline constexpr ByteField kUseSeparatedGui{16254};
inline constexpr ByteField kGuiAutoClose{16255};
inline constexpr ByteField kPerformanceMode{16256};
inline constexpr ByteField kOpcode19Compatibility{16257};
inline constexpr ByteField kPreventMainWindowControl{16258};
inline constexpr ByteField kDirtyClose{16259};
inline constexpr ByteField kGuiAlwaysOnTop{16260};
inline constexpr ByteField kUseDeprecatedOpcodes{16261};
inline constexpr ByteField kReportNoGui{16262};
inline constexpr ByteField kResampler{16263};             // host: never saved
inline constexpr Int32Field kOverridePluginId{16272};     // proxy: -1 when not set
inline constexpr Int32Field kHostProcessId{16276};        // host: pid of the auxiliary host
inline constexpr ByteField kIntegratedMode{16280};        // proxy
inline constexpr ByteField kAutomationPending{16283};     // both: host sets, proxy clears
inline constexpr BytesField kPinProperties{16284, 128};   // both: VstPinProperties
inline constexpr BytesField kInputArrangement{16412, 904};    // both: VstSpeakerArrangement, type -102 none
inline constexpr BytesField kOutputArrangement{17316, 904};   // both
inline constexpr BytesField kPatchChunkInfo{18220, 64};   // proxy: VstPatchChunkInfo
inline constexpr BytesField kTimeInfo{18296, 88};         // both: VstTimeInfo
inline constexpr Int32Field kMaxBlockSize{18384};         // proxy
inline constexpr Int32Field kHostReportedLoadFailure{18388};  // host
inline constexpr Int32Field kExemptHost{18392};           // proxy
inline constexpr Int32Field kPluginWordSize{18396};       // proxy: 32 or 64
inline constexpr BytesField kParameterProperties{18404, 152}; // host: VstParameterProperties
inline constexpr Int32Field kKeyCharacter{18556};         // proxy
inline constexpr Int32Field kKeyModifiers{18560};         // proxy
inline constexpr Int32Field kKeyVirtualCode{18564};       // proxy
inline constexpr Int32Field kMidiKeyProgram{18568};       // both
inline constexpr Int32Field kMidiKeyNumber{18572};        // both
inline constexpr Int32Field kMidiKeyReserved{18640};      // both
inline constexpr Int32Field kMidiKeyFlags{18644};         // both
inline constexpr BytesField kMidiProgramName{18648, 80};  // both
inline constexpr Int32Field kMidiCategoryFlags{18728};    // host
inline constexpr TextField kMidiCategoryName{18732, 64};  // host
inline constexpr Int32Field kMidiCategoryParent{18800};   // host
inline constexpr Int32Field kMidiCategoryIndex{18804};    // host
// Numbered like the dispatcher channel: an answer the host stopped waiting for is never taken for a later
// callback's.
inline constexpr Int32Field kCallbackRequestId{18808};    // host
inline constexpr Int32Field kCallbackAnswerId{18812};     // proxy
inline constexpr ArrayField kInputPinConnected{19064, 128, 1};    // host answers; the proxy leaves 0
inline constexpr ArrayField kOutputPinConnected{19192, 128, 1};
inline constexpr Int32Field kVstVersionCache{19344};      // both
inline constexpr Int32Field kDawProcessId{19352};         // proxy: pid of the DAW that loaded the proxy
inline constexpr Int32Field kInputLatency{19356};         // both: the host answers it and sets -1
inline constexpr Int32Field kOutputLatency{19360};        // both

/** The speaker arrangement type that marks "none" in the block. */
inline constexpr std::int32_t kNoArrangement = -102;
inline constexpr std::uint32_t kArrangementInlineChannels = 8;

constexpr std::uint32_t end(TextField f) { return f.offset + f.size; }
constexpr std::uint32_t end(BytesField f) { return f.offset + f.size; }
constexpr std::uint32_t end(Int32Field f) { return f.offset + 4; }
constexpr std::uint32_t end(Int16Field f) { return f.offset + 2; }
constexpr std::uint32_t end(FloatField f) { return f.offset + 4; }
constexpr std::uint32_t end(ByteField f) { return f.offset + 1; }
constexpr std::uint32_t end(ArrayField f) { return f.offset + f.count * f.elementSize; }

template <typename A, typename B> constexpr bool precedes(A a, B b) { return end(a) <= b.offset; }

static_assert(precedes(kName, kPluginPath) && precedes(kPluginPath, kHostDirectory) &&
              precedes(kHostDirectory, kVersionText) && precedes(kHostProduct, kHostVendorVersion));
static_assert(precedes(kGetChunkLength, kDispatcherRequestId) && precedes(kDispatcherAnswerId, kEffectVersion));
static_assert(precedes(kEffectVersion, kEffectReserved) && precedes(kEffectReserved, kPluginCategory) &&
              precedes(kProcessPrecision, kMidiInByte0));
static_assert(precedes(kMidiInByte0, kMidiInByte1) && precedes(kMidiInByte1, kMidiInByte2) &&
              precedes(kMidiInByte2, kMidiInDelta) && precedes(kMidiInDelta, kMidiInCount) &&
              precedes(kMidiInCount, kMidiOutByte0) && precedes(kMidiOutDelta, kMidiOutCount) &&
              precedes(kMidiOutCount, kAutomationType) && precedes(kAutomationType, kAutomationIndex) &&
              precedes(kAutomationIndex, kAutomationValue) && precedes(kAutomationValue, kAutomationCount) &&
              precedes(kAutomationCount, kKestrunPriority));
static_assert(precedes(kEditorRect, kCallbackOpt) && precedes(kHostCanDo, kProcessCode) &&
              precedes(kProcessCode, kEditorOpen));
static_assert(precedes(kAutomationPending, kPinProperties) && precedes(kPinProperties, kInputArrangement) &&
              precedes(kInputArrangement, kOutputArrangement) && precedes(kOutputArrangement, kPatchChunkInfo) &&
              precedes(kPatchChunkInfo, kTimeInfo) && precedes(kTimeInfo, kMaxBlockSize) &&
              precedes(kPluginWordSize, kParameterProperties) && precedes(kParameterProperties, kKeyCharacter));
static_assert(precedes(kMidiKeyFlags, kMidiProgramName) && precedes(kMidiProgramName, kMidiCategoryFlags) &&
              precedes(kMidiCategoryName, kMidiCategoryParent) && precedes(kMidiCategoryIndex, kInputPinConnected) &&
              precedes(kInputPinConnected, kOutputPinConnected) && precedes(kOutputPinConnected, kVstVersionCache) &&
              end(kOutputLatency) <= kSize);
static_assert(precedes(kMidiCategoryIndex, kCallbackRequestId) && precedes(kCallbackAnswerId, kInputPinConnected));
static_assert(kHostVendorVersion.offset % 4 == 0 && kTimeInfo.offset % 8 == 0);

} // namespace bridge::block
