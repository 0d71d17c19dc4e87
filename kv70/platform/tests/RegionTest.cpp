#include <gtest/gtest.h>

#include <vector>

#include "kv70/platform/Region.h"

namespace Zh::Zbl {
namespace {

using Rects = std::vector<Rect>;

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(initRegionPool()); }
    void TearDown() override { exitRegionPool(); }

    static void build(Region& region, const Rects& rects) {
        region.makeEmpty();
        for (const Rect& r : rects)
            region.addRect(r);
    }
    static Rects bands(const Region& region) { return Rects(region.begin(), region.end()); }
};

struct AddCase {
    Rects added;
    Rects bands;
    Rect bounds;
    const char* catches;
};

TEST_F(RegionTest, addRectKeepsTheBandedForm) {
    const AddCase cases[] = {
        {{{0, 0, 10, 10}, {10, 0, 20, 10}},
         {{0, 0, 20, 10}},
         {0, 0, 20, 10},
         "spans that touch merge into one node"},
        {{{0, 0, 10, 10}, {0, 10, 10, 20}},
         {{0, 0, 10, 10}, {0, 10, 10, 20}},
         {0, 0, 10, 20},
         "a band appended below the last is not coalesced"},
        {{{0, 0, 10, 10}, {2, 2, 4, 4}},
         {{0, 0, 10, 10}},
         {0, 0, 10, 10},
         "a rectangle inside changes nothing"},
        {{{2, 2, 4, 4}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}, {0, 0, 10, 10}, "a rectangle around replaces"},
        {{{0, 0, 10, 10}, {5, 5, 15, 15}},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}},
         {0, 0, 15, 15},
         "an overlap splits into three bands"},
        {{{0, 0, 4, 4}, {6, 0, 10, 4}},
         {{0, 0, 4, 4}, {6, 0, 10, 4}},
         {0, 0, 10, 4},
         "a gap keeps two spans"},
        {{{0, 10, 10, 20}, {0, 0, 10, 10}},
         {{0, 0, 10, 20}},
         {0, 0, 10, 20},
         "a band added above with the same span is merged"},
        {{{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 0, 25, 10}},
         {{0, 0, 30, 10}},
         {0, 0, 30, 10},
         "a span bridging two merges all three"},
        {{{0, 0, 10, 10}}, {{0, 0, 10, 10}}, {0, 0, 10, 10}, "a single rectangle holds no node"},
        {{{5, 5, 5, 9}}, {}, {}, "an empty rectangle adds nothing"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Region region;
        build(region, c.added);
        EXPECT_EQ(bands(region), c.bands);
        EXPECT_EQ(region.getBounds(), c.bounds);
    }
}

enum class Op { unite, subtract, intersect };
struct BinaryCase {
    Op op;
    Rects a;
    Rects b;
    Rects bands;
    const char* catches;
};

TEST_F(RegionTest, binaryOperationsGiveTheExpectedBands) {
    const BinaryCase cases[] = {
        {Op::subtract,
         {{0, 0, 10, 10}},
         {{5, 5, 10, 10}},
         {{0, 0, 10, 5}, {0, 5, 5, 10}},
         "a corner cut away"},
        {Op::subtract,
         {{0, 0, 10, 10}},
         {{3, 3, 6, 6}},
         {{0, 0, 10, 3}, {0, 3, 3, 6}, {6, 3, 10, 6}, {0, 6, 10, 10}},
         "a hole leaves four rectangles"},
        {Op::subtract, {{0, 0, 10, 10}}, {{20, 20, 30, 30}}, {{0, 0, 10, 10}}, "disjoint: a copy of a"},
        {Op::subtract, {{0, 0, 10, 10}}, {{0, 0, 10, 10}}, {}, "all of a removed"},
        {Op::subtract, {{0, 0, 10, 10}}, {{0, 0, 10, 5}}, {{0, 5, 10, 10}}, "the upper half removed"},
        {Op::subtract,
         {{0, 0, 10, 10}},
         {{-5, 2, 15, 4}, {-5, 6, 15, 8}},
         {{0, 0, 10, 2}, {0, 4, 10, 6}, {0, 8, 10, 10}},
         "two stripes across"},
        {Op::unite, {{0, 0, 10, 10}}, {{0, 10, 10, 20}}, {{0, 0, 10, 20}}, "the sweep coalesces equal bands"},
        {Op::unite,
         {{0, 0, 10, 10}},
         {{20, 0, 30, 10}},
         {{0, 0, 10, 10}, {20, 0, 30, 10}},
         "two spans in a band"},
        {Op::unite,
         {{0, 0, 10, 10}},
         {{5, 5, 15, 15}},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}},
         "overlap"},
        {Op::unite, {{0, 0, 10, 10}}, {{2, 2, 4, 4}}, {{0, 0, 10, 10}}, "a contains b"},
        {Op::unite, {{0, 0, 10, 10}}, {}, {{0, 0, 10, 10}}, "empty b"},
        {Op::unite, {}, {{1, 1, 2, 2}}, {{1, 1, 2, 2}}, "empty a"},
        {Op::intersect, {{0, 0, 10, 10}}, {{20, 20, 30, 30}}, {}, "disjoint bounds give nothing"},
        {Op::intersect, {{0, 0, 10, 10}}, {{5, 5, 15, 15}}, {{5, 5, 10, 10}}, "two rectangles"},
        {Op::intersect,
         {{0, 0, 10, 10}, {0, 10, 20, 20}},
         {{5, 0, 15, 20}},
         {{5, 0, 10, 10}, {5, 10, 15, 20}},
         "a list against a rectangle"},
        {Op::intersect,
         {{0, 0, 4, 10}, {6, 0, 10, 10}},
         {{0, 2, 10, 4}, {0, 6, 10, 8}},
         {{0, 2, 4, 4}, {6, 2, 10, 4}, {0, 6, 4, 8}, {6, 6, 10, 8}},
         "columns against stripes"},
        {Op::intersect, {{0, 0, 10, 10}}, {{0, 10, 10, 20}}, {}, "touching regions share nothing"},
    };
    for (const BinaryCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Region a, b, result;
        build(a, c.a);
        build(b, c.b);
        switch (c.op) {
        case Op::unite:
            Region::unionRegions(result, a, b);
            break;
        case Op::subtract:
            Region::subtractRegions(result, a, b);
            break;
        case Op::intersect:
            Region::intersectRegions(result, a, b);
            break;
        }
        EXPECT_EQ(bands(result), c.bands);
        Rect around;
        for (const Rect& r : c.bands)
            around.unite(r);
        EXPECT_EQ(result.getBounds(), around);
    }
}

