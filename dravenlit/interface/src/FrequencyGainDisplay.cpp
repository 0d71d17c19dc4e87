/*
 * Lays a gain scale, running from plus to minus the displayed range, over the spectrum display and
 * can step that range by itself while a gain is being moved. A change of gainRange is animated
 * into displayedRange, and gain positions are computed from displayedRange alone. Labels live in
 * two bitmaps that drawGainLabels renders again when they are marked stale or the displayed range
 * has moved. adjustGainRange writes through the range control and then waits, by means of busy,
 * until gainRange changes; history holds the ranges it stepped up from, so that a step down undoes
 * an earlier step up.
 */
#include "dravenlit/interface/FrequencyGainDisplay.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/UserInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The float spacing just above 1; range differences up to this size count as no change.
constexpr float kChange = 1.1920929e-7f;
constexpr float kLabelMargin = 4.0f;

} // namespace

FrequencyGainDisplay::FrequencyGainDisplay(gui::UserInterface& userInterface, gui::Animator* animator)
    : FrequencySpectrumDisplay(userInterface, animator), gainAnimator(animator),
      gainLabels(userInterface.createBitmap()), levelLabels(userInterface.createBitmap()),
      labelText(userInterface.createText()) {
    // renderFadeBitmap ends the horizontal grid lines this many points before the right edge.
    rightReserve.set(10.0f);
}

FrequencyGainDisplay::~FrequencyGainDisplay() {
    // displayedRange is a member, so no animation may go on writing to it once the display is
    // gone.
    if (gainAnimator != nullptr) gainAnimator->startAnimation(nullptr, nullptr, &displayedRange);
}

void FrequencyGainDisplay::propertyChanged(AbstractProperty& property) {
    if (&property == &gainRange) {
        // Releases the latch set by adjustGainRange: the step it asked for has arrived, so the
        // next one may be considered.
        busy = false;
        gui::animateLimitedFloatProperty(gainAnimator, displayedRange, gainRange.get(), this, kRangeAnimationMs);
        repaint();
    } else if (&property == &displayedRange) {
        repaint();
    } else if (&property == &scaleColor || &property == &bottomMargin || &property == &minimumLevel ||
               &property == &gainBottomReserve || &property == &gainLabelColor ||
               &property == &levelLabelAlignment || &property == &levelLabelStep) {
        // These alter the content or the placing of the labels, so the bitmaps are rendered again
        // at the next draw and not here.
        labelsStale = true;
        repaint();
    } else if (&property == &showGainScale) {
        repaint();
    }
    // Runs for the properties handled above as well, because the base keeps caches of its own:
    // scaleColor, for instance, also outdates the frequency labels.
    FrequencySpectrumDisplay::propertyChanged(property);
}

void FrequencyGainDisplay::resized() {
    FrequencySpectrumDisplay::resized();
    // Both label bitmaps are as high as the display.
    labelsStale = true;
}

void FrequencyGainDisplay::backingScaleChanged() {
    FrequencySpectrumDisplay::backingScaleChanged();
    labelsStale = true;
}

// ----- the axis

float FrequencyGainDisplay::halfGainHeight() const {
    // Truncated to whole points: 300 points without margins or reserves leave 299, and half of
    // that becomes 149. The result can be negative in a small display, which hasGainAxis rules out
    // before anyone divides by it.
    return std::trunc((height() - 2.0f * inset.get() - static_cast<float>(gainBottomReserve.get()) - topMargin.get() -
                       static_cast<float>(scaleReserve.get()) - 1.0f) *
                      0.5f);
}

bool FrequencyGainDisplay::hasGainAxis() const {
    return halfGainHeight() >= 1.0f && std::abs(displayedRange.get()) > kChange;
}

FrequencyGainDisplay::GainLine FrequencyGainDisplay::gainLine() const {
    const float top = topMargin.get() + inset.get();
    const float half = halfGainHeight();
    // A gain area under 2 points or a range of 0 has no scale: everything sits on the middle line.
    if (!hasGainAxis()) return {top + std::max(half, 0.0f), 0.0f, 0.0f};
    const float r = displayedRange.get();
    // With these values y = top + (range - gain) * slope, the inverse of yToGain. The fallback
    // above has slope 0 and so puts every gain on one line.
    return {top, half / r, r};
}

float FrequencyGainDisplay::yToGain(float y) const {
    if (!hasGainAxis()) return 0.0f;
    const float r = displayedRange.get();
    return r - (y - inset.get() - topMargin.get()) * r / halfGainHeight();
}

