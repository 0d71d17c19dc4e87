/*
 * Checks the pictures and the guide text that the editor is built on, decoding each picture and
 * breaking the guide into lines as the help view does. The table of sizes stands for the layout: a
 * picture replaced by one of another size fails here.
 */
#include "products/duskhall/DuskhallResources.h"

#include "products/duskhall/HelpView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace {

// The text in what is used only to name the picture when a check fails. For a film strip, height
// is the frame's height times the frames: 33 · 65 = 2145 for the member knob.
struct Size {
    long id;
    int width;
    int height;
    const char* what;
};
// What the editor's layout takes from each picture: film strips are frames stacked downwards.
constexpr Size kPictureSizes[] = {
    {6, 18, 26, "previous program, two frames"},
    {118, 512, 408, "the background: the editor's size"},
    {119, 33, 33 * 65, "member knob, 65 frames of 33 x 33"},
    {120, 22, 40, "plus, two frames"},
    {121, 22, 40, "minus, two frames"},
    {125, 34, 36, "solo, two frames"},
    {126, 27, 27 * 65, "small knob, 65 frames of 27 x 27"},
    {127, 56, 36, "randomise, two frames"},
    {128, 56, 32, "all or one, two frames"},
    {129, 352, 290, "the crowd panel"},
    {130, 23, 19 * 4, "dot, four frames of 23 x 19"},
    {131, 36, 36, "marker"},
    {132, 18, 26, "next program, two frames"},
    {134, 64, 11, "caption across"},
    {135, 11, 64, "caption upwards"},
    {136, 11, 64, "caption upwards"},
    {137, 64, 11, "caption across"},
    {138, 23, 19 * 4, "spare dots"},
    {140, 36, 36, "spare marker"},
    {141, 40, 28, "help, two frames"},
    {144, 17, 29, "down arrow: its zone"},
    {145, 17, 29, "up arrow: its zone"},
    {146, 12, 12, "clip lamp"},
};

TEST(DuskhallResources, holdsEveryPictureAtTheSizeTheLayoutTakesWithItsAlpha) {
    const auto resources = duskhall::bitmapResources();
    // Equal counts, together with each id being found below, mean that no picture is missing and
    // none is left over.
    ASSERT_EQ(resources.size(), std::size(kPictureSizes));
    for (const Size& s : kPictureSizes) {
        SCOPED_TRACE(s.what);
        const auto found = std::find_if(resources.begin(), resources.end(),
                                        [&](const BitmapResource& r) { return r.id == s.id; });
        ASSERT_NE(found, resources.end()) << s.id;
        const auto decoded = CBitmap::readPng(found->data, found->size);
        ASSERT_TRUE(decoded) << s.id;
        EXPECT_EQ(decoded->width, s.width) << s.id;
        EXPECT_EQ(decoded->height, s.height) << s.id;
        EXPECT_TRUE(decoded->hasAlpha) << s.id;
    }
}

TEST(DuskhallResources, holdsTheGuideWithItsClosingZeroInLinesThatFitTheHelpView) {
    const auto guide = duskhall::guideText();
    ASSERT_GT(guide.size(), 1000u);
    EXPECT_EQ(guide.back(), 0) << "the closing byte the help view leaves out";
    // One byte shorter than the guide, so that the closing zero is not taken for a zero inside the
    // text.
    const std::string_view text(reinterpret_cast<const char*>(guide.data()), guide.size() - 1);
    EXPECT_EQ(text.find('\0'), std::string_view::npos);
    EXPECT_EQ(text.find('\n'), std::string_view::npos) << "lines end with carriage returns alone";
    // A made-up width of 6 pixels a character needs no font or display; 336 pixels then hold 56
    // characters a line.
    const auto lines = duskhall::HelpView::prepareLines(text, 336, [](const char* t) {
        return 6 * static_cast<int>(std::char_traits<char>::length(t));
    });
    EXPECT_GT(lines.size(), 12u) << "more than a page: the bar scrolls";
    EXPECT_LT(lines.size(), 512u);
}

} // namespace
