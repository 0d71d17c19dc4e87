// The real-time channels of the proxy: one audio exchange per processing call, the parameter channel, the
// MIDI queues in both directions and the replay of the real plug-in's automation.
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/ProxyEffect.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace bridge {

namespace {

constexpr std::uint32_t kParameterTimeout = 5000;
constexpr std::uint32_t kMidiLockTimeout = 10000;
constexpr std::uint32_t kAutomationLockTimeout = 1000;
constexpr std::int32_t kOfflineProcessLevel = 4;
constexpr VstInt32 kTimeInfoFilter = 0xFFCF;
/** How often a wait without limit looks whether the auxiliary host still lives. */
constexpr std::uint32_t kLivenessSliceMs = 250;
/** The auxiliary host's limits for the shared audio buffers: the most channels and frames it maps, and the
    most bytes one side (inputs or outputs, both precisions) may take. The proxy refuses what the host refuses. */
constexpr VstInt32 kMaxChannels = 1024;
constexpr std::uint64_t kMaxFrames = 65536;
constexpr std::uint64_t kMaxSideBytes = 256u * 1024u * 1024u;

/** The auxiliary host that a proxy of this process last found dead: another proxy served by the same host
    passes its audio through from its next block on instead of waiting for a block that never comes. */
std::atomic<std::int32_t> lastDeadHost{0};

enum ParameterRequest : std::int32_t { kSetValue = 0, kGetValue = 1, kName = 2, kLabel = 3, kDisplay = 4 };

template <typename Sample> SharedDataBuffer* bufferOf(const std::unique_ptr<SharedDataBuffer>& floats,
                                                      const std::unique_ptr<SharedDataBuffer>& doubles) {
    if constexpr (sizeof(Sample) == sizeof(float)) return floats.get();
    else return doubles.get();
}

} // namespace

// ---- audio ----

void ProxyEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    processBlock(inputs, outputs, sampleFrames, 65);
}

void ProxyEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    processBlock(inputs, outputs, sampleFrames, 67);
}

void ProxyEffect::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {
    processBlock(inputs, outputs, sampleFrames, 66);
}

template <typename Sample>
void ProxyEffect::passThrough(Sample** inputs, Sample** outputs, VstInt32 offset, VstInt32 frames) {
    if (outputs == nullptr || frames <= 0) return;
    const VstInt32 ins = inputs ? cEffect.numInputs : 0;
    for (VstInt32 c = 0; c < std::min(cEffect.numOutputs, kMaxChannels); ++c) {
        if (outputs[c] == nullptr) continue;
        if (c < ins && inputs[c] != nullptr)
            std::memmove(outputs[c] + offset, inputs[c] + offset, static_cast<std::size_t>(frames) * sizeof(Sample));
        else
            std::fill_n(outputs[c] + offset, frames, Sample{0});
    }
}

template <typename Sample>
void ProxyEffect::processBlock(Sample** inputs, Sample** outputs, VstInt32 frames, std::int16_t code) {
    if (pluginBlock == nullptr || frames <= 0) return;
    SharedPluginBlock& b = *pluginBlock;
    const std::int32_t hostPid = b.get(block::kHostProcessId);
    if (b.get(block::kDead) != 0) {
        // Whoever found the host gone, the other proxies it served learn it here; once known, no block
        // looks at the host again.
        if (hostPid != 0 && hostPid != lastDeadHost.load() && detectDeadHost()) lastDeadHost.store(hostPid);
        passThrough(inputs, outputs, 0, frames);
        return;
    }
    if (std::int32_t known = lastDeadHost.load(); hostPid != 0 && hostPid == known) {
        if (detectDeadHost()) {
            passThrough(inputs, outputs, 0, frames);
            return;
        }
        // The number belongs to a live process again: it is no longer the dead host's.
        lastDeadHost.compare_exchange_strong(known, 0);
    }
    if (b.get(block::kLoaded) == 0) return;
    // A DAW block longer than the shared buffers goes across in buffer-sized pieces.
    const auto capacity = static_cast<VstInt32>(bufferFrames);
    if (capacity <= 0) {
        passThrough(inputs, outputs, 0, frames);
        return;
    }
    for (VstInt32 offset = 0; offset < frames; offset += capacity)
        exchangeBlock(inputs, outputs, offset, std::min(capacity, frames - offset), code);
}

