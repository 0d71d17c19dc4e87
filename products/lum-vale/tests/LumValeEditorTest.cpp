// The editor, its value entry and its windows in this process on the tests' X server, JUCE's message thread
// being the test's own; events are given to the components as JUCE would deliver them.
#include "products/lum-vale/CDrimmJUILookAndFeel.h"
#include "products/lum-vale/WendrakeAudioProcessorEditor.h"
#include "products/lum-vale/tests/LumValeTesting.h"

#include "platform/x11/Connection.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace lumvale;
using lumvale::testing::pumpMessages;
using lumvale::testing::pumpUntil;
using Editor = WendrakeAudioProcessorEditor;
using namespace std::chrono_literals;

// Made in main before the tests run and released there once they are done. It stays null when the
// tests are only listed, and since the fixture's SetUp dereferences it unchecked, a test can run
// only after main has filled it.
std::unique_ptr<platform::x11::testing::XServer> server;

void save(const juce::Image& image, const char* name) {
    juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(name);
    // A JUCE FileOutputStream on an existing file writes on from its end, so a picture left by an
    // earlier run has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Builds an event for c with both points in c's own coordinates. The press position travels inside
// the event, so a mouseUp can be judged as click or drag without a mouseDown before it; dragged
// has to agree with the distance between at and down, because JUCE keeps the two apart.
juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool dragged = false,
                       int clicks = 1) {
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now,
                            clicks, dragged);
}

/** Counts changes the editor hands to the host (setParameterNotifyingHost). */
struct HostSide : juce::AudioProcessorListener {
    // JUCE calls this for setParameterNotifyingHost but not for a plain setParameter, which is
    // what lets a test tell a change made in the editor from one made by the host.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { changed.push_back(index); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<int> changed;
};

// Walks JUCE's top-level windows and gives the first visible alert, or null when there is none.
// The caller does not own the result and must not use it once the box has been dismissed.
juce::AlertWindow* shownAlert() {
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)))
            if (alert->isVisible())
                return alert;
    return nullptr;
}

// Gives each test its own processor with an open editor on the desktop. The processor is declared
// before the editor and the listener, so it is destroyed after both; TearDown still takes the
// listener off and deletes the editor itself, while messages can be pumped afterwards. TearDown
// also runs when SetUp has skipped, with no editor made.
class LumValeEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server->isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        // Set before the editor is made, so that its components find this look from their
        // construction on.
        juce::LookAndFeel::setDefaultLookAndFeel(&CDrimmJUILookAndFeel::instance());
        // The processor hands over a new editor that the caller must delete, hence the unique_ptr.
        // The cast is unchecked and relies on the processor making this very class.
        editor.reset(static_cast<Editor*>(processor.createEditorIfNeeded()));
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessages();
        // Joined only after the editor is open and its messages are handled, so that nothing sent
        // during opening is counted as a change made by a test.
        processor.addListener(&hostSide);
    }
    void TearDown() override {
        processor.removeListener(&hostSide);
        editor.reset();
        pumpMessages();
    }
    /** A click on a slider's value box, as a user's press and release there. */
    void clickValueBox(int index) {
        Editor::CPopupSlider& s = *editor->slider(index);
        // The box's bounds are in its parent's coordinates, which are the slider's, so the centre
        // can be used for events given to the slider itself.
        const juce::Point<float> at = s.getTextBox()->getBounds().getCentre().toFloat();
        s.mouseDown(mouse(s, at, at));
        s.mouseUp(mouse(s, at, at));
        pumpMessages();
    }
    // The value in the slider's own unit, where processor.getParameter gives 0 to 1: a gain of +3
    // dB is 3 here and 0.75 there.
    float shown(int index) { return static_cast<float>(editor->slider(index)->getValue()); }

    WendrakeAudioProcessor processor;
    std::unique_ptr<Editor> editor;
    HostSide hostSide;
};

