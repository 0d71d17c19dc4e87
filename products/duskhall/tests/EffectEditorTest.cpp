// The editor without a window: its controls driven through the frame's input and the menus' choices, idle
// turned by hand and the clock given.
#include "products/duskhall/EffectEditor.h"

#include "platform/testing/TemporaryFolder.h"
#include "platform/vstgui/CAnimKnob.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFileSelector.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/COffscreenContext.h"
#include "platform/vstgui/COnOffButton.h"
#include "platform/vstgui/COptionMenu.h"
#include "platform/vstgui/CTextEdit.h"
#include "products/duskhall/CGlowLamp.h"
#include "products/duskhall/PanelCrowd.h"
#include "products/duskhall/ProgramFile.h"
#include "products/duskhall/tests/DuskhallTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using duskhall::EffectEditor;
using duskhall::PanelCrowd;
using duskhall::testing::Instance;
using vst2::testing::ScriptedHost;
using namespace duskhall::layout;
using Clock = std::chrono::steady_clock;

// The panel's top left corner in frame pixels. Positions from the panel count from its own corner,
// so dot() adds these two pixels before a point is given to the frame's mouse calls.
constexpr CPoint kPanelCorner{2, 2};
// The + and - buttons are found by position alone: a corner plus 11 and 10 pixels to land inside,
// so + is clicked at 72, 307. If the panel's layout moves, these two points have to move with it.
constexpr CPoint kPopulationUp{61 + 11, 297 + 10};
constexpr CPoint kPopulationDown{37 + 11, 297 + 10};

// Each test gets a fresh instance with its editor open. Members are made in the order written and
// destroyed in reverse, so the host is there before the instance and outlasts it; keep `host`
// above `fx`.
class DuskhallEditor : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, which the accessors below rely on:
    // they dereference the frame and the panel unchecked.
    void SetUp() override { ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1); }
    void TearDown() override {
        fx.dispatch(effEditClose);
        // The hook is static and outlives a test, while the one set in the file selector test
        // captures that test's locals by reference. It has to be cleared before another dialog can
        // ask it.
        CFileSelector::setDialogHook({});
    }

    EffectEditor& editor() { return *static_cast<EffectEditor*>(fx.effect->getEditor()); }
    duskhall::CrowdEngine& engine() { return fx.effect->crowd(); }
    CFrame& frame() { return *editor().getFrame(); }
    PanelCrowd& panel() { return *editor().getPanel(); }
    /** An idle a slow tick after the last. */
    void idle() {
        // Time passes only by this sum, never by waiting: ten calls are 410 ms to the editor,
        // however fast the test runs.
        now += std::chrono::milliseconds(41);
        editor().idleAt(now);
    }
    // Press and release at one point with no idle between them. The idle at the end lets the
    // editor take over what the click changed before the test looks at its controls.
    void click(CPoint at, long buttons = kLButton) {
        frame().mouseDown(at, buttons);
        frame().mouseUp(at, buttons);
        idle();
    }
    // Picks an entry as the user would and then idles, so callers can check the controls at once.
    // The assertions leave only this helper, not the calling test, which goes on after a failure.
    void choose(long tag, long entry) {
        COptionMenu* menu = editor().menu(tag);
        ASSERT_NE(menu, nullptr) << tag;
        ASSERT_TRUE(menu->chooseEntry(menu, entry)) << tag << " " << entry;
        idle();
    }
    std::vector<std::string> entries(long tag) {
        std::vector<std::string> texts;
        COptionMenu* menu = editor().menu(tag);
        for (long k = 0; k < menu->getNbEntries(); ++k)
            texts.emplace_back(menu->getEntryText(k));
        return texts;
    }
    /** A member's dot, in frame pixels. */
    CPoint dot(int member) {
        const CPoint at = PanelCrowd::memberPosition(engine().program(), member, editor().getDisplayMode(),
                                                     panel().getViewSize().width(), panel().getViewSize().height());
        return {at.x + kPanelCorner.x, at.y + kPanelCorner.y};
    }
    // Pan sets the horizontal position and pitch shift the vertical one, a higher shift lying
    // further up. The values go in by the host's route, so an idle is needed before the panel's
    // controls follow.
    void place(int member, float pan, float shift) {
        fx.set(memberIndex(member, kPan), pan);
        fx.set(memberIndex(member, kPitchShift), shift);
    }

    ScriptedHost host;
    Instance fx;
    Clock::time_point now = Clock::now();
};

