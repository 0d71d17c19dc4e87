/*
 * Drives the plug-in window against a real test core, with a fake user interface and a host that
 * records its calls. An edit runs from a control's gesture through the window to the host, which
 * writes the value into the core; the core's notices come back through event queues, and a control
 * shows them once a test drains the right queue. The core keeps the undo history and the A/B
 * slots, so they outlast a window. The controller map and the shared settings are reached through
 * static functions, so tests clear or restore what they depend on. The window must be destroyed
 * before the core.
 */
#include "dravenlit/interface/GenericPluginInterface.h"

#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/tests/PngBuilder.h"
#include "dravenlit/core/Shell.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/interface/ABButton.h"
#include "dravenlit/interface/InterfaceBuilder.h"
#include "dravenlit/interface/NumChannelsControlDelegate.h"
#include "dravenlit/interface/PresetMenuItem.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/StateHistory.h"
#include "dravenlit/plugin/tests/TestPlugin.h"

#include "RealTimeProbe.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include <gtest/gtest.h>

#include "platform/settings/SettingsStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using gui::testing::FakeInterface;
using Kind = GenericPluginInterface::TopBarKind;
using Queue = gui::UserInterface::QueueKind;

/** The host editor as the window sees it: every call in order; a value goes into the core as the editors'
    automation does. */
class RecordingHost : public GenericPluginInterfaceListener {
public:
    explicit RecordingHost(GenericPlugin& core) : plugin(core) {}
    void beginParameterEdit(std::int32_t index) override { calls.push_back("begin " + std::to_string(index)); }
    void parameterValueChanged(std::int32_t index, float value) override {
        calls.push_back("value " + std::to_string(index));
        values.push_back(value);
        // This write carries an edit into the core, so the tests can read the result from the
        // plug-in's parameters. An index without a parameter gives null and is only recorded.
        if (AbstractPluginParameter* p = plugin.parameter(index)) p->setValue(value, 1);
    }
    void endParameterEdit(std::int32_t index) override { calls.push_back("end " + std::to_string(index)); }
    bool requestResize(std::int32_t width, std::int32_t height) override {
        // Recorded before the answer is given, so a refused request shows up in the calls as well.
        calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
        return acceptsResize;
    }
    void parameterContextMenu(std::int32_t index, float x, float y) override {
        // The point is cut to whole numbers, so that 30.0 reads "30" and the expected strings stay
        // free of decimals.
        calls.push_back("menu " + std::to_string(index) + " at " + std::to_string(static_cast<int>(x)) + "," +
                        std::to_string(static_cast<int>(y)));
    }
    bool interfaceRequest(std::int32_t kind) override {
        calls.push_back("request " + std::to_string(kind));
        return true;
    }

    // Refers to the fixture's plug-in, which TearDown destroys while this object still exists:
    // nothing may call the host after that.
    GenericPlugin& plugin;
    std::vector<std::string> calls;
    std::vector<float> values;
    // Set to false by a test to play a host that refuses a new window size.
    bool acceptsResize = true;
};

// Adds to the recording adapter a list of the elapsed times the core was idled with, one entry per
// idle call.
class IdleCountingAdapter : public RecordingAdapter {
public:
    void interfaceIdle(std::int32_t elapsedMs) override { idles.push_back(elapsedMs); }
    std::vector<std::int32_t> idles;
};

// A fixed monitor list, so that the sizes offered do not depend on the machine the tests run on.
std::vector<MonitorArea> oneLaptopMonitor() {
    return {MonitorArea{0, 0, 1366, 768, 1.0f}};
}

// Opens one window on a fresh core for every test. The window owns the fake interface, and `ui`
// only points into it; a test that replaces the window has to replace `ui` along with it.
class GenericPluginInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = TestPlugin::create(1);
        // Attached before the window opens, so that idling from the first tick onwards reaches the
        // counting adapter.
        plugin->setAdapter(&adapter);
        host = std::make_unique<RecordingHost>(*plugin);
        open();
    }
    void TearDown() override {
        // The window goes first because its destructor still works with the core: it detaches and
        // waits for other threads that are using it.
        window.reset();
        plugin.reset();
    }
    // Used by SetUp, and again by tests that close the window and reopen it on the same core,
    // which keeps its history and slots.
    void open() {
        auto made = std::make_unique<FakeInterface>();
        // Taken before the move below, which leaves `made` empty.
        ui = made.get();
        // Not stored here: the root registers with the interface it is given and is found later
        // through rootControl(). It has to exist before the window is built on that interface.
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0, 0, 900, 540);
        window = std::make_unique<GenericPluginInterface>(std::move(made), *plugin, host.get());
        // Has to be in place before a size button is registered, since the entries of its menu are
        // enabled by what the monitors can hold.
        window->setMonitorSource(&oneLaptopMonitor);
    }
    // A plain value control under the root, bound to the given parameter. Tests drive it with
    // gestures and need no drawing style for it.
    gui::ValueControl& boundControl(std::int32_t parameter) {
        auto* control = new gui::ValueControl(*ui);
        control->parent.set(ui->rootControl());
        window->bindControl(parameter, control);
        return *control;
    }
    gui::Button& button(Kind kind) {
        auto* style = new gui::Button::Style(*ui);
        // The size button must be a SelectButton, because the size test casts it back to reach its
        // menu; a plain Button is enough for the other kinds.
        auto* made = kind == Kind::interfaceSize ? new gui::SelectButton(*ui, style) : new gui::Button(*ui, style);
        made->parent.set(ui->rootControl());
        window->registerTopBarButton(kind, *made);
        return *made;
    }
    // One whole edit: begin, a change for each step, end. Steps are relative to where the control
    // stands, and an empty list gives a click without movement.
    void drag(gui::ValueControl& control, const std::vector<int>& steps) {
        control.gesture(gui::kGestureBegin, 0);
        for (int step : steps) control.gesture(gui::kGestureChange, step);
        control.gesture(gui::kGestureEnd, 0);
    }

    // Declared first, so it exists before the core is created and is removed last: settings are
    // read and written under a temporary root for the whole life of the others.
    TemporarySettingsRoot settingsRoot;
    IdleCountingAdapter adapter;
    std::unique_ptr<TestPlugin> plugin;
    std::unique_ptr<RecordingHost> host;
    // Not owned. It is valid just as long as the window it was moved into.
    FakeInterface* ui = nullptr;
    std::unique_ptr<GenericPluginInterface> window;
};

TEST_F(GenericPluginInterfaceTest, aChainEditReachesTheHostOncePerMemberAndPhaseInChainOrder) {
    gui::ValueControl& gain = boundControl(0);
    for (std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        window->linkParameter(2, gain, mode); // drive, then mix in front of it
        window->linkParameter(1, gain, mode);
        // Drops whatever the linking may have reported, so that the list below holds the drag
        // alone.
        host->calls.clear();
        drag(gain, {100});
        // Each phase runs through the whole chain before the next one starts. Linking 2 and then 1
        // to the same leader gives 0, 1, 2, since a new member goes in directly behind the leader.
        EXPECT_EQ(host->calls, (std::vector<std::string>{"begin 0", "begin 1", "begin 2", "value 0", "value 1",
                                                         "value 2", "end 0", "end 1", "end 2"}));
        // Dissolves the chain, so that the next mode is linked from scratch rather than on top of
        // this one.
        window->unlinkParameter(0, nullptr);
    }
}

// Start and end values for a leader and its member, in the parameters' own units rather than as
// control positions.
struct RatioCase {
    float leaderStart;
    float leaderEnd;
    float memberStart;
    float memberEnd;
    const char* catches;
};
// Worked through: 0.5 to 0.75 is a ratio of 1.5, so 2 becomes 3. From 0 there is no ratio, so the
// difference of 0.25 is added and 2 becomes 2.25. A ratio of 2 would take 8 to 16, which is held
// at 10.
constexpr RatioCase kRatioCases[] = {
    {0.5f, 0.75f, 2.0f, 3.0f, "a leader away from 0 moves the member by its ratio"},
    {0.0f, 0.25f, 2.0f, 2.25f, "a leader starting at 0 moves the member by the difference, not the ratio"},
    {0.5f, 1.0f, 8.0f, 10.0f, "the member is limited to its maximum"},
};

