// The audio loop of a bridged instance and the shared audio buffers it works on.
#include "bridge/host/HostSession.h"

#include "bridge/host/src/AudioViews.h"
#include "bridge/host/src/Diagnostics.h"
#include "bridge/ipc/NamedSemaphore.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace bridge {

namespace {

constexpr std::int16_t kProcessReplacing = 65;
constexpr std::int16_t kProcessDoubleReplacing = 66;
constexpr std::int16_t kProcessAccumulating = 67;

/** The largest maximum frame count and channel count the host maps buffers for, and the most bytes one
    side (inputs or outputs, both precisions) may take: far above any DAW's, far below what breaks the
    address space of the 32-bit host. */
constexpr std::int32_t kMaxAudioFrames = 65536;
constexpr std::int32_t kMaxAudioChannels = 1024;
constexpr std::uint64_t kMaxSideBytes = 256u * 1024u * 1024u;

constexpr std::uint32_t kMidiLockTimeoutMs = 10000;
/** The byte size the hand-over gives each MIDI event record. */
constexpr VstInt32 kMidiEventByteSize = 24;
/** How long the main thread waits for a running cycle before it keeps replaced views for later. */
constexpr auto kViewRetireWait = std::chrono::milliseconds{2000};
constexpr int kFailedWaitLimit = 1000;

enum BufferKind : std::size_t { kFloatInputs = 0, kFloatOutputs = 1, kDoubleInputs = 2, kDoubleOutputs = 3 };
constexpr std::array<const char*, 4> kBufferPrefixes = {"ABIF", "ABOF", "ABID", "ABOD"};

template <typename Sample>
std::shared_ptr<AudioSide<Sample>> makeSide(const std::string& name, std::int32_t channels,
                                            std::int32_t frames) {
    const auto samples = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
    const auto bytes = static_cast<std::uint32_t>(samples * sizeof(Sample));
    // The side that passes initial data creates the buffer; the proxy maps the same name.
    const std::vector<std::byte> zeros(bytes);
    auto buffer = std::make_unique<SharedDataBuffer>(name, zeros.data(), bytes);
    if (buffer->data() == nullptr) {
        // Views never point into missing memory: the plug-in works on storage of its own.
        printDiagnostic("\nkestrun: " + name + " could not be mapped; the instance processes unheard\n");
        buffer.reset();
    }
    return std::make_shared<AudioSide<Sample>>(std::move(buffer), static_cast<std::uint32_t>(channels),
                                               static_cast<std::uint32_t>(frames));
}

struct SideRequest {
    std::int32_t channels;
    std::int32_t frames;
    bool hasDouble;
    BufferKind floatKind;
    BufferKind doubleKind;
};

/** Re-creates one side when its sample count changed. The names are spent whether or not the buffers
    are made, as the proxy counts every change the same way; a size read from outside is refused before
    anything is mapped. True when the side's views were replaced. */
bool remapSide(const std::string& blockName, const SideRequest& request, std::uint64_t& recordedSamples,
               std::array<std::uint32_t, 4>& counters, std::shared_ptr<AudioSide<float>>& floatSide,
               std::shared_ptr<AudioSide<double>>& doubleSide) {
    const std::int64_t samples = std::int64_t{request.channels} * request.frames;
    if (samples < 1 || static_cast<std::uint64_t>(samples) == recordedSamples) return false;
    recordedSamples = static_cast<std::uint64_t>(samples);
    const auto nameOf = [&](BufferKind kind) {
        return kBufferPrefixes[kind] + blockName + std::to_string(counters[kind]++);
    };
    const std::string floatName = nameOf(request.floatKind);
    const std::string doubleName = request.hasDouble ? nameOf(request.doubleKind) : std::string();
    const std::uint64_t bytesPerSample = sizeof(float) + (request.hasDouble ? sizeof(double) : 0);
    if (request.channels < 1 || request.channels > kMaxAudioChannels || request.frames < 1 ||
        request.frames > kMaxAudioFrames ||
        static_cast<std::uint64_t>(samples) * bytesPerSample > kMaxSideBytes) {
        printDiagnostic("\nkestrun: no audio buffers for " + std::to_string(request.channels) +
                        " channels of " + std::to_string(request.frames) + " frames\n");
        return false;
    }
    floatSide = makeSide<float>(floatName, request.channels, request.frames);
    if (request.hasDouble) doubleSide = makeSide<double>(doubleName, request.channels, request.frames);
    return true;
}

/** What one cycle may process: the frames the views hold for the channels the plug-in uses. */
struct CycleShape {
    std::int32_t frames = 0;
    std::int32_t inputs = 0;
    std::int32_t outputs = 0;
    bool isProcessable = false;
};

template <typename Sample>
CycleShape shapeOf(const AEffect& effect, std::int32_t blockFrames, AudioSide<Sample>& in,
                   AudioSide<Sample>& out) {
    CycleShape shape;
    shape.inputs = effect.numInputs;
    shape.outputs = effect.numOutputs;
    if (shape.inputs < 0 || shape.outputs < 0 ||
        static_cast<std::uint32_t>(shape.inputs) > in.shared.channels() ||
        static_cast<std::uint32_t>(shape.outputs) > out.shared.channels())
        return shape;
    // Never more frames than the views hold, whatever the block says.
    std::uint32_t capacity = kMaxAudioFrames;
    if (shape.inputs > 0) capacity = std::min(capacity, in.shared.frames());
    if (shape.outputs > 0) capacity = std::min(capacity, out.shared.frames());
    shape.frames = std::clamp<std::int32_t>(blockFrames, 0, static_cast<std::int32_t>(capacity));
    shape.isProcessable = shape.frames > 0;
    return shape;
}

template <typename Sample>
void silence(ChannelArray<Sample>& view, std::int32_t channels, std::int32_t frames) {
    for (std::int32_t c = 0; c < channels; ++c)
        std::fill_n(view.pointers()[c], frames, Sample{0});
}

template <typename Sample>
void copyChannels(ChannelArray<Sample>& from, ChannelArray<Sample>& to, std::int32_t channels,
                  std::int32_t frames) {
    for (std::int32_t c = 0; c < channels; ++c)
        std::copy_n(from.pointers()[c], frames, to.pointers()[c]);
}

void processFloat(AEffect& effect, std::int16_t code, float** in, float** out, std::int32_t frames) {
    const bool isReplacing = code == kProcessReplacing && (effect.flags & effFlagsCanReplacing) != 0 &&
                             effect.processReplacing != nullptr;
    if (isReplacing)
        effect.processReplacing(&effect, in, out, frames);
    else if (effect.process != nullptr)
        effect.process(&effect, in, out, frames);
}

void processDouble(AEffect& effect, double** in, double** out, std::int32_t frames) {
    if (effect.processDoubleReplacing != nullptr) effect.processDoubleReplacing(&effect, in, out, frames);
}

} // namespace

