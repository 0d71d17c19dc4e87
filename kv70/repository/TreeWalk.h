#pragma once

#include <cstdint>

#include "kv70/repository/Result.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

class Item;
class ReadContext;
class WriteContext;

/** The deepest nesting of item records that a read accepts; deeper images fail with 8 instead of running
    the reader's recursion off the stack. */
inline constexpr std::uint32_t kMaxNestingDepth = 256;

/** Writes the item's record (header, layers, children block) with its descendants. A deferred item gives
    12; every size field written is filled in, also after a failure. */
Result writeRecord(const Item& item, Zbl::Stream& stream, WriteContext& context);

/** Reads the item's record into the item, with its children (created by the installed factory), as the
    context's filter and depth limit say: 1 when the children were skipped at the depth limit. A record is
    read whole or refused: 8 for a record size beyond the bytes left or other than what the record holds,
    6 for a header constant other than 1. */
Result readRecord(Item& item, Zbl::Stream& stream, ReadContext& context);

/** Reads a children block into the item, replacing its children. */
Result readChildren(Item& item, Zbl::Stream& stream, ReadContext& context);

/** Reads the own layers of a deferred item from where the context's map says, then (levels above 0) those
    of its deferred descendants, levels deep. 14 when a deferred item has no record. */
Result loadDeferredItem(Item& item, Zbl::Stream& stream, ReadContext& context, std::uint32_t levels);

} // namespace Zh::MELO
