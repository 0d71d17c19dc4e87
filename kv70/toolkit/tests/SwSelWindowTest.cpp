// A switch and a knob in a toolkit window under the tests' own X server, driven with XTest: a click toggles
// the switch and shows its other frame, a drag up turns the knob with changing values between one 100004 and
// one 100005 and shows the frame of its new value.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "SwSelPictures.h"
#include "ToolkitFixture.h"
#include "kv70/toolkit/Controls/SelectorControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/Window.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/VSTWindow.h"
#include "platform/x11/testing/EditorHostFixture.h"

using namespace toolkit_test;
namespace xt = platform::x11::testing;

namespace swsel_window_test {

constexpr std::uint32_t kGrey = 0xFF808080;
constexpr std::int32_t kWindowStripMap = 70;
constexpr std::int32_t kToggleStrip = 71; // 2 frames of 60 x 24: off and on
constexpr std::int32_t kDialStrip = 72;   // 31 frames of 32 x 32

using EditorWindow = Vesk::Window<Zh::Rwo::VSTWindow>;

/** The notifications in order, with each selector report's value. */
struct Notices : Vesk::ControlListener {
    // The payload is cast to a selector report just for the committed value of control 2, the
    // knob; other notices are noted by their id alone.
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        if (controlId == 2 && eventId == Vesk::kValueCommittedNotice)
            values.push_back(static_cast<const Vesk::SelectorReport*>(payload)->value);
        return false;
    }
    std::vector<std::int32_t> events;
    std::vector<float> values;
};

