/*
 * Adapts a product's own audio processor to the VST3 component interface, translating buses,
 * parameters, events, state and controller messages between the host and that processor. Calls
 * outside process build, configure, replace and end the processor, while process cuts a host block
 * into pieces at the parameter points and renders them one after another. The two sides meet in
 * atomics: a call leaves a pending flag or a cached value, and the next process call takes it up.
 * The preset name and the exchange of processors are guarded by a lock that the message handler
 * holds as well. New objects are completed before they take the place of old ones, so a failure
 * leaves the previous state working.
 */
#include "dravenlit/plugin/Vst3PluginProcessor.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/wave/Environment.h"
#include "platform/vst3/Streams.h"
#include "platform/vst3/Strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

using namespace Steinberg;

namespace {

/** Marks the calling thread as the one inside process for the call's duration. */
class RunningCall {
public:
    // Must not be nested on one atomic: the inner object's destructor would clear the mark while
    // the outer call still runs.
    explicit RunningCall(std::atomic<std::thread::id>& inside) : thread(inside) {
        thread.store(std::this_thread::get_id(), std::memory_order_release);
    }
    // A default-constructed id belongs to no running thread, so after this no thread counts as
    // inside. As a destructor it also runs when the block ends early.
    ~RunningCall() { thread.store(std::thread::id{}, std::memory_order_release); }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

private:
    std::atomic<std::thread::id>& thread;
};

// Used when the host passes no context, or one whose tempo is not flagged valid.
constexpr double kDefaultTempo = 120.0;
constexpr float kFallbackSampleRate = 44100.0f;
// The largest 14-bit value, 128 * 128 - 1, which splits into two 7-bit MIDI data bytes.
constexpr std::int32_t kPitchBendRange = 16383;
/** Gain reduction as a normalised value: 0 dB is 0, -180 dB is 1. */
constexpr float kGainReductionScale = 0.0055555557f;
// A notice is a 16-bit number divided by this. Dividing by a power of two is exact, so multiplying
// the cached value gives the number back.
constexpr Vst::Sample32 kNoticeSteps = 65536.0;

// Emptying the text does not reset the stream's error and end-of-file flags; without the second
// call a stream that had failed once would refuse later writes.
void clear(std::stringstream& stream) {
    stream.str(std::string{});
    stream.clear();
}

// Appends the four bytes in the machine's own byte order, so the reader must share that order.
void appendInt32(std::string& out, std::int32_t value) {
    char word[4];
    std::memcpy(word, &value, 4);
    out.append(word, 4);
}

// MIDI data bytes have seven bits; a value of 128 or more would read as a status byte, so the ends
// are held at 0 and 127.
std::uint8_t midiByte(std::int32_t value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 127));
}

/** A normalised value times scale, truncated; clamped to 0…scale before the conversion, so that a value out
    of range (or not a number, which counts as 0) never reaches an undefined conversion. */
std::int32_t scaledInteger(double value, std::int32_t scale) {
    // The clamp does not remove a NaN, because its comparisons with one are false, so it is caught
    // first. Otherwise 0.5 with a scale of 127 gives 63.5 and so 63, and 1.7 gives 127.
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, 0.0, 1.0) * static_cast<double>(scale));
}

/** Runs a host call's body: no exception may cross the interface. */
template <typename Body> tresult guarded(Body&& body) noexcept {
    // Out of memory gets its own result code; any other exception becomes kInternalError. The
    // function is noexcept, so the catch-all is what keeps a throwing body from ending the
    // process.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
}

} // namespace

// The context must point to the ProductFactory, since it is cast without a check. Construction can
// throw, for instance when the product makes no processor, and the host then gets null.
FUnknown* Vst3PluginProcessor::create(void* context) {
    if (context == nullptr) return nullptr;
    try {
        auto* made = new Vst3PluginProcessor(*static_cast<const ProductFactory*>(context));
        // The cast names the interface through which the object becomes an FUnknown, so that the
        // conversion follows one definite path.
        return static_cast<Vst::IAudioProcessor*>(made);
    } catch (...) {
        return nullptr;
    }
}

Vst3PluginProcessor::Vst3PluginProcessor(const ProductFactory& product) : factory(product) {
    startAfresh();
    // The controller class is set only if its id can be turned into bytes; otherwise the component
    // is still built, without one.
    if (const auto id = vst3protocol::classIdBytes(vst3protocol::controllerClassId(product))) {
        TUID classId;
        std::memcpy(classId, id->data(), sizeof classId);
        setControllerClass(classId);
    }
}

// The list refers to the processor, so it goes first, and the environment is told of the teardown
// while the processor still exists. After terminate both pointers are already null, hence the
// check.
Vst3PluginProcessor::~Vst3PluginProcessor() {
    hostList.reset();
    if (processor) processor->environment().beginTeardown();
    processor.reset();
}

