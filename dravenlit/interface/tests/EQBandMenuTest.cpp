/*
 * Drives an EQController on a fake interface with a hand-moved clock and checks its band menu,
 * spectrum grab, solo, match mode, result curves and drawing. Tests set band values through curves
 * or send menu picks and mouse positions; the editor passes its edits to a counting sink, which
 * writes them into the bound parameters, and the tests then read curves, parameters, gesture
 * counts or recorded drawing calls. The grab and solo fixtures extend the menu fixture with
 * plotters on fake spectra and with a solo-gain parameter. Counts are meaningful only after the
 * sink has been reset behind the set-up edits, and timed behaviour moves only when a test advances
 * the clock or updates the spectra.
 */
#include "dravenlit/interface/EQBandMenu.h"

#include "dravenlit/dsp/SpeakerSets.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Menu.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/PngFile.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/tests/DisplayFakes.h"
#include "dravenlit/interface/tests/FakeBandSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using gui::testing::FakeInterface;
using gui::testing::FakePopupMenu;
using Shape = AnalogFilterPrototype::Shape;
using eqtest::BandOwner;
using eqtest::EqualiserBand;
using namespace eqmenu;

/** Applies the editor's edits to the parameters and counts, per parameter, the gestures it opens and closes.
 */
class CountingSink : public EQController::EditSink {
public:
    // Counting goes by parameter name, so parameters that share a name share a counter.
    void beginEdit(AbstractPluginParameter& p) override { ++begins[p.name()]; }
    // Writes straight into the parameter, which lets a test tell a value that reached the
    // parameter from one held by the curve.
    void performEdit(AbstractPluginParameter& p, float v) override { p.setValue(v, 0); }
    void endEdit(AbstractPluginParameter& p) override {
        ++ends[p.name()];
        // Keeps the order in which gestures close; the removal test reads from it which band was
        // freed last.
        ended.push_back(&p);
    }
    void storeUndoState() override { ++undoSteps; }
    void beginChange() override { ++changes; }
    void endChange() override { ++changesEnded; }
    // Compares names as well as counts: a gesture opened and not closed leaves a name in one map
    // alone. Reading a map with [] adds an entry of 0, so a lookup of an unknown name can itself
    // upset the balance.
    bool balanced() const { return begins == ends; }
    std::map<std::string, int> begins, ends;
    int undoSteps = 0;
    int changes = 0;
    int changesEnded = 0;
    std::vector<const AbstractPluginParameter*> ended;
};

/** An editor 600 x 201 points with n equaliser bands, their placement and speaker entries named as the
    equaliser names them; band 0 is used, focused and selected, the others are free. With animated, fades run
    on an animator that ticks every millisecond of the manual clock. */
struct MenuFixture {
    // Without animated the editor gets a null animator, and alphas and colours then take their end
    // value at once. Most tests rely on that and check right after the action.
    explicit MenuFixture(int n, int layout = 1, bool animated = false)
        : animator(animated ? std::make_unique<gui::Animator>(ui) : nullptr),
          editor(ui, animator.get(), sink) {
        if (animator) {
            animator->frameRate.set(gui::Animator::kMaximumFrameRate);
            animator->running.set(true);
        }
        editor.setSize(600.0f, 201.0f);
        editor.setChannelLayout(layout);
        // Joined into one comma-separated list, the form setNames() takes; the test for i > 0
        // keeps a comma from the front.
        std::string speakerNames;
        for (int i = 0; i < chl::kSpeakerSetCount; ++i)
            speakerNames += std::string(i > 0 ? "," : "") + chl::kSpeakerSetNames[i];
        for (int i = 0; i < n; ++i) {
            bands.push_back(std::make_unique<EqualiserBand>(owner));
            bands.back()->placement.setNames("Left,Right,Stereo,Mid,Side");
            bands.back()->speakers.setNames(speakerNames);
            auto c = std::make_unique<EQController::Curve>(editor);
            bands.back()->bindTo(*c);
            editor.appendCurve(std::move(c));
            // Enable states in these tests are 0 for disabled, 1 for enabled and 2 for free.
            // curve(i) reads the editor's own list, so this has to follow appendCurve().
            if (i > 0) curve(i).setEnableState(2);
        }
        editor.setFocusedBand(0);
        // Setting up sends edits through the same sink, so it is wiped last. Assigning in place
        // matters: the editor keeps referring to this object.
        sink = CountingSink{};
    }
    EQController::Curve& curve(int i) { return *editor.curves()[static_cast<std::size_t>(i)]; }
    // The cast is unchecked and holds because the editor's menu comes from the fake interface.
    FakePopupMenu& menu() { return static_cast<FakePopupMenu&>(editor.bandMenu()); }
    gui::MenuItem& item(int i) { return *menu().item(i); }
    /** Opens the menu on band 0 as a right press would and picks the entry at path. */
    void choose(std::vector<int> path) {
        // A path is an index into the menu, followed by an index into the submenu where there is
        // one: {kMenuShape, 1} is the second shape. An empty path opens the menu and picks
        // nothing.
        menu().pick = std::move(path);
        // The menu opens on the pressed band; -1 stands for no press and is put back, so that
        // later calls do not inherit it.
        editor.pressedBand = 0;
        editor.showBandMenu({100.0f, 50.0f});
        editor.pressedBand = -1;
    }
    // Lists the tags in entry order. Position and tag are different things: with the tags 1, 3, 4,
    // 7 the entry at position 2 has tag 4.
    std::vector<int> tags(int submenu) {
        std::vector<int> out;
        for (int i = 0; i < item(submenu).count(); ++i)
            out.push_back(item(submenu).item(i)->tag.get());
        return out;
    }

    // The editor is declared last and so destroyed first, while the animator, bands, sink and
    // interface it was built on still exist. The animator has to precede it too, because the
    // constructor passes its pointer on.
    FakeInterface ui;
    CountingSink sink;
    BandOwner owner;
    std::vector<std::unique_ptr<EqualiserBand>> bands;
    std::unique_ptr<gui::Animator> animator;
    EQController editor;
};

// ----- the band menu

TEST(EQBandMenu, itemsComeInOrderWithTheirTextsAndOpenAtThePoint) {
    MenuFixture f(2);
    f.choose({});
    // Listed in the order of the menu's index constants, so a moved entry shows up here as a wrong
    // text. The two dashes are the separators.
    const char* texts[] = {"Disable",
                           "Invert Gain",
                           "Disable Dynamics",
                           "Make Dynamic",
                           "-",
                           "Shape",
                           "Slope",
                           "Stereo Placement",
                           "Speakers",
                           "Reset Placement/Speakers",
                           "Gain-Q Interaction",
                           "-",
                           "Split",
                           "Delete"};
    // Has to stop the test on a mismatch, since the loop below indexes both the menu and the texts
    // by this count.
    ASSERT_EQ(f.menu().count(), kMenuItemCount);
    for (int i = 0; i < kMenuItemCount; ++i)
        EXPECT_EQ(f.item(i).text.get(), texts[i]) << i;
    ASSERT_EQ(f.menu().shownBelow.size(), 1u);
    // The menu is placed below a rectangle; a bare point is passed as one of 1 x 1.
    EXPECT_EQ(f.menu().shownBelow[0], (gui::BasicRect<float>{100.0f, 50.0f, 101.0f, 51.0f}));
    EXPECT_FALSE(f.item(kMenuDisableDynamics).visible.get()) << "a band that is not dynamic";
    EXPECT_FALSE(f.item(kMenuGainQInteraction).visible.get()) << "the product does not handle the toggle";
    EXPECT_FALSE(f.item(kMenuSplit).visible.get()) << "no split enabler";
    EXPECT_TRUE(f.item(kMenuDelete).visible.get()) << "the band has a Used parameter";
    EXPECT_TRUE(f.item(kMenuSecondSeparator).visible.get());
    EXPECT_EQ(f.sink.undoSteps, 0) << "opening edits nothing";

    // A range of 6 with dynamics switched off makes a band that is dynamic but inactive. That one
    // state shows the hidden entry and turns both dynamics texts round, while enable state 0 turns
    // Disable into Enable.
    f.curve(0).setValue(EQController::kDynamicRange, 6.0f, 2);
    f.curve(0).setValue(EQController::kDynamicsEnabled, 0.0f, 2);
    f.curve(0).setEnableState(0);
    f.choose({});
    EXPECT_EQ(f.item(kMenuDisable).text.get(), "Enable");
    EXPECT_EQ(f.item(kMenuMakeDynamic).text.get(), "Clear Dynamics");
    EXPECT_TRUE(f.item(kMenuDisableDynamics).visible.get());
    EXPECT_EQ(f.item(kMenuDisableDynamics).text.get(), "Enable Dynamics");
}

TEST(EQBandMenu, placementAndSpeakerItemsFollowTheLayout) {
    struct Case {
        const char* what;
        int layout;
        bool placement, speakers;
    };
    // Mono offers neither submenu, stereo offers placement, and the surround layout offers both.
    // The bands here are placed Stereo, which applies everywhere, so the reset entry stays hidden.
    const Case cases[] = {{"mono", 0, false, false}, {"stereo", 1, true, false}, {"5.0", 5, true, true}};
    for (const Case& c : cases) {
        MenuFixture f(1, c.layout);
        f.choose({});
        EXPECT_EQ(f.item(kMenuPlacement).visible.get(), c.placement) << c.what;
        EXPECT_EQ(f.item(kMenuSpeakers).visible.get(), c.speakers) << c.what;
        EXPECT_FALSE(f.item(kMenuResetPlacement).visible.get()) << c.what;
    }
    // A Left band on a mono layout does not apply: it is offered the way back instead.
    MenuFixture mono(1, 0);
    mono.curve(0).setValue(EQController::kStereoPlacement, EQController::kLeft, 2);
    mono.choose({});
    EXPECT_TRUE(mono.item(kMenuResetPlacement).visible.get());
    EXPECT_FALSE(mono.item(kMenuPlacement).visible.get());
    // Resetting returns the band to Stereo, the placement that applies on mono, and counts as one
    // undo step.
    mono.choose({kMenuResetPlacement});
    EXPECT_EQ(mono.curve(0).value(EQController::kStereoPlacement), EQController::kStereo);
    EXPECT_EQ(mono.sink.undoSteps, 1);
}

