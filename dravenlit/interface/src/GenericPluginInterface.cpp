/*
 * Binds the parameters of a plug-in core to the controls of its window and runs the shared top
 * bar, hints, value pop-up and window size. A control's gesture becomes a begin, change and end of
 * an edit that goes to the interface listener and along the chain of linked parameters. Notices
 * come back through postCommand, which queues them, and handleEvent, which takes them up and
 * refreshes controls from the core's values. Both directions meet in the links table, which has
 * one entry per parameter holding its bound control and its neighbours in the chain. Window size
 * is agreed between core, host and root control, so a resize may pass through the same handler
 * twice.
 */
#include "dravenlit/interface/GenericPluginInterface.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/IntervalTimer.h"
#include "dravenlit/core/RegistryReader.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/core/Shell.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/interface/ABButton.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/interface/NumChannelsControlDelegate.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/Timer.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/Presets.h"
#include "dravenlit/plugin/StateHistory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace {

using gui::UserInterface;

constexpr float kChangeThreshold = AbstractPluginParameter::kChangeThreshold;

/** The size of the root rounded half away from zero, as the core's sizes are compared with it. */
std::int32_t rounded(float value) {
    return static_cast<std::int32_t>(std::lround(value));
}

/** Whether a parameter's notice already waits, marking it waiting when not. The value changed before this
    notice must be seen by a handler that clears the mark meanwhile: the fence orders it before the read,
    which (while the notice waits) leaves the handler's cache line alone. The thread sanitizer does not model
    fences: there the exchange alone, which orders as much at the price of writing the line each time. */
bool isWaiting(std::atomic<bool>& waiting) {
#if !defined(PROJECT_SANITIZER_THREAD)
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiting.load(std::memory_order_relaxed)) return true;
#endif
    return waiting.exchange(true, std::memory_order_acq_rel);
}

bool isWebAddress(const std::string& text) {
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

/** The help file named by the product's machine-wide value "HelpFileName"; empty when there is none. */
std::string helpFilePath() {
    const VersionInfo* info = VersionInfo::shared();
    // The registry key comes from the version information, so without it there is nothing to look
    // up. The empty result is turned down later by isRegularFile.
    if (info == nullptr) return {};
    RegistryReader reader(info->registryKey(), platform::Hive::machine);
    return reader.text("HelpFileName", std::string{}, std::string{});
}

// stat follows symbolic links, so a link to a regular file passes while a folder or a missing path
// does not. An empty path is refused before the system call.
bool isRegularFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// The queue, the placement and the idle clock are all taken from ui, so the class has to declare
// ui ahead of them: members are initialised in order of declaration, not in the order of this
// list. A negative parameter count is raised to 0, which gives an empty links table instead of a
// huge size after the cast.
GenericPluginInterface::GenericPluginInterface(std::unique_ptr<gui::UserInterface> userInterface,
                                               GenericPlugin& core, InterfaceListener* listener,
                                               std::string backgroundImage)
    : backgroundImageName(std::move(backgroundImage)), plugin(core), ui(std::move(userInterface)),
      queue(ui->eventQueue()), placement(*this, *ui->rootControl()), valuePopup(nullptr), interfaceListener(listener),
      links(static_cast<std::size_t>(std::max(core.parameterCount(), 0))), idleClock(ui->createStopwatch()),
      droppedAtOpen(queue->droppedCount()), noticeWaiting(std::make_unique<NoticeWaiting[]>(links.size())) {
    ui->addListener(*this);
    plugin.setInterface(this);
    if (gui::RootControl* root = ui->rootControl())
        root->resizedEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::rootResized));
    ui->sizeRequestEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::sizeRequested));
    ui->backingScaleChangedEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::backingScaleChanged));
    // Once per plug-in, not per window: a reopened window finds the history and the slots in place.
    if (GenericPlugin::UndoHistory* history = plugin.undoHistory()) history->interfaceOpened();
    if (GenericPlugin::CompareStates* compare = plugin.compareStates()) compare->interfaceOpened();
    valuePopup = new ParameterValueDisplay(*ui);
    valuePopup->parent.set(ui->rootControl());
    valuePopup->line(0).bold.set(true);
    valuePopup->line(1).bold.set(false);
    // The menus have to exist before registerTopBarButton runs, because the buttons get plain
    // pointers to them. The objects stay owned here.
    presetMenu = ui->createPopupMenu();
    midiMenu = ui->createPopupMenu();
    helpMenu = ui->createPopupMenu();
}

// Tears down in dependency order: first the links from outside (core and user interface), then
// everything created on the user interface, and the user interface itself last. Moving ui.reset()
// up would leave the pop-up, animator and menus to be destroyed after the object they were made
// from.
GenericPluginInterface::~GenericPluginInterface() {
    // The core forgets the window and waits until no other thread is inside a call to it.
    plugin.setInterface(nullptr);
    ui->removeListener(*this);
    // The buttons belong to the window and outlive the menus, which are reset a few lines below.
    // Without this they would keep pointers to destroyed menus.
    for (gui::Button* button : topBarButtons)
        if (button != nullptr) button->popupMenu.set(nullptr);
    delete valuePopup;
    channelLayoutDelegates.clear();
    animator.reset();
    presetMenu.reset();
    midiMenu.reset();
    helpMenu.reset();
    ui.reset();
}

CriticalSection* GenericPluginInterface::renderLock() {
    return ui->windowLock();
}

// Queues a notice for handleEvent and tells whether it is, or already was, on its way. Parameter
// changes go to the frame queue, all other codes to the timer queue. Changes of a valid parameter
// are merged: each parameter has a mark that says a notice for it is waiting, and while it is set
// no second entry is queued.
bool GenericPluginInterface::postCommand(std::int32_t code, std::int32_t value) {
    const UserInterface::QueueKind kind = code == GenericPluginListener::kParametersChanged
                                              ? UserInterface::QueueKind::frame
                                              : UserInterface::QueueKind::timer;
    const bool coalesces = kind == UserInterface::QueueKind::frame && validParameter(value);
    if (coalesces) {
        std::atomic<bool>& waiting = noticeWaiting[static_cast<std::size_t>(value)].waiting;
        // Skipping the push loses nothing, since the waiting entry carries just the index and the
        // handler reads the value when it gets there. Ten changes of one parameter before the next
        // pass cost one queue entry.
        if (isWaiting(waiting)) return true;
    }
    if (queue->push(kind, code, value)) return true;
    // The mark was set before the push, so it has to be taken back when the push is refused. Left
    // set, it would make every later change of this parameter look as if a notice were waiting,
    // and the control would stop following.
    if (coalesces) noticeWaiting[static_cast<std::size_t>(value)].waiting.store(false, std::memory_order_release);
    // A refused notice is not lost: the full queue's entries still to come refresh every control.
    if (!pushRefused.load(std::memory_order_relaxed)) pushRefused.store(true, std::memory_order_release);
    return false;
}

// Runs at the end of every handled event and makes up for notices that found the queue full. Since
// the refused codes are not recorded, it refreshes all controls and the preset name rather than
// single items.
void GenericPluginInterface::refreshAfterRefusedPush() {
    // A refusal leaves a full queue behind it: looking once per interval still comes after it, and a burst
    // of refusals costs one refresh per interval, not one per entry.
    if (++entriesSinceRefusalCheck < kRefusalCheckInterval) return;
    entriesSinceRefusalCheck = 0;
    // The plain read comes first so that the usual case, no refusal, leaves the shared flag
    // unwritten. The exchange clears the flag before the refresh starts, so a refusal that happens
    // during the refresh raises it again and gets a refresh of its own.
    if (!pushRefused.load(std::memory_order_acquire) || !pushRefused.exchange(false, std::memory_order_acq_rel))
        return;
    refreshAllControls();
    presetNameChanged();
}

