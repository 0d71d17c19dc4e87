// The editor in a real parent window of the scripted host under the tests' X server, with XTest input.
#include "platform/vst2/testing/HostedEditorFixture.h"
#include "products/tessa-4/TessaEditor.h"
#include "products/tessa-4/tests/TessaTesting.h"

#include <X11/keysym.h>

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

namespace xt = platform::x11::testing;
using namespace tessa4;
using tessa4::testing::Instance;
using platform::x11::Rect;
using vst2::testing::ScriptedHost;

// The parent window starts this far below the top of the screen. XTest works in screen
// coordinates, so y values on the form need it added; x values do not, as the parent stands at 0.
constexpr int kHostTop = 100;

// Counts the directory's entries, which include the two dot entries and the descriptor that
// opendir itself holds. This surplus is the same at each call, so counts may be compared with each
// other but not read as absolute numbers.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

// Puts the editor in a parent window of its own size and drives it with injected pointer and key
// events. Helpers take points on the form, turn them into screen points and let the host settle,
// so a test can read the form, the plug-in or the host's record straight afterwards.
class TessaEditorWindow : public vst2::testing::HostedEditorFixture<Instance> {
public:
    TessaEditorWindow()
        : HostedEditorFixture(Rect::at(0, kHostTop, TPluginEditorWindow::kWidth, TPluginEditorWindow::kHeight)) {}
    // One server serves all tests of the suite; its screen has to be large enough for the parent
    // window at its offset.
    static void SetUpTestSuite() { startServer(platform::x11::Size{800, 700}); }
    static void TearDownTestSuite() { stopServer(); }

    // The result of window() is dereferenced unchecked, so this may be called only while the
    // editor's window exists.
    TPluginEditorWindow& form() { return *static_cast<APluginEditor*>(fx->effect->getEditor())->window(); }
    /** A left-button drag from one point of the form to another in steps of at most 5 pixels. */
    void dragOnForm(platform::x11::Point from, platform::x11::Point to) {
        XTestFakeMotionEvent(injector, -1, from.x, from.y + kHostTop, CurrentTime);
        XSync(injector, False);
        // The pointer has to have arrived before the button goes down, or the press could land on
        // whatever lay under it before.
        settle();
        XTestFakeButtonEvent(injector, 1, True, CurrentTime);
        XSync(injector, False);
        // The longer axis sets the number of steps: 50 pixels give 11 steps of at most 5 pixels.
        // The last step has i equal to steps and so lands exactly on the target, whatever the
        // divisions before it rounded away.
        const int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y)) / 5 + 1;
        for (int i = 1; i <= steps; ++i) {
            XTestFakeMotionEvent(injector, -1, from.x + (to.x - from.x) * i / steps,
                                 from.y + (to.y - from.y) * i / steps + kHostTop, CurrentTime);
            XSync(injector, False);
            turnHostBetweenMoves();
        }
        XTestFakeButtonEvent(injector, 1, False, CurrentTime);
        XSync(injector, False);
        settle();
    }
    void clickOnForm(platform::x11::Point at) {
        click(at.x, at.y + kHostTop);
        settle();
    }
    // The last value sent for the index, or -1, which no parameter value can be, when there was
    // none.
    float sent(int index) const {
        float last = -1.0f;
        for (const auto& [i, v] : host->automations())
            if (i == index) last = v;
        return last;
    }
};

TEST_F(TessaEditorWindow, showsItsChassisKnobsLabelsSelectorsMetersAndCurvesInTheHostsWindow) {
    fx->set(kGainOut + kChannelParameters, tessa4::testing::normalisedGain(6.0));
    fx->set(kOn1 + 2, 1.0f);
    fx->set(kGain1 + 2, 0.8f);
    fx->set(kLowSlope, 0.75f);
    const std::vector<float> tone = tessa4::testing::sine(1000.0, 44100.0, 4096);
    // Plays sound through the plug-in before the picture is taken, since the meter would otherwise
    // have no level to show.
    fx->play(tone);
    settle();
    const auto shot = capture();
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, "tessa4-editor-window");
    const Rect plot = form().chart().plotArea();
    EXPECT_GT(xt::countPixels(*shot, plot, 0x00C800, 12), 200) << "the left curve";
    EXPECT_GT(xt::countPixels(*shot, plot, 0xFF0000, 12), 200) << "the right curve";
    for (int k = 0; k < TPluginEditorWindow::kKnobs; ++k)
        EXPECT_GT(xt::countPixels(*shot, form().valueLabel(k).bounds(), 0xFFFFE1, 60), 4) << "label " << k;
    EXPECT_GT(xt::countPixels(*shot, form().image("Switch4").bounds(), 0xF02818, 70), 10) << "band 3 on";
    EXPECT_GT(xt::countPixels(*shot, form().image("LowSlope1").bounds(), 0xFFAA14, 60), 20);
    EXPECT_LT(form().image("Meter_L").Height, 80) << "the tone lights the meter";
    // The form's own silver shows nowhere (the chart's labels are of that grey: the chart is left out).
    EXPECT_EQ(xt::countPixels(*shot, Rect::at(0, 0, 645, 66), 0xC0C0C0, 0), 0) << "no unpainted form";
    EXPECT_EQ(xt::countPixels(*shot, Rect::at(0, 176, 645, 302), 0xC0C0C0, 0), 0) << "no unpainted form";
}

