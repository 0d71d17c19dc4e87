#pragma once

#include "dravenlit/gui/Component.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/ValueDragTracker.h"
#include "dravenlit/plugin/AbstractMusicEventReceiver.h"
#include "dravenlit/plugin/ControllerMapping.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GenericPluginInterface;
class MidiDecoder;

namespace gui {
class Bitmap;
class Image;
class Timer;
class ValueControl;
} // namespace gui

/** Lets MIDI controllers drive interface controls that stand for no fixed parameter: each registered control
    is the learn target kEntryTargetBase + its position. A continuous control moves relatively with drag
    acceleration and is held (with a centred picture asking to turn the hardware back) when the hardware hits
    its end while the control still has room; a button is clicked when its controller rises to 127. Each
    burst is one gesture, ended kGestureEndMs after the last message. Owned by the product window, made and
    deleted on its interface thread; controllerChanged may come from any thread. */
class MidiControlManager : public gui::Component,
                           public AbstractChannelEventReceiver,
                           public gui::UserInterface::Listener {
public:
    static constexpr std::int32_t kEntryTargetBase = ControllerMapping::kInterfaceTarget;
    static constexpr int kGestureEndMs = 1000;
    static constexpr float kFineFactor = 0.05f;
    static constexpr float kDragDistance = 64.0f;
    static constexpr int kTopValue = 127;
    static constexpr const char* kHoldImageName = "MidiMinMaxOverlay.png";
    /** The code a controller change from another thread travels under on the window's timer queue; the
        argument packs controller << 8 | value. */
    static constexpr int kControllerMessage = -4096;

    enum State : std::int32_t { idle = 0, moving = 1, heldAtTop = 2, heldAtBottom = 3 };

    struct ControlEntry {
        ControlEntry(gui::ValueControl& valueControl, const gui::ValueDragTracker& defaults, std::string entryName);
        gui::ValueControl* control; // not owned
        gui::ValueDragTracker tracker;
        bool isButton = false;
        bool pending = false;
        /** The controller value at which the last change was applied; -1 for none. */
        std::int32_t lastValue = -1;
        std::string name;
        std::int32_t state = idle;
        /** The last controller value received. */
        std::int32_t value = 0;
    };

    /** Registers its decoder with the window's MIDI receivers and its handlers with the window's events;
        puts the hold picture (transparent) on the root control. A missing picture leaves it empty. */
    explicit MidiControlManager(GenericPluginInterface& window);
    ~MidiControlManager() override;

    /** A control whose click event has a handler now is a button entry. */
    void addControl(gui::ValueControl& control, const std::string& name);

    /** A control change (controller 0 to 127, value 0 to 127). On the interface thread it is applied at once;
        from any other thread it only goes onto the window's lock-free queue (no allocation, lock or system
        call) and is applied when the interface thread drains it. A value outside 0 to 127 is clamped; a
        controller outside 0 to 127 is ignored. */
    void controllerChanged(std::int32_t controller, std::int32_t value);
    void controlChange(std::int32_t controller, std::int32_t value, float) override {
        controllerChanged(controller, value);
    }

    /** Applies every pending entry; a gesture left open restarts the end timer. Interface thread. */
    void processPendingEntries();
    void gestureTimerFired();
    /** Every entry's reference value is forgotten: the next message moves nothing. */
    void controllerMapChanged();
    /** Puts "N: name" for every bound entry at the head of the MIDI menu's "Clear". */
    void addMidiMenuItems();

    const std::vector<ControlEntry>& entries() const { return controlEntries; }
    gui::Image& holdPicture() const { return *holdImage; }
    /** The highest entry state last shown. */
    std::int32_t shownHoldState() const { return shownState; }
    /** What a picture of hardware at its top shows (index 1, the mirrored one) and at its bottom (0). */
    const gui::Bitmap& holdBitmap(int index) const { return *holdImages[static_cast<std::size_t>(index & 1)]; }
    gui::Timer& endTimer() const { return *gestureTimer; }

    // gui::UserInterface::Listener: only the manager's own code.
    void handleMessage(int code, int argument) override;
    void toolTipChanged(const std::string&) override {}
    void componentDeleted(gui::Component& dying) override;

private:
    void applyControllerChange(std::int32_t controller, std::int32_t value);
    /** Whether a gesture is open afterwards. */
    bool applyEntry(ControlEntry& entry);
    void updateHoldPicture();

    std::array<std::unique_ptr<gui::Bitmap>, 2> holdImages;
    std::vector<ControlEntry> controlEntries;
    gui::Timer* gestureTimer; // a component of the window; deleted here
    std::unique_ptr<AbstractMusicEventReceiver> musicReceiver;
    std::int32_t shownState = idle;
    GenericPluginInterface& window;
    bool processPending = false;
    std::unique_ptr<MidiDecoder> decoder;
    gui::Image* holdImage; // a child of the root; deleted here
    gui::ValueDragTracker defaultTracker;
    /** Kept for the pushes of other threads, which must not touch the window. */
    std::shared_ptr<gui::UserInterface::EventQueue> queue;
};
