/*
 * Runs the audio side of a plug-in: it takes the host's blocks, cuts them at queued MIDI events
 * and at the largest chunk, and has the bypass processor fill the outputs piece by piece.
 * Parameter changes and MIDI events arrive through queues and take effect inside process(),
 * between pieces; parameters wait while a change begun with beginChange() is open. Parameter
 * values that may have been missed are marked and sent again from storage. initialize() has to run
 * before process() gives anything but silence, and teardown() undoes it. Meters, spectra and
 * outgoing MIDI leave through writeRealTimeData().
 */
#include "dravenlit/plugin/GenericPluginProcessor.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/DefaultEventReceiver.h"
#include "dravenlit/plugin/MidiDecoder.h"
#include "dravenlit/plugin/src/ControlWordGuard.h"
#include "dravenlit/wave/Delay.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A change of at most this much counts as no change, here as everywhere in the framework.
constexpr float kNoChange = 1.1920929e-7f;
constexpr std::int32_t kParameterQueueNodes = 8192;
constexpr std::int32_t kEventQueueNodes = 1024;
constexpr std::int32_t kLargestQueue = 65536;
constexpr std::int32_t kMidiOutputNodes = 32;
// The marker index of a change of every parameter.
constexpr std::int32_t kAllParameters = -1;
constexpr int kMarksPerWord = 64;
// The loudest noise of the setup mode.
constexpr float kNoiseLevel = 0.1f;
constexpr float kNoiseSteps = 32767.0f;
constexpr double kBeatWrap = 256.0;
constexpr double kSecondsPerMinute = 60.0;
// The reserved field of a queued event: the event is only for the controller learner.
constexpr std::uint8_t kLearnerOnly = 1;
// Controller messages the decoder takes as bank select or all notes off, never as a controller moved.
constexpr std::uint8_t kBankSelectCoarse = 0;
constexpr std::uint8_t kBankSelectFine = 32;
constexpr std::uint8_t kAllNotesOff = 123;

// Guarded by processorLock().
std::int32_t processorCount = 0;
// One mode for all processors in the process. Relaxed access is enough because no other data is
// published through it.
std::atomic<std::int32_t> setupModeValue{0};

/** value toward zero as an integer; not a number, or beyond 32 bits, counts as 0 or the far end. */
std::int32_t truncated(float value) {
    // Has to come first: clamp() lets not-a-number through, and converting that to an integer is
    // undefined.
    if (std::isnan(value)) return 0;
    // Clamped as double because a float cannot hold 2147483647 exactly: it rounds up to
    // 2147483648, which no longer fits. So 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
    const double limited =
        std::clamp(static_cast<double>(value), static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(limited);
}

// Covers the channels from up to but not including to; an empty range does nothing.
void silence(float* const* outputs, std::int32_t from, std::int32_t to, std::int32_t frames) {
    for (std::int32_t i = from; i < to; ++i)
        if (outputs[i] != nullptr) std::fill(outputs[i], outputs[i] + frames, 0.0f);
}

// Low byte first on every machine: 258 is written as 2, 1, 0, 0. Going through unsigned keeps the
// shifts well defined for negative values, so -1 becomes four bytes of 255.
void putInt32(std::ostream& stream, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(bits & 0xFFu), static_cast<char>((bits >> 8) & 0xFFu),
                           static_cast<char>((bits >> 16) & 0xFFu), static_cast<char>((bits >> 24) & 0xFFu)};
    stream.write(bytes, sizeof bytes);
}

// Sends the float's bit pattern unchanged, in the same byte order: 1.0 is written as 0, 0, 128,
// 63.
void putFloat(std::ostream& stream, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putInt32(stream, static_cast<std::int32_t>(bits));
}

void putByte(std::ostream& stream, std::uint8_t value) {
    stream.put(static_cast<char>(value));
}

} // namespace

// An unknown layout has 0 channels, so process() then only silences the host's outputs.
std::int32_t GenericPluginProcessor::layoutChannelCount(std::int32_t layout) {
    if (layout < 0 || layout >= static_cast<std::int32_t>(kLayoutChannels.size())) return 0;
    return kLayoutChannels[static_cast<std::size_t>(layout)];
}

