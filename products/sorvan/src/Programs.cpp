/*
 * Keeps named sets of parameter values and turns them into fixed-size byte records and back.
 * Reading decodes a record into plain contents first and touches no program, so a caller can check
 * a whole bank before take copies anything into live programs. Writing goes straight from the live
 * programs and marks the records with the current version. A new bank starts from the factory
 * table.
 */
#include "products/sorvan/Programs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace sorvan {

namespace {

struct FactoryProgram {
    const char* name;
    std::array<float, kParameterCount> values;
};

// Values are normalized and stand in parameter index order: "Fast and Loud" has Maximize 0.5,
// which displayNumber turns into 10 dB.
constexpr FactoryProgram kFactory[record::kProgramCount] = {
    {"Default", {0.0f, 0.0f, 0.375f, 0.0f, 0.1f, 1.0f}},
    {"Disco Pump", {0.0f, 0.61f, 0.645f, 0.16f, 0.385f, 1.0f}},
    {"Drum BussComp", {0.0f, 0.505f, 0.385f, 0.12f, 0.36f, 0.985f}},
    {"Drum Smasher", {0.0f, 0.81f, 0.19f, 0.045f, 0.685f, 0.985f}},
    {"Fast and Loud", {0.0f, 0.5f, 0.17f, 0.03f, 0.0866667f, 1.0f}},
    {"Flatten", {0.0f, 0.585f, 0.335f, 0.15f, 0.61f, 1.0f}},
    {"Jumpy Bass", {0.0f, 0.7f, 0.285f, 0.09f, 0.1f, 1.0f}},
    {"Loose Mix", {0.0f, 0.585f, 0.385f, 0.05f, 0.03f, 1.0f}},
    {"L-R Compress", {0.0f, 0.59f, 0.775f, 0.327f, 0.405f, 0.985f}},
    {"Pump-It-Up", {0.0f, 0.51f, 0.185f, 0.08f, 0.055f, 0.985f}},
    {"Tight Bass", {0.0f, 0.79f, 0.8f, 0.05f, 0.775f, 1.0f}},
    {"Tight Mix", {0.0f, 0.505f, 0.0f, 0.32f, 0.0f, 0.985f}},
};

// The older records' Knee spans twice the range.
constexpr float kOlderKneeScale = 0.5f;

// Built byte by byte, so the result does not depend on the machine's order: 00 00 80 3F gives
// 0x3F800000, the bits of 1.0f.
std::uint32_t readLe32(const unsigned char* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

void writeLe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

// Low byte first: bytes 02 00 give 0x0002, bytes 00 02 give 0x0200.
std::uint16_t record::readVersion(const unsigned char* recordBytes) {
    return static_cast<std::uint16_t>(recordBytes[kVersionOffset] | recordBytes[kVersionOffset + 1] << 8);
}

// The caller guarantees a full record behind `from` and has already checked the version. In a bank
// that is the bank's version; the one inside the program's own record is not looked at.
std::optional<ProgramContents> readProgramRecord(const unsigned char* from, std::uint16_t version,
                                                 std::size_t nameLimit) {
    ProgramContents contents;
    for (int i = 0; i < kParameterCount; ++i) {
        const float value =
            std::bit_cast<float>(readLe32(from + record::kValuesOffset + 4 * static_cast<std::size_t>(i)));
        // A value that is no number refuses the whole record; others are kept to the host's range.
        if (!std::isfinite(value)) return std::nullopt;
        contents.values[static_cast<std::size_t>(i)] = std::clamp(value, 0.0f, 1.0f);
    }
    // Scaling comes after the clamp, so an older Knee of 0.8 becomes 0.4 and none ends above 0.5.
    if (version == record::kOlderVersion) contents.values[kKnee] *= kOlderKneeScale;
    // A name copied from outside is terminated at its last byte, or where its limit cuts it.
    const std::size_t limit = std::min(nameLimit, record::kNameSize - 1);
    std::memcpy(contents.name, from + record::kNameOffset, limit);
    contents.name[limit] = '\0';
    return contents;
}

Program::Program() {
    for (std::atomic<float>& value : values)
        value.store(0.0f, std::memory_order_relaxed);
}

void Program::setName(const char* text, std::size_t limit) {
    // Clearing first keeps the tail of a longer earlier name out of the record, since write copies
    // the whole field, and leaves the last byte as terminator.
    std::memset(name, 0, sizeof name);
    std::strncpy(name, text, std::min(limit, sizeof name - 1));
}

void Program::take(const ProgramContents& contents) {
    std::memcpy(name, contents.name, sizeof name);
    name[sizeof name - 1] = '\0';
    for (int i = 0; i < kParameterCount; ++i)
        set(i, contents.values[static_cast<std::size_t>(i)]);
}

void Program::write(unsigned char* to) const {
    std::memcpy(to, record::kProgramMagic, record::kMagicSize);
    to[record::kVersionOffset] = static_cast<unsigned char>(record::kVersion);
    to[record::kVersionOffset + 1] = static_cast<unsigned char>(record::kVersion >> 8);
    std::memcpy(to + record::kNameOffset, name, record::kNameSize);
    // The float's bit pattern is stored, so a value survives saving and loading exactly.
    for (int i = 0; i < kParameterCount; ++i)
        writeLe32(to + record::kValuesOffset + 4 * static_cast<std::size_t>(i),
                  std::bit_cast<std::uint32_t>(get(i)));
}

ProgramBank::ProgramBank() {
    loadFactory();
}

void ProgramBank::loadFactory() {
    for (int k = 0; k < record::kProgramCount; ++k) {
        Program& program = programs[static_cast<std::size_t>(k)];
        program.setName(kFactory[k].name);
        for (int i = 0; i < kParameterCount; ++i)
            program.set(i, kFactory[k].values[static_cast<std::size_t>(i)]);
    }
}

// Program k starts at kBankProgramsOffset + k * kProgramSize and carries a magic and version of
// its own, so `to` needs room for the full bank.
void ProgramBank::write(unsigned char* to) const {
    std::memcpy(to, record::kBankMagic, record::kMagicSize);
    to[record::kVersionOffset] = static_cast<unsigned char>(record::kVersion);
    to[record::kVersionOffset + 1] = static_cast<unsigned char>(record::kVersion >> 8);
    for (std::size_t k = 0; k < programs.size(); ++k)
        programs[k].write(to + record::kBankProgramsOffset + k * record::kProgramSize);
}

} // namespace sorvan
