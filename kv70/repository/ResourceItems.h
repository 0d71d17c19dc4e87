#pragma once

#include <cstdint>
#include <memory>

#include "kv70/repository/Item.h"
#include "kv70/repository/ReferenceRecord.h"

namespace Zh::Trel {
class AudioBlock;
}

namespace Zh::MELO {

/** A reference to a file outside the image, as a reference record; never followed by the repository. */
class ExternalFileReference : public Item {
public:
    static constexpr std::int32_t kTypeId = 110;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    void exportProperties(PropertyList& list) const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    ReferenceRecord reference;
};

/** A reference to a resource by type and number. */
class InternalResourceReferenceItem : public Item {
public:
    static constexpr std::int32_t kTypeId = 113;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    void exportProperties(PropertyList& list) const override;
    void importProperties(const PropertyMap& map) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    std::int32_t resourceType = 0;
    std::int32_t refId = -1;
};

/** The resources of an image, sorted into three folder items: audio samples, pictures, generic binaries. */
class Resources : public Item {
public:
    static constexpr std::int32_t kTypeId = 111;
    static constexpr std::int32_t kSampleFolderSlot = 100;
    static constexpr std::int32_t kPictureFolderSlot = 101;
    static constexpr std::int32_t kBinaryFolderSlot = 102;

    Resources(); // makes the three folders through the installed factory

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** The child counts of the folders; a missing folder counts 0. */
    void exportProperties(PropertyList& list) const override;
    /** Puts a picture, a binary chunk item or an audio sample into its folder; refuses anything else. */
    bool addChild(Item* child) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;
};

/** An audio sample: a sample rate and a block of float channels. */
class AudioSampleItem : public Item {
public:
    static constexpr std::int32_t kTypeId = 112;

    AudioSampleItem();
    /** Copies the sample rate and the samples. */
    AudioSampleItem(const AudioSampleItem& other);
    ~AudioSampleItem() override;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    void exportProperties(PropertyList& list) const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    Trel::AudioBlock& block() { return *samples; }
    const Trel::AudioBlock& block() const { return *samples; }

    std::int32_t sampleRate = 0;

private:
    std::unique_ptr<Trel::AudioBlock> samples;
};

} // namespace Zh::MELO