void GenericPluginProcessor::setSetupMode(std::int32_t mode) {
    setupModeValue.store(mode, std::memory_order_relaxed);
}

std::int32_t GenericPluginProcessor::setupMode() {
    return setupModeValue.load(std::memory_order_relaxed);
}

GenericPluginProcessor::Channel::ConnectedSideChainInput::ConnectedSideChainInput(
    GenericPluginProcessor& owner)
    : Input(owner.environment()), processor(owner) {}

void GenericPluginProcessor::Channel::ConnectedSideChainInput::render(wave::BasicBlock<float>* block,
                                                                      std::int32_t count,
                                                                      std::int32_t flags) {
    Input::render(block, count, flags);
    if (processor.hasSideChain() && processor.isSideChainConnected()) {
        // Set on each render, since an earlier one without a connection may have left the input
        // marked constant.
        setConstant(false);
        return;
    }
    // Without a connected side chain the input delivers the constant zero block, whatever source
    // setChannelBuffers() gave it.
    setConstant(true);
    complete(environment.zeroBlock());
}

GenericPluginProcessor::Channel::Channel(GenericPluginProcessor& owner)
    : connectedSideChainInput(owner), mainInput(owner.environment()), sideChainInput(owner.environment()) {}

void GenericPluginProcessor::Channel::parameterApplied(std::int32_t) {}

void GenericPluginProcessor::Channel::sampleRateChanged() {}

// The environment has to exist before any channel does, because a channel's inputs are built on
// it.
GenericPluginProcessor::GenericPluginProcessor(std::int32_t channelLayout)
    : GenericPluginBase(channelLayout), processingEnvironment(std::make_unique<wave::Environment>()),
      eventQueue(kEventQueueNodes, kLargestQueue), parameterQueue(kParameterQueueNodes, kLargestQueue) {}

GenericPluginProcessor::~GenericPluginProcessor() {
    teardown();
    // Everything made against the environment goes before it.
    channels.clear();
    bypass.reset();
    processingEnvironment.reset();
}

// The parameters, the source counts and the flags must be final by now, as the tables below are
// sized from them. A second call returns at once.
void GenericPluginProcessor::initialize() {
    ScopedLock guard(processorLock());
    if (initialized) return;
    // Remembered so that teardown() lowers the count only for an instance that raised it.
    counted = true;
    if (++processorCount == 1) firstInstanceInit(0);
    processingEnvironment->sampleRateChanged.add(
        NotifyEvent::bind(*this, &GenericPluginProcessor::environmentRateChanged));
    controllerMapping = std::make_unique<ControllerMapping>();
    musicReceiver = createEventReceiver();
    // The decoder keeps a plain pointer to the receiver, so the receiver is made first, and
    // teardown() releases the decoder before it.
    decoder = std::make_unique<MidiDecoder>(musicReceiver.get());
    bypass = std::make_unique<BypassProcessor>(*this);

    audioSources.assign(static_cast<std::size_t>(std::max(recordedAudioSources, 0)), nullptr);
    // Worked out in 64 bits so that the product cannot overflow. Two channels with 3 sources each
    // and 1 extra give 7 places.
    const std::int64_t levels =
        std::int64_t{channelCount()} * std::max(levelSourcesPerChannel, 0) + std::max(extraLevelSources, 0);
    levelSources.assign(static_cast<std::size_t>(levels), nullptr);
    spectra.assign(static_cast<std::size_t>(std::max(spectrumSources, 0)), nullptr);
    // Rounded up to whole words: 130 parameters need (130 + 63) / 64 = 3.
    const auto markWords = static_cast<std::size_t>((parameterCount() + kMarksPerWord - 1) / kMarksPerWord);
    // Atomics can be neither copied nor moved, so the vector is built at its full size and moved
    // in as a whole instead of being resized.
    resendMarks = std::vector<std::atomic<std::uint64_t>>(markWords);
    // Sized here so that takeResendMarks() has no memory to allocate during a block.
    resendTaken.assign(markWords, 0);
    if ((flags & kMidiOutput) != 0)
        midiOutput = std::make_unique<LockFreeQueue>(kMidiOutputNodes, kMidiOutputNodes);
    initialized = true;
}

