#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/** Shows a message to the user. A capture hook, when one is installed, receives it; else the presenter shows
    it, when one is installed and it can; else one line "caption: text" goes to stderr (line breaks in either
    become spaces). Any thread; blocks while a presenter's box is open. */
void showMessage(const std::string& text, const std::string& caption);

/** Shows a message in a box of a window layer (platform_x11 installs one) and returns once the user closed
    it. False when it cannot show the message (no display, or the process wants its messages as lines):
    showMessage then writes the line. Called on the thread that shows the message. */
using MessagePresenter = bool (*)(const std::string& text, const std::string& caption);

/** Installs the presenter; null removes it. Any thread. */
void setMessagePresenter(MessagePresenter presenter);

/** The button sets of a question box, in the order they stand from left to right. */
enum class MessageButtons { ok, okCancel, yesNo, yesNoCancel, retryCancel, abortRetryIgnore };
enum class MessageButton { ok, cancel, yes, no, abort, retry, ignore };
enum class MessageIcon { none, error, warning, question, information };

/** The buttons of a set, left to right. */
std::vector<MessageButton> buttonsOf(MessageButtons buttons);

/** A message that waits for one of its buttons. A default button that is not in the set makes the first one
    the default. */
struct Question {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::ok;
    MessageButton defaultButton = MessageButton::ok;
    MessageIcon icon = MessageIcon::none;
};

/** Shows a question and answers the button pressed; nullopt when the box went away in another way. Goes the
    same road as showMessage: a capture hook answers (see setMessageHook, CapturedMessages), else the question
    presenter, else the line "caption: text" on stderr. Without anyone to ask, the answer is the default
    button: it is the choice the caller offers for Return, and so the one it has made safe to take unasked.
    Any thread; blocks while a presenter's box is open. */
std::optional<MessageButton> askQuestion(const Question& question);

/** Shows a question in a box of a window layer and stores the answer. False when it cannot show it (as
    MessagePresenter). */
using QuestionPresenter = bool (*)(const Question& question, std::optional<MessageButton>& answer);

/** Installs the question presenter; null removes it. Any thread. */
void setQuestionPresenter(QuestionPresenter presenter);

using MessageHook = std::function<void(const std::string& caption, const std::string& text)>;

/** Installs a hook that receives every message and question instead of showing it (a question then answers
    its default button); an empty hook restores the default. A hook may be called from any thread, also just
    after it was replaced. */
void setMessageHook(MessageHook hook);

namespace detail {
struct InstalledHook;
}

/** For tests: while it lives, every message and question is captured instead of shown; the hook that was
    installed before comes back when it is destroyed. Questions take the scripted answers in turn (from any
    thread, each answer once), then their default button. A scripted answer that is not one of the question's
    buttons is refused: no user could give it, so the question answers "closed" (nullopt) and its message
    records the refused answer. */
class CapturedMessages {
public:
    /** A plain message has the OK button alone and no icon. */
    struct Message {
        std::string caption, text;
        MessageButtons buttons = MessageButtons::ok;
        MessageButton defaultButton = MessageButton::ok; // as shown: always one of the set
        MessageIcon icon = MessageIcon::none;
        /** A scripted answer that names no button of the set; the question answered nullopt instead. */
        std::optional<MessageButton> refusedAnswer{};
    };

    CapturedMessages();
    ~CapturedMessages();
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    /** A copy of the messages captured so far, oldest first. */
    std::vector<Message> messages() const;
    /** Queues the answer of a later question (nullopt: the box was closed another way). Any thread. */
    void answerNext(std::optional<MessageButton> answer);

private:
    struct Store;
    std::shared_ptr<Store> store;
    std::shared_ptr<const detail::InstalledHook> previousHook;
};

} // namespace platform