TEST_F(GenericPluginInterfaceTest, aModeTwoMemberFollowsByTheParametersOwnRule) {
    gui::ValueControl& mix = boundControl(1);
    window->linkParameter(2, mix, 2);
    for (const RatioCase& c : kRatioCases) {
        SCOPED_TRACE(c.catches);
        plugin->mix.setValue(c.leaderStart, 0);
        plugin->drive.setValue(c.memberStart, 0);
        // The values above were set with 0, so the leader's control is brought up to date by hand.
        // Without this the step below would be measured from the previous case's position.
        window->parameterChanged(1);
        // Turns the wanted end value into a control position. The drag then takes the distance
        // from the present one, as gesture steps are relative.
        const int target = mix.valueFromPosition(plugin->mix.toUnitRange(c.leaderEnd));
        drag(mix, {target - mix.value.get()});
        EXPECT_NEAR(plugin->mix.value(), c.leaderEnd, 1e-4f);
        EXPECT_NEAR(plugin->drive.value(), c.memberEnd, 1e-3f);
    }
}

TEST_F(GenericPluginInterfaceTest, aStepLinkedMemberDrivenPastItsEndComesBackInStep) {
    gui::ValueControl& gain = boundControl(0);
    window->linkParameter(1, gain, 1);
    plugin->mix.setValue(0.9f, 0);
    gain.gesture(gui::kGestureBegin, 0);
    // 7200 is a fifth of the control's travel, which asks 0.2 more of a member standing at 0.9.
    gain.gesture(gui::kGestureChange, 7200); // the member would be at 1.1
    EXPECT_FLOAT_EQ(plugin->mix.value(), 1.0f);
    // The way back starts from the unlimited 1.1 and ends at 0.9. Had the limited 1.0 been kept as
    // the starting point, the member would end at 0.8 and be out of step with its leader.
    gain.gesture(gui::kGestureChange, -7200);
    gain.gesture(gui::kGestureEnd, 0);
    EXPECT_NEAR(plugin->mix.value(), 0.9f, 1e-4f);
    EXPECT_NEAR(plugin->gain.value(), 0.0f, 1e-3f);
}

TEST_F(GenericPluginInterfaceTest, aStepCountsWhileAStepLinkedMemberCanStillMove) {
    gui::ValueControl& gain = boundControl(0);
    window->linkParameter(1, gain, 1);
    plugin->gain.setValue(24.0f, 0); // the leader at its top
    // Moves the control to the top as well, so that the leader really has no travel left when the
    // gesture begins.
    window->parameterChanged(0);
    plugin->mix.setValue(0.5f, 0);
    gain.gesture(gui::kGestureBegin, 0);
    // The whole step of 100 is granted although the leader cannot move: the limit comes from the
    // chain member with the most room, here the mix in the middle of its range.
    EXPECT_EQ(window->largestLinkedStep(gain, 100), 100);
    // A tenth of the travel: the mix goes from 0.5 to 0.6 while the gain stays at its top.
    gain.gesture(gui::kGestureChange, 3600);
    gain.gesture(gui::kGestureEnd, 0);
    EXPECT_NEAR(plugin->mix.value(), 0.6f, 1e-4f);
}

TEST_F(GenericPluginInterfaceTest, onlyAnEditThatChangedSomethingStoresAnUndoStep) {
    gui::ValueControl& gain = boundControl(0);
    const std::int32_t before = plugin->undoHistory()->undoCount;
    // A begin directly followed by an end, which must leave the history as it was.
    drag(gain, {});
    EXPECT_EQ(plugin->undoHistory()->undoCount, before) << "a click without movement";
    drag(gain, {500});
    EXPECT_EQ(plugin->undoHistory()->undoCount, before + 1);
    // A new edit leaves nothing to redo.
    EXPECT_EQ(plugin->undoHistory()->redoCount, 0);
}

TEST_F(GenericPluginInterfaceTest, undoRedoAndTheABSwitchDriveTheButtons) {
    gui::ValueControl& gain = boundControl(0);
    gui::Button& undo = button(Kind::undo);
    gui::Button& redo = button(Kind::redo);
    gui::Button& compare = button(Kind::compare);
    // No edit has been made yet, so there is nothing to undo and the button is drawn faded from
    // the moment it is registered.
    EXPECT_EQ(undo.opacity.get(), GenericPluginInterface::kDisabledOpacity);
    const float initial = plugin->gain.value();
    drag(gain, {9000});
    // Read before undoing, so that the redo below can be compared with what the drag really
    // produced.
    const float edited = plugin->gain.value();
    EXPECT_EQ(undo.opacity.get(), 255);
    window->topBarButtonClicked(&undo);
    EXPECT_NEAR(plugin->gain.value(), initial, 1e-3f);
    EXPECT_TRUE(redo.enabled.get());
    window->topBarButtonClicked(&redo);
    EXPECT_NEAR(plugin->gain.value(), edited, 1e-3f);
    // Counted after the redo, so that the single step added by the switch can be told from the
    // earlier ones.
    const std::int32_t steps = plugin->undoHistory()->undoCount;
    // Moves from slot A, which holds the edit, to slot B, which was never edited. The gain
    // therefore falls back to its opening value.
    window->topBarButtonClicked(&compare);
    EXPECT_TRUE(compare.on.get()) << "slot B shows";
    EXPECT_NEAR(plugin->gain.value(), initial, 1e-3f) << "B still holds the state the window opened with";
    EXPECT_EQ(plugin->undoHistory()->undoCount, steps + 1) << "the switch is one undo step";
}

// An alpha and what it becomes while the preset is modified.
struct DimCase {
    std::uint8_t alpha;
    std::uint8_t dimmed;
};
// For example 100 x 160 / 255 = 62.7, which rounds to 63, and 200 gives 125.5 less a little, so
// 125. An alpha of 1 comes to 0.6 and rounds up, so a barely visible name does not vanish.
constexpr DimCase kDimCases[] = {{255, 160}, {0, 0}, {1, 1}, {100, 63}, {128, 80}, {200, 125}};

TEST(GenericPluginInterfacePresetName, isDimmedToAlphaTimes160Over255RoundedWhileModified) {
    for (const DimCase& c : kDimCases) {
        SCOPED_TRACE(static_cast<int>(c.alpha));
        const gui::Color base{10, 20, 30, c.alpha};
        EXPECT_EQ(GenericPluginInterface::presetNameColor(base, true).alpha, c.dimmed);
        EXPECT_EQ(GenericPluginInterface::presetNameColor(base, false), base);
    }
}

TEST_F(GenericPluginInterfaceTest, thePresetNameDimsAsSoonAsAControlMoves) {
    gui::ValueControl& gain = boundControl(0);
    gui::Button& name = button(Kind::presetName);
    const std::uint8_t full = name.label(0).color.get().alpha;
    // The gesture is left open until after the check: the name has to dim during the movement, not
    // when the edit is finished.
    gain.gesture(gui::kGestureBegin, 0);
    gain.gesture(gui::kGestureChange, 100);
    window->parameterChanged(0);
    // Only the alpha is compared, so the other parts of the colour passed in here do not matter.
    EXPECT_EQ(name.label(0).color.get().alpha, GenericPluginInterface::presetNameColor({0, 0, 0, full}, true).alpha);
    gain.gesture(gui::kGestureEnd, 0);
}

TEST_F(GenericPluginInterfaceTest, theCoreIdlesOnlyWhenFiveMillisecondsPassed) {
    // This tick fixes the moment the next interval is measured from. Its own idle call, if it
    // makes one, is dropped by the clear.
    window->animatorTick();
    adapter.idles.clear();
    gui::testing::fakeNow.fetch_add(4);
    window->animatorTick();
    EXPECT_TRUE(adapter.idles.empty()) << "4 ms are not enough";
    // The fifth millisecond. The reported time is the full 5 since the last idle and not the 1
    // since the last tick, so time from ticks that came too early is not lost.
    gui::testing::fakeNow.fetch_add(1);
    window->animatorTick();
    EXPECT_EQ(adapter.idles, std::vector<std::int32_t>{5});
}