// May be called early; the destructor's call then does nothing. Afterwards process() finds no
// bypass processor and gives silence.
void GenericPluginProcessor::teardown() {
    if (tornDown) return;
    tornDown = true;
    ScopedLock guard(processorLock());
    if (counted && --processorCount == 0) lastProcessorClosed();
    midiOutput.reset();
    bypass.reset();
    decoder.reset();
    musicReceiver.reset();
    controllerMapping.reset();
}

// The order of adding is the channel's index, and with it the host channel it reads and writes. A
// null channel is ignored and takes no index.
void GenericPluginProcessor::addChannel(std::unique_ptr<Channel> newChannel) {
    if (newChannel) channels.push_back(std::move(newChannel));
}

GenericPluginProcessor::Channel* GenericPluginProcessor::channel(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(channels.size())) return nullptr;
    return channels[static_cast<std::size_t>(index)].get();
}

// Renders one host block. With 512 frames, a chunk of 256 and an event at 300, the pieces are 256
// and 44 frames, then the event is decoded, then the last 212 frames follow.
void GenericPluginProcessor::process(const float* const* inputs, std::int32_t inputCount,
                                     float* const* outputs, std::int32_t outputCount, std::int32_t frames,
                                     std::int32_t* blockFlags) {
    const ControlWordGuard controlWord(kAudioControlWord);
    frames = std::max(frames, 0);
    // A missing array counts as no channels, so nothing below indexes it.
    if (inputs == nullptr || inputCount < 0) inputCount = 0;
    if (outputs == nullptr || outputCount < 0) outputCount = 0;

    pendingInterfaceCode = -1;
    // Kept for the shorter setTransport(), which moves the beat position on by this many frames.
    lastBlockFrames = frames;
    // While a change is open its parameters stay queued, so a half-loaded preset is not heard.
    if (changeDepth.load(std::memory_order_acquire) == 0) applyQueuedParameters();

    const std::int32_t count = std::min(outputCount, channelCount());
    // Host channels past the layout's are silent, never left as the host handed them over.
    silence(outputs, count, outputCount, frames);
    if (bypass == nullptr) {
        silence(outputs, 0, count, frames);
        return;
    }
    // Leaves before any event is taken, so MIDI events stay queued while a setup mode is on.
    // Parameters have already been applied.
    if (const std::int32_t mode = setupMode(); mode != 0) {
        fillSetupOutput(outputs, count, frames, mode);
        return;
    }

    // A product's larger answer must not overrun the graph's blocks.
    const std::int32_t chunk = std::clamp(maximumChunkSize(), 1, processingEnvironment->maxBlockSize());
    setChannelBuffers(inputs, inputCount, frames);
    // If the host calls its input silent, the output starts out as silent too. The word goes along
    // with each piece and is handed back to the host after the last.
    std::int32_t word =
        blockFlags != nullptr && (*blockFlags & kInputSilent) != 0 ? kInputSilent | kOutputSilent : 0;
    bool decodedAny = false;

    std::int32_t p = 0;
    while (p < frames) {
        QueuedEvent event;
        // Without an event the piece runs to the end of the block, which also ends the loop.
        const bool came = eventQueue.popAs(event);
        // An event behind p is decoded at once; one beyond the block at its end.
        const std::int32_t end = came && event.offset < frames ? event.offset : frames;
        while (p < end) {
            const std::int32_t n = std::min(chunk, end - p);
            bypass->process(inputs, inputCount, outputs, count, p, n, word);
            p += n;
        }
        if (came) {
            decode(event);
            decodedAny = true;
            // Applied right after the event, so a parameter the event moved already holds for the
            // next piece and not only for the next block.
            if (changeDepth.load(std::memory_order_acquire) == 0) applyQueuedParameters();
        }
    }
    if (blockFlags != nullptr) *blockFlags = word;

    QueuedEvent event;
    // Reached with events left when one lay at or beyond the block's end, or when the block has 0
    // frames and the loop above never ran. They are decoded now rather than carried into the next
    // block.
    while (eventQueue.popAs(event)) {
        decode(event);
        decodedAny = true;
    }
    // One message per block, with the last controller received in it, or -1 if none moved.
    if (decodedAny && hostAdapter != nullptr) hostAdapter->messageToInterface(pendingInterfaceCode);
}

