/*
 * Runs the VST 3 edit controller around a plug-in core of its own. Each product value is held in
 * three places that must agree: the core's parameter, the host list's entry and the exported
 * parameter the host reads. A host change goes from the exported id through the list into the
 * core; an interface change goes from the core through the list to the host as performEdit calls.
 * Presets, MIDI, setup and real-time requests travel to the processor as messages. The core and
 * its list are gone after terminate, until initialize makes them again.
 */
#include "dravenlit/plugin/Vst3PluginController.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/DisplayServices.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/plugin/InstanceState.h"
#include "dravenlit/plugin/Vst3PluginEditor.h"
#include "platform/vst3/Streams.h"
#include "platform/vst3/Strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

using namespace Steinberg;

namespace {

// Host calls into the controller now running on this thread, counted at the calls that deliver posted work.
thread_local std::int32_t hostCallDepth = 0;
// Each entry point that delivers posted work creates one of these first, so the count is 1 in the
// outermost call and higher in a call the host makes from inside it. The destructor lowers it on
// every way out, early returns included.
struct HostCallDepth {
    HostCallDepth() { ++hostCallDepth; }
    ~HostCallDepth() { --hostCallDepth; }
    HostCallDepth(const HostCallDepth&) = delete;
    HostCallDepth& operator=(const HostCallDepth&) = delete;
};

/** Units of the String128 fields the interfaces hand over. */
constexpr int32 kString128 = 128;
/** The notice and all-changed values carry a 16-bit counter in the unit range. */
constexpr double kCounterScale = 65536.0;
constexpr const char* kCubasePrefix = "Cubase";
constexpr const char* kRootUnitName = "Root";
constexpr const char* kBypassedText = "Bypassed";
constexpr const char* kNotBypassedText = "Not Bypassed";
constexpr const char* kNoText = "-";
constexpr const char* kEditorViewName = "editor";
constexpr std::int32_t kCellBytes = 4;

using vst3protocol::isReserved;

std::int32_t littleEndian32(const char* bytes) {
    // Starts at the last byte and shifts upwards, so the result does not depend on the machine's
    // byte order: 02 01 00 00 gives 258. The unsigned cast keeps a byte of 0x80 or more from
    // spreading its sign.
    std::uint32_t value = 0;
    for (int i = kCellBytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(value);
}

/** A stored or given view scale as the views may use it: 0 for not set, else a scale the interface draws
    at. */
float viewScaleOf(float scale) {
    // NaN, infinity, zero and negative values all read as not set. The test comes before the
    // snapping, so that "not set" cannot turn into a scale to draw at.
    if (!std::isfinite(scale) || scale <= 0.0f) return 0.0f;
    return snapContentScale(scale);
}

/** The 16-bit counter a reserved value carries. */
std::int64_t counterOf(double value) {
    // A value of 3/65536 gives 3. Rounding instead of truncating absorbs a small error in a value
    // that comes back slightly too low.
    return static_cast<std::int64_t>(std::llround(value * kCounterScale));
}

} // namespace

FUnknown* Vst3PluginController::create(void* context) {
    if (context == nullptr) return nullptr;
    try {
        auto* made = new Vst3PluginController(*static_cast<const ProductFactory*>(context));
        // The class has several interface bases, so the cast names the one whose FUnknown is
        // handed out.
        return static_cast<Vst::IEditController*>(made);
    } catch (...) {
        return nullptr;
    }
}

// Throws when the product makes no core or its parameters cannot be exported; create turns that
// into a null pointer.
Vst3PluginController::Vst3PluginController(const ProductFactory& product) : factory(product) {
    startAfresh();
}

void Vst3PluginController::startAfresh() {
    std::unique_ptr<GenericPlugin> made = factory.createPlugin != nullptr ? factory.createPlugin(1) : nullptr;
    if (!made) throw std::runtime_error("the product made no plug-in core");
    // The list is built on the core while both are still locals, so a throw here leaves the
    // members untouched.
    auto madeList = std::make_unique<HostParameterList>(*made);
    made->setAdapter(this);
    core = std::move(made);
    hostList = std::move(madeList);
    scaleOfView = 0.0f;
    parameters.clear();
    try {
        exportParameters();
    } catch (...) {
        // A half-exported controller must not stay behind. initialize looks only at the core to
        // decide whether to start afresh, so the core has to be gone for the next attempt to build
        // everything again.
        parameters.clear();
        core->setAdapter(nullptr);
        hostList.reset();
        core.reset();
        throw;
    }
}

Vst3PluginController::~Vst3PluginController() {
    // A host that releases without terminating still leaves no view pointing here.
    const std::vector<Vst3PluginEditor*> open = views;
    // The member is emptied first, so a view that calls viewClosed from controllerGone finds
    // nothing to remove, and the loop runs over a copy that cannot change.
    views.clear();
    for (Vst3PluginEditor* view : open)
        view->controllerGone();
    if (core) core->setAdapter(nullptr);
    hostList.reset();
    core.reset();
}

tresult PLUGIN_API Vst3PluginController::queryInterface(const TUID iid, void** object) {
    if (object == nullptr) return kInvalidArgument;
    if (platform::vst3::offerInterface<Vst::IMidiMapping>(iid, this, object)) return kResultOk;
    if (platform::vst3::offerInterface<Vst::IUnitInfo>(iid, this, object)) return kResultOk;
    if (platform::vst3::offerInterface<Vst::ChannelContext::IInfoListener>(iid, this, object))
        return kResultOk;
    // Offered only while there is a core whose meter index is 0 or higher, so a host does not see
    // the interface on a product without that meter.
    if (core && core->gainReductionMeter >= 0 &&
        platform::vst3::offerInterface<Presonus::IGainReductionInfo>(iid, this, object))
        return kResultOk;
    // Likewise tied to the product: only a core flagged kNamedInstance offers this way of hearing
    // about the host's context.
    if (core && (core->flags & GenericPluginBase::kNamedInstance) != 0 &&
        platform::vst3::offerInterface<Presonus::IContextInfoHandler>(iid, this, object))
        return kResultOk;
    return EditController::queryInterface(iid, object);
}

// ---- Life cycle -------------------------------------------------------------------------------------------

tresult PLUGIN_API Vst3PluginController::initialize(FUnknown* context) {
    // A host may initialise the controller again after terminate, which ended the plug-in core.
    if (!core) {
        // Exceptions must not cross into the host, so a failure of startAfresh becomes a result
        // code, with lack of memory told apart.
        try {
            startAfresh();
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;
        }
    }
    const tresult result = EditController::initialize(context);
    if (result != kResultOk) return result;
    // Cleared first, since a second initialize may meet a different host, or one that gives no
    // name.
    flagsOfHost = 0;
    if (auto host = platform::vst3::Ref<Vst::IHostApplication>::query(context)) {
        Vst::String128 name{};
        if (host->getName(name) == kResultOk) {
            const std::string narrow = platform::vst3::narrowed(name, kString128);
            // Matches at position 0 only, so "Cubase Pro" counts and "My Cubase" does not.
            // parameterChanged reads the flag.
            if (narrow.rfind(kCubasePrefix, 0) == 0) flagsOfHost |= kCubaseHost;
        }
    }
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginController::terminate() {
    // The list is copied: a view that closes may leave it meanwhile.
    const std::vector<Vst3PluginEditor*> open = views;
    for (Vst3PluginEditor* view : open)
        view->controllerGone();
    views.clear();
    // Unhooked before it is destroyed, so the core reports nothing more to a controller that is
    // closing. The null core is also what makes a later initialize start afresh.
    if (core) core->setAdapter(nullptr);
    hostList.reset();
    core.reset();
    return EditController::terminate();
}

tresult PLUGIN_API Vst3PluginController::connect(Vst::IConnectionPoint* other) {
    const tresult result = EditController::connect(other);
    if (result != kResultOk || !core) return result;

    BinaryMemoryWriter values;
    // The values go out in the core's parameter order, not in that of the host list, where one
    // parameter may have several entries.
    for (int i = 0; i < core->parameterCount(); ++i)
        values.writeFloat(core->parameter(i)->value());
    sendBytes(vst3protocol::kDefaultParameterState, vst3protocol::kAttribute, values.bytes());
    sendBytes(vst3protocol::kPresetName, vst3protocol::kAttribute, core->presetState().name.get());
    sendBytes(vst3protocol::kControllerMapping, vst3protocol::kAttribute,
              GenericPlugin::controllerMapRecord());
    sendInteger(vst3protocol::kSetup, vst3protocol::kAttribute, core->setupMode);
    // The processor's state is asked for last, after the values, preset name, controller mapping
    // and setup have been sent.
    sendInteger(vst3protocol::kProcessStateRequest, vst3protocol::kAttribute, 0);
    return kResultOk;
}

// The caller must hold a HostCallDepth: at 0 nothing is delivered, at 1 the call is the outermost
// one, and at 2 or more the host has called back in. Work also stays posted when the call comes on
// a thread other than the interface's.
void Vst3PluginController::deliverPostedWork() {
    // Never inside a call the host makes while the controller handles one of its own.
    if (!core || hostCallDepth != 1 || !core->isInterfaceThread()) return;
    try {
        core->deliverPendingWork();
    } catch (...) {
        // What failed to arrive is lost; the host's own call still runs.
    }
}

tresult PLUGIN_API Vst3PluginController::notify(Vst::IMessage* message) {
    const HostCallDepth depth;
    deliverPostedWork();
    // A message that cannot be read, from a missing id to a missing attribute, is left to the base
    // class.
    if (message == nullptr || !core) return EditController::notify(message);
    const char* id = message->getMessageID();
    Vst::IAttributeList* attributes = message->getAttributes();
    if (id == nullptr || attributes == nullptr) return EditController::notify(message);
    const std::string_view name(id);

    if (name == vst3protocol::kRealTimeData) {
        const void* data = nullptr;
        uint32 size = 0;
        if (attributes->getBinary(vst3protocol::kAttribute, data, size) != kResultOk ||
            (data == nullptr && size != 0))
            return EditController::notify(message);
        // A block is a 4-byte little-endian channel count followed by the data. One too short to
        // hold the count is dropped, yet reported as handled.
        if (size < kCellBytes) return kResultOk;
        const char* bytes = static_cast<const char*>(data);
        // Data measured for another layout does not fit the core's proxies: it waits for the next round.
        if (littleEndian32(bytes) != GenericPluginProcessor::layoutChannelCount(core->layout))
            return kResultOk;
        // The stream is a reused member: str replaces its text, and clear drops an end-of-file or
        // fail state left by an earlier read, which would make the next read fail at once. A
        // 20-byte block leaves 16 bytes here.
        dataStream.str(std::string(bytes + kCellBytes, size - kCellBytes));
        dataStream.clear();
        core->readRealTimeData(dataStream);
        dataStream.str(std::string{});
        dataStream.clear();
        return kResultOk;
    }

    const bool integerMessage = name == vst3protocol::kSampleRate || name == vst3protocol::kChannelLayout ||
                                name == vst3protocol::kLatencyApplied;
    if (!integerMessage) return EditController::notify(message);
    int64 value = 0;
    if (attributes->getInt(vst3protocol::kAttribute, value) != kResultOk)
        return EditController::notify(message);
    if (name == vst3protocol::kSampleRate) {
        core->setSampleRate(static_cast<float>(value));
    } else if (name == vst3protocol::kChannelLayout) {
        // Checked against the 32-bit range before the cast. A value outside it is ignored, but the
        // message still counts as handled.
        if (value >= 0 && value <= std::numeric_limits<std::int32_t>::max())
            core->setChannelLayout(static_cast<std::int32_t>(value));
    } else {
        // Only kLatencyApplied is left here. Its value is not used: the message just leads to the
        // host being told that the latency changed.
        restartComponent(Vst::kLatencyChanged);
    }
    return kResultOk;
}

// ---- Parameters -----------------------------------------------------------------------------------------

void Vst3PluginController::exportParameters() {
    // The position in the host list is the parameter id, so a core parameter with several entries
    // gets several ids. Hosts store automation by id, so a change in the list's order would attach
    // it to other parameters.
    for (std::int32_t j = 0; j < hostList->entryCount(); ++j) {
        const AbstractPluginParameter& parameter = *core->parameter(hostList->parameterIndexAt(j));
        const std::int32_t level = hostList->levelAt(j);

        Vst::ParameterInfo info{};
        info.id = static_cast<Vst::ParamID>(j);
        // Names are UTF-8: a host shows "Weite Öffnung" only when it arrives as real UTF-16.
        platform::vst3::copyUtf8(info.title, kString128, hostList->nameAt(j));
        if (parameter.kind() == AbstractPluginParameter::Kind::indexed) {
            // Upper end of a level's range. A level maximum of -1 stands for no limit of its own,
            // and the parameter's maximum applies.
            const auto top = [&parameter](int atLevel) {
                const int maximum = parameter.maximumForLevel(atLevel);
                return maximum == -1 ? parameter.maximum() : static_cast<float>(maximum);
            };
            // A level starts where the one below it ends. With minimum 0, maximum 100 and a level
            // 0 maximum of 10, level 0 has 10 - 0 = 10 steps, and level 1, with no limit of its
            // own, has 100 - 10 = 90.
            const float bottom = level == 0 || parameter.maximumForLevel(level - 1) == -1
                                     ? parameter.minimum()
                                     : static_cast<float>(parameter.maximumForLevel(level - 1));
            info.stepCount = static_cast<int32>(std::lround(top(level) - bottom));
        }
        // Expressed in this entry's own level, since the same plain value can lie elsewhere in
        // another level's range.
        info.defaultNormalizedValue = parameter.toUnitRange(parameter.defaultValue(), level);
        info.unitId = parameter.owner().unitId();
        if (parameter.isAutomatable()) info.flags |= Vst::ParameterInfo::kCanAutomate;
        // A host shows a list of the step texts: named choices only. A numbered range stays a stepped value,
        // and two entries a switch, which hosts draw as a toggle.
        if (info.stepCount > 1 && !parameter.isNumeric()) info.flags |= Vst::ParameterInfo::kIsList;

        platform::vst3::Parameter& added = parameters.add(std::make_unique<platform::vst3::Parameter>(info));
        added.setNormalized(hostList->hostValueAt(j));
    }

    // Reserved ids form one unbroken block from kFirstReservedId. Only the bypass gets a step and
    // flags; the others go without kCanAutomate, so they are not declared as automatable, but they
    // can still be found and set by id.
    for (std::uint32_t k = 0; k < vst3protocol::kReservedIdCount; ++k) {
        Vst::ParameterInfo info{};
        info.id = vst3protocol::kFirstReservedId + k;
        platform::vst3::copyWidened(info.title, kString128, vst3protocol::reservedTitle(info.id));
        if (info.id == vst3protocol::kBypassId) {
            info.stepCount = 1;
            info.flags = Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass;
        }
        parameters.add(std::make_unique<platform::vst3::Parameter>(info));
    }
}

bool Vst3PluginController::isProductId(Vst::ParamID id) const {
    // Product ids run from 0 to entryCount - 1. After terminate the list is gone and no id passes.
    return hostList && id < static_cast<std::uint32_t>(hostList->entryCount());
}

tresult PLUGIN_API Vst3PluginController::getParamStringByValue(Vst::ParamID id,
                                                               Vst::ParamValue valueNormalized,
                                                               Vst::String128 string) {
    if (string == nullptr) return kInvalidArgument;
    std::string text;
    // Bypass is tested before the general reserved case, which would show a dash. A value from 0.5
    // up reads as bypassed: 0.5 + 0.5 reaches 1.0, while 0.4 + 0.5 = 0.9 does not. Without a list
    // the text stays empty.
    if (id == vst3protocol::kBypassId)
        text = valueNormalized + 0.5 >= 1.0 ? kBypassedText : kNotBypassedText;
    else if (isReserved(id))
        text = kNoText;
    else if (hostList)
        text = hostList->hostDisplayText(static_cast<std::int32_t>(id), static_cast<float>(valueNormalized));
    // Display texts are UTF-8 ("µs", "°"): widened as characters, not as bytes.
    platform::vst3::copyUtf8(string, kString128, text);
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginController::getParamValueByString(Vst::ParamID id, Vst::TChar* string,
                                                               Vst::ParamValue& valueNormalized) {
    // Text typed for a reserved id is not parsed; the answer is 0 whatever it says.
    if (isReserved(id)) {
        valueNormalized = 0.0;
        return kResultOk;
    }
    if (string == nullptr || !isProductId(id)) return kResultFalse;
    const auto entry = static_cast<std::int32_t>(id);
    // The parameter reads UTF-8, so the typed text arrives as characters, not as low bytes.
    const std::string text = platform::vst3::utf8Of(string, kString128);
    float value = 0.0f;
    // parseText gives a plain value, which toHostValue then turns into the host value of this
    // entry. When the text cannot be read, valueNormalized is left as it was.
    if (!core->parameter(hostList->parameterIndexAt(entry))->parseText(text, value)) return kResultFalse;
    valueNormalized = hostList->toHostValue(entry, value);
    return kResultOk;
}

Vst::ParamValue PLUGIN_API Vst3PluginController::normalizedParamToPlain(Vst::ParamID id,
                                                                        Vst::ParamValue valueNormalized) {
    // Reserved values have no plain scale of their own, so they pass through unchanged here and in
    // plainParamToNormalized.
    if (isReserved(id)) return valueNormalized;
    if (!isProductId(id)) return 0.0;
    const auto entry = static_cast<std::int32_t>(id);
    const AbstractPluginParameter& parameter = *core->parameter(hostList->parameterIndexAt(entry));
    float value = 0.0f;
    // If no plain value can be found for this level, the parameter's minimum is returned instead.
    if (parameter.fromUnitRange(static_cast<float>(valueNormalized), hostList->levelAt(entry), value))
        return value;
    return parameter.minimum();
}

Vst::ParamValue PLUGIN_API Vst3PluginController::plainParamToNormalized(Vst::ParamID id,
                                                                        Vst::ParamValue plainValue) {
    if (isReserved(id)) return plainValue;
    if (!hostList) return 0.0;
    return hostList->toHostValue(static_cast<std::int32_t>(id), static_cast<float>(plainValue));
}

Vst::ParamValue PLUGIN_API Vst3PluginController::getParamNormalized(Vst::ParamID id) {
    const HostCallDepth depth;
    // Delivered before the read, so a change made by the posted work is already in the answer.
    deliverPostedWork();
    return EditController::getParamNormalized(id);
}

tresult PLUGIN_API Vst3PluginController::setParamNormalized(Vst::ParamID id, Vst::ParamValue value) {
    const HostCallDepth depth;
    deliverPostedWork();
    // NaN and infinity stop here, before they can reach the list, the core or the exported
    // parameter.
    if (!std::isfinite(value)) return kResultFalse;
    platform::vst3::Parameter* exported = parameters.find(id);
    if (!isReserved(id)) {
        if (exported == nullptr || !isProductId(id)) return kResultFalse;
        // The list carries the value on into the core as a float, while the exported parameter is
        // given the host's own double.
        hostList->setHostValue(static_cast<std::int32_t>(id), static_cast<float>(value));
        exported->setNormalized(value);
        return kResultOk;
    }
    if (exported == nullptr) return kResultFalse;
    if (std::fabs(value - exported->normalized()) <= vst3protocol::kReservedValueTolerance) return kResultOk;
    // Stored before the event goes out, so the same notice arriving again during the event is
    // already seen as a repeat.
    exported->setNormalized(value);
    // Each notice changes the value (its upper byte counts), so a value the host repeats is no new notice.
    if (id == vst3protocol::kNoticeId && core) {
        // The low byte holds the code plus one, and the upper byte is the running count. For
        // 259/65536 the counter is 259, 259 % 256 is 3 and the code is 2. A low byte of 0 gives
        // -1.
        const auto code = static_cast<std::int32_t>(counterOf(exported->normalized()) % 256) - 1;
        core->sendInterfaceEvent(GenericPluginListener::kProcessorMessage, code);
    }
    return kResultOk;
}

// ---- State ------------------------------------------------------------------------------------------------

tresult PLUGIN_API Vst3PluginController::setComponentState(IBStream* state) {
    const HostCallDepth depth;
    deliverPostedWork();
    if (state == nullptr || !core) return kInvalidArgument;
    const std::optional<std::string> bytes = platform::vst3::readToEnd(*state);
    if (!bytes) return kResultFalse;
    const bool chunkProduct = (core->flags & GenericPluginBase::kStateAsChunk) != 0;
    // The state is parsed as a whole before the core is touched, so one that does not parse
    // changes no value.
    const std::optional<vst3protocol::ProcessorState> parsed =
        vst3protocol::parseProcessorState(*bytes, chunkProduct);
    if (!parsed) return kResultFalse;

    vst3protocol::applyProcessorValues(*core, *parsed);
    // The core has just changed beneath the list and the exported parameters, so both are brought
    // up to date before the host reads them.
    refreshProductParameters();
    if (platform::vst3::Parameter* bypass = parameters.find(vst3protocol::kBypassId))
        bypass->setNormalized(parsed->bypass);
    if (!chunkProduct) core->setPresetName(parsed->presetName, -1);
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginController::getState(IBStream* state) {
    const HostCallDepth depth;
    deliverPostedWork();
    if (state == nullptr || !core) return kInvalidArgument;
    BinaryMemoryWriter writer;
    // A chunk product writes the core's state and then its instance record; every product then
    // writes the tag with its version and the view scale. setState reads the parts in this order,
    // so the two methods must change together.
    if ((core->flags & GenericPluginBase::kStateAsChunk) != 0 &&
        (!core->writeState(writer) || !writeInstanceState(*core, writer)))
        return kResultFalse;
    writer.writeTag(vst3protocol::kControllerStateTag, vst3protocol::kControllerStateVersion);
    writer.writeFloat(scaleOfView);
    // Checked once after the last write and before anything goes to the host's stream, so a failed
    // record is not written in part.
    if (!writer.good()) return kResultFalse;
    return platform::vst3::writeWhole(*state, writer.bytes()) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Vst3PluginController::setState(IBStream* state) {
    const HostCallDepth depth;
    deliverPostedWork();
    if (state == nullptr || !core) return kInvalidArgument;
    const std::optional<std::string> bytes = platform::vst3::readToEnd(*state);
    if (!bytes) return kResultFalse;

    // Everything is read before anything is applied: a record that is cut short or foreign anywhere changes
    // neither the parameters, nor the instance name, nor the view scale.
    const bool chunkProduct = (core->flags & GenericPluginBase::kStateAsChunk) != 0;
    std::size_t blobBytes = 0;
    // blobBytes becomes the length of the core's state and so marks where the instance record
    // starts. It stays 0 for a product without a chunk, whose record begins directly with the tag.
    if (chunkProduct && !vst3protocol::parseStateBlob(*bytes, blobBytes)) return kResultFalse;
    BinaryMemoryReader reader(bytes->substr(blobBytes));
    std::optional<InstanceStateRecord> instance;
    if (chunkProduct) {
        instance = InstanceStateRecord::read(reader, core->pluginId());
        if (!instance) return kResultFalse;
    }
    if (!reader.expectTag(vst3protocol::kControllerStateTag)) return kResultFalse;
    const std::int32_t version = reader.version();
    std::optional<float> scale;
    // With a negative version no scale is read, and scaleOfView keeps its present value.
    if (version >= 0) {
        scale = reader.readFloat();
        if (!reader.good()) return kResultFalse;
        // A view must never draw at a scale of the record's choosing (0.3, 1e30): a scale that is no size at
        // all reads as not set, any other one as the nearest the interface draws at.
        scale = viewScaleOf(*scale);
    }

    if (chunkProduct) {
        // The core's part is cut out again and now really loaded. If the core refuses it, neither
        // the instance record nor the view scale is applied.
        BinaryMemoryReader blob(bytes->substr(0, blobBytes));
        if (!core->readState(blob)) return kResultFalse;
        applyInstanceState(*core, *instance);
        refreshProductParameters();
    }
    if (scale) scaleOfView = *scale;
    return kResultOk;
}

void Vst3PluginController::refreshProductParameters() {
    // The list first takes its values from the core, then the exported parameters take theirs from
    // the list; the other way round they would copy old values. No performEdit is made, because
    // both callers are loading a state the host handed over.
    hostList->refreshHostValues(nullptr);
    for (std::int32_t j = 0; j < hostList->entryCount(); ++j)
        if (platform::vst3::Parameter* exported = parameters.find(static_cast<Vst::ParamID>(j)))
            exported->setNormalized(hostList->hostValueAt(j));
}

// ---- Views ------------------------------------------------------------------------------------------------

IPlugView* PLUGIN_API Vst3PluginController::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, kEditorViewName) != 0 || !core) return nullptr;
    try {
        // The view joins the list of open views from its constructor; its first reference goes to the host.
        auto* view = new Vst3PluginEditor(*this);
        return static_cast<IPlugView*>(view);
    } catch (...) {
        return nullptr;
    }
}

void Vst3PluginController::setViewScale(float scale) {
    // Goes through the same check as a loaded scale, so a view cannot store one that setState
    // would have changed.
    scaleOfView = viewScaleOf(scale);
}

void Vst3PluginController::viewOpened(Vst3PluginEditor* view) {
    if (view != nullptr && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
}

void Vst3PluginController::viewClosed(Vst3PluginEditor* view) {
    // Does nothing for a view that is not listed, for example after terminate has emptied the
    // list.
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

tresult PLUGIN_API Vst3PluginController::setKnobMode(Vst::KnobMode) {
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginController::openHelp(TBool) {
    return kResultFalse;
}

tresult PLUGIN_API Vst3PluginController::openAboutBox(TBool) {
    return kResultFalse;
}

// ---- MIDI mapping and units -----------------------------------------------------------------------------

tresult PLUGIN_API Vst3PluginController::getMidiControllerAssignment(int32, int16, Vst::CtrlNumber controller,
                                                                     Vst::ParamID& id) {
    // Bus and channel are ignored, so a controller has the same id on all channels. VST 3 numbers
    // after-touch and pitch bend above 127, outside the plain range below, where controller 7
    // gives kFirstControllerId + 7.
    if (controller == Vst::kAfterTouch) {
        id = vst3protocol::kChannelPressureId;
        return kResultOk;
    }
    if (controller == Vst::kPitchBend) {
        id = vst3protocol::kPitchBendId;
        return kResultOk;
    }
    if (controller >= 0 && controller <= 127) {
        id = vst3protocol::kFirstControllerId + static_cast<Vst::ParamID>(controller);
        return kResultOk;
    }
    return kResultFalse;
}

std::vector<std::string> Vst3PluginController::unitNames() const {
    // The result is never empty: slot 0 stands for the root unit, so getUnitCount answers at least
    // 1 even without a core.
    if (!core) return std::vector<std::string>(1);
    std::vector<std::string> names = core->unitNames();
    if (names.empty()) names.resize(1);
    return names;
}

int32 PLUGIN_API Vst3PluginController::getUnitCount() {
    return static_cast<int32>(unitNames().size());
}

tresult PLUGIN_API Vst3PluginController::getUnitInfo(int32 unitIndex, Vst::UnitInfo& info) {
    const std::vector<std::string> names = unitNames();
    if (unitIndex < 0 || unitIndex >= static_cast<int32>(names.size())) return kResultFalse;
    info.id = unitIndex;
    // The tree is flat: unit 0 is the root and has no parent, and the others hang directly below
    // it. The name in slot 0 is not shown, as the root is given its fixed name.
    info.parentUnitId = unitIndex == 0 ? Vst::kNoParentUnitId : Vst::kRootUnitId;
    platform::vst3::copyUtf8(info.name, kString128,
                             unitIndex == 0 ? std::string(kRootUnitName)
                                            : names[static_cast<std::size_t>(unitIndex)]);
    info.programListId = Vst::kNoProgramListId;
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginController::getProgramListInfo(int32, Vst::ProgramListInfo&) {
    return kNotImplemented;
}

tresult PLUGIN_API Vst3PluginController::getProgramName(Vst::ProgramListID, int32, Vst::String128) {
    return kNotImplemented;
}

tresult PLUGIN_API Vst3PluginController::getProgramInfo(Vst::ProgramListID, int32, Vst::CString,
                                                        Vst::String128) {
    return kNotImplemented;
}

tresult PLUGIN_API Vst3PluginController::hasProgramPitchNames(Vst::ProgramListID, int32) {
    return kNotImplemented;
}

tresult PLUGIN_API Vst3PluginController::getProgramPitchName(Vst::ProgramListID, int32, int16,
                                                             Vst::String128) {
    return kNotImplemented;
}

tresult PLUGIN_API Vst3PluginController::selectUnit(Vst::UnitID) {
    return kNotImplemented;
}

tresult PLUGIN_API Vst3PluginController::getUnitByBus(Vst::MediaType, Vst::BusDirection, int32, int32,
                                                      Vst::UnitID& unitId) {
    unitId = Vst::kRootUnitId;
    return kResultOk;
}

tresult PLUGIN_API Vst3PluginController::setUnitProgramData(int32, int32, IBStream*) {
    return kNotImplemented;
}

// ---- Host context -----------------------------------------------------------------------------------------

tresult PLUGIN_API Vst3PluginController::setChannelContextInfos(Vst::IAttributeList* list) {
    if (list == nullptr) return kResultFalse;
    Vst::String128 name{};
    // This call takes the size in bytes, 256 for 128 two-byte units. A list without a channel name
    // is no error and leaves the track name as it was.
    if (list->getString(Vst::ChannelContext::kChannelNameKey, name, sizeof name) != kResultOk)
        return kResultOk;
    // The last unit is forced to zero in case the name filled the field. A length from 0 to 127,
    // if given, then cuts the name, so 5 keeps five units.
    name[kString128 - 1] = 0;
    int64 length = 0;
    if (list->getInt(Vst::ChannelContext::kChannelNameLengthKey, length) == kResultOk && length >= 0 &&
        length < kString128)
        name[length] = 0;
    if (core) core->setHostTrackName(platform::vst3::utf8Of(name, kString128));
    return kResultOk;
}

void PLUGIN_API Vst3PluginController::notifyContextInfoChange() {
    if (!core) return;
    // The host only says that something changed, so the name has to be fetched through its
    // component handler, if that offers the provider interface.
    auto provider = platform::vst3::Ref<Presonus::IContextInfoProvider>::query(componentHandler());
    if (!provider) return;
    Vst::String128 name{};
    if (provider->getContextInfoString(name, kString128, Presonus::ContextInfo::kName) != kResultOk) return;
    name[kString128 - 1] = 0;
    core->setHostTrackName(platform::vst3::utf8Of(name, kString128));
}

double PLUGIN_API Vst3PluginController::getGainReductionValueInDb() {
    const platform::vst3::Parameter* reduction = parameters.find(vst3protocol::kGainReductionId);
    // The unit range covers 0 down to -180 dB, so 0.1 gives -18. Without the parameter the answer
    // is 0, which means no reduction.
    return reduction != nullptr ? -180.0 * reduction->normalized() : 0.0;
}

// ---- The core's host adapter ------------------------------------------------------------------------------

void Vst3PluginController::controllerMapChanged() {
    sendBytes(vst3protocol::kControllerMapping, vst3protocol::kAttribute,
              GenericPlugin::controllerMapRecord());
}

void Vst3PluginController::setupChanged() {
    if (core) sendInteger(vst3protocol::kSetup, vst3protocol::kAttribute, core->setupMode);
}

void Vst3PluginController::latencyChanged() {
    if (core) sendInteger(vst3protocol::kLatencyChange, vst3protocol::kAttribute, core->latency.load());
}

void Vst3PluginController::midiToProcessor(const MidiMessage& message) {
    // One byte for each field with the status lowest: 144, 60 and 100 give 144 + 15360 + 6553600 =
    // 6569104. The fields stay apart only while each is between 0 and 255.
    const std::int64_t packed = message.status + message.data1 * 256 + message.data2 * 65536;
    sendInteger(vst3protocol::kMidiMessage, vst3protocol::kAttribute, packed);
}

void Vst3PluginController::parameterChanged(std::int32_t index, bool allFlag) {
    if (!core) return;
    // An index of -1 stands for all parameters, and an index the core does not know is skipped.
    // The all case does nothing without a component handler.
    if (index != -1) {
        if (const AbstractPluginParameter* changed = core->parameter(index))
            parameterChangedOne(index, changed->value());
    } else if (componentHandler() != nullptr) {
        hostList->refreshHostValues(nullptr);
        const bool cubase = (flagsOfHost & kCubaseHost) != 0;
        const std::int32_t count = hostList->entryCount();
        for (std::int32_t j = 0; j < count; ++j) {
            const auto id = static_cast<Vst::ParamID>(j);
            const float value = hostList->hostValueAt(j);
            // Updated for Cubase as well, because after the restart call the host reads the values
            // back from here.
            if (platform::vst3::Parameter* exported = parameters.find(id)) exported->setNormalized(value);
            if (!cubase) performEdit(id, value);
        }
        // Cubase takes one restart better than a perform-edit for every parameter at once.
        if (cubase && count > 0) restartComponent(Vst::kParamValuesChanged);
    }
    if (allFlag) {
        platform::vst3::Parameter* counter = parameters.find(vst3protocol::kAllChangedId);
        if (counter == nullptr) return;
        // The counter wraps, so after 65535 comes 65536 % 65536 = 0 and the value stays below 1.
        // Each step differs from the one before, so the change shows even when the parameters end
        // up with the same values.
        const std::int64_t next = counterOf(counter->normalized()) + 1;
        const double advanced = static_cast<double>(next % 65536) / kCounterScale;
        counter->setNormalized(advanced);
        performEdit(vst3protocol::kAllChangedId, advanced);
    }
}

void Vst3PluginController::parameterChangedOne(std::int32_t index, float value) {
    // The stored host values follow the core's value as it is: setting them through the list would send
    // the value back into the core through the unit range, rounded.
    hostList->refreshHostValues(nullptr);
    // Starts at the entry that governs this value and follows the chain until -1. Each entry on
    // the way gets the same plain value, converted for that entry.
    for (std::int32_t entry = hostList->governingEntry(index, value); entry != -1;
         entry = hostList->nextEntryOf(entry)) {
        const auto id = static_cast<Vst::ParamID>(entry);
        const float normalized = hostList->toHostValue(entry, value);
        if (platform::vst3::Parameter* exported = parameters.find(id)) exported->setNormalized(normalized);
        performEdit(id, normalized);
    }
}

void Vst3PluginController::presetNameChanged(std::int32_t flag) {
    if (!core) return;
    // Only flag 0 sends the name to the processor, but any flag marks the project as changed.
    if (flag == 0)
        sendBytes(vst3protocol::kPresetName, vst3protocol::kAttribute, core->presetState().name.get());
    setDirty(true);
}

void Vst3PluginController::requestRealTimeData() {
    if (!core) return;
    // Emptied and cleared before the write, so neither old bytes nor an old error state gets into
    // the request. It is emptied again afterwards so as not to hold the sent bytes.
    requestStream.str(std::string{});
    requestStream.clear();
    core->writeRealTimeRequest(requestStream);
    sendBytes(vst3protocol::kRealTimeRequest, vst3protocol::kAttribute, requestStream.str());
    requestStream.str(std::string{});
    requestStream.clear();
}

void Vst3PluginController::automate(std::int32_t index, float value) {
    if (!core) return;
    AbstractPluginParameter* parameter = core->parameter(index);
    if (parameter == nullptr) return;
    // A host does not hand the controller its own edits back: the controller's core takes the value itself,
    // as the VST 2 adapter's does, or the interface would see no change (no undo step). Marked as the host's,
    // it is not reported to this controller a second time.
    parameter->setValue(value, GenericPluginBase::kFromHost);
    // Reports the value read back from the parameter, not the one passed in, so the host is told
    // what the core now holds.
    parameterChangedOne(index, parameter->value());
}

void Vst3PluginController::beginParameterEdit(std::int32_t index) {
    // The ids are copied out first, so the list is not being walked while the host is called.
    // endParameterEdit uses the same ids, which keeps begin and end in pairs.
    for (const std::int32_t id : linkedHostIds(index))
        beginEdit(static_cast<Vst::ParamID>(id));
}

void Vst3PluginController::endParameterEdit(std::int32_t index) {
    for (const std::int32_t id : linkedHostIds(index))
        endEdit(static_cast<Vst::ParamID>(id));
}

std::vector<std::int32_t> Vst3PluginController::linkedHostIds(std::int32_t index) const {
    std::vector<std::int32_t> ids;
    if (!hostList) return ids;
    // Starts at the main entry whatever the value is, unlike parameterChangedOne, which starts at
    // the governing one. The gesture does not depend on the value, which may move to another level
    // before the edit ends.
    for (std::int32_t entry = hostList->mainEntryOf(index); entry != -1; entry = hostList->nextEntryOf(entry))
        ids.push_back(entry);
    return ids;
}
