// The host calls of Vst2PluginAdapter: processing, parameters, programs and chunks, arrangements and pins,
// names, capabilities and the vendor-specific calls.

#include "dravenlit/plugin/Vst2PluginAdapter.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/plugin/InstanceState.h"
#include "dravenlit/plugin/Vst2PluginEditor.h"
#include "dravenlit/plugin/src/Vst2Text.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The main inputs and an equally wide side chain lie one after the other.
constexpr std::int32_t kMaximumInputs = 2 * Vst2ChannelLayout::kMaximumChannels;
/** The accumulating call's buffer holds at least this many samples per channel. */
constexpr std::int32_t kLeastAccumulateFrames = 256;
// Used when the host gives no valid tempo together with a valid position.
constexpr float kDefaultTempo = 120.0f;
/** Decibels to the exponent of e: ln 10 / 20. */
constexpr double kNepersPerDecibel = 0.1151292546497023;
/** What effVendorSpecific "Drav" 0 writes at most: the caller gives no size. */
constexpr std::size_t kRegistryKeyTextBytes = kVstMaxNameLen;
/** A host's program name counts as new only when its first bytes differ. */
constexpr std::int32_t kProgramNameCompareBytes = 8;
/** Header of the "DQBS" blob: tag, version, count. */
constexpr std::size_t kBlobHeaderBytes = 12;

constexpr VstInt32 kContentScaleIndex = fourCharId('P', 'r', 'e', 'S');
constexpr VstInt32 kContentScaleValue = fourCharId('A', 'e', 'C', 's');
constexpr VstInt32 kDravenlitQuery = fourCharId('D', 'r', 'a', 'v');

// Product categories of the plug-in core.
constexpr std::int32_t kFilterCategory = 2;
constexpr std::int32_t kDelayCategory = 3;
constexpr std::int32_t kDynamicsCategory = 4;
constexpr std::int32_t kDistortionCategory = 6;
constexpr std::int32_t kAnalyserCategory = 7;
constexpr std::int32_t kReverbCategory = 8;

// Puts the number together from its highest byte down, so the result does not depend on the
// machine's byte order: 01 02 00 00 gives 513. The unsigned cast keeps a byte above 127 from
// spreading its sign.
std::int32_t littleEndian32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(value);
}

void writeFloat(void* destination, float value) {
    // The caller's pointer has no type and may not be aligned for a float, so the bytes are
    // copied.
    std::memcpy(destination, &value, sizeof value);
}

} // namespace

// ---- Processing -------------------------------------------------------------------------------------------

void Vst2PluginAdapter::suspend() {
    // From here until resume, setSpeakerArrangement may replace the processor, and a host with the
    // kLatencyAtResume quirk is told of no latency change.
    resumed = false;
}

void Vst2PluginAdapter::resume() {
    resumed = true;
    // For these hosts the constructor and latencyChanged hold the latency back; this call delivers
    // whatever value the core has by now.
    if ((quirks & kLatencyAtResume) != 0) setInitialDelay(plugin()->latency);
    processor()->reset();
    // An effect asks for MIDI only after its own canDo("receiveVstMidiEvent") said yes, as it always does.
    char receiveMidi[] = "receiveVstMidiEvent";
    if (canDo(receiveMidi) == 1) wantEvents(1);
}

void Vst2PluginAdapter::setSampleRate(float newSampleRate) {
    AudioEffectX::setSampleRate(newSampleRate);
    plugin()->setSampleRate(newSampleRate);
    // The environment belongs to the processor. One that replaces it later gets the rate from the
    // core, so the core has to be told as well.
    processor()->environment().setSampleRate(newSampleRate);
}

void Vst2PluginAdapter::setBlockSize(VstInt32 newBlockSize) {
    // The base class stores the new block size, which the rebuild then reads; the other way round
    // the buffer would follow the old size.
    AudioEffectX::setBlockSize(newBlockSize);
    rebuildAccumulateBuffer();
}

