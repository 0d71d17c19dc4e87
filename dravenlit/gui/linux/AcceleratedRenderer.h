#pragma once

#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/DeviceBacking.h"
#include "dravenlit/gui/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gui {

class AcceleratedBitmap;
class TextureList;

/** The renderer behind the canvas of an OpenGL window: the canvas's primitives become fixed-function OpenGL 1.3
    drawing (vertex and colour arrays, two texture units with combiners, scissor boxes) in pixels of the window's
    viewport, y downwards; bitmaps are drawn as their textures. The pictures match the software renderer's, with
    anti-aliasing and gradients made from colours interpolated between vertices. Owned by the window; render
    thread only, with the window's context current and the window lock held.

    The display scale comes from the device backing given at construction (the window's user interface owns it
    and outlives the renderer). */
class AcceleratedRenderer : public Canvas::Owner {
public:
    /** What one draw call sent, reported to drawObserver: a seam for tests. */
    struct DrawCall {
        int vertexCount = 0;
        bool hasColorArray = false;
        bool isTextured = false;
    };

    explicit AcceleratedRenderer(DeviceBacking& deviceBacking);
    ~AcceleratedRenderer() override;
    AcceleratedRenderer(const AcceleratedRenderer&) = delete;
    AcceleratedRenderer& operator=(const AcceleratedRenderer&) = delete;

    /** Whether a context that reports these strings (glGetString's version, extensions and vendor) can draw:
        OpenGL 1.3 or later, textures of any size, and no vendor known to draw it wrongly unless the setting
        accepts any vendor. Null strings are refused. */
    static bool isContextUsable(const char* version, const char* extensions, const char* vendor,
                                GraphicsAccelerationMode mode);

    /** Checks the current context (with the setting's mode) and sets the fixed state every operation relies
        on; false, with nothing set, leaves the window to the software path. Once per context. */
    bool initialize();
    /** Looks up the multitexture entry points of the current context; false when one is missing. Again at the
        start of every render thread. */
    bool bindEntryPoints();
    /** Starts a frame in the viewport (pixels): deletes the textures of bitmaps that died since the last
        frame and clears the colour buffer. Nothing is drawn before the first frame. */
    void beginFrame(const BasicRect<int>& viewport);

    /** Whether the current context gave the program that copies opaque bitmaps (ARB_fragment_program). */
    bool hasCopyProgram() const { return copyProgram != 0; }
    /** The names of the textures made in this renderer's context. */
    const std::shared_ptr<TextureList>& textureList() const { return textures; }

    // The canvas's renderer (points, clipped by the canvas). Bitmaps that are not AcceleratedBitmaps, or have
    // no pixels, draw nothing.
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
    /** Always transparent black: the window's pixels are never read back. */
    Color colorAt(BasicPoint<float> point) override;
    /** A square of one point (2 x 2 pixels at scale 2). */
    void blendPixel(BasicPoint<float> point, Color color) override;

    std::function<void(const DrawCall&)> drawObserver;

private:
    struct Rgba {
        float red, green, blue, alpha;
    };

    int toPixel(float points) const;
    /** The pixel rectangle of a rectangle in points, within the frame. */
    BasicRect<int> pixelRect(const BasicRect<float>& rect) const;
    void setColor(Color color);
    void setTexturing(bool isEnabled);
    void setScissor(const BasicRect<int>& r) const;
    void setQuad(const BasicRect<int>& r);
    void setTexCoords(float* coords, const BasicRect<int>& r, int ox, int oy, const Bitmap& bitmap) const;
    /** The quad set by setQuad: blended, or written over the frame when it is opaque; unit 0's texture
        through the copy program at full alpha, else through the bitmap program, where there are programs. */
    void drawQuad(bool isOpaque, bool isFullAlpha);
    /** The fragment programs that copy an opaque texture and blend a bitmap, made in the current context
        where it offers programs; 0 otherwise. They live as long as the context. */
    void createCopyProgram(const char* extensions);
    void resizeArrays(int columns);
    void drawStrip(int set, int strip, int columns) const;
    void report(int vertexCount, bool hasColorArray) const;

    DeviceBacking& backing;
    std::shared_ptr<TextureList> textures;
    BasicRect<int> pixelClip;
    BasicRect<int> viewport;
    Color colorCache;
    bool colorValid = false;
    bool texturingEnabled = false;
    // Room for every column of the longer side of the viewport plus one: vertical graphs have a column per row.
    int arrayColumns = -1;
    std::vector<float> colors;     // RGBA, 10 per column
    std::vector<float> vertices;   // (x, y), 10 per column, at least 16
    std::vector<std::uint32_t> graphStrips[2];   // for columns of 6 and of 10 vertices
    float texCoords0[8] = {};
    float texCoords1[8] = {};
    void (*activeTexture)(unsigned int) = nullptr;
    void (*clientActiveTexture)(unsigned int) = nullptr;
    void (*multiTexCoord2f)(unsigned int, float, float) = nullptr;
    void (*bindProgram)(unsigned int, unsigned int) = nullptr;
    unsigned int copyProgram = 0;
    unsigned int bitmapProgram = 0;   // unit 0's combiners at any alpha
};

} // namespace gui
