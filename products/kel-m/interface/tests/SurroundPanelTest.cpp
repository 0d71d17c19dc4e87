/*
 * Drives the surround speaker panel the way its window does and compares rows, geometry, selected
 * set and placement, notices, undo steps and drawn pixels with expected values. Mouse events enter
 * through a root control, reach the panel's labels and speakers, and come out as property changes,
 * which a listener records and a fake window counts as undo steps. Layout changes take the other
 * road: the fake window stores the new index and tells the delegates registered with it. One test
 * leaves the panel out and checks the same delegate road on plain controls that are shown or
 * hidden by channel count.
 */
#include "products/kel-m/interface/SurroundSpeakerPanel.h"

#include "products/kel-m/interface/ChannelLayoutControls.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "products/kel-m/KelMParameters.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Layout indices of the channel-layout table.
constexpr std::int32_t kMono = 0, kStereo = 1, kLrc = 2, kQuad = 3, kLrcCs = 4, k50 = 5, k51 = 6, k61 = 8,
                       k70Sdds = 9, k71 = 12, k91 = 14;

/** The window's side: its layout, its undo steps and the delegates it keeps. */
class FakeWindow : public SurroundSpeakerPanel::Window {
public:
    explicit FakeWindow(std::int32_t startLayout) : layout(startLayout) {}
    // No animator is handed out, so no clock has to be ticked here: the tests read opacities and
    // colours straight after an action.
    gui::Animator* animator() const override { return nullptr; }
    std::int32_t channelLayout() const override { return layout; }
    void storeUndoState() override { ++undoSteps; }
    void addChannelLayoutDelegate(std::unique_ptr<GenericPluginInterface::ChannelLayoutDelegate> d) override {
        delegates.push_back(std::move(d));
    }
    // Stores the index before telling the delegates, so one that asks channelLayout() back gets
    // the new layout. The loop runs over the live vector: a delegate that registered another one
    // during the call would invalidate it.
    void changeLayout(std::int32_t to) {
        layout = to;
        for (const auto& d : delegates)
            d->channelLayoutChanged(to);
    }

    // May hold an index outside the layout table; tests pass -3, -1 and 15 on purpose.
    std::int32_t layout;
    int undoSteps = 0;
    // Owned here and never removed, so a delegate can outlive the panel that registered it. The
    // last test relies on that.
    std::vector<std::unique_ptr<GenericPluginInterface::ChannelLayoutDelegate>> delegates;
};

// One recorded listener call. In the expected lists kind 0 opens an edit, 1 reports a changed
// property and 2 closes the edit.
struct Notice {
    int kind;
    std::string property;
    // Lets EXPECT_EQ compare whole vectors of notices, so number and order count as well as
    // content.
    friend bool operator==(const Notice&, const Notice&) = default;
};

class RecordingListener : public SurroundSpeakerPanel::Listener {
public:
    // Tells the properties apart by address, not by value. A property that is neither of the two
    // is recorded as "?", which no expected list contains, so it fails the comparison. The panel
    // pointer must be set before the first notice arrives.
    void speakerPanelChanged(int kind, AbstractProperty& property) override {
        notices.push_back({kind, &property == &panel->speakerSet  ? "set"
                                 : &property == &panel->placement ? "placement"
                                                                  : "?"});
    }
    // Not owned; the fixture sets it once the panel exists.
    SurroundSpeakerPanel* panel = nullptr;
    std::vector<Notice> notices;
};

