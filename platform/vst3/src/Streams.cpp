/*
 * Moves whole byte blocks through a host's stream in pieces of at most 64 KiB, going on after
 * short transfers.
 */
#include "platform/vst3/Streams.h"

#include <algorithm>
#include <vector>

using namespace Steinberg;

namespace platform::vst3 {

namespace {
/** Bytes asked of or given to the host's stream per call. */
constexpr std::size_t kPiece = 64u * 1024u;
} // namespace

std::optional<std::string> readToEnd(IBStream& stream, std::size_t limit) {
    std::string bytes;
    std::vector<char> piece(kPiece);
    for (;;) {
        int32 got = 0;
        const tresult result = stream.read(piece.data(), static_cast<int32>(piece.size()), &got);
        if (got <= 0) {
            // No bytes means the end; with any result but kResultOk or kResultFalse it is a
            // failure, and what was read is dropped.
            if (result != kResultOk && result != kResultFalse) return std::nullopt;
            return bytes;
        }
        // got comes from the stream, so it must fit the buffer before it serves as a length.
        if (static_cast<std::size_t>(got) > piece.size() || bytes.size() + static_cast<std::size_t>(got) > limit)
            return std::nullopt;
        bytes.append(piece.data(), static_cast<std::size_t>(got));
    }
}

bool writeWhole(IBStream& stream, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto piece = static_cast<int32>(std::min(bytes.size() - done, kPiece));
        int32 written = 0;
        if (stream.write(const_cast<char*>(bytes.data() + done), piece, &written) != kResultOk) return false;
        // A count of zero would otherwise repeat the loop forever.
        if (written <= 0 || written > piece) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace platform::vst3
