#pragma once

#include "dravenlit/gui/Control.h"

#include <memory>

namespace gui {

class Animator;

/** A control that animates itself; its animations die with it. Clients assign the window's animator. */
class AnimatedControl : public Control {
public:
    using Control::Control;
    ~AnimatedControl() override;

    void propertyChanged(AbstractProperty& property) override;

    Property<Animator*> animator{this, nullptr};

private:
    std::weak_ptr<const void> animatorAlive;
};

} // namespace gui
