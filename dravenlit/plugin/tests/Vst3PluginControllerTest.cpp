/*
 * Drives a VST3 edit controller through the calls a host makes and checks what reaches the plug-in
 * core, and drives the core to check what reaches the host or the processor. Small products add
 * parameter shapes, level proxies and flags, while recording doubles capture edits, messages and
 * events. Controller does the host's set-up and tear-down, and Connected adds a processor-side
 * peer to it. State tests choose the test product's format through an environment variable, which
 * they set before making the controller. Expected numbers follow from the parameter ranges: the
 * test product's gain runs to 4, so a normalised 0.75 is 3.0 in the core.
 */
#include "dravenlit/plugin/Vst3PluginController.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/PluginParameterSet.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/SourceProxies.h"
#include "dravenlit/plugin/Vst3Protocol.h"
#include "dravenlit/plugin/tests/TestFiles.h"
#include "dravenlit/plugin/tests/Vst3Host.h"
#include "dravenlit/plugin/tests/Vst3TestProduct.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst3/HostObjects.h"
#include "platform/vst3/Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Steinberg;
using platform::vst3::Ref;
using vst3test::message;
using vst3test::RecordingComponentHandler;

namespace {

using Kind = RecordingComponentHandler::Kind;

// Tests that depend on the state format or on named instances set this through a ScopedEnvironment
// declared before their controller. Locals are destroyed in reverse order, so the setting is in
// place while the core is made and outlasts it.
constexpr const char* kFlagsVariable = "DRAVENLIT_TESTPRODUCT_FLAGS";
// The test product with named instances, its state kept as a chunk.
constexpr const char* kNamedChunkFlags = "0xAE";
// Gain, Width and Locked take the ids 0 to 2, so this count is also the first id past the
// product's list. Several tests pass it as an id that must be refused or have no text.
constexpr int32 kTestProductEntries = 3;

/** A product with what the test product lacks: an indexed parameter extended in two later versions (its
    levels end at 1, 3 and 5), a parameter in a group of its own, a gain-reduction meter, named instances. */
class LevelsPlugin final : public GenericPlugin {
public:
    explicit LevelsPlugin(std::int32_t channelLayout) : GenericPlugin(channelLayout) {
        mode.setRange(0, 5);
        // Splits the range 0 to 5 into three slices, each with a host entry of its own: 0 to 1, 1
        // to 3 and 3 to 5. A core value of 4 is therefore (4 - 3) / 2 = 0.5 in the last entry. The
        // step counts, edits and conversions expected below all rest on these ends.
        mode.setLevelRanges({{1, 0}, {3, 1}, {5, 2}});
        // The default of 2 in a range of 10 is what the export test expects as a normalised
        // default of 0.2.
        drive.setRange(0.0f, 10.0f, 2.0f);
        versionEnds = {1, 2};
        // With this set, the controller is expected to offer the gain-reduction interface, which
        // it does not offer for the test product.
        gainReductionMeter = 0;
        // Named instances are what make the controller offer the context-information interface;
        // the track-name test that uses a context handler relies on it.
        flags = kNamedInstance;
    }
    // Calls shutdown while the parameter members still exist. Members are destroyed before the
    // base class's destructor runs, so a call from there would come too late for anything that
    // touches them.
    ~LevelsPlugin() override { shutdown(); }
    std::string pluginId() const override { return "DtLv"; }

    // Members are constructed in declaration order, and Mode comes out as the core's parameter 0
    // with Drive as 1. Moving these lines would change the indexes and host ids the tests use.
    IndexedPluginParameter<int> mode{*this, "Mode"};
    PluginParameterSet band{*this, "Band"};
    // Must follow band, which is passed to its constructor. Being owned by the group rather than
    // by the plug-in gives Drive the unit id 1.
    FloatPluginParameter drive{band, "Drive"};
};

// Initialises the core once it is fully built. During a base class constructor a virtual call such
// as pluginId would not yet reach the override of the derived class, so this work cannot simply
// move there.
std::unique_ptr<GenericPlugin> createLevelsPlugin(std::int32_t channelLayout) {
    auto plugin = std::make_unique<LevelsPlugin>(channelLayout);
    plugin->initialize("LevelsProduct");
    return plugin;
}

// Kept at namespace scope because a Controller takes the factory by reference; the factory then
// outlives every controller that a test makes from it.
const ProductFactory kLevelsProduct{&createLevelsPlugin, nullptr};

/** A product whose processor meters each channel's level: its core reads one level proxy per channel from the
    processor's real-time data. */
class MeteredPlugin final : public GenericPlugin {
public:
    explicit MeteredPlugin(std::int32_t channelLayout) : GenericPlugin(channelLayout) {
        // Allows the six-channel layout: the measurement test asserts that setChannelLayout(6)
        // succeeds on this product.
        flags = kSurroundLayouts;
        // One source for each channel makes the number of level proxies equal the channel count,
        // so the test expects 2 proxies in stereo and 6 in 5.1.
        levelSourcesPerChannel = 1;
    }
    ~MeteredPlugin() override { shutdown(); }
    std::string pluginId() const override { return "DtMt"; }

    FloatPluginParameter gain{*this, "Gain"};
};

std::unique_ptr<GenericPlugin> createMeteredPlugin(std::int32_t channelLayout) {
    auto plugin = std::make_unique<MeteredPlugin>(channelLayout);
    plugin->initialize("MeteredProduct");
    return plugin;
}

const ProductFactory kMeteredProduct{&createMeteredPlugin, nullptr};

/** A product with each kind of parameter a host shows in its own way: named choices, a named switch, numbered
    steps and a continuous value. */
class ChoicesPlugin final : public GenericPlugin {
public:
    explicit ChoicesPlugin(std::int32_t channelLayout) : GenericPlugin(channelLayout) {
        shape.setRange(0, 2);
        // Three names for the values 0 to 2. More than two named entries is the case exported with
        // the list flag, and the middle name is the text expected at 0.5.
        shape.setNames("Bell,Shelf,Cut");
        onOff.setNames("Off,On");
        // Four numbers without names give three steps and no list flag. The range starts at 1,
        // which is why the member below is constructed with 1 and exports a default of 0.
        order.setRange(1, 4);
    }
    ~ChoicesPlugin() override { shutdown(); }
    std::string pluginId() const override { return "DtCh"; }

    IndexedPluginParameter<int> shape{*this, "Shape"};
    IndexedPluginParameter<bool> onOff{*this, "Switch"};
    IndexedPluginParameter<int> order{*this, "Order", 1};
    FloatPluginParameter level{*this, "Level"};
};

std::unique_ptr<GenericPlugin> createChoicesPlugin(std::int32_t channelLayout) {
    auto plugin = std::make_unique<ChoicesPlugin>(channelLayout);
    plugin->initialize("ChoicesProduct");
    return plugin;
}

const ProductFactory kChoicesProduct{&createChoicesPlugin, nullptr};

// The levels product's host entries: the main entry of Mode, Drive, then Mode's two extensions.
constexpr Vst::ParamID kMode = 0;
constexpr Vst::ParamID kDrive = 1;
// Mode's extensions come after Drive, not directly after Mode, so the host ids of one parameter
// are not consecutive: Mode is held by 0, 2 and 3.
constexpr Vst::ParamID kModeEx = 2;
constexpr Vst::ParamID kModeEx2 = 3;

/** A controller made, initialised and given a recording handler as a host does, without a processor. */
class Controller {
public:
    // Follows the host's order: the controller is initialised with the host application first and
    // gets its handler afterwards. The host name is a parameter because the controller derives its
    // host flags from it. Failures here are EXPECTs, since a constructor cannot use gtest's ASSERT
    // macros.
    explicit Controller(const ProductFactory& product = productFactory(),
                        std::u16string hostName = u"Test Host")
        : application(Ref<platform::vst3::HostApplication>::adopt(
              new platform::vst3::HostApplication(std::move(hostName)))),
          recorder(Ref<RecordingComponentHandler>::adopt(new RecordingComponentHandler)),
          object(new Vst3PluginController(product)), face(Ref<Vst::IEditController>::adopt(object)) {
        EXPECT_EQ(face->initialize(application.get()), kResultOk);
        EXPECT_EQ(face->setComponentHandler(recorder.get()), kResultOk);
    }
    // Terminates before any member is released, so the application and the recorder are still
    // alive during the call. A test may already have terminated the controller itself, so
    // terminate has to tolerate a second call.
    ~Controller() { face->terminate(); }
    // Two copies would share one controller object and each would terminate it.
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    Vst3PluginController& operator*() const { return *object; }
    Vst3PluginController* operator->() const { return object; }
    // Dereferences the core pointer, which is null after terminate. Tests that go past terminate
    // ask the controller's plugin() instead.
    GenericPlugin& core() const { return *object->plugin(); }
    RecordingComponentHandler& handler() const { return *recorder.get(); }

