#pragma once

#include <cstdint>

#include "kv70/framework/gui/ParameterPoller.h"
#include "kv70/platform/Geometry.h"
#include "kv70/toolkit/Controls/Control.h"

namespace Qaln::COMP {
class ParameterBase;
}

namespace Qaln::GUI {

/** Payload of the XY pad's value report (100001); on the sender's stack for the call. */
struct XYReport {
    std::int32_t cause = 0; // 1002, the mouse move
    float x = 0.0f;
    float y = 0.0f;
};

/** The framework's XY pad: a marker dragged over the control moves two parameters at once, X to the right and
    Y upwards, in normalised units; each coordinate stops at 0 and 1 and keeps its anchor there, and Shift
    slows the drag down. It follows both parameters through its pollers on the form's timer and draws the
    marker where their values put it. The product sets the parameters and attaches the pollers; none is owned.
    Made by its form from the kind "XYControl"; editor window's thread. */
class XYControl : public Vesk::Control {
public:
    static constexpr std::int32_t kTickTimer = 13088;
    static constexpr float kShiftXFactor = 0.1f;
    static constexpr float kShiftYFactor = 0.5f;
    /** The marker's line runs this far right of its left edge. */
    static constexpr std::int32_t kLineOffset = 5;
    static const char* kindName() { return "XYControl"; }
    static Vesk::Control* create() { return new XYControl; }

    XYControl() = default;
    ~XYControl() override;

    bool handleEvent(std::int32_t eventId, void* payload) override;
    void loadResources(Vesk::Form* owner) override;
    void unloadResources() override;
    void draw(Zh::Rwo::Picture& picture) override;

    void setParameters(COMP::ParameterBase* x, COMP::ParameterBase* y) {
        xParameter = x;
        yParameter = y;
    }
    ParameterPoller& xPoller() { return xPolling; }
    ParameterPoller& yPoller() { return yPolling; }
    /** Value change per pixel. */
    void setSensitivity(float x, float y) {
        xSensitivity = x;
        ySensitivity = y;
    }
    /** 0, 1 or 2: the marker's colours. */
    void setMarkerState(std::int32_t state) { markerState = state; }
    /** Frames 0 to 2 by state; 0 for none, which fills the marker with the state's colour. */
    void setMarkerPicture(std::int32_t pictureId);
    /** Relative to the control. */
    void setMarkerRect(const Zh::Zbl::Rect& area) { marker = area; }
    const Zh::Zbl::Rect& getMarkerRect() const { return marker; }
    std::int32_t getMarkerState() const { return markerState; }
    /** The marker's frame for its state. */
    std::int32_t markerFrame() const;
    /** The fill without a picture, and the line with one, for the marker's state. */
    std::uint32_t markerColour() const;
    std::uint32_t lineColour() const;

private:
    /** One coordinate's step of a drag: the carried value and anchor move unless the value is pinned. */
    static float follow(float& carried, std::int32_t& anchor, std::int32_t position, float change);

    Zh::Zbl::Rect marker{0, 0, 10, 10};
    std::int32_t markerPictureId = 0;
    Zh::Rwo::Picture* markerPicture = nullptr;
    COMP::ParameterBase* xParameter = nullptr;
    COMP::ParameterBase* yParameter = nullptr;
    ParameterPoller xPolling;
    ParameterPoller yPolling;
    Zh::Zbl::Point anchor;
    std::int32_t markerState = 0;
    float xSensitivity = 1.0f;
    float ySensitivity = 1.0f;
    float xValue = 0.0f;
    float yValue = 0.0f;
};

} // namespace Qaln::GUI