TEST(EQBandMenu, speakerEntriesFollowTheLfeOfTheLayout) {
    MenuFixture withoutLfe(1, 5); // L R Ls Rs C
    withoutLfe.choose({});
    // Without an LFE the sets 0 and 2 drop out, and set 1, now covering the whole layout, reads
    // "All Speakers".
    EXPECT_EQ(withoutLfe.tags(kMenuSpeakers), (std::vector<int>{1, 3, 4, 7}));
    EXPECT_EQ(withoutLfe.item(kMenuSpeakers).item(0)->text.get(), "All Speakers");
    EXPECT_TRUE(withoutLfe.item(kMenuSpeakers).item(0)->ticked.get()) << "the band's own set";

    MenuFixture withLfe(1, 6); // 5.1
    withLfe.choose({});
    EXPECT_EQ(withLfe.tags(kMenuSpeakers), (std::vector<int>{0, 1, 2, 3, 4, 7}));
    // With an LFE, set 1 no longer covers everything, so it moves to position 1 and shows its own
    // name again.
    EXPECT_EQ(withLfe.item(kMenuSpeakers).item(1)->text.get(), chl::kSpeakerSetNames[1]);
}

TEST(EQBandMenu, placementEntriesAreRelabelledByStereoMode) {
    MenuFixture f(1);
    f.choose({});
    EXPECT_EQ(f.item(kMenuPlacement).item(0)->text.get(), "Left");
    EXPECT_EQ(f.item(kMenuPlacement).item(4)->text.get(), "Side");
    // Changes labels and not the band: entries 0 and 1 now read Mid and Side, and the Stereo entry
    // at position 2 keeps its tick. The menu is opened again before the texts are read.
    f.editor.stereoMode = 1;
    f.choose({});
    EXPECT_EQ(f.item(kMenuPlacement).item(0)->text.get(), "Mid");
    EXPECT_EQ(f.item(kMenuPlacement).item(1)->text.get(), "Side");
    EXPECT_TRUE(f.item(kMenuPlacement).item(2)->ticked.get()) << "Stereo";
}

TEST(EQBandMenu, shapeEntriesAreTheOnesEverySelectedBandOffers) {
    MenuFixture f(2);
    // Band 1 has to be both in use and selected to count towards the shapes offered.
    f.curve(1).setEnableState(1);
    f.curve(1).selected.set(true);
    f.choose({});
    EXPECT_EQ(f.item(kMenuShape).count(), 9);
    // Cuts band 1 down to the first four of its shapes; band 0 still has nine, so the menu must
    // shrink to the four they share.
    f.bands[1]->shape.setRange(0, 3); // Bell, Low Shelf, Low Cut, High Shelf
    f.choose({});
    EXPECT_EQ(f.tags(kMenuShape), (std::vector<int>{Shape::Bell, Shape::LowShelfCentred, Shape::HighPass,
                                                    Shape::HighShelfCentred}));
    // Entry 1 of the shortened list is the low shelf. The pick reaches both selected bands and
    // still makes one undo step.
    f.choose({kMenuShape, 1});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(f.curve(i).shape(), Shape::LowShelfCentred) << i;
    EXPECT_EQ(f.sink.undoSteps, 1);
    f.choose({});
    EXPECT_TRUE(f.item(kMenuShape).item(1)->ticked.get());
    // A Low Shelf cannot take a brickwall slope: the Slope entries leave it out for both bands.
    for (int tag : f.tags(kMenuSlope))
        EXPECT_TRUE(EQFilter::isSlopeApplicable(Shape::LowShelfCentred, tag)) << tag;
}

TEST(EQBandMenu, makeDynamicGivesAThirdOfTheGainOrAnEighthOfTheRange) {
    struct Case {
        float gain, range;
    };
    // With a gain range of 30 dB, a gain of 12 gives 12 / 3 = 4. Gains of -3 and 0 give minus an
    // eighth of the range instead: 30 / 8 = 3.75.
    const Case cases[] = {{12.0f, 4.0f}, {-3.0f, -3.75f}, {0.0f, -3.75f}};
    for (const Case& c : cases) {
        MenuFixture f(1);
        f.editor.gainRange.set(30.0f);
        f.curve(0).setValue(EQController::kGain, c.gain, 2);
        // The gain set above must not count as part of the menu action.
        f.sink = CountingSink{};
        f.choose({kMenuMakeDynamic});
        EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kDynamicRange), c.range) << c.gain;
        EXPECT_EQ(f.sink.undoSteps, 1) << c.gain;
        EXPECT_EQ(f.sink.changes, 1) << "one bracket around the selection's edits";
        EXPECT_TRUE(f.sink.balanced());
        // The same index now clears, because its meaning follows the band's dynamic range: the
        // second pick brings it back to 0 and adds a second undo step.
        f.choose({kMenuMakeDynamic}); // now "Clear Dynamics"
        EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kDynamicRange), 0.0f);
        EXPECT_EQ(f.sink.undoSteps, 2);
    }
}

TEST(EQBandMenu, splitMakesChannelPairsOnlyWithEnoughFreeBands) {
    // The editor is given the address of this value, and having one is what offers the Split
    // entry. It is declared outside the loop so that it outlives each fixture.
    const int enabler = 1;
    struct Case {
        const char* what;
        int placement;
        int bands; // in the editor; band 0 is the selected one
        int bandPlacement, copyPlacement;
    };
    // With three bands, the Stereo band turns Left, free band 1 becomes the Right copy and band 2
    // stays free. With one band there is nowhere to put the copy, so the original must not change
    // either; a copyPlacement of -1 marks that row.
    const Case cases[] = {
        {"a Stereo band becomes Left and a Right copy", EQController::kStereo, 3, EQController::kLeft,
         EQController::kRight},
        {"a Mid band gains a Side copy", EQController::kMid, 2, EQController::kMid, EQController::kSide},
        {"too few free bands change nothing", EQController::kStereo, 1, EQController::kStereo, -1},
    };
    for (const Case& c : cases) {
        MenuFixture f(c.bands);
        f.editor.splitEnabler = &enabler;
        f.curve(0).setValue(EQController::kStereoPlacement, static_cast<float>(c.placement), 2);
        f.curve(0).setValue(EQController::kGain, 7.5f, 2);
        // Frequencies are held as log2 of hertz, so 10 means 1024 Hz.
        f.curve(0).setValue(EQController::kFrequency, 10.0f, 2);
        f.sink = CountingSink{};
        f.choose({kMenuSplit});
        EXPECT_EQ(f.curve(0).value(EQController::kStereoPlacement), c.bandPlacement) << c.what;
        if (c.copyPlacement < 0) {
            EXPECT_EQ(f.sink.undoSteps, 0) << c.what;
            continue;
        }
        // The copy goes into the first free band, which here is band 1.
        EQController::Curve& copy = f.curve(1);
        EXPECT_TRUE(copy.isUsed()) << c.what;
        EXPECT_EQ(copy.value(EQController::kStereoPlacement), c.copyPlacement) << c.what;
        EXPECT_FLOAT_EQ(copy.value(EQController::kGain), 7.5f) << c.what;
        EXPECT_FLOAT_EQ(copy.value(EQController::kFrequency), 10.0f) << c.what;
        // Reads the bound parameter as well as the curve, since a copy held by the curve alone
        // would not reach the plugin.
        EXPECT_FLOAT_EQ(copy.parameter(EQController::kGain)->value(), 7.5f)
            << "the copy reaches the parameter";
        if (c.bands > 2) {
            EXPECT_FALSE(f.curve(2).isUsed()) << c.what;
        }
        EXPECT_EQ(f.sink.undoSteps, 1) << c.what;
        EXPECT_TRUE(f.sink.balanced()) << c.what;
    }
}

TEST(EQBandMenu, placementAndSpeakersKeepSingleSpeakersWhole) {
    MenuFixture f(1, 6);
    f.curve(0).setValue(EQController::kSpeakers, 2.0f, 2); // LFE
    // The placement value doubles as the position in the submenu, which works while the entries
    // stand in the order of those values.
    f.choose({kMenuPlacement, EQController::kLeft});
    EXPECT_EQ(f.curve(0).value(EQController::kStereoPlacement), EQController::kLeft);
    EXPECT_EQ(f.curve(0).value(EQController::kSpeakers), 1.0f) << "Left on an LFE band sets speaker set 1";
    f.choose({kMenuSpeakers, 3}); // entry 3 of 0, 1, 2, 3 ...: Center
    EXPECT_EQ(f.curve(0).value(EQController::kSpeakers), 3.0f);
    EXPECT_EQ(f.curve(0).value(EQController::kStereoPlacement), EQController::kStereo)
        << "Center is placed Stereo";
    // Two picks, two steps: changing the speaker set along with the placement, or the other way
    // round, does not add a step of its own.
    EXPECT_EQ(f.sink.undoSteps, 2);
}

TEST(EQBandMenu, everyActionIsOneUndoStepAndTheToggleNone) {
    struct Case {
        const char* what;
        std::vector<int> path;
        int undoSteps;
    };
    // The gain-Q toggle flips a flag of the editor instead of a band value, which is why it is the
    // row without an undo step.
    const Case cases[] = {
        {"disable", {kMenuDisable}, 1},
        {"invert", {kMenuInvertGain}, 1},
        {"slope", {kMenuSlope, 2}, 1},
        {"delete", {kMenuDelete}, 1},
        {"gain-Q toggle", {kMenuGainQInteraction}, 0},
    };
    for (const Case& c : cases) {
        MenuFixture f(2);
        struct Listener {
            void toggled() { ++count; }
            int count = 0;
        } listener;
        f.editor.gainQInteractionToggled().add(NotifyEvent::bind(listener, &Listener::toggled));
        f.curve(0).setValue(EQController::kGain, 6.0f, 2);
        f.curve(0).setValue(EQController::kDynamicRange, 3.0f, 2);
        f.sink = CountingSink{};
        f.choose(c.path);
        EXPECT_EQ(f.sink.undoSteps, c.undoSteps) << c.what;
        EXPECT_TRUE(f.sink.balanced()) << c.what;
        if (c.path[0] == kMenuDisable) {
            EXPECT_EQ(f.curve(0).enableState(), 0) << c.what;
        }
        // Inverting flips the dynamic range together with the gain: 6 and 3 become -6 and -3.
        if (c.path[0] == kMenuInvertGain) {
            EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kGain), -6.0f);
            EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kDynamicRange), -3.0f);
        }
        // Band 1 was free from the start, so deleting band 0 empties the editor and the focus goes
        // to -1.
        if (c.path[0] == kMenuDelete) {
            EXPECT_FALSE(f.curve(0).isUsed());
            EXPECT_EQ(f.editor.focusedBand, -1) << "no used band is left to focus";
        }
        // The event has to fire once per pick, as that is how the product around the editor hears
        // of the toggle.
        if (c.path[0] == kMenuGainQInteraction) {
            EXPECT_TRUE(f.editor.gainQInteraction);
            EXPECT_EQ(listener.count, 1);
        }
    }
}