TEST_F(LumValeEditor, asksForAValueWithTheParametersNameAndUnitAndTakesItOnReturn) {
    clickValueBox(kLeftInputGain);
    Editor::CPopup& popup = *editor->slider(kLeftInputGain)->getPopup();
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.getName(), "Left Input Gain");
    EXPECT_EQ(popup.prompt().getText(), "Please enter a value for Left Input Gain (dB) ");
    EXPECT_EQ(popup.editor().getText(), editor->slider(kLeftInputGain)->getTextBox()->getText());
    EXPECT_EQ(popup.getWidth(), 130);
    EXPECT_EQ(popup.getHeight(), 104);
    EXPECT_TRUE(popup.isCurrentlyModal());
    // The selection is looked at only once the entry has the keyboard focus, which arrives through
    // the message loop. A timeout is not reported here but shows in the check that follows.
    pumpUntil([&] { return popup.editor().hasKeyboardFocus(false); }, 2s);
    EXPECT_EQ(popup.editor().getHighlightedText(), popup.editor().getText()) << "all selected";
    save(popup.createComponentSnapshot(popup.getLocalBounds()), "lumvale-value-entry.png");

    popup.editor().setText("3");
    // The key goes straight to the text entry, so the test does not depend on the X server's key
    // delivery. The text is a bare 3, without the unit the box shows.
    popup.editor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Waits for both effects, as closing and taking the value need not happen in the same message;
    // the separate checks below then tell which one is missing.
    pumpUntil([&] { return !popup.isVisible() && shown(kLeftInputGain) == 3.0f; }, 2s);
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FLOAT_EQ(shown(kLeftInputGain), 3.0f);
    // The gains run from -6 to +6 dB, so 3 dB is (3 + 6) / 12 = 0.75.
    EXPECT_FLOAT_EQ(processor.getParameter(kLeftInputGain), 0.75f);
}

TEST_F(LumValeEditor, leavesTheValueOnEscapeAndCancelAndNamesAParameterWithoutUnitAlone) {
    for (const char* how : {"Escape", "Cancel"}) {
        clickValueBox(kLeftInputGain);
        Editor::CPopup& popup = *editor->slider(kLeftInputGain)->getPopup();
        ASSERT_TRUE(popup.isVisible()) << how;
        // A value different from the present one, so that taking it by mistake would show: 4 dB
        // would give 10 / 12, about 0.83, instead of 0.5.
        popup.editor().setText("4");
        if (std::string(how) == "Escape")
            popup.editor().keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        else
            popup.cancelButton().triggerClick();
        pumpUntil([&] { return !popup.isVisible(); }, 2s);
        // One more round of messages after the popup has gone, so that a value set late would
        // still be seen by the check.
        pumpMessages();
        EXPECT_FALSE(popup.isVisible()) << how;
        EXPECT_FLOAT_EQ(processor.getParameter(kLeftInputGain), 0.5f) << how;
    }
    clickValueBox(kMicDirectivity);
    Editor::CPopup& popup = *editor->slider(kMicDirectivity)->getPopup();
    // Without a unit the prompt gives the range in brackets instead, and it ends without the
    // trailing space of the gain's prompt.
    EXPECT_EQ(popup.prompt().getText(), "Please enter a value for Mic Directivity [0 , 2]");
    // Ends the popup here, so that TearDown does not delete the editor while the popup is still
    // open.
    popup.postExit(1);
    pumpUntil([&] { return !popup.isVisible(); }, 2s);
}

TEST_F(LumValeEditor, neitherMovesNorAsksWhenTheValueBoxIsDragged) {
    Editor::CPopupSlider& s = *editor->slider(kSourceAngle);
    const juce::Point<float> at = s.getTextBox()->getBounds().getCentre().toFloat();
    s.mouseDown(mouse(s, at, at));
    // The press point stays at the box while the pointer is 30 pixels to the right, and the event
    // is marked as dragged.
    s.mouseDrag(mouse(s, at.translated(30.0f, 0.0f), at, true));
    s.mouseUp(mouse(s, at.translated(30.0f, 0.0f), at, true));
    pumpMessages();
    EXPECT_FALSE(s.getPopup()->isVisible());
    // Compared exactly, because even the smallest step written by the drag would be a failure.
    EXPECT_EQ(processor.getParameter(kSourceAngle), 0.5f);
}

TEST_F(LumValeEditor, showsEveryValueWholeInItsBoxAtTheRangesEnds) {
    // The middle value has to stay last: the check after the loop reads the gain's text as this
    // pass leaves it.
    for (float end : {0.0f, 1.0f, 0.57f, 0.5f}) {
        for (int i = 0; i < 9; ++i)
            processor.setParameter(i, end);
        // The sliders follow the processor through messages, so the boxes have their new texts
        // only after this.
        pumpMessages();
        for (int i = 0; i < 9; ++i) {
            const juce::Label& box = *editor->slider(i)->getTextBox();
            // Leaves 4 pixels of the box's width free: in a box 50 pixels wide the text may take
            // 46.
            EXPECT_LE(box.getFont().getStringWidthFloat(box.getText()), static_cast<float>(box.getWidth() - 4))
                << box.getText() << " of " << i;
        }
    }
    // The steps are the decimal ones: the middle of the gains' range shows no negative zero.
    EXPECT_EQ(editor->slider(kLeftInputGain)->getTextBox()->getText(), "0.00dB");
}

