#pragma once

// The software renderer's graph calls laid out for the span walk, and the calls that a batch holds back to
// draw them later band by band of rows. Internal to the renderer (Bitmap.cpp, BitmapGraphs.cpp).
#include "dravenlit/gui/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gui::held {

/** The anti-aliased band of one line in one column: its two ramps and its colour. */
struct LineBand {
    float upper0, upper1, lower0, lower1; // the two ramps
    std::uint32_t lineColor;
};

/** One column of a graph call (its bands kept apart), top to bottom: the gradient above the first line
    [rowFrom, aboveEnd), line band 0 [bandStart[0], bandEnd[0]), the span between the lines [bandEnd[0],
    bandStart[1]) from graph 0's below colour to graph 1's above colour, line band 1, and the fill below the
    last line from belowStart. */
struct Column {
    int aboveEnd;
    int bandStart[2];
    int bandEnd[2];
    int belowStart;
    int betweenFrom;   // where the span gradient between the lines starts, wherever the clip cuts it
    std::int64_t betweenStep;
};

/** A graph call along the rows after its columns are laid out: everything the span walk reads to draw any
    band of its rows. The vectors keep their capacity from one use to the next. */
struct GraphLayer {
    BasicRect<int> clipPx;
    int graphCount = 1;
    int columnFrom = 0, columnTo = 0, rowFrom = 0, rowTo = 0;
    std::uint32_t bottom = 0;
    std::uint32_t below[2] = {};
    std::uint32_t betweenTop = 0;   // graph 0's below colour
    std::uint32_t betweenEnd = 0;   // graph 1's above colour
    std::vector<LineBand> bands;   // graphCount per column
    std::vector<int> limits;       // per column the four rows that part its regions
    int bandFrom = 0, bandTo = 0;
    std::vector<std::uint32_t> startByRow[2];
    std::vector<float> shareByRow;
    bool aboveDrawn = false, betweenDrawn = false, belowDrawn = false;
    std::vector<std::uint32_t> aboveByRow, belowByRow;
    std::vector<int> betweenFrom;
    std::vector<std::int64_t> betweenStep;
    // Per row the columns where a drawn fill may start or end.
    std::vector<int> listStart, listEnd, changes;
    bool vertical = false;
    // The columns whose band g reaches into each strip of 2^stripShift rows, from strip firstStrip on.
    int stripShift = 30, firstStrip = 0;
    std::vector<int> stripStart[2], stripColumns[2];

    /** About what the walk reads of it. */
    std::size_t bytes() const {
        return bands.size() * sizeof(LineBand) +
               (limits.size() + betweenFrom.size() + 2 * betweenStep.size() + listStart.size() +
                changes.size() + stripColumns[0].size() + stripColumns[1].size()) *
                   sizeof(int);
    }
};

/** A line held back: the arguments of the walk along its major axis. */
struct Line {
    BasicRect<int> clipPx;
    float start, minorStart, end, slope, half;
    std::uint32_t prepared;
    bool majorIsX;
};

/** What an open batch holds, in call order. */
struct Drawing {
    int depth = 0;
    int stripShift = 30;
    struct Item {
        bool isLine;
        std::size_t index;
    };
    std::vector<Item> order;
    std::vector<std::unique_ptr<GraphLayer>> layers;   // the first layerCount are held, the rest spare
    std::size_t layerCount = 0;
    std::vector<Line> lines;
    std::size_t heldBytes = 0;
    GraphLayer scratch;            // a graph drawn at once
    std::vector<Column> columns;   // the columns of the graph being laid out

    GraphLayer& nextLayer() {
        if (layerCount == layers.size()) layers.push_back(std::make_unique<GraphLayer>());
        order.push_back({false, layerCount});
        return *layers[layerCount++];
    }

    bool empty() const { return order.empty(); }
};

} // namespace gui::held
