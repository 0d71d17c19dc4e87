// The proxy's dispatcher: every call of the DAW becomes one request that the auxiliary host performs on the
// real plug-in, with its own time-out; answers come back through the block and the shared buffers.
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/ipc/SystemUtilities.h"
#include "bridge/library/ProxyEffect.h"
#include "bridge/library/SettingsFile.h"
#include "platform/system/Process.h"
#include "platform/vst2/AEffEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bridge {

namespace {

using namespace std::chrono_literals;

// Turns a chrono duration into the plain millisecond count the request functions take: 5s becomes
// 5000.
constexpr std::uint32_t ms(std::chrono::milliseconds d) { return static_cast<std::uint32_t>(d.count()); }

constexpr std::uint32_t kShortTimeout = ms(5s);
constexpr std::uint32_t kProgramTimeout = ms(15s);
constexpr std::uint32_t kRectTimeout = ms(10s);
constexpr std::uint32_t kRemoteEditorTimeout = ms(20s);
constexpr std::uint32_t kCanDoTimeout = ms(30s);
constexpr std::uint32_t kIntegratedIdleTimeout = ms(30s);
constexpr std::uint32_t kSeparatedOpenTimeout = ms(1s);
constexpr std::uint32_t kChunkTimeout = ms(90s);
// Longest single wait on a semaphore, in milliseconds, while an answer is outstanding; it bounds
// how late the death of the host is noticed.
constexpr std::uint32_t kLivenessSlice = 250;

// Height added to the bottom of the rectangle that goes to the DAW: a plug-in editor that ends at
// 400 is reported as ending at 434.
constexpr std::int32_t kEditorStrip = 34;
constexpr double kFruityUpdateInterval = 100.0; // ms
// The crash query counts as such when index, value and opt all match these three constants; any
// other vendor-specific call gets 0.
constexpr VstInt32 kCrashQueryIndex = 654987;
constexpr VstIntPtr kCrashQueryValue = 998723;
constexpr float kCrashQueryOpt = 0.5f;

/** The largest chunk that crosses: far above any plug-in's state, far below what breaks the address space. */
constexpr std::int32_t kMaxChunkBytes = 256 * 1024 * 1024;
/** The most channels a speaker arrangement may claim. */
constexpr std::int32_t kMaxArrangementChannels = 256;
// Distance from one speaker to the next, both in the block's areas and in the named buffers.
constexpr std::uint32_t kSpeakerBytes = sizeof(VstSpeakerProperties);
// Two 32-bit fields, type and channel count, stand before the first speaker.
constexpr std::uint32_t kArrangementHeader = 8;

// The length test comes first, so a text shorter than the prefix is simply no match.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

/** The DAW's text is exactly this one; it is read no further than one character past it. */
bool isText(const char* text, std::string_view expected) {
    // For a 15-character text at most 16 characters are looked at. A longer DAW text then yields a
    // view of 16 characters, which cannot equal the expected 15, and an unterminated one is not
    // followed further.
    return std::string_view(text, strnlen(text, expected.size() + 1)) == expected;
}

// Size of a named arrangement buffer: a whole block area plus one entry per channel, hence more
// than header and speakers need. Creating and opening a buffer must both use this formula. Callers
// check the count against 0 to kMaxArrangementChannels first, since a negative one would turn into
// a huge unsigned size.
std::uint32_t arrangementBytes(std::int32_t channels) {
    return static_cast<std::uint32_t>(channels) * kSpeakerBytes + block::kInputArrangement.size;
}

/** Writes an arrangement into a block area in its layout order: type, channel count, up to eight speakers. */
void writeArrangement(SharedPluginBlock& b, block::BytesField area, const VstSpeakerArrangement& arrangement) {
    // The count is clamped here as well, so the number written into the block stays within 0 to
    // 256 whatever the record claims.
    const std::int32_t channels = std::clamp(arrangement.numChannels, 0, kMaxArrangementChannels);
    b.set(block::Int32Field{area.offset}, arrangement.type);
    b.set(block::Int32Field{area.offset + 4}, channels);
    // The count field keeps the full number while the speakers stop at the inline limit: with 12
    // channels the area says 12 but holds eight speakers, and the reader has to fetch the rest
    // from the named buffer.
    const std::uint32_t inline_ = static_cast<std::uint32_t>(std::min<std::int32_t>(channels, block::kArrangementInlineChannels));
    b.write(block::BytesField{area.offset + kArrangementHeader, area.size - kArrangementHeader}, arrangement.speakers,
            inline_ * kSpeakerBytes);
}

// Reads the plug-in's name and id from the block, so the message can be built without a further
// request to a host that is not answering.
void showTimeoutMessage(const SharedPluginBlock& b, VstInt32 opcode) {
    showMessage("\nDispatcher opcode " + std::to_string(opcode) + " failed (" + b.text(block::kEffectName) +
                    "/" + std::to_string(b.get(block::kEffectUniqueId)) + ").",
                "Corvala");
}

} // namespace

// ---- the request primitive ----

std::int32_t ProxyEffect::sendRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, std::uint32_t timeoutMs) {
    // Index and value go as pointers so that request() can tell "given" from "not given"; a given
    // 0 is written to the block like any other number.
    return request(opcode, &index, &value, timeoutMs, false);
}

std::int32_t ProxyEffect::sendRequest(VstInt32 opcode, std::uint32_t timeoutMs) {
    // Without index and value the block keeps those two fields as they were, so this form suits
    // opcodes whose arguments travel in fields of their own or that have none.
    return request(opcode, nullptr, nullptr, timeoutMs, false);
}

std::int32_t ProxyEffect::sendRequestQuietly(VstInt32 opcode, std::uint32_t timeoutMs) {
    // Quiet concerns the message box alone: a time-out is still returned and still remembered as a
    // late request.
    return request(opcode, nullptr, nullptr, timeoutMs, true);
}

