// The holders of form managers, and frames.
#include "kv70/toolkit/Frame.h"

#include "kv70/toolkit/Forms/FormManager.h"

namespace Vesk {

ManagerContainer::ManagerContainer(ManagerContainer* parent, FormManager* manager, bool owned)
    : parentContainer(parent), formManager(manager), ownsFormManager(owned) {
    if (owned && manager == nullptr) formManager = new FormManager;
    if (parent != nullptr) resourceManager = parent->getResourceManager();
}

ManagerContainer::~ManagerContainer() {
    if (ownsFormManager) delete formManager;
}

void ManagerContainer::setFormManager(FormManager* manager, bool owned) {
    if (ownsFormManager && manager != formManager) delete formManager;
    formManager = manager;
    ownsFormManager = owned;
}

Frame::Frame(ManagerContainer* parent, FormManager* manager, bool owned)
    : ManagerContainer(parent, manager, owned) {
    if (formManager != nullptr) formManager->setFrame(this);
}

Frame::~Frame() {
    // Before an owned manager is deleted too: its end may still ask the frame, by then no longer one.
    if (formManager != nullptr && formManager->frame() == this) formManager->setFrame(nullptr);
}

void Frame::setFormManager(FormManager* manager, bool owned) {
    if (formManager != nullptr && formManager != manager && formManager->frame() == this)
        formManager->setFrame(nullptr);
    ManagerContainer::setFormManager(manager, owned);
    if (formManager != nullptr) formManager->setFrame(this);
}

} // namespace Vesk