template <typename Sample>
void ProxyEffect::exchangeBlock(Sample** inputs, Sample** outputs, VstInt32 offset, VstInt32 frames,
                                std::int16_t code) {
    SharedPluginBlock& b = *pluginBlock;
    SharedDataBuffer* in = bufferOf<Sample>(inputBuffers.floats, inputBuffers.doubles);
    SharedDataBuffer* out = bufferOf<Sample>(outputBuffers.floats, outputBuffers.doubles);
    const VstInt32 ins = std::min(cEffect.numInputs, kMaxChannels);
    const VstInt32 outs = std::min(cEffect.numOutputs, kMaxChannels);
    // The channel counts come from the host and may have changed since the buffers were made: every run
    // must lie inside the mapping.
    const auto holds = [&](const SharedDataBuffer* buffer, VstInt32 channels) {
        return channels <= 0 ||
               (buffer != nullptr && buffer->data() != nullptr &&
                static_cast<std::uint64_t>(channels) * bufferFrames * sizeof(Sample) <= buffer->size());
    };
    if (!holds(in, ins) || !holds(out, outs)) {
        passThrough(inputs, outputs, offset, frames);
        return;
    }
    NamedSemaphore* lock = semaphore(kAudioLock);
    NamedSemaphore* posted = semaphore(kAudioPosted);
    NamedSemaphore* done = semaphore(kAudioDone);
    // A wait without limit (offline) is cut into slices: a host that dies inside the block is noticed within
    // one slice, and the DAW's render ends with pass-through instead of hanging.
    const auto waitFor = [&](NamedSemaphore& signal, std::uint32_t timeoutMs) {
        if (timeoutMs != kNoLimit) return signal.wait(timeoutMs);
        for (;;) {
            const std::int32_t result = signal.wait(kLivenessSliceMs);
            if (result != NamedSemaphore::kTimedOut || b.get(block::kDead) != 0 || !hostIsAlive()) return result;
        }
    };
    const auto hostGone = [&] {
        const std::int32_t hostPid = b.get(block::kHostProcessId);
        if (!detectDeadHost()) return;
        if (hostPid != 0) lastDeadHost.store(hostPid);
    };
    // Without the audio lock the host may still be inside the last block: its buffers are not ours to touch.
    if (waitFor(*lock, audioWaitMs) != NamedSemaphore::kTaken) {
        // A host that died inside its last block never gives the lock back.
        hostGone();
        passThrough(inputs, outputs, offset, frames);
        return;
    }
    // A block that was answered after its time-out left that answer on the done signal; the host gives it
    // before the lock, so with the lock held whatever stands there is stale and would answer this block early.
    while (done->wait(0) == NamedSemaphore::kTaken) {
    }
    if (timePending.exchange(false)) callHost(audioMasterSetTime, 0, pendingTimeFilter, &pendingTime);

    auto* shared = reinterpret_cast<Sample*>(in ? in->data() : nullptr);
    for (VstInt32 c = 0; c < ins && inputs != nullptr; ++c) {
        Sample* run = shared + static_cast<std::size_t>(c) * bufferFrames;
        if (inputs[c] != nullptr) std::memcpy(run, inputs[c] + offset, static_cast<std::size_t>(frames) * sizeof(Sample));
        else std::fill_n(run, frames, Sample{0});
    }
    b.set(block::kProcessCode, code);
    if constexpr (sizeof(Sample) == sizeof(float)) {
        if (b.get(block::kInputLatency) == -1) b.set(block::kInputLatency, getInputLatency());
        if (b.get(block::kOutputLatency) == -1) b.set(block::kOutputLatency, getOutputLatency());
    }
    b.set(block::kBlockFrames, frames);
    const std::int32_t level = getCurrentProcessLevel();
    b.set(block::kProcessLevel, level);
    if (const VstTimeInfo* time = getTimeInfo(kTimeInfoFilter)) {
        b.write(block::kTimeInfo, time, sizeof(VstTimeInfo));
    } else {
        static const std::uint8_t kNoTime[sizeof(VstTimeInfo)] = {};
        b.write(block::kTimeInfo, kNoTime);
    }
    if (posted->release() != NamedSemaphore::kTaken) {
        hostGone();
        passThrough(inputs, outputs, offset, frames);
        return;
    }
    audioWaitMs = level == kOfflineProcessLevel ? kNoLimit : static_cast<std::uint32_t>(frames);
    if (waitFor(*done, audioWaitMs) != NamedSemaphore::kTaken) {
        // The host keeps the audio lock until it has finished this block.
        hostGone();
        passThrough(inputs, outputs, offset, frames);
        return;
    }
    const auto* results = reinterpret_cast<const Sample*>(out ? out->data() : nullptr);
    for (VstInt32 c = 0; c < outs && outputs != nullptr; ++c) {
        if (outputs[c] == nullptr) continue;
        std::memcpy(outputs[c] + offset, results + static_cast<std::size_t>(c) * bufferFrames,
                    static_cast<std::size_t>(frames) * sizeof(Sample));
    }
    forwardMidiOut();
}

