#pragma once

#include <cstdint>

#include "kv70/window/DataObject.h"

namespace Zh::Rwo::DETAIL {

class IDropSource : public IUnknown {
public:
    virtual HRESULT QueryContinueDrag(bool escapePressed, std::uint32_t keyState) = 0;
    virtual HRESULT GiveFeedback(std::int32_t effect) = 0;
};

/** The drop source of one modal drag: decides from Escape and the buttons whether the drag goes on, drops or
    is cancelled. Counted; deleted by the drag loop. X11 has no drag-image service: no image is made. */
class DropSourceImplX11 : public IDropSource {
public:
    DropSourceImplX11() = default;
    HRESULT QueryInterface(InterfaceId iid, void** object) override;
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++referenceCount); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--referenceCount); }
    /** Escape: cancelled (DRAGDROP_S_CANCEL); neither left nor right button down: DRAGDROP_S_DROP; else S_OK. */
    HRESULT QueryContinueDrag(bool escapePressed, std::uint32_t keyState) override;
    HRESULT GiveFeedback(std::int32_t) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
    bool isCancelled() const { return cancelled; }

private:
    std::int32_t referenceCount = 0;
    bool cancelled = false;
};

} // namespace Zh::Rwo::DETAIL
