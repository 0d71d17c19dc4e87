/*
 * Checks how items of types that the factory does not make survive reading and writing. Such a
 * record becomes a GenericItem around a class whose frame lies further inside, and the bytes of
 * the layers outside that frame are kept. readChild wraps hand-built layers in a parent's record
 * and reads it; the tests cast the child to the GenericItem they expect and compare
 * childLayersWritten with the input. Frame sizes matter throughout, since they decide which bytes
 * belong to which layer.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ImageBytes.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/GenericItem.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

// A domain other than kDomainZhSD, so that even a familiar type number under it does not name one
// of the library's classes.
constexpr std::int32_t kForeign = fourCharCode("XtFo");

class GenericItems : public ::testing::Test {
protected:
    void SetUp() override { installFactory(); }

    /** Reads a plain parent whose only child, in slot 3, is the record given; answers the child. */
    Item* readChild(const std::string& layers, std::int32_t typeId, std::int32_t domain,
                    Result expected = Result::kSuccess) {
        childId = Uuid::fromNumber(77);
        const std::string image =
            record(Uuid::fromNumber(1), baseFrame(),
                   childrenBlock({{3, typeId, record(childId, layers), domain}}));
        ReadStream in(image);
        ReadContext context;
        // EXPECT lets the function go on after a mismatch and return the slot's content, which is
        // null when the child was refused.
        EXPECT_EQ(readRecord(parent, in, context).code, expected.code);
        return parent.getChildInSlot(3);
    }

    // Calls the item's own write instead of writeRecord, so the result has no record header,
    // identifier or children block and can be compared with bare layers.
    std::string childLayersWritten(const Item& child) {
        WriteStream out;
        WriteContext context;
        EXPECT_TRUE(child.write(out, context).succeeded());
        return out.bytes();
    }

    // Reused by tests that read several images; they clear its children first, so slot 3 cannot
    // still show the child of an earlier case.
    Item parent;
    Uuid childId;
};

// "(none)" tells a property that was not exported from one whose value is empty.
std::string genericExported(const Item& item, const char* name) {
    PropertyList list;
    item.exportProperties(list);
    const Zbl::String* value = list.find(name);
    return value ? Zbl::String::toUtf8(*value) : "(none)";
}

// The version is stored as text, so its length changes the size of the layer; the patching test
// relies on that.
std::string presetLayer(const std::u16string& version = u"0.0.0.0") {
    return itemLayer(101, le32(1u) + std::string(1, 0) + le32(0u) + le32(1u) + wstring(version));
}

TEST_F(GenericItems, aChainWhoseFrontIsTheClassOwnBehavesAsItAndKeepsNothing) {
    // Outermost layer first: the preset's frame, then the base frame inside it.
    LayerHeaderChain chain(2);
    chain[0].domain = kDomainZhSD;
    chain[0].typeId = Preset::kTypeId;
    chain[1].domain = kDomainZhSD;
    chain[1].typeId = kBaseTypeId;
    chain[0].frameSize = static_cast<std::int64_t>(presetLayer().size());
    // The base frame is a 20-byte header and a 4-byte version.
    chain[1].frameSize = 24;
    Item* made = RepositoryFactory::instance().createGeneric(chain);
    auto* generic = dynamic_cast<GenericItem<Preset>*>(made);
    ASSERT_NE(generic, nullptr);
    ReadStream in(presetLayer());
    ReadContext context;
    ASSERT_TRUE(generic->read(in, context).succeeded());
    EXPECT_EQ(generic->getTypeName(), u"GenericPreset");
    EXPECT_EQ(genericExported(*generic, "generic-item-size"), "0");
    EXPECT_EQ(childLayersWritten(*generic), presetLayer());
    EXPECT_TRUE(generic->isOfType(Preset::kTypeId, kDomainZhSD));
    // This item came straight from the factory and was never put under a parent, so the test has
    // to delete it.
    deleteItem(made);
}

