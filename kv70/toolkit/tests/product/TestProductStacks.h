#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/tests/product/TestProductProtocol.h"

namespace Vesk {
class ListControl2;
class StackedForm;
} // namespace Vesk

namespace toolkit_product {

/** The stacks-and-lists page's wiring: it puts its two forms into the page's stacked sub-form, switches them
    by the page's toggle and fills the page's List2. Owns the two forms and takes them out of the stack before
    they go, so it must go before the page's form. The host's interface thread. */
class StacksPage : public Vesk::ControlListener {
public:
    StacksPage() = default;
    ~StacksPage() override;
    StacksPage(const StacksPage&) = delete;
    StacksPage& operator=(const StacksPage&) = delete;

    /** Takes the page's controls; false when one is missing or a form does not load. */
    bool attach(Vesk::Control* toggle, Vesk::Control* stackControl, Vesk::Control* listControl);
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;
    /** False before attach. */
    bool fill(StacksQuery& query) const;

private:
    Vesk::Control* toggle = nullptr;
    Vesk::Control* stackControl = nullptr;
    Vesk::StackedForm* stack = nullptr;
    Vesk::ListControl2* list = nullptr;
    Vesk::Form forms[2];
};

} // namespace toolkit_product