    std::string state() const {
        auto stream = vst3test::memoryStream();
        EXPECT_EQ(object->getState(stream.get()), kResultOk);
        return stream->data();
    }
    // Returns the result unchecked so that tests can expect a refusal. The temporary stream lives
    // until the end of the return statement, which covers the whole call.
    tresult setState(const std::string& bytes) const {
        return object->setState(vst3test::memoryStream(bytes).get());
    }
    // Takes the processor's state, as a host passes it to the controller, while setState above
    // takes the controller's own.
    tresult setComponentState(const std::string& bytes) const {
        return object->setComponentState(vst3test::memoryStream(bytes).get());
    }

private:
    Ref<platform::vst3::HostApplication> application;
    Ref<RecordingComponentHandler> recorder;
    // A plain pointer that owns nothing. The reference from new is adopted by face, which must be
    // declared after this member because it is initialised from it.
    Vst3PluginController* object;
    Ref<Vst::IEditController> face;
};

/** The processor's side of the connection: every message it is sent, with its attribute. */
class RecordingPeer : public vst3test::HostObject<Vst::IConnectionPoint> {
public:
    // An attribute that was absent or of another type leaves its optional empty. A comparison with
    // a plain value then fails instead of passing on a default.
    struct Received {
        std::string id;
        std::optional<int64> integer;
        std::optional<std::string> bytes;
    };

    tresult PLUGIN_API connect(Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(Vst::IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API notify(Vst::IMessage* message) override {
        Received got{message->getMessageID(), std::nullopt, std::nullopt};
        Vst::IAttributeList* attributes = message->getAttributes();
        int64 integer = 0;
        // One attribute name serves for integers and for bytes, so both reads are tried and the
        // one that succeeds shows which type the message carried.
        if (attributes->getInt(vst3protocol::kAttribute, integer) == kResultOk) got.integer = integer;
        const void* data = nullptr;
        uint32 size = 0;
        // The bytes are copied into a string because the pointer refers to data held by the
        // message, which may be gone when the test looks at it.
        if (attributes->getBinary(vst3protocol::kAttribute, data, size) == kResultOk)
            got.bytes = std::string(static_cast<const char*>(data), size);
        received.push_back(got);
        return kResultOk;
    }

    std::vector<std::string> ids() const {
        std::vector<std::string> list;
        for (const Received& got : received)
            list.push_back(got.id);
        return list;
    }

    // Public so that a test can clear the start-up messages and then count only those its own
    // steps cause.
    std::vector<Received> received;
};

/** A controller connected to a recording peer. */
struct Connected {
    // Connecting already sends the core's start-up messages, so the peer has received five of them
    // when a test body begins.
    Connected() : peer(Ref<RecordingPeer>::adopt(new RecordingPeer)) {
        // Asks for the connection interface through queryInterface, as a host does. The cast picks
        // the interface from which the query starts.
        point = Ref<Vst::IConnectionPoint>::query(static_cast<Vst::IEditController*>(&*controller));
        EXPECT_EQ(point->connect(peer.get()), kResultOk);
    }
    // Runs before the members are destroyed, so the controller lets go of the peer first and is
    // terminated after that, when the controller member is destroyed last.
    ~Connected() { point->disconnect(peer.get()); }

    // Declared first, hence built first and destroyed last: the constructor body needs it for the
    // query, and point and peer are released before it is terminated.
    Controller controller;
    Ref<RecordingPeer> peer;
    Ref<Vst::IConnectionPoint> point;
};

/** The core's interface: the events it is sent. */
class RecordingListener : public GenericPluginListener {
public:
    // Keeps the data word of processor messages and ignores other event codes, so the list can be
    // compared as a whole without noise from the core's other events.
    void pluginEvent(std::int32_t code, std::int32_t data) override {
        if (code == kProcessorMessage) notices.push_back(data);
    }
    std::vector<std::int32_t> notices;
};

/** A component handler that also tells the plug-in its channel's context, as Studio One does. */
class ContextHandler : public vst3test::HostObject<Vst::IComponentHandler, Presonus::IContextInfoProvider> {
public:
    explicit ContextHandler(std::u16string name) : channelName(std::move(name)) {}
    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
    tresult PLUGIN_API getContextInfoValue(int32&, FIDString) override { return kNotImplemented; }
    tresult PLUGIN_API getContextInfoString(Vst::TChar* string, int32 maxCharCount, FIDString id) override {
        if (std::strcmp(id, Presonus::ContextInfo::kName) != 0) return kResultFalse;
        // One unit of the caller's buffer is kept for the terminator, so a buffer of 128 units
        // takes at most 127 of the name.
        const std::size_t count =
            std::min<std::size_t>(channelName.size(), static_cast<std::size_t>(maxCharCount) - 1);
        std::copy_n(channelName.begin(), count, string);
        string[count] = 0;
        return kResultOk;
    }

private:
    std::u16string channelName;
};

/** A host's attribute list that fills the whole channel-name field with 'n', no terminator in it, and
    answers a name length when it has one. */
class FullNameList : public vst3test::HostObject<Vst::IAttributeList> {
public:
    // Without a length, getInt refuses the length key, which imitates a host that sends the name
    // alone.
    explicit FullNameList(std::optional<int64> nameLength) : length(nameLength) {}
    tresult PLUGIN_API setInt(AttrID, int64) override { return kResultFalse; }
    tresult PLUGIN_API getInt(AttrID id, int64& value) override {
        if (!length || std::strcmp(id, Vst::ChannelContext::kChannelNameLengthKey) != 0) return kResultFalse;
        value = *length;
        return kResultOk;
    }
    tresult PLUGIN_API setFloat(AttrID, double) override { return kResultFalse; }
    tresult PLUGIN_API getFloat(AttrID, double&) override { return kResultFalse; }
    tresult PLUGIN_API setString(AttrID, const Vst::TChar*) override { return kResultFalse; }
    tresult PLUGIN_API getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes) override {
        if (std::strcmp(id, Vst::ChannelContext::kChannelNameKey) != 0) return kResultFalse;
        // The size arrives in bytes and the fill counts units, hence the division: 256 bytes are
        // 128 units. Every unit is written, so the reader has to end the string itself.
        std::fill_n(string, sizeInBytes / sizeof(Vst::TChar), static_cast<Vst::TChar>('n'));
        return kResultOk;
    }
    tresult PLUGIN_API setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult PLUGIN_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    std::optional<int64> length;
};

// The bytes one float takes in a state or message, made by BinaryMemoryWriter so that expected
// strings can be put together by concatenation.
std::string float32(float value) {
    BinaryMemoryWriter writer;
    writer.writeFloat(value);
    return writer.bytes();
}

using testfiles::le32;

/** A "DQBS" blob of these values. */
std::string blob(const std::vector<float>& values) {
    BinaryMemoryWriter writer;
    writer.writeTag(GenericPluginBase::kStateTag, GenericPluginBase::kStateVersion);
    // The count is taken from the vector, so a shorter list makes a valid blob with fewer values
    // than the product has parameters. blob({2.0f}) uses this to check that missing values become
    // defaults.
    writer.writeInt32(static_cast<std::int32_t>(values.size()));
    for (const float value : values)
        writer.writeFloat(value);
    return writer.bytes();
}

std::string titleOf(const Vst::ParameterInfo& info) {
    return platform::vst3::utf8Of(info.title, 128);
}

// Searches by id because the index is not the id for reserved entries: those ids start at
// 0x40000000 but follow the product's entries directly. No match gives nullopt, which the tests
// also use to prove that an id is not exported.
std::optional<Vst::ParameterInfo> infoOf(Vst3PluginController& controller, Vst::ParamID id) {
    for (int32 i = 0; i < controller.getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        if (controller.getParameterInfo(i, info) == kResultOk && info.id == id) return info;
    }
    return std::nullopt;
}

// Expects success even for an id without text. The buffer starts zeroed, so a call that writes
// nothing reads back as an empty string.
std::string stringOf(Vst3PluginController& controller, Vst::ParamID id, double value) {
    Vst::String128 text{};
    EXPECT_EQ(controller.getParamStringByValue(id, value, text), kResultOk);
    return platform::vst3::utf8Of(text, 128);
}

std::optional<double> valueOf(Vst3PluginController& controller, Vst::ParamID id, const std::string& text) {
    const std::u16string wide = platform::vst3::utf16Of(text);
    // The interface takes a pointer to non-const characters, so the text is copied into a writable
    // buffer and given its terminator by hand.
    std::vector<Vst::TChar> buffer(wide.begin(), wide.end());
    buffer.push_back(0);
    // Starts outside the normalised range of 0 to 1, so a call that reports success without
    // writing a value shows up in the comparison.
    Vst::ParamValue value = -1.0;
    if (controller.getParamValueByString(id, buffer.data(), value) != kResultOk) return std::nullopt;
    return value;
}

/** The perform-edits the handler heard, as (id, value). */
std::vector<std::pair<Vst::ParamID, double>> performEdits(const RecordingComponentHandler& handler) {
    std::vector<std::pair<Vst::ParamID, double>> edits;
    for (const RecordingComponentHandler::Call& call : handler.callsOf(Kind::performEdit))
        edits.emplace_back(call.id, call.value);
    return edits;
}

class Vst3PluginControllerTest : public ::testing::Test {
protected:
    /** The state of a controller of the product the test's flags make, its gain at 0.75, its instance named
        "Stored" and its view at twice its size; the controller is gone before the state is read back. */
    static std::string storedState() {
        // The core is made under whatever flags are set at the moment of the call, so the caller
        // must set up its ScopedEnvironment first.
        Controller source;
        source->setParamNormalized(kGain, 0.75);
        source.core().setInstanceName("Stored");
        source->setViewScale(2.0f);
        return source.state();
    }

