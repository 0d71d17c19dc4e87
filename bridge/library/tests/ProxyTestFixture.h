#pragma once

#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/Exports.h"
#include "bridge/library/ProxyEffect.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/MessageBox.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace bridge::test {

/** A DAW's world for one proxy: a temporary install folder registered in the settings store, a documents
    folder, a copy of the test plug-in, a scripted host and captured message boxes. */
class ProxyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("bridge-proxy-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "install");
        std::filesystem::create_directories(root / "plugins");
        keepEnvironment("WINPLATFORM_SETTINGS_ROOT", (root / "registry").string());
        keepEnvironment("XDG_DOCUMENTS_DIR", (root / "Documents").string());
        pluginPath = (root / "plugins" / "TestPlugin.so").string();
        std::filesystem::copy_file(VST2_TESTPLUGIN_PATH, pluginPath);
        registerInstall((root / "install" / (std::string("Melvane") + (sizeof(void*) == 8 ? "64" : "32") + ".so")).string());
    }

    void TearDown() override {
        if (proxy) close();
        for (auto& [name, value] : savedEnvironment) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::filesystem::remove_all(root);
    }

    void keepEnvironment(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        savedEnvironment.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    void registerInstall(const std::string& libraryPath) {
        auto key = platform::SettingsKey::create(platform::Hive::machine, ProxyEffect::kRegistryKey);
        ASSERT_TRUE(key.has_value());
        ASSERT_TRUE(key->writeText(ProxyEffect::registryValueName(), libraryPath));
    }

    ProxyEffect* startProxy(const std::string& path) {
        proxy = static_cast<ProxyEffect*>(beer(&vst2::testing::ScriptedHost::callback, path.c_str(), nullptr));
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

public:   // the failure table's set-up steps reach these

    std::filesystem::path root;
    std::string pluginPath;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
    vst2::testing::ScriptedHost host;
    platform::CapturedMessages boxes;
    ProxyEffect* proxy = nullptr;
};

} // namespace bridge::test
