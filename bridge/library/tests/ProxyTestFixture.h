#pragma once

#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/ipc/StaleObjects.h"
#include "bridge/library/BridgingFiles.h"
#include "bridge/library/Exports.h"
#include "bridge/library/ProxyEffect.h"
#include "bridge/testing/BridgeInstall.h"
#include "bridge/testing/DawLeftovers.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Process.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bridge::test {

/** Whether the process of that pid has ended within limit (polled). */
inline bool endsWithin(int pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (platform::isAlive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

/** A DAW's world for proxies made with beer: a temporary install, a copy of the test plug-in, a scripted
    host and captured message boxes. withHosts() false leaves the host programs out of the install. */
class ProxyFixture : public ::testing::Test {
protected:
    virtual bool withHosts() const { return true; }

    void SetUp() override {
        install = std::make_unique<BridgeInstall>(
            ::testing::UnitTest::GetInstance()->current_test_info()->name(), withHosts());
        root = install->root;
        pluginPath = install->addPlugin(VST2_TESTPLUGIN_PATH, "TestPlugin.so");
    }

    void TearDown() override {
        if (proxy) close();
        install.reset();
    }

    ProxyEffect* startProxy(const std::string& path) { return startProxy(path.c_str()); }

    /** path may be null, as a loader may pass it. */
    ProxyEffect* startProxy(const char* path) {
        proxy = static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, path, nullptr));
        return proxy;
    }

    SharedPluginBlock& block() { return *proxy->sharedBlock(); }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        AEffect* effect = proxy->getAeffect();
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }

    void close() {
        dispatch(effClose);
        proxy = nullptr;
    }

    /** The objects and owner marks of the instance of that block that are still there. */
    static std::vector<std::string> objectsLeftOf(const std::string& blockName) {
        return objectsLeft([&blockName](platform::NamedObjectKind kind, const std::string& name) {
            return isInstanceObject(kind, name, blockName);
        });
    }

    // Goes last: what the hosts a test killed left of this process's instances goes with it.
    DawLeftovers leftovers;
    vst2::testing::ScriptedHost host;
    platform::CapturedMessages boxes;
    ProxyEffect* proxy = nullptr;

public: // the failure tables' set-up steps reach these
    std::unique_ptr<BridgeInstall> install;
    std::filesystem::path root;
    std::string pluginPath;
};

/** The same world without host programs: every proxy ends unusable after its start-up waits. */
class ProxyWithoutHostFixture : public ProxyFixture {
protected:
    bool withHosts() const override { return false; }
};

} // namespace bridge::test
