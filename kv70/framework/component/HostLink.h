#pragma once

#include <cstdint>

namespace Zh::Trel {
class InterfaceBase;
}

namespace Qaln::COMP {

/** What a component audio tells the host about its parameters: one parameter's new normalized value, or that
    the list or all values changed (index -1). Called on the thread that changed the parameter. */
class HostLink {
public:
    virtual ~HostLink() = default;
    /** immediate 1: at once, as a parameter edited from the editor or the audio unit. */
    virtual void automate(std::int32_t hostIndex, float normalizedValue, std::int32_t immediate) = 0;
    virtual void parametersChanged(std::int32_t hostIndex) = 0;
    /** A control's edit gesture around its automation; links without an editor ignore it. */
    virtual void beginEdit(std::int32_t /*hostIndex*/, std::int32_t /*immediate*/) {}
    virtual void endEdit(std::int32_t /*hostIndex*/, std::int32_t /*immediate*/) {}
};

/** The host link of a plug-in: the plug-in interface's automate, parameters-changed and edit operations. */
class InterfaceHostLink : public HostLink {
public:
    explicit InterfaceHostLink(Zh::Trel::InterfaceBase& base) : interface(base) {}
    void automate(std::int32_t hostIndex, float normalizedValue, std::int32_t immediate) override;
    void parametersChanged(std::int32_t hostIndex) override;
    void beginEdit(std::int32_t hostIndex, std::int32_t immediate) override;
    void endEdit(std::int32_t hostIndex, std::int32_t immediate) override;

private:
    Zh::Trel::InterfaceBase& interface;
};

} // namespace Qaln::COMP
