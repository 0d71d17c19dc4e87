#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace duskhall {

/** The random source of one engine: 15-bit values in the manner of the C runtime's rand, so that every
    instance draws its own sequence and none touches the process-wide one. Used by the thread that owns the
    engine at the time (the interface thread while building, the audio thread at a fade's bottom). */
class CrowdRandom {
public:
    static constexpr int kRange = 32768;
    explicit CrowdRandom(std::uint32_t seed = 1) : state(seed) {}
    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
    float unit() { return static_cast<float>(next()) / static_cast<float>(kRange); }

private:
    std::uint32_t state;
};

/** Where the values of a program sit. Float index i is host parameter i for i below kParameterCount. */
namespace layout {
inline constexpr int kParameterCount = 736;
inline constexpr int kFloatCount = 737;
inline constexpr int kMemberCount = 60;
inline constexpr int kMemberFields = 12;
inline constexpr int kFirstMember = 17;
inline constexpr int kNameSize = 28;
inline constexpr int kProgramSize = kFloatCount * 4 + kNameSize; // 2976
inline constexpr int kProgramCount = 24;
inline constexpr int kBankHeader = 4;
inline constexpr int kBankSize = kBankHeader + kProgramCount * kProgramSize; // 71428
inline constexpr std::uint16_t kBankVersion = 201;

// The older layout: members from float 16, name at byte 2944.
inline constexpr int kOldFirstMember = 16;
inline constexpr int kOldNameOffset = 2944;
inline constexpr int kOldProgramSize = 2972;
inline constexpr int kOldBankSize = kBankHeader + kProgramCount * kOldProgramSize; // 71332

enum Global : int {
    kPopulation = 0,
    kPersonSelected = 1,
    kGlobalWet = 2,
    kGlobalDry = 3,
    kRandLower = 4,
    kRandUpper = 5,
    kSolo = 6,
    kPresetCommand = 7,
    kSelectProgram = 8,
    kPreviousProgram = 9,
    kNextProgram = 10,
    kProgramName = 11,
    kAllpassSpread = 12,
    kPitchAll = 13,
    kReloadProgram = 14,
};

enum Field : int {
    kPitchShift = 0,
    kPitchModGain = 1,
    kPitchModSpeed = 2,
    kDelayTime = 3,
    kDelayModGain = 4,
    kDelayModSpeed = 5,
    kPan = 6,
    kGain = 7,
    kPar00 = 8,
};

constexpr int memberIndex(int member, int field) {
    return kFirstMember + kMemberFields * member + field;
}
static_assert(memberIndex(kMemberCount - 1, kMemberFields - 1) == kFloatCount - 1);
static_assert(kProgramSize == 2976 && kBankSize == 71428 && kOldBankSize == 71332);
} // namespace layout

/** One program: 737 floats and a 28-byte name. The values are written whole from the interface thread and
   read by the audio thread; the name belongs to the interface thread. */
struct Program {
    std::array<std::atomic<float>, layout::kFloatCount> values{};
    char name[layout::kNameSize] = {};

    float get(int index) const {
        return values[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    }
    void set(int index, float value) {
        values[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    }
    void setName(const char* text);

    /** The "Init" program: random members from the engine's generator. */
    void initialise(CrowdRandom& random);
    /** Reads the older 2972-byte record; fields it does not name keep their values. */
    void upgrade(const unsigned char* old);
    /** The 2976 little-endian bytes of the record. */
    void write(unsigned char* to) const;
    void read(const unsigned char* from);
};

/** The 24 programs with their version word, as the bank chunk holds them. Owned by the engine. */
struct ProgramBank {
    std::uint16_t version = layout::kBankVersion;
    std::uint16_t reserved = 0;
    std::array<Program, layout::kProgramCount> programs;

    void initialise(CrowdRandom& random);
    void loadFactory();
    void loadFactoryProgram(int number);
    void write(unsigned char* to) const;
    void read(const unsigned char* from);
};

} // namespace duskhall