// Performs one round trip: settle what is still outstanding, fill the block, number the request,
// post it, wait for that number. Returns kTaken once answered, kTimedOut when the host is alive
// but slow, and 0 when there is no loaded, living host or the post failed. Settling and waiting
// may use the limit once each, so a 5 s request can take up to 10 s.
std::int32_t ProxyEffect::request(VstInt32 opcode, const VstInt32* index, const VstIntPtr* value,
                                  std::uint32_t timeoutMs, bool quiet) {
    if (pluginBlock == nullptr) return 0;
    // The block has room for one request, so the lock is held until the answer is in. dispatcher()
    // already holds it on this thread for most calls, and settleLateRequest() takes it again
    // below: it has to be a lock that one thread may take repeatedly.
    std::lock_guard lock(requestLock);
    SharedPluginBlock& b = *pluginBlock;
    NamedSemaphore* posted = semaphore(kDispatcherPosted);
    NamedSemaphore* done = semaphore(kDispatcherDone);
    // A dead or unloaded host is refused before anything is posted; otherwise a call without time
    // limit would start waiting for nobody.
    if (b.get(block::kDead) != 0 || b.get(block::kLoaded) == 0 || !posted || !done) return 0;
    // The end request carries nothing a late answer could overwrite, and it must reach a host that still
    // hangs in an earlier request: that host reads it only once it is free again.
    if (opcode != kEndRequest && !settleLateRequest(opcode, timeoutMs, quiet))
        return b.get(block::kDead) != 0 ? 0 : NamedSemaphore::kTimedOut;
    b.set(block::kDispatcherOpcode, opcode);
    if (index) b.set(block::kDispatcherIndex, *index);
    // The value crosses as 32 bits. Anything wider, such as a pointer, would lose its upper half,
    // which is why records, texts and floats travel in block fields or named buffers.
    if (value) b.set(block::kDispatcherValue, static_cast<std::int32_t>(*value));

    // Releases of answers already taken by their number may still be counted: drop them first.
    while (done->wait(0) == NamedSemaphore::kTaken) {
    }
    // Numbers run up to INT32_MAX and go on from 1, which avoids signed overflow. Consecutive
    // requests thus always differ, and an answer to the previous one cannot pass for an answer to
    // this one.
    requestCounter = requestCounter == INT32_MAX ? 1 : requestCounter + 1;
    const std::int32_t id = requestCounter;
    // The number is written after the arguments and before the release: once the semaphore is
    // released the host may read the block at any moment, so everything has to be in place by
    // then.
    b.set(block::kDispatcherRequestId, id);
    if (posted->release() != NamedSemaphore::kTaken) return 0;

    const std::int32_t result = awaitAnswer(id, timeoutMs);
    if (result == NamedSemaphore::kTimedOut) {
        // A time-out may really be a death. Only a host that still lives leaves a late request
        // behind and gets the message.
        if (detectDeadHost()) return 0;
        // Remembered so that the next request first waits for this answer. Otherwise the host
        // could write its late result over the arguments or results of a newer call.
        lateRequestId = id;
        if (!quiet) showTimeoutMessage(b, opcode);
    }
    // The dead mark may have been set during the wait, so an answer is reported as taken only if
    // the host still counts as alive.
    return b.get(block::kDead) != 0 ? 0 : result;
}

// Waits until the block shows the given number. The semaphore merely wakes the loop; the number
// decides, so a release left over from an earlier request does no more than cause another turn.
// Used for a fresh request and, through settleLateRequest(), for one that timed out before.
std::int32_t ProxyEffect::awaitAnswer(std::int32_t id, std::uint32_t timeoutMs) {
    SharedPluginBlock& b = *pluginBlock;
    NamedSemaphore* done = semaphore(kDispatcherDone);
    if (done == nullptr) return NamedSemaphore::kFailed;
    // The deadline is fixed once, so extra wake-ups do not prolong the wait. Without a limit the
    // value is not used.
    const double deadline = tickCount() + (timeoutMs == kNoLimit ? 0.0 : static_cast<double>(timeoutMs));
    for (;;) {
        // Only the answer that carries this number is this request's answer; the host writes the number
        // after every result.
        if (b.get(block::kDispatcherAnswerId) == id) return NamedSemaphore::kTaken;
        if (b.get(block::kDead) != 0) return 0;
        // Waits are cut into slices so that a host that has died is noticed within one slice, also
        // during a request without time limit.
        std::uint32_t wait = kLivenessSlice;
        bool lastSlice = false;
        if (timeoutMs != kNoLimit) {
            const double left = deadline - tickCount();
            // Rounded up, so that the last wait does not end before the deadline: 0.4 ms left
            // becomes a wait of 1 ms, not 0.
            const auto leftMs = left > 0 ? static_cast<std::uint32_t>(std::ceil(left)) : 0u;
            lastSlice = leftMs <= kLivenessSlice;
            // A limit of 600 ms with no wake-up is spent as 250, 250 and about 100; the third wait
            // fits into one slice, is marked as the last and ends the loop.
            wait = std::min(leftMs, kLivenessSlice);
        }
        const std::int32_t result = done->wait(wait);
        // Back to the top, where the number tells whether this release belonged to the awaited
        // answer.
        if (result == NamedSemaphore::kTaken) continue;
        if (result != NamedSemaphore::kTimedOut) return result;
        // Asked only after a slice has run out without a release, so an answer that arrives
        // promptly costs no process check.
        if (!hostIsAlive()) {
            detectDeadHost();
            return 0;
        }
        if (lastSlice) {
            // One more look at the number, for an answer written just as the last wait ran out;
            // without it that request would be filed as late although it is done.
            const bool isAnswered = b.get(block::kDispatcherAnswerId) == id;
            return isAnswered ? NamedSemaphore::kTaken : NamedSemaphore::kTimedOut;
        }
    }
}

// Makes the block free for writing: true when no timed-out request is outstanding or its answer
// has now come. Methods that put arguments into block fields or clear result fields call this
// before they do so, because request() would settle only afterwards, when a late answer could
// already have overwritten them. The caller must hold requestLock across the writes that follow,
// or another thread could step in between.
bool ProxyEffect::settleLateRequest(VstInt32 opcode, std::uint32_t timeoutMs, bool quiet) {
    if (pluginBlock == nullptr) return false;
    std::lock_guard lock(requestLock);
    if (pluginBlock->get(block::kDead) != 0) return false;
    if (!lateRequestId) return true;
    // On another time-out lateRequestId stays set, so the next call waits for the same answer
    // again instead of posting over it.
    const std::int32_t result = awaitAnswer(*lateRequestId, timeoutMs);
    if (result == NamedSemaphore::kTaken) {
        lateRequestId.reset();
        return true;
    }
    // The message names the opcode that was held up, not the older request that causes the delay.
    if (result == NamedSemaphore::kTimedOut && !detectDeadHost() && !quiet)
        showTimeoutMessage(*pluginBlock, opcode);
    return false;
}

// Returns true when the host is gone, and also when there is no block at all. On finding it gone
// it sets the dead mark, which the other methods test and which nothing here clears again.
bool ProxyEffect::detectDeadHost() {
    if (pluginBlock == nullptr) return true;
    // A process id of 0 in the block counts as a gone host too, even if the process itself is
    // still running.
    if (hostIsAlive() && pluginBlock->get(block::kHostProcessId) != 0) return false;
    // Marked before the semaphores are released, so that a waiter woken by them finds the mark and
    // gives up instead of waiting on.
    pluginBlock->set(block::kDead, 1);
    // Nothing of this proxy may stay blocked on a host that will never answer.
    if (NamedSemaphore* done = semaphore(kDispatcherDone)) done->release();
    if (NamedSemaphore* parameterDone = semaphore(kParameterDone)) parameterDone->release();
    return true;
}

