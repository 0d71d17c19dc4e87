/*
 * Tests what the plug-in instances of a process know of each other: the sorted list, the unique
 * names, the instance numbers, and the proxies through which one instance reads another's audio.
 * Names and numbers are settled among the instances alive at the time, so each test has to start
 * with an empty list. For audio, feed() puts a record into the recorder's first audio source
 * proxy, and the viewer's source then shows between lock() and unlock() what arrived since its
 * previous lock. That lock is the process-wide plug-in lock, so each lock() needs its unlock().
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/plugin/InstanceProxy.h"
#include "dravenlit/plugin/tests/TestFiles.h"
#include "dravenlit/plugin/tests/TestPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Call = RecordingAdapter::Call;

constexpr std::int32_t kNameChanged = GenericPluginListener::kInstanceNameChanged;

// Without the kNamedInstance flag an instance stays unnamed. The number of audio sources decides
// how many sources a proxy for this instance will offer.
TestPlugin::Options namedOptions(std::int32_t audioSources = 0) {
    TestPlugin::Options options;
    options.flags = GenericPluginBase::kNamedInstance;
    options.audioSources = audioSources;
    return options;
}

std::unique_ptr<TestPlugin> named(std::int32_t audioSources = 0) {
    return TestPlugin::create(1, namedOptions(audioSources));
}

// Keeps the order of the list, so that comparing the result checks the sorting as well as the
// names.
std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const GenericPlugin* listed : GenericPlugin::instanceList())
        names.push_back(listed->instanceName());
    return names;
}

/** Every test starts and ends without instances: the first instance of a test is the first of the process,
    and instance numbers start at 0. */
class GenericPluginInstancesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GenericPlugin::instanceList().empty()); }
    void TearDown() override { EXPECT_TRUE(GenericPlugin::instanceList().empty()); }
};

TEST_F(GenericPluginInstancesTest, instancesOfOneProductGetDistinctNamesAndTheListIsSortedByThem) {
    auto first = named();
    auto second = named();
    auto third = named();
    EXPECT_EQ(first->instanceName(), "Tessellate");
    EXPECT_EQ(second->instanceName(), "Tessellate (2)");
    EXPECT_EQ(third->instanceName(), "Tessellate (3)");
    EXPECT_TRUE(first->hasAutomaticName());
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Tessellate", "Tessellate (2)", "Tessellate (3)"}))
        << "the newest went to the front, and was sorted after its name";

    // Leaves a gap: "Tessellate" and "Tessellate (3)" are still in use. Numbering by the count of
    // instances would give (3) a second time; looking for the lowest free form gives (2).
    second.reset();
    auto fourth = named();
    EXPECT_EQ(fourth->instanceName(), "Tessellate (2)") << "the lowest free form is taken again";
}

TEST_F(GenericPluginInstancesTest, aProductThatKeepsNoNameInTheListLeavesItsInstancesUnnamed) {
    auto plain = TestPlugin::create(1);
    EXPECT_EQ(plain->instanceName(), "");
    plain->setHostTrackName("Drums");
    EXPECT_EQ(plain->hostTrackName(), "") << "the track name only matters to a product that names instances";
    EXPECT_EQ(plain->instanceName(), "");
}

TEST_F(GenericPluginInstancesTest, anExplicitNameAndBackToAutomaticTakesTheLowestFreeFormAgain) {
    // Declared before the instances and so destroyed after them, which keeps the pointers handed
    // to the first instance valid for its whole life.
    RecordingAdapter adapter;
    RecordingInterface window;
    auto first = named();
    auto second = named();
    first->setAdapter(&adapter);
    first->setInterface(&window);

    first->setInstanceName("Zeta");
    EXPECT_EQ(first->instanceName(), "Zeta");
    EXPECT_FALSE(first->hasAutomaticName());
    // The second instance keeps its "(2)" although the plain name has just become free: giving up
    // a name renames nobody else.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Tessellate (2)", "Zeta"}));
    // A new instance name reaches the host through presetNameChanged with 1; a change of preset
    // passes 0.
    EXPECT_EQ(adapter.calls(), (std::vector<Call>{{"presetNameChanged", 1}}));
    ASSERT_EQ(window.events().size(), 1u);
    EXPECT_EQ(window.events()[0].code, kNameChanged);

    first->setInstanceName("Zeta");
    // An empty name given this way is no return to automatic naming, as setInstanceName("") is
    // further down: neither a call nor an event follows.
    first->updateInstanceName("");
    first->updateInstanceName("Zeta");
    EXPECT_EQ(adapter.calls().size(), 1u) << "the same explicit name again changes nothing";
    EXPECT_EQ(window.events().size(), 1u);

    // The plain product name was freed by "Zeta", while "(2)" is still held by the second
    // instance, so the lowest free form is the plain one.
    first->setInstanceName("");
    EXPECT_TRUE(first->hasAutomaticName());
    EXPECT_EQ(first->instanceName(), "Tessellate");
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Tessellate", "Tessellate (2)"}));
    EXPECT_EQ(adapter.calls().size(), 2u);

    first->setInstanceName("");
    EXPECT_EQ(adapter.calls().size(), 2u) << "automatic already: nothing happens";
    first->setInterface(nullptr);
}

