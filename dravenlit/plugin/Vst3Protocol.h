#pragma once

#include "dravenlit/plugin/ProductFactory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class GenericPluginBase;

/** What the two VST 3 halves of a framework plug-in agree on: the class ids, the messages they exchange, the
    parameter ids reserved for the framework, the speaker arrangements of the channel layouts, and the
    processor's state record, which the controller reads as well. */
namespace vst3protocol {

// Class ids in registry form; the factory and getControllerClassId give them as classIdBytes lays them out.
inline constexpr const char* kProcessorClassId = "{72c4db71-7a4d-459a-b97e-51745d84b39d}";
inline constexpr const char* kControllerClassId = "{90e33713-cd76-4a1e-b41b-37ef1b34e74e}";
/** The 16 bytes of a registry-form class id (braces optional) in the byte order the interface headers give
    their own ids on this platform, which is what hosts compare: COM's GUID order where the headers are COM
    compatible (first group little-endian 32-bit, second and third little-endian 16-bit, the last eight as
    written), elsewhere, as on Linux, all sixteen as written. Empty for a malformed text. */
std::optional<std::array<char, 16>> classIdBytes(std::string_view registryForm);
/** The class ids a product's module registers: its own where it names them, else the framework's. */
inline const char* processorClassId(const ProductFactory& product) {
    return product.processorClassId != nullptr ? product.processorClassId : kProcessorClassId;
}
inline const char* controllerClassId(const ProductFactory& product) {
    return product.controllerClassId != nullptr ? product.controllerClassId : kControllerClassId;
}

inline constexpr const char* kAttribute = "DQ_Attr_Data";
inline constexpr const char* kDefaultParameterState = "DQ_Msg_DefaultParameterState";
inline constexpr const char* kPresetName = "DQ_Msg_PresetName";
inline constexpr const char* kControllerMapping = "DQ_Msg_ControllerMapping";
inline constexpr const char* kSetup = "DQ_Msg_Setup";
inline constexpr const char* kProcessStateRequest = "DQ_Msg_ProcessStateRequest";
inline constexpr const char* kLatencyChange = "DQ_Msg_LatencyChange";
inline constexpr const char* kLatencyApplied = "DQ_Msg_LatencyApplied";
inline constexpr const char* kMidiMessage = "DQ_Msg_MidiMessage";
inline constexpr const char* kRealTimeRequest = "DQ_Msg_RealTimeRequest";
inline constexpr const char* kRealTimeData = "DQ_Msg_RealTimeData";
inline constexpr const char* kSampleRate = "DQ_Msg_SampleRate";
inline constexpr const char* kChannelLayout = "DQ_Msg_ChannelLayout";

// Reserved parameter ids: none of them addresses a product parameter.
inline constexpr std::uint32_t kFirstReservedId = 0x40000000;
inline constexpr std::uint32_t kReservedIdCount = 134;
inline constexpr std::uint32_t kBypassId = 0x40000000;
inline constexpr std::uint32_t kNoticeId = 0x40000001;
inline constexpr std::uint32_t kAllChangedId = 0x40000002;
inline constexpr std::uint32_t kGainReductionId = 0x40000003;
inline constexpr std::uint32_t kPitchBendId = 0x40000004;
inline constexpr std::uint32_t kChannelPressureId = 0x40000005;
inline constexpr std::uint32_t kFirstControllerId = 0x40000006; // + controller number 0 to 127
/** The reserved ids the processor caches (bypass, notice, all-changed counter, gain reduction). */
inline constexpr std::uint32_t kCachedReservedIds = 4;
/** Two values of a reserved id closer than this are the same. */
inline constexpr double kReservedValueTolerance = 1.1920929e-7;

inline bool isReserved(std::uint32_t id) {
    return id >= kFirstReservedId && id < kFirstReservedId + kReservedIdCount;
}
/** The exported title of a reserved id. */
const char* reservedTitle(std::uint32_t id);

/** A channel layout's speaker arrangement (0 for layouts 13 and 14, which have none) and the host channel
   each layout channel takes. */
struct LayoutArrangement {
    std::uint64_t arrangement;
    std::array<std::int8_t, 10> hostChannel;
};
extern const std::array<LayoutArrangement, 15> kLayoutArrangements;
/** The lone centre speaker, taken as the mono layout. */
inline constexpr std::uint64_t kCentreArrangement = 0x4;
/** The layout of an output arrangement: its table index, 0 for the lone centre, -1 when not in the table. */
std::int32_t layoutOfArrangement(std::uint64_t arrangement);

// The processor's state.
inline constexpr const char* kPlainStateTag = "Drav";
inline constexpr std::int32_t kPlainStateVersion = 2;
inline constexpr const char* kChunkTrailerTag = "DQpr";
inline constexpr std::int32_t kChunkTrailerVersion = 1;
/** Bit 0 of the compatibility word: the sample rate is carried over when the processor is replaced. */
inline constexpr std::int32_t kKeepSampleRate = 0x01;

/** A processor state read whole, before anything of it is applied. */
struct ProcessorState {
    /** Chunk form: the blob's values, in the blob's order, as many as it holds (not cut to any count). Plain
        form: the record's values. */
    std::vector<float> values;
    /** Plain form only. */
    std::string presetName;
    float bypass = 0.0f;
    /** Plain form only; 0 when the record has no further words. */
    std::int32_t compatibility = 0;
    bool isChunk = false;
    /** Plain form: the record's version (1 or 2). */
    std::int32_t version = 0;
};

/** Reads a "DQBS" blob at the start of bytes without applying it: its values (a negative count reads as
    none) and, in consumed, its length. nullopt for a wrong tag or a blob cut short. */
std::optional<std::vector<float>> parseStateBlob(std::string_view bytes, std::size_t& consumed);
/** Reads a processor state of either form (chunk for a product that keeps its state as a chunk). A record
    that is foreign, of a later version, cut inside its name or values, or with a wrong trailer is refused:
    nullopt. A plain record whose words after the values cannot be read keeps compatibility word 0. Counts
    are bounded by the bytes the record holds before anything is allocated. */
std::optional<ProcessorState> parseProcessorState(std::string_view bytes, bool chunkProduct);
/** Applies a parsed state's values to target in one batch with setValue(value, 1): values past the state's
    count take their defaults, surplus values are dropped. */
void applyProcessorValues(GenericPluginBase& target, const ProcessorState& state);
/** The whole record of the plain form. */
std::string plainStateRecord(const std::string& presetName, float bypass, const std::vector<float>& values,
                             std::int32_t compatibility);
/** The chunk form's trailer after the blob. */
std::string chunkTrailer(float bypass);

// The controller's state.
inline constexpr const char* kControllerStateTag = "DQed";
inline constexpr std::int32_t kControllerStateVersion = 0;

} // namespace vst3protocol
