/*
 * Keeps a ring of past spectra and draws each as a line that decays, sinks and changes colour with
 * time. updateSnapshots moves the clock on, copies a new spectrum over the oldest slot when one is
 * due, and has advanceSnapshot turn the stored levels into curve points. drawSnapshots paints only
 * the points and colours left by that update, so an update has to come first. An age of -1 marks
 * an empty slot, which both passes skip.
 */
#include "products/kel-n/interface/ReverbDisplay.h"

#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Graph.h"
#include "dravenlit/interface/SpectrumPlotter.h"

#include <algorithm>
#include <cmath>

namespace {

// The level decay: 30 dB per (decay time + 2 s), scaled by the column's decay factor.
constexpr float kDecayDecibels = 30.0f;
constexpr float kDecayTimeOffsetMs = 2000.0f;
// Sink and shrink grow with the age, faster for short decay times.
constexpr float kSinkPerDecay = 0.004f;
constexpr float kSinkBase = 0.000008f;
constexpr float kShrinkPerDecay = 0.025f;
constexpr float kShrinkBase = 0.000025f;

// Rounds before clamping, since a bare cast would wrap: 256 would become 0.
std::uint8_t toByte(float channel) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(channel), 0L, 255L));
}

} // namespace

// Position 0 is the youngest snapshot and kSnapshotCount - 1 the oldest, counted round the ring
// from snapshotHead.
const ReverbDisplay::DecaySnapshot& ReverbDisplay::snapshot(int position) const {
    const int p = std::clamp(position, 0, kSnapshotCount - 1);
    return snapshots[static_cast<std::size_t>((p + snapshotHead) % kSnapshotCount)];
}

void ReverbDisplay::clearSnapshots() {
    for (DecaySnapshot& s : snapshots)
        s.age = -1;
}

// Returns whether a shown curve still has a point above the bottom edge.
bool ReverbDisplay::updateSnapshots(float elapsedMs) {
    const float total = decayTime.get();
    snapshotClock += elapsedMs;
    const float step = total / static_cast<float>(kSnapshotCount);
    bool changed = false;
    for (int i = 0; i < kSnapshotCount; ++i) {
        float position = static_cast<float>(i) * step + snapshotClock;
        DecaySnapshot& s = snapshots[static_cast<std::size_t>((i + snapshotHead) % kSnapshotCount)];
        float elapsed = elapsedMs;
        // The oldest slot takes the next picture once the youngest is a twelfth of the decay time old.
        if (i == kSnapshotCount - 1 && position > total && !plotters().empty()) {
            const SpectrumPresenter& presenter = plotters().front()->spectrumPresenter();
            const float* row = presenter.output();
            // The levels are copied, so the snapshot keeps its spectrum when the presenter's
            // output changes.
            s.levels.assign(row, row + std::max(presenter.outputCount(), 0));
            s.age = 0;
            s.sink = 1.0f;
            s.fadeIn = std::min(kLongestFadeInMs, static_cast<int>(std::lround(total * kFadeInFraction)));
            snapshotClock = 0.0f;
            // Stepping the head back by one makes the slot just filled position 0. This is the
            // loop's last pass, so no later index is computed from the moved head.
            snapshotHead = (snapshotHead + kSnapshotCount - 1) % kSnapshotCount;
            elapsed = 0.0f;
            position = 0.0f;
        }
        // A decay time of 0 puts every snapshot at the end of the gradient rather than dividing by it.
        const gui::ColorF c = snapshotGradient.get().colorAt(total > 0.0f ? position / total : 1.0f);
        s.colour.set(gui::Color{toByte(c.red), toByte(c.green), toByte(c.blue), toByte(c.alpha)});
        // The levels hold one value per column, so a snapshot taken at another width is left as it
        // is until its slot is reused.
        const bool shows = s.age >= 0 && s.levels.size() == static_cast<std::size_t>(std::max(width(), 0.0f));
        if (shows) {
            advanceSnapshot(s, elapsed);
            changed = changed ||
                      std::any_of(s.points.begin(), s.points.end(), [this](float y) { return y < height(); });
        }
    }
    return changed;
}