// Copies what the host reports about the plug-in into the record the DAW reads. forward() runs it
// ahead of the opcode, and once more after requests in which the plug-in may change its channels
// or latency.
void ProxyEffect::syncEffectRecord() {
    SharedPluginBlock& b = *pluginBlock;
    using namespace block;
    // The DAW's audio thread reads the record (its channel counts) while this thread syncs it: a field is
    // written only when it changes, as a plug-in changes it before it says ioChanged.
    const auto update = [](VstInt32& field, VstInt32 value) {
        if (field != value) field = value;
    };
    // The editor flag is taken away here but not given back: clearing kReportNoGui later does not
    // restore it.
    if (b.get(kReportNoGui) != 0 && (cEffect.flags & effFlagsHasEditor) != 0)
        cEffect.flags &= ~effFlagsHasEditor;
    update(cEffect.numInputs, b.get(kEffectInputs));
    update(cEffect.numOutputs, b.get(kEffectOutputs));
    update(cEffect.numParams, b.get(kEffectParameters));
    update(cEffect.numPrograms, b.get(kEffectPrograms));
    update(cEffect.version, b.get(kEffectVersion));
    // Performance mode adds one full block of latency: a plug-in delay of 64 with a maximum block
    // of 512 is reported as 576.
    update(cEffect.initialDelay,
           b.get(kEffectInitialDelay) + (b.get(kPerformanceMode) != 0 ? b.get(kMaxBlockSize) : 0));
    if (b.get(kIoChanged) != 0) {
        // Cleared before the DAW is told, so that a change reported while ioChanged() runs stays
        // marked for the next sync.
        b.set(kIoChanged, 0);
        ioChanged();
    }
}

// Returns the address of a member, because the DAW reads the rectangle after the call has
// returned. While the editor is open no request is made and the values already in the block are
// used.
ERect* ProxyEffect::editorRect() {
    SharedPluginBlock& b = *pluginBlock;
    if (b.get(block::kEditorOpen) == 0) sendRequest(effEditGetRect, kRectTimeout);
    rect.top = static_cast<VstInt16>(b.element(block::kEditorRect, 0));
    rect.left = static_cast<VstInt16>(b.element(block::kEditorRect, 1));
    rect.bottom = static_cast<VstInt16>(b.element(block::kEditorRect, 2) + kEditorStrip);
    rect.right = static_cast<VstInt16>(b.element(block::kEditorRect, 3));
    return &rect;
}

// Passes a key to the plug-in's editor and tells whether it was used; false leaves the key to the
// DAW. Keys cross just for an open editor in integrated mode, unless the plug-in has no editor to
// show or keys are switched off.
bool ProxyEffect::sendEditorKey(VstInt32 opcode, VstInt32 character, VstInt32 virtualKey, VstInt32 modifiers) {
    if (pluginBlock == nullptr) return false;
    SharedPluginBlock& b = *pluginBlock;
    if (b.get(block::kReportNoGui) != 0 || b.get(block::kIntegratedMode) == 0 || b.get(block::kEditorOpen) == 0 ||
        b.get(block::kIgnoreEditKey) != 0)
        return false;
    // Taken here so that the key fields, the request and the reading of the result form one unit
    // for a caller outside dispatcher() as well.
    std::lock_guard lock(requestLock);
    if (!settleLateRequest(opcode, kShortTimeout)) return false;
    b.set(block::kKeyCharacter, character);
    // Modifiers and virtual key are cut to their low byte, while the character crosses in full.
    b.set(block::kKeyModifiers, modifiers & 0xFF);
    b.set(block::kKeyVirtualCode, virtualKey & 0xFF);
    sendRequest(opcode, kShortTimeout);
    return b.get(block::kDispatcherBoolResult) != 0;
}

// An editor that is already open counts as success without a request. Otherwise only a real answer
// does; a time-out or a dead host gives false.
bool ProxyEffect::openRemoteEditor() {
    if (pluginBlock == nullptr) return false;
    if (pluginBlock->get(block::kEditorOpen) != 0) return true;
    return sendRequest(effEditOpen, kRemoteEditorTimeout) == NamedSemaphore::kTaken;
}

// ---- the dispatcher ----

VstIntPtr ProxyEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    try {
        // The effect record's entry deletes the proxy after effClose returns.
        if (opcode == effClose) {
            close();
            return 1;
        }
        if (pluginBlock == nullptr) return 0;
        SharedPluginBlock& b = *pluginBlock;
        // The crash query answers whatever state the bridge is in, and looks at the host itself, so that it
        // needs no other request to have noticed the crash first.
        if (opcode == effVendorSpecific) {
            // Comparing the float exactly is sound, because 0.5 has an exact binary form.
            if (index != kCrashQueryIndex || value != kCrashQueryValue || opt != kCrashQueryOpt) return 0;
            // Checked only while the host still counts as alive; this may set the dead mark that
            // is read next.
            if (b.get(block::kLoaded) != 0 && b.get(block::kDead) == 0) detectDeadHost();
            const std::int32_t isDead = b.get(block::kDead);
            if (isDead != 0) removeGoneHostObjects();
            return isDead;
        }
        if (b.get(block::kLoaded) == 0) return 0;
        // A DAW that asks whether the plug-in is unable to save is told so once the plug-in is gone.
        if (opcode == effCanDo && ptr != nullptr && b.get(block::kDead) != 0 &&
            !startsWith(b.text(block::kHostProduct), "Cubase VST") &&
            isText(static_cast<const char*>(ptr), "ttsUnableToSave"))
            return 1;
        // The editor's windows are the proxy's own: they are still turned, and closed, once the host is gone.
        const bool hasEditorWindows = editor != nullptr && b.get(block::kReportNoGui) == 0;
        // A host that is gone answers nothing, at once: not even what its last answers left in the block.
        if (b.get(block::kDead) != 0) {
            // A killed host removes nothing it made for the instance; events come from the audio thread.
            if (opcode != effProcessEvents) removeGoneHostObjects();
            if (hasEditorWindows && opcode == effEditIdle) editor->idle();
            if (hasEditorWindows && opcode == effEditClose) editor->close();
            return 0;
        }
        // Events go their own way, from the audio thread; every other call holds the request lock from its
        // first write into the block until its last read, so that two threads are served one after the other.
        if (opcode == effProcessEvents) return forward(opcode, index, value, ptr, opt);
        VstIntPtr answer = 0;
        {
            // The methods called from here lock again on the same thread. The scope ends before
            // the editor's idle call below.
            std::lock_guard lock(requestLock);
            answer = forward(opcode, index, value, ptr, opt);
        }
        // The editor's pump runs its window handlers, which send requests of their own: outside the lock.
        if (hasEditorWindows && opcode == effEditIdle) editor->idle();
        // If the host died during the call, the answer may have been put together from old block
        // contents, so the DAW gets 0 instead.
        if (b.get(block::kDead) == 0) return answer;
        removeGoneHostObjects();
        return 0;
    } catch (...) {
        return 0;
    }
}

