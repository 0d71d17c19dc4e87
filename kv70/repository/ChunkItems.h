#pragma once

#include <cstdint>

#include "kv70/platform/Path.h"
#include "kv70/repository/BinaryChunk.h"
#include "kv70/repository/Item.h"

namespace Zh::MELO {

/** An item that carries one binary chunk (a generic binary in the resources, or the base of a picture). */
class BinaryChunkItem : public Item {
public:
    static constexpr std::int32_t kTypeId = 104;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** "binary-chunk-size", only while the item is loaded. */
    void exportProperties(PropertyList& list) const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    BinaryChunk& chunk() { return data; }
    const BinaryChunk& chunk() const { return data; }

private:
    BinaryChunk data;
};

/** The item that carries a preset's chunk (child slot 1 of a preset). */
class PresetChunkItem : public Item {
public:
    static constexpr std::int32_t kTypeId = 109;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    void exportProperties(PropertyList& list) const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    bool setData(const BinaryChunk::Writer& writer) { return data.setData(writer); }
    /** False while the item is deferred. */
    bool readData(const BinaryChunk::Reader& reader);

    PresetChunk& chunk() { return data; }
    const PresetChunk& chunk() const { return data; }

private:
    PresetChunk data;
};

/** A binary chunk item that holds a picture file, with its picture type and file name. The file name is data
    only: nothing here opens or follows it. */
class PictureItem : public BinaryChunkItem {
public:
    static constexpr std::int32_t kTypeId = 114;

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    /** "picture-type", "filename", then the binary chunk item's. */
    void exportProperties(PropertyList& list) const override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    std::int32_t pictureType = 0;
    Zbl::Path fileName;
};

} // namespace Zh::MELO
