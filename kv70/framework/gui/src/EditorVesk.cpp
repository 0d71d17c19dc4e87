#include "kv70/framework/gui/EditorVesk.h"

#include <bitset>
#include <mutex>
#include <set>
#include <vector>

#include "kv70/framework/interface/Synth.h"
#include "kv70/toolkit/App.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Application.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/KeyText.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/WindowTree.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Zh::VST {

EditorVesk::EditorVesk(Synth* adapter, Vesk::FormManager* manager)
    : Window(nullptr, manager, true), EditorBase(*this, adapter) {
    if (auto* app = dynamic_cast<Vesk::App*>(Rwo::getApplication()))
        setResourceManager(&app->resourceManager());
}

EditorVesk::~EditorVesk() {
    if (formManager != nullptr)
        formManager->releaseKeyboard();
}

void EditorVesk::buildOnce() {
    if (built)
        return;
    built = true;
    buildContents();
}

bool EditorVesk::getRect(ERect** rect) {
    if (rect == nullptr)
        return false;
    buildOnce();
    return EditorBase::getRect(rect);
}

bool EditorVesk::open(void* ptr) {
    buildOnce();
    return EditorBase::open(ptr);
}

void EditorVesk::close() {
    if (formManager != nullptr) {
        for (std::int32_t i = 0; i < formManager->getFormCount(); ++i) {
            Vesk::Form* form = formManager->getEntry(i).form;
            if (form != nullptr && form->isShown())
                form->unloadResources();
        }
    }
    EditorBase::close();
}

Zbl::Point EditorVesk::getSize() {
    return formManager != nullptr ? formManager->getMaxFormSize() : Zbl::Point{};
}

bool EditorVesk::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Rwo::kTimerEvent)
        idleWork();
    return Window::handleEvent(eventId, payload);
}

namespace {

constexpr long kKeyMasks = KeyPressMask | KeyReleaseMask;
/** A key's text longer than this is no character event. */
constexpr std::size_t kMostTextUnits = 7;

/** The live key-catching editors and, while one of their windows exists, the layer connection's key
    selection on the host's focused window. The X side is used on the interface thread only. */
struct KeyCatchers {
    std::mutex lock;
    std::set<const KeyCatchingEditorVesk*> editors;
    std::int32_t windows = 0;
    platform::x11::Connection* connection = nullptr;
    std::uint64_t filter = 0;
    std::uintptr_t selected = 0;
    /** Keys held, by X key code, for the first-press flag. */
    std::bitset<256> held;
};

KeyCatchers& keyCatchers() {
    static KeyCatchers catchers;
    return catchers;
}

/** Adds or takes away this client's key events on a window of another client, keeping its other events. */
void selectKeys(platform::x11::Connection& connection, std::uintptr_t window, bool on) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(connection.display(), window, &attributes) == 0)
        return;
    const long kept = attributes.your_event_mask & ~kKeyMasks;
    XSelectInput(connection.display(), window, on ? kept | kKeyMasks : kept);
    connection.flush();
}

/** Whether the editor's window is the window or lies below it. */
bool liesIn(platform::x11::Connection& connection, std::uintptr_t editorWindow, std::uintptr_t window) {
    for (std::uintptr_t at = editorWindow; at != 0; at = platform::x11::parentOf(connection, at))
        if (at == window)
            return true;
    return false;
}

/** A live editor's native part, or null once it was removed from the set or its window went. */
Rwo::DETAIL::WindowImpl* liveWindowOf(const KeyCatchingEditorVesk* editor) {
    if (!KeyCatchingEditorVesk::isLive(editor))
        return nullptr;
    return editor->getImpl();
}

/** A key on the host's focused window, handed to every key-catching editor below it. The host's window still
    gets the key: X gives each client its own copy and nothing can take it away from the host. */
bool catchKey(void* xEvent) {
    const XEvent& event = *static_cast<const XEvent*>(xEvent);
    if (event.type != KeyPress && event.type != KeyRelease)
        return false;
    KeyCatchers& catchers = keyCatchers();
    platform::x11::Connection* connection = catchers.connection;
    if (connection == nullptr || connection->find(event.xkey.window) != nullptr)
        return false;
    XKeyEvent key = event.xkey;
    const bool isPress = event.type == KeyPress;
    const unsigned keyCode = key.keycode & 0xFF;
    std::vector<const KeyCatchingEditorVesk*> editors;
    bool firstPress = true;
    {
        const std::lock_guard<std::mutex> hold(catchers.lock);
        editors.assign(catchers.editors.begin(), catchers.editors.end());
        firstPress = !catchers.held.test(keyCode);
        catchers.held.set(keyCode, isPress);
    }
    char text[8] = {};
    KeySym keySym = NoSymbol;
    const int length = XLookupString(&key, text, sizeof text, &keySym, nullptr);
    const unsigned character = length > 0 ? static_cast<unsigned char>(text[0]) : 0U;
    const Zbl::String typed = Zbl::String::fromUtf8(platform::x11::textOfKey(static_cast<unsigned>(keySym), character));
    // The layer's own windows translate their keys the same way.
    const Rwo::TranslatedKey translated = Rwo::translateKey(keyCode, key.state, isPress);
    for (const KeyCatchingEditorVesk* editor : editors) {
        // Each editor is looked up again: an earlier one's handler may have closed or deleted it.
        Rwo::DETAIL::WindowImpl* window = liveWindowOf(editor);
        if (window == nullptr || !liesIn(*connection, window->getHandle(), key.window))
            continue;
        if (!isPress) {
            Rwo::KeyEvent up{translated.keyCode, translated.scanCode, false};
            window->dispatch(Rwo::kKeyUpEvent, &up, false);
            continue;
        }
        Rwo::KeyEvent down{translated.keyCode, translated.scanCode, firstPress};
        if (window->dispatch(Rwo::kKeyDownEvent, &down, false))
            continue;
        // An editor closed by its own key handler is left alone from here.
        window = liveWindowOf(editor);
        if (window == nullptr || typed.empty() || typed.size() > kMostTextUnits)
            continue;
        Zbl::String copy = typed;
        window->dispatch(Rwo::kCharacterEvent, &copy, false);
    }
    return true;
}

