/*
 * Implements the host's half of VST3 in memory: a byte stream, attribute lists, messages, the
 * application object that creates them, and the containers for parameter changes and events. All
 * of these count references and delete themselves on the last release. A message owns its
 * attribute list, and a set of parameter changes owns one queue for each parameter id. Pointers
 * handed out by getBinary, getParameterData, addParameterData and queueOf are borrowed from their
 * container and carry no reference for the caller.
 */
#include "platform/vst3/HostObjects.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace platform::vst3 {

using Steinberg::int32;
using Steinberg::int64;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::uint32;
namespace Vst = Steinberg::Vst;

namespace {

// Object is the concrete class, so delete runs its own destructor; the VST3 interfaces declare no
// virtual one. The count is kept in a local because references dies with the object.
template <class Object> uint32 releaseReference(Object* object, ReferenceCount& references) {
    uint32 left = 0;
    if (references.drop(left)) delete object;
    return left;
}

/** Answers a query for FUnknown and the one interface a host object implements. */
template <class Interface>
tresult answerQuery(Interface* self, const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    if (offerInterface(interfaceId, static_cast<Steinberg::FUnknown*>(self), object) ||
        offerInterface(interfaceId, self, object))
        return kResultOk;
    *object = nullptr;
    return Steinberg::kNoInterface;
}

} // namespace

// ---- MemoryStream

tresult PLUGIN_API MemoryStream::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    // Both stream interfaces derive from FUnknown, so one path has to be chosen; taking it through
    // IBStream gives each caller the same identity pointer.
    if (offerInterface(interfaceId,
                       static_cast<Steinberg::FUnknown*>(static_cast<Steinberg::IBStream*>(this)), object) ||
        offerInterface(interfaceId, static_cast<Steinberg::IBStream*>(this), object) ||
        offerInterface(interfaceId, static_cast<Steinberg::ISizeableStream*>(this), object))
        return kResultOk;
    *object = nullptr;
    return Steinberg::kNoInterface;
}

uint32 PLUGIN_API MemoryStream::addRef() {
    return references.add();
}
uint32 PLUGIN_API MemoryStream::release() {
    return releaseReference(this, references);
}

// Reads what is left, up to numBytes. With 10 bytes stored and the cursor at 8, a request for 4
// copies 2 and moves the cursor to 10; the next read returns 0 bytes. Both return kResultOk, so
// callers must look at numBytesRead to notice the end.
tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    // Cleared first, so that a rejected call reports 0 bytes instead of leaving an old value.
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    const auto size = static_cast<int64>(bytes.size());
    // The cursor can lie past the end after a seek or after setStreamSize has shortened the data;
    // the difference would then be negative.
    const int64 available = cursor < size ? size - cursor : 0;
    const auto count = static_cast<int32>(std::min<int64>(numBytes, available));
    if (count > 0) std::memcpy(buffer, bytes.data() + cursor, static_cast<std::size_t>(count));
    cursor += count;
    if (numBytesRead != nullptr) *numBytesRead = count;
    return kResultOk;
}

// Overwrites from the cursor on and grows the stream as needed. A short write caused by the limit
// still returns kResultOk, so callers must compare numBytesWritten with what they asked for.
tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    int64 count = numBytes;
    // A negative writeLimit means no limit. With a limit of 10 and the cursor at 8, a write of 4
    // is cut to 2; with the cursor at 12, the room of -2 is clamped to 0.
    if (writeLimit >= 0) count = std::clamp<int64>(writeLimit - cursor, 0, count);
    if (count > 0) {
        const int64 end = cursor + count;
        try {
            // A position past the end (after a seek) leaves a gap of zeros, as a file would.
            if (end > static_cast<int64>(bytes.size())) bytes.resize(static_cast<std::size_t>(end), '\0');
        } catch (const std::exception&) {
            // Exceptions must not cross the plug-in interface, so they become a result code. The
            // cursor hasn't moved yet, and numBytesWritten is still 0.
            return Steinberg::kOutOfMemory;
        }
        std::memcpy(bytes.data() + cursor, buffer, static_cast<std::size_t>(count));
        cursor = end;
    }
    if (numBytesWritten != nullptr) *numBytesWritten = static_cast<int32>(count);
    return kResultOk;
}