TEST_F(GenericPluginInterfaceTest, theInitialStateAndTheABSlotsAreSetOncePerPlugin) {
    const GenericPlugin::UndoHistory& history = *plugin->undoHistory();
    EXPECT_EQ(history.storedStates().entry(0).description, GenericPluginInterface::kInitialStateDescription);
    EXPECT_TRUE(plugin->compareStates()->initialised);
    // Makes the present state differ from the opening one, so that storing the initial state a
    // second time would show.
    drag(boundControl(0), {1000});
    const std::int32_t steps = history.undoCount;
    const float slotA = plugin->compareStates()->storedStates().entry(0).values[0];
    // Only the window is closed. The core lives on with its history and slots, which is what the
    // reopened window has to respect.
    window.reset();
    open();
    EXPECT_EQ(history.undoCount, steps) << "a reopened window stores no second initial state";
    EXPECT_EQ(plugin->compareStates()->storedStates().entry(0).values[0], slotA) << "the slots stay as they were";
}

TEST_F(GenericPluginInterfaceTest, theSizeMenuEnablesWhatFitsTheLargestMonitor) {
    gui::Button& size = button(Kind::interfaceSize);
    // The cast holds because the fixture makes a SelectButton for this kind.
    gui::PopupMenu& menu = static_cast<gui::SelectButton&>(size).menu();
    ASSERT_EQ(menu.count(), 5);
    const bool expected[] = {true, true, true, false, false}; // 1366 x (768 - 165): up to 900 x 540
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu.item(i)->enabled.get(), expected[i]);
    }
    // The entry that matches the root's present size of 900 x 540 is the chosen one.
    EXPECT_EQ(size.value.get(), 2);
}

TEST_F(GenericPluginInterfaceTest, parameterNoticesTravelOnTheFrameQueueAndTheRestOnTheTimerQueue) {
    gui::ValueControl& gain = boundControl(0);
    const int before = gain.value.get();
    plugin->gain.setValue(12.0f, 1);
    // Drained first and on its own: if the notice travelled here, the control would already have
    // moved.
    ui->processQueue(Queue::timer);
    EXPECT_EQ(gain.value.get(), before) << "the timer queue does not carry parameter notices";
    ui->processQueue(Queue::frame);
    // A gain of 12 lies three quarters of the way up the control's range, whose top is 24.
    EXPECT_EQ(gain.value.get(), gain.valueFromPosition(0.75f));
}

TEST_F(GenericPluginInterfaceTest, aWaitingNoticeStandsForTheLaterOnesOfItsParameter) {
    gui::ValueControl& mix = boundControl(1);
    // Three changes with no drain between them. The first one posts a notice, and the other two
    // find it still waiting.
    for (float v : {0.1f, 0.2f, 0.3f}) plugin->mix.setValue(v, 1);
    plugin->gain.setValue(6.0f, 1);
    std::vector<int> frameCodes;
    gui::testing::RecordingListener seen;
    ui->addListener(seen);
    ui->processQueue(Queue::frame);
    ui->removeListener(seen);
    // Four changes give two messages, in the order in which the parameters first changed: mix (1),
    // then gain (0).
    EXPECT_EQ(seen.messages, (std::vector<std::pair<int, int>>{{GenericPluginListener::kParametersChanged, 1},
                                                               {GenericPluginListener::kParametersChanged, 0}}));
    EXPECT_EQ(mix.value.get(), mix.valueFromPosition(0.3f)) << "the one notice shows the newest value";
    // Handling the notice has to clear the mark that one is waiting. Otherwise this change would
    // never reach the control.
    plugin->mix.setValue(0.4f, 1);
    ui->processQueue(Queue::frame);
    EXPECT_EQ(mix.value.get(), mix.valueFromPosition(0.4f)) << "a change after the handling posts again";
}

TEST_F(GenericPluginInterfaceTest, aPushRefusedByAFullQueueRefreshesEveryControlAtTheNextDrain) {
    gui::ValueControl& mix = boundControl(1);
    // Entries the window ignores fill the queue that parameter notices travel on.
    for (int i = 0; i < gui::UserInterface::EventQueue::kCapacity; ++i)
        ASSERT_TRUE(ui->eventQueue()->push(Queue::frame, 12345, 0));
    plugin->mix.setValue(0.25f, 1); // its notice finds the queue full
    EXPECT_EQ(window->refusedPushes(), 1u);
    // The events drained here all carry a code the window ignores, so the control can only be
    // right if the window remembers the refused push and refreshes by itself.
    ui->processQueue(Queue::frame);
    EXPECT_EQ(mix.value.get(), mix.valueFromPosition(0.25f));
}

// A number the processor reports and whether it may end up in the controller map.
struct ControllerCase {
    std::int32_t reported;
    bool assigns;
    const char* catches;
};
constexpr ControllerCase kControllerCases[] = {
    {7, true, "a controller number is assigned"},
    {0, true, "the lowest number"},
    {127, true, "the highest number"},
    {-1, false, "no number"},
    {128, false, "past the last controller"},
    {-5, false, "a negative code"},
};

// The range check covers the assignment alone: the light shows that something arrived, even when
// the number is not a controller.
TEST_F(GenericPluginInterfaceTest, aReportedControllerIsAssignedOnlyInRangeAndAlwaysFlashesTheLight) {
    auto* style = new gui::Light::Style(*ui, ui->createBitmap(), ui->createBitmap());
    auto* light = new gui::Light(*ui, *style);
    window->midiLight = light;
    ControllerMapping& map = *GenericPlugin::controllerMap();
    for (const ControllerCase& c : kControllerCases) {
        SCOPED_TRACE(c.catches);
        // The map, the light and the learn target are all set anew for each case, so that no
        // result is left over from the one before.
        map.clear();
        light->on.set(false);
        window->midiLearnTarget = 3;
        window->handleEvent(GenericPluginListener::kProcessorMessage, c.reported);
        bool assigned = false;
        // Looks through the whole map for the target instead of asking for the reported number, as
        // -1 and 128 are not valid places in it and a wrong entry elsewhere would count too.
        for (int n = 0; n < ControllerMapping::kControllerCount; ++n) assigned |= map.targetOf(n) == 3;
        EXPECT_EQ(assigned, c.assigns);
        EXPECT_TRUE(light->on.get());
    }
    // -1 stands for no parameter waiting to learn. The valid number 5 must then be ignored.
    window->midiLearnTarget = -1;
    map.clear();
    window->handleEvent(GenericPluginListener::kProcessorMessage, 5);
    EXPECT_EQ(map.targetOf(5), ControllerMapping::kNoTarget) << "no target, nothing assigned";
}

TEST_F(GenericPluginInterfaceTest, anInterfaceOptionOutsideSixteenBitsIsRefused) {
    const std::int32_t panels = plugin->settings()->panels.get();
    // Just below the first valid bit, just past the last one (15), and the top bit of a 32-bit
    // number.
    for (std::int32_t bit : {-1, 16, 31}) {
        SCOPED_TRACE(bit);
        EXPECT_FALSE(window->setInterfaceOption(bit, true));
        EXPECT_EQ(plugin->settings()->panels.get(), panels);
    }
    // The lowest bit is accepted, and clearing it counts as a success just as setting it would.
    EXPECT_TRUE(window->setInterfaceOption(0, false));
}

TEST_F(GenericPluginInterfaceTest, aRefusedResizeKeepsTheWindowAndAnAcceptedOneTakesTheSize) {
    gui::Button& size = button(Kind::interfaceSize);
    host->acceptsResize = false;
    // Entry 1 of the size menu, which is 775 x 465.
    size.value.set(1);
    window->topBarButtonClicked(&size);
    EXPECT_EQ(ui->rootControl()->bounds().width(), 900.0f);
    host->acceptsResize = true;
    // Asks again without a new click: the choice made above was kept through the refusal, and only
    // the window's size was held back.
    window->applyInterfaceSize();
    EXPECT_EQ(host->calls.back(), "resize 775x465");
    EXPECT_EQ(ui->rootControl()->bounds().width(), 775.0f);
}

