/*
 * Checks Region, a set of pixels kept as rectangles in horizontal bands, ordered from top to
 * bottom and from left to right within a band. Regions are built with addRect or as the result of
 * a union, subtraction or intersection, and are then compared as the exact list of rectangles,
 * since the same area can be cut up in several ways. The nodes behind these lists come from a pool
 * shared by all regions and counted by initRegionPool and exitRegionPool. The RegionTest fixture
 * holds one reference around each test, while the RegionPool tests manage the pool themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "kv70/platform/Region.h"

namespace Zh::Zbl {
namespace {

using Rects = std::vector<Rect>;

class RegionTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no test of the fixture runs without the pool.
    void SetUp() override { ASSERT_TRUE(initRegionPool()); }
    void TearDown() override { exitRegionPool(); }

    // Adds the rectangles in the order given. The order matters, because addRect merges bands
    // around the rectangle it adds: the same two bands stay apart when the lower one comes last
    // and become one when the upper one does.
    static void build(Region& region, const Rects& rects) {
        region.makeEmpty();
        for (const Rect& r : rects)
            region.addRect(r);
    }
    // Iteration also works for a region that is a single rectangle and holds no node: it yields
    // the bounds once. An empty region yields nothing.
    static Rects bands(const Region& region) { return Rects(region.begin(), region.end()); }
};

// The rectangles to add in order, then the exact bands and the bounds that must result.
struct AddCase {
    Rects added;
    Rects bands;
    Rect bounds;
    const char* catches;
};

// Right and bottom edges are exclusive, so 0..10 and 10..20 touch and merge. Adding {5, 5, 15, 15}
// to {0, 0, 10, 10} cuts at each top and bottom: rows 0 to 5 hold 0..10, rows 5 to 10 hold both
// spans merged to 0..15, and rows 10 to 15 hold 5..15.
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
        {{{0, 0, 10, 10}, {0, 10, 10, 20}, {50, 50, 60, 60}},
         {{0, 0, 10, 10}, {0, 10, 10, 20}, {50, 50, 60, 60}},
         {0, 0, 60, 60},
         "bands the rectangle does not reach are left as they are, not coalesced"},
        {{{0, 0, 10, 10}, {0, 20, 10, 30}, {0, 10, 10, 20}},
         {{0, 0, 10, 30}},
         {0, 0, 10, 30},
         "a gap closed between two bands of the same span merges all three"},
        {{{0, 0, 20, 10}, {0, 10, 10, 20}, {10, 10, 20, 20}},
         {{0, 0, 20, 20}},
         {0, 0, 20, 20},
         "a band completed to the span of the band above coalesces with it"},
        {{{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 2, 25, 4}},
         {{0, 0, 10, 2}, {20, 0, 30, 2}, {0, 2, 30, 4}, {0, 4, 10, 10}, {20, 4, 30, 10}},
         {0, 0, 30, 10},
         "a rectangle inside one band splits it at its top and bottom"},
        {{{0, 10, 10, 20}, {20, 10, 30, 20}, {5, 0, 15, 15}},
         {{5, 0, 15, 10}, {0, 10, 15, 15}, {20, 10, 30, 15}, {0, 15, 10, 20}, {20, 15, 30, 20}},
         {0, 0, 30, 20},
         "a gap above a band gets its own node and the band is split where the rectangle ends"},
        {{{0, 0, 10, 10}, {0, 20, 10, 30}, {0, 12, 10, 15}},
         {{0, 0, 10, 10}, {0, 12, 10, 15}, {0, 20, 10, 30}},
         {0, 0, 10, 30},
         "a rectangle between two bands becomes a band of its own"},
        {{{0, 0, 10, 10}, {0, 20, 20, 30}, {0, 5, 10, 25}},
         {{0, 0, 10, 10}, {0, 10, 10, 20}, {0, 20, 20, 30}},
         {0, 0, 20, 30},
         "covered bands are left alone and the gap between them gets a band of its own"},
        {{{0, 0, 10, 10}, {0, 20, 10, 30}, {0, 5, 10, 25}},
         {{0, 0, 10, 30}},
         {0, 0, 10, 30},
         "a gap before a band of the same span grows that band, which merges into the one above"},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.catches);
        Region region;
        build(region, c.added);
        EXPECT_EQ(bands(region), c.bands);
        // The bounds are stored apart from the bands and so could go wrong by themselves: two
        // distant rectangles must give the box around both, gaps included.
        EXPECT_EQ(region.getBounds(), c.bounds);
    }
}

enum class Op { unite, subtract, intersect };
// Two inputs, each built with addRect, and the bands expected from op. For subtract, b is taken
// away from a.
struct BinaryCase {
    Op op;
    Rects a;
    Rects b;
    Rects bands;
    const char* catches;
};

// Unlike addRect, these operations produce their bands in one sweep and coalesce equal neighbours:
// {0, 0, 10, 10} and {0, 10, 10, 20} unite into one rectangle here but stay two when added.
// Subtracting {3, 3, 6, 6} from a 10 by 10 square leaves full rows 0 to 3, the spans 0..3 and
// 6..10 in rows 3 to 6, and full rows 6 to 10.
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
        // The expected bounds are worked out from the expected bands. This relies on an empty Rect
        // taking over the first rectangle it is united with; were the origin included, the result
        // {5, 5, 10, 10} would get bounds starting at 0. Without bands it stays the empty Rect.
        Rect around;
        for (const Rect& r : c.bands)
            around.unite(r);
        EXPECT_EQ(result.getBounds(), around);
    }
}

// The result may be the first input, the second, or both, so an operation must not overwrite its
// inputs before it has finished reading them.
TEST_F(RegionTest, resultMayBeAnInput) {
    Region a, b;
    build(a, {{0, 0, 10, 10}, {20, 0, 30, 10}});
    build(b, {{5, 5, 25, 15}});
    Region::unionRegions(a, a, b);
    EXPECT_EQ(bands(a), (Rects{{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 30, 10}, {5, 10, 25, 15}}));
    // Takes the old b, {5, 5, 25, 15}, from the union. Rows 0 to 5 are untouched, 0..30 in rows 5
    // to 10 leaves 0..5 and 25..30, and 5..25 in rows 10 to 15 disappears.
    Region::subtractRegions(b, a, b);
    EXPECT_EQ(bands(b), (Rects{{0, 0, 10, 5}, {20, 0, 30, 5}, {0, 5, 5, 10}, {25, 5, 30, 10}}));
    // Here both inputs and the result are one object. A region intersected with itself keeps its
    // four nodes.
    Region::intersectRegions(a, a, a);
    EXPECT_EQ(a.nodeCount(), 4);
}

// A region, a rectangle to test against it, and where the rectangle must be found to lie.
struct ClassifyCase {
    Rects region;
    Rect rect;
    Region::Classification expected;
    const char* catches;
};

// Together more than 2^31 wide: 2^32 - 2^30.
constexpr std::int32_t kWideLeft = -(3 << 29);
// Each edge fits a signed 32-bit integer, but the difference of the two does not.
constexpr std::int32_t kWideRight = 3 << 29;

// The bounds alone cannot decide: {4, 2, 6, 8} lies within them and yet fills exactly the gap
// between two columns. In the last row the true areas are 50 and 90 times 2^30. In 32-bit widths
// the rectangle becomes -2^30 wide and the lower band -2^31, so the bands give -10 and -20 times
// 2^30 and the rectangle -30: equal, though rows 20 to 30 are missing.
TEST_F(RegionTest, classifiesRectanglesAsInsideOutsideOrAcross) {
    const ClassifyCase cases[] = {
        {{{0, 0, 10, 10}}, {2, 2, 4, 4}, Region::inside, "inside a rectangle region"},
        {{{0, 0, 10, 10}}, {8, 8, 12, 12}, Region::partlyInside, "across the edge"},
        {{{0, 0, 10, 10}}, {20, 20, 30, 30}, Region::outside, "outside the bounds"},
        {{{0, 0, 4, 10}, {6, 0, 10, 10}}, {4, 2, 6, 8}, Region::outside, "in the gap between two columns"},
        {{{0, 0, 4, 10}, {6, 0, 10, 10}}, {2, 2, 8, 8}, Region::partlyInside, "over the gap"},
        {{{0, 0, 10, 5}, {0, 5, 10, 10}}, {2, 2, 8, 8}, Region::inside, "across two bands that cover it"},
        {{{0, 0, 10, 5}, {0, 6, 10, 10}}, {2, 2, 8, 8}, Region::partlyInside, "across a missing row"},
        {{{kWideLeft, 0, kWideRight, 10}, {kWideLeft, 10, kWideRight, 20}},
         {kWideLeft, 5, kWideRight, 15},
         Region::inside,
         "a rectangle wider than 2^31 across two bands"},
        {{{kWideLeft, 0, kWideRight, 10}, {kWideLeft, 10, 1 << 29, 20}},
         {kWideLeft, 0, kWideRight, 30},
         Region::partlyInside,
         "32-bit widths (the lower band is 2^31 wide) wrap into areas that add up to the whole"},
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
    // Three separate bands, one node more than a has, so the copy has to shrink the target's list.
    build(copy, {{1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}});
    a.copyTo(copy);
    EXPECT_EQ(bands(copy), bands(a)) << "surplus nodes of the target are freed";
    // Copying a region onto itself must not free the nodes it is about to read.
    copy.copyTo(copy);
    // takeFrom moves the content: the source ends up empty, with empty bounds.
    taken.takeFrom(copy);
    EXPECT_EQ(bands(taken), bands(a));
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.getBounds(), Rect{});
    taken.offset(5, -5);
    EXPECT_EQ(bands(taken), (Rects{{5, -5, 15, 5}, {25, -5, 35, 5}}));
    EXPECT_EQ(taken.getBounds(), (Rect{5, -5, 35, 5}));
    // clear() drops the nodes but keeps the bounds, so the gap from 15 to 25 is now covered. Use
    // makeEmpty for a region without any area.
    taken.clear();
    EXPECT_TRUE(taken.isRect()) << "cleared, the region is the rectangle of its bounds";
    EXPECT_EQ(bands(taken), (Rects{{5, -5, 35, 5}}));
    // The edges are reversed. The region becomes empty and its bounds are reset to Rect{}, not
    // left as the given values.
    taken.setRect(Rect{4, 4, 2, 2});
    EXPECT_TRUE(taken.isEmpty());
    EXPECT_EQ(taken.getBounds(), Rect{});
}

// Regions used without initRegionPool set the pool up themselves, once, from whichever thread comes first;
// that set-up holds a reference, released by one exit.
TEST(RegionPool, regionsOnSeveralThreadsWithoutInitShareOneLazySetUp) {
    // The threads wait for go, so that their first use of the pool falls as close together as
    // possible. Each thread has its own Region; the pool is what they share.
    std::atomic<bool> go{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                Region region;
                region.addRect(Rect{0, 0, 10, 10});
                region.addRect(Rect{20 + t, 0, 30 + t, 10});
                region.addRect(Rect{0, 20, 5, 30});
                // Two spans with a gap in the first band and one band below make three nodes for
                // every t. Failures are counted here and checked after the threads have been
                // joined.
                if (region.nodeCount() != 3) ++wrong;
            }
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);

    // Made without an init of its own, so its nodes depend on the reference taken by the lazy
    // set-up.
    Region kept;
    kept.addRect(Rect{0, 0, 10, 10});
    kept.addRect(Rect{0, 20, 10, 30});
    ASSERT_TRUE(initRegionPool());
    exitRegionPool();
    EXPECT_EQ((std::vector<Rect>(kept.begin(), kept.end())), (std::vector<Rect>{{0, 0, 10, 10}, {0, 20, 10, 30}}))
        << "an init and exit pair must not free the nodes of a region set up lazily";
    // Gives the nodes back while the pool still exists; the exit after it then releases the lazy
    // reference and leaves no set-up for the next test.
    kept.makeEmpty();
    exitRegionPool();
}

TEST(RegionPool, aRegionOutlivingTheLastExitIsDestroyedHarmlessly) {
    ASSERT_TRUE(initRegionPool());
    // Held by pointer so that the region can be destroyed at a chosen moment, after the pool has
    // gone.
    auto late = std::make_unique<Region>();
    late->addRect(Rect{0, 0, 10, 10});
    late->addRect(Rect{20, 20, 30, 30});
    ASSERT_EQ(late->nodeCount(), 2);
    exitRegionPool();
    // The destructor runs with nodes whose pool is already closed. It must neither return them nor
    // touch them.
    late.reset();
    ASSERT_TRUE(initRegionPool());
    auto stale = std::make_unique<Region>();
    stale->addRect(Rect{0, 0, 10, 10});
    stale->addRect(Rect{20, 20, 30, 30});
    exitRegionPool();
    ASSERT_TRUE(initRegionPool());
    Region fresh;
    fresh.addRect(Rect{0, 0, 1, 1});
    fresh.addRect(Rect{5, 5, 6, 6});
    stale.reset(); // nodes of the earlier set-up are not given to this one
    // Needs another node right after the stale region was destroyed. Had its old nodes entered the
    // new pool, this call could be handed one of them, and fresh would be linked through memory of
    // a closed set-up.
    fresh.addRect(Rect{10, 10, 11, 11});
    EXPECT_EQ(fresh.nodeCount(), 3);
    fresh.makeEmpty();
    exitRegionPool();
}

} // namespace
} // namespace Zh::Zbl