// The receiving end of postCommand. Unknown codes do nothing themselves but still count towards
// the check for refused notices at the end.
void GenericPluginInterface::handleEvent(std::int32_t code, std::int32_t value) {
    switch (code) {
    case GenericPluginListener::kInstanceNameChanged:
        instanceNameChanged();
        break;
    case GenericPluginListener::kChannelLayoutChanged:
        channelLayoutChanged();
        break;
    case GenericPluginListener::kControllerMapChanged:
        plugin.saveControllerMap();
        controllerMapChanged.fire(this);
        if (midiLearnOverlay != nullptr) midiLearnOverlay->controllerMapChanged();
        break;
    case GenericPluginListener::kStateRestored:
        stateRestored();
        break;
    // midiLearnTarget is -1 until a control is moved in learn mode, so a controller message before
    // that assigns nothing. The target is kept after an assignment: the next controller number
    // goes to the same parameter until another control is moved.
    case GenericPluginListener::kProcessorMessage:
        // Only a controller number is assigned; any report still flashes the light.
        if (midiLearnTarget != -1 && value >= 0 && value <= kLargestControllerNumber)
            if (ControllerMapping* map = GenericPlugin::controllerMap()) map->assign(value, midiLearnTarget);
        midiNotice();
        break;
    case GenericPluginListener::kPresetChanged:
        presetNameChanged();
        break;
    case GenericPluginListener::kParametersChanged:
        // -1 stands for all parameters. There is no mark to clear here, because marks exist per
        // parameter.
        if (value == -1) {
            refreshAllControls();
        } else {
            // Cleared before the value is read: a change after this posts a notice of its own.
            if (validParameter(value)) noticeWaiting[static_cast<std::size_t>(value)].waiting.store(false, std::memory_order_seq_cst);
            parameterChanged(value);
        }
        break;
    case kCustomCommand:
        customCommand(value);
        break;
    case kSetInterfaceOption:
        // Unpacks what setInterfaceOption packed as bit * 2 + on. The value 7 gives bit 3 switched
        // on, 6 gives bit 3 switched off.
        setInterfaceOption(value >> 1, (value & 1) != 0);
        break;
    case kStoreUndoAfterPreset:
        storeUndoState(-1);
        break;
    case kApplyInterfaceSize:
        applyInterfaceSize();
        break;
    case kBindingsReset:
        // Cleared before the overlay is told, so a binding changed from within bindingsChanged can
        // post a new notice instead of being taken for part of this one.
        resetPosted = false;
        if (midiLearnOverlay != nullptr) midiLearnOverlay->bindingsChanged();
        break;
    case kDialogClosed:
        // The member is emptied before the delete, so code that runs during the dialog's
        // destruction finds no open dialog and cannot delete it a second time.
        if (openDialog != nullptr) {
            gui::Control* dialog = openDialog;
            openDialog = nullptr;
            delete dialog;
        }
        // A welcome hint that is still due appears once a dialog has closed. showWelcomeHint
        // clears the setting, so later dialogs do not bring it back.
        if (GenericPlugin::SharedSettings* shared = GenericPlugin::sharedSettings();
            shared != nullptr && shared->showWelcomeHint.get())
            showWelcomeHint();
        break;
    case kOpenHelpFile:
        openHelpFile();
        break;
    case kOpenWebAddress:
        openPendingWebAddress();
        break;
    default:
        break;
    }
    refreshAfterRefusedPush();
}

void GenericPluginInterface::openHelpFile() {
    // Only an existing regular file goes to the opener: it never sees an address or a folder from settings.
    const std::string path = helpFilePath();
    if (isRegularFile(path)) openInShell(path);
}

// The prefix is tested at the moment of opening, whatever stored the text earlier. Anything that
// is not a web address is dropped without a message.
void GenericPluginInterface::openPendingWebAddress() {
    if (isWebAddress(pendingWebAddress)) openInShell(pendingWebAddress);
}

void GenericPluginInterface::showHelpHintText(const std::string& text) {
    showHelpHint(text, 0);
}

// Bit 1 of flags shows the text even when interactive help is switched off, and bit 2 lets a click
// dismiss it; 3 does both, as applyInterfaceSize uses it for a refused size. An empty text or
// active learn mode hides the label whatever the flags say.
void GenericPluginInterface::showHelpHint(const std::string& text, std::int32_t flags) {
    gui::MultiLabel* label = helpHintLabel();
    if (label == nullptr) return;
    label->line(0).text.set(text);
    const GenericPlugin::SharedSettings* settings = GenericPlugin::sharedSettings();
    const bool helpOn = settings != nullptr && settings->showInteractiveHelp.get();
    const bool shows = !text.empty() && (helpOn || (flags & 1) != 0) && !midiLearnActive.get();
    label->visible.set(shows);
    if (!shows) {
        // A dismissable hint switches tool tips off. When a later call hides the label without a
        // click, this is where they come back.
        ui->toolTipsEnabled = true;
        return;
    }
    if ((flags & 2) != 0) showDismissableHint();
    // The label goes to the end of its parent's children each time it is shown, as controls added
    // since the last time would otherwise come after it.
    if (gui::Control* parent = label->parent.get())
        gui::Control::moveChild(*parent, *label, static_cast<int>(parent->children().size()));
}

// Turns the label from one that lets clicks through into one that takes them, so that a click can
// close it. clearHelpHint undoes each of these changes, and the two have to be kept in step.
void GenericPluginInterface::showDismissableHint() {
    gui::MultiLabel* label = helpHintLabel();
    if (label == nullptr) return;
    label->hitThreshold.set(kHintTakesClicks);
    label->clickedEvent.setHandler(NotifyEvent::bind(*this, &GenericPluginInterface::hintClicked));
    // Hovering would replace the hint before the user read it.
    ui->toolTipsEnabled = false;
}

// Puts back the state before showDismissableHint: no click handler, clicks pass through, tool tips
// on. Learn mode calls it on entry, so a hint cannot lie over the controls the user is about to
// pick.
void GenericPluginInterface::clearHelpHint() {
    gui::MultiLabel* label = helpHintLabel();
    if (label == nullptr) return;
    label->clickedEvent.setHandler(nullptr);
    label->hitThreshold.set(kHintPassesClicks);
    label->visible.set(false);
    // The tool tip text is emptied after tool tips are switched on. showWelcomeHint mirrors this
    // and sets its text before they are switched off, so in both places the text changes while
    // they are enabled.
    ui->toolTipsEnabled = true;
    ui->setToolTip(std::string{});
}

std::string GenericPluginInterface::welcomeHintText() const {
    return kWelcomeText;
}

// Replaces the first occurrence of kOwnName in the welcome text. The text has to contain it: find
// would otherwise return npos and replace would throw std::out_of_range. Change the two strings
// together.
std::string GenericPluginInterface::welcomeTextFor(const std::string& productName) {
    static constexpr std::string_view kOwnName = "Dravenlit Kel-M 3";
    std::string text = kWelcomeText;
    text.replace(text.find(kOwnName), kOwnName.size(), "Dravenlit " + productName);
    return text;
}

// Finds the pressed button by address in valueButtons and writes its fixed value to the parameter
// its control is bound to at that moment. The value goes straight to setValue, not through
// editParameterGroup, so this method sends no begin or end of an edit and does not walk the link
// chain. The undo step is therefore stored here.
void GenericPluginInterface::applyValueButton(void* sender) {
    const auto entry = std::find_if(valueButtons.begin(), valueButtons.end(),
                                    [sender](const ValueButton& b) { return b.button == sender; });
    if (entry == valueButtons.end() || entry->control == nullptr) return;
    const std::int32_t index = entry->control->parameterIndex.get();
    AbstractPluginParameter* parameter = index >= 0 ? plugin.parameter(index) : nullptr;
    if (parameter == nullptr) return;
    parameter->setValue(entry->value, 0);
    storeUndoState(-1);
}

