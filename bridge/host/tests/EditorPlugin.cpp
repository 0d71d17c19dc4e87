// EditorPlugin.so: a plug-in with a real X11 editor, as a plug-in with its own toolkit has one: its own
// display connection, a plain window of colour 0x20C040 made a child of the window the host passes to
// effEditOpen. Stereo pass-through, unique ID 'EdFx'.
//   EDITOR_FIXTURE_RECT    "none": effEditGetRect answers 0 and no rectangle; "WxH": that size (else 320 x 240)
//   EDITOR_FIXTURE_RESIZE  "WxH": audioMasterSizeWindow(W, H) once the editor is open
//   EDITOR_FIXTURE_RESIZE_ON_IDLE  "WxH": the same at the first effEditIdle after the opening
//   EDITOR_FIXTURE_LOG     a file that gets one line per effEditOpen ("open 0x<parent hex>") and effEditClose
//                          ("close")
//   EDITOR_FIXTURE_SENDS_MIDI=1  canDo "sendVstMidiEvent" answers 1
// The display's errors are taken by a hook of that display alone: a parent that the host or the DAW
// destroyed never ends the process, and no process-wide handler is installed.

#include "platform/vst2/AudioEffectX.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
// Xlibint.h's own min and max would shadow the standard ones.
#undef min
#undef max

namespace {

constexpr unsigned long kEditorColour = 0x20C040;
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;

struct Size {
    int width = 0;
    int height = 0;
};

/** "WxH" with both at least 1; nullopt otherwise. */
std::optional<Size> parseSize(const char* text) {
    if (text == nullptr) return std::nullopt;
    int width = 0;
    int height = 0;
    char tail = 0;
    if (std::sscanf(text, "%dx%d%c", &width, &height, &tail) != 2 || width < 1 || height < 1) return std::nullopt;
    return Size{width, height};
}

int swallowError(Display* /*display*/, xError* /*error*/, XExtCodes* /*codes*/, int* result) {
    *result = 0;
    return 1; // handled: Xlib's process-wide handler never sees it
}

class EditorPlugin final : public AudioEffectX {
public:
    explicit EditorPlugin(audioMasterCallback hostCallback) : AudioEffectX(hostCallback, 1, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(fourCharId('E', 'd', 'F', 'x'));
        canProcessReplacing();
        cEffect.flags |= effFlagsHasEditor;
        const char* rectText = std::getenv("EDITOR_FIXTURE_RECT");
        hasRect = rectText == nullptr || std::strcmp(rectText, "none") != 0;
        const Size size = parseSize(rectText).value_or(Size{kDefaultWidth, kDefaultHeight});
        rect = ERect{0, 0, static_cast<VstInt16>(size.height), static_cast<VstInt16>(size.width)};
        if (const char* log = std::getenv("EDITOR_FIXTURE_LOG")) logPath = log;
        resize = parseSize(std::getenv("EDITOR_FIXTURE_RESIZE"));
        resizeOnIdle = parseSize(std::getenv("EDITOR_FIXTURE_RESIZE_ON_IDLE"));
        const char* midi = std::getenv("EDITOR_FIXTURE_SENDS_MIDI");
        sendsMidi = midi != nullptr && std::strcmp(midi, "1") == 0;
    }
    ~EditorPlugin() override { closeWindow(); }

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        try {
            switch (opcode) {
            case effEditGetRect:
                if (ptr == nullptr) return 0;
                *static_cast<ERect**>(ptr) = hasRect ? &rect : nullptr;
                return hasRect ? 1 : 0;
            case effEditOpen:
                return openWindow(reinterpret_cast<std::uintptr_t>(ptr)) ? 1 : 0;
            case effEditClose:
                log("close");
                closeWindow();
                return 1;
            case effEditIdle:
                drainEvents();
                if (isResizeOnIdleDue && resizeOnIdle) {
                    isResizeOnIdleDue = false;
                    sizeWindow(resizeOnIdle->width, resizeOnIdle->height);
                }
                return 1;
            default:
                return AudioEffectX::dispatcher(opcode, index, value, ptr, opt);
            }
        } catch (...) {
            return 0;
        }
    }

    VstInt32 canDo(char* text) override {
        if (text != nullptr && std::strcmp(text, "sendVstMidiEvent") == 0) return sendsMidi ? 1 : -1;
        return 0;
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        for (int c = 0; c < 2; ++c)
            std::copy_n(inputs[c], frames, outputs[c]);
    }

private:
    bool openWindow(std::uintptr_t parent) {
        char line[64];
        std::snprintf(line, sizeof line, "open 0x%lx", static_cast<unsigned long>(parent));
        log(line);
        closeWindow();
        if (parent == 0) return false;
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return false;
        if (XExtCodes* codes = XAddExtension(display)) XESetError(display, codes->extension, swallowError);
        const unsigned width = static_cast<unsigned>(std::max(1, rect.right - rect.left));
        const unsigned height = static_cast<unsigned>(std::max(1, rect.bottom - rect.top));
        window = XCreateSimpleWindow(display, static_cast<::Window>(parent), 0, 0, width, height, 0, 0,
                                     kEditorColour);
        if (window == 0) return false;
        // Its destruction by the server (the parent went away) arrives as an event, so the close never
        // names a window that is gone.
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XSync(display, False);
        isWindowGone = false;
        if (resize) sizeWindow(resize->width, resize->height);
        isResizeOnIdleDue = true;
        return true;
    }

    void drainEvents() {
        if (display == nullptr) return;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) isWindowGone = true;
        }
    }

    void closeWindow() {
        if (display == nullptr) return;
        XSync(display, False);
        drainEvents();
        if (window != 0 && !isWindowGone) XDestroyWindow(display, window);
        window = 0;
        XSync(display, False);
        XCloseDisplay(display);
        display = nullptr;
    }

    void log(const char* line) const {
        if (logPath.empty()) return;
        if (FILE* file = std::fopen(logPath.c_str(), "a")) {
            std::fprintf(file, "%s\n", line);
            std::fclose(file);
        }
    }

    ERect rect{};
    bool hasRect = true;
    std::optional<Size> resize;
    std::optional<Size> resizeOnIdle;
    bool isResizeOnIdleDue = false;
    bool sendsMidi = false;
    std::string logPath;
    Display* display = nullptr;
    ::Window window = 0;
    bool isWindowGone = false;
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        if (audioMaster == nullptr) return nullptr;
        return (new EditorPlugin(audioMaster))->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