bool FrequencyGainDisplay::isRangeAnimating() const {
    return std::abs(displayedRange.get() - gainRange.get()) > kChange;
}

int FrequencyGainDisplay::roundedRange() const {
    return static_cast<int>(std::lround(displayedRange.get()));
}

// Keeps the number of lines moderate: range 6 is divided in ones, 12 in threes, 18 in sixes and 30
// in tens.
int FrequencyGainDisplay::gainStep(float range) {
    const long b = std::lround(range);
    if (b < 7) return 1;
    if (b <= 12) return 3;
    if (b <= 19) return 6;
    return 10;
}

std::vector<int> FrequencyGainDisplay::gainLines() const {
    std::vector<int> lines;
    const int b = roundedRange();
    if (b <= 0) return lines;
    const int c = gainStep(displayedRange.get());
    // Counts down from the rounded range, so zero and the lower end are met when the range is a
    // multiple of the step: 12 gives 12, 9, 6 and so on to -12. An in-between range of 8 gives 8,
    // 5, 2, -1, -4, -7.
    for (int x = b; x >= -b; x -= c) lines.push_back(x);
    return lines;
}

std::vector<std::string> FrequencyGainDisplay::gainLabelTexts() const {
    std::vector<std::string> texts;
    const std::vector<int> lines = gainLines();
    char buffer[16];
    // Starts at the second line because the top line carries no gain label, as in
    // renderGainLabels.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, lines[i] >= 1 ? "+%d" : "%d", lines[i]);
        texts.emplace_back(buffer);
    }
    return texts;
}

int FrequencyGainDisplay::gainLineAlpha(int gain, float y) const {
    if (gain == 0) return 255;
    // Distance to the nearer of the top and bottom edges, 0 for a line outside the display.
    const float f = std::max(0.0f, std::min(height() - y, y + 1.0f));
    const float fade = fadeLength.get();
    if (f >= fade || fade <= 0.0f) return 127;
    // Runs from 64 at the edge to 63 + 64 = 127 at the full fade length, where it meets the
    // constant above without a jump. With a fade of 40 and a distance of 20 it gives 128 / 4 + 64
    // = 96.
    return static_cast<int>(std::lround(f * 255.0f / fade)) / 4 + 64;
}

void FrequencyGainDisplay::drawGainGrid(gui::Canvas& canvas) {
    if (!hasGainAxis()) return;
    const gui::Bitmap& line = horizontalGridLine();
    const float w = line.pointBounds().right;
    const float h = line.pointBounds().bottom;
    for (const int x : gainLines()) {
        const float y = gainToY(static_cast<float>(x));
        canvas.drawBitmap(line, {0.0f, y, w, y + h}, {0.0f, 0.0f}, gainLineAlpha(x, y));
    }
    // The level lines continue the grid below the gain area. Without a positive step there are
    // none, as the level labels then stand at the gain lines.
    const int s = levelLabelStep.get();
    const float levelRange = maximumLevel.get() - minimumLevel.get();
    const float axis = levelAxisHeight();
    if (s < 1 || !(levelRange > 0.0f) || !(axis > 0.0f)) return;
    const auto levelAt = [&](float y) { return maximumLevel.get() - (y - topMargin.get() - inset.get()) * levelRange / axis; };
    const int l0 = static_cast<int>(std::lround(levelAt(gainToY(static_cast<float>(-roundedRange())))));
    // Begins at the next multiple of the step below the lowest gain line, relying on division that
    // truncates toward zero for negative levels: with step 10, both -50 and -55 lead to -60.
    for (int level = (l0 - s) / s * s; static_cast<float>(level) >= minimumLevel.get(); level -= s) {
        const float y = levelToY(static_cast<float>(level));
        const float f = std::max(0.0f, std::min(height() - y, y + 1.0f));
        const int e = f >= fadeLength.get() || fadeLength.get() <= 0.0f
                          ? 255
                          : static_cast<int>(std::lround(f * 255.0f / fadeLength.get()));
        // Ranges from 16 to 47, fainter than the gain lines even at full strength.
        canvas.drawBitmap(line, {0.0f, y, w, y + h}, {0.0f, 0.0f}, e / 8 + 16);
    }
}

// ----- labels