void HostSession::runAudioLoop() {
    try {
        NamedSemaphore* posted = semaphore(kAudioPosted);
        NamedSemaphore* done = semaphore(kAudioDone);
        NamedSemaphore* lock = semaphore(kAudioLock);
        if (!sharedBlock || posted == nullptr || done == nullptr || lock == nullptr) return;
        SharedPluginBlock& b = *sharedBlock;
        int failures = 0;
        for (;;) {
            if (const AEffect* effect = effectRecord.load();
                effect != nullptr && effect->initialDelay != b.get(block::kEffectInitialDelay)) {
                b.set(block::kEffectInitialDelay, effect->initialDelay);
                b.set(block::kIoChanged, 1);
            }
            const std::int32_t waited = posted->wait(NamedSemaphore::kInfinite);
            if (stopAudio.load()) return;
            if (waited != NamedSemaphore::kTaken) {
                if (++failures >= kFailedWaitLimit) return;
                continue;
            }
            failures = 0;
            runAudioCycle(*done, *lock);
        }
    } catch (...) {
        printDiagnostic("\nkestrun: the audio thread of " + commandLineText + " failed\n");
    }
}

void HostSession::runAudioCycle(NamedSemaphore& done, NamedSemaphore& lock) {
    SharedPluginBlock& b = *sharedBlock;
    std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
    if (b.get(block::kIpcThreadSafety) != 0) guard.lock();
    // Odd while the views are in use; the lock is taken first, so a main thread that holds it and
    // replaces the views never waits for this cycle.
    cycleMarks.fetch_add(1);
    AudioViews* views = currentViews.load();
    shiftCycleHistory();

    AEffect* effect = effectRecord.load();
    const std::int16_t code = b.get(block::kProcessCode);
    const bool isPerformance = b.get(block::kPerformanceMode) != 0;
    const std::int32_t requestedFrames = b.get(block::kBlockFrames);
    const bool isKnownCode =
        code == kProcessReplacing || code == kProcessDoubleReplacing || code == kProcessAccumulating;
    const bool isDouble = code == kProcessDoubleReplacing;
    CycleShape shape;
    if (effect != nullptr && views != nullptr && isKnownCode)
        shape = isDouble ? shapeOf(*effect, requestedFrames, *views->doubleIn, *views->doubleOut)
                         : shapeOf(*effect, requestedFrames, *views->floatIn, *views->floatOut);
    blockFrames.store(shape.frames);

    // Each side's processing as one call: the shared views in normal mode, the performance views after
    // the proxy has been answered in performance mode.
    const auto run = [&](bool onPerformanceViews) {
        if (isDouble) {
            ChannelArray<double>& in =
                onPerformanceViews ? views->doubleIn->performance : views->doubleIn->shared;
            ChannelArray<double>& out =
                onPerformanceViews ? views->doubleOut->performance : views->doubleOut->shared;
            silence(out, shape.outputs, shape.frames);
            handOverMidi(*effect, shape.frames);
            processDouble(*effect, in.pointers(), out.pointers(), shape.frames);
        } else {
            ChannelArray<float>& in =
                onPerformanceViews ? views->floatIn->performance : views->floatIn->shared;
            ChannelArray<float>& out =
                onPerformanceViews ? views->floatOut->performance : views->floatOut->shared;
            silence(out, shape.outputs, shape.frames);
            handOverMidi(*effect, shape.frames);
            processFloat(*effect, code, in.pointers(), out.pointers(), shape.frames);
        }
    };

    if (shape.isProcessable) {
        if (!isPerformance)
            run(false);
        else if (isDouble)
            exchangePerformanceBuffersDouble(*views, shape.inputs, shape.outputs, shape.frames);
        else
            exchangePerformanceBuffers(*views, shape.inputs, shape.outputs, shape.frames);
    }
    done.release();
    if (shape.isProcessable && isPerformance) run(true);
    cycleMarks.fetch_add(1);
    lock.release();
}