// Handles the opcodes that need more than the SDK offers, or other arguments; the rest falls to
// the default case. Apart from events, the caller holds requestLock, which is what allows the
// cases to read their results from the block after the request has returned.
VstIntPtr ProxyEffect::forward(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    SharedPluginBlock& b = *pluginBlock;
    {
        syncEffectRecord();
        const bool noGui = b.get(block::kReportNoGui) != 0;
        const bool integrated = b.get(block::kIntegratedMode) != 0;
        switch (opcode) {
        case effSetProgram:
            sendRequest(effSetProgram, index, value, kProgramTimeout);
            return 0;
        case effGetProgram:
            sendRequest(effGetProgram, kProgramTimeout);
            return b.get(block::kDispatcherResult);
        case effMainsChanged:
            // Without time limit: this ends with an answer, a failed wait or the death of the
            // host.
            sendRequest(effMainsChanged, 0, value, kNoLimit);
            // Synced again before the buffers are made, since switching on may have changed the
            // channel counts they depend on.
            syncEffectRecord();
            // Buffers are renewed on switching on only; switching off leaves them as they are.
            if (value != 0) {
                releaseChangedAudioBuffers();
                allocateAudioBuffers();
            }
            // Older wishes of the plug-in, collected as flags in the block, are passed on to the
            // DAW here, on the thread of its own call and after the plug-in has been switched.
            if (b.get(block::kUseDeprecatedOpcodes) != 0) {
                if (b.get(block::kNeedIdle) != 0) {
                    needIdle();
                    b.set(block::kNeedIdle, 0);
                }
                if (b.get(block::kWantEventsPending) != 0) {
                    wantEvents(b.get(block::kWantEventsArgument));
                    b.set(block::kWantEventsPending, 0);
                }
            }
            return 0;
        case effEditGetRect:
            if (noGui) return 0;
            // In separated mode the rectangle is that of the proxy's own editor object, which the
            // SDK's handler asks for it.
            if (!integrated) return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
            if (ptr != nullptr) *static_cast<ERect**>(ptr) = editorRect();
            return 1;
        case effEditOpen:
            if (noGui) return 0;
            if (integrated) return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
            // The proxy's own window opens first. The plug-in's window is then requested quietly
            // for one second, and the DAW is told 1 in either case; an answer that takes longer is
            // picked up by the next request.
            AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
            sendRequestQuietly(effEditOpen, kSeparatedOpenTimeout);
            return 1;
        case effEditClose:
            if (noGui) return 0;
            // A separated editor window is closed along with the proxy's only if the option says
            // so; otherwise it stays open.
            if (!integrated && b.get(block::kGuiAutoClose) != 0) sendRequest(effEditClose, kNoLimit);
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
        case effEditIdle:
            if (noGui) return 0;
            if (b.get(block::kUpdateDisplay) != 0) {
                // The Fruity Wrapper gets at most one update per interval; a later idle call passes on the
                // one still asked for.
                const double now = tickCount();
                // With the last update at 1000 ms, an idle call at 1060 does nothing and leaves
                // the flag set, and one at 1100 passes the update on.
                if (!isFruityWrapper || now - lastDisplayUpdate >= kFruityUpdateInterval) {
                    lastDisplayUpdate = now;
                    updateDisplay();
                    b.set(block::kUpdateDisplay, 0);
                }
            }
            if (integrated && b.get(block::kLegacyIntegratedMode) != 0) replayAutomation();
            return 0;
        case effGetNumProgramCategories:
            sendRequest(effGetNumProgramCategories, 0, 0, kNoLimit);
            return b.get(block::kDispatcherValue);
        case effProcessVarIo:
            return 0;
        case effIdle:
            if (b.get(block::kUseDeprecatedOpcodes) == 0) return 0;
            // Integrated mode hands on the plug-in's own idle result. Separated mode answers 1
            // regardless and asks the host only while the editor is closed.
            if (b.get(block::kIntegratedModeCopy) != 0) {
                sendRequestQuietly(effIdle, kIntegratedIdleTimeout);
                return b.get(block::kIdleResult);
            }
            if (b.get(block::kEditorOpen) == 0) sendRequestQuietly(effIdle, kProgramTimeout);
            return 1;
        case effKeysRequired:
            // A pattern used in many methods below: settle, clear the result field, then send.
            // Cleared any earlier, the field could be filled again by a late answer; not cleared,
            // a failed request would return the result of an older call.
            if (!settleLateRequest(opcode, kNoLimit)) return 0;
            b.set(block::kDispatcherBoolResult, 0);
            sendRequest(effKeysRequired, kNoLimit);
            return b.get(block::kDispatcherBoolResult);
        case effGetVstVersion: {
            const VstInt32 id = b.get(block::kEffectUniqueId);
            // These three plug-in ids get the proxy's own constant, with no request and no use of
            // the cache.
            if (id == fourCharId('Z', 'h', 'K', 'o') || id == fourCharId('Z', 'h', 'K', 'p') || id == fourCharId('Z', 'h', 'K', 'q'))
                return kVstVersion;
            // 0 means not known yet. A plug-in that answers 0 is therefore asked again on the next
            // call, any other answer just once.
            if (b.get(block::kVstVersionCache) == 0) {
                sendRequest(effGetVstVersion, kProgramTimeout);
                b.set(block::kVstVersionCache, b.get(block::kDispatcherResult));
            }
            return b.get(block::kVstVersionCache);
        }
        case effEditKeyDown:
        case effEditKeyUp:
            // For keys, index holds the character, value the virtual key and opt the modifiers as
            // a float.
            return sendEditorKey(opcode, index, static_cast<VstInt32>(value & 0xFF), static_cast<VstInt32>(opt)) ? 1 : 0;
        case effSetEditKnobMode:
            if (noGui) return 0;
            sendRequest(effSetEditKnobMode, index, value, kNoLimit);
            return b.get(block::kDispatcherBoolResult);
        case effHasMidiProgramsChanged:
            sendRequest(effHasMidiProgramsChanged, index, 0, kNoLimit);
            return b.get(block::kDispatcherBoolResult);
        case effStartProcess:
            sendRequest(effStartProcess, kNoLimit);
            // The same order as for effMainsChanged: sync the record, drop the buffers that no
            // longer fit, then allocate.
            syncEffectRecord();
            releaseChangedAudioBuffers();
            allocateAudioBuffers();
            return 0;
        case effStopProcess:
            sendRequest(effStopProcess, kNoLimit);
            return 0;
        // A DAW may give one direction only: the other crosses as none, never refused for it.
        case effSetSpeakerArrangement:
            // The input arrangement arrives as a pointer inside value, the output one in ptr. Both
            // are resolved in this process; what crosses is a copy of their contents.
            return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                         static_cast<VstSpeakerArrangement*>(ptr))
                       ? 1
                       : 0;
        case effGetSpeakerArrangement:
            return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                         static_cast<VstSpeakerArrangement**>(ptr))
                       ? 1
                       : 0;
        default:
            // The SDK's dispatcher unpacks the arguments and calls the virtual methods, so
            // effGetChunk, for instance, ends up in getChunk() below. These overrides run under
            // the lock that dispatcher() took.
            return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
        }
    }
}

