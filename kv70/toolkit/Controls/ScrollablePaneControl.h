#pragma once

#include <cstdint>

#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Detail/ScrollablePane.h"

namespace Vesk {

/** A control whose area a scroll pane manages: the frame, the bars and the scroll position of a content
    larger than the control, which the derived control sizes. No kind and no record of its own. */
class ScrollablePaneControl : public Control, public DETAIL::ScrollablePane {
public:
    ScrollablePaneControl() : ScrollablePane(getRect()) {}

    /** The pane first; a pane that took it ends there, except the timer, which the control also gets. */
    bool handleEvent(std::int32_t eventId, void* payload) override {
        if (ScrollablePane::handleEvent(eventId, payload) && eventId != Zh::Rwo::kTimerEvent) return true;
        return Control::handleEvent(eventId, payload);
    }
    void setRect(const Zh::Zbl::Rect& value) override {
        if (value == getRect()) return;
        Control::setRect(value);
        layout();
    }
    void loadResources(Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;
    bool read(Zh::Zbl::Stream& stream) override { return Control::read(stream); }
    bool write(Zh::Zbl::Stream& stream) override { return Control::write(stream); }

    void captureMouse() override { Control::captureMouse(); }
    bool isCapturing() const override { return hasMouseCapture(); }
    void releaseMouse() override { Control::releaseMouse(); }
    void repeatStarted(std::int32_t timerId, std::int32_t interval) override {
        startTimer(timerId, interval);
    }
    void repeatEnded(std::int32_t timerId) override { stopTimer(timerId); }
    void invalidate() override { Control::invalidate(0); }
    void setItemPicture(DETAIL::PanelItem& item, std::int32_t pictureId) override {
        setItemPictureRef(item, pictureId);
    }
};

} // namespace Vesk
