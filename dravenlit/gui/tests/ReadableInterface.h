#pragma once

// The fake user interface with the Linux layer's FreeType texts: for captures that a person reads and for
// layouts that must hold the window's own font.
#include "dravenlit/gui/linux/LinuxText.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <memory>

namespace gui::testing {

class ReadableInterface : public FakeInterface {
public:
    std::unique_ptr<Text> createText() override { return std::make_unique<LinuxText>(*this); }
};

} // namespace gui::testing
