#include "bridge/library/MyEditor.h"

#include "bridge/ipc/BridgeNames.h"
#include "bridge/ipc/NamedSemaphore.h"
#include "bridge/ipc/SharedDataBuffer.h"
#include "bridge/ipc/SharedPluginBlock.h"
#include "platform/ipc/SharedMemory.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"

#include <cstring>

namespace bridge {

namespace {

constexpr std::uint32_t kOpenEditorTimeout = 45000;
constexpr std::uint32_t kCloseEditorTimeout = 25000;
constexpr const char* kHandleBufferName = "GUI_HANDLE";
/** The handle's width in this library: the auxiliary host writes its own (8 bytes from kestrun64, 4 from
    kestrun); a narrower one is read with zeros above it. */
constexpr std::size_t kHandleBytes = sizeof(void*);
/** The narrowest handle any host writes. */
constexpr std::size_t kNarrowestHandle = 4;

platform::x11::WindowId windowIdOf(void* ptr) {
    return static_cast<platform::x11::WindowId>(reinterpret_cast<std::uintptr_t>(ptr));
}

} // namespace

MyEditor::MyEditor(ProxyEffect& owner) : AEffEditor(&owner), proxy(owner) {}

MyEditor::~MyEditor() {
    try {
        proxy.setEditorWindowPost(nullptr);
        handleBuffer.reset();
        releaseWindows();
    } catch (...) {
    }
}

bool MyEditor::getRect(ERect** out) {
    refreshRect();
    *out = &rect;
    return true;
}

void MyEditor::refreshRect() {
    if (proxy.sharedBlock() == nullptr) return;
    rect = *proxy.editorRect();
}

bool MyEditor::open(void* ptr) {
    if (isOpen()) close();
    systemWindow = ptr;
    parent = windowIdOf(ptr);
    // FORCE_CHILD_WINDOW_CLIPPING: X11 windows have no clip-siblings or clip-children style to add to the
    // DAW's windows; a child window never draws over its siblings' or children's areas here.
    connection = platform::x11::Connection::open();
    // Without a display nothing could show the panel: the host is not asked for it.
    if (connection && parent != 0) embedPluginWindow();
    return true;
}

void MyEditor::embedPluginWindow() {
    SharedPluginBlock* b = proxy.sharedBlock();
    if (b == nullptr) return;
    hasAskedHost = true;
    proxy.sendRequest(effEditOpen, kOpenEditorTimeout);
    if (b->get(block::kEditorHandlePublished) == 0) return;
    const std::optional<platform::x11::WindowId> handle = readPanelHandle();
    if (!handle) return;
    panel = *handle;

    if (proxy.getOption(BridgedPlugin::kOptionLegacyIntegratedMode) != 0) {
        connection->reparentForeign(panel, parent, {0, 0});
        // The DAW's effEditIdle replays the gestures in this mode: the callback thread must not as well.
        proxy.setEditorWindowPost(this);
        return;
    }
    refreshRect();
    platform::x11::WindowStyle style;
    style.parent = parent;
    style.frame = platform::x11::Rect::at(0, 0, rect.right - rect.left, rect.bottom - rect.top);
    style.isVisible = false;
    style.hasCloseBox = false;
    container = std::make_unique<platform::x11::Window>(*connection, style);
    if (!container->exists()) {
        // The DAW's window is gone already: there is nothing to show the panel in.
        container.reset();
        return;
    }
    container->lower();
    connection->reparentForeign(panel, container->id(), {0, 0});
    container->show(true);
    connection->flush();
    proxy.setEditorWindowPost(this);
}

std::optional<platform::x11::WindowId> MyEditor::readPanelHandle() {
    const std::string name = kHandleBufferName + proxy.blockName();
    // The buffer is the host's: its real size decides how much of it is read, and one too small to hold any
    // handle is refused.
    const std::optional<std::size_t> size = platform::SharedMemory::sizeOf(name);
    if (!size || *size < kNarrowestHandle) return std::nullopt;
    const std::size_t width = std::min(*size, kHandleBytes);
    handleBuffer = std::make_unique<SharedDataBuffer>(name, nullptr, static_cast<std::uint32_t>(width));
    std::uint64_t handle = 0;
    const bool isMapped = handleBuffer->data() != nullptr;
    if (isMapped) std::memcpy(&handle, handleBuffer->data(), width);
    handleBuffer.reset();
    // X window ids are 32-bit values; anything else is not a window.
    if (!isMapped || handle == 0 || handle > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<platform::x11::WindowId>(handle);
}

void MyEditor::close() {
    proxy.setEditorWindowPost(nullptr);
    std::int32_t closed = NamedSemaphore::kTaken;
    if (hasAskedHost) closed = proxy.sendRequest(effEditClose, kCloseEditorTimeout);
    hasAskedHost = false;
    // The host closes the plug-in's editor and destroys its panel itself. A panel it did not take back
    // would go with the container, under the plug-in's feet: it is moved out first.
    const bool isPanelHeld = container && container->exists() && panel != 0;
    if (isPanelHeld && closed != NamedSemaphore::kTaken) connection->detachForeign(panel);
    releaseWindows();
    systemWindow = nullptr;
}

void MyEditor::releaseWindows() {
    // The container is the proxy's own child of the DAW's window; the DAW's window itself stays.
    editorPump.release(container, connection);
    panel = 0;
    parent = 0;
}

void MyEditor::idle() {
    if (!connection) return;
    editorPump.pump(*connection);
    // A container the DAW's window took with it posts nothing more: the callback thread replays again, and
    // what was queued meanwhile is replayed here.
    if (container && !container->exists()) {
        proxy.setEditorWindowPost(nullptr);
        container.reset();
        proxy.replayAutomation();
    }
}

platform::x11::WindowId MyEditor::containerWindow() const { return container ? container->id() : 0; }

bool MyEditor::onKeyDown(VstKeyCode& keyCode) { return forwardKey(effEditKeyDown, keyCode); }

bool MyEditor::onKeyUp(VstKeyCode& keyCode) { return forwardKey(effEditKeyUp, keyCode); }

bool MyEditor::forwardKey(VstInt32 opcode, const VstKeyCode& keyCode) {
    return proxy.sendEditorKey(opcode, keyCode.character, keyCode.virt, keyCode.modifier);
}

void MyEditor::postReplay() {
    // container stays until close() has unregistered this editor; without one (the legacy mode) the DAW's
    // effEditIdle replays.
    if (container) container->post([this] { proxy.replayAutomation(); });
}

bool MyEditor::postResize() {
    if (!container) return false;
    container->post([this] { resizeToAskedSize(); });
    return true;
}

void MyEditor::resizeToAskedSize() {
    const std::int32_t width = proxy.askedEditorWidth();
    const std::int32_t height = proxy.askedEditorHeight();
    proxy.sizeWindow(width, height);
    if (container && width > 0 && height > 0) {
        container->resize({width, height});
        container->invalidate();
    }
}

} // namespace bridge