TEST(EQBandMenu, removingTheSelectionIsOneChangeThatFreesTheFocusedBandLast) {
    // Bands 0 and 2 end up selected and band 1 used but unselected, with the focus on band 0. One
    // removal can then show what goes, what stays and in which order.
    MenuFixture f(3);
    f.curve(1).setEnableState(1);
    f.curve(2).setEnableState(1);
    f.curve(2).selected.set(true);
    f.editor.setFocusedBand(0);
    f.curve(0).selected.set(true);
    f.sink = CountingSink{};
    f.editor.removeSelectedBands();
    EXPECT_FALSE(f.curve(0).isUsed());
    EXPECT_TRUE(f.curve(1).isUsed()) << "an unselected band stays";
    EXPECT_FALSE(f.curve(2).isUsed());
    EXPECT_EQ(f.sink.changes, 1);
    EXPECT_EQ(f.sink.changesEnded, 1);
    EXPECT_EQ(f.sink.undoSteps, 1);
    ASSERT_FALSE(f.sink.ended.empty());
    // Parameters are compared by address, so this holds only if the last gesture closed was on
    // band 0's own Used parameter.
    EXPECT_EQ(f.sink.ended.back(), &f.bands[0]->used)
        << "the focused band is freed last";
    EXPECT_EQ(f.editor.focusedBand, 1) << "the band left takes the focus";

    // An empty selection must not even open the change bracket, or the host would be told of a
    // change without content.
    f.sink = CountingSink{};
    for (int i = 0; i < 3; ++i)
        f.curve(i).selected.set(false);
    f.editor.removeSelectedBands();
    EXPECT_EQ(f.sink.changes, 0) << "nothing selected, nothing done";
    EXPECT_EQ(f.sink.undoSteps, 0);
}

TEST(EQBandMenu, opensOnThePopupBandWhenNoBandIsPressed) {
    MenuFixture f(3);
    f.curve(2).setEnableState(1);
    // No band is pressed, so the band whose value display is showing takes its place. It gains
    // focus and selection without band 0 losing its own.
    f.editor.valueDisplayBand = 2;
    f.menu().pick = {};
    f.editor.showBandMenu({10.0f, 10.0f});
    EXPECT_EQ(f.editor.focusedBand, 2);
    EXPECT_TRUE(f.curve(2).selected.get());
    EXPECT_TRUE(f.curve(0).selected.get()) << "the rest of the selection stays";
    // With no press, no value display and no focus there is no band to act on. The count of one is
    // the menu shown earlier, so this call showed none.
    f.editor.valueDisplayBand = -1;
    f.editor.setFocusedBand(-1);
    f.editor.showBandMenu({10.0f, 10.0f});
    EXPECT_EQ(f.menu().shownBelow.size(), 1u) << "nothing to open the menu for";
}

// ----- spectrum grab

/** A menu fixture with two visible spectrum plotters on a flat spectrum at -20 dB (plotter 1 is grabbed). */
struct GrabFixture : MenuFixture {
    // Two bands, of which band 1 is free: grabbing needs a free band to turn into a new one. The
    // editor belongs to the base and exists before the plotters are built on it.
    explicit GrabFixture(bool animated = false)
        : MenuFixture(2, 1, animated), first(editor, &quiet), second(editor, &source) {
        editor.addPlotter(first);
        editor.addPlotter(second);
        first.visible.set(true);
        second.visible.set(true);
        // A magnitude of 0.1 is 20 * log10(0.1) = -20 dB. Settling then lets the smoothed display
        // reach that level before a test measures the line.
        source.fill(0.1f);
        settle();
    }
    // The plotters are members here while the editor sits in the base and outlives them, so they
    // have to be taken out before they are destroyed.
    ~GrabFixture() {
        editor.removePlotter(second);
        editor.removePlotter(first);
    }
    void settle() {
        for (int i = 0; i < 200; ++i) {
            // The serial must change before every update, as that is what marks the spectrum as a
            // new measurement; the bins themselves stay as they are.
            source.serial++;
            editor.updateSpectra(20.0f);
        }
    }
    // Index 1 is the second plotter, the one the grab takes hold of.
    float lineY(int column) const { return editor.spectrumLevelY(1, column); }

    // Declared ahead of the plotters, which keep pointers to them.
    displays::testing::FakeSpectrum quiet{2048};
    displays::testing::FakeSpectrum source{2048};
    SpectrumPlotter first, second;
};

TEST(EQSpectrumGrab, armsNearTheSpectrumResetsFarAwayAndGrabsAfterASecond) {
    GrabFixture f;
    const float y = f.lineY(300);
    // The steps below go up to 30 points under the line, so it must not lie near the bottom of the
    // 201 point display.
    ASSERT_LT(y, 150.0f) << "a spectrum to rest under";
    f.editor.grabHover({300.0f, y - 20.0f}, false);
    EXPECT_EQ(f.editor.grabState, 0) << "20 points above the line";
    // y grows downwards, so y - 12 lies above the line. Up to 16 points above still arms, while 20
    // does not; below the line the grab arms at 30 points too.
    f.editor.grabHover({300.0f, y - 12.0f}, false);
    EXPECT_EQ(f.editor.grabState, 1) << "within 16 points";
    // The anchor is where arming began, x = 300. Moving on to 351 gives up, and the next hover has
    // to arm afresh.
    f.editor.grabHover({351.0f, y - 12.0f}, false);
    EXPECT_EQ(f.editor.grabState, 0) << "51 points from the anchor";
    f.editor.grabHover({300.0f, y + 30.0f}, false);
    ASSERT_EQ(f.editor.grabState, 1);
    // The flag says that something else lies under the pointer, which outranks the grab even at a
    // place that would arm it.
    f.editor.grabHover({330.0f, y + 30.0f}, true);
    EXPECT_EQ(f.editor.grabState, 0) << "a band or a result curve under the pointer";
    f.editor.grabHover({300.0f, y + 30.0f}, false);
    // Arming takes a second of the clock: after 999 ms nothing has happened, and after 1001 ms the
    // spectrum is grabbed.
    f.ui.advance(999);
    EXPECT_EQ(f.editor.grabState, 1);
    f.ui.advance(2);
    EXPECT_EQ(f.editor.grabState, 2);
    EXPECT_EQ(f.editor.grabSpectrum, 1);
    EXPECT_EQ(f.editor.grabOverlayAlpha, 255);
    // The grabbed spectrum is held, smoothed over more columns and drawn in white, while the other
    // plotter keeps its state.
    EXPECT_TRUE(f.second.spectrumPresenter().hold.get());
    EXPECT_FALSE(f.first.spectrumPresenter().hold.get());
    EXPECT_EQ(f.second.spectrumPresenter().smoothingWidth.get(), 5);
    EXPECT_EQ(f.second.lineColor.get(), (gui::Color{255, 255, 255, 255}));
    EXPECT_EQ(f.second.fillColor.get().alpha, 128);

    // On the line (and a free band left) the marker follows the pointer and the spectrum stops rising.
    f.editor.grabHover({320.0f, f.lineY(320) + 3.0f}, false);
    // Three points from the line count as on it. At 30 points the marker goes to -1, its hidden
    // value, though the grab itself lives on.
    EXPECT_FLOAT_EQ(f.editor.grabMarkerX, 320.0f);
    EXPECT_FLOAT_EQ(f.second.spectrumPresenter().riseDamping.get(), 1.0f);
    EXPECT_TRUE(f.editor.grabPress({320.0f, f.lineY(320) + 3.0f})) << "a press on the line creates a band";
    f.editor.grabHover({320.0f, f.lineY(320) + 30.0f}, false);
    EXPECT_FLOAT_EQ(f.editor.grabMarkerX, -1.0f);
    EXPECT_EQ(f.editor.grabState, 2) << "still within 50 points under the spectrum";
    // Sixty points above the line is out of reach, so the grab ends and its recolouring and hold
    // are undone.
    f.editor.grabHover({320.0f, f.lineY(320) - 60.0f}, false);
    EXPECT_EQ(f.editor.grabState, 0);
    EXPECT_EQ(f.second.lineColor.get(), (gui::Color{255, 255, 255, 90})) << "the remembered colour is back";
    EXPECT_FALSE(f.second.spectrumPresenter().hold.get());
}

TEST(EQSpectrumGrab, aLockKeepsTheGrabUntilAPressAwayFromTheLine) {
    GrabFixture f;
    const float y = f.lineY(300);
    f.editor.grabHover({300.0f, y + 20.0f}, false);
    // Returning false means that no band is to be made from this press; its effect is the lock,
    // which is taken before the second has passed.
    EXPECT_FALSE(f.editor.grabPress({300.0f, y + 20.0f})) << "a press while arming locks";
    EXPECT_TRUE(f.editor.grabLocked);
    f.ui.advance(1001);
    ASSERT_EQ(f.editor.grabState, 2);
    // Eighty points above the line would end an unlocked grab.
    f.editor.grabHover({300.0f, y - 80.0f}, false);
    EXPECT_EQ(f.editor.grabState, 2) << "locked";
    // Clearing the lock does not end the grab by itself: the state falls back at the next hover,
    // which finds the pointer out of reach.
    EXPECT_FALSE(f.editor.grabPress({300.0f, y - 80.0f}));
    EXPECT_FALSE(f.editor.grabLocked) << "a press away from the line clears the lock";
    f.editor.grabHover({300.0f, y - 80.0f}, false);
    EXPECT_EQ(f.editor.grabState, 0);
    // With the feature off, a position that armed the grab at the start of the test has no effect.
    f.editor.spectrumGrabEnabled = false;
    f.editor.grabHover({300.0f, y + 20.0f}, false);
    EXPECT_EQ(f.editor.grabState, 0) << "switched off";
}

