/*
 * These tests cover plain messages and questions with buttons. With nothing installed, both become
 * one line on stderr; a hook, a CapturedMessages object or, for questions, a presenter can take
 * them over. A question also yields a button, which comes from a capture's script, from the
 * presenter or, failing these, from the default button. Hook and presenter are shared by the whole
 * process, so a test that installs one removes it again before it ends, while a capture ends with
 * its scope.
 */
#include "platform/system/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Text comes first and caption second, as in showMessage, although the line shows the caption
// first. GoogleTest allows one stderr capture at a time, so a caller must have ended its own
// before calling this.
std::string shownOnStderr(const std::string& text, const std::string& caption) {
    ::testing::internal::CaptureStderr();
    showMessage(text, caption);
    return ::testing::internal::GetCapturedStderr();
}

TEST(MessageBox, showsOneLineOnStderrWithoutAHook) {
    EXPECT_EQ(shownOnStderr("Unable to locate proxy DLL", "Corvala"),
              "Corvala: Unable to locate proxy DLL\n");
    // Each line break character becomes one space, which keeps the output on one line. "first
    // \nsecond" has a space of its own and so ends up with two, and "\r\n" gives two as well.
    EXPECT_EQ(shownOnStderr("first \nsecond\r\nthird", "Cor\nvalar"), "Cor valar: first  second  third\n");
}

TEST(MessageBox, aCaptureReceivesCaptionAndTextInsteadOfShowingThem) {
    ::testing::internal::CaptureStderr();
    // Lives outside the block so that the messages can be checked after the capture has ended.
    std::vector<CapturedMessages::Message> messages;
    {
        const CapturedMessages captured;
        showMessage("Unable to locate proxy DLL", "Corvala");
        showMessage("", "");
        messages = captured.messages();
    }
    // Reading the output also ends the stderr capture, which shownOnStderr below needs before it
    // can begin another.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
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
    // Exactly one message shows both that the inner capture did not pass its message on and that
    // the outer one works again.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "outer");
}

TEST(MessageBox, anEmptyHookRestoresTheDefault) {
    std::vector<std::string> seen;
    // The hook receives the caption first and the text second, the reverse of showMessage.
    setMessageHook(
        [&](const std::string& caption, const std::string& text) { seen.push_back(caption + "|" + text); });
    showMessage("text", "caption");
    // The hook refers to the local vector, so it has to be removed before the test returns.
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
            // The caption names the thread and the text counts within it, so the order per thread
            // can be checked afterwards.
            for (int i = 0; i < kMessagesEach; ++i)
                showMessage(std::to_string(i), std::to_string(t));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<CapturedMessages::Message> messages = captured.messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kMessagesEach));
    // Holds the next number expected from each thread. Threads may interleave freely, but each
    // one's own messages must stay in order: captions 0, 1, 0 with texts 0, 0, 1 pass, while
    // captions 0, 0 with texts 1, 0 fail.
    std::vector<int> nextOf(kThreads, 0);
    for (const CapturedMessages::Message& message : messages) {
        const int thread = std::stoi(message.caption);
        EXPECT_EQ(std::stoi(message.text), nextOf[static_cast<std::size_t>(thread)]++) << "lost or reordered";
    }
}

// Questions

Question question(MessageButtons buttons, MessageButton defaultButton, MessageIcon icon = MessageIcon::none) {
    // Text and caption are fixed, so the tests that check the stderr line or the record can
    // compare with constants; only the buttons, the default and the icon vary.
    Question asked;
    asked.text = "Save the preset?";
    asked.caption = "Kel-N";
    asked.buttons = buttons;
    asked.defaultButton = defaultButton;
    asked.icon = icon;
    return asked;
}

TEST(Question, buttonSetsStandLeftToRight) {
    using enum MessageButton;
    // The order matters beyond the display: the first button of a set becomes the default when the
    // requested one is not in the set.
    EXPECT_EQ(buttonsOf(MessageButtons::ok), std::vector<MessageButton>({ok}));
    EXPECT_EQ(buttonsOf(MessageButtons::okCancel), std::vector<MessageButton>({ok, cancel}));
    EXPECT_EQ(buttonsOf(MessageButtons::yesNo), std::vector<MessageButton>({yes, no}));
    EXPECT_EQ(buttonsOf(MessageButtons::yesNoCancel), std::vector<MessageButton>({yes, no, cancel}));
    EXPECT_EQ(buttonsOf(MessageButtons::retryCancel), std::vector<MessageButton>({retry, cancel}));
    EXPECT_EQ(buttonsOf(MessageButtons::abortRetryIgnore),
              std::vector<MessageButton>({abort, retry, ignore}));
}

