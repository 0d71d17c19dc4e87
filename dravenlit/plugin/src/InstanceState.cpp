#include "dravenlit/plugin/InstanceState.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/InstanceProxy.h"

std::optional<InstanceStateRecord> InstanceStateRecord::read(BinaryDataReader& stream,
                                                             const std::string& tag) {
    if (!stream.expectTag(tag)) return std::nullopt;
    InstanceStateRecord record;
    record.presetName = stream.readString();
    record.instanceNumber = stream.readInt32();
    record.automaticName = stream.readInt32() != 0;
    record.instanceName = stream.readString();
    if (!stream.good()) return std::nullopt;
    return record;
}

bool writeInstanceState(GenericPlugin& plugin, BinaryDataWriter& stream) {
    stream.writeTag(plugin.pluginId(), InstanceStateRecord::kVersion);
    stream.writeString(plugin.presetState().name.get());
    // An instance without a number gets one here rather than writing -1: the project then brings it back
    // under the same number, which other instances' views of it follow.
    // Mode and name as one pair: a rename on another thread lands before or after both.
    ScopedLock guard(pluginLock());
    stream.writeInt32(plugin.instanceNumber());
    stream.writeInt32(plugin.hasAutomaticName() ? 1 : 0);
    stream.writeString(plugin.instanceName());
    return stream.good();
}

bool readInstanceState(GenericPlugin& plugin, BinaryDataReader& stream) {
    const std::optional<InstanceStateRecord> record = InstanceStateRecord::read(stream, plugin.pluginId());
    if (!record) return false;
    applyInstanceState(plugin, *record);
    return true;
}

void applyInstanceState(GenericPlugin& plugin, const InstanceStateRecord& record) {
    plugin.setPresetName(record.presetName, -1);
    plugin.restoreInstanceName(record.automaticName, record.instanceName);
    if ((plugin.flags & GenericPluginBase::kNamedInstance) != 0) plugin.updateInstanceName(std::string{});
    plugin.adoptInstanceNumber(record.instanceNumber);
}
