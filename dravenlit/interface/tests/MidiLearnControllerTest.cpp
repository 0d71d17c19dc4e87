// The MIDI learn overlay on a maker-level window over the fake user interface: targets, tags, selection,
// clearing, compact texts, mirroring at the edges, hit testing and the window's learn switch. One capture is
// saved as a PNG for a person to look at (DISPLAY_CAPTURE_DIR, else the temporary folder).
#include "dravenlit/interface/MidiLearnController.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/ImageLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/PngFile.h"
#include "dravenlit/interface/DravenlitPluginInterface.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/GenericPluginListener.h"
#include "dravenlit/plugin/tests/TestPlugin.h"

#include "MidiTestImages.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using gui::testing::FakeInterface;

/** A round-ish grey control, so that a capture shows where the targets are. */
class Disc : public gui::ValueControl {
public:
    explicit Disc(gui::UserInterface& ui) : ValueControl(ui) {}
    // Two overlapping rectangles, each 3 points short at both ends of one axis, leave the corners
    // empty. The capture test reads the red value of 170 back from a pixel, so the two have to
    // change together.
    void draw(gui::Canvas& canvas) override {
        const gui::BasicRect<float> b = bounds();
        canvas.fillRect({b.left + 3.0f, b.top, b.right - 3.0f, b.bottom}, gui::Color{170, 170, 180, 255});
        canvas.fillRect({b.left, b.top + 3.0f, b.right, b.bottom - 3.0f}, gui::Color{170, 170, 180, 255});
    }
};

class LearnWindow : public DravenlitPluginInterface {
public:
    using DravenlitPluginInterface::DravenlitPluginInterface;
};

/** Window coordinates of a control's centre. */
gui::BasicPoint<float> centreOf(const gui::Control& c) {
    // Half the size is the centre in the control's own coordinates, which localToWindow then
    // carries up to the window. Clicks are aimed at this point, and a learn tag has one of its
    // corners on it.
    return c.localToWindow({c.bounds().width() / 2.0f, c.bounds().height() / 2.0f});
}

std::string capturePath(const char* name) {
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    return (std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / name)
        .string();
}

class MidiLearnControllerTest : public ::testing::Test {
protected:
    static constexpr float kKnob = 24.0f;
    // The width of MidiLearnLabel.png as SetUp makes it. The widened tag is measured against this
    // number, so the two must agree.
    static constexpr float kTagWidth = 22.0f;
    static constexpr float kTagHeight = 24.0f;

    // Makes no window: the tests call open themselves, one of them with other widths. The map is
    // emptied because it is reached statically and could still hold assignments made before this
    // test.
    void SetUp() override {
        images.add("MidiLearnLabel.png", 22, 24, {250, 220, 60, 255}, 4, {200, 160, 0, 255});
        images.add("MidiLearnLabelBackground.png", 64, 34, {40, 40, 48, 235});
        images.add("IconRemove.png", 12, 12, {220, 40, 40, 255});
        images.add("ButtonDialogNormal.png", 60, 20, {210, 210, 210, 255});
        images.add("ButtonDialogActive.png", 60, 20, {230, 230, 230, 255});
        images.add("ButtonDialogDown.png", 60, 20, {180, 180, 180, 255});
        plugin = TestPlugin::create(1);
        map().clear();
    }
    void TearDown() override {
        map().clear();
        window.reset();
        plugin.reset();
    }
    static ControllerMapping& map() { return *GenericPlugin::controllerMap(); }