TEST_F(LumValeEditor, followsHostAutomationWithoutWritingItBack) {
    // A see-through child over the microphone view is painted whenever the view's area is repainted.
    struct PaintCounter : juce::Component {
        int count = 0;
        void paint(juce::Graphics&) override { ++count; }
    } overView;
    // Keeps the counter from taking mouse events meant for the view beneath it.
    overView.setInterceptsMouseClicks(false, false);
    // The view does not own this child. It is a local that leaves its parent when destroyed at the
    // end of the test, before TearDown deletes the editor.
    editor->microphoneView().addAndMakeVisible(overView);
    overView.setBounds(editor->microphoneView().getLocalBounds());
    // The window's first exposures come in more than one round: the view is left to settle first.
    pumpUntil([&] { return overView.count > 0; }, 2s);
    // Each pass clears the count and pumps for 100 ms with a condition that never holds; the view
    // counts as settled when a whole pass goes by without a paint. Otherwise an opening paint
    // could pass for the repaint tested below.
    pumpUntil(
        [&] {
            overView.count = 0;
            pumpUntil([] { return false; }, 100ms);
            return overView.count == 0;
        },
        3s);
    ASSERT_EQ(overView.count, 0) << "the view settles";
    processor.setParameter(kMicAngle, 0.5f);
    pumpUntil([&] { return shown(kMicAngle) == 90.0f && overView.count > 0; }, 2s);
    EXPECT_FLOAT_EQ(shown(kMicAngle), 90.0f);
    EXPECT_GT(overView.count, 0) << "the microphone view is drawn again at the new angle";
    EXPECT_TRUE(hostSide.changed.empty()) << "the host's own change is not sent back";
}

