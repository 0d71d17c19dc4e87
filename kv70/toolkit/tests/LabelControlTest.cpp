// The label's font size and its text from a text resource: the label fits itself to both and draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SwSelPictures.h"
#include "ToolkitFixture.h"
#include "ToolkitForm.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"

namespace label_control_test {

using namespace toolkit_test;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

// The label's background colour, which doubles as the reference for inkedRows: a pixel counts as
// ink when its lower 24 bits differ from these, whatever its top byte holds.
constexpr std::uint32_t kPaper = 0xFFFFFFFF;
// Differs from the paper, so a pixel read just outside a label's rectangle tells whether the label
// ends there or still covers the form.
constexpr std::uint32_t kFormColour = 0xFF304050;
constexpr std::uint16_t kGreeting = 700;
constexpr std::uint16_t kOversized = 701;

// Copies the bytes without a terminating zero, so a resource made from them is exactly as long as
// its text.
Bytes utf8Bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

/** The rows of the picture inside the area that hold a pixel other than the paper. */
std::int32_t inkedRows(const Zh::Rwo::Picture& picture, const Rect& area) {
    // Counts rows, not pixels, so the result lies between 0 and the area's height. An area without
    // rows or columns gives 0.
    std::int32_t rows = 0;
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        bool inked = false;
        // The row is left at its first inked pixel. The right edge is exclusive here, as the
        // bottom edge is in the outer loop.
        for (std::int32_t x = area.left; x < area.right && !inked; ++x)
            inked = (picture.pixelAt(x, y) & 0xFFFFFF) != (kPaper & 0xFFFFFF);
        rows += inked ? 1 : 0;
    }
    return rows;
}

// A form of 320 x 120 for one label. Each drawing test places a label with makeLabel, changes it,
// reads the rectangle it fitted itself to, then draws the whole form with drawForm and checks
// pixels inside and just outside that rectangle.
class LabelText : public ToolkitForm {
protected:
    void shapeForm() override {
        form.setSize({320, 120});
        form.getBackground().setType(Vesk::DETAIL::PanelItem::kColour);
        form.getBackground().setColour(kFormColour);
    }
    /** A label in the TrueType font on the paper's colour, added to the form when asked. */
    Vesk::LabelControl* makeLabel(Zh::Zbl::Point at, bool added = true) {
        auto* label = new Vesk::LabelControl;
        // Only the top left corner matters. The rectangle starts one pixel wide and high, so {10,
        // 10} gives {10, 10, 11, 11} and a greater size seen later comes from the label fitting
        // itself to its text.
        label->setRect({at.x, at.y, at.x + 1, at.y + 1});
        label->getItem().setFontId(kTrueTypeFont, nullptr, 0);
        label->setBackgroundColour(kPaper);
        label->setText(u"Hall");
        // When added is false the label is returned outside the form, and the caller has to add it
        // before it can be drawn with the form.
        if (added) form.addControl(label);
        return label;
    }
    // The picture is an out parameter because the ASSERT macros need a function that returns void.
    // A failed assertion ends this helper alone, not the test that called it.
    void drawForm(Zh::Rwo::Picture& canvas) {
        canvas.resize(320, 120, true);
        // Green is neither the paper's nor the form's colour, so a place that the form leaves
        // undrawn matches neither in the checks.
        canvas.clear(0xFF00FF00);
        ASSERT_TRUE(form.draw(canvas, Zh::Zbl::Region(Rect{0, 0, 320, 120})));
    }
};