// Expects no processor to be in place, as in the constructor and after terminate: the assignment
// below would destroy an existing one without its beginTeardown. Everything that can throw works
// on locals, so a failure leaves the members as they were. The processor starts in layout 1;
// setBusArrangements may exchange it later.
void Vst3PluginProcessor::startAfresh() {
    std::unique_ptr<CriticalSection> madeLock = CriticalSection::create();
    std::unique_ptr<GenericPluginProcessor> made = factory.createProcessor(1);
    if (!made) throw std::runtime_error("the product made no processor");
    std::unique_ptr<HostParameterList> madeList;
    try {
        madeList = std::make_unique<HostParameterList>(*made);
    } catch (...) {
        // The processor exists by now, so even on this failure it gets its teardown call before
        // the unique_ptr destroys it.
        made->environment().beginTeardown();
        throw;
    }
    made->setAdapter(this);

    // From here on nothing fails.
    lock = std::move(madeLock);
    processor = std::move(made);
    hostList = std::move(madeList);
    presetName.clear();
    for (std::atomic<double>& value : reservedCache)
        value.store(0.0);
    compatibility = 1;
    stateReceived = false;
    centreRequested = false;
    processing.store(false, std::memory_order_release);
    resetPending.store(false, std::memory_order_release);
    fallbackRatePending = false;
    previousHostFrames = 0;
    bypassPending.store(false, std::memory_order_release);
    zeros.clear();
}

tresult PLUGIN_API Vst3PluginProcessor::initialize(FUnknown* context) {
    return guarded([&]() -> tresult {
        // A host may initialise the component again after terminate, which ended the product's processor.
        if (!processor) startAfresh();
        // Built before the base takes the context, so that nothing after it can fail.
        AudioBusSet buses = makeAudioBuses(*processor, centreRequested);
        platform::vst3::BusList events{Vst::kEvent, Vst::kInput};
        events.add(std::make_unique<platform::vst3::EventBus>(u"Midi In", 1, Vst::kMain,
                                                              Vst::BusInfo::kDefaultActive));
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk) return result;
        // Reached only when the base accepted the context, so a refused initialisation leaves the
        // bus lists unchanged. The swaps hand the former buses to the locals, which free them on
        // return.
        installAudioBuses(buses);
        eventInputs.swap(events);
        // setProcessing compares against this id to tell a call on the initialising thread from
        // one on the audio thread.
        mainThread.store(std::this_thread::get_id(), std::memory_order_release);
        return kResultOk;
    });
}

// Leaves processor, hostList and lock null. Host calls that need the processor test for it and
// answer with a failure or a neutral value, until initialize builds a new set.
tresult PLUGIN_API Vst3PluginProcessor::terminate() {
    return guarded([&]() -> tresult {
        if (processor) processor->environment().beginTeardown();
        hostList.reset();
        processor.reset();
        lock.reset();
        return AudioEffect::terminate();
    });
}

// The argument is ignored: switching on or off merely serves as a moment at which a waiting sample
// rate can be applied.
tresult PLUGIN_API Vst3PluginProcessor::setActive(TBool) {
    return guarded([&]() -> tresult {
        applyPendingFallbackRate();
        return kResultOk;
    });
}

// Does nothing while processing is on, and the flag then stays set, so that setActive or the end
// of processing can try again. Clearing the flag before setting the rate makes each request take
// effect at most once.
void Vst3PluginProcessor::applyPendingFallbackRate() {
    if (!fallbackRatePending || processing.load(std::memory_order_acquire) || !processor) return;
    fallbackRatePending = false;
    processor->environment().setSampleRate(kFallbackSampleRate);
}

// Returns a copy made under the lock, because setState and the preset name message replace the
// string. After terminate there is no lock, and the name is read directly.
std::string Vst3PluginProcessor::storedPresetName() const {
    if (!lock) return presetName;
    ScopedLock guard(*lock);
    return presetName;
}

// Restores either a product's own chunk or a plain record of values. A chunk product reads the
// bytes itself, and the parsed record supplies just the bypass value; for other products the
// record also gives the parameter values, preset name and compatibility word. Null streams, short
// reads and records that do not parse answer kResultFalse before anything changes.
tresult PLUGIN_API Vst3PluginProcessor::setState(IBStream* state) {
    return guarded([&]() -> tresult {
        if (state == nullptr || !processor) return kResultFalse;
        const std::optional<std::string> bytes = platform::vst3::readToEnd(*state);
        if (!bytes) return kResultFalse;
        const bool chunkProduct = (processor->flags & GenericPluginBase::kStateAsChunk) != 0;
        // The whole record is read and checked before any of it is applied.
        const std::optional<vst3protocol::ProcessorState> parsed =
            vst3protocol::parseProcessorState(*bytes, chunkProduct);
        if (!parsed) return kResultFalse;

        if (chunkProduct) {
            BinaryMemoryReader blob(*bytes);
            if (!processor->readState(blob)) return kResultFalse;
        } else {
            std::string name = parsed->presetName;
            vst3protocol::applyProcessorValues(*processor, *parsed);
            {
                // The copy was made before the lock was taken, and the swap hands the old text to
                // name, which is freed after the lock is released. The lock is thus held for an
                // exchange alone.
                ScopedLock guard(*lock);
                presetName.swap(name);
            }
            compatibility = parsed->compatibility;
        }
        hostList->refreshHostValues(nullptr);
        // The value is stored before the flag is raised. The release store here and the acquiring
        // exchange in processBlock make sure that an audio thread seeing the flag also sees this
        // value.
        reservedCache[0].store(static_cast<double>(parsed->bypass));
        bypassPending.store(true, std::memory_order_release);
        // The rate the audio thread works with changes only while it does not process.
        fallbackRatePending =
            !chunkProduct && processor->layout == 0 && (compatibility & vst3protocol::kKeepSampleRate) == 0;
        applyPendingFallbackRate();
        // From now on a default parameter message from the controller no longer overwrites the
        // values.
        stateReceived = true;
        return kResultOk;
    });
}

