/*
 * Draws a meter with one bar per channel by copying strips of a ready-made lit picture over a
 * background. animate reads level and peak from the sources into the entries and asks for a
 * repaint; draw then turns them into segment edges with barEnd and copies the matching parts of
 * bar. With a style, renderBars builds both pictures at the first draw after barsRendered was
 * cleared, and records the colour edges that barEnd uses. Without a style, the picture in bar sets
 * size and orientation. Entries are stored by channel and drawn by position, with channelIndex
 * translating.
 */
#include "dravenlit/interface/LevelMeterDisplay.h"

#include "dravenlit/core/MeasurementSources.h"
#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kLevelEpsilon = 1.1920929e-7f;
constexpr int kLabelCells = 16;

// Rows shorter than kChannels are filled up with zeros, so the entries past a layout's channel
// count carry no meaning. Layout 5 shows channels 0, 4, 1, 2, 3 from first to last, the first
// three as one block and the other two as a second.
struct LayoutOrder {
    int order[LevelMeterDisplay::kChannels];
    int groups[LevelMeterDisplay::kChannels];
};
// The channel shown at each position and the block each position belongs to, per layout.
constexpr LayoutOrder kOrders[chl::kLayoutCount] = {
    {{0}, {0}},
    {{0, 1}, {0, 0}},
    {{0, 2, 1}, {0, 0, 0}},
    {{0, 1, 2, 3}, {0, 0, 1, 1}},
    {{0, 2, 1, 3}, {0, 0, 0, 1}},
    {{0, 4, 1, 2, 3}, {0, 0, 0, 1, 1}},
    {{0, 4, 1, 2, 3, 5}, {0, 0, 0, 1, 1, 2}},
    {{0, 4, 1, 2, 5, 3}, {0, 0, 0, 1, 1, 1}},
    {{0, 4, 1, 2, 5, 3, 6}, {0, 0, 0, 1, 1, 1, 2}},
    {{0, 2, 6, 3, 1, 4, 5}, {0, 0, 0, 0, 0, 1, 1}},
    {{0, 6, 1, 2, 3, 4, 5}, {0, 0, 0, 1, 1, 2, 2}},
    {{0, 2, 6, 3, 1, 4, 5, 7}, {0, 0, 0, 0, 0, 1, 1, 2}},
    {{0, 6, 1, 2, 3, 4, 5, 7}, {0, 0, 0, 1, 1, 2, 2, 3}},
    {{0, 8, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 1, 1, 2, 2, 3, 3}},
    {{0, 8, 1, 2, 3, 4, 5, 9, 6, 7}, {0, 0, 0, 1, 1, 2, 2, 3, 4, 4}},
};

// A layout outside this range is allowed and means that no layout is chosen: channels then appear
// in their own order, as one block.
bool validLayout(std::int32_t layout) {
    return layout >= 0 && layout < chl::kLayoutCount;
}

} // namespace

LevelMeterDisplay::Style::Style(gui::UserInterface& userInterface)
    : gui::Component(userInterface), labelsPicture(userInterface.createBitmap()),
      segmentPicture(userInterface.createBitmap()), framePicture(userInterface.createBitmap()) {}

LevelMeterDisplay::Style::~Style() = default;

void LevelMeterDisplay::Style::addStandardGradients() {
    backgroundGradient.addStop(gui::Color{24, 24, 24, 51}, 0.0f);
    backgroundGradient.addStop(gui::Color{36, 36, 36, 51}, 1.0f);
    unlitGradient.addStop(gui::Color{130, 126, 132, 38}, 0.0f);
    unlitGradient.addStop(gui::Color{95, 91, 97, 38}, 0.6f);
    unlitGradient.addStop(gui::Color{87, 83, 89, 38}, 1.0f);
    // Two stops share position 0, so the colour jumps from red to yellow exactly at the origin.
    // renderSegments looks for such pairs to find the edges that barEnd must respect; a single
    // stop here would leave no edge to record.
    litGradient.addStop(gui::Color{255, 0, 0, 255}, 0.0f);
    litGradient.addStop(gui::Color{255, 206, 62, 255}, 0.0f);
    litGradient.addStop(gui::Color{133, 172, 40, 255}, 0.4f);
    litGradient.addStop(gui::Color{26, 82, 17, 255}, 1.0f);
}

