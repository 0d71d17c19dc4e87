/*
 * Drives both ends of a pipe inside one process: a server end is created under a unique name, a
 * client end connects to that name and writes, and the server end hands back the bytes it read.
 * The server must exist before the client connects. The remaining cases cover a name already
 * served, a name nobody serves and a reader that is stopped while waiting.
 */
#include "bridge/ipc/RkPipe.h"
#include "bridge/ipc/tests/TestNames.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <thread>

using bridge::RkPipe;
using bridge::test::uniqueName;

namespace {
constexpr const char* kPipePrefix = "RSAME308";
} // namespace

TEST(RkPipe, carriesOneRequestFromTheProxyToTheHost) {
    RkPipe server, client;
    ASSERT_TRUE(server.createPipeToReadFrom(uniqueName(kPipePrefix, "a"), "R"));
    EXPECT_EQ(server.fullName(), "\\\\.\\pipe\\" + uniqueName(kPipePrefix, "a"));
    std::array<std::uint8_t, 2056> request{};
    request[0] = 'x';
    // Index 2055 is the last of 2056 bytes, so finding 68 there on arrival shows that the tail of
    // the request was carried too.
    request[2055] = 68;
    ASSERT_TRUE(client.connectToWrite(uniqueName(kPipePrefix, "a")));
    ASSERT_TRUE(client.write(request.data(), request.size()));
    const auto received = server.readRequest(std::chrono::seconds{5}, 2056);
    ASSERT_TRUE(received.has_value());
    ASSERT_EQ(received->size(), 2056u);
    EXPECT_EQ((*received)[2055], std::byte{68});
}

TEST(RkPipe, servesOnlyTheFirstInstanceOfAName) {
    RkPipe first, second;
    ASSERT_TRUE(first.createPipeToReadFrom(uniqueName(kPipePrefix, "b"), "R"));
    EXPECT_FALSE(second.createPipeToReadFrom(uniqueName(kPipePrefix, "b"), "R"));
}

TEST(RkPipe, failsAtOnceWhenNobodyServesTheName) {
    testing::internal::CaptureStdout();
    RkPipe client;
    EXPECT_FALSE(client.connectToWrite(uniqueName(kPipePrefix, "nobody")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open pipe, error 2\n");
    EXPECT_FALSE(client.write("x", 1));
}

TEST(RkPipe, stopWakesAWaitingReader) {
    RkPipe server;
    ASSERT_TRUE(server.createPipeToReadFrom(uniqueName(kPipePrefix, "c"), "R"));
    // readRequest blocks the test's own thread, so stop has to come from a second one. That thread
    // uses server by reference and must be joined before server is destroyed.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        server.stop();
    });
    EXPECT_FALSE(server.readRequest(std::chrono::seconds{10}, 2056).has_value());
    stopper.join();
}
