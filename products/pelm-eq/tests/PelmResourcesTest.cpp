/*
 * Decodes the pictures built into the program and compares them with what the editor's layout
 * expects. Each is looked up by its id, read as a PNG and measured; the slider handle is also
 * checked pixel by pixel at its edge and centre.
 */
#include "products/pelm-eq/PelmResources.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The last field only names the picture in a failure message.
struct Size {
    long id;
    int width;
    int height;
    const char* what;
};
// What the editor's layout takes from each picture: button frames stand side by side.
constexpr Size kPictureSizes[] = {
    {128, 588, 211, "the background: the editor's size"},
    {129, 116, 22, "bypass, two 58-pixel frames"},
    {130, 116, 22, "phase, two frames"},
    {131, 228, 5, "lit meter bar"},
    {132, 228, 5, "unlit meter bar"},
    {133, 14, 5, "clip light, two 7-pixel frames"},
    {134, 11, 24, "slider handle"},
};

TEST(PelmResources, holdsEveryPictureAtTheSizeTheLayoutTakes) {
    const auto resources = pelm::bitmapResources();
    // With equal counts and every listed id found below, a picture added without an entry in the
    // table fails here.
    ASSERT_EQ(resources.size(), std::size(kPictureSizes));
    for (const Size& s : kPictureSizes) {
        SCOPED_TRACE(s.what);
        const auto found = std::find_if(resources.begin(), resources.end(),
                                        [&](const BitmapResource& r) { return r.id == s.id; });
        // Stops the test before the iterator is used, as end() must not be dereferenced.
        ASSERT_NE(found, resources.end()) << s.id;
        const auto decoded = CBitmap::readPng(found->data, found->size);
        ASSERT_TRUE(decoded) << s.id;
        EXPECT_EQ(decoded->width, s.width) << s.id;
        EXPECT_EQ(decoded->height, s.height) << s.id;
    }
}

TEST(PelmResources, drawsTheSliderHandleGreyWithPartlyTransparentEdges) {
    const auto resources = pelm::bitmapResources();
    const auto handle = std::find_if(resources.begin(), resources.end(),
                                     [](const BitmapResource& r) { return r.id == 134; });
    ASSERT_NE(handle, resources.end());
    const auto decoded = CBitmap::readPng(handle->data, handle->size);
    ASSERT_TRUE(decoded && decoded->hasAlpha);
    // Pixels are stored row by row, 11 to a row, with alpha in the top eight bits.
    const auto alpha = [&](int x, int y) { return decoded->pixels[static_cast<std::size_t>(y * 11 + x)] >> 24; };
    EXPECT_LT(alpha(0, 5), 255u) << "the panel shows through its edge";
    EXPECT_GT(alpha(0, 5), 0u);
    // Row 11, column 5: the middle column of 11, and about half way down the 24 rows.
    EXPECT_EQ(decoded->pixels[11 * 11 + 5], 0xFFFFFFFFu) << "the opaque white line at its centre";
}

} // namespace
