/*
 * Drives a plug-in's undo history, its A/B comparison and the state lists that store and restore
 * its values, and checks the parameters, the step counts and the notifications that result. A test
 * changes parameters first and then reports the end of the edit, which is when the history records
 * a step. Opening the interface comes before that where a test needs a starting state, because it
 * stores the first history entry and fills both comparison slots. The recording adapter and
 * interface collect what the plug-in reports to the host and to its window. Tests driven by a
 * table rebuild the whole fixture for each case.
 */
#include "dravenlit/plugin/StateHistory.h"

#include "dravenlit/plugin/tests/TestPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Call = RecordingAdapter::Call;
using Event = RecordingInterface::Event;

constexpr std::int32_t kRestored = GenericPluginListener::kStateRestored;
constexpr std::int32_t kPresetChangedNote = GenericPluginListener::kPresetChanged;

/** One instance with a recording host adapter and interface; the first of the process, so its history is
    fresh. */
class StateHistoryTest : public ::testing::Test {
public:
    // The adapter and window are attached after the plug-in is created, so they record nothing
    // from its creation. The plug-in gets raw pointers, and the fixture keeps the ownership.
    void SetUp() override {
        ASSERT_TRUE(GenericPlugin::instanceList().empty());
        adapter = std::make_unique<RecordingAdapter>();
        window = std::make_unique<RecordingInterface>();
        plugin = TestPlugin::create(1);
        plugin->setAdapter(adapter.get());
        plugin->setInterface(window.get());
    }
    // The window is detached while the plug-in still exists, and the plug-in goes before the two
    // objects it points to. The next SetUp replaces those only once the plug-in is gone.
    void TearDown() override {
        plugin->setInterface(nullptr);
        plugin.reset();
        EXPECT_TRUE(GenericPlugin::instanceList().empty());
    }

    // Looked up on each call and not kept, because the table tests replace the plug-in and a
    // stored reference would dangle.
    GenericPlugin::UndoHistory& history() { return *plugin->undoHistory(); }
    GenericPlugin::CompareStates& compare() { return *plugin->compareStates(); }
    /** What the interface does when a drag of the gain knob ends. */
    void editGain(float value) {
        // Setting the value alone records no undo step; editEnded compares and stores. Several
        // parameters set before one editEnded thus share a single step.
        plugin->gain.setValue(value, 0);
        history().editEnded();
    }
    /** The first interface of the core opens. */
    void openInterface() {
        history().interfaceOpened();
        compare().interfaceOpened();
    }
    std::int32_t eventCount(std::int32_t code) const {
        // Both iterators must come from the same vector, so the list is fetched once.
        const std::vector<Event> events = window->events();
        return static_cast<std::int32_t>(
            std::count_if(events.begin(), events.end(), [code](const Event& e) { return e.code == code; }));
    }
    std::int32_t callCount(const Call& wanted) const {
        const std::vector<Call> calls = adapter->calls();
        // Compares whole calls, so the name and the arguments must all match.
        return static_cast<std::int32_t>(std::count(calls.begin(), calls.end(), wanted));
    }

    // Made again with the plug-in, so a case of a table starts with nothing recorded.
    std::unique_ptr<RecordingAdapter> adapter;
    std::unique_ptr<RecordingInterface> window;
    // Declared last and so destroyed first, while the adapter and window it points to still exist.
    std::unique_ptr<TestPlugin> plugin;
};

// Gives successive edits different gains, since an edit that changes nothing is not stored. Edit 1
// gives -14.8, edit 51 gives -4.8 and edit 150 gives 15.
float gainOfEdit(int edit) {
    return -15.0f + 0.2f * static_cast<float>(edit);
}

