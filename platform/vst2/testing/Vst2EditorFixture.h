#pragma once

// A VST 2 plug-in file with its editor in the scripted host, under the suite's test X server: the host, the
// loaded plug-in, and the host's loop turned with the editor's idle calls.
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"
#include "platform/x11/testing/EditorHostFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace vst2::testing {

/** TestBase as for EditorHostFixture. */
template <class TestBase>
class Vst2EditorFixture : public platform::x11::testing::EditorHostFixture<TestBase> {
protected:
    /** The plug-in file loaded and opened; a fatal failure where it cannot be loaded. */
    void loadPlugin(const std::string& path) {
        plugin.emplace(path);
        ASSERT_NE(plugin->effect(), nullptr) << plugin->error();
        plugin->dispatch(effOpen);
    }

    void TearDown() override {
        if (plugin) plugin->close();
        plugin.reset();
        this->closeHost();
    }
    void turnHost() override {
        plugin->dispatch(effEditIdle);
        this->hostConnection->wait(std::chrono::milliseconds{5});
    }
    void turnHostBetweenMoves() override { plugin->dispatch(effEditIdle); }

    ScriptedHost host;
    std::optional<LoadedPlugin> plugin;
};

} // namespace vst2::testing