// Moves the cursor relative to the start, the current position or the end. With 10 bytes stored,
// kIBSeekEnd with -4 gives 6, while -12 gives -2 and is refused with the cursor unchanged.
// Positions past the end are allowed, and the stream grows only when something is written there.
tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet:
        base = 0;
        break;
    case kIBSeekCur:
        base = cursor;
        break;
    case kIBSeekEnd:
        base = static_cast<int64>(bytes.size());
        break;
    default:
        return kInvalidArgument;
    }
    // Tests for overflow before adding, as signed overflow is undefined. base isn't negative, so
    // the subtraction can't overflow, and neither can adding a negative pos.
    if (pos > std::numeric_limits<int64>::max() - base) return kInvalidArgument;
    const int64 target = base + pos;
    if (target < 0) return kInvalidArgument;
    cursor = target;
    if (result != nullptr) *result = cursor;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = cursor;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::getStreamSize(int64& size) {
    size = static_cast<int64>(bytes.size());
    return kResultOk;
}

// Cuts the data or extends it with zeros and leaves the cursor where it was. Unlike write, which
// stores the part that fits, a size above writeLimit is refused as a whole.
tresult PLUGIN_API MemoryStream::setStreamSize(int64 size) {
    if (size < 0) return kInvalidArgument;
    if (writeLimit >= 0 && size > writeLimit) return kResultFalse;
    try {
        bytes.resize(static_cast<std::size_t>(size), '\0');
    } catch (const std::exception&) {
        return Steinberg::kOutOfMemory;
    }
    return kResultOk;
}

// ---- HostAttributeList

tresult PLUGIN_API HostAttributeList::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    return answerQuery<Vst::IAttributeList>(this, interfaceId, object);
}

uint32 PLUGIN_API HostAttributeList::addRef() {
    return references.add();
}
uint32 PLUGIN_API HostAttributeList::release() {
    return releaseReference(this, references);
}

