#pragma once

// KV 70's module started in the test's own process as the plug-in file's first instance starts it, and plug-in
// instances made through its application's creation command.
#include <gtest/gtest.h>

#include "kv70/framework/interface/App.h"
#include "kv70/window/Application.h"
#include "products/kv70/AppModule.h"
#include "products/kv70/PlugIn.h"
#include "platform/vst2/testing/ScriptedHost.h"

namespace kv70_test {

class StartedModule {
public:
    StartedModule() {
        static int anchor = 0;
        handle = reinterpret_cast<Zh::Rwo::ModuleHandle>(&anchor);
        Zh::Rwo::registerModuleVersion(handle, "7.0.1.0");
        Qaln::APP::productModule().setInstanceHandle(handle);
        started = Zh::Rwo::AppModule::startUp();
    }
    ~StartedModule() {
        Qaln::APP::productModule().setInstanceHandle(0);
        Zh::Rwo::AppModule::shutDown();
        Zh::Rwo::registerModuleVersion(handle, nullptr);
    }
    StartedModule(const StartedModule&) = delete;
    StartedModule& operator=(const StartedModule&) = delete;

    /** A plug-in as command 110001 makes it for the host (the scripted host's by default); null when the
        command fails. */
    Qaln::APP::PlugIn* create(audioMasterCallback host = &vst2::testing::ScriptedHost::callback) {
        Zh::VST::CreationRequest request{host, Qaln::APP::PlugIn::kUniqueId, 2, 2, nullptr};
        Zh::Rwo::Application* application = Zh::Rwo::getApplication();
        if (application == nullptr || !application->sendEvent(Zh::VST::kCreateInstanceCommand, &request))
            return nullptr;
        return static_cast<Qaln::APP::PlugIn*>(request.plugIn);
    }

    bool started = false;

private:
    Zh::Rwo::ModuleHandle handle = 0;
};

/** effClose as the host sends it: the plug-in closes and is deleted. */
inline void close(Qaln::APP::PlugIn* plugIn) {
    AEffect* effect = plugIn->getAeffect();
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

} // namespace kv70_test
