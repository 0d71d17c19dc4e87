/*
 * Shows a scrolling page of text inside a panel, with its own arrows, track and thumb. The raw
 * text is broken into lines during the first draw, because the widths have to be measured with a
 * drawing context; until then there are no lines and scrolling does nothing. Mouse calls and the
 * repeat tick change offset, the scroll position in pixels, and thumb, the position on the track,
 * and limit brings them back into range. Drawing renders the text into a cached page when offset
 * has changed and puts the bar over it every time.
 */
#include "products/duskhall/HelpView.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/COffscreenContext.h"

#include <algorithm>

namespace duskhall {

namespace {

constexpr int kTextMargin = 16;
constexpr int kBarRightGap = 2;
constexpr int kBarWidth = 17;
constexpr int kUpArrowTop = 20;
constexpr int kTrackTop = 49;
// This value is both the top of the down arrow and the end of the track. In a view 300 high the
// arrow covers 261 to 290 and the track runs from 49 to 261.
constexpr int kDownArrowFromBottom = 39;
constexpr int kDownArrowEndFromBottom = 10;
constexpr int kTrackShortening = 96;
constexpr int kTextLeft = 6;
constexpr int kRuleOverhang = 2;
constexpr int kClipTop = 12;
constexpr int kClipFromBottom = 4;
// drawText adds kClipFromBottom to this, so at offset 0 the first line starts at 8 + 4 = 12,
// exactly at kClipTop.
constexpr int kFirstLineTop = 8;
constexpr int kExtraLinesDrawn = 8;

constexpr CColor kTrackColour{49, 82, 112, 255};
constexpr CColor kThumbColour{153, 179, 212, 255};
constexpr CColor kHeadingColour{255, 255, 255, 255};
constexpr CColor kTextColour{185, 211, 244, 255};
constexpr CColor kMissingColour{255, 255, 155, 255};

// Control characters count as spaces as well as the blank itself. The cast keeps bytes from 128 up
// out of the group where char is signed.
bool isSpace(char c) {
    return static_cast<unsigned char>(c) < '!';
}

} // namespace

HelpView::HelpView(int viewWidth, int viewHeight, std::span<const unsigned char> resource)
    : width(viewWidth), height(viewHeight), isMissing(resource.empty()) {
    // The last byte of the resource is kept out of the text. The test for an empty resource has to
    // come first, since end() - 1 needs at least one byte.
    if (!isMissing) text.assign(resource.begin(), resource.end() - 1);
}

// Defined here, where COffscreenContext is a complete type, because page owns one and has to
// delete it.
HelpView::~HelpView() = default;

// Breaks source into lines that measure less than lineWidth, stopping at kMaxLines even if text
// remains. Each pass of the outer loop moves at forward by one character or more, which is what
// makes it end.
std::vector<std::string> HelpView::prepareLines(std::string_view source, int lineWidth, const Measure& measure) {
    std::vector<std::string> prepared;
    std::size_t at = 0;
    while (at < source.size() && prepared.size() < static_cast<std::size_t>(kMaxLines)) {
        const std::size_t start = at;
        std::string line;
        bool isCutByWidth = false;
        while (at < source.size() && source[at] != '\r') {
            line.push_back(source[at]);
            // The character is added first and taken back if the line is now too long or too wide,
            // so at still points to it when the loop stops.
            if (line.size() > static_cast<std::size_t>(kMaxLineLength) || measure(line.c_str()) >= lineWidth) {
                line.pop_back();
                isCutByWidth = true;
                break;
            }
            ++at;
        }
        if (isCutByWidth) {
            // A character wider than the whole line still goes in: the cut must move on.
            if (line.empty()) {
                line.push_back(source[at]);
                ++at;
            }
            // The search runs backwards to find the last space in the line. If "ab cd" stops
            // fitting at the d, line is "ab c" and the space is at index 2: kept becomes 2, the
            // line becomes "ab", and at moves to start + 3, the c.
            const auto space = std::find_if(line.rbegin(), line.rend(), isSpace);
            if (space != line.rend()) {
                const auto kept = static_cast<std::size_t>(line.rend() - space) - 1;
                line.resize(kept);
                at = start + kept + 1; // the space that ended the line is skipped
            }
            // Without a space the word is cut where it stops fitting and goes on in the next line.
        } else if (at < source.size()) {
            // Two carriage returns in a row give an empty line, while one at the very end of
            // source adds no further line.
            ++at; // the carriage return
        }
        prepared.push_back(std::move(line));
    }
    return prepared;
}

// Runs once, since the raw text is released afterwards and could not be broken again. A later
// change of font or width would therefore not reflow the lines.
void HelpView::prepare(const Measure& measure) {
    if (prepared) return;
    lines = prepareLines(text, width - kTextMargin, measure);
    prepared = true;
    text.clear();
    text.shrink_to_fit();
}

bool HelpView::canScroll() const {
    // With 12 lines or fewer, or a track of no length, the thumb's arithmetic would divide by zero.
    return static_cast<int>(lines.size()) > kVisibleLines && getTrackLength() > 0;
}

CRect HelpView::upArrowRect() const {
    return {width - kBarRightGap - kBarWidth, kUpArrowTop, width - kBarRightGap, kTrackTop};
}

CRect HelpView::downArrowRect() const {
    return {width - kBarRightGap - kBarWidth, height - kDownArrowFromBottom, width - kBarRightGap,
            height - kDownArrowEndFromBottom};
}

// The thumb lies on the track, so it has to be tested before it; otherwise a press on the thumb
// would page instead of starting a drag.
HelpView::Zone HelpView::zoneAt(CPoint where) const {
    if (upArrowRect().pointInside(where)) return Zone::upArrow;
    if (downArrowRect().pointInside(where)) return Zone::downArrow;
    const CRect thumbRect{width - kBarRightGap - kBarWidth, kTrackTop + thumb, width - kBarRightGap,
                          kTrackTop + thumb + kThumbHeight};
    if (thumbRect.pointInside(where)) return Zone::thumb;
    const CRect track{width - kBarRightGap - kBarWidth, kTrackTop, width - kBarRightGap,
                      height - kDownArrowFromBottom};
    if (track.pointInside(where)) return Zone::track;
    return Zone::none;
}

// Clears ticks before the first step, so that a new press waits for the full delay before
// repeating. lastMouse must be set before act, which reads it for a press on the track.
void HelpView::mouseDown(CPoint where) {
    lastMouse = where;
    ticks = 0;
    activeZone = zoneAt(where);
    act(true);
}

void HelpView::mouseMoved(CPoint where) {
    if (activeZone == Zone::thumb && canScroll()) {
        thumb = std::clamp(thumb + where.y - lastMouse.y, 0, getTrackLength());
        const int scrollable = static_cast<int>(lines.size()) - kVisibleLines;
        // Multiplying before dividing keeps positions between whole lines. With 50 scrollable
        // lines and a track of 200, a thumb at 100 gives 25 lines' worth of pixels.
        offset = scrollable * thumb * kLineHeight / getTrackLength();
        // The thumb was just set from the mouse; deriving it again from offset would round it to
        // whole lines and pull it away from the pointer.
        limit(false);
    }
    lastMouse = where;
}

void HelpView::mouseUp() {
    activeZone = Zone::none;
    ticks = 0;
}

// Called for each timer tick while the button is held. After mouseUp the zone is none, so a late
// tick changes nothing.
void HelpView::repeat() {
    if (activeZone == Zone::none) return;
    ++ticks;
    act(false);
}

// Makes one scroll step for the held zone. The first press acts at once, later ticks do nothing
// until ticks reaches kFastRepeat, and from then on each tick scrolls.
void HelpView::act(bool isFirst) {
    if (!canScroll()) return;
    const int maximum = kLineHeight * static_cast<int>(lines.size()) - kPage;
    const bool isFast = ticks >= kFastRepeat;
    switch (activeZone) {
    case Zone::upArrow:
        if (isFirst)
            offset = std::max(0, offset - kLineHeight);
        else if (isFast && offset > 0)
            offset -= kFastStep;
        break;
    case Zone::downArrow:
        if (isFirst)
            offset += kLineHeight;
        else if (isFast && offset < maximum)
            offset += kFastStep;
        break;
    case Zone::track:
        if (!isFirst && !isFast) return;
        // With the pointer level with the thumb neither branch applies, so held paging stops when
        // the thumb arrives there. lastMouse follows the pointer, so moving it can start the
        // paging again.
        if (lastMouse.y >= kTrackTop + thumb + kThumbHeight)
            offset += kPage;
        else if (lastMouse.y < kTrackTop + thumb)
            offset = std::max(0, offset - kPage);
        break;
    case Zone::thumb:
    case Zone::none:
        return;
    }
    limit(true);
}

// Callers check canScroll first, because the thumb is found by dividing by the number of lines
// beyond kVisibleLines.
void HelpView::limit(bool isThumbFromOffset) {
    const int maximum = kLineHeight * static_cast<int>(lines.size()) - kPage;
    // An offset of less than one line, including a negative one left by a fast step, snaps to the
    // very top together with the thumb.
    if (offset / kLineHeight > 0) {
        offset = std::min(offset, maximum);
    } else {
        offset = 0;
        thumb = 0;
    }
    if (isThumbFromOffset)
        thumb = offset / kLineHeight * getTrackLength() / (static_cast<int>(lines.size()) - kVisibleLines);
}

void HelpView::draw(CDrawContext* context, CBitmap* panel, CBitmap* upArrow, CBitmap* downArrow, CFontRef font) {
    // The font is set before prepare, because the line widths are measured with it.
    context->setFont(font);
    if (!prepared)
        prepare([context](const char* line) { return static_cast<int>(context->getStringWidth(line)); });

    // The panel and its text change with the offset alone: they are drawn again only then, into a picture of
    // their own, and copied at the other redraws.
    if (!page || pageOffset != offset) {
        if (!page) page = std::make_unique<COffscreenContext>(nullptr, width, height, kBlackCColor);
        if (panel != nullptr) panel->draw(page.get(), CRect{0, 0, width, height});
        page->setFont(font);
        drawText(page.get());
        pageOffset = offset;
    }
    page->copyFrom(context, CRect{0, 0, width, height});

    const int left = width - kBarRightGap - kBarWidth;
    // The text goes first: the bar goes over the end of a line that reaches under it.
    context->setFillColor(kTrackColour);
    context->fillRect({left, kTrackTop, width - kBarRightGap, height - kDownArrowFromBottom});
    context->setFillColor(kThumbColour);
    context->fillRect({left, kTrackTop + thumb, width - kBarRightGap, kTrackTop + thumb + kThumbHeight});
    if (upArrow != nullptr) upArrow->draw(context, upArrowRect());
    if (downArrow != nullptr) downArrow->draw(context, downArrowRect());
}

// Draws in panel coordinates and puts the caller's clip back on both ways out.
void HelpView::drawText(CDrawContext* context) {
    const CPoint origin = context->getOffset();
    const CRect area{origin.x, origin.y, origin.x + width, origin.y + height};
    const CRect oldClip = context->getClipRect();

    // The clip is in frame pixels; drawing is offset to the panel.
    const CRect textClip{origin.x, origin.y + kClipTop, origin.x + width, origin.y + height - kClipFromBottom};
    context->setClipRect(textClip.intersected(oldClip).intersected(area));
    if (!hasText()) {
        context->setFontColor(kMissingColour);
        context->drawString(kMissingText, CRect{kTextLeft, kClipTop, width, kClipTop + kLineHeight + 4}, false,
                            kLeftText);
        context->setClipRect(oldClip);
        return;
    }
    const int first = offset / kLineHeight;
    const int count = std::min(static_cast<int>(lines.size()) - first, height / kLineHeight + kExtraLinesDrawn);
    // The part of a line already scrolled away moves the first line up, and the clip hides what
    // sticks out above.
    int top = kFirstLineTop - offset % kLineHeight + kClipFromBottom;
    for (int k = first; k < first + count; top += kLineHeight, ++k) {
        // A line wholly below the clip draws nothing: it is not looked at.
        if (origin.y + top >= textClip.bottom) break;
        const std::string& line = lines[static_cast<std::size_t>(k)];
        // A line containing '#' is not printed: it becomes a rule as wide as the line before it,
        // plus a small overhang. As the very first line it has only the overhang.
        if (line.find('#') != std::string::npos) {
            const int previousWidth =
                k > 0 ? static_cast<int>(context->getStringWidth(lines[static_cast<std::size_t>(k - 1)].c_str()))
                      : 0;
            context->setFrameColor(kThumbColour);
            context->drawLine({kTextLeft, top + kLineHeight / 2}, {kTextLeft + previousWidth + kRuleOverhang,
                                                                   top + kLineHeight / 2});
            continue;
        }
        context->setFontColor(line.find(':') != std::string::npos ? kHeadingColour : kTextColour);
        context->drawString(line.c_str(), CRect{kTextLeft, top, width, top + kLineHeight}, false, kLeftText);
    }
    context->setClipRect(oldClip);
}

} // namespace duskhall