TEST_F(GenericPluginInstancesTest, anAutomaticNameStartsFromTheHostsTrackName) {
    auto first = named();
    auto second = named();
    auto third = named();
    first->setHostTrackName("Drums");
    // The base "Drums" is taken by the first instance, so the same track name leads to the next
    // form, "Drums (2)".
    second->setHostTrackName("Drums");
    EXPECT_EQ(first->instanceName(), "Drums");
    EXPECT_EQ(second->instanceName(), "Drums (2)");
    EXPECT_EQ(third->instanceName(), "Tessellate (3)")
        << "a name is only made again when its own base changes";

    third->setInstanceName("Bass");
    // The track name is stored even while an explicit name hides it, which is why clearing the
    // explicit name below gives "Keys" and not the product name.
    third->setHostTrackName("Keys");
    EXPECT_EQ(third->hostTrackName(), "Keys");
    EXPECT_EQ(third->instanceName(), "Bass") << "an explicit name outlives a new track name";
    third->setInstanceName("");
    EXPECT_EQ(third->instanceName(), "Keys");

    first->setHostTrackName("");
    EXPECT_EQ(first->instanceName(), "Tessellate") << "without a track name the product name is the base";
    // "Drums (2)" stays as it is although "Drums" is free again, because the second instance's own
    // track name did not change.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"Drums (2)", "Keys", "Tessellate"}));
}

TEST_F(GenericPluginInstancesTest, theListSortsNamesCaseInsensitivelyWithBytesBreakingTies) {
    std::vector<std::unique_ptr<TestPlugin>> plugins;
    for (const char* name : {"beta", "alpha", "Gamma", "Alpha", "alp"}) {
        // Each instance starts with an automatic name and gives it up on the next line, so the
        // five names under test are the only ones left in the list.
        plugins.push_back(named());
        plugins.back()->setInstanceName(name);
    }
    // Plain byte order would put "Gamma" before "alp". Ignoring case, "Alpha" and "alpha" are
    // equal, and the smaller byte of 'A' decides; "alp" comes first as their shorter beginning.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{"alp", "Alpha", "alpha", "beta", "Gamma"}));
}

TEST_F(GenericPluginInstancesTest, aStoredNumberIsTakenOverOnlyWhenNoOtherInstanceHasIt) {
    // Each case gives the number read from a stored state, the number the reader must have
    // afterwards, and the number the next new instance must get. Stored 5 is free, so the reader
    // becomes 5 and the next is 6; stored 0 belongs to the other instance, so the reader stays 1
    // and the next is 2.
    struct Case {
        const char* catches;
        std::int32_t stored;
        std::int32_t expectedOwn;
        std::int32_t expectedNextNew;
    };
    // The reader has number 1, the other instance 0.
    const std::vector<Case> cases = {
        {"a free number is taken and the numbering moves past it", 5, 5, 6},
        {"the reader's own number", 1, 1, 2},
        {"another instance's number is not taken", 0, 1, 2},
        {"none", -1, 1, 2},
        {"a negative number other than none", -7, 1, 2},
        {"the largest number leaves no next number", std::numeric_limits<std::int32_t>::max(), 1, 2},
        {"nor does one just below it", std::numeric_limits<std::int32_t>::max() - 1, 1, 2},
        {"the last number the numbering takes over", GenericPlugin::kLargestInstanceNumber - 1,
         GenericPlugin::kLargestInstanceNumber - 1, GenericPlugin::kLargestInstanceNumber},
    };
    // The instances of a turn are destroyed at its end, so the numbering starts at 0 again for the
    // next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto other = named();
        auto reader = named();
        ASSERT_EQ(other->instanceNumber(), 0);
        ASSERT_EQ(reader->instanceNumber(), 1);
        // Refusing a number is silent: the reader just keeps the one it had, so the result shows
        // only in the numbers checked below.
        reader->adoptInstanceNumber(c.stored);
        EXPECT_EQ(reader->assignedInstanceNumber(), c.expectedOwn);
        EXPECT_EQ(other->assignedInstanceNumber(), 0);
        // Created only after the number was adopted, since it is there to show where the numbering
        // goes on.
        auto later = named();
        EXPECT_EQ(later->instanceNumber(), c.expectedNextNew);
    }
}