// Stands in for the normal rendering: mode 1 is silence, any other mode that gets here is noise.
void GenericPluginProcessor::fillSetupOutput(float* const* outputs, std::int32_t count, std::int32_t frames,
                                             std::int32_t mode) {
    if (mode == 1) {
        silence(outputs, 0, count, frames);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (outputs[i] == nullptr) continue;
        for (std::int32_t k = 0; k < frames; ++k) {
            // The classic 15-bit linear congruential generator: no lock, unlike the C library's.
            noiseState = noiseState * 214013u + 2531011u;
            // Takes bits 16 to 30, a number from 0 to 32767. Scaled below, 32767 gives 0.1 and 0
            // gives 0, so the noise does not go negative. The state runs on from channel to
            // channel, so they do not repeat each other.
            const auto step = static_cast<float>((noiseState >> 16) & 0x7FFFu);
            outputs[i][k] = step * kNoiseLevel / kNoiseSteps;
        }
    }
}

// Notes which host channel feeds each channel. The side chain follows the main inputs: in a
// two-channel layout, host channels 0 and 1 are main, 2 and 3 are side chain.
void GenericPluginProcessor::setChannelBuffers(const float* const* inputs, std::int32_t count,
                                               std::int32_t frames) {
    hostFrames = frames;
    // Cleared first, so that no pointer into an earlier block's buffers survives the return below.
    mainSources.fill(nullptr);
    sideChainSources.fill(nullptr);
    if (inputKind == 0) return;
    const std::int32_t layoutChannels = channelCount();
    const auto hostChannel = [&](std::int32_t i) -> const float* {
        return inputs != nullptr && i >= 0 && i < count ? inputs[i] : nullptr;
    };
    const std::int32_t n = std::min(static_cast<std::int32_t>(channels.size()), kMaximumChannels);
    for (std::int32_t i = 0; i < n; ++i) {
        const auto slot = static_cast<std::size_t>(i);
        mainSources[slot] = hostChannel(i);
        // Without a side chain, the side-chain input hears the main signal. A host channel that
        // was not handed over stays null.
        sideChainSources[slot] = hasSideChain() ? hostChannel(layoutChannels + i) : mainSources[slot];
    }
    positionInputs(0);
}

// Points each channel's inputs at the given frame of the host's block. In a block of 512 frames,
// offset 300 leaves 212 to read; an offset past the end leaves 0. It relies on the sources noted
// by setChannelBuffers().
void GenericPluginProcessor::positionInputs(std::int32_t offset) {
    if (inputKind == 0) return;
    const std::int32_t left = std::max(hostFrames - offset, 0);
    // A missing source has to stay null: with an offset added it would look like a real buffer.
    const auto from = [&](const float* source) { return source != nullptr ? source + offset : nullptr; };
    const std::int32_t n = std::min(static_cast<std::int32_t>(channels.size()), kMaximumChannels);
    for (std::int32_t i = 0; i < n; ++i) {
        Channel& c = *channels[static_cast<std::size_t>(i)];
        const auto slot = static_cast<std::size_t>(i);
        c.mainInput.setSource(from(mainSources[slot]), left);
        c.sideChainInput.setSource(from(sideChainSources[slot]), left);
        c.connectedSideChainInput.setSource(from(sideChainSources[slot]), left);
    }
}

