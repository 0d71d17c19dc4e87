#pragma once

#include "platform/vstgui/CFont.h"
#include "platform/vstgui/VstGuiTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CBitmap;
class CDrawContext;
class COffscreenContext;

namespace duskhall {

/** The crowd panel's help mode: the user guide (text resource 142) cut into lines once, drawn with a scroll
    bar of two arrows, a track and a thumb, scrolled by the mouse and, while a button is held, by the panel's
    25 ms repeat timer. Coordinates are the panel's own. Owned by PanelCrowd; interface thread. */
class HelpView {
public:
    static constexpr int kLineHeight = 12;
    static constexpr int kMaxLines = 512;
    static constexpr int kMaxLineLength = 79;
    static constexpr int kVisibleLines = 12;
    static constexpr int kPage = kVisibleLines * kLineHeight; // 144 pixels
    static constexpr int kThumbHeight = 7;
    static constexpr int kFastRepeat = 9; // the repeat from which the arrows and the track run on
    static constexpr int kFastStep = 2;
    static constexpr const char* kMissingText = "HELP FILE NOT FOUND!";

    enum class Zone { none, upArrow, downArrow, thumb, track };
    /** The drawn width of a text in pixels. */
    using Measure = std::function<int(const char* text)>;

    /** resource: the text with its closing byte, which is left out (empty: no help file). */
    HelpView(int width, int height, std::span<const unsigned char> resource);
    ~HelpView();

    /** Cuts text into lines: each ends at a carriage return, at the end, or where its drawn width would reach
        width (then cut back to its last space; characters below '!' count as spaces); the character that
        ended a line is skipped. At most kMaxLines lines of at most kMaxLineLength characters. */
    static std::vector<std::string> prepareLines(std::string_view text, int width, const Measure& measure);
    /** Prepares the lines once, at width W - 16; the resource is not read again. */
    void prepare(const Measure& measure);
    bool isPrepared() const { return prepared; }
    bool hasText() const { return !isMissing; }
    const std::vector<std::string>& getLines() const { return lines; }

    int getOffset() const { return offset; }
    int getThumb() const { return thumb; }
    int getTrackLength() const { return height - 96; }
    /** Scrolling needs more lines than fit and a track of positive length. */
    bool canScroll() const;
    Zone zoneAt(CPoint where) const;
    Zone getActiveZone() const { return activeZone; }

    /** A press: takes its zone and acts once. */
    void mouseDown(CPoint where);
    void mouseMoved(CPoint where);
    void mouseUp();
    /** One tick of the repeat timer while the button is held. */
    void repeat();

    /** The panel picture (may be null), the text, then the scroll bar over them. */
    void draw(CDrawContext* context, CBitmap* panel, CBitmap* upArrow, CBitmap* downArrow, CFontRef font);

private:
    void drawText(CDrawContext* context);
    void act(bool isFirst);
    void limit(bool isThumbFromOffset);
    CRect upArrowRect() const;
    CRect downArrowRect() const;

    int width;
    int height;
    bool isMissing;
    std::string text;
    std::vector<std::string> lines;
    bool prepared = false;
    int offset = 0; // pixels
    int thumb = 0;  // pixels along the track
    int ticks = 0;
    CPoint lastMouse;
    Zone activeZone = Zone::none;
    std::unique_ptr<COffscreenContext> page; // the panel and the text at pageOffset
    int pageOffset = 0;
};

} // namespace duskhall