// The test for a label comes before the setting is cleared: a window without a hint label leaves
// the hint due for one that can show it.
void GenericPluginInterface::showWelcomeHint() {
    if (helpHintLabel() == nullptr) return;
    if (GenericPlugin::SharedSettings* settings = GenericPlugin::sharedSettings()) settings->showWelcomeHint.set(false);
    ui->setToolTip(welcomeHintText());
    showDismissableHint();
}

// Reacts to midiLearnActive, which the learn button merely toggles. Switching on creates the
// overlay, switching off drops the picked parameter and fades the overlay out. midiLearnChanged
// fires after either change is complete, so its handlers see the new state.
void GenericPluginInterface::propertyChanged(AbstractProperty& property) {
    if (&property != &midiLearnActive) return;
    if (midiLearnActive.get()) {
        clearHelpHint();
        if (midiLearnOverlay == nullptr) {
            midiLearnOverlay = createMidiLearnController();
            if (midiLearnOverlay != nullptr) midiLearnOverlay->show();
        }
    } else {
        // Without this, a controller message arriving after learn mode has ended would still be
        // assigned, since the message handler looks at the target and not at the mode.
        midiLearnTarget = -1;
        // The member is emptied at once, although the overlay lives on until its fade ends. If
        // learn mode is switched on again meanwhile, a new overlay is created beside the fading
        // one.
        if (AbstractMidiLearnController* overlay = std::exchange(midiLearnOverlay, nullptr)) {
            // Fading out, it takes no more clicks; it goes once the fade ends.
            overlay->enabled.set(false);
            gui::FadeAnimation* fade = gui::fadeTo(animator.get(), *overlay, 0, kMidiLearnFadeMs);
            if (fade != nullptr)
                fade->completed.add(NotifyEvent::bind(static_cast<gui::Overlay&>(*overlay), &gui::Overlay::deleteLater));
            else
                overlay->deleteLater();
        }
    }
    midiLearnChanged.fire(this);
}

// Called for each reported message, whether or not it led to an assignment. Stopping and starting
// the timer restarts the full interval, so a stream of messages keeps the light on instead of
// letting an earlier timer run out in the middle.
void GenericPluginInterface::midiNotice() {
    if (midiLearnOverlay != nullptr) midiLearnOverlay->refresh();
    if (midiLight == nullptr) return;
    gui::Timer& fade = midiLight->offTimer();
    fade.stop();
    fade.interval.set(kMidiLightFadeMs);
    fade.start();
    midiLight->on.set(true);
}

// Binding and links.

void GenericPluginInterface::configureControl(gui::ValueControl& control, std::int32_t index) {
    const AbstractPluginParameter* parameter = plugin.parameter(index);
    if (parameter == nullptr) return;
    // An indexed parameter gets one step per value, so its control's value is the parameter value
    // itself. A continuous one gets steps from 0 to kContinuousSteps, and positions are converted
    // through the unit range.
    int lowest = 0;
    int highest = kContinuousSteps;
    if (parameter->kind() == AbstractPluginParameter::Kind::indexed) {
        lowest = static_cast<int>(parameter->minimum());
        highest = static_cast<int>(parameter->maximum());
    }
    if (control.minimum.get() != lowest) control.minimum.set(lowest);
    if (control.maximum.get() != highest) control.maximum.set(highest);
    // Worked out after the range has been set, because for a continuous parameter the default is a
    // position on the control's own scale. An indexed default of 3 is simply step 3.
    const int fallback = parameter->kind() == AbstractPluginParameter::Kind::indexed
                             ? static_cast<int>(parameter->defaultValue())
                             : control.valueFromPosition(parameter->toUnitRange(parameter->defaultValue()));
    if (control.defaultValue.get() != fallback) control.defaultValue.set(fallback);
}

// Connects a control to a parameter, or releases the parameter's control when control is null. The
// result is a one-to-one relation: a control bound elsewhere is released there first, and the
// control previously bound here loses its index and listener. resetPosted keeps the result of the
// post, so a refused notice to the learn overlay is tried again at the next binding.
void GenericPluginInterface::bindControl(std::int32_t parameter, gui::ValueControl* control) {
    if (!validParameter(parameter)) return;
    // The learn overlay looks at the new bindings once, after the product's rebinding is done.
    if (midiLearnOverlay != nullptr && !resetPosted) resetPosted = postCommand(kBindingsReset, 0);
    LinkEntry& entry = links[static_cast<std::size_t>(parameter)];
    if (control != nullptr) {
        // Binding the same control again keeps the binding but takes the parameter out of its
        // chain, or dissolves the chain when the parameter leads it. A product that rebinds its
        // controls thus starts without old links.
        if (entry.control == control) {
            unlinkParameter(parameter, nullptr);
            return;
        }
        const std::int32_t other = control->parameterIndex.get();
        if (other != parameter && validParameter(other)) {
            // unlinkParameter empties the control of an entry that leads its chain, but returns
            // earlier for a member further down. The explicit reset on the next line covers that
            // second case, so that two entries cannot point to one control.
            unlinkParameter(other, control);
            links[static_cast<std::size_t>(other)].control = nullptr;
        }
        configureControl(*control, parameter);
        control->parameterIndex.set(parameter);
        control->listener = this;
        addContextMenuHandler(*control);
    }
    // The index is reset only if it still names this parameter. The control's listener goes as
    // well, since its gestures must no longer arrive here without a binding.
    if (gui::ValueControl* old = entry.control) {
        if (old->parameterIndex.get() == parameter) old->parameterIndex.set(-1);
        old->listener = nullptr;
        unlinkParameter(parameter, old);
    }
    entry.control = control;
    // Comes after the entry is filled, because the update looks the control up in links. It makes
    // the control show the parameter's present value at once.
    if (control != nullptr) updateControlFromParameter(parameter);
}

// Hooks up hovering, double click and the context menu, but binds no parameter; that is
// bindControl's part. Controls that are not value controls, such as popup buttons, get the same
// handlers without being attached to the pop-up.
void GenericPluginInterface::attachValueControl(gui::Control& control) {
    control.doubleClickedEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::valueControlDoubleClicked));
    control.mouseEnteredEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::valueControlEntered));
    control.mouseExitedEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::valueControlExited));
    addContextMenuHandler(control);
    if (dynamic_cast<gui::ValueControl*>(&control) != nullptr) valuePopup->attachControl(control);
}

void GenericPluginInterface::addContextMenuHandler(gui::Control& control) {
    // Binding and attaching both ask for it, and a control may be bound again: one handler, one host menu.
    std::unique_ptr<NotifyEvent::Handler> handler = NotifyEvent::bind(*this, &GenericPluginInterface::showContextMenu);
    control.rightClickedEvent.remove(*handler);
    control.rightClickedEvent.add(std::move(handler));
}

void GenericPluginInterface::unbindControl(gui::ValueControl& control) {
    const std::int32_t parameter = control.parameterIndex.get();
    if (parameter < 0) return;
    bindControl(parameter, nullptr);
}

void GenericPluginInterface::showContextMenu(void* sender) {
    auto* control = static_cast<gui::Control*>(sender);
    if (interfaceListener == nullptr || control == nullptr) return;
    // A popup button stands for the item it shows.
    const gui::ValueControl* shown = ParameterValueDisplay::shownControl(*control);
    if (shown == nullptr) return;
    // The position comes from the control that was clicked, in window coordinates, while the index
    // comes from the control it stands for. For a popup button the two are different controls.
    const gui::BasicPoint<float> point = control->localToWindow(control->lastMousePoint());
    interfaceListener->parameterContextMenu(shown->parameterIndex.get(), point.x, point.y);
}