TEST_F(DuskhallEditor, showsOneMemberThenDashesAtTheFirstPopulationEntry) {
    choose(kPopulation, 0);
    // The member menu keeps 60 entries whatever the population. Those beyond the crowd turn to
    // dashes, so an entry's index stays equal to its member's index.
    std::vector<std::string> expected(60, "--");
    expected[0] = "1";
    EXPECT_EQ(entries(kPersonSelected), expected);
    EXPECT_FLOAT_EQ(fx.get(kPopulation), 0.0f);
    EXPECT_EQ(editor().menu(kPersonSelected)->getCurrent(), 0);
    ASSERT_FALSE(host.automations().empty());
    // The choice must also reach the host, as the last automation sent and with the exact value
    // stored.
    EXPECT_EQ(host.automations().back(), (ScriptedHost::Automation{kPopulation, 0.0f}));

    choose(kPopulation, 4);
    EXPECT_EQ(entries(kPersonSelected)[4], "5") << "entries up to the population's index are numbered";
    EXPECT_EQ(entries(kPersonSelected)[5], "--");
}

TEST_F(DuskhallEditor, runs59MembersAtTheLastPopulationEntryAndThePlusButtonStopsThere) {
    choose(kPopulation, 59);
    // Entry n stores n / 60, so the last entry gives 59/60 and the parameter does not reach 1 from
    // this menu.
    EXPECT_FLOAT_EQ(fx.get(kPopulation), 59.0f / 60.0f);
    std::vector<float> in(12288, 0.1f); // through the master fade that hides the change
    fx.play(in, in);
    // The engine's own count is read only after audio has played, since the parameter changes at
    // once and the running crowd later.
    EXPECT_EQ(engine().population(), 59);
    click(kPopulationUp);
    EXPECT_FLOAT_EQ(fx.get(kPopulation), 59.0f / 60.0f) << "+ stops at 59";
    click(kPopulationDown);
    EXPECT_FLOAT_EQ(fx.get(kPopulation), 58.0f / 60.0f);
    EXPECT_EQ(editor().menu(kPopulation)->getCurrent(), 58);
    choose(kPopulation, 0);
    click(kPopulationDown);
    EXPECT_FLOAT_EQ(fx.get(kPopulation), 0.0f) << "- stops at one member";
}

TEST_F(DuskhallEditor, keepsTheSelectedMemberWithinThePopulation) {
    // Entry 9 makes 9 the highest member index that can be selected. Entry 7 is then taken as it
    // is, entry 30 is brought down to 9, and lowering the population to entry 3 pulls the
    // selection down to 3.
    choose(kPopulation, 9);
    choose(kPersonSelected, 7);
    EXPECT_FLOAT_EQ(fx.get(kPersonSelected), 7.0f / 60.0f);
    choose(kPersonSelected, 30);
    EXPECT_FLOAT_EQ(fx.get(kPersonSelected), 9.0f / 60.0f) << "a dashed entry gives the highest member";
    EXPECT_EQ(editor().menu(kPersonSelected)->getCurrent(), 9);
    choose(kPopulation, 3);
    EXPECT_FLOAT_EQ(fx.get(kPersonSelected), 3.0f / 60.0f) << "a smaller crowd takes the selection along";
    // The member knobs show the selected member's fields.
    const auto* knob = editor().control(17 + kDelayTime);
    ASSERT_NE(knob, nullptr);
    // The knobs have the tags of the first member's parameters, whoever is selected. Here the knob
    // with tag 17 + 3 = 20 must show parameter 17 + 3 * 12 + 3 = 56, the delay of member 3.
    EXPECT_FLOAT_EQ(knob->getValue(), fx.get(memberIndex(3, kDelayTime)));
}