/** The panel on a window root, with its images, clicked through the root as the window layer does. */
struct PanelFixture {
    // The scale must be set before loadImages(), as the images are expected in pixels of that
    // scale. The root is larger than the panel, which leaves room for pointer positions outside
    // it, such as (300, 300). The listener is connected last, so nothing from the set-up is
    // recorded.
    explicit PanelFixture(std::int32_t layout, float scale = 1.0f) : window(layout), root(ui) {
        ui.backing().setScaleFactor(scale);
        root.setSize(400.0f, 400.0f);
        panel = std::make_unique<SurroundSpeakerPanel>(ui, window);
        panel->loadImages();
        panel->parent.set(&root);
        panel->listener = &listener;
        listener.panel = panel.get();
    }
    // Takes the panel off the root while both still exist. The members then go in reverse order of
    // declaration, the panel before the root, the window and the interface it was made with. The
    // check covers a test that has reset the panel.
    ~PanelFixture() {
        if (panel) panel->parent.set(nullptr);
    }
    // The names come in the order of the panel's labels, and rowOf() uses the position in this
    // list as the row number.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& label : panel->rowLabels())
            names.push_back(label->label(0).text.get());
        return names;
    }
    // The frame is relative to the control's parent, yet the result is passed to the root as a
    // pointer position. That works because the panel sits at the root's origin. A label framed 18
    // to 75 by 56 to 79 gives (46.5, 67.5).
    static gui::BasicPoint<float> centreOf(const gui::Control& c) {
        const gui::BasicRect<float>& f = c.appliedFrame();
        return {(f.left + f.right) / 2.0f, (f.top + f.bottom) / 2.0f};
    }
    void click(gui::BasicPoint<float> at) { drag(at, at); }
    // Sends the whole sequence a real pointer makes: arrive, press, move with the button held,
    // release. The last argument is the set of buttons still down, hence 0 on release. With equal
    // points it is a plain click.
    void drag(gui::BasicPoint<float> from, gui::BasicPoint<float> to) {
        root.handleMouseMove(from, 0);
        root.handleButtonDown(gui::kLeftButton, from, gui::kMouseLeftButton);
        root.handleMouseMove(to, gui::kMouseLeftButton);
        root.handleButtonUp(gui::kLeftButton, to, 0);
    }
    // Side 0 is the left speaker of a pair, 1 the right one and 2 a single speaker. A missing
    // speaker throws, so the test fails there instead of going on with a bad reference.
    SurroundSpeakerPanel::SpeakerButton& speaker(int row, int side) {
        for (const auto& s : panel->speakers())
            if (s->row == row && s->clickSide() == side) return *s;
        throw std::runtime_error("no such speaker");
    }
    // Returns -1 for a name that the layout has no row for, the empty name included; check it
    // before using it as an index.
    int rowOf(const std::string& name) const {
        const std::vector<std::string> names = rowNames();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        return -1;
    }

    // The order of these members matters: the root is built from the interface, and the panel from
    // the interface and the window, so both must be declared before it.
    gui::testing::FakeInterface ui;
    FakeWindow window;
    gui::RootControl root;
    std::unique_ptr<SurroundSpeakerPanel> panel;
    RecordingListener listener;
};

// One panel goes through all the layouts, so rows must also disappear again when a smaller layout
// follows a larger one. A pair's row holds two speakers and any other row one: 5.1 has 1 + 2 + 2 +
// 1 = 6.
TEST(SurroundPanel, buildsOneRowPerSpeakerGroupOfTheLayout) {
    struct Case {
        std::int32_t layout;
        std::vector<std::string> rows;
        int speakers;
    };
    const Case cases[] = {
        {kMono, {}, 0},
        {kStereo, {"L/R"}, 2},
        {kLrc, {"Center", "L/R"}, 3},
        {kQuad, {"L/R", "Lsr/Rsr"}, 4},
        {kLrcCs, {"Center", "L/R", "Cs"}, 4},
        {k50, {"Center", "L/R", "Ls/Rs"}, 5},
        {k51, {"Center", "L/R", "Ls/Rs", "LFE"}, 6},
        {k61, {"Center", "L/R", "Ls/Rs", "Cs", "LFE"}, 7},
        {k70Sdds, {"Center", "L/R", "Lc/Rc", "Lsr/Rsr"}, 7},
        {k71, {"Center", "L/R", "Lss/Rss", "Lsr/Rsr", "LFE"}, 8},
        {k91, {"Center", "L/R", "Lss/Rss", "Lsr/Rsr", "Lts/Rts", "LFE"}, 10},
    };
    PanelFixture f(kStereo);
    for (const Case& c : cases) {
        f.window.changeLayout(c.layout);
        EXPECT_EQ(f.rowNames(), c.rows) << "layout " << c.layout;
        EXPECT_EQ(static_cast<int>(f.panel->speakers().size()), c.speakers) << "layout " << c.layout;
        // Header, a one-point line, 23 points a row and 8 below: four rows give 56 + 1 + 92 + 8 =
        // 157, and Mono, without rows, 65.
        EXPECT_FLOAT_EQ(f.panel->bounds().height(),
                        56.0f + 1.0f + 23.0f * static_cast<float>(c.rows.size()) + 8.0f);
        EXPECT_FLOAT_EQ(f.panel->bounds().width(), 190.0f) << "the background's width";
        // Every row label lies in the label column, one row height each, below the header.
        for (const auto& label : f.panel->rowLabels())
            EXPECT_EQ(label->appliedFrame(),
                      (gui::BasicRect<float>{18.0f, 56.0f + 23.0f * static_cast<float>(label->row), 75.0f,
                                             79.0f + 23.0f * static_cast<float>(label->row)}));
    }
}