// Inserts the parameter directly behind the leader in a doubly linked list made of parameter
// indices, where -1 marks an end. With a chain 4, 7, linking 9 to 4 gives 4, 9, 7. The parameter
// must not be in a chain yet, since its old neighbours are not joined. In editParameterGroup, mode
// 1 moves a member by the same number of steps and mode 2 scales it with the leader.
void GenericPluginInterface::linkParameter(std::int32_t parameter, const gui::ValueControl& leaderControl,
                                           std::int32_t mode) {
    const std::int32_t leader = leaderControl.parameterIndex.get();
    if (!validParameter(parameter) || !validParameter(leader) || parameter == leader) return;
    LinkEntry& a = links[static_cast<std::size_t>(leader)];
    LinkEntry& b = links[static_cast<std::size_t>(parameter)];
    b.next = a.next;
    b.previous = leader;
    if (a.next != -1) links[static_cast<std::size_t>(a.next)].previous = parameter;
    a.next = parameter;
    b.mode = mode;
    // Makes the next edit take the member's start value afresh, also when the link is made in the
    // middle of a gesture.
    b.visited = false;
    updateLinkedValueIndicator(leader);
}

// Has two outcomes. A parameter with a predecessor is cut out and its neighbours are joined:
// taking 9 out of 4, 9, 7 leaves 4, 7. A parameter without one leads the chain, and the whole
// chain falls apart into single entries. The control argument matters in the second case only.
void GenericPluginInterface::unlinkParameter(std::int32_t parameter, const gui::ValueControl* control) {
    if (!validParameter(parameter)) return;
    LinkEntry& a = links[static_cast<std::size_t>(parameter)];
    if (a.previous != -1) {
        LinkEntry& before = links[static_cast<std::size_t>(a.previous)];
        before.next = a.next;
        if (a.next != -1) links[static_cast<std::size_t>(a.next)].previous = a.previous;
        a.next = -1;
        a.previous = -1;
        return;
    }
    if (control != nullptr && control == a.control) a.control = nullptr;
    for (std::int32_t member = a.next; member != -1;) {
        LinkEntry& cut = links[static_cast<std::size_t>(member)];
        // The successor is read before the entry is cleared; the other way round the walk would
        // stop after the first member.
        member = cut.next;
        cut.next = -1;
        cut.previous = -1;
    }
    a.next = -1;
}

// Turns a control's gesture into the edit kinds used below: 0 begins, 1 changes, 2 ends. The value
// is taken from the control's normalized position and converted to the parameter's range, while
// delta passes on the movement in steps for linked members.
void GenericPluginInterface::valueControlGesture(gui::ValueControl& control, int kind, int delta) {
    const std::int32_t p = control.parameterIndex.get();
    if (!validParameter(p)) return;
    if (kind == gui::kGestureBegin) {
        editParameterGroup(0, p);
    } else if (kind == gui::kGestureChange) {
        const AbstractPluginParameter* parameter = plugin.parameter(p);
        if (parameter == nullptr) return;
        const float value = parameter->fromUnitRange(control.normalizedValue());
        // parameterChanged redraws the preset name from this flag, so it is set before the edit
        // that can lead there.
        plugin.presetState().modified.set(true);
        editParameterGroup(1, p, value, delta);
        // In learn mode the control last moved is the one the next controller message is assigned
        // to.
        if (midiLearnActive.get()) midiLearnTarget = p;
    } else {
        editParameterGroup(2, p);
        // A click without movement leaves the values as they were: no undo step.
        if (const GenericPlugin::UndoHistory* history = plugin.undoHistory(); history != nullptr && history->hasChanged())
            storeUndoState(p);
    }
}

// Sends one step of an edit to the leading parameter and then to each member behind it, working
// out the member's own value from its mode. Start values are taken when the edit begins, and later
// changes are measured from them, so rounding in single steps does not add up.
void GenericPluginInterface::editParameterGroup(std::int32_t kind, std::int32_t index, float value,
                                                std::int32_t delta) {
    if (!validParameter(index)) return;
    float v = value;
    forwardParameterEdit(kind, index, v);
    LinkEntry& lead = links[static_cast<std::size_t>(index)];
    const AbstractPluginParameter* leader = plugin.parameter(index);
    gui::ValueControl* c = lead.control;
    bool leaderStartTaken = false;
    // Ends at -1 and also on meeting the starting parameter again, so a chain closed to a ring is
    // walked once.
    for (std::int32_t m = lead.next; m != -1 && m != index; m = links[static_cast<std::size_t>(m)].next) {
        LinkEntry& member = links[static_cast<std::size_t>(m)];
        const AbstractPluginParameter* follower = plugin.parameter(m);
        if (member.mode != 0 && c != nullptr && follower != nullptr && leader != nullptr) {
            // Besides the beginning of an edit, this catches members whose start was not taken
            // yet, as linkParameter leaves them when it joins them during a drag.
            if (kind == 0 || !member.visited) {
                if (member.mode == 2) {
                    member.start = follower->value();
                    // The leader's start is one value for all members of mode 2, so it is read
                    // once per call and kept in the leader's own entry.
                    if (!leaderStartTaken) {
                        lead.start = leader->value();
                        leaderStartTaken = true;
                    }
                } else if (member.mode == 1) {
                    // A mode 1 member starts from its position on the leading control's scale, not
                    // from its parameter value, because delta is counted in that control's steps.
                    member.start = static_cast<float>(c->valueFromPosition(follower->toUnitRange(follower->value())));
                }
                member.visited = true;
            }
            // A change without movement in steps, delta 0, has nothing to add or scale by. Members
            // of mode 1 and 2 then take the leader's value as it is.
            if (kind == 1 && delta != 0) {
                if (member.mode == 2) {
                    v = std::clamp(follower->scaleWith(member.start, lead.start, value), follower->minimum(),
                                   follower->maximum());
                } else if (member.mode == 1) {
                    // Not limited: a member driven past its end comes back in step when the drag reverses.
                    member.start += static_cast<float>(delta);
                    // With steps from 0 to 100, a member at 95 and a drag of 10, start becomes 105
                    // and the fraction 1.05, limited to 1.0, the parameter's maximum. Dragging
                    // back by 7 gives 98 and 0.98. A control without a range would divide by zero,
                    // so it gives fraction 0.
                    const float span = static_cast<float>(c->maximum.get() - c->minimum.get());
                    float fraction = span > 0.0f
                                         ? (std::trunc(member.start) - static_cast<float>(c->minimum.get())) / span
                                         : 0.0f;
                    if (c->fractionToPosition) fraction = c->fractionToPosition(fraction);
                    v = follower->fromUnitRange(std::clamp(fraction, 0.0f, 1.0f));
                }
            } else {
                v = value;
            }
        }
        forwardParameterEdit(kind, m, v);
    }
}

// The single point where an edit step leaves this class: it goes to the listener and to the pop-up
// line that shows the parameter. The line takes the new value directly, so it follows the drag
// without waiting for the parameter's notice to come back through the queue.
void GenericPluginInterface::forwardParameterEdit(std::int32_t kind, std::int32_t index, float value) {
    if (interfaceListener != nullptr) {
        if (kind == 0)
            interfaceListener->beginParameterEdit(index);
        else if (kind == 1)
            interfaceListener->parameterValueChanged(index, value);
        else
            interfaceListener->endParameterEdit(index);
    }
    const AbstractPluginParameter* edited = plugin.parameter(index);
    for (ParameterValueDisplay::Line& line : valuePopup->lines) {
        if (index != -1 && line.parameter != edited) continue;
        if (kind == 0) {
            // While this is set, parameterChanged leaves the line's value alone, so a late notice
            // cannot put an older value over the one being dragged.
            line.editing = true;
        } else if (kind == 1) {
            line.value = value;
            valuePopup->updateVisibility(0);
        } else {
            line.editing = false;
        }
        break;
    }
}

