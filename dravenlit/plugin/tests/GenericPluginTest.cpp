/*
 * Drives a plug-in core from both sides and checks who hears of what, and on which thread. Many
 * tests build a TestPlugin, attach a RecordingAdapter as the host and a RecordingInterface as the
 * editor, act on it and compare the recorded lists with expected ones. The test thread plays the
 * interface thread: a change made there goes straight to the adapter, while one made on a worker
 * waits in the core's AsyncEventQueue until deliverPostedCalls() runs. Other tests cover the
 * instance list with its process-wide objects, the interface size and the real-time data.
 * Interfaces are locals, so they are detached before they go out of scope.
 */
#include "dravenlit/plugin/GenericPlugin.h"

#include "dravenlit/core/AsyncEventQueue.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/tests/TestPlugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Call = RecordingAdapter::Call;
using Event = RecordingInterface::Event;

// In an expected Event of this kind the second field is the parameter index, or -1 for a change of
// all parameters. The third is the thread, left as {} here and compared on its own where it
// matters.
constexpr std::int32_t kChanged = GenericPluginListener::kParametersChanged;

/** Every test starts and ends without instances, so the first instance of a test is the first of the
    process and the process-wide objects are its own. */
class GenericPluginTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GenericPlugin::instanceList().empty()); }
    // Runs after the body's locals are destroyed, so plugins held by a test's smart pointers must
    // have left the list by now.
    void TearDown() override { EXPECT_TRUE(GenericPlugin::instanceList().empty()); }
};

// Runs the work on a fresh thread and joins it before returning. The join orders the worker's
// writes before the caller's reads, so captured locals such as a thread id need no lock.
void onAnotherThread(const std::function<void()>& work) {
    std::thread worker(work);
    worker.join();
}

// Builds a state as readState() takes it: tag with version, number of values, then the values. Six
// values give a count of 6 followed by six floats.
std::string stateBlob(const std::vector<float>& values) {
    BinaryMemoryWriter writer;
    writer.writeTag(GenericPluginBase::kStateTag, GenericPluginBase::kStateVersion);
    writer.writeInt32(static_cast<std::int32_t>(values.size()));
    for (float v : values)
        writer.writeFloat(v);
    return writer.bytes();
}

struct ValueRecorder : ValueAssignable<float> {
    void setValue(const float& value, const void*) override { values.push_back(value); }
    std::vector<float> values;
};

/** Records what the core posts to its queue, beside the core's own handler. */
struct PostRecorder {
    std::vector<std::int64_t> arguments;
    // The notification hands over only its sender, so the argument is read from the queue while
    // the item is being handled. The cast holds only if the recorder is bound to the event of an
    // AsyncEventQueue.
    void onItem(void* sender) { arguments.push_back(static_cast<AsyncEventQueue*>(sender)->lastArgument); }
};

} // namespace

