// The equaliser's band value pop-up in the whole window on a real plug-in core: the lines and the slope
// drop-down it shows per shape, the edits its controls make on the shown band and the selected bands, the
// delete rule, and a capture of it over the display (in the temporary folder, or DISPLAY_CAPTURE_DIR).
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/ImageSelectButton.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/plugin/StateHistory.h"
#include "products/kel-m/interface/KelMParameterValueDisplay.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace {
// Its own names: the test files compile as unity sources beside each other.
namespace kpvd {

using Popup = KelMInterface::KelMParameterValueDisplay;
using Curve = EQController::Curve;

// Menu positions of the Shape parameter.
constexpr float kBell = 0.0f, kLowShelf = 1.0f, kLowCut = 2.0f, kHighCut = 4.0f, kNotch = 5.0f,
                kBandPass = 6.0f;

class PopupWindow {
public:
    PopupWindow() { f.window->applyPianoRoll(false); }

    EQController& editor() const { return *f.window->eqController; }
    Curve& curve(int band) const { return *editor().curves()[static_cast<std::size_t>(band)]; }
    EQParameterSet& band(int k) const { return *f.plugin->bandSets.set(k); }
    std::int32_t undoSteps() const { return f.plugin->undoHistory()->undoCount; }
    Popup& popup() const { return *dynamic_cast<Popup*>(editor().bandValueDisplay()); }

    /** Band k used at k + 1 kHz: the shape as its menu position, the slope as its enumerator, the gain in dB. */
    void use(int k, float shape, float slope = 1.0f, float gain = 0.0f) {
        EQParameterSet& b = band(k);
        b.used.setValue(1.0f, 0);
        b.enabled.setValue(1.0f, 0);
        b.frequency.setValue(std::log2(1000.0f * static_cast<float>(k + 1)), 0);
        b.shape.setValue(shape, 0);
        b.slope.setValue(slope, 0);
        b.gain.setValue(gain, 0);
        f.window->parameterChanged(-1);
    }
    void select(std::initializer_list<int> bands) {
        for (int k : bands)
            curve(k).selected.set(true);
    }
    /** The pointer rests on the band: the editor shows it in the pop-up. */
    Popup& hover(int k) {
        editor().setHoveredBand(k);
        curve(k).refreshValueDisplay();
        return popup();
    }
    /** The pop-up's child button whose help text starts so. */
    gui::Button* button(const std::string& help) const {
        for (gui::Control* c : popup().children())
            if (auto* b = dynamic_cast<gui::Button*>(c); b != nullptr && b->toolTip.get().rfind(help, 0) == 0)
                return b;
        return nullptr;
    }
    static void click(gui::Button& b) {
        const gui::BasicPoint<float> middle{b.bounds().width() / 2.0f, b.bounds().height() / 2.0f};
        b.mouseDown(gui::kLeftButton, middle, 0);
        b.mouseUp(gui::kLeftButton, middle, 0);
    }
    /** The host's notices for one parameter, as "bve" letters in their order. */
    std::string noticesFor(std::int32_t index) const {
        std::string kinds;
        for (const KelMRecordingEditor::Edit& e : f.editor.edits)
            if (e.index == index) kinds += e.kind;
        return kinds;
    }

    KelMWindowFixture f;
};

TEST(KelMParameterValueDisplay, replacesTheEditorsPopupWithControlsOfItsOwn) {
    PopupWindow w;
    Popup* popup = dynamic_cast<Popup*>(w.editor().bandValueDisplay());
    ASSERT_NE(popup, nullptr) << "the window installs the equaliser's pop-up before any band shows";
    EXPECT_EQ(&popup->window, w.f.window.get());
    const EQParameterSet& first = w.band(0);
    struct Control {
        gui::ValueControl* control;
        const AbstractPluginParameter& parameter;
        const char* what;
    };
    const Control controls[] = {{popup->enableButton, first.enabled, "enable switch"},
                                {popup->shapeButton, first.shape, "shape selector"},
                                {popup->slopeButton, first.slope, "slope drop-down"}};
    for (const Control& c : controls) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(c.control->parent.get(), popup);
        EXPECT_EQ(c.control->listener, popup) << "its gestures reach the pop-up, not the window";
        EXPECT_EQ(c.control->parameterIndex.get(), -1)
            << "bound to no parameter: the window's binding never moves it";
        EXPECT_EQ(c.control->minimum.get(), static_cast<int>(c.parameter.minimum()));
        EXPECT_EQ(c.control->maximum.get(), static_cast<int>(c.parameter.maximum()));
    }
    ASSERT_EQ(popup->slopeButton->menu().count(), 10);
    EXPECT_EQ(popup->slopeButton->menu().item(9)->text.get(), "Brickwall");
    EXPECT_NE(w.button("The delete button"), nullptr);
    EXPECT_NE(w.button("The drop-down button"), nullptr);
    ASSERT_NE(popup->soloControl(), nullptr);
    EXPECT_NE(dynamic_cast<EQController::EQParameterValueDisplay::SoloButton*>(popup->soloControl()),
              nullptr);
    EXPECT_EQ(popup->soloControl()->parent.get(), popup);
    EXPECT_EQ(popup->line(0).color.get().alpha, 160);
    EXPECT_EQ(popup->modifierHint->line(0).color.get().alpha, 80);
}

