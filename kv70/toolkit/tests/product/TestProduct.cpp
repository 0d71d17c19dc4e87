// The toolkit's test product, Kv70ToolkitTestProduct.so: a stereo gain of one parameter whose editor is a
// toolkit window showing the test pages. Its first instance starts the platform library, the window layer,
// the toolkit and the sound repository in the products' order and its last one stops them in reverse.
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "kv70/platform/Library.h"
#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/Translation.h"
#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/tests/product/TestProductEditor.h"
#include "kv70/toolkit/tests/product/TestProductLayout.h"
#include "kv70/toolkit/tests/product/TestProductList.h"
#include "kv70/toolkit/tests/product/TestProductProtocol.h"
#include "kv70/toolkit/tests/product/TestProductResources.h"
#include "kv70/window/Application.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "platform/vst2/AEffEditor.h"
#include "platform/vst2/AudioEffectX.h"

namespace {

using Zh::Rwo::ModuleHandle;
using namespace toolkit_product;

constexpr const char* kFileVersion = "1.0.0.0";
constexpr std::uint32_t kProductId = 0x5A68546B; // 'ZhTk'
constexpr std::uint32_t kClientVersion = 0x70001;
constexpr std::int32_t kRepositoryAuthoringApp = 25;
constexpr VstInt32 kUniqueId = 0x4B565454; // 'KVTT'
constexpr float kLowestGainDb = -48.0f;
constexpr float kHighestGainDb = 12.0f;
constexpr float kDefaultGainDb = -6.0f;

/** A text into a host's buffer of size bytes, cut to fit. */
void copyText(char* buffer, const char* text, std::size_t size) {
    // At most size - 1 characters are written, followed by the terminator. The text is passed as
    // an argument and not as the format, so a percent sign in it stays literal.
    std::snprintf(buffer, size, "%s", text);
}

// Linear in decibels, not in amplitude: 0 gives -48, 1 gives 12, and 0.7 gives -48 + 0.7 * 60 =
// -6.
float gainDbOf(float value) {
    return kLowestGainDb + value * (kHighestGainDb - kLowestGainDb);
}

// Each start step depends on the ones before it and the first failure ends the sequence at once,
// without undoing anything here. acquireLibraries answers a failed start with AppModule::shutDown.
class ProductModule : public Zh::Rwo::AppModule {
public:
    bool onStartUp() override {
        if (!Zh::Zbl::Init_Zbl(kProductId, u"KV 70 Toolkit Test", Zh::Zbl::kLibraryVersion, kClientVersion))
            return false;
        if (!Zh::Rwo::Init_Rwo(Zh::Rwo::kLibraryVersion, kClientVersion)) return false;
        if (!Vesk::Init_Vesk(Vesk::kLibraryVersion, kClientVersion)) return false;
        // The list's kind is registered once the toolkit is up and before any editor loads the
        // forms that use it.
        toolkit_product::ProductList::registerKind();
        Vesk::Control::setControlOverlayHook(true);
        if (!Zh::MELO::Init_MELO(kRepositoryAuthoringApp, 1, 0, 0, 0, 1,
                                 &Zh::MELO::RepositoryFactory::instance(), Zh::MELO::kLibraryVersion,
                                 kClientVersion))
            return false;
        return setApplication(new Zh::Rwo::Application);
    }
    // Undoes onStartUp from the end: the application goes first and the platform library, on which
    // the others stand, goes last. The overlay hook is cleared while the toolkit is still running.
    void onShutDown(std::int32_t) override {
        destroyApplication();
        Zh::MELO::Exit_MELO();
        Vesk::Control::setControlOverlayHook(false);
        Vesk::Exit_Vesk();
        Zh::Rwo::Exit_Rwo();
        Zh::Zbl::Exit_Zbl();
    }
};

// The object is built on the first call, which onLibraryLoad makes, so it exists before any
// instance can ask for the libraries.
ProductModule& productModule() {
    static ProductModule module;
    return module;
}

// Zero means that the load routine found no handle or that the unload routine has run. The initial
// value is a compile-time constant, so no later initializer can overwrite what onLibraryLoad
// stored.
std::atomic<ModuleHandle> moduleHandle{0};
// Read and changed only under lifeLock. It counts successful acquireLibraries calls that have not
// yet been released.
std::int32_t instanceCount = 0;

// Instances may be made and closed on more than one host thread: the count and the libraries' start and
// stop go under one lock.
std::mutex& lifeLock() {
    static std::mutex lock;
    return lock;
}

/** The library's load and unload: the module object and the version text. */
__attribute__((constructor)) void onLibraryLoad() {
    Dl_info info{};
    // dladdr returns 0 on failure. Leaving early keeps moduleHandle at 0, and acquireLibraries
    // then refuses every instance.
    if (dladdr(reinterpret_cast<const void*>(&onLibraryLoad), &info) == 0 || info.dli_fbase == nullptr)
        return;
    const auto handle = reinterpret_cast<ModuleHandle>(info.dli_fbase);
    Zh::Rwo::registerModuleVersion(handle, kFileVersion);
    productModule();
    // Stored last, so a handle other than 0 means that the version text and the module object are
    // in place.
    moduleHandle.store(handle);
}

__attribute__((destructor)) void onLibraryUnload() {
    // Taking the handle and clearing it are one step, and the version text is withdrawn only if
    // the load routine had registered it.
    const ModuleHandle handle = moduleHandle.exchange(0);
    if (handle != 0) Zh::Rwo::registerModuleVersion(handle, nullptr);
}

// Only the first instance starts the libraries; the others just raise the count. The lock is held
// for the whole start, so a second thread waits until the libraries are running or have failed.
// Each true result must be matched by exactly one releaseLibraries.
bool acquireLibraries() {
    const std::lock_guard<std::mutex> guard(lifeLock());
    if (instanceCount == 0) {
        const ModuleHandle handle = moduleHandle.load();
        if (handle == 0) return false;
        // The resources are the module's while its libraries run: a host that exits without unloading the
        // file finds the registry already gone at the unload routine's time.
        registerResources(handle);
        productModule().setInstanceHandle(handle);
        if (!Zh::Rwo::AppModule::startUp()) {
            // Takes the steps back in the same order as releaseLibraries. The count has not been
            // raised yet, so the next instance tries the whole start again.
            productModule().setInstanceHandle(0);
            Zh::Rwo::AppModule::shutDown();
            Zh::Zbl::unregisterModuleResources(handle);
            return false;
        }
    }
    ++instanceCount;
    return true;
}

// Tests for 1 before counting down, so the last holder stops the libraries while still under the
// lock. A new instance on another thread cannot start them again until the stop has finished.
void releaseLibraries() {
    const std::lock_guard<std::mutex> guard(lifeLock());
    if (instanceCount == 1) {
        productModule().setInstanceHandle(0);
        Zh::Rwo::AppModule::shutDown();
        Zh::Zbl::unregisterModuleResources(moduleHandle.load());
    }
    --instanceCount;
}

// Owns the view only while the host has the editor open. Requests that the view's listeners merely
// note, such as the About box or the menu, are carried out in idle, outside the control event that
// raised them.
class Editor : public AEffEditor {
public:
    explicit Editor(AudioEffectX* owner) : AEffEditor(owner), host(owner) {}
    // During destruction this calls Editor's own close, and it does no harm after an earlier close
    // because the view is then already empty.
    ~Editor() override { close(); }