TEST(EQSpectrumGrab, aBandMadeFromTheGrabShowsOnTheSpectrumUntilTheGrabEnds) {
    GrabFixture f;
    f.editor.grabHover({150.0f, f.lineY(150) + 10.0f}, false);
    f.ui.advance(1001);
    ASSERT_EQ(f.editor.grabState, 2);
    f.curve(0).setValue(EQController::kGain, 12.0f, 2);
    // The handle position is brought up to date by this call, so the column has to be read after
    // it.
    f.curve(0).updateGraph();
    const int column = static_cast<int>(f.curve(0).handleX);
    const SpectrumPresenter& presenter = f.second.spectrumPresenter();
    // Called twice on purpose: registering the band a second time would add its 12 dB twice and
    // show +4 instead of -8.
    f.editor.grabBandCreated(f.curve(0));
    f.editor.grabBandCreated(f.curve(0));
    EXPECT_EQ(presenter.offsetProviders.size(), 1u) << "added once";
    f.settle();
    EXPECT_NEAR(presenter.output()[column], -8.0f, 0.5f) << "-20 dB and the band's +12 dB";
    // Freeing the band must take its response out of the display, bringing the column from -8 back
    // to -20 dB.
    f.curve(0).setEnableState(2);
    f.settle();
    EXPECT_NEAR(presenter.output()[column], -20.0f, 0.5f) << "a freed band leaves the spectrum";
    // A locked grab would ignore the distant pointer, so the lock is cleared by hand before the
    // hover at the top edge ends the grab.
    f.editor.grabLocked = false;
    f.editor.grabHover({150.0f, 0.0f}, false);
    EXPECT_EQ(f.editor.grabState, 0);
    EXPECT_TRUE(presenter.offsetProviders.empty());
}

TEST(EQSpectrumGrab, peakLabelsAreFewApartAndRefreshedOncePerSecond) {
    GrabFixture f;
    f.editor.images[EQController::kPeakLabelBackground] = f.ui.createBitmap();
    f.editor.images[EQController::kPeakLabelBackground]->setSize(12.0f, 14.0f);
    // Peaks on a quiet floor, some closer to each other than 80 columns.
    std::fill(f.source.bins.begin(), f.source.bins.end(), 1e-4f);
    // Each peak is 0.5 with shoulders of 0.2, about -6 and -14 dB over a floor of -80 dB. Bin 6
    // covers 5 to 7 and bin 9 covers 8 to 10, so neighbouring peaks stay distinct.
    for (int bin : {6, 9, 20, 45, 60, 130, 300, 700})
        for (int k = bin - 1; k <= bin + 1; ++k)
            f.source.bins[static_cast<std::size_t>(k)] = k == bin ? 0.5f : 0.2f;
    f.settle();
    // The state is set directly, without hovering or waiting, so hold and recolouring do not take
    // part in this test.
    f.editor.grabState = 2;
    f.editor.grabSpectrum = 1;
    EQController::SpectrumPeakLabels& labels = f.editor.peakLabels();
    labels.reset();
    labels.update();
    std::vector<int> columns;
    // A slot without a peak has a negative column and is left out.
    for (const auto& s : labels.slots)
        if (s.column >= 0) columns.push_back(s.column);
    EXPECT_GE(columns.size(), 3u);
    EXPECT_LE(columns.size(), 5u);
    for (std::size_t i = 0; i < columns.size(); ++i)
        for (std::size_t j = i + 1; j < columns.size(); ++j)
            EXPECT_GE(std::abs(columns[i] - columns[j]), 80);
    const auto before = labels.slots[0].column;
    f.settle(); // the editor's spectrum updates look for peaks themselves while grabbed
    EXPECT_EQ(labels.updates, 1) << "at most once a second";
    // Time alone looks for no peaks: a spectrum update has to follow, and the single one below
    // makes the second refresh.
    f.ui.advance(1000);
    f.source.serial++;
    f.editor.updateSpectra(20.0f);
    EXPECT_EQ(labels.updates, 2);
    EXPECT_EQ(labels.slots[0].column, before) << "a slot keeps following its peak";
    ASSERT_GE(before, 0);
    // Nine columns away still snaps to the label, while eleven returns the position unchanged.
    EXPECT_FLOAT_EQ(labels.snapToPeak(static_cast<float>(before) + 9.0f), static_cast<float>(before));
    EXPECT_FLOAT_EQ(labels.snapToPeak(static_cast<float>(before) + 11.0f),
                    static_cast<float>(before) + 11.0f);
}

TEST(EQSpectrumGrab, labelTextsReadHertzKilohertzOrNotes) {
    GrabFixture f;
    const EQController::SpectrumPeakLabels& labels = f.editor.peakLabels();
    // From a kilohertz up one decimal is shown. Below that the fraction is cut and not rounded, so
    // 999.9 reads 999 Hz and not 1000 Hz.
    EXPECT_EQ(labels.textFor(1234.0f), "1.2 kHz");
    EXPECT_EQ(labels.textFor(880.0f), "880 Hz");
    EXPECT_EQ(labels.textFor(999.9f), "999 Hz");
    f.editor.showNoteNames = true;
    EXPECT_EQ(labels.textFor(440.0f), "A4 +00");
}

TEST(EQSpectrumGrab, aBandPulledFromTheSpectrumLandsOnAPeakAndMovesOnItsLevelScale) {
    struct Case {
        const char* what;
        float pressX;
        float bandX; // where the new band's frequency lies
    };
    // A peak label shows at column 200.
    const Case cases[] = {{"9 points beside the label", 209.0f, 200.0f},
                          {"on the label", 200.0f, 200.0f},
                          {"11 points away: under the pointer", 189.0f, 189.0f}};
    for (const Case& c : cases) {
        GrabFixture f;
        // A level axis twice as wide in dB as the gain axis shows, so the two scales cannot be confused.
        f.editor.minimumLevel.set(-120.0f);
        // Moving the bottom of the level axis shifts the line, so the display settles again before
        // its height is read.
        f.settle();
        const float lineY = f.lineY(static_cast<int>(c.pressX));
        f.editor.grabHover({c.pressX, lineY + 10.0f}, false);
        f.ui.advance(1001);
        ASSERT_EQ(f.editor.grabState, 2) << c.what;
        // Places a label at a known column instead of relying on the peak search; the flat
        // spectrum offers no peak to aim at.
        f.editor.peakLabels().slots[0].column = 200;
        f.editor.peakLabels().slots[0].shown = true;

        f.editor.mouseDown(0, {c.pressX, lineY + 3.0f}, 0);
        const float zeroY = f.editor.gainToY(0.0f);
        // The press alone is not examined; the drag has to leave the editor in mode 8, the same
        // mode the solo tests see when an existing band is dragged.
        f.editor.mouseMove({c.pressX, zeroY - 10.0f}, 0);
        ASSERT_EQ(f.editor.mode, 8) << c.what;
        // Band 1 was the free one, so it is the band the drag has brought into use.
        const EQController::Curve& made = f.curve(1);
        ASSERT_TRUE(made.isUsed()) << c.what;
        EXPECT_EQ(made.shape(), Shape::Bell) << c.what;
        EXPECT_NEAR(f.editor.log2ToX(made.value(EQController::kFrequency)), c.bandX, 0.01f) << c.what;

        // 40 points up: 40 points of the level axis in dB, whatever the gain axis' scale; x stays.
        const float frequency = made.value(EQController::kFrequency);
        f.editor.mouseMove({c.pressX + 30.0f, zeroY - 40.0f}, 0);
        // Decibels per point on the level axis. Forty points above the zero line should give forty
        // times this, within one point's worth.
        const float dbPerPoint =
            (f.editor.maximumLevel.get() - f.editor.minimumLevel.get()) / f.editor.levelAxisHeight();
        EXPECT_NEAR(made.value(EQController::kGain), 40.0f * dbPerPoint, dbPerPoint) << c.what;
        // On the gain axis zero lies in the middle of 201 points, which leaves 100 points for the
        // shown range. The 5 dB margin keeps the two scales clearly apart.
        EXPECT_GT(made.value(EQController::kGain), 40.0f * f.editor.shownRange() / 100.0f + 5.0f)
            << c.what << ": not the gain axis' scale";
        EXPECT_FLOAT_EQ(made.value(EQController::kFrequency), frequency) << c.what;
        f.editor.mouseUp(0, {c.pressX + 30.0f, zeroY - 40.0f}, 0);
        // Releasing the new band also ends the grab.
        EXPECT_EQ(f.editor.grabState, 0) << c.what;
    }
}

TEST(EQSpectrumGrab, leavingTheGrabRestoresTheColoursTheWindowOpenedWith) {
    struct Case {
        const char* what;
        bool opened; // the first parameter change came before the later recolouring
        gui::Color restored;
    };
    const gui::Color atOpening{10, 20, 30, 200};
    const gui::Color later{90, 90, 90, 90};
    for (const Case& c : {Case{"remembered when the window opened", true, atOpening},
                          Case{"else when the grab first recolours", false, later}}) {
        GrabFixture f;
        f.second.lineColor.set(atOpening);
        // This call makes the editor remember the colours of that moment; the row without it
        // leaves remembering to the grab's own first recolouring.
        if (c.opened) f.editor.parameterChanged(-1);
        f.second.lineColor.set(later);
        f.editor.grabHover({300.0f, f.lineY(300) + 10.0f}, false);
        ASSERT_EQ(f.editor.grabState, 1) << c.what;
        // While arming, the line is white with alpha 200 in both rows, although the colour set
        // just before has alpha 90.
        EXPECT_EQ(f.second.lineColor.get(), (gui::Color{255, 255, 255, 200})) << c.what;
        f.editor.setGrabState(0);
        EXPECT_EQ(f.second.lineColor.get(), c.restored) << c.what;
    }
}