TEST(KelMParameterValueDisplay, showsTheSlopeDropDownOnTheLastLineOnlyForShapesWithoutGain) {
    struct Case {
        const char* catches;
        float shape;
        float slope;
        bool pianoRoll;
        int lines;
        bool dropDown;
        const char* applicableSlopes; // 6 dB/oct to Brickwall, '1' where the menu item is enabled
    };
    const Case cases[] = {
        {"a Bell has gain: no drop-down, the base's three lines", kBell, 1, false, 3, false, ""},
        {"a shelf has gain too", kLowShelf, 3, false, 3, false, ""},
        {"a Low Cut takes every slope, on a third line", kLowCut, 1, false, 3, true, "1111111111"},
        {"a High Cut at Brickwall", kHighCut, 9, false, 3, true, "1111111111"},
        {"a Notch with piano roll: four lines, the drop-down on the fourth; odd orders and Brickwall refused",
         kNotch, 3, true, 4, true, "0101011110"},
        {"a Band Pass without piano roll", kBandPass, 1, false, 3, true, "0101011110"},
    };
    PopupWindow w;
    w.use(1, kBell);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        w.editor().showNoteNames = c.pianoRoll;
        w.use(0, c.shape, c.slope, 3.0f);
        // Another band first, so that the pop-up builds its lines afresh for this one.
        w.hover(1);
        Popup& popup = w.hover(0);
        EXPECT_EQ(popup.lineCount.get(), c.lines);
        EXPECT_EQ(popup.slopeButton->visible.get(), c.dropDown);
        EXPECT_EQ(popup.shapeButton->value.get(), static_cast<int>(c.shape));
        EXPECT_EQ(popup.enableButton->value.get(), 1);
        if (!c.dropDown) continue;
        EXPECT_EQ(popup.slopeButton->value.get(), static_cast<int>(c.slope));
        const int last = c.lines - 1;
        EXPECT_EQ(popup.line(last).text.get(), " ") << "the drop-down's line shows no text of its own";
        const float lineMiddle = popup.linePosition(last).y + popup.line(last).height() / 2.0f;
        const gui::BasicRect<float> drop = popup.slopeButton->frame.get();
        EXPECT_NEAR((drop.top + drop.bottom) / 2.0f, lineMiddle, 0.01f) << "centred on the last line";
        EXPECT_GE(drop.left, 0.0f);
        EXPECT_LE(drop.right, popup.bounds().width()) << "inside the pop-up";
        std::string applicable;
        for (int j = 0; j < popup.slopeButton->menu().count(); ++j)
            applicable += popup.slopeButton->menu().item(j)->enabled.get() ? '1' : '0';
        EXPECT_EQ(applicable, c.applicableSlopes);
    }
}

