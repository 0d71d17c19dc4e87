/*
 * Drives the band pop-up of a reverb display through a real plug-in core and a window on a fake
 * user interface, then checks what reached the core's parameters and what the pop-up shows. An
 * edit made on a pop-up control goes through the window to the listener, which writes it to the
 * core, where the tests read it back. The display's curves are bound to the same parameters, so a
 * band set up through its curve is what the pop-up then presents. A test chooses the band's values
 * first, then points the pop-up at the band, and only then looks at its controls. The last test
 * needs none of this and compares the embedded pictures at two scales.
 */
#include "products/kel-n/interface/KelNParameterValueDisplay.h"

#include "products/kel-n/KelNPlugin.h"

#include "dravenlit/core/Folders.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/gui/tests/BitmapFixture.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/DravenlitPluginInterface.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/interface/tests/FakeBandSets.h"
#include "dravenlit/interface/tests/MidiTestImages.h"

#include "ReverbFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Shape = AnalogFilterPrototype::Shape;

/** The host editor's side: every edit the window forwards lands on the core's parameter at once. */
class ApplyingEditor : public GenericPluginInterfaceListener {
public:
    // An edit is dropped when no plug-in is set yet or when the index yields no parameter, so the
    // listener can exist before the core does.
    void parameterValueChanged(std::int32_t index, float value) override {
        if (AbstractPluginParameter* p = plugin != nullptr ? plugin->parameter(index) : nullptr)
            p->setValue(value, 0);
    }
    // Borrowed from the fixture, which sets it in SetUp before the window that reports here is
    // built.
    KelNPlugin* plugin = nullptr;
};

class ReverbWindow : public DravenlitPluginInterface {
public:
    using DravenlitPluginInterface::DravenlitPluginInterface;
};

/** The reverb's plug-in core behind a maker-level window on the fake user interface, a reverb display with
    the core's twelve bands and the window's pop-up on it. */