TEST(EQSpectrumGrab, aBandFreedWhileGrabbedLeavesNoResponseBehind) {
    struct Case {
        int grabState;
        bool cleared;
    };
    // Freeing the band during a grab must zero its response, or the grabbed spectrum would go on
    // showing its 12 dB. Outside a grab the old response is left standing.
    for (const Case c : {Case{2, true}, Case{0, false}}) {
        GrabFixture f;
        f.curve(0).setValue(EQController::kGain, 12.0f, 2);
        f.curve(0).updateGraph();
        f.editor.grabState = c.grabState;
        f.curve(0).setEnableState(2);
        const std::vector<float>& response = f.curve(0).response;
        // Checked first because the two searches below dereference their result, which an empty
        // response would not allow.
        ASSERT_FALSE(response.empty());
        const float loudest = *std::max_element(response.begin(), response.end());
        EXPECT_EQ(loudest == 0.0f && *std::min_element(response.begin(), response.end()) == 0.0f, c.cleared)
            << "grab state " << c.grabState;
        // The state was forced without a real grab behind it, so it is taken back before the
        // fixture removes the plotters.
        f.editor.grabState = 0;
    }
}

TEST(EQSpectrumGrab, theSpectrumHoldsStillAroundThePointerWhileTheGrabArmsAndHolds) {
    GrabFixture f;
    const SpectrumPresenter& presenter = f.second.spectrumPresenter();
    // The spectrum is flat, so the height read at column 120 serves for the other positions as
    // well.
    const float y = f.lineY(120);
    struct Step {
        const char* what;
        std::uint32_t waitMs; // before the move
        float x, y;
        int state;
        int focus;
    };
    // The focus is the pointer's x cut to a whole column: 120.7 gives 120 and 150.9 gives 150. It
    // starts at -1, moves while arming or grabbed, and is left alone at state 0.
    const Step steps[] = {
        {"above the spectrum", 0, 120.5f, y - 40.0f, 0, -1},
        {"arming under it", 0, 120.7f, y + 10.0f, 1, 120},
        {"arming follows the pointer", 0, 140.2f, y + 12.0f, 1, 140},
        {"grabbed", 1001, 150.9f, y + 12.0f, 2, 150},
        {"left: the focus stays where the grab last had it", 0, 160.0f, y - 80.0f, 0, 150},
        {"idle", 0, 100.0f, y - 40.0f, 0, 150},
    };
    for (const Step& s : steps) {
        f.ui.advance(s.waitMs);
        f.editor.mouseMove({s.x, s.y}, 0);
        EXPECT_EQ(f.editor.grabState, s.state) << s.what;
        EXPECT_EQ(presenter.focusPoint.get(), s.focus) << s.what;
    }
}

TEST(EQSpectrumGrab, theGrabbedLineWidensAndNarrowsOverAQuarterSecond) {
    // Runs with the animator, since without it the line would have no widths in between to
    // measure.
    GrabFixture f(true);
    f.editor.grabHover({300.0f, f.lineY(300) + 10.0f}, false);
    ASSERT_EQ(f.editor.grabState, 1);
    struct Step {
        int state;         // set at the step's start, then the clock moves on
        std::uint32_t ms;  // since the state was set
        float width;
    };
    // The width runs from 1 to 1.5 in 250 ms, so 125 ms gives 1.25, and the way back mirrors it.
    // One millisecond past the end makes sure that the last tick has run.
    const Step steps[] = {{2, 0, 1.0f},   {2, 125, 1.25f}, {2, 251, 1.5f},
                          {0, 0, 1.5f},   {0, 125, 1.25f}, {0, 251, 1.0f}};
    int state = 1;
    std::uint32_t elapsed = 0;
    for (const Step& s : steps) {
        if (s.state != state) {
            f.editor.setGrabState(s.state);
            state = s.state;
            elapsed = 0;
        }
        // Times count from the last state change and are unsigned, so within one state the rows
        // must not go back in time.
        f.ui.advance(s.ms - elapsed);
        elapsed = s.ms;
        EXPECT_NEAR(f.second.lineWidth.get(), s.width, 0.03f)
            << "state " << s.state << " at " << s.ms << " ms";
    }
}

// ----- solo

struct SoloFixture : MenuFixture {
    SoloFixture() : MenuFixture(2) {
        // A range of 30 dB either way with 0 as its default, so a value other than 0 after a drag
        // can only come from that drag.
        soloGain.setRange(-30.0f, 30.0f, 0.0f);
        editor.soloGainParameter = &soloGain;
        curve(0).setValue(EQController::kGain, 6.0f, 2);
        // Soloing acts on the band whose value display is showing.
        editor.valueDisplayBand = 0;
        sink = CountingSink{};
    }
    FloatPluginParameter soloGain{owner, "Solo Gain"};
};

TEST(EQSolo, startsOnlyForAUsedBandWithSomethingToSolo) {
    SoloFixture f;
    f.editor.valueDisplayBand = 1; // free
    EXPECT_FALSE(f.editor.beginSolo({100.0f, 100.0f}));
    f.editor.valueDisplayBand = -1;
    EXPECT_FALSE(f.editor.beginSolo({100.0f, 100.0f}));
    f.editor.valueDisplayBand = 0;
    // Takes away the band's own Solo slot. With no common solo parameter set either, there is
    // nothing through which to solo.
    f.curve(0).bind(EQController::kSolo, nullptr);
    EXPECT_FALSE(f.editor.beginSolo({100.0f, 100.0f})) << "neither a solo parameter nor a Solo slot";
    IndexedPluginParameter<int> soloed(f.owner, "Soloed Band", -1);
    // The other way to solo is one parameter for the whole editor that holds the band's index,
    // with -1 for none, so the range has to start at -1.
    soloed.setRange(-1, 23);
    f.editor.soloParameter = &soloed;
    ASSERT_TRUE(f.editor.beginSolo({100.0f, 100.0f}));
    EXPECT_EQ(soloed.value(), 0.0f) << "the band's index";
    EXPECT_EQ(f.editor.soloBand, 0);
    EXPECT_EQ(f.editor.soloAlpha, 255);
    f.editor.endSolo();
    EXPECT_EQ(soloed.value(), -1.0f);
    EXPECT_EQ(f.editor.soloAlpha, 0);
}

TEST(EQSolo, aVerticalDragMovesTheSoloGainNotTheBand) {
    struct Case {
        const char* what;
        Shape shape;
        float soloGain; // after 30 points up
    };
    // Thirty points up give 3 dB, a tenth of a decibel per point. On a cut a vertical drag would
    // otherwise move the Q, so here it has to move neither value.
    const Case cases[] = {{"a Bell", Shape::Bell, 3.0f}, {"a cut keeps its Q", Shape::HighPass, 0.0f}};
    for (const Case& c : cases) {
        SoloFixture f;
        // The shape parameter stores a position in its list of shapes, so the shape is converted
        // to its index first.
        f.curve(0).setValue(EQController::kShape, static_cast<float>(f.bands[0]->shape.indexOfValue(c.shape)),
                            2);
        const float gain = f.curve(0).value(EQController::kGain);
        const float q = f.curve(0).value(EQController::kQ);
        const float frequency = f.curve(0).value(EQController::kFrequency);
        f.sink = CountingSink{};
        ASSERT_TRUE(f.editor.beginSolo({200.0f, 100.0f})) << c.what;
        EXPECT_EQ(f.bands[0]->solo.value(), 1.0f) << c.what;
        f.editor.soloDrag({200.0f, 70.0f});
        EXPECT_NEAR(f.soloGain.value(), c.soloGain, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kGain), gain) << c.what;
        EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kQ), q) << c.what;
        EXPECT_FLOAT_EQ(f.curve(0).value(EQController::kFrequency), frequency) << "no horizontal move";
        f.editor.endSolo();
        EXPECT_EQ(f.bands[0]->solo.value(), 0.0f) << c.what;
        EXPECT_FALSE(f.editor.soloActive);
        EXPECT_TRUE(f.sink.balanced()) << c.what;
        // Soloing and ending it leave no undo step; one is stored only where the drag changed the
        // solo gain.
        EXPECT_EQ(f.sink.undoSteps, c.soloGain != 0.0f ? 1 : 0) << c.what;
    }
}

TEST(EQSolo, aBandDragWhileTheSoloFadesOutStillMovesTheSoloGain) {
    struct Case {
        const char* what;
        Shape shape;
        int soloAlpha;      // 128: fading out after the button's release
        bool soloGainBound;
        bool bandMoves;     // the band's gain (gain shapes) or Q (cuts)
        float soloGain;     // after 20 points up
    };
    // What decides is whether the solo is still visible. At alpha 128 a 20 point drag goes to the
    // solo gain, 20 * 0.1 = 2 dB, and the band stays put even without such a parameter; at alpha 0
    // the band moves again.
    const Case cases[] = {
        {"a Bell while the solo fades", Shape::Bell, 128, true, false, 2.0f},
        {"a Bell once it has faded", Shape::Bell, 0, true, true, 0.0f},
        {"a Bell without a solo-gain parameter still stays", Shape::Bell, 128, false, false, 0.0f},
        {"a cut keeps its Q while the solo fades", Shape::HighPass, 128, true, false, 0.0f},
        {"a cut's Q moves once faded", Shape::HighPass, 0, true, true, 0.0f},
    };
    for (const Case& c : cases) {
        SoloFixture f;
        f.curve(0).setValue(EQController::kShape, static_cast<float>(f.bands[0]->shape.indexOfValue(c.shape)),
                            2);
        f.curve(0).setValue(EQController::kQ, 0.3f, 2);
        if (!c.soloGainBound) f.editor.soloGainParameter = nullptr;
        f.editor.soloAlpha = c.soloAlpha;
        // A vertical drag changes the gain of a Bell but the Q of a cut, so each row watches the
        // value that would move.
        const int slot = c.shape == Shape::Bell ? EQController::kGain : EQController::kQ;
        const float before = f.curve(0).value(slot);
        // The press has to hit the handle, whose position is stale until the graph has been
        // updated for the new shape and Q.
        f.curve(0).updateGraph();
        const gui::BasicPoint<float> at{f.curve(0).handleX, f.curve(0).handleY};
        f.editor.mouseDown(0, at, 0);
        f.editor.mouseMove({at.x, at.y - 20.0f}, 0);
        ASSERT_EQ(f.editor.mode, 8) << c.what;
        EXPECT_EQ(std::abs(f.curve(0).value(slot) - before) > 0.01f, c.bandMoves) << c.what;
        EXPECT_NEAR(f.soloGain.value(), c.soloGain, 1e-4f) << c.what;
        f.editor.mouseUp(0, {at.x, at.y - 20.0f}, 0);
        EXPECT_TRUE(f.sink.balanced()) << c.what;
    }
}

