/*
 * Checks how the help view cuts its text into lines and scrolls them. The first tests feed strings
 * to the line cutter with measuring functions simple enough that the breaks can be counted by
 * hand. The scrolling tests go through Scroller, which builds a view, prepares its lines and
 * passes on presses, repeats and releases; offset and thumb are then read back in pixels. Lines
 * are prepared before any scrolling, since the scroll range comes from their count.
 */
#include "products/duskhall/HelpView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using duskhall::HelpView;

// Every character 6 pixels wide, as a fixed font would draw it.
int sixPixels(const char* text) {
    return 6 * static_cast<int>(std::strlen(text));
}

// Text resources end in a zero byte, so the view gets one here too; the expected lines show that
// it does not count as text.
std::vector<unsigned char> resource(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    return bytes;
}

// Each line closes with a return, and a closing return adds no line, so the count asked for is the
// count the view ends up with.
std::string numberedLines(int count) {
    std::string text;
    for (int k = 0; k < count; ++k)
        text += "line " + std::to_string(k) + "\r";
    return text;
}

TEST(HelpView, cutsTheTextAtCarriageReturnsAndBackToTheLastSpaceBeforeTheWidth) {
    struct CutCase {
        const char* text;
        std::vector<std::string> lines;
        const char* catches;
    };
    // 60 pixels hold nine characters: the width is reached at the tenth.
    const CutCase kCuts[] = {
        {"one\rtwo", {"one", "two"}, "the return ends a line and is skipped"},
        {"one\r\rtwo\r", {"one", "", "two"}, "an empty line stays, a closing return adds none"},
        {"aaa bbbb cccc", {"aaa bbbb", "cccc"}, "cut back to the space, which is skipped"},
        {"aaaa bbbb cccc", {"aaaa", "bbbb cccc"}, "the last space taken, not the one that did not fit"},
        {"aaa\tbbbb\tcccc", {"aaa\tbbbb", "cccc"}, "a tab counts as a space"},
        {"aa bb\tccccccc", {"aa bb", "ccccccc"}, "the last space below '!' wins"},
        {"abcdefghijklm", {"abcdefghi", "jklm"}, "a word longer than the line goes on in the next"},
        {"", {}, "no text, no lines"},
    };
    for (const CutCase& c : kCuts) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(HelpView::prepareLines(c.text, 60, sixPixels), c.lines);
    }
}

TEST(HelpView, keepsAtMost512LinesOfAtMost79Characters) {
    // 336 is the width a 352 pixel view leaves for text, 352 - 16.
    EXPECT_EQ(HelpView::prepareLines(numberedLines(600), 336, sixPixels).size(), 512u);
    const auto bytes = resource(numberedLines(600));
    HelpView view(352, 290, bytes);
    view.prepare(sixPixels);
    ASSERT_EQ(view.getLines().size(), 512u);
    // The first 512 lines are kept and the later ones dropped, so the last is number 511.
    EXPECT_EQ(view.getLines().back(), "line 511");
    const std::string longWord(200, 'x');
    // A measure of zero never reaches the width, which leaves the character limit as the one
    // reason to cut: 79 + 79 + 42 = 200.
    const auto lines = HelpView::prepareLines(longWord, 10000, [](const char*) { return 0; });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 79u);
    EXPECT_EQ(lines[2].size(), 200u - 2 * 79u);
}

TEST(HelpView, preparesOnceAtTheViewsWidthLessSixteenAndTellsAMissingFile) {
    const auto bytes = resource(std::string(60, 'x'));
    // 76 - 16 leaves 60 pixels, nine characters a line: 60 characters make six full lines and a
    // seventh of six.
    HelpView view(76, 290, bytes);
    EXPECT_TRUE(view.hasText());
    view.prepare(sixPixels);
    ASSERT_EQ(view.getLines().size(), 7u) << "60 pixels hold nine characters";
    EXPECT_EQ(view.getLines()[0], std::string(9, 'x'));
    // If this second call cut the text again, the zero measure would give a single line of 60
    // characters.
    view.prepare([](const char*) { return 0; });
    EXPECT_EQ(view.getLines().size(), 7u) << "prepared once";

    HelpView missing(352, 290, {});
    EXPECT_FALSE(missing.hasText());
    missing.prepare(sixPixels);
    EXPECT_TRUE(missing.getLines().empty());
}

// A 352 x 290 view: the arrows at x 333..349, up at y 20..48, down at y 251..279; the track between, T = 194.
struct Scroller {
    explicit Scroller(int lineCount, int height = 290)
        : bytes(resource(numberedLines(lineCount))), view(352, height, bytes) {
        view.prepare(sixPixels);
    }
    // A gesture is a press, then repeats or movements while the button is held, then a release;
    // the tests keep that order.
    void press(int x, int y) { view.mouseDown({x, y}); }
    void release() { view.mouseUp(); }
    void repeat(int times) {
        for (int k = 0; k < times; ++k)
            view.repeat();
    }
    // Must stay declared before view: members are built in order of declaration, and the view is
    // constructed from these bytes.
    std::vector<unsigned char> bytes;
    HelpView view;
};
constexpr int kBarX = 340;
constexpr int kUpY = 30;
constexpr int kDownY = 260;

