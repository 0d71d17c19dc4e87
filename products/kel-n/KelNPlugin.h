#pragma once

#include "dravenlit/plugin/GenericPlugin.h"

#include <cstdint>
#include <string>

/** The reverb's plug-in core: the framework's core under the reverb's name, plug-in id and category. It
    carries no sound parameters and no editor yet. Made and owned by the host adapters (the VST 3 factory
    makes one only to ask it); used on the host's and interface's threads. */
class KelNPlugin final : public GenericPlugin {
public:
    static constexpr const char* kProductName = "Kel-N";
    static constexpr const char* kPluginId = "DZNr";
    /** The framework's code for a reverb: a room effect on VST 2, "Fx|Reverb" on VST 3. */
    static constexpr std::int32_t kReverbCategory = 8;
    static constexpr std::int32_t kMonoLayout = 0;
    static constexpr std::int32_t kStereoLayout = 1;

    /** An initialised instance: it has joined the process's instance list (the first one makes the
        process-wide product objects). */
    explicit KelNPlugin(bool stereo);
    ~KelNPlugin() override;

    std::int32_t category() const override { return kReverbCategory; }
    std::string pluginId() const override { return kPluginId; }
};
