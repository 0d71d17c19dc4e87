#pragma once

#include <cstdint>

#include "kv70/framework/gui/ParameterPoller.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Controls/SwitchControl.h"

namespace Qaln::GUI {

/** The framework's on/off button: a toolkit switch bound to one component parameter through its poller. It is
    on while the parameter's normalised value is 0.5 or more, sets the parameter to 1 or 0 when clicked,
   reports the edit gesture to the host, and with the latch set cannot be turned off by the user. With an off
   frame set it shows one of two frames of its picture. Made by its form from the kind "SwitchControlQaln";
   editor window's thread. */
class SwitchControlQaln : public Vesk::SwitchControl, public Vesk::ControlListener, public ParameterPoller {
public:
    static constexpr std::int32_t kTickTimer = 13088;
    static constexpr float kOnThreshold = 0.5f;
    static const char* kindName() { return "SwitchControlQaln"; }
    static Vesk::Control* create() { return new SwitchControlQaln; }

    SwitchControlQaln() = default;
    ~SwitchControlQaln() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Vesk::Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;

    virtual void setLatch(bool on) { latched = on; }
    virtual bool latch() const { return latched; }

    /** Value change 100001 from the switch itself: the parameter becomes 1 or 0. */
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    /** An off frame of -1 leaves the frame to the toolkit switch. */
    void setFrames(std::int32_t off, std::int32_t on) {
        offFrame = off;
        onFrame = on;
    }
    std::int32_t getOffFrame() const { return offFrame; }
    std::int32_t getOnFrame() const { return onFrame; }
    /** The frame drawn now: the on or off frame of the state when frames are switched. */
    std::int32_t shownFrame() const;

protected:
    void onAttached() override;
    /** Whether the parameter refuses the user's changes now; the parameters here have no lock value. */
    virtual bool isParameterLocked() const { return false; }

private:
    bool latched = false;
    std::int32_t offFrame = -1;
    std::int32_t onFrame = -1;
    bool isListening = false;
    /** A press began the host's edit gesture that its release or the lost capture ends. */
    bool pressEditOpen = false;
};

} // namespace Qaln::GUI