    /** Knobs for parameters 0 to 4: two mid-window, one at the right edge, one at the bottom, one in the
        bottom-right corner; a learnable control without an id; and a product target beyond the learnable
        ones. */
    void open(float width = 900.0f, float height = 540.0f) {
        auto made = std::make_unique<FakeInterface>();
        // Taken before the unique_ptr moves into the window, which owns the interface from then
        // on. After window.reset() this pointer must not be used until open has run again.
        ui = made.get();
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0, 0, width, height);
        window = std::make_unique<LearnWindow>(std::move(made), *plugin, nullptr);
        window->createAnimatorAndStyles();
        // These are centres, and half a knob is subtracted from them below. At a width of 900 the
        // right-edge knob spans 878 to 902, a little beyond the window.
        const gui::BasicPoint<float> places[5] = {{100, 100}, {200, 100}, {width - 10, 100}, {100, height - 10},
                                                  {width - 10, height - 10}};
        for (int p = 0; p < 5; ++p) {
            knobs[p] = new Disc(*ui);
            knobs[p]->parent.set(root);
            knobs[p]->setFrame(places[p].x - kKnob / 2, places[p].y - kKnob / 2, kKnob, kKnob);
            // The index becomes the parameter id of the target. loose is never bound, which is why
            // the overlay finds no id for it.
            window->bindControl(p, knobs[p]);
        }
        loose = new Disc(*ui);
        loose->parent.set(root);
        loose->setFrame(300, 88, kKnob, kKnob);
        passThrough = new Disc(*ui);
        passThrough->parent.set(root);
        passThrough->setFrame(400, 300, 100, 40);
        window->buildCommonControls();
    }
    MidiLearnController& learnOn() {
        // Setting the switch makes the overlay during this call, so its pointer can be read on the
        // next line. The two extra targets are added differently: loose joins the learnable ones
        // and can be selected, while passThrough stays out of learnTargets and is only left open
        // to the mouse.
        window->midiLearnActive.set(true);
        auto* overlay = dynamic_cast<MidiLearnController*>(window->midiLearnOverlay);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and does not
        // compile in a function that returns one.
        EXPECT_NE(overlay, nullptr);
        overlay->addLearnTarget(*loose);
        overlay->addTarget(*passThrough, gui::Overlay::TargetKind::rectangle);
        return *overlay;
    }
    // Indices follow the overlay's order, not the parameter numbers: with the knobs listed from 4
    // down to 0, knobs[3] is at 1 and loose at 5. A control that is not a learn target gives -1.
    int indexOf(const MidiLearnController& overlay, const gui::Control* control) const {
        const auto& t = overlay.learnTargets();
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] == control) return static_cast<int>(i);
        return -1;
    }
    void click(gui::BasicPoint<float> at) {
        // Sent through the root and not straight to a control, so that the overlay's hit testing
        // decides who gets the press and the release.
        ui->rootControl()->dispatchMouseDown(gui::kLeftButton, at, gui::kMouseLeftButton);
        ui->rootControl()->dispatchMouseUp(gui::kLeftButton, at, 0);
    }
    void drain() {
        ui->processQueue(gui::UserInterface::QueueKind::frame);
        ui->processQueue(gui::UserInterface::QueueKind::timer);
    }
    // "(none)" means that there is no tag at all. It must stay different from "-", the text of a
    // tag on a selected target without a controller.
    std::string tagText(const MidiLearnController& overlay, const gui::Control* control) const {
        const auto tag = overlay.tagOf(indexOf(overlay, control), false);
        return tag ? tag->text : std::string{"(none)"};
    }

    MidiTestImages images;
    TemporarySettingsRoot settingsRoot;
    std::unique_ptr<TestPlugin> plugin;
    FakeInterface* ui = nullptr;
    std::unique_ptr<LearnWindow> window;
    Disc* knobs[5] = {};
    Disc* loose = nullptr;
    Disc* passThrough = nullptr;
};

TEST_F(MidiLearnControllerTest, theSwitchMakesTheOverlayOverTheWindowWithTheBoundControlsAsTargets) {
    open();
    MidiLearnController& overlay = learnOn();
    EXPECT_EQ(overlay.parent.get(), ui->rootControl());
    EXPECT_EQ(overlay.bounds(), ui->rootControl()->bounds());
    EXPECT_EQ(overlay.dimColor.get(), (gui::Color{0, 0, 0, 80}));
    // The highest parameter first, then what the product added.
    ASSERT_EQ(overlay.learnTargets().size(), 6u);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(overlay.learnTargets()[static_cast<std::size_t>(4 - p)], knobs[p]);
    EXPECT_EQ(overlay.targetId(indexOf(overlay, knobs[3])), 3);
    EXPECT_EQ(overlay.targetId(indexOf(overlay, loose)), -1);
    EXPECT_EQ(overlay.instructionLabel().text().text.get(), MidiLearnController::kInstructionText);
    const gui::Button& close = overlay.closeButtonControl();
    EXPECT_EQ(close.label(0).text.get(), "Close");
    EXPECT_EQ(close.appliedFrame().right, overlay.instructionLabel().bounds().width() - 7.0f);
    EXPECT_EQ(close.appliedFrame().top, 7.0f);
    EXPECT_FALSE(overlay.clearButtonControl().visible.get());
}

