/*
 * Tests what an instrument answers without overrides of its own: bus names and layouts, parameter,
 * program and bank defaults, scaling between unit and parameter range, and the conversion of
 * values to and from text. The instruments are built with a null interface, except where the bus
 * cases need channel counts. A derived instrument gives parameter 1 a wider range, so that scaling
 * can be told apart from passing a value through.
 */
#include <gtest/gtest.h>

#include "platform/testing/CommaLocale.h"
#include "RecordingInstrument.h"
#include "TestInterface.h"
#include "kv70/framework/interface/IInstrument.h"

using namespace Zh::Trel;
using trel_test::RecordingInstrument;
using trel_test::TestInterface;
using Zh::Zbl::String;

namespace {

/** An instrument whose parameter 1 runs from -10 to 30 (a unit range elsewhere). */
class RangedInstrument : public RecordingInstrument {
public:
    using RecordingInstrument::RecordingInstrument;
    // The base fills the whole record first and the range is changed afterwards; the other way
    // round the base would reset it to 0 and 1.
    void getParameterInfo(std::int32_t index, InstrumentParameterInfo& info) override {
        IInstrument::getParameterInfo(index, info);
        if (index == 1) {
            info.minimum = -10.0f;
            info.maximum = 30.0f;
        }
    }
};

struct BusCase {
    // Given to the interface as both its input and its output count.
    std::uint32_t channels;
    bool isOutput;
    // The longest name the caller can take, which picks among the spellings of the name.
    std::int32_t nameLength;
    // Counted from 0, while the names count from 1.
    std::int32_t bus;
    const char16_t* name;
    std::int32_t layout;
    const char* catches;
};
// The expected name is the longest spelling that fits: "Out 1" needs 5 characters, "Out1" needs 4,
// and a length of 3 falls back to "O1". Inputs are one character shorter, so "In 1" still fits
// into 4 and "In1" into 3.
constexpr BusCase kBuses[] = {
    {2, true, 56, 0, u"Out 1", 2, "two outputs make a stereo bus, named with \"Out %1%\""},
    {1, true, 56, 0, u"Out 1", 1, "one output makes a mono bus of the same name"},
    {2, true, 5, 1, u"Out 2", 2, "the bus number is bus + 1"},
    {2, true, 4, 0, u"Out1", 2, "length 4 names an output \"Out%1%\""},
    {2, true, 3, 0, u"O1", 2, "length 3 names an output \"O%1%\""},
    {2, true, 2, 0, u"O1", 2, "length 2 names an output \"O%1%\""},
    {2, true, 1, 2, u"3", 2, "length 1 is the number alone"},
    {2, true, 0, 0, u"kept", 2, "length 0 leaves the name as it was"},
    {2, false, 4, 0, u"In 1", 2, "length 4 names an input \"In %1%\""},
    {2, false, 3, 0, u"In1", 2, "length 3 names an input \"In%1%\""},
    {2, false, 2, 0, u"I1", 2, "length 2 names an input \"I%1%\""},
    {1, false, 56, 0, u"In 1", 1, "one input makes a mono bus"},
    {0, false, 56, 0, u"In 1", 2, "no input at all still answers stereo"},
};

TEST(IInstrument, namesBusesByNameLengthAndLaysThemOutByTheChannelCount) {
    for (const BusCase& c : kBuses) {
        SCOPED_TRACE(c.catches);
        TestInterface owner(c.channels, c.channels);
        RecordingInstrument instrument(&owner);
        BusInfo info;
        info.nameLength = c.nameLength;
        // A known text in the field shows whether the call wrote a name; the row with length 0
        // expects to find it unchanged.
        info.name = u"kept";
        EXPECT_TRUE(c.isOutput ? instrument.getOutputBusInfo(c.bus, info) : instrument.getInputBusInfo(c.bus, info));
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.layoutCode, c.layout);
    }
    RecordingInstrument alone(nullptr);
    BusInfo info;
    alone.getOutputBusInfo(0, info);
    EXPECT_EQ(info.layoutCode, 2) << "without an interface a bus is stereo";
}