    // Answers with the planned size until a view exists and with the window's current client size
    // afterwards. The host receives a pointer to a member, so the rectangle lives as long as the
    // editor but is overwritten by the next call. Its fields run top, left, bottom, right, which
    // is why y comes before x.
    bool getRect(ERect** rect) override {
        Zh::Zbl::Point size{kEditorSize.width, kEditorSize.height};
        if (view) size = view->getWindow().getClientSize();
        bounds = {0, 0, static_cast<VstInt16>(size.y), static_cast<VstInt16>(size.x)};
        *rect = &bounds;
        return true;
    }
    bool open(void* ptr) override {
        // A second open without a close in between starts from a fresh view.
        close();
        AEffEditor::open(ptr);
        view = std::make_unique<EditorView>();
        // Loading must come first, because the window takes its size from the forms that were
        // loaded. If either step fails, close drops the half-built view, and the host sees the
        // same state as before the call.
        if (view->load(kEditorSize.width, kEditorSize.height) &&
            view->open(reinterpret_cast<std::uintptr_t>(ptr), host))
            return true;
        close();
        return false;
    }
    void close() override {
        view.reset();
        AEffEditor::close();
    }
    void idle() override {
        Zh::Rwo::serviceInterfaceThread();
        // The view is tested again before each step because close empties it; once that has
        // happened, the remaining steps are skipped.
        if (view) view->runAboutWhenAsked();
        if (view) view->openMenuWhenAsked();
        if (view) view->getTreesPage().runDialogWhenAsked();
    }
    // Without a view, or when the window returns nothing above 0, the key counts as unused and
    // stays with the host.
    bool onKeyDown(VstKeyCode& key) override { return view && view->getWindow().keyDown(key) > 0; }
    bool onKeyUp(VstKeyCode& key) override { return view && view->getWindow().keyUp(key) > 0; }

