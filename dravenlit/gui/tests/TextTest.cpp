/*
 * Checks how texts report changes, when they render again, how a grey rendering becomes coloured
 * pixels, and how a canvas places the result. Setter and assign tests watch the text's event
 * through a counter, while the fake text's fixed metrics and render count show when a rendering
 * goes stale. The colour tests write known bytes into small bitmaps, call applyTextColor and
 * compare the stored pixels. The canvas tests close the path: drawText asks the text for its
 * bitmap, which renders it if stale, and draws that at the baseline offset.
 */
#include "dravenlit/gui/Text.h"

#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/PixelFormat.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/BitmapDrawRecorder.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gui {
namespace {

using test::Pixels;
using testing::FakeInterface;
using testing::FakeText;

/** Counts the changes a text reports through its event. */
struct TextChangeCounter {
    // The event calls back into this very object, so the counter must stay where it is and live
    // through any later change of the text. The tests declare it after the text for that reason.
    explicit TextChangeCounter(Text& text) {
        text.changedEvent.add(NotifyEvent::bind(*this, &TextChangeCounter::seen));
    }
    void seen(void* sender) {
        ++count;
        lastSender = sender;
    }
    int count = 0;
    void* lastSender = nullptr;
};

/** A text whose rendering is a fixed bitmap, for what the canvas does with texts. */
class TextWithOffset : public Text {
public:
    TextWithOffset(DeviceBacking& backing, float offset) : rendered(backing), baseline(offset) {
        rendered.setPixelSize(6, 4);
        rendered.clear();
    }
    // Hands out the same object at each call, so a test can compare the drawn source by address
    // with rendered.
    Bitmap& bitmap() override { return rendered; }
    float height() override { return rendered.pointBounds().bottom; }
    float baselineOffset() const override { return baseline; }
    float measuredWidth() override { return rendered.pointBounds().right; }

    MemoryBitmap rendered;
    float baseline;
};

/** The stored bytes of a pixel in memory order. */
std::array<std::uint32_t, 4> storedBytes(std::uint32_t pixel) {
    // Lowest byte first: 0xFF000080 gives {0x80, 0, 0, 0xFF}. For a text pixel that reads blue,
    // green, red and the inverted alpha.
    return {pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF, pixel >> 24};
}

/** A one-row rendering whose first bytes run through all 256 values. */
std::unique_ptr<MemoryBitmap> allRenderingValues(DeviceBacking& backing) {
    auto b = std::make_unique<MemoryBitmap>(backing);
    b->setPixelSize(256, 1);
    // Pixel k holds grey k, so the index in the row is also the rendering value, and neighbours
    // differ by one step of brightness.
    for (int k = 0; k < 256; ++k)
        b->row(0)[k] = b->preparePixel(Color::grey(static_cast<std::uint8_t>(k)));
    return b;
}

} // namespace

TEST(Text, startsAsAnEightPointBlackSingleLineWithoutLimit) {
    FakeInterface ui;
    FakeText text(ui);
    EXPECT_EQ(text.size.get(), 8.0f);
    EXPECT_EQ(text.color.get(), (Color{0, 0, 0, 255}));
    EXPECT_EQ(text.fontName.get(), "");
    EXPECT_EQ(text.text.get(), "");
    EXPECT_EQ(text.width.get(), 0.0f);
    EXPECT_EQ(text.lineStyle.get(), Text::LineStyle::SingleLine);
    EXPECT_FALSE(text.bold.get() || text.italic.get() || text.underline.get());
}

// The "same" setters repeat the defaults that startsAsAnEightPointBlackSingleLineWithoutLimit
// checks. If a default changes, its row here must change too, or the setter makes a real change
// and the count of 0 fails.
TEST(Text, reportsEachRealChangeOnceAndNoneForTheSameValue) {
    struct Setter {
        const char* name;
        std::function<void(Text&)> change;
        std::function<void(Text&)> same;
    };
    const Setter setters[] = {
        {"bold", [](Text& t) { t.bold.set(true); }, [](Text& t) { t.bold.set(false); }},
        {"color",
         [](Text& t) {
             // Differs from the default black in alpha alone, so a comparison that looked at red,
             // green and blue would miss the change.
             t.color.set({0, 0, 0, 254});
         },
         [](Text& t) {
             t.color.set({0, 0, 0, 255});
         }},
        {"fontName", [](Text& t) { t.fontName.set("Tahoma"); }, [](Text& t) { t.fontName.set(""); }},
        {"italic", [](Text& t) { t.italic.set(true); }, [](Text& t) { t.italic.set(false); }},
        {"lineStyle", [](Text& t) { t.lineStyle.set(Text::LineStyle::WordWrap); },
         [](Text& t) { t.lineStyle.set(Text::LineStyle::SingleLine); }},
        {"width", [](Text& t) { t.width.set(100.0f); }, [](Text& t) { t.width.set(0.0f); }},
        {"size", [](Text& t) { t.size.set(9.0f); }, [](Text& t) { t.size.set(8.0f); }},
        {"text", [](Text& t) { t.text.set("a"); }, [](Text& t) { t.text.set(""); }},
        {"underline", [](Text& t) { t.underline.set(true); }, [](Text& t) { t.underline.set(false); }},
    };
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.name);
        // A fresh interface and text for each row, so that the setting under test still has its
        // default and no earlier row has changed it.
        FakeInterface ui;
        FakeText text(ui);
        TextChangeCounter counter(text);
        // The unchanged value goes first: after the real change, the default would no longer be
        // the current value and would count as a change itself.
        s.same(text);
        EXPECT_EQ(counter.count, 0) << "the current value is no change";
        s.change(text);
        EXPECT_EQ(counter.count, 1);
        EXPECT_EQ(counter.lastSender, &text);
    }
}

