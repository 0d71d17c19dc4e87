#pragma once

#include "platform/vst3/Unknown.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace platform::vst3 {

/** A byte stream over memory that grows as it is written. Reference counted; one thread at a time. */
class MemoryStream : public Steinberg::IBStream, public Steinberg::ISizeableStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string initial) : bytes(std::move(initial)) {}
    virtual ~MemoryStream() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    /** Reads what is there up to numBytes; OK also at the end (0 bytes read). */
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    /** Writes at the position, growing the stream; writeLimit (when set) makes longer writes short. */
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    /** invalid argument for a position before 0. */
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64 size) override;

    const std::string& data() const { return bytes; }
    Steinberg::int64 position() const { return cursor; }
    /** Bytes the stream takes at most; a negative limit is none. */
    Steinberg::int64 writeLimit = -1;

private:
    ReferenceCount references;
    std::string bytes;
    Steinberg::int64 cursor = 0;
};

/** A host's attribute list: integers, floats, strings and byte blocks by name. */
class HostAttributeList : public Steinberg::Vst::IAttributeList {
public:
    using Value = std::variant<Steinberg::int64, double, std::u16string, std::string>;

    virtual ~HostAttributeList() = default;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
    /** false for a missing name or one of another kind. */
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* string) override;
    /** sizeInBytes: the target's size; the text is cut to fit with its terminator. */
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    /** The block stays valid while the list lives and the name is not set again. */
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

    std::map<std::string, Value> values;

private:
    ReferenceCount references;
};

/** A host's message: an id and an attribute list. */
class HostMessage : public Steinberg::Vst::IMessage {
public:
    HostMessage();
    virtual ~HostMessage();
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    void PLUGIN_API setMessageID(Steinberg::FIDString messageId) override { id = messageId != nullptr ? messageId : ""; }
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

private:
    ReferenceCount references;
    std::string id;
    HostAttributeList* attributes;
};

/** A host's application interface: its name, and messages and attribute lists on request. */
class HostApplication : public Steinberg::Vst::IHostApplication {
public:
    explicit HostApplication(std::u16string hostName = u"Corvala Test Host") : name(std::move(hostName)) {}
    virtual ~HostApplication() = default;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 hostName) override;
    /** IMessage and IAttributeList; false for anything else. */
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** object) override;

    std::u16string name;

private:
    ReferenceCount references;
};

/** One parameter's points of a block, in offset order as added. */
class ParameterValueQueue : public Steinberg::Vst::IParamValueQueue {
public:
    explicit ParameterValueQueue(Steinberg::Vst::ParamID parameterId) : id(parameterId) {}
    virtual ~ParameterValueQueue() = default;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(points.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    std::vector<Point> points;

private:
    ReferenceCount references;
    Steinberg::Vst::ParamID id;
};

/** The parameter changes of one block: a queue per parameter. */
class ParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    virtual ~ParameterChanges();
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::int32 PLUGIN_API getParameterCount() override { return static_cast<Steinberg::int32>(queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    /** The parameter's queue, a new one when it has none yet. */
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                 Steinberg::int32& index) override;
    /** Null for a parameter without a queue. */
    ParameterValueQueue* queueOf(Steinberg::Vst::ParamID id) const;
    void clear();

private:
    ReferenceCount references;
    std::vector<ParameterValueQueue*> queues;
};

/** The events of one block. */
class EventList : public Steinberg::Vst::IEventList {
public:
    virtual ~EventList() = default;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32>(events.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    std::vector<Steinberg::Vst::Event> events;

private:
    ReferenceCount references;
};

} // namespace platform::vst3