// Writes the form that setState reads: the product's chunk followed by a trailer holding the
// bypass value, or a record with name, bypass, values and compatibility word. Bypass comes from
// the cache, so a value that the audio thread has not yet applied is saved too.
tresult PLUGIN_API Vst3PluginProcessor::getState(IBStream* state) {
    return guarded([&]() -> tresult {
        if (state == nullptr || !processor) return kResultFalse;
        const auto bypass = static_cast<float>(reservedCache[0].load());
        std::string record;
        if ((processor->flags & GenericPluginBase::kStateAsChunk) != 0) {
            BinaryMemoryWriter blob;
            if (!processor->writeState(blob)) return kResultFalse;
            record = blob.bytes() + vst3protocol::chunkTrailer(bypass);
        } else {
            std::vector<float> values;
            processor->parameters.getValues(values);
            record = vst3protocol::plainStateRecord(storedPresetName(), bypass, values, compatibility);
        }
        return platform::vst3::writeWhole(*state, record) ? kResultOk : kResultFalse;
    });
}

// Only the first output arrangement decides the layout; inputs are passed on to the base class but
// do not affect the choice. An arrangement without a known layout, or no outputs at all, leads to
// layout 1. The processor is rebuilt when the layout differs, whereas a change of the centre
// variant alone needs new buses only.
tresult PLUGIN_API Vst3PluginProcessor::setBusArrangements(Vst::SpeakerArrangement* inputs, int32 inputCount,
                                                           Vst::SpeakerArrangement* outputs,
                                                           int32 outputCount) {
    return guarded([&]() -> tresult {
        if (!processor) return kResultFalse;
        std::int32_t layout = 1;
        bool centre = false;
        if (outputs != nullptr && outputCount > 0) {
            const std::int32_t found = vst3protocol::layoutOfArrangement(outputs[0]);
            if (found >= 0) layout = found;
            centre = outputs[0] == vst3protocol::kCentreArrangement;
        }
        // Layouts above 1 and layout 0 each need a flag from the product; without it the request
        // falls back to 1. The centre variant exists for layout 0 alone, so it is dropped after
        // these checks have settled the layout.
        if (layout > 1 && (processor->flags & GenericPluginBase::kSurroundLayouts) == 0) layout = 1;
        if (layout == 0 && (processor->flags & GenericPluginBase::kMonoLayouts) == 0) layout = 1;
        if (layout != 0) centre = false;

        // The audio thread may be inside process with the processor and its buses.
        const bool changes = layout != processor->layout || centre != centreRequested;
        if (changes && processing.load(std::memory_order_acquire)) return kResultFalse;
        if (layout != processor->layout) {
            // The new value must be in place before the call, since replaceProcessor builds its
            // buses from centreRequested. If that fails, the old processor and buses remain, and
            // the flag goes back to match them.
            const bool wasCentre = std::exchange(centreRequested, centre);
            if (!replaceProcessor(layout)) centreRequested = wasCentre;
        } else if (centre != centreRequested) {
            AudioBusSet buses = makeAudioBuses(*processor, centre);
            centreRequested = centre;
            installAudioBuses(buses);
        }
        return AudioEffect::setBusArrangements(inputs, inputCount, outputs, outputCount);
    });
}

tresult PLUGIN_API Vst3PluginProcessor::setupProcessing(Vst::ProcessSetup& setup) {
    return guarded([&]() -> tresult {
        if (!processor) return kResultFalse;
        // Allocated before the base class sees the set-up, so running out of memory changes
        // nothing. Its length is the promised maximum block, with a negative one counted as 0.
        std::vector<float> silence(static_cast<std::size_t>(std::max(setup.maxSamplesPerBlock, int32{0})),
                                   0.0f);
        const tresult result = AudioEffect::setupProcessing(setup);
        if (result != kResultOk) return result;
        // The set-up's own rate supersedes one a state asked for.
        fallbackRatePending = false;
        processor->environment().setSampleRate(static_cast<float>(setup.sampleRate));
        zeros.swap(silence);
        // The dry lines are made here, off the audio thread, rather than by the reset that starts processing.
        processor->setLatency(processor->latency());
        sendInteger(vst3protocol::kSampleRate, vst3protocol::kAttribute, std::llround(setup.sampleRate));
        return kResultOk;
    });
}

tresult PLUGIN_API Vst3PluginProcessor::setProcessing(TBool state) {
    const bool on = state != 0;
    // The exchange returns the former state, so a repeated switch-on does not request a second
    // reset.
    const bool was = processing.exchange(on, std::memory_order_acq_rel);
    // Hosts may call this on the audio thread: the reset itself is left to the next process call.
    if (on && !was) resetPending.store(true, std::memory_order_release);
    // fallbackRatePending is a plain flag belonging to the initialising thread; a stop reported
    // from another thread must leave it alone.
    if (!on && std::this_thread::get_id() == mainThread.load(std::memory_order_acquire)) {
        try {
            applyPendingFallbackRate();
        } catch (...) {
            // The rate then waits for setActive or the next set-up.
        }
    }
    return kResultOk;
}

