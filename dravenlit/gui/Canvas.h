#pragma once

#include "dravenlit/core/Property.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/Geometry.h"

#include <cstdint>

namespace gui {

class Bitmap;
class Curve;
class Gradient;
class Text;

/** The drawing context of one bitmap or window: a clip rectangle, an opacity and an origin in the owner's
    points. It moves and clips what it is asked to draw and hands each primitive to its owner, the renderer.
    Lives exactly as long as its owner; interface thread only. */
class Canvas {
public:
    /** One or two curve graphs with their lines and the fills beside them. */
    struct GraphStyle {
        struct Graph {
            const Curve* curve = nullptr;   // y (points, downwards) at x (points), from the graphs' origin
            Color aboveColor;               // what the area above the line reaches at the area's bottom
            Color lineColor;
            const Gradient* lineGradient = nullptr;   // when set, the line's colour by height
            Color belowColor;                         // just below the line
            float lineWidth = 1.0f;                   // points
            float softness = 0.0f;                    // points over which each edge of the line fades
        };
        Color topColor;   // above the first graph, at the area's top
        std::int32_t graphCount = 1;
        Graph graphs[2];
        Color bottomColor;   // below the last graph, at the area's bottom
    };

    /** The renderer behind a canvas: a bitmap (the software renderer) or a window's OpenGL renderer.
        Rectangles arrive in the owner's points, already clipped. */
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual const float& backingScale() const = 0;
        /** sourcePosition: the point of the source (its points) that lands on the destination's top-left. */
        virtual void drawBitmap(const Bitmap& source, const BasicRect<float>& destination,
                                BasicPoint<float> sourcePosition, int alpha) = 0;
        virtual void drawBitmapWithMask(const Bitmap& source, const BasicRect<float>& destination,
                                        BasicPoint<float> sourcePosition, const Bitmap& mask,
                                        BasicPoint<float> maskPosition, int alpha) = 0;
        virtual void fillCurveArea(const Curve& curve, const BasicRect<float>& clip, const BasicRect<float>& area,
                                   BasicPoint<float> sourcePosition, Color topColor, Color bottomColor) = 0;
        virtual void drawLine(const BasicRect<float>& clip, BasicPoint<float> from, BasicPoint<float> to, Color color,
                              float width) = 0;
        /** orientation 1: vertical graphs (x and y exchanged). opacity 0-255. */
        virtual void drawGraphs(const GraphStyle& style, const BasicRect<float>& clip, const BasicRect<float>& area,
                                BasicPoint<float> sourcePosition, int orientation, int opacity) = 0;
        virtual void fillRect(const BasicRect<float>& rect, Color color) = 0;
        virtual Color colorAt(BasicPoint<float> point) = 0;
        virtual void blendPixel(BasicPoint<float> point, Color color) = 0;
        /** Between these the renderer may hold graphs and lines back and draw them at the end, in their order
            and with the same pixels; any other call draws what is held first. Pairs nest. */
        virtual void beginBatch() {}
        virtual void endBatch() {}
    };

    /** Keeps the owner's batch open while it lives: for a run of many graphs over a large picture. */
    class Batch {
    public:
        explicit Batch(Canvas& canvas) : owner(canvas.owner) { owner.beginBatch(); }
        ~Batch() { owner.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Owner& owner;
    };

    explicit Canvas(Owner& canvasOwner) : owner(canvasOwner) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Coordinates below are canvas points; alpha 0-255.
    void drawBitmap(const Bitmap& bitmap, const BasicRect<float>& rect, BasicPoint<float> sourcePosition, int alpha);
    void drawBitmapWithMask(const Bitmap& bitmap, const BasicRect<float>& rect, BasicPoint<float> sourcePosition,
                            const Bitmap& mask, BasicPoint<float> maskPosition, int alpha);
    void fillRect(const BasicRect<float>& rect, Color color);
    /** Four fills just outside rect; each corner is covered once. */
    void frameRect(const BasicRect<float>& rect, Color color, float width);
    /** dash: length of the dashes and of the gaps between them; 0 for a solid line. */
    void drawHorizontalLine(float x0, float y, float x1, Color color, float thickness, float dash);
    void drawVerticalLine(float x, float y0, float y1, Color color, float thickness, float dash);
    /** Three-slice stretching of the source rectangle (bitmap points) into the destination. */
    void drawStretchedBitmap(const Bitmap& bitmap, const BasicRect<float>& source, const BasicRect<float>& destination,
                             int alpha, float minimumCap);
    void drawHalvesStretched(const Bitmap& bitmap, const BasicRect<float>& rect, int alpha);
    /** The bitmap point under a point given relative to a stretched destination (hit tests). */
    static BasicPoint<float> stretchedSourcePoint(BasicPoint<float> point, const Bitmap& bitmap,
                                                  const BasicRect<float>& destination, float minimumCap);
    void drawGraphs(const GraphStyle& style, const BasicRect<float>& rect, BasicPoint<float> sourcePosition,
                    int orientation);
    void drawGraph(const Curve& curve, const BasicRect<float>& rect, BasicPoint<float> sourcePosition, Color lineColor,
                   Color aboveColor, Color belowColor, float lineWidth, int orientation);
    void drawLine(BasicPoint<float> from, BasicPoint<float> to, Color color, float width);
    void fillCurveArea(const Curve& curve, const BasicRect<float>& rect, const BasicRect<float>& area,
                       BasicPoint<float> sourcePosition, Color topColor, Color bottomColor);
    /** The text's bitmap (rendered now when stale) at point, moved down by its baseline offset. */
    void drawText(Text& text, BasicPoint<float> point, int alpha);

    Property<BasicRect<float>> clip;   // owner's points
    Property<int> opacity{nullptr, 255};
    Property<BasicPoint<float>> origin;   // where the canvas's (0, 0) lies in the owner
    Owner& owner;

private:
    struct Placement {
        BasicPoint<float> snappedOrigin;
        BasicRect<float> workingClip;   // the clip relative to the snapped origin
    };
    Placement placement() const;
};

} // namespace gui