LevelMeterDisplay::LevelMeterDisplay(gui::UserInterface& userInterface, gui::Animator* owningAnimator)
    : LevelDisplay(userInterface, owningAnimator), bar(userInterface.createBitmap()) {
    bar->changedEvent.add(NotifyEvent::bind(*this, &LevelMeterDisplay::bitmapChanged));
}

// Takes the segment picture as the measure of one segment: its longer side runs across the meter
// and its shorter side becomes segmentSize. A picture of 30 by 4 gives an upright meter 30 wide
// with segments of 4. The picture has to be loaded before this call, and the style has to outlive
// the meter.
LevelMeterDisplay::LevelMeterDisplay(Style& meterStyle, gui::Animator* owningAnimator)
    : LevelMeterDisplay(meterStyle.userInterface(), owningAnimator) {
    style = &meterStyle;
    scaleBitmap = userInterface().createBitmap();
    const gui::BasicRect<float>& picture = style->segmentPicture->pointBounds();
    if (picture.right > picture.bottom) {
        orientation.set(1);
        setSize(picture.right, bounds().bottom);
        segmentSize.set(picture.bottom);
    } else {
        orientation.set(0);
        setSize(bounds().right, picture.bottom);
        segmentSize.set(picture.right);
    }
}

LevelMeterDisplay::~LevelMeterDisplay() = default;

void LevelMeterDisplay::bitmapChanged() {
    // With a style, renderBars itself resizes and fills bar. Without this check the meter would
    // take its size and orientation from its own rendering.
    if (style != nullptr) return;
    const gui::BasicRect<float>& picture = bar->pointBounds();
    setSize(picture.right, picture.bottom);
    orientation.set(picture.bottom >= picture.right ? 1 : 0);
}

void LevelMeterDisplay::propertyChanged(AbstractProperty& property) {
    LevelDisplay::propertyChanged(property);
    if (&property == &scale || &property == &origin || &property == &segmentSize || &property == &orientation) {
        updateLevelRange();
        // The colours are laid out from the origin along the bar, so moving or turning it makes
        // the rendered pictures stale.
        if (&property == &origin || &property == &orientation) barsRendered = false;
    } else if (&property == &levelInterpretation) {
        // Values read under the previous interpretation mean nothing under the new one. The
        // entries go to a resting value until animate reads the sources again.
        const float rest = levelInterpretation.get() == LevelInterpretation::level ? -180.0f : 0.0f;
        for (auto* bank : {&primaryEntries, &secondaryEntries})
            for (Entry& e : *bank) e.level = e.peak = rest;
    } else if (&property == &channelLayout) {
        barsRendered = false;
        repaint();
    } else if (&property == &barAlpha || &property == &labelOffset) {
        repaint();
    }
}

void LevelMeterDisplay::resized() {
    gui::Control::resized();
    updateLevelRange();
    barsRendered = false;
}

void LevelMeterDisplay::backingScaleChanged() {
    gui::Control::backingScaleChanged();
    // The pictures were rendered for the previous backing scale, so the next draw has to build
    // them again.
    barsRendered = false;
}

// Caches the levels at both ends of the meter, to which drawChannel clamps its values. The low end
// of a level meter is rounded outwards to a whole segment counted from the origin: with a bottom
// of 100, an origin of 6 and segments of 4, 23.5 segments become 24 and the limit is the level at
// 102.
void LevelMeterDisplay::updateLevelRange() {
    const float s = segmentSize.get() > 0.0f ? segmentSize.get() : 1.0f;
    if (isVertical()) {
        highest = positionToLevel(0.0f);
        const float n = std::ceil((bounds().bottom - origin.get()) / s);
        lowest = positionToLevel(n * s + origin.get());
    } else {
        highest = positionToLevel(bounds().right);
        const float n = std::floor(-origin.get() / s);
        lowest = positionToLevel(n * s + origin.get());
    }
    // A negative scale or a reversed range puts the higher level at the other end. std::clamp in
    // drawChannel needs the limits in rising order.
    if (lowest > highest) std::swap(lowest, highest);
}

