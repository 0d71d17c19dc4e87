// The scope.
#include "kv70/toolkit/Controls/ScopeControl.h"

#include <algorithm>

#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/window/Picture.h"

namespace Vesk {

using Zh::Zbl::Rect;

namespace {
// Draws one value per pixel column as a line trace, as bars or as both, over a background panel.
// Loading resources sizes the shared value array from the control's width, and values for columns
// outside it are dropped. The setters store values, mode and colours and ask for a repaint only on
// a real change; draw then picks its passes from the mode. A value counts pixel rows up from the
// bottom edge. Reading accepts several older record layouts, while writing emits the newest.
constexpr const char* kScopeUnit = "src\\Controls\\ScopeControl_Vesk";
constexpr int kScopeVersionLine = 389;
} // namespace

void ScopeControl::loadResources(Form* owner) {
    Control::loadResources(owner);
    loadPanelItem(background);
    const Rect& r = getRect();
    // One entry per pixel column, each at mid-height: a control of 200 by 100 starts with 200
    // values of 50. Loading again resets them, and a negative width gives an empty array.
    values.assign(static_cast<std::size_t>(std::max(r.width(), 0)), r.height() / 2);
}

void ScopeControl::unloadResources() {
    unloadPanelItem(background);
    Control::unloadResources();
}

void ScopeControl::setValue(std::int32_t column, std::int32_t value) {
    if (column < 0 || static_cast<std::size_t>(column) >= values.size()) return;
    if (values[static_cast<std::size_t>(column)] == value) return;
    values[static_cast<std::size_t>(column)] = value;
    invalidate(0);
}

void ScopeControl::setValues(const std::int32_t* source, std::int32_t count) {
    if (source == nullptr || count <= 0) return;
    // Surplus source values are dropped, and a short source leaves the remaining columns as they
    // were.
    const auto n = std::min(static_cast<std::size_t>(count), values.size());
    if (std::equal(source, source + n, values.begin())) return;
    std::copy(source, source + n, values.begin());
    invalidate(0);
}

void ScopeControl::setMode(std::int32_t value) {
    if (value == mode) return;
    mode = value;
    invalidate(0);
}

void ScopeControl::setTraceColour(std::uint32_t value) {
    if (value == traceColour) return;
    traceColour = value;
    invalidate(0);
}

void ScopeControl::setSecondColour(std::uint32_t value) {
    if (value == secondColour) return;
    secondColour = value;
    invalidate(0);
}

void ScopeControl::drawBars(Zh::Rwo::Picture& picture, bool centred) const {
    const Rect& r = getRect();
    const std::int32_t h = r.height();
    const std::int32_t c = h / 2;
    const auto columns = std::min(values.size(), static_cast<std::size_t>(std::max(r.width(), 0)));
    for (std::size_t x = 0; x < columns; ++x) {
        // Below 0 (a trace's gap) is no bar.
        const std::int32_t v = std::clamp(values[x], 0, std::max(h - 1, 0));
        const std::int32_t column = r.left + static_cast<std::int32_t>(x);
        if (!centred) {
            // The bar includes the bottom row, hence v + 1 pixels: v = 3 covers the four lowest
            // rows, while v = 0 draws nothing.
            if (v != 0) picture.drawVerticalLine(column, r.bottom - v - 1, v + 1, traceColour);
        } else if (v > c) {
            // With h = 100 and c = 50, v = 70 starts 29 rows below the top and runs 21 pixels,
            // ending just above row 50. The next branch takes v = 20 from row 50 down 30 pixels. A
            // value equal to c has no bar.
            picture.drawVerticalLine(column, r.bottom - v - 1, v + c - h + 1, traceColour);
        } else if (v < c) {
            picture.drawVerticalLine(column, r.top + c, c - v, traceColour);
        }
    }
}

void ScopeControl::drawTrace(Zh::Rwo::Picture& picture, std::uint32_t colour) const {
    const Rect& r = getRect();
    // The clamp in row needs a lower bound that is not above the upper one, which an empty
    // rectangle would break.
    if (r.height() <= 0) return;
    const auto columns = std::min(values.size(), static_cast<std::size_t>(std::max(r.width(), 0)));
    const auto row = [&](std::int32_t v) { return std::clamp(r.bottom - 1 - v, r.top, r.bottom - 1); };
    for (std::size_t x = 0; x + 1 < columns; ++x) {
        if (values[x] == kGap) continue;
        const std::int32_t column = r.left + static_cast<std::int32_t>(x);
        const std::int32_t y = row(values[x]);
        // With a gap to the right there is no segment to draw, so a single pixel keeps an isolated
        // value visible.
        if (values[x + 1] == kGap)
            picture.setPixel(column, y, colour);
        else
            picture.drawLine(column, y, column + 1, row(values[x + 1]), colour);
    }
}

void ScopeControl::draw(Zh::Rwo::Picture& picture) {
    const Rect& r = getRect();
    background.draw(picture, r, 0, r);
    if (values.empty()) return;
    switch (mode) {
    case kTraceMode:
        drawTrace(picture, traceColour);
        break;
    case kBarsMode:
        drawBars(picture, false);
        break;
    case kBarsAndTraceMode:
        // The bars go first so that the trace, in its own colour, lies over them.
        drawBars(picture, false);
        drawTrace(picture, secondColour);
        break;
    case kCentredBarsMode:
        drawBars(picture, true);
        drawTrace(picture, secondColour);
        break;
    default:
        break;
    }
}

bool ScopeControl::read(Zh::Zbl::Stream& stream) {
    if (!Control::read(stream)) return false;
    // Taken as unsigned, so a negative number counts as a huge version and meets the check against
    // the newest one.
    const auto version = static_cast<std::uint32_t>(stream.readInt32());
    if (!stream.isGood() || version == 0) return false;
    if (version > kNewestVersion)
        Zh::Zbl::fatalError(kScopeUnit, kScopeVersionLine, "Invalid Scope control resource version!");
    std::uint32_t readTrace = traceColour;
    std::uint32_t readSecond = secondColour;
    std::int32_t readMode = mode;
    if (version >= 2) readTrace = static_cast<std::uint32_t>(stream.readInt32());
    if (version == 3) readMode = stream.readInt8() != 0 ? 1 : 0;
    if (version >= 4) {
        readSecond = static_cast<std::uint32_t>(stream.readInt32());
        readMode = stream.readInt32();
    }
    // The fields of this class are still unassigned here, so a cut record leaves the colours and
    // mode as they were.
    if (!stream.isGood()) return false;
    if (version >= 3) {
        // Read aside first, so that a cut record leaves the background as it was.
        DETAIL::PanelItem readBackground;
        if (!readBackground.read(stream) || !stream.isGood()) return false;
        background.setType(readBackground.getType());
        background.setColour(readBackground.getColour());
        setItemPictureRef(background, readBackground.picture.id);
    } else {
        // Versions 1 and 2 hold neither a second colour nor a background, so the second colour
        // follows the trace.
        readSecond = readTrace;
        background.setType(DETAIL::PanelItem::kNone);
    }
    traceColour = readTrace;
    secondColour = readSecond;
    mode = readMode;
    invalidate(0);
    return true;
}

bool ScopeControl::write(Zh::Zbl::Stream& stream) {
    if (!Control::write(stream)) return false;
    // The order must match what read expects from version 4 on: trace colour, second colour, mode,
    // background.
    stream.writeInt32(static_cast<std::int32_t>(kNewestVersion));
    stream.writeInt32(static_cast<std::int32_t>(traceColour));
    stream.writeInt32(static_cast<std::int32_t>(secondColour));
    stream.writeInt32(mode);
    background.write(stream);
    return stream.isGood();
}

} // namespace Vesk