TEST_F(GenericPluginInterfaceTest, theBackgroundPictureComesAtTheRootsSizeOnAScaleChangeAndAMissingOneLeavesNone) {
    gui::test::PngPlan plan;
    plan.width = 4;
    plan.height = 2;
    // Four samples to each of the 4 x 2 pixels.
    plan.samples.assign(4 * 2 * 4, 200);
    setEmbeddedFile("GenericBackground.png", gui::test::encodePng(plan));
    for (const char* name : {"GenericBackground.png", "GenericNowhere.png"}) {
        SCOPED_TRACE(name);
        // The window from SetUp, or from the round before, is closed before another one attaches
        // to the same core.
        window.reset();
        auto made = std::make_unique<FakeInterface>();
        ui = made.get();
        (new gui::RootControl(*ui))->setFrame(0, 0, 900, 540);
        window = std::make_unique<GenericPluginInterface>(std::move(made), *plugin, host.get(), name);
        // The scale change is what makes the window prepare its background, so the picture is
        // looked at only after it.
        ui->backing().setScaleFactor(2.0f);
        const gui::Bitmap* background = ui->backgroundImage();
        if (std::string(name) == "GenericNowhere.png") {
            EXPECT_EQ(background, nullptr);
            continue;
        }
        ASSERT_NE(background, nullptr);
        // The source is just 4 x 2 pixels, so this size shows that the background was filled out
        // to the root and not merely loaded.
        EXPECT_EQ(background->pointBounds().width(), 900.0f) << "the picture's right part repeats to the width";
        EXPECT_EQ(background->pointBounds().height(), 540.0f);
    }
    // The entry was registered by name outside the fixture, so it is taken out by hand.
    removeEmbeddedFile("GenericBackground.png");
}

TEST_F(GenericPluginInterfaceTest, aSizeRequestAsksTheHostForTheRootsSize) {
    ui->sizeRequestEvent.fire(ui);
    // An assertion rather than an expectation, since back() on an empty list would be undefined.
    ASSERT_FALSE(host->calls.empty());
    EXPECT_EQ(host->calls.back(), "resize 900x540");
}

TEST_F(GenericPluginInterfaceTest, theOptionsButtonAsksTheHostEditor) {
    gui::Button& options = button(Kind::options);
    EXPECT_EQ(options.label(0).text.get(), "Options");
    window->topBarButtonClicked(&options);
    EXPECT_EQ(host->calls.back(), "request 1");
}

TEST_F(GenericPluginInterfaceTest, bindingTheControlAParameterAlreadyHasDissolvesItsLinks) {
    gui::ValueControl& gain = boundControl(0);
    window->linkParameter(1, gain, 0);
    // Binding the same control again is not ignored: the parameter is first taken out of its chain
    // and then bound anew.
    window->bindControl(0, &gain);
    // -1 marks the end of a chain, so neither parameter points at the other any more.
    EXPECT_EQ(window->linkEntries()[0].next, -1);
    EXPECT_EQ(window->linkEntries()[1].previous, -1);
    EXPECT_EQ(window->linkEntries()[0].control, &gain) << "the binding stays";
}

// The processor may report from the audio thread, where waiting for memory, for a lock or for the
// system could interrupt the sound. The probe counts all three while the calls run.
TEST_F(GenericPluginInterfaceTest, pluginEventOnTheAudioThreadNeitherAllocatesNorLocksNorCallsTheSystem) {
    GenericPluginInterface& target = *window;
    const realtime::Report report = realtime::runAsAudioThread(
        [&target] {
            // The index cycles through 0 to 5, so each parameter is reported many times. This
            // covers both the first report, which posts a notice, and the later ones, which find
            // it still waiting.
            for (int i = 0; i < 64; ++i) target.pluginEvent(GenericPluginListener::kParametersChanged, i % 6);
            target.pluginEvent(GenericPluginListener::kProcessorMessage, 7);
        },
        std::chrono::seconds{20});
    EXPECT_EQ(report.allocations, 0u);
    EXPECT_EQ(report.locks, 0u);
    EXPECT_EQ(report.systemCalls, 0u) << report.firstSystemCall;
}

// Three threads take part: one stays inside the bracket, this one destroys the window, and a third
// lets the first go once the destruction has begun. If the destructor did not wait, the window
// could be gone while a listener call is still possible.
TEST_F(GenericPluginInterfaceTest, theDestructorWaitsWhileAnotherThreadIsInsideTheBracket) {
    std::atomic<bool> inside{false};
    std::atomic<bool> leave{false};
    std::atomic<bool> left{false};
    std::thread other([&] {
        // The bracket lasts as long as this object, that is, to the end of the lambda.
        GenericPlugin::InterfaceUse use(*plugin);
        // The listener may be null when no window is attached, so it is tested before use.
        if (GenericPlugin::Listener* listener = use.listener())
            listener->pluginEvent(GenericPluginListener::kPresetChanged, 0);
        inside.store(true);
        while (!leave.load()) std::this_thread::yield();
        // Stored before the bracket closes. A destructor that waits for the bracket therefore
        // returns with the flag already true.
        left.store(true);
    });
    while (!inside.load()) std::this_thread::yield();
    // Let go only once the window has begun to close: the core has forgotten it and waits.
    std::thread closer([&] {
        while (plugin->hasInterface()) std::this_thread::yield();
        // Released from a thread of its own, because the main thread is blocked inside reset() at
        // this point and could not do it.
        leave.store(true);
    });
    window.reset(); // returns only after the other thread left the bracket
    EXPECT_TRUE(left.load());
    closer.join();
    other.join();
}

// The texts of a menu's direct items in order. Separators appear as "-", and submenus are not
// entered.
std::vector<std::string> texts(const gui::Menu& menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu.count(); ++i) out.push_back(menu.item(i)->text.get());
    return out;
}

TEST_F(GenericPluginInterfaceTest, theHelpMenuListsItsItemsInOrderAndComponentDisplaysOnlyWithBitTwo) {
    window->buildHelpMenu();
    const std::vector<std::string> plain{"Help Topics", "Show Interactive Help Hints", "-", "Dravenlit Web Site",
                                         "Dravenlit Support", "-", "About"};
    EXPECT_EQ(texts(window->helpMenuOf()), plain);
    // 4 is the value of bit two. The option is read while the menu is built, hence the second
    // build.
    window->optionBits = 4;
    window->buildHelpMenu();
    EXPECT_EQ(window->helpMenuOf().item(2)->text.get(), "Show Component Displays");
    gui::MenuItem& hints = *window->helpMenuOf().item(1);
    // The setting is shared, so the test compares with whatever it finds instead of assuming a
    // starting value.
    const bool before = GenericPlugin::sharedSettings()->showInteractiveHelp.get();
    EXPECT_EQ(hints.ticked.get(), before);
    // Choosing the item flips the setting and its own tick together, without another build.
    hints.select();
    EXPECT_EQ(GenericPlugin::sharedSettings()->showInteractiveHelp.get(), !before);
    EXPECT_EQ(hints.ticked.get(), !before);
}

TEST_F(GenericPluginInterfaceTest, theMidiMenuListsEachAssignedControllerOnceAndFreesOnlyThatOne) {
    ControllerMapping& map = *GenericPlugin::controllerMap();
    // The map is shared by every window and test, so earlier assignments are removed first.
    map.clear();
    window->buildMidiMenu();
    gui::MenuItem* clear = window->midiMenuOf().item(0);
    ASSERT_EQ(clear->text.get(), "Clear");
    EXPECT_FALSE(clear->enabled.get());
    EXPECT_EQ(clear->count(), 0) << "no Clear All without an assignment";
    map.assign(7, 0);
    map.assign(9, 3);
    window->buildMidiMenu();
    // Fetched again, because the pointer from before belongs to the menu as it was first built.
    clear = window->midiMenuOf().item(0);
    EXPECT_EQ(texts(*clear), (std::vector<std::string>{"7: Gain", "9: Mode", "-", "Clear All"}));
    EXPECT_EQ(texts(window->midiMenuOf()), (std::vector<std::string>{"Clear", "Revert", "Save"}));
    // The first entry stands for controller 7. Selecting it frees that one alone and leaves 9 with
    // its parameter.
    clear->item(0)->select();
    EXPECT_EQ(map.targetOf(7), ControllerMapping::kNoTarget);
    EXPECT_EQ(map.targetOf(9), 3);
    map.clear();
}