void HostSession::exchangePerformanceBuffers(AudioViews& views, std::int32_t inputs, std::int32_t outputs,
                                             std::int32_t frames) {
    // The proxy gets the previous block's result now; this block's input waits for the next run.
    copyChannels(views.floatOut->performance, views.floatOut->shared, outputs, frames);
    copyChannels(views.floatIn->shared, views.floatIn->performance, inputs, frames);
}

void HostSession::exchangePerformanceBuffersDouble(AudioViews& views, std::int32_t inputs,
                                                   std::int32_t outputs, std::int32_t frames) {
    copyChannels(views.doubleOut->performance, views.doubleOut->shared, outputs, frames);
    copyChannels(views.doubleIn->shared, views.doubleIn->performance, inputs, frames);
}

void HostSession::handOverMidi(AEffect& effect, std::int32_t frames) {
    SharedPluginBlock& b = *sharedBlock;
    auto* list = reinterpret_cast<VstEvents*>(midiEventList.get());
    auto** slots = reinterpret_cast<VstEvent**>(midiEventList.get() + offsetof(VstEvents, events));
    list->numEvents = 0;
    NamedSemaphore* queueLock = semaphore(kMidiInLock);
    // A lock the proxy never gives back is passed over, but never released by the side that did not take it.
    const bool isLocked =
        queueLock != nullptr && queueLock->wait(kMidiLockTimeoutMs) == NamedSemaphore::kTaken;
    VstInt32 count = 0;
    for (std::uint32_t k = 0; k < block::kQueueLength; ++k) {
        const std::int32_t delta = b.element(block::kMidiInDelta, k);
        if (delta == block::kEmptyEntry) break;
        b.setElement(block::kMidiInDelta, k, block::kEmptyEntry);
        // Every entry the proxy can queue reaches the plug-in, the 512th too: the records and the list
        // have room for all of them.
        VstMidiEvent& event = midiEvents[k];
        event = VstMidiEvent{};
        event.type = kVstMidiType;
        event.byteSize = kMidiEventByteSize;
        // An offset outside the block would send the plug-in past its buffers.
        event.deltaFrames = std::clamp(delta, 0, std::max(frames - 1, 0));
        event.midiData[0] = static_cast<char>(b.element(block::kMidiInByte0, k));
        event.midiData[1] = static_cast<char>(b.element(block::kMidiInByte1, k));
        event.midiData[2] = static_cast<char>(b.element(block::kMidiInByte2, k));
        slots[count++] = reinterpret_cast<VstEvent*>(&event);
    }
    if (count > 0) {
        list->numEvents = count;
        if (effect.dispatcher != nullptr) effect.dispatcher(&effect, effProcessEvents, 0, 0, list, 0.0f);
        b.set(block::kMidiInCount, 0);
    }
    if (isLocked) queueLock->release();
}

