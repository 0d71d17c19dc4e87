#pragma once

#include <cstdint>

#include "kv70/framework/gui/HintOwner.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/SelectorControl.h"

namespace Qaln::GUI {

class FormManager;

template <class ToolkitControl> class HintBase;

/** The hint part of a framework selector: the toolkit selector whose mouse events also make it the editor
    form manager's hint owner, while its hint is enabled (off at construction). Owned by its form; editor
    window's thread. */
template <> class HintBase<Vesk::SelectorControl> : public HintOwner, public Vesk::SelectorControl {
public:
    HintBase() = default;

    /** With hints enabled: a left press captures the mouse and shows the hint at once, the release clears
        it; a move or an enter makes the selector the owner, a leave clears it; a wheel notch shows the hint
        at once. The toolkit selector's handling runs in between. */
    bool handleEvent(std::int32_t eventId, void* payload) override;

    Vesk::Control* control() override { return this; }
    bool hintEnabled() override { return isHintEnabled; }
    bool handlesEvents() override { return true; }
    void setHintEnabled(bool on) { isHintEnabled = on; }

protected:
    /** The editor's form manager above the selector's form; none outside an editor window. */
    FormManager* hintManager() const;

    bool isHintEnabled = false;
};

/** A hint selector with a stored hint text: active while the text is not empty. */
class HintSelector : public HintBase<Vesk::SelectorControl> {
public:
    bool isActive() override { return !hintText.empty(); }
    bool getHintText(Zh::Zbl::String& text) override {
        text = hintText;
        return isActive();
    }
    void setHintText(const Zh::Zbl::String& text) { hintText = text; }

protected:
    Zh::Zbl::String hintText;
};

} // namespace Qaln::GUI