// The offsets are whole points: 97 / 2 = 48.5 and 97 / 4 = 24.25 count as 48 and 24. The pair
// therefore lies at 123 - 24 = 99 and 123 + 24 = 147.
TEST(SurroundPanel, placesPairsAQuarterOfTheSpeakerColumnEitherSideOfItsMiddle) {
    PanelFixture f(k51);
    // d = 190 - 75 - 18 = 97: the middle at 75 + 48, the pair 24 to either side; row centres 11 below the
    // tops.
    struct Case {
        std::string row;
        int side;
        float x;
        int style;
    };
    const Case cases[] = {{"Center", 2, 123.0f, 3}, {"L/R", 0, 99.0f, 1},    {"L/R", 1, 147.0f, 2},
                          {"Ls/Rs", 0, 99.0f, 4},   {"Ls/Rs", 1, 147.0f, 5}, {"LFE", 2, 123.0f, 10}};
    for (const Case& c : cases) {
        const int row = f.rowOf(c.row);
        ASSERT_GE(row, 0) << c.row;
        SurroundSpeakerPanel::SpeakerButton& s = f.speaker(row, c.side);
        const gui::BasicPoint<float> centre = PanelFixture::centreOf(s);
        EXPECT_FLOAT_EQ(centre.x, c.x) << c.row << " side " << c.side;
        EXPECT_FLOAT_EQ(centre.y, 56.0f + 11.0f + 23.0f * static_cast<float>(row)) << c.row;
        // Compared by address: the button must use the panel's own style object, not an equal
        // copy.
        EXPECT_EQ(&s.style(), &f.panel->style(c.style)) << c.row << " side " << c.side;
    }
    // The placement button is centred in the header right of the label column: (190 - 75 - 18 - 52) / 2 + 75.
    const gui::BasicRect<float>& p = f.panel->placementControl().appliedFrame();
    // Unlike the speakers, the button keeps its half point: 45 / 2 = 22.5, and 75 + 22.5 = 97.5.
    EXPECT_FLOAT_EQ(p.left, 97.5f);
    EXPECT_FLOAT_EQ(p.top, 31.0f);
    EXPECT_FLOAT_EQ(p.width(), 52.0f);
    EXPECT_FLOAT_EQ(p.height(), 22.0f);
    // The All button spans the label column and ends at 56, where the first row begins.
    EXPECT_EQ(f.panel->allButtonControl().appliedFrame(),
              (gui::BasicRect<float>{18.0f, 28.0f, 75.0f, 56.0f}));
}

