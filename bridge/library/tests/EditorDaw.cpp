// A DAW with a window of its own, for the tests of bridged editors. Loads the bridge library (first
// argument) as a bridging loader does, bridges the plug-in named second, makes a top-level X11 window
// (white, 800 x 500) as a DAW's plug-in window, and then runs the steps that follow, printing what each saw:
//   open            effEditGetRect ("rect top left bottom right") and effEditOpen with the window
//   idle:N          N turns of the DAW's interface loop: its own X events, effEditIdle, 20 ms
//   snap:PATH       the window's pixels as a P6 image
//   screen:PATH     the whole screen's pixels (where the host's own windows show)
//   close           effEditClose
//   killhost        kills the auxiliary host and waits until it is gone and its windows with it
//   kill            kills the auxiliary host and waits until it is gone
//   alive           "window alive" or "window gone", and the bridge's crash answer ("crashed N")
//   newparent       destroys the DAW's window before any effEditClose and makes a fresh one
//   children        "children N": how many windows the DAW's window holds
//   titled:NAME     "titled N": how many windows on the screen are named NAME
//   play            starts an audio thread that processes a 256-frame block every 5 ms
//   stop            ends the audio thread
//   objects         "object NAME" for each object in /dev/shm named after the instance's block
//   settle:N        idle turns, at most N, until no audio buffer or editor handle of the instance is left in
//                   /dev/shm (a killed host's last threads may hold them a while on a loaded machine)
// Before the steps it prints "instance BLOCK daw PID".
// A DAW sets its own X error handler; this one reports and goes on, as a DAW's would.
#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/RkSharedMemory.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "bridge/library/Exports.h"
#include "bridge/library/tests/BeerEntry.h"
#include "bridge/library/tests/DawBuffers.h"
#include "platform/system/Process.h"
#include "platform/vst2/AudioEffectX.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 800;
// The DAW's question whether the bridged plug-in has crashed (effVendorSpecific).
constexpr VstInt32 kCrashQueryIndex = 654987;
constexpr VstIntPtr kCrashQueryValue = 998723;
constexpr float kCrashQueryOpt = 0.5f;
constexpr int kHeight = 500;

int reportError(Display* display, XErrorEvent* error) {
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::printf("x error %s\n", text);
    std::fflush(stdout);
    return 0;
}

Window makeWindow(Display* display) {
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                              0, WhitePixel(display, screen));
    XStoreName(display, window, "Editor DAW");
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
    XMapWindow(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify || event.xmap.window != window);
    return window;
}

void pumpOwnEvents(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

bool writeSnapshot(Display* display, Window window, const std::string& path) {
    XSync(display, False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    const int width = attributes.width;
    const int height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        XDestroyImage(image);
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>((pixel >> 16) & 0xFF),
                                          static_cast<unsigned char>((pixel >> 8) & 0xFF),
                                          static_cast<unsigned char>(pixel & 0xFF)};
            std::fwrite(rgb, 1, 3, file);
        }
    }
    std::fclose(file);
    XDestroyImage(image);
    return true;
}

bool windowExists(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

/** Windows below window, at every depth. */
unsigned descendantCount(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    unsigned total = count;
    for (unsigned i = 0; i < count; ++i)
        total += descendantCount(display, children[i]);
    if (children != nullptr) XFree(children);
    return total;
}

/** Windows below window, at every depth, whose name is title. */
unsigned titledCount(Display* display, Window window, const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    unsigned total = 0;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (title == name) ++total;
            XFree(name);
        }
        total += titledCount(display, children[i], title);
    }
    if (children != nullptr) XFree(children);
    return total;
}

/** The names of the objects in /dev/shm named after the instance's block. */
std::vector<std::string> instanceObjects(const std::string& blockName) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& object : std::filesystem::directory_iterator("/dev/shm", error)) {
        std::string file = object.path().filename().string();
        if (file.find(blockName) != std::string::npos) names.push_back(std::move(file));
    }
    return names;
}

