#include "dravenlit/gui/linux/LinuxText.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/UserInterface.h"
#include "dravenlit/gui/linux/src/FontFaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace gui {
namespace {

constexpr double kWindowsDpi = 96.0;
constexpr double kPointsPerInch = 72.0;
constexpr float kLargeScale = 1.4f;   // above it the default face is "Segoe UI", the baseline two pixels up
constexpr const char* kSmallScaleFace = "Tahoma";
constexpr const char* kLargeScaleFace = "Segoe UI";
constexpr char32_t kReplacement = 0xFFFD;
constexpr std::u32string_view kEllipsis = U"...";

/** Malformed sequences become U+FFFD, one per byte that cannot start a character. */
std::u32string decodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t character = 0, smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, character = lead & 0x1Fu, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, character = lead & 0x0Fu, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, character = lead & 0x07u, smallest = 0x10000;
        }
        bool isValid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; isValid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            isValid = (next & 0xC0) == 0x80;
            character = (character << 6) | (next & 0x3Fu);
        }
        // Overlong forms and surrogates are refused like any other malformed sequence.
        if (isValid &&
            (character < smallest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)))
            isValid = false;
        out.push_back(isValid ? character : kReplacement);
        i += isValid ? length : 1;
    }
    return out;
}

/** The paragraphs between line breaks (LF, CR LF or CR); a break at the very end starts no further line. */
std::vector<std::u32string> paragraphsOf(const std::u32string& text) {
    std::vector<std::u32string> paragraphs;
    if (text.empty()) return paragraphs;
    std::u32string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c != U'\n' && c != U'\r') {
            current.push_back(c);
            continue;
        }
        if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
        paragraphs.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty() || (text.back() != U'\n' && text.back() != U'\r'))
        paragraphs.push_back(std::move(current));
    return paragraphs;
}

/** The extent of a run of glyphs from pen position 0: how far the pen went and how far ink reaches. */
struct Run {
    int pen = 0;
    int inkRight = 0;
    bool isStarted = false;

    void add(const GlyphImage& glyph) {
        if (!isStarted) pen = lineStart(glyph);
        isStarted = true;
        if (glyph.width > 0) inkRight = std::max(inkRight, pen + glyph.left + glyph.width);
        pen += glyph.advance;
    }
    /** Where the pen starts: a first glyph that reaches left of its pen (a "j") moves the line right, so
        that its ink is not cut off. */
    static int lineStart(const GlyphImage& first) { return first.width > 0 ? std::max(0, -first.left) : 0; }
    int width() const { return std::max(pen, inkRight); }
    int widthWith(const GlyphImage& glyph) const {
        Run longer = *this;
        longer.add(glyph);
        return longer.width();
    }
};

Run runOf(SizedFont& font, std::u32string_view characters) {
    Run run;
    for (const char32_t c : characters)
        run.add(font.glyph(c));
    return run;
}

void trimTrailingSpaces(std::u32string& line) {
    while (!line.empty() && line.back() == U' ')
        line.pop_back();
}

/** The longest beginning of the line that fits the limit with "..." after it, followed by "...". */
std::u32string withEndEllipsis(SizedFont& font, const std::u32string& line, int limit) {
    const int ellipsisWidth = runOf(font, kEllipsis).width();
    Run run;
    std::size_t fitting = 0;
    for (std::size_t k = 0; k <= line.size(); ++k) {
        if (std::max(run.inkRight, run.pen + ellipsisWidth) > limit) break;
        fitting = k;
        if (k < line.size()) run.add(font.glyph(line[k]));
    }
    std::u32string cut = line.substr(0, fitting);
    trimTrailingSpaces(cut);
    return cut.append(kEllipsis);
}

/** Lines of at most limit pixels, broken after the last space that fits; a word wider than a line is broken
    where it must, keeping at least one character per line. Spaces at a break are dropped. */
