#pragma once

#include <cstdint>
#include <vector>

#include "kv70/framework/component/ComponentForm.h"
#include "kv70/framework/gui/EasyScrollableForm.h"
#include "kv70/platform/CriticalSection.h"
#include "kv70/toolkit/Controls/Control.h"

namespace Qaln::COMP {
class Component;
class ParameterBase;
} // namespace Qaln::COMP

namespace Qaln::GUI {
class ParameterPoller;
}

namespace Qaln::COMP {

/** The form base of every component UI: polls the component's parameters on each timer tick it handles, hears
    its controls' value changes, and detaches its pollers when its resources go. Created by the component's
    view, which hands it to the component; editor window's thread, the poller list under the form's lock. */
class ComponentUI : public GUI::EasyScrollableForm, public ComponentForm, public Vesk::ControlListener {
public:
    explicit ComponentUI(Component* owner);
    ~ComponentUI() override;

    /** Only when not loaded: the scrollable form's loading, then this form hears every control, then
        onResourcesLoaded. */
    void loadResources() override;
    /** Only when loaded: the pollers detached, the scrollable form's unloading, and the controls go; the
        component keeps the form. */
    void unloadResources() override;
    bool onTimer(std::int32_t) override;

    virtual bool onValueChanged(std::int32_t controlId, void* payload);
    /** 100001 answers onValueChanged's answer; anything else false. */
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;
    virtual void detachPollers();
    /** The main form's header mark, when a main form holds this form. */
    virtual void onParameterChanged(ParameterBase& parameter);
    virtual void onResourcesLoaded() {}

    /** Each parameter whose changed-for-the-form flag is set reaches onParameterChanged once. */
    void pollParameters();
    /** The form owns the poller from here; it is attached already or later. */
    void addPoller(GUI::ParameterPoller* poller);
    std::size_t pollerCount();
    void setMainForm(ComponentForm* form) { mainForm = form; }
    Component* component() const { return shownComponent; }

    // ComponentForm: a plain component form has no product behaviour of its own.
    void notify(std::int32_t, std::int32_t, std::int32_t) override {}
    void setContainer(void*) override {}
    bool loadResource(std::int32_t) override { return true; }
    void setSampleRate(float) override {}
    void editorOpened() override {}
    void editorClosed() override {}
    bool hasStateMark() const override { return true; }
    bool hasMainFormLink() const override { return false; }
    void setHeaderUpdateMark() override {}

private:
    Component* shownComponent;
    Zh::Zbl::CriticalSection lock;
    std::vector<GUI::ParameterPoller*> pollers;
    /** The parameters a tick polls, taken before any is handled; kept, so that ticks do not allocate. */
    std::vector<ParameterBase*> polled;
    ComponentForm* mainForm = nullptr;
};

} // namespace Qaln::COMP
