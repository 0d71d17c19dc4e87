/*
 * Checks the local socket server and client by sending messages of a known pattern through real
 * sockets in the runtime folder, from this process, from a thread or from a forked child. A
 * message is sent by a short-lived client that connects, writes and closes; it waits in the
 * server's queue, so a test can send first and receive afterwards in the same thread. Sockets made
 * by hand at the server's path stand in for foreign and crashed servers. The remaining tests cover
 * time-outs, stopping, names that do not fit and peers of another user.
 */
#include "platform/ipc/LocalSocket.h"

#include "platform/ipc/RuntimeFolder.h"
#include "platform/ipc/tests/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace platform {
namespace {

using namespace std::chrono_literals;
using test::elapsedSince;
using test::uniqueName;

constexpr std::size_t kMessageSize = 2056;
// Above kMessageSize, so that the limit plays no part in tests that are not about it.
constexpr std::size_t kMaxSize = 4096;

// The values run 1, 14, 27 and so on, modulo 256: index 20 gives 261, stored as 5. As 13 is odd,
// they repeat only after 256 bytes, so a shifted, cut or zeroed message compares unequal.
std::vector<std::byte> patternOf(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>(i * 13 + 1);
    return bytes;
}

/** Sends one message to the server of that name; 0 or the errno value of the failing step. */
int sendTo(const std::string& name, const std::vector<std::byte>& bytes) {
    int error = 0;
    auto client = LocalSocketClient::connect(name, error);
    if (!client) return error;
    return client->send(bytes.data(), bytes.size(), error) ? 0 : error;
}

// The address starts zeroed and at most its size less one is copied, so the path stays terminated;
// a longer path would be cut without an error.
sockaddr_un addressOf(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = runtimeFolder().value_or("") + "/pipe." + name;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

/** A listening socket at the server's path made without this module; -1 on failure. */
int listenWithoutOwnerMark(const std::string& name) {
    const sockaddr_un address = addressOf(name);
    // SOCK_SEQPACKET keeps message boundaries, and a client's socket must have the same type to
    // connect.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0)
        return fd;
    ::close(fd);
    return -1;
}

/** A socket file at the server's path that nobody accepts on, as a crashed server leaves it. */
bool leaveStaleSocketFile(const std::string& name) {
    // Closing a bound Unix socket does not remove its file. The path stays, and a connect to it is
    // refused with ECONNREFUSED. Afterwards fd is only compared as a number, to tell whether the
    // setup worked.
    const int fd = listenWithoutOwnerMark(name);
    ::close(fd);
    return fd >= 0;
}

TEST(LocalSocket, carriesOneMessageFromAnotherProcessWhole) {
    const std::string name = uniqueName();
    int error = 0;
    auto server = LocalSocketServer::create(name, error);
    ASSERT_TRUE(server) << error;
    // The child returns the errno value of its failing step as its exit status, so 0 below means
    // that both connect and send succeeded.
    const pid_t child = test::runInChild([&name] { return sendTo(name, patternOf(kMessageSize)); });

    const auto message = server->receiveOne(10s, kMaxSize);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->bytes, patternOf(kMessageSize));
    EXPECT_EQ(test::exitStatusOf(child), 0);
}

TEST(LocalSocket, takesAMessageOfExactlyMaxSizeAndRefusesALongerOneUncut) {
    const std::string name = uniqueName();
    int error = 0;
    auto server = LocalSocketServer::create(name, error);
    ASSERT_TRUE(server) << error;

    // Sending 2057 bytes succeeds, because the limit of 2056 is the receiver's: the refusal shows
    // only in receiveOne.
    ASSERT_EQ(sendTo(name, patternOf(kMessageSize + 1)), 0);
    EXPECT_FALSE(server->receiveOne(10s, kMessageSize));

    ASSERT_EQ(sendTo(name, patternOf(kMessageSize)), 0);
    const auto message = server->receiveOne(10s, kMessageSize);
    ASSERT_TRUE(message) << "a refusal must leave the server able to take the next client";
    EXPECT_EQ(message->bytes, patternOf(kMessageSize));
}

TEST(LocalSocket, aClientThatLeavesWithoutAMessageIsNotOne) {
    const std::string name = uniqueName();
    int error = 0;
    auto server = LocalSocketServer::create(name, error);
    ASSERT_TRUE(server) << error;
    // The client is a temporary, gone at the end of this statement, so its connection is queued
    // ahead of the one that carries a message.
    ASSERT_TRUE(LocalSocketClient::connect(name, error)) << error; // connects and closes at once
    ASSERT_EQ(sendTo(name, patternOf(16)), 0);

    // One call must pass over the empty connection and return the next client's message.
    const auto message = server->receiveOne(10s, kMaxSize);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->bytes, patternOf(16));
}

