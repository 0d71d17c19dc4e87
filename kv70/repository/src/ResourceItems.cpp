/*
 * Stores and restores the items for an image's resources: sound data, file names, numbered
 * references, and the container that sorts resources into folders. Every write opens a frame,
 * writes the Item layer, then a layer version and the item's own fields; the matching read goes
 * through layering::readLayer with a reader for those fields, if there are some, so both sides
 * must keep one field order. Children are not written or read here: writeRecord and readRecord
 * call the item's own method first and then deal with its children.
 */
#include "kv70/repository/ResourceItems.h"

#include <cstring>

#include "kv70/platform/AudioBlock.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {
// An audio block record's version, frame count and channel count.
constexpr std::int64_t kBlockHeaderLength = 12;
} // namespace

// ExternalFileReference

std::int32_t ExternalFileReference::getTypeId() const {
    return kTypeId;
}

const Zbl::String& ExternalFileReference::getTypeName() const {
    static const Zbl::String name(u"ExternalFileReference");
    return name;
}

// An exact match needs both the type id and the domain; any other pair is passed to Item, so that
// tests for an ancestor type go on working.
bool ExternalFileReference::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* ExternalFileReference::clone() const {
    return new ExternalFileReference(*this);
}

void ExternalFileReference::exportProperties(PropertyList& list) const {
    list.add("value", reference.toText());
}

Result ExternalFileReference::write(Zbl::Stream& stream, WriteContext& context) const {
    // The frame object lives until the function returns, so the base layer, the version and the
    // names all fall inside this item's frame.
    const ItemFrameWriterT<ExternalFileReference> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    return reference.write(stream) ? Result::kSuccess : Result::kFailed;
}

Result ExternalFileReference::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        // The names are kept as text; the file they name is never opened from here.
        if (!reference.read(stream)) return Result::kFailed;
        return layering::fieldsRead(stream);
    });
}

// InternalResourceReferenceItem

std::int32_t InternalResourceReferenceItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& InternalResourceReferenceItem::getTypeName() const {
    static const Zbl::String name(u"InternalResourceReferenceItem");
    return name;
}

bool InternalResourceReferenceItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* InternalResourceReferenceItem::clone() const {
    return new InternalResourceReferenceItem(*this);
}

void InternalResourceReferenceItem::exportProperties(PropertyList& list) const {
    list.add("resource-type", resourceType);
    list.add("ref-id", refId);
}

void InternalResourceReferenceItem::importProperties(const PropertyMap& map) {
    map.getInt("resource-type", resourceType);
    map.getInt("ref-id", refId);
}

Result InternalResourceReferenceItem::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<InternalResourceReferenceItem> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt32(resourceType);
    stream.writeInt32(refId);
    // Success here says nothing about the stream: writeRecord tests its state right after the
    // item's write returns.
    return Result::kSuccess;
}

Result InternalResourceReferenceItem::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        resourceType = stream.readInt32();
        refId = stream.readInt32();
        return layering::fieldsRead(stream);
    });
}

// Resources

Resources::Resources() {
    // The three folders are base-type items known only by their slots, which addChild and
    // exportProperties use to find them. When a record's children are read, readChildren clears
    // these first, so the folders then come from the image.
    createChildAt(kBaseTypeId, kDomainZhSD, kSampleFolderSlot);
    createChildAt(kBaseTypeId, kDomainZhSD, kPictureFolderSlot);
    createChildAt(kBaseTypeId, kDomainZhSD, kBinaryFolderSlot);
}

std::int32_t Resources::getTypeId() const {
    return kTypeId;
}

const Zbl::String& Resources::getTypeName() const {
    static const Zbl::String name(u"Resources");
    return name;
}

bool Resources::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* Resources::clone() const {
    return new Resources(*this);
}