// ---- operations reached through the SDK's dispatcher ----

void ProxyEffect::open() {
    sendRequest(effOpen, kNoLimit);
    // The block is tested again because sendRequest() accepts a missing one silently.
    if (pluginBlock && settings) pluginBlock->set(block::kSluggishGuiFix, settings->sluggishGuiFix());
}

void ProxyEffect::setSampleRate(float newSampleRate) {
    // The SDK's own copy of the rate is updated first and stays updated even if the host cannot be
    // reached.
    AudioEffectX::setSampleRate(newSampleRate);
    if (!settleLateRequest(effSetSampleRate, kNoLimit)) return;
    // The rate is a float and the request's value an integer, so it travels in its own field,
    // which has to be written before the request is posted.
    pluginBlock->set(block::kSampleRate, newSampleRate);
    // The frame count itself is taken as milliseconds: 512 frames give a wait of 512 ms. A
    // negative count becomes 0 rather than a huge unsigned number.
    audioWaitMs = static_cast<std::uint32_t>(std::max(0, pluginBlock->get(block::kBlockFrames)));
    sendRequest(effSetSampleRate, kNoLimit);
}

void ProxyEffect::setBlockSize(VstInt32 newBlockSize) {
    // If an outstanding request does not settle, neither the block nor the SDK's copy takes the
    // new size, unlike the sample rate above.
    if (!settleLateRequest(effSetBlockSize, kNoLimit)) return;
    // syncEffectRecord() uses this field too: in performance mode the next sync changes the
    // reported latency along with it.
    pluginBlock->set(block::kMaxBlockSize, newBlockSize);
    AudioEffectX::setBlockSize(newBlockSize);
    audioWaitMs = static_cast<std::uint32_t>(std::max(0, pluginBlock->get(block::kBlockFrames)));
    sendRequest(effSetBlockSize, 0, newBlockSize, kNoLimit);
}

void ProxyEffect::setProgramName(char* name) {
    // The general text field is shared with the key-name and shell calls, so a late answer to one
    // of those must be in before the name is written.
    if (!settleLateRequest(effSetProgramName, kNoLimit)) return;
    pluginBlock->setText(block::kGeneralText, name);
    sendRequest(effSetProgramName, kNoLimit);
}

void ProxyEffect::getProgramName(char* name) {
    SharedPluginBlock& b = *pluginBlock;
    sendRequest(effGetProgramName, 0, 0, kProgramTimeout);
    const std::string answer = b.text(block::kProgramName);
    // A name counts even when the plug-in returned false but left a text. With neither, the DAW's
    // buffer is not touched.
    if (b.get(block::kDispatcherBoolResult) != 0 || !answer.empty()) copyVstText(name, answer.c_str(), kVstMaxProgNameLen + 1);
}

bool ProxyEffect::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
    SharedPluginBlock& b = *pluginBlock;
    // The category travels as the request's value, next to the program index.
    sendRequest(effGetProgramNameIndexed, index, category, kShortTimeout);
    const std::string answer = b.text(block::kProgramNameIndexed);
    if (b.get(block::kDispatcherBoolResult) != 0 || !answer.empty()) {
        copyVstText(text, answer.c_str(), kVstMaxProgNameLen + 1);
        return true;
    }
    // Without an answer the DAW gets an empty text here, whereas getProgramName() leaves the
    // buffer as it was.
    text[0] = '\0';
    return false;
}

bool ProxyEffect::getParameterProperties(VstInt32 index, VstParameterProperties* properties) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effGetParameterProperties, kNoLimit)) return false;
    b.set(block::kDispatcherBoolResult, 0);
    sendRequest(effGetParameterProperties, index, 0, kNoLimit);
    // The record is copied out before the result is looked at, so the DAW's record is overwritten
    // even when this returns false.
    b.read(block::kParameterProperties, properties);
    return b.get(block::kDispatcherBoolResult) != 0;
}

bool ProxyEffect::beginSetProgram() {
    sendRequest(effBeginSetProgram, kNoLimit);
    return pluginBlock->get(block::kDispatcherBoolResult) != 0;
}

bool ProxyEffect::endSetProgram() {
    sendRequest(effEndSetProgram, kNoLimit);
    return pluginBlock->get(block::kDispatcherBoolResult) != 0;
}

// The chunk description goes one way: the plug-in's verdict comes back in the value field, and
// info itself is not changed.
VstInt32 ProxyEffect::beginLoadBank(VstPatchChunkInfo* info) {
    if (!settleLateRequest(effBeginLoadBank, kNoLimit)) return 0;
    pluginBlock->write(block::kPatchChunkInfo, info);
    sendRequest(effBeginLoadBank, kNoLimit);
    return pluginBlock->get(block::kDispatcherValue);
}

VstInt32 ProxyEffect::beginLoadProgram(VstPatchChunkInfo* info) {
    if (!settleLateRequest(effBeginLoadProgram, kNoLimit)) return 0;
    pluginBlock->write(block::kPatchChunkInfo, info);
    sendRequest(effBeginLoadProgram, kNoLimit);
    return pluginBlock->get(block::kDispatcherValue);
}

bool ProxyEffect::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effGetInputProperties, kNoLimit)) return false;
    // The DAW's record is sent along first, so fields the plug-in leaves alone come back as the
    // DAW had them. If the answer is no, the DAW's record stays untouched.
    b.write(block::kPinProperties, properties);
    b.set(block::kDispatcherBoolResult, 0);
    sendRequest(effGetInputProperties, index, 0, kNoLimit);
    if (b.get(block::kDispatcherBoolResult) == 0) return false;
    b.read(block::kPinProperties, properties);
    return true;
}

bool ProxyEffect::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effGetOutputProperties, kNoLimit)) return false;
    // Inputs and outputs use the same block area, so the answer has to be copied out before the
    // next pin request.
    b.write(block::kPinProperties, properties);
    b.set(block::kDispatcherBoolResult, 0);
    sendRequest(effGetOutputProperties, index, 0, kNoLimit);
    if (b.get(block::kDispatcherBoolResult) == 0) return false;
    b.read(block::kPinProperties, properties);
    return true;
}

bool ProxyEffect::setBypass(bool onOff) {
    sendRequest(effSetBypass, 0, onOff ? 1 : 0, kShortTimeout);
    return pluginBlock->get(block::kDispatcherBoolResult) != 0;
}