    EditorView* getView() const { return view.get(); }

private:
    AudioEffectX* host;
    std::unique_ptr<EditorView> view;
    ERect bounds{};
};

void copyRect(const Zh::Zbl::Rect& rect, std::int32_t (&out)[4]) {
    out[0] = rect.left;
    out[1] = rect.top;
    out[2] = rect.right;
    out[3] = rect.bottom;
}

/** The stereo gain: one parameter, its dB over [kLowestGainDb, kHighestGainDb]. */
class GainEffect final : public AudioEffectX {
public:
    explicit GainEffect(audioMasterCallback master) : AudioEffectX(master, 1, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        setUniqueID(kUniqueId);
        canProcessReplacing();
        // (-6 + 48) / 60 = 0.7. Going through setParameter also sets the gain, so the two atomics
        // agree before the host can process a block.
        setParameter(0, (kDefaultGainDb - kLowestGainDb) / (kHighestGainDb - kLowestGainDb));
        editor = new Editor(this);
        setEditor(editor);
    }
    // The editor's window goes before the libraries stop.
    ~GainEffect() override {
        // The window needs the running libraries, and releaseLibraries may stop them if this was
        // the last instance.
        editor->close();
        releaseLibraries();
    }

    void setParameter(VstInt32 index, float value) override {
        // The range test is written as a negation so that a NaN, for which both comparisons are
        // false, is refused as well.
        if (index != 0 || !(value >= 0.0f && value <= 1.0f)) return;
        parameter.store(value);
        // Twenty decibels are a factor of ten, so 0.7, or -6 dB, gives 10 to the power -0.3, about
        // 0.501. Computing it here keeps the power function out of the audio loop.
        gain.store(std::pow(10.0f, gainDbOf(value) / 20.0f));
    }
    float getParameter(VstInt32 index) override { return index == 0 ? parameter.load() : 0.0f; }
    void getParameterName(VstInt32 index, char* text) override {
        copyText(text, index == 0 ? "Gain" : "", kVstMaxParamStrLen);
    }
    void getParameterLabel(VstInt32 index, char* text) override {
        copyText(text, index == 0 ? "dB" : "", kVstMaxParamStrLen);
    }
    void getParameterDisplay(VstInt32 index, char* text) override {
        // The text is in decibels without its unit, which getParameterLabel supplies: 0.7 shows as
        // -6.0. Any other index gives an empty text.
        if (index == 0)
            std::snprintf(text, kVstMaxParamStrLen, "%.1f", static_cast<double>(gainDbOf(parameter.load())));
        else
            text[0] = '\0';
    }
    bool getEffectName(char* name) override {
        copyText(name, "KV70 Toolkit Test", kVstMaxEffectNameLen);
        return true;
    }
    bool getProductString(char* text) override {
        copyText(text, "KV70 Toolkit Test", kVstMaxProductStrLen);
        return true;
    }
    bool getVendorString(char* text) override {
        copyText(text, "Quorvane", kVstMaxVendorStrLen);
        return true;
    }
    VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        // Read once, so a whole block uses one gain and a change takes effect at the next block.
        // Relaxed order is enough because no other data is published along with it.
        const float g = gain.load(std::memory_order_relaxed);
        for (int channel = 0; channel < 2; ++channel)
            for (VstInt32 i = 0; i < frames; ++i)
                outputs[channel][i] = inputs[channel][i] * g;
    }

