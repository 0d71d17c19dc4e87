#pragma once

#include "kv70/platform/String.h"

namespace Vesk {
class Control;
}

namespace Qaln::GUI {

/** What a control implements to have its hint shown by the editor's form manager; the control reports itself
    through FormManager::setHintOwner. Editor window's thread. */
class HintOwner {
public:
    virtual ~HintOwner() = default;
    virtual bool isActive() = 0;
    /** False when the control has no hint to show now. */
    virtual bool getHintText(Zh::Zbl::String& text) = 0;
    virtual Vesk::Control* control() = 0;
    virtual bool hintEnabled() = 0;
    /** Whether the control's own event handling runs. */
    virtual bool handlesEvents() = 0;
};

} // namespace Qaln::GUI