TEST_F(DuskhallEditor, resetsTheCurrentProgramToItsFactoryValuesNotToInit) {
    // A member field, a global value and the name are all changed first, so a reset that leaves
    // out one of the three kinds shows.
    fx.set(memberIndex(0, kDelayTime), 0.9f);
    fx.set(kGlobalWet, 0.1f);
    char name[] = "Renamed";
    fx.dispatch(effSetProgramName, 0, 0, name);
    // Entry 2 of this menu resets the program; the file selector test uses entry 0 to load and
    // entry 1 to save.
    choose(kPresetCommand, 2);
    EXPECT_STREQ(engine().program().name, "1 Many Monks");
    EXPECT_FLOAT_EQ(fx.get(memberIndex(0, kDelayTime)), 0.308f) << "the factory's telling row";
    EXPECT_FLOAT_EQ(fx.get(kGlobalWet), 0.5f);
    EXPECT_FLOAT_EQ(fx.get(kPopulation), 0.65f) << "not Init's 0.5";
}

TEST_F(DuskhallEditor, appliesValuesFromOtherThreadsAtIdle) {
    CControl* wet = editor().control(kGlobalWet);
    const float before = wet->getValue();
    // setParameter() only notes the value, because a host may call it from a thread that must not
    // touch controls. The control keeps its old value until the idle. No second thread is needed
    // to check that order.
    editor().setParameter(kGlobalWet, 0.25f);
    EXPECT_FLOAT_EQ(wet->getValue(), before) << "recorded, not applied";
    idle();
    EXPECT_FLOAT_EQ(wet->getValue(), 0.25f);
    // The same path from the host's end: the parameter set through the dispatcher's instance
    // reaches the control at the next idle.
    fx.set(kSolo, 1.0f);
    idle();
    EXPECT_FLOAT_EQ(editor().control(kSolo)->getValue(), 1.0f);
}

TEST_F(DuskhallEditor, lightsTheLampOnAClipAndDarkensItOverTenRedraws) {
    const CRect lampArea = editor().getLamp()->getViewSize();
    // Six pixels in from the lamp's corner, so that the sampled pixel belongs to the lamp's face.
    // The frame's picture is 512 pixels wide, hence the index y * 512 + x.
    const CPoint centre{lampArea.left + 6, lampArea.top + 6};
    // Drawn once before anything clips, to have the dark colour for both comparisons below.
    frame().redraw();
    const std::uint32_t dark = frame().getPixels()[static_cast<std::size_t>(centre.y * 512 + centre.x)];
    fx.set(kGlobalDry, 1.0f); // four times the input
    // With no wet signal the output is the dry one alone, 0.25 * 4 = 1.0, and the clip does not
    // depend on what the crowd adds.
    fx.set(kGlobalWet, 0.0f);
    std::vector<float> in(12288, 0.25f); // 1.0 exactly at the output, once the opening fade is over
    fx.play(in, in);
    ASSERT_TRUE(engine().isClipped());
    // This idle takes the engine's clip flag, clears it and lights the lamp. The flag is cleared
    // by the reader, so a later clip can be told from this one.
    idle();
    EXPECT_FALSE(engine().isClipped()) << "the editor took the flag";
    const std::uint32_t lit = frame().getPixels()[static_cast<std::size_t>(centre.y * 512 + centre.x)];
    EXPECT_NE(lit, dark);
    // Nine idles follow the one that lit the lamp, ten redraws together. The value has then run
    // down to zero, give or take float rounding, and the next idle paints the dark picture.
    for (int redraw = 1; redraw < 10; ++redraw)
        idle();
    EXPECT_LE(editor().getLamp()->getValue(), 0.0f + 1e-6f);
    idle();
    EXPECT_EQ(frame().getPixels()[static_cast<std::size_t>(centre.y * 512 + centre.x)], dark) << "dark again";
}