void FrequencyGainDisplay::drawLabel(gui::Canvas& canvas, gui::Text& label, float y, int value, const char* shown,
                                     bool right, float bitmapWidth) {
    char buffer[16];
    if (shown == nullptr) {
        std::snprintf(buffer, sizeof buffer, value >= 1 ? "+%d" : "%d", value);
        shown = buffer;
    }
    label.text.set(shown);
    const float w = label.measuredWidth();
    const float x = right ? bitmapWidth - kLabelMargin - w : kLabelMargin;
    // Centres the text vertically on its line.
    canvas.drawText(label, {x, y - label.height() / 2.0f}, 255);
}

void FrequencyGainDisplay::renderGainLabels() {
    // Both marks are set before the early return, so a display without a gain axis does not render
    // its labels again at each draw.
    labelsStale = false;
    labelsRange = displayedRange.get();
    const bool right = levelLabelAlignment.get() != gui::Alignment::left;
    const float levelWidth = right ? kLevelLabelWidthRight : kLevelLabelWidthLeft;
    if (!hasGainAxis() || height() <= 0.0f) {
        // The zero width tells drawGainLabels that there is nothing to show.
        gainLabels->setSize(0.0f, 0.0f);
        levelLabels->setSize(0.0f, 0.0f);
        return;
    }
    gainLabels->setSize(kGainLabelWidth, height());
    gainLabels->clear();
    levelLabels->setSize(levelWidth, height());
    levelLabels->clear();
    gui::Canvas& gainCanvas = gainLabels->getCanvas();
    gui::Canvas& levelCanvas = levelLabels->getCanvas();
    const float levelRange = maximumLevel.get() - minimumLevel.get();
    const float axis = levelAxisHeight();
    const bool levelAxis = levelRange > 0.0f && axis > 0.0f;
    gui::Color levelColor = scaleColor.get();
    // Scales the colour's own alpha: 200 with a scaleAlpha of 128 gives 100. The clamp keeps the
    // result within 8 bits.
    levelColor.alpha = static_cast<std::uint8_t>(levelColor.alpha * std::clamp(scaleAlpha.get(), 0, 255) / 255);
    const int b = roundedRange();
    for (const int x : gainLines()) {
        const float y = gainToY(static_cast<float>(x));
        if (x != b) {
            labelText->color.set(gainLabelColor.get());
            drawLabel(gainCanvas, *labelText, y, x, nullptr, true, kGainLabelWidth);
        }
        if (levelLabelStep.get() == 0 && levelAxis) {
            labelText->color.set(levelColor);
            const float level = maximumLevel.get() - (y - topMargin.get() - inset.get()) * levelRange / axis;
            // On the left side the top entry is a caption in place of a number.
            drawLabel(levelCanvas, *labelText, y, static_cast<int>(std::lround(level)),
                      x == b && !right ? "Spectrum" : nullptr, right, levelWidth);
        }
    }
    const int s = levelLabelStep.get();
    if (s > 0 && levelAxis) {
        labelText->color.set(levelColor);
        for (int level = static_cast<int>(maximumLevel.get()); static_cast<float>(level) >= minimumLevel.get();
             level -= s)
            drawLabel(levelCanvas, *labelText, levelToY(static_cast<float>(level)), level, nullptr, right,
                      levelWidth);
    }
}

// Gives the x where curves have to end so that they don't run under level labels at the right
// edge. The conditions follow those under which drawGainLabels shows these labels, apart from its
// alpha.
float FrequencyGainDisplay::curvesRight() const {
    const bool levelsAtRight = showGainScale.get() && hasGainAxis() && height() > 0.0f &&
                               levelLabelAlignment.get() != gui::Alignment::left &&
                               (!levelLabelsNeedSpectrum.get() || anyPlotterVisible());
    return levelsAtRight ? std::max(width() - kLevelLabelWidthRight, 0.0f) : width();
}

void FrequencyGainDisplay::drawGainLabels(gui::Canvas& canvas, int gainAlpha, int levelAlpha) {
    if (!showGainScale.get()) return;
    // While the range is animated this renders the labels anew for each drawn step.
    if (labelsStale || std::abs(displayedRange.get() - labelsRange) > kChange) renderGainLabels();
    if (gainLabels->width() == 0) return;
    const bool right = levelLabelAlignment.get() != gui::Alignment::left;
    const float h = height();
    bool levelsAtRight = false;
    if (levelAlpha > 0 && (!levelLabelsNeedSpectrum.get() || anyPlotterVisible())) {
        const float lw = levelLabels->pointBounds().right;
        const float left = right ? width() - lw : 0.0f;
        canvas.drawBitmap(*levelLabels, {left, 0.0f, left + lw, h}, {0.0f, 0.0f}, levelAlpha);
        levelsAtRight = right;
    }
    // Gain labels keep to the right edge unless the level labels stand there, in which case they
    // move inward.
    const float end = levelsAtRight ? width() - kGainLabelWidth : width();
    canvas.drawBitmap(*gainLabels, {end - kGainLabelWidth, 0.0f, end, h}, {0.0f, 0.0f}, gainAlpha);
}

