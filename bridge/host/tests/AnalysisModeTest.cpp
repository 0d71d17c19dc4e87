/*
 * Runs the host program in its analysis mode as a child process and checks the answer it leaves in
 * shared memory. The test plays the asking tool: it creates the block and the semaphore, writes
 * the plug-in's path, starts the host and reads the answer only after the semaphore was released.
 */
#include "bridge/ipc/AnalysisBlockLayout.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "platform/testing/ChildProcess.h"
#include "platform/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

// The analysis block's names are fixed machine-wide: these tests hold the "analysis-block" resource lock.

using namespace bridge;
using platform::testing::ChildProcess;
using namespace std::chrono_literals;

namespace {

constexpr int kOwnWordSize = sizeof(void*) == 8 ? 64 : 32;

/** The set-up tool's side of one analysis: the block with the path and -1 answers, the taken semaphore. */
class ToolSide {
public:
    explicit ToolSide(const std::string& pluginPath) {
        // The semaphore is created taken, so waitForAnswer() can succeed only after the host has
        // released it.
        if (!memory.create(analysis::blockNameFor(kOwnWordSize), analysis::kSize) ||
            !done.create(analysis::doneSemaphoreName(), true)) {
            ADD_FAILURE() << "the analysis block or its semaphore is in use";
            return;
        }
        // At most size - 1 bytes are copied, which leaves the field's last byte untouched behind
        // an overlong path.
        std::memcpy(memory.data() + analysis::kPluginPath.offset, pluginPath.data(),
                    std::min<std::size_t>(pluginPath.size(), analysis::kPluginPath.size - 1));
        write(analysis::kUniqueId, -1);
        write(analysis::kFlags, -1);
    }

    bool waitForAnswer() {
        return done.wait(static_cast<std::uint32_t>(
                   std::chrono::milliseconds{analysis::kToolWait}.count())) == NamedSemaphore::kTaken;
    }
    std::uint8_t result() const { return static_cast<std::uint8_t>(memory.data()[analysis::kResult.offset]); }
    std::int32_t read(block::Int32Field field) const {
        std::int32_t value;
        // Copying the bytes avoids any demand on the field's alignment in the mapping.
        std::memcpy(&value, memory.data() + field.offset, sizeof value);
        return value;
    }

private:
    void write(block::Int32Field field, std::int32_t value) {
        std::memcpy(memory.data() + field.offset, &value, sizeof value);
    }

    RkSharedMemory memory;
    NamedSemaphore done;
};

} // namespace

TEST(Analysis, answersWhetherAPluginIsOneToBridge) {
    struct Case {
        std::string path;
        std::map<std::string, std::string> environment;
        std::uint8_t result;
        std::int32_t uniqueId, flags;
        const char* catches;
    };
    // Every refusal expects the same answer, result 0 with both fields still at the tool's -1, so
    // an ID or flags left behind for a refused plug-in would show.
    const Case cases[] = {
        {VST2_TESTPLUGIN_PATH, {}, 1, fourCharId('T', 's', 'T', '1'), 0x31, "an effect: its ID and flags"},
        {VST2_TESTPLUGIN_PATH, {{"TESTPLUGIN_CATEGORY", "10"}}, 0, -1, -1, "a shell is not bridged"},
        {VST2_TESTPLUGIN_PATH, {{"TESTPLUGIN_UNIQUEID", "0"}}, 0, -1, -1, "no unique ID"},
        {VST2_TESTPLUGIN_PATH, {{"TESTPLUGIN_REFUSE", "1"}}, 0, -1, -1, "the entry gives no effect"},
        {"/nonexistent/Missing.so", {}, 0, -1, -1, "nothing to load"},
        {BOOTSTRAP_FIXTURE_PATH, {}, 0, -1, -1, "a bridging loader is never started (its entry aborts)"},
        {MAINENTRY_FIXTURE_PATH, {}, 1, fourCharId('M', 'n', 'E', 'n'), 0x10, "only the older entry name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The tool's side must stand before the host starts, since a host without a block ends
        // unanswered. It is also destroyed after the host, which frees the fixed names for the
        // next case.
        ToolSide tool(c.path);
        ChildProcess host(KESTRUN_PATH, {"ANALYZE"}, c.environment);
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(tool.waitForAnswer()) << "the answer's semaphore was never released";
        EXPECT_EQ(tool.result(), c.result);
        EXPECT_EQ(tool.read(analysis::kUniqueId), c.uniqueId);
        EXPECT_EQ(tool.read(analysis::kFlags), c.flags);
        EXPECT_EQ(host.wait(10s), 0);
    }
}

TEST(Analysis, endsSilentlyWhenThereIsNoBlock) {
    // The exit code is 0 with and without a block, so the error output is captured to check the
    // silence itself.
    ChildProcess host(KESTRUN_PATH, {"ANALYZE"}, {}, ChildProcess::ErrorOutput::captured);
    EXPECT_EQ(host.wait(10s), 0);
    EXPECT_EQ(host.errorOutput(), "");
}
