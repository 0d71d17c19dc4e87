// The window layer's drag-and-drop test plug-in: a VST 2 effect whose editor is a VSTWindow that accepts drops,
// paints a back buffer of four colour bands through its device context, and copies, pastes and drags texts
// on the tests' request (effVendorSpecific).
#include <memory>
#include <vector>

#include "kv70/window/Application.h"
#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DeviceContext.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "kv70/window/Picture.h"
#include "kv70/window/VSTWindow.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/WindowParams.h"
#include "kv70/window/tests/product/DragProtocol.h"
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffectX.h"

namespace {

using dnd_test::DragRecord;

// The layer needs a module to hold the application. This one has nothing of its own to set up or
// release.
class PlugInModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override { return true; }
    void onShutDown(std::int32_t) override {}
};

// Counts the living instances in this loaded copy of the library, so that the last one can shut
// the layer down.
int instances = 0;

// The module and the application are created once per loaded copy, on the first editor to open.
// The layer itself is checked on each call, because the last instance's destructor stops it while
// the static flag stays set; an editor opened later starts it again.
void startLayer() {
    static bool hasModule = [] {
        new PlugInModule;
        Zh::Rwo::AppModule::startUp();
        auto* application = new Zh::Rwo::Application;
        application->setKind(2);
        Zh::Rwo::AppModule::instance()->setApplication(application);
        return true;
    }();
    (void)hasModule;
    if (!Zh::Rwo::isWindowLayerStarted()) Zh::Rwo::Init_Rwo(Zh::Rwo::kLibraryVersion, Zh::Rwo::kCallerVersion);
}

constexpr VstInt16 kWidth = 320;
constexpr VstInt16 kHeight = 200;

/** The editor window: its back buffer shown through the paint event's device context, drops of text taken. */
class DropWindow : public Zh::Rwo::VSTWindow {
public:
    explicit DropWindow(std::vector<DragRecord>& log) : records(log) {
        // The back buffer is filled once and paint events merely draw it. The bands have to be
        // opaque, so the alpha byte is added to the colours, which come without one.
        backBuffer.resize(kWidth, kHeight, true);
        for (int band = 0; band < 4; ++band)
            backBuffer.fillRect(band * kWidth / 4, 0, kWidth / 4, kHeight, dnd_test::kBands[band] | 0xFF000000u);
    }
    // Each drag event is logged with its id before the method answers, so the tests can check the
    // order and the positions. Events not listed go to the base class.
    bool handleEvent(std::int32_t eventId, void* payload) override {
        switch (eventId) {
        case Zh::Rwo::kPaintEvent:
            static_cast<Zh::Rwo::DeviceContext*>(payload)->drawPicture(backBuffer);
            return true;
        case Zh::Rwo::kDragOverEvent: {
            auto& event = *static_cast<Zh::Rwo::DragEvent*>(payload);
            // Logged before the format is checked, so a drag whose data the window refuses still
            // leaves a record.
            records.push_back({eventId, event.position.x, event.position.y, {}});
            if (!event.hasFormat(Zh::Rwo::TextClipBoardFormat::kFormatId)) return false;
            // Allows both copy and move, and leaves the choice to accept. An answer of 0 means
            // that neither was possible, and the event then counts as refused.
            return event.accept(this, Zh::Rwo::kDropEffectCopy | Zh::Rwo::kDropEffectMove) != 0;
        }
        case Zh::Rwo::kDropEvent: {
            auto& event = *static_cast<Zh::Rwo::DragEvent*>(payload);
            Zh::Rwo::TextClipBoardFormat text;
            const bool isRead = event.getData(text);
            // The record is made whether or not the text could be read, while the return value
            // tells the two cases apart.
            records.push_back({eventId, event.position.x, event.position.y, text.text});
            return isRead;
        }
        // The payload is not read here, so the position is logged as zeros.
        case Zh::Rwo::kDragLeaveEvent: records.push_back({eventId, 0, 0, {}}); return true;
        default: return Zh::Rwo::VSTWindow::handleEvent(eventId, payload);
        }
    }

private:
    // Belongs to the editor, which must outlive the window. The log therefore survives when the
    // window closes.
    std::vector<DragRecord>& records;
    Zh::Rwo::Picture backBuffer;
};

