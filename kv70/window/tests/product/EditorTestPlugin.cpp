// The window layer's test plug-in: a VST 2 effect whose editor is a VSTWindow in the host's window. It records
// every event the window receives, for the tests to read through effVendorSpecific.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "kv70/window/Application.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "kv70/window/VSTWindow.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/WindowParams.h"
#include "kv70/window/src/DialogImplX11.h"
#include "kv70/window/tests/product/EditorProtocol.h"
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffectX.h"

namespace {

using window_test::RecordedEvent;

// Neither hook does any work: start-up is answered with true and shut-down is ignored. startLayer
// makes the single instance with new and nothing here deletes it.
class PlugInModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

/** The open editor's record, which the application's own events join; null while no editor is open. */
std::vector<RecordedEvent>* applicationLog = nullptr;

// Adds the two activation events to the open editor's record and then passes every event on to
// Application, so recording does not change how an event is answered.
class RecordingApplication : public Zh::Rwo::Application {
public:
    bool handleEvent(std::int32_t eventId, void* payload) override {
        // The application is made once and outlives each editor, so these events can arrive while
        // no record is set.
        if (applicationLog != nullptr && (eventId == Zh::Rwo::kAppActivatedEvent || eventId == Zh::Rwo::kAppDeactivatedEvent)) {
            RecordedEvent event;
            event.id = eventId;
            applicationLog->push_back(event);
        }
        return Application::handleEvent(eventId, payload);
    }
};

// Two steps with different lifetimes: the module and application are made once per loaded library,
// while the layer is started again whenever it is not running. A plug-in created after another
// one's destructor called Exit_Rwo therefore finds the old module and application and only
// restarts the layer.
void startLayer() {
    static bool hasModule = [] {
        new PlugInModule;
        Zh::Rwo::AppModule::startUp();
        auto* application = new RecordingApplication;
        application->setKind(2);
        // The application is handed over through the module, so the module has to be made and
        // started first.
        Zh::Rwo::AppModule::instance()->setApplication(application);
        return true;
    }();
    (void)hasModule;
    if (!Zh::Rwo::isWindowLayerStarted()) Zh::Rwo::Init_Rwo(Zh::Rwo::kLibraryVersion, Zh::Rwo::kCallerVersion);
}

// Holds references to the Editor's record and switches. Editor declares both before its window
// pointer, so the window is destroyed first and the references stay valid for its whole life.
class RecordingWindow : public Zh::Rwo::VSTWindow {
public:
    RecordingWindow(std::vector<RecordedEvent>& log, const window_test::EditorSwitches& settings)
        : events(log), switches(settings) {}
    // The event id decides what payload points to, so each cast must stay paired with its id.
    // Events without a branch, such as the created event, are recorded with their id alone.
    bool handleEvent(std::int32_t eventId, void* payload) override {
        RecordedEvent event;
        event.id = eventId;
        if (eventId == Zh::Rwo::kMouseButtonEvent) {
            const auto& mouse = *static_cast<Zh::Rwo::MouseEvent*>(payload);
            // The values follow the member order of RecordedEvent; reordering that struct would
            // silently move them into other fields.
            event = {eventId, mouse.x, mouse.y, mouse.modifiers, mouse.button, mouse.action, 0, 0, {}};
        } else if (eventId >= Zh::Rwo::kMouseMoveCapturedEvent && eventId <= Zh::Rwo::kMouseLeaveEvent &&
                   eventId != Zh::Rwo::kWheelEvent) {
            // The id range around this branch includes the wheel event, which is excluded because
            // its payload is a WheelEvent and not a MouseMoveEvent.
            const auto& move = *static_cast<Zh::Rwo::MouseMoveEvent*>(payload);
            event = {eventId, move.x, move.y, move.modifiers, 0, 0, 0, 0, {}};
        } else if (eventId == Zh::Rwo::kWheelEvent) {
            const auto& wheel = *static_cast<Zh::Rwo::WheelEvent*>(payload);
            event = {eventId, wheel.x, wheel.y, wheel.modifiers, 0, 0, wheel.delta, wheel.vertical, {}};
        } else if (eventId == Zh::Rwo::kKeyDownEvent || eventId == Zh::Rwo::kKeyUpEvent) {
            const auto& key = *static_cast<Zh::Rwo::KeyEvent*>(payload);
            event = {eventId, key.keyCode, key.scanCode, 0, 0, key.firstPress ? 1 : 0, 0, 0, {}};
        } else if (eventId == Zh::Rwo::kCharacterEvent) {
            event.text = *static_cast<Zh::Zbl::String*>(payload);
        } else if (eventId == Zh::Rwo::kResizedEvent) {
            event.a = *static_cast<std::int32_t*>(payload);
        }
        // Recorded before the throw below, so a test still sees the event whose handler failed.
        events.push_back(event);
        if (switches.throwsOn != 0 && eventId == switches.throwsOn) throw std::runtime_error("a handler's fault");
        if (eventId == Zh::Rwo::kKeyDownEvent) return switches.handlesKeyDown;
        // Button events are the only ones besides key down that can count as handled; characters,
        // moves and key releases are answered with false.
        return eventId == Zh::Rwo::kMouseButtonEvent;
    }

private:
    std::vector<RecordedEvent>& events;
    const window_test::EditorSwitches& switches;
};

/** A dialog that records its events and follows its script. */
class ScriptedDialog : public Zh::Rwo::Dialog {
public:
    // Keeps a reference, so the script must outlive the dialog, and sets the close flags before
    // the dialog is run.
    explicit ScriptedDialog(window_test::DialogScript& dialogScript) : script(dialogScript) {
        setCloseFlags(script.closeFlags);
    }
    bool handleEvent(std::int32_t eventId, void* payload) override {
        script.events.push_back(eventId);
        // The callback runs inside the created event, so input it sends waits in the X queue until
        // the dialog's loop goes on.
        if (eventId == Zh::Rwo::kCreatedEvent && script.onShown != nullptr) script.onShown(script.context, getHandle());
        // With the default width of 200 only a client width of 217 matches, so the size the dialog
        // opens at does not end it.
        if (eventId == Zh::Rwo::kResizedEvent && getSize(true).x == script.width + window_test::kEndingWidthStep) {
            const auto* native = dynamic_cast<Zh::Rwo::DETAIL::DialogImplX11*>(getImpl());
            // The resize may come after a request has already ended the dialog; endedByRequest
            // then keeps its initial true.
            if (native != nullptr && !native->hasEnded()) {
                script.endedByRequest = false;
                endDialog();
            }
            return true;
        }
        const bool isRequest = eventId == Zh::Rwo::kCloseRequestEvent || eventId == Zh::Rwo::kDialogCancelEvent;
        // Returning here bypasses Dialog's own handler, which leaves the request unanswered and
        // the dialog open.
        if (isRequest && !script.handlesRequests) return false;
        return Dialog::handleEvent(eventId, payload);
    }

private:
    window_test::DialogScript& script;
};

constexpr VstInt16 kWidth = 320;
constexpr VstInt16 kHeight = 200;

// Owns the record, the switches and the window. The record belongs to the editor and not to the
// window, so events can still be taken after the window is closed.
class Editor : public AEffEditor {
public:
    explicit Editor(AudioEffectX* owner) : AEffEditor(owner), host(owner) {}
    ~Editor() override { close(); }
    bool getRect(ERect** rect) override {
        *rect = &size;
        return true;
    }
    // Sets everything up before the native window is made, and undoes the window and the
    // application's record if opening fails, so a failed open leaves the same state as a closed
    // editor.
    bool open(void* ptr) override {
        AEffEditor::open(ptr);
        startLayer();
        window = std::make_unique<RecordingWindow>(events, switches);
        window->setCaptureWhileButtonDown(switches.capturesWhileButtonDown);
        Zh::Rwo::VSTWindowParams params;
        params.params.flags = Zh::Rwo::WindowParams::kHasSize | Zh::Rwo::WindowParams::kHasPosition |
                              Zh::Rwo::WindowParams::kClientSize | Zh::Rwo::WindowParams::kClientPosition;
        params.params.rect = {0, 0, size.right, size.bottom};
        params.hostParent = reinterpret_cast<Zh::Rwo::NativeHandle>(ptr);
        params.host = host;
        // Set before the window opens, so that application events raised during opening are
        // recorded too.
        applicationLog = &events;
        if (window->open(params)) return true;
        window.reset();
        applicationLog = nullptr;
        return false;
    }
    // May run several times, from the host, the plug-in's destructor and the editor's own:
    // resetting an empty pointer does nothing. The application's record is cleared only if it is
    // this editor's, since another instance may have opened its editor meanwhile.
    void close() override {
        window.reset();
        if (applicationLog == &events) applicationLog = nullptr;
        AEffEditor::close();
    }
    void idle() override { Zh::Rwo::serviceInterfaceThread(); }
    // Without a window the key is unused; otherwise only a positive answer from the window counts
    // as used.
    bool onKeyDown(VstKeyCode& key) override { return window && window->keyDown(key) > 0; }
    bool onKeyUp(VstKeyCode& key) override { return window && window->keyUp(key) > 0; }

