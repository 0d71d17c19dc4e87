#pragma once

#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"

#include <cstdint>
#include <memory>
#include <sstream>

class CriticalSection;

/** The host-neutral adapter of one plug-in instance: it owns the plug-in core and the processor, connects
    them, and is what both report to. Operations that touch both sides run under its lock, and so does every
    replacement of the processor; the audio path takes no lock (values reach the processor through its own
    queues). A host adapter derives from it, builds it on the host's interface thread and deletes it there. */
class UnifiedPluginAdapter : public GenericPlugin::Adapter, public GenericPluginProcessor::ProcessorAdapter {
public:
    /** Throws std::bad_alloc. */
    UnifiedPluginAdapter();
    /** Tears the processing environment down, then deletes the core, then the processor. */
    ~UnifiedPluginAdapter() override;
    UnifiedPluginAdapter(const UnifiedPluginAdapter&) = delete;
    UnifiedPluginAdapter& operator=(const UnifiedPluginAdapter&) = delete;

    // GenericPlugin::Adapter
    /** Copies the process-wide controller map into the processor's own. */
    void controllerMapChanged() override;
    /** Copies the core's set-up mode to the process-wide one the processor renders in. */
    void setupChanged() override;
    void midiToProcessor(const MidiMessage& message) override;
    /** -1: the processor takes every value of the core, then the host hears of every parameter; else the
        host hears of that one. */
    void parameterChanged(std::int32_t index, bool allFlag) override;
    /** The core's requests go to the processor, the processor's real-time data to the core. */
    void requestRealTimeData() override;

    // GenericPluginProcessor::ProcessorAdapter
    /** Only while the shared setting allows MIDI program changes: to the core's interface thread, through its
        queue or at the next host call there (GenericPlugin::requestProgramChange). */
    void midiProgramChange(std::int32_t bank, std::int32_t program) override;
    void messageToInterface(std::int32_t code) override;
    void processorParameterChanged(std::int32_t index) override;

    GenericPlugin* plugin() const { return ownedCore.get(); }
    GenericPluginProcessor* processor() const { return ownedProcessor.get(); }

protected:
    /** Takes both sides, points the core at this adapter and connects the processor. Neither may be null. */
    void adopt(std::unique_ptr<GenericPlugin> plugin, std::unique_ptr<GenericPluginProcessor> processor);
    /** Under the lock: connects the new processor, then tears the old one down and deletes it. The caller
        makes sure the host does not process meanwhile, and takes controllerMapRecord
        (GenericPlugin::controllerMapRecord) before it takes the adapter's lock: the plug-in lock comes first. */
    void replaceProcessor(std::unique_ptr<GenericPluginProcessor> replacement,
                          const std::string& controllerMapRecord);
    /** The processor reports here, runs at the core's sample rate, renders in the core's set-up mode, has the
        controller map (controllerMapRecord, taken before the adapter's lock) and every value of the core. */
    void connect(const std::string& controllerMapRecord);
    /** Every processor parameter takes the core's value, not reported back; allFlag also makes every smoothed
        value jump. */
    void syncProcessor(bool allFlag);
    CriticalSection& adapterLock() { return *lock; }

private:
    void copyControllerMap(const std::string& record);

    std::unique_ptr<GenericPlugin> ownedCore;
    std::unique_ptr<GenericPluginProcessor> ownedProcessor;
    std::unique_ptr<CriticalSection> lock;
    // Reused for the real-time exchange and the controller map copy; only under the lock.
    std::stringstream realTimeStream;
};