class Editor : public AEffEditor {
public:
    explicit Editor(AudioEffectX* owner) : AEffEditor(owner), host(owner) {}
    // Closing here destroys the window while the records it refers to still exist. Closing twice
    // is harmless, since resetting an empty pointer does nothing.
    ~Editor() override { close(); }
    bool getRect(ERect** rect) override {
        *rect = &size;
        return true;
    }
    bool open(void* ptr) override {
        AEffEditor::open(ptr);
        // The layer must run before the window is created, so this comes first. Starting it here
        // and not in the constructor means that an instance without an editor opens no connection.
        startLayer();
        window = std::make_unique<DropWindow>(records);
        Zh::Rwo::VSTWindowParams params;
        // Position and size are both given for the client area, so the painted surface is exactly
        // 320 by 200 with its origin at the parent's.
        params.params.flags = Zh::Rwo::WindowParams::kHasSize | Zh::Rwo::WindowParams::kHasPosition |
                              Zh::Rwo::WindowParams::kClientSize | Zh::Rwo::WindowParams::kClientPosition;
        params.params.extraFlags = Zh::Rwo::WindowParams::kAcceptsDrops;
        params.params.rect = {0, 0, size.right, size.bottom};
        params.hostParent = reinterpret_cast<Zh::Rwo::NativeHandle>(ptr);
        params.host = host;
        if (window->open(params)) return true;
        // A window that failed to open is dropped at once, so the pointer is set only while there
        // is an open window.
        window.reset();
        return false;
    }
    void close() override {
        window.reset();
        AEffEditor::close();
    }
    // The host's idle calls drive the layer. Painting and requests from other X clients wait until
    // the next one.
    void idle() override { Zh::Rwo::serviceInterfaceThread(); }

    std::vector<DragRecord> records;
    std::unique_ptr<DropWindow> window;

private:
    AudioEffectX* host;
    // ERect lists top, left, bottom and right, so the height comes before the width.
    ERect size{0, 0, kHeight, kWidth};
};

// The hook passes its context as a plain pointer, which here must be the test's atomic flag. The
// store releases the injecting thread.
void markStarted(void* context) {
    static_cast<std::atomic<bool>*>(context)->store(true);
}

class DragTestPlugin final : public AudioEffectX {
public:
    explicit DragTestPlugin(audioMasterCallback master) : AudioEffectX(master, 1, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(0x4B564464); // 'KVDd'
        editor = new Editor(this);
        setEditor(editor);
        ++instances;
    }
    // The layer and its connection go with the last instance, before the library is unloaded.
    ~DragTestPlugin() override {
        // The window has to go while the layer still runs, so the editor closes before the count
        // can reach zero and Exit_Rwo is called.
        editor->close();
        if (--instances == 0) Zh::Rwo::Exit_Rwo();
    }
    // Passes the sound through unchanged on the two channels set in the constructor.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        for (int channel = 0; channel < 2; ++channel)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[channel][i] = inputs[channel][i];
    }
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr, void* ptr, float) override {
        switch (index) {
        case dnd_test::kTakeDragRecords:
            // The caller receives the records by swap, without copying them. Whatever its vector
            // held before lands in the log, so the log is cleared afterwards.
            static_cast<std::vector<DragRecord>*>(ptr)->swap(editor->records);
            editor->records.clear();
            return 1;
        case dnd_test::kCopyText: {
            Zh::Rwo::TextClipBoardFormat text;
            text.text = static_cast<const char16_t*>(ptr);
            Zh::Rwo::setClipboard(&text);
            return 1;
        }
        case dnd_test::kPasteText: {
            Zh::Rwo::TextClipBoardFormat text;
            if (!Zh::Rwo::getClipboard(text)) return 0;
            *static_cast<std::u16string*>(ptr) = text.text;
            return 1;
        }
        case dnd_test::kStartDrag: {
            auto& script = *static_cast<dnd_test::DragScript*>(ptr);
            Zh::Rwo::TextClipBoardFormat text;
            text.text = script.text;
            // The hook is set for this one drag and removed right after it, because the flag it
            // points to lives on the test's stack. startDrag returns when the drag has ended, so
            // the effect read next is the one of this drag.
            Zh::Rwo::DETAIL::setDragStartedHook(markStarted, script.started);
            Zh::Rwo::startDrag(&text, script.allowedEffects, nullptr);
            Zh::Rwo::DETAIL::setDragStartedHook(nullptr, nullptr);
            script.effect = Zh::Rwo::lastDragEffect();
            return 1;
        }
        case dnd_test::kPixelsPut: return static_cast<VstIntPtr>(Zh::Rwo::DETAIL::pixelsPutOnWindows());
        case dnd_test::kDragWindowId:
            // Answers 0 while no editor is open.
            return editor->window ? static_cast<VstIntPtr>(editor->window->getHandle()) : 0;
        default: return 0;
        }
    }

private:
    Editor* editor;
};

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
    // Exceptions must not cross the C interface into the host. A null result tells it that the
    // plug-in could not be created.
    try {
        auto* plugin = new DragTestPlugin(audioMaster);
        return plugin->getAeffect();
    } catch (...) {
        return nullptr;
    }
}
