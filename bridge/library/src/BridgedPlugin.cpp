/*
 * Reads and writes a plug-in's options by number: optionField picks the byte of the shared block,
 * and getOption and setOption work on it directly, with no copy kept here.
 */
#include "bridge/library/BridgedPlugin.h"

#include "bridge/ipc/SharedPluginBlock.h"

#include <optional>

namespace bridge {

namespace {

std::optional<block::ByteField> optionField(int number) {
    switch (number) {
    case BridgedPlugin::kOptionGuiAutoClose: return block::kGuiAutoClose;
    case BridgedPlugin::kOptionPerformanceMode: return block::kPerformanceMode;
    case BridgedPlugin::kOptionGuiAlwaysOnTop: return block::kGuiAlwaysOnTop;
    case BridgedPlugin::kOptionGetTimeHack: return block::kGetTimeHack;
    case BridgedPlugin::kOptionDirtyClose: return block::kDirtyClose;
    case BridgedPlugin::kOptionSluggishGuiFix: return block::kSluggishGuiFix;
    case BridgedPlugin::kOptionIpcThreadSafety: return block::kIpcThreadSafety;
    case BridgedPlugin::kOptionRunInExistingHost: return block::kRunInExistingHostConfigured;
    // The byte holds the opposite of the option, so getOption and setOption both invert it.
    case BridgedPlugin::kOptionIntegratedMode: return block::kUseSeparatedGui;
    case BridgedPlugin::kOptionOpcode19Compatibility: return block::kOpcode19Compatibility;
    case BridgedPlugin::kOptionLegacyIntegratedMode: return block::kLegacyIntegratedMode;
    case BridgedPlugin::kOptionForceGuiRefresh: return block::kForceGuiRefresh;
    default: return std::nullopt;
    }
}

} // namespace

std::uint8_t BridgedPlugin::getOption(int number) const {
    const auto field = optionField(number);
    // This return comes before the inversion, so integrated mode also reads 0 without a block.
    if (!field || pluginBlock == nullptr) return 0;
    const std::uint8_t value = pluginBlock->get(*field);
    if (number == kOptionIntegratedMode) return value == 0 ? 1 : 0;
    return value;
}

void BridgedPlugin::setOption(int number, std::uint8_t value) {
    const auto field = optionField(number);
    // Legacy integrated mode can be read but not set here.
    if (!field || pluginBlock == nullptr || number == kOptionLegacyIntegratedMode) return;
    // Setting 1 stores 0, which getOption turns back into 1; other options store their value
    // unchanged.
    if (number == kOptionIntegratedMode) value = value == 0 ? 1 : 0;
    pluginBlock->set(*field, value);
    // By now the block already holds the new value.
    if (number == kOptionPerformanceMode) performanceModeChanged();
}

} // namespace bridge
