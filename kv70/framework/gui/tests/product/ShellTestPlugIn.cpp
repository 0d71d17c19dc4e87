// The editor shell's test plug-in, Kv70ShellTestPlugIn.so: a component of two parameters (a switch and a
// level) behind the VST 2 adapter, whose key-catching editor shows a component form with a toolkit switch
// that follows the first parameter through a poller and reports its clicks to the host, and a hinted control.
// It keeps the key, character and wheel events its window receives for the tests. Its first instance starts
// the libraries in the products' order and its last one stops them in reverse.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "kv70/framework/component/HostLink.h"
#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/gui/ComponentUI.h"
#include "kv70/framework/gui/EditorVesk.h"
#include "kv70/framework/gui/FormManager.h"
#include "kv70/framework/gui/Init_Qaln.h"
#include "kv70/framework/gui/ParameterPoller.h"
#include "kv70/framework/gui/tests/product/ShellTestProtocol.h"
#include "kv70/framework/interface/App.h"
#include "kv70/framework/interface/IInstrument.h"
#include "kv70/framework/interface/Init_Trel.h"
#include "kv70/framework/interface/Synth.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/Registry.h"
#include "kv70/toolkit/App.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/window/Application.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/Module.h"
#include "kv70/window/WindowEvents.h"

namespace {

using Zh::Rwo::ModuleHandle;
using namespace shell_product;
namespace COMP = Qaln::COMP;

constexpr std::uint32_t kProductId = 0x5A685348; // 'ZhSH'
constexpr std::uint32_t kClientVersion = 0x70001;
constexpr VstInt32 kUniqueId = 0x4B565348; // 'KVSH'
constexpr std::int32_t kSwitchId = 1;
constexpr std::int32_t kHintedId = 2;

// Forces the top byte to 0xFF and keeps the other three: 0x102030 becomes 0xFF102030.
std::uint32_t opaque(std::uint32_t rgb) {
    return 0xFF000000u | rgb;
}

/** The switch and the level: both the host's, the switch first. */
class ShellComponent : public COMP::testing::TestComponent {
public:
    // The creation order matters: ShellForm attaches its poller to parameters()[0] and takes it
    // for the switch, so the switch must be created before the level.
    ShellComponent()
        : TestComponent([](COMP::ComponentAudioBase& audio) {
              audio
                  .createBoolParameter(new COMP::testing::BoolAdaptor, COMP::testing::name("Switch"),
                                       COMP::testing::name("switch"), nullptr, true, true)
                  .setFlags(COMP::ParameterBase::kHostVisible | COMP::ParameterBase::kSwitch);
              audio
                  .createFloatParameter(new COMP::testing::FloatAdaptor, COMP::testing::name("Level"),
                                        COMP::testing::name("level"), nullptr, true, true)
                  .setFlags(COMP::ParameterBase::kHostVisible);
          }) {}
};

/** The component form: the switch at (20, 20) and the hinted control beside it, over the form's colour. */
class ShellForm : public COMP::ComponentUI {
public:
    explicit ShellForm(COMP::Component* component) : ComponentUI(component) {
        // The content and the view of the scrollable form alike: nothing to scroll.
        setSize({kEditorWidth, kEditorHeight});
        resize({kEditorWidth, kEditorHeight});
        setBackgroundType(Vesk::DETAIL::PanelItem::kColour);
        getBackground().setColour(opaque(kFormColour));
    }

