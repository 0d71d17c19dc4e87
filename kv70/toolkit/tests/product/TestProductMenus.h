#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/tests/product/TestProductMenusProtocol.h"

namespace Vesk {
class ButtonMenuControl;
class ButtonMenuControl2;
} // namespace Vesk

namespace toolkit_product {

class EditorView;

/** The menus page's behaviour in the editor: the preset button's submenu and fonts, the size menu's check
    marks, submenu and height, and the choices both report. Made with the editor view, attached once the forms
    are read; the host's interface thread. */
class MenusPage : public Vesk::ControlListener {
public:
    /** Completes the page's menus and listens to its buttons; false without the page. */
    bool attach(EditorView& view);
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;
    /** The tests' request of the page (kAskMenusPage); 0 when refused. */
    std::intptr_t request(std::int32_t index, std::intptr_t value, void* ptr);

private:
    bool fill(MenusPageQuery& query) const;

    Vesk::ButtonMenuControl2* preset = nullptr;
    Vesk::ButtonMenuControl* size = nullptr;
    std::int32_t presetChoices = 0;
    std::int32_t sizeChoices = 0;
};

} // namespace toolkit_product