void ReverbDisplay::advanceSnapshot(DecaySnapshot& s, float elapsedMs) {
    const int columns = static_cast<int>(s.levels.size());
    if (columns < 2) return;
    const float total = decayTime.get();
    // With a decay time of 1000 ms this is 30 / 3000 = 0.01 dB per ms: 100 ms take 1 dB off a
    // column of factor 1 and 0.5 dB off one of factor 2.
    const float perMs = kDecayDecibels / (total + kDecayTimeOffsetMs);
    for (int j = 0; j < columns; ++j) {
        // decayFactors has kMargin extra entries in front, so column j reads entry j + kMargin; a
        // column beyond its end decays at factor 1.
        const auto f = static_cast<std::size_t>(j + kMargin);
        const float factor = f < decayFactors.size() ? decayFactors[f] : 1.0f;
        s.levels[static_cast<std::size_t>(j)] -= perMs * elapsedMs / std::max(factor, kLowestDecayFactor);
    }
    s.age = static_cast<int>(static_cast<float>(s.age) + elapsedMs);
    const auto a = static_cast<float>(s.age);
    // Decay times of 0 or less have no per-decay part: the base rates alone apply.
    const float sinkRate = (total > 0.0f ? kSinkPerDecay / total : 0.0f) + kSinkBase;
    const float shrinkRate = (total > 0.0f ? kShrinkPerDecay / total : 0.0f) + kShrinkBase;
    // At 1000 ms decay time the rate is 0.000004 + 0.000008 = 0.000012, so an age of 100 ms gives
    // 10000 * 0.000012 = 0.12.
    s.sink = std::min(kSinkLimit, a * a * sinkRate);

    const float levelRange = maximumLevel.get() - minimumLevel.get();
    const float perDecibel = levelRange > 0.0f ? levelAxisHeight() / levelRange : 0.0f;
    const float top = topMargin.get() + inset.get();
    const float shrink = 1.0f / (1.0f + a * shrinkRate);
    const float middle = kShrinkCentre * static_cast<float>(columns);
    s.points.resize(static_cast<std::size_t>(columns + 2 * kMargin));
    for (int i = 0; i < columns; ++i) {
        // Column i shows the level found at x, which moves towards the middle as shrink falls
        // below 1, so the drawn shape spreads outwards with age.
        const float x = (static_cast<float>(i) - middle) * shrink + middle;
        // Stopping at columns - 2 keeps k + 1 inside the levels; this is why fewer than two
        // columns return early.
        const int k = std::clamp(static_cast<int>(x), 0, columns - 2);
        const float t = x - std::trunc(x);
        const float l0 = s.levels[static_cast<std::size_t>(k)],
                    l1 = s.levels[static_cast<std::size_t>(k + 1)];
        const float level = l0 + (l1 - l0) * t;
        s.points[static_cast<std::size_t>(i + kMargin)] = (maximumLevel.get() - level) * perDecibel + top;
    }
    const float first = s.points[kMargin];
    for (int i = 0; i < kMargin; ++i) {
        s.points[static_cast<std::size_t>(i)] = first;
        // The curve closes down to the bottom edge.
        s.points[static_cast<std::size_t>(columns + kMargin + i)] = height();
    }
}

void ReverbDisplay::drawSnapshots(gui::Canvas& canvas, int alpha) {
    const auto expected = static_cast<std::size_t>(std::max(width(), 0.0f)) + 2 * kMargin;
    gui::Graph graph;
    graph.offset = kMargin;
    // Oldest first, so that younger curves lie on top.
    for (int n = kSnapshotCount - 1; n >= 0; --n) {
        const DecaySnapshot& s = snapshot(n);
        if (s.age < 0 || s.points.size() != expected) continue;
        // The division is reached only while 0 <= age < fadeIn, so fadeIn is above 0 there. With
        // alpha 255, age 50 and fadeIn 200 the factor is 63.
        const int factor = s.age < s.fadeIn ? alpha * s.age / s.fadeIn : alpha;
        gui::Color colour = s.colour.get();
        // Adding 127 rounds to the nearest value: a colour alpha of 128 at factor 63 gives 8191 /
        // 255 = 32.
        colour.alpha = static_cast<std::uint8_t>((colour.alpha * factor + 127) / 255);
        if (colour.alpha == 0) continue;
        graph.samples = &s.points;
        gui::Canvas::GraphStyle style;
        style.graphs[0].curve = &graph;
        style.graphs[0].lineColor = colour;
        style.graphs[0].lineWidth = 1.0f;
        // The renderer softens the line's edges over the sink: older snapshots blur as they sink.
        style.graphs[0].softness = s.sink;
        canvas.drawGraphs(style, bounds(), {0.0f, 0.0f}, 0);
    }
}