    // A fixture member, because gtest builds a new fixture for each test: the settings root exists
    // before the test body makes its first controller and goes away after the last one is
    // destroyed.
    TemporarySettingsRoot settingsRoot;
};

// ---- Parameter export -------------------------------------------------------------------------------------

struct ExportCase {
    Vst::ParamID id;
    const char* title;
    int32 stepCount;
    int32 flags;
    double defaultValue;
    // Says what the row guards; SCOPED_TRACE prints it when an expectation in that row fails.
    const char* catches;
};

TEST_F(Vst3PluginControllerTest, exportsTheHostListThenTheReservedIds) {
    Controller controller;
    // The reserved ids run from 0x40000000 to 0x40000085. That is 0x86 = 134 entries: six of their
    // own and one for each of 128 MIDI controllers. With the three product entries the count is
    // 137.
    EXPECT_EQ(controller->getParameterCount(), kTestProductEntries + 134);

    constexpr int32 kAutomatable = Vst::ParameterInfo::kCanAutomate;
    // The bypass flags 0x10001 combine kCanAutomate with kIsBypass, the bit by which a host
    // recognises the bypass switch. Gain's default of 0.25 is 1.0 in its range of 0 to 4.
    const ExportCase cases[] = {
        {kGain, "Gain", 0, kAutomatable, 0.25, "a continuous parameter: no steps, no list"},
        {kWidth, "Weite Öffnung", 0, kAutomatable, 0.5, "a UTF-8 name reaches the host as characters"},
        {kLocked, "Locked", 1, 0, 0.0, "an indexed parameter has steps; one that is not automatable says so"},
        {0x40000000, "Host Bypass", 1, 0x10001, 0.0, "the bypass id is an automatable bypass switch"},
        {0x40000001, "Internal", 0, 0, 0.0, "the notice id"},
        {0x40000002, "Internal", 0, 0, 0.0, "the all-changed counter"},
        {0x40000003, "MIDI CC", 0, 0, 0.0, "the gain-reduction id"},
        {0x40000004, "Pitch Bend", 0, 0, 0.0, "pitch bend"},
        {0x40000005, "Channel Pressure", 0, 0, 0.0, "channel pressure"},
        {0x40000006, "MIDI CC", 0, 0, 0.0, "the first controller"},
        {0x40000085, "MIDI CC", 0, 0, 0.0, "the last reserved id is exported"},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::optional<Vst::ParameterInfo> info = infoOf(*controller, c.id);
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(titleOf(*info), c.title);
        EXPECT_EQ(info->stepCount, c.stepCount);
        EXPECT_EQ(info->flags, c.flags);
        EXPECT_DOUBLE_EQ(info->defaultNormalizedValue, c.defaultValue);
        EXPECT_EQ(info->unitId, 0);
        EXPECT_EQ(info->shortTitle[0], 0);
        EXPECT_EQ(info->units[0], 0);
    }
    // One past the last reserved id, and below it one past the product's entries: both ranges end
    // exactly where the count says.
    EXPECT_FALSE(infoOf(*controller, 0x40000086).has_value());
    EXPECT_FALSE(infoOf(*controller, kTestProductEntries).has_value());
    // The exported values start at the core's values, not at the defaults.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.25);
}

TEST_F(Vst3PluginControllerTest, onlyNamedChoicesOfMoreThanTwoEntriesAreLists) {
    Controller controller(kChoicesProduct);
    constexpr int32 kAutomatable = Vst::ParameterInfo::kCanAutomate;
    constexpr int32 kList = Vst::ParameterInfo::kIsList;
    // The step count is the number of entries less one, so three names give 2 and the numbers 1 to
    // 4 give 3. The list flag needs names and more than two entries, and each of the other rows
    // lacks at least one of these.
    const ExportCase cases[] = {
        {0, "Shape", 2, kAutomatable | kList, 0.0, "named choices: the host lists their texts"},
        {1, "Switch", 1, kAutomatable, 0.0, "two named entries: a switch, which hosts draw as a toggle"},
        {2, "Order", 3, kAutomatable, 0.0, "numbered steps: a stepped value, not a list"},
        {3, "Level", 0, kAutomatable, 0.0, "a continuous parameter: no list"},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::optional<Vst::ParameterInfo> info = infoOf(*controller, c.id);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(titleOf(*info), c.title);
        EXPECT_EQ(info->stepCount, c.stepCount);
        EXPECT_EQ(info->flags, c.flags);
    }
    // Each step of the list has its text.
    Vst::String128 text{};
    // With two steps, 0.5 stands for entry 1 of 0 to 2, the middle name.
    ASSERT_EQ(controller->getParamStringByValue(0, 0.5, text), kResultOk);
    EXPECT_EQ(platform::vst3::utf8Of(text, 128), "Shelf");
}

TEST_F(Vst3PluginControllerTest, stepsOfAnExtendedParameterCountOnlyItsOwnSlice) {
    Controller controller(kLevelsProduct);
    // Two main entries and Mode's two extensions, followed by the 134 reserved ids.
    ASSERT_EQ(controller->getParameterCount(), 4 + 134);
    const ExportCase cases[] = {
        {kMode, "Mode", 1, Vst::ParameterInfo::kCanAutomate, 0.0, "level 0 counts from the minimum"},
        {kModeEx, "Ex Mode", 2, Vst::ParameterInfo::kCanAutomate, 0.0, "level 1 counts from level 0's end"},
        {kModeEx2, "Ex2 Mode", 2, Vst::ParameterInfo::kCanAutomate, 0.0,
         "level 2 ends at 5 after level 1's 3: two steps, not five"},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::optional<Vst::ParameterInfo> info = infoOf(*controller, c.id);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(titleOf(*info), c.title);
        EXPECT_EQ(info->stepCount, c.stepCount);
        EXPECT_EQ(info->flags, c.flags);
    }
    const std::optional<Vst::ParameterInfo> drive = infoOf(*controller, kDrive);
    ASSERT_TRUE(drive.has_value());
    EXPECT_EQ(drive->unitId, 1) << "a parameter in a group carries the group's unit";
    // Compared with a tolerance because the parameter works in float, where 2 / 10 is not exactly
    // the double 0.2.
    EXPECT_NEAR(drive->defaultNormalizedValue, 0.2, 1e-6);
}

// Units are asked for by index but refer to each other by id. Here the two agree: index 0 is the
// root and index 1 is the group Band, which names the root as its parent. Indexes on either side
// of that range are refused.
TEST_F(Vst3PluginControllerTest, unitsAreTheRootAndTheCoresGroups) {
    Controller controller(kLevelsProduct);
    ASSERT_EQ(controller->getUnitCount(), 2);
    Vst::UnitInfo root{};
    ASSERT_EQ(controller->getUnitInfo(0, root), kResultOk);
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ(platform::vst3::utf8Of(root.name, 128), "Root");
    EXPECT_EQ(root.programListId, Vst::kNoProgramListId);
    Vst::UnitInfo band{};
    ASSERT_EQ(controller->getUnitInfo(1, band), kResultOk);
    EXPECT_EQ(band.id, 1);
    EXPECT_EQ(band.parentUnitId, 0);
    EXPECT_EQ(platform::vst3::utf8Of(band.name, 128), "Band");
    EXPECT_EQ(band.programListId, Vst::kNoProgramListId);
    Vst::UnitInfo none{};
    EXPECT_EQ(controller->getUnitInfo(2, none), kResultFalse);
    EXPECT_EQ(controller->getUnitInfo(-1, none), kResultFalse);

    // Starts at a value that is no unit of this product, so the check for 0 proves that the call
    // wrote its result.
    Vst::UnitID unit = -5;
    EXPECT_EQ(controller->getUnitByBus(Vst::kAudio, Vst::kOutput, 0, 0, unit), kResultOk);
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(controller->getProgramListCount(), 0);
    EXPECT_EQ(controller->getSelectedUnit(), 0);
}

// ---- MIDI mapping, texts and conversions ------------------------------------------------------------------

TEST_F(Vst3PluginControllerTest, mapsControllersPressureAndPitchBendToTheirReservedIds) {
    Controller controller;
    struct Case {
        Vst::CtrlNumber controller;
        std::optional<Vst::ParamID> id;
        const char* catches;
    };
    // Controllers 0 to 127 map to 0x40000006 plus their number, so 127 gives 0x40000085. The two
    // numbers after them count the other way: 128 has the higher id 0x40000005 and 129 the lower
    // 0x40000004.
    const Case cases[] = {
        {0, 0x40000006, "controller 0 is the first controller id"},
        {127, 0x40000085, "controller 127 is the last reserved id"},
        {128, 0x40000005, "128 is channel pressure"},
        {129, 0x40000004, "129 is pitch bend"},
        {130, std::nullopt, "130 (program change) has no id"},
        {-1, std::nullopt, "a negative number has no id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Vst::ParamID id = 0;
        const tresult result = controller->getMidiControllerAssignment(3, 9, c.controller, id);
        if (c.id) {
            EXPECT_EQ(result, kResultOk);
            EXPECT_EQ(id, *c.id);
        } else {
            EXPECT_EQ(result, kResultFalse);
        }
    }
}

TEST_F(Vst3PluginControllerTest, showsBypassReservedAndProductValuesAsText) {
    Controller controller;
    struct Case {
        Vst::ParamID id;
        double value;
        const char* text;
        const char* catches;
    };
    // Gain at 0.25 shows 1.00 because the text is that of the plain value, 0.25 of 4. The id
    // 0x40000010 belongs to MIDI controller 10. An id past the list still answers kResultOk, with
    // an empty text.
    const Case cases[] = {
        {0x40000000, 0.49, "Not Bypassed", "just below the middle is not bypassed"},
        {0x40000000, 0.5, "Bypassed", "the middle is bypassed"},
        {0x40000001, 0.5, "-", "an internal id has no text"},
        {0x40000010, 1.0, "-", "a controller id has no text"},
        {kGain, 0.25, "1.00 times", "a product id shows the parameter's text"},
        {kLocked, 1.0, "On", "an indexed parameter shows its entry"},
        {kTestProductEntries, 0.5, "", "an id past the list has no text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(stringOf(*controller, c.id, c.value), c.text);
    }
}

TEST_F(Vst3PluginControllerTest, readsTypedTextIntoANormalisedValue) {
    Controller controller;
    struct Case {
        Vst::ParamID id;
        const char* text;
        std::optional<double> value;
        const char* catches;
    };
    // The typed number counts in the parameter's own domain: "2" of 4 gives 0.5. Reserved ids
    // succeed with 0 without reading the text, so even "Bypassed" does not give 1.
    const Case cases[] = {
        {0x40000000, "Bypassed", 0.0, "a reserved id answers 0 whatever the text"},
        {0x40000007, "nonsense", 0.0, "so does a controller id"},
        {kGain, "2", 0.5, "a number in the parameter's domain"},
        {kLocked, "On", 1.0, "an entry name"},
        {kGain, "loud", std::nullopt, "text the parameter cannot read is refused"},
        {kTestProductEntries, "1", std::nullopt, "an id past the list is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        const std::optional<double> value = valueOf(*controller, c.id, c.text);
        // Once both sides agree on whether there is a value, the expected one can be dereferenced
        // whenever the actual one is set.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_NEAR(*value, *c.value, 1e-6);
        }
    }
    EXPECT_FLOAT_EQ(controller.core().parameter(0)->value(), 1.0f) << "reading text never sets the parameter";

    // A host's text that fills the field and runs on without a terminator: only the field's 128 units count,
    // "0…02" and not "0…025555…".
    std::vector<Vst::TChar> unterminated(127, static_cast<Vst::TChar>('0'));
    // Puts the 2 at unit 128, the last one of the field, after 127 zeros. The 72 fives that follow
    // lie outside it, so the number read must be 2, which is 0.5 of the gain's range.
    unterminated.push_back(static_cast<Vst::TChar>('2'));
    unterminated.resize(200, static_cast<Vst::TChar>('5'));
    Vst::ParamValue value = -1.0;
    ASSERT_EQ(controller->getParamValueByString(kGain, unterminated.data(), value), kResultOk);
    EXPECT_NEAR(value, 0.5, 1e-6);
}

TEST_F(Vst3PluginControllerTest, convertsBetweenNormalisedAndTheParametersDomain) {
    Controller controller(kLevelsProduct);
    struct Case {
        Vst::ParamID id;
        double normalized;
        double plain;
        const char* catches;
    };
    // Drive maps 0.5 to half of 10. The second extension covers 3 to 5, so 0.5 gives 3 + 0.5 * 2 =
    // 4. An extension at 0 does not give the start of its slice but the parameter's minimum. The
    // id 0xFFFFFFFF is -1 when read as a signed 32-bit number.
    const Case toPlain[] = {
        {kDrive, 0.5, 5.0, "the value domain of the parameter"},
        {kModeEx2, 0.5, 4.0, "an extension's slice: 3 plus one of two steps"},
        {kModeEx, 0.0, 0.0, "a unit value outside the extension's slice gives the minimum"},
        {0x40000004, 0.3, 0.3, "a reserved id passes the value"},
        {4, 0.5, 0.0, "an id past the list gives 0"},
        {0xFFFFFFFF, 0.5, 0.0, "a negative id gives 0"},
    };
    for (const Case& c : toPlain) {
        SCOPED_TRACE(c.catches);
        EXPECT_NEAR(controller->normalizedParamToPlain(c.id, c.normalized), c.plain, 1e-6);
    }
    // Uses the same columns as the table above, so the third one is now the input and the second
    // the expected result.
    const Case toNormalized[] = {
        {kDrive, 0.5, 5.0, "the entry's unit range"},
        {kModeEx2, 0.5, 4.0, "the extension's slice"},
        {0x40000000, 0.7, 0.7, "a reserved id passes the value"},
    };
    for (const Case& c : toNormalized) {
        SCOPED_TRACE(c.catches);
        EXPECT_NEAR(controller->plainParamToNormalized(c.id, c.plain), c.normalized, 1e-6);
    }
}

// ---- Values from the host -------------------------------------------------------------------------------

TEST_F(Vst3PluginControllerTest, aHostValueReachesTheCoreAndItsParameter) {
    Controller controller;
    EXPECT_EQ(controller->setParamNormalized(kGain, 0.75), kResultOk);
    EXPECT_FLOAT_EQ(controller.core().parameter(0)->value(), 3.0f);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.75);
    EXPECT_TRUE(performEdits(controller.handler()).empty()) << "a host value is not echoed back";

    EXPECT_EQ(controller->setParamNormalized(kTestProductEntries, 0.5), kResultFalse);
    // NaN has to be refused before it is stored; the next line checks that the core still holds
    // the 3.0 from the first call.
    EXPECT_EQ(controller->setParamNormalized(kGain, std::nan("")), kResultFalse);
    EXPECT_FLOAT_EQ(controller.core().parameter(0)->value(), 3.0f);

    EXPECT_EQ(controller->setParamNormalized(vst3protocol::kBypassId, 1.0), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(vst3protocol::kBypassId), 1.0);
    EXPECT_EQ(controller->setParamNormalized(0x40000086, 1.0), kResultFalse);
}

TEST_F(Vst3PluginControllerTest, aNoticeFromTheProcessorReachesTheCoresInterfaceOnce) {
    Controller controller;
    RecordingListener listener;
    controller.core().setInterface(&listener);
    // The upper byte counts the notices, the lower one carries the code + 1.
    const auto notice = [](int count, int code) { return (count * 256 + code + 1) / 65536.0; };
    controller->setParamNormalized(vst3protocol::kNoticeId, notice(1, 7));
    controller->setParamNormalized(vst3protocol::kNoticeId, notice(2, 7));
    controller->setParamNormalized(vst3protocol::kNoticeId, notice(2, 7));
    controller->setParamNormalized(vst3protocol::kNoticeId, notice(3, 0));
    // The listener is declared after the controller and so is destroyed before it. Detaching it
    // here keeps the core from sending events to an object that is gone.
    controller.core().setInterface(nullptr);
    EXPECT_EQ(listener.notices, (std::vector<std::int32_t>{7, 7, 0}))
        << "equal codes arrive each time; a value the host repeats is no new notice";
}

TEST_F(Vst3PluginControllerTest, reportsGainReductionFromItsReservedId) {
    Controller controller(kLevelsProduct);
    // Checks the value before any report has arrived. The second check, after the host passes on
    // 0.25, expects a negative figure in decibels.
    EXPECT_DOUBLE_EQ(controller->getGainReductionValueInDb(), 0.0);
    controller->setParamNormalized(vst3protocol::kGainReductionId, 0.25);
    EXPECT_DOUBLE_EQ(controller->getGainReductionValueInDb(), -45.0);
}

TEST_F(Vst3PluginControllerTest, offersTheVendorInterfacesOnlyToProductsThatUseThem) {
    const auto offers = [](Vst3PluginController& controller, const TUID iid) {
        void* object = nullptr;
        if (controller.queryInterface(iid, &object) != kResultOk) return false;
        // A successful query hands out a counted reference, which is given back at once. Keeping
        // it would leave the controller alive after the test.
        static_cast<FUnknown*>(object)->release();
        return true;
    };
    Controller plain;
    Controller levels(kLevelsProduct);
    EXPECT_TRUE(offers(*plain, Vst::IMidiMapping::iid));
    EXPECT_TRUE(offers(*plain, Vst::IUnitInfo::iid));
    EXPECT_TRUE(offers(*plain, Vst::ChannelContext::IInfoListener::iid));
    EXPECT_TRUE(offers(*plain, Vst::IEditController2::iid));
    EXPECT_FALSE(offers(*plain, Presonus::IGainReductionInfo::iid)) << "the test product has no meter for it";
    EXPECT_FALSE(offers(*plain, Presonus::IContextInfoHandler::iid)) << "the test product names no instances";
    EXPECT_TRUE(offers(*levels, Presonus::IGainReductionInfo::iid));
    EXPECT_TRUE(offers(*levels, Presonus::IContextInfoHandler::iid));
}

// ---- Changes from the core -------------------------------------------------------------------------------

TEST_F(Vst3PluginControllerTest, aChangeInTheCoreIsAPerformEditOfEachEntryThatHoldsIt) {
    Controller controller(kLevelsProduct);
    AbstractPluginParameter& mode = *controller.core().parameter(0);
    struct Case {
        float value;
        std::vector<std::pair<Vst::ParamID, double>> edits;
        const char* catches;
    };
    // The rows run in order on one parameter. For 2.0 the first extension gets (2 - 1) / 2 = 0.5.
    // For 4.0 the second gets (4 - 3) / 2 = 0.5, and no edit of the first is expected. Going back
    // to 1.0 puts the main entry at its end and returns both extensions to 0.
    const Case cases[] = {
        {2.0f, {{kModeEx, 0.5}, {kModeEx2, 0.0}}, "level 1's slice governs, and the later extension follows"},
        {4.0f, {{kModeEx2, 0.5}}, "only the extension whose slice holds the value"},
        {1.0f,
         {{kMode, 1.0}, {kModeEx, 0.0}, {kModeEx2, 0.0}},
         "the main entry and every extension after it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each row compares the complete list of edits, so those of the row before must be gone.
        controller.handler().calls.clear();
        mode.setValue(c.value, 0);
        EXPECT_EQ(performEdits(controller.handler()), c.edits);
        for (const auto& [id, value] : c.edits)
            EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), value);
    }
    EXPECT_FLOAT_EQ(mode.value(), 1.0f) << "the exported values never write back into the core";
}

TEST_F(Vst3PluginControllerTest, aChangeFromAnotherThreadReachesTheHostAtItsNextCall) {
    Controller controller(kLevelsProduct);
    RecordingListener listener;
    // The interface is what gives the core its queue here; the assertion below makes sure the
    // queue exists before another thread changes a value.
    controller.core().setInterface(&listener);
    ASSERT_NE(controller.core().asyncQueue(), nullptr)
        << "with an interface the core posts what other threads change";
    AbstractPluginParameter& mode = *controller.core().parameter(0);
    controller.handler().calls.clear();
    // Joined at once, so the change has been made before the next line reads the recorder and no
    // two threads use it at the same time.
    std::thread([&] { mode.setValue(1.0f, 0); }).join();
    EXPECT_TRUE(performEdits(controller.handler()).empty()) << "nothing reaches the host on the other thread";

    // Called for its side effect: the next host call on this thread passes on what the other
    // thread left in the queue. The edits are then the same as for a direct change to 1.0.
    controller->getParamNormalized(kMode);
    EXPECT_EQ(performEdits(controller.handler()),
              (std::vector<std::pair<Vst::ParamID, double>>{{kMode, 1.0}, {kModeEx, 0.0}, {kModeEx2, 0.0}}));
    controller.core().setInterface(nullptr);
}

TEST_F(Vst3PluginControllerTest, editGesturesCoverEveryEntryOfTheParameter) {
    Controller controller(kLevelsProduct);
    // Takes the index of a core parameter and answers host ids. Index 2 is a valid host id, that
    // of Mode's first extension, but the core has only two parameters, so the list is empty.
    EXPECT_EQ(controller->linkedHostIds(0), (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(controller->linkedHostIds(1), (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(controller->linkedHostIds(2).empty());
    // The begin and the end are for different parameters on purpose: one gesture shows that all
    // three entries of Mode are covered, the other that Drive has a single one.
    controller->beginParameterEdit(0);
    controller->endParameterEdit(1);
    std::vector<std::pair<Kind, Vst::ParamID>> calls;
    for (const RecordingComponentHandler::Call& call : controller.handler().calls)
        calls.emplace_back(call.kind, call.id);
    EXPECT_EQ(calls,
              (std::vector<std::pair<Kind, Vst::ParamID>>{
                  {Kind::beginEdit, 0}, {Kind::beginEdit, 2}, {Kind::beginEdit, 3}, {Kind::endEdit, 1}}));
}

/** Changes every parameter of the core in one batch, as a preset load does. */
void loadAll(GenericPlugin& core, const std::vector<float>& values) {
    // The change bracket makes the setValue calls one batch, and allChanged is called inside it so
    // that the batch counts as a change of everything. The vector must not hold more values than
    // the core has parameters.
    core.beginChange();
    for (std::size_t i = 0; i < values.size(); ++i)
        core.parameter(static_cast<int>(i))->setValue(values[i], 0);
    core.allChanged();
    core.endChange();
}

TEST_F(Vst3PluginControllerTest, aChangeOfEveryParameterIsOneEditEachThenTheAllChangedCounter) {
    Controller controller;
    loadAll(controller.core(), {2.0f, 0.5f, 1.0f});
    // The counter comes last, after the value of each parameter. Gain 2.0 of 4 is 0.5, and Width
    // 0.5 gives 0.25. The counter is sent as a fraction of 65536, so its first step is 1 / 65536.
    EXPECT_EQ(performEdits(controller.handler()),
              (std::vector<std::pair<Vst::ParamID, double>>{
                  {kGain, 0.5}, {kWidth, 0.25}, {kLocked, 1.0}, {vst3protocol::kAllChangedId, 1.0 / 65536}}));
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kWidth), 0.25);
    EXPECT_TRUE(controller.handler().callsOf(Kind::restartComponent).empty());

    controller.handler().calls.clear();
    loadAll(controller.core(), {1.0f, 1.0f, 0.0f});
    EXPECT_EQ(controller.handler().editsOf(vst3protocol::kAllChangedId), (std::vector<double>{2.0 / 65536}))
        << "the counter advances from its last value";

    // Sets the counter as a host would. The next batch continues from that value: 65535 + 1 leaves
    // the 16 bits and becomes 0.
    ASSERT_EQ(controller->setParamNormalized(vst3protocol::kAllChangedId, 65535.0 / 65536), kResultOk);
    controller.handler().calls.clear();
    loadAll(controller.core(), {2.0f, 1.0f, 1.0f});
    EXPECT_EQ(controller.handler().editsOf(vst3protocol::kAllChangedId), (std::vector<double>{0.0}))
        << "the 16-bit counter wraps from 65535 to 0";
}

TEST_F(Vst3PluginControllerTest, cubaseGetsOneRestartInsteadOfAnEditPerParameter) {
    Controller controller(productFactory(), u"Cubase Pro 13");
    EXPECT_EQ(controller->hostFlags(), Vst3PluginController::kCubaseHost);
    loadAll(controller.core(), {2.0f, 0.5f, 1.0f});
    // The counter is still sent as an edit, while the parameter values are left for the host to
    // read again after the restart call.
    EXPECT_EQ(performEdits(controller.handler()),
              (std::vector<std::pair<Vst::ParamID, double>>{{vst3protocol::kAllChangedId, 1.0 / 65536}}));
    const std::vector<RecordingComponentHandler::Call> restarts =
        controller.handler().callsOf(Kind::restartComponent);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].value, Vst::kParamValuesChanged);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.5) << "the values are there when Cubase asks";