uint32 PLUGIN_API Vst3PluginProcessor::getLatencySamples() {
    return processor ? static_cast<uint32>(std::max(processor->latency(), 0)) : 0;
}

uint32 PLUGIN_API Vst3PluginProcessor::getTailSamples() {
    if (!processor) return Vst::kNoTail;
    try {
        const std::int32_t samples = processor->tailSamples();
        // -1, an endless tail, is the interface's infinite tail; any other negative count is none.
        if (samples == -1) return Vst::kInfiniteTail;
        return static_cast<uint32>(std::max(samples, 0));
    } catch (...) {
        // If the product throws, the tail counts as endless, so that the host does not cut off
        // sound that may still be due.
        return Vst::kInfiniteTail;
    }
}

tresult PLUGIN_API Vst3PluginProcessor::process(Vst::ProcessData& data) {
    if (!processor) return kResultFalse;
    const RunningCall running(processThread);
    const tresult answer = guarded([&]() -> tresult { return processBlock(data); });
    // The pointer belongs to the host's data and must not outlive the call. It is cleared here
    // rather than in processBlock, so that it also goes when an exception ended the block.
    outputChanges = nullptr;
    blockPosition = 0;
    return answer;
}

// Collects channel pointers for the whole block once, then renders it in pieces. A piece starts
// with the parameter points due at its first sample, takes the events that fall inside it, and
// ends at the next point or the end of the block. With 512 frames and points at 100 and 300, the
// pieces are 0 to 100, 100 to 300 and 300 to 512.
tresult Vst3PluginProcessor::processBlock(Vst::ProcessData& data) {
    outputChanges = data.outputParameterChanges;
    GenericPluginProcessor& audio = *processor;
    if (resetPending.exchange(false, std::memory_order_acq_rel)) {
        audio.resetForProcessing();
        // After a reset the transport must not advance by a block from before it.
        previousHostFrames = 0;
    }
    if (bypassPending.exchange(false, std::memory_order_acq_rel))
        audio.setBypass(reservedCache[0].load() > 0.5, GenericPluginProcessor::kBypassFromHost);

    const std::int32_t frames = std::max(data.numSamples, int32{0});
    const std::int32_t layoutChannels =
        std::min(audio.channelCount(), GenericPluginProcessor::kMaximumChannels);
    // Maps the processor's channel number to the host's, since the two may order the channels of
    // an arrangement differently.
    const auto& order = vst3protocol::kLayoutArrangements[static_cast<std::size_t>(audio.layout)].hostChannel;
    // A host block longer than the set-up promised reads missing channels as null, which the processor
    // renders as silence, rather than past the end of the zero block.
    const float* zero =
        zeros.size() >= static_cast<std::size_t>(frames) && !zeros.empty() ? zeros.data() : nullptr;

    // With two channels, a main input and a side chain this is 4: the main channels first, then
    // the side chain's. makeAudioBuses adds the buses in that same order. The size of the pointer
    // array is the upper limit.
    const std::int32_t expectedInputs =
        std::min((audio.inputKind == 1 ? layoutChannels : 0) + (audio.hasSideChain() ? layoutChannels : 0),
                 static_cast<std::int32_t>(inputPointers.size()));
    std::int32_t filled = 0;
    bool usedHostChannel = false;
    bool allSilent = true;
    for (int32 b = 0; b < audioInputs.count(); ++b) {
        const platform::vst3::Bus* bus = audioInputs.at(b);
        if (bus == nullptr || !bus->active) continue;
        const Vst::AudioBusBuffers* host =
            data.inputs != nullptr && b < data.numInputs ? &data.inputs[b] : nullptr;
        for (std::int32_t l = 0;
             l < layoutChannels && filled < static_cast<std::int32_t>(inputPointers.size()); ++l) {
            const std::int32_t h = order[static_cast<std::size_t>(l)];
            const float* source = nullptr;
            // An active bus for which the host passes no buffers, too few channels or a null
            // channel still fills its places, using the zero block, so the later channels keep
            // their positions.
            if (host != nullptr && host->channelBuffers32 != nullptr && h < host->numChannels)
                source = host->channelBuffers32[h];
            if (source != nullptr) {
                usedHostChannel = true;
                if (((host->silenceFlags >> h) & 1u) == 0) allSilent = false;
            }
            inputPointers[static_cast<std::size_t>(filled++)] = source != nullptr ? source : zero;
        }
    }
    // An inactive bus adds nothing to filled, which is what lets the processor see that an input
    // is not connected. Its places are then given silence below.
    audio.setSideChainConnected(filled >= expectedInputs);
    for (std::int32_t i = filled; i < expectedInputs; ++i)
        inputPointers[static_cast<std::size_t>(i)] = zero;
    // Silence is claimed only if at least one real host channel was read and each one read was
    // flagged. Missing channels alone do not count as silent input.
    const bool inputSilent = usedHostChannel && allSilent;

    std::int32_t outputCount = 0;
    Vst::AudioBusBuffers* mainOutput =
        data.outputs != nullptr && data.numOutputs > 0 ? &data.outputs[0] : nullptr;
    for (int32 b = 0; b < audioOutputs.count() && b < data.numOutputs && data.outputs != nullptr; ++b) {
        const platform::vst3::Bus* bus = audioOutputs.at(b);
        if (bus == nullptr || !bus->active) continue;
        const Vst::AudioBusBuffers& host = data.outputs[b];
        for (std::int32_t l = 0; l < layoutChannels; ++l) {
            const std::int32_t h = order[static_cast<std::size_t>(l)];
            // Stops at the first missing channel, so the collected outputs stay contiguous. The
            // count then falls short of the layout, which also keeps the silence flags at 0 below.
            if (host.channelBuffers32 == nullptr || h >= host.numChannels ||
                host.channelBuffers32[h] == nullptr)
                break;
            outputPointers[static_cast<std::size_t>(outputCount++)] = host.channelBuffers32[h];
        }
        break; // one output bus
    }

    bool everyPieceSilent = true;
    std::int32_t position = 0;
    bool first = true;
    // Runs at least once, so that a call with no samples still delivers its parameters and events.
    // It ends because applyPointsAt returns either the block's end or an offset beyond the current
    // position.
    while (first || position < frames) {
        const std::int32_t end = applyPointsAt(data.inputParameterChanges, position, frames);
        deliverEvents(data.inputEvents, position, end, frames);
        if (first) {
            double tempo = kDefaultTempo;
            double beats = 0.0;
            if (const Vst::ProcessContext* context = data.processContext) {
                if ((context->state & Vst::ProcessContext::kTempoValid) != 0) tempo = context->tempo;
                if ((context->state & Vst::ProcessContext::kProjectTimeMusicValid) != 0)
                    beats = context->projectTimeMusic;
            }
            // A position that stands still advances by the whole previous host block, not its last piece.
            audio.setTransport(tempo, static_cast<float>(beats), previousHostFrames);
            previousHostFrames = frames;
            first = false;
        }
        blockPosition = position;
        for (std::int32_t i = 0; i < expectedInputs; ++i) {
            const float* source = inputPointers[static_cast<std::size_t>(i)];
            // A null channel must stay null; adding the position would turn it into a pointer that
            // no longer reads as missing.
            pieceInputs[static_cast<std::size_t>(i)] = source != nullptr ? source + position : nullptr;
        }
        for (std::int32_t i = 0; i < outputCount; ++i)
            pieceOutputs[static_cast<std::size_t>(i)] =
                outputPointers[static_cast<std::size_t>(i)] + position;
        // The word goes in with the input flag and comes back with the output flag. A single piece
        // without that flag makes the whole block count as sounding.
        std::int32_t word = inputSilent ? GenericPluginProcessor::kInputSilent : 0;
        audio.process(pieceInputs.data(), expectedInputs, pieceOutputs.data(), outputCount, end - position,
                      &word);
        if ((word & GenericPluginProcessor::kOutputSilent) == 0) everyPieceSilent = false;
        position = end;
    }
    if (mainOutput != nullptr)
        mainOutput->silenceFlags = everyPieceSilent && outputCount == layoutChannels ? ~uint64{0} : 0;

    float reduction = 0.0f;
    if (audio.gainReductionReading(reduction)) {
        // For a reading of -6 dB, (-6 + 180) / 180 is about 0.967, so the value sent is about
        // 0.033.
        double value = 1.0 - static_cast<double>((reduction + 180.0f) * kGainReductionScale);
        // A reading beyond 0 or -180 dB, or none at all, stays a normalised value.
        value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        reservedCache[3].store(value);
        addOutputChange(vst3protocol::kGainReductionId, value);
    }
    return kResultOk;
}

