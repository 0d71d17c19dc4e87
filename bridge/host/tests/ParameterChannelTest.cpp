/*
 * Exercises the parameter requests that a proxy sends to a kestrun child through the block they
 * share. A request carries a type, an index and a value; the child answers in the block's fields,
 * and the type field must then read -1. The tests wait for the child to start, fill the fields
 * they will check with values no right answer would give, send the request and read the fields
 * before the next request can overwrite them. Answers that change nothing are checked as closely
 * as those that do.
 */
#include "bridge/host/tests/KestrunInstance.h"

#include <gtest/gtest.h>

#include <string>

using namespace bridge;
using bridge::test::KestrunInstance;
using bridge::test::kOwnWordSize;
using namespace std::chrono_literals;

namespace {

// Two further types, 51 and 71, are sent as plain numbers in servesCanDoAndTheStartOfProcessing.
enum Type : std::int32_t {
    kSet = 0,
    kGet = 1,
    kName = 2,
    kLabel = 3,
    kDisplay = 4,
    kIndexedName = 5,
    kProgram = 6
};

/** A kestrun child serving TestPlugin.so, asked on the parameter channel as the proxy asks. */
class ParameterChannel : public ::testing::Test {
protected:
    SharedPluginBlock& block() { return host.block(); }
    /** The request answered, and the type left at -1 for the next one. */
    ::testing::AssertionResult ask(std::int32_t type, std::int32_t index, float value = 0.0f) {
        // An unanswered request ends here, so a caller using ASSERT_TRUE never goes on to read
        // fields left from an earlier one.
        if (!host.proxy().requestParameter(type, index, value))
            return ::testing::AssertionFailure() << "type " << type << " not answered";
        if (block().get(block::kParameterRequestType) != -1)
            return ::testing::AssertionFailure() << "type " << type << " not reset to -1";
        return ::testing::AssertionSuccess();
    }
    // Sends -1.0f with the get, which stays in the value field if the child writes nothing. No
    // test expects that value, so a missing answer can't pass for a real one.
    float valueOf(std::int32_t index) {
        EXPECT_TRUE(ask(kGet, index, -1.0f));
        return block().get(block::kParameterValue);
    }

    // GoogleTest builds a new fixture for each test, so values and programs set in one test don't
    // reach the next.
    KestrunInstance host{KESTRUN_PATH, VST2_TESTPLUGIN_PATH};
};

} // namespace

TEST_F(ParameterChannel, setsAndGetsTheRealPluginsValues) {
    ASSERT_TRUE(host.started());
    EXPECT_EQ(valueOf(0), 0.5f) << "the plug-in's own start value";
    ASSERT_TRUE(ask(kSet, 1, 0.25f));
    ASSERT_TRUE(ask(kSet, 0, 0.3f));
    // Read in the reverse order of the sets: a get that ignored its index and returned the last
    // value set would give 0.3 here.
    EXPECT_EQ(valueOf(1), 0.25f);
    EXPECT_EQ(valueOf(0), 0.3f);
}

// Builds its own host because the flag goes in through the constructor's callback, which the
// fixture's host doesn't use. The suite needs its own name, since GoogleTest doesn't allow TEST
// and TEST_F in one suite.
TEST(ParameterChannelLocked, servesUnderThePluginLockWithIpcThreadSafety) {
    KestrunInstance host(KESTRUN_PATH, VST2_TESTPLUGIN_PATH, kOwnWordSize, {},
                         [](SharedPluginBlock& b) { b.set(block::kIpcThreadSafety, 1); });
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.switchOn(256)) << "the dispatcher service takes the same lock";
    ASSERT_TRUE(host.proxy().requestParameter(kSet, 2, 0.75f));
    // Clears what the set may have left, so that 0.75 below has to come from the get.
    host.block().set(block::kParameterValue, 0.0f);
    ASSERT_TRUE(host.proxy().requestParameter(kGet, 2));
    EXPECT_EQ(host.block().get(block::kParameterValue), 0.75f);
    EXPECT_EQ(host.block().get(block::kParameterRequestType), -1);
}

