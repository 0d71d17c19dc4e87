#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace Qaln::COMP::testing {

/** One mutation of a written state, as the state fuzz tests apply them: flipped bits, a word overwritten,
    bytes inserted or the stream cut. Answers whether it only cut the stream (a cut refusal must leave every
    value as it was). */
inline bool mutateState(std::vector<std::uint8_t>& bytes, std::mt19937& random) {
    const int kind = static_cast<int>(random() % 4);
    if (kind == 0) {
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
            bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    } else if (kind == 1) {
        const std::size_t at = random() % (bytes.size() - 3);
        const auto word = static_cast<std::uint32_t>(random());
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
    } else if (kind == 2) {
        bytes.insert(bytes.begin() + static_cast<long>(random() % bytes.size()), 1 + random() % 8,
                     static_cast<std::uint8_t>(random()));
    } else {
        bytes.resize(random() % bytes.size());
    }
    return kind == 3;
}

} // namespace Qaln::COMP::testing