// Tells how far a movement by delta still carries at least one mode 1 member, counted in the
// control's steps. With a range of 0 to 100, members at 95 and 40 and delta 10, the steps are 5
// and 10, and the result is 10. It is 0 when all such members already sit at the end in that
// direction, or when there are none.
int GenericPluginInterface::largestLinkedStep(const gui::ValueControl& control, int delta) {
    const std::int32_t p = control.parameterIndex.get();
    if (!validParameter(p)) return 0;
    const float lowest = static_cast<float>(control.minimum.get());
    const float highest = static_cast<float>(control.maximum.get());
    float largest = 0.0f;
    for (std::int32_t m = links[static_cast<std::size_t>(p)].next; m != -1 && m != p;
         m = links[static_cast<std::size_t>(m)].next) {
        const LinkEntry& member = links[static_cast<std::size_t>(m)];
        if (member.mode != 1) continue;
        // start is allowed to run past the range during a drag, so it is limited here before the
        // distance is measured.
        const float s = std::clamp(member.start, lowest, highest);
        const float t = std::clamp(s + static_cast<float>(delta), lowest, highest);
        largest = std::max(largest, std::fabs(t - s));
    }
    return static_cast<int>(largest);
}

// Shows on the leading control whether any member's value differs from the leader's. It may be
// called with any member's index: it walks back to the head first, and the guard ends that walk
// after as many steps as there are entries, should the chain be closed to a ring.
void GenericPluginInterface::updateLinkedValueIndicator(std::int32_t index) {
    if (!validParameter(index)) return;
    std::int32_t head = index;
    for (std::size_t guard = 0; links[static_cast<std::size_t>(head)].previous != -1 && guard < links.size(); ++guard)
        head = links[static_cast<std::size_t>(head)].previous;
    gui::ValueControl* control = links[static_cast<std::size_t>(head)].control;
    const AbstractPluginParameter* headParameter = plugin.parameter(head);
    if (control == nullptr || headParameter == nullptr) return;
    bool differs = false;
    for (std::int32_t m = links[static_cast<std::size_t>(head)].next; m != -1 && m != head;
         m = links[static_cast<std::size_t>(m)].next)
        if (const AbstractPluginParameter* member = plugin.parameter(m);
            member != nullptr && std::fabs(member->value() - headParameter->value()) > kChangeThreshold)
            differs = true;
    // Values are compared as they are, whatever the link mode, so members with an intended offset
    // count as different too. The property is set only on a change, which spares a needless
    // notification.
    if (control->mixed.get() != differs) control->mixed.set(differs);
}

// Goes down from the root to the innermost child under the point and remembers the last value
// control with a parameter on the way. A plain label on top of a knob therefore still gives the
// knob's parameter. The result is -1 when nothing bound lies there.
std::int32_t GenericPluginInterface::parameterAt(gui::BasicPoint<float> point) const {
    const gui::Control* current = ui->rootControl();
    std::int32_t found = -1;
    while (current != nullptr) {
        const gui::Control* child = current->childAt(point);
        if (child == nullptr) break;
        if (const auto* value = dynamic_cast<const gui::ValueControl*>(child);
            value != nullptr && value->parameterIndex.get() >= 0)
            found = value->parameterIndex.get();
        // Each level expects the point in its own coordinates. A point at 50, 30 in a child placed
        // at 40, 20 becomes 10, 10 for the next search.
        const gui::BasicPoint<float> origin = child->appliedFrame().topLeft();
        point = {point.x - origin.x, point.y - origin.y};
        current = child;
    }
    return found;
}

// Parameter notices.

bool GenericPluginInterface::updateControlFromParameter(std::int32_t index) {
    if (!validParameter(index)) return false;
    gui::ValueControl* control = links[static_cast<std::size_t>(index)].control;
    const AbstractPluginParameter* parameter = plugin.parameter(index);
    // False tells parameterChanged that no control was updated. It then refreshes the link
    // indicator itself, since a member without a control can still differ from its leader.
    if (control == nullptr || parameter == nullptr) return false;
    const int shown = control->valueFromPosition(parameter->toUnitRange(parameter->value()));
    // Many values of a continuous parameter fall on the same step, so the control is touched only
    // when its shown step really changes.
    if (control->value.get() != shown) control->value.set(shown);
    updateLinkedValueIndicator(index);
    return true;
}

void GenericPluginInterface::parameterChanged(std::int32_t index) {
    if (index == -1) {
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(links.size()); ++i) updateControlFromParameter(i);
    } else if (!updateControlFromParameter(index)) {
        updateLinkedValueIndicator(index);
    }
    const AbstractPluginParameter* changed = index == -1 ? nullptr : plugin.parameter(index);
    for (ParameterValueDisplay::Line& line : valuePopup->lines) {
        if (index != -1 && line.parameter != changed) continue;
        // A line under edit keeps the value the user is setting; the others are read from the
        // parameter again.
        if (!line.editing && line.parameter != nullptr) line.value = line.parameter->value();
        valuePopup->updateVisibility(0);
        break;
    }
    // Redrawn with every notice, because a changed parameter can go along with a changed modified
    // flag.
    updatePresetNameDisplay();
}

// With the bit of value 2 set in optionBits, one call with -1 stands for all parameters. Otherwise
// parameterChanged runs once for each index.
void GenericPluginInterface::refreshAllControls() {
    if ((optionBits & 2u) != 0) {
        parameterChanged(-1);
        return;
    }
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(links.size()); ++i) parameterChanged(i);
}

// Undo, A/B and the top bar.

void GenericPluginInterface::storeUndoState(std::int32_t parameter) {
    // The hook runs ahead of the push, so a derived class can act before the state is stored. An
    // index of -1 means that no single parameter is behind the step, as after loading a preset or
    // typing a value.
    willStoreUndoState(parameter);
    if (GenericPlugin::UndoHistory* history = plugin.undoHistory()) history->push(std::string{});
    if (GenericPlugin::CompareStates* compare = plugin.compareStates()) compare->modified = true;
    updateUndoAndCompareButtons();
}

// A window need not have every top bar button, so a null pointer is accepted and ignored. Opacity
// is set along with the enabled state to make the difference visible.
void GenericPluginInterface::setButtonEnabled(gui::Button* button, bool isOn) {
    if (button == nullptr) return;
    button->enabled.set(isOn);
    button->opacity.set(isOn ? 255 : kDisabledOpacity);
}

void GenericPluginInterface::updateUndoAndCompareButtons() {
    const GenericPlugin::UndoHistory* history = plugin.undoHistory();
    const GenericPlugin::CompareStates* compare = plugin.compareStates();
    setButtonEnabled(topBarButton(TopBarKind::undo), history != nullptr && history->undoCount > 0);
    setButtonEnabled(topBarButton(TopBarKind::redo), history != nullptr && history->redoCount > 0);
    setButtonEnabled(topBarButton(TopBarKind::copy), compare != nullptr && compare->modified);
    // An ABButton shows the number of the active slot. A plain button has just two states, so it
    // is lit for slot 1 and dark for the other.
    if (gui::Button* ab = topBarButton(TopBarKind::compare); ab != nullptr && compare != nullptr) {
        if (auto* slots = dynamic_cast<ABButton*>(ab))
            slots->activeSlot.set(compare->current);
        else
            ab->on.set(compare->current == 1);
    }
}

// Remembers the button under its kind, sends its clicks to topBarButtonClicked and gives it what
// its kind needs. The pointer is not owned. The menus must already exist, and a kind outside the
// table is ignored.
void GenericPluginInterface::registerTopBarButton(TopBarKind kind, gui::Button& button) {
    const auto slot = static_cast<std::size_t>(kind);
    if (slot >= kTopBarKinds) return;
    topBarButtons[slot] = &button;
    button.clickedEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::topBarButtonClicked));
    switch (kind) {
    case TopBarKind::presetName:
        // The original colour is kept before the display is updated. updatePresetNameDisplay
        // always starts from it; starting from the label's present colour would make the name
        // paler with each update.
        presetNameColour = button.label(0).color.get();
        button.popupMenu.set(presetMenu.get());
        button.mouseDownEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::menuOpening));
        updatePresetNameDisplay();
        break;
    case TopBarKind::help:
        button.label(0).text.set("Help");
        button.popupMenu.set(helpMenu.get());
        button.mouseDownEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::menuOpening));
        break;
    case TopBarKind::midi:
        button.popupMenu.set(midiMenu.get());
        button.mouseDownEvent.add(NotifyEvent::bind(*this, &GenericPluginInterface::menuOpening));
        break;
    case TopBarKind::options:
        button.label(0).text.set("Options");
        break;
    case TopBarKind::interfaceSize:
        // The button's value is the index of a fixed size, and -1 stands for a free size, so a
        // resizable plug-in needs -1 within the range.
        if (plugin.isResizable()) button.minimum.set(-1);
        // The menu belongs to the button, so a newly registered one has to be filled again.
        sizeMenuFilled = false;
        updateInterfaceSizeMenu();
        break;
    default:
        updateUndoAndCompareButtons();
        break;
    }
}