tresult PLUGIN_API HostAttributeList::setInt(AttrID id, int64 value) {
    if (id == nullptr) return kInvalidArgument;
    // Replaces whatever the id held before, even a value of another type. Each id has one value,
    // not one for each type.
    values[id] = value;
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::getInt(AttrID id, int64& value) {
    if (id == nullptr) return kInvalidArgument;
    const auto found = values.find(id);
    // The stored type must match exactly: a number set with setFloat isn't converted and gives
    // kResultFalse here. The other getters follow the same rule.
    if (found == values.end() || !std::holds_alternative<int64>(found->second)) return kResultFalse;
    value = std::get<int64>(found->second);
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::setFloat(AttrID id, double value) {
    if (id == nullptr) return kInvalidArgument;
    values[id] = value;
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::getFloat(AttrID id, double& value) {
    if (id == nullptr) return kInvalidArgument;
    const auto found = values.find(id);
    if (found == values.end() || !std::holds_alternative<double>(found->second)) return kResultFalse;
    value = std::get<double>(found->second);
    return kResultOk;
}

// Copies the text up to its terminating zero, so string must be terminated; the caller's buffer
// isn't needed afterwards.
tresult PLUGIN_API HostAttributeList::setString(AttrID id, const Vst::TChar* string) {
    if (id == nullptr || string == nullptr) return kInvalidArgument;
    std::u16string text;
    for (const Vst::TChar* unit = string; *unit != 0; ++unit)
        text += static_cast<char16_t>(*unit);
    values[id] = std::move(text);
    return kResultOk;
}

// Copies as much of the text as fits and terminates it. With 2-byte units, a buffer of 16 bytes
// holds 8 units, so a text of 10 is cut to 7 plus the zero. A cut text still returns kResultOk.
tresult PLUGIN_API HostAttributeList::getString(AttrID id, Vst::TChar* string, uint32 sizeInBytes) {
    if (id == nullptr || string == nullptr) return kInvalidArgument;
    const std::size_t capacity = sizeInBytes / sizeof(Vst::TChar);
    // Without room for even the terminator, capacity - 1 would wrap around to a huge number.
    if (capacity == 0) return kInvalidArgument;
    const auto found = values.find(id);
    if (found == values.end() || !std::holds_alternative<std::u16string>(found->second)) return kResultFalse;
    const std::u16string& text = std::get<std::u16string>(found->second);
    std::size_t length = std::min(text.size(), capacity - 1);
    // A cut between the halves of a pair would leave an unpaired surrogate at the end.
    if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF)
        --length;
    for (std::size_t i = 0; i < length; ++i)
        string[i] = static_cast<Vst::TChar>(text[i]);
    // length is at most capacity - 1, so the terminator still lies inside the buffer.
    string[length] = 0;
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes) {
    if (id == nullptr || (data == nullptr && sizeInBytes > 0)) return kInvalidArgument;
    // A byte block is kept as std::string and text as std::u16string; the differing types are what
    // lets getBinary and getString tell them apart.
    values[id] = std::string(static_cast<const char*>(data), sizeInBytes);
    return kResultOk;
}

tresult PLUGIN_API HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes) {
    if (id == nullptr) return kInvalidArgument;
    const auto found = values.find(id);
    if (found == values.end() || !std::holds_alternative<std::string>(found->second)) return kResultFalse;
    const std::string& block = std::get<std::string>(found->second);
    // The caller gets a pointer into the list's own storage, not a copy. It is valid until the id
    // is set again or the list is destroyed, and must not be freed.
    data = block.data();
    sizeInBytes = static_cast<uint32>(block.size());
    return kResultOk;
}

// ---- HostMessage

HostMessage::HostMessage() : attributes(new HostAttributeList) {}

HostMessage::~HostMessage() {
    // Gives up the message's own reference instead of deleting the list, so a list that a receiver
    // has kept with addRef outlives the message.
    attributes->release();
}

tresult PLUGIN_API HostMessage::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    return answerQuery<Vst::IMessage>(this, interfaceId, object);
}

uint32 PLUGIN_API HostMessage::addRef() {
    return references.add();
}
uint32 PLUGIN_API HostMessage::release() {
    return releaseReference(this, references);
}

// ---- HostApplication

tresult PLUGIN_API HostApplication::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    return answerQuery<Vst::IHostApplication>(this, interfaceId, object);
}

uint32 PLUGIN_API HostApplication::addRef() {
    return references.add();
}
uint32 PLUGIN_API HostApplication::release() {
    return releaseReference(this, references);
}

tresult PLUGIN_API HostApplication::getName(Vst::String128 hostName) {
    if (hostName == nullptr) return kInvalidArgument;
    // String128 has 128 units; a longer name is cut to 127 to leave room for the terminating zero.
    const std::size_t length = std::min<std::size_t>(name.size(), 127);
    for (std::size_t i = 0; i < length; ++i)
        hostName[i] = static_cast<Vst::TChar>(name[i]);
    hostName[length] = 0;
    return kResultOk;
}

// Creates a message or an attribute list, chosen by cid, and returns it as the requested
// interface. Other class ids give kResultFalse, and object stays null on each failure.
tresult PLUGIN_API HostApplication::createInstance(Steinberg::TUID cid, Steinberg::TUID interfaceId,
                                                   void** object) {
    if (object == nullptr) return kInvalidArgument;
    *object = nullptr;
    if (cid == nullptr || interfaceId == nullptr) return kInvalidArgument;
    Steinberg::FUnknown* made = nullptr;
    if (Steinberg::FUnknownPrivate::iidEqual(cid, Vst::IMessage::iid))
        made = new (std::nothrow) HostMessage;
    else if (Steinberg::FUnknownPrivate::iidEqual(cid, Vst::IAttributeList::iid))
        made = new (std::nothrow) HostAttributeList;
    else
        return kResultFalse;
    if (made == nullptr) return Steinberg::kOutOfMemory;
    const tresult answer = made->queryInterface(interfaceId, object);
    // Drops the reference from creation. After a successful query the caller's reference remains
    // and keeps the object alive; after a failed one this was the last, and the object is deleted.
    made->release();
    return answer == kResultOk ? kResultOk : kResultFalse;
}