TEST_F(DuskhallEditor, picksTheNearestDotAndTheLowerMemberOfTwoAtEqualDistance) {
    choose(kPopulation, 9);
    // Ten members are in the crowd and all have dots, so the eight not under test are stacked in a
    // far corner where they cannot be the nearest.
    for (int member = 0; member < 10; ++member)
        place(member, 0.9f, 0.1f); // out of the way, bottom right
    place(3, 0.25f, 0.5f);
    place(5, 0.75f, 0.5f);
    idle();
    const CPoint left = dot(3);
    const CPoint right = dot(5);
    ASSERT_EQ(left.y, right.y);
    // The gap must be an even number of pixels, or there is no whole pixel in the exact middle.
    ASSERT_EQ((right.x - left.x) % 2, 0);
    const CPoint middle{(left.x + right.x) / 2, left.y};
    // Halfway, the dots are 87 pixels away: beyond reach. Two dots 20 pixels apart are both in reach from
    // their middle.
    place(5, 0.25f + 20.0f / 344.0f, 0.5f);
    idle();
    // The dots are 20 pixels apart, so this point is 10 from each: a squared distance of 100 to
    // both, and only the order of members can decide.
    const CPoint near{(dot(3).x + dot(5).x) / 2, dot(3).y};
    // Positions are rounded to whole pixels. This guards the tie itself, since one pixel of
    // difference would make the test pass or fail for another reason.
    ASSERT_EQ(dot(5).x - near.x, near.x - dot(3).x);
    frame().mouseDown(near, kLButton);
    frame().mouseUp(near, kLButton);
    idle();
    EXPECT_FLOAT_EQ(fx.get(kPersonSelected), 3.0f / 60.0f) << "the lower of two at equal distance";
    // Asked after the button is released: the panel still answers the member it last grabbed.
    EXPECT_EQ(panel().getGrabbed(), 3);
    (void)middle;
}

TEST_F(DuskhallEditor, grabsNothingFartherThanThirteenPixelsFromEveryDot) {
    choose(kPopulation, 0);
    place(0, 0.5f, 0.5f);
    fx.set(kPersonSelected, 0.0f);
    idle();
    // The program as it stands once the dot is placed and selected, the reference for the presses
    // that miss.
    const auto before = fx.chunk(true);
    const CPoint at = dot(0);
    struct Reach {
        CPoint offset;
        int grabbed;
        const char* catches;
    };
    // The offsets lie on both sides of the limit, where the squared distance must stay below 180:
    // 9, 9 gives 81 + 81 = 162 and grabs, 12, 6 gives 144 + 36 = 180 and does not. A grabbed
    // member of -1 means none.
    constexpr Reach kReach[] = {
        {{13, 0}, 0, "169 is within 180"},
        {{9, 9}, 0, "162 is within 180"},
        {{14, 0}, -1, "196 is beyond"},
        {{12, 6}, -1, "180 itself is beyond"},
    };
    for (const Reach& r : kReach) {
        SCOPED_TRACE(r.catches);
        const CPoint where{at.x + r.offset.x, at.y + r.offset.y};
        frame().mouseDown(where, kLButton);
        EXPECT_EQ(panel().getGrabbed(), r.grabbed);
        frame().mouseUp(where, kLButton);
        // A miss must leave the whole program alone, selection included. Comparing with the first
        // state works because each round ends by restoring the exact pan and shift.
        if (r.grabbed < 0) {
            EXPECT_EQ(fx.chunk(true), before) << "nothing changed";
        }
        // Put the dot back where the grab moved it.
        place(0, 0.5f, 0.5f);
        idle();
    }
}