// The values are bits, so that one control can belong to several channel counts. The level knob
// has 1 | 4 = 5: shown for surround (5 & 4 = 4), hidden for stereo (5 & 2 = 0).
TEST(SurroundPanel, showsEachLayoutDependentControlOnlyForItsChannelCounts) {
    enum Shown { mono = 1, stereo = 2, surround = 4 };
    struct Case {
        std::int32_t layout;
        Shown shown;
    };
    // The last two indices, -1 and 15, are not among the layouts named above and must be treated
    // as stereo.
    const Case cases[] = {{kMono, mono},   {kStereo, stereo}, {kLrc, surround}, {kQuad, surround},
                          {k51, surround}, {k91, surround},   {-1, stereo},     {15, stereo}};
    gui::testing::FakeInterface ui;
    FakeWindow window(kStereo);
    // Owns the controls, while ChannelLayoutControls takes plain pointers. These stay valid when
    // the vector grows, because only the unique_ptrs move, not the controls they own.
    std::vector<std::unique_ptr<gui::Control>> made;
    const auto make = [&] { return made.emplace_back(std::make_unique<gui::Control>(ui)).get(); };
    ChannelLayoutControls controls;
    controls.monoLabel = make();
    controls.placementButton = make();
    controls.splitButton = make();
    controls.panKnob = make();
    controls.stereoLevelKnob = make();
    controls.panModeButton = make();
    controls.levelKnob = make();
    controls.surroundButton = make();
    controls.placementNote = make();
    addChannelLayoutControls(window, controls);
    EXPECT_FALSE(controls.monoLabel->visible.get()) << "set at once for the window's current layout";
    EXPECT_TRUE(controls.panKnob->visible.get());
    const std::pair<gui::Control*, int> shownFor[] = {{controls.monoLabel, mono},
                                                      {controls.placementButton, stereo},
                                                      {controls.splitButton, stereo},
                                                      {controls.panKnob, stereo},
                                                      {controls.stereoLevelKnob, stereo},
                                                      {controls.panModeButton, stereo},
                                                      {controls.levelKnob, mono | surround},
                                                      {controls.surroundButton, surround},
                                                      {controls.placementNote, surround}};
    // Nothing is called on the controls here: the delegate that addChannelLayoutControls()
    // registered has to update them.
    for (const Case& c : cases) {
        window.changeLayout(c.layout);
        for (std::size_t i = 0; i < std::size(shownFor); ++i)
            EXPECT_EQ(shownFor[i].first->visible.get(), (shownFor[i].second & c.shown) != 0)
                << "layout " << c.layout << ", control " << i;
    }
}

// The first click leads from any other set to All (-LFE), and further clicks alternate with All.
// Without an LFE, as in 5.0, there is nothing to alternate with and the set stays.
TEST(SurroundPanel, allAlternatesBetweenTheSetsWithAndWithoutTheLfe) {
    struct Case {
        std::int32_t layout;
        std::vector<std::string> afterClicks;
    };
    const Case cases[] = {
        {k51, {"All (-LFE)", "All", "All (-LFE)"}},
        {k50, {"All (-LFE)", "All (-LFE)", "All (-LFE)"}},
        {k91, {"All (-LFE)", "All", "All (-LFE)"}},
    };
    for (const Case& c : cases) {
        PanelFixture f(c.layout);
        // A new panel already starts at All (-LFE), so Center is selected first; otherwise the
        // first click would already switch to All.
        f.click(PanelFixture::centreOf(*f.panel->rowLabels()[0])); // Center
        ASSERT_EQ(f.panel->speakerSet.get(), 3);
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < c.afterClicks.size(); ++i) {
            f.click(PanelFixture::centreOf(f.panel->allButtonControl()));
            seen.push_back(SurroundSpeakerPanel::speakerSetName(f.panel->speakerSet.get()));
            EXPECT_EQ(f.panel->placement.get(), StereoPlacement::stereo);
        }
        EXPECT_EQ(seen, c.afterClicks) << "layout " << c.layout;
    }
    // From a one-sided placement All first returns to Stereo without the LFE.
    PanelFixture f(k51);
    // The set is All (-LFE) already, so in Stereo this click would go on to All. From Left it must
    // only reset the placement and leave the set at 1.
    f.panel->setPlacement(StereoPlacement::left);
    f.panel->setSpeakerSet(1);
    f.click(PanelFixture::centreOf(f.panel->allButtonControl()));
    EXPECT_EQ(f.panel->speakerSet.get(), 1);
    EXPECT_EQ(f.panel->placement.get(), StereoPlacement::stereo);
}

