/*
 * Builds a proxy from an instance's number and list index, and audio sources tied to their proxy.
 * The other calls give empty results: a null instance, an empty name, zero counts and null block
 * data, while lock() and unlock() do nothing.
 */
#include "dravenlit/core/InstanceProxy.h"

GenericPlugin::InstanceProxy::InstanceProxy(std::int32_t number, std::int32_t index)
    : instanceNumber(number), listIndex(index) {}
GenericPlugin* GenericPlugin::InstanceProxy::instance() { return nullptr; }
std::string GenericPlugin::InstanceProxy::instanceName() { return {}; }
void GenericPlugin::InstanceProxy::setChannelCount(std::int32_t) {}
GenericPlugin::InstanceProxy::InstanceAudioSource::InstanceAudioSource(InstanceProxy& owner, std::int32_t index)
    : sourceIndex(index), proxy(owner) {}
void GenericPlugin::InstanceProxy::InstanceAudioSource::lock() {}
void GenericPlugin::InstanceProxy::InstanceAudioSource::unlock() {}
std::int32_t GenericPlugin::InstanceProxy::InstanceAudioSource::blockSize() const { return 0; }
// A caller that loops up to blockCount(), which is 0, never reaches this null pointer.
const float* GenericPlugin::InstanceProxy::InstanceAudioSource::blockData(std::int32_t, std::int32_t) const { return nullptr; }
std::int32_t GenericPlugin::InstanceProxy::InstanceAudioSource::blockCount() const { return 0; }
std::int32_t GenericPlugin::InstanceProxy::InstanceAudioSource::channelCount() const { return 0; }
