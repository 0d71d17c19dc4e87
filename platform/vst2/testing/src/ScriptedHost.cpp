/*
 * Acts as the host side of VST 2 for tests: a plug-in calls the static callback, which passes the
 * call to the one registered host object. answer records each call, then replies from values the
 * test has set or, for opcodes it has no value for, through the test's handler. Two locks split
 * the work: registryMutex guards which host is registered and how many calls are inside it, while
 * each host's mutex guards its answers and records. Test threads set answers, wait for calls and
 * read copies of the records while plug-in threads keep calling in.
 */
#include "platform/vst2/testing/ScriptedHost.h"

#include "platform/vst2/AudioEffect.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vst2::testing {

namespace {
constexpr auto kLeaveTimeout = std::chrono::seconds{10};
constexpr std::size_t kMaxRecordedText = 256;

// The active host and the number of calls inside it: the destructor waits for those before the host dies.
// The lock and its signal are never destroyed: a plug-in thread that the DAW holds past every host's end may
// still call in while the program exits.
std::mutex& registryMutex = *new std::mutex;
std::condition_variable& registryIdle = *new std::condition_variable;
// This pointer and callsInside change only under registryMutex, so a call is either counted before
// the destructor clears the pointer or finds no host.
ScriptedHost* activeHost = nullptr;
int callsInside = 0;

// Stops after kMaxRecordedText characters even without a terminator: a text of 300 characters is
// kept as its first 256. Null gives an empty string.
std::string textAt(const void* ptr) {
    if (ptr == nullptr) return {};
    const auto* text = static_cast<const char*>(ptr);
    std::size_t length = 0;
    while (length < kMaxRecordedText && text[length] != '\0')
        ++length;
    return std::string(text, length);
}
} // namespace

// Throwing here leaves the earlier host registered, because the destructor does not run for an
// object whose constructor threw.
ScriptedHost::ScriptedHost() {
    std::lock_guard lock(registryMutex);
    if (activeHost != nullptr) throw std::logic_error("another ScriptedHost is already active");
    activeHost = this;
}

ScriptedHost::~ScriptedHost() {
    std::unique_lock lock(registryMutex);
    // Cleared before the wait, so calls that arrive from now on get 0 and only those already
    // inside have to finish. Destroying the host from within its own handler cannot succeed, since
    // that very call keeps callsInside above 0.
    activeHost = nullptr;
    if (!registryIdle.wait_for(lock, kLeaveTimeout, [] { return callsInside == 0; })) {
        // A plug-in thread is stuck inside this host; freeing it now would make that thread use a dead host.
        std::fputs("ScriptedHost: a host call did not return within 10 s\n", stderr);
        std::abort();
    }
}

// The effect may be null: both test plug-ins ask for audioMasterVersion before they have created
// one. With no active host the answer is 0, which makes their entry points return null.
VstIntPtr ScriptedHost::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt) {
    ScriptedHost* host = nullptr;
    {
        std::lock_guard lock(registryMutex);
        if (activeHost == nullptr) return 0;
        host = activeHost;
        // Counted under the same lock that read the pointer, which keeps the host alive until the
        // matching decrement. Nested calls count separately: a handler that makes the plug-in call
        // back raises this to 2.
        ++callsInside;
    }
    VstIntPtr result = 0;
    try {
        result = host->answer(effect, opcode, index, value, ptr, opt);
    } catch (...) {
        // A throwing test handler must not unwind through the plug-in.
        result = 0;
    }
    {
        std::lock_guard lock(registryMutex);
        --callsInside;
    }
    // Touches only the registry signal, not the host, which may be destroyed as soon as the count
    // reaches 0.
    registryIdle.notify_all();
    return result;
}

VstIntPtr ScriptedHost::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
    std::shared_ptr<const Handler> otherOpcodes;
    {
        std::lock_guard lock(mutex);
        // Recorded before any answer is worked out, so waitForCalls can return while the handler
        // for that call is still to run.
        recorded.push_back(
            Call{effect, opcode, index, value, opt, opcode == audioMasterCanDo ? textAt(ptr) : ""});
        callRecorded.notify_all();
        // Copied under the same lock as the record, so a test that sees this call also finds its
        // events in midiEvents.
        if (opcode == audioMasterProcessEvents && ptr != nullptr) {
            // The events live only for the call: keep copies.
            const auto* events = static_cast<const VstEvents*>(ptr);
            for (VstInt32 i = 0; i < events->numEvents; ++i) {
                const VstEvent* event = events->events[i];
                // Null entries and other event types are skipped, so positions in receivedMidi
                // need not match those in the list. The type check must come before the cast to
                // VstMidiEvent.
                if (event != nullptr && event->type == kVstMidiType)
                    receivedMidi.push_back(*reinterpret_cast<const VstMidiEvent*>(event));
            }
        }
        // Opcodes answered here never reach the handler; audioMasterProcessEvents and
        // audioMasterAutomate do, through the default case.
        switch (opcode) {
        case audioMasterVersion:
            return vstVersion;
        case audioMasterCurrentId:
            return currentUniqueId;
        case audioMasterGetTime:
            // The plug-in reads this record after the lock is released; a null pointer becomes 0,
            // meaning no time info.
            return reinterpret_cast<VstIntPtr>(currentTimeInfo);
        case audioMasterGetSampleRate:
            return sampleRate;
        case audioMasterGetBlockSize:
            return blockSize;
        case audioMasterGetInputLatency:
            return inputLatency;
        case audioMasterGetOutputLatency:
            return outputLatency;
        case audioMasterGetCurrentProcessLevel:
            return processLevel;
        case audioMasterGetAutomationState:
            return automationState;
        case audioMasterGetVendorString:
            if (ptr == nullptr) return 0;
            copyVstText(static_cast<char*>(ptr), vendorString.c_str(), kVstMaxVendorStrLen);
            return 1;
        case audioMasterGetProductString:
            if (ptr == nullptr) return 0;
            copyVstText(static_cast<char*>(ptr), productString.c_str(), kVstMaxProductStrLen);
            return 1;
        case audioMasterGetVendorVersion:
            return vendorVersion;
        case audioMasterGetLanguage:
            return language;
        case audioMasterCanDo: {
            // The lock is still held, so the last record is this call. A text with no entry
            // answers 0.
            const auto found = canDoAnswers.find(recorded.back().text);
            return found != canDoAnswers.end() ? found->second : 0;
        }
        default:
            // Sharing ownership keeps this handler alive through the call even if setHandler
            // replaces it meanwhile.
            otherOpcodes = handler;
            break;
        }
    }
    // Outside the lock: a handler may call into the plug-in, which may call this host again.
    return otherOpcodes != nullptr ? (*otherOpcodes)(effect, opcode, index, value, ptr, opt) : 0;
}

