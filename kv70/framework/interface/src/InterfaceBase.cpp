/*
 * Runs the life of an instrument independently of the plug-in format: init builds its audio buses
 * and starts it, processBlock renders one block, and exit drains the event queues and deletes it.
 * The active flag tells the audio side whether it may process. It is cleared before a rate change
 * or teardown and set again only once the instrument is ready. Events from other threads wait on a
 * lock-free stack until collectPendingEvents puts them into the list of the block.
 */
#include "kv70/framework/interface/InterfaceBase.h"

#include <xmmintrin.h>

#include <cstdio>

#include "kv70/framework/interface/IInstrument.h"
#include "kv70/framework/interface/SyncedClock.h"

namespace Zh::Trel {

namespace {

/** Loads the processing control word for a scope and gives the host its own back. */
class ScopedControlWord {
public:
    // The control word belongs to the calling thread, so it has to be put back on the thread that
    // changed it; hence a scoped object that cannot be copied.
    explicit ScopedControlWord(unsigned word) : saved(_mm_getcsr()) { _mm_setcsr(word); }
    ScopedControlWord(const ScopedControlWord&) = delete;
    ScopedControlWord& operator=(const ScopedControlWord&) = delete;
    ~ScopedControlWord() { _mm_setcsr(saved); }

private:
    unsigned saved;
};

} // namespace

InterfaceBase::InterfaceBase(std::uint32_t inputCount, std::uint32_t outputCount)
    : outputChannels(outputCount), inputChannels(inputCount) {
    events.init(kEventPoolSize, kEventPoolSize);
    notifications.init(kNotificationPoolSize, kNotificationPoolSize);
    lock.create();
}

InterfaceBase::~InterfaceBase() {
    active.store(false, std::memory_order_release);
    // Taking the lock and letting it go waits for a block that is still being processed under it.
    lock.lock();
    lock.unlock();
    lock.destroy();
    // An instrument whose interface was never ended still belongs to it.
    delete instrumentObject;
}

// The steps depend on each other. The instrument must be initialised before its buses are asked
// for, the blocks must exist before the tables are sized by their count, and the rate is set
// before start. The active flag comes last, so that no block runs on a half-built interface.
bool InterfaceBase::init() {
    if (instrumentObject == nullptr || !instrumentObject->init()) return false;
    instrumentInputs = &instrumentObject->inputBuses();
    instrumentOutputs = &instrumentObject->outputBuses();
    createInputBlocks(hostSideInputs);
    createOutputBlocks(hostSideOutputs);
    createInputBlocks(*instrumentInputs);
    createOutputBlocks(*instrumentOutputs);
    resizeChannelTables();
    // The host buffers go straight to the instrument's buses: no rate conversion runs.
    hostInputs = instrumentInputs;
    hostOutputs = instrumentOutputs;
    route(*instrumentInputs, inputTableA, inputTableB);
    route(*instrumentOutputs, outputTableA, outputTableB);
    if (clockObject != nullptr) clockObject->reset();
    instrumentObject->setSampleRate(internalSampleRate());
    instrumentObject->start();
    initialised = true;
    active.store(true, std::memory_order_release);
    return true;
}

void InterfaceBase::exit() {
    active.store(false, std::memory_order_release);
    if (instrumentObject == nullptr) return;
    instrumentObject->exit();
    // Events still queued are moved into the lists first, so that the releases below cover them as
    // well.
    collectPendingEvents();
    for (std::uint32_t index = pendingNotifications.takeAll(); index != 0;) {
        InstrumentEvent& event = notifications.at(index);
        // The link is read before insert gets the event, so the walk does not depend on what the
        // list does with it.
        index = event.stackLink.load(std::memory_order_relaxed);
        notificationList.insert(event);
    }
    blockList.release();
    notificationList.release();
    hostInputs = hostOutputs = instrumentInputs = instrumentOutputs = nullptr;
    delete instrumentObject;
    instrumentObject = nullptr;
    initialised = false;
}

void InterfaceBase::setOffline(bool isOffline) {
    if (instrumentObject != nullptr) instrumentObject->setOffline(isOffline);
}

void InterfaceBase::prepareRateConversion() {
    inputConverterChannels = inputChannels;
    outputConverterChannels = outputChannels;
    // The two converters get the same pair of rates in opposite order: input runs from host to
    // internal rate, output back again.
    inputConverter.init(static_cast<float>(hostRate), static_cast<float>(internalSampleRate()), inputChannels,
                        2);
    outputConverter.init(static_cast<float>(internalSampleRate()), static_cast<float>(hostRate),
                         outputChannels, 2);
}

void InterfaceBase::createInputBlocks(BusList& list) {
    createBlocks(list, inputChannels, true);
}

void InterfaceBase::createOutputBlocks(BusList& list) {
    createBlocks(list, outputChannels, false);
}

// Asks the instrument for bus after bus until the wanted channels are covered, and makes one block
// for each. The last bus may reach further: 3 channels over buses of two give two blocks with 4
// channels. Old blocks are deleted even when there is no instrument to ask.
void InterfaceBase::createBlocks(BusList& list, std::uint32_t channels, bool isInput) {
    list.deleteBlocks();
    if (instrumentObject == nullptr) return;
    std::uint32_t covered = 0;
    for (std::int32_t bus = 0; covered < channels; ++bus) {
        BusInfo info;
        if (isInput)
            instrumentObject->getInputBusInfo(bus, info);
        else
            instrumentObject->getOutputBusInfo(bus, info);
        const auto layout = static_cast<std::uint32_t>(info.layoutCode);
        const std::uint32_t busChannels = channelCountForLayout(layout);
        // A bus of no channels would never cover the rest.
        if (busChannels == 0) break;
        list.blocks.push_back(std::make_unique<AudioBlock>(layout, 0));
        covered += busChannels;
    }
}

void InterfaceBase::resizeChannelTables() {
    const std::uint32_t inputs = instrumentInputs != nullptr ? instrumentInputs->count() : 0;
    const std::uint32_t outputs = instrumentOutputs != nullptr ? instrumentOutputs->count() : 0;
    // Each bus has one mask per table; entries that are new start at 0, which switches no channel
    // off.
    inputTableA.resize(inputs, 0);
    inputTableB.resize(inputs, 0);
    outputTableA.resize(outputs, 0);
    outputTableB.resize(outputs, 0);
}

void InterfaceBase::route(BusList& list, const std::vector<std::uint32_t>& first,
                          const std::vector<std::uint32_t>& second) {
    for (std::uint32_t i = 0; i < list.count(); ++i) {
        AudioBlock& block = list.block(i);
        const std::uint32_t channels = channelCountForLayout(block.layoutCode());
        // Bits above the bus's own channels start as set, so a full mask means that every real
        // channel is off. With 2 channels the mask starts at 0xFFFFFFFC, and a table entry of 3
        // completes it. Shifting by 32 or more would be undefined, hence the separate case.
        std::uint32_t mask = channels >= 32 ? 0 : ~std::uint32_t{0} << channels;
        if (i < first.size()) mask |= first[i];
        if (i < second.size()) mask |= second[i];
        const bool allOff = mask == ~std::uint32_t{0};
        block.setAllSilent(allOff);
        // When the whole block is silent the flag for all says so, and the marks of the single
        // channels are cleared.
        for (std::uint32_t c = 0; c < AudioBlock::kMaxChannels; ++c)
            block.setSilent(c, !allOff && c < 32 && ((mask >> c) & 1) != 0);
    }
}

bool InterfaceBase::queryVendorValue(std::int32_t code, std::int32_t& value, bool& flag) {
    flag = false;
    switch (code) {
    case 0: value = 0; return true;
    case 1: value = 16; return true;
    case 5: value = 272; return true;
    default: return false;
    }
}

void InterfaceBase::setSampleRate(std::uint32_t rate) {
    // Processing is switched off before the lock is awaited, so new blocks turn away while the
    // running one finishes.
    active.store(false, std::memory_order_release);
    const Zbl::ScopedLock guard(lock);
    hostRate = rate;
    // Every instrument of the system takes every rate; one that declines still runs at the host's rate.
    internalRate.store(rate, std::memory_order_release);
    frameRatio = 1.0;
    // A rate of 0 leaves the interface inactive until a usable rate arrives.
    if (rate == 0 || instrumentObject == nullptr) return;
    converting = internalSampleRate() != hostRate;
    if (clockObject != nullptr) clockObject->reset();
    instrumentObject->setSampleRate(rate);
    active.store(initialised, std::memory_order_release);
}

// Needs an instrument, and the caller holds the processing lock. The block's events are released
// only after the instrument has run, as it reads them while processing.
void InterfaceBase::processBlock() {
    const ScopedControlWord controlWord(kProcessingControlWord);
    instrumentObject->process();
    blockList.release();
}

void InterfaceBase::collectPendingEvents() {
    // The stack hands the newest first: turn the chain round into arrival order.
    std::uint32_t arrival = 0;
    // Events pushed as 5, 9, 7 come off as 7, 9, 5; relinking each one in front of the last gives
    // 5, 9, 7 again.
    for (std::uint32_t index = pendingEvents.takeAll(); index != 0;) {
        InstrumentEvent& event = events.at(index);
        index = event.stackLink.load(std::memory_order_relaxed);
        event.stackLink.store(arrival, std::memory_order_relaxed);
        arrival = event.self;
    }
    for (std::uint32_t index = arrival; index != 0;) {
        InstrumentEvent& event = events.at(index);
        index = event.stackLink.load(std::memory_order_relaxed);
        blockList.insert(event);
    }
}

std::uint32_t InterfaceBase::reportDroppedEvents() {
    const std::uint32_t dropped = events.takeDroppedCount() + notifications.takeDroppedCount();
    if (dropped != 0) std::fprintf(stderr, "KV 70: %u events found no room in the event pool\n", dropped);
    return dropped;
}

} // namespace Zh::Trel