    Controller other(productFactory(), u"Nuendo");
    EXPECT_EQ(other->hostFlags(), 0);
}

// ---- Messages ---------------------------------------------------------------------------------------------

TEST_F(Vst3PluginControllerTest, initializeAfterTerminateStartsAfreshWithItsParametersExported) {
    Connected connected;
    Vst3PluginController& controller = *connected.controller;
    ASSERT_EQ(controller.setParamNormalized(kGain, 0.75), kResultOk);
    controller.setViewScale(2.0f);
    // Ends the first life with a changed gain and view scale, so that anything carried over into
    // the second one would show in the checks below.
    ASSERT_EQ(controller.terminate(), kResultOk);
    EXPECT_EQ(controller.plugin(), nullptr);
    EXPECT_EQ(controller.getParameterCount(), 0);

    auto application = Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication);
    ASSERT_EQ(controller.initialize(application.get()), kResultOk);
    ASSERT_NE(controller.plugin(), nullptr);
    EXPECT_EQ(controller.getParameterCount(),
              kTestProductEntries + static_cast<int32>(vst3protocol::kReservedIdCount));
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(kGain), 0.25) << "the gain is back at its default, 1 of 4";
    // 0 is the scale's value for not set, so the 2.0 from before terminate has not survived.
    EXPECT_FLOAT_EQ(controller.viewScale(), 0.0f);
    EXPECT_EQ(controller.setParamNormalized(kGain, 0.5), kResultOk);
    EXPECT_FLOAT_EQ(controller.plugin()->parameter(0)->value(), 2.0f);

    // The connection ended with terminate; a new one carries the new core's start-up state.
    connected.peer->received.clear();
    // The peer is the same object as before. That the controller accepts it shows that terminate
    // dropped the old connection, since a second connection on top of an existing one is refused.
    ASSERT_EQ(connected.point->connect(connected.peer.get()), kResultOk);
    EXPECT_EQ(connected.peer->received.size(), 5u);
    EXPECT_EQ(controller.initialize(application.get()), kResultFalse) << "still once per life";
}