// Kinds without a button hold null in the table. The test for null keeps a null argument from
// matching the first such gap.
GenericPluginInterface::TopBarKind GenericPluginInterface::kindOf(const gui::Button* button) const {
    for (std::size_t i = 0; i < kTopBarKinds; ++i)
        if (topBarButtons[i] == button && button != nullptr) return static_cast<TopBarKind>(i);
    return TopBarKind::unused;
}

void GenericPluginInterface::topBarButtonClicked(void* sender) {
    auto* button = static_cast<gui::Button*>(sender);
    GenericPlugin::UndoHistory* history = plugin.undoHistory();
    GenericPlugin::CompareStates* compare = plugin.compareStates();
    switch (kindOf(button)) {
    case TopBarKind::undo:
        if (history != nullptr) history->undo();
        break;
    case TopBarKind::redo:
        if (history != nullptr) history->redo();
        break;
    case TopBarKind::compare:
        if (compare != nullptr) compare->toggle();
        break;
    case TopBarKind::copy:
        if (compare != nullptr) compare->copyToOther();
        break;
    case TopBarKind::previousPreset:
    case TopBarKind::nextPreset: {
        std::optional<PresetFile> neighbour;
        {
            // The tree changes at every rescan: the entry is copied before the lock goes.
            ScopedLock guard(pluginLock());
            if (PresetManager* manager = plugin.presetManager(-1)) {
                const PresetFile current(plugin.presetState().path.get(), plugin.presetState().name.get());
                const auto direction = kindOf(button) == TopBarKind::previousPreset ? PresetManager::previous
                                                                                    : PresetManager::next;
                if (const PresetFile* found = manager->neighbourPreset(current, direction)) neighbour = *found;
            }
        }
        // Loading happens after the lock's scope has ended, on the copy. It may open a message
        // box, and that must not keep other threads waiting for the lock.
        if (neighbour) loadPresetFile(*neighbour);
        break;
    }
    case TopBarKind::midiLearn:
        midiLearnActive.set(!midiLearnActive.get());
        break;
    case TopBarKind::options:
        if (interfaceListener != nullptr) interfaceListener->interfaceRequest(InterfaceListener::kCommand80Request);
        break;
    case TopBarKind::interfaceSize:
        if (gui::RootControl* root = ui->rootControl(); root != nullptr && root->fullScreen.get())
            root->fullScreen.set(false);
        // The button's value is the index of the chosen size, or -1 for a free one. It is stored
        // first because applyInterfaceSize asks the core for the width and height. Full screen has
        // been left just before, since a fixed size has no meaning there.
        if (GenericPlugin::Settings* settings = plugin.settings()) settings->layout.set(button->value.get());
        applyInterfaceSize();
        break;
    case TopBarKind::fullScreen:
        if (gui::RootControl* root = ui->rootControl()) root->fullScreen.set(button->on.get());
        break;
    default:
        break;
    }
    updateUndoAndCompareButtons();
}

gui::Color GenericPluginInterface::presetNameColor(gui::Color base, bool isModified) {
    if (!isModified) return base;
    // Multiplies two alpha values and divides by 255 with rounding, using shifts alone. With 255
    // and a factor of 128, t is 32768, adding t >> 8 gives 32896, and the last shift gives 128, so
    // a fully opaque colour takes on the factor itself.
    const int t = base.alpha * kModifiedNameAlpha + 128;
    base.alpha = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    return base;
}

void GenericPluginInterface::updatePresetNameDisplay() {
    gui::Button* button = topBarButton(TopBarKind::presetName);
    if (button == nullptr) return;
    const PresetState& preset = plugin.presetState();
    button->label(0).text.set(preset.name.get());
    button->label(0).color.set(presetNameColor(presetNameColour, preset.modified.get()));
}

bool GenericPluginInterface::loadPresetFile(const PresetFile& preset) {
    if (plugin.loadPreset(preset)) {
        // The undo state is posted, not stored here, so it is taken from the queue after this call
        // has returned. On failure nothing is posted and the history stays as it was.
        postCommand(kStoreUndoAfterPreset, 0);
        return true;
    }
    ui->messageBox(kPresetLoadFailedText, 0);
    return false;
}

// Size and options.

void GenericPluginInterface::applyInterfaceSize() {
    // Controls may be touched on the interface thread alone. A call from another thread posts
    // itself and returns, and the work is done when handleEvent takes up the command.
    if (!ui->isInterfaceThread()) {
        postCommand(kApplyInterfaceSize, 0);
        return;
    }
    gui::RootControl* root = ui->rootControl();
    if (root == nullptr) return;
    const gui::RootControl::Lock held(*root);
    const std::int32_t width = plugin.interfaceWidth();
    const std::int32_t height = plugin.interfaceHeight();
    // Without a real difference the host is not asked. The root's size is rounded for the
    // comparison, so 799.6 counts as 800 and does not cause a request.
    if (width == rounded(root->bounds().width()) && height == rounded(root->bounds().height())) return;
    // The root is resized only after the host has agreed, otherwise the content would no longer
    // match the host's window. A refusal, or a missing listener, ends in the hint below, shown
    // even with help switched off and closed by a click.
    if (interfaceListener != nullptr && interfaceListener->requestResize(width, height)) {
        root->setSize(static_cast<float>(width), static_cast<float>(height));
        return;
    }
    showHelpHint(kResizeRefusedText, 3);
}

bool GenericPluginInterface::setInterfaceOption(std::int32_t bit, bool isOn) {
    if (bit < 0 || bit >= kInterfaceOptionBits) return false;
    // From another thread the bit and its state travel in one number, which handleEvent takes
    // apart again. The result then tells whether the command was queued, not whether the option is
    // already set.
    if (!ui->isInterfaceThread()) return postCommand(kSetInterfaceOption, bit * 2 + (isOn ? 1 : 0));
    if (GenericPlugin::Settings* settings = plugin.settings()) {
        // For bit 2 the mask is 4: switching it on turns 1 into 5, switching it off turns 5 back
        // into 1, and the other bits stay. The range test above keeps the shift within the
        // integer.
        const std::int32_t mask = std::int32_t{1} << bit;
        const std::int32_t panels = settings->panels.get();
        settings->panels.set(isOn ? (panels | mask) : (panels & ~mask));
    }
    if (gui::RootControl* root = ui->rootControl(); root != nullptr && !root->fullScreen.get()) applyInterfaceSize();
    layoutForWidth();
    layoutForHeight();
    return true;
}

