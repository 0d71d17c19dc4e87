#include "BlockPattern.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

using namespace bridge;

namespace {

struct HeapBlock {
    std::vector<std::byte> bytes = std::vector<std::byte>(block::kSize);
    SharedPluginBlock view{bytes.data()};
};

std::string uniqueName(const char* test) { return std::string("blk") + std::to_string(getpid()) + test; }

} // namespace

TEST(SharedPluginBlock, cutsATextToItsFieldAndKeepsTheZero) {
    HeapBlock b;
    std::memset(b.bytes.data() + block::kVersionText.offset + 96, 0x41, 8);   // the next field
    EXPECT_FALSE(b.view.setText(block::kVersionText, std::string(200, 'x')));
    EXPECT_EQ(b.view.text(block::kVersionText), std::string(95, 'x'));
    EXPECT_EQ(b.bytes[block::kVersionText.offset + 95], std::byte{0});
    EXPECT_EQ(b.bytes[block::kVersionText.offset + 96], std::byte{0x41});
    EXPECT_TRUE(b.view.setText(block::kVersionText, "short"));
    EXPECT_EQ(b.view.text(block::kVersionText), "short");
}

TEST(SharedPluginBlock, readsAFieldWithoutZeroOnlyUpToItsEnd) {
    HeapBlock b;
    std::memset(b.bytes.data(), 'n', block::kName.size + 4);
    EXPECT_EQ(b.view.text(block::kName).size(), block::kName.size - 1);
}

TEST(SharedPluginBlock, refusesArrayIndicesOutsideTheArray) {
    HeapBlock b;
    b.view.setElement(block::kHostCanDo, 24, 99);   // one past the table: must not reach the process code
    EXPECT_EQ(b.view.get(block::kProcessCode), 0);
    EXPECT_EQ(b.view.element(block::kHostCanDo, 24), 0);
    b.view.setElement(block::kHostCanDo, 23, -1);
    EXPECT_EQ(b.view.element(block::kHostCanDo, 23), -1);
}

TEST(SharedPluginBlock, writesLittleEndianAtTheFieldsOffset) {
    HeapBlock b;
    b.view.set(block::kHostVendorVersion, 0x11223344);
    const unsigned char expected[] = {0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(b.bytes.data() + 2560, expected, 4), 0);
    b.view.set(block::kProcessCode, std::int16_t{65});
    EXPECT_EQ(b.bytes[16228], std::byte{65});
}

TEST(SharedPluginBlock, appendsAtMost511AutomationEntries) {
    HeapBlock b;
    b.view.markQueuesEmpty();
    for (int i = 0; i < 511; ++i) ASSERT_TRUE(b.view.appendAutomation(0, i, 0.5f));
    b.view.set(block::kAutomationPending, 0);
    EXPECT_FALSE(b.view.appendAutomation(43, 1, 1.0f));
    EXPECT_EQ(b.view.get(block::kAutomationCount), 511);
    EXPECT_EQ(b.view.get(block::kAutomationPending), 0) << "a refused entry must not mark the queue";
    EXPECT_EQ(b.view.element(block::kAutomationType, 511), block::kEmptyEntry);
}

TEST(SharedPluginBlock, refusesAnAppendWhenTheCountIsCorrupt) {
    HeapBlock b;
    b.view.set(block::kAutomationCount, -5);
    EXPECT_FALSE(b.view.appendAutomation(0, 1, 1.0f));
    b.view.set(block::kAutomationCount, 100000);
    EXPECT_FALSE(b.view.appendAutomation(0, 1, 1.0f));
}

// The block is a wire format: a block written by one word size reads the same in the other.
class SharedPluginBlockAcrossWordSizes : public ::testing::TestWithParam<const char*> {};

TEST_P(SharedPluginBlockAcrossWordSizes, readsWhatTheOtherSideWrote) {
    const std::string peer = GetParam();
    if (peer.empty()) GTEST_SKIP() << "no peer build configured";
    ASSERT_TRUE(std::filesystem::exists(peer)) << "build the peer tree first: " << peer;
    const std::string name = uniqueName("w");
    NamedSemaphore ready, done;
    ASSERT_TRUE(ready.create(name + "R", true));
    ASSERT_TRUE(done.create(name + "D", true));
    platform::testing::ChildProcess child(peer, {"write", name});
    ASSERT_TRUE(child.started());
    ASSERT_EQ(ready.wait(10000), NamedSemaphore::kTaken);
    RkSharedMemory memory;
    ASSERT_TRUE(memory.open(name, block::kSize));
    EXPECT_EQ(test::checkPattern(SharedPluginBlock(memory.data())), "");
    done.release();
    EXPECT_EQ(child.wait(std::chrono::seconds{10}), 0);
}

TEST_P(SharedPluginBlockAcrossWordSizes, writesWhatTheOtherSideReads) {
    const std::string peer = GetParam();
    if (peer.empty()) GTEST_SKIP() << "no peer build configured";
    ASSERT_TRUE(std::filesystem::exists(peer)) << "build the peer tree first: " << peer;
    const std::string name = uniqueName("r");
    RkSharedMemory memory;
    ASSERT_TRUE(memory.create(name, block::kSize));
    SharedPluginBlock view(memory.data());
    test::writePattern(view);
    platform::testing::ChildProcess child(peer, {"check", name});
    EXPECT_EQ(child.wait(std::chrono::seconds{10}), 0) << child.output();
}

INSTANTIATE_TEST_SUITE_P(Peers, SharedPluginBlockAcrossWordSizes,
                         ::testing::Values(PEER_BLOCKPEER_PATH, OWN_BLOCKPEER_PATH),
                         [](const auto& param) { return param.index == 0 ? "otherWordSize" : "sameWordSize"; });