TEST(KelMParameterValueDisplay, editsTheShownBandAndWhileItIsSelectedEverySelectedBandInOneGesture) {
    enum class Which { enable, shape, slope };
    struct Case {
        const char* catches;
        Which control;
        int hovered;
        std::vector<int> edited;
    };
    const Case cases[] = {
        {"switching a selected band off switches every selected band off", Which::enable, 0, {0, 2}},
        {"an unselected band's switch touches that band only", Which::enable, 1, {1}},
        {"a shape picked for a selected band goes to the whole selection", Which::shape, 2, {0, 2}},
        {"a slope picked for a selected band goes to the whole selection", Which::slope, 0, {0, 2}},
        {"a slope picked for an unselected band", Which::slope, 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PopupWindow w;
        for (int k : {0, 1, 2})
            w.use(k, kLowCut, 1);
        w.select({0, 2});
        Popup& popup = w.hover(c.hovered);
        const std::int32_t steps = w.undoSteps();
        w.f.editor.edits.clear();

        float expected = 0.0f;
        const auto parameterOf = [&](int k) -> AbstractPluginParameter& {
            return c.control == Which::enable  ? static_cast<AbstractPluginParameter&>(w.band(k).enabled)
                   : c.control == Which::shape ? static_cast<AbstractPluginParameter&>(w.band(k).shape)
                                               : static_cast<AbstractPluginParameter&>(w.band(k).slope);
        };
        if (c.control == Which::enable) {
            PopupWindow::click(*popup.enableButton);
        } else {
            // A press on the selector, an entry picked, the release.
            gui::ValueControl& selector = c.control == Which::shape
                                              ? static_cast<gui::ValueControl&>(*popup.shapeButton)
                                              : static_cast<gui::ValueControl&>(*popup.slopeButton);
            expected = c.control == Which::shape ? kHighCut : 5.0f;
            selector.gesture(gui::kGestureBegin, 0);
            selector.setValueAbsolutely(static_cast<int>(expected));
            selector.gesture(gui::kGestureEnd, 0);
        }

        for (int k : {0, 1, 2}) {
            SCOPED_TRACE(k);
            const bool edited = std::find(c.edited.begin(), c.edited.end(), k) != c.edited.end();
            AbstractPluginParameter& p = parameterOf(k);
            EXPECT_EQ(w.noticesFor(p.index()), edited ? "bve" : "")
                << "one begin, value and end per parameter";
            if (edited) {
                EXPECT_EQ(p.value(), expected);
            }
        }
        ASSERT_FALSE(w.f.editor.edits.empty());
        EXPECT_EQ(w.f.editor.edits.front().kind, 'b') << "every band begins before any value moves";
        EXPECT_EQ(w.f.editor.edits.back().kind, 'e');
        EXPECT_EQ(w.undoSteps(), steps + 1) << "one undo step, at the end";
    }
}

TEST(KelMParameterValueDisplay, deletingFromAnUnselectedBandsPopupRemovesOnlyThatBand) {
    struct Case {
        const char* catches;
        int hovered;
        std::vector<int> removed;
        bool selectionKept;
    };
    const Case cases[] = {
        {"an unselected band goes alone, the selection stays", 1, {1}, true},
        // The focus then moves on to the band left (the editor's rule), which selects it.
        {"a selected band takes the whole selection with it", 2, {0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        PopupWindow w;
        for (int k : {0, 1, 2})
            w.use(k, kBell, 1, 4.0f);
        w.select({0, 2});
        w.hover(c.hovered);
        const std::int32_t steps = w.undoSteps();
        gui::Button* remove = w.button("The delete button");
        ASSERT_NE(remove, nullptr);
        PopupWindow::click(*remove);
        for (int k : {0, 1, 2}) {
            SCOPED_TRACE(k);
            const bool gone = std::find(c.removed.begin(), c.removed.end(), k) != c.removed.end();
            EXPECT_EQ(w.band(k).used.value(), gone ? 0.0f : 1.0f);
            EXPECT_EQ(w.curve(k).isUsed(), !gone);
            if (c.selectionKept) {
                EXPECT_EQ(w.curve(k).selected.get(), k != 1) << "a band left keeps its selection";
            }
        }
        EXPECT_EQ(w.undoSteps(), steps + 1);
    }
}

TEST(KelMParameterValueDisplay, deletingAFreeBandsPopupRemovesNothingButStoresTheStep) {
    PopupWindow w;
    w.use(0, kBell);
    w.use(1, kBell);
    w.select({0});
    w.hover(1);
    // The band goes free while its pop-up still shows it (automation, another instance's undo).
    w.curve(1).setEnableState(2);
    const std::int32_t steps = w.undoSteps();
    w.f.editor.edits.clear();
    PopupWindow::click(*w.button("The delete button"));
    EXPECT_TRUE(w.f.editor.edits.empty()) << "no edit of a band that is free";
    EXPECT_TRUE(w.curve(0).isUsed()) << "the selection is not deleted in its place";
    EXPECT_EQ(w.undoSteps(), steps + 1);
}

TEST(KelMParameterValueDisplay, captureShowsThePopupBesideItsBand) {
    constexpr float kAround = 30.0f;
    PopupWindow w;
    w.use(0, kBell, 1, 6.0f);
    w.use(3, kLowCut, 3);
    struct Shot {
        int band;
        const char* file;
    };
    for (const Shot& shot : {Shot{0, "kel-m-band-popup-bell.png"}, Shot{3, "kel-m-band-popup-low-cut.png"}}) {
        SCOPED_TRACE(shot.file);
        Popup& popup = w.hover(shot.band);
        w.f.ui->advance(1000);
        w.f.ui->processQueue(gui::UserInterface::QueueKind::frame);
        ASSERT_TRUE(KelMWindowFixture::isShown(popup));
        const gui::BasicRect<float> root = w.f.root().bounds();
        auto sheet = w.f.ui->createBitmap();
        sheet->setSize(root.width(), root.height());
        sheet->clear();
        gui::Control::paintTree(w.f.root(), sheet->getCanvas());
        const gui::BasicRect<float> frame = KelMWindowFixture::windowFrame(popup);
        // The pop-up with some of the display round it, enlarged.
        const gui::BasicRect<float> around{
            std::max(frame.left - kAround, 0.0f), std::max(frame.top - kAround, 0.0f),
            std::min(frame.right + kAround, root.right), std::min(frame.bottom + kAround, root.bottom)};
        auto crop = w.f.ui->createBitmap();
        crop->stretchRegion(*sheet, around, {around.width(), around.height()});
        ASSERT_TRUE(kelmtest::writeCapture(*crop, shot.file, 3));

        // What the captures show: a dark framed box above the band's handle, inside the display; the enable
        // switch over the shape selector at its left edge, apart; the solo and delete buttons at its top
        // right, the band menu button at its bottom right; the values right-aligned between, the Bell's
        // "Ctrl" hint beside its Q line; for the Low Cut the slope drop-down's text on the third line.
        const gui::BasicRect<float> display = KelMWindowFixture::windowFrame(w.editor());
        EXPECT_GE(frame.left, display.left);
        EXPECT_LE(frame.right, display.right);
        const Curve& c = w.curve(shot.band);
        const gui::BasicPoint<float> handle = w.editor().localToWindow({c.handleX, c.handleY});
        const bool overHandle = handle.x >= frame.left && handle.x < frame.right && handle.y >= frame.top &&
                                handle.y < frame.bottom;
        EXPECT_FALSE(overHandle) << "the pop-up leaves the handle free";
        const std::vector<const gui::Control*> corners{popup.enableButton, popup.shapeButton,
                                                       popup.soloControl(), w.button("The delete button"),
                                                       w.button("The drop-down button")};
        for (const gui::Control* child : corners) {
            ASSERT_NE(child, nullptr);
            const gui::BasicRect<float> r = child->frame.get();
            EXPECT_GE(r.left, 0.0f);
            EXPECT_GE(r.top, 0.0f);
            EXPECT_LE(r.right, frame.width());
            EXPECT_LE(r.bottom, frame.height());
        }
        EXPECT_LE(popup.enableButton->frame.get().bottom, popup.shapeButton->frame.get().top)
            << "the left column's buttons stand apart";
        const float firstLineRight = popup.linePosition(0).x + popup.line(0).measuredWidth();
        EXPECT_LE(firstLineRight, popup.soloControl()->frame.get().left)
            << "the values end before the buttons";
        EXPECT_GE(popup.linePosition(0).x, popup.enableButton->frame.get().right)
            << "and start after the switch";
        if (shot.band == 3) {
            ASSERT_TRUE(popup.slopeButton->visible.get());
            EXPECT_EQ(popup.slopeButton->label(0).text.get(), "24 dB/oct");
            // Ink of the drop-down's text over the display's dark background.
            const gui::BasicRect<float> drop = KelMWindowFixture::windowFrame(*popup.slopeButton);
            int bright = 0;
            for (float x = drop.left; x < drop.right; x += 1.0f)
                for (float y = drop.top; y < drop.bottom; y += 1.0f) {
                    const gui::Color p = sheet->getPixel(static_cast<int>(x), static_cast<int>(y));
                    bright += p.alpha > 0 && p.red > 120 ? 1 : 0;
                }
            EXPECT_GT(bright, 10);
        }
    }
}

TEST(KelMParameterValueDisplay, shapeGridAndDropDownArrowSitWhereTheirPicturesWereDrawnFor) {
    PopupWindow w;
    w.use(3, kLowCut, 3);
    Popup& popup = w.hover(3);
    ASSERT_NE(popup.backgroundImage(), nullptr);
    EXPECT_GT(popup.backgroundImage()->width(), 0) << "the pop-up shows its picture";
    EXPECT_EQ(popup.backgroundColor.get().alpha, 0) << "and no fill of its own";

    // The grid opens as one row of the 22-point frames; its picture is made at the grid's size, so it is
    // drawn unstretched with its body under the frames and its shadow in the right and bottom margins.
    gui::ImageSelectButton& shapes = *popup.shapeButton;
    ASSERT_EQ(shapes.frameWidth(), 22);
    ASSERT_EQ(shapes.frameHeight(), 22);
    shapes.mouseDown(gui::kLeftButton, {11.0f, 11.0f}, 0);
    gui::ImageSelectButton::ImageMenu* grid = shapes.imageMenu();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->visible.get());
    ASSERT_NE(shapes.menuBackground, nullptr);
    const gui::BasicRect<float> picture = shapes.menuBackground->pointBounds();
    EXPECT_EQ(grid->bounds().width(), picture.width());
    EXPECT_EQ(grid->bounds().height(), picture.height());
    EXPECT_EQ(grid->indexAt({8.5f * 22.0f, 11.0f}), 8) << "the last frame ends the row";

    constexpr float kAround = 12.0f;
    const gui::BasicRect<float> root = w.f.root().bounds();
    auto sheet = w.f.ui->createBitmap();
    sheet->setSize(root.width(), root.height());
    sheet->clear();
    gui::Control::paintTree(w.f.root(), sheet->getCanvas());
    const gui::BasicRect<float> frame = KelMWindowFixture::windowFrame(*grid);
    const gui::BasicRect<float> around{std::max(frame.left - kAround, 0.0f), std::max(frame.top - kAround, 0.0f),
                                       std::min(frame.right + kAround, root.right),
                                       std::min(frame.bottom + kAround, root.bottom)};
    auto crop = w.f.ui->createBitmap();
    crop->stretchRegion(*sheet, around, {around.width(), around.height()});
    ASSERT_TRUE(kelmtest::writeCapture(*crop, "kel-m-band-popup-shape-grid.png", 3));
    // What the capture shows: a dark bar of nine shape curves in a row, parted by faint rules, the chosen
    // Low Cut lit, a soft shadow to the right and below.
    const gui::Color body = sheet->getPixel(static_cast<int>(frame.left + 33.0f), static_cast<int>(frame.top + 2.0f));
    EXPECT_EQ(body.alpha, 255);
    EXPECT_LT(body.red, 60) << "the bar is dark behind the frames";
    shapes.mouseUp(gui::kLeftButton, {11.0f, 11.0f}, 0);

    // The drop-down draws its icon at its left edge, where the shape selector stands: the arrow's ink must lie
    // right of both the selector and the centred value text.
    ASSERT_TRUE(popup.slopeButton->visible.get());
    auto arrow = w.f.ui->createBitmap();
    arrow->loadImage("IconDropDown.png");
    ASSERT_GT(arrow->width(), 0);
    const float perPoint = static_cast<float>(arrow->width()) / arrow->pointBounds().width();
    int firstInk = -1;
    for (int x = 0; x < arrow->width() && firstInk < 0; ++x)
        for (int y = 0; y < arrow->height(); ++y)
            if (arrow->getPixel(x, y).alpha > 0) {
                firstInk = x;
                break;
            }
    ASSERT_GE(firstInk, 0);
    const gui::BasicRect<float> drop = popup.slopeButton->frame.get();
    const float inkLeft = drop.left + static_cast<float>(firstInk) / perPoint;
    const float textRight = drop.left + (drop.width() + popup.slopeButton->label(0).measuredWidth()) / 2.0f;
    EXPECT_GT(inkLeft, popup.shapeButton->frame.get().right);
    EXPECT_GT(inkLeft, textRight);
    EXPECT_LE(drop.left + arrow->pointBounds().width(), drop.right) << "the picture stays in the button";
}

} // namespace kpvd
} // namespace