// Offers the root's new size to the core, which may correct it, and adapts background, layout and
// size menu once both agree.
void GenericPluginInterface::rootResized() {
    gui::RootControl* root = ui->rootControl();
    if (root == nullptr || root->isSwitching()) return;
    const float width = root->bounds().width();
    const float height = root->bounds().height();
    plugin.setInterfaceSize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    // If the core keeps a different size, the root is set to that one, and the rest is left to the
    // resize this causes. Say 1003 comes in and the core keeps 1000: the first pass sets the root
    // to 1000, the second finds both equal and goes on. The core must accept a size it has
    // returned itself, or the two would go on correcting each other.
    if (plugin.interfaceWidth() != static_cast<std::int32_t>(width) ||
        plugin.interfaceHeight() != static_cast<std::int32_t>(height)) {
        root->setSize(static_cast<float>(plugin.interfaceWidth()), static_cast<float>(plugin.interfaceHeight()));
        return;
    }
    // Only a real change of size: the background is made again at the root's size.
    const gui::Bitmap* background = ui->backgroundImage();
    // Without a background the bounds are empty, so both sizes differ from the root's and the
    // first pass creates one.
    const gui::BasicRect<float> backgroundBounds =
        background != nullptr ? background->pointBounds() : gui::BasicRect<float>{};
    constexpr float kSizeTolerance = 1.1920929e-7f;
    if (std::abs(std::trunc(width) - std::trunc(backgroundBounds.width())) > kSizeTolerance ||
        std::abs(std::trunc(height) - std::trunc(backgroundBounds.height())) > kSizeTolerance)
        showBackground();
    if (gui::Button* full = topBarButton(TopBarKind::fullScreen)) full->on.set(root->fullScreen.get());
    layoutForWidth();
    layoutForHeight();
    updateInterfaceSizeMenu();
    windowResized();
}

void GenericPluginInterface::sizeRequested() {
    gui::RootControl* root = ui->rootControl();
    if (interfaceListener == nullptr || root == nullptr) return;
    // The answer does not matter: an accepted size comes back as a resize of the root.
    interfaceListener->requestResize(static_cast<std::int32_t>(root->bounds().width()),
                                     static_cast<std::int32_t>(root->bounds().height()));
}

// A new scale leaves the size in points as it was, so rootResized sees no reason to rebuild the
// picture. It has to be made again here for the new resolution.
void GenericPluginInterface::backingScaleChanged() {
    showBackground();
}

void GenericPluginInterface::showBackground() {
    if (backgroundImageName.empty()) return;
    const std::unique_ptr<gui::Bitmap> picture = ui->createBitmap();
    try {
        picture->loadImage(backgroundImageName);
    } catch (const std::runtime_error&) {
        // A missing or damaged picture leaves the background as it was (grey without one).
        return;
    }
    ui->setBackgroundImage(*picture);
}

// Fills the size menu once and then brings up to date which sizes can be chosen and which one is
// current.
void GenericPluginInterface::updateInterfaceSizeMenu() {
    auto* button = dynamic_cast<gui::SelectButton*>(topBarButton(TopBarKind::interfaceSize));
    if (button == nullptr) return;
    int widest = 0;
    int highest = 0;
    for (const MonitorArea& area : monitors()) {
        widest = std::max(widest, area.width);
        highest = std::max(highest, area.height);
    }
    // Width and height are the largest over all monitors, each on its own: 2560 x 1440 beside 1200
    // x 1920 gives 2560 and 1920. The reserve is then taken off the height, which cannot fall
    // below 0.
    highest = std::max(highest - GenericPlugin::kMonitorHeightReserve, 0);
    const float scale = ui->backing().scaleFactor > 0.0f ? ui->backing().scaleFactor : 1.0f;
    // Monitor areas are divided by the scale to compare them with the layouts: 2560 at a scale of
    // 2 leaves 1280. A scale of 0 or less is replaced by 1 above to avoid dividing by it.
    const auto usableWidth = static_cast<std::int32_t>(std::lround(static_cast<float>(widest) / scale));
    const auto usableHeight = static_cast<std::int32_t>(std::lround(static_cast<float>(highest) / scale));
    const std::vector<GenericPlugin::InterfaceLayout>& sizes = GenericPlugin::interfaceLayouts();
    const bool free = plugin.isResizable();
    if (!sizeMenuFilled) {
        // A product that names its sizes has filled the menu itself.
        if (button->values().empty()) {
            if (free) button->addItem("Custom");
            for (const GenericPlugin::InterfaceLayout& size : sizes)
                button->addItem(std::to_string(size.width) + " x " + std::to_string(size.height));
        }
        sizeMenuFilled = true;
    }
    // The "Custom" entry takes place 0 when sizes are free, which moves all fixed sizes down by
    // one.
    const int first = free ? 1 : 0;
    gui::PopupMenu& menu = button->menu();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        gui::MenuItem* item = menu.item(first + static_cast<int>(i));
        if (item == nullptr) continue;
        // The first size can be chosen on every monitor, so there is a way back from a size that
        // does not fit. The others have to be smaller than the usable area in both directions.
        item->enabled.set(i == 0 || (sizes[i].width < usableWidth && sizes[i].height < usableHeight));
    }
    const GenericPlugin::Settings* settings = plugin.settings();
    if (free)
        if (gui::MenuItem* item = menu.item(0)) item->visible.set(settings != nullptr && settings->layout.get() == -1);
    if (settings != nullptr) button->value.set(settings->layout.get());
}

void GenericPluginInterface::animatorTick() {
    {
        // The scope ends before the messages are handed out, so the core's interface is held for
        // the idle call alone. The comparison with this makes sure that the core still regards
        // this object as its window.
        GenericPlugin::InterfaceUse use(plugin);
        // 4 ms are not enough: at most one idle call per 5 ms, however fast the animator ticks.
        if (use.listener() == this && idleClock->elapsed() >= kIdleIntervalMs) {
            const auto elapsed = static_cast<std::int32_t>(idleClock->elapsed());
            idleClock->restart();
            if (GenericPlugin::Adapter* adapter = plugin.hostAdapter()) adapter->interfaceIdle(elapsed);
        }
    }
    // Without receivers the messages are not taken out of the core at all.
    if (midiReceivers.empty()) return;
    MidiMessage message;
    while (plugin.takeMidiMessage(message)) {
        // Packs the three bytes with the status lowest: 0x90, 60 and 100 become 0x643C90. The
        // second element is 0 for every message.
        const std::int32_t event[2] = {message.status | (message.data1 << 8) | (message.data2 << 16), 0};
        for (const auto& receiver : midiReceivers) receiver(event);
    }
}

// Channel-layout delegates and pop-up placement.

void GenericPluginInterface::channelLayoutChanged() {
    for (const std::unique_ptr<ChannelLayoutDelegate>& delegate : channelLayoutDelegates)
        delegate->channelLayoutChanged(plugin.layout);
}

// The condition is exactly 2 channels here and 3 or more in addSurroundOnlyControl, so a single
// channel meets neither.
void GenericPluginInterface::addStereoOnlyControl(gui::Control& control) {
    addChannelLayoutDelegate(
        std::make_unique<NumChannelsControlDelegate>(*this, 2, NumChannelsControlDelegate::equal, control));
}

void GenericPluginInterface::addSurroundOnlyControl(gui::Control& control) {
    addChannelLayoutDelegate(
        std::make_unique<NumChannelsControlDelegate>(*this, 3, NumChannelsControlDelegate::atLeast, control));
}

// Takes ownership and keeps the delegate until the destructor clears the list; an empty pointer is
// ignored. The delegate hears of later layout changes through channelLayoutChanged.
void GenericPluginInterface::addChannelLayoutDelegate(std::unique_ptr<ChannelLayoutDelegate> delegate) {
    if (delegate) channelLayoutDelegates.push_back(std::move(delegate));
}

