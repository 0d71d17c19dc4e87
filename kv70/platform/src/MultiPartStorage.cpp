/*
 * Joins a list of part storages into one continuous run of bytes. The current part keeps its own
 * position, and baseOffset, the summed size of the parts before it, turns that into a position in
 * the whole. Reads and writes work through the current part and move on with selectPart, which
 * opens parts on demand and, in write mode, can go past the end of the list. Writes set dirty,
 * which makes partSize flush a part before trusting its size. When no part can be entered,
 * currentPart drops to -1 until a later call selects one.
 */
#include "kv70/platform/MultiPartStorage.h"

#include <algorithm>

namespace Zh::Zbl {

template <class Part> MultiPartStorage<Part>::~MultiPartStorage() {
    MultiPartStorage::close();
}

template <class Part> void MultiPartStorage<Part>::closePart(std::int32_t index) {
    // The slot stays in the list, empty, so the indexes of later parts do not shift and selectPart
    // can open the part again.
    if (isInList(index)) parts[static_cast<std::size_t>(index)].reset();
}

template <class Part> void MultiPartStorage<Part>::close() {
    // The qualified call binds to this class's closePart even if a derived class overrides it,
    // which matters because the destructor comes through here.
    for (std::int32_t i = 0; i < partCount(); ++i)
        MultiPartStorage::closePart(i);
    parts.clear();
    currentPart = -1;
    baseOffset = 0;
    accessMode = 0;
    currentState = kClosed;
}

template <class Part> std::int64_t MultiPartStorage<Part>::totalSize() {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < partCount(); ++i)
        total += partSize(i);
    // The flag covers the whole list, so it may be cleared here, after each open part has been
    // flushed by partSize. Clearing it in partSize would leave the other parts unflushed.
    dirty = false;
    return total;
}

template <class Part> std::int64_t MultiPartStorage<Part>::partCapacity(std::int32_t index) {
    // Reading is bounded by the bytes a part has. In write mode the last part, or an empty one,
    // may fill up to fixedPartSize.
    if (!isWriteMode()) return partSize(index);
    // A part that other parts follow holds what its file holds: writing on past it would move every later
    // byte of the container.
    if (index + 1 < partCount()) {
        const std::int64_t size = partSize(index);
        if (size > 0) return std::min(size, fixedPartSize);
    }
    return fixedPartSize;
}

template <class Part> std::int64_t MultiPartStorage<Part>::partSize(std::int32_t index) {
    Part* part = partAt(index);
    if (!part) return 0;
    if (dirty) part->flush();
    return part->size();
}

template <class Part> std::int64_t MultiPartStorage<Part>::partOffset(std::int32_t index) {
    std::int64_t offset = 0;
    // An index past the list is clamped, so the result is then the size of all parts together.
    const std::int32_t end = std::min(index, partCount());
    for (std::int32_t i = 0; i < end; ++i)
        offset += partSize(i);
    return offset;
}

// Enters a part at its first byte. The rewind matters when a transfer crosses over from the part
// before, since a part used earlier still has its old position.
template <class Part> void MultiPartStorage<Part>::enterPart(std::int32_t index) {
    currentPart = index;
    baseOffset = partOffset(index);
    if (Part* part = partAt(index)) part->seek64(0, kFromStart);
}

// An open part is entered directly, and a closed slot is opened first. An index past the list is
// tried in write mode alone, and a failure there leaves currentState to the caller, while a failed
// open inside the list sets kFailed here.
template <class Part> bool MultiPartStorage<Part>::selectPart(std::int32_t index) {
    if (isInList(index)) {
        currentPart = 0;
        baseOffset = 0;
        if (Part* part = partAt(index)) {
            enterPart(index);
            return part->isGood();
        }
        if (openPart(index) && partAt(index)) {
            enterPart(index);
            return true;
        }
        closePart(index);
        currentPart = 0;
        baseOffset = 0;
        currentState = kFailed;
        return false;
    }
    if (index >= 0 && isWriteMode()) {
        if (openPart(index) && partAt(index)) {
            enterPart(index);
            return true;
        }
        if (isInList(index)) closePart(index);
        return false;
    }
    return false;
}