// Applies the points due at position and returns where the piece must end: the nearest later point
// in any queue, or frames. It stops at the first later point of a queue, which relies on the
// points within a queue being in time order. Points before position were applied by an earlier
// piece and are passed over. If several points of a queue share the offset, all are applied in
// order, so the last one stands.
std::int32_t Vst3PluginProcessor::applyPointsAt(Vst::IParameterChanges* changes, std::int32_t position,
                                                std::int32_t frames) {
    std::int32_t end = frames;
    if (changes == nullptr) return end;
    const std::int32_t last = std::max(frames - 1, 0);
    const int32 count = changes->getParameterCount();
    for (int32 q = 0; q < count; ++q) {
        Vst::IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) continue;
        const Vst::ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        for (int32 i = 0; i < points; ++i) {
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            if (queue->getPoint(i, offset, value) != kResultOk) continue;
            // Points outside the block count at its first or last sample.
            offset = std::clamp(offset, 0, last);
            if (offset < position) continue;
            if (offset == position) {
                applyPoint(id, value);
                continue;
            }
            end = std::min(end, offset);
            break;
        }
    }
    return end;
}

// Delivers the events of one piece, with offsets counted from its start: an event at 130 in a
// piece from 100 to 300 is delivered at 30. The whole list is scanned for each piece, so it need
// not be sorted.
void Vst3PluginProcessor::deliverEvents(Vst::IEventList* events, std::int32_t position, std::int32_t end,
                                        std::int32_t frames) {
    if (events == nullptr) return;
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Vst::Event event{};
        if (events->getEvent(i, event) != kResultOk) continue;
        const std::int32_t offset = std::clamp(event.sampleOffset, 0, std::max(frames - 1, 0));
        // An event at end belongs to the next piece, unless there is none. The test of end against
        // frames matters for an empty block, where end and the offset are both 0 and the event
        // would otherwise be lost.
        if (offset < position || (offset >= end && end < frames)) continue;
        MidiMessage message;
        switch (event.type) {
        case Vst::Event::kNoteOnEvent:
            message.status = static_cast<std::uint8_t>(0x90 + (event.noteOn.channel & 0x0F));
            message.data1 = midiByte(event.noteOn.pitch);
            message.data2 = midiByte(scaledInteger(event.noteOn.velocity, 127));
            break;
        case Vst::Event::kNoteOffEvent:
            message.status = static_cast<std::uint8_t>(0x80 + (event.noteOff.channel & 0x0F));
            message.data1 = midiByte(event.noteOff.pitch);
            message.data2 = midiByte(scaledInteger(event.noteOff.velocity, 127));
            break;
        case Vst::Event::kPolyPressureEvent:
            message.status = static_cast<std::uint8_t>(0xA0 + (event.polyPressure.channel & 0x0F));
            message.data1 = midiByte(event.polyPressure.pitch);
            message.data2 = midiByte(scaledInteger(event.polyPressure.pressure, 127));
            break;
        default:
            continue;
        }
        deliverMidi(message, offset - position);
    }
}