TEST_F(GenericPluginInterfaceTest, thePresetMenuEndsWithTheSaveItemsAndItsOptions) {
    window->buildPresetMenu();
    const std::vector<std::string> shown = texts(window->presetMenuOf());
    // Guards the range taken from the end below, which needs at least three entries.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(shown.end() - 3, shown.end()),
              (std::vector<std::string>{"Save As...", "-", "Options"}));
    const gui::MenuItem& options = *window->presetMenuOf().item(window->presetMenuOf().count() - 1);
    EXPECT_EQ(texts(options), (std::vector<std::string>{"Enable MIDI Program Changes", "-", "Save As Default", "-",
                                                        "Open Other Preset...", "Change Preset Folder...",
                                                        "Restore Factory Presets", "Refresh"}));
    GenericPlugin::sharedSettings()->savePresetItemEnabled.set(true);
    window->buildPresetMenu();
    const std::vector<std::string> withSave = texts(window->presetMenuOf());
    // With the setting on, the menu ends in "Save", "Save As...", "-", "Options", so the new item
    // is fourth from the end.
    EXPECT_EQ(withSave[withSave.size() - 4], "Save");
    // Switched off again, since the setting is shared and would change the menu for later tests.
    GenericPlugin::sharedSettings()->savePresetItemEnabled.set(false);
}

TEST_F(GenericPluginInterfaceTest, aPresetMenuMarksOnlyTheExactPathAndShowsAnEmptyFolderAsNoPresets) {
    const std::filesystem::path folder = settingsRoot.path() / "presets";
    std::filesystem::create_directories(folder / "Empty");
    std::filesystem::create_directories(folder / "A");
    std::filesystem::create_directories(folder / "B");
    // The same file name in A and in B, so that comparing names instead of whole paths would tick
    // both.
    std::ofstream(folder / "A" / "Same.dqp") << "x";
    std::ofstream(folder / "B" / "Same.dqp") << "x";
    PresetFolder tree(folder.string(), ".dqp", PresetFolder::kScanBudgetMs);
    // Folders are listed by name, so index 1 is B even though Empty was created first.
    const std::string chosen = tree.subfolders[1]->presets.at(0)->path;
    gui::Menu menu;
    PresetMenuItem::fillFromFolder(menu, tree, *window, false, chosen);
    ASSERT_EQ(texts(menu), (std::vector<std::string>{"A", "B", "Empty"}));
    EXPECT_FALSE(menu.item(0)->ticked.get());
    // The folder that leads to the chosen preset is ticked as well, so the choice can be followed
    // from the top level.
    EXPECT_TRUE(menu.item(1)->ticked.get());
    EXPECT_FALSE(menu.item(0)->item(0)->ticked.get()) << "the same name in another folder";
    EXPECT_TRUE(menu.item(1)->item(0)->ticked.get());
    EXPECT_EQ(texts(*menu.item(2)), std::vector<std::string>{PresetMenuItem::kNoPresetsText});
    // The entry in the empty folder is a notice and not a preset, so it cannot be picked.
    EXPECT_FALSE(menu.item(2)->item(0)->enabled.get());
}

TEST_F(GenericPluginInterfaceTest, savingWhereNothingCanBeWrittenShowsTheSaveFailureBox) {
    // The parent folder does not exist, so the file cannot be created.
    const std::string blocked = (settingsRoot.path() / "no-such-folder" / "x.dqp").string();
    EXPECT_FALSE(window->savePresetToFile(blocked));
    ASSERT_EQ(ui->boxes.size(), 1u);
    // The box names the full path after the fixed text, which tells the user where saving failed.
    EXPECT_EQ(ui->boxes.back(), GenericPluginInterface::kPresetSaveFailedText + blocked);
}

TEST_F(GenericPluginInterfaceTest, aPresetThatCannotBeReadLeavesThePluginAndTheHistoryAlone) {
    const float gain = plugin->gain.value();
    const std::int32_t steps = plugin->undoHistory()->undoCount;
    EXPECT_FALSE(window->loadPresetFile(PresetFile((settingsRoot.path() / "missing.dqp").string(), "missing")));
    EXPECT_EQ(ui->boxes, std::vector<std::string>{GenericPluginInterface::kPresetLoadFailedText});
    // Loading may finish through the queue, so it is drained before checking that nothing changed.
    ui->processQueue(Queue::timer);
    EXPECT_EQ(plugin->gain.value(), gain);
    EXPECT_EQ(plugin->undoHistory()->undoCount, steps);
}

TEST_F(GenericPluginInterfaceTest, saveAsDefaultAndTheControllerMapsSaveTellWhenTheyCannotWrite) {
    // A folder where the file would go: the write cannot take its place.
    const std::string defaultPreset = systemPathOf(plugin->defaultPresetItem()->path);
    std::filesystem::create_directories(defaultPreset);
    window->saveAsDefault();
    ASSERT_EQ(ui->boxes.size(), 1u);
    // rfind with position 0 matches only at the very start, so this asks whether the box begins
    // with the failure text.
    EXPECT_EQ(ui->boxes[0].rfind(GenericPluginInterface::kPresetSaveFailedText, 0), 0u);

    const std::string map = systemPathOf(VersionInfo::shared()->dataFolder() + "MidiControllerMap.dqm");
    std::filesystem::create_directories(map);
    GenericPlugin::controllerMap()->assign(3, 1); // a change, so that the map is written
    window->buildMidiMenu();
    gui::MenuItem* save = window->midiMenuOf().item(2);
    ASSERT_EQ(save->text.get(), "Save");
    save->select();
    // One box from each failed save: the count continues from the default preset above.
    ASSERT_EQ(ui->boxes.size(), 2u);
    EXPECT_NE(ui->boxes[1].find("MidiControllerMap.dqm"), std::string::npos);
    // The assignment was needed only to make the map count as changed. It is removed from the
    // shared map again.
    GenericPlugin::controllerMap()->clear();
}

// A channel layout and which of the two special controls it should show.
struct LayoutCase {
    std::int32_t layout;
    bool stereoOnlyShows;
    bool surroundOnlyShows;
    const char* catches;
};
// The layout is a code and not a channel count: 2 means three channels, 3 means four and 14 means
// ten.
constexpr LayoutCase kLayoutCases[] = {
    {0, false, false, "mono hides both"},
    {1, true, false, "stereo shows the stereo control"},
    {2, false, true, "three channels are surround"},
    {14, false, true, "the largest layout (10 channels)"},
    {3, false, true, "four channels"},
};

TEST_F(GenericPluginInterfaceTest, channelCountDelegatesShowTheirControlsOnlyForTheirLayouts) {
    auto* stereo = new gui::Control(*ui);
    auto* surround = new gui::Control(*ui);
    window->addStereoOnlyControl(*stereo);
    window->addSurroundOnlyControl(*surround);
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.catches);
        // Setting the layout the plug-in already has may return false, and that is accepted as
        // long as the layout is the wanted one.
        ASSERT_TRUE(plugin->setChannelLayout(c.layout) || plugin->layout == c.layout);
        // The controls follow the layout through a notice on the timer queue, so their visibility
        // changes only once it is drained.
        ui->processQueue(Queue::timer);
        EXPECT_EQ(stereo->visible.get(), c.stereoOnlyShows);
        EXPECT_EQ(surround->visible.get(), c.surroundOnlyShows);
    }
}

