/*
 * Runs a component's form: it listens to the form's controls while loaded, owns the pollers handed
 * to it, and on each timer tick passes the component's changed parameters to a handler. The poller
 * list is guarded by a lock; the walk over the parameters runs without it. Unloading and
 * destruction both detach the pollers before anything else goes.
 */
#include "kv70/framework/gui/ComponentUI.h"

#include "kv70/framework/component/Component.h"
#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/gui/ParameterPoller.h"

namespace Qaln::COMP {

ComponentUI::ComponentUI(Component* owner) : shownComponent(owner) {
    lock.create();
}

ComponentUI::~ComponentUI() {
    detachPollers();
    lock.destroy();
    if (shownComponent != nullptr)
        shownComponent->forgetForm(this);
}

void ComponentUI::loadResources() {
    // Returning early keeps a loaded form from adding itself as a listener twice.
    if (isLoaded())
        return;
    EasyScrollableForm::loadResources();
    for (Vesk::Control* control : getControls())
        control->addListener(this);
    onResourcesLoaded();
}

void ComponentUI::unloadResources() {
    if (!isLoaded())
        return;
    detachPollers();
    EasyScrollableForm::unloadResources();
    // The component keeps the form its view hands back: forgotten here, it had no owner.
    removeAllControls();
}

bool ComponentUI::onTimer(std::int32_t) {
    pollParameters();
    return false;
}

bool ComponentUI::onValueChanged(std::int32_t, void*) {
    return false;
}

bool ComponentUI::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    return eventId == kValueChangedEvent && onValueChanged(controlId, payload);
}

void ComponentUI::detachPollers() {
    if (!lock.isCreated())
        return;
    Zh::Zbl::ScopedLock hold(lock);
    // Each poller is detached before it is deleted, with the lock held over both.
    for (GUI::ParameterPoller* poller : pollers) {
        poller->detach();
        delete poller;
    }
    pollers.clear();
}

// Takes ownership: detachPollers deletes the poller.
void ComponentUI::addPoller(GUI::ParameterPoller* poller) {
    Zh::Zbl::ScopedLock hold(lock);
    pollers.push_back(poller);
}

std::size_t ComponentUI::pollerCount() {
    Zh::Zbl::ScopedLock hold(lock);
    return pollers.size();
}

void ComponentUI::onParameterChanged(ParameterBase&) {
    if (mainForm != nullptr)
        mainForm->setHeaderUpdateMark();
}

void ComponentUI::pollParameters() {
    if (shownComponent == nullptr || shownComponent->audio() == nullptr)
        return;
    // Taken out while in use, so that a poll from inside a handler works on a list of its own.
    std::vector<ParameterBase*> list;
    list.swap(polled);
    // The swap brought over the last poll's buffer, and clearing keeps its capacity for the
    // refill.
    list.clear();
    for (const auto& parameter : shownComponent->audio()->parameters())
        list.push_back(parameter.get());
    for (ParameterBase* parameter : list) {
        if (!parameter->isChanged())
            continue;
        // Cleared before the handler runs, so that a change flagged during the handler is still
        // there for the next poll.
        parameter->clearChanged();
        onParameterChanged(*parameter);
    }
    polled.swap(list);
}

} // namespace Qaln::COMP
