// The OpenGL renderer: fixed-function drawing of the canvas's primitives.
#include "dravenlit/gui/linux/AcceleratedRenderer.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Curve.h"
#include "dravenlit/gui/Gradient.h"
#include "dravenlit/gui/GraphSampler.h"
#include "dravenlit/gui/linux/AcceleratedBitmap.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// GLX's entry-point lookup, declared here so that no X11 header reaches the toolkit.
extern "C" void (*glXGetProcAddressARB(const GLubyte* name))();

namespace gui {
namespace {

constexpr int kRequiredMajor = 1;
constexpr int kRequiredMinor = 3;
constexpr const char* kNonPowerOfTwoTextures = "GL_ARB_texture_non_power_of_two";
// A vendor whose drivers drew the toolkit wrongly; the setting's bit lets a user accept it.
constexpr const char* kRefusedVendor = "MATROX";
constexpr std::int32_t kAnyVendorBit = 0x10;

constexpr float kColorByteProduct = 1.53787e-5f;   // 1 / (255 x 255)
constexpr float kByteToUnit = 0.003921569f;        // 1 / 255
constexpr float kColorEpsilon = 1.1920929e-7f;
constexpr float kShortestLine = 0.01f;             // points
// Vertices sit just before the pixel centres, so that the first column's centre lies inside the strip. Not
// 0.499: rasterisers snap vertices to 1/256 pixel, which puts that centre on the strip's edge, and the fill rule
// drops it along y (the first row of vertical graphs).
constexpr float kColumnOffset = 0.49f;
constexpr float kFillValueStep = 0.02f;    // a curve fill emits a column when the value moves this much...
constexpr float kFillChangeStep = 0.1f;    // ...or, over a few columns, when its step changes this much
constexpr int kFillNearColumns = 4;
constexpr float kGraphSlopeStep = 0.2f;    // a graph emits a column when a rise or fall moves 0.2 / columns
constexpr int kOneGraphVertices = 6;       // per column: 4 per graph + 2
constexpr int kTwoGraphVertices = 10;
constexpr int kLineVertices = 16;
// ARB_fragment_program, for the copy of opaque bitmaps where the context has it.
constexpr const char* kFragmentProgramExtension = "GL_ARB_fragment_program";
constexpr unsigned int kFragmentProgram = 0x8804;            // GL_FRAGMENT_PROGRAM_ARB
constexpr unsigned int kProgramFormatAscii = 0x8875;         // GL_PROGRAM_FORMAT_ASCII_ARB
constexpr unsigned int kProgramErrorPosition = 0x864B;       // GL_PROGRAM_ERROR_POSITION_ARB
// The texel as it is (premultiplied, true alpha): unit 0 at alpha 1. Not alpha forced to 1: Mesa 22's
// llvmpipe copies whole tiles of such a program with red and blue exchanged once the texture is in use.
constexpr const char* kCopyProgram = "!!ARBfp1.0\n"
                                     "TEX result.color, fragment.texcoord[0], texture[0], 2D;\n"
                                     "END\n";
// Unit 0 at any alpha: colour and alpha x texel, the alpha in every channel of the primary colour (a swizzled
// fragment.color.w draws black on llvmpipe's fast path).
constexpr const char* kBitmapProgram = "!!ARBfp1.0\n"
                                       "TEMP texel;\n"
                                       "TEX texel, fragment.texcoord[0], texture[0], 2D;\n"
                                       "MUL result.color, fragment.color, texel;\n"
                                       "END\n";
// A quad's two triangles, the ones its strip makes. Separate triangles let Mesa's software rasteriser see the
// rectangle and shade it, with the tiles under it, on its fast path; a strip falls back to per-pixel shading
// of every tile it touches.
constexpr GLubyte kQuadTriangles[6] = {0, 1, 2, 2, 1, 3};
// Pixel coordinates far beyond any viewport, so that converted values keep their order.
constexpr float kCoordinateLimit = 536870912.0f;

// Three strips of a line's 4 x 4 vertex grid (index = row x 4 + column), one per gap between the columns.
constexpr GLubyte kLineStrips[3][8] = {
    {0, 1, 4, 5, 8, 9, 12, 13}, {1, 2, 5, 6, 9, 10, 13, 14}, {2, 3, 6, 7, 10, 11, 14, 15}};

int toIndex(float v) {
    if (!(v > -kCoordinateLimit)) return -static_cast<int>(kCoordinateLimit);   // also NaN
    if (v > kCoordinateLimit) return static_cast<int>(kCoordinateLimit);
    return static_cast<int>(std::floor(v));
}

std::uint8_t withOpacity(std::uint8_t alpha, std::uint32_t opacity) {
    const std::uint32_t t = alpha * opacity + 128;
    return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
}

std::uint8_t clampedByte(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

} // namespace

AcceleratedRenderer::AcceleratedRenderer(DeviceBacking& deviceBacking)
    : backing(deviceBacking), textures(std::make_shared<TextureList>()) {
    resizeArrays(0);
}

AcceleratedRenderer::~AcceleratedRenderer() = default;

bool AcceleratedRenderer::isContextUsable(const char* version, const char* extensions, const char* vendor,
                                          GraphicsAccelerationMode mode) {
    if (version == nullptr || extensions == nullptr || vendor == nullptr) return false;
    int major = 0, minor = 0;
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
    if (major < kRequiredMajor || (major == kRequiredMajor && minor < kRequiredMinor)) return false;
    if (std::strstr(extensions, kNonPowerOfTwoTextures) == nullptr) return false;
    if ((static_cast<std::int32_t>(mode) & kAnyVendorBit) != 0) return true;
    std::string upper(vendor);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(kRefusedVendor) == std::string::npos;
}

bool AcceleratedRenderer::bindEntryPoints() {
    auto lookUp = [](const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); };
    activeTexture = reinterpret_cast<void (*)(unsigned int)>(lookUp("glActiveTexture"));
    clientActiveTexture = reinterpret_cast<void (*)(unsigned int)>(lookUp("glClientActiveTexture"));
    multiTexCoord2f = reinterpret_cast<void (*)(unsigned int, float, float)>(lookUp("glMultiTexCoord2f"));
    bindProgram = reinterpret_cast<void (*)(unsigned int, unsigned int)>(lookUp("glBindProgramARB"));
    return activeTexture != nullptr && clientActiveTexture != nullptr && multiTexCoord2f != nullptr;
}

bool AcceleratedRenderer::initialize() {
    auto text = [](GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); };
    if (!isContextUsable(text(GL_VERSION), text(GL_EXTENSIONS), text(GL_VENDOR), graphicsAccelerationMode()))
        return false;
    if (!bindEntryPoints()) return false;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    // Unit 0 draws a bitmap's texture (premultiplied colour, true alpha) scaled by the primary colour's
    // alpha.
    activeTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    // Premultiplied colours composite "over" the frame.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Unit 1 weights colour and alpha by the mask's true alpha.
    activeTexture(GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    activeTexture(GL_TEXTURE0);
    // Texturing off, as the flag below says, also where the context was used before.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_SCISSOR_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    clientActiveTexture(GL_TEXTURE0);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    clientActiveTexture(GL_TEXTURE1);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    clientActiveTexture(GL_TEXTURE0);
    colorValid = false;
    texturingEnabled = false;
    createCopyProgram(text(GL_EXTENSIONS));
    return true;
}

void AcceleratedRenderer::createCopyProgram(const char* extensions) {
    // A name from an earlier context means nothing in this one; without the programs the combiners draw.
    copyProgram = 0;
    bitmapProgram = 0;
    if (extensions == nullptr || std::strstr(extensions, kFragmentProgramExtension) == nullptr) return;
    auto lookUp = [](const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); };
    const auto genPrograms = reinterpret_cast<void (*)(int, unsigned int*)>(lookUp("glGenProgramsARB"));
    const auto programString =
        reinterpret_cast<void (*)(unsigned int, unsigned int, int, const void*)>(lookUp("glProgramStringARB"));
    const auto deletePrograms = reinterpret_cast<void (*)(int, const unsigned int*)>(lookUp("glDeleteProgramsARB"));
    if (genPrograms == nullptr || programString == nullptr || deletePrograms == nullptr || bindProgram == nullptr)
        return;
    // Bounded: a lost context may report its loss at every call.
    const auto clearErrors = [] {
        for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
        }
    };
    const auto make = [&](const char* text) -> unsigned int {
        clearErrors();
        unsigned int name = 0;
        genPrograms(1, &name);
        bindProgram(kFragmentProgram, name);
        programString(kFragmentProgram, kProgramFormatAscii, static_cast<int>(std::strlen(text)), text);
        GLint errorPosition = 0;
        glGetIntegerv(kProgramErrorPosition, &errorPosition);
        if (glGetError() != GL_NO_ERROR || errorPosition != -1) {
            deletePrograms(1, &name);
            clearErrors();
            return 0;
        }
        return name;
    };
    copyProgram = make(kCopyProgram);
    bitmapProgram = make(kBitmapProgram);
}

