// The parameter channel: the proxy's parameter values and texts, served on the parameter thread without
// waiting behind a dispatcher request.
#include "bridge/host/HostSession.h"

#include "bridge/host/src/Diagnostics.h"

#include <mutex>
#include <shared_mutex>

namespace bridge {

namespace {

enum ParameterRequest : std::int32_t {
    kSetParameter = 0,
    kGetParameter = 1,
    kParameterName = 2,
    kParameterLabel = 3,
    kParameterDisplay = 4,
    kProgramNameIndexed = 5,
    kCurrentProgram = 6,
    kCanDo = 51,
    kStartProcessing = 71,
};

/** The type the host leaves in the block once it has served a request. */
constexpr std::int32_t kServed = -1;

} // namespace

void HostSession::serveParameterRequest() {
    if (!sharedBlock) return;
    SharedPluginBlock& b = *sharedBlock;
    try {
        std::unique_lock<CriticalSectionLock> guard(pluginLock, std::defer_lock);
        if (b.get(block::kIpcThreadSafety) != 0) guard.lock();
        std::shared_lock life(effectLifeLock);
        if (AEffect* effect = effectRecord.load(); effect != nullptr && effect->dispatcher != nullptr)
            serveParameterType(*effect, b.get(block::kParameterRequestType),
                               b.get(block::kParameterRequestIndex));
    } catch (...) {
        printDiagnostic("\nkestrun: parameter request " +
                        std::to_string(b.get(block::kParameterRequestType)) + " of " + commandLineText +
                        " failed\n");
    }
    b.set(block::kParameterRequestType, kServed);
}

void HostSession::serveParameterType(AEffect& effect, std::int32_t type, std::int32_t index) {
    SharedPluginBlock& b = *sharedBlock;
    // A parameter index the plug-in does not have is refused here: not every plug-in checks it.
    const bool isParameter = index >= 0 && index < effect.numParams;
    switch (type) {
    case kSetParameter:
        if (isParameter && effect.setParameter != nullptr)
            effect.setParameter(&effect, index, b.get(block::kParameterValue));
        return;
    case kGetParameter:
        if (isParameter && effect.getParameter != nullptr)
            b.set(block::kParameterValue, effect.getParameter(&effect, index));
        return;
    // The text areas are not cleared first: a plug-in that writes nothing leaves what stands there.
    case kParameterName:
        if (isParameter) callWithText(effGetParamName, index, 0, block::kParameterName, TextPriming::kept);
        return;
    case kParameterLabel:
        if (isParameter) callWithText(effGetParamLabel, index, 0, block::kParameterLabel, TextPriming::kept);
        return;
    case kParameterDisplay:
        if (isParameter)
            callWithText(effGetParamDisplay, index, 0, block::kParameterDisplay, TextPriming::kept);
        return;
    case kProgramNameIndexed: {
        const VstIntPtr answer =
            callWithText(effGetProgramNameIndexed, index, 0, block::kProgramNameIndexed, TextPriming::kept);
        b.set(block::kIndexedNameResult, answer != 0 ? 1 : 0);
        return;
    }
    case kCurrentProgram: {
        const VstIntPtr program =
            callWithText(effGetProgram, index, 0, block::kParameterRequestText, TextPriming::kept);
        b.set(block::kParameterRequestAnswer, static_cast<std::int32_t>(program));
        return;
    }
    case kCanDo:
        canDoRequest();
        return;
    case kStartProcessing:
        startProcess();
        return;
    default:
        // Not a request of the channel: no plug-in call.
        return;
    }
}

} // namespace bridge