TEST(EQSolo, neverSticksWhenTheCaptureIsLostOrTheWindowCloses) {
    {
        SoloFixture f;
        ASSERT_TRUE(f.editor.beginSolo({200.0f, 100.0f}));
        f.editor.soloDrag({200.0f, 50.0f});
        // Losing the capture stands in for the mouse release that will not come, so it has to end
        // the solo and close the open gesture.
        f.editor.cancelMouse();
        EXPECT_FALSE(f.editor.soloActive) << "capture lost";
        EXPECT_EQ(f.bands[0]->solo.value(), 0.0f);
        EXPECT_EQ(f.sink.ends["Solo Gain"], 1) << "the solo gain edit ended";
    }
    // Built without the fixture so that the editor can be destroyed alone, while the sink, the
    // band and the solo gain live on to be examined.
    auto ui = std::make_unique<FakeInterface>();
    CountingSink sink;
    BandOwner owner;
    EqualiserBand band(owner);
    FloatPluginParameter soloGain(owner, "Solo Gain");
    soloGain.setRange(-30.0f, 30.0f, 0.0f);
    {
        EQController editor(*ui, nullptr, sink);
        editor.setSize(600.0f, 201.0f);
        auto c = std::make_unique<EQController::Curve>(editor);
        band.bindTo(*c);
        editor.appendCurve(std::move(c));
        editor.soloGainParameter = &soloGain;
        editor.valueDisplayBand = 0;
        ASSERT_TRUE(editor.beginSolo({200.0f, 100.0f}));
        editor.soloDrag({200.0f, 60.0f});
        EXPECT_EQ(band.solo.value(), 1.0f);
    }
    // The editor's destruction has to end the solo, or the plugin would go on playing one band
    // with no window left to release it.
    EXPECT_EQ(band.solo.value(), 0.0f) << "the window closed while the button was held";
    EXPECT_EQ(sink.begins["Solo Gain"], 1);
    // One begin and one end: the gesture opened by the drag was closed although no release
    // arrived.
    EXPECT_EQ(sink.ends["Solo Gain"], 1);
}

// ----- EQ match mode

TEST(EQMatchMode, resetsTheGrabAndLetsTheMatchSpectraAverage) {
    GrabFixture f;
    displays::testing::FakeSpectrum other(2048);
    SpectrumPlotter third(f.editor, &other);
    f.editor.addPlotter(third);
    // Puts the editor into a half-armed grab with a hovered band, so that entering match mode has
    // something to clear.
    f.editor.grabHover({300.0f, f.lineY(300) + 10.0f}, false);
    ASSERT_EQ(f.editor.grabState, 1);
    f.editor.setHoveredBand(0);
    struct Listener {
        void changed() { ++count; }
        int count = 0;
    } listener;
    f.editor.spectrumModeChanged().add(NotifyEvent::bind(listener, &Listener::changed));
    struct Case {
        int mode;
        bool accumulate, live;
        int overlay, smoothing;
    };
    // Both match modes average the spectra, but only the first takes in new ones; mode 0 undoes it
    // all. At the fixture's 600 points the match smoothing is 7 columns against the usual 3.
    const Case cases[] = {{1, true, true, 255, 7}, {2, true, false, 255, 7}, {0, false, true, 0, 3}};
    for (const Case& c : cases) {
        f.editor.setMatchMode(c.mode);
        EXPECT_EQ(f.editor.grabState, 0) << c.mode;
        EXPECT_EQ(f.editor.hoveredBand, -1) << c.mode;
        for (SpectrumPlotter* p : {&f.second, &third}) {
            EXPECT_EQ(p->spectrumPresenter().accumulate.get(), c.accumulate) << c.mode;
            EXPECT_EQ(p->spectrumPresenter().live.get(), c.live) << c.mode;
            EXPECT_EQ(p->spectrumPresenter().smoothingWidth.get(), c.smoothing) << c.mode;
        }
        EXPECT_EQ(f.editor.matchOverlayAlpha, c.overlay) << c.mode;
    }
    // One event for each of the three mode changes.
    EXPECT_EQ(listener.count, 3);
    EXPECT_EQ(f.curve(0).matchAlpha, 0) << "bands made by the match fade in from nothing";
    // The local plotter dies before the fixture's editor does, so it has to be taken out first.
    f.editor.removePlotter(third);
}

TEST(EQMatchMode, theMatchSpectraSmoothOverMoreColumnsOnAWiderDisplay) {
    GrabFixture f;
    displays::testing::FakeSpectrum other(2048);
    SpectrumPlotter third(f.editor, &other);
    f.editor.addPlotter(third);
    struct Case {
        int mode;
        float width;
        int smoothing;
    };
    // Each row sets the mode first and then the size: the size alone must bring the width up to date.
    const Case cases[] = {{0, 1200.0f, 3}, {1, 600.0f, 7}, {1, 1200.0f, 9}, {2, 1500.0f, 11},
                          {1, 200.0f, 7},  {1, 3000.0f, 16}, {0, 3000.0f, 3}};
    for (const Case& c : cases) {
        f.editor.setMatchMode(c.mode);
        f.editor.setSize(c.width, 201.0f);
        for (SpectrumPlotter* p : {&f.second, &third})
            EXPECT_EQ(p->spectrumPresenter().smoothingWidth.get(), c.smoothing)
                << c.mode << " at " << c.width;
    }
    EXPECT_EQ(f.first.spectrumPresenter().smoothingWidth.get(), 3) << "the analyser's own spectrum stays";
    f.editor.removePlotter(third);
}

TEST(EQMatchMode, inTheSecondModeBandsFadeInAndOutAsTheirEnableStateChanges) {
    struct Case {
        const char* what;
        int mode;
        int band;
        int state;   // the band's new enable state
        int atOnce;  // matchAlpha right after the change
        int end;     // 201 ms later (the animator's default fade is 200 ms)
    };
    // Right after the change the alpha is 1 whether the band fades in or out, so the direction
    // shows only in the end value. Mode 1 keeps the bands at 0 and mode 0 at 255, with no fade to
    // wait for.
    const Case cases[] = {
        {"a band the match makes fades in", 2, 1, 1, 1, 255},
        {"a disabled band fades out", 2, 0, 0, 1, 0},
        {"a freed band fades out", 2, 0, 2, 1, 0},
        {"while matching the bands stay hidden", 1, 1, 1, 0, 0},
        {"outside match mode nothing fades", 0, 1, 1, 255, 255},
    };
    for (const Case& c : cases) {
        MenuFixture f(2, 1, true);
        f.editor.setMatchMode(c.mode);
        f.curve(c.band).setEnableState(c.state);
        EXPECT_EQ(f.curve(c.band).matchAlpha, c.atOnce) << c.what;
        // Picks the row that fades in. At 100 of 200 ms the alpha should be near 127, and the
        // limits of 100 and 160 leave room for the tick; 101 ms more complete the fade.
        if (c.end == 255 && c.atOnce == 1) {
            f.ui.advance(100);
            EXPECT_GT(f.curve(c.band).matchAlpha, 100) << c.what << ": halfway";
            EXPECT_LT(f.curve(c.band).matchAlpha, 160) << c.what << ": halfway";
            f.ui.advance(101);
        } else {
            f.ui.advance(201);
        }
        EXPECT_EQ(f.curve(c.band).matchAlpha, c.end) << c.what;
    }
}

// ----- result curves in the channel layout

TEST(EQResultCurves, onlyBandsThatApplyInTheLayoutMakeAndAddToResultCurves) {
    struct Case {
        const char* what;
        int layout;
        int placement;
        int speakers;
        bool applies;
    };
    // Speaker set 2 needs an LFE and set 7 surround speakers, so stereo has no place for either. A
    // Left placement needs a left and right pair, which neither a lone centre nor mono provides.
    const Case cases[] = {
        {"an LFE band on stereo", 1, EQController::kStereo, 2, false},
        {"an LFE band on 5.1", 6, EQController::kStereo, 2, true},
        {"a Left centre band on L R C", 2, EQController::kLeft, 3, false},
        {"a Left front band on L R C", 2, EQController::kLeft, 4, true},
        {"a Left band on mono", 0, EQController::kLeft, 1, false},
        {"a Stereo band on mono", 0, EQController::kStereo, 1, true},
        {"a surround band on stereo", 1, EQController::kStereo, 7, false},
    };
    for (const Case& c : cases) {
        MenuFixture f(2, c.layout);
        EQController::Curve& band = f.curve(1);
        band.setEnableState(1);
        band.setValue(EQController::kStereoPlacement, static_cast<float>(c.placement), 2);
        band.setValue(EQController::kSpeakers, static_cast<float>(c.speakers), 2);
        band.setValue(EQController::kGain, 6.0f, 2);
        f.editor.updateResultCurves();
        EXPECT_EQ(f.editor.findCurve(c.placement, c.speakers) != nullptr, c.applies) << c.what;
        // The editor keeps a default result curve even where the tested band contributes nothing.
        EXPECT_NE(f.editor.defaultResultCurve(), -1) << c.what;
        float loudest = 0.0f;
        for (const auto& r : f.editor.resultCurves()) {
            // The sum has to be computed before it is read. Any sum above 5 dB must come from the
            // tested band's +6, since band 0 is left at its own gain.
            f.editor.updateResultSum(*r);
            for (float v : r->sum) loudest = std::max(loudest, v);
        }
        EXPECT_EQ(loudest > 5.0f, c.applies) << c.what << ": its +6 dB in a sum";
    }
}