// channel is the channel number, not the position on screen. A channel out of range is ignored,
// and a null source detaches the channel, which then keeps its last values.
void LevelMeterDisplay::setSource(int channel, LevelSource* source, bool secondary) {
    if (channel < 0 || channel >= kChannels) return;
    entry(channel, secondary).source = source;
}

int LevelMeterDisplay::channelCount() const {
    const std::int32_t layout = channelLayout.get();
    if (validLayout(layout)) return chl::kLayoutChannelCounts[layout];
    // Without a layout the count stops at the first channel that has no primary source, so sources
    // have to be set from channel 0 without gaps.
    int n = 0;
    while (n < kChannels && primaryEntries[static_cast<std::size_t>(n)].source != nullptr) ++n;
    return n;
}

int LevelMeterDisplay::channelGroup(int position) const {
    const std::int32_t layout = channelLayout.get();
    if (!validLayout(layout) || position < 0 || position >= kChannels) return 0;
    return kOrders[layout].groups[position];
}

int LevelMeterDisplay::channelIndex(int position) const {
    const std::int32_t layout = channelLayout.get();
    // A position beyond the layout is returned as it is, because the table holds only filler zeros
    // there.
    if (!validLayout(layout) || position < 0 || position >= chl::kLayoutChannelCounts[layout]) return position;
    return kOrders[layout].order[position];
}

// Gives the first point of a position across the meter, with one point left free between
// neighbours. For 3 channels on 20 points, each is (20 - 2) / 3 = 6 wide and the starts are 0, 7
// and 14. The division drops any remainder, which stays empty at the far side. Callers get the end
// of a position as channelStart(position + 1) - 1, and this also works for the last one.
int LevelMeterDisplay::channelStart(int position) const {
    const int n = std::max(channelCount(), 1);
    const int extent = static_cast<int>(extentAcross());
    return position * ((extent - n + 1) / n + 1);
}

// Chooses the cell of the label picture from the side bits and the angle in the low byte. Left and
// right cells come in pairs: a left speaker at 30 falls under "below 70" and gets cell 2, the
// right one cell 3. Top speakers share cell 10 whatever their side, and -1 means that there is no
// label.
int LevelMeterDisplay::speakerLabelCell(std::int32_t speaker, std::int32_t layout) {
    const int angle = speaker & 0xFF;
    if ((speaker & (chl::kLeftBit | chl::kRightBit)) != 0) {
        if ((speaker & chl::kTopBit) != 0) return 10;
        const int side = (speaker & chl::kRightBit) != 0 ? 1 : 0;
        const int base = angle < 30 ? 0 : angle < 70 ? 2 : angle < 110 ? 4 : angle < 135 ? 6 : 8;
        return base + side;
    }
    // Layout 4 is tested before the angle, so its centre channels get cell 14 even at 180.
    if ((speaker & chl::kCentreChannelBit) != 0) return layout == 4 ? 14 : angle == 180 ? 13 : 12;
    if ((speaker & chl::kLfeBit) != 0) return 15;
    return -1;
}

void LevelMeterDisplay::animate() {
    if (!enabled.get()) return;
    bool changed = false;
    const int count = channelCount();
    // The index here is the channel number, so no translation through channelIndex is needed.
    for (auto* bank : {&primaryEntries, &secondaryEntries}) {
        for (int c = 0; c < count; ++c) {
            Entry& e = (*bank)[static_cast<std::size_t>(c)];
            if (e.source == nullptr) continue;
            const float level = e.source->level(0);
            const float peak = e.source->level(1);
            // Tiny differences do not count as a change, which spares a repaint on each animation
            // step while the signal rests.
            if (std::abs(level - e.level) > kLevelEpsilon || std::abs(peak - e.peak) > kLevelEpsilon) {
                e.level = level;
                e.peak = peak;
                changed = true;
            }
        }
    }
    if (changed) {
        ++repaints;
        repaint();
    }
}