void AcceleratedRenderer::resizeArrays(int columns) {
    arrayColumns = columns;
    const auto count = static_cast<std::size_t>(columns) + 1;
    colors.assign(std::max<std::size_t>(kTwoGraphVertices * count, kLineVertices) * 4, 0.0f);
    vertices.assign(std::max<std::size_t>(kTwoGraphVertices * count, kLineVertices) * 2, 0.0f);
    const int perColumn[2] = {kOneGraphVertices, kTwoGraphVertices};
    for (int set = 0; set < 2; ++set) {
        const int n = perColumn[set];
        std::vector<std::uint32_t>& strips = graphStrips[set];
        strips.clear();
        strips.reserve(static_cast<std::size_t>(n - 1) * count * 2);
        // Strip i joins vertex i and i + 1 of every column: the band between them.
        for (int i = 0; i < n - 1; ++i)
            for (std::size_t j = 0; j < count; ++j) {
                strips.push_back(static_cast<std::uint32_t>(j * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)));
                strips.push_back(static_cast<std::uint32_t>(j * static_cast<std::size_t>(n) + static_cast<std::size_t>(i) + 1));
            }
    }
}

void AcceleratedRenderer::beginFrame(const BasicRect<int>& frame) {
    if (frame != viewport) {
        const int width = std::max(frame.width(), 0), height = std::max(frame.height(), 0);
        // Vertical graphs have a column per pixel row: the arrays hold the longer side.
        if (std::max(width, height) != arrayColumns) resizeArrays(std::max(width, height));
        viewport = frame;
        pixelClip = {0, 0, width, height};
        glViewport(frame.left, frame.top, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, width, height, 0.0, 0.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
    }
    const std::vector<std::uint32_t> dead = textures->takePending();
    if (!dead.empty()) glDeleteTextures(static_cast<GLsizei>(dead.size()), dead.data());
    glClear(GL_COLOR_BUFFER_BIT);
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
}

int AcceleratedRenderer::toPixel(float points) const {
    return toIndex(points * backing.scaleFactor + 0.75f);
}

BasicRect<int> AcceleratedRenderer::pixelRect(const BasicRect<float>& rect) const {
    const BasicRect<int> r{toPixel(rect.left), toPixel(rect.top), toPixel(rect.right), toPixel(rect.bottom)};
    if (r.isEmpty()) return {};
    return intersect(r, pixelClip);
}

void AcceleratedRenderer::setColor(Color color) {
    if (colorValid && color == colorCache) return;
    colorCache = color;
    colorValid = true;
    const float a = static_cast<float>(color.alpha);
    glColor4f(static_cast<float>(color.red) * a * kColorByteProduct, static_cast<float>(color.green) * a * kColorByteProduct,
              static_cast<float>(color.blue) * a * kColorByteProduct, a * kByteToUnit);
}

void AcceleratedRenderer::setTexturing(bool isEnabled) {
    if (isEnabled == texturingEnabled) return;
    texturingEnabled = isEnabled;
    if (isEnabled) {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void AcceleratedRenderer::setScissor(const BasicRect<int>& r) const {
    glScissor(r.left + viewport.left, viewport.bottom - r.bottom, r.width(), r.height());
    glEnable(GL_SCISSOR_TEST);
}

void AcceleratedRenderer::setQuad(const BasicRect<int>& r) {
    const auto l = static_cast<float>(r.left), t = static_cast<float>(r.top);
    const auto rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
    const float quad[8] = {l, t, rt, t, l, b, rt, b};
    std::copy(std::begin(quad), std::end(quad), vertices.begin());
}

void AcceleratedRenderer::setTexCoords(float* coords, const BasicRect<int>& r, int ox, int oy,
                                       const Bitmap& bitmap) const {
    const auto w = static_cast<float>(bitmap.width()), h = static_cast<float>(bitmap.height());
    const float s0 = static_cast<float>(r.left - ox) / w, s1 = static_cast<float>(r.right - ox) / w;
    const float t0 = static_cast<float>(r.top - oy) / h, t1 = static_cast<float>(r.bottom - oy) / h;
    const float quad[8] = {s0, t0, s1, t0, s0, t1, s1, t1};
    std::copy(std::begin(quad), std::end(quad), coords);
}

void AcceleratedRenderer::drawQuad(bool isOpaque, bool isFullAlpha) {
    // An opaque quad covers the frame either way; unblended, the rasteriser need not read the frame under it.
    if (isOpaque) glDisable(GL_BLEND);
    // The combiners' texture lookup is projective, which keeps Mesa's software rasteriser off its fast path;
    // the programs' plain lookup takes it (a third of the time of a full-window picture).
    const unsigned int program = !texturingEnabled ? 0 : isFullAlpha ? copyProgram : bitmapProgram;
    const bool isProgram = program != 0;
    if (isProgram) {
        glEnable(kFragmentProgram);
        bindProgram(kFragmentProgram, program);
    }
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, kQuadTriangles);
    if (isProgram) glDisable(kFragmentProgram);
    if (isOpaque) glEnable(GL_BLEND);
    report(4, false);
}

void AcceleratedRenderer::report(int vertexCount, bool hasColorArray) const {
    if (drawObserver) drawObserver({vertexCount, hasColorArray, texturingEnabled});
}

// The canvas's operations.

Color AcceleratedRenderer::colorAt(BasicPoint<float>) {
    return {};
}

void AcceleratedRenderer::blendPixel(BasicPoint<float> point, Color color) {
    fillRect({point.x, point.y, point.x + 1.0f, point.y + 1.0f}, color);
}

void AcceleratedRenderer::fillRect(const BasicRect<float>& rect, Color color) {
    const BasicRect<int> r = pixelRect(rect);
    if (r.isEmpty()) return;
    setQuad(r);
    setColor(color);
    setTexturing(false);
    drawQuad(color.alpha == 255, false);
}

void AcceleratedRenderer::drawBitmap(const Bitmap& source, const BasicRect<float>& destination,
                                     BasicPoint<float> sourcePosition, int alpha) {
    const auto* bitmap = dynamic_cast<const AcceleratedBitmap*>(&source);
    // A bitmap without pixels would give an incomplete texture, which draws as if untextured: a black box.
    if (bitmap == nullptr || bitmap->bounds().isEmpty()) return;
    const int ox = toPixel(destination.left - sourcePosition.x), oy = toPixel(destination.top - sourcePosition.y);
    BasicRect<int> r = pixelRect(destination);
    if (r.isEmpty()) return;
    r = intersect(r, bitmap->bounds().offsetBy({ox, oy}));
    if (r.isEmpty()) return;
    bitmap->bindTexture(textures);
    // White: the bitmap program scales by all of the colour, the combiners by its alpha.
    setColor({255, 255, 255, static_cast<std::uint8_t>(std::clamp(alpha, 0, 255))});
    setQuad(r);
    setTexCoords(texCoords0, r, ox, oy, *bitmap);
    setTexturing(true);
    // An opaque bitmap at full alpha is copied, as the software renderer copies it.
    drawQuad(alpha >= 255 && !bitmap->transparent.get(), alpha >= 255);
}

void AcceleratedRenderer::drawBitmapWithMask(const Bitmap& source, const BasicRect<float>& destination,
                                             BasicPoint<float> sourcePosition, const Bitmap& mask,
                                             BasicPoint<float> maskPosition, int alpha) {
    const auto* bitmap = dynamic_cast<const AcceleratedBitmap*>(&source);
    const auto* maskBitmap = dynamic_cast<const AcceleratedBitmap*>(&mask);
    // Without its entry points (a context that was refused) the second unit cannot be reached.
    if (bitmap == nullptr || maskBitmap == nullptr || bitmap->bounds().isEmpty() || maskBitmap->bounds().isEmpty() ||
        activeTexture == nullptr || clientActiveTexture == nullptr)
        return;
    const int ox = toPixel(destination.left - sourcePosition.x), oy = toPixel(destination.top - sourcePosition.y);
    const int mx = toPixel(destination.left - maskPosition.x), my = toPixel(destination.top - maskPosition.y);
    BasicRect<int> r = pixelRect(destination);
    if (r.isEmpty()) return;
    r = intersect(r, bitmap->bounds().offsetBy({ox, oy}));
    r = intersect(r, maskBitmap->bounds().offsetBy({mx, my}));
    if (r.isEmpty()) return;
    bitmap->bindTexture(textures);
    setTexturing(true);
    activeTexture(GL_TEXTURE1);
    maskBitmap->bindTexture(textures);
    glEnable(GL_TEXTURE_2D);
    setColor({0, 0, 0, static_cast<std::uint8_t>(std::clamp(alpha, 0, 255))});
    setQuad(r);
    setTexCoords(texCoords0, r, ox, oy, *bitmap);
    setTexCoords(texCoords1, r, mx, my, *maskBitmap);
    clientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_BYTE, kQuadTriangles);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    clientActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    activeTexture(GL_TEXTURE0);
    report(4, false);
}

void AcceleratedRenderer::fillCurveArea(const Curve& curve, const BasicRect<float>& clip, const BasicRect<float>& area,
                                        BasicPoint<float> sourcePosition, Color topColor, Color bottomColor) {
    const BasicRect<int> r = pixelRect(clip);
    if (r.isEmpty()) return;
    setTexturing(false);
    setScissor(r);
    const auto top = static_cast<float>(toPixel(area.top)), bottom = static_cast<float>(toPixel(area.bottom));
    const int ox = toPixel(clip.left - sourcePosition.x);
    const float scale = backing.scaleFactor;
    auto valueAt = [&](int column) {
        const float v = curve.valueAt(static_cast<float>(std::min(column, r.right - 1) - ox) / scale);
        return v > 0.0f ? std::min(v, 1.0f) : 0.0f;   // also NaN
    };
    auto premultiplied = [](Color c, float v) {
        const float a = static_cast<float>(withOpacity(c.alpha, static_cast<std::uint32_t>(255.0f * v)));
        return Rgba{static_cast<float>(c.red) * a * kColorByteProduct, static_cast<float>(c.green) * a * kColorByteProduct,
                    static_cast<float>(c.blue) * a * kColorByteProduct, a * kByteToUnit};
    };
    int count = 0, lastColumn = 0;
    float lastValue = 0.0f, lastChange = 0.0f, previous = 0.0f;
    // Column i - 1 is looked at with the value of column i; the last one, r.right, closes the strip.
    for (int i = r.left; i <= r.right + 1; ++i) {
        const float v = valueAt(i);
        const int p = i - 1;
        if (p >= r.left) {
            const int n = p - lastColumn;
            const bool isEmitted = p == r.left || p == r.right ||
                                   (n > kFillNearColumns && std::fabs(v - lastValue) > kFillValueStep) ||
                                   (n <= kFillNearColumns && std::fabs((v - previous) - lastChange) > kFillChangeStep);
            if (isEmitted) {
                const float x = static_cast<float>(p) + kColumnOffset;
                const Rgba colours[2] = {premultiplied(topColor, previous), premultiplied(bottomColor, previous)};
                const float ys[2] = {top, bottom};
                for (int k = 0; k < 2; ++k) {
                    vertices[static_cast<std::size_t>(2 * count)] = x;
                    vertices[static_cast<std::size_t>(2 * count + 1)] = ys[k];
                    std::memcpy(&colors[static_cast<std::size_t>(4 * count)], &colours[k], sizeof(Rgba));
                    ++count;
                }
                lastColumn = p;
                lastValue = previous;
                lastChange = v - previous;
            }
        }
        previous = v;
    }
    glColorPointer(4, GL_FLOAT, 0, colors.data());
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
    report(count, true);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_SCISSOR_TEST);
    colorValid = false;
}

