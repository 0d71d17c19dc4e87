/*
 * Opens a target with the desktop's xdg-open in a child process, unless a test hook is set to take
 * the call instead. A true result without a hook means that the child was started, not that the
 * target opened.
 */
#include "platform/vcl/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <cerrno>
#include <thread>

extern char** environ;

namespace vcl {
namespace {

std::mutex hookMutex;
std::function<bool(const std::string&)> testHook;

} // namespace

void setShellOpenHookForTesting(std::function<bool(const std::string& target)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    testHook = std::move(hook);
}

bool shellOpen(const std::string& target) {
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        // Runs with the lock held, so a hook must not call shellOpen() or replace itself: the
        // mutex is not recursive.
        if (testHook) return testHook(target);
    }
    std::string program = "xdg-open";
    // The argument array needs writable characters, hence the copies. No shell parses the target,
    // so spaces and quotes reach the opener unchanged.
    std::string argument = target;
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, arguments, environ) != 0) return false;
    // The opener ends once it handed the target on; it is reaped off the interface thread.
    std::thread([child] {
        int status = 0;
        // A signal can interrupt the wait; without the retry the child would stay a zombie.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace vcl