TEST_F(StateHistoryTest, undoAfterMoreEditsThanTheHistoryHoldsStopsAtTheOldestKeptState) {
    openInterface();
    constexpr int kEdits = 150;
    for (int edit = 1; edit <= kEdits; ++edit)
        editGain(gainOfEdit(edit));
    // The initial state and 150 edits make 151 states, of which 100 fit. One of them is the
    // current state, which leaves 99 to step back to.
    ASSERT_EQ(history().undoCount, GenericPlugin::UndoHistory::kEntryCount - 1);

    for (int step = 0; step < GenericPlugin::UndoHistory::kEntryCount - 1; ++step)
        history().undo();
    // The ring holds the newest 100 states; the oldest of them is the state after edit 51.
    EXPECT_FLOAT_EQ(plugin->gain.value(), gainOfEdit(kEdits - 99));
    EXPECT_EQ(history().undoCount, 0);

    // The gain alone would not reveal a restore of the same entry, so the restore notifications
    // are counted as well.
    const std::int32_t restoredBefore = eventCount(kRestored);
    history().undo();
    EXPECT_FLOAT_EQ(plugin->gain.value(), gainOfEdit(kEdits - 99))
        << "the 100th undo must not wrap to the newest";
    EXPECT_EQ(eventCount(kRestored), restoredBefore);

    // The refused undo must not have moved the position: 99 redos from edit 51 have to land
    // exactly on edit 150.
    for (int step = 0; step < GenericPlugin::UndoHistory::kEntryCount - 1; ++step)
        history().redo();
    EXPECT_FLOAT_EQ(plugin->gain.value(), gainOfEdit(kEdits));
    EXPECT_EQ(history().redoCount, 0);
    history().redo();
    EXPECT_FLOAT_EQ(plugin->gain.value(), gainOfEdit(kEdits)) << "nothing is left to redo";
}

// The counts are the steps available in each direction from the current state. With entries 0, 3
// and 5, one undo stands on 3 with one step either way.
TEST_F(StateHistoryTest, undoAndRedoStepThroughTheEdits) {
    struct Case {
        const char* catches;
        bool opened;
        std::function<void(StateHistoryTest&)> act;
        float gain;
        std::int32_t undoCount;
        std::int32_t redoCount;
    };
    const std::vector<Case> cases = {
        {"undo with nothing to undo does nothing", true, [](StateHistoryTest& t) { t.history().undo(); },
         0.0f, 0, 0},
        {"undo goes back one edit", true,
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             t.editGain(5.0f);
             t.history().undo();
         },
         3.0f, 1, 1},
        {"undo to the state before the first edit", true,
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             t.history().undo();
         },
         0.0f, 0, 1},
        {"redo after undo returns the edit", true,
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             t.editGain(5.0f);
             t.history().undo();
             t.history().redo();
         },
         5.0f, 2, 0},
        {"a new edit drops what was left to redo", true,
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             t.editGain(5.0f);
             t.history().undo();
             // The entries are 0, 3 and 5 with 3 current, so 7 takes the place of 5. The redo that
             // follows finds nothing, and two undo steps remain.
             t.editGain(7.0f);
             t.history().redo();
         },
         7.0f, 2, 0},
        {"an edit that changed nothing stores nothing", true,
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             // The second end of edit finds the values already stored, so the undo count stays at
             // 1.
             t.editGain(3.0f);
         },
         3.0f, 1, 0},
        {"without an opened interface the state before the first edit was never stored: undo keeps the "
         "values",
         false,
         [](StateHistoryTest& t) {
             // The edit still counts as a step, so undo moves the counts to 0 and 1, but the entry
             // it arrives at holds no values and the gain stays at 3.
             t.editGain(3.0f);
             t.history().undo();
         },
         3.0f, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The old plug-in has to go first, because SetUp insists on an empty instance list. The
        // framework's own SetUp and TearDown still pair up around the loop.
        TearDown();
        SetUp();
        if (c.opened) openInterface();
        c.act(*this);
        EXPECT_FLOAT_EQ(plugin->gain.value(), c.gain);
        EXPECT_EQ(history().undoCount, c.undoCount);
        EXPECT_EQ(history().redoCount, c.redoCount);
        EXPECT_FLOAT_EQ(plugin->mix.value(), 1.0f) << "parameters nobody edited keep their values";
    }
}

TEST_F(StateHistoryTest, theInitialStateIsStoredOnceWhenTheFirstInterfaceOpens) {
    // Set before the interface opens, so the initial entry holds 2 and not the default of 0.
    plugin->gain.setValue(2.0f, 0);
    history().interfaceOpened();
    editGain(4.0f);
    // Left without an end of edit, so this value is in no entry. Had the second opening stored it,
    // the undo below would return 4 instead of 2.
    plugin->gain.setValue(6.0f, 0);
    history().interfaceOpened(); // a later interface: the history is not untouched any more
    history().undo();
    EXPECT_FLOAT_EQ(plugin->gain.value(), 2.0f);
    EXPECT_EQ(history().storedStates().entry(0).description, "Initial state");
}

