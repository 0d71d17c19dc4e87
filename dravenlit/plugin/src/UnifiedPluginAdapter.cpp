/*
 * Owns a plug-in core and its audio processor and carries parameter values, controller maps, MIDI
 * and real-time data between them. Values flow from the core to the processor and, through
 * automate, to the host; program requests and messages flow back to the core. The pair has to be
 * adopted before other calls, which use both halves unchecked. Work that changes the processor
 * runs under the adapter's lock, the same one held while a processor is exchanged.
 */
#include "dravenlit/plugin/UnifiedPluginAdapter.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/AsyncEventQueue.h"
#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/wave/Environment.h"

#include <algorithm>
#include <utility>

namespace {

void clear(std::stringstream& stream) {
    // Emptying the text leaves the end-of-file or fail mark of an earlier read in place, and with
    // it set the next write would fail; the second call resets the marks.
    stream.str(std::string{});
    stream.clear();
}

} // namespace

UnifiedPluginAdapter::UnifiedPluginAdapter() : lock(CriticalSection::create()) {}

UnifiedPluginAdapter::~UnifiedPluginAdapter() {
    // The order matters: the processor's environment is told first, then the core is detached so
    // that it cannot call an adapter being destroyed, and the core goes before the processor.
    if (ownedProcessor) ownedProcessor->environment().beginTeardown();
    if (ownedCore) ownedCore->setAdapter(nullptr);
    ownedCore.reset();
    ownedProcessor.reset();
}

void UnifiedPluginAdapter::adopt(std::unique_ptr<GenericPlugin> plugin,
                                 std::unique_ptr<GenericPluginProcessor> processor) {
    ownedCore = std::move(plugin);
    ownedProcessor = std::move(processor);
    ownedCore->setAdapter(this);
    // The record is built as an argument, thus before connect takes the adapter's lock.
    connect(GenericPlugin::controllerMapRecord());
}

void UnifiedPluginAdapter::replaceProcessor(std::unique_ptr<GenericPluginProcessor> replacement,
                                           const std::string& controllerMapRecord) {
    std::unique_ptr<GenericPluginProcessor> old;
    {
        ScopedLock guard(*lock);
        // The old processor stays alive until its successor is connected, and is torn down after
        // this block's guard is gone. Since connect locks again on the same thread, the lock has
        // to admit its holder twice.
        old = std::exchange(ownedProcessor, std::move(replacement));
        connect(controllerMapRecord);
    }
    old->environment().beginTeardown();
    old.reset();
}

// Brings a fresh processor to the core's sample rate, setup mode, controller map and values. An
// empty record leaves the processor's own map as it is.
void UnifiedPluginAdapter::connect(const std::string& controllerMapRecord) {
    ScopedLock guard(*lock);
    ownedProcessor->setAdapter(this);
    ownedProcessor->environment().setSampleRate(ownedCore->sampleRate());
    GenericPluginProcessor::setSetupMode(ownedCore->setupMode);
    copyControllerMap(controllerMapRecord);
    syncProcessor(false);
}

// Called with the adapter's lock held. The smaller parameter count bounds the copy, and allChanged
// is sent inside the change bracket on request.
void UnifiedPluginAdapter::syncProcessor(bool allFlag) {
    ownedProcessor->beginChange();
    const int count = std::min(ownedCore->parameterCount(), ownedProcessor->parameterCount());
    for (int i = 0; i < count; ++i)
        ownedProcessor->parameter(i)->setValue(ownedCore->parameter(i)->value(),
                                               GenericPluginBase::kFromHost);
    if (allFlag) ownedProcessor->allChanged();
    ownedProcessor->endChange();
}

void UnifiedPluginAdapter::copyControllerMap(const std::string& record) {
    ControllerMapping* own = ownedProcessor->controllerMap();
    if (record.empty() || own == nullptr) return;
    // The map crosses as its own record, so that a processor apart from its core would take the same bytes.
    // The processor's targets are atomic words: the audio thread, which takes no lock, may read them meanwhile.
    BinaryMemoryReader reader(record);
    own->read(reader);
}

void UnifiedPluginAdapter::controllerMapChanged() {
    // The record is taken before the adapter's lock: the plug-in lock always comes first.
    const std::string record = GenericPlugin::controllerMapRecord();
    ScopedLock guard(*lock);
    copyControllerMap(record);
}

void UnifiedPluginAdapter::setupChanged() {
    ScopedLock guard(*lock);
    // The mode is set on the class, not on this adapter's processor, so it is not confined to one
    // instance.
    GenericPluginProcessor::setSetupMode(ownedCore->setupMode);
}

void UnifiedPluginAdapter::midiToProcessor(const MidiMessage& message) {
    ScopedLock guard(*lock);
    GenericPluginProcessor::MidiEvent event;
    event.message = message;
    ownedProcessor->queueMidiEvent(event);
}

void UnifiedPluginAdapter::parameterChanged(std::int32_t index, bool allFlag) {
    ScopedLock guard(*lock);
    // Index -1 stands for all parameters: the processor takes the values first, then the host
    // hears of each. For any other index just the host is told, and an unknown one is ignored.
    if (index != -1) {
        if (const AbstractPluginParameter* changed = ownedCore->parameter(index))
            automate(index, changed->value());
        return;
    }
    syncProcessor(allFlag);
    for (int i = 0; i < ownedCore->parameterCount(); ++i)
        automate(i, ownedCore->parameter(i)->value());
}

void UnifiedPluginAdapter::requestRealTimeData() {
    ScopedLock guard(*lock);
    clear(realTimeStream);
    ownedCore->writeRealTimeRequest(realTimeStream);
    ownedProcessor->readRealTimeRequest(realTimeStream);
    // One stream serves both ways. Reading the request may leave it at its end, so it is cleared
    // before the processor writes its answer, and the core must not find the old request in front
    // of that answer.
    clear(realTimeStream);
    ownedProcessor->writeRealTimeData(realTimeStream);
    ownedCore->readRealTimeData(realTimeStream);
    clear(realTimeStream);
}

void UnifiedPluginAdapter::midiProgramChange(std::int32_t bank, std::int32_t program) {
    if (!GenericPlugin::midiProgramChangesEnabled()) return;
    ownedCore->requestProgramChange(bank, program);
}

void UnifiedPluginAdapter::messageToInterface(std::int32_t code) {
    ownedCore->sendInterfaceEvent(GenericPluginListener::kProcessorMessage, code);
}

void UnifiedPluginAdapter::processorParameterChanged(std::int32_t index) {
    // The value comes from the processor's parameter, not from the core's copy.
    if (const AbstractPluginParameter* changed = ownedProcessor->parameter(index))
        automate(index, changed->value());
}
