/*
 * Connects a window to drags from this process and from other programs. Targets register by window
 * handle, so the drag loop can find one and call it directly, while drags from elsewhere arrive
 * through XDND handlers that wrap the offered text in a data object. Both routes meet in
 * DragEnter, DragOver, DragLeave and Drop, which build a DragEvent in client coordinates and pass
 * it to the shared drag dispatch. The data object is held from enter until leave or drop, as over
 * calls do not bring it along.
 */
#include "kv70/window/src/DropTargetImplX11.h"

#include <map>

#include "kv70/platform/String.h"
#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/Xdnd.h"

namespace Zh::Rwo::DETAIL {

namespace {

// A static inside the function is built on first use, so it does not depend on the order in which
// files are initialised.
std::map<NativeHandle, DropTargetImplX11*>& targets() {
    static std::map<NativeHandle, DropTargetImplX11*> byWindow;
    return byWindow;
}

std::uint32_t modifiersOf(std::uint32_t keyState) {
    std::uint32_t bits = 0;
    if ((keyState & MK_SHIFT) != 0) bits |= kShiftBit;
    if ((keyState & MK_CONTROL) != 0) bits |= kCtrlBit;
    if ((keyState & MK_ALT) != 0) bits |= kAltBit;
    return bits;
}

/** Another program's text, fetched on the first read and kept. */
class ForeignTextObject : public IDataObject {
public:
    ForeignTextObject(bool offersText, std::function<std::optional<std::string>()> fetch)
        : hasText(offersText), fetchText(std::move(fetch)) {}
    HRESULT QueryInterface(InterfaceId iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == InterfaceId::dataObject || iid == InterfaceId::unknown) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++count); }
    std::uint32_t Release() override {
        const std::int32_t left = --count;
        if (left == 0) delete this;
        return static_cast<std::uint32_t>(left);
    }
    // The format is checked before anything is fetched, so an unsuitable request costs no transfer
    // from the other program.
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override {
        if (format == nullptr || medium == nullptr) return E_POINTER;
        const HRESULT offered = QueryGetData(format);
        if (offered != S_OK) return offered;
        if (!fetched) {
            // Set before the fetch, so a failed one is not repeated: later reads find no text and
            // return DV_E_FORMATETC.
            fetched = true;
            if (fetchText) text = fetchText();
        }
        if (!text) return DV_E_FORMATETC;
        TextClipBoardFormat value;
        value.text = Zbl::String::fromUtf8(*text);
        *medium = STGMEDIUM{};
        medium->tymed = TYMED_HGLOBAL;
        // Each read makes a new global from the kept text, so callers do not share one.
        medium->hGlobal = value.makeGlobal();
        return medium->hGlobal != nullptr ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetDataHere(const FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
    // Answers from the offer alone, without fetching; S_OK therefore does not promise that GetData
    // will succeed.
    HRESULT QueryGetData(const FORMATETC* format) override {
        if (format == nullptr) return E_POINTER;
        if (format->ptd != nullptr) return DV_E_DVTARGETDEVICE;
        if (!hasText || format->cfFormat != TextClipBoardFormat::kFormatId || format->dwAspect != DVASPECT_CONTENT ||
            format->lindex != -1)
            return DV_E_FORMATETC;
        return (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK : DV_E_TYMED;
    }
    HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) override {
        if (in == nullptr) return DV_E_FORMATETC;
        if (out != nullptr) out->ptd = nullptr;
        return in->lindex == -1 ? DATA_S_SAMEFORMATETC : DV_E_LINDEX;
    }
    HRESULT SetData(const FORMATETC*, STGMEDIUM*, bool) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(std::uint32_t, IEnumFORMATETC** enumerator) override {
        if (enumerator != nullptr) *enumerator = nullptr;
        return E_NOTIMPL;
    }
    HRESULT DAdvise(const FORMATETC*, std::uint32_t, IAdviseSink*, std::uint32_t*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT DUnadvise(std::uint32_t) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // Private, so the object can end only through Release.
    ~ForeignTextObject() = default;
    bool hasText;
    std::function<std::optional<std::string>()> fetchText;
    bool fetched = false;
    std::optional<std::string> text;
    // Starts at 1 for the creator, who must release it once.
    std::int32_t count = 1;
};

} // namespace

// X numbers the middle button 2 and the right button 3, hence the crossed order.
std::uint32_t keyStateOf(unsigned stateMask) {
    std::uint32_t state = 0;
    if ((stateMask & platform::x11::kButton1Mask) != 0) state |= MK_LBUTTON;
    if ((stateMask & platform::x11::kButton3Mask) != 0) state |= MK_RBUTTON;
    if ((stateMask & platform::x11::kButton2Mask) != 0) state |= MK_MBUTTON;
    if ((stateMask & platform::x11::kShiftMask) != 0) state |= MK_SHIFT;
    if ((stateMask & platform::x11::kControlMask) != 0) state |= MK_CONTROL;
    if ((stateMask & platform::x11::kMod1Mask) != 0) state |= MK_ALT;
    return state;
}

IDataObject* createForeignTextObject(bool hasText, std::function<std::optional<std::string>()> fetchText) {
    return new ForeignTextObject(hasText, std::move(fetchText));
}

// A window without a handle is neither registered nor given an XDND target. The handle is copied
// so that the destructor can find its entry even if the window has lost its own by then.
DropTargetImplX11::DropTargetImplX11(WindowImpl& native) : window(native), handle(native.getHandle()) {
    if (handle != 0) targets()[handle] = this;
    platform::x11::Connection* connection = openedLayerConnection();
    if (connection == nullptr || handle == 0) return;
    platform::x11::XdndTarget::Handlers handlers;
    handlers.over = [this](const platform::x11::XdndOffer& offer, bool isEnter) {
        std::int32_t effect = offer.actions;
        const Zbl::Point screen{offer.root.x, offer.root.y};
        // While hovering, the left button counts as held whatever the offer's state says; the drop
        // handler passes the state on as it is.
        const std::uint32_t keyState = keyStateOf(offer.modifierState) | MK_LBUTTON;
        if (isEnter) {
            IDataObject* data = createForeignTextObject(offer.hasText, offer.fetchText);
            DragEnter(data, keyState, screen, &effect);
            // Gives up the creator's reference; DragEnter has taken its own, which keeps the
            // object alive for the over calls.
            data->Release();
        } else {
            DragOver(keyState, screen, &effect);
        }
        return static_cast<int>(effect);
    };
    handlers.leave = [this] { DragLeave(); };
    handlers.drop = [this](const platform::x11::XdndOffer& offer) {
        std::int32_t effect = offer.actions;
        // The drop gets a fresh object, so text already read while hovering is fetched again if
        // the drop handler asks for it.
        IDataObject* data = createForeignTextObject(offer.hasText, offer.fetchText);
        Drop(data, keyStateOf(offer.modifierState), {offer.root.x, offer.root.y}, &effect);
        data->Release();
        return static_cast<int>(effect);
    };
    xdnd = platform::x11::XdndTarget::make(*connection, handle, std::move(handlers));
}

DropTargetImplX11::~DropTargetImplX11() {
    // Goes first, because its handlers hold a pointer to this object.
    xdnd.reset();
    if (heldData != nullptr) heldData->Release();
    heldData = nullptr;
    auto found = targets().find(handle);
    // A later target for the same handle may have replaced this entry, and that one must stay
    // registered.
    if (found != targets().end() && found->second == this) targets().erase(found);
}

DropTargetImplX11* DropTargetImplX11::forWindow(NativeHandle id) {
    auto found = targets().find(id);
    return found != targets().end() ? found->second : nullptr;
}

HRESULT DropTargetImplX11::QueryInterface(InterfaceId iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == InterfaceId::dropTarget || iid == InterfaceId::unknown) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// With the client origin at (100, 50) on the screen, the screen point (130, 90) becomes (30, 40).
Zbl::Point DropTargetImplX11::toClient(Zbl::Point screen) const {
    Zbl::Point origin{0, 0};
    window.clientToScreen(origin);
    return {screen.x - origin.x, screen.y - origin.y};
}

// The effect is read as the allowed set and overwritten with the choice. A null pointer allows
// nothing, so chooseEffect gives 0. The owner serves both as the window under the pointer and as
// the event's target.
void DropTargetImplX11::overHandling(std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) {
    DragEvent event(heldData);
    event.position = toClient(screen);
    event.modifiers = modifiersOf(keyState);
    event.allowedEffects = effect != nullptr ? *effect : 0;
    WindowBase* owner = window.getOwner();
    const bool isAccepted = dispatchDragOver(owner, event, owner);
    if (effect != nullptr) *effect = isAccepted ? event.chosenEffect : kDropEffectNone;
}

// Replaces data left from an earlier enter that had no leave. A reference is taken because over
// calls rely on the object after this call returns.
HRESULT DropTargetImplX11::DragEnter(IDataObject* data, std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) {
    if (heldData != nullptr) heldData->Release();
    heldData = data;
    if (heldData != nullptr) heldData->AddRef();
    overHandling(keyState, screen, effect);
    return S_OK;
}

HRESULT DropTargetImplX11::DragOver(std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) {
    overHandling(keyState, screen, effect);
    return S_OK;
}

HRESULT DropTargetImplX11::DragLeave() {
    if (heldData != nullptr) heldData->Release();
    heldData = nullptr;
    dispatchDragLeave(nullptr);
    return S_OK;
}

// Works with the data passed in, not the held object. The effect starts from the one accepted in
// the last over event, which dispatchDrop puts into the event, and the incoming value is not read.
HRESULT DropTargetImplX11::Drop(IDataObject* data, std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) {
    if (heldData != nullptr) heldData->Release();
    heldData = nullptr;
    DragEvent event(data);
    event.position = toClient(screen);
    event.modifiers = modifiersOf(keyState);
    dispatchDrop(event);
    // dispatchDrop has already cleared the accepting control, so this sends a leave only if a
    // handler led to a new acceptance meanwhile.
    dispatchDragLeave(nullptr);
    if (effect != nullptr) *effect = event.chosenEffect;
    return S_OK;
}

} // namespace Zh::Rwo::DETAIL