TEST(EQResultCurves, aBandOutsideTheLayoutStillFollowsTheMouseAlone) {
    struct Case {
        const char* what;
        int speakers; // of band 1; band 0 is a selected +6 dB band on all channels
        bool othersMove;
    };
    // Dragging a band normally takes the selection along. A band outside the layout moves alone,
    // so band 0 must stay at 6 dB in the first row and rise with it in the second.
    for (const Case& c : {Case{"an LFE band on stereo", 2, false}, Case{"a band on all channels", 1, true}}) {
        MenuFixture f(2);
        f.curve(0).setValue(EQController::kGain, 6.0f, 2);
        EQController::Curve& band = f.curve(1);
        band.setEnableState(1);
        // Two to the 6th is 64 Hz, which keeps this handle away from that of band 0, so the press
        // hits the intended band.
        band.setValue(EQController::kFrequency, 6.0f, 2);
        band.setValue(EQController::kSpeakers, static_cast<float>(c.speakers), 2);
        band.setValue(EQController::kGain, 3.0f, 2);
        f.editor.updateResultCurves();
        f.curve(0).selected.set(true);
        band.selected.set(true);
        band.updateGraph();
        const gui::BasicPoint<float> at{band.handleX, band.handleY};
        f.editor.mouseDown(0, at, 0);
        f.editor.mouseMove({at.x, at.y - 20.0f}, 0);
        f.editor.mouseUp(0, {at.x, at.y - 20.0f}, 0);
        // Both bands go up by the same drag: from 3 to beyond 4 here, and from 6 to beyond 6.1 for
        // the other where it follows.
        EXPECT_GT(band.value(EQController::kGain), 4.0f) << c.what;
        EXPECT_EQ(f.curve(0).value(EQController::kGain) > 6.1f, c.othersMove) << c.what;
    }
}

TEST(EQResultCurves, narrowerCurvesOfTheLayoutSortFirst) {
    struct Case {
        int layout;
        std::vector<std::pair<int, int>> order; // placement, speakers
    };
    const int S = EQController::kStereo;
    const int L = EQController::kLeft;
    // On 5.1 (a centre in front, an LFE behind) the keys are 1, 2, 5 and 6 channels; stereo has no LFE curve.
    const Case cases[] = {{6, {{S, 2}, {L, 1}, {S, 1}, {S, 0}}}, {1, {{L, 1}}}};
    for (const Case& c : cases) {
        MenuFixture f(4, c.layout);
        const std::pair<int, int> bands[] = {{S, 0}, {L, 1}, {S, 2}};
        for (int i = 0; i < 3; ++i) {
            f.curve(i + 1).setEnableState(1);
            f.curve(i + 1).setValue(EQController::kStereoPlacement, static_cast<float>(bands[i].first), 2);
            f.curve(i + 1).setValue(EQController::kSpeakers, static_cast<float>(bands[i].second), 2);
        }
        f.editor.updateResultCurves();
        std::vector<std::pair<int, int>> order;
        for (const auto& r : f.editor.resultCurves()) order.emplace_back(r->placement, r->speakers);
        // On stereo, sets 0 and 1 cover the same two channels and tie, so only the Left curve in
        // front can be asserted.
        if (c.layout == 1) {
            // Stereo curves of all channels tie on stereo; only the narrower one's place is fixed.
            ASSERT_EQ(order.size(), 3u) << "no LFE curve";
            EXPECT_EQ(order.front(), c.order.front()) << "layout 1";
        } else {
            EXPECT_EQ(order, c.order) << "layout " << c.layout;
        }
    }
}

// ----- drawing the solo, the grab, the match curve and the speaker labels

/** Keeps every graph the editor strokes (its line colour and clip) and every bitmap with its alpha. */
class DrawRecorder : public gui::Canvas::Owner {
public:
    struct Stroke {
        gui::Color line;
        gui::BasicRect<float> clip;
    };
    // Returns a reference, so the scale has to live in a member and not in a temporary.
    const float& backingScale() const override { return scale; }
    void drawBitmap(const gui::Bitmap& source, const gui::BasicRect<float>&, gui::BasicPoint<float>,
                    int alpha) override {
        bitmaps.emplace_back(&source, alpha);
    }
    void drawBitmapWithMask(const gui::Bitmap&, const gui::BasicRect<float>&, gui::BasicPoint<float>,
                            const gui::Bitmap&, gui::BasicPoint<float>, int) override {}
    void fillCurveArea(const gui::Curve&, const gui::BasicRect<float>&, const gui::BasicRect<float>&,
                       gui::BasicPoint<float>, gui::Color, gui::Color) override {}
    void drawLine(const gui::BasicRect<float>&, gui::BasicPoint<float>, gui::BasicPoint<float>, gui::Color,
                  float) override {}
    void drawGraphs(const gui::Canvas::GraphStyle& style, const gui::BasicRect<float>& clip,
                    const gui::BasicRect<float>&, gui::BasicPoint<float>, int, int) override {
        // Graphs whose line is fully transparent are fills and do not count as strokes.
        if (style.graphs[0].lineColor.alpha > 0) strokes.push_back({style.graphs[0].lineColor, clip});
    }
    void fillRect(const gui::BasicRect<float>&, gui::Color) override {}
    gui::Color colorAt(gui::BasicPoint<float>) override { return {}; }
    void blendPixel(gui::BasicPoint<float>, gui::Color) override {}

    // Ignores alpha, because dimming is what the callers want to measure. A test therefore has to
    // give its band a colour nothing else is drawn in.
    std::vector<Stroke> strokesOf(gui::Color c) const {
        std::vector<Stroke> out;
        for (const Stroke& s : strokes)
            if (s.line.red == c.red && s.line.green == c.green && s.line.blue == c.blue) out.push_back(s);
        return out;
    }
    /** Alphas the bitmap was drawn with, in order. */
    std::vector<int> alphasOf(const gui::Bitmap* b) const {
        // Bitmaps are told apart by address, so the pointer must be fetched after the image was
        // last replaced.
        std::vector<int> out;
        for (const auto& [bitmap, alpha] : bitmaps)
            if (bitmap == b) out.push_back(alpha);
        return out;
    }
    float scale = 1.0f;
    std::vector<Stroke> strokes;
    std::vector<std::pair<const gui::Bitmap*, int>> bitmaps;
};

/** A bitmap of side points: a disc of colour when round, else a filled rectangle with a darker frame. */
std::unique_ptr<gui::Bitmap> artwork(FakeInterface& ui, float w, float h, gui::Color colour, bool round) {
    auto b = ui.createBitmap();
    b->setSize(w, h);
    b->clear();
    const float cx = static_cast<float>(b->width()) * 0.5f, cy = static_cast<float>(b->height()) * 0.5f;
    // Colours are converted to the bitmap's own pixel form once, since the loop writes raw pixels.
    const std::uint32_t inside = b->preparePixel(colour);
    const std::uint32_t edge = b->preparePixel(
        gui::Color{static_cast<std::uint8_t>(colour.red / 2), static_cast<std::uint8_t>(colour.green / 2),
                   static_cast<std::uint8_t>(colour.blue / 2), colour.alpha});
    for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < b->width(); ++x) {
            // Measures from the pixel's centre and scales to -1 to 1, so a bitmap 11 pixels wide
            // has dx = 0 at x = 5 and about -0.91 at x = 0.
            const float dx = (static_cast<float>(x) + 0.5f - cx) / cx,
                        dy = (static_cast<float>(y) + 0.5f - cy) / cy;
            if (round) {
                const float r = dx * dx + dy * dy;
                // r is the squared distance, so the darker rim starts at a radius of about 0.74.
                // Pixels beyond 1 keep the cleared background.
                if (r <= 1.0f) b->row(y)[x] = r > 0.55f ? edge : inside;
            } else {
                const bool frame = x == 0 || y == 0 || x == b->width() - 1 || y == b->height() - 1;
                b->row(y)[x] = frame ? edge : inside;
            }
        }
    return b;
}

void fillArtwork(FakeInterface& ui, EQController& e) {
    e.images[EQController::kHandleImage] = artwork(ui, 11.0f, 11.0f, gui::Color{255, 255, 255, 255}, true);
    e.images[EQController::kHaloImage] = artwork(ui, 19.0f, 19.0f, gui::Color{255, 255, 255, 90}, true);
    e.images[EQController::kSpeakerLabelBackground] =
        artwork(ui, 20.0f, 10.0f, gui::Color{220, 220, 220, 230}, false);
    e.images[EQController::kSoloEdgeMark] = artwork(ui, 3.0f, 20.0f, gui::Color{255, 220, 80, 200}, false);
    e.images[EQController::kPeakMark] = artwork(ui, 7.0f, 7.0f, gui::Color{255, 255, 255, 255}, true);
    e.images[EQController::kPeakLabelBackground] =
        artwork(ui, 20.0f, 14.0f, gui::Color{235, 235, 235, 240}, false);
    // Has to come last, as the derived images are made from the ones set above.
    e.remakeDerivedImages();
}

DrawRecorder drawnOn(EQController& e) {
    DrawRecorder r;
    gui::Canvas canvas(r);
    // Matches the 600 x 201 editor of the fixture, so nothing it draws is clipped away. The
    // recorder is new for each call and holds a single drawing.
    canvas.clip.set({0.0f, 0.0f, 600.0f, 201.0f});
    e.draw(canvas);
    return r;
}

