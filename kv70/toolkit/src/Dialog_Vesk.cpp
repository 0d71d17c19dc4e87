// Dialogs whose forms show in an embedded toolkit child window.
#include "kv70/toolkit/Dialog.h"

#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/window/WindowEvents.h"

namespace Vesk {

using Zh::Rwo::WindowParams;
using Zh::Zbl::Point;

// The child shares the dialog's form manager but is passed false for ownership, so at most the
// dialog's own base owns it.
Dialog::Dialog(ManagerContainer* parentFrame, FormManager* manager, bool owned)
    : ManagerContainer(parentFrame, manager, owned), child(this, formManager, false) {}

Dialog::~Dialog() = default;

// Both containers have to switch together, or the child would go on showing the old manager's
// forms. Ownership is handed to the base alone.
void Dialog::setFormManager(FormManager* manager, bool owned) {
    ManagerContainer::setFormManager(manager, owned);
    child.setFormManager(manager, false);
}

void Dialog::setResourceManager(ResourceManager* manager) {
    ManagerContainer::setResourceManager(manager);
    child.setResourceManager(manager);
}

bool Dialog::open(const WindowParams& given) {
    WindowParams params = given;
    if (params.parent == nullptr && parentContainer != nullptr) params.parent = parentContainer->getWindow();
    // Without a given size the largest form sets it: left 100 and a form 300 wide give right 400.
    // kClientSize marks this as the size inside the frame.
    if ((params.flags & WindowParams::kHasSize) == 0) {
        const Point size = formManager->getMaxFormSize();
        params.rect.right = params.rect.left + size.x;
        params.rect.bottom = params.rect.top + size.y;
        params.flags |= WindowParams::kHasSize | WindowParams::kClientSize;
    }
    // The form count is tested before getEntry(0), so there is an entry whose form can be asked.
    if ((params.extraFlags & kFrameAsGiven) == 0 && formManager->getFormCount() == 1 &&
        formManager->isAutoFit() && formManager->getEntry(0).form->isResizable())
        params.extraFlags |= kResizableBorder;
    return runModal(params);
}

bool Dialog::handleEvent(std::int32_t eventId, void* payload) {
    const bool layer = Zh::Rwo::Dialog::handleEvent(eventId, payload);
    switch (eventId) {
    // The child takes the dialog as its parent window, so it is opened only once the dialog
    // reports its own creation.
    case Zh::Rwo::kCreatedEvent: {
        WindowParams params;
        params.flags = WindowParams::kHasParent | WindowParams::kHasSize;
        params.extraFlags = WindowParams::kAcceptsDrops;
        const Point size = formManager->getMaxFormSize();
        params.rect = {0, 0, size.x, size.y};
        params.parent = this;
        child.open(params);
        child.takeKeyboardFocus();
        return layer;
    }
    case Zh::Rwo::kResizedEvent: {
        const Point client = getSize(true);
        // A resize that comes before the child has a window is skipped, and an equal size is not
        // set again.
        if (!child.isWindowMissing() && child.getClientSize() != client) child.setClientSize(client);
        return layer;
    }
    case Zh::Rwo::kCaptureLostEvent:
    case Zh::Rwo::kFocusLostEvent:
    case Zh::Rwo::kCloseRequestEvent:
    case Zh::Rwo::kDialogCancelEvent:
        formManager->handleEvent(eventId, payload);
        return layer;
    // The forms answer questions about size; the base's answer in layer is dropped here.
    case Zh::Rwo::kSizeLimitsEvent:
    case Zh::Rwo::kPreferredSizeEvent:
        return formManager->handleEvent(eventId, payload);
    default:
        return layer;
    }
}

} // namespace Vesk
