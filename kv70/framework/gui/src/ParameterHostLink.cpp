/*
 * Passes a parameter's edit gestures and its value to the host link of the audio component that
 * owns it. A link made by of() may hold a null host; in that case, or when the parameter's host
 * index is negative, nothing is sent and the call returns false.
 */
#include "kv70/framework/gui/ParameterHostLink.h"

#include "kv70/framework/component/ComponentAudioBase.h"
#include "kv70/framework/component/HostLink.h"
#include "kv70/framework/component/ParameterBase.h"

namespace Qaln::GUI {

ParameterHostLink ParameterHostLink::of(const COMP::ParameterBase& parameter) {
    const COMP::ComponentAudioBase* audio = parameter.owner();
    return ParameterHostLink(audio ? audio->hostLink() : nullptr);
}

bool ParameterHostLink::beginEdit(const COMP::ParameterBase& parameter) {
    const std::int32_t index = parameter.hostIndex();
    if (!host || index < 0)
        return false;
    host->beginEdit(index, kImmediate);
    return true;
}

bool ParameterHostLink::endEdit(const COMP::ParameterBase& parameter) {
    const std::int32_t index = parameter.hostIndex();
    if (!host || index < 0)
        return false;
    host->endEdit(index, kImmediate);
    return true;
}

// The value is read from the parameter itself, so it must already hold the new value.
bool ParameterHostLink::setValue(COMP::ParameterBase& parameter) {
    const std::int32_t index = parameter.hostIndex();
    if (!host || index < 0)
        return false;
    host->automate(index, parameter.normalizedValue(), kImmediate);
    return true;
}

} // namespace Qaln::GUI