template <class Part> void MultiPartStorage<Part>::setPartCount(std::int32_t count, bool closeAll) {
    if (closeAll) {
        for (std::int32_t i = 0; i < partCount(); ++i)
            closePart(i);
        parts.clear();
    }
    // The list is extended but not shortened: a count of 3 on 5 parts leaves 5, unless closeAll
    // emptied the list first.
    if (count > partCount()) parts.resize(static_cast<std::size_t>(count));
}

template <class Part> bool MultiPartStorage<Part>::setPart(std::int32_t index, std::unique_ptr<Part> part) {
    if (index < 0) return false;
    if (index >= partCount()) parts.resize(static_cast<std::size_t>(index) + 1);
    auto& slot = parts[static_cast<std::size_t>(index)];
    // An occupied slot is not replaced. The refused part is destroyed with the parameter, because
    // the caller has already given up ownership.
    if (slot) return false;
    slot = std::move(part);
    return true;
}

template <class Part> std::uint32_t MultiPartStorage<Part>::read(void* buffer, std::uint32_t count) {
    if (!isGood()) return 0;
    if (!isInList(currentPart) && !selectPart(0)) {
        currentPart = -1;
        currentState = kFailed;
        return 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    // Each round takes what the current part still has. With parts of 100 and 50 bytes, position
    // 90 and count 30, the first round reads 10 bytes and the second reads 20 from the next part.
    while (isInList(currentPart)) {
        Part* part = partAt(currentPart);
        if (!part && !selectPart(currentPart)) {
            currentPart = -1;
            currentState = kFailed;
            return total;
        }
        part = partAt(currentPart);
        const std::int64_t capacity = partSize(currentPart);
        const std::int64_t position = part->tell64();
        if (position < 0) {
            currentState = kFailed;
            return total;
        }
        // The max keeps this from going negative when the part stands beyond its capacity.
        const std::int64_t remaining = std::max(capacity, position) - position;
        if (remaining >= count) {
            const std::uint32_t got = part->read(out, count);
            total += got;
            if (got < count)
                currentState = kFailed;
            else if (remaining == count)
                currentState = kEnd;
            else
                currentState = part->isGood() ? kGood : kFailed;
            return total;
        }
        const bool hasNextPart = currentPart + 1 < partCount();
        if (remaining == 0) {
            // A read that starts at a part's end goes on in the next part, as one starting inside would.
            if (!hasNextPart) {
                currentState = kEnd;
                return total;
            }
        } else {
            // The cast cannot lose bits, since remaining is below count here.
            const auto piece = static_cast<std::uint32_t>(remaining);
            const std::uint32_t got = part->read(out, piece);
            total += got;
            out += got;
            count -= got;
            // Reads never create parts, whatever the mode: past the last part the read is short.
            if (got < piece || !hasNextPart) {
                currentState = kFailed;
                return total;
            }
        }
        if (!selectPart(currentPart + 1)) {
            currentPart = -1;
            currentState = kFailed;
            return total;
        }
    }
    currentState = kFailed;
    return total;
}

template <class Part> std::uint32_t MultiPartStorage<Part>::write(const void* buffer, std::uint32_t count) {
    if (!isGood()) return 0;
    if (currentPart < 0 && !selectPart(0)) {
        currentPart = -1;
        currentState = kFailed;
        return 0;
    }
    // An empty write is treated as a failure, so callers with nothing to write should not call.
    if (count == 0) {
        currentState = kFailed;
        return 0;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t total = 0;
    while (currentPart >= 0) {
        // The current slot may have been closed since the last call; it is reopened and entered at
        // its start.
        if (!isInList(currentPart) || !partAt(currentPart)) {
            const std::int32_t index = currentPart;
            if (!openPart(index) || !partAt(index)) {
                if (isInList(index)) closePart(index);
                currentState = kFailed;
                return total;
            }
            enterPart(index);
        }
        Part* part = partAt(currentPart);
        const std::int64_t capacity = partCapacity(currentPart);
        const std::int64_t position = part->tell64();
        if (position < 0) {
            currentState = kFailed;
            return total;
        }
        const std::int64_t remaining = std::max(capacity, position) - position;
        if (remaining >= count) {
            dirty = true;
            const std::uint32_t written = part->write(in, count);
            total += written;
            if (written < count) currentState = kFailed;
            return total;
        }
        // A full part hands over to the next one. With fixedPartSize 100, position 90 in the last
        // part and 30 bytes to write, 10 go here, the next round finds no room, and 20 go into a
        // new part.
        if (remaining == 0) {
            if (!selectPart(currentPart + 1)) {
                // What reached the earlier parts is answered, with the failure.
                currentPart = -1;
                currentState = kFailed;
                return total;
            }
            continue;
        }
        const auto piece = static_cast<std::uint32_t>(remaining);
        // Set before the write, so that even a short one makes partSize flush before it reports a
        // size.
        dirty = true;
        const std::uint32_t written = part->write(in, piece);
        total += written;
        in += written;
        count -= written;
        if (written < piece) {
            currentState = kFailed;
            return total;
        }
    }
    if (total > 0) {
        dirty = true;
        currentState = kGood;
        return total;
    }
    currentState = kFailed;
    return 0;
}

template <class Part> std::int64_t MultiPartStorage<Part>::tell64() {
    if (!isInList(currentPart)) {
        currentState = kFailed;
        return -1;
    }
    Part* part = partAt(currentPart);
    if (!part) return 0;
    const std::int64_t position = part->tell64();
    if (position < 0) {
        currentState = kFailed;
        return -1;
    }
    return position + baseOffset;
}

template <class Part> void MultiPartStorage<Part>::seek64(std::int64_t offset, std::int32_t whence) {
    // This may itself set kFailed when no part is current; a seek that lands clears that again at
    // the end.
    std::int64_t current = tell64();
    if (current < 0) current = 0;
    std::int64_t target = 0;
    if (whence == kFromStart)
        target = offset;
    else if (whence == kFromCurrent) {
        // An overflowing sum becomes -1 and so ends in the same failure as a negative target.
        if (__builtin_add_overflow(current, offset, &target)) target = -1;
    } else if (whence == kFromEnd) {
        // The offset counts backwards from the end: a total of 100 with offset 10 gives 90.
        if (__builtin_sub_overflow(totalSize(), offset, &target)) target = -1;
    } else
        return;
    if (target < 0) {
        currentState = kFailed;
        return;
    }
    Part* part = nullptr;
    if (target == 0) {
        if (!selectPart(0)) {
            currentPart = -1;
            currentState = kFailed;
            return;
        }
        currentPart = 0;
        baseOffset = 0;
        part = partAt(0);
    } else {
        std::int64_t sum = 0;
        for (std::int32_t i = 0;; ++i) {
            if (i >= partCount() && !isWriteMode()) {
                currentPart = -1;
                currentState = kFailed;
                return;
            }
            // Past the list selectPart opens the next part itself: a seek that cannot have it leaves no slot
            // behind that a later multi-part block would count.
            if (!partAt(i) && !selectPart(i)) {
                currentPart = -1;
                currentState = kFailed;
                return;
            }
            currentPart = i;
            baseOffset = sum;
            part = partAt(i);
            const std::int64_t size = part->size();
            // A target on a boundary stays at the end of the earlier part. With sizes 100 and 50,
            // target 100 is offset 100 of part 0, and 120 is offset 20 of part 1.
            if (target - sum <= size) break;
            // An empty part brings the target no nearer, and in write mode the walk could go on
            // opening empty parts without end.
            if (size == 0) {
                currentState = kFailed;
                return;
            }
            sum += size;
        }
    }
    part->seek64(target - baseOffset, kFromStart);
    if (!part->isGood())
        currentState = kFailed;
    else if (currentState == kClosed || currentState == kFailed)
        currentState = kGood;
}

// The member bodies live in this source file, so another part type needs its own instantiation
// here or its users will not link.
template class MultiPartStorage<FileStorage>;

} // namespace Zh::Zbl