class PopupTest : public ::testing::Test {
protected:
    // Builds from the core outwards: the core, the user interface, the window, the display with
    // its curves, then the pop-up, since each step takes references or pointers to earlier ones.
    void SetUp() override {
        plugin = std::make_unique<KelNPlugin>(true);
        auto made = kelntest::makeInterface(true);
        // The plain pointer is taken before the interface is moved into the window below; it stays
        // usable only as long as the window keeps that interface.
        ui = made.get();
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0.0f, 0.0f, 850.0f, 600.0f);
        editor.plugin = plugin.get();
        window = std::make_unique<ReverbWindow>(std::move(made), *plugin, &editor);
        window->createAnimatorAndStyles();
        display = std::make_unique<ReverbDisplay>(*ui, nullptr, sink);
        display->parent.set(root);
        display->setFrame(10.0f, 300.0f, 830.0f, 280.0f);
        // The range is lopsided around a factor of 1: one doubling upwards, three halvings
        // downwards.
        display->maximumDecayFactor.set(2.0f);
        display->minimumDecayFactor.set(0.125f);
        // The order of appending fixes the band numbers: decay curves become 0 to 5 and post
        // curves 6 to 11. The helpers band(), state() and shape() all count on it, so the two
        // loops must not be swapped or mixed.
        for (int i = 0; i < ReverbDisplay::kBandsPerEQ; ++i) {
            DecayEQParameterSet& s = *plugin->decayBands.set(i);
            auto c = std::make_unique<ReverbDisplay::DecayCurve>(*display);
            c->bind(EQController::kFrequency, &s.frequency);
            // A decay band's rate takes the gain slot, which lets use() set up both kinds of band
            // with the same calls. Decay bands bind no slope.
            c->bind(EQController::kGain, &s.rate);
            c->bind(EQController::kQ, &s.q);
            c->bind(EQController::kShape, &s.shape);
            c->bind(EQController::kEnabled, &s.state);
            display->appendCurve(std::move(c));
        }
        for (int i = 0; i < ReverbDisplay::kBandsPerEQ; ++i) {
            PostEQParameterSet& s = *plugin->postBands.set(i);
            auto c = std::make_unique<ReverbDisplay::PostEQCurve>(*display);
            c->bind(EQController::kFrequency, &s.frequency);
            c->bind(EQController::kGain, &s.gain);
            c->bind(EQController::kQ, &s.q);
            c->bind(EQController::kShape, &s.shape);
            c->bind(EQController::kSlope, &s.slope);
            c->bind(EQController::kEnabled, &s.state);
            display->appendCurve(std::move(c));
        }
        // The pop-up's own pictures, embedded from the module's resources; the Delete style is the window's.
        const auto strip = [this](const char* name) {
            auto icons = ui->createBitmap();
            icons->loadImage(name);
            return icons;
        };
        eqOff = strip("ShapeEQIconsOff.png");
        eqOn = strip("ShapeEQIconsOn.png");
        decayOff = strip("ShapeDecayIconsOff.png");
        decayOn = strip("ShapeDecayIconsOn.png");
        images.add("DeleteNormal.png", 16, 16, {170, 60, 60, 255});
        auto* deleteStyle = new gui::Button::Style(*ui);
        deleteStyle->width.set(16.0f);
        deleteStyle->height.set(16.0f);
        deleteStyle->setImages("DeleteNormal.png", "DeleteNormal.png", "DeleteNormal.png", "", "");
        // Looks carries plain pointers to the strips, which the fixture keeps owning, so the
        // strips have to outlive the pop-up.
        KelNParameterValueDisplay::Looks looks;
        looks.deleteButton = deleteStyle;
        looks.eqIconsOff = eqOff.get();
        looks.eqIconsOn = eqOn.get();
        looks.decayIconsOff = decayOff.get();
        looks.decayIconsOn = decayOn.get();
        popup = new KelNParameterValueDisplay(*window, *display, looks);
        // From here the display owns the pop-up; the fixture's pointer is only for looking and
        // dangles once the display is reset.
        display->setValueDisplay(popup);
    }
    // Takes things down against the order of use: the display goes first and the pop-up with it,
    // which ends the use of the strips and the window. The core goes last, because the window and
    // the curves refer to it.
    void TearDown() override {
        display.reset();
        // The icon strips belong to the window's user interface: they go before it.
        eqOff.reset();
        eqOn.reset();
        decayOff.reset();
        decayOn.reset();
        window.reset();
        plugin.reset();
    }
    EQController::Curve& band(int i) { return *display->curves()[static_cast<std::size_t>(i)]; }
    // Puts a band in use from a shape, a frequency in hertz and a value in the gain slot's own
    // unit, which is passed on unconverted. The band ends up enabled.
    void use(int i, Shape shape, float hz, float value) {
        EQController::Curve& c = band(i);
        const auto* table =
            dynamic_cast<const IndexedPluginParameter<Shape>*>(c.parameter(EQController::kShape));
        // The parameter stores a position in its own list of shapes, and decay and post bands have
        // different lists, so the position is looked up per band rather than written as a
        // constant.
        c.setValue(EQController::kShape, static_cast<float>(table->indexOfValue(shape)), 2);
        // The frequency parameter works in powers of two: 1000 Hz is stored as about 9.97 and 8000
        // Hz, three octaves up, as about 12.97.
        c.setValue(EQController::kFrequency, std::log2(hz), 2);
        c.setValue(EQController::kGain, value, 2);
        c.setEnableState(1);
    }
    // Reads the core and not the curve or the button, so an expectation covers the whole path of
    // an edit. Band 7, for example, is post band 1.
    ItemEnableState state(int i) const {
        return i < 6 ? plugin->decayBands.set(i)->state.entry() : plugin->postBands.set(i - 6)->state.entry();
    }
    Shape shape(int i) const {
        return i < 6 ? plugin->decayBands.set(i)->shape.entry() : plugin->postBands.set(i - 6)->shape.entry();
    }

    // Members are destroyed in reverse order, so the pictures and the settings folder declared
    // here outlive the core, the window and the display.
    MidiTestImages images;
    TemporarySettingsRoot settingsRoot;
    ApplyingEditor editor;
    std::unique_ptr<KelNPlugin> plugin;
    // Owned by the window after SetUp.
    gui::testing::FakeInterface* ui = nullptr;
    std::unique_ptr<ReverbWindow> window;
    // Declared before the display that is built with it, and so destroyed after it.
    eqtest::RecordingSink sink;
    std::unique_ptr<ReverbDisplay> display;
    std::unique_ptr<gui::Bitmap> eqOff, eqOn, decayOff, decayOn;
    KelNParameterValueDisplay* popup = nullptr; // the display's
};