TEST_F(DuskhallEditor, dragsAMemberIntoTheProgramAsAutomationAndKeepsItSelectedAndAudibleInSolo) {
    choose(kPopulation, 9);
    place(2, 0.3f, 0.3f);
    fx.set(kSolo, 1.0f);
    idle();
    // Drops the automation sent while setting up, so what is searched below comes from the drag.
    host.clearCalls();
    const CPoint start = dot(2);
    frame().mouseDown(start, kLButton);
    EXPECT_FLOAT_EQ(fx.get(kPersonSelected), 2.0f / 60.0f);
    // 86 pixels right are 86/344 = 0.25 of the pan's range, and 58 pixels up about 0.21 of the
    // shift's. y grows downwards, so it is subtracted to raise the shift.
    const CPoint end{start.x + 86, start.y - 58};
    frame().mouseMoved(end, kLButton);
    frame().mouseUp(end, kLButton);
    idle();
    const float pan = fx.get(memberIndex(2, kPan));
    const float shift = fx.get(memberIndex(2, kPitchShift));
    // One pixel is worth about 0.003 here, so the tolerance covers the rounding of the dot's
    // position and little more.
    EXPECT_NEAR(pan, 0.3f + 86.0f / 344.0f, 0.01f);
    EXPECT_NEAR(shift, 0.3f + 58.0f / 282.0f, 0.01f);
    bool hasPan = false, hasShift = false;
    // The pair is searched for among all calls, since selection and intermediate moves may be
    // reported too. The values are compared exactly: the host must hear what the program stores.
    for (const ScriptedHost::Automation& a : host.automations()) {
        hasPan = hasPan || (a.first == memberIndex(2, kPan) && a.second == pan);
        hasShift = hasShift || (a.first == memberIndex(2, kPitchShift) && a.second == shift);
    }
    EXPECT_TRUE(hasPan && hasShift) << "the host hears the pan and the shift";
    EXPECT_FLOAT_EQ(editor().control(17 + kPan)->getValue(), pan) << "the member knob follows";
    EXPECT_FLOAT_EQ(fx.get(kPersonSelected), 2.0f / 60.0f) << "still selected";
    // A square wave of 0.3 that changes sign every 64 samples.
    std::vector<float> in(8192);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (i / 64) % 2 == 0 ? 0.3f : -0.3f;
    const auto out = fx.play(in, in);
    double energy = 0.0;
    // The first half is left out, so a fade at the start does not count. The input itself would
    // give about 0.09 * 8192 = 737 over both channels, so the bound of 1 only tells sound from
    // silence.
    for (std::size_t i = 4096; i < out[0].size(); ++i)
        energy += out[0][i] * out[0][i] + out[1][i] * out[1][i];
    EXPECT_GT(energy, 1.0) << "solo plays the dragged member";
    EXPECT_EQ(engine().selected(), 2);
}

TEST_F(DuskhallEditor, takesTheFirst25CharactersOfTheNameFieldAsTheProgramName) {
    // control() answers the base type. The cast gives null if another kind of control has this
    // tag, and the assertion then stops the test before the field is used.
    auto* field = dynamic_cast<CTextEdit*>(editor().control(kProgramName));
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->getText(), "1 Many Monks");
    field->setText("A name of more than twenty-five characters");
    // The test reports the change itself, in place of the end of typing. The text's 26th
    // character, the y of twenty, is the first to be dropped.
    editor().valueChanged(nullptr, field);
    EXPECT_STREQ(engine().program().name, "A name of more than twent");
    EXPECT_EQ(entries(kSelectProgram)[0], "A name of more than twent") << "the program submenu is refilled";
    // Still 24 entries: the refill replaces the old names and does not append to them.
    ASSERT_EQ(entries(kSelectProgram).size(), 24u);
}

TEST_F(DuskhallEditor, randomisesTheChosenFieldsOfAllOrTheSelectedMemberWithinTheLimits) {
    choose(kPopulation, 4);
    fx.set(kPersonSelected, 2.0f / 60.0f);
    // The random values must fall between these two limits, a quarter and a half, both ends
    // allowed.
    fx.set(kRandLower, 0.25f);
    fx.set(kRandUpper, 0.5f);
    idle();
    const auto before = fx.chunk(true);
    // In both choices of this test the entry is the member field plus 2: pan is field 6 and entry
    // 8, delay is field 3 and entry 5.
    choose(EffectEditor::kRandomiseWhat, 8); // pan
    editor().randomise();
    for (int member = 0; member < 60; ++member) {
        const float pan = fx.get(memberIndex(member, kPan));
        // Population entry 4 means members 0 to 4. Member 5 is the first outside the crowd and is
        // compared with a fresh instance below.
        if (member <= 4) {
            EXPECT_TRUE(pan >= 0.25f && pan <= 0.5f) << member << " " << pan;
        }
    }
    // An untouched instance supplies the factory values, so the test need not spell them out.
    Instance reference;
    EXPECT_FLOAT_EQ(fx.get(memberIndex(5, kPan)), reference.get(memberIndex(5, kPan))) << "beyond the crowd";
    EXPECT_FLOAT_EQ(fx.get(memberIndex(1, kDelayTime)), reference.get(memberIndex(1, kDelayTime)))
        << "only the chosen field";

    auto* all = dynamic_cast<COnOffButton*>(editor().control(EffectEditor::kRandomiseAll));
    ASSERT_NE(all, nullptr);
    EXPECT_FLOAT_EQ(all->getValue(), 1.0f) << "starts on";
    // With the switch off, only the selected member, 2, may change; member 1 is the witness that
    // the others keep their delays.
    all->setValue(0.0f);
    const float otherDelay = fx.get(memberIndex(1, kDelayTime));
    choose(EffectEditor::kRandomiseWhat, 5); // time delay
    editor().randomise();
    EXPECT_FLOAT_EQ(fx.get(memberIndex(1, kDelayTime)), otherDelay) << "only the selected member";
    const float delay = fx.get(memberIndex(2, kDelayTime));
    EXPECT_TRUE(delay >= 0.25f && delay <= 0.5f) << delay;
    (void)before;
}