    // Lets a test host look into the open editor and drive it. Without a view every request
    // returns 0, and so does an unknown index. A request that fills a structure takes it through
    // ptr, which must point to the type belonging to that index, since the casts cannot check it.
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float) override {
        EditorView* view = editor->getView();
        if (view == nullptr) return 0;
        switch (index) {
        case kAskWindowId:
            return static_cast<VstIntPtr>(view->getWindow().getHandle());
        case kAskScrollState: {
            if (ptr == nullptr) return 0;
            auto& state = *static_cast<ScrollState*>(ptr);
            Vesk::ScrollableForm& content = view->getContent();
            using Pane = Vesk::DETAIL::ScrollablePane;
            state.offsetX = content.getOffset().x;
            state.offsetY = content.getOffset().y;
            copyRect(content.getItemRect(Pane::kVerticalThumb), state.verticalThumb);
            copyRect(content.getItemRect(Pane::kHorizontalThumb), state.horizontalThumb);
            copyRect(content.getViewport(), state.viewport);
            state.verticalShown = content.isVerticalShown();
            state.horizontalShown = content.isHorizontalShown();
            return 1;
        }
        case kResizeContent: {
            if (ptr == nullptr) return 0;
            // Two 32-bit integers, the width followed by the height.
            const auto* size = static_cast<const std::int32_t*>(ptr);
            view->resizeContent(size[0], size[1]);
            return 1;
        }
        case kShowPage:
            return view->showPage(static_cast<std::int32_t>(value)) ? 1 : 0;
        case kAskControlRect: {
            if (ptr == nullptr) return 0;
            auto& query = *static_cast<ControlQuery*>(ptr);
            Vesk::Control* control = view->findPageControl(query.page, query.controlId);
            if (control == nullptr) return 0;
            Zh::Zbl::Rect rect = control->getRect();
            // getRect is relative to the control's own form; the conversion changes the copy in
            // place to window coordinates, which the host needs for placing its mouse events.
            control->rectToWindow(rect);
            copyRect(rect, query.rect);
            copyText(query.text, Zh::Zbl::String::toUtf8(EditorView::shownText(*control)).c_str(),
                     sizeof query.text);
            return 1;
        }
        case kTakeReports:
            if (ptr == nullptr) return 0;
            // Taking the reports also empties the view's log, so each report is handed out once.
            view->takeReports(*static_cast<ReportLog*>(ptr));
            return 1;
        case kAskListState:
            if (ptr == nullptr) return 0;
            return view->fillListQuery(*static_cast<ListQuery*>(ptr)) ? 1 : 0;
        case kAskMenuState:
            if (ptr == nullptr) return 0;
            view->fillMenuQuery(*static_cast<MenuQuery*>(ptr));
            return 1;
        case kAskTreesPage:
        case kWatchDialog:
        case kAskDialog:
            // Three requests share this call, so the index goes along to tell them apart, and ptr
            // is passed on without a null check here.
            return view->getTreesPage().request(index, value, ptr);
        case kAskStacksPage:
            return ptr != nullptr && view->getStacksPage().fill(*static_cast<StacksQuery*>(ptr)) ? 1 : 0;
        case kAskMenusPage:
            return view->getMenusPage().request(index, value, ptr);
        case kAskAboutState:
            if (ptr == nullptr) return 0;
            *static_cast<AboutState*>(ptr) = view->getAboutState();
            return 1;
        default:
            return 0;
        }
    }

private:
    // Kept under its exact type, because getView does not belong to the base editor class.
    Editor* editor;
    // Both are atomic because the host may set the parameter on one thread while another processes
    // audio. The constructor replaces these initial values at once.
    std::atomic<float> parameter{0.0f};
    std::atomic<float> gain{1.0f};
};

AEffect* createInstance(audioMasterCallback host) {
    // A host that answers 0 to the version question is turned away before any library is started.
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    if (!acquireLibraries()) return nullptr;
    GainEffect* effect = nullptr;
    try {
        effect = new GainEffect(host);
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the count taken above must
        // be given back here. Once construction succeeds, ~GainEffect does that.
        releaseLibraries();
        return nullptr;
    }
    return effect->getAeffect();
}

} // namespace

// The caller is a host behind a C interface, so no exception may leave this function; it becomes a
// null result, just like a refused instance.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    try {
        return createInstance(host);
    } catch (...) {
        return nullptr;
    }
}

// The older entry name, the same routine: C++ does not let a function be called main, so it is named for the
// linker only.
extern "C" __attribute__((visibility("default"))) AEffect*
legacyPluginMain(audioMasterCallback host) __asm__("main") __attribute__((alias("VSTPluginMain")));