// Rounds the position of a level to a segment edge so that a segment reached only in part is shown
// whole. An upright level bar starts at this end and runs down, so it rounds towards the top: with
// segments of 4, position 41.5 becomes 40. The 0.001 keeps a rounding error in the division from
// adding a segment. Positions are counted from the top edge or from the right edge, where
// renderSegments starts its segments.
float LevelMeterDisplay::barEnd(float level) const {
    const float a = isVertical() ? 0.0f : bounds().right;
    const float p = levelToPosition(level) - a;
    const float s = segmentSize.get() > 0.0f ? segmentSize.get() : 1.0f;
    const bool outwards = orientation.get() == static_cast<int>(levelInterpretation.get());
    if (outwards) return std::ceil(p / s - 0.001f) * s + a;
    float end = std::floor(p / s + 0.001f) * s + a;
    // Near a colour jump the rounding alone could light a segment of the wrong colour. The
    // recorded edges correct this.
    if (isVertical() && levelInterpretation.get() == LevelInterpretation::level) {
        for (const Boundary& b : segmentBoundaries) {
            if (level <= b.level + 0.001f) {
                // At or below the jump, the bar must not reach into the segment above the edge.
                end = std::max(end, b.position);
            } else {
                // Above the jump, at least the first segment beyond the edge has to be lit. Edges
                // are recorded from the top down, so the remaining ones lie lower and cannot
                // matter any more.
                end = std::min(end, b.position - s);
                break;
            }
        }
    }
    return end;
}

// Maps a position to the gradient: 0 at the origin, 1 at the low end of the bar and negative
// beyond the origin. With an origin of 12 and a bottom of 112, position 62 gives 0.5 and position
// 0 gives -0.12.
float LevelMeterDisplay::gradientCoordinate(float position) const {
    if (isVertical()) return (position - origin.get()) / std::max(bounds().bottom - origin.get(), 1.0f);
    return 1.0f - position / std::max(origin.get(), 1.0f);
}

// Fills rect with copies of the segment picture, each tinted with the gradient colour at its
// centre, starting at the top or the right edge. startCoordinate is the gradient coordinate of
// that edge, and the opposite edge is taken as 1. With record set, the places where the colour
// jumps are stored for barEnd.
void LevelMeterDisplay::renderSegments(gui::Bitmap& target, const gui::BasicRect<float>& rect,
                                       const gui::Gradient& gradient, float startCoordinate, bool record) {
    const gui::Bitmap& picture = *style->segmentPicture;
    const gui::BasicRect<float>& pic = picture.pointBounds();
    const float t = isVertical() ? pic.bottom : pic.right;
    // Without a segment picture there is nothing to repeat, and the division below would fail.
    if (!(t > 0.0f)) return;
    const float length = isVertical() ? rect.bottom - rect.top : rect.right - rect.left;
    // One more than the whole segments, to cover a remainder: a length of 100 with segments of 8
    // gives 13, the last starting at 96.
    const int count = static_cast<int>(length / t) + 1;
    if (record) segmentBoundaries.clear();
    std::unique_ptr<gui::Bitmap> tinted = userInterface().createBitmap();
    gui::Canvas& canvas = target.getCanvas();
    const float cap = (isVertical() ? pic.right : pic.bottom) / 3.0f;
    float previousCentre = startCoordinate;
    for (int i = 0; i < count; ++i) {
        const float offset = static_cast<float>(i) * t;
        const float fraction = (offset + t / 2.0f) / std::max(length, 1.0f);
        const float centre = startCoordinate + (1.0f - startCoordinate) * fraction;
        const gui::ColorF cf = gradient.colorAt(centre);
        const gui::Color color{static_cast<std::uint8_t>(cf.red), static_cast<std::uint8_t>(cf.green),
                               static_cast<std::uint8_t>(cf.blue), static_cast<std::uint8_t>(cf.alpha)};
        tinted->colorize(picture, color, 0);
        const gui::BasicRect<float> segment =
            isVertical() ? gui::BasicRect<float>{rect.left, rect.top + offset, rect.right, rect.top + offset + t}
                         : gui::BasicRect<float>{rect.right - offset - t, rect.top, rect.right - offset, rect.bottom};
        canvas.drawStretchedBitmap(*tinted, pic, segment, static_cast<int>(cf.alpha), cap);
        if (record && i > 0) {
            // Two or more stops between this centre and the previous one: the colour jumps at this edge.
            int stops = 0;
            float firstStop = 0.0f;
            for (const gui::Gradient::Stop& stop : gradient.allStops()) {
                // The interval is open at the previous centre and closed at this one, so a stop is
                // counted for one segment only.
                if (stop.position > previousCentre && stop.position <= centre) {
                    if (stops++ == 0) firstStop = stop.position;
                }
            }
            if (stops >= 2) {
                // Inverts gradientCoordinate to find the exact position of the jump. The edge is
                // stored with the level at that position, since the segment edge itself can lie
                // slightly beside it.
                const float at = isVertical() ? origin.get() + firstStop * std::max(bounds().bottom - origin.get(), 1.0f)
                                              : (1.0f - firstStop) * std::max(origin.get(), 1.0f);
                segmentBoundaries.push_back({isVertical() ? segment.top : segment.right, positionToLevel(at)});
            }
        }
        previousCentre = centre;
    }
}

