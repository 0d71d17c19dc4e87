/*
 * Gives the preset tests a small component with a preset manager on it and a way to pass states
 * between them as bytes. An Instance starts its component on construction; chunk then writes the
 * manager's state to memory, and load feeds such bytes, changed or not, to the same or another
 * Instance.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/presets/PresetManager.h"

// The component test kit under the names the preset tests use.
namespace Qaln::DB {

using COMP::testing::ByteReader;
using COMP::testing::name;
using COMP::testing::openWriter;
using COMP::testing::TestComponent;
using COMP::testing::writtenBytes;
using Zh::Zbl::MemoryStream;

inline COMP::testing::Builder oneLevel() {
    return [](COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new COMP::testing::FloatAdaptor, name("Level"), name("level"), nullptr, true, true)
            .setFlags(COMP::ParameterBase::kRecalledWithPresets);
    };
}

/** A component with one stored parameter and its preset manager. */
struct Instance {
    Instance() {
        EXPECT_TRUE(component.init({nullptr}));
        component.setSampleRate(44100.0f, 128);
        component.activate(false);
    }
    COMP::ParameterBase& level() { return *component.audio()->parameters()[0]; }
    std::vector<std::uint8_t> chunk() {
        MemoryStream out;
        openWriter(out);
        EXPECT_TRUE(manager.saveState(out));
        return writtenBytes(out);
    }
    bool load(std::vector<std::uint8_t> bytes) {
        ByteReader in(std::move(bytes));
        return manager.loadState(in.get());
    }
    // Must stay ahead of the manager, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    TestComponent component{oneLevel()};
    PresetManager manager{component};
};

} // namespace Qaln::DB
