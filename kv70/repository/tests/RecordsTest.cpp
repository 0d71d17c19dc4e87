/*
 * Pins the stored form of sound information, controller assignments and automation entries by
 * comparing what they write with bytes built by hand, then feeds their readers altered bytes.
 * Counts in the input are the main danger: a reader must refuse one that the remaining bytes
 * cannot hold. The property tests follow a second path, out through a list and back in through a
 * map. No item tree is involved, so these tests need no factory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ImageBytes.h"
#include "kv70/repository/Assignments.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/SoundInfo.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

// Copies the float's bit pattern instead of converting its value, so 1.0f becomes 0x3F800000 and
// not the integer 1.
std::string floatBits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return le32(bits);
}

// An empty text is stored as its zero length alone, four bytes with nothing after it.
const std::string kEmptyText = le32(0u);

/** A stored sound information record with the default numbers around the given bank path levels and tail. */
std::string soundInfoBytes(const std::string& bankLevels, const std::string& tail = le32(0u) + le32(0u) + le32(0u)) {
    // The first number is the record's version; the version case below swaps exactly these four
    // bytes.
    std::string out = le32(2u) + le32(1u) + le32(0u);
    for (int i = 0; i < 5; ++i)
        out += kEmptyText;
    out += le32(-1) + le32(-1) + le32(0u) + le32(0u) + le32(0u) + le32(0u) + le32(0u);
    // The fixed part is 3 + 5 + 7 = 15 numbers, or 60 bytes. One level without names adds 8 and
    // the three zero counts of the default tail add 12, which gives the 80 bytes of a default
    // record.
    return out + bankLevels + tail;
}

TEST(SoundInfoRecord, aDefaultRecordIs80BytesAndReadsBackEqual) {
    const SoundInfo info;
    WriteStream out;
    ASSERT_EQ(info.write(out), Result(Result::kSuccess));
    ASSERT_EQ(out.bytes().size(), 80u);
    EXPECT_EQ(out.bytes(), soundInfoBytes(le32(1u) + le32(0u)));
    ReadStream in(out.bytes());
    SoundInfo back;
    // The author is set and then cleared, so the comparison also fails if clear() leaves something
    // behind that the read does not overwrite.
    back.author = u"x";
    back.clear();
    ASSERT_EQ(back.read(in), Result(Result::kSuccess));
    EXPECT_EQ(back, info);
}

TEST(SoundInfoRecord, readsTheBankPathFromTheFirstLevelAndConsumesTheRest) {
    // Two levels: the first holds one name, the second two. Only "Pads" is kept, but x and y must
    // still be read past, or the attribute count after them would be taken from the wrong place.
    const std::string levels = le32(2u) + le32(1u) + wstring(u"Pads") + le32(2u) + wstring(u"x") + wstring(u"y");
    ReadStream in(soundInfoBytes(levels, le32(1u) + wstring(u"Warm") + le32(0u) + le32(0u)));
    SoundInfo info;
    ASSERT_EQ(info.read(in), Result(Result::kSuccess));
    EXPECT_EQ(info.bankPath, std::vector<Zbl::String>{u"Pads"});
    EXPECT_TRUE(info.hasAttribute(u"Warm")) << "the fields after the dropped levels are read in place";
}

TEST(SoundInfoRecord, refusesAWrongVersionAndCountsThatTheBytesCannotHold) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t code;
    };
    // Each case spoils one thing in an otherwise default record. A name takes at least four bytes,
    // so 0x40000000 names need 2^32, which would wrap to 0 in a 32-bit product. The cut at 60
    // bytes falls just before the number of bank levels.
    const Case cases[] = {
        {"version 3", le32(3u) + soundInfoBytes(le32(1u) + le32(0u)).substr(4), Result::kBadVersion},
        {"bank levels", soundInfoBytes(le32(0x7FFFFFFFu) + le32(0u)), Result::kFailed},
        {"names in a level", soundInfoBytes(le32(1u) + le32(0x40000000u)), Result::kFailed},
        {"attributes", soundInfoBytes(le32(1u) + le32(0u), le32(0x7FFFFFFFu)), Result::kFailed},
        {"user-set values", soundInfoBytes(le32(1u) + le32(0u), le32(0u) + le32(-5)), Result::kFailed},
        {"properties", soundInfoBytes(le32(1u) + le32(0u), le32(0u) + le32(0u) + le32(0x10000000u)),
         Result::kFailed},
        {"cut short", soundInfoBytes(le32(1u) + le32(0u)).substr(0, 60), Result::kFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadStream in(c.bytes);
        SoundInfo info;
        EXPECT_EQ(info.read(in).code, c.code);
    }
}

