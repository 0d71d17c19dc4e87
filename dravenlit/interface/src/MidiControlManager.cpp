/*
 * Lets hardware MIDI controllers move or click controls of the window. Decoded controller changes
 * arrive in controllerChanged, reach the interface thread directly or through the queue, and are
 * matched to an entry through the plug-in's controller map. An entry then clicks its button or
 * turns differences between hardware values into steps of a drag gesture. One timer, restarted by
 * each change that leaves a gesture open, ends all open gestures together. The entries' states
 * also decide whether the hold picture is visible.
 */
#include "dravenlit/interface/MidiControlManager.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/interface/AnimateIntProperty.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/MidiDecoder.h"

#include <algorithm>
#include <exception>

namespace {

/** The window's MIDI receiver that feeds one manager's decoder; found again by its decoder. */
struct DecoderFeed {
    MidiDecoder* decoder;
    // Unpacks the three message bytes from the lowest byte upwards: 0x004007B0 becomes B0, 07, 40.
    void operator()(const std::int32_t* event) const {
        const auto packed = static_cast<std::uint32_t>(event[0]);
        decoder->receive(MidiMessage{static_cast<std::uint8_t>(packed & 0xFFu),
                                     static_cast<std::uint8_t>((packed >> 8) & 0xFFu),
                                     static_cast<std::uint8_t>((packed >> 16) & 0xFFu)});
    }
};

/** A picture that is not among the resources leaves the bitmap empty: the hold state still works. */
void loadOrLeaveEmpty(gui::Bitmap& bitmap, const char* name) {
    try {
        bitmap.loadImage(name);
    } catch (const std::exception&) {
    }
}

} // namespace

MidiControlManager::ControlEntry::ControlEntry(gui::ValueControl& valueControl, const gui::ValueDragTracker& defaults,
                                               std::string entryName)
    : control(&valueControl), tracker(defaults), name(std::move(entryName)) {}

MidiControlManager::MidiControlManager(GenericPluginInterface& owner)
    : Component(owner.userInterface()),
      gestureTimer(owner.userInterface().createTimer()),
      musicReceiver(std::make_unique<AbstractMusicEventReceiver>()),
      window(owner),
      holdImage(nullptr),
      defaultTracker(owner.userInterface()),
      queue(owner.userInterface().eventQueue()) {
    gui::UserInterface& ui = owner.userInterface();
    musicReceiver->setSlot(0, this);
    // The decoder reports to musicReceiver, whose slot 0 is this manager, so the receiver has to
    // exist first.
    decoder = std::make_unique<MidiDecoder>(musicReceiver.get());
    // The feed holds a bare pointer to the decoder, so the destructor must take it out of the
    // window's list again.
    window.midiReceivers.emplace_back(DecoderFeed{decoder.get()});
    window.controllerMapChanged.add(NotifyEvent::bind(*this, &MidiControlManager::controllerMapChanged));
    window.midiMenuBuilding.add(NotifyEvent::bind(*this, &MidiControlManager::addMidiMenuItems));
    ui.addListener(*this);

    defaultTracker.fineFactor.set(kFineFactor);
    defaultTracker.dragDistance.set(kDragDistance);
    gestureTimer->interval.set(kGestureEndMs);
    gestureTimer->tick.setHandler(NotifyEvent::bind(*this, &MidiControlManager::gestureTimerFired));
    // This binding, like the one for the picture below, makes componentDeleted clear the pointer
    // if the component dies before the manager.
    Component::bind(*this, *gestureTimer);

    holdImages[0] = ui.createBitmap();
    holdImages[1] = ui.createBitmap();
    loadOrLeaveEmpty(*holdImages[0], kHoldImageName);
    holdImages[1]->copyMirrored(*holdImages[0], 1);
    holdImage = new gui::Image(ui, nullptr);
    holdImage->picture().copyFrom(*holdImages[0]);
    holdImage->opacity.set(0);
    holdImage->hitThreshold.set(255);
    holdImage->parent.set(ui.rootControl());
    Component::bind(*this, *holdImage);
}