TEST(LocalSocket, onlyTheFirstServerOfANameIsCreated) {
    const std::string name = uniqueName();
    int error = 0;
    auto first = LocalSocketServer::create(name, error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(LocalSocketServer::create(name, error));
    EXPECT_EQ(error, EADDRINUSE);

    ASSERT_EQ(sendTo(name, patternOf(8)), 0) << "the refused second server must not take the name";
    EXPECT_TRUE(first->receiveOne(10s, kMaxSize));
}

TEST(LocalSocket, aServerOfAnotherProgramStillHoldsItsName) {
    const std::string name = uniqueName();
    // Listens without an owner mark, so only the socket itself can show that the name is in use.
    const int foreign = listenWithoutOwnerMark(name);
    ASSERT_GE(foreign, 0);
    int error = 0;
    EXPECT_FALSE(LocalSocketServer::create(name, error)) << "a socket someone accepts on is not stale";
    EXPECT_EQ(error, EADDRINUSE);
    ::close(foreign);
    ::unlink(addressOf(name).sun_path);
}

TEST(LocalSocket, replacesAStaleSocketFile) {
    const std::string name = uniqueName();
    ASSERT_TRUE(leaveStaleSocketFile(name));
    int error = 0;
    auto server = LocalSocketServer::create(name, error);
    ASSERT_TRUE(server) << error;
    ASSERT_EQ(sendTo(name, patternOf(kMessageSize)), 0);
    const auto message = server->receiveOne(10s, kMaxSize);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->bytes.size(), kMessageSize);
}

TEST(LocalSocket, connectingToNobodyFailsAtOnce) {
    struct Case {
        const char* what;
        bool leavesFile;
        int expected;
    };
    const Case cases[] = {
        {"no socket file", false, ENOENT},
        {"a socket file nobody accepts on", true, ECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index, 0 or 1, becomes the suffix, so the file left by one case cannot affect
        // the other.
        const std::string name = uniqueName(std::to_string(&c - cases));
        if (c.leavesFile) {
            ASSERT_TRUE(leaveStaleSocketFile(name));
        }
        int error = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(LocalSocketClient::connect(name, error));
        EXPECT_EQ(error, c.expected);
        EXPECT_LT(elapsedSince(start), 1s);
        ::unlink(addressOf(name).sun_path);
    }
}

TEST(LocalSocket, closingTheServerRemovesItsSocketFile) {
    const std::string name = uniqueName();
    int error = 0;
    auto server = LocalSocketServer::create(name, error);
    ASSERT_TRUE(server) << error;
    // Destroying the server must remove the path: a file left behind would give ECONNREFUSED below
    // instead of ENOENT.
    server.reset();
    EXPECT_FALSE(LocalSocketClient::connect(name, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(LocalSocketServer::create(name, error)) << "the name is free again";
}

TEST(LocalSocket, receiveTimesOut) {
    int error = 0;
    auto server = LocalSocketServer::create(uniqueName(), error);
    ASSERT_TRUE(server) << error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server->receiveOne(100ms, kMaxSize));
    EXPECT_GE(elapsedSince(start), 100ms);
    // At least the full time-out, and at most a second more for a slow machine.
    EXPECT_LT(elapsedSince(start), 1100ms);
}

TEST(LocalSocket, stopWakesABlockedReceiveAndLaterOnesReturnAtOnce) {
    int error = 0;
    auto server = LocalSocketServer::create(uniqueName(), error);
    ASSERT_TRUE(server) << error;
    std::promise<pid_t> receiverThread;
    auto receiver = std::async(std::launch::async, [&] {
        receiverThread.set_value(::gettid());
        return server->receiveOne(20s, kMaxSize);
    });
    // Without this wait, stop() could come before receiveOne, and the test would no longer cover
    // waking a blocked call.
    ASSERT_TRUE(test::waitUntilAsleep(receiverThread.get_future().get()));
    const auto start = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_FALSE(receiver.get());
    // Well under the receiver's 20 seconds, so it was the stop that ended the wait and not the
    // time-out.
    EXPECT_LT(elapsedSince(start), 10s);

    const auto later = std::chrono::steady_clock::now();
    // With no time limit, this call returns only because the server remembers the stop.
    EXPECT_FALSE(server->receiveOne(std::nullopt, kMaxSize));
    EXPECT_LT(elapsedSince(later), 1s);
}

// A client's connect and write succeed as soon as its message is queued: a server that stops must still
// take what was queued, or the client's message is lost although its write succeeded.
TEST(LocalSocket, aStoppedServerStillTakesTheQueuedMessagesAndTurnsNewClientsAway) {
    const std::string name = uniqueName();
    int error = 0;
    auto server = LocalSocketServer::create(name, error);
    ASSERT_TRUE(server) << error;
    ASSERT_EQ(sendTo(name, patternOf(kMessageSize)), 0);
    ASSERT_EQ(sendTo(name, patternOf(8)), 0);
    // Connected before the stop, so it sits in the queue behind the two written messages.
    auto silent = LocalSocketClient::connect(name, error); // connected, not yet written
    ASSERT_TRUE(silent) << error;

    server->stop();
    // ENOENT shows that the socket file is already gone after stop(), while the connections queued
    // earlier can still be read below.
    EXPECT_EQ(sendTo(name, patternOf(8)), ENOENT) << "a client after the stop is turned away at once";
    const auto first = server->receiveQueued(kMaxSize);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, patternOf(kMessageSize));
    const auto second = server->receiveQueued(kMaxSize);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->bytes, patternOf(8));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server->receiveQueued(kMaxSize)) << "nothing else was written";
    EXPECT_LT(elapsedSince(start), 1s) << "and it does not wait for the silent client";
    const auto late = patternOf(8);
    // The last receiveQueued dropped this connection, so the write fails instead of appearing to
    // succeed.
    EXPECT_FALSE(silent->send(late.data(), late.size(), error)) << "a client passed over is told so";
}