TEST_F(GenericPluginInstancesTest, otherInstancesStandForEveryOtherListedInstanceInListOrder) {
    // Sorts first by its plain name and so has index 0 in the list; the others therefore start at
    // index 1.
    auto self = named();
    auto second = named(2);
    auto third = named(1);
    const auto others = self->otherInstances();
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0]->instanceName(), "Tessellate (2)");
    EXPECT_EQ(others[1]->instanceName(), "Tessellate (3)");
    EXPECT_EQ(others[0]->instance(), second.get());
    EXPECT_EQ(others[1]->instance(), third.get());
    EXPECT_EQ(others[0]->instanceNumber, second->assignedInstanceNumber()) << "a number is given on the way";
    EXPECT_EQ(others[0]->listIndex, 1);
    EXPECT_EQ(others[1]->listIndex, 2);
    EXPECT_EQ(others[0]->sources.size(), 2u) << "one source per audio source proxy";
    EXPECT_EQ(others[1]->sources.size(), 1u);

    // Moves the third instance from the end of the list to its front, so that the index its proxy
    // remembers, 2, is out of date.
    third->setInstanceName("Aardvark");
    EXPECT_EQ(others[1]->instance(), third.get()) << "found again by number after the list was sorted again";
    // The index is a plain field of the proxy. It is read after instance(), whose search has
    // brought it from 2 to 0.
    EXPECT_EQ(others[1]->listIndex, 0);
    EXPECT_EQ(others[1]->instanceName(), "Aardvark");

    // The proxy outlives its instance. It must then answer with null, an empty name and index -1,
    // and not with a pointer to the destroyed object.
    second.reset();
    EXPECT_EQ(others[0]->instance(), nullptr);
    EXPECT_EQ(others[0]->instanceName(), "");
    EXPECT_EQ(others[0]->listIndex, -1);
}

TEST_F(GenericPluginInstancesTest, setChannelCountMakesSourcesOnceAndThenRestartsTheirCounting) {
    // No instance exists here, so the proxy stands for nobody; making the sources does not need
    // one.
    GenericPlugin::InstanceProxy proxy(0, 0);
    proxy.setChannelCount(3);
    ASSERT_EQ(proxy.sources.size(), 3u);
    // A different count on a second call neither adds nor removes sources, so pointers to them
    // that a reader already holds stay valid.
    proxy.setChannelCount(5);
    EXPECT_EQ(proxy.sources.size(), 3u);
    GenericPlugin::InstanceProxy none(0, 0);
    none.setChannelCount(-4);
    EXPECT_TRUE(none.sources.empty());
}

// Delivers a record of blocks to the plug-in's first audio source proxy, so the plug-in must have
// been made with at least one audio source. firstBlock continues the numbering across calls, which
// lets a test tell which blocks it got back.
void feed(GenericPlugin& plugin, std::int32_t channels, std::int32_t blocks, std::int32_t size,
          std::int32_t firstBlock) {
    // The value of each sample tells its block, channel and sample.
    const auto sampleAt = [firstBlock](std::int32_t b, std::int32_t c, std::int32_t s) {
        // Block 3, channel 1, sample 2 gives 3102. Values are distinct only up to 10 channels and
        // 100 samples a block; the test with 4096 samples therefore compares just the first
        // sample.
        return static_cast<float>((firstBlock + b) * 1000 + c * 100 + s);
    };
    BinaryMemoryReader reader(testfiles::audioRecord(channels, blocks, size, sampleAt));
    // A fatal failure in a helper ends only the helper; the calling test goes on.
    ASSERT_TRUE(plugin.audioSourceProxy(0)->readRealTimeData(reader));
}

