/*
 * Joins the ICC profile chunks from a JPEG file's APP2 markers into one block of bytes. Chunks may
 * come in any order; a broken set gives an empty result.
 */
#include "kv70/window/IccProfile.h"

#include <cstring>

namespace Zh::Rwo::DETAIL {

namespace {
constexpr char kSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
constexpr std::size_t kPrefix = 14;
} // namespace

std::vector<std::uint8_t> assembleIccProfile(const std::vector<std::span<const std::uint8_t>>& app2Markers) {
    std::vector<std::span<const std::uint8_t>> parts;
    std::uint32_t total = 0;
    for (const std::span<const std::uint8_t>& marker : app2Markers) {
        // Other APP2 data is skipped. The size test comes first, so the reads up to byte 13 stay
        // in range.
        if (marker.size() < kPrefix || std::memcmp(marker.data(), kSignature, sizeof kSignature) != 0) continue;
        const std::uint32_t sequence = marker[12];
        const std::uint32_t count = marker[13];
        if (total == 0) {
            if (count == 0) return {};
            total = count;
            parts.assign(total, {});
        } else if (count != total) {
            return {};
        }
        // A chunk number outside 1 to total, or one seen twice, drops the whole profile.
        if (sequence == 0 || sequence > total || parts[sequence - 1].data() != nullptr) return {};
        parts[sequence - 1] = marker.subspan(kPrefix);
    }
    std::vector<std::uint8_t> profile;
    for (const std::span<const std::uint8_t>& part : parts) {
        // A null pointer marks a chunk that did not come.
        if (part.data() == nullptr) return {};
        profile.insert(profile.end(), part.begin(), part.end());
    }
    return profile;
}

} // namespace Zh::Rwo::DETAIL