void AcceleratedRenderer::drawLine(const BasicRect<float>& clip, BasicPoint<float> from, BasicPoint<float> to,
                                   Color color, float width) {
    const BasicRect<int> r = pixelRect(clip);
    if (r.isEmpty()) return;
    const float dx = to.x - from.x, dy = to.y - from.y;
    const bool isYMajor = std::fabs(dy) > std::fabs(dx);
    const float majorExtent = isYMajor ? dy : dx;
    if (!(std::fabs(majorExtent) >= kShortestLine)) return;   // also NaN
    const float slope = isYMajor ? dx / dy : dy / dx;
    const float scale = backing.scaleFactor;
    auto major = [&](BasicPoint<float> p) { return (isYMajor ? p.y : p.x) * scale; };
    auto minor = [&](BasicPoint<float> p) { return (isYMajor ? p.x : p.y) * scale; };
    const bool isReversed = majorExtent < 0.0f;
    const BasicPoint<float> start = isReversed ? to : from, end = isReversed ? from : to;
    float m = major(start), n = major(end), o = minor(start), q = minor(end);
    if (isReversed) {
        // Drawn towards smaller coordinates, a line covers the pixels one further on, as the software renderer's.
        m += 1.0f;
        n += 1.0f;
        o += slope;
        q += slope;
    }
    const float half = width * 0.5f * scale * std::sqrt(slope * slope + 1.0f) + std::fabs(slope) * 0.5f;
    const float inner = std::max(half - std::fabs(slope), 0.5f);
    const float rowOffsets[4] = {-half, 1.0f - inner, inner, half + 1.0f};
    const float columnMajor[4] = {m - 0.5f, m + 0.5f, n - 0.5f, n + 0.5f};
    const float columnMinor[4] = {o - slope, o, q - slope, q};
    const float a = static_cast<float>(color.alpha);
    const Rgba premultiplied{static_cast<float>(color.red) * a * kColorByteProduct,
                             static_cast<float>(color.green) * a * kColorByteProduct,
                             static_cast<float>(color.blue) * a * kColorByteProduct, a * kByteToUnit};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            const auto index = static_cast<std::size_t>(row * 4 + column);
            const float along = columnMajor[column], across = columnMinor[column] + rowOffsets[row];
            vertices[2 * index] = isYMajor ? across : along;
            vertices[2 * index + 1] = isYMajor ? along : across;
            // The line fades out over the outer rows and half a pixel beyond each end.
            const bool isInside = (row == 1 || row == 2) && (column == 1 || column == 2);
            const Rgba c = isInside ? premultiplied : Rgba{0.0f, 0.0f, 0.0f, 0.0f};
            std::memcpy(&colors[4 * index], &c, sizeof(Rgba));
        }
    setTexturing(false);
    setScissor(r);
    glColorPointer(4, GL_FLOAT, 0, colors.data());
    glEnableClientState(GL_COLOR_ARRAY);
    for (const GLubyte* strip : kLineStrips) {
        glDrawElements(GL_TRIANGLE_STRIP, 8, GL_UNSIGNED_BYTE, strip);
        report(8, true);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_SCISSOR_TEST);
    colorValid = false;
}

