#include "platform/system/MessageBox.h"

#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

std::string shownOnStderr(const std::string& text, const std::string& caption) {
    testing::internal::CaptureStderr();
    showMessage(text, caption);
    return testing::internal::GetCapturedStderr();
}

TEST(MessageBox, showsOneLineOnStderrWithoutAHook) {
    EXPECT_EQ(shownOnStderr("Unable to locate proxy DLL", "Corvala"),
              "Corvala: Unable to locate proxy DLL\n");
    EXPECT_EQ(shownOnStderr("first \nsecond\r\nthird", "Cor\nvalar"), "Cor valar: first  second  third\n");
}

TEST(MessageBox, aCaptureReceivesCaptionAndTextInsteadOfShowingThem) {
    testing::internal::CaptureStderr();
    std::vector<CapturedMessages::Message> messages;
    {
        const CapturedMessages captured;
        showMessage("Unable to locate proxy DLL", "Corvala");
        showMessage("", "");
        messages = captured.messages();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "Corvala");
    EXPECT_EQ(messages[0].text, "Unable to locate proxy DLL");
    EXPECT_EQ(messages[1].caption, "");
    EXPECT_EQ(messages[1].text, "");

    EXPECT_EQ(shownOnStderr("after", "Capture"), "Capture: after\n") << "the default did not come back";
}

TEST(MessageBox, anInnerCaptureGivesTheOuterOneBackWhenItEnds) {
    const CapturedMessages outer;
    {
        const CapturedMessages inner;
        showMessage("inner", "1");
        EXPECT_EQ(inner.messages().size(), 1u);
    }
    showMessage("outer", "2");
    const std::vector<CapturedMessages::Message> messages = outer.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "outer");
}

TEST(MessageBox, anEmptyHookRestoresTheDefault) {
    std::vector<std::string> seen;
    setMessageHook(
        [&](const std::string& caption, const std::string& text) { seen.push_back(caption + "|" + text); });
    showMessage("text", "caption");
    setMessageHook({});
    EXPECT_EQ(shownOnStderr("text", "caption"), "caption: text\n");
    EXPECT_EQ(seen, std::vector<std::string>{"caption|text"});
}

TEST(MessageBox, capturesEveryMessageFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kMessagesEach = 200;
    const CapturedMessages captured;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessagesEach; ++i)
                showMessage(std::to_string(i), std::to_string(t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<CapturedMessages::Message> messages = captured.messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kMessagesEach));
    std::vector<int> nextOf(kThreads, 0);
    for (const CapturedMessages::Message& message : messages) {
        const int thread = std::stoi(message.caption);
        EXPECT_EQ(std::stoi(message.text), nextOf[static_cast<std::size_t>(thread)]++) << "lost or reordered";
    }
}

} // namespace
} // namespace platform