void GenericPluginProcessor::decode(const QueuedEvent& event) {
    // These events only report which controller moved; they do not reach the decoder, so they play
    // and change nothing.
    if (event.reserved == kLearnerOnly) {
        const std::uint8_t controller = event.data1;
        // The low four bits of the status are the MIDI channel, so a controller counts on any of
        // the 16: 0xB0 and 0xB5 both match.
        if ((event.status & 0xF0) == 0xB0 && controller != kBankSelectCoarse &&
            controller != kBankSelectFine && controller != kAllNotesOff)
            controllerReceived(controller);
        return;
    }
    MidiMessage message;
    message.status = event.status;
    message.data1 = event.data1;
    message.data2 = event.data2;
    if (decoder != nullptr) decoder->receive(message);
}

void GenericPluginProcessor::controllerReceived(std::int32_t controller) {
    // Several controllers in one block overwrite each other, and the last one is what process()
    // reports.
    lastControllerNumber = controller;
    pendingInterfaceCode = controller;
}

void GenericPluginProcessor::setTransport(double tempo, float hostPosition) {
    setTransport(tempo, hostPosition, lastBlockFrames);
}

// Follows the host's beat position while it moves and works it out from the tempo while it does
// not. At 120 beats per minute and 44100 Hz, 441 frames add 441 * 120 / (60 * 44100) = 0.02 beats.
// A tempo that is not finite leaves the position where it was.
void GenericPluginProcessor::setTransport(double tempo, float hostPosition, std::int32_t elapsedFrames) {
    if (std::fabs(hostPosition - lastHostPosition) > kNoChange) {
        beatPositionNow = hostPosition;
    } else if (std::isfinite(tempo)) {
        // The host's position stands still: it is extrapolated from the last block, within 256 beats.
        const double rate = static_cast<double>(processingEnvironment->sampleRate());
        beatPositionNow +=
            static_cast<double>(std::max(elapsedFrames, 0)) * tempo / (kSecondsPerMinute * rate);
        // Taking the floor wraps both ways: 257 becomes 1, and -1 becomes 255.
        const double cycles = beatPositionNow / kBeatWrap;
        beatPositionNow = (cycles - std::floor(cycles)) * kBeatWrap;
    }
    // The host's own value is kept, not the extrapolated one, because the next call has to see
    // whether the host itself moved.
    lastHostPosition = hostPosition;
    setTransportHook(tempo, beatPositionNow);
}

// With the MIDI state at 0 this is the ordinary way in. Otherwise only controller messages are
// accepted, marked so that decode() passes them to the learner alone; anything else is refused.
bool GenericPluginProcessor::queueMidiEventForLearning(const MidiEvent& event) {
    if (midiStateParameter == nullptr || std::round(midiStateParameter->value()) == 0.0f)
        return queueMidiEvent(event);
    if ((event.message.status & 0xF0) != 0xB0) return false;
    return eventQueue.pushAs(QueuedEvent{event.message.status, event.message.data1, event.message.data2,
                                         kLearnerOnly, event.offset});
}

bool GenericPluginProcessor::queueMidiEvent(const MidiEvent& event) {
    // The counterpart of the test above: while the state is not 0, ordinary events are refused.
    // The value is rounded, so 0.4 still counts as 0.
    if (midiStateParameter != nullptr && std::round(midiStateParameter->value()) != 0.0f) return false;
    const QueuedEvent queued{event.message.status, event.message.data1, event.message.data2, 0, event.offset};
    const bool pushed = eventQueue.pushAs(queued);
    // The copy for writeRealTimeData() is kept even if the event queue was full; the result speaks
    // only for the event queue.
    if (midiOutput != nullptr) midiOutput->pushAs(queued);
    return pushed;
}

// The host and the parameter each hold their own switch, and either one is enough. If both are on
// and the host lets go, the bypass stays on and change() is not called.
void GenericPluginProcessor::setBypass(bool value, std::int32_t source) {
    // Also keeps the index into bypassSources within its two places.
    if (source != kBypassFromHost && source != kBypassFromParameter) return;
    bypassSources[static_cast<std::size_t>(source)] = value;
    const bool combined = bypassSources[0] || bypassSources[1];
    if (bypass != nullptr && combined != bypass->bypassed) bypass->change(combined);
}

