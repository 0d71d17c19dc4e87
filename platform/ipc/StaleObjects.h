#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

/** The named objects whose creators hold owner marks: SharedMemory, PosixSemaphore, LocalSocketServer. */
enum class NamedObjectKind { sharedMemory, semaphore, localSocket };

/** What one removal of stale objects did. */
struct StaleObjectSweep {
    std::size_t removed = 0; // marks whose owner was gone, removed with their objects where those were ours
    std::size_t live = 0;    // names whose owner still holds the mark: left alone
    bool isComplete = true;  // false when the limit ended it before the last mark
};

/** How many owner marks one sweep looks at, at most. */
inline constexpr std::size_t kStaleSweepLimit = 8192;

/** Removes what crashed or killed processes of this user left behind: every named object whose owner mark
    nobody holds any more. Each mark is taken before its object is removed, so that a live owner, or one that
    has taken its mark and is about to create, is never hit; the object goes first, then its mark. Nothing
    without a mark of ours is touched, nor an object of another user's or one that others may write (its
    stale mark alone goes). select, when given, picks the names by kind and name; at most markLimit marks
    are looked at. Any thread; about ten microseconds a mark, never a wait. */
StaleObjectSweep
removeStaleObjects(const std::function<bool(NamedObjectKind, const std::string&)>& select = {},
                   std::size_t markLimit = kStaleSweepLimit);

} // namespace platform