void Vst2PluginAdapter::rebuildAccumulateBuffer() {
    // Built aside and taken over only once the memory is there: a failed allocation leaves the old buffer
    // with its own size and channels, never a size the buffer does not have.
    const std::int32_t frames = std::max(blockSize, kLeastAccumulateFrames);
    const std::int32_t channels = std::clamp(numOutputs, 0, Vst2ChannelLayout::kMaximumChannels);
    // The channels lie one after the other in a single allocation: with 512 frames, channel 1
    // begins at float 512.
    std::vector<float> buffer(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels), 0.0f);
    std::array<float*, Vst2ChannelLayout::kMaximumChannels> pointers{};
    for (std::int32_t c = 0; c < channels; ++c)
        pointers[static_cast<std::size_t>(c)] =
            buffer.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(frames);
    // Swapping vectors exchanges their storage without moving an element, so the channel pointers
    // taken from the new buffer remain valid.
    accumulateBuffer.swap(buffer);
    accumulateChannels = pointers;
    accumulateFrames = frames;
    accumulateChannelCount = channels;
}

void Vst2PluginAdapter::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    if (outputs == nullptr) return;
    render(inputs, outputs, sampleFrames);
}

// The accumulating call adds to what the host's buffers already hold, while render overwrites its
// outputs. The sound is therefore made in the adapter's own buffer and added from there.
void Vst2PluginAdapter::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    // Bounded by the channels the buffer was built for as well, because setSpeakerArrangement sets
    // the new output count before it rebuilds the buffer.
    const std::int32_t outputCount =
        std::clamp(numOutputs, 0, std::min(accumulateChannelCount, Vst2ChannelLayout::kMaximumChannels));
    const std::int32_t inputCount = std::clamp(numInputs, 0, kMaximumInputs);
    // A buffer of 0 frames has to end here, since the loop below would not advance.
    if (outputs == nullptr || sampleFrames <= 0 || accumulateFrames <= 0 || outputCount == 0) return;
    std::array<float*, kMaximumInputs> pieceInputs{};
    // A call longer than the prepared block is split into pieces the buffer holds, never written past it.
    for (std::int32_t done = 0; done < sampleFrames;) {
        // With a buffer of 256 frames, a call for 600 runs as pieces of 256, 256 and 88.
        const std::int32_t frames = std::min(accumulateFrames, sampleFrames - done);
        for (std::int32_t c = 0; c < inputCount; ++c) {
            float* source = inputs != nullptr ? inputs[c] : nullptr;
            // An input the host left out stays null; adding the offset would make it look like a
            // real buffer.
            pieceInputs[static_cast<std::size_t>(c)] = source != nullptr ? source + done : nullptr;
        }
        render(pieceInputs.data(), accumulateChannels.data(), frames);
        for (std::int32_t c = 0; c < outputCount; ++c) {
            float* target = outputs[c];
            // The buffer is filled from its start for each piece, while the host's channel goes on
            // at the frames already done.
            const float* sum = accumulateChannels[static_cast<std::size_t>(c)];
            if (target == nullptr) continue;
            for (std::int32_t k = 0; k < frames; ++k)
                target[done + k] += sum[k];
        }
        done += frames;
    }
}

// Sorts the host's channels into the processor's order, passes on side chain state, tempo and
// position, and runs the processor once. Both processing calls end up here.
void Vst2PluginAdapter::render(float* const* inputs, float* const* outputs, std::int32_t frames) {
    GenericPlugin& pluginCore = *plugin();
    GenericPluginProcessor& audio = *processor();
    const std::int32_t outputCount = std::clamp(numOutputs, 0, Vst2ChannelLayout::kMaximumChannels);
    const std::int32_t inputCount = std::clamp(numInputs, 0, kMaximumInputs);

    // A host that passes the first input buffer again for the side chain has nothing connected there.
    bool connected = true;
    // With two outputs the side chain begins at inputs[2], which is compared with inputs[0].
    // Missing input buffers or too few inputs count as not connected; without a side chain the
    // flag stays true.
    if (pluginCore.hasSideChain() && pluginCore.inputKind == 1)
        connected = inputs != nullptr && inputCount > outputCount && inputs[outputCount] != inputs[0];
    audio.setSideChainConnected(connected);

    // Inputs that are not filled in below reach the processor as null pointers.
    std::array<const float*, kMaximumInputs> in{};
    std::array<float*, Vst2ChannelLayout::kMaximumChannels> out{};
    const Vst2ChannelLayout* layout = Vst2ChannelLayout::of(audio.layout);
    const bool withSideChain = inputCount == 2 * outputCount;
    for (std::int32_t i = 0; i < outputCount; ++i) {
        // For a layout with the order 0, 1, 4, 5, 2, 3 the processor's channel 2 reads and writes
        // the host's channel 4. Main input, side chain and output share the same index, so a
        // channel leaves where it came in.
        std::int32_t j =
            layout != nullptr && i < layout->channels ? layout->order[static_cast<std::size_t>(i)] : i;
        // Should the layout be wider than the outputs in use, its order could point past the
        // host's arrays; the channel then keeps its own number.
        if (j >= outputCount) j = i;
        if (inputs != nullptr && i < inputCount && j < inputCount)
            in[static_cast<std::size_t>(i)] = inputs[j];
        out[static_cast<std::size_t>(i)] = outputs[j];
        if (inputs != nullptr && withSideChain)
            in[static_cast<std::size_t>(outputCount + i)] = inputs[outputCount + j];
    }

    float tempo = kDefaultTempo;
    float position = 0.0f;
    // Both marks are required: a host that gives a tempo but no position gets the default tempo
    // and position 0, not a mixture.
    if (const VstTimeInfo* time = getTimeInfo(kVstPpqPosValid | kVstTempoValid);
        time != nullptr && (time->flags & kVstPpqPosValid) != 0 && (time->flags & kVstTempoValid) != 0) {
        tempo = static_cast<float>(time->tempo);
        position = static_cast<float>(time->ppqPos);
    }
    audio.setTransport(tempo, position);
    // A negative frame count becomes an empty block.
    audio.process(in.data(), inputCount, out.data(), outputCount, std::max(frames, 0), nullptr);
}