void GenericPluginProcessor::setLatency(std::int32_t samples) {
    samples = std::clamp(samples, 0, wave::Delay::kLargestMaximumDelay);
    // The delays are made ready before the new latency is published, so whoever reads the new
    // number finds them prepared.
    if (bypass != nullptr) bypass->prepareDelays(samples);
    latencySamples.store(samples, std::memory_order_release);
}

// Changes may nest; queued parameters wait until the outermost one has ended.
void GenericPluginProcessor::beginChange() {
    changeDepth.fetch_add(1, std::memory_order_acq_rel);
}

void GenericPluginProcessor::endChange() {
    // An unbalanced end is refused rather than letting the depth go negative, which would hold changes back.
    std::int32_t depth = changeDepth.load(std::memory_order_acquire);
    // A failed exchange reloads depth, so the loop tries again with the current value and stops at
    // 0.
    while (depth > 0 && !changeDepth.compare_exchange_weak(depth, depth - 1, std::memory_order_acq_rel)) {
    }
}

// Queues the change for the audio side and tells the host about it. The value takes effect later,
// when applyQueuedParameters() delivers it.
void GenericPluginProcessor::parameterChanged(int index, float value, std::int32_t changeFlags) {
    parameterChangedHook(index, value, changeFlags);
    const bool queued = parameterQueue.pushAs(ParameterMessage{index, value});
    // A change is never lost: one the full queue drops, or one queued behind a racing writer's newer value,
    // has its parameter's stored value resent. Marked after the push, so whoever takes the mark finds it.
    const AbstractPluginParameter* changed = parameter(index);
    if (changed != nullptr && (!queued || changed->value() != value)) markForResend(index);
    // A change that came from the host is not reported back to it, which would otherwise echo.
    if ((changeFlags & kFromHost) == 0 && hostAdapter != nullptr)
        hostAdapter->processorParameterChanged(index);
}

// Queues a marker rather than every parameter; when its turn comes, the environment gets a time
// reset. If the queue is full, jumpMissed asks for the same reset after the next drain.
void GenericPluginProcessor::allChanged() {
    if (!parameterQueue.pushAs(ParameterMessage{kAllParameters, 0.0f}))
        jumpMissed.store(true, std::memory_order_release);
}

void GenericPluginProcessor::markForResend(int index) {
    // Parameter 70 is bit 6 of word 1. An index without a word of its own falls back to resending
    // all parameters.
    const auto word = static_cast<std::size_t>(index / kMarksPerWord);
    if (index >= 0 && word < resendMarks.size())
        resendMarks[word].fetch_or(std::uint64_t{1} << (index % kMarksPerWord), std::memory_order_acq_rel);
    else
        resendAll.store(true, std::memory_order_release);
}

bool GenericPluginProcessor::takeResendMarks(bool& everyParameter) {
    // Most blocks find no flag and no mark: a plain read spares the locked exchange.
    everyParameter =
        resendAll.load(std::memory_order_relaxed) && resendAll.exchange(false, std::memory_order_acq_rel);
    bool any = everyParameter;
    for (std::size_t w = 0; w < resendMarks.size(); ++w) {
        // A mark set just after the plain read is not lost; it stays in its word for the next
        // call.
        resendTaken[w] = resendMarks[w].load(std::memory_order_relaxed) != 0
                             ? resendMarks[w].exchange(0, std::memory_order_acq_rel)
                             : 0;
        any = any || resendTaken[w] != 0;
    }
    return any;
}

void GenericPluginProcessor::resendMarked(bool everyParameter) {
    const int count = parameterCount();
    for (int i = 0; i < count; ++i) {
        const auto word = static_cast<std::size_t>(i / kMarksPerWord);
        const bool marked = everyParameter || (word < resendTaken.size() &&
                                               ((resendTaken[word] >> (i % kMarksPerWord)) & 1u) != 0);
        // Sends the value stored now, not the one at the time of the mark, so several missed
        // changes end in one delivery of the newest.
        if (marked) deliver(i, parameter(i)->value());
    }
}

