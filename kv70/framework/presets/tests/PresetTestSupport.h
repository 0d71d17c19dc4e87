#pragma once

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

} // namespace Qaln::DB
