// Runs one path of the library's start, exit and fatal errors as its arguments say, and prints what happened
// on stdout, one line each: "box <caption>|<text>" for every box (line breaks as \n), "state ..." for what
// the start brought up. Boxes are captured, never shown.

#include "kv70/platform/CriticalSection.h"
#include "kv70/platform/FileType.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/Registry.h"
#include "kv70/platform/Thread.h"
#include "kv70/platform/Volume.h"
#include "platform/system/MessageBox.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

// Allocations of the calling thread can be made to fail, one at a time, as when memory runs out part-way
// through the start.
namespace {
thread_local long allocationsUntilFailure = -1; // -1: none fails
thread_local bool hasAllocationFailed = false;
} // namespace

void* operator new(std::size_t size) {
    if (allocationsUntilFailure >= 0 && allocationsUntilFailure-- == 0) {
        hasAllocationFailed = true;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

using namespace Zh::Zbl;

namespace {

std::atomic<int> boxesShown{0};

/** Says when static destructors run: a fatal report must end the process without them. */
struct StaticWitness {
    ~StaticWitness() {
        static constexpr char kLine[] = "static destructors ran\n";
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    }
} staticWitness;

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

/** Written past stdio: a report may come while another thread holds stdout. */
void printBox(const std::string& caption, const std::string& text) {
    const std::string line = "box " + escaped(caption) + "|" + escaped(text) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

/** Every box goes to stdout; with blocking, the box then stays "open" for good. */
void captureBoxes(bool isBlocking) {
    platform::setMessageHook([isBlocking](const std::string& caption, const std::string& text) {
        printBox(caption, text);
        ++boxesShown;
        while (isBlocking)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
}

/** What the start brought up, then on a line of its own the critical-section pool, whose use during the
    start is the services' own business. */
void printState(const char* when) {
    std::printf(
        "state %s started=%d types=%zu notifier=%d volumes=%d registryLock=%d mainThread=%d window=%s\n",
        when, isLibraryStarted() ? 1 : 0, FileTypeRegistry::global().typeCount(),
        DeviceNotifier::isStarted() ? 1 : 0, VolumeList::isStarted() ? 1 : 0,
        RegistryLock::isCreated() ? 1 : 0, mainThread() != nullptr ? 1 : 0,
        String::toUtf8(DeviceNotifier::windowName()).c_str());
    std::uint32_t capacities[8];
    std::printf("pool %s locks=%u blocks=%u\n", when, criticalSectionsInUse(),
                criticalSectionPoolBlocks(capacities, 8));
    std::fflush(stdout);
}

bool start(const char16_t* caption) {
    return Init_Zbl(0x5A68243E, caption, kLibraryVersion, kClientVersion);
}

void handlerThatReturns(const char* text) {
    std::printf("handler %s\n", escaped(text).c_str()); // left in the stream's buffer on purpose
}

/** Starts with the n-th allocation of this thread refused: "refused" when it was, then the outcome. */
struct FailingStart {
    bool isRefused = false;
    const char* result = "0";
};

FailingStart startWithAllocationRefused(long n) {
    FailingStart attempt;
    hasAllocationFailed = false;
    allocationsUntilFailure = n;
    try {
        if (start(u"KV 70")) attempt.result = "1";
    } catch (const std::bad_alloc&) {
        attempt.result = "escaped";
    }
    allocationsUntilFailure = -1;
    attempt.isRefused = hasAllocationFailed;
    return attempt;
}

/** The lowest descriptor number that is free now. */
rlim_t lowestFreeDescriptor() {
    const int probe = ::dup(STDIN_FILENO);
    if (probe < 0) return 0;
    ::close(probe);
    return static_cast<rlim_t>(probe);
}

int run(const std::string& mode, int argc, char** argv) {
    const auto argument = [&](int index) { return index < argc ? std::string(argv[index]) : std::string(); };

    if (mode == "version") {
        captureBoxes(false);
        const std::uint32_t major =
            checkVersion(static_cast<std::uint32_t>(std::stoul(argument(2), nullptr, 0)),
                         static_cast<std::uint32_t>(std::stoul(argument(3), nullptr, 0)));
        std::printf("major %#x\n", major);
        return 0;
    }
    if (mode == "second-start") {
        captureBoxes(false);
        std::printf("first %d\n", start(u"KV 70") ? 1 : 0);
        std::fflush(stdout);
        start(u"KV 70");
        return 0;
    }
    if (mode == "report") {
        // report <message length or -1 for none>
        captureBoxes(false);
        const int length = std::stoi(argument(2));
        if (length < 0) fatalError("Reverb.cpp", 417);
        std::string message(static_cast<std::size_t>(length), 'm');
        if (length > 0) message.back() = 'z'; // shows whether the end survived
        fatalError("Reverb.cpp", 417, message.c_str());
    }
    if (mode == "unflushed") {
        platform::setMessageHook([](const std::string&, const std::string&) {}); // the box prints nothing
        std::printf("pending"); // stdout is a pipe: this waits in the stream's buffer
        fatalError("Reverb.cpp", 12);
    }
    if (mode == "audio") {
        captureBoxes(false);
        initThreadFlags();
        std::thread audio([] {
            enterAudioCallback();
            fatalError("Engine.cpp", 88, "lost\nblock");
        });
        audio.join();
        return 0;
    }
    if (mode == "handler") {
        captureBoxes(false);
        setFatalErrorHandler(&handlerThatReturns);
        fatalError("Reverb.cpp", 5, "replaced");
    }
    if (mode == "three-reports") {
        // Two reports stay open in their boxes; the third ends the process.
        captureBoxes(true);
        std::thread first([] { fatalError("First.cpp", 1); });
        std::thread second([] { fatalError("Second.cpp", 2); });
        first.detach();
        second.detach();
        while (boxesShown.load() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fatalError("Third.cpp", 3);
    }
    if (mode == "start") {
        // start <null | long | text> : the caption, then a question with the library's caption
        captureBoxes(false);
        std::u16string caption = u"KV 70";
        if (argument(2) == "long") {
            caption.clear();
            for (int i = 0; i < 300; ++i)
                caption += static_cast<char16_t>(u'a' + i % 26);
        }
        printState("before");
        const bool isStarted = start(argument(2) == "null" ? nullptr : caption.c_str());
        std::printf("started %d product %#x\n", isStarted ? 1 : 0, libraryProductId());
        printState("after-start");
        messageBox(StringRef(u"Question"), 2, 3, 3);
        Exit_Zbl();
        printState("after-exit");
        Exit_Zbl();
        printState("after-second-exit");
        // A host that closed its last instance opens a new one: the library starts again in this process.
        std::printf("restarted %d\n", start(u"KV 70") ? 1 : 0);
        printState("after-restart");
        Exit_Zbl();
        return 0;
    }
    if (mode == "main-thread-taken") {
        // The main-thread step fails: every step before it is undone, the foreign main thread stays.
        captureBoxes(false);
        createMainThread();
        printState("before");
        std::printf("started %d\n", start(u"KV 70") ? 1 : 0);
        printState("after-start");
        return 0;
    }
    if (mode == "allocation-failures") {
        // allocation-failures [types] [notifier] [volumes]: every allocation of the start in turn runs out of
        // memory; the services named run before the start, as another library may have started them.
        captureBoxes(false);
        for (int i = 2; i < argc; ++i) {
            if (argument(i) == "types") FileTypeRegistry::global().registerStandardTypes();
            if (argument(i) == "notifier") DeviceNotifier::start();
            if (argument(i) == "volumes") VolumeList::start();
        }
        printState("before");
        for (long n = 0;; ++n) {
            const FailingStart attempt = startWithAllocationRefused(n);
            if (!attempt.isRefused) {
                std::printf("clean %s\n", attempt.result);
                printState("after-clean-start");
                break;
            }
            std::printf("attempt %ld %s\n", n, attempt.result);
            printState(("after-attempt-" + std::to_string(n)).c_str());
            if (isLibraryStarted()) Exit_Zbl(); // a step that went on without what it could not get
        }
        Exit_Zbl();
        printState("after-exit");
        return 0;
    }
    if (mode == "no-descriptors") {
        // No descriptor can be opened: the device notifier's start fails after the steps before it.
        captureBoxes(false);
        printState("before");
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        rlimit exhausted = limit;
        exhausted.rlim_cur = lowestFreeDescriptor();
        ::setrlimit(RLIMIT_NOFILE, &exhausted);
        const bool isStarted = start(u"KV 70");
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::printf("started %d\n", isStarted ? 1 : 0);
        printState("after-start");
        std::printf("restarted %d\n", start(u"KV 70") ? 1 : 0);
        Exit_Zbl();
        return 0;
    }
    if (mode == "held-stream") {
        // held-stream <stdin | stdout>: another thread holds a stream's lock for good when the report comes;
        // stdin is a pipe that stays open, so a read of it never returns.
        captureBoxes(false);
        std::printf("pending"); // waits in stdout's buffer
        int ends[2];
        if (::pipe(ends) != 0 || ::dup2(ends[0], STDIN_FILENO) < 0) return 3;
        std::FILE* held = argument(2) == "stdin" ? stdin : stdout;
        std::thread holder([held] {
            if (held == stdin) {
                char line[16];
                [[maybe_unused]] const char* got = std::fgets(line, sizeof line, stdin);
            } else {
                ::flockfile(held);
                while (true)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
        holder.detach();
        // The holder has the lock once it cannot be had here.
        while (::ftrylockfile(held) == 0) {
            ::funlockfile(held);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fatalError("Reverb.cpp", 21);
    }
    if (mode == "exit-only") {
        captureBoxes(false);
        RegistryLock::create();
        FileTypeRegistry::global().registerStandardTypes();
        CriticalSection lock;
        lock.create();
        printState("before");
        Exit_Zbl();
        printState("after-exit");
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    return run(argv[1], argc, argv);
}