// A normalised 0.5 is position 50 of 100, so 50 pixels upwards reach the top. With Shift the dial
// has 1000 steps and the same drag goes from 500 to 550.
TEST_F(TessaEditorWindow, turnsAKnobOnePositionPerPixelAndFinerWithShift) {
    const vcl::TDIBDial& dial = form().knob(kGain1 + 2);
    const platform::x11::Point centre{dial.Left + 24, dial.Top + 30};
    host->clearCalls();
    dragOnForm(centre, {centre.x, centre.y - 50});
    EXPECT_EQ(dial.Position, 100) << "from the middle, 50 up";
    EXPECT_NEAR(sent(kGain1 + 2), 1.0f, 1e-6);
    EXPECT_NEAR(sent(kGain1 + 2 + kChannelParameters), 1.0f, 1e-6) << "its twin in link mode";

    fx->set(kGain1 + 2, 0.5f);
    fx->set(kGain1 + 2 + kChannelParameters, 0.5f);
    // Lets the form take up the values just set; the second drag has to start from the middle
    // again, not from the top where the first one ended.
    settle();
    key(XK_Shift_L, true);
    dragOnForm(centre, {centre.x, centre.y - 50});
    key(XK_Shift_L, false);
    EXPECT_EQ(dial.Max, 1000);
    EXPECT_EQ(dial.Position, 550);
    EXPECT_NEAR(sent(kGain1 + 2), 0.55f, 1e-6);
}

TEST_F(TessaEditorWindow, togglesASwitchZoomsTheChartAndSwitchesItsScale) {
    fx->set(kGain1 + 2, 0.8f);
    fx->set(kGain1 + 2 + kChannelParameters, 0.8f);
    settle();
    const vcl::TDIBImage& on3 = form().image("Switch4");
    EXPECT_EQ(on3.Opacity, 0);
    // Point 150 lies at about 453 Hz, away from the band's centre. It is read while the band is
    // off, to show later that the curve's flank moved too and not just its peak.
    const double before = form().chart().series(0).data()[150].y;
    clickOnForm({on3.Left + 6, on3.Top + 6});
    EXPECT_EQ(fx->get(kOn1 + 2), 1.0f);
    EXPECT_EQ(on3.Opacity, 255);
    double peak = -100.0;
    for (const auto& p : form().chart().series(0).data())
        peak = std::max(peak, p.y);
    EXPECT_NEAR(peak, 12.0, 1e-4) << "the curve shows the band";
    EXPECT_NE(form().chart().series(0).data()[150].y, before);

    vcl::TChart& chart = form().chart();
    // Rounding to whole pixels shifts the frequencies a little, which is why the zoomed limits are
    // compared within 20 and 30 Hz.
    const int from = static_cast<int>(std::lround(chart.xOfValue(1000.0)));
    const int to = static_cast<int>(std::lround(chart.xOfValue(2000.0)));
    dragOnForm({from, chart.plotArea().top + 5}, {to, chart.plotArea().bottom - 5});
    EXPECT_NEAR(chart.BottomAxis.Minimum, 1000.0, 20.0);
    EXPECT_NEAR(chart.BottomAxis.Maximum, 2000.0, 30.0);
    EXPECT_GE(chart.series(0).data().front().x, chart.BottomAxis.Minimum - 1e-6);
    xt::saveCapture(*capture(), "tessa4-editor-zoomed");
    // A drag from right to left undoes the zoom instead of zooming further.
    dragOnForm({to, chart.plotArea().bottom - 5}, {from, chart.plotArea().top + 5});
    EXPECT_EQ(chart.BottomAxis.Minimum, 10.0) << "dragged back: the zoom is undone";

    const vcl::TLabel& scale = form().displayScale();
    clickOnForm({scale.Left + 4, scale.Top + 5});
    EXPECT_EQ(scale.Caption, "Auto Scale");
    clickOnForm({scale.Left + 4, scale.Top + 5});
    EXPECT_EQ(scale.Caption, "Fixed Scale");
}

TEST_F(TessaEditorWindow, opensAndClosesTwentyTimesWithoutLeaving) {
    // The fixture starts with an open editor. Closing it first gives a baseline with no editor,
    // the same state in which each round below ends.
    fx->dispatch(effEditClose);
    const int descriptors = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(fx->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        fx->dispatch(effEditIdle);
        fx->dispatch(effEditClose);
    }
    // A round trip to the server before its windows are listed, so that requests still on their
    // way have been handled.
    hostConnection->sync();
    EXPECT_EQ(openDescriptors(), descriptors) << "every connection closed";
    EXPECT_TRUE(xt::children(server->displayName(), parent->id()).empty()) << "every window gone";
    // Leaves the editor open, as the test found it.
    openEditor();
}

} // namespace