/** A viewer instance and a recorder instance whose first audio proxy it reads. */
class InstanceAudioSourceTest : public GenericPluginInstancesTest {
protected:
    void SetUp() override {
        // Comes first because it demands an empty list, which the two instances made next would
        // break.
        GenericPluginInstancesTest::SetUp();
        viewer = named();
        recorder = named(1);
        others = viewer->otherInstances();
        ASSERT_EQ(others.size(), 1u);
        ASSERT_EQ(others[0]->sources.size(), 1u);
        // Owned by the proxy in others, so it is valid only until others is cleared.
        source = others[0]->sources[0].get();
    }
    void TearDown() override {
        // The proxies go before the instances they stand for, and the base class comes last
        // because it expects the list to be empty again.
        others.clear();
        recorder.reset();
        viewer.reset();
        GenericPluginInstancesTest::TearDown();
    }

    std::unique_ptr<TestPlugin> viewer;
    std::unique_ptr<TestPlugin> recorder;
    std::vector<std::unique_ptr<GenericPlugin::InstanceProxy>> others;
    GenericPlugin::InstanceProxy::InstanceAudioSource* source = nullptr;
};

TEST_F(InstanceAudioSourceTest, countsTheBlocksNewSinceThePreviousLockAndGivesThemInOrder) {
    // These three blocks arrive before the first lock and are never counted as new, though block
    // size and channel count are known from them at once.
    feed(*recorder, 2, 3, 4, 0);
    source->lock();
    EXPECT_EQ(source->blockCount(), 0) << "the first lock only starts the counting";
    EXPECT_EQ(source->blockSize(), 4);
    EXPECT_EQ(source->channelCount(), 2);
    source->unlock();

    // Two records, of two blocks and of one, give one count of 3: new blocks add up over records
    // until the next lock.
    feed(*recorder, 2, 2, 4, 3);
    feed(*recorder, 2, 1, 4, 5);
    source->lock();
    ASSERT_EQ(source->blockCount(), 3);
    for (std::int32_t block = 0; block < 3; ++block)
        for (std::int32_t channel = 0; channel < 2; ++channel) {
            const float* samples = source->blockData(block, channel);
            ASSERT_NE(samples, nullptr);
            // For block 1 and channel 1 this expects 4100, and 4103 for the last sample. Block 0
            // is the oldest new one, number 3 in the feed.
            EXPECT_EQ(samples[0], static_cast<float>((3 + block) * 1000 + channel * 100));
            EXPECT_EQ(samples[3], static_cast<float>((3 + block) * 1000 + channel * 100 + 3));
        }
    EXPECT_EQ(source->blockData(3, 0), nullptr) << "past the new blocks";
    EXPECT_EQ(source->blockData(-1, 0), nullptr);
    EXPECT_EQ(source->blockData(0, 2), nullptr) << "past the channels";
    source->unlock();
    // Unlocking drops the count, so data can be read only between lock and unlock.
    EXPECT_EQ(source->blockCount(), 0);

    source->lock();
    EXPECT_EQ(source->blockCount(), 0) << "nothing arrived since";
    source->unlock();

    // The number of sources stays at one; what this call changes is that the source starts
    // counting afresh.
    others[0]->setChannelCount(1);
    // Block 6 arrives after the restart but before the next lock. That lock is a first one again,
    // so the block is not counted.
    feed(*recorder, 2, 1, 4, 6);
    source->lock();
    EXPECT_EQ(source->blockCount(), 0) << "a restarted source counts from its next lock";
    source->unlock();
}

TEST_F(InstanceAudioSourceTest, moreBlocksThanTheRingHoldsGiveTheNewestRingful) {
    // At 44100 Hz, blocks of 4096 samples: a quarter second is three blocks.
    feed(*recorder, 1, 1, 4096, 0);
    source->lock();
    source->unlock();
    // Blocks 1 to 5 arrive, but the ring holds three: a quarter second is 11025 samples, and 11025
    // / 4096 is about 2.7, rounded up. Blocks 1 and 2 are overwritten, and 3, 4 and 5 come back,
    // oldest first.
    feed(*recorder, 1, 5, 4096, 1);
    source->lock();
    ASSERT_EQ(source->blockCount(), 3);
    for (std::int32_t block = 0; block < 3; ++block) {
        const float* samples = source->blockData(block, 0);
        ASSERT_NE(samples, nullptr);
        EXPECT_EQ(samples[0], static_cast<float>((3 + block) * 1000));
    }
    source->unlock();
}