void wrap(SizedFont& font, const std::u32string& paragraph, int limit, std::vector<std::u32string>& lines) {
    std::size_t start = 0;
    const std::size_t end = paragraph.size();
    if (end == 0) {
        lines.emplace_back();
        return;
    }
    while (start < end) {
        Run run;
        std::size_t next = start;
        std::size_t lastSpace = end;
        while (next < end) {
            const char32_t c = paragraph[next];
            const GlyphImage& glyph = font.glyph(c);
            if (next > start && run.widthWith(glyph) > limit) break;
            if (c == U' ') lastSpace = next;
            run.add(glyph);
            ++next;
        }
        std::size_t lineEnd = next;
        std::size_t resume = next;
        // Inside a word: back to the last space, unless the word began the line and must be broken.
        if (next < end && paragraph[next] != U' ' && lastSpace != end && lastSpace > start) {
            lineEnd = lastSpace;
            resume = lastSpace + 1;
        }
        std::u32string line = paragraph.substr(start, lineEnd - start);
        trimTrailingSpaces(line);
        lines.push_back(std::move(line));
        while (resume < end && paragraph[resume] == U' ')
            ++resume;
        start = resume;
    }
}

} // namespace

struct LinuxText::Layout {
    SizedFont* font = nullptr;   // null: nothing to show
    std::vector<std::u32string> lines;
    int pixelWidth = 0;
    int pixelHeight = 0;
};

LinuxText::LinuxText(UserInterface& ui)
    : textBitmap(ui.createBitmap()), backing(ui.backing()), layout(std::make_unique<Layout>()) {
    backing.addListener(*this);
}

LinuxText::~LinuxText() {
    backing.removeListener(*this);
}

int LinuxText::fontPixelHeight(float size, float scale) {
    if (std::isnan(size) || std::isnan(scale)) return 0;
    const double points = std::trunc(std::clamp<double>(size, -1e6, 1e6));
    const double dotsPerInch = std::floor(double(scale) * kWindowsDpi + 0.75);
    // MulDiv: the product over the divisor, rounded half away from zero.
    const double pixels = std::floor(std::fabs(points * dotsPerInch) / kPointsPerInch + 0.5);
    if (!(pixels >= 0.0)) return 0;
    return static_cast<int>(std::min<double>(pixels, kMaximumFontHeight));
}

float LinuxText::baselineOffset() const {
    const float scale = backing.scaleFactor;
    return (scale > kLargeScale ? -2.0f : -1.0f) / scale;
}

float LinuxText::height() {
    measure();
    return static_cast<float>(layout->pixelHeight) / backing.scaleFactor;
}

float LinuxText::measuredWidth() {
    measure();
    return static_cast<float>(layout->pixelWidth) / backing.scaleFactor;
}

int LinuxText::fontHeight() {
    measure();
    return layout->font != nullptr ? layout->font->pixelHeight() : 0;
}

std::string LinuxText::fontFile() {
    measure();
    auto lock = FontFaces::instance().lock();
    return layout->font != nullptr ? layout->font->file() : std::string();
}

void LinuxText::settingsChanged() {
    layoutState = LayoutState::stale;
}

void LinuxText::backingScaleChanged() {
    textBitmap->setPixelSize(0, 0);
    layoutState = LayoutState::stale;
}

void LinuxText::measure() {
    if (layoutState != LayoutState::stale) return;
    auto lock = FontFaces::instance().lock();
    measureLocked();
}

void LinuxText::measureLocked() {
    Layout next;
    const float scale = backing.scaleFactor;
    const std::string& name = fontName.get();
    const std::string face = !name.empty() ? name : scale > kLargeScale ? kLargeScaleFace : kSmallScaleFace;
    next.font =
        FontFaces::instance().find(face, bold.get(), italic.get(), fontPixelHeight(size.get(), scale));
    const std::vector<std::u32string> paragraphs = paragraphsOf(decodeUtf8(text.get()));
    if (next.font != nullptr && !paragraphs.empty()) {
        SizedFont& font = *next.font;
        // A limit below one pixel limits nothing.
        const int limit = width.get() > 0.0f ? textBitmap->toPixel(width.get()) : 0;
        const LineStyle style = limit > 0 ? lineStyle.get() : LineStyle::SingleLine;
        for (const std::u32string& paragraph : paragraphs) {
            if (style == LineStyle::WordWrap)
                wrap(font, paragraph, limit, next.lines);
            else if (style == LineStyle::EndEllipsis && runOf(font, paragraph).width() > limit)
                next.lines.push_back(withEndEllipsis(font, paragraph, limit));
            else
                next.lines.push_back(paragraph);
        }
        int widest = 0;
        for (const std::u32string& line : next.lines)
            widest = std::max(widest, runOf(font, line).width());
        if (limit > 0) widest = std::min(widest, limit);
        const int lineHeight = font.ascent() + font.descent();
        const std::int64_t tall = std::int64_t{lineHeight} * static_cast<std::int64_t>(next.lines.size());
        // A text beyond what a bitmap may hold is cut to it.
        next.pixelWidth = std::min(widest, Bitmap::kMaximumSide);
        next.pixelHeight = static_cast<int>(std::min<std::int64_t>(tall, Bitmap::kMaximumSide));
        if (next.pixelWidth > 0 && std::int64_t{next.pixelWidth} * next.pixelHeight > Bitmap::kMaximumPixels)
            next.pixelHeight = static_cast<int>(Bitmap::kMaximumPixels / next.pixelWidth);
    }
    *layout = std::move(next);
    layoutState = LayoutState::measured;
}