TEST(Question, scriptedAnswersGoToQuestionsOnlyThenTheDefaultButtonAnswers) {
    CapturedMessages captured;
    // Scripted answers are used in the order they were added: the first question gets no, the
    // second gets the empty answer, and the third finds the script used up.
    captured.answerNext(MessageButton::no);
    captured.answerNext(std::nullopt);
    showMessage("plain", "Kel-N"); // takes no scripted answer
    EXPECT_EQ(askQuestion(question(MessageButtons::yesNo, MessageButton::yes, MessageIcon::question)),
              MessageButton::no);
    // A scripted nullopt is an answer of its own. It must not be confused with a script that has
    // run out, which would give the default button, here yes.
    EXPECT_EQ(askQuestion(question(MessageButtons::yesNoCancel, MessageButton::yes)), std::nullopt)
        << "the box closed another way";
    EXPECT_EQ(askQuestion(question(MessageButtons::retryCancel, MessageButton::cancel, MessageIcon::warning)),
              MessageButton::cancel)
        << "with no answer left, the default button";

    const std::vector<CapturedMessages::Message> messages = captured.messages();
    // One plain message and three questions are recorded in a single list in the order of the
    // calls, so index 0 is the plain one.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].text, "plain");
    // A plain message is recorded like a box with only an OK button and no icon.
    EXPECT_EQ(messages[0].buttons, MessageButtons::ok);
    EXPECT_EQ(messages[0].icon, MessageIcon::none);
    EXPECT_EQ(messages[1].caption, "Kel-N");
    EXPECT_EQ(messages[1].text, "Save the preset?");
    EXPECT_EQ(messages[1].buttons, MessageButtons::yesNo);
    EXPECT_EQ(messages[1].defaultButton, MessageButton::yes);
    EXPECT_EQ(messages[1].icon, MessageIcon::question);
    EXPECT_EQ(messages[3].buttons, MessageButtons::retryCancel);
    EXPECT_EQ(messages[3].defaultButton, MessageButton::cancel);
    EXPECT_EQ(messages[3].icon, MessageIcon::warning);
}

// One scripted answer and its outcome: a button of the set comes back as the answer, another one
// is recorded as refused and leaves the answer empty.
struct ScriptCase {
    MessageButtons buttons;
    // Empty when the script says that the box closed without a button.
    std::optional<MessageButton> scripted;
    std::optional<MessageButton> answer;
    std::optional<MessageButton> refused;
};

// No user can press a button the box does not have: a script that does is refused, not answered.
TEST(Question, aScriptedAnswerOutsideTheSetIsRefusedAndRecorded) {
    using enum MessageButton;
    // In the first row ok is not among yes and no, so the question gets no answer and ok is
    // recorded as refused. In the fourth row ignore belongs to the set, so it is the answer and
    // nothing is refused. The last row scripts no button at all, which is not a refusal.
    const ScriptCase cases[] = {
        {MessageButtons::yesNo, ok, std::nullopt, ok},
        {MessageButtons::ok, cancel, std::nullopt, cancel},
        {MessageButtons::retryCancel, abort, std::nullopt, abort},
        {MessageButtons::abortRetryIgnore, ignore, ignore, std::nullopt},
        {MessageButtons::yesNoCancel, cancel, cancel, std::nullopt},
        {MessageButtons::okCancel, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buttons " << static_cast<int>(c.buttons) << ", scripted "
                                          << (c.scripted ? static_cast<int>(*c.scripted) : -1));
        // A new capture for each row keeps answers and messages of one row out of the next.
        CapturedMessages captured;
        captured.answerNext(c.scripted);
        EXPECT_EQ(askQuestion(question(c.buttons, MessageButton::ok)), c.answer);
        ASSERT_EQ(captured.messages().size(), 1u);
        EXPECT_EQ(captured.messages()[0].refusedAnswer, c.refused);
    }
}