void AcceleratedRenderer::drawStrip(int set, int strip, int columns) const {
    const std::vector<std::uint32_t>& strips = graphStrips[set];
    const std::size_t stride = static_cast<std::size_t>(arrayColumns + 1) * 2;
    glDrawElements(GL_TRIANGLE_STRIP, 2 * columns, GL_UNSIGNED_INT, strips.data() + static_cast<std::size_t>(strip) * stride);
}

void AcceleratedRenderer::drawGraphs(const Canvas::GraphStyle& style, const BasicRect<float>& clip,
                                     const BasicRect<float>& area, BasicPoint<float> sourcePosition, int orientation,
                                     int opacity) {
    const BasicRect<int> r = pixelRect(clip);
    if (r.isEmpty()) return;
    const int graphCount = std::clamp(style.graphCount, 1, 2);
    for (int g = 0; g < graphCount; ++g)
        if (style.graphs[g].curve == nullptr) return;
    const int lowest = graphCount - 1;
    const bool isVertical = orientation == 1;
    const float scale = backing.scaleFactor;
    const auto opacityByte = static_cast<std::uint32_t>(std::clamp(opacity, 0, 255));
    auto prepare = [&](Color c) {
        const float a = static_cast<float>(withOpacity(c.alpha, opacityByte));
        return Rgba{static_cast<float>(c.red) * a * kColorByteProduct, static_cast<float>(c.green) * a * kColorByteProduct,
                    static_cast<float>(c.blue) * a * kColorByteProduct, a * kByteToUnit};
    };
    auto differs = [](const Rgba& a, const Rgba& b) {
        return std::fabs(a.red - b.red) > kColorEpsilon || std::fabs(a.green - b.green) > kColorEpsilon ||
               std::fabs(a.blue - b.blue) > kColorEpsilon || std::fabs(a.alpha - b.alpha) > kColorEpsilon;
    };
    auto mix = [](const Rgba& a, const Rgba& b, float t) {
        return Rgba{a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t, a.blue + (b.blue - a.blue) * t,
                    a.alpha + (b.alpha - a.alpha) * t};
    };
    const Rgba top = prepare(style.topColor), bottom = prepare(style.bottomColor);
    Rgba above[2] = {}, line[2] = {}, below[2] = {};
    for (int g = 0; g < graphCount; ++g) {
        above[g] = prepare(style.graphs[g].aboveColor);
        line[g] = prepare(style.graphs[g].lineColor);
        below[g] = prepare(style.graphs[g].belowColor);
    }
    const bool topChanges = differs(top, above[0]), bottomChanges = differs(bottom, below[lowest]);

    // Columns run along the major axis, the vertices of a column along the minor one (exchanged for vertical
    // graphs).
    const int ox = toPixel(clip.left - sourcePosition.x), oy = toPixel(clip.top - sourcePosition.y);
    const int columnFrom = isVertical ? r.top : r.left, columnTo = isVertical ? r.bottom : r.right;
    const auto areaTop = static_cast<float>(toPixel(isVertical ? area.left : area.top));
    const auto areaBottom = static_cast<float>(toPixel(isVertical ? area.right : area.bottom));
    const float areaHeight = std::max(areaBottom - areaTop, 1.0f);
    float widthPx[2] = {}, softPx[2] = {};
    std::vector<GraphSampler> samplers;
    for (int g = 0; g < graphCount; ++g) {
        widthPx[g] = std::max(style.graphs[g].lineWidth * scale, 0.0f);
        softPx[g] = std::max(style.graphs[g].softness * scale, 0.0f);
        samplers.emplace_back(*style.graphs[g].curve, widthPx[g], softPx[g], columnFrom, columnTo,
                              isVertical ? oy : ox, isVertical ? ox : oy, scale);
    }
    auto lineColorAt = [&](int g, float y) {
        const Gradient* gradient = style.graphs[g].lineGradient;
        if (gradient == nullptr) return line[g];
        const ColorF c = gradient->colorAt((y - areaTop) / areaHeight);
        return prepare({clampedByte(c.red), clampedByte(c.green), clampedByte(c.blue), clampedByte(c.alpha)});
    };

    const int perColumn = 4 * graphCount + 2;
    int emitted = 0;
    // One column of vertices at x, bottom up, from the samples of column s.
    auto emitColumn = [&](int x, int s) {
        const float column = static_cast<float>(x) + kColumnOffset;
        const auto base = static_cast<std::size_t>(emitted * perColumn);
        std::size_t k = base;
        float limit = areaBottom;
        float lastY = limit;
        auto put = [&](float y, const Rgba& colour) {
            vertices[2 * k] = isVertical ? y : column;
            vertices[2 * k + 1] = isVertical ? column : y;
            std::memcpy(&colors[4 * k], &colour, sizeof(Rgba));
            lastY = y;
            ++k;
        };
        for (int g = lowest; g >= 0; --g) {
            const GraphSampler& sampler = samplers[static_cast<std::size_t>(g)];
            // The sample is a pixel centre; the edges below are measured from the top of its pixel, so that a
            // line of one pixel on a whole-number value covers its one row as in the software renderer.
            const float sample = sampler.centre(s);
            const float y = sample - 0.5f;
            float rise = 0.0f, fall = 0.0f;
            sampler.slopes(s, rise, fall);
            const float w = widthPx[g], soft = softPx[g];
            const float hA = std::sqrt(rise * rise + 1.0f), hB = std::sqrt(fall * fall + 1.0f);
            float outerBottom = y + (soft * hB + fall) / 2.0f + w / 2.0f * hB + 1.0f;
            float innerBottom = std::max(y + 0.5f, y + (soft * hB - fall) / 2.0f);
            const float innerTop = std::min(y + (rise - soft * hA) / 2.0f + 1.0f, y + 0.5f);
            const float outerTop = y - (soft * hA + rise) / 2.0f - w / 2.0f * hA;
            if (g == lowest) {
                limit = std::max(limit, outerBottom);
            } else if (outerBottom > limit) {
                // The bands overlap: this graph starts at the inner top of the one below, or halfway up to its
                // own inner top when that lies more than a pixel higher.
                const float higher = std::min(innerTop, lastY);
                limit = higher < lastY - 1.0f ? (higher + lastY) / 2.0f : lastY;
                outerBottom = innerBottom = limit;
            }
            const Rgba lineColour = lineColorAt(g, sample);
            put(limit, g == lowest ? bottom : above[g + 1]);
            const float outerY = std::min(outerBottom, limit);
            // Below the last line the fill runs from belowColor at the area's top to bottomColor at its bottom.
            put(outerY, g == lowest && bottomChanges
                            ? mix(below[g], bottom, std::clamp((outerY - areaTop) / areaHeight, 0.0f, 1.0f))
                            : below[g]);
            put(std::min(innerBottom, limit), lineColour);
            put(std::min(innerTop, limit), lineColour);
            limit = std::min(limit, outerTop);
        }
        // Above the first line the fill runs from topColor at the area's top to aboveColor at its bottom.
        put(limit, topChanges ? mix(top, above[0], std::clamp((limit - areaTop) / areaHeight, 0.0f, 1.0f)) : above[0]);
        put(std::min(areaTop, limit), top);
        ++emitted;
    };

    struct Slopes {
        float rise = 0.0f, fall = 0.0f;
    };
    Slopes previous[2], current[2], atEmitted[2];
    int lastColumn = columnFrom;
    for (int x = columnFrom; x <= columnTo + 1; ++x) {
        const int step = std::min(x, columnTo - 1);
        for (int g = 0; g < graphCount; ++g)
            samplers[static_cast<std::size_t>(g)].slopes(step, current[g].rise, current[g].fall);
        const int p = x - 1;
        if (p >= columnFrom) {
            bool isEmitted = p == columnFrom || p == columnTo;
            const float threshold = kGraphSlopeStep / static_cast<float>(std::max(p - lastColumn, 1));
            for (int g = 0; g < graphCount && !isEmitted; ++g)
                isEmitted = std::fabs(current[g].rise - atEmitted[g].rise) > threshold ||
                            std::fabs(current[g].fall - atEmitted[g].fall) > threshold ||
                            std::fabs(previous[g].rise - atEmitted[g].rise) > threshold ||
                            std::fabs(previous[g].fall - atEmitted[g].fall) > threshold;
            if (isEmitted) {
                emitColumn(p, std::min(p, columnTo - 1));
                lastColumn = p;
                for (int g = 0; g < graphCount; ++g)
                    atEmitted[g] = previous[g];
            }
        }
        for (int g = 0; g < graphCount; ++g)
            previous[g] = current[g];
    }

    setTexturing(false);
    setScissor(r);
    glColorPointer(4, GL_FLOAT, 0, colors.data());
    const int set = graphCount - 1;
    bool hasColorArray = false;
    auto drawBand = [&](int strip, const Rgba* single) {
        if (single != nullptr) {
            if (hasColorArray) glDisableClientState(GL_COLOR_ARRAY);
            hasColorArray = false;
            glColor4f(single->red, single->green, single->blue, single->alpha);
        } else {
            if (!hasColorArray) glEnableClientState(GL_COLOR_ARRAY);
            hasColorArray = true;
        }
        drawStrip(set, strip, emitted);
        report(2 * emitted, hasColorArray);
    };
    for (int g = lowest; g >= 0; --g) {
        const int base = 4 * (lowest - g);
        const Rgba& limitColour = g == lowest ? bottom : above[g + 1];
        const bool isUniform = g == lowest ? !bottomChanges : !differs(limitColour, below[g]);
        if (!isUniform)
            drawBand(base, nullptr);
        else if (below[g].alpha > 0.0f)
            drawBand(base, &below[g]);
        drawBand(base + 1, nullptr);
        drawBand(base + 3, nullptr);
        drawBand(base + 2, style.graphs[g].lineGradient != nullptr ? nullptr : &line[g]);
    }
    if (topChanges)
        drawBand(4 * graphCount, nullptr);
    else if (top.alpha > 0.0f)
        drawBand(4 * graphCount, &top);
    if (hasColorArray) glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_SCISSOR_TEST);
    colorValid = false;
}

} // namespace gui
