// Curve graphs: each column (a pixel row for vertical graphs) is filled from top to bottom with the gradient
// above the first line, the anti-aliased line bands and the fills between and below them.
#include "dravenlit/gui/Bitmap.h"

#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/GraphSampler.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/PixelKernels.h"
#include "dravenlit/gui/src/Coverage.h"
#include "dravenlit/gui/src/PixelKernelsSpan.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gui {
namespace {

int floorIndex(float v) {
    if (!(v > -1.0e9f)) return -1000000000;
    if (v > 1.0e9f) return 1000000000;
    return static_cast<int>(std::floor(v));
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, int weightB) {
    std::uint32_t out = 0;
    const auto w = static_cast<std::uint32_t>(weightB);
    for (int k = 0; k < 4; ++k)
        out |= ((pixel::byteAt(a, k) * (256 - w) + pixel::byteAt(b, k) * w) >> 8) << (8 * k);
    return out;
}

} // namespace

void Bitmap::drawGraphs(const Canvas::GraphStyle& style, const BasicRect<float>& clip,
                        const BasicRect<float>& area, BasicPoint<float> sourcePosition, int orientation,
                        int opacity) {
    BasicRect<int> clipPx = toPixels(clip);
    if (clipPx.isEmpty()) return;
    clipPx = intersect(clipPx, pixelBounds);
    if (clipPx.isEmpty()) return;
    const int graphCount = std::clamp(style.graphCount, 1, 2);
    for (int g = 0; g < graphCount; ++g)
        if (style.graphs[g].curve == nullptr) return;
    const BasicRect<int> areaPx = toPixels(area);
    const float scale = backing.scaleFactor;
    const bool vertical = orientation == 1;
    const auto opacityByte = static_cast<std::uint32_t>(std::clamp(opacity, 0, 255));
    auto prepare = [&](Color c) {
        c.alpha = static_cast<std::uint8_t>(pixel::div255(c.alpha * opacityByte));
        return preparePixel(c);
    };
    const std::uint32_t top = prepare(style.topColor), bottom = prepare(style.bottomColor);
    std::uint32_t above[2] = {}, below[2] = {};
    for (int g = 0; g < graphCount; ++g) {
        above[g] = prepare(style.graphs[g].aboveColor);
        below[g] = prepare(style.graphs[g].belowColor);
    }
    // Columns run along the major axis, rows along the minor one (exchanged for vertical graphs).
    const int ox = toPixel(clip.left - sourcePosition.x), oy = toPixel(clip.top - sourcePosition.y);
    const int columnFrom = vertical ? clipPx.top : clipPx.left,
              columnTo = vertical ? clipPx.bottom : clipPx.right;
    const int rowFrom = vertical ? clipPx.left : clipPx.top, rowTo = vertical ? clipPx.right : clipPx.bottom;
    const int areaTop = vertical ? areaPx.left : areaPx.top,
              areaBottom = vertical ? areaPx.right : areaPx.bottom;
    const float areaHeight = static_cast<float>(std::max(areaBottom - areaTop, 1));
    float widthPx[2] = {}, softPx[2] = {};
    std::vector<GraphSampler> samplers;
    for (int g = 0; g < graphCount; ++g) {
        widthPx[g] = std::max(style.graphs[g].lineWidth * scale, 0.0f);
        softPx[g] = std::max(style.graphs[g].softness * scale, 0.0f);
        samplers.emplace_back(*style.graphs[g].curve, widthPx[g], softPx[g], columnFrom, columnTo,
                              vertical ? oy : ox, vertical ? ox : oy, scale);
    }

    struct Band {
        float upper0, upper1, lower0, lower1; // the two ramps
        std::uint32_t lineColor;
    };
    // Per column, top to bottom: the gradient above the first line [rowFrom, aboveEnd), line band 0
    // [bandStart[0], bandEnd[0]), the span between the lines [bandEnd[0], bandStart[1]) from graph 0's below
    // colour to graph 1's above colour, line band 1, and the fill below the last line from belowStart.
    struct Column {
        Band bands[2];
        int aboveEnd;
        int bandStart[2];
        int bandEnd[2];
        int belowStart;
        std::int64_t betweenStep;
    };
    std::vector<Column> columns(static_cast<std::size_t>(columnTo - columnFrom));
    for (int column = columnFrom; column < columnTo; ++column) {
        Column& col = columns[static_cast<std::size_t>(column - columnFrom)];
        for (int g = 0; g < graphCount; ++g) {
            const GraphSampler& sampler = samplers[static_cast<std::size_t>(g)];
            const float y = sampler.centre(column);
            float rise = 0.0f, fall = 0.0f;
            sampler.slopes(column, rise, fall);
            const float stretchUp = std::sqrt(1.0f + rise * rise),
                        stretchDown = std::sqrt(1.0f + fall * fall);
            const float yt = y - (widthPx[g] * stretchUp + rise) / 2.0f;
            const float yb = y + (widthPx[g] * stretchDown + fall) / 2.0f;
            Band& b = col.bands[g];
            b.upper0 = yt - softPx[g] / 2.0f * stretchUp;
            b.upper1 = yt + rise;
            b.lower0 = yb - fall;
            b.lower1 = yb + softPx[g] / 2.0f * stretchDown;
            b.lineColor = prepare(style.graphs[g].lineColor);
            if (const Gradient* gradient = style.graphs[g].lineGradient) {
                const ColorF c = gradient->colorAt((y - static_cast<float>(areaTop)) / areaHeight);
                b.lineColor = prepare({static_cast<std::uint8_t>(coverage::clampedInt(c.red, 0, 255)),
                                       static_cast<std::uint8_t>(coverage::clampedInt(c.green, 0, 255)),
                                       static_cast<std::uint8_t>(coverage::clampedInt(c.blue, 0, 255)),
                                       static_cast<std::uint8_t>(coverage::clampedInt(c.alpha, 0, 255))});
            }
        }
        int cursor = rowFrom;
        col.aboveEnd = std::clamp(floorIndex(col.bands[0].upper0), rowFrom, rowTo);
        for (int g = 0; g < graphCount; ++g) {
            cursor = std::max(cursor, std::min(floorIndex(col.bands[g].upper0), rowTo));
            col.bandStart[g] = cursor;
            col.bandEnd[g] = std::max(cursor, std::min(floorIndex(col.bands[g].lower1) + 1, rowTo));
            cursor = col.bandEnd[g];
        }
        col.belowStart = cursor;
        col.betweenStep = coverage::spanStep(col.bandEnd[0], floorIndex(col.bands[graphCount - 1].upper0));
    }
    // The fills above the first and below the last line change by row only.
    const std::int64_t areaStep = coverage::spanStep(areaTop, areaBottom);
    std::vector<std::uint32_t> aboveByRow, belowByRow;
    for (int r = rowFrom; r < rowTo; ++r) {
        const auto w = static_cast<int>(coverage::spanWeight(r, areaTop, areaStep));
        aboveByRow.push_back(mix(top, above[0], w));
        belowByRow.push_back(mix(below[graphCount - 1], bottom, w));
    }

    // The fill above line g that a band pixel starts from, and the bottom colour's share of the fill below a
    // line: both change by row only.
    auto bandStart = [&](int g, int r) {
        const float offset = static_cast<float>(r - areaTop);
        return mix(top, above[g], coverage::clampedInt(offset * 255.0f / areaHeight, 0, 255));
    };
    auto bottomShare = [&](int r) {
        return std::clamp(static_cast<float>(r - areaTop) / areaHeight, 0.0f, 1.0f);
    };
    // Bands g up to lastBand (exclusive) over the colour the pixel starts from.
    auto composeBands = [&](const Column& col, int g, int r, int lastBand, std::uint32_t colour, float t) {
        for (int k = g; k < lastBand; ++k) {
            const Band& bk = col.bands[k];
            const coverage::Band cov = coverage::band(coverage::beyondEdge(r, bk.upper0, bk.upper1),
                                                      coverage::beyondEdge(r, bk.lower0, bk.lower1));
            const auto c = static_cast<std::uint32_t>(coverage::clampedInt(256.0f * cov.line, 0, 256));
            const auto e1 = static_cast<std::uint32_t>(coverage::clampedInt(t * 256.0f * cov.below, 0, 256));
            const auto e2 =
                static_cast<std::uint32_t>(coverage::clampedInt((1.0f - t) * 256.0f * cov.below, 0, 256));
            const std::uint32_t rest = 256 - std::min<std::uint32_t>(c + e1 + e2, 256);
            std::uint32_t out = 0;
            for (int byte = 0; byte < 4; ++byte) {
                const std::uint32_t v =
                    (pixel::byteAt(colour, byte) * rest + pixel::byteAt(bottom, byte) * e1 +
                     pixel::byteAt(below[k], byte) * e2 + pixel::byteAt(bk.lineColor, byte) * c) >>
                    8;
                out |= std::min<std::uint32_t>(v, 255) << (8 * byte);
            }
            colour = out;
        }
        return colour;
    };
    auto bandPixel = [&](const Column& col, int g, int r) {
        return composeBands(col, g, r, graphCount, bandStart(g, r), bottomShare(r));
    };
    // Every colour the span between the lines can take, by weight.
    std::vector<std::uint32_t> betweenByWeight;
    if (graphCount == 2)
        for (int w = 0; w <= 256; ++w)
            betweenByWeight.push_back(mix(below[0], above[1], w));
    enum class Region { aboveLine, band0, between, band1, belowLine };
    auto regionOf = [&](const Column& col, int r) {
        if (r < col.aboveEnd) return Region::aboveLine;
        if (r < col.bandEnd[0]) return Region::band0;
        if (graphCount == 2 && r < col.bandStart[1]) return Region::between;
        if (graphCount == 2 && r < col.bandEnd[1]) return Region::band1;
        return Region::belowLine;
    };
    auto colourOf = [&](const Column& col, Region region, int r) {
        switch (region) {
        case Region::aboveLine:
            return aboveByRow[static_cast<std::size_t>(r - rowFrom)];
        case Region::band0:
            return bandPixel(col, 0, r);
        case Region::between:
            return betweenByWeight[coverage::spanWeight(r, col.bandEnd[0], col.betweenStep)];
        case Region::band1:
            return bandPixel(col, 1, r);
        case Region::belowLine:
            break;
        }
        return belowByRow[static_cast<std::size_t>(r - rowFrom)];
    };
    const RowKernels& kernels = rowKernels();
    // The plain row loops come with the plain per-pixel walk: together they are the reference that the span
    // walk is compared with, byte for byte.
    if (kernels.blendRowOver == &scalar::blendRowOver) {
        if (vertical) {
            // Memory runs along the rows of a column here.
            for (int column = columnFrom; column < columnTo; ++column) {
                const Column& col = columns[static_cast<std::size_t>(column - columnFrom)];
                std::uint32_t* line = row(column);
                for (int r = rowFrom; r < rowTo; ++r)
                    line[r] = pixel::over(colourOf(col, regionOf(col, r), r), line[r]);
            }
        } else {
            // Row by row in memory order. The columns of a row that lie above the first or below the last
            // line share one colour; those between the lines are gathered and composited as runs too.
            std::vector<std::uint32_t> run(static_cast<std::size_t>(columnTo - columnFrom));
            auto columnAt = [&](int column) -> const Column& {
                return columns[static_cast<std::size_t>(column - columnFrom)];
            };
            for (int r = rowFrom; r < rowTo; ++r) {
                std::uint32_t* line = row(r);
                int column = columnFrom;
                while (column < columnTo) {
                    const Region region = regionOf(columnAt(column), r);
                    if (region == Region::band0 || region == Region::band1) {
                        line[column] = pixel::over(colourOf(columnAt(column), region, r), line[column]);
                        ++column;
                        continue;
                    }
                    int end = column + 1;
                    while (end < columnTo && regionOf(columnAt(end), r) == region)
                        ++end;
                    if (region == Region::between) {
                        for (int c = column; c < end; ++c)
                            run[static_cast<std::size_t>(c - column)] = colourOf(columnAt(c), region, r);
                        kernels.blendRowOver(line + column, run.data(), end - column);
                    } else {
                        const std::uint32_t fill =
                            (region == Region::aboveLine ? aboveByRow
                                                         : belowByRow)[static_cast<std::size_t>(r - rowFrom)];
                        // Graphs over another picture mostly leave the fills clear: those change nothing.
                        if (fill != pixel::kTransparent)
                            kernels.fillRowOver(line + column, end - column, fill);
                    }
                    column = end;
                }
            }
        }
        pixelsChanged(clipPx);
        return;
    }

    // The span walk. Down a column the regions follow each other at four rows (the band 1 rows repeat band
    // 0's end for a single graph); a pixel's region is the number of those rows at or above it.
    std::vector<int> limits(static_cast<std::size_t>(columnTo - columnFrom) * 4);
    for (int column = columnFrom; column < columnTo; ++column) {
        const Column& col = columns[static_cast<std::size_t>(column - columnFrom)];
        int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
        t[0] = col.aboveEnd;
        t[1] = col.bandEnd[0];
        t[2] = graphCount == 2 ? col.bandStart[1] : col.bandEnd[0];
        t[3] = graphCount == 2 ? col.bandEnd[1] : col.bandEnd[0];
    }
    const Region kRegions[5] = {Region::aboveLine, Region::band0, Region::between, Region::band1,
                                Region::belowLine};
    auto regionAt = [&](int column, int r) {
        const int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
        return kRegions[(r >= t[0]) + (r >= t[1]) + (r >= t[2]) + (r >= t[3])];
    };
    // A pixel above every edge of band 1 is left as it is by that band (no coverage at all): band 0's pixels
    // there skip it.
    auto bandsFor = [&](const Column& col, int g, int r) {
        if (g == 1 || graphCount == 1) return graphCount;
        const Band& b = col.bands[1];
        const float pixelEnd = static_cast<float>(r) + 1.0f;
        return b.upper0 >= pixelEnd && b.upper1 >= pixelEnd && b.lower0 >= pixelEnd && b.lower1 >= pixelEnd
                   ? 1
                   : 2;
    };
    std::vector<std::uint32_t> startByRow[2];
    std::vector<float> shareByRow;
    for (int r = rowFrom; r < rowTo; ++r) {
        for (int g = 0; g < graphCount; ++g)
            startByRow[g].push_back(bandStart(g, r));
        shareByRow.push_back(bottomShare(r));
    }
    // A pixel wholly inside line g, beyond the reach of the other band, is the line's colour (full coverage,
    // nothing below it): such pixels need no coverage sums.
    auto bandColour = [&](const Column& col, int g, int r) {
        const int lastBand = bandsFor(col, g, r);
        const Band& b = col.bands[g];
        const float pixelTop = static_cast<float>(r), pixelEnd = pixelTop + 1.0f;
        const bool finite = std::isfinite(b.upper0) && std::isfinite(b.upper1) && std::isfinite(b.lower0) &&
                            std::isfinite(b.lower1);
        if (lastBand == g + 1 && finite && b.upper0 <= pixelTop && b.upper1 <= pixelTop &&
            b.lower0 >= pixelEnd && b.lower1 >= pixelEnd)
            return b.lineColor;
        const auto i = static_cast<std::size_t>(r - rowFrom);
        return composeBands(col, g, r, lastBand, startByRow[static_cast<std::size_t>(g)][i], shareByRow[i]);
    };
    // The between fill's start and step per column, packed for the walk along a row.
    std::vector<int> betweenFrom;
    std::vector<std::int64_t> betweenStep;
    if (graphCount == 2)
        for (const Column& col : columns) {
            betweenFrom.push_back(col.bandEnd[0]);
            betweenStep.push_back(col.betweenStep);
        }
    auto allClear = [](const std::vector<std::uint32_t>& fills) {
        return std::all_of(fills.begin(), fills.end(),
                           [](std::uint32_t v) { return v == pixel::kTransparent; });
    };
    const bool aboveClear = allClear(aboveByRow), belowClear = allClear(belowByRow);
    std::vector<std::uint32_t> run(
        static_cast<std::size_t>(std::max(columnTo - columnFrom, rowTo - rowFrom)));
    if (vertical) {
        // A column lies along memory: each region is one run, and the fills above and below come straight
        // from their tables.
        for (int column = columnFrom; column < columnTo; ++column) {
            const Column& col = columns[static_cast<std::size_t>(column - columnFrom)];
            const int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
            std::uint32_t* line = row(column);
            if (!aboveClear) kernels.blendRowOver(line + rowFrom, aboveByRow.data(), t[0] - rowFrom);
            for (int r = t[0]; r < t[1]; ++r)
                line[r] = pixel::over(bandColour(col, 0, r), line[r]);
            for (int r = t[1]; r < t[2]; ++r)
                run[static_cast<std::size_t>(r - t[1])] =
                    betweenByWeight[coverage::spanWeight(r, col.bandEnd[0], col.betweenStep)];
            kernels.blendRowOver(line + t[1], run.data(), t[2] - t[1]);
            for (int r = t[2]; r < t[3]; ++r)
                line[r] = pixel::over(bandColour(col, 1, r), line[r]);
            if (!belowClear)
                kernels.blendRowOver(line + t[3], belowByRow.data() + (t[3] - rowFrom), rowTo - t[3]);
        }
        pixelsChanged(clipPx);
        return;
    }
    // Along a row the region changes only at columns where one of the four rows differs from the previous
    // column's; those columns are listed per row once (a smooth graph gives few), and the row is then walked
    // from one listed column to the next.
    const int rowCount = rowTo - rowFrom;
    std::vector<int> listStart(static_cast<std::size_t>(rowCount) + 1, 0);
    auto forEachChange = [&](auto&& visit) {
        for (int column = columnFrom + 1; column < columnTo; ++column) {
            const int* t = &limits[static_cast<std::size_t>(column - columnFrom) * 4];
            const int* previous = t - 4;
            for (int k = 0; k < 4; ++k) {
                const int a = std::min(previous[k], t[k]), b = std::max(previous[k], t[k]);
                for (int r = a; r < b; ++r)
                    visit(r - rowFrom, column);
            }
        }
    };
    forEachChange([&](int r, int) { ++listStart[static_cast<std::size_t>(r) + 1]; });
    for (int r = 0; r < rowCount; ++r)
        listStart[static_cast<std::size_t>(r) + 1] += listStart[static_cast<std::size_t>(r)];
    std::vector<int> changes(static_cast<std::size_t>(listStart.back()));
    std::vector<int> listEnd(listStart.begin(), listStart.end() - 1);
    forEachChange([&](int r, int column) {
        int& end = listEnd[static_cast<std::size_t>(r)];
        // Columns arrive in order; one that several rows move at is listed once.
        if (end > listStart[static_cast<std::size_t>(r)] &&
            changes[static_cast<std::size_t>(end) - 1] == column)
            return;
        changes[static_cast<std::size_t>(end++)] = column;
    });
    for (int r = rowFrom; r < rowTo; ++r) {
        std::uint32_t* line = row(r);
        const auto i = static_cast<std::size_t>(r - rowFrom);
        const int* change = changes.data() + listStart[i];
        const int* changeEnd = changes.data() + listEnd[i];
        int column = columnFrom;
        while (column < columnTo) {
            const int end = change != changeEnd ? *change++ : columnTo;
            const Region region = regionAt(column, r);
            switch (region) {
            case Region::aboveLine:
            case Region::belowLine: {
                const std::uint32_t fill = (region == Region::aboveLine ? aboveByRow : belowByRow)[i];
                if (fill != pixel::kTransparent) kernels.fillRowOver(line + column, end - column, fill);
                break;
            }
            case Region::between: {
                const auto at = static_cast<std::size_t>(column - columnFrom);
                sse::blendRowSpanOver(line + column, end - column, betweenFrom.data() + at,
                                      betweenStep.data() + at, r, below[0], above[1]);
                break;
            }
            case Region::band0:
            case Region::band1: {
                const int g = region == Region::band0 ? 0 : 1;
                for (int c = column; c < end; ++c) {
                    const Column& col = columns[static_cast<std::size_t>(c - columnFrom)];
                    line[c] = pixel::over(bandColour(col, g, r), line[c]);
                }
                break;
            }
            }
            column = end;
        }
    }
    pixelsChanged(clipPx);
}

} // namespace gui