// Traces one difference through the link: left -2 and right +1 give +3, so left at 0 puts right at
// 3, while left at 5 would ask for 8 and leaves right at 3 instead of moving it to the end of its
// range.
TEST_F(LumValeEditor, movesTheLinkedGainByTheDifferenceCapturedWhenTheLinkWasSwitchedOn) {
    processor.setParameter(kLeftInputGain, 4.0f / 12.0f); // -2 dB
    processor.setParameter(kRightInputGain, 7.0f / 12.0f); // +1 dB
    // The right gain is set last, so once its slider shows +1 both gains are in place before the
    // link is switched on.
    pumpUntil([&] { return shown(kRightInputGain) == 1.0f; }, 2s);
    editor->link().triggerClick();
    // triggerClick only posts the click, so the parameter changes some messages later.
    pumpUntil([&] { return processor.getParameter(kLinkInputGains) == 1.0f; }, 2s);
    ASSERT_EQ(processor.getParameter(kLinkInputGains), 1.0f);
    // A synchronous notification runs the editor's listeners inside this call, so the right gain
    // can be checked without pumping.
    editor->slider(kLeftInputGain)->setValue(0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(shown(kRightInputGain), 3.0f);
    EXPECT_FLOAT_EQ(processor.getParameter(kRightInputGain), 0.75f);
    editor->slider(kLeftInputGain)->setValue(5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(shown(kRightInputGain), 3.0f) << "8 dB lies beyond the range";
    EXPECT_FLOAT_EQ(processor.getParameter(kRightInputGain), 0.75f);
    EXPECT_FLOAT_EQ(processor.getParameter(kLeftInputGain), 11.0f / 12.0f);
    // Off and on again: the difference now is -2 dB.
    editor->link().triggerClick();
    pumpMessages();
    // Pumped apart from the click before it, so that the link is really off before it goes on and
    // takes the new difference, 3 - 5 = -2. Left at 1 then gives right at -1.
    editor->link().triggerClick();
    pumpMessages();
    editor->slider(kLeftInputGain)->setValue(1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(shown(kRightInputGain), -1.0f);
    // The host switching the link leaves the button as it is.
    processor.setParameter(kLinkInputGains, 0.0f);
    pumpMessages();
    EXPECT_TRUE(editor->link().getToggleState());
}

TEST_F(LumValeEditor, showsAndHidesThePlacementWindowOnDoubleClicksOnTheSourceView) {
    Editor::CSrcSchema& view = editor->sourceView();
    const juce::Point<float> at(40.0f, 30.0f);
    view.mouseDoubleClick(mouse(view, at, at, false, 2));
    pumpMessages();
    EXPECT_TRUE(editor->placement().isVisible());
    EXPECT_EQ(editor->placement().getName(), "Sources placement");
    EXPECT_TRUE(editor->placement().isAlwaysOnTop());
    pumpMessages();
    save(editor->placement().createComponentSnapshot(editor->placement().getLocalBounds()),
         "lumvale-placement-window.png");
    // Asks for less than the window allows through the call that applies its size limits; a plain
    // setBounds would pass them by.
    editor->placement().setBoundsConstrained({0, 0, 100, 100});
    EXPECT_EQ(editor->placement().getWidth(), 400) << "at least 400 wide";
    EXPECT_EQ(editor->placement().getHeight(), 220);
    view.mouseDoubleClick(mouse(view, at, at, false, 2));
    pumpMessages();
    EXPECT_FALSE(editor->placement().isVisible());
}

TEST_F(LumValeEditor, opensTheInformationBoxOnAClickOnTheProductLogoButNotOnADrag) {
    const juce::Point<float> logo(100.0f, 30.0f);
    // Only the release is given: pressed on the logo and let go 40 pixels to its right.
    editor->mouseUp(mouse(*editor, logo.translated(40.0f, 0.0f), logo, true));
    pumpMessages();
    EXPECT_EQ(shownAlert(), nullptr) << "a drag from the logo";
    editor->mouseUp(mouse(*editor, logo, logo));
    pumpUntil([] { return shownAlert() != nullptr; }, 2s);
    juce::AlertWindow* alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(Editor::informationText(),
              "Lum Vale\nv 8.1.11 HotFix (VST)\nMade by Tressling Technologies. All rights reserved.");
    const juce::Image image = alert->createComponentSnapshot(alert->getLocalBounds());
    save(image, "lumvale-information-box.png");
    // A dark-yellow disc, top left, with the letter "i" cut out of it at its centre.
    const juce::Colour disc = image.getPixelAt(8, 40);
    EXPECT_GT(disc.getRed(), disc.getBlue() + 60) << disc.toDisplayString(true);
    EXPECT_GT(disc.getGreen(), disc.getBlue() + 60) << disc.toDisplayString(true);
    // Across the disc's middle row, the letter's stem shows the box's grey through.
    int cut = 0;
    // Counts pixels whose red and blue differ by less than 10, which the yellow disc's do not. Of
    // the 75 looked at, 5 to 29 may be grey: fewer would mean no letter, more that the disc is
    // missing along this row.
    for (int x = 15; x < 90; ++x) {
        const juce::Colour c = image.getPixelAt(x, 60);
        cut += std::abs(c.getRed() - c.getBlue()) < 10 ? 1 : 0;
    }
    EXPECT_GT(cut, 4) << "the letter is cut out of the disc";
    EXPECT_LT(cut, 30) << "and the disc stands round it";
    // Dismissed and pumped so that the box does not stay on the desktop, where shownAlert would
    // find it in a later test.
    alert->exitModalState(0);
    pumpMessages();
}

TEST_F(LumValeEditor, drawsAKnobUnderTheMouseDarkerThanAtRest) {
    Editor::CPopupSlider& knob = *editor->slider(kSourceAngle);
    const juce::Rectangle<int> body(knob.getWidth() / 2 - 8, 20, 16, 16);
    // Paints the knob's 16 by 16 pixel square afresh on each call and sums its brightness. The
    // sums can be compared because both calls take the same area.
    auto brightness = [&] {
        const juce::Image image = knob.createComponentSnapshot(body);
        float sum = 0.0f;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt(x, y).getBrightness();
        return sum;
    };
    const float atRest = brightness();
    // The pointer is put on the knob and the move handed to the editor's window as its X events are: on a
    // loaded machine the server's own motion event may reach the window long after the test looks.
    pumpMessages();
    juce::ComponentPeer* peer = editor->getPeer();
    ASSERT_NE(peer, nullptr);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(
        knob.localPointToGlobal(knob.getLocalBounds().getCentre()).toFloat());
    // The peer expects positions relative to its own component, not to the knob or the screen.
    const auto centre = peer->getComponent().getLocalPoint(&knob, knob.getLocalBounds().getCentre()).toFloat();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
    ASSERT_TRUE(knob.isMouseOver());
    // The darkening has to be plain: a sum of 100 at rest must fall below 95.
    EXPECT_LT(brightness(), atRest * 0.95f);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing needs no display, so it is done before a server is started.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    server = std::make_unique<platform::x11::testing::XServer>(platform::x11::Size{800, 800});
    // DISPLAY is set either way and before JUCE starts in the test environment, so that the tests
    // do not open windows on the display inherited from the shell.
    if (server->isRunning())
        setenv("DISPLAY", server->displayName().c_str(), 1);
    else
        setenv("DISPLAY", "unix:65000", 1);
    // As a DAW does for its plug-ins: JUCE inside a plug-in leaves X errors to the host's handler.
    platform::x11::reportErrorsOfEveryConnection();
    ::testing::AddGlobalTestEnvironment(new lumvale::testing::JuceEnvironment);
    const int result = RUN_ALL_TESTS();
    // The environment added above is torn down inside RUN_ALL_TESTS, so the server goes only after
    // that; the result is kept until then.
    server.reset();
    return result;
}