// Builds the two pictures that draw uses: scaleBitmap with background, frame and unlit segments,
// and bar with all segments lit over the full length.
void LevelMeterDisplay::renderBars() {
    barsRendered = true;
    ++renders;
    const float w = bounds().right;
    const float h = bounds().bottom;
    const gui::BasicRect<float>& framePic = style->framePicture->pointBounds();
    const gui::BasicRect<float> barArea =
        isVertical() ? gui::BasicRect<float>{0.0f, framePic.bottom, w, h} : gui::BasicRect<float>{0.0f, 0.0f, w - framePic.right, h};
    scaleBitmap->setSize(w, h);
    scaleBitmap->clear();
    scaleBitmap->fillGradient(barArea, style->backgroundGradient, isVertical() ? 3 : 1);
    if (framePic.right > 0.0f && framePic.bottom > 0.0f) {
        const gui::BasicRect<float> place =
            isVertical() ? gui::BasicRect<float>{0.0f, 0.0f, w, framePic.bottom}
                         : gui::BasicRect<float>{w - framePic.right, 0.0f, w, framePic.bottom};
        scaleBitmap->getCanvas().drawStretchedBitmap(*style->framePicture, framePic, place, 255, framePic.right / 3.0f);
    }
    bar->setSize(w, h);
    // bar is emptied first because the segments are blended with their own alpha, and remains of
    // an earlier rendering would show through.
    bar->clear();
    std::unique_ptr<gui::Bitmap> unlit = userInterface().createBitmap();
    unlit->setSize(w, h);
    unlit->clear();
    const int n = channelCount();
    bool recorded = false;
    // Neighbouring positions of the same group are rendered as one run, so that one segment spans
    // them all. The point between two groups stays empty.
    for (int first = 0; first < n;) {
        int last = first;
        while (last + 1 < n && channelGroup(last + 1) == channelGroup(first)) ++last;
        const auto from = static_cast<float>(channelStart(first));
        const auto to = static_cast<float>(channelStart(last + 1) - 1);
        const gui::BasicRect<float> run = isVertical() ? gui::BasicRect<float>{from, barArea.top, to, barArea.bottom}
                                                       : gui::BasicRect<float>{barArea.left, from, barArea.right, to};
        // The lit segments also cover the frame area, while the unlit ones stop at it, so both
        // start from a different gradient coordinate.
        const gui::BasicRect<float> whole = isVertical() ? gui::BasicRect<float>{from, 0.0f, to, h}
                                                         : gui::BasicRect<float>{0.0f, from, w, to};
        renderSegments(*unlit, run, style->unlitGradient, gradientCoordinate(isVertical() ? run.top : run.right), false);
        // The edges are the same for each group, as the runs differ only across the meter.
        // Recording the first run is enough.
        renderSegments(*bar, whole, style->litGradient, gradientCoordinate(isVertical() ? whole.top : whole.right),
                       !recorded);
        recorded = true;
        first = last + 1;
    }
    gui::Canvas& canvas = scaleBitmap->getCanvas();
    for (int j = 0; j < n; ++j) {
        const auto start = static_cast<float>(channelStart(j));
        const auto end = static_cast<float>(channelStart(j + 1) - 1);
        const gui::BasicRect<float> part = isVertical() ? gui::BasicRect<float>{start, 0.0f, end, h}
                                                        : gui::BasicRect<float>{0.0f, start, w, end};
        // The unlit segments are copied channel by channel at full strength, and the point between
        // two channels follows with separatorAlpha. This draws the dividing lines inside a group;
        // between groups the source is empty and nothing appears.
        canvas.drawBitmap(*unlit, part, {part.left, part.top}, 255);
        if (j + 1 < n) {
            const gui::BasicRect<float> gap = isVertical() ? gui::BasicRect<float>{end, 0.0f, end + 1.0f, h}
                                                           : gui::BasicRect<float>{0.0f, end, w, end + 1.0f};
            canvas.drawBitmap(*unlit, gap, {gap.left, gap.top}, style->separatorAlpha.get());
        }
    }
}