TEST(SoundInfoRecord, setBankPathKeepsThreeNamesAndRefusesAnEmptyOne) {
    SoundInfo info;
    // The fourth name is dropped and the call still answers true, so true does not mean that the
    // whole path was stored.
    EXPECT_TRUE(info.setBankPath({u"A", u"B", u"C", u"D"}));
    EXPECT_EQ(info.bankPath, (std::vector<Zbl::String>{u"A", u"B", u"C"}));
    EXPECT_FALSE(info.setBankPath({u"A", u""}));
    // The refused call left the earlier three names in place instead of clearing or half replacing
    // them.
    EXPECT_EQ(info.bankPath.size(), 3u);
}

TEST(SoundInfoRecord, setUserSetValueAnswersWhetherItChangedSomething) {
    struct Step {
        const char16_t* name;
        const char16_t* value;
        bool isChanged;
        bool hasValue;
    };
    // The steps share one record and depend on their order: "yes" is new, repeating it changes
    // nothing, "no" replaces it, an empty value removes it, and removing it again changes nothing.
    // An empty name is refused.
    const Step steps[] = {
        {u"Warm", u"yes", true, true},  {u"Warm", u"yes", false, true}, {u"Warm", u"no", true, true},
        {u"Warm", u"", true, false},    {u"Warm", u"", false, false},   {u"", u"x", false, false},
    };
    SoundInfo info;
    for (const Step& step : steps) {
        SCOPED_TRACE(Zbl::String::toUtf8(Zbl::String(step.name) + u"=" + step.value));
        EXPECT_EQ(info.setUserSetValue(step.name, step.value), step.isChanged);
        EXPECT_EQ(info.userSetValues.count(u"Warm") != 0, step.hasValue);
    }
    EXPECT_TRUE(info.hasAttribute(u"Warm")) << "removing the value keeps the attribute";
    // One entry after all steps: setting the value again adds no second attribute, and the refused
    // empty name adds none either.
    EXPECT_EQ(info.attributes.size(), 1u);
}

TEST(SoundInfoRecord, inputsNotGivenExportAnEmptyTextAndImportBackAsNotGiven) {
    SoundInfo info;
    info.numOutputs = 2;
    info.setBankPath({u"Halls"});
    info.setUserSetValue(u"Dark", u"very");
    info.properties[u"k"] = u"v";
    PropertyList list;
    info.toProperties(list);
    ASSERT_NE(list.find("sound-info-num-inputs"), nullptr);
    // The key is present with an empty text, not left out; import turns that text back into
    // kNotGiven. Numbered keys such as the attribute's below count from 1.
    EXPECT_EQ(*list.find("sound-info-num-inputs"), u"");
    EXPECT_EQ(*list.find("sound-info-num-outputs"), u"2");
    EXPECT_EQ(*list.find("sound-info-attribute-user-set-1"), u"very");
    EXPECT_EQ(*list.find("sound-info-property-1-value"), u"v");
    PropertyMap map;
    for (const auto& [key, value] : list.entries())
        map.set(key, value);
    SoundInfo back;
    back.numInputs = 5;
    back.clear();
    back.fromProperties(map);
    EXPECT_EQ(back, info);
    EXPECT_EQ(back.numInputs, SoundInfo::kNotGiven);
}

