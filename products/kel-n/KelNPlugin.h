#pragma once

#include "dravenlit/plugin/GenericPlugin.h"
#include "products/kel-n/KelNParameters.h"

#include <cstdint>
#include <string>

/** The reverb's plug-in core: the framework's core joined with the interface-side copy of the reverb's
    parameter table. It names the product, sets up the process-wide product constants for the first instance,
    keeps "Mix" while presets load with "Lock Mix" on, maps presets of the older layouts onto today's and
    gives each decay band the Q mapping of its shape. Made and owned by the host adapters (the VST 3 factory
    makes one only to ask it); used on the host's and interface's threads. */
class KelNPlugin final : public GenericPlugin, public KelNParameters {
public:
    static constexpr const char* kProductName = "Kel-N";
    static constexpr const char* kPluginId = "DZNr";
    /** The framework's code for a reverb: a room effect on VST 2, "Fx|Reverb" on VST 3. */
    static constexpr std::int32_t kReverbCategory = 8;
    static constexpr std::int32_t kMonoLayout = 0;
    static constexpr std::int32_t kStereoLayout = 1;
    static constexpr std::int32_t kPresetFormatVersion = 4;
    static constexpr std::int32_t kDefaultInterfaceSize = 0;

    /** A ready instance: it has joined the process's instance list (the first one makes the process-wide
        product objects), its parameters are set up and the default preset, when the preset tree has one, is
        loaded. */
    explicit KelNPlugin(bool stereo);
    ~KelNPlugin() override;

    std::int32_t category() const override { return kReverbCategory; }
    std::string pluginId() const override { return kPluginId; }
    /** The plug-in files open the reverb's window (KelNEditor.h). */
    bool hasEditor() const override { return true; }
    void initializeShared(const std::string& productName) override;
    /** A preset of today's version, or of an older one through its preset map; the parameters an older
        layout lacks keep their values. With "Lock Mix" on, "Mix" stays as it was, except while the default
        preset loads. false, with nothing changed, when the file is refused. */
    bool loadPresetFile(const std::string& path) override;

private:
    /** Any decay band's shape changed (sender: its parameter, or null for several). */
    void decayShapesChanged(void* sender);
    void loadDefaultPreset();
};
