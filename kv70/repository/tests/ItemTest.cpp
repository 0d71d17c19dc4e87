/*
 * Exercises items in memory: how the factory picks a class, how parents hand out slots and take
 * ownership, and how cloning, moving and reading change an item. Children are created with new and
 * belong to the parent once an add succeeds; after a refused add or a detach the caller still owns
 * them. The last two tests cover result codes and property values, which need no factory.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ImageBytes.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/Item.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

class ItemModel : public ::testing::Test {
protected:
    // Runs before each test of the fixture, since createChild and createChildAt make their items
    // through the installed factory.
    void SetUp() override { installFactory(); }
};

struct FactoryCase {
    std::int32_t typeId;
    std::int32_t domain;
    const char* typeName; // null: the factory makes nothing
};

TEST_F(ItemModel, theFactoryMakesTheClassesOfItsTableAndNothingElse) {
    // Type and domain together form the key: type 1 gives an Item in ZhSD and nothing in another
    // domain.
    const FactoryCase cases[] = {
        {1, kDomainZhSD, "Item"},
        {104, kDomainZhSD, "BinaryChunkItem"},
        {109, kDomainZhSD, "PresetChunkItem"},
        {110, kDomainZhSD, "ExternalFileReference"},
        {111, kDomainZhSD, "Resources"},
        {112, kDomainZhSD, "AudioSampleItem"},
        {113, kDomainZhSD, "InternalResourceReferenceItem"},
        {114, kDomainZhSD, "PictureItem"},
        {118, kDomainZhSD, "RepositoryRoot"},
        {105, kDomainZhSD, nullptr},
        {107, kDomainZhSD, nullptr},
        {100, fourCharCode("Othr"), nullptr},
        {1, fourCharCode("Othr"), nullptr},
    };
    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.typeId) + (c.domain == kDomainZhSD ? " ZhSD" : " other domain"));
        // The caller owns what create returns, so each item is freed at the end of its round.
        std::unique_ptr<Item> item(RepositoryFactory::instance().create(c.typeId, c.domain));
        if (!c.typeName) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Zbl::String::toUtf8(item->getTypeName()), c.typeName);
        EXPECT_EQ(item->getTypeId(), c.typeId);
        EXPECT_EQ(item->getDomain(), kDomainZhSD);
        EXPECT_TRUE(item->isOfType(c.typeId, kDomainZhSD));
        EXPECT_TRUE(item->isOfType(1, kDomainZhSD)) << "every class is an item";
    }
    // A chain of no listed class still gives an item: the generic base item.
    const std::unique_ptr<Item> generic(RepositoryFactory::instance().createGeneric(LayerHeaderChain(1)));
    // The chain holds one default header that names no listed class, and the answer is still an
    // item rather than null.
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(Zbl::String::toUtf8(generic->getTypeName()), "GenericItem");
}

TEST_F(ItemModel, classTestsFollowTheClassLine) {
    // A picture is also a chunk, as its layers 114 over 104 show, but a chunk is not a picture.
    EXPECT_TRUE(PictureItem().isOfType(104, kDomainZhSD));
    EXPECT_FALSE(BinaryChunkItem().isOfType(114, kDomainZhSD));
    EXPECT_FALSE(Item().isOfType(1, fourCharCode("Othr")));
}

TEST_F(ItemModel, addedChildrenTakeTheFirstFreeSlotFromTheChildCount) {
    Item parent;
    ASSERT_TRUE(parent.addChildAt(new Item(), 0));
    ASSERT_TRUE(parent.addChildAt(new Item(), 5));
    // The search starts at the child count and goes up. With slots 0 and 5 taken the count is 2,
    // so the adds get 2, 3 and 4; then the count is 5, that slot is taken, and the last gets 6.
    // Slot 1 stays free because the search never goes below the count.
    std::vector<std::int32_t> slots;
    for (int i = 0; i < 4; ++i) {
        Item* child = new Item();
        ASSERT_TRUE(parent.addChild(child));
        EXPECT_EQ(child->getParent(), &parent);
        slots.push_back(parent.slotOf(child));
    }
    EXPECT_EQ(slots, (std::vector<std::int32_t>{2, 3, 4, 6}));

    // A unique_ptr holds this item because a refused add does not take ownership.
    auto refused = std::make_unique<Item>();
    EXPECT_FALSE(parent.addChildAt(refused.get(), 5)) << "a taken slot";
    EXPECT_EQ(refused->getParent(), nullptr);
    EXPECT_EQ(parent.childCount(), 6u);
}

TEST_F(ItemModel, createChildMakesThroughTheFactoryAndAddsOnlyWhatItMade) {
    Item parent;
    EXPECT_NE(parent.createChildAt(104, kDomainZhSD, 9), nullptr);
    EXPECT_EQ(parent.createChildAt(104, kDomainZhSD, 9), nullptr) << "the slot is taken";
    EXPECT_EQ(parent.createChild(105, kDomainZhSD), nullptr);
    // Only the first call added a child; neither the taken slot nor the unknown type left anything
    // behind.
    EXPECT_EQ(parent.childCount(), 1u);
}

TEST_F(ItemModel, aCloneHasNewIdentifiersAndItsChildrenNameTheClone) {
    Item source;
    PictureItem* picture = new PictureItem();
    picture->pictureType = 3;
    ASSERT_TRUE(source.addChildAt(picture, 7));
    ASSERT_TRUE(picture->addChildAt(new Item(), 2));
    const std::unique_ptr<Item> copy(source.clone());
    EXPECT_NE(copy->getUuid(), source.getUuid());
    EXPECT_EQ(copy->getParent(), nullptr);
    auto* copied = dynamic_cast<PictureItem*>(copy->getChildInSlot(7));
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, picture);
    EXPECT_NE(copied->getUuid(), picture->getUuid());
    // A parent pointer copied as it stands would still name the source, so each level of the clone
    // has to be linked to its new parent.
    EXPECT_EQ(copied->getParent(), copy.get());
    EXPECT_EQ(copied->pictureType, 3);
    ASSERT_NE(copied->getChildInSlot(2), nullptr);
    EXPECT_EQ(copied->getChildInSlot(2)->getParent(), copied);
}

TEST_F(ItemModel, moveItemKeepsTheSlotOrPutsTheItemBackWhereItStood) {
    Item from;
    Item to;
    Item* first = new Item();
    Item* moved = new Item();
    Item* last = new Item();
    // The slots 1, 4, 2 differ from the order of adding, which lets the checks below tell a slot
    // from a place in the order.
    from.addChildAt(first, 1);
    from.addChildAt(moved, 4);
    from.addChildAt(last, 2);
    ASSERT_TRUE(Item::moveItem(moved, &to));
    EXPECT_EQ(to.getChildInSlot(4), moved);
    EXPECT_EQ(moved->getParent(), &to);
    EXPECT_EQ(from.childCount(), 2u);

    // Into a taken slot: back in its old parent, slot and place, and the call says so.
    Item holder;
    Item* taken = new Item();
    holder.addChildAt(taken, 1);
    // The item wants to keep slot 1, which is taken in the holder.
    EXPECT_FALSE(Item::moveItem(first, &holder));
    EXPECT_EQ(first->getParent(), &from);
    EXPECT_EQ(from.getChildInSlot(1), first);
    // getChild counts by place, not by slot. Appending the item again would put it behind last, at
    // place 1, so the move back has to restore its old index.
    EXPECT_EQ(from.getChild(0), first) << "its place in the order is kept";
    EXPECT_EQ(holder.getChildInSlot(1), taken);
    EXPECT_EQ(holder.childCount(), 1u);
    moved = first;

    // Below itself: refused, nothing moves.
    Item* grandchild = new Item();
    moved->addChild(grandchild);
    // Allowing this would make the item its own ancestor, a cycle cut off from the root.
    EXPECT_FALSE(Item::moveItem(moved, grandchild));
    EXPECT_EQ(moved->getParent(), &from);

    // Without a new parent it is only detached.
    ASSERT_TRUE(Item::moveItem(last, nullptr));
    EXPECT_EQ(last->getParent(), nullptr);
    // A detached item has no parent to free it. deleteItem also sets the caller's pointer to null.
    deleteItem(last);
    EXPECT_EQ(last, nullptr);
}

TEST_F(ItemModel, aPlainItemReadsBackAsWritten) {
    Item item;
    // Set beforehand so that the check below proves the read clears the flag.
    item.setDeferred(true);
    const Uuid id = Uuid::fromNumber(42);
    ReadStream in(record(id, baseFrame()));
    ReadContext context;
    ASSERT_EQ(readRecord(item, in, context), Result(Result::kSuccess));
    EXPECT_EQ(item.getTypeId(), 1);
    EXPECT_EQ(item.getDomain(), kDomainZhSD);
    EXPECT_EQ(item.childCount(), 0u);
    EXPECT_FALSE(item.isDeferred());
    EXPECT_EQ(item.getUuid(), id);
    EXPECT_EQ(in.position(), 68);
}

TEST_F(ItemModel, aBaseLayerWhoseContentIsNotOneGives6) {
    Item item;
    // The layer has the base type 1 and only its content word, 2, is wrong, so the refusal comes
    // from the content and not from an unknown layer.
    ReadStream in(record(Uuid(), frame(1, le32(2u))));
    ReadContext context;
    EXPECT_EQ(readRecord(item, in, context), Result(Result::kBadVersion));
}

TEST(Result, succeedsForZeroAndOneOnly) {
    // Two codes count as success, so succeeded() is a weaker test than comparing with kSuccess.
    EXPECT_TRUE(Result(0).succeeded());
    EXPECT_TRUE(Result(1).succeeded());
    EXPECT_FALSE(Result(4).succeeded());
    EXPECT_FALSE(Result(8).succeeded());
}

TEST(PropertyMap, readsIntegersOnlyWhenTheNameIsPresent) {
    PropertyMap map;
    map.set("n", u"-12");
    std::int32_t value = 5;
    EXPECT_TRUE(map.getInt("n", value));
    EXPECT_EQ(value, -12);
    EXPECT_FALSE(map.getInt("missing", value));
    // A missing name leaves the output as it was, so a caller can put its default there first.
    EXPECT_EQ(value, -12);
    PropertyList list;
    list.add("f", 0.5f);
    // 2 to the power 40 does not fit 32 bits, so a value narrowed on the way to text would show
    // here.
    list.add("big", std::int64_t{1} << 40);
    EXPECT_EQ(*list.find("f"), u"0.5");
    EXPECT_EQ(*list.find("big"), u"1099511627776");
}

} // namespace
} // namespace Zh::MELO