    void loadResources() override {
        // A second call while loaded would overwrite toggle and add another pair of controls to
        // the form.
        if (isLoaded()) return;
        // Unloading removes the controls: each loading makes them anew.
        toggle = new Vesk::SwitchControl;
        toggle->setId(kSwitchId);
        toggle->setRect({20, 20, 100, 60});
        toggle->setBackgroundType(Vesk::DETAIL::PanelItem::kColour);
        toggle->setBackgroundColour(opaque(kSwitchOff));
        addControl(toggle);
        auto* hinted = new Vesk::SwitchControl;
        hinted->setId(kHintedId);
        hinted->setRect({140, 20, 220, 60});
        hinted->setBackgroundType(Vesk::DETAIL::PanelItem::kColour);
        hinted->setBackgroundColour(opaque(kHintedColour));
        hinted->setHint(u"Level");
        addControl(hinted);
        ComponentUI::loadResources();
    }
    // Makes a new poller for each load and hands it to the form with addPoller(). The pointer kept
    // here is borrowed: this class doesn't delete it, and detachPollers() clears it. The
    // component's audio must exist by now, as it is dereferenced without a check.
    void onResourcesLoaded() override {
        poller = new Qaln::GUI::ParameterPoller;
        poller->attach(*component()->audio()->parameters()[0]);
        addPoller(poller);
    }
    // The pointer is dropped before the base class detaches the pollers, so onTimer() and
    // onValueChanged() find null and do nothing with a poller that may be gone.
    void detachPollers() override {
        poller = nullptr;
        ComponentUI::detachPollers();
    }
    // Carries the parameter's value to the switch. The tick is counted first, so a change shown on
    // the first tick is recorded with shownAtTick 1. The value is cut at one half: 0.5 shows the
    // switch on, 0.49 off.
    bool onTimer(std::int32_t unused) override {
        ++ticks;
        ComponentUI::onTimer(unused);
        if (poller != nullptr && toggle != nullptr && poller->hasChanged())
            show(poller->value() >= 0.5f ? 1 : 0);
        return false;
    }
    // Carries a click the other way, from the switch to the parameter. Reports from the hinted
    // control, without a payload or without a poller are left unhandled. The set lies between
    // beginEdit() and endEdit(), so that it counts as one edit. The background colour is not
    // changed here; show(), called from onTimer(), does that.
    bool onValueChanged(std::int32_t controlId, void* payload) override {
        if (controlId != kSwitchId || payload == nullptr || poller == nullptr) return false;
        const auto& report = *static_cast<const Vesk::SwitchReport*>(payload);
        poller->beginEdit();
        poller->parameter()->setBool(report.state != 0);
        poller->endEdit();
        return true;
    }
    // Cleared first, because the base class removes the controls and the pointer would dangle.
    void unloadResources() override {
        toggle = nullptr;
        ComponentUI::unloadResources();
    }

    // Without a loaded switch the rectangle and state keep the defaults of SwitchState, while the
    // counters are still filled in. Nothing resets the counters, so they run on across unloading
    // and loading; compare two answers rather than expect a count from zero.
    SwitchState switchState() const {
        SwitchState answer;
        if (toggle != nullptr) {
            Zh::Zbl::Rect rect = toggle->getRect();
            // The control's rectangle is turned into window coordinates in place, so the answer
            // can be used directly as a position in the editor's window.
            toggle->rectToWindow(rect);
            answer.rect[0] = rect.left;
            answer.rect[1] = rect.top;
            answer.rect[2] = rect.right;
            answer.rect[3] = rect.bottom;
            answer.state = toggle->getState();
        }
        answer.shownChanges = shownChanges;
        answer.ticks = ticks;
        answer.shownAtTick = shownAtTick;
        return answer;
    }

private:
    // Needs a loaded switch; onTimer() checks that before calling. It counts each call, even one
    // that shows the state already shown.
    void show(std::int32_t on) {
        ++shownChanges;
        shownAtTick = ticks;
        toggle->setState(on);
        toggle->setBackgroundColour(opaque(on != 0 ? kSwitchOn : kSwitchOff));
        toggle->invalidate(0);
    }

    // Borrowed from the form's controls: set by loadResources(), null again from unloadResources()
    // on.
    Vesk::SwitchControl* toggle = nullptr;
    Qaln::GUI::ParameterPoller* poller = nullptr;
    std::int32_t shownChanges = 0;
    std::int32_t ticks = 0;
    std::int32_t shownAtTick = 0;
};

/** The key-catching editor over the form; it keeps what its window hears of keys, characters and wheels. */
class ShellEditor : public Zh::VST::KeyCatchingEditorVesk {
public:
    /** shown: outlives the editor, as a form outlives the form manager that holds it. */
    ShellEditor(Zh::VST::Synth* adapter, ShellForm& shown)
        : KeyCatchingEditorVesk(adapter, new Qaln::GUI::FormManager), form(shown) {}
    // Closing here, and not leaving it to the base destructor, matters: the log, the form
    // reference and this class's overrides still work in this body, but are gone once the base
    // destructor runs.
    ~ShellEditor() override { close(); }