// Ordinary ids are entries of the host list, and those that do not fit a signed 32-bit index are
// ignored. Reserved ids from kPitchBendId upwards become MIDI messages; the lower ones are cached
// values, some with an action. The MIDI ids must be handled first, because the cache below is
// indexed by the distance from the first reserved id.
void Vst3PluginProcessor::applyPoint(Vst::ParamID id, Vst::ParamValue value) {
    if (!vst3protocol::isReserved(id)) {
        if (id <= static_cast<Vst::ParamID>(INT32_MAX))
            hostList->setHostValue(static_cast<std::int32_t>(id), static_cast<float>(value));
        return;
    }
    if (id >= vst3protocol::kPitchBendId) {
        // A value of 0.25 becomes 4095, which splits into an upper part of 31 and a lower part of
        // 127. Pitch bend sends both parts; pressure and controllers send the upper one alone.
        const std::int32_t v = scaledInteger(value, kPitchBendRange);
        const auto msb = static_cast<std::uint8_t>(v / 128);
        MidiMessage message;
        if (id == vst3protocol::kPitchBendId) {
            message = {0xE0, static_cast<std::uint8_t>(v % 128), msb};
        } else if (id == vst3protocol::kChannelPressureId) {
            message = {0xD0, msb, 0};
        } else {
            const auto controller = static_cast<std::int32_t>(id - vst3protocol::kFirstControllerId);
            message = {0xB0, midiByte(controller), msb};
        }
        deliverMidi(message, 0);
        return;
    }
    std::atomic<double>& cached = reservedCache[id - vst3protocol::kFirstReservedId];
    // A repeat within the tolerance is dropped, so setBypass and allChanged run on a change rather
    // than on each point that restates the value.
    if (std::fabs(value - cached.load()) <= vst3protocol::kReservedValueTolerance) return;
    cached.store(value);
    if (id == vst3protocol::kBypassId)
        processor->setBypass(value > 0.5, GenericPluginProcessor::kBypassFromHost);
    else if (id == vst3protocol::kAllChangedId)
        processor->allChanged();
}

void Vst3PluginProcessor::deliverMidi(const MidiMessage& message, std::int32_t offset) {
    GenericPluginProcessor::MidiEvent event;
    event.message = message;
    event.offset = offset;
    // The controller learner hears controllers even while the MIDI state keeps MIDI from the receiver.
    processor->queueMidiEventForLearning(event);
}

// Outside process there is no host list to write to, so the change is dropped. The point is placed
// at the first sample of the host block, whichever piece it arose in.
void Vst3PluginProcessor::addOutputChange(Vst::ParamID id, Vst::ParamValue value) {
    if (!insideProcess() || outputChanges == nullptr) return;
    int32 index = 0;
    Vst::IParamValueQueue* queue = outputChanges->addParameterData(id, index);
    if (queue != nullptr) queue->addPoint(0, value, index);
}

void Vst3PluginProcessor::midiProgramChange(std::int32_t, std::int32_t) {}

void Vst3PluginProcessor::messageToInterface(std::int32_t code) {
    if (!insideProcess()) return;
    const double previous = reservedCache[1].load();
    // The upper byte counts every notice, so that equal codes still change the value; the lower carries code
    // + 1.
    const long long n = (std::llround(previous * kNoticeSteps) & ~0xFFLL) + 257 + code;
    const long long steps = static_cast<long long>(kNoticeSteps);
    const double value = static_cast<double>(((n % steps) + steps) % steps) / kNoticeSteps;
    reservedCache[1].store(value);
    addOutputChange(vst3protocol::kNoticeId, value);
}

