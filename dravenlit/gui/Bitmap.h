#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/Property.h"
#include "dravenlit/core/UpdatedObject.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Color.h"
#include "dravenlit/gui/DeviceBacking.h"
#include "dravenlit/gui/Geometry.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

namespace gui {

class Curve;
class Gradient;
namespace held {
struct Drawing;
struct GraphLayer;
} // namespace held

/** Every picture of the toolkit: 32-bit pixels (`dravenlit/gui/PixelFormat.h`) in device pixels, with a
    logical size in points at the scale of its device backing. It owns its canvas and is the software renderer
    behind it. Platform subclasses give the byte order of the colour bytes and may store pixels their own way.
    Belongs to the interface thread; nothing is locked. */
class Bitmap : public UpdatedObject,
               public Canvas::Owner,
               public PropertyOwner,
               public DeviceBacking::BackingScaleListener {
public:
    /** Largest width or height in pixels, and largest pixel count; a larger size is refused. */
    static constexpr int kMaximumSide = 32768;
    static constexpr std::int64_t kMaximumPixels = std::int64_t{1} << 26;

    explicit Bitmap(DeviceBacking& deviceBacking);
    ~Bitmap() override;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Size and scale.
    /** Pixel size floor(v x scale + 0.75) of the point size. false, nothing changed, when that is refused. */
    bool setSize(float pointWidth, float pointHeight);
    /** Pixels replaced (contents undefined) on a real change; false, nothing changed, for a negative size or
        one beyond kMaximumSide or kMaximumPixels. */
    bool setPixelSize(int width, int height);
    int width() const { return pixelBounds.right; }
    int height() const { return pixelBounds.bottom; }
    const BasicRect<int>& bounds() const { return pixelBounds; }
    const BasicRect<float>& pointBounds() const { return pointRect; }
    DeviceBacking& deviceBacking() const { return backing; }
    /** Point value to pixel index: floor(v x scale + 0.75). */
    int toPixel(float points) const;
    BasicRect<int> toPixels(const BasicRect<float>& rect) const;

    // Pixels.
    std::uint32_t* pixels() { return pixelData; }
    const std::uint32_t* pixels() const { return pixelData; }
    std::uint32_t* row(int y) { return pixelData + static_cast<std::ptrdiff_t>(y) * pixelBounds.right; }
    const std::uint32_t* row(int y) const { return pixelData + static_cast<std::ptrdiff_t>(y) * pixelBounds.right; }
    /** The stored form of a colour: platform byte order, premultiplied, inverted alpha. */
    std::uint32_t preparePixel(Color color) const;
    /** A stored pixel as a colour: un-premultiplied with truncation. */
    Color readPixel(std::uint32_t stored) const;
    /** Transparent black outside the bounds. */
    Color getPixel(int x, int y) const;
    /** Composites the colour over the pixel when it lies inside the bounds. */
    void plotPixel(int x, int y, Color color);
    /** Every pixel transparent black; marks the bitmap transparent. */
    void clear();
    void copyFrom(const Bitmap& other);
    /** The canvas reset to the whole bitmap (clip = point bounds, origin (0, 0)); opacity kept. */
    Canvas& getCanvas();
    const std::string& imageName() const { return name; }

    // Images and texts.
    /** The embedded image of that name, or its "_2x" variant where the display scale asks for it, decoded and
        scaled to the display scale. Throws EBitmap for a file it cannot decode, EResource for a missing one. */
    void loadImage(const std::string& imageName);
    /** Decodes the stream with the first decoder that knows its beginning; EBitmap "Unknown file format" when
        none does. */
    void decode(std::istream& stream);
    /** Adapts freshly decoded pixels drawn for fileScale (1 or 2) to the display scale. EBitmap, the decoded
        pixels kept, when the result would exceed kMaximumSide or kMaximumPixels. */
    void rescaleFromFileScale(float fileScale);
    /** Turns a black-on-white text rendering into the colour, its coverage becoming the alpha. */
    void applyTextColor(Color color);

    // The renderer (points, clipped by the canvas).
    const float& backingScale() const override { return backing.scaleFactor; }
    void drawBitmap(const Bitmap& source, const BasicRect<float>& destination, BasicPoint<float> sourcePosition,
                    int alpha) override;
    void drawBitmapWithMask(const Bitmap& source, const BasicRect<float>& destination,
                            BasicPoint<float> sourcePosition, const Bitmap& mask, BasicPoint<float> maskPosition,
                            int alpha) override;
    void fillCurveArea(const Curve& curve, const BasicRect<float>& clip, const BasicRect<float>& area,
                       BasicPoint<float> sourcePosition, Color topColor, Color bottomColor) override;
    void drawLine(const BasicRect<float>& clip, BasicPoint<float> from, BasicPoint<float> to, Color color,
                  float width) override;
    void drawGraphs(const Canvas::GraphStyle& style, const BasicRect<float>& clip, const BasicRect<float>& area,
                    BasicPoint<float> sourcePosition, int orientation, int opacity) override;
    void fillRect(const BasicRect<float>& rect, Color color) override;
    Color colorAt(BasicPoint<float> point) override;
    void blendPixel(BasicPoint<float> point, Color color) override;
    /** Graphs along the rows and lines are held until the batch ends, then drawn strip by strip of rows (the
        same pixels). Any other drawing, a change of size and clear draw what is held first; pixels() and
        row() do not: read them once the batch is over. */
    void beginBatch() override;
    void endBatch() override;
    void fillTriangle(BasicPoint<float> a, BasicPoint<float> b, BasicPoint<float> c, Color color);
    /** Pixels from..to-1 of one column (or row when horizontal), stored colours: a linear gradient from color1
        at coordinate c1 to color2 at c2, composited over. Callers keep the span inside c1..c2. */
    void fillSpan(int position, int from, int to, std::uint32_t color1, int c1, std::uint32_t color2, int c2,
                  bool horizontal = false);

    // Whole-image operations; this bitmap is the destination.
    /** mode 2: multiplied by the colour; other modes: the colour's hue, saturation at most the colour's, and in
        mode 1 lightness at least the colour's. */
    void colorize(const Bitmap& source, Color color, int mode);
    /** flags bit 1 (value 1): left-right; bit 2 (value 2): upside down. */
    void copyMirrored(const Bitmap& source, int flags);
    /** angle in radians about both centres; this bitmap keeps its size. */
    void drawRotated(const Bitmap& source, float angle);
    /** weight 0 gives a, 255 gives b; rect in points limits the area (null: all of a). Bitmaps of different
        sizes blend over their common area. */
    void crossfade(const Bitmap& a, const Bitmap& b, int weight, const BasicRect<float>* rect);
    /** A region of source whose alpha becomes a horizontal ramp; pixels beyond the source stay transparent. */
    void copyWithHorizontalFade(const Bitmap& source, const BasicRect<float>& rect, bool fadeIn);
    /** A region of source scaled by whole steps to size (points); nothing when the region is not inside it. */
    void stretchRegion(const Bitmap& source, const BasicRect<float>& sourceRect, BasicPoint<float> size);
    /** direction 0, 1 horizontal, 2, 3 vertical; odd ones run from 0 at the left or top to 1. Dithered. */
    void fillGradient(const BasicRect<float>& rect, const Gradient& gradient, int direction);

    Property<bool> transparent;   // pixels may be partly or fully transparent: renderers blend instead of copy
    NotifyEvent changedEvent;     // after every change, with the bitmap as sender

    // The platform's order of a colour's bytes in a pixel (the alpha byte is always the high byte).
    virtual void colorToPixel(std::uint8_t out[4], Color color) const = 0;
    virtual Color pixelToColor(std::uint32_t value) const = 0;

protected:
    void update() override;
    virtual void freePixels(std::uint32_t* block);
    /** width x height pixels, contents undefined. */
    virtual std::uint32_t* allocatePixels();
    virtual void pixelsChanged(const BasicRect<int>& rect);
    /** Brings the named image again at the new scale through loadImage. A scale change cannot report a
        failure: the bitmap then keeps its previous pixels, shown at the new scale. */
    virtual void reloadImage();
    /** For loaders: the image the pixels came from; drawing and resizing empty it again. */
    void setImageName(std::string imageName) { name = std::move(imageName); }
    /** For subclasses: the pixels, as they are, move into block (width x height of them); the previous block
        goes through freePixels. */
    void movePixels(std::uint32_t* block);
    /** For subclasses that replace freePixels: their destructor releases the pixels through it. */
    void releasePixels() {
        if (pixelData != nullptr) freePixels(pixelData);
        pixelData = nullptr;
    }
    void propertyChanged(AbstractProperty& property) override;
    void backingScaleChanged() override;

private:
    void drawRows(const Bitmap& source, const Bitmap* mask, const BasicRect<float>& destination,
                  BasicPoint<float> sourcePosition, BasicPoint<float> maskPosition, int alpha);
    void drawLineAlongMajor(BasicRect<int> clipPx, float majorStart, float minorStart, float majorEnd, float slope,
                            float halfThickness, std::uint32_t prepared, bool majorIsX);
    void plotStored(int x, int y, std::uint32_t prepared, int coverage);
    /** The rows from..to-1 of a laid-out graph. */
    void drawGraphRows(const held::GraphLayer& layer, int from, int to);
    /** What a batch holds, drawn now. */
    void drawHeldNow();
    void drawHeld();

    DeviceBacking& backing;
    BasicRect<int> pixelBounds;
    BasicRect<float> pointRect;
    std::unique_ptr<Canvas> canvas;
    std::uint32_t* pixelData = nullptr;
    std::string name;
    std::unique_ptr<held::Drawing> heldDrawing;
};

} // namespace gui
