#pragma once

#include <cstdint>
#include <optional>
#include <string>

class BinaryDataReader;
class BinaryDataWriter;
class GenericPlugin;

/** The instance state record that follows the "DQBS" blob in the VST 2 chunk: the product's plug-in id as
    tag with version 1, the preset name, the instance number (-1 for none), the automatic-name flag (0 or 1)
    and the instance name, little-endian, strings as a 32-bit byte count and UTF-8 bytes. Written and read
    on the host's interface thread. */
struct InstanceStateRecord {
    static constexpr std::int32_t kVersion = 1;

    std::string presetName;
    std::int32_t instanceNumber = -1;
    bool automaticName = true;
    std::string instanceName;

    /** Reads one whole record whose tag is `tag` (any version); nullopt, with nothing taken from it, when the
        tag differs or the stream ends inside the record. */
    static std::optional<InstanceStateRecord> read(BinaryDataReader& stream, const std::string& tag);
};

/** Writes the core's record; true when the stream is still good. Writing gives the core its instance number
    when it has none yet, so that the number travels with the project and the instance comes back under it. */
bool writeInstanceState(GenericPlugin& plugin, BinaryDataWriter& stream);

/** Reads a record of the core's own plug-in id and applies it. A record of another tag, or one cut short,
    answers false and changes nothing: the whole record is read before any of it is applied. */
bool readInstanceState(GenericPlugin& plugin, BinaryDataReader& stream);

/** Applies a record that was read whole: the preset name (setPresetName with flags -1), the naming mode and
    name, the automatic name made unique again for a product that names its instances (kNamedInstance), and
    the number, taken over under the plug-in lock only when no listed instance has it (the next free number
    then moves past it). */
void applyInstanceState(GenericPlugin& plugin, const InstanceStateRecord& record);