TEST(HelpView, stepsALineAtAPressAndRunsOnFromTheNinthRepeat) {
    Scroller s(40); // max = 12 * 40 - 144 = 336
    EXPECT_EQ(s.view.zoneAt({kBarX, kDownY}), HelpView::Zone::downArrow);
    s.press(kBarX, kDownY);
    EXPECT_EQ(s.view.getOffset(), 12);
    s.repeat(8);
    EXPECT_EQ(s.view.getOffset(), 12) << "eight repeats wait";
    s.repeat(1);
    EXPECT_EQ(s.view.getOffset(), 14) << "the ninth runs on by two pixels";
    // Far more than needed: at two pixels each, 161 repeats cover the way from 14 to 336.
    s.repeat(1000);
    EXPECT_EQ(s.view.getOffset(), 336) << "and stops at the last page";
    // At the end all 28 hidden lines are scrolled past, 336 / 12 = 28, so the thumb stands at the
    // full track length, 194.
    EXPECT_EQ(s.view.getThumb(), 336 / 12 * 194 / 28);
    s.release();
    s.press(kBarX, kUpY);
    EXPECT_EQ(s.view.getOffset(), 324);
    s.repeat(1000);
    EXPECT_EQ(s.view.getOffset(), 0);
    EXPECT_EQ(s.view.getThumb(), 0);
    s.release();
    s.press(kBarX, kUpY);
    EXPECT_EQ(s.view.getOffset(), 0) << "never above the first line";
}

TEST(HelpView, pagesByTwelveLinesOnTheTrackAndFollowsTheThumb) {
    Scroller s(100); // max = 1056, T = 194
    s.press(kBarX, 200);
    EXPECT_EQ(s.view.getOffset(), 144) << "below the thumb: a page down";
    const int thumb = s.view.getThumb();
    // 144 pixels are 12 of the 88 lines that can scroll: 12 * 194 / 88 = 26 in whole pixels.
    EXPECT_EQ(thumb, 12 * 194 / 88);
    s.repeat(8);
    EXPECT_EQ(s.view.getOffset(), 144);
    s.release();
    // The track starts at y 49, so with the thumb at 26 this is y 74, the last pixel above it.
    s.press(kBarX, 49 + thumb - 1);
    EXPECT_EQ(s.view.getOffset(), 0) << "above it: a page up";
    s.release();

    // The thumb at 0 dragged to the bottom of the track and beyond.
    EXPECT_EQ(s.view.zoneAt({kBarX, 52}), HelpView::Zone::thumb);
    s.press(kBarX, 52);
    s.view.mouseMoved({kBarX, 52 + 97});
    EXPECT_EQ(s.view.getThumb(), 97);
    // Half the track gives half the range: 88 * 97 * 12 / 194 = 528 of 1056.
    EXPECT_EQ(s.view.getOffset(), 88 * 97 * 12 / 194);
    s.view.mouseMoved({kBarX, 52 + 400});
    EXPECT_EQ(s.view.getThumb(), 194);
    EXPECT_EQ(s.view.getOffset(), 1056);
    // One pixel back from far below the track moves the thumb at once; going by the pointer's
    // place it would still be held at 194.
    s.view.mouseMoved({kBarX, 52 + 400 - 1});
    EXPECT_EQ(s.view.getThumb(), 193) << "the thumb follows the movement, not the place";
}

TEST(HelpView, scrollsOnlyWithMoreThanTwelveLinesAndATrackOfPositiveLength) {
    struct StillCase {
        int lines;
        int height;
        const char* catches;
    };
    // The track is 96 pixels shorter than the view, 290 - 96 = 194, so a height of 96 leaves
    // nothing and 60 leaves -36.
    constexpr StillCase kStill[] = {
        {12, 290, "twelve lines fit: the thumb would divide by zero lines"},
        {5, 290, "fewer lines"},
        {100, 96, "a track of no length: the thumb would divide by zero pixels"},
        {100, 60, "a track of negative length"},
    };
    for (const StillCase& c : kStill) {
        SCOPED_TRACE(c.catches);
        Scroller s(c.lines, c.height);
        EXPECT_FALSE(s.view.canScroll());
        // Presses all the way down the bar in steps of three pixels, each with a drag and more
        // than the eight waiting repeats, so that no zone can start a scroll.
        for (int y = 0; y < c.height; y += 3) {
            s.press(kBarX, y);
            s.view.mouseMoved({kBarX, y + 50});
            s.repeat(12);
            s.release();
        }
        EXPECT_EQ(s.view.getOffset(), 0);
        EXPECT_EQ(s.view.getThumb(), 0);
    }
}

} // namespace
