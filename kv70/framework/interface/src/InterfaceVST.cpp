/*
 * Connects the instrument to a VST 2 host. Calls from the host arrive through the dispatcher or
 * the process functions; each block gathers transport, clock events, host MIDI and queued
 * parameter changes into one event list before the instrument renders straight into the host's
 * buffers. The processing lock keeps rendering apart from rate changes, and the audio side only
 * tries it and gives silence when it is taken. A vendor channel beside the normal calls answers
 * queries and opens, sizes and closes an embedded view.
 */
#include "kv70/framework/interface/InterfaceVST.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "kv70/framework/interface/HostViewTable.h"
#include "kv70/framework/interface/IInstrument.h"
#include "kv70/framework/interface/SyncedClock.h"
#include "kv70/platform/Translation.h"

namespace Zh::Trel {

namespace {

// One maker serves all interfaces of the process and is not owned here. While it is null no view
// can be opened.
std::atomic<const EmbeddedViewMaker*> viewMaker{nullptr};

constexpr std::int32_t kOfflineLevel = kVstProcessLevelOffline;
// The vendor codes are shared by the get, query and set families, so one code can mean a question
// in one family and an action in another.
constexpr std::int32_t kVendorParameterText = 5;
constexpr std::int32_t kVendorView = 11;
constexpr std::int32_t kVendorViewSizes = 12;
constexpr std::int32_t kVendorViewSize = 13;

/** The speaker name of a channel's position in a bus of a layout code. */
const char* speakerName(std::uint32_t position, std::int32_t layout) {
    // The same position has different names in different layouts. Layout 5 runs L, R, Ls, Rs,
    // layout 6 runs L, R, C, Ls, Rs, and layout 7 has LFE at position 3. A position beyond 7 has
    // no name and gives null.
    switch (position) {
    case 0: return layout == 1 ? "C" : "L";
    case 1: return "R";
    case 2: return layout == 3 ? "Cs" : layout == 5 ? "Ls" : "C";
    case 3: return layout == 5 ? "Rs" : layout == 6 ? "Ls" : "LFE";
    case 4: return layout == 6 ? "Rs" : "Ls";
    case 5: return "Rs";
    case 6: return layout == 8 ? "Cs" : "Lc";
    case 7: return "Rc";
    default: return nullptr;
    }
}

// Layouts 1 and 2 have no case here because pinProperties deals with them before it asks.
VstInt32 arrangementFor(std::int32_t layout) {
    switch (layout) {
    case 3: return 6;
    case 4: return 7;
    case 5: return 11;
    case 6: return 14;
    case 7: return 15;
    case 8: return 18;
    case 9: return 22;
    default: return -2; // user defined
    }
}

/** UTF-8 of text cut to at most capacity - 1 bytes at a character boundary, and a zero. */
void copyUtf8(const std::string& text, char* destination, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::size_t n = std::min(text.size(), capacity - 1);
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the start of one.
    // A text of the bytes 6E C3 A9 with capacity 3 is first cut at 2, which lies inside the second
    // character, then at 1, leaving only the first letter.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

float toFloat(double value) {
    // NaN is passed on ahead of the clamp, which cannot order it. Other values are limited first,
    // since converting a double beyond the range of float is undefined; 1e300 becomes FLT_MAX.
    if (std::isnan(value)) return static_cast<float>(value);
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

} // namespace

void setEmbeddedViewMaker(const EmbeddedViewMaker* maker) {
    viewMaker.store(maker, std::memory_order_release);
}

// Negative channel counts are taken as 0. The scratch pointers start as null and get their memory
// in setBlockSize; the clock made here is owned by this class and deleted in its destructor.
InterfaceVST::InterfaceVST(audioMasterCallback hostCallback, VstInt32 programCount, VstInt32 parameterCount,
                           VstInt32 inputCount, VstInt32 outputCount)
    : AudioEffectX(hostCallback, programCount, parameterCount),
      InterfaceBase(static_cast<std::uint32_t>(std::max(inputCount, 0)),
                    static_cast<std::uint32_t>(std::max(outputCount, 0))),
      host(hostCallback) {
    setNumInputs(static_cast<VstInt32>(inputChannelCount()));
    setNumOutputs(static_cast<VstInt32>(outputChannelCount()));
    scratch.assign(outputChannelCount(), nullptr);
    pieceInputs.assign(inputChannelCount(), nullptr);
    pieceOutputs.assign(outputChannelCount(), nullptr);
    setClock(new SyncedClock(this, 120.0f));
}

InterfaceVST::~InterfaceVST() {
    // The view goes first, while the interface it was opened on is still whole.
    if (embeddedView != nullptr) {
        if (const EmbeddedViewMaker* maker = viewMaker.load(std::memory_order_acquire)) maker->close(embeddedView);
        embeddedView = nullptr;
    }
    delete clock();
    setClock(nullptr);
    freeScratch();
}

// The host calls through a C interface that no exception may cross, so anything thrown by a
// handler below ends here as the answer 0.
VstIntPtr InterfaceVST::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    try {
        return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void InterfaceVST::updateInitialDelay() {
    setInitialDelay(instrument() != nullptr ? instrument()->latency() : 0);
}

void InterfaceVST::suspend() {
    processingStarted.store(false, std::memory_order_release);
    if (instrument() != nullptr) instrument()->suspend();
    reportDroppedEvents();
}

void InterfaceVST::resume() {
    // The delay is set before processing is marked as started, so the host can read the current
    // latency from the first block on.
    updateInitialDelay();
    processingStarted.store(true, std::memory_order_release);
    callHost(audioMasterWantMidi, 0, 1);
    reportDroppedEvents();
}

void InterfaceVST::setSampleRate(float rate) {
    AudioEffectX::setSampleRate(rate);
    // A rate below 1 Hz (or none at all) is 0: the interface stays inactive.
    const std::uint32_t hz = rate >= 1.0f && rate < 4294967040.0f ? static_cast<std::uint32_t>(rate) : 0;
    InterfaceBase::setSampleRate(hz);
    updateInitialDelay();
}

void InterfaceVST::setBlockSize(VstInt32 frames) {
    AudioEffectX::setBlockSize(frames);
    // The scratch buffers only grow; a smaller block size keeps the longer ones.
    if (frames <= scratchFrames) return;
    std::vector<float*> grown(scratch.size(), nullptr);
    for (float*& buffer : grown) {
        buffer = new (std::nothrow) float[static_cast<std::size_t>(frames)]();
        if (buffer == nullptr) {
            // A size the memory cannot hold is refused; the old buffers stay.
            for (float* made : grown)
                delete[] made;
            return;
        }
    }
    // Freeing resets scratchFrames to 0, so the new length has to be stored afterwards.
    freeScratch();
    scratch = grown;
    scratchFrames = frames;
    reportDroppedEvents();
}

void InterfaceVST::freeScratch() {
    for (float*& buffer : scratch) {
        delete[] buffer;
        buffer = nullptr;
    }
    scratchFrames = 0;
}

void InterfaceVST::silence(float** outputs, std::int32_t frames) {
    if (outputs == nullptr) return;
    for (std::uint32_t c = 0; c < outputChannelCount(); ++c)
        if (outputs[c] != nullptr) std::fill_n(outputs[c], frames, 0.0f);
}

// Deals the host's flat row of channel pointers out to the buses in order. With 3 host channels
// and two buses of two, the first bus gets channels 0 and 1 and the second only channel 2.
void InterfaceVST::attach(BusList* list, float** buffers, std::uint32_t channelCount, std::uint32_t frames) {
    if (list == nullptr) return;
    std::uint32_t first = 0;
    for (std::uint32_t b = 0; b < list->count(); ++b) {
        AudioBlock& block = list->block(b);
        const std::uint32_t layout = block.layoutCode();
        const std::uint32_t wanted = channelCountForLayout(layout);
        // A bus that reaches past the host's channels gets only those there are.
        const std::uint32_t given = first < channelCount ? std::min(wanted, channelCount - first) : 0;
        block.attach(given, frames, given > 0 ? buffers + first : nullptr, true);
        block.setLayoutCode(layout); // attaching forgets it
        // The step is the full width of the bus, not what it was given, so each bus keeps its
        // fixed place in the row.
        first += wanted;
    }
    list->frames = list->framesAgain = frames;
}

void InterfaceVST::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    processingStarted.store(true, std::memory_order_release);
    // setParameter compares against this thread to know when it must not let the pool grow.
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    if (frames <= 0) {
        pendingHostEvents = nullptr;
        return;
    }
    // The lock is tried, not awaited: the audio thread must not stand still behind a rate change.
    // An inactive interface does not touch the lock at all.
    if (!isActive() || !processingLock().tryLock()) {
        silence(outputs, frames);
        // The event list is the host's memory and is good for this block only, so the pointer is
        // dropped on each way out.
        pendingHostEvents = nullptr;
        return;
    }
    const VstInt32 level = getCurrentProcessLevel();
    // The instrument hears of offline rendering only when the state changes, not with every block.
    if (level == kOfflineLevel && offlineState == 0) {
        offlineState = 1;
        InterfaceBase::setOffline(true);
    } else if (level != kOfflineLevel && offlineState != 0) {
        offlineState = 0;
        InterfaceBase::setOffline(false);
    }
    takeHostEvents(frames);
    const auto n = static_cast<std::uint32_t>(frames);
    if (inputs != nullptr && inputChannelCount() > 0) attach(inputList(), inputs, inputChannelCount(), n);
    if (outputs != nullptr) attach(outputList(), outputs, outputChannelCount(), n);
    processBlock();
    // Channels marked as silent may still hold whatever the host left in its buffers, so they are
    // cleared after the instrument has run.
    if (BusList* list = outputList(); list != nullptr && outputs != nullptr) {
        for (std::uint32_t b = 0; b < list->count(); ++b) {
            AudioBlock& block = list->block(b);
            if (block.isAllSilent() || block.channelCount() == 0)
                block.clearFrames(0, n, true);
            else
                block.clearMarkedChannels();
        }
    }
    processingLock().unlock();
    pendingHostEvents = nullptr;
}

// Fills the event list of the block. The clock is updated from the host's transport before it
// generates its events; host MIDI and then the queued changes follow. Runs under the processing
// lock.
void InterfaceVST::takeHostEvents(std::int32_t frames) {
    TransportState state;
    state.owner = this;
    getTransport(state);
    EventList& list = blockEvents();
    clock()->update(state, frames);
    clock()->generateEvents(list, acceptFlags());
    VstEvents* hostEvents = pendingHostEvents;
    if ((acceptFlags() & kAcceptMidi) != 0 && hostEvents != nullptr) {
        for (VstInt32 i = 0; i < hostEvents->numEvents; ++i) {
            const VstEvent* event = hostEvents->events[i];
            if (event == nullptr || event->type != kVstMidiType) continue;
            // Every VstEvent of the ABI is as large as a VstMidiEvent, whatever its byteSize says.
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            // The data bytes are plain char, which may be signed; without the cast a status such
            // as 0x90 could be negative and slip past the comparison.
            const auto status = static_cast<std::uint8_t>(midi->midiData[0]);
            if (status >= 0xF0) continue;
            std::uint32_t detail = 0;
            const std::uint8_t kind = status & 0xF0;
            // Only note messages carry a detune. It is mapped from -64..63 to a fraction from 0 to
            // just below 1: a detune of 32 gives 96 / 128 = 0.75. No detune leaves the detail at
            // 0.
            if ((kind == 0x90 || kind == 0x80) && midi->detune != 0)
                detail = InstrumentEvent::bitsOf(static_cast<float>(midi->detune + 64) * 0.0078125f);
            // A delta outside the block would never be met by the instrument's walk through its frames.
            const std::int32_t at = std::clamp(midi->deltaFrames, 0, frames - 1);
            list.addMidi(static_cast<std::uint32_t>(at), midiPort(), status,
                         static_cast<std::uint8_t>(midi->midiData[1]), static_cast<std::uint8_t>(midi->midiData[2]),
                         detail);
        }
    }
    collectPendingEvents();
}

// The accumulating variant of the call: the instrument renders into the scratch buffers, and the
// result is added to what the outputs already hold.
void InterfaceVST::process(float** inputs, float** outputs, VstInt32 frames) {
    processingStarted.store(true, std::memory_order_release);
    if (scratchFrames == 0) {
        processReplacing(inputs, outputs, frames);
        return;
    }
    // A block longer than the largest size announced runs in pieces of the scratch length.
    for (VstInt32 done = 0; done < frames;) {
        // With a scratch length of 512, a block of 1000 frames runs as 512 and 488.
        const VstInt32 piece = std::min(frames - done, scratchFrames);
        for (std::uint32_t c = 0; c < inputChannelCount(); ++c)
            pieceInputs[c] = inputs != nullptr && inputs[c] != nullptr ? inputs[c] + done : nullptr;
        processReplacing(inputs != nullptr ? pieceInputs.data() : nullptr, scratch.data(), piece);
        if (outputs != nullptr) {
            for (std::uint32_t c = 0; c < outputChannelCount(); ++c) {
                float* out = outputs[c];
                if (out == nullptr) continue;
                const float* from = scratch[c];
                for (VstInt32 i = 0; i < piece; ++i)
                    out[done + i] += from[i];
            }
        }
        done += piece;
    }
}

// Before processing has started the value goes straight to the instrument. Afterwards it travels
// as an event, which collectPendingEvents picks up in the next block, so the instrument is not
// changed while it renders.
void InterfaceVST::setParameter(VstInt32 index, float value) {
    if ((acceptFlags() & kAcceptParameters) == 0) return;
    if (!processingStarted.load(std::memory_order_acquire)) {
        if (instrument() != nullptr) instrument()->setParameter(index, value, 0);
        return;
    }
    // A pool that cannot grow drops the change and counts it; nothing is thrown towards the host. On the audio
    // thread it never grows: the growth locks and allocates.
    const bool onAudioThread = audioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    InstrumentEvent* event = eventPool().allocate(InstrumentEvent::kParameter, !onAudioThread);
    if (event == nullptr) return;
    // The event is filled in completely before it is queued, because from then on the audio thread
    // may take it.
    event->index = index;
    event->setValue(value);
    queueEvent(*event);
}

VstInt32 InterfaceVST::processEvents(VstEvents* hostEvents) {
    // Only the pointer is kept; the events are read in the block that follows. Another call before
    // that block replaces the list.
    pendingHostEvents = hostEvents;
    return 1;
}

// Finds the bus that holds a flat channel index and describes the channel's place in it. With two
// buses of two channels, index 3 passes the first bus and is position 1 of the second.
bool InterfaceVST::pinProperties(bool isInput, VstInt32 index, VstPinProperties* properties) {
    const std::uint32_t channels = isInput ? inputChannelCount() : outputChannelCount();
    if (index < 0 || static_cast<std::uint32_t>(index) >= channels || instrument() == nullptr) return false;
    BusList& list = isInput ? instrument()->inputBuses() : instrument()->outputBuses();
    std::uint32_t first = 0;
    for (std::uint32_t b = 0; b < list.count(); ++b) {
        const std::uint32_t busChannels = channelCountForLayout(list.block(b).layoutCode());
        const auto channel = static_cast<std::uint32_t>(index);
        if (channel >= first + busChannels) {
            first += busChannels;
            continue;
        }
        const std::uint32_t position = channel - first;
        BusInfo info;
        info.nameLength = kPinNameLength;
        if (isInput)
            instrument()->getInputBusInfo(static_cast<std::int32_t>(b), info);
        else
            instrument()->getOutputBusInfo(static_cast<std::int32_t>(b), info);
        std::string label = Zbl::String::toUtf8(Zbl::StringRef(info.name));
        // Mono buses and the first channel of an output bus carry the bus name alone. A stereo
        // output bus named Main gives Main and Main R, an input bus of that name Main L and Main
        // R.
        if (info.layoutCode != 1 && (isInput || position != 0)) {
            const char* speaker = speakerName(position, info.layoutCode);
            label += ' ';
            label += speaker != nullptr ? std::string(speaker)
                                        : Zbl::String::toUtf8(Zbl::StringRef(Zbl::Translator::library().translate("?")));
        }
        copyUtf8(label, properties->label, 64);
        properties->flags = kVstPinIsActive;
        if (info.layoutCode == 2) {
            properties->flags |= kVstPinIsStereo;
        } else if (info.layoutCode != 1) {
            properties->flags |= kVstPinUseSpeaker;
            properties->arrangementType = arrangementFor(info.layoutCode);
        }
        return true;
    }
    return false;
}

bool InterfaceVST::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    return pinProperties(true, index, properties);
}

bool InterfaceVST::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    return pinProperties(false, index, properties);
}

// The answers follow the VST convention: 1 for yes, -1 for a definite no, and 0 for not known.
VstInt32 InterfaceVST::canDo(char* text) {
    if (text == nullptr) return 0;
    static constexpr const char* kCan[] = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                           "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                           "conformsToWindowRules"};
    for (const char* can : kCan)
        if (std::strcmp(text, can) == 0) return 1;
    if (std::strcmp(text, "offline") == 0 || std::strcmp(text, "noRealTime") == 0) return -1;
    return 0;
}

bool InterfaceVST::isProcessing() {
    return processingStarted.load(std::memory_order_acquire) && isActive();
}

bool InterfaceVST::init() {
    if (!InterfaceBase::init()) return false;
    // The latency is asked for only now, after the instrument has been initialised.
    updateInitialDelay();
    return true;
}

void InterfaceVST::exit() {
    // The base class goes first, as it switches processing off and ends the instrument before the
    // buffers are freed.
    InterfaceBase::exit();
    freeScratch();
    reportDroppedEvents();
}

bool InterfaceVST::sendMidiToHost(const InstrumentEvent& event) {
    // The message and its list live on the stack, so the host can use them only during the call.
    VstMidiEvent midi{};
    midi.type = kVstMidiType;
    midi.byteSize = 24;
    midi.deltaFrames = static_cast<VstInt32>(std::min<std::uint32_t>(event.frame, static_cast<std::uint32_t>(scratchFrames)));
    for (std::uint32_t i = 0; i < 4; ++i)
        midi.midiData[i] = static_cast<char>(event.midiByte(i));
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&midi);
    return sendVstEventsToHost(&list);
}