VstInt32 Vst2PluginAdapter::processEvents(VstEvents* events) {
    // The SDK declares a short array here that the host allocates as long as it needs; numEvents
    // is the real bound.
    VstEvent* const* list = events->events;
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = list[i];
        if (event == nullptr || event->type != kVstMidiType) continue;
        // The type was checked first: the generic event is just the common head of the MIDI one.
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        GenericPluginProcessor::MidiEvent queued;
        // The SDK's bytes are plain chars, which may be signed: status 144 could read as -112 and
        // is brought back to 144 by the cast.
        queued.message.status = static_cast<std::uint8_t>(midi->midiData[0]);
        queued.message.data1 = static_cast<std::uint8_t>(midi->midiData[1]);
        queued.message.data2 = static_cast<std::uint8_t>(midi->midiData[2]);
        queued.offset = midi->deltaFrames;
        processor()->queueMidiEvent(queued);
    }
    return 1;
}

VstInt32 Vst2PluginAdapter::startProcess() {
    processor()->reset();
    return 0;
}

// ---- Parameters -------------------------------------------------------------------------------------------

void Vst2PluginAdapter::setParameter(VstInt32 index, float value) {
    // While parameterChanged reports entries to the host the depth is above 0. Each report also
    // comes through here with a value the core already has, and is dropped.
    if (automationDepth.load() > 0 || !isHostEntry(index)) return;
    try {
        hostParameters->setHostValue(index, value);
        // Tells endSetProgram that the host supplied this entry. Marked after the value is taken,
        // so that a failed set does not count.
        hostSetFlags[static_cast<std::size_t>(index)].store(1);
    } catch (...) {
        // The host's parameter entry is no place for an exception; the value is simply not taken.
    }
}

float Vst2PluginAdapter::getParameter(VstInt32 index) {
    // A host may ask before the constructor has built the list; it hears 0 until then.
    return hostParameters != nullptr ? hostParameters->hostValueAt(index) : 0.0f;
}

void Vst2PluginAdapter::getParameterLabel(VstInt32, char* label) {
    label[0] = '\0';
}

// The interface gives parameter texts no size: they are written whole up to what hosts in use pass.
void Vst2PluginAdapter::getParameterDisplay(VstInt32 index, char* text) {
    const std::string display =
        isHostEntry(index) ? hostParameters->hostDisplayText(index, hostParameters->hostValueAt(index)) : "";
    copyBoundedText(text, display, kParameterTextBytes);
}

void Vst2PluginAdapter::getParameterName(VstInt32 index, char* text) {
    copyBoundedText(text, isHostEntry(index) ? hostParameters->nameAt(index) : std::string{},
                    kParameterTextBytes);
}

bool Vst2PluginAdapter::canParameterBeAutomated(VstInt32 index) {
    if (!isHostEntry(index)) return false;
    // Host entries and parameters are numbered separately, and more than one entry can belong to a
    // parameter, so the index has to be translated first.
    const AbstractPluginParameter* p = plugin()->parameter(hostParameters->parameterIndexAt(index));
    return p != nullptr && p->isAutomatable();
}