    bool handleEvent(std::int32_t eventId, void* payload) override {
        // Recorded before the base class sees the event, so the log holds it whether or not it is
        // handled, and also when the key closes the editor below.
        keep(eventId, payload);
        const bool handled = KeyCatchingEditorVesk::handleEvent(eventId, payload);
        // The X key closes the editor from its own key handler, which leaves the key unhandled.
        if (eventId == Zh::Rwo::kKeyDownEvent && payload != nullptr &&
            (static_cast<const Zh::Rwo::KeyEvent*>(payload)->keyCode & 0xFFFF) == kClosingKey) {
            // Closing comes after the base class has finished with the key. Just the low 16 bits
            // of the key code were compared, so higher bits make no difference: 0x20041 compares
            // as 0x41. The false returned next replaces whatever the base class answered.
            close();
            return false;
        }
        return handled;
    }
    void idle() override { Zh::Rwo::serviceInterfaceThread(); }
    void onOpened() override {
        // A close unloaded the form: an open shows it loaded again.
        if (!form.isLoaded()) form.loadResources();
        KeyCatchingEditorVesk::onOpened();
    }

    // Copies the whole log and then empties it by its count, so an event is handed out once and a
    // full log can record again. Entries past the count are leftovers and carry no meaning.
    void takeEvents(EventLog& out) {
        out = log;
        log.count = 0;
    }
    SwitchState switchState() const { return form.switchState(); }

protected:
    // The cast relies on the constructor having given the base class a Qaln::GUI::FormManager. The
    // form is lent by address and stays owned by ShellPlugIn.
    void buildContents() override {
        static_cast<Qaln::GUI::FormManager*>(getFormManager())->setMainForm(&form);
    }

private:
    // Once the log is full, new events are dropped and the earlier ones kept; the same check keeps
    // the index below in range. Event ids without a case return before the count is raised, so
    // they take no room.
    void keep(std::int32_t eventId, const void* payload) {
        if (payload == nullptr || log.count >= EventLog::kCapacity) return;
        EventEntry entry;
        entry.eventId = eventId;
        switch (eventId) {
        case Zh::Rwo::kKeyDownEvent:
        case Zh::Rwo::kKeyUpEvent: {
            const auto& key = *static_cast<const Zh::Rwo::KeyEvent*>(payload);
            entry.keyCode = key.keyCode;
            entry.scanCode = key.scanCode;
            entry.firstPress = key.firstPress ? 1 : 0;
            break;
        }
        case Zh::Rwo::kCharacterEvent:
            // The text is cut to fit the entry, terminating zero included. The temporary UTF-8
            // string lives until the call has ended, so its c_str() is valid throughout.
            std::snprintf(entry.text, sizeof entry.text, "%s",
                          Zh::Zbl::String::toUtf8(*static_cast<const Zh::Zbl::String*>(payload)).c_str());
            break;
        case Zh::Rwo::kWheelEvent: {
            const auto& wheel = *static_cast<const Zh::Rwo::WheelEvent*>(payload);
            entry.x = wheel.x;
            entry.y = wheel.y;
            entry.delta = wheel.delta;
            break;
        }
        default:
            return;
        }
        log.entries[log.count++] = entry;
    }

    ShellForm& form;
    EventLog log;
};

class ShellAudio;

/** The adapter over the component, with its host link and preset link. */
class ShellPlugIn : public Zh::VST::Synth {
public:
    ShellPlugIn(audioMasterCallback hostCallback, VstInt32 uniqueId, VstInt32 inputs, VstInt32 outputs)
        : Synth(hostCallback, uniqueId, 1, 2, inputs, outputs), hostLink(*this),
          link(std::make_unique<Qaln::DB::PresetLink>(static_cast<Zh::Trel::InterfaceBase*>(this),
                                                      component)) {
        isSynth(false);
        canProcessReplacing(true);
        programsAreChunks(true);
    }
    // The editor goes before the form it shows, and the form before the component.
    ~ShellPlugIn() override {
        // The editor holds a reference to the form, so it must be gone before the form is reset.
        // The preset link was given this object as its interface and goes while the object is
        // still whole; the host link and the component follow as members.
        destroyEditor();
        form.reset();
        link.reset();
    }