TEST(LocalSocket, refusesNamesThatDoNotFit) {
    struct Case {
        std::string name;
        int expected;
    };
    // The first two break the rules for names. 150 characters are a valid name, but "pipe." and
    // the name alone make 155 bytes, more than the 108 that sun_path holds on Linux, hence the
    // different error.
    const Case cases[] = {
        {"a/b", EINVAL}, {std::string(201, 'a'), EINVAL}, {std::string(150, 'a'), ENAMETOOLONG}};
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_FALSE(LocalSocketServer::create(c.name, error));
        EXPECT_EQ(error, c.expected);
        error = 0;
        EXPECT_FALSE(LocalSocketClient::connect(c.name, error));
        EXPECT_EQ(error, c.expected);
    }
}

// Root may connect as someone else: its file rights reach the socket, the peer seen is the other user.
TEST(LocalSocket, refusesAPeerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const std::string name = uniqueName();
    int error = 0;
    auto server = LocalSocketServer::create(name, error);
    ASSERT_TRUE(server) << error;
    const sockaddr_un address = addressOf(name);
    const pid_t child = test::runInChild([&address] {
        constexpr uid_t kNobody = 65534;
        // Changes only the effective user; -1 leaves the real and saved ids alone. The file system
        // id follows the effective one, so it is set back to 0 afterwards to let the child reach
        // the socket's path.
        if (::setresuid(static_cast<uid_t>(-1), kNobody, static_cast<uid_t>(-1)) != 0) return 3;
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE, so the child
        // can report 2. Status 1 means that the connect failed, 3 that the user could not be
        // changed.
        return ::send(fd, "intruder", 8, MSG_NOSIGNAL) == 8 ? 0 : 2;
    });
    const int status = test::exitStatusOf(child);
    if (status == 3) GTEST_SKIP() << "this system does not let root change its user";
    // The foreign client did connect and write, so the empty result below comes from the server's
    // refusal and not from a missing message.
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(server->receiveOne(10s, kMaxSize));

    ASSERT_EQ(sendTo(name, patternOf(8)), 0);
    EXPECT_TRUE(server->receiveOne(10s, kMaxSize)) << "this user's own clients are still served";
}

} // namespace
} // namespace platform