bool Vst2PluginAdapter::string2parameter(VstInt32 index, char* text) {
    // Without a text or a valid entry nothing is set, yet the answer is true, as it is for a text
    // that cannot be parsed.
    if (text == nullptr || !isHostEntry(index)) return true;
    const AbstractPluginParameter* p = plugin()->parameter(hostParameters->parameterIndexAt(index));
    float value = 0.0f;
    // The text gives the parameter's own value, while setParameter expects the host's scale;
    // through setParameter the entry is also marked as set.
    if (p != nullptr && p->parseText(text, value))
        setParameter(index, hostParameters->toHostValue(index, value));
    return true;
}

// ---- Programs and chunks ----------------------------------------------------------------------------------

void Vst2PluginAdapter::setProgramName(char* name) {
    // The host's text is read no further than the size the interface promises it.
    const void* end = std::memchr(name, '\0', kVstMaxProgNameLen);
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - name)
                                              : static_cast<std::size_t>(kVstMaxProgNameLen);
    plugin()->setPresetName(std::string(name, length), kProgramNameCompareBytes);
}

void Vst2PluginAdapter::getProgramName(char* name) {
    copyBoundedText(name, plugin()->presetState().name.get(), kVstMaxProgNameLen);
}

bool Vst2PluginAdapter::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    // There is one program, number 0, and its name is that of the current preset.
    if (index != 0) return false;
    getProgramName(text);
    return true;
}

// Opens the bracket in which a host restores a program: the marks are cleared here, setParameter
// sets them again, and endSetProgram judges by them which entries were left out.
bool Vst2PluginAdapter::beginSetProgram() {
    for (std::atomic<std::int32_t>& flag : hostSetFlags)
        flag.store(0);
    return false;
}

bool Vst2PluginAdapter::endSetProgram() {
    std::vector<std::int32_t> setFlags;
    setFlags.reserve(hostSetFlags.size());
    for (const std::atomic<std::int32_t>& flag : hostSetFlags)
        setFlags.push_back(flag.load());
    // The list is made from a plain copy of the marks, so the changes below do not affect it. A
    // pair starting with -1 ends it early.
    for (const auto& [from, to] : plugin()->programRemapList(setFlags)) {
        if (from == -1) break;
        if (!isHostEntry(from) || !isHostEntry(to)) continue;
        // The mark moves with the value: for a pair 4 to 7, entry 7 takes the value of 4 and
        // counts as set, while 4 counts as left out and can fall back to its default below.
        hostParameters->setHostValue(to, hostParameters->hostValueAt(from));
        hostSetFlags[static_cast<std::size_t>(to)].store(1);
        hostSetFlags[static_cast<std::size_t>(from)].store(0);
    }
    // A host that restores a program by setting parameters one by one leaves the others at their defaults.
    if ((plugin()->flags & GenericPluginBase::kStateAsChunk) == 0)
        for (std::int32_t entry = 0; entry < hostParameters->entryCount(); ++entry)
            if (hostSetFlags[static_cast<std::size_t>(entry)].load() == 0)
                hostParameters->setHostValue(entry, hostParameters->defaultHostValue(entry));
    return false;
}

// The core's state comes first and the instance record follows directly; isWholeChunk and setChunk
// rely on that order. A failure returns 0 and leaves the host's pointer as it was.
VstInt32 Vst2PluginAdapter::getChunk(void** data, bool) {
    GenericPlugin& pluginCore = *plugin();
    if ((pluginCore.flags & GenericPluginBase::kStateAsChunk) == 0) return 0;
    BinaryMemoryWriter writer;
    if (!pluginCore.writeState(writer) || !writeInstanceState(pluginCore, writer)) return 0;
    std::string bytes = writer.bytes();
    // The size is returned as a signed 32-bit number, so a larger state is refused rather than
    // cut.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<VstInt32>::max())) return 0;
    // The host reads the bytes after this call has returned, so they live in a member. They hold
    // until the next successful call; a failed one leaves them alone.
    chunkBuffer = std::move(bytes);
    *data = chunkBuffer.data();
    return static_cast<VstInt32>(chunkBuffer.size());
}

