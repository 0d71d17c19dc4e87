#pragma once

#include "dravenlit/gui/DeviceBacking.h"
#include "dravenlit/gui/Text.h"

#include <memory>
#include <string>

namespace gui {

class UserInterface;

/** The text of the Linux layer: measured and rendered with FreeType from faces that fontconfig finds, into a
    bitmap made by the user interface's createBitmap (in that bitmap's byte order). Lines break at line feeds;
    a width limit wraps at spaces (a word longer than a line is broken where it must) or cuts each line with
    "..." (three full stops, which every face has). "&" is shown as it is. "Tahoma" and "Segoe UI" are the
    metric-compatible Tahoma of Wine's fonts where those are installed, else DejaVu Sans; the empty name is
    "Segoe UI" above scale 1.4, else "Tahoma". A face without bold or italic is emboldened or sheared.
    One text is used by one thread at a time (the interface thread, or a render thread holding the window's
    lock); texts of different windows may render on different threads at once, FreeType being shared under
    one lock. */
class LinuxText : public Text, public DeviceBacking::BackingScaleListener {
public:
    /** Made by the user interface's createText; lives on that user interface's backing. */
    explicit LinuxText(UserInterface& ui);
    ~LinuxText() override;

    Bitmap& bitmap() override;
    float height() override;
    /** One pixel upwards, two above scale 1.4. */
    float baselineOffset() const override;
    float measuredWidth() override;
    void backingScaleChanged() override;

    /** The em height in pixels that size takes at scale: -MulDiv(trunc(size), floor(scale x 96 + 0.75), 72),
        as the height of a font made for that many dots per inch; its magnitude for a negative size, 0 for a
        size that is not a number. At most kMaximumFontHeight. */
    static int fontPixelHeight(float size, float scale);
    static constexpr int kMaximumFontHeight = 2048;

    /** Em height in pixels of the face as measured; 0 before the first measurement or without a face. */
    int fontHeight();
    /** The font file the text renders with (empty when no face could be found). */
    std::string fontFile();

protected:
    void settingsChanged() override;

private:
    struct Layout;
    enum class LayoutState { rendered = 0, measured = 1, stale = 2 };

    void measure();
    // Under FontFaces' lock.
    void measureLocked();
    void renderLocked();

    std::unique_ptr<Bitmap> textBitmap;
    DeviceBacking& backing;
    std::unique_ptr<Layout> layout;
    LayoutState layoutState = LayoutState::stale;
};

} // namespace gui