TEST(EQBandDrawing, aSoloedBandIsDrawnInThreePartsSplitAtItsEdges) {
    const gui::Color colour{250, 90, 40, 255};
    struct Case {
        const char* what;
        Shape shape;
        bool lowFull, highFull; // the parts outside the edges
        bool lowMark, highMark; // images 11 and 7
    };
    // The parts a filter lets through while soloed are drawn in full and the rest at a quarter,
    // 255 / 4 cut to 64 levels or so; a mark stands at an edge only where a dimmed part begins.
    const Case cases[] = {
        {"a Bell", Shape::Bell, false, false, true, true},
        {"a low shelf", Shape::LowShelfCentred, true, false, false, true},
        {"a High Cut", Shape::LowPass, false, true, true, false},
    };
    for (const Case& c : cases) {
        MenuFixture f(1);
        fillArtwork(f.ui, f.editor);
        f.curve(0).color.set(colour);
        f.curve(0).highlighted.set(true);
        f.curve(0).setValue(EQController::kShape, static_cast<float>(f.bands[0]->shape.indexOfValue(c.shape)),
                            2);
        f.curve(0).setValue(EQController::kGain, 9.0f, 2);
        // Set directly instead of through beginSolo(), so no parameter is edited and the alpha is
        // at its end value.
        f.editor.soloBand = 0;
        f.editor.soloAlpha = 255;
        const DrawRecorder r = drawnOn(f.editor);
        const std::vector<DrawRecorder::Stroke> parts = r.strokesOf(colour);
        // A cut's edges both lie at its frequency: nothing lies between them.
        const bool cut = c.shape == Shape::LowPass;
        ASSERT_EQ(parts.size(), cut ? 2u : 3u) << c.what;
        EXPECT_EQ(parts.front().line.alpha, c.lowFull ? 255 : 64) << c.what;
        EXPECT_EQ(parts.back().line.alpha, c.highFull ? 255 : 64) << c.what;
        if (!cut) {
            EXPECT_EQ(parts[1].line.alpha, 255)
                << "between the edges: the hovered band at its colour's alpha";
        }
        // Parts are stroked left to right and may meet but not overlap by more than half a point,
        // or the band's line would be drawn twice there.
        for (std::size_t i = 1; i < parts.size(); ++i)
            EXPECT_LE(parts[i - 1].clip.right, parts[i].clip.left + 0.5f);
        EXPECT_EQ(r.alphasOf(f.editor.images[EQController::kMirroredSoloEdgeMark].get()).empty(), !c.lowMark)
            << c.what;
        EXPECT_EQ(r.alphasOf(f.editor.images[EQController::kSoloEdgeMark].get()).empty(), !c.highMark)
            << c.what;
    }
}

TEST(EQBandDrawing, aBandThatDoesNotApplyInTheLayoutIsDimmed) {
    const gui::Color colour{40, 200, 90, 255};
    struct Case {
        const char* what;
        int layout, placement;
        int line, handle;
    };
    // An unselected band's line has alpha 128 and its handle 255. Where the placement does not
    // apply both are halved, to 64 and 128; Left on stereo shows that the placement itself is not
    // the cause.
    const Case cases[] = {{"Stereo on mono", 0, EQController::kStereo, 128, 255},
                          {"Left on mono", 0, EQController::kLeft, 64, 128},
                          {"Left on stereo", 1, EQController::kLeft, 128, 255}};
    for (const Case& c : cases) {
        MenuFixture f(1, c.layout);
        fillArtwork(f.ui, f.editor);
        f.curve(0).color.set(colour);
        f.curve(0).selected.set(false);
        f.curve(0).setValue(EQController::kStereoPlacement, static_cast<float>(c.placement), 2);
        f.curve(0).setValue(EQController::kGain, 6.0f, 2);
        const DrawRecorder r = drawnOn(f.editor);
        ASSERT_FALSE(r.strokesOf(colour).empty()) << c.what;
        EXPECT_EQ(r.strokesOf(colour).front().line.alpha, c.line) << c.what;
        EXPECT_EQ(r.alphasOf(f.curve(0).handleImage()), (std::vector<int>{c.handle})) << c.what;
    }
}

TEST(EQBandDrawing, speakerLabelsMatchCurveAndGrabMarker) {
    GrabFixture f;
    fillArtwork(f.ui, f.editor);
    const gui::Bitmap* label = f.editor.images[EQController::kSpeakerLabelBackground].get();
    EXPECT_TRUE(drawnOn(f.editor).alphasOf(label).empty()) << "speaker set 1 has no label";
    // Speaker set 4 is one that gets a label, drawn once and opaque.
    f.curve(0).setValue(EQController::kSpeakers, 4.0f, 2);
    EXPECT_EQ(drawnOn(f.editor).alphasOf(label), (std::vector<int>{255}));

    f.editor.matchLineColor = gui::Color{10, 250, 250, 255};
    f.editor.matchMode = 2;
    f.editor.matchOverlayAlpha = 255;
    const std::vector<DrawRecorder::Stroke> match = drawnOn(f.editor).strokesOf(f.editor.matchLineColor);
    ASSERT_EQ(match.size(), 1u);
    // Half of 255 in whole numbers is 127. The overlay's alpha scales the curve too: at 0 below,
    // nothing is stroked.
    EXPECT_EQ(match[0].line.alpha, 127) << "halved again in match mode 2";
    f.editor.matchOverlayAlpha = 0;
    EXPECT_TRUE(drawnOn(f.editor).strokesOf(f.editor.matchLineColor).empty());
    // The match has to be off again before the grab is tried on the same editor.
    f.editor.matchMode = 0;

    const gui::Bitmap* marker = f.editor.images[EQController::kGrabMarker].get();
    f.editor.grabHover({150.0f, f.lineY(150) + 10.0f}, false);
    f.ui.advance(1001);
    ASSERT_EQ(f.editor.grabState, 2);
    EXPECT_TRUE(drawnOn(f.editor).alphasOf(marker).empty()) << "no marker off the line";
    // Two points under the line is close enough for the marker, while the 10 points used before
    // were enough only to keep the grab.
    f.editor.grabHover({150.0f, f.lineY(150) + 2.0f}, false);
    EXPECT_EQ(drawnOn(f.editor).alphasOf(marker), (std::vector<int>{255}));
}

/** Draws the editor onto a dark background and saves it as a PNG beside the other captures. */
std::unique_ptr<gui::Bitmap> capture(FakeInterface& ui, EQController& e, const char* name) {
    auto target = ui.createBitmap();
    target->setSize(e.width(), e.height());
    target->clear();
    e.draw(target->getCanvas());
    gui::test::Image image{target->width(), target->height(), {}};
    for (int y = 0; y < target->height(); ++y)
        for (int x = 0; x < target->width(); ++x) {
            const gui::Color c = target->getPixel(x, y);
            const auto over = [&](std::uint8_t v) {
                // Blends the pixel over a grey of 30: a clear one becomes 30, and a value of 200
                // at alpha 128 becomes (25600 + 3810) / 255 = 115.
                return static_cast<std::uint8_t>((v * c.alpha + 30 * (255 - c.alpha)) / 255);
            };
            image.rgba.insert(image.rgba.end(), {over(c.red), over(c.green), over(c.blue), 255});
        }
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    const auto path =
        std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / name;
    EXPECT_TRUE(gui::test::writePng(path.string(), image));
    // The bitmap goes back with its own alpha, before blending, so callers can still tell drawn
    // pixels from empty ones.
    return target;
}

TEST(EQBandDrawing, capturesASoloAndAGrabbedSpectrumWithItsPeaks) {
    {
        MenuFixture f(3, 6);
        fillArtwork(f.ui, f.editor);
        f.editor.gridColor.set(gui::Color{200, 200, 200, 255});
        const gui::Color colours[] = {{255, 120, 60, 255}, {90, 200, 255, 255}, {160, 255, 120, 255}};
        const float hz[] = {1000.0f, 150.0f, 8000.0f};
        const float gains[] = {9.0f, -6.0f, 4.0f};
        for (int i = 0; i < 3; ++i) {
            f.curve(i).setEnableState(1);
            f.curve(i).color.set(colours[i]);
            // The table holds hertz, while the parameter takes their log2: 1000 Hz is about 9.97.
            f.curve(i).setValue(EQController::kFrequency, std::log2(hz[i]), 2);
            f.curve(i).setValue(EQController::kGain, gains[i], 2);
        }
        f.curve(2).setValue(EQController::kSpeakers, 4.0f, 2);
        f.curve(0).highlighted.set(true);
        f.editor.soloBand = 0;
        f.editor.soloAlpha = 255;
        f.editor.updateResultCurves();
        auto shot = capture(f.ui, f.editor, "eq-solo.png");
        // Inside the edges the soloed boost is filled; far below them the band line is dimmed to a quarter.
        const float x = f.curve(0).handleX;
        const int zero = static_cast<int>(f.editor.gainToY(0.0f));
        // Six points above the 0 dB line and under a 9 dB boost, the pixel lies in the filled area
        // and has to be drawn.
        EXPECT_GT(shot->getPixel(static_cast<int>(x) + 2, zero - 6).alpha, 0);
        EXPECT_EQ(shot->getPixel(static_cast<int>(x), static_cast<int>(f.curve(0).handleY)).red, 255)
            << "handle";
    }
    GrabFixture f;
    fillArtwork(f.ui, f.editor);
    f.editor.gridColor.set(gui::Color{200, 200, 200, 255});
    f.second.lineColor.set(gui::Color{120, 180, 255, 200});
    f.second.fillColor.set(gui::Color{60, 110, 200, 90});
    f.curve(0).color.set(gui::Color{255, 120, 60, 255});
    f.curve(0).setValue(EQController::kGain, 6.0f, 2);
    // Peaks of about -30 dB with shoulders near -42 stand on a floor of -80, which gives the label
    // search clear maxima to find.
    std::fill(f.source.bins.begin(), f.source.bins.end(), 1e-4f);
    for (int bin : {5, 14, 40, 110, 300})
        for (int k = bin - 2; k <= bin + 2; ++k)
            f.source.bins[static_cast<std::size_t>(k)] = k == bin ? 0.03f : 0.008f;
    f.settle();
    f.editor.grabHover({150.0f, f.lineY(150) + 10.0f}, false);
    f.ui.advance(1001);
    ASSERT_EQ(f.editor.grabState, 2);
    // The grab changes the smoothing, so the spectrum settles once more before peaks are looked
    // for.
    f.settle();
    f.editor.peakLabels().update();
    // Picks the leftmost labelled column; slots with a negative column are empty.
    int peak = -1;
    for (const auto& s : f.editor.peakLabels().slots)
        if (s.column >= 0 && (peak < 0 || s.column < peak)) peak = s.column;
    ASSERT_GE(peak, 0);
    // Four columns beside the peak is within reach of the label, and two points under the line is
    // on it, so the marker must jump to the peak's own column.
    f.editor.grabHover({static_cast<float>(peak) + 4.0f, f.lineY(peak + 4) + 2.0f}, false);
    EXPECT_FLOAT_EQ(f.editor.grabMarkerX, static_cast<float>(peak)) << "the marker snaps to the label";
    auto shot = capture(f.ui, f.editor, "eq-grab.png");
    // The label box sits 24 points above its peak.
    const gui::Color box = shot->getPixel(peak + 8, static_cast<int>(f.lineY(peak)) - 24);
    EXPECT_GT(box.alpha, 200);
}

} // namespace
