/*
 * Passes a component's host calls on to the plug-in interface with their arguments unchanged, so
 * parameters and audio code depend on HostLink alone. Index checks belong to the callers, as in
 * ParameterBase::notifyHost.
 */
#include "kv70/framework/component/HostLink.h"

#include "kv70/framework/interface/InterfaceBase.h"

namespace Qaln::COMP {

void InterfaceHostLink::automate(std::int32_t hostIndex, float normalizedValue, std::int32_t immediate) {
    interface.automate(hostIndex, normalizedValue, immediate);
}

void InterfaceHostLink::parametersChanged(std::int32_t hostIndex) {
    interface.parametersChanged(hostIndex);
}

void InterfaceHostLink::beginEdit(std::int32_t hostIndex, std::int32_t immediate) {
    interface.beginEdit(hostIndex, immediate);
}

void InterfaceHostLink::endEdit(std::int32_t hostIndex, std::int32_t immediate) {
    interface.endEdit(hostIndex, immediate);
}

} // namespace Qaln::COMP