// Changes between beginChange() and endChange() are gathered. What the outermost end reports
// depends on whether anything changed, whether at least one change was an edit and whether
// allChanged() was called.
TEST_F(GenericPluginTest, reportsABatchOnceAtItsEndAndNeverReportsHostValuesBack) {
    struct Case {
        const char* catches;
        std::function<void(TestPlugin&)> act;
        std::vector<Call> adapterCalls;
        std::vector<Event> events;
    };
    const std::vector<Case> cases = {
        {"a state load is one change of all, and its values came from the host",
         [](TestPlugin& p) {
             // A failing ASSERT_TRUE leaves only this lambda, so the comparisons after act() still
             // run. Six values are loaded, yet the interface must get one event with index -1.
             BinaryMemoryReader reader(stateBlob({6.0f, 0.5f, 3.0f, 2.0f, 0.25f, 1.5f}));
             ASSERT_TRUE(p.readState(reader));
         },
         {},
         {{kChanged, -1, {}}}},
        {"edits inside a batch reach the host once, as all parameters",
         [](TestPlugin& p) {
             p.beginChange();
             p.gain.setValue(3.0f, 0);
             p.mix.setValue(0.5f, 0);
             p.endChange();
         },
         {{"parameterChanged", -1, false}},
         {{kChanged, -1, {}}}},
        {"a batch that changed everything carries the flag",
         [](TestPlugin& p) {
             p.beginChange();
             p.gain.setValue(3.0f, 0);
             p.allChanged();
             p.endChange();
         },
         {{"parameterChanged", -1, true}},
         {{kChanged, -1, {}}}},
        {"one edit among host changes still reaches the host",
         [](TestPlugin& p) {
             p.beginChange();
             p.gain.setValue(3.0f, GenericPluginBase::kFromHost);
             // With the edit between two host changes, a core that kept the flags of only the
             // first or only the last change would tell the host nothing.
             p.mix.setValue(0.5f, 0);
             p.drive.setValue(4.0f, GenericPluginBase::kFromHost);
             p.endChange();
         },
         {{"parameterChanged", -1, false}},
         {{kChanged, -1, {}}}},
        {"nested batches report at the outermost end only",
         [](TestPlugin& p) {
             p.beginChange();
             p.beginChange();
             p.gain.setValue(3.0f, 0);
             // Closes the inner batch while the outer one is open, so nothing may be reported yet.
             // The change to mix that follows joins the same batch, which leaves one report for
             // both values.
             p.endChange();
             p.mix.setValue(0.5f, 0);
             p.endChange();
         },
         {{"parameterChanged", -1, false}},
         {{kChanged, -1, {}}}},
        {"a batch in which nothing changed reports nothing",
         [](TestPlugin& p) {
             p.beginChange();
             p.gain.setValue(p.gain.value(), 0);
             p.endChange();
         },
         {},
         {}},
        {"an end without a beginning leaves later changes reported at once",
         [](TestPlugin& p) {
             // No batch is open here, and the unmatched end must not upset the nesting depth: the
             // edit after it is reported at once with its own index 0 instead of being held back.
             p.endChange();
             p.gain.setValue(3.0f, 0);
         },
         {{"parameterChanged", 0, false}},
         {{kChanged, 0, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        auto plugin = TestPlugin::create(1);
        RecordingAdapter adapter;
        RecordingInterface window;
        plugin->setAdapter(&adapter);
        plugin->setInterface(&window);
        c.act(*plugin);
        EXPECT_EQ(adapter.calls(), c.adapterCalls);
        EXPECT_EQ(window.events(), c.events);
        // The window was declared after the plugin and is destroyed first; detaching it keeps the
        // core from holding a pointer to a dead interface.
        plugin->setInterface(nullptr);
    }
}

TEST_F(GenericPluginTest, tellsAChangeToTheParameterListenersTheProductThePresetAndOnlyAnEditToTheHost) {
    const struct {
        std::int32_t flags;
        std::vector<Call> adapterCalls;
        const char* catches;
    } cases[] = {
        {0, {{"parameterChanged", 0, false}}, "an edit reaches the host"},
        {GenericPluginBase::kFromHost, {}, "a value from the host is not sent back to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        auto plugin = TestPlugin::create(1);
        RecordingAdapter adapter;
        RecordingInterface window;
        ValueRecorder graphInput;
        plugin->gain.addListener(graphInput);
        plugin->setAdapter(&adapter);
        plugin->setInterface(&window);

        // One call has to reach the parameter's listener, the product's hook, the preset's
        // modified mark and the interface, whatever the flags. kFromHost shuts out the adapter
        // alone, since the host would otherwise get its own change back.
        plugin->gain.setValue(3.0f, c.flags);

        EXPECT_EQ(graphInput.values, std::vector<float>{3.0f});
        EXPECT_EQ(plugin->hookCalls.load(), 1);
        EXPECT_TRUE(plugin->presetState().modified.get());
        EXPECT_EQ(adapter.calls(), c.adapterCalls);
        EXPECT_EQ(window.events(), (std::vector<Event>{{kChanged, 0, {}}}));
        plugin->setInterface(nullptr);
    }
}

TEST_F(GenericPluginTest, anEditOffTheInterfaceThreadReachesTheHostThroughTheQueueOnTheInterfaceThread) {
    auto plugin = TestPlugin::create(1);
    RecordingAdapter adapter;
    RecordingInterface window;
    plugin->setAdapter(&adapter);
    plugin->setInterface(&window);

    std::thread::id worker;
    onAnotherThread([&] {
        worker = std::this_thread::get_id();
        plugin->drive.setValue(7.0f, 0);
    });
    EXPECT_TRUE(adapter.calls().empty()) << "the host is never called from the editing thread";
    ASSERT_EQ(window.events().size(), 1u);
    EXPECT_EQ(window.events()[0].thread, worker) << "the interface hears of it at once";

    // Until this call the change waits as a posted item. The adapter call it turns into runs on
    // this thread and carries index 2, which is drive.
    AsyncEventQueue::deliverPostedCalls();
    const std::vector<Call> calls = adapter.calls();
    ASSERT_EQ(calls, (std::vector<Call>{{"parameterChanged", 2, false}}));
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    plugin->setInterface(nullptr);
}

TEST_F(GenericPluginTest, closingTheInterfaceDeliversWhatWaitsAndPostsNothingMore) {
    auto plugin = TestPlugin::create(1);
    RecordingAdapter adapter;
    RecordingInterface window;
    plugin->setAdapter(&adapter);
    plugin->setInterface(&window);
    onAnotherThread([&] { plugin->drive.setValue(7.0f, 0); });
    ASSERT_TRUE(adapter.calls().empty());

    // Detaching must deliver the waiting item before the queue is given up. Were the queue dropped
    // first, the host would not learn that drive moved to 7.
    plugin->setInterface(nullptr);
    EXPECT_EQ(adapter.calls(), (std::vector<Call>{{"parameterChanged", 2, false}}))
        << "nothing waits for an editor idle that no longer comes";
    EXPECT_EQ(plugin->asyncQueue(), nullptr);

    std::thread::id worker;
    // No deliverPostedCalls() follows this edit, so the second host call can only have come
    // straight from the worker.
    onAnotherThread([&] {
        worker = std::this_thread::get_id();
        plugin->gain.setValue(-3.0f, 0);
    });
    ASSERT_EQ(adapter.calls().size(), 2u);
    EXPECT_EQ(adapter.calls().back().thread, worker) << "without an interface the host is told directly";

    plugin->setInterface(&window);
    EXPECT_NE(plugin->asyncQueue(), nullptr) << "a new interface brings a queue again";
    plugin->setInterface(nullptr);
}

TEST_F(GenericPluginTest, withoutAQueueTellsTheHostDirectlyOnAnyThread) {
    // A core made on a thread that never ran an interface has no queue to post to.
    std::unique_ptr<TestPlugin> plugin;
    onAnotherThread([&] { plugin = TestPlugin::create(1); });
    ASSERT_EQ(plugin->asyncQueue(), nullptr);
    RecordingAdapter adapter;
    // No interface is attached, because that would bring a queue and turn the direct call into a
    // posted one.
    plugin->setAdapter(&adapter);

    std::thread::id worker;
    onAnotherThread([&] {
        worker = std::this_thread::get_id();
        plugin->gain.setValue(-3.0f, 0);
    });
    const std::vector<Call> calls = adapter.calls();
    ASSERT_EQ(calls, (std::vector<Call>{{"parameterChanged", 0, false}}));
    EXPECT_EQ(calls[0].thread, worker);
}

// A posted item has one integer for both index and flag. All parameters travel as -2 with the flag
// and as -1 without it, a single index as itself. The flag of a single parameter is therefore lost
// on the way: (5, true) arrives as (5, false).
TEST_F(GenericPluginTest, notifyAdapterPostsTheFlagOnlyWithAllParameters) {
    auto plugin = TestPlugin::create(1);
    RecordingAdapter adapter;
    RecordingInterface window;
    plugin->setAdapter(&adapter);
    plugin->setInterface(&window);
    PostRecorder posts;
    plugin->asyncQueue()->event.add(NotifyEvent::bind(posts, &PostRecorder::onItem));

    onAnotherThread([&] {
        plugin->notifyAdapter(-1, true);
        plugin->notifyAdapter(5, true);
        plugin->notifyAdapter(-1, false);
    });
    AsyncEventQueue::deliverPostedCalls();
    EXPECT_EQ(posts.arguments, (std::vector<std::int64_t>{-2, 5, -1}));
    EXPECT_EQ(adapter.calls(), (std::vector<Call>{{"parameterChanged", -1, true},
                                                  {"parameterChanged", 5, false},
                                                  {"parameterChanged", -1, false}}));

    plugin->notifyAdapter(5, true);
    EXPECT_EQ(adapter.calls().back(), (Call{"parameterChanged", 5, true}))
        << "on the interface thread the call is direct and keeps its flag";
    plugin->setInterface(nullptr);
}

// Posts raw items past notifyAdapter() to check the handler's own bounds. With six parameters, 0
// to 5 are indices and -1 and -2 the special values, so 6 and -3 must be dropped without a host
// call.
TEST_F(GenericPluginTest, handlesQueuedEventsAndDropsIndicesThatAreNoParameter) {
    const struct {
        std::int32_t code;
        std::int64_t argument;
        std::vector<Call> expected;
        const char* catches;
    } cases[] = {
        {2, -2, {{"parameterChanged", -1, true}}, "all parameters with the flag"},
        {2, -1, {{"parameterChanged", -1, false}}, "all parameters"},
        {2, 0, {{"parameterChanged", 0, false}}, "the first parameter"},
        {2, 5, {{"parameterChanged", 5, false}}, "the last parameter"},
        {2, 6, {}, "one past the last parameter"},
        {2, -3, {}, "below the special values"},
        {0, 0, {{"latencyChanged"}}, "latency changed"},
        {1, 3 * 256 + 5, {}, "a program change without presets selects nothing"},
        {9, 0, {}, "an unknown code"},
    };
    auto plugin = TestPlugin::create(1);
    RecordingAdapter adapter;
    RecordingInterface window;
    plugin->setAdapter(&adapter);
    plugin->setInterface(&window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        // The adapter lives through all cases, so the number of earlier calls is noted and only
        // those behind it are compared with this case.
        const std::size_t before = adapter.calls().size();
        ASSERT_TRUE(plugin->asyncQueue()->post(c.code, c.argument));
        // One item is delivered even where no host call follows: a dropped item is consumed and
        // does not stay for the next case.
        EXPECT_EQ(AsyncEventQueue::deliverPostedCalls(), 1);
        const std::vector<Call> calls = adapter.calls();
        EXPECT_EQ(std::vector<Call>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()), c.expected);
    }
    plugin->setInterface(nullptr);
}

TEST_F(GenericPluginTest, takesOnlyARealChangeOfTheSampleRateAndReportsTheProductsLatencyOnTheInterfaceThread) {
    auto plugin = TestPlugin::create(1);
    RecordingAdapter adapter;
    RecordingInterface window;
    plugin->setAdapter(&adapter);
    plugin->setInterface(&window);

    bool taken = false;
    // The new rate and the product's latency take effect on the worker at once, while the host
    // learns of them through the queue. The latency of 48 can thus be read before anything is
    // delivered.
    onAnotherThread([&] { taken = plugin->setSampleRate(48000.0f); });
    EXPECT_TRUE(taken);
    EXPECT_EQ(plugin->latency, 48);
    EXPECT_TRUE(adapter.calls().empty());
    AsyncEventQueue::deliverPostedCalls();
    ASSERT_EQ(adapter.calls(), (std::vector<Call>{{"latencyChanged"}}));
    EXPECT_EQ(adapter.calls()[0].thread, std::this_thread::get_id());

    // The first row is accepted without effect; the others are refused. NaN compares false with
    // every number, so a plain test for rate <= 0 would let it pass, and infinity is greater than
    // zero, so both need a check of their own.
    const struct {
        float rate;
        bool accepted;
        const char* catches;
    } refusals[] = {
        {48000.0f, true, "the same rate changes nothing"},
        {0.0f, false, "no rate"},
        {-44100.0f, false, "a negative rate"},
        {std::numeric_limits<float>::quiet_NaN(), false, "not a number"},
        {std::numeric_limits<float>::infinity(), false, "an endless rate"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(plugin->setSampleRate(c.rate), c.accepted);
        EXPECT_EQ(plugin->sampleRate(), 48000.0f);
        EXPECT_EQ(plugin->latency, 48);
    }
    plugin->setSampleRate(44100.0f);
    EXPECT_EQ(adapter.calls().back(), Call{"latencyChanged"}) << "on the interface thread the call is direct";
    plugin->setInterface(nullptr);
}

TEST_F(GenericPluginTest, numbersInstancesInTheOrderTheyFirstNeedANumberFromZeroForEachFirstInstance) {
    {
        // All three exist before a number is asked for. c asks first and gets 0, then a gets 1 and
        // b gets 2, so creation order plays no part.
        auto a = TestPlugin::create(1);
        auto b = TestPlugin::create(1);
        auto c = TestPlugin::create(1);
        EXPECT_EQ(c->instanceNumber(), 0);
        EXPECT_EQ(a->instanceNumber(), 1);
        EXPECT_EQ(b->instanceNumber(), 2);
        EXPECT_EQ(a->instanceNumber(), 1) << "a number, once given, stays";
        // Destroying b gives up number 2, but d must still get 3: numbers come from a running
        // count and not from gaps.
        b.reset();
        auto d = TestPlugin::create(1);
        EXPECT_EQ(d->instanceNumber(), 3) << "a later instance never takes a number given before";
    }
    auto first = TestPlugin::create(1);
    EXPECT_EQ(first->instanceNumber(), 0) << "the first instance of the process starts the numbering again";
}

TEST_F(GenericPluginTest, makesTheProcessWideObjectsWithTheFirstInstanceAndRemovesThemWithTheLast) {
    // The counters are static and keep their values from test to test, so the checks compare with
    // what was found at the start.
    const int initializations = TestPlugin::sharedInitializations.load();
    const int closings = TestPlugin::lastInstanceClosings.load();
    EXPECT_EQ(GenericPlugin::controllerMap(), nullptr);

    auto a = TestPlugin::create(1);
    ControllerMapping* map = GenericPlugin::controllerMap();
    ASSERT_NE(map, nullptr);
    ASSERT_NE(GenericPlugin::sharedSettings(), nullptr);
    ASSERT_NE(VersionInfo::shared(), nullptr);
    EXPECT_EQ(VersionInfo::shared()->productName(), TestPlugin::kProductName);

    auto b = TestPlugin::create(1);
    EXPECT_EQ(GenericPlugin::controllerMap(), map);
    EXPECT_EQ(TestPlugin::sharedInitializations.load(), initializations + 1);
    // A new instance goes to the front of the list, so b comes before a.
    EXPECT_EQ(GenericPlugin::instanceList(), (std::vector<GenericPlugin*>{b.get(), a.get()}));
    EXPECT_FALSE(b->initialize(TestPlugin::kProductName)) << "an instance joins the list once";
    EXPECT_EQ(GenericPlugin::instanceList().size(), 2u);

    // a was there when the shared objects were made, yet they have to stay while b remains. Their
    // removal depends on the list becoming empty.
    a.reset();
    EXPECT_EQ(GenericPlugin::controllerMap(), map);
    EXPECT_EQ(TestPlugin::lastInstanceClosings.load(), closings);
    b.reset();
    EXPECT_EQ(GenericPlugin::controllerMap(), nullptr);
    EXPECT_EQ(GenericPlugin::sharedSettings(), nullptr);
    EXPECT_EQ(TestPlugin::lastInstanceClosings.load(), closings + 1);
}

TEST_F(GenericPluginTest, aProductThatNeverShutsDownStillLeavesTheInstanceList) {
    // Neither calls shutdown() nor has a destructor that does, so leaving the list and removing
    // the shared objects falls to the base class destructor.
    struct Careless : GenericPlugin {
        Careless() : GenericPlugin(1) {}
        std::string pluginId() const override { return "Crl1"; }
    };
    {
        Careless careless;
        careless.initialize("Careless");
        EXPECT_EQ(GenericPlugin::instanceList(), std::vector<GenericPlugin*>{&careless});
    }
    EXPECT_TRUE(GenericPlugin::instanceList().empty());
    EXPECT_EQ(GenericPlugin::controllerMap(), nullptr) << "and as the last one it removed the shared objects";
}

TEST_F(GenericPluginTest, tellsHostAndInterfaceOfEveryInstanceStillListedWhenTheControllerMapChanges) {
    auto kept = TestPlugin::create(1);
    auto closed = TestPlugin::create(1);
    RecordingAdapter keptAdapter;
    RecordingAdapter closedAdapter;
    RecordingInterface window;
    kept->setAdapter(&keptAdapter);
    kept->setInterface(&window);
    closed->setAdapter(&closedAdapter);
    ControllerMapping* map = GenericPlugin::controllerMap();
    ASSERT_NE(map, nullptr);

    // Both instances hear of the change although it is made on the shared map itself. Only kept
    // has an interface, so one window event is expected.
    map->set(7, 2);
    EXPECT_EQ(keptAdapter.calls(), std::vector<Call>{{"controllerMapChanged"}});
    EXPECT_EQ(closedAdapter.calls(), std::vector<Call>{{"controllerMapChanged"}});
    EXPECT_EQ(window.events(), (std::vector<Event>{{GenericPluginListener::kControllerMapChanged, 0, {}}}));

    // Takes the instance off the list while the object lives on. Its adapter is still attached, so
    // the unchanged count shows that the list decides who is told.
    closed->shutdown();
    map->set(7, 3);
    EXPECT_EQ(keptAdapter.calls().size(), 2u);
    EXPECT_EQ(closedAdapter.calls().size(), 1u) << "a closed instance no longer listens";
    kept->setInterface(nullptr);
}

TEST_F(GenericPluginTest, detachingTheInterfaceReturnsOnlyAfterARunningCallIntoItEnded) {
    // Holds its first call open until released, so the detach can be watched while a call is
    // running. A promise can be fulfilled and its future fetched only once, which is why later
    // calls are counted and return at once.
    struct BlockingInterface : GenericPlugin::Listener {
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> detachReturned{false};
        // A plain bool written on the editing thread and read after editor.join(), which orders
        // the two. It starts as true, so the test fails if the call never gets that far.
        bool detachReturnedDuringCall = true;
        std::atomic<int> calls{0};
        void pluginEvent(std::int32_t, std::int32_t) override {
            if (calls.fetch_add(1) != 0) return;
            entered.set_value();
            // The wait is bounded so that a failing run cannot hang here for good. A timeout
            // leaves detachReturnedDuringCall true and so counts as a failure.
            const bool released = release.get_future().wait_for(10s) == std::future_status::ready;
            detachReturnedDuringCall = !released || detachReturned.load();
        }
    } window;

    auto plugin = TestPlugin::create(1);
    plugin->setInterface(&window);
    // The edit calls into the window from this thread and stays there. Waiting for entered makes
    // sure the detach starts during the call and not before it.
    std::thread editor([&] { plugin->mix.setValue(0.25f, 0); });
    ASSERT_EQ(window.entered.get_future().wait_for(10s), std::future_status::ready);

    // Needs its own thread, because setInterface(nullptr) is expected to block until the call
    // ends. The flag set right after it lets the held call see whether the detach returned too
    // early.
    auto detaching = std::async(std::launch::async, [&] {
        plugin->setInterface(nullptr);
        window.detachReturned.store(true);
    });
    // hasInterface() turns false before the detach returns: new calls are cut off first, then the
    // running one is waited for. The deadline bounds the loop if that does not happen.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (plugin->hasInterface() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(plugin->hasInterface());
    // A timeout is the wanted result. The call is still held open, so a detach that finished
    // within these 200 ms would not have waited for it.
    EXPECT_EQ(detaching.wait_for(200ms), std::future_status::timeout)
        << "the interface may be destroyed only after the call into it";

    window.release.set_value();
    editor.join();
    EXPECT_EQ(detaching.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(window.detachReturnedDuringCall);

    plugin->mix.setValue(0.5f, 0);
    EXPECT_EQ(window.calls.load(), 1) << "a detached interface hears nothing more";
}

TEST_F(GenericPluginTest, namesTheDefaultPresetAndTheCategoryAfterTheKindOfPlugin) {
    const struct {
        std::int32_t inputKind;
        const char* presetName;
        std::int32_t category;
    } cases[] = {
        {0, "Default Sound", 1},
        {1, "Default Setting", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.presetName);
        TestPlugin::Options options;
        options.inputKind = c.inputKind;
        auto plugin = TestPlugin::create(1, options);
        EXPECT_EQ(plugin->defaultPresetName(), c.presetName);
        EXPECT_EQ(plugin->category(), c.category);
    }
}

TEST_F(GenericPluginTest, sizesTheInterfaceFromItsLayoutAndTheVisiblePanels) {
    TestPlugin::Options options;
    // Each row names what shows the panel, then its width and height. With -1 the mask bit at the
    // panel's own position decides, otherwise the parameter of that index. A negative size sets
    // the whole axis while the panel is hidden.
    options.panels = {
        {-1, 100, 0},  // shown by bit 0 of the panel mask
        {0, 0, 60},    // shown by the interface parameter 0
        {-1, -300, 0}, // bit 2; while hidden the width is 300
    };
    auto plugin = TestPlugin::create(1, options);
    GenericPlugin::Settings& settings = *plugin->settings();
    EXPECT_EQ(settings.layout.get(), 2) << "a new instance starts with the product's default layout";

    // The size is the layout plus the visible panels. Layout 2 is 900 by 540, so bit 0 gives 900 +
    // 100 = 1000 and the meter parameter 540 + 60 = 600. Layout 0 with all shown gives 720 + 100 =
    // 820 by 335 + 60 = 395. With mask 0b001 the third panel is hidden, so the width is 300 and
    // the first panel's 100 is not added.
    const struct {
        std::int32_t layout;
        std::int32_t panels;
        float meterPanel;
        std::int32_t width;
        std::int32_t height;
        const char* catches;
    } cases[] = {
        {2, 0b100, 0.0f, 900, 540, "the layout's size alone"},
        {2, 0b101, 0.0f, 1000, 540, "a panel shown by its mask bit adds its width"},
        {2, 0b100, 1.0f, 900, 600, "a panel shown by its parameter adds its height"},
        {2, 0b100, 1e-8f, 900, 540, "a parameter value within the threshold hides it"},
        {2, 0b001, 0.0f, 300, 540, "a hidden panel with a negative size fixes its axis"},
        {0, 0b111, 1.0f, 820, 395, "another layout, every panel shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        settings.layout.set(c.layout);
        settings.panels.set(c.panels);
        plugin->meterPanel.setValue(c.meterPanel, 0);
        EXPECT_EQ(plugin->interfaceWidth(), c.width);
        EXPECT_EQ(plugin->interfaceHeight(), c.height);
    }

    // Layout 0 is chosen, yet the largest size is 1200 by 720, so it does not come from the
    // current layout.
    settings.layout.set(0);
    settings.panels.set(0b100);
    plugin->meterPanel.setValue(0.0f, 0);
    EXPECT_EQ(plugin->largestInterfaceWidth(), 1200);
    EXPECT_EQ(plugin->largestInterfaceHeight(), 720);

    // Layout 0 and the hidden meter panel carry over; only the mask changes. A wanted 800 by 400
    // beats 720 by 335, but with the third panel hidden the width is 300 whatever was asked for.
    const struct {
        std::int32_t panels;
        std::int32_t wantedWidth;
        std::int32_t wantedHeight;
        std::int32_t width;
        std::int32_t height;
        const char* catches;
    } minimums[] = {
        {0b100, 0, 0, 720, 335, "the smallest layout"},
        {0b101, 0, 0, 820, 335, "plus the visible panels"},
        {0b100, 800, 400, 800, 400, "raised to the size asked for"},
        {0b000, 800, 400, 300, 400, "except on an axis a hidden panel fixed"},
    };
    for (const auto& c : minimums) {
        SCOPED_TRACE(c.catches);
        settings.panels.set(c.panels);
        std::int32_t width = c.wantedWidth;
        std::int32_t height = c.wantedHeight;
        plugin->minimumInterfaceSize(width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
    EXPECT_EQ(plugin->layoutValue(2, GenericPlugin::kWidthAxis), 0) << "a negative size reads as 0";
    EXPECT_EQ(plugin->layoutValue(3, GenericPlugin::kWidthAxis), 0) << "no such panel";
}

TEST_F(GenericPluginTest, aResizableInterfaceMayTakeAFreeSize) {
    TestPlugin::Options options;
    options.resizable = true;
    auto plugin = TestPlugin::create(1, options);
    GenericPlugin::Settings& settings = *plugin->settings();
    // Layout -1 selects the free size held in the settings. A height of 100 is raised to 335 as it
    // is stored, so get() already returns the raised value, while 1500 is above the smallest width
    // and stays.
    settings.layout.set(-1);
    settings.width.set(1500);
    settings.height.set(100);
    EXPECT_EQ(settings.height.get(), 335) << "no smaller than the smallest layout";
    EXPECT_EQ(plugin->interfaceWidth(), 1500);
    EXPECT_EQ(plugin->interfaceHeight(), 335);

    auto fixedSize = TestPlugin::create(1);
    fixedSize->settings()->layout.set(-1);
    EXPECT_EQ(fixedSize->settings()->layout.get(), 0) << "without resizing there is no free size";
}

TEST_F(GenericPluginTest, readsTheProcessorsRealTimeDataIntoItsProxies) {
    TestPlugin::Options options;
    options.flags = GenericPluginBase::kMidiOutput;
    options.audioSources = 1;
    options.levelSourcesPerChannel = 1;
    options.extraLevelSources = 1;
    options.spectrumSources = 1;
    auto plugin = TestPlugin::create(1, options);
    // One source for each of two channels plus one extra gives 2 * 1 + 1 = 3. The record carries
    // no count of level sources, so it has to hold exactly as many as the core expects.
    ASSERT_EQ(plugin->levelSourceProxyCount(), 3) << "two channels and one extra";

    // Writes audio, levels, spectrum and MIDI in the order the core reads them. Nothing separates
    // the sections, so one of the wrong length would shift all that follows.
    const auto record = [](float spectrumPeak, bool withMidi) {
        std::ostringstream bytes;
        BinaryDataWriter writer(bytes);
        writer.writeInt32(2); // audio: two channels, one block of four samples
        writer.writeInt32(1);
        writer.writeInt32(4);
        // Sample values equal their position: channel 0 takes 0 to 3 and channel 1 takes 4 to 7,
        // so the first sample of channel 1 must read 4.
        for (int i = 0; i < 8; ++i)
            writer.writeFloat(static_cast<float>(i));
        for (int source = 0; source < 3; ++source) {
            for (int k = 0; k < 5; ++k)
                writer.writeFloat(static_cast<float>(source * 10 + k));
            writer.writeInt32(source == 2 ? 1 : 0);
        }
        writer.writeInt32(77); // spectrum: tag, three values
        writer.writeInt32(3);
        writer.writeFloat(1.0f);
        writer.writeFloat(spectrumPeak);
        writer.writeFloat(1.0f);
        if (withMidi) bytes.write("\x01\x90\x3C\x64", 4);
        bytes.put(0);
        return bytes.str();
    };

    std::istringstream first(record(5.0f, true));
    ASSERT_TRUE(plugin->readRealTimeData(first));
    AudioSourceProxy& audio = *plugin->audioSourceProxy(0);
    EXPECT_EQ(audio.blockCount(), 1);
    EXPECT_EQ(audio.channelCount(), 2);
    EXPECT_EQ(audio.blockData(0, 1)[0], 4.0f);
    EXPECT_EQ(plugin->levelSourceProxy(1)->level(3), 13.0f);
    EXPECT_EQ(plugin->levelSourceProxy(2)->levelInfo(), 1);
    SpectrumSourceProxy& spectrum = *plugin->spectrumSourceProxy(0);
    EXPECT_EQ(spectrum.spectrumTag(), 77);
    EXPECT_EQ(spectrum.spectrumData()[1], 5.0f);
    MidiMessage message;
    ASSERT_TRUE(plugin->takeMidiMessage(message));
    EXPECT_EQ(message.status, 0x90);
    EXPECT_EQ(message.data1, 0x3C);
    EXPECT_EQ(message.data2, 0x64);
    EXPECT_FALSE(plugin->takeMidiMessage(message));

    // The middle value falls from 5 to 2, but 5 has to stay. spectrumData() was already looked at
    // above, so looking alone does not end the hold.
    std::istringstream lower(record(2.0f, false));
    ASSERT_TRUE(plugin->readRealTimeData(lower));
    EXPECT_EQ(spectrum.spectrumData()[1], 5.0f) << "the peak is held until the interface read it";

    RecordingInterface window;
    plugin->setInterface(&window);
    // This read still succeeds; what is dropped is its message. The drop covers a single read, as
    // the next identical record yields its message.
    std::istringstream afterAttach(record(2.0f, true));
    ASSERT_TRUE(plugin->readRealTimeData(afterAttach));
    EXPECT_FALSE(plugin->takeMidiMessage(message)) << "messages from before the interface came are dropped";
    std::istringstream next(record(2.0f, true));
    ASSERT_TRUE(plugin->readRealTimeData(next));
    EXPECT_TRUE(plugin->takeMidiMessage(message)) << "only once";
    plugin->setInterface(nullptr);

    // Cuts the closing byte and five bytes of the spectrum. The last value is gone and the one
    // before it a byte short, so the stream ends inside the record and the read must fail.
    std::string cut = record(2.0f, false);
    cut.resize(cut.size() - 6);
    std::istringstream shortRecord(cut);
    EXPECT_FALSE(plugin->readRealTimeData(shortRecord));
}

TEST_F(GenericPluginTest, sendsEachLevelRequestOnceAndFollowsTheChannelLayout) {
    TestPlugin::Options options;
    options.levelSourcesPerChannel = 1;
    options.extraLevelSources = 1;
    auto plugin = TestPlugin::create(1, options);
    // The request holds one byte for each level source. Source 0 asks for a reset, source 1 for
    // nothing and source 2 for the other kind, which gives 1, 0, 2.
    plugin->levelSourceProxy(0)->resetRequest();
    plugin->levelSourceProxy(2)->secondRequest();

    std::ostringstream request;
    plugin->writeRealTimeRequest(request);
    EXPECT_EQ(request.str(), std::string("\x01\x00\x02", 3));
    std::ostringstream again;
    plugin->writeRealTimeRequest(again);
    EXPECT_EQ(again.str(), std::string(3, '\0')) << "a request is sent once";

    RecordingInterface window;
    plugin->setInterface(&window);
    EXPECT_TRUE(plugin->setChannelLayout(14));
    EXPECT_EQ(plugin->levelSourceProxyCount(), 11) << "ten channels and one extra";
    EXPECT_TRUE(plugin->setChannelLayout(0));
    EXPECT_EQ(plugin->levelSourceProxyCount(), 2);
    // Setting the current layout again succeeds without an event, and the two refused numbers
    // cause none either, so five calls leave two events.
    EXPECT_TRUE(plugin->setChannelLayout(0));
    EXPECT_FALSE(plugin->setChannelLayout(15));
    EXPECT_FALSE(plugin->setChannelLayout(-1));
    EXPECT_EQ(plugin->layout, 0);
    EXPECT_EQ(window.events(), (std::vector<Event>{{GenericPluginListener::kChannelLayoutChanged, 14, {}},
                                                   {GenericPluginListener::kChannelLayoutChanged, 0, {}}}));
    plugin->setInterface(nullptr);
}

TEST_F(GenericPluginTest, handsMidiMessagesToTheProcessorThroughTheAdapter) {
    auto plugin = TestPlugin::create(1);
    plugin->receive({0xB0, 7, 100}); // no adapter yet: dropped
    RecordingAdapter adapter;
    plugin->setAdapter(&adapter);
    // A single recorded call shows that the earlier message was not kept for later. It is recorded
    // as status * 65536 + data1 * 256 + data2, here 176 * 65536 + 7 * 256 + 100 = 11536228.
    plugin->receive({0xB0, 7, 100});
    EXPECT_EQ(adapter.calls(), (std::vector<Call>{{"midiToProcessor", 0xB0 * 65536 + 7 * 256 + 100}}));
}

TEST_F(GenericPluginTest, internsGroupNamesWithTheEmptyNameFirst) {
    auto plugin = TestPlugin::create(1);
    // Ids follow the order of first request, and a known name gets its earlier id back. Asking for
    // Band 1 after Band 2 checks that the lookup goes beyond the latest name.
    EXPECT_EQ(plugin->unitIdForName(""), 0);
    EXPECT_EQ(plugin->unitIdForName("Band 1"), 1);
    EXPECT_EQ(plugin->unitIdForName("Band 2"), 2);
    EXPECT_EQ(plugin->unitIdForName("Band 1"), 1);
}