// Listeners hear the value first, then the channels and the processor's own switches react. An
// index without a parameter is dropped.
void GenericPluginProcessor::deliver(int index, float value) {
    AbstractPluginParameter* changed = parameter(index);
    if (changed == nullptr) return;
    changed->notifyListeners(value);
    applyParameter(index);
}

void GenericPluginProcessor::applyQueuedParameters() {
    const UpdatedObject::Hold batch(forwarders);
    // The marks are taken before the queue is drained: a change queued ahead of its mark is then applied
    // before the stored value is resent, never after it.
    bool everyParameter = false;
    // The flags of every word are now in resendTaken, where resendMarked() reads them after the
    // drain.
    const bool resend = takeResendMarks(everyParameter);
    const bool jump =
        jumpMissed.load(std::memory_order_relaxed) && jumpMissed.exchange(false, std::memory_order_acq_rel);

    ParameterMessage message;
    // Taken in queue order, so a reset falls between the parameters queued before and after its
    // marker.
    while (parameterQueue.popAs(message)) {
        if (message.index == kAllParameters)
            processingEnvironment->reset(wave::Environment::kResetTimeOnly);
        else
            deliver(message.index, message.value);
    }
    if (resend) resendMarked(everyParameter);
    // Comes last, so that the reset meets parameters that are already up to date.
    if (jump) processingEnvironment->reset(wave::Environment::kResetTimeOnly);
}

// Reached through deliver() for queued and for resent values alike, so a channel may be told of
// the same parameter twice and has to bear it.
void GenericPluginProcessor::applyParameter(std::int32_t index) {
    for (const std::unique_ptr<Channel>& c : channels)
        c->parameterApplied(index);
    if (midiStateParameter != nullptr && index == midiStateParameter->index()) {
        midiStateValue = truncated(midiStateParameter->value());
        // Runs each time the parameter is applied with the value 1, not only when it changes to 1.
        if (midiStateValue == 1) midiStateHook(0, 1.0f);
    }
    if (bypassParameter != nullptr && index == bypassParameter->index())
        setBypass(truncated(bypassParameter->value()) != 0, kBypassFromParameter);
}

// Fits the bypass delays to the current latency before clearing the processing state;
// resetForProcessing() alone leaves their length as it is.
void GenericPluginProcessor::reset() {
    if (bypass != nullptr) bypass->prepareDelays(latency());
    resetForProcessing();
}

void GenericPluginProcessor::resetForProcessing() {
    processingEnvironment->reset(wave::Environment::kResetActive);
    if (bypass != nullptr) bypass->requestReset();
    beatPositionNow = 0.0;
    // With 0 frames noted, the shorter setTransport() does not move the beat on before the next
    // block has run.
    lastBlockFrames = 0;
    // Changes waiting in the queue are applied now, so they are in force before the next block
    // asks for them.
    if (changeDepth.load(std::memory_order_acquire) == 0) applyQueuedParameters();
}

std::unique_ptr<AbstractMusicEventReceiver> GenericPluginProcessor::createEventReceiver() {
    return std::make_unique<DefaultEventReceiver>(*this);
}

// A product may answer with less to get finer pieces. process() limits the answer to between 1 and
// the environment's largest block, so 0 cannot stall its loop.
std::int32_t GenericPluginProcessor::maximumChunkSize() {
    return processingEnvironment->maxBlockSize();
}

// Hands out pointers to the channels' own blocks instead of copying. A place without a channel or
// without an output gets the shared zero block, so no pointer is left unset.
void GenericPluginProcessor::renderOutputs(const float** outputs, std::int32_t count, std::int32_t frames) {
    const float* zero = processingEnvironment->zeroBlock().data();
    for (std::int32_t i = 0; i < count; ++i) {
        const Channel* c = channel(i);
        outputs[i] = c != nullptr && c->output != nullptr ? c->output->pull(frames).data() : zero;
    }
}

void GenericPluginProcessor::sampleRateChanged() {
    for (const std::unique_ptr<Channel>& c : channels)
        c->sampleRateChanged();
}