Bitmap& LinuxText::bitmap() {
    if (layoutState == LayoutState::rendered) return *textBitmap;
    UpdatedObject::Hold hold(*textBitmap);
    {
        auto lock = FontFaces::instance().lock();
        if (layoutState == LayoutState::stale) measureLocked();
        renderLocked();
    }
    textBitmap->applyTextColor(color.get());
    layoutState = LayoutState::rendered;
    return *textBitmap;
}

void LinuxText::renderLocked() {
    Bitmap& target = *textBitmap;
    if (!target.setPixelSize(layout->pixelWidth, layout->pixelHeight)) target.setPixelSize(0, 0);
    const int w = target.width(), h = target.height();
    if (w == 0 || h == 0 || layout->font == nullptr) return;
    // Black on white in the bitmap's own byte order: grey k for coverage 255 - k. An opaque grey has k in each
    // colour byte whatever their order, so white tells every level.
    const std::uint32_t white = target.preparePixel(Color::grey(255));
    const std::uint32_t opaque = white & pixel::kAlphaMask, unit = (white & pixel::kColorMask) / 255;
    std::array<std::uint32_t, 256> grey;
    for (std::uint32_t k = 0; k < grey.size(); ++k)
        grey[k] = opaque | unit * k;
    std::fill_n(target.pixels(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h), grey[255]);
    SizedFont& font = *layout->font;
    const int lineHeight = font.ascent() + font.descent();
    // Where glyphs overlap, the darker rendering wins.
    const auto darken = [&](std::uint32_t& pixel, std::uint8_t coverage) {
        const std::uint32_t level = 255u - coverage;
        if (level < (pixel & 0xFFu)) pixel = grey[level];
    };
    for (std::size_t i = 0; i < layout->lines.size(); ++i) {
        const int baseline = static_cast<int>(i) * lineHeight + font.ascent();
        if (baseline - font.ascent() >= h) break;
        int pen = 0;
        bool isFirst = true;
        for (const char32_t c : layout->lines[i]) {
            if (pen >= w) break;
            const GlyphImage& glyph = font.glyph(c);
            if (isFirst) pen = Run::lineStart(glyph);
            isFirst = false;
            const int x0 = pen + glyph.left, y0 = baseline - glyph.top;
            for (int y = std::max(0, -y0); y < glyph.rows && y0 + y < h; ++y) {
                std::uint32_t* out = target.row(y0 + y);
                const std::uint8_t* in = glyph.coverage.data() + static_cast<std::ptrdiff_t>(y) * glyph.width;
                for (int x = std::max(0, -x0); x < glyph.width && x0 + x < w; ++x)
                    if (in[x] != 0) darken(out[x0 + x], in[x]);
            }
            pen += glyph.advance;
        }
        if (underline.get()) {
            const int right = std::min(pen, w);
            for (int y = baseline + font.underlineOffset();
                 y < baseline + font.underlineOffset() + font.underlineThickness(); ++y) {
                if (y < 0 || y >= h) continue;
                for (int x = 0; x < right; ++x)
                    target.row(y)[x] = grey[0];
            }
        }
    }
}

} // namespace gui