void Resources::exportProperties(PropertyList& list) const {
    // An image of another application may lack a folder: it then counts no items.
    const auto countIn = [this](std::int32_t slot) {
        const Item* folder = getChildInSlot(slot);
        return static_cast<std::int32_t>(folder ? folder->childCount() : 0);
    };
    list.add("num-samples", countIn(kSampleFolderSlot));
    list.add("num-pictures", countIn(kPictureFolderSlot));
    list.add("num-generic-binaries", countIn(kBinaryFolderSlot));
}

// Sorts a resource into the folder for its type instead of adding it to this item directly. The
// answer is false, with the child not handed on, for a null child, a type that has no folder or a
// folder that is missing; otherwise it is the folder's own answer.
bool Resources::addChild(Item* child) {
    if (!child) return false;
    // A picture is a binary chunk item too: its own folder is asked for first.
    std::int32_t slot = 0;
    if (child->isOfType(PictureItem::kTypeId, kDomainZhSD)) {
        slot = kPictureFolderSlot;
    } else if (child->isOfType(BinaryChunkItem::kTypeId, kDomainZhSD)) {
        slot = kBinaryFolderSlot;
    } else if (child->isOfType(AudioSampleItem::kTypeId, kDomainZhSD)) {
        slot = kSampleFolderSlot;
    } else {
        return false;
    }
    Item* folder = getChildInSlot(slot);
    // The qualified call runs Item's addChild whatever class the folder has, so an override in the
    // folder cannot sort the child again.
    return folder && folder->Item::addChild(child);
}

Result Resources::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<Resources> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    return Result::kSuccess;
}

Result Resources::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context);
}

// AudioSampleItem

AudioSampleItem::AudioSampleItem() : samples(std::make_unique<Trel::AudioBlock>()) {}

// Copies the sound itself, so that a clone and its original can change apart. The new block is
// allocated first and then filled channel by channel: 2 channels of 100 frames take two copies of
// 100 floats each. With channels but no frames the block is still allocated, but no memory is
// copied.
AudioSampleItem::AudioSampleItem(const AudioSampleItem& other)
    : Item(other), sampleRate(other.sampleRate), samples(std::make_unique<Trel::AudioBlock>()) {
    const std::uint32_t channels = other.samples->channelCount();
    const std::uint32_t frames = other.samples->frameCount();
    if (channels == 0) return;
    samples->allocate(channels, frames);
    for (std::uint32_t c = 0; c < channels; ++c)
        if (frames != 0) std::memcpy(samples->channel(c), other.samples->channel(c), frames * sizeof(float));
}

AudioSampleItem::~AudioSampleItem() = default;

std::int32_t AudioSampleItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& AudioSampleItem::getTypeName() const {
    static const Zbl::String name(u"AudioSampleItem");
    return name;
}

bool AudioSampleItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* AudioSampleItem::clone() const {
    return new AudioSampleItem(*this);
}

void AudioSampleItem::exportProperties(PropertyList& list) const {
    list.add("sample-rate", sampleRate);
    // The count is of frames, not of single values over all channels: a stereo sound of 100 frames
    // reports 100 and not 200.
    list.add("num-samples", static_cast<std::int64_t>(samples->frameCount()));
    list.add("num-channels", static_cast<std::int64_t>(samples->channelCount()));
}

Result AudioSampleItem::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<AudioSampleItem> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt32(sampleRate);
    samples->write(stream);
    return Result::kSuccess;
}

Result AudioSampleItem::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        sampleRate = stream.readInt32();
        Zbl::IStorage* storage = stream.getStorage();
        // The start is noted so that the distance covered by the block's read can be measured
        // below.
        const std::int64_t blockStart = storage->tell64();
        samples->read(stream);
        // The stream's state is tested before the distance, so that a block cut short reports
        // kFailed rather than a bad version.
        if (!stream.isGood()) return Result::kFailed;
        // The block reads no further than the version of a record it does not know: that record is refused,
        // since it would be written back as an empty block of version 1.
        if (storage->tell64() - blockStart < kBlockHeaderLength) return Result::kBadVersion;
        return Result::kSuccess;
    });
}

} // namespace Zh::MELO
