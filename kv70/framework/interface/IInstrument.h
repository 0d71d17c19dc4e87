#pragma once

#include <cstdint>

#include "kv70/framework/interface/BusList.h"
#include "kv70/platform/String.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::Trel {

class InterfaceBase;

/** One bus asked for by the interface base or the host binding. nameLength is the longest name wanted (0 for
    none, which leaves name as it was); layoutCode is the AudioBlock layout code the instrument answers. */
struct BusInfo {
    std::int32_t nameLength = 0;
    Zbl::String name;
    std::int32_t layoutCode = 0;
};

/** One host-visible parameter; a caller sets every field to these defaults before asking. */
struct InstrumentParameterInfo {
    std::int32_t nameLength = 0;
    Zbl::String name;
    Zbl::String label;
    std::int32_t reserved = 0;
    std::uint8_t flags = 1;
    std::uint8_t reservedBytes[3] = {};
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.5f;
    std::int32_t stepKind = 0; // 0 continuous, 2 on/off, 3 or more the number of steps
    std::int32_t reservedA = 0;
    std::int32_t reservedB = 0;
    std::int32_t hostIndex = -1;
    std::int32_t reservedC = 0;
};

/** The two words that open the stream given to readHostState, read in order. */
struct HostStateHeader {
    std::int32_t first = 1;
    std::int32_t second = 0;
};

/** The product as the interface base and the host binding drive it: processing, sample rate, buses,
    programs, parameters with their texts and ranges, and state. A class with default bodies; a product
    overrides what it needs. Owned and deleted by the interface base. process runs on the audio thread, the
    rest on the host's interface thread. */
class IInstrument {
public:
    /** interface may be null. */
    IInstrument(InterfaceBase* owner, std::int32_t parameterCount);
    IInstrument(const IInstrument&) = delete;
    IInstrument& operator=(const IInstrument&) = delete;
    virtual ~IInstrument();

    virtual bool init() { return true; }
    virtual void exit() {}
    virtual void notifyEditorOpened() {}
    virtual void notifyEditorClosed() {}
    /** Processes the current block: the host buffers are attached to the bus lists and the block's events
        are in the interface base's event list. */
    virtual void process() = 0;
    virtual void start() {}
    virtual void stop() {}
    virtual void setSampleRate(std::uint32_t rate) = 0;
    virtual void suspend() = 0;
    virtual void setOffline(bool /*isOffline*/) {}
    virtual bool supportsSampleRate(std::uint32_t /*rate*/) { return true; }
    virtual bool acceptsOverloadStop() { return true; }
    /** Frames at the internal rate. */
    virtual std::int32_t latency() { return 0; }
    virtual bool getInputBusInfo(std::int32_t bus, BusInfo& info);
    virtual bool getOutputBusInfo(std::int32_t bus, BusInfo& info);
    virtual std::int32_t getProgram() { return 0; }
    virtual void setProgram(std::int32_t /*index*/, bool /*flag*/) {}
    /** index -1 is the current program. */
    virtual void getProgramName(std::int32_t index, Zbl::String& name);
    virtual void setProgramName(std::int32_t /*index*/, const Zbl::String& /*name*/) {}
    virtual std::int32_t getBank() { return 0; }
    virtual void setBank(std::int32_t /*index*/, bool /*flag*/) {}
    virtual void getBankName(std::int32_t index, Zbl::String& name);
    virtual void setBankName(std::int32_t /*index*/, const Zbl::String& /*name*/) {}
    virtual void getParameterName(std::int32_t index, std::int32_t nameLength, Zbl::String& name);
    virtual void getParameterInfo(std::int32_t index, InstrumentParameterInfo& info);
    virtual float getParameter(std::int32_t /*index*/) { return 0.0f; }
    /** mode 0 from the host before processing starts, 2 from the audio class's event intake. */
    virtual void setParameter(std::int32_t /*index*/, float /*value*/, std::int32_t /*mode*/) {}
    /** The decimal text of the denormalised value, in the classic locale. */
    virtual bool getParameterText(std::int32_t index, float normalizedValue, Zbl::String& text);
    /** False, and value untouched, when the text holds no number (classic locale). */
    virtual bool parseParameterText(std::int32_t index, const Zbl::String& text, float& value);
    virtual float denormalize(std::int32_t index, float value);
    /** Limited to 0 to 1. */
    virtual float normalize(std::int32_t index, float value);
    virtual float getParameterFloat(std::int32_t /*index*/, std::int32_t /*which*/) { return 0.0f; }
    virtual bool writeAuxState(Zbl::Stream& /*stream*/, bool /*flag*/) { return false; }
    virtual bool readAuxState(Zbl::Stream& /*stream*/, bool /*flag*/) { return false; }
    virtual bool writeState(Zbl::Stream& /*stream*/, bool /*isProgram*/) { return false; }
    virtual bool readState(Zbl::Stream& /*stream*/, bool /*isProgram*/) { return false; }
    virtual std::int32_t writeHostState(Zbl::Stream& /*stream*/) { return 3; }
    virtual std::int32_t readHostState(Zbl::Stream& /*stream*/) { return 3; }

    InterfaceBase* owningInterface() const { return owner; }
    std::int32_t parameterCount() const { return parameters; }
    BusList& inputBuses() { return inputs; }
    BusList& outputBuses() { return outputs; }

private:
    InterfaceBase* owner;
    std::int32_t parameters;
    BusList inputs;
    BusList outputs;
};

} // namespace Zh::Trel
