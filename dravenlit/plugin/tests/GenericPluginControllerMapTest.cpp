/*
 * Checks how the controller map shared by the cores of a process is loaded, replaced, saved and
 * learned into. The first core to be created takes a user file from the data folder, or else the
 * embedded record, or else an empty map, and the last one to go writes the map back. So the tests
 * put files and embedded data in place before they create a core, and read the saved file only
 * after the last core is gone. The final test wires a processor, an adapter and an interface
 * together and follows a learned controller from the processor's message to the core's map and
 * back to the processor's own copy.
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/tests/TestFiles.h"
#include "dravenlit/plugin/tests/TestPlugin.h"

#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The same name serves the user's file in the data folder and the embedded built-in map; only the
// place tells them apart.
constexpr const char* kMapFile = "MidiControllerMap.dqm";
constexpr std::int32_t kNoTarget = ControllerMapping::kNoTarget;
constexpr std::int32_t kInterfaceTarget = ControllerMapping::kInterfaceTarget;

/** The last core of every test saves the controller map into the data folder: each test of the program gets
    a data folder of its own, not yet made, so that none writes into the user's home or reads what an earlier
    test saved. */
class DataHomePerTest : public testing::EmptyTestEventListener {
    // Runs before the fixture is constructed, so the variable already points to the new folder
    // when SetUp creates a core.
    void OnTestStart(const testing::TestInfo& test) override {
        const char* old = std::getenv("XDG_DATA_HOME");
        previous = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        // The process id keeps runs at the same time apart, and suite and test name keep the tests
        // of one run apart.
        root = std::filesystem::temp_directory_path() / ("dravenlit_data-" + std::to_string(::getpid()) +
                                                         "-" + test.test_suite_name() + "." + test.name());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    }
    // Runs after the fixture is destroyed, when the last core of the test has already written its
    // map, so nothing is saved into the folder once it is removed.
    void OnTestEnd(const testing::TestInfo&) override {
        // A variable that was not set must be unset again: an empty value would not be the same
        // state for code that reads it.
        if (previous)
            ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root;
    // Empty when the variable was not set before the test, which differs from a variable set to an
    // empty string.
    std::optional<std::string> previous;
};

// The initializer of this constant runs before main, so the listener is in place before the first
// test starts. Append takes ownership of the listener, which is why nothing deletes it here.
const bool isDataHomePerTestAppended = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DataHomePerTest);
    return true;
}();

using Assignments = std::vector<std::pair<int, std::int32_t>>;
using TargetList = std::vector<std::int32_t>;

// Copies the map into a list indexed by controller number, so that a comparison also catches a
// change to a controller the test did not name.
TargetList targetListOf(const ControllerMapping& map) {
    TargetList targets;
    for (int c = 0; c < ControllerMapping::kControllerCount; ++c)
        targets.push_back(map.targetOf(c));
    return targets;
}

// Starts with no controller assigned and then sets the given ones; of two pairs for one controller
// the later wins. Controllers must lie from 0 to kControllerCount - 1, since they index the list
// directly.
TargetList targetsWith(const Assignments& assignments) {
    TargetList targets(ControllerMapping::kControllerCount, kNoTarget);
    for (const auto& [controller, id] : assignments)
        targets[static_cast<std::size_t>(controller)] = id;
    return targets;
}

// Builds the bytes of a map file. A tag other than the default gives a file of the same layout
// that claims to be of another kind.
std::string record(const Assignments& assignments, const std::string& tag = "DQCM") {
    return testfiles::controllerMapBytes(targetsWith(assignments), tag);
}

using testfiles::readFile;
using testfiles::writeFile;

/** Every test starts without instances, without an embedded map and without the product's data folder, so
    its first core is the first of the process and finds no user map. */
class GenericPluginControllerMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A core left over from an earlier test would keep its map alive, and the test's own core
        // would then load nothing. A fatal failure here also skips the test body.
        ASSERT_TRUE(GenericPlugin::instanceList().empty());
        // The product information comes with the first core of the process.
        if (VersionInfo::shared() == nullptr) TestPlugin::create(1);
        // The temporary core made above is destroyed at the end of its statement and may save a
        // map as the last one, so the folder is removed after it, not before.
        std::string folder = systemPathOf(VersionInfo::shared()->dataFolder());
        // With a trailing slash, parent_path() of "/a/b/" gives "/a/b", the folder itself, and not
        // "/a", which a test below relies on. The size check leaves a lone "/" as it is.
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        dataFolder = folder;
        std::error_code ignored;
        std::filesystem::remove_all(dataFolder, ignored);
        // Embedded files belong to the process, not to a core, so they are removed both before and
        // after a test.
        removeEmbeddedFile(kMapFile);
    }
    // The cores are locals of the test body and are destroyed before this runs, so an entry still
    // in the list is a leak.
    void TearDown() override {
        removeEmbeddedFile(kMapFile);
        EXPECT_TRUE(GenericPlugin::instanceList().empty());
    }

    std::filesystem::path mapFile() const { return dataFolder / kMapFile; }

    std::filesystem::path dataFolder;
};

} // namespace

TEST_F(GenericPluginControllerMapTest, savesTheMapWithTheLastCoreAndTheNextFirstCoreLoadsIt) {
    auto first = TestPlugin::create(1);
    auto second = TestPlugin::create(1);
    ControllerMapping* map = GenericPlugin::controllerMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->assign(3, 5));
    ASSERT_TRUE(map->assign(64, kInterfaceTarget + 2));
    // Copied now because the map is not looked at again through this pointer once the last core is
    // gone.
    const TargetList saved = targetListOf(*map);

    first.reset();
    EXPECT_FALSE(std::filesystem::exists(mapFile())) << "only the last core saves";
    // A longer file of that name must not leave a tail behind the new record.
    writeFile(mapFile(), record({}) + std::string(80, 'x'));
    second.reset();

    // The file put there held 600 bytes, a record of 520 and 80 of filler. Being equal to a record
    // alone shows that the old length was cut off.
    EXPECT_EQ(readFile(mapFile()), record({{3, 5}, {64, kInterfaceTarget + 2}}));
    auto next = TestPlugin::create(1);
    EXPECT_EQ(targetListOf(*GenericPlugin::controllerMap()), saved);

    // The core loaded its map when it was created, so removing the folder now affects only the
    // save. The map has not changed since loading and is still written.
    std::filesystem::remove_all(dataFolder);
    next.reset();
    EXPECT_EQ(std::filesystem::file_size(mapFile()), 520u) << "a missing data folder is made, then written";
}

TEST_F(GenericPluginControllerMapTest, aUserMapThatCannotBeTakenLeavesTheBuiltInOne) {
    // Leaves controller 9 free, which the refused files below assign, so a single entry taken from
    // such a file would show.
    const Assignments builtIn = {{1, 2}, {7, kInterfaceTarget}};
    const struct {
        std::optional<std::string> file;
        const char* catches;
    } cases[] = {
        {std::nullopt, "no user map"},
        {record({{9, 4}}, "DQPR"), "a file of another kind"},
        {record({{9, 4}}).substr(0, 200), "a map cut short maps nothing to parameter 0"},
        {record({{9, 6}}), "a parameter the product does not have"},
        {record({{9, -2}}), "an id below -1"},
    };
    // Each turn is a full life of the shared map: its core is the first one when created and the
    // last one when reset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        std::error_code ignored;
        // The core of the turn before saved its changed map here. Removing it keeps the cases
        // independent of their order, above all the one that needs no file.
        std::filesystem::remove(mapFile(), ignored);
        if (c.file) writeFile(mapFile(), *c.file);
        setEmbeddedFile(kMapFile, record(builtIn));

        auto plugin = TestPlugin::create(1);
        ControllerMapping& map = *GenericPlugin::controllerMap();
        EXPECT_EQ(targetListOf(map), targetsWith(builtIn));
        // Makes the map differ from the built-in one, so that a failed load which fell back to the
        // built-in map or emptied this one would be noticed.
        map.assign(20, 3);
        EXPECT_FALSE(plugin->loadControllerMap());
        EXPECT_EQ(targetListOf(map), targetsWith({{1, 2}, {7, kInterfaceTarget}, {20, 3}}))
            << "a refusal changes nothing";
        plugin.reset();
    }

    // The built-in map of the last turn is still embedded, so both sources are there and the
    // choice between them is tested.
    writeFile(mapFile(), record({{9, 5}, {10, 0x100003}}));
    auto plugin = TestPlugin::create(1);
    EXPECT_EQ(targetListOf(*GenericPlugin::controllerMap()), targetsWith({{9, 5}, {10, 0x100003}}))
        << "a good user map wins over the built-in one";
}