// The slope selector needs both conditions, a post band and a cut: the post bell in the table has
// the right kind but the wrong shape.
TEST_F(PopupTest, showsTheSlopeSelectorOnlyForPostCutsAndTheBorderOfTheBandsKind) {
    struct Case {
        int band;
        Shape shape;
        float value;
        bool slope;
        int lines;
        bool post;
        int frames;
        const char* what;
    };
    // The frame counts match the icon strips: 88 by 22 holds four square icons for decay bands,
    // 110 by 22 holds five for post bands.
    const Case cases[] = {
        {0, Shape::Bell, 0.5f, false, 3, false, 4, "a decay bell: rate line, no slope"},
        {1, Shape::Notch, 0.0f, false, 2, false, 4, "a decay notch: frequency and Q"},
        {6, Shape::Bell, 6.0f, false, 3, true, 5, "a post bell hides the slope"},
        {7, Shape::HighPass, 0.0f, true, 3, true, 5, "a post low cut shows it in the third line"},
    };
    // The same pop-up serves each case in turn, so the loop also checks that settings of the band
    // shown before are replaced, such as four icons becoming five at the third case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.band, c.shape, 1000.0f, c.value);
        popup->setBand(c.band);
        popup->showBandValues(c.band);
        EXPECT_EQ(popup->slopeSelector->visible.get(), c.slope);
        EXPECT_EQ(popup->lineCount.get(), c.lines);
        EXPECT_EQ(popup->postBorder->visible.get(), c.post);
        EXPECT_EQ(popup->decayBorder->visible.get(), !c.post);
        EXPECT_EQ(popup->shapeSelector->frameCount(), c.frames);
        if (c.slope) {
            EXPECT_EQ(popup->line(2).text.get(), " ") << "a blank third line holds the selector";
        }
        // Shows that the button was bound anew to the band on display; a button left on the
        // previous band would switch the wrong one.
        EXPECT_EQ(popup->enableButton->parameterIndex.get(),
                  band(c.band).parameter(EQController::kEnabled)->index());
    }
}

// Bands 0, 1 and 6 are selected across both kinds, while band 2 is set up alike but left out, so
// an edit that spreads too far shows up there.
TEST_F(PopupTest, oneClickChangesTheStateOfEverySelectedBandAndTheShapeOfTheSameKindOnly) {
    use(0, Shape::Bell, 300.0f, 0.5f);
    use(1, Shape::Bell, 3000.0f, -0.5f);
    use(6, Shape::Bell, 1000.0f, 6.0f);
    use(2, Shape::Bell, 8000.0f, 0.2f);
    for (const int i : {0, 1, 6})
        band(i).selected.set(true);
    display->focusedBand = 0;
    popup->setBand(0);
    popup->showBandValues(0);

    // 0 is the disabled state, as against the 1 that use() sets; a disabled band still differs
    // from an unused one.
    popup->enableButton->setValueAbsolutely(0);
    EXPECT_EQ(state(0), ItemEnableState::disabled);
    EXPECT_EQ(state(1), ItemEnableState::disabled);
    EXPECT_EQ(state(6), ItemEnableState::disabled) << "the post band is linked to the state too";
    EXPECT_EQ(state(2), ItemEnableState::enabled) << "an unselected band stays";

    // Position 3 is the last of the four decay shapes. The edit reaches bands 0 and 1 although the
    // step before disabled them, so linking does not depend on a band being enabled.
    popup->shapeSelector->setValueAbsolutely(3);
    EXPECT_EQ(shape(0), Shape::Notch);
    EXPECT_EQ(shape(1), Shape::Notch) << "a decay band follows the decay band";
    EXPECT_EQ(shape(6), Shape::Bell) << "a post band's shape list differs: it is not linked";
    EXPECT_EQ(shape(2), Shape::Bell);
}

// Deleting a band sets its state to unused; the curve itself stays in the display, which is why
// bands can still be addressed by number afterwards.
TEST_F(PopupTest, aFocusedBandOutsideTheSelectionIsDeletedAloneElseTheSelection) {
    use(0, Shape::Bell, 300.0f, 0.5f);
    use(1, Shape::Bell, 3000.0f, -0.5f);
    use(7, Shape::Bell, 1000.0f, 6.0f);
    band(0).selected.set(true);
    band(1).selected.set(true);
    display->focusedBand = 7;
    popup->deleteBands();
    EXPECT_EQ(state(7), ItemEnableState::unused);
    EXPECT_EQ(state(0), ItemEnableState::enabled);
    EXPECT_EQ(state(1), ItemEnableState::enabled);
    // Band 0 belongs to the selection, which the first deletion must have left alone: had it been
    // cleared, band 1 would survive the next call.
    display->setFocusedBand(0);
    popup->deleteBands();
    EXPECT_EQ(state(0), ItemEnableState::unused);
    EXPECT_EQ(state(1), ItemEnableState::unused);
}

