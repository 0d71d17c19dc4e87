#include "dravenlit/plugin/InstanceProxy.h"

#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/plugin/src/ProcessWide.h"

#include <algorithm>
#include <chrono>

namespace {

/** A core has no more audio source proxies than this (the core caps its source counts the same way). */
constexpr std::int32_t kMaximumSources = 1024;

std::int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

GenericPlugin::InstanceProxy::InstanceProxy(std::int32_t number, std::int32_t index)
    : instanceNumber(number), listIndex(index) {}

GenericPlugin* GenericPlugin::InstanceProxy::instance() {
    ScopedLock guard(pluginLock());
    const std::vector<GenericPlugin*>& listed = processWide().instances;
    const auto count = static_cast<std::int32_t>(listed.size());
    if (listIndex >= 0 && listIndex < count) {
        GenericPlugin* cached = listed[static_cast<std::size_t>(listIndex)];
        if (cached->instanceNumber() == instanceNumber) return cached;
    }
    // The list is sorted again whenever a name changes, so the cached place goes stale.
    for (std::int32_t i = 0; i < count; ++i) {
        GenericPlugin* candidate = listed[static_cast<std::size_t>(i)];
        if (candidate->instanceNumber() == instanceNumber) {
            listIndex = i;
            return candidate;
        }
    }
    listIndex = -1;
    return nullptr;
}

std::string GenericPlugin::InstanceProxy::instanceName() {
    ScopedLock guard(pluginLock());
    const GenericPlugin* found = instance();
    return found != nullptr ? found->instanceName() : std::string{};
}

void GenericPlugin::InstanceProxy::setChannelCount(std::int32_t n) {
    if (!sources.empty()) {
        for (const std::unique_ptr<InstanceAudioSource>& source : sources)
            source->restartCounting();
        return;
    }
    const std::int32_t made = std::clamp(n, std::int32_t{0}, kMaximumSources);
    for (std::int32_t i = 0; i < made; ++i)
        sources.push_back(std::make_unique<InstanceAudioSource>(*this, i));
}

GenericPlugin::InstanceProxy::InstanceAudioSource::InstanceAudioSource(InstanceProxy& owner,
                                                                       std::int32_t index)
    : sourceIndex(index), proxy(owner) {}

GenericPlugin::InstanceProxy::InstanceAudioSource::~InstanceAudioSource() {
    // A reader that never unlocked would leave every other instance's interface waiting on the plug-in lock.
    unlock();
}

void GenericPlugin::InstanceProxy::InstanceAudioSource::lock() {
    if (globalHeld) unlock();
    pluginLock().enter();
    globalHeld = true;

    GenericPlugin* core = proxy.instance();
    if (core == nullptr) return;
    if (!core->hasInterface()) {
        // A core whose window is closed exchanges no real-time data by itself: ask for it here, so that it
        // still records its audio while another instance shows it.
        const std::int64_t now = steadyMilliseconds();
        if (now - core->lastOtherRequest.load() > kRequestIntervalMs) {
            core->lastOtherRequest.store(now);
            InterfaceUse use(*core);
            try {
                if (Adapter* host = core->hostAdapter()) host->requestRealTimeData();
            } catch (...) {
                // No fresh data this time; what the ring holds is still read, and unlock still releases.
            }
        }
    }
    buffer = core->audioSourceProxy(sourceIndex);
    if (buffer == nullptr) return;
    // The other instance fills its ring on its own thread: its fill lock keeps the ring whole while read.
    buffer->fillGuard().enter();
    buffer->lock();

    const std::int64_t written = buffer->totalBlocks();
    const std::int64_t ringLength = buffer->ringLength();
    available = 0;
    if (lastWritePosition && *lastWritePosition <= written)
        available = static_cast<std::int32_t>(std::min(ringLength, written - *lastWritePosition));
    lastWritePosition = written;
    // Past the ring's length, the buffer takes the index as a ring block of its own, not relative to what it
    // has handed out: the available blocks are the newest, ending just before its write position.
    readOffset = buffer->writePosition() + 2 * buffer->ringLength() - available;
}

void GenericPlugin::InstanceProxy::InstanceAudioSource::unlock() {
    if (!globalHeld) return;
    if (buffer != nullptr) {
        buffer->unlock();
        buffer->fillGuard().leave();
        buffer = nullptr;
    }
    available = 0;
    readOffset = 0;
    globalHeld = false;
    pluginLock().leave();
}

std::int32_t GenericPlugin::InstanceProxy::InstanceAudioSource::blockSize() const {
    return buffer != nullptr ? buffer->blockSize() : 0;
}

const float* GenericPlugin::InstanceProxy::InstanceAudioSource::blockData(std::int32_t block,
                                                                          std::int32_t channel) const {
    if (buffer == nullptr || block < 0 || block >= available) return nullptr;
    return buffer->blockData(block + readOffset, channel);
}

std::int32_t GenericPlugin::InstanceProxy::InstanceAudioSource::channelCount() const {
    return buffer != nullptr ? buffer->channelCount() : 0;
}
