#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Zh::Rwo::DETAIL {

/** The ICC profile carried by a JPEG's APP2 markers (the marker data after its length, in file order): markers
    that begin with "ICC_PROFILE" and a zero byte are joined in sequence order after their 14-byte prefix.
    Empty when there is none, or when the totals disagree or a sequence number is 0, above the total, seen twice
    or missing. */
std::vector<std::uint8_t> assembleIccProfile(const std::vector<std::span<const std::uint8_t>>& app2Markers);

} // namespace Zh::Rwo::DETAIL