    std::vector<RecordedEvent> events;
    // The window reads these by reference, so a later change to handlesKeyDown or throwsOn takes
    // effect at once, while the capture switch is read only in open.
    window_test::EditorSwitches switches;
    std::unique_ptr<RecordingWindow> window;

private:
    AudioEffectX* host;
    ERect size{0, 0, kHeight, kWidth};
};

class EditorTestPlugin final : public AudioEffectX {
public:
    explicit EditorTestPlugin(audioMasterCallback master) : AudioEffectX(master, 1, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(0x4B565774); // 'KVWt'
        editor = new Editor(this);
        setEditor(editor);
    }
    // The layer and its connection go with the plug-in, before the library is unloaded.
    ~EditorTestPlugin() override {
        // The window has to go while the layer still runs, so it is closed before Exit_Rwo.
        editor->close();
        Zh::Rwo::Exit_Rwo();
    }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        for (int channel = 0; channel < 2; ++channel)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[channel][i] = inputs[channel][i];
    }
    // The index alone tells what ptr points to and nothing checks it, so caller and plug-in must
    // be built with the same EditorProtocol.h.
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float) override {
        switch (index) {
        case window_test::kTakeEvents:
            static_cast<std::vector<RecordedEvent>*>(ptr)->swap(editor->events);
            // After the swap this vector holds what the caller's held before; clearing it keeps
            // those events out of the next take.
            editor->events.clear();
            return 1;
        case window_test::kSetSwitches:
            editor->switches = *static_cast<const window_test::EditorSwitches*>(ptr);
            return 1;
        case window_test::kAskSize: {
            if (!editor->window) return 0;
            const auto* size = static_cast<const std::int32_t*>(ptr);
            editor->window->setSize({size[0], size[1]}, value != 0);
            return 1;
        }
        case window_test::kRunDialog: {
            auto& script = *static_cast<window_test::DialogScript*>(ptr);
            // The dialog lives on this stack frame, which works because runModal returns only when
            // the dialog is over.
            ScriptedDialog dialog(script);
            Zh::Rwo::WindowParams params;
            params.flags = Zh::Rwo::WindowParams::kHasSize | Zh::Rwo::WindowParams::kClientSize |
                           Zh::Rwo::WindowParams::kHasTitle;
            params.rect = {0, 0, script.width, script.height};
            params.title = u"Settings";
            params.extraFlags = 0x10; // the close box
            if (script.hasParent && editor->window) {
                params.flags |= Zh::Rwo::WindowParams::kHasParent;
                params.parent = editor->window.get();
            }
            // Computed separately for the test to check: at base units of 8 by 16, 200 by 100
            // pixels give 200 * 4 / 8 = 100 by 100 * 8 / 16 = 50 units.
            const Zh::Rwo::DETAIL::DialogTemplate shape = Zh::Rwo::DETAIL::dialogTemplateOf(params);
            script.dialogUnits = {shape.cx, shape.cy};
            script.ran = dialog.runModal(params);
            return 1;
        }
        case window_test::kWindowId:
            return editor->window ? static_cast<VstIntPtr>(editor->window->getHandle()) : 0;
        default: return 0;
        }
    }

private:
    Editor* editor;
};

} // namespace

// Exported by its unmangled name for the host to look up. An exception must not cross this C
// boundary, so a failed construction is answered with null.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    try {
        auto* plugin = new EditorTestPlugin(audioMaster);
        return plugin->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