TEST_F(DuskhallEditor, savesAndLoadsProgramFilesThroughTheFileSelector) {
    platform::testing::TemporaryFolder folder;
    struct Asked {
        VstInt32 command;
        std::string title;
        std::vector<std::pair<std::string, std::string>> types; // name, extension
    };
    std::vector<Asked> asked;
    std::optional<std::string> answer = folder / "monks.txt";
    // Stands in for the system's dialog. It captures `answer` by reference, so the test changes
    // the reply between dialogs, and an empty optional acts as a cancelled dialog. The titles and
    // types are copied into `asked` to be checked after the call.
    CFileSelector::setDialogHook([&](const VstFileSelect& select) {
        Asked a{select.command, select.title, {}};
        for (VstInt32 t = 0; t < select.nbFileTypes; ++t)
            a.types.emplace_back(select.fileTypes[t].name, select.fileTypes[t].dosType);
        asked.push_back(a);
        return answer;
    });
    choose(kPresetCommand, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].command, kVstFileSave);
    EXPECT_EQ(asked[0].title, "Select filename to SAVE");
    EXPECT_EQ(asked[0].types, (std::vector<std::pair<std::string, std::string>>{{"VST Effect FXP", "fxp"}}));
    std::ifstream saved(folder / "monks.fxp", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(saved), {}};
    // The 2976 bytes of a program chunk with 60 bytes in front of it, beginning with the CcnK mark
    // of the FXP format.
    ASSERT_EQ(bytes.size(), 3036u) << "the extension replaced by .fxp";
    EXPECT_EQ(std::memcmp(bytes.data(), "CcnK", 4), 0);

    // Moves the gain away from the saved 0.5, so that the load has something visible to put back.
    fx.set(memberIndex(4, kGain), 0.125f);
    answer = folder / "monks.fxp";
    choose(kPresetCommand, 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].command, kVstFileLoad);
    EXPECT_EQ(asked[1].title, "Select filename to LOAD");
    EXPECT_EQ(asked[1].types, (std::vector<std::pair<std::string, std::string>>{{"VST FXP", "fxp"}}));
    EXPECT_FLOAT_EQ(fx.get(memberIndex(4, kGain)), 0.5f) << "the saved program is back";

    // Changed again and left at 0.125. Neither the cancelled dialogs nor the short file may bring
    // back the 0.5.
    fx.set(memberIndex(4, kGain), 0.125f);
    const auto before = fx.chunk(false);
    answer = std::nullopt;
    choose(kPresetCommand, 0);
    choose(kPresetCommand, 1);
    EXPECT_EQ(fx.chunk(false), before) << "a cancelled dialog does nothing";

    std::vector<unsigned char> shorter(bytes.begin(), bytes.end() - 1);
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the menu loads the file.
    std::ofstream(folder / "short.fxp", std::ios::binary)
        .write(reinterpret_cast<const char*>(shorter.data()), static_cast<std::streamsize>(shorter.size()));
    answer = folder / "short.fxp";
    choose(kPresetCommand, 0);
    EXPECT_FLOAT_EQ(fx.get(memberIndex(4, kGain)), 0.125f) << "a 3035-byte file is ignored";
}