TEST_F(GenericPluginControllerMapTest, aRefusedUserMapFileIsSavedOverOnlyOnceTheMapChanges) {
    const std::string refused = record({{9, 6}}); // a parameter the product does not have
    setEmbeddedFile(kMapFile, record({{1, 2}}));
    writeFile(mapFile(), refused);
    // One statement holds a whole life: the core refuses the file, falls back to the embedded map
    // and, as the last core, leaves the file alone because that map was not changed.
    TestPlugin::create(1).reset();
    EXPECT_EQ(readFile(mapFile()), refused) << "the user's file outlives a process that could not take it";

    // The refused file is still there, so the map again starts as {1, 2} from the embedded data;
    // the assignment then makes it worth saving, and controller 9 is gone from the file.
    auto plugin = TestPlugin::create(1);
    GenericPlugin::controllerMap()->assign(20, 3);
    plugin.reset();
    EXPECT_EQ(readFile(mapFile()), record({{1, 2}, {20, 3}})) << "a map the user changed is saved";
}

TEST_F(GenericPluginControllerMapTest, readsTheBuiltInMapFromTheEmbeddedDataNotTheCurrentFolder) {
    const std::filesystem::path previousFolder = std::filesystem::current_path();
    // Lies beside the data folder and not in it, so the file cannot be found as a user map.
    const std::filesystem::path hostFolder = dataFolder.parent_path() / "host-folder";
    // This is a record that would be accepted, so an empty map below means that it was not read,
    // not that it was refused.
    writeFile(hostFolder / kMapFile, record({{40, 1}}));
    std::filesystem::current_path(hostFolder);
    // Restores the folder however the test ends. It is declared before the cores and so destroyed
    // after them, and it uses the form that does not throw because it runs in a destructor.
    struct BackToPreviousFolder {
        std::filesystem::path folder;
        ~BackToPreviousFolder() {
            std::error_code ignored;
            std::filesystem::current_path(folder, ignored);
        }
    } restore{previousFolder};

    {
        auto plugin = TestPlugin::create(1);
        EXPECT_EQ(targetListOf(*GenericPlugin::controllerMap()), targetsWith({}))
            << "without embedded data there is no built-in map, whatever the current folder holds";
    }
    // The core of the block above saved its empty map on leaving. As a valid user map it would win
    // over the embedded one set next.
    std::filesystem::remove(mapFile());
    setEmbeddedFile(kMapFile, record({{2, 3}, {127, 0}}));
    auto plugin = TestPlugin::create(1);
    ControllerMapping& map = *GenericPlugin::controllerMap();
    EXPECT_EQ(targetListOf(map), targetsWith({{2, 3}, {127, 0}}));

    // Loading with nothing embedded must clear the two assignments and not leave the map as it
    // was.
    removeEmbeddedFile(kMapFile);
    plugin->loadBuiltInControllerMap();
    EXPECT_EQ(targetListOf(map), targetsWith({})) << "the built-in map starts from an empty one";
}

namespace {

/** The host adapter's part of MIDI learn: processor messages go to the core's interface, and a changed
    process-wide map crosses to the processor as its record, as the plug-in adapter passes it. */
class LearningAdapter : public GenericPlugin::Adapter, public GenericPluginProcessor::ProcessorAdapter {
public:
    // Keeps references only, so the core and the processor must outlive the adapter.
    LearningAdapter(GenericPlugin& pluginCore, GenericPluginProcessor& audio)
        : core(pluginCore), processor(audio) {}