template void ProxyEffect::processBlock<float>(float**, float**, VstInt32, std::int16_t);
template void ProxyEffect::processBlock<double>(double**, double**, VstInt32, std::int16_t);

void ProxyEffect::releaseChangedAudioBuffers() {
    if (pluginBlock == nullptr) return;
    const auto frames = static_cast<std::uint64_t>(std::max(0, pluginBlock->get(block::kMaxBlockSize)));
    const auto ins = frames * static_cast<std::uint64_t>(std::max(0, cEffect.numInputs));
    const auto outs = frames * static_cast<std::uint64_t>(std::max(0, cEffect.numOutputs));
    if (ins > 0 && ins != inputBuffers.samples) {
        inputBuffers.floats.reset();
        inputBuffers.doubles.reset();
        inputBuffers.samples = 0;
    }
    if (outs > 0 && outs != outputBuffers.samples) {
        outputBuffers.floats.reset();
        outputBuffers.doubles.reset();
        outputBuffers.samples = 0;
    }
}

void ProxyEffect::allocateAudioBuffers() {
    if (pluginBlock == nullptr) return;
    const auto frames = static_cast<std::uint64_t>(std::max(0, pluginBlock->get(block::kMaxBlockSize)));
    const bool doubles = (cEffect.flags & effFlagsCanDoubleReplacing) != 0;
    const auto make = [&](AudioBuffers& buffers, VstInt32 channels, const char* floatName, const char* doubleName) {
        const std::uint64_t samples = frames * static_cast<std::uint64_t>(std::max(0, channels));
        if (samples == 0 || samples == buffers.samples) return;
        buffers.samples = samples;
        // The names are spent whether or not the buffers are made, as the host counts them.
        const std::string floatBuffer = floatName + blockNameText + std::to_string(buffers.floatCounter++);
        const std::string doubleBuffer =
            doubles ? doubleName + blockNameText + std::to_string(buffers.doubleCounter++) : std::string();
        buffers.floats.reset();
        buffers.doubles.reset();
        // Counts the host refuses to map are refused here too, before any size is computed in 32 bits.
        const std::uint64_t bytesPerSample = sizeof(float) + (doubles ? sizeof(double) : 0);
        if (channels > kMaxChannels || frames > kMaxFrames || samples * bytesPerSample > kMaxSideBytes) return;
        buffers.floats = std::make_unique<SharedDataBuffer>(floatBuffer, nullptr,
                                                            static_cast<std::uint32_t>(samples * sizeof(float)));
        if (doubles)
            buffers.doubles = std::make_unique<SharedDataBuffer>(doubleBuffer, nullptr,
                                                                 static_cast<std::uint32_t>(samples * sizeof(double)));
    };
    make(inputBuffers, cEffect.numInputs, "ABIF", "ABID");
    make(outputBuffers, cEffect.numOutputs, "ABOF", "ABOD");
    bufferFrames = static_cast<std::uint32_t>(frames);
    audioWaitMs = static_cast<std::uint32_t>(std::max(0, pluginBlock->get(block::kBlockFrames)));
}

// ---- parameters ----

