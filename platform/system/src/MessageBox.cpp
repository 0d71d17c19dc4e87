#include "platform/system/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace platform {

/** What a hook sees: a plain message comes as a question with the OK button alone, isQuestion false. */
struct detail::InstalledHook {
    std::function<std::optional<MessageButton>(const Question& question, bool isQuestion)> call;
};

namespace {

using AnyHook = detail::InstalledHook;

std::mutex hookMutex;
std::shared_ptr<const AnyHook> installedHook; // guarded by hookMutex; null: show messages
std::mutex stderrMutex;
// Plain function pointers keep this library free of the window layer that provides them.
std::atomic<MessagePresenter> installedPresenter{nullptr};
std::atomic<QuestionPresenter> installedQuestionPresenter{nullptr};

std::shared_ptr<const AnyHook> exchangeHook(std::shared_ptr<const AnyHook> hook) {
    const std::lock_guard lock(hookMutex);
    return std::exchange(installedHook, std::move(hook));
}

std::shared_ptr<const AnyHook> currentHook() {
    const std::lock_guard lock(hookMutex);
    return installedHook;
}

std::string asOneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

void writeToStderr(const std::string& line) {
    const std::lock_guard lock(stderrMutex);
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t got = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        written += static_cast<std::size_t>(got);
    }
}

bool presented(const std::string& text, const std::string& caption) {
    const MessagePresenter presenter = installedPresenter.load();
    if (presenter == nullptr) return false;
    try {
        return presenter(text, caption);
    } catch (...) {
        return false; // a presenter that fails leaves the message to the line
    }
}

void writeLine(const std::string& text, const std::string& caption) {
    writeToStderr(asOneLine(caption) + ": " + asOneLine(text) + "\n");
}

/** The one place that shows a message when no hook captures it. */
void show(const std::string& text, const std::string& caption) {
    if (presented(text, caption)) return;
    writeLine(text, caption);
}

std::optional<MessageButton> ask(const Question& question) {
    if (const QuestionPresenter presenter = installedQuestionPresenter.load()) {
        std::optional<MessageButton> answer;
        try {
            if (presenter(question, answer)) return answer;
        } catch (...) {
            // A presenter that fails leaves the question to the line.
        }
    }
    writeLine(question.text, question.caption);
    return question.defaultButton;
}

bool isInSet(MessageButton button, MessageButtons buttons) {
    const std::vector<MessageButton> set = buttonsOf(buttons);
    return std::find(set.begin(), set.end(), button) != set.end();
}

/** The question as it is shown: its default button one of its set. */
Question normalised(const Question& question) {
    Question shown = question;
    if (!isInSet(question.defaultButton, question.buttons))
        shown.defaultButton = buttonsOf(question.buttons).front();
    return shown;
}

} // namespace

std::vector<MessageButton> buttonsOf(MessageButtons buttons) {
    using enum MessageButton;
    switch (buttons) {
    case MessageButtons::okCancel:
        return {ok, cancel};
    case MessageButtons::yesNo:
        return {yes, no};
    case MessageButtons::yesNoCancel:
        return {yes, no, cancel};
    case MessageButtons::retryCancel:
        return {retry, cancel};
    case MessageButtons::abortRetryIgnore:
        return {abort, retry, ignore};
    case MessageButtons::ok:
        break;
    }
    return {ok};
}

void showMessage(const std::string& text, const std::string& caption) {
    try {
        // The hook is called outside the lock, so that a hook may itself show or replace hooks.
        if (const std::shared_ptr<const AnyHook> hook = currentHook()) {
            Question message;
            message.text = text;
            message.caption = caption;
            hook->call(message, false);
        } else {
            show(text, caption);
        }
    } catch (...) {
        // A message that cannot be shown is lost; its caller goes on.
    }
}

std::optional<MessageButton> askQuestion(const Question& question) {
    try {
        const Question shown = normalised(question);
        if (const std::shared_ptr<const AnyHook> hook = currentHook()) return hook->call(shown, true);
        return ask(shown);
    } catch (...) {
        return std::nullopt; // nothing was asked: the box counts as closed
    }
}

void setMessageHook(MessageHook hook) {
    std::shared_ptr<const AnyHook> wrapped;
    if (hook) {
        wrapped = std::make_shared<const AnyHook>(AnyHook{
            [plain = std::move(hook)](const Question& question, bool) -> std::optional<MessageButton> {
                plain(question.caption, question.text);
                return question.defaultButton;
            }});
    }
    exchangeHook(std::move(wrapped));
}

void setMessagePresenter(MessagePresenter presenter) {
    installedPresenter.store(presenter);
}

void setQuestionPresenter(QuestionPresenter presenter) {
    installedQuestionPresenter.store(presenter);
}

struct CapturedMessages::Store {
    mutable std::mutex mutex;
    std::vector<Message> messages;
    std::deque<std::optional<MessageButton>> answers;

    std::optional<MessageButton> capture(const Question& question, bool isQuestion) {
        const std::lock_guard lock(mutex);
        messages.push_back(
            {question.caption, question.text, question.buttons, question.defaultButton, question.icon, {}});
        // A plain message takes no scripted answer: those are for the questions.
        if (!isQuestion || answers.empty()) return question.defaultButton;
        const std::optional<MessageButton> answer = answers.front();
        answers.pop_front();
        if (answer && !isInSet(*answer, question.buttons)) {
            // A test must not script what no user could press.
            messages.back().refusedAnswer = answer;
            return std::nullopt;
        }
        return answer;
    }
};

CapturedMessages::CapturedMessages() : store(std::make_shared<Store>()) {
    // The hook shares the store, so a message that is still being delivered when this object goes away
    // lands in memory that still exists.
    auto hook = std::make_shared<const AnyHook>(
        AnyHook{[captured = store](const Question& question, bool isQuestion) {
            return captured->capture(question, isQuestion);
        }});
    previousHook = exchangeHook(std::move(hook));
}

CapturedMessages::~CapturedMessages() {
    exchangeHook(std::move(previousHook));
}

std::vector<CapturedMessages::Message> CapturedMessages::messages() const {
    const std::lock_guard lock(store->mutex);
    return store->messages;
}

void CapturedMessages::answerNext(std::optional<MessageButton> answer) {
    const std::lock_guard lock(store->mutex);
    store->answers.push_back(answer);
}

} // namespace platform