TEST_F(Vst3PluginControllerTest, connectingSendsTheCoresStartUpStateInOrder) {
    Connected connected;
    GenericPlugin& core = connected.controller.core();
    const std::vector<RecordingPeer::Received>& got = connected.peer->received;
    // Compares all ids first and stops the test on a mismatch, so the indexes used below exist and
    // refer to the expected messages.
    ASSERT_EQ(
        connected.peer->ids(),
        (std::vector<std::string>{"DQ_Msg_DefaultParameterState", "DQ_Msg_PresetName",
                                  "DQ_Msg_ControllerMapping", "DQ_Msg_Setup", "DQ_Msg_ProcessStateRequest"}));
    // The defaults travel in the parameters' own domain, not normalised: gain is sent as 1.0 and
    // not as 0.25.
    EXPECT_EQ(got[0].bytes, float32(1.0f) + float32(1.0f) + float32(0.0f));
    EXPECT_EQ(got[1].bytes, core.presetState().name.get());
    EXPECT_EQ(got[2].bytes, GenericPlugin::controllerMapRecord());
    EXPECT_EQ(got[3].integer, core.setupMode);
    EXPECT_EQ(got[4].integer, 0);

    auto other = Ref<RecordingPeer>::adopt(new RecordingPeer);
    EXPECT_EQ(connected.point->connect(other.get()), kResultFalse) << "a second connection is refused";
    EXPECT_EQ(connected.point->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(connected.peer->received.size(), 5u);
}

TEST_F(Vst3PluginControllerTest, theCoresRequestsTravelAsMessages) {
    Connected connected;
    GenericPlugin& core = connected.controller.core();
    RecordingComponentHandler& handler = connected.controller.handler();
    // Drops the five start-up messages, so the list below holds only what this test causes.
    connected.peer->received.clear();

    core.receive(MidiMessage{0x90, 60, 100});
    core.latency = 64;
    core.notifyLatencyChanged();
    // The message carries the mode the core holds when setupChanged is called, so the field has to
    // be set first.
    core.setupMode = 1;
    connected.controller->setupChanged();
    core.setPresetName("Bright Room", -1);
    connected.controller->presetNameChanged(0);
    // Counts the dirty calls after the preset name has changed, since more than one step may have
    // caused them. The instance-name change that follows must add exactly one.
    const std::size_t dirtyAfterPreset = handler.callsOf(Kind::setDirty).size();
    connected.controller->presetNameChanged(1);
    connected.controller->requestRealTimeData();

    const std::vector<RecordingPeer::Received>& got = connected.peer->received;
    ASSERT_EQ(connected.peer->ids(),
              (std::vector<std::string>{"DQ_Msg_MidiMessage", "DQ_Msg_LatencyChange", "DQ_Msg_Setup",
                                        "DQ_Msg_PresetName", "DQ_Msg_RealTimeRequest"}))
        << "an instance-name change sends no preset name";
    // The three MIDI bytes are packed into one integer with the status lowest, then the two data
    // bytes: 144 + 60 * 256 + 100 * 65536.
    EXPECT_EQ(got[0].integer, 0x90 + 60 * 256 + 100 * 65536);
    EXPECT_EQ(got[1].integer, 64);
    EXPECT_EQ(got[2].integer, 1);
    EXPECT_EQ(got[3].bytes, "Bright Room");
    EXPECT_TRUE(got[4].bytes.has_value());
    EXPECT_GE(dirtyAfterPreset, 1u);
    EXPECT_EQ(handler.callsOf(Kind::setDirty).size(), dirtyAfterPreset + 1)
        << "a name change makes the state dirty";
}

// A host may use a controller before connecting it, so each of these requests must simply be
// dropped. The test passes if none of them crashes and no peer appears.
TEST_F(Vst3PluginControllerTest, withoutAPeerNothingIsSentAndNothingFails) {
    Controller controller;
    controller.core().receive(MidiMessage{0xB0, 1, 2});
    controller->latencyChanged();
    controller->controllerMapChanged();
    controller->requestRealTimeData();
    EXPECT_EQ(controller->peer(), nullptr);
}

TEST_F(Vst3PluginControllerTest, takesTheProcessorsRateLayoutAndLatencyNotices) {
    Controller controller;
    GenericPlugin& core = controller.core();

    auto rate = message(vst3protocol::kSampleRate);
    rate->getAttributes()->setInt(vst3protocol::kAttribute, 96000);
    EXPECT_EQ(controller->notify(rate.get()), kResultOk);
    EXPECT_FLOAT_EQ(core.sampleRate(), 96000.0f);

    auto layout = message(vst3protocol::kChannelLayout);
    layout->getAttributes()->setInt(vst3protocol::kAttribute, 6);
    EXPECT_EQ(controller->notify(layout.get()), kResultOk);
    EXPECT_EQ(core.layout, 6);

    auto latency = message(vst3protocol::kLatencyApplied);
    latency->getAttributes()->setInt(vst3protocol::kAttribute, 0);
    EXPECT_EQ(controller->notify(latency.get()), kResultOk);
    // Both the rate and the layout have been handled by now, so the single restart call belongs to
    // the latency notice.
    const std::vector<RecordingComponentHandler::Call> restarts =
        controller.handler().callsOf(Kind::restartComponent);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].value, Vst::kLatencyChanged);

    // Measurements for another layout's channel count are not read into the core.
    auto data = message(vst3protocol::kRealTimeData);
    // Claims three channels while the core now has layout 6. The message is still answered with
    // kResultOk because its id and attribute are known; its contents are what is ignored.
    const std::string foreign = le32(3) + std::string(16, '\xFF');
    data->getAttributes()->setBinary(vst3protocol::kAttribute, foreign.data(),
                                     static_cast<uint32>(foreign.size()));
    EXPECT_EQ(controller->notify(data.get()), kResultOk);

    auto bare = message(vst3protocol::kSampleRate);
    EXPECT_EQ(controller->notify(bare.get()), kResultFalse) << "a message without its attribute is not ours";
    auto unknown = message("DQ_Msg_Unknown");
    unknown->getAttributes()->setInt(vst3protocol::kAttribute, 1);
    EXPECT_EQ(controller->notify(unknown.get()), kResultFalse);
    // Neither refused message may have touched the rate taken at the start.
    EXPECT_FLOAT_EQ(core.sampleRate(), 96000.0f);
}