void ProxyEffect::requestParameter(std::int32_t type, VstInt32 index, float value, char* text, std::size_t capacity) {
    if (pluginBlock == nullptr || pluginBlock->get(block::kDead) != 0) return;
    SharedPluginBlock& b = *pluginBlock;
    std::lock_guard lock(parameterLock);
    NamedSemaphore* posted = semaphore(kParameterPosted);
    NamedSemaphore* done = semaphore(kParameterDone);
    if (!posted || !done) return;
    // The host answers a request it took even after the proxy stopped waiting, and until then it may still
    // be inside it: that late answer is awaited before the fields are written again, so that it is never
    // taken for this request's answer. When it does not come either, nothing is sent.
    if (parameterAnswerOwed) {
        if (done->wait(kParameterTimeout) != NamedSemaphore::kTaken) {
            detectDeadHost();
            return;
        }
        parameterAnswerOwed = false;
        if (b.get(block::kDead) != 0) return;
    }
    b.set(block::kParameterRequestType, type);
    b.set(block::kParameterRequestIndex, index);
    b.set(block::kParameterValue, value);
    posted->release();
    if (done->wait(kParameterTimeout) != NamedSemaphore::kTaken) {
        parameterAnswerOwed = true;
        // A host that is gone leaves every later request to return at once.
        detectDeadHost();
    }
    if (b.get(block::kDead) != 0 || text == nullptr) return;
    const block::TextField answer = type == kDisplay ? block::kParameterDisplay
                                    : type == kName  ? block::kParameterName
                                                     : block::kParameterLabel;
    // The whole answer crosses, up to its text area: plug-ins write names longer than the SDK's 8 characters
    // into the larger buffers that DAWs give.
    if (type == kDisplay || type == kName || type == kLabel) copyVstText(text, b.text(answer).c_str(), capacity);
}

void ProxyEffect::setParameter(VstInt32 index, float value) {
    if (pluginBlock == nullptr || pluginBlock->get(block::kLoaded) == 0) return;
    requestParameter(kSetValue, index, value, nullptr, 0);
}

float ProxyEffect::getParameter(VstInt32 index) {
    if (pluginBlock == nullptr || pluginBlock->get(block::kLoaded) == 0 || pluginBlock->get(block::kDead) != 0) return 0.0f;
    requestParameter(kGetValue, index, 0.0f, nullptr, 0);
    return pluginBlock->get(block::kDead) != 0 ? 0.0f : pluginBlock->get(block::kParameterValue);
}

void ProxyEffect::getParameterLabel(VstInt32 index, char* label) {
    const std::vector<std::uint8_t> zeros(block::kParameterLabel.size, 0);
    if (pluginBlock) pluginBlock->write(block::BytesField{block::kParameterLabel.offset, block::kParameterLabel.size}, zeros.data());
    requestParameter(kLabel, index, 0.0f, label, block::kParameterLabel.size);
}

void ProxyEffect::getParameterDisplay(VstInt32 index, char* text) {
    const std::vector<std::uint8_t> zeros(block::kParameterDisplay.size, 0);
    if (pluginBlock) pluginBlock->write(block::BytesField{block::kParameterDisplay.offset, block::kParameterDisplay.size}, zeros.data());
    requestParameter(kDisplay, index, 0.0f, text, block::kParameterDisplay.size);
}

void ProxyEffect::getParameterName(VstInt32 index, char* text) {
    const std::vector<std::uint8_t> zeros(block::kParameterName.size, 0);
    if (pluginBlock) pluginBlock->write(block::BytesField{block::kParameterName.offset, block::kParameterName.size}, zeros.data());
    requestParameter(kName, index, 0.0f, text, block::kParameterName.size);
}

// ---- MIDI ----

