#pragma once

#include <cstdint>
#include <string>

namespace bridge {

class SharedPluginBlock;

/** What the proxy's editors see of a bridged plug-in: its options, one byte each in the shared block.
    Interface thread. */
class BridgedPlugin {
public:
    /** The editors' option numbers. */
    enum Option : int {
        kOptionGuiAutoClose = 0,
        kOptionPerformanceMode = 1,
        kOptionGuiAlwaysOnTop = 2,
        kOptionGetTimeHack = 3,
        kOptionDirtyClose = 4,
        kOptionSluggishGuiFix = 5,
        kOptionIpcThreadSafety = 6,
        kOptionRunInExistingHost = 7,
        kOptionIntegratedMode = 8,   // stored as the inverse of USE_SEPARATED_GUI
        kOptionOpcode19Compatibility = 9,
        kOptionLegacyIntegratedMode = 11,   // read only
        kOptionForceGuiRefresh = 12,
    };

    virtual ~BridgedPlugin() = default;
    /** The option's byte; 0 for an unknown number or when there is no block. */
    virtual std::uint8_t getOption(int number) const;
    /** Writes the option's byte; unknown numbers and 11 write nothing. */
    virtual void setOption(int number, std::uint8_t value);

protected:
    /** Called after PERFORMANCE_MODE changed, so that the reported initial delay follows it. */
    virtual void performanceModeChanged() {}

    /** The path given to beer, made absolute (empty with beer2). */
    std::string absolutePluginPath;
    SharedPluginBlock* pluginBlock = nullptr;
};

} // namespace bridge