TEST_F(Vst3PluginControllerTest, theProcessorsMeasurementsReachTheCoresProxiesForItsChannelCount) {
    struct Case {
        std::int32_t layout;
        std::int32_t channelsSent;
        bool arrives;
        const char* catches;
    };
    const Case kCases[] = {
        {6, 6, true, "5.1: the count, a little-endian word, matches six channels"},
        {1, 2, true, "stereo"},
        {6, 2, false, "measured for another layout: left for the next round"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        Controller controller(kMeteredProduct);
        // Comes before the message because the channel count in the data is compared with the
        // core's layout at that time.
        ASSERT_TRUE(controller.core().setChannelLayout(c.layout));
        // Per channel: five levels, then its level information, each distinct.
        vst3test::Bytes data;
        // The count comes first, then 24 bytes for each channel: five floats and one integer.
        // Channel 0 carries the levels 10 to 14 and information 100, channel 1 the levels 20 to 24
        // and 101, so a wrong offset or swapped channel gives a wrong number.
        data.int32(c.channelsSent);
        for (std::int32_t channel = 0; channel < c.channelsSent; ++channel) {
            for (std::int32_t level = 0; level < 5; ++level)
                data.float32(static_cast<float>(10 * (channel + 1) + level));
            data.int32(100 + channel);
        }
        const std::string bytes = data.str();
        auto message = Ref<platform::vst3::HostMessage>::adopt(new platform::vst3::HostMessage);
        message->setMessageID(vst3protocol::kRealTimeData);
        message->getAttributes()->setBinary(vst3protocol::kAttribute, bytes.data(),
                                            static_cast<uint32>(bytes.size()));
        EXPECT_EQ(controller->notify(message.get()), kResultOk);

        const std::int32_t channels = controller.core().levelSourceProxyCount();
        // Layout 1 is stereo with two channels, so the layout number itself cannot be used as the
        // count.
        ASSERT_EQ(channels, c.layout == 6 ? 6 : 2);
        for (std::int32_t channel = 0; channel < channels; ++channel) {
            SCOPED_TRACE(channel);
            const LevelSourceProxy* proxy = controller.core().levelSourceProxy(channel);
            ASSERT_NE(proxy, nullptr);
            for (std::int32_t level = 0; level < 5; ++level)
                EXPECT_FLOAT_EQ(proxy->level(level),
                                c.arrives ? static_cast<float>(10 * (channel + 1) + level) : 0.0f);
            EXPECT_EQ(proxy->levelInfo(), c.arrives ? 100 + channel : 0);
        }
    }
}

// ---- States ---------------------------------------------------------------------------------------------

TEST_F(Vst3PluginControllerTest, theStateOfAPlainProductIsTheTrailerOnly) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kPlainFlags);
    Controller source;
    source->setViewScale(1.5f);
    const std::string state = source.state();
    // The whole state is 12 bytes: the tag, version 0 and the view scale. The parameter values of
    // such a product are left to the processor's state.
    EXPECT_EQ(state, std::string("DQed") + le32(0) + float32(1.5f));

    Controller target;
    EXPECT_EQ(target.setState(state), kResultOk);
    EXPECT_FLOAT_EQ(target->viewScale(), 1.5f);
}