// from and to run along the bar, x0 and w across it. The same coordinates serve as source and
// target, so each place on the meter keeps its colour whatever the level.
void LevelMeterDisplay::drawPart(gui::Canvas& canvas, float from, float to, float x0, float w, int alpha) {
    if (to <= from) return;
    const gui::BasicRect<float> part = isVertical() ? gui::BasicRect<float>{x0, from, x0 + w, to}
                                                    : gui::BasicRect<float>{from, x0, to, x0 + w};
    canvas.drawBitmap(*bar, part, {part.left, part.top}, alpha);
}

// Draws the bar and the peak segment of one channel at x0 with width w. A level bar grows from the
// low end towards the origin, and with another interpretation it grows from the opposite end.
void LevelMeterDisplay::drawChannel(gui::Canvas& canvas, const Entry& e, float x0, float w, int alpha) {
    const float level = std::clamp(e.level, lowest, highest);
    const float peak = std::clamp(e.peak, lowest, highest);
    const float l = barEnd(level);
    const float o = barEnd(peak);
    // The two alphas multiply: a barAlpha of 128 with an alpha of 128 gives 16384 / 255, rounded
    // to 64. The peak uses barAlpha alone, so it stays clear in the weaker secondary bar too.
    const int barA = static_cast<int>(std::lround(static_cast<float>(barAlpha.get() * alpha) / 255.0f));
    const int peakA = barAlpha.get();
    const float s = segmentSize.get();
    const float org = origin.get();
    const float extent = extentAlong();
    if (levelInterpretation.get() != LevelInterpretation::level) {
        if (isVertical()) {
            drawPart(canvas, 0.0f, l, x0, w, barA);
            drawPart(canvas, o - s, o, x0, w, peakA);
        } else {
            drawPart(canvas, l, extent, x0, w, barA);
            drawPart(canvas, o, o + s, x0, w, peakA);
        }
        return;
    }
    if (isVertical()) {
        drawPart(canvas, clipAtOrigin.get() ? std::max(l, org) : l, extent, x0, w, barA);
        // A peak beyond the origin has no place when the bar is clipped there. The first segment
        // inside the origin is drawn instead, with its colour taken from the segment just outside,
        // so the overshoot remains visible.
        if (clipAtOrigin.get() && o < org) {
            const gui::BasicRect<float> part{x0, org, x0 + w, org + s};
            canvas.drawBitmap(*bar, part, {x0, org - s}, peakA);
        } else {
            // With extendPeakToOrigin, a peak beyond the origin is drawn as a strip back to it: an
            // origin of 12, segments of 4 and a peak edge of 0 fill 0 to 12 instead of 0 to 4.
            drawPart(canvas, o, extendPeakToOrigin.get() ? std::max(org, o + s) : o + s, x0, w, peakA);
        }
    } else {
        drawPart(canvas, 0.0f, clipAtOrigin.get() ? std::min(l, org) : l, x0, w, barA);
        if (clipAtOrigin.get() && o > org) {
            const gui::BasicRect<float> part{org - s, x0, org, x0 + w};
            canvas.drawBitmap(*bar, part, {org, x0}, peakA);
        } else {
            drawPart(canvas, extendPeakToOrigin.get() ? std::min(org, o - s) : o - s, o, x0, w, peakA);
        }
    }
}

