// The dispatcher service: every request of the proxy, served on the main thread against the real plug-in,
// with its results written back into the block and the shared buffers.
#include "bridge/host/HostSession.h"

#include "bridge/host/src/Diagnostics.h"
#include "bridge/host/src/EditorWindows.h"
#include "bridge/host/src/RequestThreads.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/SystemUtilities.h"
#include "platform/system/MessageBox.h"
#include "platform/system/Priority.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace bridge {

namespace {

// Caption of the message boxes the speaker arrangement and set-chunk requests show; getChunk's box
// carries the one below.
constexpr const char* kHostCaption = "kestrun";
constexpr const char* kBridgeCaption = "Corvala 1.74";

// openEffect compares the plug-in's uniqueID with this and leaves out effOpen on a match.
constexpr VstInt32 kUniqueIdEmux = fourCharId('E', 'M', 'U', 'X');

/** The largest chunk that crosses in either direction; the proxy never sends more. */
constexpr std::int32_t kMaxChunkBytes = 256 * 1024 * 1024;
/** The most channels a speaker arrangement may claim; the proxy refuses more. */
constexpr std::int32_t kMaxArrangementChannels = 256;
// Step from one speaker to the next, used to size and copy the speaker part of a record.
constexpr std::uint32_t kSpeakerBytes = sizeof(VstSpeakerProperties);
// The bytes in front of the first speaker. Speaker copies on both sides start at this offset, in
// the block as in the named buffers.
constexpr std::uint32_t kArrangementHeaderBytes = offsetof(VstSpeakerArrangement, speakers);
constexpr std::uint32_t kArrangementRecordBytes = sizeof(VstSpeakerArrangement);
// Whole areas are read and written through bare pointers without a length, so a local record must
// be exactly as large as the block's area.
static_assert(kArrangementRecordBytes == block::kInputArrangement.size);

/** A text area far larger than any the interface lets a plug-in write. */
constexpr std::size_t kTextScratchBytes = 512;
// canDoRequest cuts the question to one byte less, which leaves room for the terminating zero.
constexpr std::size_t kCanDoScratchBytes = 256;

/** The editor rectangle of a plug-in that gives none: the session's, and the one the block carries. */
constexpr ERect kDefaultSessionRect{0, 0, 600, 600};
// The order is top, left, bottom, right, as in writeRect: this one is 600 wide and 800 high, the
// session's is 600 by 600.
constexpr ERect kDefaultBlockRect{0, 0, 800, 600};

// In a 64-bit build the upper half of the answer is dropped: 0x100000002 arrives in the block as
// 2. A size that matters has to be checked before it comes through here, as getChunk does.
std::int32_t toInt32(VstIntPtr answer) {
    // The block's integer fields are 32 bits wide in every build.
    return static_cast<std::int32_t>(answer);
}

// The record already contains the inline speakers, and the counted ones are added on top, so the
// result is larger than the header and speakers need. The count must not be negative, as it is
// cast to unsigned; both callers check it first.
std::uint32_t arrangementBytes(std::int32_t channels) {
    return kArrangementRecordBytes + static_cast<std::uint32_t>(channels) * kSpeakerBytes;
}

// The type is the first integer of an arrangement area, so its field starts at the area's own
// offset.
block::Int32Field arrangementType(block::BytesField area) {
    return block::Int32Field{area.offset};
}

// The count follows the four bytes of the type. This offset has to agree with numChannels in
// VstSpeakerArrangement, which writeArrangementHead uses for the same value.
block::Int32Field arrangementChannels(block::BytesField area) {
    return block::Int32Field{area.offset + 4};
}

/** Type and channel count at the head of an arrangement record, in its layout order. */
void writeArrangementHead(std::byte* record, std::int32_t type, std::int32_t channels) {
    // Copied as bytes because the target is plain byte storage, a vector or a mapped buffer, and
    // not a VstSpeakerArrangement object.
    std::memcpy(record + offsetof(VstSpeakerArrangement, type), &type, sizeof type);
    std::memcpy(record + offsetof(VstSpeakerArrangement, numChannels), &channels, sizeof channels);
}

// The element numbers are the field's layout: 0 top, 1 left, 2 bottom, 3 right.
void writeRect(SharedPluginBlock& b, const ERect& rect) {
    b.setElement(block::kEditorRect, 0, rect.top);
    b.setElement(block::kEditorRect, 1, rect.left);
    b.setElement(block::kEditorRect, 2, rect.bottom);
    b.setElement(block::kEditorRect, 3, rect.right);
}

// Stops at the first zero or at the capacity, so a name that fills its array without a terminator
// is not read past the end.
std::string fixedText(const char* text, std::size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

} // namespace

// Serves the request that stands in the block. Nothing is returned: results go into the block's
// fields, and an early return leaves them as they were. Without a request number the check against
// the block is skipped.
void HostSession::dispatch(std::optional<std::int32_t> requestId) {
    try {
        if (!sharedBlock) return;
        SharedPluginBlock& b = *sharedBlock;
        // A request the proxy gave up on may reach the main thread only after the proxy has written its
        // next one: that one is PluginOp's to serve, under its own number, and never twice.
        if (requestId && b.get(block::kDispatcherRequestId) != *requestId) return;
        const std::int32_t opcode = b.get(block::kDispatcherOpcode);
        // effClose frees the plug-in: the audio thread ends first, before this request takes the plug-in
        // lock that a cycle may be waiting for.
        if (opcode == effClose) isAudioStoppedForClose = stopAudioThread();
        // Taken under the same flag as in runAudioCycle, so with the flag set a request and an
        // audio cycle never run in the plug-in together. The guard gives the lock back on every
        // way out, exceptions included.
        std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
        if (b.get(block::kIpcThreadSafety) != 0) guard.lock();
        // Written before the plug-in is called, so the field already names a request that is still
        // running or has failed.
        b.set(block::kLastDispatcherOpcode, opcode);
        AEffect* effect = effectRecord.load();
        // After a completed effClose the record is null, and later requests end here.
        if (effect == nullptr || effect->dispatcher == nullptr) return;
        serveOpcode(*effect, opcode);
    } catch (...) {
        // The proxy still gets its answer; the fields hold what was written before the failure.
        printDiagnostic("\nkestrun: dispatcher request " +
                        std::to_string(sharedBlock->get(block::kDispatcherOpcode)) + " of " +
                        commandLineText + " failed\n");
    }
}

// The idle call outside the request path: it takes the plug-in lock as dispatch does, but leaves
// the last opcode and the result fields alone.
void HostSession::editIdle() {
    try {
        if (!sharedBlock || effectRecord.load() == nullptr) return;
        std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
        if (sharedBlock->get(block::kIpcThreadSafety) != 0) guard.lock();
        callPlugin(effEditIdle);
    } catch (...) {
        printDiagnostic("\nkestrun: effEditIdle failed\n");
    }
}

// Like editIdle, but the answer is kept, in the same field that an effIdle request fills.
void HostSession::idle() {
    try {
        if (!sharedBlock || effectRecord.load() == nullptr) return;
        std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
        if (sharedBlock->get(block::kIpcThreadSafety) != 0) guard.lock();
        sharedBlock->set(block::kIdleResult, toInt32(callPlugin(effIdle)));
    } catch (...) {
        printDiagnostic("\nkestrun: effIdle failed\n");
    }
}

// Loads the record anew for each call, because closeEffect sets it to null; the answer is then 0
// and the memory behind ptr stays untouched. It takes no lock itself: dispatch, editIdle and idle
// take pluginLock beforehand when the block asks for it.
VstIntPtr HostSession::callPlugin(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    AEffect* effect = effectRecord.load();
    if (effect == nullptr || effect->dispatcher == nullptr) return 0;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Lets the plug-in write into a local scratch area and copies the text into the field afterwards.
// With cleared priming, a plug-in that writes nothing leaves the field empty; with kept priming,
// the text that stood there goes in first and comes back unchanged.
VstIntPtr HostSession::callWithText(VstInt32 opcode, VstInt32 index, VstIntPtr value, block::TextField field,
                                    TextPriming priming, float opt) {
    SharedPluginBlock& b = *sharedBlock;
    std::array<char, kTextScratchBytes> scratch{};
    // The cleared case needs no branch, as the scratch starts out zeroed.
    if (priming == TextPriming::kept) {
        const std::string standing = b.text(field);
        // This copy has no bound of its own, so a field used with kept priming must hold less text
        // than the scratch has bytes.
        std::memcpy(scratch.data(), standing.data(), standing.size());
    }
    const VstIntPtr answer = callPlugin(opcode, index, value, scratch.data(), opt);
    // A plug-in that writes more than the field holds never writes into the block's next field.
    b.setText(field, fixedText(scratch.data(), scratch.size() - 1));
    // The raw answer goes back, since its meaning differs: some callers drop it, some make it a
    // yes or no, and shellGetNextPlugin takes it as an id.
    return answer;
}

// Any non-zero answer becomes 1, a negative one too, so this suits only requests whose answer is a
// plain yes or no.
void HostSession::setYesNo(VstIntPtr answer) {
    sharedBlock->set(block::kDispatcherBoolResult, answer != 0 ? 1 : 0);
}

// Maps each opcode to its plug-in call and to the block field its result belongs in, which is not
// the same for all: the bool result, the dispatcher result, the dispatcher value or a field of the
// request's own. A new case must use the field the proxy reads for that opcode.
void HostSession::serveOpcode(AEffect& effect, std::int32_t opcode) {
    SharedPluginBlock& b = *sharedBlock;
    // Index and value are read before the switch because kDispatcherValue also carries results:
    // several cases overwrite it with the plug-in's answer.
    const std::int32_t index = b.get(block::kDispatcherIndex);
    const std::int32_t value = b.get(block::kDispatcherValue);
    switch (opcode) {
    case effOpen:
        openEffect();
        return;
    case effClose:
        closeEffect();
        return;
    case effSetProgram:
        callPlugin(effSetProgram, index, value);
        return;
    case effGetProgram:
        b.set(block::kDispatcherResult, toInt32(callPlugin(effGetProgram)));
        return;
    case effSetProgramName:
        // Here the field is input, the new program name. Cleared priming would hand the plug-in an
        // empty one.
        callWithText(effSetProgramName, 0, 0, block::kGeneralText, TextPriming::kept);
        return;
    case effGetProgramName:
        // Cleared, so a plug-in that writes nothing does not pass off the name of an earlier
        // request as its answer.
        setYesNo(callWithText(effGetProgramName, 0, 0, block::kProgramName, TextPriming::cleared));
        return;
    case effGetParamLabel:
        callWithText(effGetParamLabel, index, 0, block::kParameterLabel, TextPriming::cleared);
        return;
    case effGetParamDisplay:
        callWithText(effGetParamDisplay, index, 0, block::kParameterDisplay, TextPriming::cleared);
        return;
    case effGetParamName:
        // Not cleared: a plug-in that writes no name leaves the text that stands there.
        callWithText(effGetParamName, index, 0, block::kParameterName, TextPriming::kept);
        return;
    case effSetSampleRate:
        // The rate travels in the float argument; the block size below travels in value.
        callPlugin(effSetSampleRate, 0, 0, nullptr, b.get(block::kSampleRate));
        return;
    case effSetBlockSize:
        callPlugin(effSetBlockSize, 0, b.get(block::kMaxBlockSize));
        return;
    case effMainsChanged:
        mainsChanged();
        return;
    case effEditGetRect:
        getEditorRect();
        return;
    case effEditOpen:
        openEditor();
        return;
    case effEditClose:
        closeEditor();
        return;
    case effEditIdle:
        callPlugin(effEditIdle);
        return;
    case effGetChunk:
        getChunk();
        return;
    case effSetChunk:
        setChunk();
        return;
    case effGetNumProgramCategories:
        b.set(block::kDispatcherValue, toInt32(callPlugin(effGetNumProgramCategories)));
        return;
    case effGetProgramNameIndexed:
        setYesNo(callWithText(effGetProgramNameIndexed, index, value, block::kProgramNameIndexed,
                              TextPriming::cleared));
        return;
    case effGetInputProperties:
    case effGetOutputProperties:
        getPinProperties(opcode);
        return;
    case effGetPlugCategory:
        b.set(block::kPluginCategory, toInt32(callPlugin(effGetPlugCategory)));
        return;
    case effSetSpeakerArrangement:
        setSpeakerArrangement();
        return;
    case effSetBypass:
        // The same number is passed as index and as value, so a plug-in finds it in either
        // argument.
        setYesNo(callPlugin(effSetBypass, value, value));
        return;
    case effGetEffectName:
        getEffectName();
        return;
    case effGetVendorString:
        getVendorString();
        return;
    case effGetProductString:
        getProductString();
        return;
    case effGetVendorVersion:
        b.set(block::kPluginVendorVersion, toInt32(callPlugin(effGetVendorVersion)));
        return;
    case effCanDo:
        canDoRequest();
        return;
    case effGetTailSize:
        b.set(block::kDispatcherValue, toInt32(callPlugin(effGetTailSize)));
        return;
    case effIdle:
        b.set(block::kIdleResult, toInt32(callPlugin(effIdle)));
        return;
    case effGetParameterProperties: {
        // Starts zeroed, and the whole record is written back even when the answer is no; the
        // block then holds what the plug-in left in it.
        VstParameterProperties properties{};
        setYesNo(callPlugin(effGetParameterProperties, index, 0, &properties));
        b.write(block::kParameterProperties, &properties);
        return;
    }
    case effKeysRequired:
        setYesNo(callPlugin(effKeysRequired));
        return;
    case effGetVstVersion:
        b.set(block::kDispatcherResult, toInt32(callPlugin(effGetVstVersion)));
        return;
    case effEditKeyDown:
    case effEditKeyUp:
        editKey(opcode);
        return;
    case effSetEditKnobMode:
        setYesNo(callPlugin(effSetEditKnobMode, index, value));
        return;
    case effGetMidiProgramName: {
        MidiProgramName name{};
        // The record goes in both directions: what the proxy put there reaches the plug-in, and
        // the filled record replaces it. effGetCurrentMidiProgram below starts from zeros instead.
        b.read(block::kMidiProgramName, &name);
        b.set(block::kDispatcherValue, toInt32(callPlugin(effGetMidiProgramName, index, index, &name)));
        b.write(block::kMidiProgramName, &name);
        return;
    }
    case effGetCurrentMidiProgram: {
        MidiProgramName name{};
        b.set(block::kDispatcherValue, toInt32(callPlugin(effGetCurrentMidiProgram, index, 0, &name)));
        b.write(block::kMidiProgramName, &name);
        return;
    }
    case effGetMidiProgramCategory: {
        MidiProgramCategory category{};
        b.set(block::kDispatcherValue, toInt32(callPlugin(effGetMidiProgramCategory, index, 0, &category)));
        // The category crosses field by field, not as one record, whatever the answer was. A
        // plug-in that fills nothing leaves zeros and an empty name here.
        b.set(block::kMidiCategoryFlags, category.flags);
        b.setText(block::kMidiCategoryName, fixedText(category.name, sizeof category.name));
        b.set(block::kMidiCategoryParent, category.parentCategoryIndex);
        b.set(block::kMidiCategoryIndex, category.thisCategoryIndex);
        return;
    }
    case effHasMidiProgramsChanged:
        setYesNo(callPlugin(effHasMidiProgramsChanged, index));
        return;
    case effGetMidiKeyName:
        getMidiKeyName();
        return;
    case effBeginSetProgram:
    case effEndSetProgram:
        setYesNo(callPlugin(opcode));
        return;
    case effGetSpeakerArrangement:
        getSpeakerArrangement();
        return;
    case effShellGetNextPlugin:
        shellGetNextPlugin();
        return;
    case effStartProcess:
        startProcess();
        return;
    case effStopProcess:
        callPlugin(effStopProcess);
        return;
    case effSetPanLaw:
        // The law itself is the float argument; its type goes into both index and value.
        setYesNo(callPlugin(effSetPanLaw, index, index, nullptr, b.get(block::kPanLaw)));
        return;
    case effBeginLoadBank:
    case effBeginLoadProgram:
        beginLoad(opcode);
        return;
    case effSetProcessPrecision: {
        // The precision has a field of its own; the request's index and value are not used.
        const std::int32_t precision = b.get(block::kProcessPrecision);
        setYesNo(callPlugin(effSetProcessPrecision, precision, precision));
        return;
    }
    case effGetNumMidiInputChannels:
    case effGetNumMidiOutputChannels:
        b.set(block::kDispatcherValue, toInt32(callPlugin(opcode)));
        return;
    default:
        // Not served: no plug-in call, and the block keeps what it holds.
        static_cast<void>(effect);
        return;
    }
}

// The order matters: effOpen comes before the audio thread starts, the priorities need that thread
// to exist, and the record is published after the open, when the plug-in may have changed its
// counts.
void HostSession::openEffect() {
    const AEffect* effect = effectRecord.load();
    if (effect == nullptr) return;
    // For this one id the open call is left out, while the rest of the sequence still runs.
    if (effect->uniqueID != kUniqueIdEmux) callPlugin(effOpen);
    startAudioThread();
    applyPriorities();
    publishEffectRecord();
    sharedBlock->set(block::kVstVersionCache, toInt32(callPlugin(effGetVstVersion)));
}

void HostSession::applyPriorities() {
    // Best effort: a raise that the system refuses an unprivileged process leaves the priority as it was.
    platform::setProcessPriority(kestrunPriorityClass(sharedBlock->get(block::kKestrunPriority)));
    // A thread the session does not have is passed over. The audio thread is raised because the
    // proxy waits for its answer in each block.
    if (audioThread) audioThread->setPriority(platform::ThreadPriority::timeCritical);
    if (parameterThread) parameterThread->setPriority(platform::ThreadPriority::timeCritical);
    if (hostWatch) hostWatch->setPriority(platform::ThreadPriority::lowest);
}

// Relies on dispatch, which stops the audio thread before it takes the plug-in lock and leaves the
// outcome in isAudioStoppedForClose.
void HostSession::closeEffect() {
    // Set before the workers are woken, so a worker that wakes up finds the flag already standing.
    stopHeartbeat.store(true);
    wakeWorkers();
    // No audio cycle may run in the plug-in when it frees itself, and nothing may call it afterwards.
    if (!isAudioStoppedForClose) {
        printDiagnostic("\nkestrun: the audio thread of " + commandLineText +
                        " does not end; the plug-in stays open\n");
        // effectRecord keeps its value on this path, so the running cycle still has a live plug-in
        // and later requests are still served.
        return;
    }
    // Held over both the close and the store: a thread that takes this lock finds either an open
    // plug-in or a null record, never one that has been freed.
    std::unique_lock life(effectLifeLock);
    callPlugin(effClose);
    effectRecord.store(nullptr);
}

// When switching on, block size and sample rate go first, then the switch itself, then the counts
// are read again, and at last the buffers are mapped for those counts.
void HostSession::mainsChanged() {
    SharedPluginBlock& b = *sharedBlock;
    const std::int32_t value = b.get(block::kDispatcherValue);
    // Exactly 1 sends the sizes, while further down any value but 0 maps the buffers.
    if (value == 1) {
        const std::int32_t frames = b.get(block::kMaxBlockSize);
        // The frame count is passed as index and as value, the sample rate as the float argument.
        callPlugin(effSetBlockSizeAndSampleRate, frames, frames, nullptr, b.get(block::kSampleRate));
    }
    callPlugin(effMainsChanged, 0, value);
    // The plug-in may change its channel counts during the call. The block has to show the new
    // ones, as the buffers mapped next are made for them.
    if (const AEffect* effect = effectRecord.load()) refreshEffectCounts(*effect);
    // A side is re-created only when channels times frames changed. Two channels of 512 frames are
    // 1024 samples: asking again maps nothing, while going to 1024 frames gives 2048 and new
    // buffers under new names.
    if (value != 0) mapAudioBuffers();
}

// Counts and buffers are brought up to date after the call, as in mainsChanged, since a plug-in
// may settle its channels only when processing starts.
void HostSession::startProcess() {
    callPlugin(effStartProcess);
    if (const AEffect* effect = effectRecord.load()) refreshEffectCounts(*effect);
    mapAudioBuffers();
}

// Copies the plug-in's current counts into the block and writes only those that differ. The audio
// loop updates the initial delay field as well.
void HostSession::refreshEffectCounts(const AEffect& record) {
    SharedPluginBlock& b = *sharedBlock;
    const auto update = [&](block::Int32Field field, std::int32_t v) {
        if (b.get(field) != v) b.set(field, v);
    };
    update(block::kEffectInputs, record.numInputs);
    update(block::kEffectOutputs, record.numOutputs);
    update(block::kEffectInitialDelay, record.initialDelay);
    update(block::kEffectParameters, record.numParams);
    update(block::kEffectPrograms, record.numPrograms);
}

// Fills two places, the session's editorRect and the block's rectangle. They are equal except when
// a plug-in with an editor gives no rectangle: then each gets its own default.
void HostSession::getEditorRect() {
    // A plug-in without an editor has the strip alone, so that its settings stay within reach.
    if (!pluginHasEditor()) {
        // Zero height and the width of the strip: top, left and bottom are 0, right is the width.
        editorRect = ERect{0, 0, 0, static_cast<VstInt16>(editor::kStripOnlyWidth)};
        writeRect(*sharedBlock, editorRect);
        return;
    }
    ERect* rect = nullptr;
    // The plug-in answers with a pointer to a rectangle of its own, which is copied at once. The
    // pointer stays null when it gives none, so the return value is not needed.
    callPlugin(effEditGetRect, 0, 0, &rect);
    if (rect != nullptr) {
        editorRect = *rect;
        writeRect(*sharedBlock, editorRect);
        return;
    }
    editorRect = kDefaultSessionRect;
    writeRect(*sharedBlock, kDefaultBlockRect);
}

// A product name shorter than three characters counts as missing, and the effect name is asked for
// instead: "X1" leads to the second call, "X10" does not. If that call writes nothing, the short
// text stays.
void HostSession::getProductString() {
    callWithText(effGetProductString, 0, 0, block::kPluginProduct, TextPriming::kept);
    if (sharedBlock->text(block::kPluginProduct).size() < 3)
        callWithText(effGetEffectName, 0, 0, block::kPluginProduct, TextPriming::kept);
}

// The plug-in gets a terminated copy of the question, not the block's memory. The answer crosses
// as an integer because canDo also knows -1 for a definite no, which a yes or no would turn into
// 1.
void HostSession::canDoRequest() {
    std::array<char, kCanDoScratchBytes> text{};
    const std::string asked = sharedBlock->text(block::kEffCanDoText);
    std::memcpy(text.data(), asked.data(), std::min(asked.size(), text.size() - 1));
    sharedBlock->set(block::kDispatcherResult, toInt32(callPlugin(effCanDo, 0, 0, text.data())));
}

// The character travels as index, the virtual key as value and the modifiers as the float
// argument.
void HostSession::editKey(VstInt32 opcode) {
    SharedPluginBlock& b = *sharedBlock;
    const VstInt32 character = b.get(block::kKeyCharacter);
    // Only the low byte is a key code: 0x170 becomes 0x70. The modifiers are cut the same way, and
    // a float holds every value from 0 to 255 exactly.
    const VstIntPtr virtualKey = b.get(block::kKeyVirtualCode) & 0xFF;
    const auto modifiers = static_cast<float>(b.get(block::kKeyModifiers) & 0xFF);
    setYesNo(callPlugin(opcode, character, virtualKey, nullptr, modifiers));
}

void HostSession::getMidiKeyName() {
    SharedPluginBlock& b = *sharedBlock;
    MidiKeyName key{};
    key.thisProgramIndex = b.get(block::kMidiKeyProgram);
    key.thisKeyNumber = b.get(block::kMidiKeyNumber);
    const std::string name = b.text(block::kGeneralText);
    // At most one byte less than the array is copied, so the zero from the initialisation ends the
    // name.
    std::memcpy(key.keyName, name.data(), std::min(name.size(), sizeof key.keyName - 1));
    key.reserved = b.get(block::kMidiKeyReserved);
    key.flags = b.get(block::kMidiKeyFlags);
    const VstIntPtr answer = callPlugin(effGetMidiKeyName, b.get(block::kDispatcherIndex), 0, &key);
    setYesNo(answer);
    // Without a name the key fields keep what the proxy wrote for the request.
    if (answer == 0) return;
    b.set(block::kMidiKeyProgram, key.thisProgramIndex);
    b.set(block::kMidiKeyNumber, key.thisKeyNumber);
    b.setText(block::kGeneralText, fixedText(key.keyName, sizeof key.keyName));
    b.set(block::kMidiKeyReserved, key.reserved);
    b.set(block::kMidiKeyFlags, key.flags);
}

void HostSession::getPinProperties(VstInt32 opcode) {
    SharedPluginBlock& b = *sharedBlock;
    // Cleared first, so a call that ends in an exception is read as a no.
    b.set(block::kDispatcherBoolResult, 0);
    VstPinProperties properties{};
    // The plug-in starts from the record in the block, so members it does not fill go back as they
    // came.
    b.read(block::kPinProperties, &properties);
    setYesNo(callPlugin(opcode, b.get(block::kDispatcherIndex), 0, &properties));
    b.write(block::kPinProperties, &properties);
}

// One step through a shell's list: the plug-in answers with the next id and writes its name into
// the general text, and an id of 0 ends the list.
void HostSession::shellGetNextPlugin() {
    SharedPluginBlock& b = *sharedBlock;
    // Zero before the call, so a failure on the way looks like the end of the list.
    b.set(block::kDispatcherValue, 0);
    const std::int32_t id =
        toInt32(callWithText(effShellGetNextPlugin, 0, 0, block::kGeneralText, TextPriming::cleared));
    b.set(block::kDispatcherValue, id);
    if (id == 0) return;
    // Asking a shell can change its record, so the numbers are published again for the plug-in
    // just listed.
    if (const AEffect* effect = effectRecord.load()) publishNumbers(*effect);
    // Stays after publishNumbers, so the listed id is the one that stands in the block.
    b.set(block::kEffectUniqueId, id);
}

// The info is input only and is not written back. The answer crosses as an integer, since a
// plug-in may refuse the data with -1.
void HostSession::beginLoad(VstInt32 opcode) {
    VstPatchChunkInfo info{};
    sharedBlock->read(block::kPatchChunkInfo, &info);
    sharedBlock->set(block::kDispatcherValue, toInt32(callPlugin(opcode, 0, 0, &info)));
}

// Rebuilds both arrangements in storage of the session and passes them in one call. Up to the
// inline count the speakers come from the block, beyond it from a named buffer the proxy made.
void HostSession::setSpeakerArrangement() {
    SharedPluginBlock& b = *sharedBlock;
    // One side of the request: its area in the block, the prefix of its named buffer and the
    // session's storage for the record. The pointer stays null when the side carries no
    // arrangement, and the plug-in then gets that null.
    struct Direction {
        block::BytesField area;
        const char* bufferPrefix;
        std::vector<std::byte>& record;
        std::byte* pointer = nullptr;
    };
    // Input first: the call at the end takes entry 0 as the input and entry 1 as the output.
    std::array<Direction, 2> directions{
        Direction{block::kInputArrangement, "_effSSAIn", inputArrangement},
        Direction{block::kOutputArrangement, "_effSSAOut", outputArrangement}};
    for (Direction& d : directions) {
        const std::int32_t type = b.get(arrangementType(d.area));
        if (type == block::kNoArrangement) continue;
        std::int32_t channels = b.get(arrangementChannels(d.area));
        // A count beyond any layout is refused before anything is mapped or copied.
        if (channels < 0 || channels > kMaxArrangementChannels) {
            printDiagnostic("\nkestrun: a speaker arrangement of " + std::to_string(channels) +
                            " channels is refused\n");
            // One refused side ends the whole request, even if the other has been built already;
            // the plug-in is not called.
            b.set(block::kDispatcherBoolResult, 0);
            return;
        }
        // Never smaller than the whole record, because the read below copies the full area even
        // for a count of 0. The assign also wipes what an earlier request left.
        d.record.assign(std::max(arrangementBytes(channels), kArrangementRecordBytes), std::byte{0});
        b.read(d.area, d.record.data());
        if (channels > static_cast<std::int32_t>(block::kArrangementInlineChannels)) {
            RkSharedMemory buffer;
            // The open refuses an object smaller than the count claims.
            if (buffer.open(d.bufferPrefix + commandLineText, arrangementBytes(channels))) {
                // The buffer carries every speaker, so the inline ones just read from the block
                // are overwritten as well.
                std::memcpy(d.record.data() + kArrangementHeaderBytes,
                            buffer.data() + kArrangementHeaderBytes,
                            static_cast<std::size_t>(channels) * kSpeakerBytes);
            } else {
                platform::showMessage(std::string("Failed to open ") + d.bufferPrefix, kHostCaption);
                // Without its buffer only the speakers the block carries are there to be read.
                channels = static_cast<std::int32_t>(block::kArrangementInlineChannels);
            }
        }
        // The area was read a second time after the count was checked, and the proxy's process can
        // write to it in between. The head is therefore set from the checked count, or from the
        // lowered one.
        writeArrangementHead(d.record.data(), type, channels);
        d.pointer = d.record.data();
    }
    // The input travels as a pointer inside value, the output in ptr.
    setYesNo(callPlugin(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(directions[0].pointer),
                        directions[1].pointer));
}

// The plug-in hands out pointers to its own records, and their content is copied into the block
// and, above the inline count, into a named buffer per side.
void HostSession::getSpeakerArrangement() {
    SharedPluginBlock& b = *sharedBlock;
    const std::array<std::byte, kArrangementRecordBytes> zeros{};
    // Both areas are zeroed before the call, so a no, or a short arrangement, leaves nothing of an
    // earlier request behind.
    b.write(block::kInputArrangement, zeros.data());
    b.write(block::kOutputArrangement, zeros.data());
    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
    const VstIntPtr answer =
        callPlugin(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output);
    setYesNo(answer);
    if (answer == 0) return;
    struct Direction {
        const VstSpeakerArrangement* arrangement;
        block::BytesField area;
        const char* bufferPrefix;
        // Refers to a member of the session, so the mapping outlives this call and the proxy can
        // still open it by name.
        std::unique_ptr<RkSharedMemory>& buffer;
    };
    const std::array<Direction, 2> directions{
        Direction{input, block::kInputArrangement, "_effGSAIn", inputArrangementBuffer},
        Direction{output, block::kOutputArrangement, "_effGSAOut", outputArrangementBuffer}};
    for (const Direction& d : directions) {
        if (d.arrangement == nullptr) {
            b.set(arrangementType(d.area), block::kNoArrangement);
            continue;
        }
        const std::int32_t type = d.arrangement->type;
        // Taken once: the limit check, the buffer size and the copies below must work with the
        // same number.
        const std::int32_t channels = d.arrangement->numChannels;
        const auto* speakers = reinterpret_cast<const std::byte*>(d.arrangement) + kArrangementHeaderBytes;
        // Layout order: type, channel count, then the speakers.
        b.set(arrangementType(d.area), type);
        // The plug-in's full count is written even when not all speakers fit, as it is the sign
        // that a named buffer is needed.
        b.set(arrangementChannels(d.area), channels);
        // A negative count becomes 0 and copies no speakers; one above the inline count copies
        // just those that fit.
        const auto inlineChannels = static_cast<std::size_t>(std::clamp<std::int32_t>(
            channels, 0, static_cast<std::int32_t>(block::kArrangementInlineChannels)));
        b.write(
            block::BytesField{d.area.offset + kArrangementHeaderBytes, d.area.size - kArrangementHeaderBytes},
            speakers, inlineChannels * kSpeakerBytes);
        if (channels <= static_cast<std::int32_t>(block::kArrangementInlineChannels)) continue;
        // The earlier buffer goes first, as the new one is created under the same name. A count
        // that is then refused leaves no old speakers behind.
        d.buffer.reset();
        if (channels > kMaxArrangementChannels) {
            printDiagnostic("\nkestrun: the plug-in's arrangement of " + std::to_string(channels) +
                            " channels does not cross\n");
            continue;
        }
        auto made = std::make_unique<RkSharedMemory>();
        if (!made->create(d.bufferPrefix + commandLineText, arrangementBytes(channels))) {
            platform::showMessage(std::string("Failed to create ") + d.bufferPrefix + " buffer",
                                  kHostCaption);
            // The other side is still served, and this one keeps its inline speakers in the block.
            continue;
        }
        // The buffer is a complete record with its own head, so the speakers start at the same
        // offset as in the block.
        writeArrangementHead(made->data(), type, channels);
        std::memcpy(made->data() + kArrangementHeaderBytes, speakers,
                    static_cast<std::size_t>(channels) * kSpeakerBytes);
        // Handed to the session after it is filled; from here on it lives until it is replaced or
        // the session ends.
        d.buffer = std::move(made);
    }
}

// Copies the proxy's chunk out of shared memory into setChunkCopy and gives the plug-in that copy.
// The value field is 0 on failure and the plug-in's answer otherwise.
void HostSession::setChunk() {
    SharedPluginBlock& b = *sharedBlock;
    // EFFSETCHUNK_COMPATIBILITY_OPTION opens a console for the request; output goes to stdout here anyway.
    const std::int32_t size = b.get(block::kSetChunkLength);
    // A size of 0 or less ends the request before the value field is touched.
    if (size <= 0) return;
    b.set(block::kDispatcherValue, 0);
    setChunkCopy.clear();
    // Clearing alone would keep the capacity. Giving the old chunk back first avoids holding two
    // large chunks at once, which counts in a 32-bit address space.
    setChunkCopy.shrink_to_fit();
    RkSharedMemory buffer;
    // The size comes from the other process: checked against the maximum and against the object's real
    // size (the open refuses a smaller one) before anything is mapped or copied.
    const bool isOpen =
        size <= kMaxChunkBytes && buffer.open("SCB" + commandLineText, static_cast<std::uint32_t>(size));
    if (!isOpen) platform::showMessage("\neffSetChunk: failed to open buffer.", kHostCaption);
    // A failed open shows both messages, an open buffer without data only the second.
    if (!isOpen || buffer.data() == nullptr) {
        platform::showMessage("\n!shared_data2[ Rk_SHARED_MEMORY_SET_CHUNK ]->getData().", kHostCaption);
        return;
    }
    // Caught here and not in dispatch, so the message can name the size; the value field already
    // says 0.
    try {
        setChunkCopy.assign(buffer.data(), buffer.data() + size);
    } catch (const std::bad_alloc&) {
        printDiagnostic("\nkestrun: no memory for a chunk of " + std::to_string(size) + " bytes\n");
        return;
    }
    // The mapping is not needed once the copy exists, so its address space is free again while the
    // plug-in loads. The copy stays in the session until the next chunk arrives.
    buffer.close();
    const VstIntPtr answer = callPlugin(effSetChunk, b.get(block::kChunkIsPreset), size, setChunkCopy.data());
    b.set(block::kDispatcherValue, toInt32(answer));
}

// The plug-in keeps ownership of the chunk it points to; its bytes are copied into a named buffer
// that the proxy opens after the answer.
void HostSession::getChunk() {
    SharedPluginBlock& b = *sharedBlock;
    // The previous buffer has the same name, so it is released before a new one is made. Length 0
    // then stands until the plug-in delivers.
    getChunkBuffer.reset();
    b.set(block::kGetChunkLength, 0);
    void* data = nullptr;
    const VstIntPtr size = callPlugin(effGetChunk, b.get(block::kChunkIsPreset), 0, &data);
    // Both are needed: a size without a pointer, or a pointer without a size, counts as no chunk.
    if (size < 1 || data == nullptr) {
        b.set(block::kDispatcherBoolResult, 0);
        return;
    }
    // Compared at full width, before toInt32 narrows it: in a 64-bit build a size of 0x100000010
    // would otherwise pass as 16.
    if (size > kMaxChunkBytes) {
        printDiagnostic("\nkestrun: a chunk of " + std::to_string(size) + " bytes does not cross\n");
        b.set(block::kDispatcherBoolResult, 0);
        return;
    }
    b.set(block::kGetChunkLength, toInt32(size));
    auto made = std::make_unique<RkSharedMemory>();
    if (!made->create("GCB" + commandLineText, static_cast<std::uint32_t>(size))) {
        platform::showMessage("Failed to create buffer for getChunk :-(, error " + std::to_string(errno),
                              kBridgeCaption);
        // The length is already written at this point, so the bool result is what tells the proxy
        // that no buffer exists.
        b.set(block::kDispatcherBoolResult, 0);
        return;
    }
    // Straight from the plug-in into the buffer; it stays until the next request or the instance's end.
    std::memcpy(made->data(), data, static_cast<std::size_t>(size));
    getChunkBuffer = std::move(made);
    // Set last, when length and buffer are both complete.
    b.set(block::kDispatcherBoolResult, 1);
}

} // namespace bridge
