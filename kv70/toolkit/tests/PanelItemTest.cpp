/*
 * Checks how panel items decide on transparency, measure themselves and draw frames of a picture.
 * An item is filled from a byte record, bound to a picture by loading it through the picture
 * manager, then measured or drawn, and finally unloaded. Loading depends on the picture map that
 * the fixture reads before each of its tests. Drawing is judged pixel by pixel, against a second
 * draw or against the source picture.
 */
#include <gtest/gtest.h>

#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/ResourceManager.h"

using namespace Vesk;
using namespace toolkit_test;
using Vesk::DETAIL::PanelItem;
using Zh::Rwo::Picture;
using Zh::Zbl::Rect;

namespace {

// Fills a target before drawing, so that pixels a draw must leave alone can be recognised.
constexpr std::uint32_t kBackground = 0xFF123456;

// Opens the record's bytes as a read-only stream; the const_cast only satisfies the parameter
// type. A fatal assertion here leaves this helper alone, and the calling test goes on.
void readRecord(PanelItem& item, const Bytes& record) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openExternal(Zh::Zbl::IStorage::kRead, const_cast<std::uint8_t*>(record.data()),
                                  static_cast<std::uint32_t>(record.size()));
    ASSERT_TRUE(item.read(stream));
}

struct PanelItemTest : ToolkitResources {
    void SetUp() override {
        ToolkitResources::SetUp();
        ASSERT_TRUE(pictures.load(kPictureMap));
    }
    /** An item of the type over a picture of the standard set. */
    void make(PanelItem& item, std::int32_t type, std::int32_t pictureId) {
        readRecord(item, panelItemRecord(1, type, 0, pictureId));
        ASSERT_TRUE(item.load(&pictures, 0));
        ASSERT_NE(item.picture.object, nullptr);
    }
    PictureManager pictures;
};

TEST(PanelItem, readsAHalfTransparentColourAsTransparent) {
    PanelItem item;
    readRecord(item, panelItemRecord(1, 1, 0x80FF0000, 0));
    EXPECT_EQ(item.getType(), PanelItem::kColour);
    EXPECT_TRUE(item.isTransparent());
    item.setColour(0xFFFF0000);
    EXPECT_FALSE(item.isTransparent());
    // setType answers whether the type changed, so repeating the same type gives false.
    EXPECT_TRUE(item.setType(PanelItem::kPictureFrame));
    EXPECT_FALSE(item.setType(PanelItem::kPictureFrame));
    EXPECT_TRUE(item.isTransparent()) << "a picture item without picture";
    Zh::Zbl::MemoryStream out;
    ASSERT_TRUE(out.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f));
    ASSERT_TRUE(item.write(out));
    // The stream position after writing is the size of one record, 20 bytes.
    EXPECT_EQ(out.tell(), 20);
}

TEST_F(PanelItemTest, drawsAPartOfAFrameAtThePixelsOfAWholeDraw) {
    PanelItem item;
    make(item, PanelItem::kPictureFrame, kTwoFrames);
    const Rect itemRect{3, 2, 9, 6};
    // Starts as an empty rectangle at the item's corner; getSize extends it by one frame, 6 by 4
    // pixels.
    Rect size{3, 2, 3, 2};
    item.getSize(size);
    EXPECT_EQ(size, itemRect) << "one frame of the two";
    Picture whole;
    ASSERT_TRUE(whole.resize(12, 10, true));
    whole.clear(kBackground);
    item.draw(whole, itemRect, 1, itemRect);
    Picture part;
    ASSERT_TRUE(part.resize(12, 10, true));
    part.clear(kBackground);
    const Rect update{5, 3, 8, 5};
    item.draw(part, itemRect, 1, update);
    // Inside the update rectangle the partial draw has to equal the whole one, so clipping must
    // not shift the picture; outside it the background has to survive.
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(part.pixelAt(x, y), update.contains(Zh::Zbl::Point{x, y}) ? whole.pixelAt(x, y) : kBackground)
                << x << "," << y;
    // Frames lie below each other, so frame 1 starts at source row 4, one frame height down.
    EXPECT_EQ(whole.pixelAt(3, 2), item.picture.object->pixelAt(0, 4)) << "frame 1";
    item.unload(&pictures);
    EXPECT_EQ(item.picture.object, nullptr);
}

TEST_F(PanelItemTest, stretchesFrameZeroForAFrameIndexPastTheFrames) {
    PanelItem stretched;
    make(stretched, PanelItem::kStretchedPicture, kTwoFrames);
    const Rect itemRect{0, 0, 6, 4};
    Picture third;
    ASSERT_TRUE(third.resize(6, 4, true));
    third.clear(kBackground);
    stretched.draw(third, itemRect, 3, itemRect);
    Picture first;
    ASSERT_TRUE(first.resize(6, 4, true));
    first.clear(kBackground);
    stretched.draw(first, itemRect, 0, itemRect);
    for (std::int32_t i = 0; i < 24; ++i) ASSERT_EQ(third.getPixels()[i], first.getPixels()[i]);
    // Ties the result to the source, since two draws that did nothing would also have compared
    // equal.
    EXPECT_EQ(first.pixelAt(0, 0), stretched.picture.object->pixelAt(0, 0));
    stretched.unload(&pictures);

    PanelItem nine;
    make(nine, PanelItem::kStretchedPicture, kNinePart);
    Rect size{0, 0, 30, 20};
    nine.getSize(size);
    EXPECT_EQ(size, (Rect{0, 0, 30, 20})) << "both directions stretch";
    Picture large;
    ASSERT_TRUE(large.resize(30, 20, true));
    large.clear(kBackground);
    nine.draw(large, {0, 0, 30, 20}, 0, {0, 0, 30, 20});
    const Picture& source = *nine.picture.object;
    EXPECT_EQ(large.pixelAt(29, 19), source.pixelAt(8, 8)) << "the bottom-right corner";
    // The outer parts are 3 pixels wide, so target (15, 10) lies 12 and 7 pixels into the centre.
    // Modulo 3 that gives 0 and 1, which is source pixel (3, 4).
    EXPECT_EQ(large.pixelAt(15, 10), source.pixelAt(3 + 12 % 3, 3 + 7 % 3)) << "the centre repeats";
    nine.unload(&pictures);
}

} // namespace