bool ProxyEffect::setPanLaw(VstInt32 type, float value) {
    if (!settleLateRequest(effSetPanLaw, kShortTimeout)) return false;
    // The pan law's type fits the request's index; its float value needs a field of its own.
    pluginBlock->set(block::kPanLaw, value);
    sendRequest(effSetPanLaw, type, 0, kShortTimeout);
    return pluginBlock->get(block::kDispatcherBoolResult) != 0;
}

bool ProxyEffect::setProcessPrecision(VstInt32 precision) {
    if (!settleLateRequest(effSetProcessPrecision, kNoLimit)) return false;
    // Cleared so that a request that fails reads as "precision refused" and not as the result of
    // an older call.
    pluginBlock->set(block::kDispatcherBoolResult, 0);
    pluginBlock->set(block::kProcessPrecision, precision);
    sendRequest(effSetProcessPrecision, kNoLimit);
    return pluginBlock->get(block::kDispatcherBoolResult) != 0;
}

VstInt32 ProxyEffect::getNumMidiInputChannels() {
    sendRequest(effGetNumMidiInputChannels, kNoLimit);
    return pluginBlock->get(block::kDispatcherValue);
}

VstInt32 ProxyEffect::getNumMidiOutputChannels() {
    sendRequest(effGetNumMidiOutputChannels, kNoLimit);
    return pluginBlock->get(block::kDispatcherValue);
}

VstInt32 ProxyEffect::getGetTailSize() {
    sendRequest(effGetTailSize, 0, 0, kShortTimeout);
    return pluginBlock->get(block::kDispatcherValue);
}

VstInt32 ProxyEffect::getVendorVersion() {
    sendRequest(effGetVendorVersion, kShortTimeout);
    // This answer has a field of its own and is not in the general result or value field.
    return pluginBlock->get(block::kPluginVendorVersion);
}

VstPlugCategory ProxyEffect::getPlugCategory() {
    sendRequest(effGetPlugCategory, kNoLimit);
    return static_cast<VstPlugCategory>(pluginBlock->get(block::kPluginCategory));
}

VstInt32 ProxyEffect::getMidiProgramName(VstInt32 channel, MidiProgramName* name) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effGetMidiProgramName, kNoLimit)) return 0;
    // The record crosses in both directions, since the plug-in reads from it which program is
    // meant.
    b.write(block::kMidiProgramName, name);
    sendRequest(effGetMidiProgramName, channel, 0, kNoLimit);
    b.read(block::kMidiProgramName, name);
    // The record is copied as raw bytes from the other process, so the name is terminated here,
    // whatever the plug-in left in its last place.
    name->name[kVstMaxNameLen - 1] = '\0';
    return b.get(block::kDispatcherValue);
}

VstInt32 ProxyEffect::getCurrentMidiProgram(VstInt32 channel, MidiProgramName* current) {
    SharedPluginBlock& b = *pluginBlock;
    // The channel is sent both as index and as value. Unlike getMidiProgramName(), nothing of the
    // DAW's record is sent; it is just filled.
    sendRequest(effGetCurrentMidiProgram, channel, channel, kNoLimit);
    b.read(block::kMidiProgramName, current);
    current->name[kVstMaxNameLen - 1] = '\0';
    return b.get(block::kDispatcherValue);
}

VstInt32 ProxyEffect::getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category) {
    SharedPluginBlock& b = *pluginBlock;
    sendRequest(effGetMidiProgramCategory, channel, -1, kNoLimit);
    const std::int32_t count = b.get(block::kDispatcherValue);
    // With a count of 0 or less the DAW's record stays as it was; the count is returned in either
    // case.
    if (count > 0) {
        category->flags = b.get(block::kMidiCategoryFlags);
        copyVstText(category->name, b.text(block::kMidiCategoryName).c_str(), sizeof category->name);
        category->parentCategoryIndex = b.get(block::kMidiCategoryParent);
        category->thisCategoryIndex = b.get(block::kMidiCategoryIndex);
    }
    return count;
}

bool ProxyEffect::getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effGetMidiKeyName, kNoLimit)) return false;
    b.set(block::kMidiKeyProgram, keyName->thisProgramIndex);
    b.set(block::kMidiKeyNumber, keyName->thisKeyNumber);
    // Terminates the DAW's own buffer in its last place, because the next step reads it as a text.
    keyName->keyName[sizeof keyName->keyName - 1] = '\0';
    b.setText(block::kGeneralText, keyName->keyName);
    b.set(block::kMidiKeyReserved, keyName->reserved);
    b.set(block::kMidiKeyFlags, keyName->flags);
    sendRequest(effGetMidiKeyName, channel, 0, kNoLimit);
    // On a no, the indices, flags and name of the DAW's record keep what they held, apart from the
    // terminator set above.
    if (b.get(block::kDispatcherBoolResult) == 0) return false;
    keyName->thisProgramIndex = b.get(block::kMidiKeyProgram);
    keyName->thisKeyNumber = b.get(block::kMidiKeyNumber);
    copyVstText(keyName->keyName, b.text(block::kGeneralText).c_str(), sizeof keyName->keyName);
    keyName->reserved = b.get(block::kMidiKeyReserved);
    keyName->flags = b.get(block::kMidiKeyFlags);
    return true;
}

VstInt32 ProxyEffect::getNextShellPlugin(char* name) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effShellGetNextPlugin, kNoLimit)) return 0;
    // 0 is the end of the list of shell plug-ins. Cleared beforehand, so that a failed request
    // ends the DAW's enumeration instead of repeating the previous id.
    b.set(block::kDispatcherValue, 0);
    sendRequest(effShellGetNextPlugin, kNoLimit);
    const std::int32_t id = b.get(block::kDispatcherValue);
    if (id != 0) copyVstText(name, b.text(block::kGeneralText).c_str(), kVstMaxProductStrLen);
    return id;
}

// Shared end of the name, vendor and product queries: copies the block's text to the DAW, with the
// bracketed prefix in front unless the option or the caller wants it plain. "Synth" thus gains
// nine characters, which count against the capacity. Returns true even for an empty answer.
bool ProxyEffect::bridgedTextAnswer(block::TextField field, char* out, std::size_t capacity, bool keepVendorText) {
    SharedPluginBlock& b = *pluginBlock;
    const std::string answer = b.text(field);
    const bool plain = b.get(block::kNamesWithoutPrefix) != 0 || keepVendorText;
    copyVstText(out, (plain ? answer : "[Corvala]" + answer).c_str(), capacity);
    return true;
}

