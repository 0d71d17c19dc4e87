#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/core/UpdatedObject.h"
#include "dravenlit/gui/Color.h"

#include <cstdint>
#include <string>

namespace gui {

class Bitmap;

/** A string with its typographic settings that renders itself into a bitmap, drawn with Canvas::drawText.
    This base holds the settings and reports every change; the platform subclass, made by the user
    interface's createText, measures and renders. Owned by whoever created it; used by one thread at a time
    (the interface thread, or a render thread holding the window's lock). */
class Text : public UpdatedObject, public PropertyOwner {
public:
    /** Applies only while the width limit is above 0. */
    enum class LineStyle : std::int32_t {
        SingleLine = 0,
        EndEllipsis = 1,   // each line cut with an ellipsis at the width
        WordWrap = 2,      // wrapped at word boundaries within the width
    };

    Text();
    ~Text() override;

    /** Takes every setting of other under one update hold: at most one change is reported. */
    void assign(const Text& other);

    /** The rendered text, owned by the text; rendered again only after a change. */
    virtual Bitmap& bitmap() = 0;
    /** Points. */
    virtual float height() = 0;
    /** Points below the drawing point at which drawText places the bitmap (negative: upwards). */
    virtual float baselineOffset() const { return 0.0f; }
    /** Width of the rendered text in points, at most `width` while that is positive. (`width` names the
        limit.) */
    virtual float measuredWidth() = 0;

    Property<bool> bold{this, false};
    Property<Color> color{this, Color{0, 0, 0, 255}};
    Property<std::string> fontName{this};   // empty: the platform's default face
    Property<bool> italic{this, false};
    Property<LineStyle> lineStyle{this, LineStyle::SingleLine};
    Property<float> width{this, 0.0f};   // largest width in points; 0 or less: unlimited
    Property<float> size{this, 8.0f};    // points
    Property<std::string> text{this};    // UTF-8
    Property<bool> underline{this, false};
    NotifyEvent changedEvent;   // after each change, with the text as sender

protected:
    void propertyChanged(AbstractProperty& property) override;
    void update() override;
    /** Told at every setting change before it is reported, also while an update hold defers the report:
        the platform subclass marks its measurement and rendering stale here. */
    virtual void settingsChanged() {}
};

} // namespace gui
