#pragma once

#include "dravenlit/core/EventForwarder.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/GenericParameterResponder.h"
#include "dravenlit/core/ParameterCollection.h"

#include <cstdint>
#include <string>
#include <vector>

class BinaryDataReader;
class BinaryDataWriter;

/** The common base of the plug-in core and the processor: the ordered parameters its subclass makes, the
    channel layout, the capability flags and the "DQBS" state blob (every parameter's value in order). Built by
    the subclass's constructor, which then makes its parameters and sets the flags and special parameters.
    Runs on the caller's thread; the subclass decides which. */
class GenericPluginBase : public GenericParameterResponder, public GenericParameterOwner {
public:
    // Capability flags, set by the product's constructor.
    static constexpr std::int32_t kMonoLayouts = 0x02;
    static constexpr std::int32_t kSurroundLayouts = 0x04;
    static constexpr std::int32_t kSideChainInput = 0x08;
    static constexpr std::int32_t kNamedInstance = 0x20;
    static constexpr std::int32_t kMidiOutput = 0x40;
    static constexpr std::int32_t kStateAsChunk = 0x80;

    /** The blob's tag and version. */
    static constexpr const char* kStateTag = "DQBS";
    static constexpr std::int32_t kStateVersion = 1;

    /** Flag of a parameter change that came from the host side and is not reported back. */
    static constexpr std::int32_t kFromHost = 1;

    explicit GenericPluginBase(std::int32_t channelLayout);
    ~GenericPluginBase() override = default;
    GenericPluginBase(const GenericPluginBase&) = delete;
    GenericPluginBase& operator=(const GenericPluginBase&) = delete;

    void beginChange() override = 0;
    void addResponder(GenericParameterResponder* responder) override;
    void endChange() override = 0;
    int parameterCount() const override;
    /** Null when the index is outside the collection. */
    AbstractPluginParameter* parameter(int index) const override;
    int unitId() const override { return 0; }
    void parameterChanged(int index, float value, std::int32_t flags) override = 0;
    int addParameter(AbstractPluginParameter& parameter) override;
    int unitIdForName(const std::string& name) override;
    /** Every parameter may have changed. */
    virtual void allChanged() = 0;

    /** Writes the blob; true when the stream is still good. */
    bool writeState(BinaryDataWriter& stream) const;
    /** Reads a whole blob and applies it in one batch. A wrong tag or a blob that does not hold all the values
        it promises answers false and changes nothing. Parameters past the blob's count take their defaults;
        values past the parameter count are read and dropped. */
    bool readState(BinaryDataReader& stream);

    bool hasSideChain() const { return (flags & kSideChainInput) != 0 && sideChainEnabled; }

    std::vector<GenericParameterResponder*> responders;
    EventForwarderList forwarders;
    /** The channel layout number, 0 to 14. */
    std::int32_t layout;
    std::int32_t flags = 0;
    AbstractPluginParameter* midiStateParameter = nullptr;
    AbstractPluginParameter* bypassParameter = nullptr;
    bool sideChainEnabled = true;
    // Sizes of the processor's measurement sources, set by the product.
    std::int32_t recordedAudioSources = 0;
    std::int32_t levelSourcesPerChannel = 0;
    std::int32_t extraLevelSources = 0;
    std::int32_t spectrumSources = 0;
    /** The level meter that shows gain reduction to hosts that ask for it; -1 for none. */
    std::int32_t gainReductionMeter = -1;
    /** Parameter count of each product version in order; -1 or the end of the list means all the rest. */
    std::vector<std::int32_t> versionEnds;
    ParameterCollection parameters;
    /** 1 for an effect that takes audio input, 0 for an instrument without. */
    std::int32_t inputKind = 1;
};