void Vst3PluginProcessor::processorParameterChanged(std::int32_t index) {
    if (!insideProcess() || !processor || !hostList) return;
    const AbstractPluginParameter* changed = processor->parameter(index);
    if (changed == nullptr) return;
    const float value = changed->value();
    // One parameter may have several entries in the host list. The governing entry comes first and
    // the others follow until -1, each with the value converted to its own host scale.
    for (std::int32_t entry = hostList->governingEntry(index, value); entry != -1;
         entry = hostList->nextEntryOf(entry))
        addOutputChange(static_cast<Vst::ParamID>(entry), hostList->toHostValue(entry, value));
}

tresult PLUGIN_API Vst3PluginProcessor::notify(Vst::IMessage* message) {
    return guarded([&]() -> tresult { return handleMessage(message); });
}

// Handles the controller's messages with the lock held throughout, so replaceProcessor cannot
// exchange the processor in the middle of one. A known message that lacks its attribute goes to
// the base class, as an unknown name does, except the real-time request, which is answered anyway.
tresult Vst3PluginProcessor::handleMessage(Vst::IMessage* message) {
    if (message == nullptr || !processor || !lock) return kInvalidArgument;
    const char* id = message->getMessageID();
    Vst::IAttributeList* attributes = message->getAttributes();
    if (id == nullptr) return AudioEffect::notify(message);
    const std::string_view name(id);
    ScopedLock guard(*lock);

    const void* data = nullptr;
    uint32 size = 0;
    // An empty attribute is a valid empty record and differs from a missing one, which gives
    // nullopt. The view points into the message's own memory, so whatever is to be kept must be
    // copied.
    const auto bytes = [&]() -> std::optional<std::string_view> {
        if (attributes == nullptr || attributes->getBinary(vst3protocol::kAttribute, data, size) != kResultOk)
            return std::nullopt;
        if (size == 0) return std::string_view{};
        if (data == nullptr) return std::nullopt;
        return std::string_view(static_cast<const char*>(data), size);
    };
    const auto integer = [&]() -> std::optional<int64> {
        int64 value = 0;
        if (attributes == nullptr || attributes->getInt(vst3protocol::kAttribute, value) != kResultOk)
            return std::nullopt;
        return value;
    };

    if (name == vst3protocol::kRealTimeRequest) {
        if (const auto request = bytes()) {
            std::istringstream input{std::string(*request)};
            processor->readRealTimeRequest(input);
        }
        // Cleared before use as well as after, since an exception during an earlier answer could
        // have left text behind. The answer opens with the channel count in four bytes, followed
        // by the processor's data.
        clear(messageStream);
        std::string header;
        appendInt32(header, processor->channelCount());
        messageStream.write(header.data(), static_cast<std::streamsize>(header.size()));
        processor->writeRealTimeData(messageStream);
        const std::string answer = messageStream.str();
        clear(messageStream);
        sendBytes(vst3protocol::kRealTimeData, vst3protocol::kAttribute, answer);
        return kResultOk;
    }
    if (name == vst3protocol::kControllerMapping) {
        const auto record = bytes();
        if (!record) return AudioEffect::notify(message);
        if (ControllerMapping* map = processor->controllerMap()) {
            BinaryMemoryReader reader{std::string(*record)};
            map->read(reader);
        }
        return kResultOk;
    }
    if (name == vst3protocol::kDefaultParameterState) {
        const auto values = bytes();
        if (!values) return AudioEffect::notify(message);
        // The host's own state, once given, rules over the controller's defaults.
        if (stateReceived) return kResultOk;
        const auto count = static_cast<std::size_t>(processor->parameterCount());
        // Ten parameters need 40 bytes; a shorter record is ignored as a whole rather than applied
        // in part, and bytes beyond the need are not read.
        if (values->size() < count * sizeof(float)) return kResultOk;
        std::vector<float> parsed(count);
        // Copied rather than cast, because the message's bytes need not be aligned for float.
        if (count > 0) std::memcpy(parsed.data(), values->data(), count * sizeof(float));
        processor->parameters.setValues(parsed, GenericPluginBase::kFromHost);
        hostList->refreshHostValues(nullptr);
        return kResultOk;
    }
    if (name == vst3protocol::kPresetName) {
        const auto text = bytes();
        if (!text) return AudioEffect::notify(message);
        presetName = std::string(*text);
        return kResultOk;
    }
    if (name == vst3protocol::kSetup) {
        const auto word = integer();
        if (!word) return AudioEffect::notify(message);
        GenericPluginProcessor::setSetupMode(static_cast<std::int32_t>(*word));
        return kResultOk;
    }
    if (name == vst3protocol::kLatencyChange) {
        const auto samples = integer();
        if (!samples) return AudioEffect::notify(message);
        // Clamped as 64 bits before narrowing, so that a huge value becomes the largest integer
        // instead of wrapping into a negative latency.
        processor->setLatency(static_cast<std::int32_t>(std::clamp<int64>(*samples, 0, INT32_MAX)));
        sendInteger(vst3protocol::kLatencyApplied, vst3protocol::kAttribute, 0);
        return kResultOk;
    }
    if (name == vst3protocol::kMidiMessage) {
        const auto packed = integer();
        if (!packed) return AudioEffect::notify(message);
        // Status is in the lowest byte, then the two data bytes: 0x643C90 is status 0x90, data
        // 0x3C and 0x64.
        const auto word = static_cast<std::uint64_t>(*packed);
        GenericPluginProcessor::MidiEvent event;
        event.message =
            MidiMessage{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>((word >> 8) & 0xFF),
                        static_cast<std::uint8_t>((word >> 16) & 0xFF)};
        processor->queueMidiEvent(event);
        return kResultOk;
    }
    if (name == vst3protocol::kProcessStateRequest) {
        sendProcessState();
        return kResultOk;
    }
    return AudioEffect::notify(message);
}