TEST(IInstrument, answersItsDefaults) {
    RecordingInstrument instrument(nullptr);
    String name;
    // Index 4 gives "Param 5", as the default names count from 1.
    instrument.getParameterName(4, 20, name);
    EXPECT_EQ(name, u"Param 5");
    instrument.getProgramName(-1, name);
    EXPECT_EQ(name, u"<empty>");
    instrument.getBankName(3, name);
    EXPECT_EQ(name, u"<empty>");

    // The fields start with values that differ from the defaults, so the checks below prove that
    // the base overwrites them. hostIndex is left as constructed because the base does not set it.
    InstrumentParameterInfo info;
    info.nameLength = 32;
    info.label = u"dB";
    info.minimum = 5.0f;
    info.flags = 0;
    info.stepKind = 7;
    instrument.getParameterInfo(2, info);
    EXPECT_EQ(info.name, u"Param 3");
    EXPECT_TRUE(info.label.empty());
    EXPECT_EQ(info.minimum, 0.0f);
    EXPECT_EQ(info.maximum, 1.0f);
    EXPECT_EQ(info.defaultValue, 0.5f);
    EXPECT_EQ(info.flags, 1);
    EXPECT_EQ(info.stepKind, 0);
    EXPECT_EQ(info.hostIndex, -1) << "a field the base does not set keeps the caller's default";

    EXPECT_TRUE(instrument.init());
    EXPECT_TRUE(instrument.supportsSampleRate(12345));
    EXPECT_EQ(instrument.latency(), 0);
    EXPECT_EQ(instrument.getParameter(0), 0.0f);
}

TEST(IInstrument, normalizesOverTheParameterRange) {
    RangedInstrument instrument(nullptr);
    EXPECT_EQ(instrument.normalize(0, 0.3f), 0.3f) << "a unit range is the identity";
    EXPECT_EQ(instrument.denormalize(0, 0.3f), 0.3f);
    EXPECT_EQ(instrument.normalize(0, 1.5f), 1.0f) << "normalize limits";
    EXPECT_EQ(instrument.normalize(0, -0.5f), 0.0f);
    EXPECT_EQ(instrument.denormalize(0, 1.5f), 1.5f) << "denormalize does not limit";
    // Parameter 1 spans 40 units from -10, so 0.25 becomes -10 + 0.25 * 40 = 0, and in the next
    // check 20 becomes (20 + 10) / 40 = 0.75. These values are exact in a float, which allows a
    // comparison without tolerance.
    EXPECT_EQ(instrument.denormalize(1, 0.25f), 0.0f);
    EXPECT_EQ(instrument.normalize(1, 20.0f), 0.75f);
}

TEST(IInstrument, writesAndReadsParameterTextsInTheClassicLocale) {
    // Switches to a locale with a decimal comma. Without such a locale the test could pass for the
    // wrong reason, so it is skipped.
    platform::testing::CommaLocale comma;
    if (!comma.isActive()) GTEST_SKIP() << "no comma-decimal locale on this machine";
    RangedInstrument instrument(nullptr);
    String text;
    EXPECT_TRUE(instrument.getParameterText(0, 0.25f, text));
    EXPECT_EQ(text, u"0.25");
    // -10 + 0.3125 * 40 gives the 2.5 expected in the text.
    EXPECT_TRUE(instrument.getParameterText(1, 0.3125f, text));
    EXPECT_EQ(text, u"2.5") << "the text is of the denormalised value";

    // A start value that none of the texts stands for, so an unwanted write by the failed read
    // would show.
    float value = 0.9f;
    EXPECT_FALSE(instrument.parseParameterText(0, u"abc", value));
    EXPECT_EQ(value, 0.9f) << "a failed read leaves the value";
    // A reader that followed the comma locale would stop at the point and return 0.
    EXPECT_TRUE(instrument.parseParameterText(0, u"0.25", value));
    EXPECT_EQ(value, 0.25f) << "the point is the decimal mark, whatever the host's locale";
    // The text holds the parameter's own units, and (20 + 10) / 40 gives 0.75.
    EXPECT_TRUE(instrument.parseParameterText(1, u"20", value));
    EXPECT_EQ(value, 0.75f) << "the value read is normalised";
}

} // namespace