void ScriptedHost::setVstVersion(VstIntPtr version) {
    std::lock_guard lock(mutex);
    vstVersion = version;
}

void ScriptedHost::setSampleRate(VstIntPtr hz) {
    std::lock_guard lock(mutex);
    sampleRate = hz;
}

void ScriptedHost::setBlockSize(VstIntPtr frames) {
    std::lock_guard lock(mutex);
    blockSize = frames;
}

void ScriptedHost::setProductString(const std::string& text) {
    std::lock_guard lock(mutex);
    productString = text;
}

void ScriptedHost::setVendorString(const std::string& text) {
    std::lock_guard lock(mutex);
    vendorString = text;
}

void ScriptedHost::setVendorVersion(VstIntPtr version) {
    std::lock_guard lock(mutex);
    vendorVersion = version;
}

void ScriptedHost::setLanguage(VstIntPtr newLanguage) {
    std::lock_guard lock(mutex);
    language = newLanguage;
}

void ScriptedHost::setCurrentUniqueId(VstIntPtr id) {
    std::lock_guard lock(mutex);
    currentUniqueId = id;
}

void ScriptedHost::setInputLatency(VstIntPtr frames) {
    std::lock_guard lock(mutex);
    inputLatency = frames;
}

void ScriptedHost::setOutputLatency(VstIntPtr frames) {
    std::lock_guard lock(mutex);
    outputLatency = frames;
}

void ScriptedHost::setProcessLevel(VstIntPtr level) {
    std::lock_guard lock(mutex);
    processLevel = level;
}

void ScriptedHost::setAutomationState(VstIntPtr state) {
    std::lock_guard lock(mutex);
    automationState = state;
}

void ScriptedHost::setCanDo(const std::string& text, VstIntPtr answerValue) {
    std::lock_guard lock(mutex);
    canDoAnswers[text] = answerValue;
}

void ScriptedHost::setTimeInfo(const VstTimeInfo& info) {
    std::lock_guard lock(mutex);
    // Appended rather than overwritten, so a record handed out earlier does not change while a
    // plug-in reads it. The container must keep its elements in place as it grows.
    currentTimeInfo = &timeInfos.emplace_back(info);
}

void ScriptedHost::clearTimeInfo() {
    std::lock_guard lock(mutex);
    currentTimeInfo = nullptr;
}

void ScriptedHost::setHandler(Handler newHandler) {
    std::lock_guard lock(mutex);
    // An empty handler is stored as null, so answer returns 0 instead of invoking an empty
    // function.
    handler = newHandler ? std::make_shared<const Handler>(std::move(newHandler)) : nullptr;
}

std::vector<ScriptedHost::Call> ScriptedHost::calls() const {
    std::lock_guard lock(mutex);
    return recorded;
}

std::vector<ScriptedHost::Call> ScriptedHost::callsOf(VstInt32 opcode) const {
    std::lock_guard lock(mutex);
    std::vector<Call> matching;
    for (const Call& call : recorded)
        if (call.opcode == opcode) matching.push_back(call);
    return matching;
}

std::vector<VstMidiEvent> ScriptedHost::midiEvents() const {
    std::lock_guard lock(mutex);
    return receivedMidi;
}

std::size_t ScriptedHost::midiEventsReceived() const {
    std::lock_guard lock(mutex);
    return receivedMidi.size();
}

std::vector<ScriptedHost::Automation> ScriptedHost::automations() const {
    std::lock_guard lock(mutex);
    std::vector<Automation> found;
    // Pairs stay in call order: a report of index 3 with value 0.25 becomes {3, 0.25}.
    for (const Call& call : recorded)
        if (call.opcode == audioMasterAutomate) found.emplace_back(call.index, call.opt);
    return found;
}

// Also restarts the counts waitForCalls looks at; answers, time info and handler stay.
void ScriptedHost::clearCalls() {
    std::lock_guard lock(mutex);
    recorded.clear();
    receivedMidi.clear();
}

bool ScriptedHost::waitForCalls(VstInt32 opcode, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex);
    // Counts calls already recorded, so one that came before the wait is not missed, and a count
    // of 0 returns true at once. False means the timeout passed first.
    return callRecorded.wait_for(lock, timeout, [&] { return countOf(opcode) >= count; });
}

// Takes no lock itself: the caller must hold mutex, as the wait's condition does.
std::size_t ScriptedHost::countOf(VstInt32 opcode) const {
    std::size_t count = 0;
    for (const Call& call : recorded)
        if (call.opcode == opcode) ++count;
    return count;
}

} // namespace vst2::testing