    // Makes at most one editor at a time. The form is made on the first call and kept, so a later
    // editor shows the same form with its counters. The new editor isn't stored here: it receives
    // this adapter and is reached through getEditor() afterwards.
    bool createEditor() override {
        if (getEditor() != nullptr) return true;
        if (!form) form = std::make_unique<ShellForm>(&component);
        new ShellEditor(this, *form);
        return true;
    }
    bool getEffectName(char* name) override {
        std::snprintf(name, kVstMaxEffectNameLen, "KV70 Shell Test");
        return true;
    }
    // The tests' way into the plug-in: index names the question and ptr is the caller's structure
    // of the matching type, written in place. Questions that fill a structure return 1, or 0 when
    // they can't; the window id comes back as the value itself, 0 while there is no window. Other
    // indices go on to the base class.
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        auto* shell = dynamic_cast<ShellEditor*>(getEditor());
        switch (index) {
        case kAskWindowId:
            return shell != nullptr && shell->getImpl() != nullptr
                       ? static_cast<VstIntPtr>(shell->getImpl()->getHandle())
                       : 0;
        case kTakeEvents:
            if (shell == nullptr || ptr == nullptr) return 0;
            shell->takeEvents(*static_cast<EventLog*>(ptr));
            return 1;
        case kAskSwitch:
            if (shell == nullptr || ptr == nullptr) return 0;
            *static_cast<SwitchState*>(ptr) = shell->switchState();
            return 1;
        // Needs no editor, unlike the questions above: the answers come from static functions of
        // the editor class and so aren't tied to this instance.
        case kAskKeyCatching: {
            if (ptr == nullptr) return 0;
            auto& state = *static_cast<KeyCatchingState*>(ptr);
            state.selectedWindow = Zh::VST::KeyCatchingEditorVesk::selectedWindow();
            state.windows = Zh::VST::KeyCatchingEditorVesk::windowCount();
            state.editors = static_cast<std::int32_t>(Zh::VST::KeyCatchingEditorVesk::liveEditorCount());
            return 1;
        }
        default:
            return Synth::vendorSpecific(index, value, ptr, opt);
        }
    }

    // Members are built in this order and destroyed in reverse. The component must stay ahead of
    // the link, whose constructor receives it, and of the form, which points to it.
    ShellComponent component;
    COMP::InterfaceHostLink hostLink;
    std::unique_ptr<Qaln::DB::PresetLink> link;
    std::unique_ptr<ShellForm> form;
};

/** The instrument over the test component: its host-visible parameters for the host, and silence for its
    audio (the shell's tests hear nothing; a product's audio class is the product's). */
class ShellAudio : public Zh::Trel::IInstrument {
public:
    explicit ShellAudio(ShellPlugIn& shell) : IInstrument(&shell, 2), plugIn(shell) {}