    // The processor has a map of its own. The whole map is written and read back, so an assignment
    // that was removed reaches the processor as well as one that was added.
    void controllerMapChanged() override {
        BinaryMemoryWriter writer;
        GenericPlugin::controllerMap()->write(writer);
        BinaryMemoryReader reader(writer.bytes());
        EXPECT_TRUE(processor.controllerMap()->read(reader));
    }
    // The processor's code travels as the data of a kProcessorMessage event; for a learned
    // controller it is the controller's number.
    void messageToInterface(std::int32_t code) override {
        core.sendInterfaceEvent(GenericPluginListener::kProcessorMessage, code);
    }
    void setupChanged() override {}
    void latencyChanged() override {}
    void midiToProcessor(const MidiMessage&) override {}
    void parameterChanged(std::int32_t, bool) override {}
    void presetNameChanged(std::int32_t) override {}
    void requestRealTimeData() override {}
    void automate(std::int32_t, float) override {}
    void midiProgramChange(std::int32_t, std::int32_t) override {}
    void processorParameterChanged(std::int32_t) override {}

private:
    GenericPlugin& core;
    GenericPluginProcessor& processor;
};

/** An interface in learn mode: the next controller the processor reports gets the armed target. */
class LearningInterface : public GenericPlugin::Listener {
public:
    // Records the event before filtering, so the test sees those it does not act on. The
    // assignment brings a kControllerMapChanged event back to this listener; its code fails the
    // filter, so it cannot start a second assignment even if it arrives while the target is still
    // armed.
    void pluginEvent(std::int32_t code, std::int32_t data) override {
        events.emplace_back(code, data);
        if (code != GenericPluginListener::kProcessorMessage || data < 0 || armed == kNoTarget) return;
        GenericPlugin::controllerMap()->assign(data, armed);
        armed = kNoTarget;
    }

    // Good for one controller: it is cleared after the assignment, so later messages change
    // nothing.
    std::int32_t armed = kNoTarget;
    std::vector<std::pair<std::int32_t, std::int32_t>> events;
};

} // namespace

TEST_F(GenericPluginControllerMapTest, aControllerLearnedInTheInterfaceMovesTheProcessorsParameter) {
    constexpr std::uint8_t kControlChange = 0xB0;
    auto plugin = TestPlugin::create(1);
    testproduct::TestProcessor processor;
    LearningAdapter adapter(*plugin, processor);
    LearningInterface window;
    // Both directions need the adapter: the processor reports controllers through it, and the core
    // passes map changes through it.
    processor.setAdapter(&adapter);
    plugin->setAdapter(&adapter);
    plugin->setInterface(&window);
    testproduct::HostBuffers buffers(2, 2, 64);
    // Queuing alone moves nothing; the event takes effect when the block of 64 samples is
    // processed, so the checks can follow directly after a call.
    const auto send = [&](std::uint8_t controller, std::uint8_t value) {
        processor.queueMidiEvent(testproduct::midiEvent(kControlChange, controller, value, 0));
        processor.process(buffers.inputs(), buffers.inputCount(), buffers.outputs(), buffers.outputCount(),
                          64, nullptr);
    };
    const std::int32_t gain = processor.gain.index();
    // Gives the parameter a first controller, so that learning has to move it and not merely add
    // one.
    GenericPlugin::controllerMap()->assign(7, gain);
    ASSERT_EQ(processor.controllerMap()->targetOf(7), gain) << "the core passes every change on";

    window.armed = gain;
    // Controller 21 has no target while this block runs; the message it causes leads to the
    // assignment, which counts from the next block on.
    send(21, 127);
    EXPECT_EQ(processor.gain.value(), 1.0f) << "an unassigned controller moves nothing";
    EXPECT_EQ(processor.lastController(), 21);
    EXPECT_EQ(GenericPlugin::controllerMap()->targetOf(21), gain);
    EXPECT_EQ(processor.controllerMap()->targetOf(21), gain);
    EXPECT_EQ(processor.controllerMap()->targetOf(7), kNoTarget) << "the parameter left its old controller";
    const std::pair<std::int32_t, std::int32_t> mapChanged{GenericPluginListener::kControllerMapChanged, 0};
    EXPECT_NE(std::find(window.events.begin(), window.events.end(), mapChanged), window.events.end());

    send(21, 0);
    EXPECT_EQ(processor.gain.value(), 0.0f);
    // The parameter stands at 0, so the top value would move it visibly if controller 7 were still
    // assigned.
    send(7, 127);
    EXPECT_EQ(processor.gain.value(), 0.0f) << "the old controller no longer moves it";

    // The window and the adapter are declared after the core and the processor and so are
    // destroyed first. Detaching them keeps those two from holding pointers to dead objects.
    plugin->setInterface(nullptr);
    plugin->setAdapter(nullptr);
    processor.setAdapter(nullptr);
}
