/*
 * Loads shared libraries through LoadedPlugin and checks the state left by a failed load, a good
 * load and a close. After a missing file or a close, effect() is null and dispatch() answers 0, so
 * a caller can go on without crashing. The last test bypasses LoadedPlugin and looks up the
 * exported names with dlopen and dlsym.
 */
#include "platform/vst2/testing/LoadedPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;

TEST(LoadedPlugin, aMissingFileGivesNoEffectAndSaysWhy) {
    ScriptedHost host;
    LoadedPlugin plugin("/nonexistent/NoSuchPlugin.so");
    EXPECT_EQ(plugin.effect(), nullptr);
    EXPECT_NE(plugin.error().find("NoSuchPlugin.so"), std::string::npos) << plugin.error();
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 0);
}

TEST(LoadedPlugin, aLibraryOfTheOtherWordSizeIsRefusedCleanly) {
    if (std::string(VST2_PEER_TESTPLUGIN_PATH).empty()) GTEST_SKIP() << "no peer build tree configured";
    if (!std::filesystem::exists(VST2_PEER_TESTPLUGIN_PATH)) GTEST_SKIP() << "the peer tree has not built it";
    ScriptedHost host;
    LoadedPlugin plugin(VST2_PEER_TESTPLUGIN_PATH);
    EXPECT_EQ(plugin.effect(), nullptr);
    EXPECT_FALSE(plugin.error().empty());
    // The test plug-in's entry asks the host for its version first, so an empty call list means
    // that the entry never ran.
    EXPECT_TRUE(host.calls().empty());
}

TEST(LoadedPlugin, closeHandsThePlugInBackOnce) {
    ScriptedHost host;
    LoadedPlugin plugin(VST2_TESTPLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    plugin.close();
    EXPECT_EQ(plugin.effect(), nullptr);
    plugin.close(); // a second close must not reach the deleted plug-in
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 0);
}

TEST(LoadedPlugin, testPluginExportsBothEntryNames) {
    // RTLD_NOW resolves symbols at load time, so a missing one fails the assertion below.
    void* library = dlopen(VST2_TESTPLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "VSTPluginMain"), nullptr);
    EXPECT_NE(dlsym(library, "main"), nullptr);
    dlclose(library);
}

} // namespace