TEST_F(InstanceAudioSourceTest, asksAnInstanceWithoutAnInterfaceForRealTimeDataAtMostEvery4Ms) {
    RecordingAdapter adapter;
    recorder->setAdapter(&adapter);
    const Call request{"requestRealTimeData"};

    // Measured around both locks, so the time between the two requests cannot be longer than this.
    const auto started = std::chrono::steady_clock::now();
    source->lock();
    source->unlock();
    source->lock();
    source->unlock();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Counts in a fresh copy of the recorded calls, so each use sees the requests made up to then.
    const auto requests = [&] {
        const std::vector<Call> calls = adapter.calls();
        return std::count(calls.begin(), calls.end(), request);
    };
    ASSERT_GE(requests(), 1);
    constexpr std::chrono::milliseconds interval{
        GenericPlugin::InstanceProxy::InstanceAudioSource::kRequestIntervalMs};
    // A machine slow enough to spend the interval between the two locks may rightly ask twice.
    if (elapsed < interval) {
        EXPECT_EQ(requests(), 1) << "two locks within the interval ask once";
    }

    // Longer than the request interval, so the next lock has to ask again.
    std::this_thread::sleep_for(10ms);
    const auto before = requests();
    source->lock();
    source->unlock();
    EXPECT_EQ(requests(), before + 1);

    RecordingInterface window;
    recorder->setInterface(&window);
    // The interval is over again, so a missing request is due to the open interface and not to the
    // limit.
    std::this_thread::sleep_for(10ms);
    source->lock();
    source->unlock();
    EXPECT_EQ(requests(), before + 1) << "an instance with an open interface exchanges its data by itself";
    // The window ends with this test body, while the recorder lives until TearDown and would keep
    // a pointer to it.
    recorder->setInterface(nullptr);
}

TEST_F(InstanceAudioSourceTest, aClosedInstanceGivesNoDataAndTheLockIsHeldUntilUnlock) {
    feed(*recorder, 1, 2, 4, 0);
    source->lock();
    source->unlock();
    // Two blocks that a living instance would report as new; the zero below shows that they went
    // with the recorder.
    feed(*recorder, 1, 2, 4, 2);
    recorder.reset();

    source->lock();
    EXPECT_EQ(source->blockCount(), 0);
    EXPECT_EQ(source->blockSize(), 0);
    EXPECT_EQ(source->channelCount(), 0);
    EXPECT_EQ(source->blockData(0, 0), nullptr);

    // Runs on another thread because listing the instances has to wait for the plug-in lock that
    // this thread holds.
    auto listing = std::async(std::launch::async, [] { return GenericPlugin::instanceList().size(); });
    EXPECT_EQ(listing.wait_for(50ms), std::future_status::timeout) << "the plug-in lock is held until unlock";
    // Must come before get(), which would otherwise wait for a thread that is itself waiting for
    // the lock.
    source->unlock();
    EXPECT_EQ(listing.get(), 1u);
}

TEST_F(GenericPluginInstancesTest, namesStayUniqueWhileSeveralThreadsRenameAndRead) {
    std::vector<std::unique_ptr<TestPlugin>> plugins;
    for (int i = 0; i < 4; ++i)
        plugins.push_back(named());
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            // Each thread renames only its own instance but reads the names of the others, so
            // renaming and reading overlap.
            TestPlugin& mine = *plugins[static_cast<std::size_t>(t)];
            for (int round = 0; round < 50; ++round) {
                // Alternates between two bases, so that four instances compete for the same free
                // forms. Round 49 is odd, so they all end on the product name.
                mine.setHostTrackName(round % 2 == 0 ? "Bus" : "");
                for (const auto& other : mine.otherInstances())
                    (void)other->instanceName();
            }
        });
    // The list is read, and the instances are destroyed, only after the threads that use them have
    // ended.
    for (std::thread& worker : workers)
        worker.join();
    const std::vector<std::string> names = listedNames();
    // A set keeps equal names once, so it is smaller than the list as soon as two instances share
    // a name.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

} // namespace