TEST_F(MidiLearnControllerTest, tagsFollowTheSelectionAndTheBindings) {
    open();
    map().assign(7, 0);
    map().assign(10, 2);
    MidiLearnController& overlay = learnOn();
    struct Case {
        const char* what;
        int selectKnob;    // -1 none, 5 the control without an id
        int expectTarget;  // the window's learn target afterwards
        const char* tags[6];
        bool instruction;
    };
    // The cases share one overlay and run in order, so each click also has to replace the
    // selection before it. Controller 7 belongs to knob 0 and 10 to knob 2: both tags show with
    // nothing selected, but once a target is chosen only that target may have one.
    const Case cases[] = {
        {"nothing selected: only bound targets", -1, -1, {"7", "(none)", "10", "(none)", "(none)", "(none)"}, true},
        {"a bound target: its number, widened", 0, 0, {"7", "(none)", "(none)", "(none)", "(none)", "(none)"}, false},
        {"an unbound target with an id: \"-\"", 1, 1, {"(none)", "-", "(none)", "(none)", "(none)", "(none)"}, false},
        {"a target without an id: no tag", 5, -1, {"(none)", "(none)", "(none)", "(none)", "(none)", "(none)"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gui::Control* chosen = c.selectKnob < 0 ? nullptr : c.selectKnob == 5 ? loose : knobs[c.selectKnob];
        click(chosen != nullptr ? centreOf(*chosen) : gui::BasicPoint<float>{600, 200});
        EXPECT_EQ(overlay.selection(), chosen != nullptr ? indexOf(overlay, chosen) : -1);
        EXPECT_EQ(window->midiLearnTarget, c.expectTarget);
        const gui::Control* all[6] = {knobs[0], knobs[1], knobs[2], knobs[3], knobs[4], loose};
        for (int k = 0; k < 6; ++k) EXPECT_EQ(tagText(overlay, all[k]), c.tags[k]) << "control " << k;
        const std::string shown = overlay.instructionLabel().text().text.get();
        if (c.instruction)
            EXPECT_EQ(shown, MidiLearnController::kInstructionText);
        else
            EXPECT_EQ(shown, std::string{MidiLearnController::kTargetPrefixText} +
                                 plugin->parameter(c.expectTarget)->name());
    }
    // The loop ends with loose selected, so knob 0 has to be chosen again. A selected target that
    // has a controller gets a tag widened by the clear button's width and 2 more points.
    click(centreOf(*knobs[0]));
    const auto wide = overlay.tagOf(indexOf(overlay, knobs[0]), false);
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->wide);
    EXPECT_EQ(wide->rect.width(), kTagWidth + overlay.clearButtonControl().bounds().width() + 2.0f);
}

TEST_F(MidiLearnControllerTest, aReportedControllerIsLearntForTheSelectionAndTheClearButtonRemovesIt) {
    open();
    map().assign(5, 1); // the same controller, learnt again, moves to the new target
    MidiLearnController& overlay = learnOn();
    click(centreOf(*knobs[0]));
    // Reports controller 5 to the window, which assigns it to the selected target's parameter 0. A
    // controller has one target, so parameter 1 loses it.
    window->handleEvent(GenericPluginListener::kProcessorMessage, 5);
    EXPECT_EQ(map().targetOf(5), 0);
    EXPECT_EQ(overlay.selectionController(), 5);
    EXPECT_EQ(tagText(overlay, knobs[0]), "5");
    EXPECT_EQ(tagText(overlay, knobs[1]), "(none)");

    // The clear button shows beside the selected tag once drawn; clicking it frees the controller.
    auto target = ui->createBitmap();
    target->setSize(900, 540);
    gui::Control::paintTree(*ui->rootControl(), target->getCanvas());
    gui::Button& clear = overlay.clearButtonControl();
    ASSERT_TRUE(clear.visible.get());
    const auto tag = overlay.tagOf(indexOf(overlay, knobs[0]), false);
    EXPECT_EQ(clear.appliedFrame().left, tag->rect.right - 20.0f);
    EXPECT_EQ(clear.appliedFrame().top, tag->rect.top + 6.0f);
    click(centreOf(clear));
    EXPECT_EQ(map().targetOf(5), -1);
    EXPECT_EQ(overlay.selection(), indexOf(overlay, knobs[0])) << "the target stays selected";
    EXPECT_EQ(overlay.selectionController(), -1);
    EXPECT_EQ(tagText(overlay, knobs[0]), "-");
    // Painting brings the button's visibility up to date, so without this second pass it would
    // still show from the first.
    gui::Control::paintTree(*ui->rootControl(), target->getCanvas());
    EXPECT_FALSE(clear.visible.get());
}

TEST_F(MidiLearnControllerTest, textsAreCompactBelowSevenHundredPoints) {
    // The two widths lie on either side of the limit: 699 is compact and 700 is not. Only the
    // prefix differs between them; the instruction text stays the same.
    const struct {
        float width;
        const char* prefix;
    } cases[] = {{699.0f, MidiLearnController::kCompactTargetPrefixText},
                 {700.0f, MidiLearnController::kTargetPrefixText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        open(c.width, 540.0f);
        MidiLearnController& overlay = learnOn();
        EXPECT_EQ(overlay.instructionText.get(), "Click a control to activate it for MIDI Learn mode");
        EXPECT_EQ(overlay.targetPrefixText.get(), c.prefix);
        // Removes the first window before open builds the next one. The overlay reference ends
        // with it and is fetched again through learnOn.
        window.reset();
    }
    EXPECT_STREQ(MidiLearnController::kCompactTargetPrefixText, "Move a MIDI control to associate it to: ");
}

TEST_F(MidiLearnControllerTest, tagsMirrorAtTheRightAndBottomEdges) {
    open();
    for (int p = 0; p < 5; ++p) map().assign(20 + p, p);
    MidiLearnController& overlay = learnOn();
    // A tag hangs to the right of and below the knob's centre unless it would leave the window.
    // For knob 2, 890 + 22 = 912 exceeds 900, so the tag's right edge goes to 890; for knob 3, 530
    // + 24 = 554 exceeds 540, so its bottom goes to 530. Knob 4 needs both and knob 0 neither.
    const struct {
        int knob;
        bool right;
        bool bottom;
    } cases[] = {{0, false, false}, {2, true, false}, {3, false, true}, {4, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        const auto tag = overlay.tagOf(indexOf(overlay, knobs[c.knob]), false);
        ASSERT_TRUE(tag);
        const gui::BasicPoint<float> anchor = centreOf(*knobs[c.knob]);
        EXPECT_EQ(tag->mirroredHorizontally, c.right);
        EXPECT_EQ(tag->mirroredVertically, c.bottom);
        EXPECT_EQ(c.right ? tag->rect.right : tag->rect.left, anchor.x);
        EXPECT_EQ(c.bottom ? tag->rect.bottom : tag->rect.top, anchor.y);
        EXPECT_LE(tag->rect.right, 900.0f);
        EXPECT_LE(tag->rect.bottom, 540.0f);
    }
}

TEST_F(MidiLearnControllerTest, aClickOnDimmedSpaceClearsTheSelectionAndResetsTheBandChooser) {
    open();
    MidiLearnController& overlay = learnOn();
    auto* chooser = new gui::SelectButton(*ui, nullptr);
    chooser->parent.set(ui->rootControl());
    for (const char* item : {"Active", "1", "2"}) chooser->addItem(item);
    // Starts away from item 0, "Active", so that a reset can be seen.
    chooser->value.set(2);
    overlay.bandChooser = chooser;
    int fired = 0;
    struct Counter {
        int* n;
        void hit() { ++*n; }
    } counter{&fired};
    overlay.bandChoiceChanged.add(NotifyEvent::bind(counter, &Counter::hit));
    click(centreOf(*knobs[1]));
    EXPECT_EQ(chooser->value.get(), 2) << "a target with an id keeps the band";
    // Empty space drops the selection and takes the chooser from 2 back to 0. The event belongs to
    // that change: the second click finds 0 already set and fires nothing.
    click({600, 200});
    EXPECT_EQ(overlay.selection(), -1);
    EXPECT_EQ(window->midiLearnTarget, -1);
    EXPECT_EQ(overlay.instructionLabel().text().text.get(), MidiLearnController::kInstructionText);
    EXPECT_EQ(chooser->value.get(), 0);
    EXPECT_EQ(fired, 1);
    click({600, 200});
    EXPECT_EQ(fired, 1) << "already at the active band";
}

TEST_F(MidiLearnControllerTest, theMousePassesToTargetsBeyondTheLearnableOnes) {
    open();
    MidiLearnController& overlay = learnOn();
    // Alpha 0 lets a press fall through the overlay to the control beneath, and 255 keeps it. A
    // learnable knob has to keep it, because a click there selects the target and must not turn
    // the knob.
    EXPECT_EQ(overlay.alphaAt(centreOf(*passThrough)), 0);
    EXPECT_EQ(overlay.alphaAt({600, 200}), 255);
    EXPECT_EQ(overlay.alphaAt(centreOf(*knobs[0])), 255);
    EXPECT_EQ(overlay.alphaAt({10, 10}), 255) << "the instruction bar";
}

TEST_F(MidiLearnControllerTest, aRebindingWhileLearningRefreshesTheSelection) {
    open();
    MidiLearnController& overlay = learnOn();
    click(centreOf(*knobs[1]));
    ASSERT_EQ(window->midiLearnTarget, 1);
    // Takes parameter 1 away from the control while it is selected. Draining lets queued updates
    // run before the window's target is read.
    window->bindControl(1, nullptr);
    drain();
    EXPECT_EQ(window->midiLearnTarget, -1) << "the unbound control has no id left";
    EXPECT_EQ(overlay.instructionLabel().text().text.get(), MidiLearnController::kInstructionText);
}

TEST_F(MidiLearnControllerTest, closeTurnsTheSwitchOffAndTheOverlayGoesAfterItsFade) {
    open();
    MidiLearnController& overlay = learnOn();
    click(centreOf(*knobs[0]));
    click(centreOf(overlay.closeButtonControl()));
    EXPECT_FALSE(window->midiLearnActive.get());
    EXPECT_EQ(window->midiLearnTarget, -1);
    EXPECT_EQ(window->midiLearnOverlay, nullptr);
    // Counted after the click: the window has already let go of its pointer, but the overlay is
    // still a child of the root while it fades. Once the clock and the queues have run it is gone,
    // so the overlay reference must not be used beyond this point.
    const std::size_t before = ui->rootControl()->children().size();
    ui->advance(1000);
    drain();
    EXPECT_EQ(ui->rootControl()->children().size(), before - 1);
}

TEST_F(MidiLearnControllerTest, capture) {
    open();
    map().assign(7, 0);
    map().assign(64, 2);
    map().assign(11, 4);
    MidiLearnController& overlay = learnOn();
    overlay.opacity.set(255);
    auto target = ui->createBitmap();
    // Repaints the same bitmap for each capture, copies it row by row and writes alpha as 255, so
    // that the file is opaque. target keeps the last picture, and the pixel checks after each call
    // read from it.
    const auto shoot = [&](const char* name) {
        target->setSize(900, 540);
        gui::Control::paintTree(*ui->rootControl(), target->getCanvas());
        gui::test::Image image{target->width(), target->height(), {}};
        for (int y = 0; y < target->height(); ++y)
            for (int x = 0; x < target->width(); ++x) {
                const gui::Color c = target->getPixel(x, y);
                image.rgba.insert(image.rgba.end(), {c.red, c.green, c.blue, 255});
            }
        return gui::test::writePng(capturePath(name), image);
    };
    ASSERT_TRUE(shoot("midi-learn-overlay.png"));
    // Looked at: the window dimmed, the knobs undimmed above it, tags on the three bound knobs only (the one
    // at the right edge drawn to the left of its centre, the corner one also above it), the instruction bar
    // across the whole top with Close at its right end.
    const auto corner = overlay.tagOf(indexOf(overlay, knobs[4]), false);
    ASSERT_TRUE(corner);
    const gui::Color tag = target->getPixel(static_cast<int>(corner->rect.left) + 1, static_cast<int>(corner->rect.top) + 1);
    EXPECT_NEAR(tag.blue, 60, 2) << "the corner tag lies inside the window";
    // Under the overlay's dim colour, black at alpha 80, the disc's red of 170 would drop to about
    // 117, so exactly 170 shows that the knob is not dimmed.
    const gui::Color knob = target->getPixel(static_cast<int>(centreOf(*knobs[1]).x), 100);
    EXPECT_EQ(knob.red, 170) << "a target shows undimmed";
    EXPECT_GT(overlay.closeButtonControl().appliedFrame().left, 800.0f);

    click(centreOf(*knobs[0]));
    ASSERT_TRUE(shoot("midi-learn-selected.png"));
    // Looked at: a red outline round the selected knob, its widened tag with the clear button; no other tag.
    const gui::Color outline = target->getPixel(static_cast<int>(knobs[0]->appliedFrame().left) - 1, 100);
    EXPECT_GT(outline.red, outline.blue);
}

} // namespace