TEST_F(DuskhallEditor, pulsesTheSelectedDotEverySecondDrawAndRebuildsThePictureWhenMarked) {
    std::vector<std::uint32_t> pixels(512 * 408);
    CDrawContext context(pixels.data(), 512, 408, 512);
    // The index is not assumed to begin at zero, because opening the editor may already have drawn
    // the panel.
    const int start = panel().getPulseIndex();
    std::vector<int> indices;
    for (int draw = 0; draw < 8; ++draw) {
        panel().draw(&context);
        indices.push_back(panel().getPulseIndex());
    }
    // Whichever draw the count started at, the index moves by one every second draw.
    EXPECT_EQ(indices.back(), (start + 4) % 32);
    for (std::size_t k = 2; k < indices.size(); ++k)
        EXPECT_EQ((indices[k] - indices[k - 2] + 32) % 32, 1) << k;
    EXPECT_FALSE(panel().isMarkedForRedraw()) << "the draw rebuilt the picture";
    // No draw follows before the check, so the mark is seen as applyParameter() leaves it.
    editor().applyParameter(memberIndex(0, kPan), 0.1f);
    EXPECT_TRUE(panel().isMarkedForRedraw()) << "the selected member's field marks it";
}

TEST_F(DuskhallEditor, switchesToTheHelpViewAndBackKeepingTheScrollPosition) {
    auto* help = editor().control(EffectEditor::kHelp);
    ASSERT_NE(help, nullptr);
    EXPECT_FLOAT_EQ(help->getValue(), 0.0f) << "starts off";
    click({help->getViewSize().left + 5, help->getViewSize().top + 5});
    EXPECT_EQ(panel().getMode(), PanelCrowd::kHelpMode);
    ASSERT_TRUE(panel().getHelp().isPrepared()) << "prepared at the first help draw";
    // With 12 lines or fewer there would be nothing to scroll, and the offset expected below could
    // not be reached.
    EXPECT_GT(panel().getHelp().getLines().size(), 12u);
    const CRect area = panel().getViewSize();
    // Ten pixels from the right edge and 25 from the bottom, on the control that scrolls down.
    const CPoint down{area.left + area.width() - 10, area.top + area.height() - 25};
    frame().mouseDown(down, kLButton);
    EXPECT_TRUE(panel().isRepeating());
    frame().mouseUp(down, kLButton);
    EXPECT_FALSE(panel().isRepeating());
    // No idle ran between press and release, so the 12 lines come from the press itself and not
    // from the repeat.
    EXPECT_EQ(panel().getHelp().getOffset(), 12);
    click({help->getViewSize().left + 5, help->getViewSize().top + 5});
    EXPECT_EQ(panel().getMode(), PanelCrowd::kCrowdMode);
    click({help->getViewSize().left + 5, help->getViewSize().top + 5});
    EXPECT_EQ(panel().getHelp().getOffset(), 12);
}

TEST(DuskhallHelpView, showsHelpFileNotFoundWithoutTheResource) {
    duskhall::HelpView view(352, 290, {});
    COffscreenContext context(nullptr, 352, 290, kBlackCColor);
    view.draw(&context, nullptr, nullptr, nullptr, kNormalFontSmaller);
    // The text's pixels, blended over black: red and green alike, blue at 155/255 of them.
    int yellow = 0;
    for (int y = 0; y < 290; ++y)
        for (int x = 0; x < 352; ++x) {
            const std::uint32_t p = context.pixelAt(x, y);
            const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF);
            const int b = static_cast<int>(p & 0xFF);
            // Soft edges scale the three colours together, so they still count: a pixel with red
            // and green of 200 should have a blue near 200 * 155 / 255 = 121. Pixels of 64 or less
            // are left out as too dim to tell.
            yellow += r > 64 && r == g && std::abs(b - r * 155 / 255) <= 2 ? 1 : 0;
        }
    EXPECT_GT(yellow, 60) << "the message's text";
}

TEST(DuskhallEditorLifetime, opensAndClosesTwentyTimes) {
    ScriptedHost host;
    Instance fx;
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, nullptr), 1);
        fx.dispatch(effEditIdle);
        // Another population each time, applied by the idle after it, so the menus change between
        // opening and closing.
        fx.set(kPopulation, static_cast<float>(cycle) / 60.0f);
        fx.dispatch(effEditIdle);
        fx.dispatch(effEditClose);
        fx.set(kPopulation, 0.5f); // ignored by the closed editor
    }
}

} // namespace