TEST_F(ParameterChannel, answersTheParameterTextsOfTheRealPlugin) {
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(ask(kSet, 1, 0.25f));
    struct Case {
        std::int32_t type;
        std::int32_t index;
        block::TextField field;
        const char* expected;
        const char* catches;
    };
    // The display rows rest on the plug-in's state: parameter 0 still has its start value 0.5 and
    // shows "1.00", while parameter 1 was set to 0.25 above and shows "25.00".
    const Case cases[] = {
        {kName, 0, block::kParameterName, "Gain", "the name comes from the plug-in"},
        {kName, 1, block::kParameterName, "Param1", "the index is passed on"},
        {kName, 4, block::kParameterName, "Param4", "the last parameter is not refused"},
        {kLabel, 0, block::kParameterLabel, "x", "the label goes to its own area"},
        {kLabel, 1, block::kParameterLabel, "%", "the label of another parameter"},
        {kDisplay, 0, block::kParameterDisplay, "1.00", "the display of the start value"},
        {kDisplay, 1, block::kParameterDisplay, "25.00", "the display follows the value set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        block().setText(c.field, "stale");
        ASSERT_TRUE(ask(c.type, c.index));
        EXPECT_EQ(block().text(c.field), c.expected);
    }
}

TEST_F(ParameterChannel, refusesAParameterIndexThePluginDoesNotHave) {
    ASSERT_TRUE(host.started());
    // Just below the first index, just past the last one (4), and far outside. A refused request
    // still counts as answered, so ask() succeeds.
    for (const std::int32_t index : {-1, 5, 1'000'000}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(ask(kGet, index, 0.75f));
        EXPECT_EQ(block().get(block::kParameterValue), 0.75f) << "the value field as the proxy left it";
        block().setText(block::kParameterName, "stale");
        ASSERT_TRUE(ask(kName, index));
        EXPECT_EQ(block().text(block::kParameterName), "stale");
    }
    EXPECT_TRUE(host.isRunning());
}

TEST_F(ParameterChannel, answersAnIndexedProgramNameWithItsYesOrNo) {
    ASSERT_TRUE(host.started());
    block().set(block::kIndexedNameResult, 0);
    ASSERT_TRUE(ask(kIndexedName, 1));
    EXPECT_EQ(block().text(block::kProgramNameIndexed), "Program 2");
    EXPECT_EQ(block().get(block::kIndexedNameResult), 1);

    // The result field still holds 1 from the request before, so the 0 below shows that a refusal
    // writes its own answer.
    block().setText(block::kProgramNameIndexed, "kept");
    ASSERT_TRUE(ask(kIndexedName, 7));
    EXPECT_EQ(block().get(block::kIndexedNameResult), 0) << "a program the plug-in does not have";
    EXPECT_EQ(block().text(block::kProgramNameIndexed), "kept") << "the area is not cleared first";
}

TEST_F(ParameterChannel, answersTheCurrentProgram) {
    ASSERT_TRUE(host.started());
    // The program is changed by a dispatcher request and read back by a parameter request, so both
    // must reach the same plug-in instance.
    ASSERT_TRUE(host.proxy().request(effSetProgram, 0, 2).isAnswered);
    block().set(block::kParameterRequestAnswer, -1);
    ASSERT_TRUE(ask(kProgram, 0));
    EXPECT_EQ(block().get(block::kParameterRequestAnswer), 2);
}

TEST_F(ParameterChannel, servesCanDoAndTheStartOfProcessing) {
    ASSERT_TRUE(host.started());
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    for (const Case& c : {Case{"receiveVstEvents", 1}, Case{"offline", -1}, Case{"sendVstEvents", 0}}) {
        SCOPED_TRACE(c.text);
        block().setText(block::kEffCanDoText, c.text);
        // 99 is none of the three expected answers (1, -1, 0), so a result that was never written
        // shows up.
        block().set(block::kDispatcherResult, 99);
        ASSERT_TRUE(ask(51, 0));
        EXPECT_EQ(block().get(block::kDispatcherResult), c.expected);
    }

    ASSERT_TRUE(host.proxy().request(effOpen).isAnswered);
    block().set(block::kMaxBlockSize, 256);
    // Neither starting the child nor effOpen may have made the buffer already, or the check after
    // type 71 would prove nothing.
    ASSERT_FALSE(host.bufferExists(host.bufferName("ABIF", 0)));
    ASSERT_TRUE(ask(71, 0));
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABIF", 0))) << "the start maps the audio buffers";
    EXPECT_TRUE(host.bufferExists(host.bufferName("ABOF", 0)));
}

TEST_F(ParameterChannel, anUnknownTypeCallsNothingAndIsStillReset) {
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(ask(kSet, 1, 0.25f));
    // The neighbours of the types in use: 7 follows kProgram, and 50, 52, 70 and 72 surround 51
    // and 71.
    for (const std::int32_t type : {7, 50, 52, 70, 72, -5}) {
        SCOPED_TRACE(type);
        block().set(block::kParameterValue, 0.9f);
        block().setText(block::kParameterName, "stale");
        block().set(block::kDispatcherResult, 99);
        ASSERT_TRUE(ask(type, 1, 0.9f));
        EXPECT_EQ(block().get(block::kParameterValue), 0.9f);
        EXPECT_EQ(block().text(block::kParameterName), "stale");
        EXPECT_EQ(block().get(block::kDispatcherResult), 99);
    }
    // Each request above named parameter 1 with 0.9, so one mistaken for a set would have replaced
    // 0.25.
    EXPECT_EQ(valueOf(1), 0.25f) << "no request set the parameter";
}