TEST_F(GenericItems, aForeignLayerAroundAPresetIsKeptAndItsSizePatched) {
    const std::string own = "twelve bytes";
    Item* child = readChild(frame(7, presetLayer() + own, kForeign), 7, kForeign);
    auto* generic = dynamic_cast<GenericItem<Preset>*>(child);
    ASSERT_NE(generic, nullptr);
    // Only the foreign layer's own 12 bytes count, not its header or the preset layer inside it.
    EXPECT_EQ(genericExported(*generic, "generic-item-size"), "12");
    EXPECT_EQ(genericExported(*generic, "authoring-app"), "0") << "T's own export follows";
    EXPECT_EQ(generic->getTypeId(), 7);
    EXPECT_EQ(generic->getDomain(), kForeign);
    EXPECT_TRUE(generic->isOfType(7, kForeign));
    EXPECT_TRUE(generic->isOfType(Preset::kTypeId, kDomainZhSD));
    EXPECT_EQ(childLayersWritten(*generic), frame(7, presetLayer() + own, kForeign));
    // A longer preset layer: the foreign frame grows by as much, its own bytes follow unchanged.
    generic->authoringAppVersion.parse(u"10.20.30.40");
    // The text grows from 7 to 11 UTF-16 units, so both nested frame sizes must rise by 8 bytes.
    EXPECT_EQ(childLayersWritten(*generic), frame(7, presetLayer(u"10.20.30.40") + own, kForeign));
    // The container writes it under its foreign pair; a clone writes the same layers.
    std::unique_ptr<Item> copy(generic->clone());
    EXPECT_EQ(childLayersWritten(*copy), childLayersWritten(*generic));
    EXPECT_NE(dynamic_cast<GenericItem<Preset>*>(copy.get()), nullptr);
}

TEST_F(GenericItems, twoForeignLayersKeepTheirBytesInnermostFirst) {
    const std::string banks = itemLayer(102, le32(1u) + le32(-1));
    const std::string layers = frame(9, frame(8, banks + "ab", kForeign) + "xyz", kForeign);
    auto* generic = dynamic_cast<GenericItem<BankContainer>*>(readChild(layers, 9, kForeign));
    ASSERT_NE(generic, nullptr);
    // Frame 8 ends before "xyz" begins, so its "ab" is met first. The kept bytes are one run, yet
    // writing has to put each part back into its own frame.
    EXPECT_EQ(std::string(generic->keptBytes().begin(), generic->keptBytes().end()), "abxyz");
    EXPECT_TRUE(generic->isOfType(9, kForeign));
    EXPECT_FALSE(generic->isOfType(8, kForeign)) << "only the outermost foreign pair counts";
    PropertyList list;
    generic->exportProperties(list);
    // Two foreign layers still give a single entry, not one for each.
    EXPECT_EQ(list.entries().size(), 1u);
    generic->value = 5;
    // The new value takes 4 bytes like the old one, so here the frame sizes stay and only the
    // value's bytes differ from the input.
    EXPECT_EQ(childLayersWritten(*generic),
              frame(9, frame(8, itemLayer(102, le32(1u) + le32(5u)) + "ab", kForeign) + "xyz", kForeign));
}

TEST_F(GenericItems, aClassDerivedFromAPictureIsAGenericBinaryChunk) {
    PictureItem picture;
    picture.fileName.setPath(u"C:\\knob.png");
    const std::string pictureLayers = childLayersWritten(picture);
    const std::string layers = frame(7, pictureLayers + "k", kForeign);
    Item* child = readChild(layers, 7, kForeign);
    // From outside in the types are 7, 114, 104 and 1. The generic item is built on 104, so the
    // picture's own layer is treated like a foreign one, although its domain is the library's.
    ASSERT_NE(dynamic_cast<GenericItem<BinaryChunkItem>*>(child), nullptr);
    EXPECT_TRUE(child->isOfType(BinaryChunkItem::kTypeId, kDomainZhSD));
    EXPECT_FALSE(child->isOfType(PictureItem::kTypeId, kDomainZhSD));
    EXPECT_EQ(child->getTypeName(), u"GenericBinaryChunkItem");
    EXPECT_EQ(childLayersWritten(*child), layers) << "the picture's layer travels in the kept bytes";
}

