#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "kv70/repository/Handles.h"
#include "kv70/repository/Item.h"

namespace Qaln::DB {

/** A breadth-first walk below a start item that stops at each item its handle type accepts (a preset for
    HPreset). maxDepth -1 walks without limit. The tree must not change while it walks. */
template <class Handle>
class ItemIterator {
public:
    ItemIterator(Zh::MELO::HItem start, std::int32_t maxDepth) : limit(maxDepth) {
        if (start.isValid())
            queueChildren(start.get(), 1);
        advance();
    }
    bool isValid() const { return current.isValid(); }
    Handle get() const { return current; }
    void next() { advance(); }

private:
    void queueChildren(Zh::MELO::Item* item, std::int32_t depth) {
        for (std::size_t i = 0; i < item->childCount(); ++i)
            if (Zh::MELO::Item* child = item->getChild(i))
                queue.emplace_back(child, depth);
    }
    void advance() {
        current = Handle();
        while (!queue.empty()) {
            const auto [item, depth] = queue.front();
            queue.pop_front();
            if (limit < 0 || depth < limit)
                queueChildren(item, depth + 1);
            const Handle candidate{Zh::MELO::HItem(item)};
            if (candidate.isValid()) {
                current = candidate;
                return;
            }
        }
    }

    std::int32_t limit;
    std::deque<std::pair<Zh::MELO::Item*, std::int32_t>> queue;
    Handle current;
};

} // namespace Qaln::DB