bool ProxyEffect::getEffectName(char* name) {
    // Without the host's answer, the name it gave at the start stands.
    if (settleLateRequest(effGetEffectName, kShortTimeout)) {
        pluginBlock->setText(block::kEffectName, "");
        sendRequest(effGetEffectName, kShortTimeout);
    }
    return bridgedTextAnswer(block::kEffectName, name, kVstMaxEffectNameLen, false);
}

bool ProxyEffect::getVendorString(char* text) {
    sendRequest(effGetVendorString, kShortTimeout);
    // For this DAW the vendor text goes out without the prefix; effect and product names have no
    // such exception.
    const bool cubase = startsWith(pluginBlock->text(block::kHostProduct), "Cubase VST");
    return bridgedTextAnswer(block::kPluginVendor, text, kVstMaxVendorStrLen, cubase);
}

bool ProxyEffect::getProductString(char* text) {
    sendRequest(effGetProductString, kShortTimeout);
    return bridgedTextAnswer(block::kPluginProduct, text, kVstMaxProductStrLen, false);
}

VstInt32 ProxyEffect::canDo(char* text) {
    SharedPluginBlock& b = *pluginBlock;
    // Cut to one character less than the block's field, and read no further than that if the DAW's
    // text has no end.
    const std::string asked(text, strnlen(text, block::kEffCanDoText.size - 1));
    const bool cubase = startsWith(b.text(block::kHostProduct), "Cubase VST");
    // For this DAW these two questions are answered with 0 here and do not reach the plug-in.
    if (cubase && (startsWith(asked, "hasCockosExtensions") || startsWith(asked, "hasCockosViewAsConfig")))
        return 0;
    if (!settleLateRequest(effCanDo, kCanDoTimeout)) return 0;
    // The whole field is zeroed first, so that nothing of a longer earlier question is left behind
    // a shorter new one.
    std::vector<std::uint8_t> zeros(block::kEffCanDoText.size, 0);
    b.write(block::BytesField{block::kEffCanDoText.offset, block::kEffCanDoText.size}, zeros.data());
    b.setText(block::kEffCanDoText, asked);
    sendRequest(effCanDo, kCanDoTimeout);
    return b.get(block::kDispatcherResult);
}

// ---- chunks ----

VstInt32 ProxyEffect::getChunk(void** data, bool isPreset) {
    SharedPluginBlock& b = *pluginBlock;
    const auto answerCache = [&]() -> VstInt32 {
        // A copy, so that the DAW's pointer leads into answeredChunk and not into the cache
        // itself.
        answeredChunk = chunkCache;
        *data = answeredChunk.empty() ? nullptr : answeredChunk.data();
        return static_cast<VstInt32>(answeredChunk.size());
    };
    // This one plug-in id gets 5 s instead of 90 and no message on a time-out; the cache then
    // stands in for the answer.
    const bool quietPlugin = b.get(block::kEffectUniqueId) == fourCharId('1', '3', '7', '0');
    if (!settleLateRequest(effGetChunk, quietPlugin ? kShortTimeout : kChunkTimeout, quietPlugin))
        return answerCache();
    // Length and result are cleared before sending, so that the checks below cannot be met by the
    // numbers of an earlier chunk.
    b.set(block::kGetChunkLength, 0);
    b.set(block::kDispatcherBoolResult, 0);
    b.set(block::kChunkIsPreset, isPreset ? 1 : 0);
    const std::int32_t result = quietPlugin ? sendRequestQuietly(effGetChunk, kShortTimeout)
                                            : sendRequest(effGetChunk, kChunkTimeout);
    if (result != NamedSemaphore::kTaken) return answerCache();
    const std::int32_t length = b.get(block::kGetChunkLength);
    // A length from the other process is checked before anything is mapped.
    if (length > 0 && length <= kMaxChunkBytes && b.get(block::kDispatcherBoolResult) != 0) {
        RkSharedMemory buffer;
        // The name consists of a tag and this instance's block name, which keeps instances apart.
        if (!buffer.open("GCB" + blockNameText, static_cast<std::uint32_t>(length))) {
            showMessage("\ngetChunk() - failed to open buffer.", "Corvala");
            return answerCache();
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
        // Copied out here because the mapping ends with this scope, while the DAW reads the bytes
        // after the return.
        answeredChunk.assign(bytes, bytes + length);
        chunkCache = answeredChunk;
        *data = answeredChunk.data();
        return length;
    }
    // The cache is left alone, so a later call that gets no answer can still fall back on it.
    answeredChunk.clear();
    *data = nullptr;
    return 0;
}

// Hands the DAW's state to the plug-in through a named buffer; the block carries just length and
// kind. Returns the plug-in's value, or 0 if the chunk is refused, no buffer can be made or the
// host is gone.
VstInt32 ProxyEffect::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effSetChunk, kNoLimit)) return 0;
    b.set(block::kSetChunkLength, byteSize);
    b.set(block::kChunkIsPreset, isPreset ? 1 : 0);
    b.set(block::kDispatcherValue, 0);
    // Empty, missing and oversized chunks end here, before any memory is copied or shared.
    if (byteSize <= 0 || byteSize > kMaxChunkBytes || data == nullptr) return 0;
    std::puts("\nclearing setchunk buffer...");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    lastSetChunk.assign(bytes, bytes + byteSize);
    // The buffer has to exist until the host has read it. It is local, but the request below has
    // no time limit, so it is not released while a living host is still at work.
    RkSharedMemory buffer;
    if (!buffer.create("SCB" + blockNameText, static_cast<std::uint32_t>(byteSize))) {
        showMessage("\n!shared_data2[ Rk_SHARED_MEMORY_SET_CHUNK]->create failed.", "Corvala");
        showMessage("\nsetChunk() - failed to create buffer.", "Corvala");
        return 0;
    }
    std::memcpy(buffer.data(), lastSetChunk.data(), lastSetChunk.size());
    if (sendRequest(effSetChunk, kNoLimit) == 0) return 0;
    return b.get(block::kDispatcherValue);
}

// ---- speaker arrangements ----

