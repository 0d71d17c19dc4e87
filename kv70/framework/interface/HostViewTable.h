#pragma once

#include <cstdint>
#include <cstring>

namespace Zh::Trel {

/** A block of words that the publisher's hosts and the plug-in share by address: the host view table of
    vendor code 11 and the draw request of its draw entry. A position is the 32-bit word's byte offset that
   the host protocol names; each word is pointer-sized, so on 64-bit builds position p lies at p / 4 pointers,
    where a pointer or a function entry fits whole. Read and written only through this accessor, unaligned and
    by copy. Not owned; the host's interface thread. */
class HostWordBlock {
public:
    using Word = std::uintptr_t;

    explicit HostWordBlock(void* block) : bytes(static_cast<unsigned char*>(block)) {}

    /** The byte offset of a position's word, the span a host's block must cover up to that word. */
    static constexpr std::size_t byteOffset(std::uint32_t position) { return position / 4 * sizeof(Word); }

    bool isNull() const { return bytes == nullptr; }
    void* address() const { return bytes; }
    Word word(std::uint32_t position) const {
        Word value = 0;
        std::memcpy(&value, bytes + byteOffset(position), sizeof value);
        return value;
    }
    void setWord(std::uint32_t position, Word value) {
        std::memcpy(bytes + byteOffset(position), &value, sizeof value);
    }
    /** The word's low 32 bits as a signed number. */
    std::int32_t int32(std::uint32_t position) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(word(position) & 0xFFFFFFFFu));
    }
    void* pointer(std::uint32_t position) const { return reinterpret_cast<void*>(word(position)); }
    void setPointer(std::uint32_t position, const void* value) {
        setWord(position, reinterpret_cast<Word>(value));
    }
    /** A function entry of the word; null when the word is 0. */
    template <class Function> Function entry(std::uint32_t position) const {
        return reinterpret_cast<Function>(word(position));
    }
    template <class Function> void setEntry(std::uint32_t position, Function function) {
        setWord(position, reinterpret_cast<Word>(function));
    }

private:
    unsigned char* bytes;
};

/** The positions of the host view table (who writes each: host or plug-in). */
namespace ViewTable {
inline constexpr std::uint32_t kViewMode = 4;      // host
inline constexpr std::uint32_t kController = 8;    // plug-in; 0 makes every entry do nothing
inline constexpr std::uint32_t kWindowHandle = 16; // host: a native window to attach, or 0
inline constexpr std::uint32_t kGetSize = 20;      // plug-in entries from here to kDragCompleted
inline constexpr std::uint32_t kIdle = 24;
inline constexpr std::uint32_t kDraw = 28;
inline constexpr std::uint32_t kMouseMoveCaptured = 32;
inline constexpr std::uint32_t kMouseMove = 36;
inline constexpr std::uint32_t kMouseButton = 40;
inline constexpr std::uint32_t kWheel = 44;
inline constexpr std::uint32_t kMouseEnter = 48;
inline constexpr std::uint32_t kMouseLeave = 52;
inline constexpr std::uint32_t kCaptureLost = 56;
inline constexpr std::uint32_t kKeyWithFlag = 60;
inline constexpr std::uint32_t kKey = 64;
inline constexpr std::uint32_t kText = 68;
inline constexpr std::uint32_t kFocusLost = 72;
inline constexpr std::uint32_t kDragOver = 76;
inline constexpr std::uint32_t kDrop = 80;
inline constexpr std::uint32_t kDragLeft = 84;
inline constexpr std::uint32_t kDragCompleted = 88;
inline constexpr std::uint32_t kInvalidateAll = 100; // host entries from here
inline constexpr std::uint32_t kInvalidateRect = 104;
inline constexpr std::uint32_t kSizeChanged = 108;
/** The bytes a host's table spans. */
inline constexpr std::size_t kSize = HostWordBlock::byteOffset(kSizeChanged) + sizeof(HostWordBlock::Word);
} // namespace ViewTable

/** The positions of a draw request: the host's pixel buffer (32-bit pixels, rows of width), the view's origin
    in it (position minus offset) and the rectangle to draw in view coordinates. */
namespace DrawRequest {
inline constexpr std::uint32_t kBufferWidth = 0;
inline constexpr std::uint32_t kBufferHeight = 4;
inline constexpr std::uint32_t kBuffer = 8;
inline constexpr std::uint32_t kPositionX = 12;
inline constexpr std::uint32_t kPositionY = 16;
inline constexpr std::uint32_t kOffsetX = 28;
inline constexpr std::uint32_t kOffsetY = 32;
inline constexpr std::uint32_t kLeft = 36;
inline constexpr std::uint32_t kTop = 40;
inline constexpr std::uint32_t kWidth = 44;
inline constexpr std::uint32_t kHeight = 48;
inline constexpr std::size_t kSize = HostWordBlock::byteOffset(kHeight) + sizeof(HostWordBlock::Word);
} // namespace DrawRequest

static_assert(ViewTable::kDragCompleted < ViewTable::kInvalidateAll &&
              ViewTable::kController < ViewTable::kGetSize);
static_assert(HostWordBlock::byteOffset(DrawRequest::kBuffer) % sizeof(void*) == 0);

} // namespace Zh::Trel
