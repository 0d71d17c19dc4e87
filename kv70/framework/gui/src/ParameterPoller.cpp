#include "kv70/framework/gui/ParameterPoller.h"

#include "kv70/framework/component/ParameterBase.h"
#include "kv70/framework/gui/ParameterHostLink.h"

namespace Qaln::GUI {

ParameterPoller::~ParameterPoller() {
    detach();
}

void ParameterPoller::attach(COMP::ParameterBase& parameter) {
    bound = &parameter;
    bit = parameter.allocateListenerBit();
    parameter.markAllChanged();
    onAttached();
}

void ParameterPoller::detach() {
    if (!bound)
        return;
    if (bit != 0)
        bound->releaseListenerBits(bit);
    bound = nullptr;
    bit = 0;
}

bool ParameterPoller::hasChanged() {
    if (!bound)
        return false;
    bound->pickUpValue();
    // Read and cleared in one step: a plain load and store would wipe another poller's bit set in between.
    return bit != 0 && bound->takeChangeBit(bit);
}

float ParameterPoller::value() const {
    return bound ? bound->asFloat() : 0.0f;
}

void ParameterPoller::beginEdit() {
    if (bound)
        ParameterHostLink::of(*bound).beginEdit(*bound);
}

void ParameterPoller::endEdit() {
    if (bound)
        ParameterHostLink::of(*bound).endEdit(*bound);
}

} // namespace Qaln::GUI