TEST_F(PopupTest, theDeleteButtonSitsAtTheTopRightWithItsHint) {
    use(6, Shape::Bell, 1000.0f, 6.0f);
    display->showBandValueDisplay(6);
    EXPECT_EQ(popup->deleteButton->appliedFrame().right, popup->bounds().width());
    EXPECT_EQ(popup->deleteButton->appliedFrame().top, 0.0f);
    EXPECT_EQ(popup->deleteButton->toolTip.get(), KelNParameterValueDisplay::kDeleteHint);
    // The two buttons stacked in the left column, inside the pop-up.
    const gui::BasicRect<float> enable = popup->enableButton->appliedFrame();
    // Roomy means space for both buttons plus 12 points. With buttons 22 high, say, the limit is
    // 56: from there on the shape button starts exactly at the enable button's bottom edge, below
    // it the two overlap by one point.
    const bool roomy = popup->bounds().height() >= 2.0f * enable.height() + 12.0f;
    EXPECT_GE(enable.top, 0.0f);
    EXPECT_EQ(popup->shapeSelector->appliedFrame().top, enable.bottom - (roomy ? 0.0f : 1.0f));
    EXPECT_LE(popup->shapeSelector->appliedFrame().bottom, popup->bounds().height());
}

TEST_F(PopupTest, midiLearnMakesThePopUpsParameterLinesTargetsAndItsEndClosesThePopUp) {
    display->attachToWindow(*window);
    use(1, Shape::Bell, 2000.0f, -0.8f);
    display->setFocusedBand(1);
    display->showBandValueDisplay(1);
    popup->opacity.set(255);
    // An assertion that stops the test, because the steps below use the third line by its index 2.
    ASSERT_EQ(popup->lines.size(), 3u) << "frequency, rate and Q";
    window->midiLearnActive.set(true);
    // The overlay is fetched only after learning is switched on, and the cast gives null if there
    // is none or it is of another type, which the next check catches before it is used.
    auto* overlay = dynamic_cast<MidiLearnController*>(window->midiLearnOverlay);
    ASSERT_NE(overlay, nullptr);
    // The third ghost is the Q line: selecting it selects a ghost target of the band's Q parameter.
    overlay->select(2, true);
    EXPECT_TRUE(overlay->selectionIsGhost());
    EXPECT_EQ(overlay->selection(), 2);
    const std::optional<MidiLearnController::Tag> tag = overlay->tagOf(2, true);
    ASSERT_TRUE(tag.has_value());
    // The line's position is relative to the pop-up and the tag's rectangle is compared in window
    // coordinates, hence the conversion. The 40 points of tolerance ask for nearness, not for an
    // exact layout.
    const gui::BasicPoint<float> line = popup->localToWindow(popup->linePosition(2));
    EXPECT_NEAR(tag->rect.top, line.y, 40.0f) << "the tag sits by the pop-up's Q line";
    window->midiLearnActive.set(false);
    EXPECT_TRUE(popup->lines.empty()) << "the pop-up closes with MIDI learn";
    EXPECT_FALSE(popup->active);
}

