/*
 * Checks how block and semaphore names are put together from numbers and addresses.
 */
#include "bridge/ipc/BridgeNames.h"

#include <gtest/gtest.h>

#include <cstdint>

// The address is padded to the full pointer width: 16 digits follow 4321 in a 64-bit build and 8
// in a 32-bit one.
TEST(BridgeNames, writesTheProxyAddressInUpperCaseHexOfThePointerWidth) {
    const void* address = reinterpret_cast<const void*>(std::uintptr_t{0xabc0});
    if (sizeof(void*) == 8)
        EXPECT_EQ(bridge::blockName(4321, address), "4321000000000000ABC0");
    else
        EXPECT_EQ(bridge::blockName(4321, address), "43210000ABC0");
}

TEST(BridgeNames, givesTwoProxiesOfOneProcessDifferentBlocks) {
    int first = 0, second = 0;
    EXPECT_NE(bridge::blockName(77, &first), bridge::blockName(77, &second));
}

TEST(BridgeNames, namesTheSemaphoresAfterTheBlock) {
    EXPECT_EQ(bridge::semaphoreName(0, "12AB"), "sem012AB");
    // Number and block name join without a separator: 16 and 12AB give 1612AB.
    EXPECT_EQ(bridge::semaphoreName(16, "12AB"), "sem1612AB");
}