bool Vst2PluginAdapter::isWholeChunk(const std::string& bytes) const {
    // The length is tested first because the count is read at byte 8 of the header.
    if (bytes.size() < kBlobHeaderBytes || bytes.compare(0, 4, GenericPluginBase::kStateTag) != 0)
        return false;
    // The blob's reader takes a negative count as none.
    const auto count = static_cast<std::uint64_t>(std::max(littleEndian32(bytes.data() + 8), 0));
    // A count of 5 gives 12 + 20 = 32 bytes, so the instance record starts at byte 32. In 64 bits
    // even the largest count cannot wrap to a small size that would pass the test.
    const std::uint64_t blobBytes = kBlobHeaderBytes + 4 * count;
    if (blobBytes > bytes.size()) return false;
    BinaryMemoryReader record(bytes.substr(static_cast<std::size_t>(blobBytes)));
    // Reads the record as a trial: whether it can be read for this plug-in's id is all that is
    // kept.
    return InstanceStateRecord::read(record, plugin()->pluginId()).has_value();
}

VstInt32 Vst2PluginAdapter::setChunk(void* data, VstInt32 byteSize, bool) {
    GenericPlugin& pluginCore = *plugin();
    if ((pluginCore.flags & GenericPluginBase::kStateAsChunk) == 0 || byteSize <= 0) return 0;
    std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(byteSize));
    // The whole chunk is read before any of it is applied: a foreign or short one changes nothing anywhere.
    if (!isWholeChunk(bytes)) return 0;
    BinaryMemoryReader reader(std::move(bytes));
    if (!pluginCore.readState(reader) || !readInstanceState(pluginCore, reader)) return 0;

    // The core has the new state by now. The lock keeps the processor from being exchanged while
    // it and the host entries take the same values.
    ScopedLock guard(adapterLock());
    GenericPluginProcessor& audio = *processor();
    for (int i = 0; i < pluginCore.parameterCount(); ++i) {
        const float value = pluginCore.parameter(i)->value();
        if (AbstractPluginParameter* mirrored = audio.parameter(i))
            mirrored->setValue(value, GenericPluginBase::kFromHost);
        // Starts at the entry that governs this value and follows the chain, so that each entry of
        // the parameter shows the loaded state.
        for (std::int32_t entry = hostParameters->governingEntry(i, value); entry != -1;
             entry = hostParameters->nextEntryOf(entry))
            hostParameters->setHostValue(entry, hostParameters->toHostValue(entry, value));
    }
    return 0;
}

// ---- Arrangements and pins --------------------------------------------------------------------------------

bool Vst2PluginAdapter::setSpeakerArrangement(VstSpeakerArrangement* pluginInput,
                                              VstSpeakerArrangement* pluginOutput) {
    if (pluginInput == nullptr || pluginOutput == nullptr) return false;
    // Read before anything is replaced: the host may hand back the record getSpeakerArrangement gave it.
    const bool sameTypes = pluginInput->type == pluginOutput->type;
    GenericPlugin& pluginCore = *plugin();
    // The output arrangement alone picks the layout; of the input arrangement just the type is
    // looked at, for the return value.
    const std::int32_t layout = Vst2ChannelLayout::forArrangement(*pluginOutput);
    if (layout < 0) return false;
    // The record's channel count decides how much of it is read: it must be the layout's own.
    if (pluginOutput->numChannels != GenericPluginProcessor::layoutChannelCount(layout)) return false;
    // The processor is replaced only while the host does not process.
    if (layout != pluginCore.layout && resumed) return false;
    // Stereo, layout 1, needs no flag. Mono and the layouts from 2 upwards have to be supported by
    // the product.
    if (layout == 0 && (pluginCore.flags & GenericPluginBase::kMonoLayouts) == 0) return false;
    if (layout >= 2 && (pluginCore.flags & GenericPluginBase::kSurroundLayouts) == 0) return false;

    // Everything that can fail comes first, so that a refusal changes nothing.
    std::unique_ptr<GenericPluginProcessor> replacement;
    // For the layout already in use no processor is made, and the steps below amount to copying
    // the arrangement record.
    if (layout != pluginCore.layout) {
        replacement = factory.createProcessor(layout);
        if (!replacement) return false;
    }
    // When the host hands back the adapter's own record it is left as it is, since source and
    // target would be the same memory.
    if (pluginOutput != speakerArrangement && !matchArrangement(&speakerArrangement, pluginOutput))
        return false;

    if (replacement) {
        // Taken before the adapter's lock: the plug-in lock always comes first.
        const std::string controllerMapRecord = GenericPlugin::controllerMapRecord();
        {
            // Held over the whole exchange, so that another thread taking this lock does not find
            // the core in the new layout and the processor in the old.
            ScopedLock guard(adapterLock());
            pluginCore.setChannelLayout(layout);
            // Unbound before the exchange, because the old processor is destroyed in it and the
            // list would be left pointing at it.
            hostParameters->bindProcessor(nullptr);
            replaceProcessor(std::move(replacement), controllerMapRecord);
            hostParameters->bindProcessor(processor());
            // Values the host set while no processor was bound reach the new one too.
            syncProcessor(false);
            processor()->sideChainEnabled = pluginCore.hasSideChain();
        }
        const std::int32_t channels = GenericPluginProcessor::layoutChannelCount(layout);
        // A stereo layout with side chain has 4 inputs and 2 outputs. The counts are set before
        // the buffer is rebuilt, which reads the number of outputs.
        setChannelCounts(pluginCore.hasSideChain() ? 2 * channels : channels, channels);
        ioChanged();
        rebuildAccumulateBuffer();
    }
    // By now the output's layout is in force, even if the answer is false because the two types
    // differ.
    return sameTypes;
}