// Places a popup beside a rectangle on the wanted side, or on the opposite side if there is room
// only there, and centres it along the other axis. With a rectangle from 100 to 140, a height of
// 50 and a gap of 4, below starts at 144 and ends at 194. If the bounds end at 180, above gives
// 46, which is taken when it lies within the bounds.
void GenericPluginInterface::placePopupNear(gui::Control& popup, gui::BasicRect<float> rect, PopupSide side,
                                            float gap, gui::BasicRect<float> bounds) {
    gui::RootControl* root = popup.userInterface().rootControl();
    if (root == nullptr) return;
    const gui::BasicRect<float> rootFrame = root->appliedFrame();
    bounds = {std::max(bounds.left, rootFrame.left), std::max(bounds.top, rootFrame.top),
              std::min(bounds.right, rootFrame.right), std::min(bounds.bottom, rootFrame.bottom)};
    const gui::BasicRect<float> content = popup.contentBounds();
    const float w = content.width();
    const float h = content.height();
    const bool horizontal = side == left || side == right;
    const auto along = [&](PopupSide s) {
        switch (s) {
        case left: return rect.left - gap - w;
        case right: return rect.right + gap;
        case above: return rect.top - gap - h;
        default: return rect.bottom + gap;
        }
    };
    const auto fits = [&](float start) {
        return horizontal ? start >= bounds.left && start + w <= bounds.right
                          : start >= bounds.top && start + h <= bounds.bottom;
    };
    float start = along(side);
    if (!fits(start)) {
        // Indexed by the side, so the order of the table depends on PopupSide being declared as
        // left, right, above, below. If the opposite side does not fit either, the wanted side
        // stays and the limits below push the popup inwards.
        static constexpr PopupSide kOpposite[] = {right, left, below, above};
        const float other = along(kOpposite[side]);
        if (fits(other)) start = other;
    }
    float x = horizontal ? start : (rect.left + rect.right - w) / 2.0f;
    float y = horizontal ? (rect.top + rect.bottom - h) / 2.0f : start;
    // The lower limit is applied last. A popup larger than the bounds therefore keeps its left and
    // top edge visible and runs over at the right or bottom.
    x = std::max(bounds.left, std::min(x, bounds.right - w));
    y = std::max(bounds.top, std::min(y, bounds.bottom - h));
    if (popup.parent.get() != root) popup.parent.set(root);
    const gui::BasicRect<float> now = popup.appliedFrame();
    constexpr float kMoveThreshold = 0.001f;
    if (std::fabs(now.left - x) > kMoveThreshold || std::fabs(now.top - y) > kMoveThreshold ||
        std::fabs(now.width() - w) > kMoveThreshold || std::fabs(now.height() - h) > kMoveThreshold)
        popup.setFrame(x, y, w, h);
}

// The value pop-up.

const AbstractPluginParameter* GenericPluginInterface::shownParameter(gui::Control& control) const {
    const gui::ValueControl* shown = ParameterValueDisplay::shownControl(control);
    return shown != nullptr ? plugin.parameter(shown->parameterIndex.get()) : nullptr;
}

void GenericPluginInterface::valueControlEntered(void* sender) {
    auto* control = static_cast<gui::Control*>(sender);
    if (control == nullptr) return;
    // The old content goes first, so moving from one control straight to the next does not leave
    // both in the pop-up.
    valuePopup->dropContent();
    valuePopup->addControl(*this, *control, shownParameter(*control));
}

void GenericPluginInterface::valueControlExited(void*) {
    valuePopup->dropContent();
}

// Opens the value for typing. In learn mode clicks serve to pick a control, so the double click is
// ignored there.
void GenericPluginInterface::valueControlDoubleClicked(void* sender) {
    auto* control = static_cast<gui::Control*>(sender);
    if (control == nullptr || midiLearnActive.get()) return;
    valuePopup->dropContent();
    // dropContent may leave the pop-up active, and then its present content is edited. Only an
    // inactive one is filled anew from the clicked control.
    if (!valuePopup->active) valuePopup->addControl(*this, *control, shownParameter(*control));
    if (valuePopup->active) valuePopup->editLine(1);
}

bool GenericPluginInterface::canEditLine(ParameterValueDisplay& display, int line) {
    return line >= 1 && line - 1 < static_cast<int>(display.lines.size()) &&
           display.lines[static_cast<std::size_t>(line - 1)].parameter != nullptr;
}

bool GenericPluginInterface::parseLine(ParameterValueDisplay& display, int line, const std::string& text,
                                       float& value) {
    if (!canEditLine(display, line)) return false;
    return display.lines[static_cast<std::size_t>(line - 1)].parameter->parseText(text, value);
}

void GenericPluginInterface::valueEdited(ParameterValueDisplay&, int line, float value) {
    setLineValue(line - 1, value);
    storeUndoState(-1);
}

// Applies a typed value to the parameter of a pop-up line, to the members behind it in its chain,
// and to the other controls in its control's link group. The line knows its parameter by address,
// so the index is found by searching the core's parameters.
void GenericPluginInterface::setLineValue(int entry, float value) {
    if (entry < 0 || entry >= static_cast<int>(valuePopup->lines.size())) return;
    const AbstractPluginParameter* parameter = valuePopup->lines[static_cast<std::size_t>(entry)].parameter;
    std::int32_t p = -1;
    for (int i = 0; i < plugin.parameterCount(); ++i)
        if (plugin.parameter(i) == parameter) p = i;
    if (!validParameter(p)) return;
    // Typed values go to every member alike, without the relative rules of a drag.
    const auto applyToChain = [&](std::int32_t head) {
        for (std::int32_t m = head; m != -1; m = links[static_cast<std::size_t>(m)].next) {
            links[static_cast<std::size_t>(m)].visited = true;
            forwardParameterEdit(1, m, value);
            if (links[static_cast<std::size_t>(m)].next == head) break;
        }
    };
    // Begin and end go through editParameterGroup, which walks the same chain from p. Each member
    // that receives a value thus has a matching begin and end at the listener.
    editParameterGroup(0, p);
    applyToChain(p);
    editParameterGroup(2, p);
    if (const gui::ValueControl* control = links[static_cast<std::size_t>(p)].control)
        if (const gui::ValueControl::LinkGroup* group = control->linkGroup())
            for (const gui::ValueControl* member : group->members) {
                const std::int32_t d = member->parameterIndex.get();
                // Skips the control itself, unbound controls and others that show the same
                // parameter, which would otherwise be edited twice.
                if (member == control || d == -1 || d == p || !validParameter(d)) continue;
                editParameterGroup(0, d);
                applyToChain(d);
                editParameterGroup(2, d);
            }
}

void GenericPluginInterface::displayUpdated(ParameterValueDisplay& display) {
    // The texts come first because they decide the size of the content, which placePopupNear reads
    // to place the pop-up.
    display.updateValueTexts();
    if (display.lines.empty()) return;
    std::int32_t p = -1;
    for (int i = 0; i < plugin.parameterCount(); ++i)
        if (plugin.parameter(i) == display.lines.front().parameter) p = i;
    if (!validParameter(p)) return;
    const gui::ValueControl* control = links[static_cast<std::size_t>(p)].control;
    if (control == nullptr) return;
    const auto windowRect = [](const gui::Control& c) {
        const gui::BasicPoint<float> at = c.localToWindow({0.0f, 0.0f});
        return gui::BasicRect<float>{at.x, at.y, at.x + c.bounds().width(), at.y + c.bounds().height()};
    };
    // Written as "not greater than 0", so a width or height that is not a number counts as empty
    // as well.
    const auto empty = [](const gui::BasicRect<float>& r) { return !(r.width() > 0.0f) || !(r.height() > 0.0f); };
    gui::BasicRect<float> target = windowRect(*control);
    // An item of a popup: beside the item and its button together.
    if (display.currentPopup != nullptr) {
        const gui::BasicRect<float> button = windowRect(*display.currentPopup);
        // An item that is not laid out has an empty rectangle, and then the button alone is used.
        // Otherwise the target covers both, so the pop-up hides neither of them when it has room.
        if (empty(target)) {
            target = button;
        } else if (!empty(button)) {
            target = {std::min(target.left, button.left), std::min(target.top, button.top),
                      std::max(target.right, button.right), std::max(target.bottom, button.bottom)};
        }
    }
    // Prefers the place below the control with a gap of 4 and moves above it when the root has no
    // room there.
    if (gui::RootControl* root = ui->rootControl())
        placePopupNear(display, target, below, 4.0f, root->appliedFrame());
}