/** The DAW's audio thread: a block through the bridge every 5 ms until stopped. */
class AudioThread {
public:
    explicit AudioThread(AEffect* effect) : thread([this, effect] { run(effect); }) {}
    ~AudioThread() {
        stopped = true;
        thread.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

private:
    void run(AEffect* effect) {
        bridge::test::DawBuffers buffers(effect, 0.25f);
        while (!stopped) {
            buffers.process(effect);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::atomic<bool> stopped{false};
    std::thread thread;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const bridge::test::BeerEntry bridgeLibrary(argv[1]);
    if (bridgeLibrary.failure != 0) return bridgeLibrary.failure;
    const auto entry = bridgeLibrary.entry;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::puts("no display");
        return 6;
    }
    XSetErrorHandler(reportError);

    vst2::testing::ScriptedHost host;
    AudioEffectX* proxy = entry(&vst2::testing::ScriptedHost::callback, argv[2], nullptr);
    AEffect* effect = proxy ? proxy->getAeffect() : nullptr;
    if (effect == nullptr || effect->magic != kEffectMagic) {
        std::printf("failed %s\n", argv[2]);
        return 5;
    }
    const auto dispatch = [effect](VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                                   void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    };
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(effSetBlockSize, 0, 256);
    dispatch(effMainsChanged, 0, 1);
    const std::string name = bridge::blockName(platform::currentProcessId(), proxy);
    bridge::RkSharedMemory memory;
    const int hostPid = memory.open(name, bridge::block::kSize)
                            ? bridge::SharedPluginBlock(memory.data()).get(bridge::block::kHostProcessId)
                            : 0;
    Window window = makeWindow(display);
    std::printf("instance %s daw %d\n", name.c_str(), platform::currentProcessId());
    std::printf("host %d window 0x%lx flags %d\n", hostPid, static_cast<unsigned long>(window),
                static_cast<int>(effect->flags));
    std::fflush(stdout);
    std::unique_ptr<AudioThread> audio;

    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        const auto argument = [&step] { return step.substr(step.find(':') + 1); };
        if (step == "open") {
            ERect* rect = nullptr;
            dispatch(effEditGetRect, 0, 0, &rect);
            if (rect != nullptr)
                std::printf("rect %d %d %d %d\n", rect->top, rect->left, rect->bottom, rect->right);
            const VstIntPtr opened =
                dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
            std::printf("opened %ld\n", static_cast<long>(opened));
        } else if (step.rfind("idle:", 0) == 0) {
            const int turns = std::stoi(argument());
            for (int turn = 0; turn < turns; ++turn) {
                pumpOwnEvents(display);
                dispatch(effEditIdle);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else if (step.rfind("settle:", 0) == 0) {
            const auto isHostMadeLeft = [&name] {
                for (const std::string& file : instanceObjects(name))
                    for (const char* prefix : {"ABIF", "ABOF", "GUI_HANDLE"})
                        if (file.starts_with(std::string(prefix) + name)) return true;
                return false;
            };
            const int turns = std::stoi(argument());
            for (int turn = 0; turn < turns && isHostMadeLeft(); ++turn) {
                pumpOwnEvents(display);
                dispatch(effEditIdle);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else if (step.rfind("snap:", 0) == 0) {
            std::printf("snap %s\n", writeSnapshot(display, window, argument()) ? "written" : "failed");
        } else if (step.rfind("screen:", 0) == 0) {
            const bool isWritten = writeSnapshot(display, DefaultRootWindow(display), argument());
            std::printf("screen %s\n", isWritten ? "written" : "failed");
        } else if (step == "close") {
            dispatch(effEditClose);
            std::puts("closed");
        } else if (step == "killhost" || step == "kill") {
            if (hostPid > 0) {
                const unsigned windowsBefore = descendantCount(display, window);
                ::kill(hostPid, SIGKILL);
                for (int wait = 0; wait < 2000 && platform::isAlive(hostPid); ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // The server takes a dead client's windows once it notices the closed connection, which a
                // loaded machine may leave until after this process's next requests.
                const bool waitsForWindows = step == "killhost";
                for (int wait = 0;
                     waitsForWindows && wait < 100 && descendantCount(display, window) >= windowsBefore;
                     ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::puts("host killed");
        } else if (step == "alive") {
            pumpOwnEvents(display);
            XSync(display, False);
            std::printf("window %s\n", windowExists(display, window) ? "alive" : "gone");
            std::printf("crashed %ld\n",
                        static_cast<long>(dispatch(effVendorSpecific, kCrashQueryIndex, kCrashQueryValue,
                                                   nullptr, kCrashQueryOpt)));
        } else if (step == "newparent") {
            XDestroyWindow(display, window);
            XSync(display, False);
            window = makeWindow(display);
            std::printf("window 0x%lx\n", static_cast<unsigned long>(window));
        } else if (step.rfind("titled:", 0) == 0) {
            XSync(display, False);
            std::printf("titled %u\n", titledCount(display, DefaultRootWindow(display), argument()));
        } else if (step == "play") {
            if (!audio) audio = std::make_unique<AudioThread>(effect);
        } else if (step == "stop") {
            audio.reset();
        } else if (step == "objects") {
            for (const std::string& file : instanceObjects(name))
                std::printf("object %s\n", file.c_str());
        } else if (step == "children") {
            Window root = 0, parent = 0;
            Window* list = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, window, &root, &parent, &list, &count) == 0) count = 0;
            if (list != nullptr) XFree(list);
            std::printf("children %u\n", count);
        } else {
            std::printf("unknown step %s\n", step.c_str());
        }
        std::fflush(stdout);
    }
    audio.reset();
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
    XCloseDisplay(display);
    std::puts("done");
    return 0;
}
