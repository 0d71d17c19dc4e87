/*
 * Keeps an area as either one rectangle held in bounds alone or a linked list of disjoint
 * rectangles, and provides union, subtraction and intersection on it. The list is sorted in bands:
 * rectangles of a band share top and bottom and run from left to right, and bands follow each
 * other downwards. Operations that need the list copy it into per-thread vectors, build the result
 * there and write it back through RegionAccess::assign(). Nodes come from one reference-counted
 * pool for the whole process, and a generation number tells a region whether the pool that its
 * nodes came from still exists.
 */
#include "kv70/platform/Region.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "kv70/platform/CriticalSection.h"
#include "kv70/platform/RegularAllocator.h"

namespace Zh::Zbl {

namespace {

constexpr std::uint32_t kFirstNodeCount = 8192;

// Two locks with separate duties: setUp covers the pool's life, lock covers calls to the
// allocator. Where both are held, setUp is taken first; keep that order, or two threads can block
// each other.
struct NodePool {
    std::mutex setUp; // guards the reference count and the making and release of the pool
    int references = 0;
    std::atomic<bool> isReady{false}; // set under setUp once lock and allocator exist
    std::atomic<std::uint32_t> generation{0}; // counts set-ups, so that nodes of an earlier one are known
    CriticalSection lock;
    DA::RegularAllocator allocator;
};

// Never destroyed, like the critical-section pool that its lock comes from.
NodePool& nodePool() {
    static NodePool* pool = new NodePool;
    return *pool;
}

constexpr auto kNodeSize = DETAIL::RegularAllocatorBase::pointerAlignedSize(sizeof(Region::Node));

// Called under setUp with no reference held: makes the lock and the first block, or leaves nothing behind.
bool makePool(NodePool& pool) {
    try {
        pool.lock.create();
        bool isMade;
        {
            // The guard ends with this block, so the lock is no longer held when the failure path
            // below destroys it.
            ScopedLock guard(pool.lock);
            isMade = pool.allocator.init(kNodeSize, kFirstNodeCount);
        }
        if (isMade) {
            // Raised before the release store to isReady, so a thread that sees isReady set
            // through its acquire load also sees the new generation.
            pool.generation.fetch_add(1, std::memory_order_relaxed);
            pool.isReady.store(true, std::memory_order_release);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    pool.lock.destroy();
    return false;
}

// A region used before initRegionPool sets the pool up itself, and that set-up holds a reference of its
// own, so that an init and exit pair of the toolkit cannot free the nodes such regions hold.
void setUpLazily(NodePool& pool) {
    if (pool.isReady.load(std::memory_order_acquire)) return;
    std::lock_guard setUp(pool.setUp);
    // Checked again under the mutex, because another thread may have made the pool while this one
    // waited.
    if (pool.references > 0) return;
    if (!makePool(pool)) throw std::bad_alloc();
    // Worked through: this gives 1, a later initRegionPool() makes it 2 and the matching
    // exitRegionPool() brings it back to 1, so the pool stays.
    pool.references = 1;
}

// Throws std::bad_alloc when the pool cannot be set up. The node is constructed after the lock is
// given up, since by then its memory belongs to this caller alone.
Region::Node* newNode(const Rect& rect) {
    NodePool& pool = nodePool();
    setUpLazily(pool);
    void* memory;
    {
        ScopedLock guard(pool.lock);
        memory = pool.allocator.allocate();
    }
    return new (memory) Region::Node{nullptr, nullptr, rect};
}

// Only for nodes of the live generation: callers run dropStaleNodes() first, because the memory of
// older nodes no longer belongs to the allocator.
void deleteNode(Region::Node* node) {
    NodePool& pool = nodePool();
    ScopedLock guard(pool.lock);
    pool.allocator.free(node);
}

// False for nodes whose pool was released by the last exit (and perhaps set up again since): their memory
// is gone with its block.
bool areNodesLive(std::uint32_t generation) {
    NodePool& pool = nodePool();
    return pool.isReady.load(std::memory_order_acquire) &&
           pool.generation.load(std::memory_order_relaxed) == generation;
}

std::uint32_t liveGeneration() {
    return nodePool().generation.load(std::memory_order_relaxed);
}

using Rects = std::vector<Rect>;

// Scratch lists reused per thread, so that region operations while drawing do not go to the heap.
struct Scratch {
    // Inputs go into a and b, the result into out. Region operations on the same thread overwrite
    // these lists, so a reference into them must not be kept across another such operation.
    Rects a, b, out;
};
Scratch& scratch() {
    thread_local Scratch lists;
    return lists;
}

enum class Rule { unite, subtract, intersect };

// Gives the index after the last rectangle of the band that begins at start, which must be a valid
// index. Tops of 0, 0, 10 give 2 for start 0 and 3 for start 2.
std::size_t bandEnd(const Rects& rects, std::size_t start) {
    std::size_t end = start + 1;
    while (end < rects.size() && rects[end].top == rects[start].top)
        ++end;
    return end;
}

// Merges the newest band (from newest on) into the band before it when they touch and have identical spans.
void coalesce(Rects& out, std::size_t previous, std::size_t newest) {
    if (previous >= newest || newest >= out.size()) return;
    const std::size_t spans = newest - previous;
    // Both bands need the same number of spans and no gap between them: 0 to 10 and 10 to 20 with
    // equal spans become 0 to 20.
    if (out.size() - newest != spans || out[previous].bottom != out[newest].top) return;
    for (std::size_t i = 0; i < spans; ++i)
        if (out[previous + i].left != out[newest + i].left ||
            out[previous + i].right != out[newest + i].right)
            return;
    const std::int32_t bottom = out[newest].bottom;
    for (std::size_t i = previous; i < newest; ++i)
        out[i].bottom = bottom;
    // The newest band is dropped after the earlier one has been stretched over it. A caller that
    // tracks the last band must then go on using previous, as newest now lies at the end of the
    // list.
    out.resize(newest);
}

// Combines two banded lists from top to bottom. run() cuts them into horizontal strips, copyBand()
// writes strips that one input covers and overlap() those that both cover. One object serves one
// run, because run() clears out but does not reset lastBand.
class Sweep {
public:
    Sweep(Rects& output, Rule r) : out(output), rule(r) {}

    void copyBand(const Rects& from, std::size_t start, std::size_t end, std::int32_t top,
                  std::int32_t bottom, bool isCoalesced) {
        // run() relies on this for strips that are empty or that the sweep has already passed.
        if (top >= bottom) return;
        const std::size_t newest = beginBand();
        for (std::size_t i = start; i < end; ++i)
            out.push_back(Rect{from[i].left, top, from[i].right, bottom});
        endBand(newest, isCoalesced);
    }

    // Combines the spans of one band from each input over the strip from top to bottom. Spans must
    // be sorted by left edge and disjoint within their band, as the loops move through them only
    // forwards.
    void overlap(const Rects& a, std::size_t aStart, std::size_t aEnd, const Rects& b, std::size_t bStart,
                 std::size_t bEnd, std::int32_t top, std::int32_t bottom) {
        const std::size_t newest = beginBand();
        auto emit = [&](std::int32_t left, std::int32_t right) {
            if (left < right) out.push_back(Rect{left, top, right, bottom});
        };
        if (rule == Rule::unite) {
            std::size_t i = aStart, j = bStart;
            bool isOpen = false;
            std::int32_t left = 0, right = 0;
            while (i < aEnd || j < bEnd) {
                // Takes the span with the smaller left edge from either list. Touching spans join:
                // 0 to 10 and 20 to 30 from a with 5 to 20 from b give the single span 0 to 30.
                const Rect& next = (j >= bEnd || (i < aEnd && a[i].left <= b[j].left)) ? a[i++] : b[j++];
                if (isOpen && next.left <= right) {
                    right = std::max(right, next.right);
                } else {
                    if (isOpen) emit(left, right);
                    left = next.left;
                    right = next.right;
                    isOpen = true;
                }
            }
            if (isOpen) emit(left, right);
        } else if (rule == Rule::subtract) {
            std::size_t j = bStart;
            for (std::size_t i = aStart; i < aEnd; ++i) {
                std::int32_t left = a[i].left;
                const std::int32_t right = a[i].right;
                // These spans of b end before the current span of a begins, so they cannot cut
                // later spans of a either, and j never has to go back.
                while (j < bEnd && b[j].right <= left)
                    ++j;
                // Uses its own index because a span of b may also reach into the next span of a.
                // Taking 20 to 30 and 50 to 60 from 0 to 100 emits 0 to 20 and 30 to 50 here, then
                // 60 to 100 after the loop.
                for (std::size_t k = j; k < bEnd && b[k].left < right; ++k) {
                    emit(left, b[k].left);
                    left = std::max(left, b[k].right);
                }
                emit(left, right);
            }
        } else {
            std::size_t i = aStart, j = bStart;
            while (i < aEnd && j < bEnd) {
                emit(std::max(a[i].left, b[j].left), std::min(a[i].right, b[j].right));
                // The span that ends first can meet nothing more in the other list, so only that
                // one is passed; equal ends pass both.
                if (a[i].right < b[j].right)
                    ++i;
                else if (b[j].right < a[i].right)
                    ++j;
                else {
                    ++i;
                    ++j;
                }
            }
        }
        endBand(newest, true);
    }

    // keepA and keepB tell whether strips covered by that input alone belong to the result: both
    // for a union, only a for a subtraction, neither for an intersection. The inputs must not be
    // the output list, which is cleared first.
    void run(const Rects& a, const Rects& b, bool keepA, bool keepB, bool coalesceTail) {
        out.clear();
        std::size_t ia = 0, ib = 0;
        if (a.empty() && b.empty()) return;
        // sweep is the height above which the output is settled. An empty input borrows the
        // other's first top, so that no element of an empty list is read.
        std::int32_t sweep = std::min(a.empty() ? b[0].top : a[0].top, b.empty() ? a[0].top : b[0].top);
        while (ia < a.size() && ib < b.size()) {
            const std::size_t aEnd = bandEnd(a, ia), bEnd = bandEnd(b, ib);
            const Rect& ra = a[ia];
            const Rect& rb = b[ib];
            std::int32_t overlapTop;
            if (ra.top < rb.top) {
                if (keepA) copyBand(a, ia, aEnd, std::max(ra.top, sweep), std::min(ra.bottom, rb.top), true);
                overlapTop = rb.top;
            } else if (rb.top < ra.top) {
                if (keepB) copyBand(b, ib, bEnd, std::max(rb.top, sweep), std::min(rb.bottom, ra.top), true);
                overlapTop = ra.top;
            } else {
                overlapTop = ra.top;
            }
            overlapTop = std::max(overlapTop, sweep);
            // For a union of bands 0 to 10 and 5 to 15, the strip 0 to 5 was copied from a, 5 to
            // 10 is combined here, and the tail of b adds 10 to 15.
            const std::int32_t overlapBottom = std::min(ra.bottom, rb.bottom);
            if (overlapBottom > overlapTop) overlap(a, ia, aEnd, b, ib, bEnd, overlapTop, overlapBottom);
            sweep = std::max(sweep, overlapBottom);
            // A band is passed only once its bottom is reached; the taller one stays for the next
            // round, where sweep keeps its finished part from being written twice.
            if (ra.bottom == overlapBottom) ia = aEnd;
            if (rb.bottom == overlapBottom) ib = bEnd;
        }
        tail(a, ia, keepA, sweep, true);
        tail(b, ib, keepB, sweep, coalesceTail);
    }

private:
    // Copies what is left of one input after the other ran out. The first band may be partly
    // written already, hence the cut at sweep; the later ones are copied at full height without
    // trying to merge them.
    void tail(const Rects& from, std::size_t start, bool keep, std::int32_t sweep, bool isCoalesced) {
        if (!keep || start >= from.size()) return;
        std::size_t end = bandEnd(from, start);
        copyBand(from, start, end, std::max(from[start].top, sweep), from[start].bottom, isCoalesced);
        while (end < from.size()) {
            const std::size_t next = bandEnd(from, end);
            copyBand(from, end, next, from[end].top, from[end].bottom, false);
            end = next;
        }
    }

    std::size_t beginBand() { return out.size(); }
    void endBand(std::size_t newest, bool isCoalesced) {
        if (newest == out.size()) return; // an empty band leaves the previous one as it was
        if (isCoalesced && lastBand != kNone) coalesce(out, lastBand, newest);
        // If the band was merged, out has shrunk back to newest and lastBand keeps naming the band
        // that absorbed it.
        if (out.size() > newest) lastBand = newest;
    }

    static constexpr std::size_t kNone = ~std::size_t{0};
    Rects& out;
    Rule rule;
    std::size_t lastBand = kNone;
};

} // namespace

bool initRegionPool() {
    NodePool& pool = nodePool();
    std::lock_guard setUp(pool.setUp);
    if (pool.references > 0) {
        ++pool.references;
        return true;
    }
    if (!makePool(pool)) return false;
    pool.references = 1;
    return true;
}

// The last exit releases the nodes in one go, even those that regions still refer to. Such a
// region drops its pointers in dropStaleNodes() when it is next cleared or assigned. A call with
// no reference held does nothing.
void exitRegionPool() {
    NodePool& pool = nodePool();
    std::lock_guard setUp(pool.setUp);
    if (pool.references == 0 || --pool.references > 0) return;
    pool.isReady.store(false, std::memory_order_release);
    {
        ScopedLock guard(pool.lock);
        pool.allocator.releaseAll();
    }
    pool.lock.destroy();
}

// The list operations of Region that work on whole rectangle lists.
struct RegionAccess {
    static constexpr std::size_t kNoBand = ~std::size_t{0};

    static void gather(const Region& region, Rects& rects) {
        rects.clear();
        for (const Rect& rect : region)
            rects.push_back(rect);
    }

    // Writes the list into the region, reusing its nodes; surplus nodes are freed, missing ones allocated.
    static void assign(Region& region, const Rects& rects) {
        // Must come before the nodes are reused, since writing into nodes of a released pool would
        // touch memory that is gone.
        region.dropStaleNodes();
        Region::Node* node = region.firstNode;
        Region::Node* previous = nullptr;
        for (const Rect& rect : rects) {
            if (node == nullptr) {
                node = newNode(rect);
                node->previous = previous;
                (previous != nullptr ? previous->next : region.firstNode) = node;
            } else {
                node->rect = rect;
            }
            previous = node;
            node = node->next;
        }
        // The nodes left over after the last rectangle. The next pointer is read before the node
        // is freed.
        while (node != nullptr) {
            Region::Node* next = node->next;
            deleteNode(node);
            node = next;
        }
        if (previous != nullptr)
            previous->next = nullptr;
        else
            region.firstNode = nullptr;
        region.lastNode = previous;
        // Read after the loop, because the first newNode() may have set the pool up and so changed
        // the generation.
        if (previous != nullptr) region.nodeGeneration = liveGeneration();
        region.count = static_cast<std::int32_t>(rects.size());
        // Without nodes recomputeBounds() keeps bounds as they are, so the old bounds would
        // otherwise remain as a filled rectangle.
        if (rects.empty()) region.bounds = Rect{};
        region.recomputeBounds();
    }

    // Union with one rectangle by walking down the bands it reaches; bands above and below it are copied
    // as they are, so that only the bands it touches are merged.
    static void addRect(Region& region, const Rect& r) {
        Scratch& lists = scratch();
        gather(region, lists.a);
        const Rects& in = lists.a;
        Rects& out = lists.out;
        out.clear();
        std::size_t lastBand = kNoBand; // start of the newest band in out
        auto copyBand = [&](std::size_t start, std::size_t end, std::int32_t top, std::int32_t bottom) {
            lastBand = out.size();
            for (std::size_t k = start; k < end; ++k)
                out.push_back(Rect{in[k].left, top, in[k].right, bottom});
        };
        auto isSingleSpan = [&](std::size_t bandStart, const Rect& span) {
            return bandStart + 1 == out.size() && out[bandStart].left == span.left &&
                   out[bandStart].right == span.right;
        };
        // top is the first row of r that is not settled yet. Once it reaches r.bottom, the
        // remaining bands are only copied.
        std::int32_t top = r.top;
        for (std::size_t i = 0; i < in.size();) {
            const std::size_t end = bandEnd(in, i);
            const Rect band = in[i];
            if (top >= r.bottom || band.bottom <= top) {
                copyBand(i, end, band.top, band.bottom);
                i = end;
                continue;
            }
            // Rows of r above this band meet no existing rectangle. With a band from 20 to 30 and
            // r from 0 to 25, r alone fills 0 to 20 and the rows from 20 on are handled with the
            // band.
            if (top < band.top) {
                const std::int32_t gapBottom = std::min(r.bottom, band.top);
                // With equal spans, the band 20 to 30 and r from 0 to 25 become one band from 0 to
                // 30 instead of two stacked ones.
                if (end - i == 1 && band.left == r.left && band.right == r.right && band.top == gapBottom) {
                    // The band grows upward over the gap, into the band above when that one is the same span.
                    if (lastBand != kNoBand && isSingleSpan(lastBand, r) && out[lastBand].bottom == top) {
                        out[lastBand].bottom = band.bottom;
                    } else {
                        lastBand = out.size();
                        out.push_back(Rect{band.left, top, band.right, band.bottom});
                    }
                    top = band.bottom;
                    i = end;
                    continue;
                }
                lastBand = out.size();
                out.push_back(Rect{r.left, top, r.right, gapBottom});
                top = gapBottom;
                if (top >= r.bottom) continue; // the band itself is copied on the next pass
            }
            bool isCovered = false;
            for (std::size_t k = i; k < end; ++k)
                isCovered = isCovered || (in[k].left <= r.left && in[k].right >= r.right);
            // One span already covers the full width of r, so this band gains nothing and need not
            // be split.
            if (isCovered) {
                copyBand(i, end, band.top, band.bottom);
            } else {
                // Splits the band where r starts within it; the rows above r keep their old spans.
                if (top > band.top) copyBand(i, end, band.top, top);
                const std::int32_t middleBottom = std::min(r.bottom, band.bottom);
                // The band just above the changed rows, which may be the part split off a moment
                // ago, is the candidate for merging.
                const std::size_t before = lastBand;
                lastBand = out.size();
                bool isPlaced = false;
                // Grows over the spans it overlaps or touches. With r from 10 to 20, the spans 0
                // to 5, 8 to 12, 20 to 25 and 30 to 40 become 0 to 5, 8 to 25 and 30 to 40.
                Rect merged{r.left, top, r.right, middleBottom};
                for (std::size_t k = i; k < end; ++k) {
                    if (in[k].right < merged.left) {
                        out.push_back(Rect{in[k].left, top, in[k].right, middleBottom});
                    } else if (in[k].left > merged.right) {
                        if (!isPlaced) out.push_back(merged);
                        isPlaced = true;
                        out.push_back(Rect{in[k].left, top, in[k].right, middleBottom});
                    } else {
                        merged.left = std::min(merged.left, in[k].left);
                        merged.right = std::max(merged.right, in[k].right);
                    }
                }
                // Needed when no span lies to the right of the merged one, as the loop then never
                // wrote it.
                if (!isPlaced) out.push_back(merged);
                if (before != kNoBand) {
                    const std::size_t sizeBefore = out.size();
                    coalesce(out, before, lastBand);
                    // A shorter list means that the changed rows went into the band before, so the
                    // index has to follow.
                    if (out.size() != sizeBefore) lastBand = before;
                }
                // Rows of the band below r return to the old spans.
                if (middleBottom < band.bottom) copyBand(i, end, middleBottom, band.bottom);
            }
            top = band.bottom;
            i = end;
        }
        if (top < r.bottom) out.push_back(Rect{r.left, top, r.right, r.bottom}); // not coalesced
        assign(region, out);
    }

    static void sweep(Region& result, const Region& a, const Region& b, Rule rule, bool keepA, bool keepB,
                      bool coalesceTail = true) {
        Scratch& lists = scratch();
        gather(a, lists.a);
        gather(b, lists.b);
        Sweep(lists.out, rule).run(lists.a, lists.b, keepA, keepB, coalesceTail);
        // The result may be an input: it is written only after both inputs were read.
        assign(result, lists.out);
    }
};

Region::~Region() {
    clear();
}

void Region::setRect(const Rect& rect) {
    clear();
    count = 0;
    bounds = rect.isEmpty() ? Rect{} : rect;
}

void Region::makeEmpty() {
    clear();
    bounds = Rect{};
    count = 0;
}

// Forgets the nodes without freeing them, since their memory went with the pool. Count and bounds
// are left to the caller.
void Region::dropStaleNodes() {
    if (firstNode != nullptr && !areNodesLive(nodeGeneration)) firstNode = lastNode = nullptr;
}

// Leaves bounds and count untouched, so setRect(), makeEmpty() and takeFrom() set them afterwards.
void Region::clear() {
    dropStaleNodes();
    for (Node* node = firstNode; node != nullptr;) {
        Node* next = node->next;
        deleteNode(node);
        node = next;
    }
    firstNode = lastNode = nullptr;
}

void Region::copyTo(Region& other) const {
    if (&other == this) return;
    if (isRect()) {
        other.setRect(bounds);
        return;
    }
    Rects& rects = scratch().out;
    RegionAccess::gather(*this, rects);
    RegionAccess::assign(other, rects);
    other.bounds = bounds;
}

// Hands the node list over without allocating and leaves other empty. The generation has to move
// with the nodes, or they could be taken for stale ones, or stale ones for live.
void Region::takeFrom(Region& other) {
    if (&other == this) return;
    if (other.isRect()) {
        setRect(other.bounds);
        other.makeEmpty();
        return;
    }
    clear();
    firstNode = other.firstNode;
    lastNode = other.lastNode;
    nodeGeneration = other.nodeGeneration;
    count = other.count;
    bounds = other.bounds;
    other.firstNode = other.lastNode = nullptr;
    other.count = 0;
    other.bounds = Rect{};
}

// Moving all rectangles by the same amount keeps their order and bands, so the list needs no
// rebuilding.
void Region::offset(std::int32_t dx, std::int32_t dy) {
    if (bounds.isEmpty()) return;
    auto move = [dx, dy](Rect& r) { r = Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
    move(bounds);
    for (Node* node = firstNode; node != nullptr; node = node->next)
        move(node->rect);
}

void Region::recomputeBounds() {
    // Without nodes, bounds is the area itself and must survive; any empty form is only reduced to
    // the default rectangle.
    if (firstNode == nullptr) {
        if (bounds.isEmpty()) bounds = Rect{};
        return;
    }
    Rect around = firstNode->rect;
    for (const Node* node = firstNode->next; node != nullptr; node = node->next)
        around.unite(node->rect);
    bounds = around;
}

void Region::addRect(const Rect& rect) {
    if (rect.isEmpty()) return;
    if (isEmpty()) {
        setRect(rect);
        return;
    }
    // These shortcuts hold only for a bare rectangle. The bounds of a list may enclose gaps, so
    // containing rect would not prove that it is covered.
    if (isRect()) {
        if (bounds.contains(rect)) return;
        if (rect.contains(bounds)) {
            setRect(rect);
            return;
        }
    }
    RegionAccess::addRect(*this, rect);
}

Region::Classification Region::classifyRect(const Rect& rect) const {
    if (!bounds.intersects(rect)) return outside;
    if (isRect()) return bounds.contains(rect) ? inside : partlyInside;
    // The rectangles are disjoint: the covered area decides. Widths and areas in 64 bits: a rectangle may
    // span more than 2^31 units.
    auto area = [](const Rect& r) {
        return (std::int64_t{r.right} - r.left) * (std::int64_t{r.bottom} - r.top);
    };
    // Rectangles of x 0 to 10 and 10 to 20, both 10 high, cover a query of x 5 to 15 by 50 and 50;
    // that equals its area of 100, so it is inside.
    std::int64_t covered = 0;
    for (const Rect& r : *this)
        if (r.intersects(rect)) covered += area(r.intersected(rect));
    if (covered == 0) return outside;
    return covered == area(rect) ? inside : partlyInside;
}

// The result may be one of the inputs: copyTo() returns at once when source and target are the
// same. Containment by bounds counts only if the containing region is a plain rectangle.
void Region::unionRegions(Region& result, const Region& a, const Region& b) {
    if (&a == &b || b.isEmpty()) return a.copyTo(result);
    if (a.isEmpty()) return b.copyTo(result);
    if (a.isRect() && a.bounds.contains(b.bounds)) return a.copyTo(result);
    if (b.isRect() && b.bounds.contains(a.bounds)) return b.copyTo(result);
    RegionAccess::sweep(result, a, b, Rule::unite, true, true);
}

void Region::subtractRegions(Region& result, const Region& a, const Region& b) {
    if (&a == &b) return result.makeEmpty();
    // Regions with bounds that do not meet share no area, so a is left whole.
    if (a.isEmpty() || b.isEmpty() || !a.bounds.intersects(b.bounds)) return a.copyTo(result);
    RegionAccess::sweep(result, a, b, Rule::subtract, true, false);
}

void Region::intersectRegions(Region& result, const Region& a, const Region& b) {
    // Tested ahead of the shortcuts below, so that those deal only with two non-empty regions
    // whose bounds meet.
    if (a.isEmpty() || b.isEmpty() || !a.bounds.intersects(b.bounds)) return result.makeEmpty();
    if (&a == &b) return a.copyTo(result);
    if (a.isRect() && b.isRect()) return result.setRect(a.bounds.intersected(b.bounds));
    if (a.isRect() && a.bounds.contains(b.bounds)) return b.copyTo(result);
    if (b.isRect() && b.bounds.contains(a.bounds)) return a.copyTo(result);
    RegionAccess::sweep(result, a, b, Rule::intersect, false, false);
}

// Walks the nodes if there are any, otherwise yields bounds as the one rectangle; for an empty
// region neither pointer is set here. The iterator points into the region, so changing the region
// during a walk can leave it dangling.
Region::Iterator Region::begin() const {
    Iterator it;
    if (firstNode != nullptr)
        it.node = firstNode;
    else if (!bounds.isEmpty())
        it.single = &bounds;
    return it;
}

} // namespace Zh::Zbl