class SwitchSelectorWindow : public xt::EditorHostFixture<ToolkitResources> {
protected:
    // One X server serves the whole suite, while the host window is opened anew for each test.
    static void SetUpTestSuite() { startServer({300, 160}); }
    static void TearDownTestSuite() { stopServer(); }
    void SetUp() override {
        ToolkitResources::SetUp();
        // Skipping leaves SetUp at once, but TearDown still runs, so it has to cope with a window
        // that was never opened.
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not start";
        // The strips are registered before the resource manager opens their map. Their frames
        // match the controls below exactly: 60 x 24 for the switch and 32 x 32 for the knob, so a
        // frame fills its control.
        addStrips(kWindowStripMap, {{kToggleStrip, 2, 60, 24}, {kDialStrip, 31, 32, 32}});
        openHost(platform::x11::Rect::at(0, 0, 300, 160), "switch and selector");
        ASSERT_TRUE(resources.open(kWindowStripMap, kFontMap));
        form.setResourceManager(&resources);
        form.getBackground().setType(Vesk::DETAIL::PanelItem::kColour);
        form.getBackground().setColour(kGrey);
        form.setSize({240, 100});
        form.loadResources();
        button = new Vesk::SwitchControl;
        button->setId(1);
        button->setRect({10, 10, 70, 34});
        button->setBackgroundType(Vesk::DETAIL::PanelItem::kPictureFrame);
        button->setBackgroundPicture(kToggleStrip);
        button->addListener(&notices);
        form.addControl(button);
        dial = new Vesk::SelectorControl;
        dial->setId(2);
        dial->setRect({100, 10, 132, 42});
        dial->setStripMode(true);
        dial->setPicture(kDialStrip);
        // A step is then 0.00001 of the range, far below the tolerance of 0.001 used in the test.
        dial->setStepCount(100000);
        dial->addListener(&notices);
        form.addControl(dial);
    }
    // The window goes first, and the interface thread is serviced once more so that the
    // destruction is carried out before the object is released. The form and its resources are
    // taken down after that, when nothing draws from them.
    void TearDown() override {
        if (window) {
            window->destroyWindow();
            Zh::Rwo::serviceInterfaceThread();
            window.reset();
            Zh::Rwo::Exit_Rwo();
        }
        form.unloadResources();
        form.removeAllControls();
        resources.close();
        closeHost();
        ToolkitResources::TearDown();
    }
    // The form joins the window's manager before the window opens, so it is there for the first
    // drawing. A failed assertion returns from this helper alone, and the test notices it when the
    // form does not appear.
    void openWindow() {
        window = std::make_unique<EditorWindow>();
        window->getFormManager()->appendForm(&form, true);
        Zh::Rwo::VSTWindowParams params;
        params.hostParent = parent->id();
        ASSERT_TRUE(window->open(params));
    }
    // Plays the part of the host: it sends the timer event, lets the interface thread handle what
    // is waiting, and pauses briefly so that the X server can keep up.
    void turnHost() override {
        Zh::Rwo::TimerEvent tick;
        window->sendEvent(Zh::Rwo::kTimerEvent, &tick);
        Zh::Rwo::serviceInterfaceThread();
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    // Handling events between the moves lets the knob see several positions of the drag instead of
    // the last one alone.
    void turnHostBetweenMoves() override { turnHost(); }
    /** Whether the capture shows the colour over most of the rectangle. */
    bool shows(const Zh::Zbl::Rect& r, std::uint32_t colour) {
        std::optional<platform::x11::Image> shot;
        // Captures again until the colour has arrived or five seconds have passed, since drawing
        // reaches the server with a delay. Nine tenths of the area is enough: 1296 of the switch's
        // 1440 pixels.
        return turnHostUntil(
            [&] {
                shot = capture();
                return shot &&
                       xt::countPixels(*shot, platform::x11::Rect::at(r.left, r.top, r.width(), r.height()),
                                       colour & 0xFFFFFFu) >= r.width() * r.height() * 9 / 10;
            },
            std::chrono::seconds{5});
    }

    Vesk::ResourceManager resources;
    Vesk::Form form;
    Notices notices;
    Vesk::SwitchControl* button = nullptr;
    Vesk::SelectorControl* dial = nullptr;
    std::unique_ptr<EditorWindow> window;
};

TEST_F(SwitchSelectorWindow, aClickTogglesTheSwitchAndADragUpTurnsTheKnobInOneInteraction) {
    openWindow();
    ASSERT_TRUE(shownOver(240, 100, kGrey & 0xFFFFFFu, std::chrono::seconds{10}));
    ASSERT_TRUE(shows(button->getRect(), stripFrameColour(0)));
    ASSERT_TRUE(shows(dial->getRect(), stripFrameColour(0)));

    // This is the middle of the switch.
    click(40, 22);
    ASSERT_TRUE(turnHostUntil([&] { return button->getState() == 1; }, std::chrono::seconds{5}));
    EXPECT_TRUE(shows(button->getRect(), stripFrameColour(1))) << "the switch's second frame";

    // Clears the notices of the click, so that the first and the last one below belong to the
    // drag. The values need no clearing, because the switch adds none.
    notices.events.clear();
    drag(116, 40, 20);
    ASSERT_TRUE(turnHostUntil(
        [&] { return !notices.events.empty() && notices.events.back() == Vesk::kInteractionEndedNotice; },
        std::chrono::seconds{5}));
    EXPECT_EQ(notices.events.front(), Vesk::kInteractionBeganNotice);
    EXPECT_EQ(std::count(notices.events.begin(), notices.events.end(), Vesk::kInteractionBeganNotice), 1);
    EXPECT_EQ(std::count(notices.events.begin(), notices.events.end(), Vesk::kInteractionEndedNotice), 1);
    ASSERT_GE(notices.values.size(), 4u) << "the press, the moves and the release";
    // Sorted also holds for equal values, so the next check makes sure that the knob really moved.
    EXPECT_TRUE(std::is_sorted(notices.values.begin(), notices.values.end()));
    EXPECT_LT(notices.values.front(), notices.values.back()) << "the values changed";
    EXPECT_NEAR(dial->getNormalisedValue(), 20.0f / 31.0f, 0.001f) << "20 pixels of the knob's 31";
    // The 31 frames span 30 intervals, and 0.645 of 30 is about 19.35, which gives frame 19.
    EXPECT_TRUE(shows(dial->getRect(), stripFrameColour(19))) << "the frame of 0.645";
    // Looked at in the capture: the switch in its second frame and the knob in frame 19, each whole at its
    // place on the grey form, and nothing drawn beyond the form.
    const auto shot = capture();
    ASSERT_TRUE(shot.has_value());
    xt::saveCapture(*shot, "kv70_toolkit_switch_selector_window");
    // The form is 240 wide and the host 300, so the 60 columns to the right must still be black
    // over the full height of 160.
    EXPECT_EQ(xt::countPixels(*shot, platform::x11::Rect::at(240, 0, 60, 160), 0), 60 * 160);
}

} // namespace swsel_window_test