VstInt32 ProxyEffect::processEvents(VstEvents* events) {
    if (pluginBlock == nullptr || events == nullptr) return 1;
    SharedPluginBlock& b = *pluginBlock;
    NamedSemaphore* lock = semaphore(kMidiInLock);
    const bool locked = lock && lock->wait(kMidiLockTimeout) == NamedSemaphore::kTaken;
    std::int32_t count = std::clamp(b.get(block::kMidiInCount), 0, static_cast<std::int32_t>(block::kQueueLength));
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType) continue;
        // The queue holds one block's 512 events; the rest are counted, never written past it.
        if (count >= static_cast<std::int32_t>(block::kQueueLength)) {
            midiDropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const auto at = static_cast<std::uint32_t>(count);
        b.setElement(block::kMidiInByte0, at, static_cast<std::uint8_t>(midi->midiData[0]));
        b.setElement(block::kMidiInByte1, at, static_cast<std::uint8_t>(midi->midiData[1]));
        b.setElement(block::kMidiInByte2, at, static_cast<std::uint8_t>(midi->midiData[2]));
        b.setElement(block::kMidiInDelta, at, midi->deltaFrames);
        ++count;
    }
    b.set(block::kMidiInCount, count);
    if (locked) lock->release();
    return 1;
}

void ProxyEffect::forwardMidiOut() {
    SharedPluginBlock& b = *pluginBlock;
    if (b.get(block::kMidiOutputSent) == 0 || midiOutRecords.empty()) return;
    auto* list = reinterpret_cast<VstEvents*>(midiOutList.data());
    list->numEvents = 0;
    list->reserved = 0;
    NamedSemaphore* lock = semaphore(kMidiOutLock);
    const bool locked = lock && lock->wait(kMidiLockTimeout) == NamedSemaphore::kTaken;
    std::uint32_t taken = 0;
    for (; taken < block::kQueueLength; ++taken) {
        const std::int32_t delta = b.element(block::kMidiOutDelta, taken);
        if (delta == block::kEmptyEntry) break;
        VstMidiEvent& record = midiOutRecords[taken];
        record = VstMidiEvent{};
        record.type = kVstMidiType;
        record.byteSize = 24;
        record.deltaFrames = delta;
        record.midiData[0] = static_cast<char>(b.element(block::kMidiOutByte0, taken));
        record.midiData[1] = static_cast<char>(b.element(block::kMidiOutByte1, taken));
        record.midiData[2] = static_cast<char>(b.element(block::kMidiOutByte2, taken));
        list->events[taken] = reinterpret_cast<VstEvent*>(&record);
        b.setElement(block::kMidiOutDelta, taken, block::kEmptyEntry);
    }
    if (taken > 0) {
        list->numEvents = static_cast<VstInt32>(taken);
        callHost(audioMasterProcessEvents, 0, 0, list);
        b.set(block::kMidiOutCount, 0);
    }
    if (locked) lock->release();
}

// ---- automation ----

void ProxyEffect::replayAutomation() {
    if (pluginBlock == nullptr) return;
    SharedPluginBlock& b = *pluginBlock;
    if (b.get(block::kAutomationPending) == 0) return;
    // The queue's spare semaphore keeps the host from appending while entries are taken and the count reset,
    // so that no entry is lost or replayed twice.
    NamedSemaphore* lock = semaphore(kReserved11);
    const bool locked = lock && lock->wait(kAutomationLockTimeout) == NamedSemaphore::kTaken;
    struct Gesture {
        std::int32_t type;
        std::int32_t index;
        float value;
    };
    Gesture entries[block::kQueueLength];
    std::uint32_t taken = 0;
    for (; taken < block::kQueueLength; ++taken) {
        const std::int32_t type = b.element(block::kAutomationType, taken);
        if (type == block::kEmptyEntry) break;
        entries[taken] = {type, b.element(block::kAutomationIndex, taken), b.floatElement(block::kAutomationValue, taken)};
        b.setElement(block::kAutomationType, taken, block::kEmptyEntry);
    }
    if (taken > 0) {
        b.set(block::kAutomationCount, 0);
        b.set(block::kAutomationPending, 0);
    }
    if (locked) lock->release();
    // The DAW is called after the queue is free again: its answers may reach the real plug-in, whose
    // gestures append to the queue.
    for (std::uint32_t i = 0; i < taken; ++i) {
        switch (entries[i].type) {
        case 0: setParameterAutomated(entries[i].index, entries[i].value); break;
        case audioMasterBeginEdit: beginEdit(entries[i].index); break;
        case audioMasterEndEdit: endEdit(entries[i].index); break;
        default: break;
        }
    }
}

} // namespace bridge