    // The component is initialised only if the base class succeeded, and is given the host link
    // through which it reaches the host. exit() undoes the two in reverse.
    bool init() override { return IInstrument::init() && plugIn.component.init({&plugIn.hostLink}); }
    void exit() override {
        plugIn.component.exit();
        IInstrument::exit();
    }
    void process() override {
        Zh::Trel::BusList& buses = outputBuses();
        for (std::uint32_t bus = 0; bus < buses.count(); ++bus)
            buses.block(bus).clearFrames(0, buses.frames, true);
    }
    void setSampleRate(std::uint32_t rate) override { plugIn.component.setSampleRate(static_cast<float>(rate), 128); }
    void suspend() override {}
    // An unknown index leaves name untouched. A negative length is raised to 0 before the
    // conversion to an unsigned type: -1 gives an empty name instead of a huge length.
    void getParameterName(std::int32_t index, std::int32_t nameLength, Zh::Zbl::String& name) override {
        if (COMP::ParameterBase* parameter = parameterAt(index))
            name = parameter->name().left(static_cast<std::size_t>(std::max(nameLength, 0)));
    }
    float getParameter(std::int32_t index) override {
        COMP::ParameterBase* parameter = parameterAt(index);
        return parameter != nullptr ? parameter->normalizedValue() : 0.0f;
    }
    void setParameter(std::int32_t index, float value, std::int32_t /*mode*/) override {
        COMP::ParameterBase* parameter = parameterAt(index);
        if (parameter == nullptr) return;
        // The host made this change: it is not reported back to it.
        const bool wasSilent = parameter->hasFlags(COMP::ParameterBase::kSilent);
        parameter->setFlags(COMP::ParameterBase::kSilent);
        parameter->setNormalizedValue(value);
        if (!wasSilent) parameter->clearFlags(COMP::ParameterBase::kSilent);
    }

private:
    // The host's index counts the host-visible parameters, not all of the component's. With two of
    // them, 0 and 1 find a parameter, while 2 and -1 give null. The negative test must come before
    // the cast to an unsigned type.
    COMP::ParameterBase* parameterAt(std::int32_t index) const {
        COMP::ComponentAudioBase* audio = plugIn.component.audio();
        if (audio == nullptr || index < 0) return nullptr;
        const auto& visible = audio->hostVisibleParameters();
        return static_cast<std::size_t>(index) < visible.size() ? visible[static_cast<std::size_t>(index)] : nullptr;
    }

    ShellPlugIn& plugIn;
};

using ShellApp = Zh::VST::App<Vesk::App, ShellAudio, ShellPlugIn>;

// Starts and stops what the instances share. createInstance() and releaseInstance() drive it
// through AppModule, for the first and the last instance.
class ShellModule : public Zh::Rwo::AppModule {
public:
    // Stops at the first step that fails and undoes nothing itself; createInstance() answers a
    // failed start with shutDown(). The application is made last, when the libraries it is built
    // on are running.
    bool onStartUp() override {
        if (!Zh::Zbl::Init_Zbl(kProductId, u"KV 70 Shell Test", Zh::Zbl::kLibraryVersion, kClientVersion))
            return false;
        if (!Zh::Zbl::Registry::open("KV 70 Shell Test")) return false;
        if (!Zh::Trel::Init_Trel(Zh::Trel::kLibraryVersion, kClientVersion)) return false;
        if (!Zh::Rwo::Init_Rwo(Zh::Rwo::kLibraryVersion, kClientVersion)) return false;
        if (!Vesk::Init_Vesk(Vesk::kLibraryVersion, kClientVersion)) return false;
        Vesk::Control::setControlOverlayHook(true);
        if (!Qaln::Init_Qaln(u"KV 70 Shell Test", u"KV 70 Shell Test", u"0")) return false;
        return setApplication(new ShellApp);
    }
    void onShutDown(std::int32_t) override {
        // The application goes first, while its libraries still run. The overlay hook is likewise
        // turned off before Vesk exits.
        destroyApplication();
        Qaln::Exit_Qaln();
        Vesk::Control::setControlOverlayHook(false);
        Vesk::Exit_Vesk();
        Zh::Rwo::Exit_Rwo();
        Zh::Trel::Exit_Trel();
        Zh::Zbl::Registry::close();
        Zh::Zbl::Exit_Zbl();
    }
};

// Built on the first call, which onLibraryLoad() makes, so it doesn't depend on the order in which
// the library's other statics are initialised.
ShellModule& shellModule() {
    static ShellModule module;
    return module;
}

// Zero means that no handle was found at load, or that the library is unloading; createInstance()
// then refuses to start the first instance.
std::atomic<ModuleHandle> moduleHandle{0};
// Guarded by lifeLock(). It includes an instance still being created.
std::int32_t instanceCount = 0;
// One value serves all instances, which relies on each effect arriving with the same dispatcher.
std::atomic<AEffectDispatcherProc> savedDispatcher{nullptr};

// Recursive, because the adapter and the libraries run under it: should they lead back to creating
// or closing an instance on the same thread, a plain mutex would deadlock.
std::recursive_mutex& lifeLock() {
    static std::recursive_mutex lock;
    return lock;
}