// ---- ParameterValueQueue

tresult PLUGIN_API ParameterValueQueue::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    return answerQuery<Vst::IParamValueQueue>(this, interfaceId, object);
}

uint32 PLUGIN_API ParameterValueQueue::addRef() {
    return references.add();
}
uint32 PLUGIN_API ParameterValueQueue::release() {
    return releaseReference(this, references);
}

tresult PLUGIN_API ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) {
    // The range check also covers an empty queue, where the count of 0 rules out each index. The
    // outputs are left untouched then.
    if (index < 0 || index >= getPointCount()) return kResultFalse;
    const Point& point = points[static_cast<std::size_t>(index)];
    sampleOffset = point.offset;
    value = point.value;
    return kResultOk;
}

// Appends at the end, so points stay in the order of the calls. Offsets aren't compared: callers
// add them in rising order, and two points at the same offset are both kept.
tresult PLUGIN_API ParameterValueQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) {
    points.push_back(Point{sampleOffset, value});
    index = getPointCount() - 1;
    return kResultOk;
}

// ---- ParameterChanges

ParameterChanges::~ParameterChanges() {
    clear();
}

tresult PLUGIN_API ParameterChanges::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    return answerQuery<Vst::IParameterChanges>(this, interfaceId, object);
}

uint32 PLUGIN_API ParameterChanges::addRef() {
    return references.add();
}
uint32 PLUGIN_API ParameterChanges::release() {
    return releaseReference(this, references);
}

// The returned queue is borrowed: no reference is added, and clear may destroy it. A caller that
// keeps it longer needs its own addRef.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return queues[static_cast<std::size_t>(index)];
}

// Returns the queue for id, creating it on first use, so an id has one queue at most. After adding
// 7 and 9, adding 7 again returns the first queue with index 0 and leaves the count at 2.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index) {
    for (std::size_t i = 0; i < queues.size(); ++i) {
        if (queues[i]->getParameterId() == id) {
            index = static_cast<int32>(i);
            return queues[i];
        }
    }
    // The reference from creation belongs to this container and is given back in clear.
    queues.push_back(new ParameterValueQueue(id));
    index = getParameterCount() - 1;
    return queues.back();
}

// Looks a queue up without creating one, so null means that the parameter has no changes in this
// set.
ParameterValueQueue* ParameterChanges::queueOf(Vst::ParamID id) const {
    for (ParameterValueQueue* queue : queues)
        if (queue->getParameterId() == id) return queue;
    return nullptr;
}

void ParameterChanges::clear() {
    // Releasing instead of deleting lets a queue that is still referenced elsewhere live on.
    // Emptying the vector afterwards keeps a later clear, or the destructor, from releasing the
    // same queues twice.
    for (ParameterValueQueue* queue : queues)
        queue->release();
    queues.clear();
}

// ---- EventList

tresult PLUGIN_API EventList::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    return answerQuery<Vst::IEventList>(this, interfaceId, object);
}

uint32 PLUGIN_API EventList::addRef() {
    return references.add();
}
uint32 PLUGIN_API EventList::release() {
    return releaseReference(this, references);
}

tresult PLUGIN_API EventList::getEvent(int32 index, Vst::Event& e) {
    if (index < 0 || index >= getEventCount()) return kResultFalse;
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Vst::Event& e) {
    // Copies the event struct but not memory it points to. For kinds that carry a pointer, such as
    // data events, that memory must stay valid for as long as the list is read.
    events.push_back(e);
    return kResultOk;
}

} // namespace platform::vst3