void HostSession::mapAudioBuffers() {
    std::lock_guard mapping(viewMappingLock);
    AEffect* effect = effectRecord.load();
    if (!sharedBlock || effect == nullptr || viewGenerations.empty()) return;
    const std::int32_t frames = sharedBlock->get(block::kMaxBlockSize);
    const bool hasDouble = (effect->flags & effFlagsCanDoubleReplacing) != 0;
    auto next = std::make_unique<AudioViews>(*viewGenerations.back());
    const bool isInputChanged = remapSide(
        commandLineText, SideRequest{effect->numInputs, frames, hasDouble, kFloatInputs, kDoubleInputs},
        recordedInputSamples, bufferCounters, next->floatIn, next->doubleIn);
    const bool isOutputChanged = remapSide(
        commandLineText, SideRequest{effect->numOutputs, frames, hasDouble, kFloatOutputs, kDoubleOutputs},
        recordedOutputSamples, bufferCounters, next->floatOut, next->doubleOut);
    if (isInputChanged || isOutputChanged) publishViews(std::move(next));
}

void HostSession::publishViews(std::unique_ptr<AudioViews> views) {
    currentViews.store(views.get());
    viewGenerations.push_back(std::move(views));
    freeRetiredViews();
}

void HostSession::freeRetiredViews() {
    if (viewGenerations.size() < 2) return;
    // A cycle that began before the swap may still use the old views; one that begins after it uses the
    // new ones. Odd marks: a cycle runs now, and the old views are free once the marks move on.
    bool isFree = !hasAudioThread.load() && !hasStuckWorker.load();
    if (!isFree) {
        const std::uint64_t marks = cycleMarks.load();
        isFree = marks % 2 == 0;
        const auto deadline = std::chrono::steady_clock::now() + kViewRetireWait;
        while (!isFree && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
            isFree = cycleMarks.load() != marks;
        }
    }
    if (!isFree) {
        printDiagnostic("\nkestrun: an audio cycle of " + commandLineText +
                        " does not end; old buffers are kept\n");
        return;
    }
    viewGenerations.erase(viewGenerations.begin(), viewGenerations.end() - 1);
}

} // namespace bridge
