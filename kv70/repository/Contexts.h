#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "kv70/repository/ImageFormat.h"

namespace Zh::MELO {

class Item;

/** The state of one write of an item tree: the nesting depth of the record being written. Made by its user
    for one write; one thread. */
class WriteContext {
public:
    std::uint32_t depth = 0;
};

/** Where a deferred item's own layers stand in the stream that it was read from. */
struct DeferredRecord {
    std::int64_t position = 0; // of the outermost layer frame, right behind the item header
    std::int64_t length = 0;   // of that frame's content (frame size - 20)
    ItemHeader header;
    std::uint32_t depth = 0;
};

using DeferredMap = std::map<const Item*, DeferredRecord>;

/** The state of one read of an item tree: the filter that defers items, the depth limit, the depth, and the
    map of deferred items (its own, or one the caller owns). Made by its user; one thread. */
class ReadContext {
public:
    enum FilterMode : std::int32_t { kReadAll = 0, kDeferMatching = 1, kDeferOthers = 2 };
    static constexpr std::uint32_t kNoDepthLimit = 0xFFFFFFFFu;

    ReadContext() = default;
    /** Records deferred items in the caller's map, which must outlive the context. */
    explicit ReadContext(DeferredMap& callerMap) : deferred(&callerMap) {}
    ReadContext(const ReadContext&) = delete;
    ReadContext& operator=(const ReadContext&) = delete;

    /** Empties the filter set, sets the mode and, for a mode other than 0, puts the pair in the set. */
    void setFilter(std::int32_t typeId, std::int32_t domain, std::int32_t mode);
    void addFilterPair(std::int32_t typeId, std::int32_t domain) { filterSet.emplace_back(typeId, domain); }
    void setMaxDepth(std::uint32_t levels) { maxDepth = levels; }
    /** Whether the filter lets the item's own layers be read now. */
    bool allowsReading(const Item& item) const;

    DeferredMap& deferredMap() { return *deferred; }

    std::int32_t filterMode = kReadAll;
    std::vector<std::pair<std::int32_t, std::int32_t>> filterSet; // (type id, domain)
    std::uint32_t maxDepth = kNoDepthLimit;
    std::uint32_t depth = 0;
    /** The bytes that compressed subtrees of this read have expanded to, all of them against one cap. */
    std::uint64_t expandedBytes = 0;

private:
    DeferredMap ownMap;
    DeferredMap* deferred = &ownMap;
};

} // namespace Zh::MELO
