// FastLZ's stream format, levels 1 and 2, written so that streams travel both ways between this codec and
// the published library: the same hash, match search and encodings on the compressing side, and a decoder
// that accepts every stream of the format while checking each bound.
#include "kv70/repository/FastLz.h"

#include <cstring>
#include <vector>

namespace Zh::MELO::fastlz {

namespace {

// A literal run's count byte holds the count less one in its low five bits, so 31 stands for the
// full 32.
constexpr std::uint32_t kMaxCopy = 32;
constexpr std::uint32_t kMaxLen = 264;
constexpr std::uint32_t kLevelOneDistance = 8192;
constexpr std::uint32_t kLevelTwoDistance = 8191;
// The far form stores the distance less 8192 in 16 bits: the largest distance taken is 73724,
// stored as 65532.
constexpr std::uint32_t kLevelTwoFarDistance = 65535 + kLevelTwoDistance - 1;
constexpr std::uint32_t kHashLog = 13;
constexpr std::uint32_t kHashSize = 1u << kHashLog;
constexpr std::uint32_t kHashMask = kHashSize - 1;
constexpr std::uint8_t kLevelTwoMarker = 1u << 5;

std::uint32_t readU16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

// Hashes three bytes into 13 bits: 1, 2, 3 give 513 ^ 770 ^ 64 = 323. Different bytes can share a
// slot, so a hit is only a candidate and the bytes are compared afterwards.
std::uint32_t hashAt(const std::uint8_t* p) {
    std::uint32_t v = readU16(p);
    v ^= readU16(p + 1) ^ (v >> (16 - kHashLog));
    return v & kHashMask;
}

template <int Level>
std::int32_t compressLevel(const std::uint8_t* input, std::int32_t length, std::uint8_t* output) {
    const std::uint8_t* ip = input;
    const std::uint8_t* ipBound = ip + length - 2;
    // The search stops 12 bytes before the end, so that the first comparisons of a match stay
    // inside the input. Inputs of 4 to 14 bytes therefore come out as literals alone.
    const std::uint8_t* ipLimit = ip + length - 12;
    std::uint8_t* op = output;

    if (length < 4) {
        if (length == 0) return 0;
        // One literal run, which still carries its level's marker as every stream of the format does.
        *op++ = static_cast<std::uint8_t>((length - 1) | (Level == 2 ? kLevelTwoMarker : 0));
        for (std::int32_t i = 0; i < length; ++i)
            *op++ = *ip++;
        return length + 1;
    }

    std::vector<const std::uint8_t*> table(kHashSize, ip);

    // Each literal run begins with a count byte of 31, corrected when the run ends early. Two
    // bytes go out unsearched, so that ip[-1] exists and the stream opens with a literal run.
    std::uint32_t copy = 2;
    *op++ = kMaxCopy - 1;
    *op++ = *ip++;
    *op++ = *ip++;

    while (ip < ipLimit) {
        const std::uint8_t* ref = nullptr;
        std::uint32_t distance = 0;
        std::uint32_t len = 3;
        const std::uint8_t* anchor = ip;
        bool isMatch = false;

        if (Level == 2 && ip[0] == ip[-1] && readU16(ip - 1) == readU16(ip + 1)) {
            // A run: a match at distance 1.
            distance = 1;
            ip += 3;
            // Stays one byte behind ip, so the loop below first compares a byte with itself and,
            // at a mismatch, ends with ip one past it, as the ordinary match loop does.
            ref = anchor - 1 + 3;
            isMatch = true;
        } else {
            const std::uint32_t hash = hashAt(ip);
            ref = table[hash];
            distance = static_cast<std::uint32_t>(anchor - ref);
            table[hash] = anchor;
            const std::uint32_t reach = Level == 1 ? kLevelOneDistance : kLevelTwoFarDistance;
            if (distance != 0 && distance < reach && *ref++ == *ip++ && *ref++ == *ip++ && *ref++ == *ip++) {
                isMatch = true;
                // A far match has to be longer to pay for its longer code.
                if (Level == 2 && distance >= kLevelTwoDistance) {
                    if (*ip++ != *ref++ || *ip++ != *ref++)
                        isMatch = false;
                    else
                        len += 2;
                }
            }
        }

        if (!isMatch) {
            *op++ = *anchor++;
            // The failed comparison may have moved ip on; the search resumes right behind the one
            // literal.
            ip = anchor;
            ++copy;
            if (copy == kMaxCopy) {
                copy = 0;
                *op++ = kMaxCopy - 1;
            }
            continue;
        }

        ip = anchor + len;
        --distance; // biased: 0 stands for a run
        if (distance == 0) {
            const std::uint8_t x = ip[-1];
            while (ip < ipBound) {
                if (*ref++ != x) break;
                ++ip;
            }
        } else {
            while (ip < ipBound)
                if (*ref++ != *ip++) break;
        }

        // With 5 literals pending, their count byte sits 6 back and becomes 4.
        if (copy != 0)
            *(op - copy - 1) = static_cast<std::uint8_t>(copy - 1);
        else
            --op; // the literal run that was assumed stays empty: its count byte goes
        copy = 0;

        // After a mismatch ip is one past it, so len becomes the match length less 2: ten equal
        // bytes give 8. The decoder adds the 2 back.
        ip -= 3;
        len = static_cast<std::uint32_t>(ip - anchor);

        if constexpr (Level == 2) {
            if (distance < kLevelTwoDistance) {
                if (len < 7) {
                    *op++ = static_cast<std::uint8_t>((len << 5) + (distance >> 8));
                    *op++ = static_cast<std::uint8_t>(distance & 255);
                } else {
                    *op++ = static_cast<std::uint8_t>((7u << 5) + (distance >> 8));
                    // 300 matching bytes give len 298, written as 7 in the control byte, then 255
                    // and 36. The last byte has to be below 255, even if it is 0, because that
                    // ends the decoder's loop.
                    for (len -= 7; len >= 255; len -= 255)
                        *op++ = 255;
                    *op++ = static_cast<std::uint8_t>(len);
                    *op++ = static_cast<std::uint8_t>(distance & 255);
                }
            } else {
                // Distance 10000 is 9999 after the bias and 1808 here, stored as 7 and 16. The 31
                // and 255 before them mark the far form, a pair that near distances never reach.
                distance -= kLevelTwoDistance;
                if (len < 7) {
                    *op++ = static_cast<std::uint8_t>((len << 5) + 31);
                } else {
                    *op++ = static_cast<std::uint8_t>((7u << 5) + 31);
                    for (len -= 7; len >= 255; len -= 255)
                        *op++ = 255;
                    *op++ = static_cast<std::uint8_t>(len);
                }
                *op++ = 255;
                *op++ = static_cast<std::uint8_t>(distance >> 8);
                *op++ = static_cast<std::uint8_t>(distance & 255);
            }
        } else {
            // One code carries at most 264 bytes, so longer matches are split: of 300, the first
            // code copies 262, and the len of 36 that is left copies the other 38.
            while (len > kMaxLen - 2) {
                *op++ = static_cast<std::uint8_t>((7u << 5) + (distance >> 8));
                *op++ = static_cast<std::uint8_t>(kMaxLen - 2 - 7 - 2);
                *op++ = static_cast<std::uint8_t>(distance & 255);
                len -= kMaxLen - 2;
            }
            if (len < 7) {
                *op++ = static_cast<std::uint8_t>((len << 5) + (distance >> 8));
                *op++ = static_cast<std::uint8_t>(distance & 255);
            } else {
                *op++ = static_cast<std::uint8_t>((7u << 5) + (distance >> 8));
                *op++ = static_cast<std::uint8_t>(len - 7);
                *op++ = static_cast<std::uint8_t>(distance & 255);
            }
        }

        // Only the last two positions of the match enter the table, and the two steps bring ip
        // right behind it.
        table[hashAt(ip)] = ip;
        ++ip;
        table[hashAt(ip)] = ip;
        ++ip;

        *op++ = kMaxCopy - 1;
    }

    ++ipBound;
    while (ip <= ipBound) {
        *op++ = *ip++;
        ++copy;
        if (copy == kMaxCopy) {
            copy = 0;
            *op++ = kMaxCopy - 1;
        }
    }
    if (copy != 0)
        *(op - copy - 1) = static_cast<std::uint8_t>(copy - 1);
    else
        --op;

    // The first byte is a literal count of at most 31, so bit 5 is free to tell the level.
    if (Level == 2) *output |= kLevelTwoMarker;
    return static_cast<std::int32_t>(op - output);
}

} // namespace

// The caller must provide room for growth: 64 bytes without a match return 66, and a 67th is
// written and taken back on the way. A level other than 2 means level 1.
std::int32_t compress(std::int32_t level, const void* input, std::int32_t length, void* output) {
    if (!input || !output || length <= 0) return 0;
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    if (level == 2) return compressLevel<2>(in, length, out);
    return compressLevel<1>(in, length, out);
}

std::int32_t compress(const void* input, std::int32_t length, void* output) {
    // The choice need not be stored beside the data, since the stream's first byte tells the
    // decoder the level.
    return compress(length < kLevelTwoFrom ? 1 : 2, input, length, output);
}

// Returns the number of bytes produced, which may be below maxOutput, so a caller that expects an
// exact size has to compare. Every refusal gives 0, and the output may by then be partly written.
std::int32_t decompress(const void* input, std::int32_t length, void* output, std::int32_t maxOutput) {
    if (!input || !output || length <= 0 || maxOutput < 0) return 0;
    const auto* ip = static_cast<const std::uint8_t*>(input);
    const std::uint8_t* ipLimit = ip + length;
    auto* outStart = static_cast<std::uint8_t*>(output);
    std::uint8_t* op = outStart;
    const std::size_t room = static_cast<std::size_t>(maxOutput);

    const int level = (*ip >> 5) + 1;
    if (level != 1 && level != 2) return 0;

    // The top bits told the level, so the mask makes the first instruction a literal run in every
    // case.
    std::uint32_t ctrl = *ip++ & 31u;
    for (;;) {
        if (ctrl >= 32) {
            std::uint32_t len = (ctrl >> 5) - 1;
            std::uint32_t offset = (ctrl & 31u) << 8;
            if (len == 7 - 1) {
                if (level == 1) {
                    if (ip >= ipLimit) return 0;
                    len += *ip++;
                } else {
                    std::uint32_t code = 0;
                    do {
                        if (ip >= ipLimit) return 0;
                        code = *ip++;
                        len += code;
                    } while (code == 255);
                }
            }
            if (ip >= ipLimit) return 0;
            const std::uint32_t code = *ip++;
            std::size_t distance = static_cast<std::size_t>(offset) + code + 1;
            // At level 1 the same values are an ordinary distance of 8192.
            if (level == 2 && code == 255 && offset == (31u << 8)) {
                if (ipLimit - ip < 2) return 0;
                offset = static_cast<std::uint32_t>(ip[0]) << 8 | ip[1];
                ip += 2;
                distance = static_cast<std::size_t>(offset) + kLevelTwoDistance + 1;
            }
            len += 3;
            const std::size_t produced = static_cast<std::size_t>(op - outStart);
            // produced never exceeds room, so the subtraction cannot wrap; a distance above
            // produced would reach back before the output's start.
            if (distance > produced || len > room - produced) return 0;
            // The source may overlap what is being written (a run): byte by byte, as the format means.
            const std::uint8_t* ref = op - distance;
            for (std::uint32_t i = 0; i < len; ++i)
                *op++ = *ref++;
        } else {
            const std::size_t count = ctrl + 1;
            const std::size_t produced = static_cast<std::size_t>(op - outStart);
            if (count > room - produced || count > static_cast<std::size_t>(ipLimit - ip)) return 0;
            std::memcpy(op, ip, count);
            op += count;
            ip += count;
        }
        if (ip >= ipLimit) break;
        ctrl = *ip++;
    }
    return static_cast<std::int32_t>(op - outStart);
}

} // namespace Zh::MELO::fastlz