bool Vst2PluginAdapter::getSpeakerArrangement(VstSpeakerArrangement** pluginInput,
                                              VstSpeakerArrangement** pluginOutput) {
    *pluginInput = speakerArrangement;
    *pluginOutput = speakerArrangement;
    // Both sides get the same record. The adapter remains its owner, and a later
    // setSpeakerArrangement may replace it.
    return true;
}

bool Vst2PluginAdapter::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= numInputs) return false;
    const GenericPlugin& pluginCore = *plugin();
    const std::int32_t channels = GenericPluginProcessor::layoutChannelCount(pluginCore.layout);
    *properties = VstPinProperties{};
    properties->flags = kVstPinIsActive | kVstPinUseSpeaker;
    properties->arrangementType = speakerArrangement->type;
    const char* label;
    if (pluginCore.layout == 0) {
        // In the mono layout pin 0 is the main input and pin 1 the side chain.
        label = index == 0 ? "Mono Input" : "Mono Side Chain";
    } else if (pluginCore.layout == 1) {
        // The flag marks the first pin of a pair: with a stereo side chain these are pins 0 and 2.
        if (index % 2 == 0) properties->flags |= kVstPinIsStereo;
        // Unless inputKind is 1, even the first pair is labelled as side chain.
        label = index < channels && pluginCore.inputKind == 1 ? "Stereo Input" : "Stereo Side Chain";
    } else {
        label = index < channels ? "Surround Input" : "Surround Side Chain";
    }
    copyBoundedText(properties->label, label, kVstMaxLabelLen);
    return true;
}

bool Vst2PluginAdapter::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    const GenericPlugin& pluginCore = *plugin();
    if (index < 0 || index >= GenericPluginProcessor::layoutChannelCount(pluginCore.layout)) return false;
    *properties = VstPinProperties{};
    properties->flags = kVstPinIsActive | kVstPinUseSpeaker;
    properties->arrangementType = speakerArrangement->type;
    const char* label = "Surround Out";
    if (pluginCore.layout == 0) {
        label = "Mono Out";
    } else if (pluginCore.layout == 1) {
        label = "Stereo Out";
        // Pin 0 opens the output pair; pin 1 goes without the flag.
        if (index % 2 == 0) properties->flags |= kVstPinIsStereo;
    }
    copyBoundedText(properties->label, label, kVstMaxLabelLen);
    return true;
}

// ---- Names and capabilities -------------------------------------------------------------------------------

std::string Vst2PluginAdapter::productNameText() const {
    const VersionInfo* info = VersionInfo::shared();
    std::string text = info != nullptr ? info->fullName() + info->majorVersionSuffix() : std::string{};
    const bool mono = (buildFlags & kBuildMono) != 0;
    const bool sideChain = (buildFlags & kBuildSideChain) != 0;
    // The combined case is tested first, otherwise a mono build with side chain would get just one
    // of its two words. The words match those buildFlagsOf looks for in the file name.
    if (mono && sideChain)
        text += " (Mono SC)";
    else if (sideChain)
        text += " (SC)";
    else if (mono)
        text += " (Mono)";
    return text;
}