TEST(Text, assignReportsAtMostOneChangeAndTakesEverySetting) {
    FakeInterface ui;
    FakeText target(ui), same(ui), other(ui);
    TextChangeCounter counter(target);
    target.assign(same);
    EXPECT_EQ(counter.count, 0) << "an identical text changes nothing";

    other.bold.set(true);
    other.size.set(12.0f);
    other.text.set("Gain");
    target.assign(other);
    EXPECT_EQ(counter.count, 1) << "three settings, one report";

    other.color.set({10, 20, 30, 40});
    other.fontName.set("DejaVu Serif");
    other.italic.set(true);
    other.lineStyle.set(Text::LineStyle::EndEllipsis);
    other.width.set(55.5f);
    other.underline.set(true);
    // Bold, size and text are already equal from the previous assign, so this one mixes equal and
    // new settings. It must still give one report, and the checks below confirm that the equal
    // ones are kept.
    target.assign(other);
    EXPECT_EQ(counter.count, 2);
    EXPECT_TRUE(target.bold.get() && target.italic.get() && target.underline.get());
    EXPECT_EQ(target.color.get(), (Color{10, 20, 30, 40}));
    EXPECT_EQ(target.fontName.get(), "DejaVu Serif");
    EXPECT_EQ(target.lineStyle.get(), Text::LineStyle::EndEllipsis);
    EXPECT_EQ(target.width.get(), 55.5f);
    EXPECT_EQ(target.size.get(), 12.0f);
    EXPECT_EQ(target.text.get(), "Gain");
}

TEST(Text, changesInsideAnUpdateHoldReportOnceAtItsEndButGoStaleAtOnce) {
    FakeInterface ui;
    auto created = ui.createText();
    // The cast to a reference throws if the interface's factory hands out another kind of text, so
    // the test fails here and not at a later read.
    auto& text = dynamic_cast<FakeText&>(*created);
    text.text.set("ab");
    // Renders "ab" now, so that a cached bitmap exists. Without it the check inside the hold would
    // see a first rendering and could not tell whether the change made the old one stale.
    text.bitmap();
    TextChangeCounter counter(text);
    {
        // The hold's scope matters: its destructor sends the one report for both settings, so the
        // count is 0 inside the braces and 1 after them.
        UpdatedObject::Hold hold(text);
        text.text.set("abcd");
        text.size.set(16.0f);
        EXPECT_EQ(counter.count, 0);
        // The rendering follows the settings even before the report.
        EXPECT_EQ(text.bitmap().width(), 32);
    }
    EXPECT_EQ(counter.count, 1);
}

TEST(FakeText, hasFixedMetricsAndRendersOnlyAfterAChange) {
    FakeInterface ui;
    FakeText text(ui);
    text.text.set("abc de");   // six characters of 4 points at 8 points
    EXPECT_EQ(text.measuredWidth(), 24.0f);
    EXPECT_EQ(text.height(), 10.0f);
    text.width.set(10.0f);
    EXPECT_EQ(text.measuredWidth(), 10.0f) << "a single line is cut at the limit";
    text.lineStyle.set(Text::LineStyle::WordWrap);
    // A limit of 10 points holds two characters of 4 points, so a line measures 8. Six characters
    // then take three lines of 10 points, which gives the height of 30 below.
    EXPECT_EQ(text.measuredWidth(), 8.0f) << "two whole characters per line";
    EXPECT_EQ(text.height(), 30.0f);
    text.bitmap();
    text.bitmap();
    // One rendering for two requests. The measurements and setting changes before them did not
    // render either, since metrics come without a bitmap.
    EXPECT_EQ(text.renders, 1);
    // Colour leaves the metrics alone but is part of the rendered pixels, so it makes the bitmap
    // stale like the other settings.
    text.color.set({255, 0, 0, 255});
    text.bitmap();
    EXPECT_EQ(text.renders, 2);
    ui.backing().setScaleFactor(2.0f);
    EXPECT_EQ(text.bitmap().width(), 16) << "a new scale renders again";
    EXPECT_EQ(text.renders, 3);
}

