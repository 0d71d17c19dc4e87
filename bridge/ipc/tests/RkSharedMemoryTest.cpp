#include "bridge/ipc/RkSharedMemory.h"
#include "platform/system/MessageBox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

using bridge::RkSharedMemory;

namespace {
std::string uniqueName(const char* test) { return "rks" + std::to_string(getpid()) + test; }
} // namespace

TEST(RkSharedMemory, createsZeroFilledAndTheOpenerSeesTheCreatorsBytes) {
    RkSharedMemory creator, opener;
    ASSERT_TRUE(creator.create(uniqueName("a"), 4096));
    EXPECT_TRUE(std::all_of(creator.data(), creator.data() + 4096, [](std::byte b) { return b == std::byte{0}; }));
    creator.data()[4095] = std::byte{7};
    ASSERT_TRUE(opener.open(uniqueName("a"), 4096));
    EXPECT_EQ(opener.data()[4095], std::byte{7});
}

TEST(RkSharedMemory, refusesToCreateALiveNameWithItsBox) {
    platform::CapturedMessages boxes;
    RkSharedMemory first, second;
    ASSERT_TRUE(first.create(uniqueName("b"), 64));
    EXPECT_FALSE(second.create(uniqueName("b"), 64));
    EXPECT_EQ(second.data(), nullptr);
    ASSERT_EQ(boxes.messages().size(), 1u);
    EXPECT_EQ(boxes.messages()[0].caption, "RkSharedMemory");
    EXPECT_EQ(boxes.messages()[0].text, "This buffer already exists (" + uniqueName("b") + ") - please report this");
}

TEST(RkSharedMemory, failsSilentlyToOpenAMissingOrSmallerMapping) {
    platform::CapturedMessages boxes;
    RkSharedMemory small, opener;
    EXPECT_FALSE(opener.open(uniqueName("missing"), 64));
    ASSERT_TRUE(small.create(uniqueName("c"), 64));
    EXPECT_FALSE(opener.open(uniqueName("c"), 19368)) << "a mapping is never read past its real size";
    EXPECT_TRUE(boxes.messages().empty());
}

TEST(RkSharedMemory, removesTheNameWhenTheCreatorCloses) {
    RkSharedMemory creator, opener, later;
    ASSERT_TRUE(creator.create(uniqueName("d"), 64));
    ASSERT_TRUE(opener.open(uniqueName("d"), 64));
    creator.data()[1] = std::byte{9};
    creator.close();
    EXPECT_EQ(opener.data()[1], std::byte{9}) << "an opener keeps its mapping";
    EXPECT_FALSE(later.open(uniqueName("d"), 64));
}
