#pragma once

#include <cstdint>
#include <memory>

#include "kv70/framework/component/HostLink.h"
#include "kv70/framework/interface/Synth.h"
#include "kv70/framework/presets/PresetManager.h"
#include "products/kv70/Varn96Component.h"

namespace Qaln::APP {

/** KV 70 as the host sees it: the VST 2 adapter over the reverb component and its preset link. Made by the
    application for each creation request, deleted by the host's effClose. Interface thread, except what the
    adapter runs on the audio thread. */
class PlugIn : public Zh::VST::Synth {
public:
    static constexpr VstInt32 kUniqueId = 0x5A68243E; // 'Zh$>'
    static constexpr VstInt32 kPrograms = 128;
    static constexpr VstInt32 kParameters = 15;

    PlugIn(audioMasterCallback hostCallback, VstInt32 uniqueId, VstInt32 inputCount, VstInt32 outputCount);
    ~PlugIn() override;

    /** Makes the product editor once, before the host's first editor request. Always true. */
    bool createEditor() override;

    Zh::VARN96::COMP::Varn96& component() { return reverb; }
    DB::PresetLink& presetLink() { return *link; }
    COMP::HostLink& hostLink() { return interfaceLink; }

private:
    Zh::VARN96::COMP::Varn96 reverb;
    COMP::InterfaceHostLink interfaceLink;
    std::unique_ptr<DB::PresetLink> link;
};

} // namespace Qaln::APP