// A target, the preferred side and where the pop-up's top-left corner should land. In the first
// case the target's centre is 125, less half the pop-up's 100 gives x = 75, and its bottom edge
// 130 plus the gap of 4 gives y = 134.
struct PlacementCase {
    gui::BasicRect<float> target;
    GenericPluginInterface::PopupSide side;
    gui::BasicPoint<float> placed;
    const char* catches;
};
// A 100 x 40 pop-up in the 900 x 540 window, 4 points from its target.
constexpr PlacementCase kPlacements[] = {
    {{100, 100, 150, 130}, GenericPluginInterface::below, {75, 134}, "below, centred across, when there is room"},
    {{100, 510, 150, 530}, GenericPluginInterface::below, {75, 466}, "above when there is no room below"},
    {{0, 100, 20, 130}, GenericPluginInterface::below, {0, 134}, "kept inside the window on the left"},
    {{860, 100, 900, 130}, GenericPluginInterface::right, {756, 95}, "to the left when the right has no room"},
    {{100, 10, 150, 20}, GenericPluginInterface::above, {75, 24}, "below when there is no room above"},
};

// The side is a wish. Below a target ending at 530 the pop-up would reach 574, past 540, so it
// goes above: 510 - 4 - 40 = 466. To the right of one ending at 900 there is no room either, so it
// goes left: 860 - 4 - 100 = 756. Across the side it is only pushed back inside: a target centred
// on 10 would give x = -40, which becomes 0.
TEST_F(GenericPluginInterfaceTest, placePopupNearPutsThePopupBesideItsTargetAndInsideTheWindow) {
    // Created without a parent: placing it is what puts it under the root. The same control serves
    // all cases, so an earlier position must not influence a later one.
    auto* popup = new gui::Control(*ui);
    popup->setFrame(0, 0, 100, 40);
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.catches);
        GenericPluginInterface::placePopupNear(*popup, c.target, c.side, 4.0f, {0, 0, 900, 540});
        EXPECT_EQ(popup->parent.get(), ui->rootControl());
        EXPECT_FLOAT_EQ(popup->appliedFrame().left, c.placed.x);
        EXPECT_FLOAT_EQ(popup->appliedFrame().top, c.placed.y);
        EXPECT_FLOAT_EQ(popup->appliedFrame().width(), 100.0f);
    }
}

TEST_F(GenericPluginInterfaceTest, theABButtonDimsThePartWithoutTheActiveLetter) {
    auto* style = new gui::Button::Style(*ui);
    auto* ab = new ABButton(*ui, style);
    ab->parent.set(ui->rootControl());
    ab->setFrame(0, 0, 40, 16);
    // The opaque colour of the button's own label, from which both parts take theirs.
    ab->label(0).color.set({200, 200, 200, 255});
    window->registerTopBarButton(Kind::compare, *ab);
    std::unique_ptr<gui::Bitmap> target = ui->createBitmap();
    target->setSize(40, 16);
    // The two part texts are brought up to date while the labels are drawn, so each check needs a
    // draw before it.
    const auto draw = [&] { ab->drawLabels(target->getCanvas(), {0.0f, 0.0f}); };
    draw();
    EXPECT_EQ(ab->firstText->text.get(), "A/");
    EXPECT_EQ(ab->secondText->text.get(), "B");
    EXPECT_EQ(ab->firstText->color.get().alpha, 255);
    EXPECT_EQ(ab->secondText->color.get().alpha, 90);
    // The click goes through the window, which switches the core's slot and passes the new one on
    // to the button.
    window->topBarButtonClicked(ab);
    EXPECT_EQ(ab->activeSlot.get(), 1);
    draw();
    EXPECT_EQ(ab->firstText->text.get(), "A") << "slot B: the letter A dimmed";
    EXPECT_EQ(ab->secondText->text.get(), "/B") << "the slash with the letter B at full strength";
    EXPECT_EQ(ab->firstText->color.get().alpha, 90);
    EXPECT_EQ(ab->secondText->color.get().alpha, 255);
    // 200 x 90 / 255 = 70.6, rounded to 71: the dimming multiplies the label's own alpha rather
    // than replacing it.
    EXPECT_EQ(ABButton::scaledAlpha(200, 90), 71);
}

TEST_F(GenericPluginInterfaceTest, theBuilderPlacesInWindowCoordinatesThroughNestedAndPendingContainers) {
    InterfaceBuilder& builder = window->builder();
    auto* panel = new gui::Control(*ui);
    panel->parent.set(ui->rootControl());
    panel->setFrame(100, 50, 300, 200);
    // Later controls become children of the panel, while their positions are still given in window
    // coordinates.
    builder.setParent(panel);
    auto* style = new gui::Button::Style(*ui);
    // At 120, 60 in the window, with the panel at 100, 50: inside the panel that is 20, 10.
    gui::Button& button = builder.addButton(120, 60, 40, style);
    EXPECT_EQ(button.parent.get(), panel);
    EXPECT_FLOAT_EQ(button.appliedFrame().left, 20.0f) << "window coordinates, the panel's offset made up";
    EXPECT_FLOAT_EQ(button.appliedFrame().top, 10.0f);
    EXPECT_EQ(button.hitThreshold.get(), 128);

    // Runs from x = 80 to the button at 120, so it is 40 wide. In the panel's coordinates it
    // starts at 80 - 100 = -20, left of the panel's own edge.
    gui::Label& label = builder.addLabelFor(80, button);
    EXPECT_FLOAT_EQ(label.appliedFrame().left, -20.0f);
    EXPECT_FLOAT_EQ(label.bounds().width(), 40.0f) << "from its x to the control";
    // Children are drawn in list order. The label was added after the button, so it has to be
    // placed before it in the list.
    const std::vector<gui::Control*>& order = panel->children();
    EXPECT_GT(std::find(order.begin(), order.end(), &button) - order.begin(),
              std::find(order.begin(), order.end(), &label) - order.begin())
        << "the control is drawn above its label";

    gui::Control& spacer = builder.addContainer(64);
    // A pending container takes in the next control that is added and is then forgotten. The
    // control gets the container's width, and the container gets the control's height.
    builder.pending = &spacer;
    gui::SelectButton& modes = builder.addSelectButtonWithValues(0, 0, style, plugin->mode);
    EXPECT_EQ(modes.parent.get(), &spacer);
    EXPECT_FLOAT_EQ(modes.bounds().width(), 64.0f);
    EXPECT_FLOAT_EQ(spacer.bounds().height(), modes.bounds().height());
    EXPECT_EQ(modes.autoresize.get(), 7);
    EXPECT_EQ(builder.pending, nullptr);
    EXPECT_EQ(modes.values(), (std::vector<std::string>{"Clean", "Warm", "Hot", "Broken"}));
    // Null means the root, so callers can leave a panel without having the root at hand.
    builder.setParent(nullptr);
    EXPECT_EQ(builder.parent, ui->rootControl());
}