MidiControlManager::~MidiControlManager() {
    releaseBindings();
    window.controllerMapChanged.remove(*NotifyEvent::bind(*this, &MidiControlManager::controllerMapChanged));
    window.midiMenuBuilding.remove(*NotifyEvent::bind(*this, &MidiControlManager::addMidiMenuItems));
    userInterface().removeListener(*this);
    // target() returns null for receivers of another type, so those stay. Comparing the decoder
    // address keeps the feeds of other managers in the list as well.
    std::erase_if(window.midiReceivers, [this](const auto& receiver) {
        const DecoderFeed* feed = receiver.template target<DecoderFeed>();
        return feed != nullptr && feed->decoder == decoder.get();
    });
    // Either pointer may be null here if componentDeleted has run for it; deleting null does
    // nothing.
    delete holdImage;
    delete gestureTimer;
}

void MidiControlManager::componentDeleted(gui::Component& dying) {
    if (&dying == holdImage) holdImage = nullptr;
    if (&dying == gestureTimer) gestureTimer = nullptr;
}

// An entry's position in the list is its identity: the controller map stores kEntryTargetBase plus
// that index, so the order of these calls has to stay the same for stored mappings to keep their
// meaning. Whether the entry is a button is settled here, so a click handler must be attached
// before the control is added.
void MidiControlManager::addControl(gui::ValueControl& control, const std::string& name) {
    ControlEntry& entry = controlEntries.emplace_back(control, defaultTracker, name);
    entry.isButton = control.clickedEvent.isHandled();
}

void MidiControlManager::controllerChanged(std::int32_t controller, std::int32_t value) {
    if (controller < 0 || controller > kTopValue) return;
    value = std::clamp(value, 0, kTopValue);
    if (userInterface().isInterfaceThread()) {
        applyControllerChange(controller, value);
        return;
    }
    // The entries belong to the interface thread: another thread only hands the pair on. A full queue drops
    // it, as a burst of controller messages would be dropped by a busy port.
    queue->push(gui::UserInterface::QueueKind::timer, kControllerMessage, (controller << 8) | value);
}

// Undoes the packing done in controllerChanged: controller 7 with value 100 travels as 1892, and
// 1892 >> 8 gives 7 while the low byte gives 100.
void MidiControlManager::handleMessage(int code, int argument) {
    if (code != kControllerMessage) return;
    applyControllerChange((argument >> 8) & 0xFF, argument & 0xFF);
}

void MidiControlManager::applyControllerChange(std::int32_t controller, std::int32_t value) {
    const ControllerMapping* map = GenericPlugin::controllerMap();
    if (map == nullptr) return;
    // Targets below the base, such as plug-in parameters, come out negative and are left to
    // others.
    const std::int32_t k = map->targetOf(controller) - kEntryTargetBase;
    if (k < 0 || k >= static_cast<std::int32_t>(controlEntries.size())) return;
    ControlEntry& entry = controlEntries[static_cast<std::size_t>(k)];
    if (entry.isButton) {
        // A button reacts to the rise to the top value, so repeated top values give one click; the
        // hardware must drop below the top before it can click again.
        if (value == kTopValue && entry.value < kTopValue) entry.pending = true;
    } else {
        // While held, the hardware can travel back without moving the control. Held at the top, a
        // fall to 40 changes nothing; a following 41 ends the hold with 40 as reference, so the
        // control goes on by a difference of 1.
        if (entry.state == heldAtTop || entry.state == heldAtBottom) {
            entry.lastValue = entry.value;
            if ((entry.state == heldAtTop && value > entry.value) || (entry.state == heldAtBottom && value < entry.value))
                entry.state = moving;
        }
        entry.pending = true;
    }
    entry.value = value;
    if (entry.pending && !processPending) {
        processPending = true;
        processPendingEntries();
    }
}

void MidiControlManager::processPendingEntries() {
    processPending = false;
    bool gestureOpen = false;
    for (ControlEntry& entry : controlEntries) gestureOpen |= applyEntry(entry);
    if (!gestureOpen) return;
    // Restarting the timer puts off the end of the gesture until no change has come for
    // kGestureEndMs. Button clicks open no gesture and therefore never get this far on their own.
    if (gestureTimer != nullptr) {
        gestureTimer->stop();
        gestureTimer->start();
    }
    updateHoldPicture();
}

