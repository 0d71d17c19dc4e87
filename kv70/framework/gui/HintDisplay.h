#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/TextEditControl.h"

namespace Qaln::GUI {

/** The read-only text field in which the editor's form manager shows the hint of the control under the mouse.
    Owned by the form manager, shown on its overlay form. Editor window's thread. */
class HintDisplay : public Vesk::TextEditControl {
public:
    static constexpr std::int32_t kFont = 17402;
    static constexpr std::int32_t kBackground = 17402;
    static constexpr std::int32_t kBackgroundType = 3;

    HintDisplay();
    ~HintDisplay() override;
    void loadResources(Vesk::Form* owner) override;
};

} // namespace Qaln::GUI