/** The first key-catching window came: keys of the host's focused window are heard from now on. */
void startCatching(KeyCatchers& catchers) {
    catchers.connection = Rwo::DETAIL::openedLayerConnection();
    if (catchers.connection == nullptr || catchers.connection->isLost())
        return;
    catchers.filter = catchers.connection->addEventFilter(&catchKey);
}

/** The selection follows the focus onto another of the host's windows; a window of the layer's own keeps its
    own selection. */
void followFocus(KeyCatchers& catchers) {
    platform::x11::Connection* connection = catchers.connection;
    if (connection == nullptr || connection->isLost())
        return;
    const std::uintptr_t focused = platform::x11::focusedWindow(*connection);
    if (focused == 0 || focused == catchers.selected || connection->find(focused) != nullptr)
        return;
    if (catchers.selected != 0)
        selectKeys(*connection, catchers.selected, false);
    catchers.selected = focused;
    selectKeys(*connection, focused, true);
}

/** The last key-catching window went: the selection and the filter go with it. */
void stopCatching(KeyCatchers& catchers) {
    platform::x11::Connection* connection = catchers.connection;
    catchers.connection = nullptr;
    if (connection == nullptr)
        return;
    if (catchers.selected != 0 && !connection->isLost())
        selectKeys(*connection, catchers.selected, false);
    catchers.selected = 0;
    catchers.held.reset();
    if (catchers.filter != 0)
        connection->removeEventFilter(catchers.filter);
    catchers.filter = 0;
}

} // namespace

KeyCatchingEditorVesk::KeyCatchingEditorVesk(Synth* adapter, Vesk::FormManager* manager)
    : EditorVesk(adapter, manager) {
    KeyCatchers& catchers = keyCatchers();
    const std::lock_guard<std::mutex> hold(catchers.lock);
    catchers.editors.insert(this);
}

KeyCatchingEditorVesk::~KeyCatchingEditorVesk() {
    KeyCatchers& catchers = keyCatchers();
    const std::lock_guard<std::mutex> hold(catchers.lock);
    catchers.editors.erase(this);
    if (countsWindow && --catchers.windows == 0)
        stopCatching(catchers);
}

bool KeyCatchingEditorVesk::handleEvent(std::int32_t eventId, void* payload) {
    KeyCatchers& catchers = keyCatchers();
    if (eventId == Rwo::kCreatedEvent && !countsWindow) {
        const std::lock_guard<std::mutex> hold(catchers.lock);
        countsWindow = true;
        if (catchers.windows++ == 0)
            startCatching(catchers);
        followFocus(catchers);
    } else if (eventId == Rwo::kDestroyedEvent && countsWindow) {
        const std::lock_guard<std::mutex> hold(catchers.lock);
        countsWindow = false;
        if (--catchers.windows == 0)
            stopCatching(catchers);
    } else if (eventId == Rwo::kTimerEvent && countsWindow) {
        const std::lock_guard<std::mutex> hold(catchers.lock);
        followFocus(catchers);
    }
    return EditorVesk::handleEvent(eventId, payload);
}

std::uintptr_t KeyCatchingEditorVesk::selectedWindow() {
    KeyCatchers& catchers = keyCatchers();
    const std::lock_guard<std::mutex> hold(catchers.lock);
    return catchers.selected;
}

bool KeyCatchingEditorVesk::isLive(const KeyCatchingEditorVesk* editor) {
    KeyCatchers& catchers = keyCatchers();
    const std::lock_guard<std::mutex> hold(catchers.lock);
    return catchers.editors.count(editor) != 0;
}

std::size_t KeyCatchingEditorVesk::liveEditorCount() {
    KeyCatchers& catchers = keyCatchers();
    const std::lock_guard<std::mutex> hold(catchers.lock);
    return catchers.editors.size();
}

std::int32_t KeyCatchingEditorVesk::windowCount() {
    KeyCatchers& catchers = keyCatchers();
    const std::lock_guard<std::mutex> hold(catchers.lock);
    return catchers.windows;
}

} // namespace Zh::VST
