#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "kv70/platform/Geometry.h"

namespace Zh::Zbl {

/** A set of rectangles in banded order (by top, then left; a band's rectangles share top and bottom, never
    touch, and bands do not overlap), for invalid areas and clipping. Empty, a single rectangle held in its
    bounds alone, or a list of nodes from the process-wide region node pool. One region, one thread; the pool
    is shared and locked per node. */
class Region {
public:
    struct Node {
        Node* previous;
        Node* next;
        Rect rect;
    };

    enum Classification : std::int32_t { inside = 0, outside = 1, partlyInside = 2 };

    Region() = default;
    explicit Region(const Rect& rect) { setRect(rect); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    ~Region();

    void setRect(const Rect& rect);
    void makeEmpty();
    /** Returns every node; the bounds stay, so a region with non-empty bounds becomes that one rectangle. */
    void clear();
    void copyTo(Region& other) const;
    void takeFrom(Region& other);
    void offset(std::int32_t dx, std::int32_t dy);
    void addRect(const Rect& rect);
    Classification classifyRect(const Rect& rect) const;
    void recomputeBounds();

    static void unionRegions(Region& result, const Region& a, const Region& b);
    static void subtractRegions(Region& result, const Region& a, const Region& b); // a minus b
    static void intersectRegions(Region& result, const Region& a, const Region& b);

    bool isEmpty() const { return bounds.isEmpty(); }
    bool isRect() const { return !bounds.isEmpty() && firstNode == lastNode; }
    const Rect& getBounds() const { return bounds; }
    std::int32_t nodeCount() const { return count; }

    /** Over the nodes, or over the bounds as the one rectangle of a region without nodes. */
    class Iterator {
    public:
        using value_type = Rect;
        using difference_type = std::ptrdiff_t;
        using reference = const Rect&;
        using pointer = const Rect*;
        using iterator_category = std::forward_iterator_tag;
        Iterator() = default;
        const Rect& operator*() const { return node != nullptr ? node->rect : *single; }
        Iterator& operator++() {
            if (node != nullptr)
                node = node->next;
            else
                single = nullptr;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return node == other.node && single == other.single; }

    private:
        friend class Region;
        const Node* node = nullptr;
        const Rect* single = nullptr;
    };
    Iterator begin() const;
    Iterator end() const { return {}; }

private:
    friend struct RegionAccess;
    void dropStaleNodes(); // forgets nodes whose pool was released under them

    Node* firstNode = nullptr;
    Node* lastNode = nullptr;
    std::int32_t count = 0;
    Rect bounds;
    std::uint32_t nodeGeneration = 0; // the node pool's set-up that the nodes come from
};

/** Reference-counted set-up of the node pool (first block 8192 nodes); false when it cannot be made. */
bool initRegionPool();
void exitRegionPool();

} // namespace Zh::Zbl