void LevelMeterDisplay::draw(gui::Canvas& canvas) {
    // A meter under two points along or across, or without a scale, has no bars to place.
    if (extentAlong() < 2.0f || extentAcross() < 2.0f) return;
    if (levelDomain.get() == LevelDomain::originAndScale ? scale.get() == 0.0f
                                                        : !(maximumValue.get() != minimumValue.get()))
        return;
    // This has to come before the channels are drawn, because they copy from bar and barEnd reads
    // the edges recorded during rendering.
    if (style != nullptr && !barsRendered) renderBars();
    if (scaleBitmap != nullptr && scaleBitmap->width() > 0) canvas.drawBitmap(*scaleBitmap, bounds(), {0.0f, 0.0f}, 255);
    const int n = channelCount();
    for (int j = 0; j < n; ++j) {
        // j is the place on screen and c the channel whose entry is shown there.
        const auto c = static_cast<std::size_t>(channelIndex(j));
        if (c >= primaryEntries.size()) continue;
        const auto x0 = static_cast<float>(channelStart(j));
        const float w = static_cast<float>(channelStart(j + 1) - 1) - x0;
        drawChannel(canvas, primaryEntries[c], x0, w, 255);
        // The secondary bar lies over the primary one in the same place, and secondaryAlpha lets
        // the primary show through.
        if (secondaryEntries[c].source != nullptr) drawChannel(canvas, secondaryEntries[c], x0, w, secondaryAlpha.get());
    }
    const std::int32_t layout = channelLayout.get();
    // Labels need a style for their picture and a layout for the speakers; layouts 0 and 1 are
    // shown without any.
    if (style == nullptr || layout <= 1 || !validLayout(layout)) return;
    const gui::Bitmap& picture = *style->labelsPicture;
    const gui::BasicRect<float>& pic = picture.pointBounds();
    if (pic.right <= 0.0f || pic.bottom <= 0.0f) return;
    // The label picture holds its 16 cells side by side for an upright meter and one above the
    // other for a horizontal one.
    const float cellW = isVertical() ? pic.right / kLabelCells : pic.right;
    const float cellH = isVertical() ? pic.bottom : pic.bottom / kLabelCells;
    for (int j = 0; j < n; ++j) {
        const int cell = speakerLabelCell(chl::kLayoutSpeakers[layout][channelIndex(j)], layout);
        if (cell < 0) continue;
        // Centres the label on the bar, leaving out the free point that follows it.
        const float centre = (static_cast<float>(channelStart(j)) + static_cast<float>(channelStart(j + 1) - 1)) / 2.0f;
        if (isVertical()) {
            const float top = bounds().bottom - labelOffset.get() - cellH;
            canvas.drawBitmap(picture, {centre - cellW / 2.0f, top, centre + cellW / 2.0f, top + cellH},
                              {static_cast<float>(cell) * cellW, 0.0f}, 255);
        } else {
            const float left = labelOffset.get();
            canvas.drawBitmap(picture, {left, centre - cellH / 2.0f, left + cellW, centre + cellH / 2.0f},
                              {0.0f, static_cast<float>(cell) * cellH}, 255);
        }
    }
}

void LevelMeterDisplay::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    LevelDisplay::mouseDown(button, point, flags);
    // Only a click on the part beyond the origin counts. It sends the reset request to the sources
    // of both banks, not just to the channel under the pointer.
    const bool beyond = isVertical() ? point.y < origin.get() : point.x > origin.get();
    if (!beyond) return;
    for (auto* bank : {&primaryEntries, &secondaryEntries})
        for (Entry& e : *bank)
            if (e.source != nullptr) e.source->resetRequest();
}
