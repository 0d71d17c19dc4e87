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

void Frame::setFormManager(FormManager* manager, bool owned) {
    ManagerContainer::setFormManager(manager, owned);
    if (formManager != nullptr) formManager->setFrame(this);
}

} // namespace Vesk