// Each case starts from a given set and placement, makes one choice and checks both afterwards.
// Mid and Side survive a click on a pair, whereas Left and Right follow the speaker clicked or
// return to Stereo when a label is. A single speaker goes back to Stereo.
TEST(SurroundPanel, selectsRowsSpeakersAndPlacements) {
    enum Click { rowLabel, leftSpeaker, rightSpeaker, singleSpeaker, placementItem };
    struct Case {
        const char* what;
        chl::SpeakerSet set;
        StereoPlacement placement;
        Click click;
        const char* row;
        StereoPlacement chosen; // placementItem only
        chl::SpeakerSet setAfter;
        StereoPlacement placementAfter;
    };
    using P = StereoPlacement;
    // Set numbers used here: 1 is All (-LFE), 2 the LFE, 3 Center, 4 L/R and 7 Ls/Rs. In the first
    // case Left does not fit the single centre speaker, so the set moves from 3 to 1.
    const Case cases[] = {
        {"Left chosen on the centre", 3, P::stereo, placementItem, "", P::left, 1, P::left},
        {"Stereo chosen on the centre", 3, P::side, placementItem, "", P::stereo, 3, P::stereo},
        {"Mid chosen on a pair", 4, P::stereo, placementItem, "", P::mid, 4, P::mid},
        {"left speaker keeps Mid", 1, P::mid, leftSpeaker, "Ls/Rs", P::stereo, 7, P::mid},
        {"right speaker keeps Side", 1, P::side, rightSpeaker, "L/R", P::stereo, 4, P::side},
        {"left speaker from Stereo", 1, P::stereo, leftSpeaker, "L/R", P::stereo, 4, P::left},
        {"right speaker from Left", 4, P::left, rightSpeaker, "L/R", P::stereo, 4, P::right},
        {"pair label from Right", 4, P::right, rowLabel, "Ls/Rs", P::stereo, 7, P::stereo},
        {"pair label keeps Side", 1, P::side, rowLabel, "L/R", P::stereo, 4, P::side},
        {"LFE from Side", 4, P::side, singleSpeaker, "LFE", P::stereo, 2, P::stereo},
        {"Center label from Mid", 1, P::mid, rowLabel, "Center", P::stereo, 3, P::stereo},
    };
    for (const Case& c : cases) {
        PanelFixture f(k51);
        f.panel->setSpeakerSet(c.set);
        f.panel->setPlacement(c.placement);
        // Is -1 for the placementItem cases, whose row name is empty; that branch must not use it.
        const int row = f.rowOf(c.row);
        switch (c.click) {
        case rowLabel:
            f.click(PanelFixture::centreOf(*f.panel->rowLabels()[static_cast<std::size_t>(row)]));
            break;
        case leftSpeaker:
        case rightSpeaker:
        case singleSpeaker:
            // Relies on the order of the Click enumerators: leftSpeaker 1, rightSpeaker 2 and
            // singleSpeaker 3 become the sides 0, 1 and 2. Inserting or moving an enumerator
            // breaks this.
            f.click(PanelFixture::centreOf(f.speaker(row, static_cast<int>(c.click) - 1)));
            break;
        case placementItem:
            f.panel->choosePlacement(c.chosen);
            break;
        }
        EXPECT_EQ(f.panel->speakerSet.get(), c.setAfter) << c.what;
        EXPECT_EQ(f.panel->placement.get(), c.placementAfter) << c.what;
        EXPECT_EQ(f.panel->placementControl().value.get(), static_cast<int>(c.placementAfter)) << c.what;
    }
}

