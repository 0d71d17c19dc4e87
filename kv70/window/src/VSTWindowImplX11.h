#pragma once

#include "kv70/window/src/WindowImplX11.h"

class AudioEffectX;

namespace Zh::Rwo::DETAIL {

/** The editor window's native part: a client size asked of a shown window goes to the host first
    (audioMasterSizeWindow) when the host said it can size windows. */
class VSTWindowImplX11 : public WindowImplX11 {
public:
    VSTWindowImplX11(WindowBase* window, AudioEffectX* effect);
    void setSize(const Zbl::Point& size, bool client) override;

private:
    AudioEffectX* host;
    bool hostSizesWindow = false;
};

} // namespace Zh::Rwo::DETAIL
