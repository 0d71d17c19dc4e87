#include "platform/system/MessageBox.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

std::mutex hookMutex;
std::shared_ptr<const MessageHook> installedHook; // guarded by hookMutex; null: show messages
std::mutex stderrMutex;
// A plain function pointer keeps this library free of the window layer that provides it.
std::atomic<MessagePresenter> installedPresenter{nullptr};

std::shared_ptr<const MessageHook> exchangeHook(std::shared_ptr<const MessageHook> hook) {
    const std::lock_guard lock(hookMutex);
    return std::exchange(installedHook, std::move(hook));
}

std::shared_ptr<const MessageHook> currentHook() {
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

/** The one place that shows a message when no hook captures it. */
void show(const std::string& text, const std::string& caption) {
    if (presented(text, caption)) return;
    writeToStderr(asOneLine(caption) + ": " + asOneLine(text) + "\n");
}

} // namespace

void showMessage(const std::string& text, const std::string& caption) {
    try {
        // The hook is called outside the lock, so that a hook may itself show or replace hooks.
        if (const std::shared_ptr<const MessageHook> hook = currentHook()) {
            (*hook)(caption, text);
        } else {
            show(text, caption);
        }
    } catch (...) {
        // A message that cannot be shown is lost; its caller goes on.
    }
}

void setMessageHook(MessageHook hook) {
    exchangeHook(hook ? std::make_shared<const MessageHook>(std::move(hook)) : nullptr);
}

void setMessagePresenter(MessagePresenter presenter) {
    installedPresenter.store(presenter);
}

struct CapturedMessages::Store {
    mutable std::mutex mutex;
    std::vector<Message> messages;
};

CapturedMessages::CapturedMessages() : store(std::make_shared<Store>()) {
    // The hook shares the store, so a message that is still being delivered when this object goes away
    // lands in memory that still exists.
    auto hook = std::make_shared<const MessageHook>(
        [captured = store](const std::string& caption, const std::string& text) {
            const std::lock_guard lock(captured->mutex);
            captured->messages.push_back({caption, text});
        });
    previousHook = exchangeHook(std::move(hook));
}

CapturedMessages::~CapturedMessages() {
    exchangeHook(std::move(previousHook));
}

std::vector<CapturedMessages::Message> CapturedMessages::messages() const {
    const std::lock_guard lock(store->mutex);
    return store->messages;
}

} // namespace platform
