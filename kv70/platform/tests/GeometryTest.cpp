/*
 * Pins the edge rules of rectangles and the order of tests in clamp; each expectation is plain
 * arithmetic on small numbers.
 */
#include <gtest/gtest.h>

#include "kv70/platform/Geometry.h"

namespace Zh::Zbl {
namespace {

TEST(Rect, containsIntersectsAndUnitesWithExclusiveEdges) {
    const Rect r{0, 0, 10, 10};
    EXPECT_FALSE(r.contains(Point{10, 5})) << "right is exclusive";
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_FALSE((Rect{}).contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Rect{0, 0, 10, 10}));
    EXPECT_FALSE(r.contains(Rect{0, 0, 11, 10}));
    EXPECT_FALSE(r.intersects(Rect{10, 0, 20, 10})) << "touching rectangles do not intersect";
    EXPECT_EQ(r.intersected(Rect{10, 0, 20, 10}), Rect{});
    EXPECT_EQ(r.intersected(Rect{5, -5, 20, 5}), (Rect{5, 0, 10, 5}));
    // Zero width makes it empty despite its height of 6, so unite takes the other rectangle whole;
    // stretching would give {1, 2, 3, 9}.
    Rect empty{3, 3, 3, 9};
    empty.unite(Rect{1, 2, 3, 4});
    EXPECT_EQ(empty, (Rect{1, 2, 3, 4}));
    Rect u = r;
    u.unite(Rect{});
    EXPECT_EQ(u, r);
    u.unite(Rect{-1, 5, 3, 12});
    EXPECT_EQ(u, (Rect{-1, 0, 10, 12}));
    u.moveTo(Point{100, 200});
    // The size of 11 by 12 is kept.
    EXPECT_EQ(u, (Rect{100, 200, 111, 212}));
}

TEST(Geometry, rangeAndClampTestTheMinimumFirst) {
    EXPECT_TRUE(inRange(5, 5, 5));
    EXPECT_FALSE(inRange(6, 0, 5));
    EXPECT_EQ(clamp(-3, 0, 10), 0);
    EXPECT_EQ(clamp(30, 0, 10), 10);
    EXPECT_EQ(clamp(7, 0, 10), 7);
    // With crossed bounds 5 < 8 answers 8; testing the maximum first would answer 2.
    EXPECT_EQ(clamp(5, 8, 2), 8) << "min is tested first";
}

} // namespace
} // namespace Zh::Zbl
