#pragma once

#include <cstdint>

namespace Qaln::COMP {
class ParameterBase;
}

namespace Qaln::GUI {

/** Binds one interface object to one component parameter through a change bit of its own in that parameter,
    so that a form's timer can ask whether the value changed since the last look. Owned by the control or form
    it serves; used on the editor window's thread while the parameter sets its bits on any thread. A parameter
    has 31 bits: a poller that finds none free stays bound but never reports a change. */
class ParameterPoller {
public:
    ParameterPoller() = default;
    ParameterPoller(const ParameterPoller&) = delete;
    ParameterPoller& operator=(const ParameterPoller&) = delete;
    virtual ~ParameterPoller();

    /** Takes a bit and marks every poller of the parameter changed. Detach first to bind again: an earlier bit
        is not released here. */
    void attach(COMP::ParameterBase& parameter);
    /** Releases the bit and unbinds; nothing when unbound. */
    void detach();
    /** After the parameter synchronises: whether this poller's bit was set, which is then clear. */
    bool hasChanged();
    /** The parameter's current value; 0 when unbound. */
    float value() const;
    bool isBound() const { return bound != nullptr; }
    COMP::ParameterBase* parameter() const { return bound; }
    /** This poller's bit; 0 when unbound or when none was free. */
    std::uint32_t mask() const { return bit; }

    /** The host's edit gesture around a control's change; nothing when unbound. */
    void beginEdit();
    void endEdit();

protected:
    /** The owner's reaction to a new binding; controls set their display from the parameter here. */
    virtual void onAttached() {}

private:
    COMP::ParameterBase* bound = nullptr;
    std::uint32_t bit = 0;
};

} // namespace Qaln::GUI
