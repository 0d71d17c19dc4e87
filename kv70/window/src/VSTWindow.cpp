/*
 * Puts an editor window inside a window that a VST host supplies, and turns the host's key calls
 * into window events. open() wraps the host's handle in an AttachedWindow, makes a child native
 * part under it and undoes both if creation fails. Key calls are translated by keyCodeOf() and
 * dispatched to the window, and the result tells the host whether the key was used. Size changes
 * on the shown window are passed to the host before the window itself is resized.
 */
#include "kv70/window/VSTWindow.h"

#include <cctype>

#include "kv70/window/EventTarget.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/src/VSTWindowImplX11.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/AudioEffectX.h"

namespace Zh::Rwo {

namespace DETAIL {

VSTWindowImplX11::VSTWindowImplX11(WindowBase* window, AudioEffectX* effect)
    : WindowImplX11(window), host(effect),
      hostSizesWindow(effect != nullptr && effect->canHostDo("sizeWindow") > 0) {}

void VSTWindowImplX11::setSize(const Zbl::Point& size, bool client) {
    // Outer sizes and sizes set while hidden are dropped here, so neither the host nor the window
    // sees them.
    if (!client || !isVisible()) return;
    Zbl::Point current{0, 0};
    getSize(current, true);
    // An unchanged size stops here, which keeps a resize that comes back from the host from asking
    // it again.
    if (current == size) return;
    if (hostSizesWindow && host != nullptr) host->sizeWindow(size.x, size.y);
    // A host that refuses keeps its own windows: only this window changes.
    WindowImplX11::setSize(size, true);
}

} // namespace DETAIL

namespace {

constexpr std::uint32_t kVstWindowStyle = 0x50010000;

std::int32_t namedKeyCode(unsigned char virt) {
    switch (virt) {
    case VKEY_BACK: return 2;
    case VKEY_TAB: return 3;
    case VKEY_RETURN:
    case VKEY_ENTER: return 5;
    case VKEY_ESCAPE: return 1;
    case VKEY_SPACE: return 32;
    case VKEY_NEXT: return 13;
    case VKEY_END: return 11;
    case VKEY_HOME: return 10;
    case VKEY_LEFT: return 16;
    case VKEY_UP: return 14;
    case VKEY_RIGHT: return 17;
    case VKEY_DOWN: return 15;
    case VKEY_PAGEUP: return 12;
    case VKEY_PAGEDOWN: return 13;
    case VKEY_INSERT: return 8;
    case VKEY_DELETE: return 9;
    case VKEY_MULTIPLY: return kKeypadBit | 0x2A;
    case VKEY_ADD: return kKeypadBit | 0x2B;
    case VKEY_SEPARATOR: return kKeypadBit | 0x05;
    case VKEY_SUBTRACT: return kKeypadBit | 0x2D;
    case VKEY_DECIMAL: return kKeypadBit | 0x2C;
    case VKEY_DIVIDE: return kKeypadBit | 0x2F;
    default: break;
    }
    // Digits follow the character codes: VKEY_NUMPAD7 gives kKeypadBit | 0x37.
    if (virt >= VKEY_NUMPAD0 && virt <= VKEY_NUMPAD9) return kKeypadBit | (0x30 + (virt - VKEY_NUMPAD0));
    // Function keys count up from 0x10001, so VKEY_F5 gives 0x10005.
    if (virt >= VKEY_F1 && virt <= VKEY_F12) return 0x10001 + (virt - VKEY_F1);
    return 0;
}

std::int32_t upperOf(std::int32_t character) {
    if (character >= 'a' && character <= 'z') return character - 'a' + 'A';
    // Latin-1 small letters lie 0x20 above their capitals, as 0xE9 and 0xC9. 0xF7 is the division
    // sign, and 0xFF has no capital in Latin-1, so both stay.
    if (character >= 0xE0 && character <= 0xFE && character != 0xF7) return character - 0x20;
    return character;
}

} // namespace

VSTWindow::VSTWindow() = default;

VSTWindow::~VSTWindow() {
    // This object is going already: the native part must not delete it again.
    if (impl != nullptr) impl->setDeleteOwnerWhenDestroyed(false);
    destroyWindow();
    // The native part, if any is left, goes before the host's window that it names as its parent.
    setImpl(nullptr);
}

std::int32_t VSTWindow::keyCodeOf(const VstKeyCode& key) {
    std::int32_t code = key.virt == 0 ? upperOf(key.character) : namedKeyCode(key.virt);
    // Returned before the modifiers are added, so that callers can take 0 as "no such key" even
    // with Shift held.
    if (code == 0) return 0;
    if ((key.modifier & MODIFIER_SHIFT) != 0) code |= static_cast<std::int32_t>(kShiftBit);
    if ((key.modifier & MODIFIER_ALTERNATE) != 0) code |= static_cast<std::int32_t>(kAltBit);
    if ((key.modifier & MODIFIER_CONTROL) != 0) code |= static_cast<std::int32_t>(kCtrlBit);
    return code;
}

bool VSTWindow::open(const VSTWindowParams& params) {
    // A part whose X window is gone has handle 0 and may be replaced; a live one refuses a second
    // open.
    if (impl != nullptr && getHandle() != 0) return false;
    auto* native = new DETAIL::VSTWindowImplX11(this, params.host);
    setImpl(native);
    if (getCaptureWhileButtonDown()) native->setCaptureWhileButtonDown();
    // The host's window is kept for this window's life, so that the parent it stores never dangles.
    hostWindow = std::make_unique<AttachedWindow>();
    hostWindow->attachHandle(params.hostParent);
    // The caller's parameters stay untouched; background, parent and style are set on this copy.
    WindowParams windowParams = params.params;
    windowParams.flags &= ~WindowParams::kHasBackground;
    // A child kind cannot be created without a parent handle, so the flag is set whatever the
    // caller passed.
    windowParams.flags |= WindowParams::kHasParent;
    windowParams.parent = hostWindow.get();
    windowParams.style = kVstWindowStyle;
    if (native->create(windowParams, DETAIL::kVstChildKind)) return true;
    // A parent gone before this window exists leaves nothing behind.
    setImpl(nullptr);
    // create() may have stored hostWindow as the parent, so that pointer is cleared before the
    // object is deleted.
    setParent(nullptr);
    hostWindow.reset();
    return false;
}

std::int32_t VSTWindow::keyDown(const VstKeyCode& key) {
    // The results are -1 without a native part, 1 when a handler took the key and 0 when it is
    // left to the host.
    if (impl == nullptr) return -1;
    const std::int32_t code = keyCodeOf(key);
    if (code != 0) {
        KeyEvent event{code, 0, true};
        // A key taken as a key event produces no character event.
        if (impl->dispatch(kKeyDownEvent, &event, false)) return 1;
    }
    std::int32_t character = 0;
    // Shift changes letters alone: 'a' becomes 'A', while '1' stays '1' as the host sent it.
    if (key.virt == 0)
        character = (key.modifier & MODIFIER_SHIFT) != 0 ? upperOf(key.character) : key.character;
    else if (key.virt == VKEY_RETURN)
        character = 13;
    else if (key.virt == VKEY_SPACE)
        character = 32;
    if (character == 0) return 0;
    Zbl::String text(1, static_cast<char16_t>(character));
    return impl->dispatch(kCharacterEvent, &text, false) ? 1 : 0;
}

std::int32_t VSTWindow::keyUp(const VstKeyCode& key) {
    if (impl == nullptr) return -1;
    const std::int32_t code = keyCodeOf(key);
    if (code == 0) return 0;
    KeyEvent event{code, 0, false};
    return impl->dispatch(kKeyUpEvent, &event, false) ? 1 : 0;
}

} // namespace Zh::Rwo