// Replaces the base class's draw and repeats its order, then puts the gain lines and labels on top
// so that the spectra don't cover them.
void FrequencyGainDisplay::draw(gui::Canvas& canvas) {
    if (!hasAxis()) return;
    drawGrid(canvas);
    if (levelAxisHeight() > 0.0f && maximumLevel.get() > minimumLevel.get()) drawSpectra(canvas, 255);
    drawScale(canvas);
    if (zoomable.get()) drawEdgeFades(canvas);
    drawGainGrid(canvas);
    drawGainLabels(canvas, 255, 255);
}

// ----- range stepping

void FrequencyGainDisplay::setRangeControl(RangeControl* control, const std::vector<int>* table) {
    // Control and table are kept as pointers, so both must outlive their use here or be replaced
    // by another call. An empty table counts as none, which lets adjustGainRange index it without
    // a check.
    rangeControl = control;
    rangeTable = table != nullptr && !table->empty() ? table : nullptr;
}

float FrequencyGainDisplay::stepUpLimit() const {
    const float r = displayedRange.get();
    const float half = halfGainHeight();
    const float g = gainRange.get();
    if (!hasGainAxis()) return g * kStepUpLimitFactor;
    // The lower of two limits wins: a margin in points, turned into gain by the points per unit
    // (150 points for a range of 15 make 10), and a fixed proportion of the range.
    return std::min(g + kStepUpMargin / (half / r), g * kStepUpLimitFactor);
}

void FrequencyGainDisplay::adjustGainRange(float gain) {
    // One step at a time: nothing happens between a request and the change of gainRange, nor while
    // the displayed range is still moving.
    if (!autoAdjustRange.get() || rangeControl == nullptr || busy || isRangeAnimating()) return;
    const int raw = static_cast<int>(rangeControl->rangeValue());
    int position = -1;
    int v = raw;
    // With a table the control's value is an index and v the entry it selects; without one they
    // are the same.
    if (rangeTable != nullptr) {
        const auto& table = *rangeTable;
        const int clamped = std::clamp(raw, 0, static_cast<int>(table.size()) - 1);
        v = table[static_cast<std::size_t>(clamped)];
        position = clamped;
    }
    const float m = rangeControl->rangeMaximum();
    int direction = 0;
    if (static_cast<float>(v) < m && gain > stepUpLimit()) {
        history.push_back(gainRange.get());
        // Stepping down needs an earlier step up: after going from 6 to 12 the history holds 6,
        // and only a gain under 6 leads back.
        direction = 1;
    } else if (!history.empty() && gain < history.back()) {
        history.pop_back();
        direction = -1;
    } else {
        return;
    }
    int next = raw + direction;
    if (rangeTable != nullptr) {
        const auto& table = *rangeTable;
        // Searches by value because the entries need not be in order: in a table of 3, 1, 2 the
        // step up from 2 leads to index 0.
        const auto found = std::find(table.begin(), table.end(), v + direction);
        // A table without the neighbouring step: step to the neighbouring entry.
        next = found != table.end() ? static_cast<int>(found - table.begin()) : position + direction;
        next = std::clamp(next, 0, static_cast<int>(table.size()) - 1);
    }
    // Must come before the call below: if that changes gainRange at once, propertyChanged clears
    // the flag, and setting it afterwards would block all further steps.
    busy = true;
    rangeControl->setRangeValue(static_cast<float>(next));
}

void FrequencyGainDisplay::clearRangeHistory() {
    history.clear();
}

void FrequencyGainDisplay::clearRangeHistoryAndMark() {
    history.clear();
    rangeAtPress = displayedRange.get();
}

void FrequencyGainDisplay::mouseDown(int button, gui::BasicPoint<float> point, int flags) {
    // Each press of button 0 starts with an empty history, so steps made before it are not undone
    // by the new drag.
    if (button == 0) clearRangeHistoryAndMark();
    FrequencySpectrumDisplay::mouseDown(button, point, flags);
}

void FrequencyGainDisplay::mouseUp(int button, gui::BasicPoint<float> point, int flags) {
    FrequencySpectrumDisplay::mouseUp(button, point, flags);
    // Cleared after the base has handled the release, so steps recorded during that handling are
    // dropped too.
    history.clear();
}