TEST(Question, questionsFromManyThreadsTakeEachScriptedAnswerOnce) {
    constexpr int kThreads = 4;
    constexpr int kQuestionsEach = 50;
    // Half as many answers as questions: 4 * 50 / 2 = 100 for 200 questions, so the script runs
    // out while the threads are still asking.
    constexpr int kScripted = kThreads * kQuestionsEach / 2;
    using enum MessageButton;
    CapturedMessages captured;
    std::vector<MessageButton> scripted;
    // Neither scripted button equals the default, retry, so an answer's origin can be told from
    // its value: 50 abort, 50 ignore and then 100 retry.
    for (int i = 0; i < kScripted; ++i)
        scripted.push_back(i % 2 == 0 ? abort : ignore);
    for (const MessageButton answer : scripted)
        captured.answerNext(answer);

    // Each thread appends only to its own inner vector. The outer one has its full size before the
    // threads start and does not move, so no lock is needed.
    std::vector<std::vector<std::optional<MessageButton>>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &answers] {
            for (int i = 0; i < kQuestionsEach; ++i)
                answers[static_cast<std::size_t>(t)].push_back(
                    askQuestion(question(MessageButtons::abortRetryIgnore, retry)));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<MessageButton> given;
    for (const auto& ofThread : answers) {
        for (const std::optional<MessageButton>& answer : ofThread) {
            // An empty answer has no value to read, so the test stops here before the dereference
            // below.
            ASSERT_TRUE(answer.has_value());
            given.push_back(*answer);
        }
    }
    // Every scripted answer once, then the default button for the rest.
    std::vector<MessageButton> expected = scripted;
    // Grows the list from 100 to 200 entries and fills the new ones with retry.
    expected.resize(static_cast<std::size_t>(kThreads * kQuestionsEach), retry);
    // Which thread gets which answer depends on scheduling. Sorting both lists compares only how
    // often each button occurs, so an answer given twice or lost still shows.
    std::sort(given.begin(), given.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(given, expected);
}

// A requested default button and the one that takes effect for the set.
struct DefaultCase {
    MessageButtons buttons;
    MessageButton asked;
    MessageButton shown;
};

TEST(Question, aDefaultButtonOutsideTheSetMakesTheFirstOneDefault) {
    using enum MessageButton;
    // A default within the set stays, as cancel does for okCancel. One outside it gives way to the
    // leftmost button: yes for okCancel becomes ok, and no for abortRetryIgnore becomes abort.
    const DefaultCase cases[] = {
        {MessageButtons::ok, cancel, ok},
        {MessageButtons::okCancel, cancel, cancel},
        {MessageButtons::okCancel, yes, ok},
        {MessageButtons::yesNo, ok, yes},
        {MessageButtons::yesNoCancel, cancel, cancel},
        {MessageButtons::retryCancel, abort, retry},
        {MessageButtons::abortRetryIgnore, ignore, ignore},
        {MessageButtons::abortRetryIgnore, no, abort},
    };
    for (const DefaultCase& c : cases) {
        const CapturedMessages captured;
        // Nothing is scripted, so the answer is the default button itself. The recorded question
        // must carry the same corrected default, not the requested one.
        EXPECT_EQ(askQuestion(question(c.buttons, c.asked)), c.shown);
        ASSERT_EQ(captured.messages().size(), 1u);
        EXPECT_EQ(captured.messages()[0].defaultButton, c.shown);
    }
}

TEST(Question, withNobodyToAskWritesTheLineAndAnswersTheDefaultButton) {
    ::testing::internal::CaptureStderr();
    const std::optional<MessageButton> answer =
        askQuestion(question(MessageButtons::yesNoCancel, MessageButton::no, MessageIcon::question));
    // The line holds caption and text only; buttons and icon leave no trace in it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Kel-N: Save the preset?\n");
    EXPECT_EQ(answer, MessageButton::no);
}

TEST(Question, aPlainHookSeesQuestionsTooAndTheDefaultButtonAnswers) {
    std::vector<std::string> seen;
    // This hook returns nothing and so cannot choose a button, which is why the default one
    // answers.
    setMessageHook(
        [&](const std::string& caption, const std::string& text) { seen.push_back(caption + "|" + text); });
    const std::optional<MessageButton> answer =
        askQuestion(question(MessageButtons::okCancel, MessageButton::cancel));
    setMessageHook({});
    EXPECT_EQ(answer, MessageButton::cancel);
    EXPECT_EQ(seen, std::vector<std::string>{"Kel-N|Save the preset?"});
}

// The presenter is a free function without captures, so the test steers it and reads its results
// through these variables.
std::atomic<int> presenterCalls{0};
std::atomic<int> presenterMode{0}; // 0 answers Retry, 1 cannot show, 2 throws
// Holds the question of the latest call. It is a plain object without a lock, so it may be read
// only once askQuestion has returned.
Question presentedQuestion;

// True means that the box was shown and the answer is set; false or an exception leaves the
// question to the stderr line and the default button.
bool scriptedPresenter(const Question& asked, std::optional<MessageButton>& answer) {
    // Counted and stored before the mode is looked at, so a call that throws is recorded too.
    ++presenterCalls;
    presentedQuestion = asked;
    if (presenterMode == 2) throw std::runtime_error("no box");
    if (presenterMode == 1) return false;
    answer = MessageButton::retry;
    return true;
}

TEST(Question, thePresenterAnswersAndTheLineStandsInWhenItCannot) {
    setQuestionPresenter(&scriptedPresenter);
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        presenterMode = mode;
        presenterCalls = 0;
        ::testing::internal::CaptureStderr();
        // Cancel is not in this set, so abort becomes the default before the presenter is called.
        // Mode 0 then answers retry and writes nothing, while modes 1 and 2 write the line and
        // answer abort.
        const std::optional<MessageButton> answer = askQuestion(
            question(MessageButtons::abortRetryIgnore, MessageButton::cancel, MessageIcon::error));
        const std::string line = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(presenterCalls.load(), 1);
        EXPECT_EQ(presentedQuestion.defaultButton, MessageButton::abort)
            << "the presenter got the raw default";
        EXPECT_EQ(presentedQuestion.icon, MessageIcon::error);
        EXPECT_EQ(answer, mode == 0 ? MessageButton::retry : MessageButton::abort);
        EXPECT_EQ(line, mode == 0 ? "" : "Kel-N: Save the preset?\n");
    }
    setQuestionPresenter(nullptr);
    // Cleared again because the last round of the loop left it at 1.
    presenterCalls = 0;
    ::testing::internal::CaptureStderr();
    askQuestion(question(MessageButtons::ok, MessageButton::ok));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(presenterCalls.load(), 0) << "a removed presenter is still called";
}

} // namespace
} // namespace platform
