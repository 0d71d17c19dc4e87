// The editor in a real parent window of the scripted host under the tests' X server, with XTest input.
#include "platform/vst2/testing/HostedEditorFixture.h"
#include "platform/vstgui/COptionMenu.h"
#include "products/duskhall/EffectEditor.h"
#include "products/duskhall/PanelCrowd.h"
#include "products/duskhall/tests/DuskhallTesting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using duskhall::EffectEditor;
using duskhall::PanelCrowd;
using duskhall::testing::Instance;
using platform::x11::Rect;
using vst2::testing::ScriptedHost;
using namespace duskhall::layout;

constexpr int kHostTop = 160;
constexpr platform::x11::Colour kDotCore = 0xFFC260; // the dots' amber, at their centres
constexpr platform::x11::Colour kMarkerRing = 0x78B1D0; // its ice blue at alpha 200 over the plane
constexpr platform::x11::Colour kHelpText = 0xB9D3F4;
constexpr platform::x11::Colour kHelpHeading = 0xFFFFFF;

class DuskhallEditorWindow : public vst2::testing::HostedEditorFixture<Instance> {
public:
    DuskhallEditorWindow() : HostedEditorFixture(Rect::at(0, kHostTop, 512, 408)) {}
    static void SetUpTestSuite() { startServer(platform::x11::Size{700, 720}); }
    static void TearDownTestSuite() { stopServer(); }

    EffectEditor& editor() { return *static_cast<EffectEditor*>(fx->effect->getEditor()); }
    std::optional<platform::x11::Image> shot(const char* name) {
        settle();
        std::optional<platform::x11::Image> image = capture();
        if (image) std::printf("capture: %s\n", xt::saveCapture(*image, name).c_str());
        return image;
    }
    /** A member's dot in the editor's pixels. */
    platform::x11::Point dot(int member) {
        const CRect area = editor().getPanel()->getViewSize();
        const CPoint at = PanelCrowd::memberPosition(fx->effect->crowd().program(), member,
                                                     editor().getDisplayMode(), area.width(), area.height());
        return {area.left + at.x, area.top + at.y};
    }
    int dotCores(const platform::x11::Image& image) {
        return xt::countPixels(image, Rect::at(2, 2, 352, 290), kDotCore, 24);
    }
};

// Looked at (DuskhallEditor-open.png): the dark crowd plane with its grid, "PAN" and "SHIFT" captions and the
// amber dots, the selected one with its ring; the member menu, solo and the eight member knobs on the right
// with their labels; population, wet, dry, the lamp's socket, the randomiser and its limits, the view menu,
// spread and pitch; the preset menu, arrows, name and help at the bottom. Nothing unpainted.
TEST_F(DuskhallEditorWindow, opensInTheHostsWindowWithTheCrowdKnobsMenusAndName) {
    const auto image = shot("DuskhallEditor-open");
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 512);
    ASSERT_EQ(image->height, 408);
    // Black is the menus' text alone.
    for (const Rect& r : {Rect::at(0, 0, 356, 294), Rect::at(356, 62, 156, 230), Rect::at(86, 294, 114, 50)})
        EXPECT_EQ(xt::countPixels(*image, r, 0x000000, 2), 0) << "nothing unpainted at " << r.left << ", " << r.top;
    const int shown = PanelCrowd::shownMembers(fx->effect->crowd().program());
    EXPECT_GE(dotCores(*image), 3 * shown) << "a lit core for every dot";
    const auto selected = dot(0);
    EXPECT_GT(xt::countPixels(*image, Rect::at(selected.x - 18, selected.y - 18, 36, 36), kMarkerRing, 40), 20)
        << "the selected member's ring";
    // Black menu texts in their light windows: population "40", member "1", the view, the preset, the name.
    const Rect texts[] = {Rect::at(13, 297, 23, 19), Rect::at(424, 38, 23, 21), Rect::at(44, 350, 148, 14),
                          Rect::at(206, 350, 94, 14), Rect::at(8, 383, 65, 13), Rect::at(116, 384, 140, 12)};
    for (const Rect& r : texts)
        EXPECT_GT(xt::countPixels(*image, r, 0x000000, 80), 6) << "text at " << r.left << ", " << r.top;
    // Each knob's pointer is amber on its dark body.
    const Rect knobs[] = {Rect::at(365, 84, 33, 33), Rect::at(120, 298, 27, 27), Rect::at(361, 318, 33, 33)};
    for (const Rect& r : knobs)
        EXPECT_GT(xt::countPixels(*image, r, 0xFFC260, 60), 6) << "a pointer at " << r.left;
}

TEST_F(DuskhallEditorWindow, dragsAMemberAndTheHostHearsItsPanAndShift) {
    fx->set(memberIndex(0, kPan), 0.3f);
    fx->set(memberIndex(0, kPitchShift), 0.3f);
    settle();
    host->clearCalls();
    const auto from = dot(0);
    pressSettle = std::chrono::milliseconds{30};
    drag(from.x, from.y + kHostTop, from.y + kHostTop - 80);
    settle();
    const float shift = fx->get(memberIndex(0, kPitchShift));
    EXPECT_NEAR(shift, 0.3f + 80.0f / 282.0f, 0.02f);
    EXPECT_NEAR(fx->get(memberIndex(0, kPan)), 0.3f, 0.01f);
    bool hasPan = false, hasShift = false;
    for (const ScriptedHost::Automation& a : host->automations()) {
        hasPan = hasPan || a.first == memberIndex(0, kPan);
        hasShift = hasShift || (a.first == memberIndex(0, kPitchShift) && a.second == shift);
    }
    EXPECT_TRUE(hasPan) << "pan automated";
    EXPECT_TRUE(hasShift) << "shift automated, to its last value";
    const auto image = shot("DuskhallEditor-dragged");
    ASSERT_TRUE(image);
    const auto to = dot(0);
    EXPECT_GT(xt::countPixels(*image, Rect::at(to.x - 18, to.y - 18, 36, 36), kMarkerRing, 40), 20)
        << "the ring went along";
}

