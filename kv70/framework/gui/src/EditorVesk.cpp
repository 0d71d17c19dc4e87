#include "kv70/framework/gui/EditorVesk.h"

#include <mutex>
#include <set>

#include "kv70/framework/interface/Synth.h"
#include "kv70/toolkit/App.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Application.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/WindowEvents.h"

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

struct KeyCatchers {
    std::mutex lock;
    std::set<const KeyCatchingEditorVesk*> editors;
    std::int32_t windows = 0;
};

KeyCatchers& keyCatchers() {
    static KeyCatchers catchers;
    return catchers;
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
    if (countsWindow)
        --catchers.windows;
}

bool KeyCatchingEditorVesk::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId == Rwo::kCreatedEvent && !countsWindow) {
        KeyCatchers& catchers = keyCatchers();
        const std::lock_guard<std::mutex> hold(catchers.lock);
        ++catchers.windows;
        countsWindow = true;
    } else if (eventId == Rwo::kDestroyedEvent && countsWindow) {
        KeyCatchers& catchers = keyCatchers();
        const std::lock_guard<std::mutex> hold(catchers.lock);
        --catchers.windows;
        countsWindow = false;
    }
    return EditorVesk::handleEvent(eventId, payload);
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