bool Vst2PluginAdapter::getEffectName(char* name) {
    copyBoundedText(name, productNameText(), kVstMaxEffectNameLen);
    return true;
}

bool Vst2PluginAdapter::getProductString(char* text) {
    copyBoundedText(text, productNameText(), kVstMaxProductStrLen);
    return true;
}

bool Vst2PluginAdapter::getVendorString(char* text) {
    copyBoundedText(text, kVendor, kVstMaxVendorStrLen);
    return true;
}

VstInt32 Vst2PluginAdapter::getVendorVersion() {
    const VersionInfo* info = VersionInfo::shared();
    return info != nullptr ? info->vendorVersion() : 0;
}

// Anything not listed is answered with -1, a plain no. The dispatcher gives that answer itself for
// a null text, which strcmp could not take. The MIDI line also steers resume, which asks here
// before it requests events.
VstInt32 Vst2PluginAdapter::canDo(char* text) {
    if (std::strcmp(text, "hasCockosViewAsConfig") == 0) return kViewAsConfig;
    if (std::strcmp(text, "receiveVstMidiEvent") == 0 || std::strcmp(text, "supportsViewDpiScaling") == 0)
        return 1;
    return -1;
}

VstPlugCategory Vst2PluginAdapter::getPlugCategory() {
    switch (plugin()->category()) {
    case kFilterCategory:
    case kDistortionCategory:
        return kPlugCategEffect;
    case kDelayCategory:
    case kReverbCategory:
        return kPlugCategRoomFx;
    case kDynamicsCategory:
        return kPlugCategMastering;
    case kAnalyserCategory:
        return kPlugCategAnalysis;
    default:
        // Reached for the categories not named above: a plug-in without audio input then counts as
        // a synth, but one with, say, the delay category is still reported as a room effect.
        return plugin()->inputKind == 0 ? kPlugCategSynth : kPlugCategUnknown;
    }
}

VstIntPtr Vst2PluginAdapter::vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) {
    // The editor's content scale; without an editor there is nothing to scale. The host hears 0 either way.
    if (lArg == kContentScaleIndex && lArg2 == kContentScaleValue) {
        // The cast gives null both without an editor and for one of another class, and the scale
        // is then dropped.
        if (auto* ownEditor = dynamic_cast<Vst2PluginEditor*>(editor))
            ownEditor->setContentScaleFactor(floatArg);
        return 0;
    }
    // For these queries the first argument is the question's number and the pointer receives the
    // answer. 0 means that nothing was written.
    if (lArg2 != kDravenlitQuery || ptrArg == nullptr) return 0;
    GenericPlugin& pluginCore = *plugin();
    switch (lArg) {
    case 0: {
        const VersionInfo* info = VersionInfo::shared();
        if (info == nullptr) return 0;
        copyBoundedText(static_cast<char*>(ptrArg), info->registryKey(), kRegistryKeyTextBytes);
        return 1;
    }
    case 1: {
        const float frequency = floatArg;
        float decibels = 0.0f;
        if (!pluginCore.frequencyResponse(0, &frequency, &decibels, 1)) return 0;
        // Turns decibels into a linear factor: 0 dB gives 1, 20 dB gives 10.
        writeFloat(ptrArg, static_cast<float>(std::exp(kNepersPerDecibel * static_cast<double>(decibels))));
        return 1;
    }
    case 2: {
        std::array<float, 3> values{};
        // This kind of query takes no frequency and fills three values at once, of which the
        // caller gets one.
        if (!pluginCore.frequencyResponse(2, nullptr, values.data(), 3)) return 0;
        // The value's number is opt cut to an integer; only 0, 1 and 2 name one (a non-number names none).
        if (std::isfinite(floatArg) && floatArg > -1.0f && floatArg < 3.0f)
            writeFloat(ptrArg, values[static_cast<std::size_t>(static_cast<int>(floatArg))]);
        // Also the answer when the number named no value; the caller's memory is then left
        // untouched.
        return 1;
    }
    case 3: {
        const float frequency = floatArg;
        float value = 0.0f;
        if (!pluginCore.frequencyResponse(1, &frequency, &value, 1)) return 0;
        // Written as it comes, without the conversion from decibels used in case 1.
        writeFloat(ptrArg, value);
        return 1;
    }
    default:
        return 0;
    }
}