TEST_F(RegionTest, resultMayBeAnInput) {
    Region a, b;
    build(a, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    build(b, {{5, 5, 25, 15}});
    Region::unionRegions(a, a, b);
    EXPECT_EQ(bands(a), (Rects{{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 30, 10}, {5, 10, 25, 15}}));
    Region::subtractRegions(b, a, b);
    EXPECT_EQ(bands(b), (Rects{{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 5, 10}, {25, 5, 30, 10}}));
    Region::intersectRegions(a, a, a);
    EXPECT_EQ(a.nodeCount(), 4);
}

struct ClassifyCase {
    Rects region;
    Rect rect;
    Region::Classification expected;
    const char* catches;
};

TEST_F(RegionTest, classifiesRectanglesAsInsideOutsideOrAcross) {
    const ClassifyCase cases[] = {
        {{{0, 0, 10, 10}}, {2, 2, 4, 4}, Region::inside, "inside a rectangle region"},
        {{{0, 0, 10, 10}}, {8, 8, 12, 12}, Region::partlyInside, "across the edge"},
        {{{0, 0, 10, 10}}, {20, 20, 30, 30}, Region::outside, "outside the bounds"},
        {{{0, 0, 4, 10}, {6, 0, 10, 10}}, {4, 2, 6, 8}, Region::outside, "in the gap between two columns"},
        {{{0, 0, 4, 10}, {6, 0, 10, 10}}, {2, 2, 8, 8}, Region::partlyInside, "over the gap"},
        {{{0, 0, 10, 5}, {0, 5, 10, 10}}, {2, 2, 8, 8}, Region::inside, "across two bands that cover it"},
        {{{0, 0, 10, 5}, {0, 6, 10, 10}}, {2, 2, 8, 8}, Region::partlyInside, "across a missing row"},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Region region;
        build(region, c.region);
        EXPECT_EQ(region.classifyRect(c.rect), c.expected);
    }
}

TEST_F(RegionTest, copyTakeOffsetAndClearKeepTheirForms) {
    Region a, copy, taken;
    build(a, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    build(copy, {{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}});
    a.copyTo(copy);
    EXPECT_EQ(bands(copy), bands(a)) << "surplus nodes of the target are freed";
    copy.copyTo(copy);
    taken.takeFrom(copy);
    EXPECT_EQ(bands(taken), bands(a));
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.getBounds(), Rect{});
    taken.offset(5, -5);
    EXPECT_EQ(bands(taken), (Rects{{5, -5, 15, 5}, {25, -5, 35, 5}}));
    EXPECT_EQ(taken.getBounds(), (Rect{5, -5, 35, 5}));
    taken.clear();
    EXPECT_TRUE(taken.isRect()) << "cleared, the region is the rectangle of its bounds";
    EXPECT_EQ(bands(taken), (Rects{{5, -5, 35, 5}}));
    taken.setRect(Rect{4, 4, 2, 2});
    EXPECT_TRUE(taken.isEmpty());
    EXPECT_EQ(taken.getBounds(), Rect{});
}

} // namespace
} // namespace Zh::Zbl