// One pixel before and after applyTextColor. The stored alpha is inverted: 0 is opaque and 255
// lets everything behind show through, while the colour bytes are premultiplied.
struct TextColorCase {
    Color color;
    int rendering;                         // the rendering's first byte
    std::array<std::uint32_t, 4> stored;   // blue, green, red, A'
    const char* catches;
};
// A dark rendering byte means much ink and 255 means none. For the translucent colour at full ink,
// blue is 90 x 128 / 255 = 45, green 200 x 128 / 255 = 100 and red 40 x 128 / 255 = 20, each
// rounded, and the inverted alpha is 255 - 128 = 127.
const TextColorCase kTextColors[] = {
    {{255, 0, 0, 255},
     128,
     {0, 0, 149, 106},
     "red picks row 5: coverage 149, alpha byte (0 - 149 - 1) mod 256"},
    {{255, 255, 255, 255},
     128,
     {186, 186, 186, 69},
     "white picks row 15: coverage round(255 x (127/255)^0.45)"},
    {{0, 0, 0, 255}, 128, {0, 0, 0, 128}, "black picks row 0, the straight line: coverage 127"},
    {{0, 0, 0, 255}, 0, {0, 0, 0, 0}, "full ink of an opaque colour is the opaque colour"},
    {{40, 200, 90, 128}, 0, {45, 100, 20, 127}, "a translucent colour stays premultiplied"},
    {{255, 255, 255, 255}, 255, {0, 0, 0, 255}, "the white background vanishes for white"},
    {{255, 0, 0, 255}, 255, {0, 0, 0, 255}, "and for any other colour"},
    {{40, 200, 90, 128}, 255, {0, 0, 0, 255}, "also for a translucent one"},
};

TEST(Bitmap, applyTextColorTurnsARenderingIntoTheColourWithItsCoverageAsAlpha) {
    Pixels p;
    for (const TextColorCase& c : kTextColors) {
        SCOPED_TRACE(c.catches);
        auto b = p.bitmap(1, 1);
        b->row(0)[0] = b->preparePixel(Color::grey(static_cast<std::uint8_t>(c.rendering)));
        b->applyTextColor(c.color);
        EXPECT_EQ(storedBytes(b->row(0)[0]), c.stored);
        // The call also switches the bitmap to transparent, without which the alpha it has just
        // stored would have no meaning for drawing.
        EXPECT_TRUE(b->transparent.get());
    }
}

TEST(Bitmap, applyTextColorReadsOnlyTheFirstStoredByteAndReportsOneChange) {
    Pixels p;
    auto b = p.bitmap(2, 1);
    // The first byte alone decides: the other bytes of the rendering do not matter.
    b->row(0)[0] = 0x00FFFF80u;
    // Both pixels have 0x80 = 128 as their lowest byte and differ in the other three. Equal
    // results, the same as red's first row in kTextColors, show that those three were ignored.
    b->row(0)[1] = 0xFF000080u;
    int changes = 0;
    struct Counter {
        int& n;
        void seen(void*) { ++n; }
    } counter{changes};
    b->changedEvent.add(NotifyEvent::bind(counter, &Counter::seen));
    b->applyTextColor({255, 0, 0, 255});
    EXPECT_EQ(b->row(0)[0], b->row(0)[1]);
    EXPECT_EQ(storedBytes(b->row(0)[0]), (std::array<std::uint32_t, 4>{0, 0, 149, 106}));
    EXPECT_EQ(changes, 1) << "the transparency and the pixels, one report";
}

TEST(Bitmap, applyTextColorCoverageFallsAsTheRenderingBrightens) {
    Pixels p;
    // Three colours that pick different gamma rows: 0 for black, 5 for red and 15 for white.
    for (const Color c : {Color{0, 0, 0, 255}, Color{255, 0, 0, 255}, Color{255, 255, 255, 255}}) {
        auto b = allRenderingValues(p.backing);
        b->applyTextColor(c);
        // Starts at 1 because each value is compared with its darker neighbour. 255 minus the
        // stored byte is the coverage, which may stay level between two steps but must not rise.
        for (int k = 1; k < 256; ++k)
            ASSERT_LE(255 - pixel::storedAlpha(b->row(0)[k]), 255 - pixel::storedAlpha(b->row(0)[k - 1]))
                << k;
    }
}

