/*
 * Checks the byte layout of the request that asks an existing host to load a plug-in, and that
 * parsing refuses malformed ones. Requests are built, sometimes damaged, and parsed again.
 */
#include "bridge/ipc/ExistingHostRequest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace bridge;

TEST(ExistingHostRequest, carriesPathNameAndGroupAtTheirOffsets) {
    const auto bytes = request::build("/p/Foo.so", "1234ABCDEF01", 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "/p/Foo.so");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 1024), "1234ABCDEF01");
    // The group takes the four bytes from 2052 to 2055, lowest byte first, which ends the request
    // at 2056 bytes.
    EXPECT_EQ(bytes[2052], 7);
    const auto parsed = request::parse(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->pluginPath, "/p/Foo.so");
    EXPECT_EQ(parsed->blockName, "1234ABCDEF01");
    EXPECT_EQ(parsed->group, 7);
}

TEST(ExistingHostRequest, cutsALongPathTo512Characters) {
    const auto bytes = request::build(std::string(700, 'p'), "1234ABCDEF01", 0);
    EXPECT_EQ(request::parse(bytes.data(), bytes.size())->pluginPath.size(), 512u);
}

// One way to damage a valid request: spoil changes its bytes, and size is the length that parse is
// told.
struct BadRequest {
    const char* catches;
    void (*spoil)(request::Bytes&);
    std::size_t size;
};

TEST(ExistingHostRequest, refusesWhatNoProxySends) {
    // Setting byte 2055 to 0x80 sets the group's sign bit. The 1028 sevens fill bytes 1024 to
    // 2051, everything up to the group, so no terminator is left.
    const BadRequest cases[] = {
        {"a short request", [](request::Bytes&) {}, 2055},
        {"a group above the shells' groups", [](request::Bytes& b) { b[2052] = 69; }, 2056},
        {"a negative group", [](request::Bytes& b) { b[2055] = 0x80; }, 2056},
        {"a block name with a path in it", [](request::Bytes& b) { std::memcpy(b.data() + 1024, "12/../x", 8); }, 2056},
        {"a block name in lower case", [](request::Bytes& b) { std::memcpy(b.data() + 1024, "1234abcdef01", 13); }, 2056},
        {"an empty block name", [](request::Bytes& b) { b[1024] = 0; }, 2056},
        {"a block name without terminator", [](request::Bytes& b) { std::memset(b.data() + 1024, '7', 1028); }, 2056},
    };
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(c.catches);
        // Built anew for each case, so the refusal can only come from that case's own damage.
        auto bytes = request::build("/p/Foo.so", "1234ABCDEF01", 3);
        c.spoil(bytes);
        EXPECT_FALSE(request::parse(bytes.data(), c.size).has_value());
    }
}

TEST(ExistingHostRequest, namesThePipeAfterThePluginsWordSize) {
    // The word size shows as 306 or 308, followed directly by the group and the last number: 308,
    // 12 and 99 give 3081299.
    EXPECT_EQ(request::pipeName(32, 0, 4242), "RSAME30604242");
    EXPECT_EQ(request::pipeName(64, 12, 99), "RSAME3081299");
}