TEST_F(Vst3PluginControllerTest, aTrailerOfAnyVersionIsTakenAndOneBelowZeroHasNoScale) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kPlainFlags);
    Controller controller;
    controller->setViewScale(1.5f);
    // With a version below 0 the record ends after the version. No scale is read, so the one set
    // before stays.
    EXPECT_EQ(controller.setState(std::string("DQed") + le32(-1)), kResultOk);
    EXPECT_FLOAT_EQ(controller->viewScale(), 1.5f);
    EXPECT_EQ(controller.setState(std::string("DQed") + le32(7) + float32(2.0f)), kResultOk);
    EXPECT_FLOAT_EQ(controller->viewScale(), 2.0f);
}

TEST_F(Vst3PluginControllerTest, aStoredOrGivenViewScaleIsOneTheViewsDrawAtOrNotSet) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kPlainFlags);
    struct Case {
        float stored;
        float expected;
        const char* catches;
    };
    const Case cases[] = {
        {0.0f, 0.0f, "0 stays not set"},
        {0.3f, 1.0f, "a scale below 1 would draw a view of almost nothing"},
        {1.7f, 2.0f, "a scale between two is snapped"},
        {1e30f, 3.0f, "a huge scale would make huge rectangles"},
        {-2.0f, 0.0f, "a negative scale is no size: not set"},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, "NaN is no size"},
        {std::numeric_limits<float>::infinity(), 0.0f, "infinity is no size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Controller controller;
        // Starts from a scale that is set, so a row expecting 0 proves that the stored value
        // replaced it rather than being ignored. The same values are then given directly, because
        // both ways in must end at the same scale.
        controller->setViewScale(2.0f);
        EXPECT_EQ(controller.setState(std::string("DQed") + le32(0) + float32(c.stored)), kResultOk)
            << "the record is otherwise good";
        EXPECT_FLOAT_EQ(controller->viewScale(), c.expected);
        controller->setViewScale(c.stored);
        EXPECT_FLOAT_EQ(controller->viewScale(), c.expected) << "a view's scale is snapped alike";
    }
}

TEST_F(Vst3PluginControllerTest, theStateOfAChunkProductCarriesParametersAndInstanceName) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kChunkFlags);
    // The flags stay set for the whole test, so the controller that writes the state and the one
    // that reads it are made from the same kind of product.
    const std::string state = storedState();
    EXPECT_EQ(state.compare(0, 4, "DQBS"), 0);

    Controller target;
    EXPECT_EQ(target.setState(state), kResultOk);
    EXPECT_FLOAT_EQ(target.core().parameter(0)->value(), 3.0f);
    EXPECT_DOUBLE_EQ(target->getParamNormalized(kGain), 0.75) << "the exported value follows the core";
    EXPECT_EQ(target.core().instanceName(), "Stored");
    EXPECT_FLOAT_EQ(target->viewScale(), 2.0f);
}

TEST_F(Vst3PluginControllerTest, aStateThatDoesNotReadWholeChangesNothing) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kChunkFlags);
    const std::string good = storedState();
    // The trailer is the last record, so its tag is searched from the end. The instance record
    // lies between the parameter blob and the trailer, and both offsets are used to cut or patch
    // the state at record borders.
    const std::size_t trailer = good.rfind("DQed");
    const std::size_t record = good.find("DtsT");
    ASSERT_NE(trailer, std::string::npos);
    ASSERT_NE(record, std::string::npos);
    // Works on a copy and replaces as many bytes as the text is long. The state keeps its length,
    // so a refusal is due to the tag and not to a shifted record.
    const auto patched = [&good](std::size_t at, const char* text) {
        std::string bytes = good;
        bytes.replace(at, std::strlen(text), text);
        return bytes;
    };

    struct Case {
        std::string bytes;
        const char* catches;
    };
    const Case cases[] = {
        {"", "an empty stream"},
        {good.substr(0, 10), "a blob cut inside its values"},
        {good.substr(0, record), "a blob without the instance record"},
        {good.substr(0, trailer - 1), "an instance record cut short"},
        {good.substr(0, trailer), "no trailer"},
        {good.substr(0, good.size() - 1), "a view scale cut short"},
        {patched(0, "DQBX"), "a blob of another tag"},
        {patched(record, "Xxxx"), "an instance record of another product"},
        {patched(trailer, "DQex"), "a trailer of another tag"},
    };
    // Each starting value differs from the stored one: gain 0.5 against 0.75, "Kept" against
    // "Stored", scale 1.5 against 2.0. All rows use this one target, so a state applied in part
    // before its error was found would show, whichever record came first.
    Controller target;
    target->setParamNormalized(kGain, 0.5);
    target.core().setInstanceName("Kept");
    target->setViewScale(1.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(target.setState(c.bytes), kResultFalse);
        EXPECT_FLOAT_EQ(target.core().parameter(0)->value(), 2.0f);
        EXPECT_DOUBLE_EQ(target->getParamNormalized(kGain), 0.5);
        EXPECT_EQ(target.core().instanceName(), "Kept");
        EXPECT_FLOAT_EQ(target->viewScale(), 1.5f);
    }
    EXPECT_EQ(target.setState(good), kResultOk) << "the unpatched state is good";
}

TEST_F(Vst3PluginControllerTest, aStreamThatTakesLessThanTheWholeStateIsAFailure) {
    Controller controller;
    auto stream = vst3test::memoryStream();
    // The stream accepts fewer bytes than even the smallest state needs. getState has to report
    // this, otherwise a host would keep a cut state as a good one.
    stream->writeLimit = 5;
    EXPECT_EQ(controller->getState(stream.get()), kResultFalse);
}

TEST_F(Vst3PluginControllerTest, takesTheProcessorsPlainStateIntoTheCore) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kPlainFlags);
    Controller controller;
    // The values are in the parameters' own domain: 3.0 of 4 is read back as 0.75, and 0.5 for
    // Width as 0.25. The 1.0 after the name is the bypass value, which has no parameter in the
    // core and is checked through its reserved id.
    const std::string record = vst3protocol::plainStateRecord("Warm Pad", 1.0f, {3.0f, 0.5f, 1.0f}, 1);
    EXPECT_EQ(controller.setComponentState(record), kResultOk);
    EXPECT_FLOAT_EQ(controller.core().parameter(0)->value(), 3.0f);
    EXPECT_FLOAT_EQ(controller.core().parameter(2)->value(), 1.0f);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.75);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kWidth), 0.25);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kLocked), 1.0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(vst3protocol::kBypassId), 1.0);
    EXPECT_EQ(controller.core().presetState().name.get(), "Warm Pad");
    EXPECT_TRUE(performEdits(controller.handler()).empty()) << "the host's own state is not echoed back";
}

TEST_F(Vst3PluginControllerTest, takesTheProcessorsChunkStateIntoTheCore) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kChunkFlags);
    Controller controller;
    // Taken before the state is loaded, so the last check compares with the name the core had and
    // not with a fixed text.
    const std::string name = controller.core().presetState().name.get();
    // One value for a product with three parameters. The bypass of 0.75 is expected back
    // unrounded, although the id is shown to the host as a switch.
    EXPECT_EQ(controller.setComponentState(blob({2.0f}) + vst3protocol::chunkTrailer(0.75f)), kResultOk);
    EXPECT_FLOAT_EQ(controller.core().parameter(0)->value(), 2.0f);
    EXPECT_FLOAT_EQ(controller.core().parameter(1)->value(), 1.0f) << "a value the blob lacks is the default";
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.5);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(vst3protocol::kBypassId), 0.75);
    EXPECT_EQ(controller.core().presetState().name.get(), name) << "a chunk product keeps its preset name";
}

