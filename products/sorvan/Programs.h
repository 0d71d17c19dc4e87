#pragma once

#include "products/sorvan/Maximizer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorvan {

/** Where the fields of the stored records sit: numbers little-endian, as the machine stores them. */
namespace record {
inline constexpr int kProgramCount = 12;
inline constexpr std::size_t kMagicSize = 6;
inline constexpr std::size_t kVersionOffset = 6;
inline constexpr std::size_t kNameOffset = 8;
inline constexpr std::size_t kNameSize = 28;
inline constexpr std::size_t kValuesOffset = 36;
inline constexpr std::size_t kProgramSize = 60;
inline constexpr std::size_t kBankProgramsOffset = 8;
inline constexpr std::size_t kBankSize = kBankProgramsOffset + kProgramCount * kProgramSize; // 728
// Names are given at most this many characters, in files and from hosts.
inline constexpr std::size_t kNameLimit = 24;
inline constexpr std::uint16_t kVersion = 2;
inline constexpr std::uint16_t kOlderVersion = 1;
inline constexpr char kProgramMagic[kMagicSize] = {'P', 'R', 'W', 'D', 'N', '\0'};
inline constexpr char kBankMagic[kMagicSize] = {'B', 'R', 'W', 'D', 'N', '\0'};
static_assert(kValuesOffset + 4 * kParameterCount == kProgramSize && kBankSize == 728);

std::uint16_t readVersion(const unsigned char* recordBytes);
} // namespace record

/** A program's contents as read from a record: a terminated name and six values in 0..1. */
struct ProgramContents {
    char name[record::kNameSize] = {};
    std::array<float, kParameterCount> values{};
};

/** Reads the name and values of a 60-byte program record of the given version (the older one has its Knee
    halved). Nullopt when a value is not finite; values are limited to 0..1 and the name is terminated at the
    field's last byte, or cut to nameLimit characters. */
std::optional<ProgramContents> readProgramRecord(const unsigned char* from, std::uint16_t version,
                                                 std::size_t nameLimit = record::kNameSize - 1);

/** One program of the bank. The values are written from any host thread and read from any; the name
    belongs to the interface thread. */
struct Program {
    std::atomic<float> values[kParameterCount];
    char name[record::kNameSize] = {};

    Program();
    float get(int index) const { return values[index].load(std::memory_order_relaxed); }
    void set(int index, float value) { values[index].store(value, std::memory_order_relaxed); }
    /** Takes at most limit characters of text. */
    void setName(const char* text, std::size_t limit = record::kNameLimit);
    void take(const ProgramContents& contents);
    /** The 60-byte record: magic, version 2, name, values. */
    void write(unsigned char* to) const;
};

/** The twelve programs, filled from the factory table. Owned by the plug-in. */
struct ProgramBank {
    std::array<Program, record::kProgramCount> programs;

    ProgramBank();
    void loadFactory();
    /** The 728-byte bank record. */
    void write(unsigned char* to) const;
};

} // namespace sorvan