TEST_F(GenericItems, unlistedTypesAreGenericBaseItems) {
    struct Case {
        const char* what;
        std::int32_t typeId;
        std::int32_t domain;
    };
    // Type and domain must both match: 105 is not made although its domain is the library's, and
    // 101 is the preset's number but in another domain.
    const Case cases[] = {{"105 of ZhSD", 105, kDomainZhSD}, {"a foreign 101", 101, kForeign}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parent.getChildren().clear();
        const std::string layers = frame(c.typeId, baseFrame() + "qq", c.domain);
        Item* child = readChild(layers, c.typeId, c.domain);
        ASSERT_NE(dynamic_cast<GenericItem<Item>*>(child), nullptr);
        EXPECT_EQ(child->getTypeName(), u"GenericItem");
        EXPECT_EQ(genericExported(*child, "generic-item-size"), "2");
        EXPECT_EQ(childLayersWritten(*child), layers);
    }
}

TEST_F(GenericItems, frameSizesThatDoNotNestAreRefusedBeforeReading) {
    const std::string oneForeign = frame(7, presetLayer() + "own", kForeign);
    const std::string twoForeign = frame(7, frame(8, presetLayer() + "ab", kForeign) + "xyz", kForeign);
    struct Case {
        const char* what;
        // Refers to the local strings above, which must outlive the cases.
        const std::string& layers;
        std::size_t at; // of the frame size: 0 the outermost frame's, 20 the next one's inside it
        std::int64_t size;
    };
    // Each case spoils one size and leaves the rest intact. The preset layer takes 75 bytes, so
    // with the 20-byte header around it a foreign frame needs at least 95, and 30 is too short.
    const Case cases[] = {
        {"shorter than the inner frame", oneForeign, 0, 30},
        {"negative", oneForeign, 0, -5},
        {"below a header", oneForeign, 0, 4},
        {"a negative class frame", oneForeign, 20, -1},
        {"an inner foreign frame of the least 64-bit size, which the own count would overflow", twoForeign, 20,
         std::numeric_limits<std::int64_t>::min()},
        {"a negative inner foreign frame", twoForeign, 20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parent.getChildren().clear();
        std::string bad = c.layers;
        // A frame begins with its 8-byte size, so the string keeps its length and the other fields
        // their places.
        bad.replace(c.at, 8, le64(static_cast<std::uint64_t>(c.size)));
        EXPECT_EQ(readChild(bad, 7, kForeign, Result::kFailed), nullptr);
    }
}

TEST_F(GenericItems, keepTheEntryTypeTheyWereReadUnderSoTheNextReadMakesTheSameItem) {
    // An entry of a type nobody makes, whose record is a picture's: the chain makes a generic binary chunk,
    // whose outermost layer is the picture's.
    PictureItem picture;
    picture.fileName.setPath(u"C:\\knob.png");
    const std::string layers = childLayersWritten(picture);
    const std::string image = record(Uuid::fromNumber(1), baseFrame(),
                                     childrenBlock({{3, 105, record(Uuid::fromNumber(77), layers)}}));
    Item root;
    ReadStream in(image);
    ReadContext context;
    ASSERT_EQ(readRecord(root, in, context), Result(Result::kSuccess));
    Item* child = root.getChildInSlot(3);
    ASSERT_NE(dynamic_cast<GenericItem<BinaryChunkItem>*>(child), nullptr);
    // The entry's 105, not the 114 of the outermost layer: the item must go back into the parent's
    // list under the type it was found under.
    EXPECT_EQ(child->getTypeId(), 105);
    EXPECT_EQ(child->getDomain(), kDomainZhSD);
    // The picture's frame holds its header and the 60-byte chunk frame besides its own bytes.
    EXPECT_EQ(genericExported(*child, "generic-item-size"), std::to_string(layers.size() - 80));
    WriteStream out;
    WriteContext writing;
    ASSERT_TRUE(writeRecord(root, out, writing).succeeded());
    // Compares the whole image, because the entry's type stands in the parent's children block and
    // the child's layers alone would not show it.
    EXPECT_EQ(out.bytes(), image) << "written under the entry's type, with every byte of the picture";
}

} // namespace
} // namespace Zh::MELO