void GenericPluginProcessor::environmentRateChanged(void*) {
    sampleRateChanged();
}

// Reads one byte per level source, in their order: bit 0 calls resetRequest() and bit 1
// secondRequest(), so 3 does both. A stream that ends early leaves the remaining sources alone.
void GenericPluginProcessor::readRealTimeRequest(std::istream& stream) {
    for (LevelSource* source : levelSources) {
        const std::istream::int_type request = stream.get();
        if (request == std::istream::traits_type::eof()) return;
        // Tested after the read, because an empty place still has its byte in the stream.
        if (source == nullptr) continue;
        if ((request & 0x01) != 0) source->resetRequest();
        if ((request & 0x02) != 0) source->secondRequest();
    }
}

// Writes audio blocks, levels, spectra and then MIDI, with no names or total length, so a reader
// has to know the number of places and keep to this order. All audio and spectrum sources are
// locked before the first byte, so none of them changes while another is being written.
void GenericPluginProcessor::writeRealTimeData(std::ostream& stream) {
    for (AudioSource* source : audioSources)
        if (source != nullptr) source->lock();
    for (SpectrumSource* source : spectra)
        if (source != nullptr) source->lock();

    // A place the product left empty writes an empty record, so that the reader's places stay in step.
    for (const AudioSource* source : audioSources) {
        const std::int32_t channelsOut = source != nullptr ? source->channelCount() : 0;
        const std::int32_t blocks = source != nullptr ? source->blockCount() : 0;
        const std::int32_t size = source != nullptr ? source->blockSize() : 0;
        putInt32(stream, channelsOut);
        putInt32(stream, blocks);
        putInt32(stream, size);
        // The three sizes are already written, so the reader knows that no samples follow. Past
        // this line source cannot be null, since a missing one has 0 channels.
        if (channelsOut <= 0 || blocks <= 0 || size <= 0) continue;
        for (std::int32_t b = 0; b < blocks; ++b) {
            for (std::int32_t c = 0; c < channelsOut; ++c) {
                // Samples go block by block and, within a block, channel by channel. 2 blocks of 2
                // channels with 64 samples make 256 floats, or 1024 bytes. A missing buffer is
                // written as zeros to keep that length.
                const float* samples = source->blockData(b, c);
                for (std::int32_t k = 0; k < size; ++k)
                    putFloat(stream, samples != nullptr ? samples[k] : 0.0f);
            }
        }
    }
    for (const LevelSource* source : levelSources) {
        // A level record has the same length whether or not the place is filled, so it needs no
        // count.
        for (std::int32_t i = 0; i < LevelSource::kLevelCount; ++i)
            putFloat(stream, source != nullptr ? source->level(i) : 0.0f);
        putInt32(stream, source != nullptr ? source->levelInfo() : 0);
    }
    for (const SpectrumSource* source : spectra) {
        const float* values = source != nullptr ? source->spectrumData() : nullptr;
        // Without data the count is 0 even if the source names a size, so the count matches the
        // values that follow.
        const std::int32_t count = values != nullptr ? std::max(source->spectrumSize(), 0) : 0;
        putInt32(stream, source != nullptr ? source->spectrumTag() : 0);
        putInt32(stream, count);
        for (std::int32_t i = 0; i < count; ++i)
            putFloat(stream, values[i]);
    }

    for (SpectrumSource* source : spectra)
        if (source != nullptr) source->unlock();
    for (AudioSource* source : audioSources)
        if (source != nullptr) source->unlock();

    // Each waiting event is a 1 followed by its three bytes, and a 0 ends the list: one note gives
    // 1, 144, 60, 100, 0. Without MIDI output not even the 0 is written. Draining the queue here
    // is what makes room for further events.
    if (midiOutput != nullptr) {
        QueuedEvent event;
        while (midiOutput->popAs(event)) {
            putByte(stream, 1);
            putByte(stream, event.status);
            putByte(stream, event.data1);
            putByte(stream, event.data2);
        }
        putByte(stream, 0);
    }
}