TEST_F(StateHistoryTest, switchingAToBAndBackRestoresEachSlotAndAddsAnUndoStepEach) {
    // Both slots now hold gain 0, mix 1 and drive 2, the values that B shows after the first
    // switch.
    openInterface();
    // Not ended separately: the edit of the gain on the next line records both changes as one
    // step.
    plugin->mix.setValue(0.5f, 0);
    editGain(3.0f);
    const std::int32_t undoBefore = history().undoCount;

    compare().toggle();
    EXPECT_EQ(compare().current, 1);
    EXPECT_FLOAT_EQ(plugin->gain.value(), 0.0f) << "B still holds the state the interface opened with";
    EXPECT_FLOAT_EQ(plugin->mix.value(), 1.0f);
    // Drive and gain change together under one end of edit, so B's edit adds one step and not two.
    plugin->drive.setValue(8.0f, 0);
    plugin->gain.setValue(-6.0f, 0);
    history().editEnded();

    compare().toggle();
    EXPECT_EQ(compare().current, 0);
    EXPECT_FLOAT_EQ(plugin->gain.value(), 3.0f);
    EXPECT_FLOAT_EQ(plugin->mix.value(), 0.5f);
    EXPECT_FLOAT_EQ(plugin->drive.value(), 2.0f);
    EXPECT_EQ(history().undoCount, undoBefore + 3) << "two switches and B's edit";

    // The latest step is the switch from B to A, so undoing it brings back B's edited values
    // together with the slot they belonged to.
    history().undo();
    EXPECT_EQ(compare().current, 1) << "undo goes back into B, and selects it";
    EXPECT_FLOAT_EQ(plugin->gain.value(), -6.0f);
    EXPECT_FLOAT_EQ(plugin->drive.value(), 8.0f);
    compare().toggle();
    EXPECT_FLOAT_EQ(plugin->gain.value(), 3.0f) << "A was kept while undo moved into B";
}

// Without the copy, B would still hold the gain of 0 from the opening and the first switch would
// show it. The second switch checks that A itself was left as it was.
TEST_F(StateHistoryTest, copyMakesBothSlotsEqual) {
    openInterface();
    editGain(3.0f);
    compare().copyToOther();
    compare().toggle();
    EXPECT_FLOAT_EQ(plugin->gain.value(), 3.0f);
    compare().toggle();
    EXPECT_FLOAT_EQ(plugin->gain.value(), 3.0f);
}

// The interface is never opened, so B is empty. The selection moves all the same, but there are no
// values to apply.
TEST_F(StateHistoryTest, switchingToASlotNeverStoredKeepsTheValues) {
    plugin->gain.setValue(3.0f, 0);
    compare().toggle();
    EXPECT_EQ(compare().current, 1);
    EXPECT_FLOAT_EQ(plugin->gain.value(), 3.0f);
}

// The mark tells whether the two slots differ. It has to follow undo and redo too, because these
// move the current slot and leave the other alone.
TEST_F(StateHistoryTest, theModifiedMarkFollowsEditsStepsAndCopies) {
    struct Case {
        const char* catches;
        std::function<void(StateHistoryTest&)> act;
        bool modified;
    };
    const std::vector<Case> cases = {
        {"opening the interface leaves both slots equal", [](StateHistoryTest&) {}, false},
        {"an edit", [](StateHistoryTest& t) { t.editGain(3.0f); }, true},
        {"an edit that changed nothing", [](StateHistoryTest& t) { t.history().editEnded(); }, false},
        {"a copy after an edit",
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             t.compare().copyToOther();
         },
         false},
        {"an undo after the copy",
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             t.compare().copyToOther();
             // The copy left 3 in both slots; the undo takes the current one back to 0, so they
             // differ again.
             t.history().undo();
         },
         true},
        {"a redo after the copy",
         [](StateHistoryTest& t) {
             t.editGain(3.0f);
             t.history().undo();
             // Copies the undone state, so the other slot holds 0 when the redo brings the current
             // one back to 3.
             t.compare().copyToOther();
             t.history().redo();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        TearDown();
        SetUp();
        openInterface();
        c.act(*this);
        EXPECT_EQ(compare().modified, c.modified);
    }
}

