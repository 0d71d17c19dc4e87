// A child of the volume tests: in a mount namespace of its own it mounts a memory file system over the folder
// that holds the folders of D: and E: (its argument), which hides them, and unmounts it again; then a
// receiver stops the notifier from inside the watcher's call. It prints what the receivers were told and
// what the volume list holds. Exit code 77, with the reason, when this system lets it make no namespace or
// mount.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kv70/platform/Path.h"
#include "kv70/platform/Volume.h"

using namespace Zh::Zbl;

namespace {

constexpr int kSkipped = 77;

class Watcher : public DeviceNotificationHelper {
public:
    void driveChanged(bool removed, char16_t letter) override {
        std::lock_guard guard(mutex);
        events.push_back(std::string(removed ? "-" : "+") + static_cast<char>(letter));
        if (std::this_thread::get_id() == mainThread) isOnMainThread = true;
        changed.notify_all();
    }
    /** Waits up to 5 s for the events to have arrived in this order after the first `from` events. */
    bool waitFor(std::size_t from, const std::vector<std::string>& expected) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(5), [&] {
            for (std::size_t i = from, next = 0; i < events.size(); ++i)
                if (events[i] == expected[next] && ++next == expected.size()) return true;
            return false;
        });
    }
    std::size_t count() {
        std::lock_guard guard(mutex);
        return events.size();
    }
    bool servedOnMainThread() {
        std::lock_guard guard(mutex);
        return isOnMainThread;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::thread::id mainThread = std::this_thread::get_id();
    bool isOnMainThread = false;
};

bool writeText(const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    return static_cast<bool>(out.flush());
}

// Root may make a mount namespace directly; anyone else first makes a user namespace that maps them to root.
bool enterMountNamespace(std::string& reason) {
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            reason = std::string("no mount namespace: ") + std::strerror(errno);
            return false;
        }
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
            reason = "no identity map in the user namespace";
            return false;
        }
    }
    // Mounts made here must not reach the parent's namespace through shared propagation.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = std::string("mounts stay shared: ") + std::strerror(errno);
        return false;
    }
    return true;
}

/** Stops the notifier from inside the first drive change it is served once armed. */
class Stopper : public DeviceNotificationHelper {
public:
    void driveChanged(bool, char16_t) override {
        if (!isArmed.exchange(false)) return;
        DeviceNotifier::stop();
        std::lock_guard guard(mutex);
        isOnWatcher = std::this_thread::get_id() != mainThread;
        isStillStarted = DeviceNotifier::isStarted();
        isDone = true;
        stopped.notify_all();
    }
    /** Waits up to 5 s for the stop; true when it ran on the watcher and left the notifier stopped. */
    bool waitForStop() {
        std::unique_lock guard(mutex);
        return stopped.wait_for(guard, std::chrono::seconds(5), [&] { return isDone; }) && isOnWatcher &&
               !isStillStarted;
    }
    std::atomic<bool> isArmed{false};

private:
    std::mutex mutex;
    std::condition_variable stopped;
    std::thread::id mainThread = std::this_thread::get_id();
    bool isDone = false;
    bool isOnWatcher = false;
    bool isStillStarted = true;
};

std::string listed() {
    std::string text = "listed";
    for (const VolumeInfo& volume : VolumeList::volumes())
        text += " " + String::toUtf8(volume.root);
    return text;
}

bool exists(const char16_t* text) {
    return fileExists(Path(String(text)));
}

} // namespace

bool mountOver(const std::string& folder) {
    if (::mount("kv70-volume-probe", folder.c_str(), "tmpfs", 0, "size=64k") == 0) return true;
    std::printf("no mount: %s\n", std::strerror(errno));
    return false;
}

bool unmount(const std::string& folder) {
    if (::umount2(folder.c_str(), 0) == 0) return true;
    std::printf("no unmount: %s\n", std::strerror(errno));
    return false;
}

int probe(const std::string& folder, Watcher& watcher, Stopper& stopper) {
    std::printf("%s\n", listed().c_str());
    std::fflush(stdout);
    if (!mountOver(folder)) return kSkipped;
    if (watcher.waitFor(0, {"-D", "-E"}))
        std::printf("removed D E on the %s\n", watcher.servedOnMainThread() ? "main thread" : "watcher");
    if (!exists(u"E:\\take.wav")) std::printf("%s and E:'s file is not seen\n", listed().c_str());

    std::size_t before = watcher.count();
    if (!unmount(folder)) return 1;
    if (watcher.waitFor(before, {"+D", "+E"}))
        std::printf("arrived D E on the %s\n", watcher.servedOnMainThread() ? "main thread" : "watcher");
    if (exists(u"E:\\take.wav")) std::printf("%s and E:'s file is seen again\n", listed().c_str());

    stopper.isArmed = true;
    if (!mountOver(folder)) return 1;
    if (stopper.waitForStop()) std::printf("stopped from inside the watcher's call\n");
    if (!DeviceNotifier::start()) return 1;
    before = watcher.count();
    if (!unmount(folder)) return 1;
    if (watcher.waitFor(before, {"+D", "+E"})) std::printf("%s after a new start\n", listed().c_str());
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string folder = argv[1];
    std::string reason;
    // Before any thread: a threaded process cannot make a user namespace.
    if (!enterMountNamespace(reason)) {
        std::printf("%s\n", reason.c_str());
        return kSkipped;
    }
    if (!DeviceNotifier::start() || !VolumeList::start()) {
        std::printf("the notifier does not start\n");
        return 1;
    }
    Watcher watcher;
    Stopper stopper;
    DeviceNotifier::addReceiver(&watcher);
    DeviceNotifier::addReceiver(&stopper);
    const int code = probe(folder, watcher, stopper);
    DeviceNotifier::removeReceiver(&stopper);
    DeviceNotifier::removeReceiver(&watcher);
    VolumeList::stop();
    DeviceNotifier::stop();
    return code;
}