bool ProxyEffect::setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput) {
    SharedPluginBlock& b = *pluginBlock;
    if (!settleLateRequest(effSetSpeakerArrangement, kNoLimit)) return false;
    // One vector clears both areas, which relies on the input and output area having the same
    // size.
    const std::vector<std::uint8_t> zeros(block::kInputArrangement.size, 0);
    b.write(block::kInputArrangement, zeros.data());
    b.write(block::kOutputArrangement, zeros.data());
    // After zeroing, the type is set to the "none" mark, because 0 is itself a valid arrangement
    // type. A direction the DAW did not give keeps this mark.
    b.set(block::Int32Field{block::kInputArrangement.offset}, block::kNoArrangement);
    b.set(block::Int32Field{block::kOutputArrangement.offset}, block::kNoArrangement);

    // Declared outside the loop so that both buffers outlive it and still exist while the host
    // handles the request.
    std::unique_ptr<RkSharedMemory> buffers[2];
    const struct {
        VstSpeakerArrangement* arrangement;
        block::BytesField area;
        const char* name;
    } directions[] = {{pluginInput, block::kInputArrangement, "_effSSAIn"},
                      {pluginOutput, block::kOutputArrangement, "_effSSAOut"}};
    for (std::size_t d = 0; d < 2; ++d) {
        VstSpeakerArrangement* arrangement = directions[d].arrangement;
        if (arrangement == nullptr) continue;
        // A count the DAW claims beyond what any layout has is refused rather than read past its record.
        if (arrangement->numChannels < 0 || arrangement->numChannels > kMaxArrangementChannels) return false;
        writeArrangement(b, directions[d].area, *arrangement);
        // Up to eight channels the block is enough. With 12, the block holds the count and eight
        // speakers, and the buffer holds all 12.
        if (arrangement->numChannels > static_cast<std::int32_t>(block::kArrangementInlineChannels)) {
            const std::uint32_t bytes = arrangementBytes(arrangement->numChannels);
            auto buffer = std::make_unique<RkSharedMemory>();
            // If the buffer cannot be made the request still goes out, with the inline speakers.
            if (buffer->create(directions[d].name + blockNameText, bytes)) {
                // Copies header and claimed speakers, not the full buffer size: that is larger,
                // and would read past the end of the DAW's record.
                std::memcpy(buffer->data(), arrangement, kArrangementHeader + static_cast<std::size_t>(arrangement->numChannels) * kSpeakerBytes);
                buffers[d] = std::move(buffer);
            }
        }
    }
    sendRequest(effSetSpeakerArrangement, kNoLimit);
    return b.get(block::kDispatcherBoolResult) != 0;
}

// Works in two passes: the first checks both directions and builds them in local copies, the
// second moves them into members and redirects the DAW's pointers. A refusal in the first pass
// thus leaves the DAW's pointers and the earlier copies intact. The pointers handed out stay valid
// until a later call replaces the copy behind them.
bool ProxyEffect::getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput) {
    SharedPluginBlock& b = *pluginBlock;
    // This plug-in id is answered with false without asking the host.
    if (b.get(block::kEffectUniqueId) == fourCharId('G', 'A', 'R', 'a')) return false;
    if (!settleLateRequest(effGetSpeakerArrangement, kNoLimit)) return false;
    const std::vector<std::uint8_t> zeros(block::kInputArrangement.size, 0);
    b.write(block::kInputArrangement, zeros.data());
    b.write(block::kOutputArrangement, zeros.data());
    sendRequest(effGetSpeakerArrangement, kNoLimit);
    if (b.get(block::kDispatcherBoolResult) == 0) return false;

    const struct {
        VstSpeakerArrangement** target;
        block::BytesField area;
        const char* name;
        std::vector<std::uint8_t>* copy;
    } directions[] = {{pluginInput, block::kInputArrangement, "_effGSAIn", &inputArrangementCopy},
                      {pluginOutput, block::kOutputArrangement, "_effGSAOut", &outputArrangementCopy}};
    std::optional<std::vector<std::uint8_t>> made[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& d = directions[i];
        const std::int32_t type = b.get(block::Int32Field{d.area.offset});
        // Skipped when the host reports nothing for this direction or the DAW gave no place to put
        // it; the other direction is still delivered.
        if (type == block::kNoArrangement || d.target == nullptr) continue;
        // The DAW's own record is looked at only now that the call has succeeded.
        const std::int32_t dawType = *d.target != nullptr ? (*d.target)->type : block::kNoArrangement;
        const std::int32_t channels = b.get(block::Int32Field{d.area.offset + 4});
        // The count comes from the other process and determines the size of the copy, so it is
        // checked before any arithmetic with it.
        if (channels < 0 || channels > kMaxArrangementChannels) return false;
        // At least as large as the block area, because the fallback below reads the whole area
        // even for a small arrangement.
        std::vector<std::uint8_t> copy(std::max<std::uint32_t>(arrangementBytes(channels), d.area.size), 0);
        auto* arrangement = reinterpret_cast<VstSpeakerArrangement*>(copy.data());
        bool fromBuffer = false;
        if (channels > static_cast<std::int32_t>(block::kArrangementInlineChannels)) {
            RkSharedMemory buffer;
            if (buffer.open(d.name + blockNameText, arrangementBytes(channels))) {
                std::memcpy(copy.data(), buffer.data(), arrangementBytes(channels));
                // The DAW reads as many speakers as the record claims: a buffer that claims other than the
                // checked count is refused.
                if (arrangement->numChannels != channels || arrangement->type != type) return false;
                fromBuffer = true;
            } else if (d.copy == &outputArrangementCopy) {
                showMessage("failed to open _effGSAOut", "Corvala 1.74");
            }
        }
        // Without its buffer a large arrangement keeps what the block holds: its first eight speakers.
        if (!fromBuffer) {
            // This is also the normal way for up to eight channels. The minimum below then changes
            // nothing, whereas 12 channels without a buffer are reported as eight, matching the
            // speakers present.
            b.read(d.area, copy.data());
            arrangement->numChannels = std::min<std::int32_t>(channels, block::kArrangementInlineChannels);
        }
        // A type the DAW had set in its own record, from -2 to 28, wins over the one the host
        // reported; outside that range the host's type stays.
        if (dawType >= -2 && dawType <= 28) arrangement->type = dawType;
        made[i] = std::move(copy);
    }
    // The DAW's pointers change only once every direction is ready.
    for (std::size_t i = 0; i < 2; ++i) {
        if (!made[i]) continue;
        *directions[i].copy = std::move(*made[i]);
        *directions[i].target = reinterpret_cast<VstSpeakerArrangement*>(directions[i].copy->data());
    }
    return true;
}

} // namespace bridge

namespace bridge {

// Asks the host to close the plug-in and ends a hanging one. dispatcher() calls this without
// holding requestLock; the request takes it itself.
void ProxyEffect::close() {
    hostEndedByForce = false;
    // Set before the early return, so the heartbeat is told to stop even when there is no block or
    // the close is skipped.
    heartbeatStop = true;
    if (pluginBlock == nullptr || pluginBlock->get(block::kDirtyClose) != 0) return;
    constexpr std::uint32_t kCloseTimeout = 30000;
    // A time-out is also returned when an earlier late request does not settle within the limit,
    // so a host stuck in a previous call is treated like one that hangs in close.
    const std::int32_t result = sendRequestQuietly(effClose, kCloseTimeout);
    // A host of its own that hangs in close is ended by force; a shared host serves others and never is.
    if (result == NamedSemaphore::kTimedOut && pluginBlock->get(block::kRunInExistingHost) == 0 && ownHost) {
        platform::killProcess(*ownHost);
        // Records that the host did not end by itself; it is reset at the start of close().
        hostEndedByForce = true;
    }
}

} // namespace bridge