TEST_F(StateHistoryTest, restoreTellsOfAPresetChangeOnlyWhenThePathDiffers) {
    struct Case {
        const char* catches;
        std::string pathAfterStore;
        bool presetChanged;
    };
    const std::vector<Case> cases = {
        {"the same preset file", "C:\\Presets\\Warm.dqp", false},
        {"another preset file since the store", "C:\\Presets\\Cold.dqp", true},
        {"no preset file since the store", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        TearDown();
        SetUp();
        // Taken after SetUp, since the reference belongs to the plug-in made for this case.
        PresetState& preset = plugin->presetState();
        preset.name.set("Warm");
        preset.path.set("C:\\Presets\\Warm.dqp");
        preset.modified.set(false);
        plugin->interfaceState = "view 1";
        // A list of its own, apart from the plug-in's undo history. It refers to this case's
        // plug-in and ends with the loop body, before the next TearDown destroys that plug-in.
        GenericPlugin::StateList states(*plugin, 2);
        states.store(1, "stored", 0);

        plugin->gain.setValue(9.0f, 0);
        // The name differs in all the cases, even where the path stays the same, which shows that
        // the path alone decides whether a preset change is reported. The name is restored either
        // way.
        preset.name.set("Other");
        preset.path.set(c.pathAfterStore);
        plugin->interfaceState = "view 2";
        // The recorders already hold whatever the setup above caused, so the checks compare
        // differences and not totals.
        const std::int32_t restoredBefore = eventCount(kRestored);
        const std::int32_t presetEventsBefore = eventCount(kPresetChangedNote);
        const std::int32_t presetCallsBefore = callCount({"presetNameChanged", 0});
        // The index -1 stands for all parameters at once, in place of a call for each restored
        // value.
        const std::int32_t allChangedBefore = callCount({"parameterChanged", -1, true});

        states.restore(1);
        EXPECT_FLOAT_EQ(plugin->gain.value(), 0.0f);
        EXPECT_EQ(preset.name.get(), "Warm");
        EXPECT_EQ(preset.path.get(), "C:\\Presets\\Warm.dqp");
        EXPECT_FALSE(preset.modified.get()) << "the entry's mark wins over the one the restored values set";
        EXPECT_EQ(plugin->interfaceState, "view 1");
        EXPECT_EQ(eventCount(kRestored), restoredBefore + 1);
        EXPECT_EQ(eventCount(kPresetChangedNote), presetEventsBefore + (c.presetChanged ? 1 : 0));
        EXPECT_EQ(callCount({"presetNameChanged", 0}), presetCallsBefore + (c.presetChanged ? 1 : 0));
        EXPECT_EQ(callCount({"parameterChanged", -1, true}), allChangedBefore + 1)
            << "the host hears of one change of all";
    }
}

// Index 1 is inside the list but empty, -1 lies before it and 2 is one past its end. Entry 0 is
// filled on purpose: falling back to it would reset the gain from 4 to 0.
TEST_F(StateHistoryTest, restoringAnEntryNeverStoredChangesNothing) {
    GenericPlugin::StateList states(*plugin, 2);
    states.store(0, "stored", 0);
    plugin->gain.setValue(4.0f, 0);
    plugin->interfaceState = "view";
    // Counts events of all kinds, so a restore that changed no value but still notified the window
    // would fail as well.
    const std::size_t eventsBefore = window->events().size();
    for (const std::int32_t index : {1, -1, 2}) {
        SCOPED_TRACE(index);
        states.restore(index);
        EXPECT_FLOAT_EQ(plugin->gain.value(), 4.0f);
        EXPECT_FLOAT_EQ(plugin->mix.value(), 1.0f);
        EXPECT_EQ(plugin->interfaceState, "view");
        EXPECT_EQ(window->events().size(), eventsBefore);
    }
}

} // namespace
