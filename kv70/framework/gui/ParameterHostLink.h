#pragma once

#include <cstdint>

namespace Qaln::COMP {
class HostLink;
class ParameterBase;
} // namespace Qaln::COMP

namespace Qaln::GUI {

/** How a control's edit gesture on one parameter reaches the host: the component's host link, which holds the
    plug-in interface, always with the flag that reports at once. Used on the editor window's thread. Every
    operation answers false, and calls nothing, for a parameter without a host index or a component without
    a link. */
class ParameterHostLink {
public:
    static constexpr std::int32_t kImmediate = 1;

    explicit ParameterHostLink(COMP::HostLink* link) : host(link) {}
    /** The link of the parameter's component; none for a parameter without one. */
    static ParameterHostLink of(const COMP::ParameterBase& parameter);

    bool beginEdit(const COMP::ParameterBase& parameter);
    bool endEdit(const COMP::ParameterBase& parameter);
    /** The parameter's normalized value, as an automation. */
    bool setValue(COMP::ParameterBase& parameter);

private:
    COMP::HostLink* host;
};

} // namespace Qaln::GUI
