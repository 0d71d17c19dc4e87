#pragma once

#include <functional>
#include <memory>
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

using MessageHook = std::function<void(const std::string& caption, const std::string& text)>;

/** Installs a hook that receives every message instead of showing it; an empty hook restores the default.
    A hook may be called from any thread, also just after it was replaced. */
void setMessageHook(MessageHook hook);

/** For tests: while it lives, every message is captured instead of shown; the hook that was installed before
    comes back when it is destroyed. */
class CapturedMessages {
public:
    struct Message {
        std::string caption, text;
    };

    CapturedMessages();
    ~CapturedMessages();
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    /** A copy of the messages captured so far, oldest first. */
    std::vector<Message> messages() const;

private:
    struct Store;
    std::shared_ptr<Store> store;
    std::shared_ptr<const MessageHook> previousHook;
};

} // namespace platform