// An edit is announced and closed even if it changes nothing, but only a real change is reported
// in between and stored as an undo step.
TEST(SurroundPanel, anEditIsOneBracketOfNoticesAndOneUndoStep) {
    PanelFixture f(k51);
    const int lr = f.rowOf("L/R"), ls = f.rowOf("Ls/Rs");
    // A click on the left Ls speaker: set and placement change inside one edit, ending in one undo step.
    f.click(PanelFixture::centreOf(f.speaker(ls, 0)));
    EXPECT_EQ(f.listener.notices,
              (std::vector<Notice>{{0, "set"}, {1, "set"}, {1, "placement"}, {2, "set"}}));
    EXPECT_EQ(f.window.undoSteps, 1);
    // The same click again changes nothing: the bracket, no undo step.
    f.listener.notices.clear();
    // Set 7 and Left are already in force, so neither property has a change to report.
    f.click(PanelFixture::centreOf(f.speaker(ls, 0)));
    EXPECT_EQ(f.listener.notices, (std::vector<Notice>{{0, "set"}, {2, "set"}}));
    EXPECT_EQ(f.window.undoSteps, 1);
    // Pressing on one row and releasing on another selects nothing, from a label or from the panel's row
    // area.
    const std::pair<gui::BasicPoint<float>, gui::BasicPoint<float>> drags[] = {
        {PanelFixture::centreOf(*f.panel->rowLabels()[static_cast<std::size_t>(lr)]),
         PanelFixture::centreOf(*f.panel->rowLabels()[static_cast<std::size_t>(ls)])},
        {PanelFixture::centreOf(f.speaker(lr, 1)), PanelFixture::centreOf(f.speaker(ls, 1))},
        {{170.0f, 56.0f + 23.0f * static_cast<float>(lr) + 5.0f},
         {170.0f, 56.0f + 23.0f * static_cast<float>(ls) + 5.0f}},
    };
    // Press and release must hit the same row. The third pair of points starts at x = 170, right
    // of the right speaker, which ends at 147 + 9 = 156, so it tests the panel's own area and not
    // a button.
    for (const auto& [from, to] : drags) {
        f.drag(from, to);
        EXPECT_EQ(f.panel->speakerSet.get(), 7);
        EXPECT_EQ(f.panel->placement.get(), StereoPlacement::left);
    }
    EXPECT_EQ(f.window.undoSteps, 1);
    // A click in the empty part of a row selects the whole row.
    f.click({170.0f, 56.0f + 23.0f * static_cast<float>(lr) + 5.0f});
    EXPECT_EQ(f.panel->speakerSet.get(), 4);
    EXPECT_EQ(f.panel->placement.get(), StereoPlacement::stereo);
    EXPECT_EQ(f.window.undoSteps, 2);
}

// The edit opens with the property the user touched, the placement, but closes with the set. Left
// does not fit Center, so the set changes first and the placement after it.
TEST(SurroundPanel, aPlacementPickedFromTheButtonIsOneEdit) {
    PanelFixture f(k51);
    f.panel->setSpeakerSet(3);
    f.listener.notices.clear();
    // What the button's frame menu does with the chosen frame.
    f.panel->placementControl().setValueAbsolutely(static_cast<int>(StereoPlacement::left));
    EXPECT_EQ(f.panel->speakerSet.get(), 1) << "a single speaker has no left channel";
    EXPECT_EQ(f.panel->placement.get(), StereoPlacement::left);
    EXPECT_EQ(f.listener.notices,
              (std::vector<Notice>{{0, "placement"}, {1, "set"}, {1, "placement"}, {2, "set"}}));
    // The count was not reset after setSpeakerSet(3) above, so this also checks that the call
    // stores no undo step of its own.
    EXPECT_EQ(f.window.undoSteps, 1);
    // The window sets the properties from the focused band: the buttons follow, without notices.
    f.listener.notices.clear();
    // Writing a property directly is the window's way in: buttons and speakers must follow, but a
    // notice here would report the window's own change back to it as a user's edit.
    f.panel->placement.set(StereoPlacement::mid);
    f.panel->speakerSet.set(7);
    EXPECT_EQ(f.panel->placementControl().value.get(), static_cast<int>(StereoPlacement::mid));
    EXPECT_TRUE(f.speaker(f.rowOf("Ls/Rs"), 0).on.get());
    EXPECT_FALSE(f.speaker(f.rowOf("L/R"), 0).on.get());
    EXPECT_TRUE(f.listener.notices.empty());
}