TEST_F(GenericPluginInterfaceTest, theBuilderMakesBarsFlexibleSpacesPopupsImageSelectorsAndOwnStyledToggles) {
    InterfaceBuilder& builder = window->builder();
    gui::ControlBar& bar = builder.addControlBar(10, 20, 300, 24);
    EXPECT_EQ(bar.parent.get(), ui->rootControl());
    EXPECT_EQ(bar.alignment.get(), gui::Alignment::centre);
    EXPECT_FLOAT_EQ(bar.appliedFrame().left, 10.0f);
    EXPECT_FLOAT_EQ(bar.bounds().width(), 300.0f);
    EXPECT_FLOAT_EQ(bar.bounds().height(), 24.0f);

    builder.setParent(&bar);
    // The last three arguments arrive as minimum width, maximum width and weight. A maximum of 0
    // is kept as given, even though it is below the minimum.
    gui::FlexibleControl& space = builder.addFlexibleControl(40, 20, 0, 2);
    EXPECT_EQ(space.parent.get(), &bar);
    EXPECT_FLOAT_EQ(space.bounds().height(), 24.0f) << "as high as its parent";
    EXPECT_FLOAT_EQ(space.minimumWidth.get(), 20.0f);
    EXPECT_FLOAT_EQ(space.maximumWidth.get(), 0.0f);
    EXPECT_FLOAT_EQ(space.weight.get(), 2.0f);
    // Back to the root, so that the controls below are not placed inside the bar.
    builder.setParent(nullptr);

    auto* style = new gui::Button::Style(*ui);
    gui::PopupButton& popup = builder.addPopupButton(50, 60, style, 2);
    EXPECT_EQ(popup.forwardTargets().size(), 2u);
    EXPECT_EQ(popup.hitThreshold.get(), 128) << "placed as a button";
    EXPECT_FLOAT_EQ(popup.appliedFrame().top, 60.0f);

    gui::ImageSelectButton& modes = builder.addImageSelectButton(0, 0, style, plugin->mode);
    // The range comes from the parameter, so the selector cannot offer a choice that the parameter
    // does not have.
    EXPECT_EQ(modes.minimum.get(), static_cast<int>(plugin->mode.minimum()));
    EXPECT_EQ(modes.maximum.get(), static_cast<int>(plugin->mode.maximum()));

    // A picture of known size, from which the toggle's size is expected to follow.
    gui::test::PngPlan plan;
    plan.width = 30;
    plan.height = 12;
    plan.samples.assign(30 * 12 * 4, 255);
    setEmbeddedFile("BuilderToggle.png", gui::test::encodePng(plan));
    gui::ToggleButton& toggle =
        builder.addToggleButton(5, 6, "BuilderToggle.png", "", "", "BuilderToggle.png", "BuilderToggle.png");
    // No style is passed in for the toggle: the builder makes one from the file names, apart from
    // the one shared by the buttons above.
    EXPECT_NE(&toggle.style(), style) << "a style of its own";
    EXPECT_FLOAT_EQ(toggle.bounds().width(), 30.0f) << "the size of its style's normal image";
    EXPECT_FLOAT_EQ(toggle.bounds().height(), 12.0f);
    removeEmbeddedFile("BuilderToggle.png");
}

TEST_F(GenericPluginInterfaceTest, aPopupButtonStandsForItsShownItemInTheValuePopupAndIsHeldOpenWhileTyped) {
    InterfaceBuilder& builder = window->builder();
    auto* style = new gui::Button::Style(*ui);
    gui::PopupButton& button = builder.addPopupButton(200, 100, style, 1);
    button.setSize(60, 20);
    auto* knobStyle = new gui::Knob::Style(*ui);
    gui::Knob& item = builder.addKnob(200, 130, *knobStyle);
    item.setSize(40, 40);
    window->bindControl(0, &item);
    // Connects the button's single place to the gain knob, which is what the value pop-up and the
    // context menu then refer to.
    button.setForwardTarget(0, &item, {});
    window->attachValueControl(button);
    ParameterValueDisplay& popup = window->valueDisplay();

    button.mouseEnteredEvent.fire(&button);
    ASSERT_EQ(popup.lines.size(), 1u) << "the first item stands for the button when none is chosen";
    EXPECT_EQ(popup.currentPopup, &button);
    EXPECT_EQ(popup.line(0).text.get(), "Gain");
    EXPECT_EQ(popup.opacity.get(), 0) << "an item shows the pop-up only while it is typed into";

    host->calls.clear();
    button.rightClickedEvent.fire(&button);
    ASSERT_EQ(host->calls.size(), 1u);
    // Checks the start of the call alone: the index must be that of the item's parameter, while
    // the point is left open.
    EXPECT_EQ(host->calls.front().rfind("menu 0 at", 0), 0u) << host->calls.front();

    button.doubleClickedEvent.fire(&button);
    ASSERT_EQ(popup.editingLine(), 1);
    EXPECT_EQ(popup.opacity.get(), 255);
    EXPECT_EQ(button.holdCount(), 1) << "held open while its item is typed into";
    // The button ends at 120 and the knob at 130 + 40 = 170, so the pop-up has to clear the lower
    // of the two.
    EXPECT_GE(popup.appliedFrame().top, 170.0f) << "below the button and its item together";

    button.toggles.set(false); // popup buttons toggle by default, and a toggle keeps its look
    button.on.set(true);
    // The cast relies on the fake interface creating this editor type, whose text can be set
    // directly.
    auto* field = static_cast<gui::testing::FakeTextEditor*>(popup.editor());
    field->field = "3";
    field->commit();
    EXPECT_NEAR(plugin->gain.value(), 3.0f, 1e-4f);
    // Committing applies the value but leaves the field open. Ending the edit is what releases the
    // hold on the button.
    field->endEditing();
    EXPECT_EQ(popup.editingLine(), -1);
    EXPECT_EQ(button.holdCount(), 0);
    EXPECT_FALSE(button.on.get()) << "the pressed look goes unless the button toggles";
    EXPECT_FALSE(popup.active) << "the content is dropped when the pointer is elsewhere";
    EXPECT_EQ(popup.currentPopup, nullptr);
}

TEST_F(GenericPluginInterfaceTest, aRightClickOnABoundControlAsksTheHostOnceAtItsWindowPoint) {
    auto* style = new gui::Knob::Style(*ui);
    gui::Knob& knob = window->builder().addKnob(30, 40, *style);
    knob.setSize(20, 20);
    window->bindControl(2, &knob);
    // Binding null takes the control away from the parameter again.
    window->bindControl(2, nullptr);
    window->bindControl(2, &knob); // bound again: still one handler
    host->calls.clear();
    knob.rightClickedEvent.fire(&knob);
    // A handler left over from the first binding would put the same entry in the list twice.
    EXPECT_EQ(host->calls, std::vector<std::string>{"menu 2 at 30,40"});
}

TEST_F(GenericPluginInterfaceTest, theValuePopupFollowsTheHoveredControlAndTypesAValueAsOneUndoableEdit) {
    auto* style = new gui::Knob::Style(*ui);
    gui::Knob& knob = window->builder().addKnob(100, 100, *style);
    knob.setSize(40, 40);
    window->bindControl(0, &knob);
    ParameterValueDisplay& popup = window->valueDisplay();
    knob.mouseEnteredEvent.fire(&knob);
    ASSERT_TRUE(popup.active);
    ASSERT_EQ(popup.lines.size(), 1u);
    // The lines list holds one entry per parameter, while the line count also includes the title.
    EXPECT_EQ(popup.lineCount.get(), 2) << "one parameter: the title and its value";
    EXPECT_EQ(popup.line(0).text.get(), "Gain");
    EXPECT_EQ(popup.line(1).text.get(), plugin->gain.displayText(plugin->gain.value()));
    EXPECT_EQ(popup.opacity.get(), 255);
    // The knob ends at 140, and the pop-up keeps a gap of 4.
    EXPECT_GE(popup.appliedFrame().top, 144.0f) << "below the knob";

    const std::int32_t steps = plugin->undoHistory()->undoCount;
    const float before = plugin->gain.value();
    knob.doubleClickedEvent.fire(&knob);
    ASSERT_EQ(popup.editingLine(), 1);
    ASSERT_NE(popup.editor(), nullptr);
    // Cleared before the bad text, so the check for an empty list covers the failed commit as
    // well.
    host->calls.clear();
    auto* field = static_cast<gui::testing::FakeTextEditor*>(popup.editor());
    field->field = "not a number";
    field->commit();
    EXPECT_FALSE(popup.editor()->accepted.get()) << "marked invalid";
    EXPECT_EQ(plugin->gain.value(), before) << "a text that does not parse changes nothing";
    EXPECT_TRUE(host->calls.empty());
    // The field stays open after the rejected text, so a corrected value can be committed in the
    // same edit.
    field->field = "6";
    field->commit();
    EXPECT_NEAR(plugin->gain.value(), 6.0f, 1e-4f);
    // A typed value takes the same path as a drag, begin, value and end, and that is why it
    // becomes a single undo step.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"begin 0", "value 0", "end 0"}));
    EXPECT_EQ(plugin->undoHistory()->undoCount, steps + 1) << "one undo step";
}