// Returns true when the entry was pending and has a gesture open, which tells the caller to keep
// the timer running.
bool MidiControlManager::applyEntry(ControlEntry& entry) {
    if (!entry.pending) return false;
    entry.pending = false;
    gui::ValueControl& control = *entry.control;
    if (entry.isButton) {
        control.clicked();
        return false;
    }
    if (entry.state == idle) {
        control.gesture(gui::kGestureBegin, 0);
        // The tracker's steps are the control's whole range, so controls with different ranges
        // answer the same hardware travel in proportion.
        entry.tracker.steps.set(control.maximum.get() - control.minimum.get());
        entry.state = moving;
    }
    // The gesture stays open during a hold, but the control receives no change.
    if (entry.state == heldAtTop || entry.state == heldAtBottom) return true;
    // The first message of a gesture only sets the reference: the hardware's position says nothing yet.
    const std::int32_t delta = entry.lastValue == -1 ? 0 : entry.value - entry.lastValue;
    entry.lastValue = entry.value;
    if (delta != 0) {
        const int steps = entry.tracker.dragSteps(control, {0.0f, 0.0f}, static_cast<float>(delta), 0);
        if (steps != 0) control.gesture(gui::kGestureChange, steps);
    }
    // The hardware has reached its end while the control still has room in that direction. Only a
    // hold lets the user turn back and carry on from there.
    if (entry.value == kTopValue && control.value.get() < control.maximum.get())
        entry.state = heldAtTop;
    else if (entry.value == 0 && control.value.get() > control.minimum.get())
        entry.state = heldAtBottom;
    return true;
}

// Stopping the timer makes it fire once per pause. Entries still pending are applied first, so
// that their last change lands inside the gesture that is closed next.
void MidiControlManager::gestureTimerFired() {
    if (gestureTimer != nullptr) gestureTimer->stop();
    for (ControlEntry& entry : controlEntries) {
        applyEntry(entry);
        if (entry.state == idle) continue;
        entry.control->gesture(gui::kGestureEnd, 0);
        entry.state = idle;
        // The hardware may move while nobody listens: after idle the first message is a new reference.
        entry.lastValue = -1;
        entry.tracker = defaultTracker;
    }
    updateHoldPicture();
}

void MidiControlManager::updateHoldPicture() {
    std::int32_t highest = idle;
    // Relies on the order of the states: idle, then moving, then the two holds. One held entry is
    // therefore enough to bring up the picture.
    for (const ControlEntry& entry : controlEntries) highest = std::max(highest, entry.state);
    if (highest == shownState) return;
    shownState = highest;
    if (holdImage == nullptr) return;
    if (highest > moving) {
        // Hardware at its top is asked to come down: the picture turns the other way.
        holdImage->picture().copyFrom(*holdImages[highest == heldAtTop ? 1 : 0]);
        // Centres the picture on each showing, as the root may have a new size: a root 800 wide
        // and a picture 100 wide give x = 350.
        if (gui::Control* root = userInterface().rootControl()) {
            const gui::BasicRect<float> area = root->bounds();
            const gui::BasicRect<float> own = holdImage->bounds();
            holdImage->setPosition({(area.right - own.right) / 2.0f, (area.bottom - own.bottom) / 2.0f});
        }
        if (gui::Control* parent = holdImage->parent.get())
            gui::Control::moveChild(*parent, *holdImage, static_cast<int>(parent->children().size()));
    }
    gui::animateIntProperty(window.animator.get(), holdImage->opacity, highest > moving ? 255 : 0, holdImage, 0, 1);
}

void MidiControlManager::controllerMapChanged() {
    // After remapping, another knob may drive the entry. With an old reference of 20 and the new
    // knob at 90, the control would jump by 70; -1 makes the next message a fresh reference.
    for (ControlEntry& entry : controlEntries) entry.lastValue = -1;
}

void MidiControlManager::addMidiMenuItems() {
    gui::Menu& menu = window.midiMenuOf();
    const gui::MenuItem* first = menu.item(0);
    // The item that takes the new entries is third when the menu starts with "Enable MIDI",
    // otherwise first.
    const int clearing = first != nullptr && first->text.get() == "Enable MIDI" ? 2 : 0;
    gui::MenuItem* clear = menu.item(clearing);
    const ControllerMapping* map = GenericPlugin::controllerMap();
    if (clear == nullptr || clear->isSeparator() || map == nullptr) return;
    int position = 0;
    for (std::size_t k = 0; k < controlEntries.size(); ++k) {
        const std::int32_t id = kEntryTargetBase + static_cast<std::int32_t>(k);
        // Each entry is listed once, with the lowest controller mapped to it.
        for (int n = 0; n < ControllerMapping::kControllerCount; ++n)
            if (map->targetOf(n) == id) {
                clear->insertItem(position++,
                                  std::make_unique<GenericPluginInterface::MidiMenuItem>(n, controlEntries[k].name));
                break;
            }
    }
}