// The row is the distance below 56 divided by 23: y = 80 gives 24 / 23, row 1. The rows span x
// from 18 to 172.
TEST(SurroundPanel, hoversTheRowUnderThePointerUntilItLeaves) {
    PanelFixture f(k51);
    struct Case {
        gui::BasicPoint<float> at;
        int row;
    };
    // With four rows the last one ends at 148, yet y = 150 still counts as row 3: the strip below
    // the rows belongs to the last of them. Above the rows, as at y = 40, there is no row.
    const Case cases[] = {
        {{100.0f, 60.0f}, 0}, {{171.0f, 150.0f}, 3}, {{18.5f, 80.0f}, 1},   {{160.0f, 40.0f}, -1},
        {{17.0f, 80.0f}, -1}, {{172.5f, 80.0f}, -1}, {{100.0f, 126.0f}, 3},
    };
    for (const Case& c : cases) {
        f.root.handleMouseMove(c.at, 0);
        EXPECT_EQ(f.panel->hoveredRow(), c.row) << c.at.x << "," << c.at.y;
    }
    f.root.handleMouseMove({300.0f, 300.0f}, 0);
    EXPECT_EQ(f.panel->hoveredRow(), -1) << "leaving the panel";
}

// Set 1 holds Center and both pairs, but Right has no meaning for a single speaker, so only the
// pairs stay selected. Even there the left speaker is dimmed like an unselected one, to opacity
// 80.
TEST(SurroundPanel, dimsRowsAndSpeakersOutsideTheSelection) {
    PanelFixture f(k51);
    const int centre = f.rowOf("Center"), lr = f.rowOf("L/R"), lfe = f.rowOf("LFE");
    f.panel->setSpeakerSet(1);
    f.panel->setPlacement(StereoPlacement::right);
    // A one-sided placement leaves the single speakers out and lights only the right speakers of the pairs.
    EXPECT_FALSE(f.panel->isRowSelected(centre));
    EXPECT_TRUE(f.panel->isRowSelected(lr));
    EXPECT_FALSE(f.panel->isRowSelected(lfe));
    const auto& labels = f.panel->rowLabels();
    EXPECT_EQ(labels[static_cast<std::size_t>(lr)]->label(0).color.get(), (gui::Color{255, 65, 65, 255}));
    EXPECT_EQ(labels[static_cast<std::size_t>(lr)]->opacity.get(), 255);
    EXPECT_EQ(labels[static_cast<std::size_t>(centre)]->label(0).color.get(),
              SurroundSpeakerPanel::kUnselectedColour);
    EXPECT_EQ(labels[static_cast<std::size_t>(centre)]->opacity.get(), 80);
    EXPECT_TRUE(f.speaker(lr, 1).on.get());
    EXPECT_EQ(f.speaker(lr, 1).opacity.get(), 220);
    EXPECT_FALSE(f.speaker(lr, 0).on.get());
    EXPECT_EQ(f.speaker(lr, 0).opacity.get(), 80);
    EXPECT_FALSE(f.speaker(centre, 2).on.get());
    // The on images take the placement's colour.
    const gui::Bitmap& lit = f.panel->style(2).stateImage(1);
    const gui::Color c = lit.getPixel(lit.width() / 2, lit.height() / 2);
    EXPECT_GT(c.red, 200);
    EXPECT_LT(c.green, 80);
}