TEST_F(LabelText, aFontSizeEnlargesTheTextAndTheLabelAndASizeOutOfRangeIsRefused) {
    Vesk::LabelControl* label = makeLabel({10, 10});
    // The pointer is kept across the size changes, and later checks read the new size through it,
    // so the test counts on setFontSize changing this font object in place.
    Vesk::Font* font = label->getItem().font.object;
    ASSERT_NE(font, nullptr);
    // Remembered before the first change, so the last step can go back to it.
    const std::int32_t ownSize = font->getPixelSize();
    const Rect small = label->getRect();
    Zh::Rwo::Picture before;
    drawForm(before);
    // The baseline for the enlarged text: the rows with ink in the label's first rectangle, to be
    // exceeded by more than 6 at 24 pixels.
    const std::int32_t smallInk = inkedRows(before, small);

    ASSERT_TRUE(label->setFontSize(24));
    EXPECT_EQ(font->getPixelSize(), 24);
    const Rect large = label->getRect();
    EXPECT_EQ(large.left, small.left);
    EXPECT_EQ(large.top, small.top);
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());
    Zh::Rwo::Picture after;
    drawForm(after);
    const std::string path = saveCapturePng(after, "label-font-size");
    // Looked at in the capture: "Hall" in 24 pixels, whole, on its white label at the top left, the form's
    // blue-grey around it.
    EXPECT_GT(inkedRows(after, large), smallInk + 6) << path;
    // The right edge is exclusive, so x = large.right is the first column past the label and has
    // to show the form's colour again.
    EXPECT_EQ(after.pixelAt(large.right, large.top) & 0xFFFFFF, kFormColour & 0xFFFFFF)
        << "the label fits its text, " << path;

    // Zero, a negative size and one step above the largest. Each has to be refused with both the
    // font's size and the label's rectangle left as they were at 24.
    for (const std::int32_t refused : {0, -3, Vesk::LabelControl::kLargestFontSize + 1}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(label->setFontSize(refused));
        EXPECT_EQ(font->getPixelSize(), 24);
        EXPECT_EQ(label->getRect(), large);
    }
    // Returning to the first size has to give the first rectangle again, so the fit shrinks the
    // label as well as enlarging it.
    ASSERT_TRUE(label->setFontSize(ownSize));
    EXPECT_EQ(label->getRect(), small) << "back at its own size";
}

// The size is set while the label is outside the form, so the label has to hold it and apply it
// when addControl brings it into the form, where its font is loaded.
TEST_F(LabelText, aSizeGivenBeforeTheLabelLoadsIsTheSizeItLoadsWith) {
    Vesk::LabelControl* label = makeLabel({10, 10}, false);
    ASSERT_TRUE(label->setFontSize(20));
    form.addControl(label);
    ASSERT_NE(label->getItem().font.object, nullptr);
    EXPECT_EQ(label->getItem().font.object->getPixelSize(), 20);
    // Only a lower bound: the font's size is fixed at 20 pixels, the label's exact height is not.
    EXPECT_GE(label->getRect().height(), 20);
}

TEST_F(LabelText, aTextResourceBecomesTheTextAndTheLabelFitsIt) {
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows:
    // the b and e of "ber" would become part of it. C3 9C is the UTF-8 form of the capital U with
    // an umlaut.
    addResource("TEXT", kGreeting,
                utf8Bytes("KV 70 \xC3\x9C"
                          "ber Reverb"));
    // One byte above the limit, the smallest length that has to be refused.
    addResource("TEXT", kOversized,
                Bytes(static_cast<std::size_t>(Vesk::LabelControl::kLargestTextResource) + 1, 'x'));
    Vesk::LabelControl* label = makeLabel({10, 60});
    // The rectangle around "Hall", taken before the change so that the longer resource text can be
    // seen to widen the label while its left edge stays.
    const Rect plain = label->getRect();
    ASSERT_TRUE(label->setTextResource(kGreeting));
    EXPECT_EQ(String::toUtf8(label->getItem().getText()), "KV 70 \xC3\x9C"
                                                          "ber Reverb");
    const Rect fitted = label->getRect();
    EXPECT_GT(fitted.width(), plain.width());
    EXPECT_EQ(fitted.left, plain.left);
    Zh::Rwo::Picture canvas;
    drawForm(canvas);
    const std::string path = saveCapturePng(canvas, "label-text-resource");
    // Looked at in the capture: "KV 70 Über Reverb" whole, the umlaut drawn, on a white label fitted to it.
    EXPECT_GT(inkedRows(canvas, fitted), 6) << path;
    EXPECT_EQ(canvas.pixelAt(fitted.right, fitted.top + 2) & 0xFFFFFF, kFormColour & 0xFFFFFF) << path;

    struct Case {
        std::int32_t id;
        const char* what;
    };
    // Id 701 exists but is one byte too long, and no resource is added here under 702. Both calls
    // have to fail and leave the text and the fitted rectangle of the earlier success.
    for (const Case& c :
         {Case{kOversized, "a text beyond the largest"}, Case{702, "no resource of the id"}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(label->setTextResource(c.id));
        EXPECT_EQ(String::toUtf8(label->getItem().getText()), "KV 70 \xC3\x9C"
                                                              "ber Reverb")
            << "the text kept";
        EXPECT_EQ(label->getRect(), fitted);
    }

    // Without a form the module's resource is read as well.
    Vesk::LabelControl loose;
    // This label belongs to no form, so only the answer and the stored text are checked, not a
    // rectangle or a drawing.
    EXPECT_TRUE(loose.setTextResource(kGreeting));
    EXPECT_EQ(String::toUtf8(loose.getItem().getText()), "KV 70 \xC3\x9C"
                                                         "ber Reverb");
}

} // namespace label_control_test
