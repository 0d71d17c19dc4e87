#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kv70/framework/interface/BusList.h"
#include "kv70/framework/interface/EventList.h"
#include "kv70/framework/interface/InstrumentEvent.h"
#include "kv70/framework/interface/SampleRateConverter.h"
#include "kv70/platform/CriticalSection.h"

namespace Zh::Trel {

class IInstrument;
class SyncedClock;
struct TransportState;

/** The host-independent half of the plug-in interface: it owns the instrument and its audio blocks, the pool
    and the stacks of timed events the instrument consumes, the transport clock (set and deleted by the host
    binding) and the processing lock. A host binding derives from it and fills its pure operations. The
    interface thread builds, starts and changes it; the audio thread runs processBlock inside the processing
    lock, which it only tries; events reach the audio thread only through the lock-free pending stack. */
class InterfaceBase {
public:
    static constexpr std::uint32_t kAcceptMidi = 1;
    static constexpr std::uint32_t kAcceptParameters = 2;
    static constexpr std::uint32_t kEventPoolSize = 1000;        // first block and each growth
    static constexpr std::uint32_t kNotificationPoolSize = 10;   // first block and each growth
    static constexpr unsigned kProcessingControlWord = 0x9F80; // exceptions masked, FTZ and DAZ, nearest

    InterfaceBase(std::uint32_t inputChannels, std::uint32_t outputChannels);
    InterfaceBase(const InterfaceBase&) = delete;
    InterfaceBase& operator=(const InterfaceBase&) = delete;
    virtual ~InterfaceBase();

    virtual void reservedHook(std::int32_t) {}
    /** False without an instrument or when the instrument refuses; nothing is created then. */
    virtual bool init();
    virtual void exit();
    virtual bool sendMidiToHost(const InstrumentEvent& event) = 0;
    /** immediate 1 sends at once; the deferred queue is not built, so other values send nothing. */
    virtual void beginEdit(std::int32_t index, std::int32_t immediate) = 0;
    virtual void automate(std::int32_t index, float value, std::int32_t immediate) = 0;
    virtual void endEdit(std::int32_t index, std::int32_t immediate) = 0;
    virtual void setOffline(bool isOffline);
    virtual void programsChanged() = 0;
    /** -1 stands for all parameters. */
    virtual void parametersChanged(std::int32_t index) = 0;
    virtual void refreshDisplay() = 0;
    virtual void refreshDisplayRange(std::int32_t first, std::int32_t last) = 0;
    virtual void latencyChanged() = 0;
    virtual bool vendorCallbacksAvailable() { return false; }
    virtual bool vendorCall(std::int32_t /*code*/, void* /*pointer*/, std::intptr_t /*value*/) { return false; }
    virtual void prepareRateConversion();
    virtual void createInputBlocks(BusList& list);
    virtual void createOutputBlocks(BusList& list);
    virtual void resizeChannelTables();
    virtual void getTransport(TransportState& state) = 0;
    /** Codes 0, 1 and 5 with their values, flag false; false for other codes. */
    virtual bool queryVendorValue(std::int32_t code, std::int32_t& value, bool& flag);
    virtual bool vendorGet(std::int32_t /*code*/, void* /*data*/) { return false; }
    virtual bool vendorSet(std::int32_t /*code*/, void* /*data*/, std::intptr_t /*value*/) { return false; }

    /** Interface thread: inactive while it runs, under the processing lock (a block meanwhile is silence). */
    void setSampleRate(std::uint32_t rate);
    /** Audio thread, inside the processing lock: runs the instrument on the block with the SSE control
        register at 0x9F80 (the host's value restored on return), then releases the block's events. */
    void processBlock();
    /** Audio thread: the pending events, in arrival order, into the block's event list. */
    void collectPendingEvents();
    /** Any thread: queues an event from eventPool() for the next block. */
    void queueEvent(InstrumentEvent& event) { pendingEvents.push(event); }
    /** Interface thread: reports (stderr) events the pools dropped since the last report; answers their
        count. */
    std::uint32_t reportDroppedEvents();

    void setInstrument(IInstrument* newInstrument) { instrumentObject = newInstrument; }
    IInstrument* instrument() const { return instrumentObject; }
    void setClock(SyncedClock* newClock) { clockObject = newClock; }
    SyncedClock* clock() const { return clockObject; }
    std::uint32_t inputChannelCount() const { return inputChannels; }
    std::uint32_t outputChannelCount() const { return outputChannels; }
    std::uint32_t internalSampleRate() const { return internalRate.load(std::memory_order_acquire); }
    std::uint32_t hostSampleRate() const { return hostRate; }
    std::uint32_t acceptFlags() const { return accept.load(std::memory_order_acquire); }
    void setAcceptFlags(std::uint32_t flags) { accept.store(flags, std::memory_order_release); }
    std::int32_t midiPort() const { return port; }
    bool isActive() const { return active.load(std::memory_order_acquire); }
    bool isInitialised() const { return initialised; }
    EventPool& eventPool() { return events; }
    EventList& blockEvents() { return blockList; }
    Zbl::CriticalSection& processingLock() { return lock; }
    BusList* inputList() const { return hostInputs; }
    BusList* outputList() const { return hostOutputs; }

protected:
    std::int32_t offlineState = 0; // kept by the binding

private:
    void createBlocks(BusList& list, std::uint32_t channels, bool isInput);
    void route(BusList& list, const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& second);

    std::uint32_t outputChannels;
    std::uint32_t inputChannels;
    std::atomic<std::uint32_t> accept{7};
    std::int32_t port = -1;
    EventPool events;
    EventStack pendingEvents;
    EventList blockList{events};
    EventPool notifications;
    EventStack pendingNotifications;
    EventList notificationList{notifications};
    bool isNotificationQueueOn = false;
    std::atomic<std::uint32_t> internalRate{44100};
    std::uint32_t hostRate = 44100;
    // Rate conversion: idle, since the instrument always runs at the host's rate.
    SampleRateConverter inputConverter;
    SampleRateConverter outputConverter;
    std::uint32_t inputConverterChannels = 0;
    std::uint32_t outputConverterChannels = 0;
    BusList hostSideInputs;
    BusList hostSideOutputs;
    bool isFrameScaling = false;
    double frameRatio = 1.0;
    SyncedClock* clockObject = nullptr;
    Zbl::CriticalSection lock;
    std::atomic<bool> active{false};
    IInstrument* instrumentObject = nullptr;
    bool initialised = false;
    bool converting = false;
    BusList* hostInputs = nullptr;
    BusList* hostOutputs = nullptr;
    BusList* instrumentInputs = nullptr;
    BusList* instrumentOutputs = nullptr;
    std::vector<std::uint32_t> inputTableA;
    std::vector<std::uint32_t> inputTableB;
    std::vector<std::uint32_t> outputTableA;
    std::vector<std::uint32_t> outputTableB;
    std::int32_t reserved = 0;
};

} // namespace Zh::Trel
