#pragma once

#include <string>
#include <vector>

#include "kv70/framework/interface/App.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/App.h"
#include "products/kv70/AudioClass.h"
#include "products/kv70/PlugIn.h"

namespace Qaln::APP {

/** KV 70's application while the library is started: its name, the resource manager, the product's place in
    the preset database, and the instances it makes. Made and registered by the module's start-up, deleted by
    its shut-down. Interface thread. */
class App : public Zh::VST::App<Vesk::App, AudioClass, PlugIn> {
public:
    bool init() override;
    void terminate(std::int32_t code) override;
};

/** The 45 factory presets, category and name, in the menu's order; made on first use. */
const std::vector<Zh::Zbl::String>& factoryPresetNames();

} // namespace Qaln::APP