TEST_F(Vst3PluginControllerTest, aProcessorStateThatIsRefusedChangesNothing) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kPlainFlags);
    std::string later = vst3protocol::plainStateRecord("Later", 1.0f, {4.0f, 2.0f, 1.0f}, 1);
    // The version follows the four bytes of the tag, so bytes 4 to 7 are overwritten. The rest of
    // the record stays readable, which leaves the version as the one reason for the refusal.
    later.replace(4, 4, le32(3));
    // Has other values and a set bypass, so reading any part of it into the core would be seen in
    // the checks below.
    const std::string good = vst3protocol::plainStateRecord("Cut", 1.0f, {4.0f, 2.0f, 1.0f}, 1);
    struct Case {
        std::string bytes;
        const char* catches;
    };
    const Case cases[] = {
        {later, "a record of a later version"},
        {good.substr(0, 20), "a record cut inside its name and values"},
        {blob({4.0f}) + vst3protocol::chunkTrailer(1.0f), "a chunk state for a plain product"},
    };
    Controller controller;
    controller->setParamNormalized(kGain, 0.5);
    const std::string name = controller.core().presetState().name.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(controller.setComponentState(c.bytes), kResultFalse);
        EXPECT_FLOAT_EQ(controller.core().parameter(0)->value(), 2.0f);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(kGain), 0.5);
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(vst3protocol::kBypassId), 0.0);
        EXPECT_EQ(controller.core().presetState().name.get(), name);
    }
}

TEST_F(Vst3PluginControllerTest, aRealProcessorsStateReachesTheController) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kPlainFlags);
    vst3test::Vst3Host host;
    ASSERT_NE(host.controller(), nullptr);
    vst3test::ProcessBlock block(16, {2}, {2});
    // Both values reach the processor as parameter changes in the block and not through the
    // controller. The controller can therefore learn of them only from the state that is handed
    // over below.
    block.addPoint(kGain, 0, 0.75);
    block.addPoint(vst3protocol::kBypassId, 0, 1.0);
    ASSERT_EQ(host.startProcessing(), kResultOk);
    ASSERT_EQ(block.run(*host.audioProcessor()), kResultOk);
    const std::optional<std::string> state = host.processorState();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(host.setComponentState(*state), kResultOk);
    EXPECT_FLOAT_EQ(host.controller()->plugin()->parameter(0)->value(), 3.0f);
    EXPECT_DOUBLE_EQ(host.editController()->getParamNormalized(vst3protocol::kBypassId), 1.0);
}

// ---- Host context -----------------------------------------------------------------------------------------

TEST_F(Vst3PluginControllerTest, theChannelNameBecomesTheTrackName) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kNamedChunkFlags);
    struct Case {
        std::u16string name;
        std::optional<int64> length;
        const char* trackName;
        const char* catches;
    };
    // In the last row the literal is split after \x96 because a hex escape takes in every hex
    // digit that follows; the f's of "ffnung" would otherwise become part of it.
    const Case cases[] = {
        {u"Vocals", std::nullopt, "Vocals", "a name without a length"},
        {u"Vocals Lead", 6, "Vocals", "the length cuts the name"},
        {u"Drums", 200, "Drums", "a length past the field cuts nothing"},
        {u"Gesang \u00d6ffnung \u266b", std::nullopt,
         "Gesang \xc3\x96"
         "ffnung \xe2\x99\xab",
         "UTF-16 becomes UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Controller controller;
        auto list = Ref<platform::vst3::HostAttributeList>::adopt(new platform::vst3::HostAttributeList);
        list->setString(Vst::ChannelContext::kChannelNameKey, c.name.c_str());
        // Sent only when the row has one, since a missing length and a length of 0 are different
        // things to the reader.
        if (c.length) list->setInt(Vst::ChannelContext::kChannelNameLengthKey, *c.length);
        EXPECT_EQ(controller->setChannelContextInfos(list.get()), kResultOk);
        EXPECT_EQ(controller.core().hostTrackName(), c.trackName);
    }

    Controller controller;
    // Gives the core a name to lose, so that an empty list which cleared it would be noticed.
    controller.core().setHostTrackName("Before");
    auto empty = Ref<platform::vst3::HostAttributeList>::adopt(new platform::vst3::HostAttributeList);
    EXPECT_EQ(controller->setChannelContextInfos(empty.get()), kResultOk);
    EXPECT_EQ(controller.core().hostTrackName(), "Before") << "a list without a name changes nothing";
    EXPECT_EQ(controller->setChannelContextInfos(nullptr), kResultFalse);
}

TEST_F(Vst3PluginControllerTest, aChannelNameThatFillsItsFieldIsCutInsideIt) {
    platform::testing::ScopedEnvironment flags(kFlagsVariable, kNamedChunkFlags);
    struct Case {
        std::optional<int64> length;
        std::size_t units;
        const char* catches;
    };
    // The field has 128 units and the last one is needed for the terminator, so at most 127 units
    // of the name remain. A length of 128 is the border case: a terminator written at that index
    // would lie just outside the field.
    const Case cases[] = {
        {std::nullopt, 127, "no terminator from the host: the last unit becomes one"},
        {126, 126, "a length inside the field cuts there"},
        {127, 127, "the last length that cuts"},
        {128, 127, "the field's own length writes nothing past it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        Controller controller;
        auto list = Ref<FullNameList>::adopt(new FullNameList(c.length));
        EXPECT_EQ(controller->setChannelContextInfos(list.get()), kResultOk);
        // The core keeps the first characters only, whatever the field held.
        const std::size_t kept = std::min<std::size_t>(c.units, GenericPlugin::kMaximumInstanceNameLength);
        EXPECT_EQ(controller.core().hostTrackName(), std::string(kept, 'n'));
    }
}

TEST_F(Vst3PluginControllerTest, theHostsContextNameBecomesTheTrackName) {
    Controller controller(kLevelsProduct);
    auto handler = Ref<ContextHandler>::adopt(new ContextHandler(u"Bass \u00c4"));
    // Replaces the recorder that the helper set. This handler offers the context interface as
    // well, which is where the controller gets the name when it is told that the context changed.
    ASSERT_EQ(controller->setComponentHandler(handler.get()), kResultOk);
    controller->notifyContextInfoChange();
    EXPECT_EQ(controller.core().hostTrackName(), "Bass \xc3\x84");

    // Takes the provider away. The controller must cope with a change notice that arrives without
    // one, and the handler is no longer set when it is released at the end of the test.
    controller->setComponentHandler(nullptr);
    controller->notifyContextInfoChange();
    EXPECT_EQ(controller.core().hostTrackName(), "Bass \xc3\x84") << "without a provider nothing changes";
}

// ---- Life cycle -------------------------------------------------------------------------------------------

TEST_F(Vst3PluginControllerTest, makesOnlyTheEditorViewAndNoViewAfterTerminate) {
    Controller controller;
    EXPECT_EQ(controller->createView("other"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    EXPECT_EQ(controller->setKnobMode(Vst::kLinearMode), kResultOk);
    EXPECT_EQ(controller->openHelp(false), kResultFalse);
    EXPECT_EQ(controller->openAboutBox(false), kResultFalse);
    // The host may still call in after this. Setting a value is refused, while text and conversion
    // calls answer with neutral results instead of reaching for the core that is gone.
    controller->terminate();
    EXPECT_EQ(controller->plugin(), nullptr);
    EXPECT_EQ(controller->createView("editor"), nullptr);
    EXPECT_EQ(controller->setParamNormalized(kGain, 0.5), kResultFalse);
    Vst::String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(kGain, 0.5, text), kResultOk);
    EXPECT_EQ(controller->normalizedParamToPlain(kGain, 0.5), 0.0);
}

TEST_F(Vst3PluginControllerTest, aViewClosedFirstLeavesTheListAndTerminateCutsTheOthersLink) {
    // Under a memory checker this catches a controller that reaches a view the host already released, and a
    // view that reaches back into a controller that is gone.
    auto application = Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication);
    // Held by a plain pointer instead of the Controller helper, because the test has to decide
    // when the last reference goes and to check the counts that release returns.
    auto* controller = new Vst3PluginController(productFactory());
    ASSERT_EQ(controller->initialize(application.get()), kResultOk);
    IPlugView* first = controller->createView("editor");
    IPlugView* second = controller->createView("editor");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(controller->openViewCount(), 2);
    // A count of 0 shows that the controller holds no reference to its views. It only lists them,
    // so a view must take itself off that list when it goes.
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(controller->openViewCount(), 1) << "a released view leaves the list";
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(controller->openViewCount(), 0) << "terminate cuts every link";
    // The controller is released before the second view, the order in which a link left in the
    // view would lead to a destroyed object. The count of 0 also shows that an open view does not
    // keep the controller alive.
    EXPECT_EQ(controller->release(), 0u);
    EXPECT_EQ(second->release(), 0u);
}

} // namespace
