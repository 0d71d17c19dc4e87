#pragma once

#include <cstdint>

namespace Zh::MELO {

/** The answer of every repository operation: codes 0 and 1 are success, every other code is failure. */
struct Result {
    static constexpr std::int32_t kSuccess = 0;
    static constexpr std::int32_t kChildrenSkipped = 1; // the reading depth limit was reached
    static constexpr std::int32_t kBadHeader = 4;       // an item header's magic is not 'zhsh'
    static constexpr std::int32_t kBadVersion = 6;      // also a layer that is not the one its class expects
    static constexpr std::int32_t kFailed = 8;          // not supported, a field failed, or a size beyond the data
    static constexpr std::int32_t kFileNotOpened = 9;
    static constexpr std::int32_t kNoItem = 11;
    static constexpr std::int32_t kDeferredNotWritable = 12;
    static constexpr std::int32_t kSubtreeSizeDiffers = 13;
    static constexpr std::int32_t kNoDeferredRecord = 14;

    constexpr Result(std::int32_t value = kSuccess) : code(value) {}
    constexpr bool succeeded() const { return code == kSuccess || code == kChildrenSkipped; }
    constexpr bool operator==(const Result& other) const = default;

    std::int32_t code;
};

} // namespace Zh::MELO