// The gamma rows are built on first use. A fresh process (the threadsafe death-test style runs the test in
// one) lets several threads arrive at that first use together: each must see the whole rows, and a
// ThreadSanitizer build reports any unguarded build.
TEST(Bitmap, applyTextColorBuildsItsGammaRowsOnceForThreadsArrivingTogether) {
    // Set before EXPECT_EXIT, which reads the style when it starts its child process. A child that
    // merely forked could inherit rows already built by earlier tests, and the threads would not
    // meet at the first use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 if all eight bitmaps equal the reference, 1 if
    // one differs. The reference is made after the joins, so it cannot build the rows ahead of the
    // threads.
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            DeviceBacking backing;
            std::vector<std::unique_ptr<MemoryBitmap>> bitmaps;
            for (int i = 0; i < kThreads; ++i)
                bitmaps.push_back(allRenderingValues(backing));
            std::atomic<int> waiting{kThreads};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&, i] {
                    // A spinning barrier: each thread counts itself in, then waits until the count
                    // reaches 0, so all eight go on to applyTextColor at nearly the same moment.
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0) {
                    }
                    bitmaps[static_cast<std::size_t>(i)]->applyTextColor({255, 255, 255, 255});
                });
            for (std::thread& t : threads)
                t.join();
            auto reference = allRenderingValues(backing);
            reference->applyTextColor({255, 255, 255, 255});
            bool same = true;
            for (const auto& b : bitmaps)
                same = same && std::equal(b->row(0), b->row(0) + 256, reference->row(0));
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Canvas, drawTextPlacesTheRenderedBitmapAtTheBaselineOffset) {
    struct Case {
        float scale;
        BasicPoint<float> at;
        float offset;
        int opacity, alpha, passed;
    };
    // Opacity and alpha multiply on the scale of 255: 255 with 200 passes 200, and 128 with 255
    // passes 128. The scales and fractional offsets show that the target is worked out in points
    // and not rounded to pixels.
    const Case cases[] = {{1.0f, {10, 20}, -1.0f, 255, 255, 255},
                          {2.0f, {3.5f, 7}, -1.0f, 255, 200, 200},
                          {1.0f, {0, 0}, 0.0f, 128, 255, 128},
                          {1.5f, {5, 5}, 2.5f, 255, 255, 255}};
    for (const Case& c : cases) {
        Pixels p(c.scale);
        TextWithOffset text(p.backing, c.offset);
        testing::BitmapDrawRecorder owner;
        owner.scale = c.scale;
        Canvas canvas(owner);
        // Wide enough to hold each case's target whole, including a top edge above the point asked
        // for, so clipping cannot alter the recorded rectangle.
        canvas.clip.set({-100, -100, 100, 100});
        canvas.opacity.set(c.opacity);
        canvas.drawText(text, c.at, c.alpha);
        ASSERT_EQ(owner.draws.size(), 1u);
        const testing::BitmapDrawRecorder::Draw& placed = owner.draws[0];
        EXPECT_EQ(placed.source, &text.rendered);
        const BasicRect<float>& size = text.rendered.pointBounds();
        EXPECT_FLOAT_EQ(placed.to.left, c.at.x);
        EXPECT_FLOAT_EQ(placed.to.top, c.at.y + c.offset);
        EXPECT_FLOAT_EQ(placed.to.right, c.at.x + size.right);
        EXPECT_FLOAT_EQ(placed.to.bottom, c.at.y + c.offset + size.bottom);
        EXPECT_EQ(placed.from, (BasicPoint<float>{0, 0}));
        EXPECT_EQ(placed.alpha, c.passed);
    }
}

TEST(Canvas, drawTextRendersAStaleTextAndComposesItsColour) {
    FakeInterface ui;
    auto page = ui.createBitmap();
    page->setPixelSize(20, 12);
    // Opaque white under the text, so that both the blended ink and an untouched pixel have known
    // colours.
    std::fill_n(page->pixels(), 20 * 12, page->preparePixel(Color::grey(255)));
    FakeText text(ui);
    text.text.set("x");
    text.color.set({0, 0, 255, 255});
    // No bitmap() call comes before this, so the one rendering counted below was asked for by the
    // canvas. The character is 4 points wide from x = 2, so it covers x 2 to 6: pixel (4, 5) is
    // inside and (15, 5) well outside.
    page->getCanvas().drawText(text, {2, 1}, 255);
    EXPECT_EQ(text.renders, 1);
    // The middle of the character's box is full ink; outside it the page is untouched.
    EXPECT_EQ(page->getPixel(4, 5), (Color{0, 0, 255, 255}));
    EXPECT_EQ(page->getPixel(15, 5), (Color{255, 255, 255, 255}));
}

} // namespace gui