// The panel is painted alone at scale 1 into a bitmap of its own size, so its coordinates can be
// used as pixel positions.
TEST(SurroundPanel, capturesTheFivePointOnePanel) {
    PanelFixture f(k51);
    f.root.handleMouseMove({170.0f, 56.0f + 23.0f * 2.0f + 5.0f}, 0); // hover Ls/Rs
    auto target = f.ui.createBitmap();
    target->setSize(f.panel->bounds().width(), f.panel->bounds().height());
    target->clear();
    gui::Control::paintTree(*f.panel, target->getCanvas());
    ASSERT_TRUE(kelmtest::writeCapture(*target, "kel-m-surround-panel.png", 3));
    // The default, All (-LFE) in Stereo: the upper three rows lit orange, the LFE dim grey.
    const auto at = [&](gui::BasicPoint<float> p) {
        return target->getPixel(static_cast<int>(p.x), static_cast<int>(p.y) + 3); // into the speaker's cone
    };
    const gui::Color centre = at(PanelFixture::centreOf(f.speaker(0, 2)));
    EXPECT_GT(centre.red, 180);
    EXPECT_GT(centre.green, 100);
    EXPECT_LT(centre.blue, 60) << "orange, the Stereo colour";
    const gui::Color lfe = at(PanelFixture::centreOf(f.speaker(3, 2)));
    EXPECT_LT(lfe.red, 110) << "the LFE is out of the set: faint";
    EXPECT_NEAR(lfe.red, lfe.blue, 12) << "and grey";
    // The hovered row is lighter than the same spot of the row above it.
    const gui::Color hovered = target->getPixel(165, 56 + 23 * 2 + 12);
    const gui::Color plain = target->getPixel(165, 56 + 23 * 1 + 12);
    EXPECT_GT(hovered.red + hovered.green + hovered.blue, plain.red + plain.green + plain.blue + 30);
    // The front pair is turned towards the listener: mirror images of each other.
    const gui::BasicPoint<float> l = PanelFixture::centreOf(f.speaker(1, 0)),
                                 r = PanelFixture::centreOf(f.speaker(1, 1));
    int differences = 0;
    // Compares 17 by 17 = 289 pixels. The extra -1 makes the columns mirror exactly: pixel 99
    // begins at the left speaker's centre, and its counterpart is pixel 146, which ends at the
    // right one's centre, 147. Fewer than 20 may differ clearly, which leaves room for edge
    // smoothing.
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            const gui::Color a = target->getPixel(static_cast<int>(l.x) + dx, static_cast<int>(l.y) + dy);
            const gui::Color b = target->getPixel(static_cast<int>(r.x) - 1 - dx, static_cast<int>(r.y) + dy);
            if (std::abs(a.red - b.red) > 40) ++differences;
        }
    EXPECT_LT(differences, 20);
}

// Sizes in points must not depend on the scale, while pixel counts must: a speaker image 18 points
// wide has 18 pixels at scale 1 and 36 at scale 2.
TEST(SurroundPanel, loadsItsImagesAtBothScalesWithTheSameLayout) {
    for (const float scale : {1.0f, 2.0f}) {
        PanelFixture f(k51, scale);
        for (int i = 0; i < SurroundSpeakerPanel::kImageCount; ++i) {
            const gui::Bitmap& b = f.panel->image(i);
            EXPECT_GT(b.pointBounds().width(), 0.0f) << SurroundSpeakerPanel::kImageNames[i];
            EXPECT_EQ(b.width(), static_cast<int>(b.pointBounds().width() * scale))
                << SurroundSpeakerPanel::kImageNames[i] << " at " << scale
                << ": its own pixels, not scaled up";
        }
        EXPECT_FLOAT_EQ(f.panel->bounds().width(), 190.0f);
        EXPECT_FLOAT_EQ(PanelFixture::centreOf(f.speaker(1, 0)).x, 99.0f);
        EXPECT_FLOAT_EQ(f.panel->style(1).width.get(), 18.0f);
        EXPECT_EQ(f.panel->style(1).stateImage(1).width(), static_cast<int>(18 * scale));
    }
}

TEST(SurroundPanel, survivesTheWindowOutlivingItAndLayoutsOutsideTheTable) {
    PanelFixture f(k51);
    // Leaves the panel without rows, so the select() calls below name rows that do not exist. They
    // must neither index the empty list nor change the default set, 1.
    f.window.changeLayout(-3);
    EXPECT_EQ(f.panel->rowCount(), 0);
    f.panel->select(0, 2);
    f.panel->select(-1, 2);
    EXPECT_EQ(f.panel->speakerSet.get(), 1) << "no LFE in an unknown layout";
    f.panel->choosePlacement(static_cast<StereoPlacement>(9));
    EXPECT_EQ(f.panel->placement.get(), StereoPlacement::stereo) << "refused";
    f.panel->parent.set(nullptr);
    f.panel.reset();
    // Made while the window still has layout -3, so its four rows can only come from the change
    // that follows. That change also reaches the first panel's delegate, which must cope with its
    // panel being gone.
    f.panel = std::make_unique<SurroundSpeakerPanel>(f.ui, f.window);
    f.window.changeLayout(k51); // the first panel's delegate is still in the window's list
    EXPECT_EQ(f.panel->rowCount(), 4);
}

} // namespace
