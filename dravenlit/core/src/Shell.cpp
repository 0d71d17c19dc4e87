#include "dravenlit/core/Shell.h"

#include "dravenlit/core/Folders.h"
#include "platform/system/Process.h"

#include <mutex>

namespace {

constexpr const char* kDefaultOpener = "xdg-open";

std::mutex openerLock;
std::string opener = kDefaultOpener;

bool isSchemeCharacter(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A scheme has at least two characters, so that a drive letter ("C:") never reads as one.
bool hasScheme(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(text[i], i == 0)) return false;
    }
    return true;
}

} // namespace

bool openInShell(const std::string& pathOrAddress) {
    if (pathOrAddress.empty()) return false;
    std::string argument = hasScheme(pathOrAddress) ? pathOrAddress : systemPathOf(pathOrAddress);
    // The opener takes a leading '-' as one of its options.
    if (argument.front() == '-') argument.insert(0, "./");
    std::string program;
    {
        const std::lock_guard guard(openerLock);
        program = opener;
    }
    int error = 0;
    return platform::spawnDetached(program, {argument}, error).has_value();
}

void setShellOpener(const std::string& program) {
    const std::lock_guard guard(openerLock);
    opener = program.empty() ? std::string(kDefaultOpener) : program;
}