void InterfaceVST::beginEdit(std::int32_t index, std::int32_t immediate) {
    if (immediate == 1) AudioEffectX::beginEdit(index);
}

void InterfaceVST::automate(std::int32_t index, float value, std::int32_t immediate) {
    // The host is told directly; setParameterAutomated would also call setParameter and send the
    // change back to the instrument.
    if (immediate == 1) callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void InterfaceVST::endEdit(std::int32_t index, std::int32_t immediate) {
    if (immediate == 1) AudioEffectX::endEdit(index);
}

void InterfaceVST::programsChanged() {
    updateDisplay();
}

void InterfaceVST::parametersChanged(std::int32_t) {
    updateDisplay();
}

void InterfaceVST::refreshDisplay() {
    updateDisplay();
}

void InterfaceVST::refreshDisplayRange(std::int32_t, std::int32_t) {
    updateDisplay();
}

void InterfaceVST::latencyChanged() {
    // The new delay must be in place before the host is told to read the settings again.
    updateInitialDelay();
    ioChanged();
}

bool InterfaceVST::vendorCallbacksAvailable() {
    // A negative value means the host has not been asked yet. Its answer is kept as 0 or 1, and
    // both an unknown and a no count as 0.
    if (vendorCallbacks < 0) vendorCallbacks = canHostDo(kVendorCallbacksQuery) > 0 ? 1 : 0;
    return vendorCallbacks == 1;
}

bool InterfaceVST::vendorCall(std::int32_t code, void* pointer, std::intptr_t value) {
    if (!vendorCallbacksAvailable()) return false;
    return callHost(audioMasterVendorSpecific, code | kVendorCallIndex, value, pointer, 0.0f) == 1;
}

// Fields the host does not mark as valid fall back to position 0 and tempo 120, or keep what the
// caller's state began with. Without any time info the whole state stays as it was.
void InterfaceVST::getTransport(TransportState& state) {
    const VstTimeInfo* info = getTimeInfo(kTimeInfoFilter);
    if (info == nullptr) return;
    const VstInt32 flags = info->flags;
    state.position = MusicalPosition::fromQuarters((flags & kVstPpqPosValid) != 0 ? info->ppqPos : 0.0);
    state.tempo = (flags & kVstTempoValid) != 0 ? toFloat(info->tempo) : 120.0f;
    if ((flags & kVstBarsValid) != 0) {
        state.barStart = MusicalPosition::fromQuarters(info->barStartPos);
        state.flags |= TransportState::kBarStartValid;
    }
    if ((flags & kVstCyclePosValid) != 0) {
        state.cycleStart = MusicalPosition::fromQuarters(info->cycleStartPos);
        state.cycleEnd = MusicalPosition::fromQuarters(info->cycleEndPos);
        state.flags |= TransportState::kCycleValid;
    }
    // These two bits are copied straight over, which works only while kPlaying and kCycleActive
    // have the same values as the host's flags.
    state.flags |= static_cast<std::uint32_t>(flags) & (TransportState::kPlaying | TransportState::kCycleActive);
    if ((flags & kVstTimeSigValid) != 0) {
        state.numerator = info->timeSigNumerator;
        state.denominator = info->timeSigDenominator;
        state.flags |= TransportState::kTimeSignatureValid;
    }
}

VstIntPtr InterfaceVST::vendorSpecific(VstInt32 index, VstIntPtr value, void* pointer, float /*opt*/) {
    // The upper 16 bits choose the family and the lower 16 the code: 0x0002000B is family 2, code
    // 11. The cast to unsigned keeps a negative index from filling the upper bits on the shift.
    const std::uint32_t family = static_cast<std::uint32_t>(index) >> 16;
    const std::int32_t code = index & 0xFFFF;
    switch (family) {
    case kFamilyGet: return vendorGet(code, pointer) ? 1 : 0;
    case kFamilyQuery: {
        std::int32_t answer = 0;
        bool flag = false;
        if (!queryVendorValue(code, answer, flag)) return 0;
        if (pointer != nullptr) {
            // The answer takes 5 bytes, four for the value and one for the flag, and memcpy asks
            // no alignment of the host's pointer. With a null pointer the host only learns whether
            // the code is known.
            std::memcpy(pointer, &answer, sizeof answer);
            static_cast<unsigned char*>(pointer)[sizeof answer] = flag ? 1 : 0;
        }
        return 1;
    }
    case kFamilySet: return vendorSet(code, pointer, value) ? 1 : 0;
    default: return 0;
    }
}

bool InterfaceVST::queryVendorValue(std::int32_t code, std::int32_t& value, bool& flag) {
    switch (code) {
    case kVendorView: value = 116; flag = true; return true;
    // For the view size, 4 is also the byte count that vendorSet demands and copies.
    case kVendorViewSizes: value = 4; flag = false; return true;
    case kVendorViewSize: value = 4; flag = true; return true;
    default: return InterfaceBase::queryVendorValue(code, value, flag);
    }
}

bool InterfaceVST::vendorGet(std::int32_t code, void* data) {
    switch (code) {
    case 0: return true;
    case kVendorParameterText: {
        if (data == nullptr || instrument() == nullptr) return false;
        VendorParameterText request;
        // The request is copied out of the host's memory, but its buffer pointer still leads back
        // there, and that is where the text is written.
        std::memcpy(&request, data, sizeof request);
        if (request.capacity <= 0 || request.buffer == nullptr) return false;
        Zbl::String text;
        if (!instrument()->getParameterText(request.index, request.value, text)) return false;
        copyUtf8(Zbl::String::toUtf8(Zbl::StringRef(text)), request.buffer, static_cast<std::size_t>(request.capacity));
        return true;
    }
    case kVendorView: return embeddedView != nullptr;
    case kVendorViewSizes:
        if (data == nullptr) return false;
        std::memcpy(data, &supportedViewSizes, sizeof supportedViewSizes);
        return true;
    // Needs an open view as well as a maker, since the size is kept by the maker's view and not
    // here.
    case kVendorViewSize: {
        const EmbeddedViewMaker* maker = viewMaker.load(std::memory_order_acquire);
        if (data == nullptr || embeddedView == nullptr || maker == nullptr) return false;
        const std::uint32_t size = maker->sizeCode(embeddedView);
        std::memcpy(data, &size, sizeof size);
        return true;
    }
    default:
        // Code 1, the publisher's authenticity challenge, is not built: its transform is not ours to invent.
        return false;
    }
}

bool InterfaceVST::vendorSet(std::int32_t code, void* data, std::intptr_t value) {
    const EmbeddedViewMaker* maker = viewMaker.load(std::memory_order_acquire);
    if (code == kVendorView && data != nullptr) {
        // The version and the view mode are checked before anything else behind the host's pointer is read.
        if (value != 112 && value < 116) return false;
        // The table's words are pointer-sized: the mode is read where the controller's entries are written.
        const std::int32_t mode = HostWordBlock(data).int32(ViewTable::kViewMode);
        // The modes allowed depend on the version: 112 takes 0 or 1, 116 takes 0 or 2, and
        // anything above takes every mode but 1 and 2.
        const bool modeFits = value == 112   ? (mode == 0 || mode == 1)
                              : value == 116 ? (mode == 0 || mode == 2)
                                             : (mode != 1 && mode != 2);
        // One view can be open at a time; a second request is refused until the first is closed.
        if (!modeFits || embeddedView != nullptr || maker == nullptr) return false;
        embeddedView = maker->open(*this, data);
        return embeddedView != nullptr;
    }
    // A request with data has already returned above, so closing means a null pointer together
    // with the value 0.
    if (code == kVendorView && value == 0) {
        if (embeddedView == nullptr || maker == nullptr) return false;
        maker->close(embeddedView);
        embeddedView = nullptr;
        return true;
    }
    if (code == kVendorViewSize && data != nullptr && value == 4) {
        std::uint32_t size = 0;
        std::memcpy(&size, data, sizeof size);
        // Each bit of the size must be among the supported ones. With 0110 supported, 0010 passes,
        // while 1010 is refused for its top bit.
        if ((size & ~supportedViewSizes) != 0 || embeddedView == nullptr || maker == nullptr) return false;
        maker->setSize(embeddedView, size);
        // The view is asked for its size afterwards, so the host hears yes only if the new size
        // was really taken.
        return maker->sizeCode(embeddedView) == size;
    }
    return false;
}

} // namespace Zh::Trel
