#pragma once

#include <cstdint>

#include "kv70/toolkit/Detail/ScrollablePane.h"
#include "kv70/toolkit/Forms/Form.h"

namespace Vesk {

/** A form whose controls scroll inside a viewport: its container sizes the viewport, the form's default size
    is the content, and the pane's bars lie around the viewport. Points reach the controls in content
    coordinates. Interface thread only. */
class ScrollableForm : public Form, public DETAIL::ScrollablePane {
public:
    static constexpr std::uint32_t kBarColour = 0xFFB0B0B0;

    ScrollableForm();

    /** The viewport's size. */
    Zh::Zbl::Point getSize() const override { return {outerRect.width(), outerRect.height()}; }
    void resize(Zh::Zbl::Point value) override;
    void setSize(Zh::Zbl::Point value) override;
    void setDefaultSize(Zh::Zbl::Point value) override;
    bool handleEvent(std::int32_t eventId, void* payload) override;
    bool draw(Zh::Rwo::Picture& picture, const Zh::Zbl::Region& region) override;
    bool collectInvalidRegion(Zh::Zbl::Region& region, std::int32_t unused) override;
    void clearInvalidRegion() override;
    bool getOpaqueRegion(Zh::Zbl::Region& region) override;
    void loadResources() override;
    void unloadResources() override;
    Control* findControlAt(std::int32_t x, std::int32_t y, std::int32_t* bindingId) override;
    void pointToScreen(Zh::Zbl::Point& point) override;
    void pointToWindow(Zh::Zbl::Point& point) override;
    void rectToScreen(Zh::Zbl::Rect& rect) override;
    void rectToWindow(Zh::Zbl::Rect& rect) override;

    void captureMouse() override;
    bool isCapturing() const override { return paneCapture; }
    void releaseMouse() override;
    void repeatStarted(std::int32_t, std::int32_t) override {}
    void repeatEnded(std::int32_t) override {}
    Zh::Zbl::Point getContentSize() const override { return Form::getDefaultSize(); }
    void invalidate() override;
    void setItemPicture(DETAIL::PanelItem& item, std::int32_t pictureId) override {
        setItemPictureRef(item, pictureId);
    }

private:
    /** Sends the event with its point moved into content coordinates, restored afterwards. */
    bool sendInContent(std::int32_t eventId, void* payload);

    Zh::Zbl::Rect outerRect{0, 0, 200, 150};
    bool paneCapture = false;
    bool barsDirty = true;
};

} // namespace Vesk