TEST(SoundInfoRecord, importStopsTheBankPathAtTheFirstMissingPosition) {
    PropertyMap map;
    map.set("sound-info-bank-path-1-item-1", u"A");
    // Position 2 is missing, so "C" is never reached and the path is A alone, not A and C closed
    // up.
    map.set("sound-info-bank-path-1-item-3", u"C");
    SoundInfo info;
    info.fromProperties(map);
    EXPECT_EQ(info.bankPath, std::vector<Zbl::String>{u"A"});
}

TEST(AssignmentRecords, storedFormsOfDefaultsAndEmptyLists) {
    // Six fields of four bytes each, the empty name included, make the 24 bytes checked at the end
    // of the test.
    const std::string assignment = le32(1u) + kEmptyText + floatBits(0.0f) + floatBits(1.0f) + le32(0u) + le32(0u);
    struct Case {
        const char* what;
        std::function<bool(Zbl::Stream&)> write;
        std::string bytes;
    };
    // An empty group is four bytes longer than an empty list, because its name follows the count.
    const Case cases[] = {
        {"assignment", [](Zbl::Stream& s) { return Assignment().write(s); }, assignment},
        {"empty list", [](Zbl::Stream& s) { return AssignmentList().write(s); }, le32(1u) + le32(0u)},
        {"empty group", [](Zbl::Stream& s) { return AssignmentGroup().write(s); }, le32(1u) + le32(0u) + kEmptyText},
        {"automation entry", [](Zbl::Stream& s) { return AutomationEntry().write(s); },
         le32(1u) + kEmptyText + kEmptyText + floatBits(1.17549435e-38f) + floatBits(3.40282347e+38f) +
             floatBits(1.17549435e-38f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStream out;
        EXPECT_TRUE(c.write(out));
        EXPECT_EQ(out.bytes(), c.bytes);
    }
    ASSERT_EQ(assignment.size(), 24u);
}

TEST(AssignmentRecords, anAutoNamedAssignmentShowsNoName) {
    Assignment assignment;
    // The name's text alone decides this; there is no flag to set beside it, and giving another
    // name ends the automatic naming.
    assignment.name = u"<{[autoname]}>";
    EXPECT_TRUE(assignment.isAutoNamed());
    EXPECT_EQ(assignment.displayName(), u"");
    assignment.name = u"Cutoff";
    EXPECT_EQ(assignment.displayName(), u"Cutoff");
}

TEST(AssignmentRecords, aGroupWhoseSecondAssignmentHasVersion2KeepsTheFirst) {
    // The last two numbers differ so that a swap would show: 4, the last one, must arrive in
    // hostIndex.
    const std::string first = le32(1u) + wstring(u"a") + floatBits(0.0f) + floatBits(1.0f) + le32(3u) + le32(4u);
    const std::string second = le32(2u) + kEmptyText + floatBits(0.0f) + floatBits(1.0f) + le32(0u) + le32(0u);
    ReadStream in(le32(1u) + le32(2u) + wstring(u"G") + first + second);
    AssignmentGroup group;
    // A false answer does not mean an empty group: what was read before the fault stays, and
    // asking past the count gives null.
    EXPECT_FALSE(group.read(in));
    ASSERT_EQ(group.count(), 1u);
    EXPECT_EQ(group.assignmentAt(0)->hostIndex, 4);
    EXPECT_EQ(group.assignmentAt(1), nullptr);
}

TEST(AssignmentRecords, countsBeyondTheBytesLeftAreRefusedBeforeAnyRoomIsTaken) {
    // Only the four bytes of the empty name follow the count, while 0x7FFFFFFF assignments would
    // need at least 24 bytes each.
    ReadStream group(le32(1u) + le32(0x7FFFFFFFu) + kEmptyText);
    AssignmentGroup g;
    EXPECT_FALSE(g.read(group));
    ReadStream list(le32(1u) + le32(-1));
    AssignmentList l;
    EXPECT_FALSE(l.read(list));
    // Over a storage that cannot tell what is left, reading simply ends with the stream.
    UnknownExtentStream unknown(le32(1u) + le32(0x7FFFFFFFu) + kEmptyText);
    AssignmentGroup u;
    EXPECT_FALSE(u.read(unknown));
}

} // namespace
} // namespace Zh::MELO
