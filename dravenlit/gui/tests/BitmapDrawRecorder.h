#pragma once

#include "dravenlit/gui/Canvas.h"

#include <vector>

namespace gui::testing {

/** A renderer that records the bitmaps a canvas hands it, plain or masked: which bitmap, where, from where, how
    opaque. Everything else it is asked to draw is dropped. */
class BitmapDrawRecorder : public Canvas::Owner {
public:
    struct Draw {
        const Bitmap* source;
        BasicRect<float> to;
        BasicPoint<float> from;
        int alpha;
    };

    const float& backingScale() const override { return scale; }
    void drawBitmap(const Bitmap& source, const BasicRect<float>& to, BasicPoint<float> from,
                    int alpha) override {
        draws.push_back({&source, to, from, alpha});
    }
    void drawBitmapWithMask(const Bitmap& source, const BasicRect<float>& to, BasicPoint<float> from,
                            const Bitmap&, BasicPoint<float>, int alpha) override {
        draws.push_back({&source, to, from, alpha});
    }
    void fillCurveArea(const Curve&, const BasicRect<float>&, const BasicRect<float>&, BasicPoint<float>,
                       Color, Color) override {}
    void drawLine(const BasicRect<float>&, BasicPoint<float>, BasicPoint<float>, Color, float) override {}
    void drawGraphs(const Canvas::GraphStyle&, const BasicRect<float>&, const BasicRect<float>&,
                    BasicPoint<float>, int, int) override {}
    void fillRect(const BasicRect<float>&, Color) override {}
    Color colorAt(BasicPoint<float>) override { return {}; }
    void blendPixel(BasicPoint<float>, Color) override {}

    float scale = 1.0f;
    std::vector<Draw> draws;
};

} // namespace gui::testing
