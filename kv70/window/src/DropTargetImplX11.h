#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kv70/platform/Geometry.h"
#include "kv70/window/DataObject.h"
#include "kv70/window/Window.h"

namespace platform::x11 {
class XdndTarget;
}

namespace Zh::Rwo::DETAIL {

/** OLE's key-state bits (MK_*), as the drop target and the drop source hear them. */
inline constexpr std::uint32_t MK_LBUTTON = 0x1;
inline constexpr std::uint32_t MK_RBUTTON = 0x2;
inline constexpr std::uint32_t MK_SHIFT = 0x4;
inline constexpr std::uint32_t MK_CONTROL = 0x8;
inline constexpr std::uint32_t MK_MBUTTON = 0x10;
inline constexpr std::uint32_t MK_ALT = 0x20;
/** The key state of an X state mask. */
std::uint32_t keyStateOf(unsigned stateMask);

class IDropTarget : public IUnknown {
public:
    virtual HRESULT DragEnter(IDataObject* data, std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) = 0;
    virtual HRESULT DragOver(std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) = 0;
};

/** The drop target of a window made with the accept-drops flag: the window is an XDND target for other
    programs (their text arrives in the text format), and this module's own drag hands it the data object
    directly. Owned by the window's native part; the interface thread. */
class DropTargetImplX11 : public IDropTarget {
public:
    explicit DropTargetImplX11(WindowImpl& window);
    ~DropTargetImplX11();
    DropTargetImplX11(const DropTargetImplX11&) = delete;
    DropTargetImplX11& operator=(const DropTargetImplX11&) = delete;

    HRESULT QueryInterface(InterfaceId iid, void** object) override;
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++referenceCount); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--referenceCount); }
    HRESULT DragEnter(IDataObject* data, std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) override;
    HRESULT DragOver(std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect) override;
    /** No drag image service on X11: nothing to hide or show. */
    void hideDragImage() {}
    void showDragImage() {}

    /** This module's drop target of an X window; null when none. */
    static DropTargetImplX11* forWindow(NativeHandle window);

private:
    void overHandling(std::uint32_t keyState, Zbl::Point screen, std::int32_t* effect);
    Zbl::Point toClient(Zbl::Point screen) const;

    IDataObject* heldData = nullptr;
    WindowImpl& window;
    NativeHandle handle;
    std::int32_t referenceCount = 0;
    std::unique_ptr<platform::x11::XdndTarget> xdnd;
};

/** A data object over another program's offered text, fetched when read (the internal format never comes from
    outside). */
IDataObject* createForeignTextObject(bool hasText, std::function<std::optional<std::string>()> fetchText);

} // namespace Zh::Rwo::DETAIL