__attribute__((constructor)) void onLibraryLoad() {
    Dl_info info{};
    // Looking up this function's own address finds the library that contains it, and that
    // library's load address becomes the module handle. If this fails, the handle stays 0.
    if (dladdr(reinterpret_cast<const void*>(&onLibraryLoad), &info) == 0 || info.dli_fbase == nullptr)
        return;
    const auto handle = reinterpret_cast<ModuleHandle>(info.dli_fbase);
    Zh::Rwo::registerModuleVersion(handle, "1.0.0.0");
    shellModule();
    moduleHandle.store(handle);
}

__attribute__((destructor)) void onLibraryUnload() {
    // The exchange clears the handle and fetches it in one step, so a version is withdrawn only if
    // a handle had been stored.
    const ModuleHandle handle = moduleHandle.exchange(0);
    if (handle != 0) Zh::Rwo::registerModuleVersion(handle, nullptr);
}

/** Lock held. */
void releaseInstance() {
    // With a count of 2 this only lowers it to 1; with 1 it first shuts the libraries down. The
    // count drops last.
    if (instanceCount == 1) {
        shellModule().setInstanceHandle(0);
        Zh::Rwo::AppModule::shutDown();
    }
    --instanceCount;
}

VstIntPtr countingDispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt) {
    // Stands in for the adapter's dispatcher to notice effClose. Other opcodes pass straight
    // through without the lock, so they don't wait for instances being created or closed. No
    // exception may cross into the host, so one ends here as 0.
    try {
        const AEffectDispatcherProc dispatcher = savedDispatcher.load();
        if (dispatcher == nullptr) return 0;
        if (opcode != effClose) return dispatcher(effect, opcode, index, value, ptr, opt);
        const std::lock_guard<std::recursive_mutex> guard(lifeLock());
        // The adapter must close first: it still needs the libraries, which releaseInstance() may
        // stop. The effect must not be touched after this call, so just the result is kept.
        const VstIntPtr result = dispatcher(effect, opcode, index, value, ptr, opt);
        releaseInstance();
        return result;
    } catch (...) {
        return 0;
    }
}

AEffect* createInstance(audioMasterCallback host) {
    // A host that answers 0 when asked for its VST version is refused before anything is started.
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    const std::lock_guard<std::recursive_mutex> guard(lifeLock());
    if (instanceCount == 0) {
        const ModuleHandle handle = moduleHandle.load();
        if (handle == 0) return nullptr;
        shellModule().setInstanceHandle(handle);
        if (!Zh::Rwo::AppModule::startUp()) {
            // The count is still 0 here, so the next call tries the whole start again.
            shellModule().setInstanceHandle(0);
            Zh::Rwo::AppModule::shutDown();
            return nullptr;
        }
    }
    // Counted before the plug-in exists, so that releaseInstance() can undo a failed creation: for
    // a first instance the count goes from 0 to 1, the libraries stop, and it returns to 0.
    ++instanceCount;
    // The request travels to the application as an event payload and brings the new plug-in back
    // in its last field, which starts null so that an unanswered request can be told.
    Zh::VST::CreationRequest request{host, kUniqueId, 2, 2, nullptr};
    Zh::Rwo::Application* application = Zh::Rwo::getApplication();
    const bool handled =
        application != nullptr && application->sendEvent(Zh::VST::kCreateInstanceCommand, &request);
    if (!handled || request.plugIn == nullptr) {
        releaseInstance();
        return nullptr;
    }
    AEffect* effect = static_cast<ShellPlugIn*>(request.plugIn)->getAeffect();
    // Saved before it is replaced: the other way round, countingDispatcher() would fetch itself
    // and call itself without end.
    savedDispatcher.store(effect->dispatcher);
    effect->dispatcher = &countingDispatcher;
    return effect;
}

} // namespace

// The host looks this entry point up by name, hence the C linkage and default visibility.
// Exceptions become null, which tells the host that there is no plug-in.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    try {
        return createInstance(host);
    } catch (...) {
        return nullptr;
    }
}