// Paints the whole window, cuts out the pop-up and writes it as a picture to be looked at, then
// checks the parts that can be stated exactly. The two bands between them cover both borders and
// the slope selector.
TEST_F(PopupTest, capturesThePopUpOfAPostCutAndOfADecayBand) {
    use(7, Shape::HighPass, 80.0f, 0.0f);
    use(1, Shape::Bell, 2000.0f, -0.8f);
    struct Case {
        int band;
        const char* file;
    };
    const Case cases[] = {{7, "reverb-popup-post-cut.png"}, {1, "reverb-popup-decay-bell.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        display->setFocusedBand(c.band);
        display->showBandValueDisplay(c.band);
        popup->opacity.set(255);
        auto painted = ui->createBitmap();
        // The same size as the root's frame, so that window coordinates can be used directly as
        // positions in this bitmap.
        painted->setSize(850.0f, 600.0f);
        painted->clear();
        auto* root = dynamic_cast<gui::RootControl*>(ui->rootControl());
        ASSERT_NE(root, nullptr);
        // Only dirty areas are painted and the bitmap is new in each round, so everything is
        // marked dirty; otherwise parts untouched since the last round would stay blank.
        root->invalidateRect(root->bounds());
        root->paintDirty(*painted);
        const gui::BasicPoint<float> at = popup->localToWindow({0.0f, 0.0f});
        const gui::BasicRect<float> size = popup->bounds();
        auto crop = ui->createBitmap();
        // Leaves a margin of 10 points on each side: a pop-up of 120 by 60 at (200, 310) is cut
        // out as 140 by 80 starting at (190, 300).
        crop->setSize(size.width() + 20.0f, size.height() + 20.0f);
        crop->clear();
        crop->getCanvas().drawBitmap(*painted, {0.0f, 0.0f, size.width() + 20.0f, size.height() + 20.0f},
                                     {at.x - 10.0f, at.y - 10.0f}, 255);
        ASSERT_TRUE(kelntest::writeCapture(*crop, c.file, 3));
        // Looked at: the dark panel with the value lines right of the button column (frequency, then
        // "Q: ..." for the cut with the slope selector's "12 dB/oct" in the third line; frequency, rate in
        // percent and Q for the decay bell), the enable and shape buttons stacked at the left, the Delete
        // button at the top right, the warm border at the right for the post band and the blue one at the
        // left for the decay band.
        const bool post = c.band >= ReverbDisplay::kBandsPerEQ;
        EXPECT_EQ(popup->slopeSelector->visible.get(), post);
        if (post) {
            // Guards the call to front() below, which must not be made on an empty list.
            ASSERT_FALSE(popup->slopeSelector->children().empty());
            EXPECT_LE(popup->slopeSelector->label(0).measuredWidth(),
                      popup->slopeSelector->children().front()->appliedFrame().left)
                << "the slope's text ends before the drop-down mark";
        }
        EXPECT_EQ(popup->postBorder->visible.get(), post);
        EXPECT_EQ(popup->decayBorder->visible.get(), !post);
    }
}

// Every picture of the pop-up embedded at both resolutions: the same size in points at scales 1 and 2, the
// sharp file picked at 2, and both showing the same shapes (a picture drawn in pixels instead of points, or
// moved, parts the alpha of a 2 x 2 block from its single-resolution pixel).
TEST(PopupPictures, loadAtScalesOneAndTwoWithTheSameShapes) {
    struct Picture {
        const char* name;
        int width, height;
    };
    // Sizes are in points, which equal pixels at scale 1.
    const Picture pictures[] = {
        {"EQParameterDisplay.png", 60, 40},
        {"ShapeMenu.png", 40, 40},
        {"IconEnabled.png", 22, 22},
        {"IconEnabledOn.png", 22, 22},
        {"IconEnabledOnBlue.png", 22, 22},
        {"EQParameterDisplayDecayBorder.png", 2, 16},
        {"EQParameterDisplayEQBorder.png", 2, 16},
        {"IconDropDown.png", 7, 4},
        {"ShapeEQIconsOff.png", 110, 22},
        {"ShapeEQIconsOn.png", 110, 22},
        {"ShapeDecayIconsOff.png", 88, 22},
        {"ShapeDecayIconsOn.png", 88, 22},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(resourceExists(doubleScaleFileName(p.name))) << "else scale 2 enlarges the blurred one";
        gui::test::Pixels single(1.0f), twice(2.0f);
        gui::MemoryBitmap one(single.backing), two(twice.backing);
        ASSERT_NO_THROW(one.loadImage(p.name));
        ASSERT_NO_THROW(two.loadImage(p.name));
        ASSERT_EQ(one.width(), p.width);
        ASSERT_EQ(one.height(), p.height);
        // The pixel size doubles while the size in points stays put: a 60 by 40 picture has 120 by
        // 80 pixels at scale 2 but still covers 60 by 40 points.
        ASSERT_EQ(two.width(), 2 * p.width);
        ASSERT_EQ(two.height(), 2 * p.height);
        EXPECT_FLOAT_EQ(two.pointBounds().right, static_cast<float>(p.width));
        EXPECT_FLOAT_EQ(two.pointBounds().bottom, static_cast<float>(p.height));
        long parted = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // Adds up the four sharp pixels that cover one single-resolution pixel. The sum is
                // compared with four times that pixel rather than averaged, which avoids rounding:
                // alpha 128 against a block of 255, 255, 0 and 0 gives 512 against 510, a
                // difference of 2.
                const int block = two.getPixel(2 * x, 2 * y).alpha + two.getPixel(2 * x + 1, 2 * y).alpha +
                                  two.getPixel(2 * x, 2 * y + 1).alpha + two.getPixel(2 * x + 1, 2 * y + 1).alpha;
                // The absolute value is taken per pixel, because a moved picture gains alpha in
                // one place and loses it in another, and the two would cancel out in a plain sum.
                parted += std::abs(4 * one.getPixel(x, y).alpha - block);
            }
        // Both sample the same shapes, only finer at 2: on average within a few steps of alpha per pixel.
        EXPECT_LT(parted / (4 * p.width * p.height), 8);
    }
}

} // namespace
