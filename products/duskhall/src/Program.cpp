/*
 * Holds the values and name of each program and converts them to and from the bytes of a chunk. A
 * program is a row of floats, first the globals and then a block of fields for each member,
 * followed by a name of fixed size. Values can come from random numbers, the factory table, a
 * stored program or an older layout that upgrade translates. ProgramBank puts a short header
 * before its programs and passes the rest to Program. The byte order is fixed as little-endian,
 * whatever the machine uses.
 */
#include "products/duskhall/Program.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace duskhall {

namespace {

using namespace layout;

// Each byte is widened to 32 bits before its shift; as a plain int, a top byte of 128 or more
// would be shifted into the sign bit.
std::uint32_t readLe32(const unsigned char* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

void writeLe32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

float readFloat(const unsigned char* at) {
    return std::bit_cast<float>(readLe32(at));
}

/** A factory program's stored globals. */
struct FactoryProgram {
    const char* name;
    // lower is not always below upper: "Evil Snake" has 0.5 and 0.095, so code that uses the pair
    // cannot count on their order.
    float population, wet, dry, lower, upper, spread, pitchAll;
};

// The position in the table is the program number. A missing row would be filled with zeros,
// leaving a null name for setName to read.
constexpr FactoryProgram kFactory[kProgramCount] = {
    {"1 Many Monks", 0.65f, 0.5f, 0.37f, 0.0f, 0.455f, 0.285f, 0.5f},
    {"2 Crowded Hall", 0.5167f, 0.56f, 0.0f, 0.21f, 0.81f, 0.395f, 0.5f},
    {"3 Stadium Chant", 0.7333f, 0.5f, 0.0f, 0.0f, 1.0f, 0.61f, 0.5f},
    {"4 Hello Planet!", 0.9833f, 0.57f, 0.0f, 0.165f, 0.9f, 1.0f, 0.5f},
    {"Alien Ripper", 0.5667f, 0.5f, 0.0f, 0.0f, 0.35f, 0.225f, 0.5f},
    {"Bodiless Robot", 0.7167f, 0.5f, 0.5f, 0.0f, 0.66f, 0.0f, 0.5f},
    {"Busted Larynx", 0.65f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f},
    {"Choirish", 0.65f, 0.5f, 0.0f, 0.0f, 0.675f, 0.0f, 0.5f},
    {"Decender", 0.7333f, 0.5f, 0.0f, 0.0f, 1.0f, 0.6f, 0.345f},
    {"Evil Snake", 0.7333f, 0.39f, 0.0f, 0.5f, 0.095f, 0.655f, 0.57f},
    {"Fat Pack", 0.7333f, 0.5f, 0.0f, 0.27f, 0.755f, 0.115f, 0.5f},
    {"Gated Layer", 0.1333f, 0.5f, 0.5f, 0.5f, 0.5f, 0.245f, 0.5f},
    {"Ghost Maker", 0.65f, 0.5f, 0.0f, 0.0f, 0.17f, 0.765f, 0.88f},
    {"Lost in the Wash", 0.7333f, 0.5f, 0.0f, 0.0f, 1.0f, 0.595f, 0.5f},
    {"Mental Breakage", 0.0167f, 0.515f, 0.205f, 0.0f, 1.0f, 0.545f, 0.5f},
    {"Metal Ear Box", 0.5667f, 0.5f, 0.0f, 0.0f, 1.0f, 0.315f, 0.5f},
    {"Monster Pan", 0.7333f, 0.545f, 0.0f, 0.0f, 0.0f, 0.395f, 0.345f},
    {"Mouse Delirium", 0.5167f, 0.57f, 0.0f, 0.51f, 1.0f, 0.0f, 1.0f},
    {"New species 1", 0.0333f, 0.5f, 0.42f, 0.0f, 1.0f, 0.0f, 0.5f},
    {"New species 2", 0.9833f, 0.605f, 0.0f, 0.46f, 0.325f, 0.31f, 0.285f},
    {"Ocean Deep", 0.9833f, 0.5f, 0.0f, 0.0f, 0.31f, 1.0f, 0.0f},
    {"Slow Mirror", 0.3333f, 0.62f, 0.5f, 1.0f, 0.21f, 0.495f, 0.5f},
    {"Spin up", 0.3167f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f},
    {"Up Lilt", 0.2f, 0.51f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f},
};

// Member 0 of the first factory program, fields 0 to 8.
constexpr float kTellingRow[9] = {0.5608f, 0.0f, 0.3576f, 0.308f, 0.1613f, 0.1858f, 0.5408f, 0.5f, 0.5f};
constexpr float kFactoryGain = 0.5f;
constexpr float kFactoryPar00 = 0.5f;

/** The factory members of one program: a fixed sequence per program, each field kept to the part of its range
    that sounds like a crowd (shifts near the centre, short modulations, delays up to a sixth of a second). */
void factoryMembers(Program& program, int number) {
    // The seed depends on the program number alone, so loading a program again gives the same
    // members.
    CrowdRandom random(0x5A17u + 977u * static_cast<std::uint32_t>(number));
    for (int k = 0; k < kMemberCount; ++k) {
        // Each member takes eight numbers, this one first and then seven in the list, which C++
        // evaluates from left to right. Adding, removing or moving a call changes the members that
        // follow. For numbers between 0 and 1 the width is 0.25 to 0.6, which keeps the first
        // field between 0.2 and 0.8.
        const float shiftWidth = 0.25f + 0.35f * random.unit();
        float fields[9] = {
            0.5f + shiftWidth * (random.unit() - 0.5f),
            0.3f * random.unit(),
            0.6f * random.unit(),
            0.04f + 0.46f * random.unit(),
            0.25f * random.unit(),
            0.5f * random.unit(),
            random.unit(),
            kFactoryGain,
            kFactoryPar00,
        };
        // Replaced only after the random numbers are drawn, so the members that follow are the
        // same as they would be without this row.
        if (number == 0 && k == 0) std::copy(std::begin(kTellingRow), std::end(kTellingRow), fields);
        for (int j = 0; j < 9; ++j)
            program.set(memberIndex(k, j), fields[j]);
    }
}

} // namespace

// Keeps at most kNameSize - 1 characters, so a zero always ends the name. text must not point into
// name, which is cleared before the copy.
void Program::setName(const char* text) {
    // The whole field is written, zeros after the name, so that chunks carry no stale bytes.
    const std::size_t length = strnlen(text, kNameSize - 1);
    std::memset(name, 0, kNameSize);
    std::memcpy(name, text, length);
}

// Sets neutral globals and random members. Members are filled in order from the generator passed
// in, so the result depends on how far that generator has already run.
void Program::initialise(CrowdRandom& random) {
    setName("Init");
    set(kPopulation, 0.5f);
    set(kPersonSelected, 0.0f);
    set(kGlobalWet, 0.5f);
    set(kGlobalDry, 0.5f);
    set(kRandLower, 0.0f);
    set(kRandUpper, 1.0f);
    set(kSolo, 0.0f);
    for (int i = kPresetCommand; i <= kAllpassSpread; ++i)
        set(i, 0.0f);
    set(kPitchAll, 0.5f);
    set(kReloadProgram, 0.0f);
    for (int k = 0; k < kMemberCount; ++k) {
        for (int j = kPitchShift; j <= kPan; ++j)
            set(memberIndex(k, j), random.unit());
        set(memberIndex(k, kGain), 0.5f);
        for (int j = 9; j < kMemberFields; ++j)
            set(memberIndex(k, j), 0.0f);
    }
}

// Translates the older layout, in which the population was stored as a number rather than a
// fraction: 30 becomes 30 / 60 = 0.5. old must point to a complete program in that layout; its
// size is not checked here.
void Program::upgrade(const unsigned char* old) {
    const auto oldFloat = [old](int index) { return readFloat(old + 4 * index); };
    const float population = oldFloat(kPopulation);
    set(kPopulation, population * (1.0f / 60.0f));
    // An old population of 0 would divide by zero: the selection is then the first member.
    set(kPersonSelected, population != 0.0f ? oldFloat(kPersonSelected) / population : 0.0f);
    for (int i = kGlobalWet; i <= kProgramName; ++i)
        set(i, oldFloat(i));
    set(kAllpassSpread, 0.0f);
    set(kPitchAll, 0.5f);
    set(kReloadProgram, oldFloat(kReloadProgram));
    // The old members have the same spacing but begin at kOldFirstMember. Fields after kGain are
    // not written and keep what the program held before.
    for (int k = 0; k < kMemberCount; ++k)
        for (int j = 0; j <= kGain; ++j)
            set(memberIndex(k, j), oldFloat(kOldFirstMember + kMemberFields * k + j));
    // Copied to a buffer of its own so that it can be terminated before setName measures it. An
    // empty name becomes "Init".
    char oldName[kNameSize];
    std::memcpy(oldName, old + kOldNameOffset, kNameSize);
    // A name copied from outside is terminated at its last byte.
    oldName[kNameSize - 1] = '\0';
    setName(oldName[0] != '\0' ? oldName : "Init");
}

// The buffer needs room for 4 * kFloatCount + kNameSize bytes. read expects the same order, so the
// two have to change together.
void Program::write(unsigned char* to) const {
    for (int i = 0; i < kFloatCount; ++i)
        writeLe32(to + 4 * i, std::bit_cast<std::uint32_t>(get(i)));
    std::memcpy(to + 4 * kFloatCount, name, kNameSize);
}

void Program::read(const unsigned char* from) {
    for (int i = 0; i < kFloatCount; ++i)
        set(i, readFloat(from + 4 * i));
    std::memcpy(name, from + 4 * kFloatCount, kNameSize);
    // A name copied from outside is terminated at its last byte.
    name[kNameSize - 1] = '\0';
}

// One generator runs through the whole bank, so each program continues the sequence where the one
// before stopped.
void ProgramBank::initialise(CrowdRandom& random) {
    reserved = 0;
    for (Program& program : programs)
        program.initialise(random);
}

void ProgramBank::loadFactory() {
    for (int number = 0; number < kProgramCount; ++number)
        loadFactoryProgram(number);
}

// Restores a single program and leaves the others alone; a number outside the table is ignored.
// Globals not set here, and member fields from 9 on, keep their earlier values.
void ProgramBank::loadFactoryProgram(int number) {
    if (number < 0 || number >= kProgramCount) return;
    version = kBankVersion;
    const FactoryProgram& factory = kFactory[number];
    Program& program = programs[static_cast<std::size_t>(number)];
    program.setName(factory.name);
    program.set(kPopulation, factory.population);
    program.set(kPersonSelected, 0.0f);
    program.set(kGlobalWet, factory.wet);
    program.set(kGlobalDry, factory.dry);
    program.set(kRandLower, factory.lower);
    program.set(kRandUpper, factory.upper);
    program.set(kSolo, 0.0f);
    program.set(kAllpassSpread, factory.spread);
    program.set(kPitchAll, factory.pitchAll);
    factoryMembers(program, number);
}

// The header holds version and then reserved, two bytes each with the low byte first: a version of
// 0x0102 is stored as 02 01.
void ProgramBank::write(unsigned char* to) const {
    to[0] = static_cast<unsigned char>(version);
    to[1] = static_cast<unsigned char>(version >> 8);
    to[2] = static_cast<unsigned char>(reserved);
    to[3] = static_cast<unsigned char>(reserved >> 8);
    for (int p = 0; p < kProgramCount; ++p)
        programs[static_cast<std::size_t>(p)].write(to + kBankHeader + kProgramSize * p);
}

// The whole bank is read without a length, so the caller must supply the header and kProgramCount
// complete programs. reserved is kept so that write can give it back.
void ProgramBank::read(const unsigned char* from) {
    version = static_cast<std::uint16_t>(from[0] | from[1] << 8);
    reserved = static_cast<std::uint16_t>(from[2] | from[3] << 8);
    for (int p = 0; p < kProgramCount; ++p)
        programs[static_cast<std::size_t>(p)].read(from + kBankHeader + kProgramSize * p);
}

} // namespace duskhall
