// The scroll-pane control.
#include "kv70/toolkit/Controls/ScrollablePaneControl.h"

#include "kv70/platform/Region.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"

namespace Vesk {

// Joins a scrolling pane to a control: loading runs control first, unloading pane first, both with
// the form's resource manager or null without a form.
void ScrollablePaneControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    ScrollablePane::loadResources(owner != nullptr ? owner->getResourceManager() : nullptr);
}

void ScrollablePaneControl::unloadResources() {
    ScrollablePane::unloadResources(getForm() != nullptr ? getForm()->getResourceManager() : nullptr);
    Control::unloadResources();
}

void ScrollablePaneControl::draw(Zh::Rwo::Picture& picture) {
    // Layout comes first so that the bars, drawn last over the control, use current positions.
    layout();
    Control::draw(picture);
    const Zh::Rwo::PictureStateSaver saver(picture, getRect());
    const Zh::Zbl::Region whole(getRect());
    drawBars(picture, whole);
}

} // namespace Vesk