// The menu's popup runs its own loop inside the editor's idle: another connection finds it on the screen
// and clicks an entry there.
TEST_F(DuskhallEditorWindow, opensThePopulationMenuAndAChoiceChangesTheCrowd) {
    const float before = fx->get(kPopulation);
    const int dotsBefore = dotCores(*shot("DuskhallEditor-before-menu"));
    std::atomic<bool> isClicked{false};
    std::thread user([&] {
        Display* display = XOpenDisplay(server->displayName().c_str());
        if (display == nullptr) return;
        const ::Window root = DefaultRootWindow(display);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (std::chrono::steady_clock::now() < deadline && !isClicked.load()) {
            ::Window rootReturn = 0, parentReturn = 0;
            ::Window* kids = nullptr;
            unsigned count = 0;
            XQueryTree(display, root, &rootReturn, &parentReturn, &kids, &count);
            for (unsigned k = 0; k < count && !isClicked.load(); ++k) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(display, kids[k], &a) == 0) continue;
                if (a.override_redirect == 0 || a.map_state != IsViewable || a.height < 100) continue;
                // The popup of 60 entries, below the menu: an entry near the top of its first tenth.
                const int x = a.x + a.width / 2;
                const int y = a.y + a.height / 20;
                XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
                XSync(display, False);
                std::this_thread::sleep_for(std::chrono::milliseconds{60});
                XTestFakeButtonEvent(display, 1, True, CurrentTime);
                XTestFakeButtonEvent(display, 1, False, CurrentTime);
                XSync(display, False);
                isClicked.store(true);
            }
            if (kids != nullptr) XFree(kids);
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
        XCloseDisplay(display);
    });
    click(24, kHostTop + 306);
    turnHostUntil([&] { return isClicked.load(); }, std::chrono::seconds{6});
    user.join();
    ASSERT_TRUE(isClicked.load()) << "the popup showed";
    settle();
    const float after = fx->get(kPopulation);
    EXPECT_NE(after, before) << "a choice was made";
    EXPECT_LT(after, 0.2f) << "from the top of the list";
    const auto image = shot("DuskhallEditor-few");
    ASSERT_TRUE(image);
    EXPECT_LT(dotCores(*image), dotsBefore) << "fewer dots";
    EXPECT_EQ(fx->effect->crowd().program().get(kPopulation), after);
}

// Looked at (DuskhallEditor-help.png): the guide in the panel, white headings with their rules under them,
// light blue text cut at spaces within the panel, the scroll bar's arrows, track and thumb on the right.
TEST_F(DuskhallEditorWindow, showsTheHelpViewWithItsText) {
    click(300, kHostTop + 390);
    settle();
    ASSERT_EQ(editor().getPanel()->getMode(), PanelCrowd::kHelpMode);
    const auto image = shot("DuskhallEditor-help");
    ASSERT_TRUE(image);
    EXPECT_GT(xt::countPixels(*image, Rect::at(2, 14, 330, 270), kHelpText, 40), 300) << "text";
    EXPECT_GT(xt::countPixels(*image, Rect::at(2, 14, 330, 270), kHelpHeading, 40), 60) << "headings";
    EXPECT_GT(xt::countPixels(*image, Rect::at(335, 51, 17, 190), 0x315270, 2), 1000) << "the track";
    EXPECT_EQ(dotCores(*image), 0) << "no dots over the help";
    // The down arrow, held: a line, then the run from the ninth repeat.
    const Rect down = Rect::at(2 + 352 - 19, 2 + 290 - 39, 17, 29);
    click(down.left + 8, kHostTop + down.top + 14);
    settle();
    EXPECT_EQ(editor().getPanel()->getHelp().getOffset(), 12);
    shot("DuskhallEditor-help-scrolled");
}

// Under AddressSanitizer the cycles show any leak; the audio side calls in meanwhile.
TEST_F(DuskhallEditorWindow, opensAndClosesTwentyTimesWhileTheAudioSideCallsIn) {
    std::atomic<bool> isRunning{true};
    std::thread audio([&] {
        int n = 0;
        while (isRunning.load()) {
            fx->set(kGlobalWet, static_cast<float>(n++ % 100) / 100.0f);
            std::this_thread::sleep_for(std::chrono::microseconds{200});
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        fx->dispatch(effEditClose);
        ASSERT_EQ(fx->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent->id())), 1);
        for (int turn = 0; turn < 3; ++turn)
            turnHost();
    }
    isRunning.store(false);
    audio.join();
    EXPECT_TRUE(turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; },
                              std::chrono::seconds{5}))
        << "one editor window, the closed ones gone";
}

} // namespace