// Needs a processor, which handleMessage has checked before calling.
void Vst3PluginProcessor::sendProcessState() {
    sendInteger(vst3protocol::kSampleRate, vst3protocol::kAttribute,
                std::llround(static_cast<double>(processor->environment().sampleRate())));
    sendInteger(vst3protocol::kChannelLayout, vst3protocol::kAttribute, processor->layout);
}

// Builds the buses without touching the members, so that callers can do this before the point
// where nothing may fail. The input order, main before side chain, is the order in which
// processBlock fills its channels.
Vst3PluginProcessor::AudioBusSet Vst3PluginProcessor::makeAudioBuses(const GenericPluginProcessor& owner,
                                                                     bool keepCentre) {
    // The clamp keeps the index within entries 0 to 14 of the layout table.
    const auto layout = static_cast<std::size_t>(std::clamp(owner.layout, 0, 14));
    const Vst::SpeakerArrangement arrangement = layout == 0 && keepCentre
                                                    ? vst3protocol::kCentreArrangement
                                                    : vst3protocol::kLayoutArrangements[layout].arrangement;
    const char* standard = Vst::SpeakerArr::getSpeakerArrangementString(arrangement, false);
    const std::u16string name = platform::vst3::utf16Of(standard != nullptr ? standard : "");
    const auto bus = [&](const char16_t* suffix, Vst::BusType type) {
        return std::make_unique<platform::vst3::AudioBus>(name + suffix, arrangement, type,
                                                          Vst::BusInfo::kDefaultActive);
    };
    AudioBusSet buses;
    if (owner.inputKind == 1) buses.inputs.add(bus(u" In", Vst::kMain));
    if (owner.hasSideChain()) buses.inputs.add(bus(u" Side Chain", Vst::kAux));
    buses.outputs.add(bus(u" Out", Vst::kMain));
    return buses;
}

void Vst3PluginProcessor::installAudioBuses(AudioBusSet& buses) noexcept {
    audioInputs.swap(buses.inputs);
    audioOutputs.swap(buses.outputs);
}

// Builds a processor for the layout, carries over parameter values, controller map, latency and
// bypass, and then exchanges it for the old one. False means that the old processor is still in
// place. The caller must have made sure that the audio thread is not processing, because process
// does not take the lock.
bool Vst3PluginProcessor::replaceProcessor(std::int32_t layout) {
    std::unique_ptr<GenericPluginProcessor> made;
    try {
        made = factory.createProcessor(layout);
        if (!made) return false;
        auto madeList = std::make_unique<HostParameterList>(*made);
        AudioBusSet buses = makeAudioBuses(*made, centreRequested);
        ScopedLock guard(*lock);
        // Everything that can fail is done to the new processor first: a failure leaves the old one in place.
        made->setAdapter(this);
        made->beginChange();
        // The two layouts may have different numbers of parameters; only the indices that both
        // have are copied.
        const int count = std::min(made->parameterCount(), processor->parameterCount());
        for (int i = 0; i < count; ++i)
            made->parameter(i)->setValue(processor->parameter(i)->value(), GenericPluginBase::kFromHost);
        made->endChange();
        if (processor->controllerMap() != nullptr && made->controllerMap() != nullptr) {
            // The map is copied by writing it to memory and reading it back, the same form in
            // which the controller sends it.
            BinaryMemoryWriter writer;
            processor->controllerMap()->write(writer);
            BinaryMemoryReader reader(writer.bytes());
            made->controllerMap()->read(reader);
        }
        made->setLatency(processor->latency());
        made->setBypass(reservedCache[0].load() > 0.5, GenericPluginProcessor::kBypassFromHost);
        if ((compatibility & vst3protocol::kKeepSampleRate) != 0)
            made->environment().setSampleRate(processor->environment().sampleRate());
        madeList->refreshHostValues(nullptr);

        // From here on nothing fails. The old list refers to the old processor: it goes first.
        hostList = std::move(madeList);
        std::unique_ptr<GenericPluginProcessor> old = std::exchange(processor, std::move(made));
        installAudioBuses(buses);
        old->environment().beginTeardown();
        old.reset();
    } catch (...) {
        // The list and the buses were locals of the try block and are gone by now, so nothing
        // refers to the new processor when it is torn down.
        if (made) made->environment().beginTeardown();
        return false;
    }
    // Kept apart from the block above because the exchange is already complete: reporting failure
    // now would make the caller restore a centre flag that no longer matches the buses.
    try {
        sendInteger(vst3protocol::kChannelLayout, vst3protocol::kAttribute, layout);
    } catch (...) {
        // The controller asks for the process state again when it needs it.
    }
    return true;
}