/** A window with the help-hint label a maker-level window places. */
class HintWindow : public GenericPluginInterface {
public:
    using GenericPluginInterface::GenericPluginInterface;
    gui::MultiLabel* helpHintLabel() const override { return label; }
    // Null until a test places a label, so the window is constructed without one.
    gui::MultiLabel* label = nullptr;
};

TEST_F(GenericPluginInterfaceTest, helpHintsShowByTheSettingTheFlagsAndMidiLearnAndADismissableOneGoesOnAClick) {
    // The fixture's window is closed first, because this test needs a window of the derived type
    // on the same core.
    window.reset();
    auto made = std::make_unique<FakeInterface>();
    ui = made.get();
    auto* root = new gui::RootControl(*ui);
    root->setFrame(0, 0, 900, 540);
    auto hints = std::make_unique<HintWindow>(std::move(made), *plugin, host.get());
    auto* label = new gui::MultiLabel(*ui, 5);
    label->parent.set(root);
    hints->label = label;
    GenericPlugin::SharedSettings& settings = *GenericPlugin::sharedSettings();

    settings.showInteractiveHelp.set(false);
    hints->showHelpHint("Gain of the output", 0);
    EXPECT_FALSE(label->visible.get()) << "interactive help is off";
    host->acceptsResize = false;
    // Another size than the one shown, so that applying it makes the host refuse a real change.
    plugin->settings()->layout.set(1);
    hints->applyInterfaceSize();
    EXPECT_TRUE(label->visible.get()) << "the refused resize is told even with help off";
    EXPECT_EQ(label->line(0).text.get(), GenericPluginInterface::kResizeRefusedText);
    // The threshold decides who gets a click: normally the hint lets it through to what lies
    // below, but one that can be dismissed has to catch it.
    EXPECT_EQ(label->hitThreshold.get(), GenericPluginInterface::kHintTakesClicks);
    EXPECT_FALSE(ui->toolTipsEnabled) << "hovering does not replace a dismissable hint";
    // The click undoes all three effects at once: the label hides, clicks pass through it again
    // and tool tips come back.
    label->clickedEvent.fire(label);
    EXPECT_FALSE(label->visible.get());
    EXPECT_EQ(label->hitThreshold.get(), GenericPluginInterface::kHintPassesClicks);
    EXPECT_TRUE(ui->toolTipsEnabled);

    settings.showInteractiveHelp.set(true);
    // Added after the label and therefore drawn above it, until showing a hint moves the label to
    // the end of the list.
    auto* later = new gui::Control(*ui);
    later->parent.set(root);
    hints->showHelpHint("Gain of the output", 0);
    EXPECT_TRUE(label->visible.get());
    EXPECT_EQ(root->children().back(), label) << "raised above its siblings";
    hints->midiLearnActive.set(true);
    EXPECT_FALSE(label->visible.get()) << "MIDI learn clears the hint";
    hints->showHelpHint("Gain of the output", 1);
    EXPECT_FALSE(label->visible.get()) << "and shows none while it runs";
    hints->midiLearnActive.set(false);

    settings.showWelcomeHint.set(true);
    // The welcome waits until a dialog has closed. It is shown once, and the setting is cleared so
    // that it does not come back.
    hints->handleEvent(GenericPluginInterface::kDialogClosed, 0);
    EXPECT_FALSE(settings.showWelcomeHint.get()) << "the welcome shows once";
    EXPECT_EQ(ui->toolTipText(), GenericPluginInterface::kWelcomeText);
    hints.reset();
}

/** The shell's opener replaced by a probe that writes its arguments into a file. */
class ShellOpening : public GenericPluginInterfaceTest {
protected:
    void SetUp() override {
        GenericPluginInterfaceTest::SetUp();
        // The opener is a program named by the build, so the tests see what would be opened
        // without starting a browser or a viewer.
        setShellOpener(SHELL_OPEN_PROBE);
    }
    void TearDown() override {
        // The override and the environment variable both belong to the whole process, so they are
        // undone before the fixture goes.
        setShellOpener("");
        unsetenv("SHELL_OPEN_PROBE_FILE");
        GenericPluginInterfaceTest::TearDown();
    }
    /** Runs a command -1 or -2 with the probe writing to its own file; the arguments the probe got. */
    std::filesystem::path probeFor(const std::string& name) {
        // A file for each case, so that a launch can be traced to the command that caused it.
        const std::filesystem::path file = settingsRoot.path() / ("opened-" + name);
        // The probe is a separate process that inherits the environment, so the variable must be
        // set before the command runs.
        setenv("SHELL_OPEN_PROBE_FILE", file.c_str(), 1);
        return file;
    }
    // The probe runs on its own, so its file may appear some time after the command. If it does
    // not come within the limit, the result is an empty string and the comparison fails.
    static std::string waitFor(const std::filesystem::path& file) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
        while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void setHelpFile(const std::string& path) {
        // Written to the machine's settings under the product's key. These too lie below the
        // fixture's temporary root.
        std::optional<platform::SettingsKey> key =
            platform::SettingsKey::create(platform::Hive::machine, VersionInfo::shared()->registryKey());
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->writeText("HelpFileName", path));
    }
};

// A command, what it is asked to open and whether the opener may be started for it.
struct OpenCase {
    std::int32_t command;
    const char* target; // a web address, or a help file below the test folder ("" none, "/" the folder)
    bool opens;
    const char* catches;
};
// The refused cases come before the ones that open. Waiting for the later launches thus gives a
// wrongly started earlier one time to leave its file.
constexpr OpenCase kOpenCases[] = {
    {GenericPluginInterface::kOpenWebAddress, "file:///etc/passwd", false, "only http(s) addresses"},
    {GenericPluginInterface::kOpenWebAddress, "javascript:alert(1)", false, "no other scheme"},
    {GenericPluginInterface::kOpenWebAddress, "", false, "no address"},
    {GenericPluginInterface::kOpenHelpFile, "", false, "no help file named"},
    {GenericPluginInterface::kOpenHelpFile, "/", false, "a folder is not a help file"},
    {GenericPluginInterface::kOpenHelpFile, "missing.pdf", false, "a file that is not there"},
    {GenericPluginInterface::kOpenHelpFile, "Manual.pdf", true, "an existing help file opens"},
    {GenericPluginInterface::kOpenWebAddress, "https://www.dravenlit.com/support/", true, "a web page opens"},
};

TEST_F(ShellOpening, opensOnlyAnExistingHelpFileAndWebAddresses) {
    std::ofstream(settingsRoot.path() / "Manual.pdf") << "manual";
    std::vector<std::filesystem::path> refused;
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.catches);
        // The case's position in the table, found from its address, names the probe file. This
        // needs the loop variable to be a reference into the table and not a copy.
        const std::filesystem::path probe = probeFor(std::to_string(&c - kOpenCases));
        std::string expected = c.target;
        if (c.command == GenericPluginInterface::kOpenHelpFile) {
            // "/" becomes the test folder itself, an empty name stays empty, and anything else is
            // taken as a file inside that folder.
            expected = std::string(c.target) == "/" ? settingsRoot.path().string()
                       : expected.empty()           ? std::string{}
                                                    : (settingsRoot.path() / c.target).string();
            setHelpFile(expected);
        } else {
            // A web address is handed over in this field, so it has to be set before the command
            // that reads it is posted.
            window->pendingWebAddress = expected;
        }
        window->postCommand(c.command, 0);
        // Posting only queues the command: it is carried out here, on the timer queue.
        ui->processQueue(Queue::timer);
        // For a launch, the whole content is compared: one argument followed by the zero byte that
        // the probe puts after it. Refused cases are just noted, as a missing file proves nothing
        // this early.
        if (c.opens)
            EXPECT_EQ(waitFor(probe), expected + '\0');
        else
            refused.push_back(probe);
    }
    // The openings above have finished: one refused by mistake would have been spawned before them.
    for (const std::filesystem::path& probe : refused) EXPECT_FALSE(std::filesystem::exists(probe)) << probe;
}

} // namespace
