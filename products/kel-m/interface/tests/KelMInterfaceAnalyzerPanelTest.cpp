/*
 * Drives the equaliser's analyser pop-up headless: pointer events go to the root control, fades
 * and delays pass when a test advances the interface, and results are read from control frames,
 * opacities, parameters and painted pixels. Each test builds its own window through Panel, opens
 * the pop-up by hovering or by pinning its button, lets it settle, then acts and checks. Other
 * plug-in instances made in a test appear as rows of the external spectrum list, so they are
 * created before the panel opens. The painting helpers near the end turn the window's present
 * state into a bitmap, which has to be painted again after a change.
 */
#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ControlBar.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/ScrollArea.h"
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/interface/ExternalSpectrumList.h"
#include "products/kel-m/interface/KelMInterface.h"
#include "products/kel-m/interface/tests/CaptureFile.h"
#include "products/kel-m/interface/tests/KelMWindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Named inside: the test files of this folder are built as one unit.
namespace {
namespace analyzerpaneltest {

using Fixture = KelMWindowFixture;

/** Long enough for every fade and pop-up delay of the window to end. */
constexpr std::uint32_t kSettleMs = 1000;

// Worked out from the frame in window coordinates, the same ones the root control's pointer
// handlers take, so the result can go straight to moveTo, press and release. A control from x 100
// to 134 gives 117. The point is a copy: take it again if the panel has grown or moved since.
gui::BasicPoint<float> centreOf(const gui::Control& control) {
    const gui::BasicRect<float> f = Fixture::windowFrame(control);
    return {(f.left + f.right) / 2.0f, (f.top + f.bottom) / 2.0f};
}

// The window fixture with shorthands for the pop-up. It inherits the fixture's constructors, so a
// test can also ask for another window size, as the scrolling test does. The accessors dereference
// the window's pointers unchecked; a control the window failed to build has to be caught by an
// assertion before its accessor is used.
struct Panel : Fixture {
    using Fixture::Fixture;

    KelMInterface& w() const { return *window; }
    gui::PopupButton& button() const { return *w().analyzerButton; }
    gui::PopupButton& settings() const { return *w().analyzerSettingsButton; }
    gui::Image& panel() const { return *w().analyzerPanel; }
    float panelLeft() const { return windowFrame(panel()).left; }
    // Tests that count onward from a looked-up index first assert that it is not negative, since
    // adding to a failed lookup would point at an unrelated parameter.
    std::int32_t index(const char* name) const { return w().parameterIndex(name); }
    // Needed after each opening or closing whose final opacity is checked; without it the value
    // would be read before the fade has ended.
    void settle() { ui->advance(kSettleMs); }
    /** As the pointer opens it: hovering, not pinned. */
    void open() {
        // Opened this way, the panel closes again once the pointer is away and nothing holds it,
        // which the typing test relies on. A test that wants it to stay open whatever the pointer
        // does sets the button's `on` instead.
        button().open();
        settle();
    }
    /** The value control inside the panel bound to the parameter. */
    template <class T> T* boundTo(std::int32_t parameter) const {
        // The filter's dynamic_cast has already established the type of each control found, which
        // is what makes the static_casts below valid. The first control bound to the parameter
        // wins.
        for (gui::Control* c :
             findAll([](const gui::Control& each) { return dynamic_cast<const T*>(&each) != nullptr; }))
            if (static_cast<T*>(c)->parameterIndex.get() == parameter) return static_cast<T*>(c);
        // Null when no control of type T is bound to the parameter, so callers assert on the
        // result before using it.
        return nullptr;
    }
    // Sent to the root and not to a control, so the test also covers the window's own choice of
    // target. Passing flags replaces the default: a double click must name the left button again
    // beside the double-click flag.
    void press(gui::BasicPoint<float> at, int flags = gui::kMouseLeftButton) {
        root().handleButtonDown(gui::kLeftButton, at, flags);
    }
    // The flags are 0 because the button is no longer down once it is released.
    void release(gui::BasicPoint<float> at) { root().handleButtonUp(gui::kLeftButton, at, 0); }
    void moveTo(gui::BasicPoint<float> at) { root().handleMouseMove(at, 0); }
};

TEST(KelMInterfaceAnalyzerPanelTest, itsBottomLiesFourPointsBelowTheBottomBarsTopAsItsListGrows) {
    Panel f;
    ASSERT_NE(f.w().analyzerButton, nullptr);
    ASSERT_NE(f.w().bottomBar, nullptr);
    // Measured once, before the panel grows, and used for both checks of the panel's bottom edge.
    const float barTop = Fixture::windowFrame(*f.w().bottomBar).top;
    EXPECT_EQ(f.button().popup(), &f.panel());
    // Across, the layouts centre it on its button; the builder places its controls relative to it.
    const float left = Fixture::windowFrame(f.panel()).left;
    EXPECT_EQ(Fixture::windowFrame(f.panel()).bottom, barTop + 4.0f);
    EXPECT_EQ(f.panel().opacity.get(), 0) << "closed until its button opens it";

    // Two other instances: the list has four rows and the panel grows upward over them; the bottom row keeps
    // its distance from the panel's bottom edge, the top row from its top edge.
    const auto fromBottom = [&f] {
        // Measured afresh at each call, so the same distance can be compared before and after the
        // panel has grown.
        return Fixture::windowFrame(f.panel()).bottom - Fixture::windowFrame(*f.w().eqMatchButton).top;
    };
    const auto fromTop = [&f] {
        return Fixture::windowFrame(*f.w().instanceNameLabel).top - Fixture::windowFrame(f.panel()).top;
    };
    const float bottomRow = fromBottom();
    // Only the difference counts: the top row starts 23 points below the panel's top edge, and
    // must still do so after the growth.
    EXPECT_EQ(fromTop(), 328.0f - 305.0f);
    // Both instances are held to the end of the test, so they are there when opening the panel
    // fills the list: two fixed rows and one for each other instance make four.
    auto first = KelMPlugin::create(Fixture::kStereo);
    auto second = KelMPlugin::create(Fixture::kStereo);
    // Has to be read before opening, because the list has no rows until then.
    const float closedHeight = f.panel().bounds().height();
    f.open();
    ASSERT_EQ(f.w().externalSpectrumList->rowCount(), 4);
    EXPECT_GT(f.panel().bounds().height(), closedHeight);
    // A greater height with the bottom edge unmoved means that the top edge went up; the unchanged
    // left edge shows that the growth is in height alone.
    EXPECT_EQ(Fixture::windowFrame(f.panel()).bottom, barTop + 4.0f);
    EXPECT_EQ(Fixture::windowFrame(f.panel()).left, left);
    EXPECT_EQ(fromBottom(), bottomRow);
    EXPECT_EQ(fromTop(), 328.0f - 305.0f);
}

TEST(KelMInterfaceAnalyzerPanelTest, closingTheAnalyserPanelClosesTheSettingsPopup) {
    const struct {
        const char* what;
        bool pinned;
    } cases[] = {
        {"the settings pop-up pinned by a click", true},
        {"the settings pop-up opened by hovering", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so that a pin or a running fade from the first cannot affect
        // the second.
        Panel f;
        f.open();
        ASSERT_EQ(f.settings().popup(), f.w().analyzerSettingsPanel);
        if (c.pinned)
            f.settings().on.set(true);
        else
            f.settings().open();
        f.settle();
        ASSERT_TRUE(f.settings().isOpen());
        EXPECT_EQ(f.w().analyzerSettingsPanel->opacity.get(), 255);

        // Only the outer panel is closed. The settings button is not touched, so whatever the
        // checks below find closed was closed by the panel.
        f.button().close();
        f.settle();
        EXPECT_FALSE(f.settings().isOpen());
        // The pin has to go as well as the pop-up: a button left on would disagree with its closed
        // panel.
        EXPECT_FALSE(f.settings().on.get());
        EXPECT_EQ(f.w().analyzerSettingsPanel->opacity.get(), 0);
        EXPECT_EQ(f.panel().opacity.get(), 0);

        // Opening once more shows that no open state of the settings was merely hidden along with
        // the panel.
        f.open();
        EXPECT_EQ(f.w().analyzerSettingsPanel->opacity.get(), 0)
            << "the panel opens again without its settings";
    }
}

TEST(KelMInterfaceAnalyzerPanelTest, typingTheInstanceNameHoldsThePanelOpenAndOnlyACommitRenames) {
    const struct {
        const char* what;
        gui::TextEditor::Key key;
        const char* expectedName;
    } cases[] = {
        {"committed", gui::TextEditor::Key::commit, "Lead Vocal"},
        {"cancelled", gui::TextEditor::Key::escape, "Bass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Panel f;
        f.plugin->setInstanceName("Bass");
        f.ui->processQueue(gui::UserInterface::QueueKind::timer);
        f.open();
        gui::Label& name = *f.w().instanceNameLabel;
        // The window's name notice fills the label; a double click lands only on a line with text.
        if (name.line(0).text.get().empty()) name.line(0).text.set(f.plugin->instanceName());
        // Taken after opening, since the top row moves up with the panel's top edge when the panel
        // grows.
        const gui::BasicPoint<float> onName = centreOf(name);
        f.moveTo(onName);
        f.press(onName);
        f.release(onName);
        // The second press carries the double-click flag itself, after a full first click, the
        // order in which a window receives a double click.
        f.press(onName, gui::kMouseLeftButton | gui::kMouseDoubleClick);
        f.release(onName);
        ASSERT_EQ(name.editingLine(), 0) << "a double click starts typing";
        EXPECT_EQ(f.button().holdCount(), 1);

        // Moves the pointer off the panel and waits past the closing delay. Without the hold taken
        // by the typing, the hovered panel would be closed by now.
        f.moveTo({10.0f, 10.0f});
        f.settle();
        EXPECT_TRUE(f.button().isOpen()) << "held open while the pointer is away";
        EXPECT_EQ(f.panel().opacity.get(), 255);

        // The cast is valid only because the fake interface makes the editor. Setting its field
        // stands for the typing, without a key event for each letter.
        auto& field = static_cast<gui::testing::FakeTextEditor&>(*name.editor());
        field.field = "Lead Vocal";
        // The field holds "Lead Vocal" in both cases, so the key alone decides: commit makes it
        // the instance's name, escape leaves "Bass".
        name.editor()->keyAction(c.key);
        // The timer queue has to run before the end of the typing, the name and the hold are
        // checked.
        f.ui->processQueue(gui::UserInterface::QueueKind::timer);
        EXPECT_EQ(name.editingLine(), -1);
        EXPECT_EQ(f.plugin->instanceName(), c.expectedName);
        EXPECT_EQ(f.button().holdCount(), 0) << "the hold ends with the typing";
        // Releasing the hold does not close the panel at once; the usual delay has to pass first.
        f.settle();
        EXPECT_FALSE(f.button().isOpen()) << "the pointer is away: the panel closes once released";
    }
}

TEST(KelMInterfaceAnalyzerPanelTest, freezeTurnsOnAtThePressGrabAndCollisionsAtTheClick) {
    const struct {
        const char* parameter;
        bool onAtPress;
    } cases[] = {
        {"Analyzer Freeze", true},
        {"Spectrum Grab", false},
        {"Analyzer Show Collisions", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        Panel f;
        // Pinned, so that the pointer's way to the switch and the clicks on it cannot close the
        // panel.
        f.button().on.set(true);
        f.settle();
        gui::ToggleButton* toggle = f.boundTo<gui::ToggleButton>(f.index(c.parameter));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->bounds().width(), 34.0f);
        AbstractPluginParameter& parameter = *f.plugin->parameter(f.index(c.parameter));
        // Spectrum Grab and Collisions are on by default, so each switch is first brought to off;
        // otherwise the click would turn it off. The window is then told of the change by hand,
        // and the assertion confirms that the switch followed.
        parameter.setValue(0.0f, 0);
        f.w().parameterChanged(f.index(c.parameter));
        ASSERT_FALSE(toggle->on.get());
        const gui::BasicPoint<float> at = centreOf(*toggle);
        f.moveTo(at);
        f.press(at);
        // Checked between press and release, the only moment at which the two kinds of switch
        // differ: Freeze is already on, the other two are still off.
        EXPECT_EQ(toggle->on.get(), c.onAtPress);
        f.release(at);
        // For Freeze this also shows that the release does not switch it back.
        EXPECT_TRUE(toggle->on.get());
        EXPECT_EQ(parameter.value(), 1.0f) << "the switch writes its parameter";
    }
}

TEST(KelMInterfaceAnalyzerPanelTest, theEQMatchButtonSwitchesTheEditorsMatchModeOnAndOff) {
    Panel f;
    f.button().on.set(true);
    f.settle();
    gui::Button& match = *f.w().eqMatchButton;
    EXPECT_EQ(Fixture::textOf(match), "EQ Match");
    const gui::BasicPoint<float> at = centreOf(match);
    // The order matters, as the mode carries over from one click to the next: the first click must
    // give 1, the second 0.
    for (const int expected : {1, 0}) {
        f.moveTo(at);
        f.press(at);
        f.release(at);
        EXPECT_EQ(f.w().editor().matchMode, expected);
    }
}

TEST(KelMInterfaceAnalyzerPanelTest, preAndPostShowConsecutiveParameters) {
    Panel f;
    const std::int32_t first = f.index("Analyzer Show Pre-Processing");
    ASSERT_GE(first, 0);
    // The loop below reaches the second parameter as first + k, so the two must stay neighbours in
    // this order.
    EXPECT_EQ(f.index("Analyzer Show Post-Processing"), first + 1);
    const std::array<const char*, 2> texts{"Pre", "Post"};
    for (std::int32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(texts[static_cast<std::size_t>(k)]);
        gui::ToggleButton* shown = f.boundTo<gui::ToggleButton>(first + k);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(Fixture::textOf(*shown), texts[static_cast<std::size_t>(k)]);
        // Relative to the panel, Pre starts at 494 - 477 = 17 points and Post 54 further on, at
        // 71.
        EXPECT_EQ(Fixture::windowFrame(*shown).left - f.panelLeft(),
                  494.0f - 477.0f + 54.0f * static_cast<float>(k));
        // Here the change runs from parameter to button, the opposite way to the freeze test.
        // Going from 0 to 1 shows the button following into both states.
        for (const float value : {0.0f, 1.0f}) {
            f.plugin->parameter(first + k)->setValue(value, 0);
            f.w().parameterChanged(first + k);
            EXPECT_EQ(shown->on.get(), value > 0.5f);
        }
    }
}

TEST(KelMInterfaceAnalyzerPanelTest, eachSettingsRowLabelEndsItsTextSixPointsBeforeItsButton) {
    Panel f;
    f.open();
    f.settings().on.set(true);
    f.settle();
    const std::int32_t first = f.index("Analyzer Range");
    ASSERT_GE(first, 0);
    const std::array<const char*, 4> texts{"Range:", "Resolution:", "Speed:", "Tilt:"};
    for (std::int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(texts[static_cast<std::size_t>(k)]);
        // The four settings are reached by counting on from Analyzer Range, so their parameters
        // have to stay consecutive and in the order of the texts above.
        gui::SelectButton* button = f.boundTo<gui::SelectButton>(first + k);
        ASSERT_NE(button, nullptr);
        const gui::BasicRect<float> b = Fixture::windowFrame(*button);
        EXPECT_EQ(b.left - f.panelLeft(), 620.0f - 477.0f);
        EXPECT_EQ(b.width(), 80.0f);
        auto* label = dynamic_cast<gui::Label*>(f.findByText(texts[static_cast<std::size_t>(k)]));
        ASSERT_NE(label, nullptr);
        const gui::BasicRect<float> l = Fixture::windowFrame(*label);
        EXPECT_EQ(label->alignment.get(), gui::Alignment::right);
        // The label runs from 73 to 143 points from the panel's left edge, where the button
        // begins. The gap before the button therefore lies inside the label.
        EXPECT_EQ(l.left - f.panelLeft(), 550.0f - 477.0f);
        EXPECT_EQ(l.right, b.left);
        // The end of the text itself, not of the label: the label's left edge, plus the line's
        // offset in it, plus the measured width. With the button at 143 it should be near 137;
        // half a point is allowed for the measuring.
        const float textRight = l.left + label->linePosition(0).x + label->line(0).measuredWidth();
        EXPECT_NEAR(textRight, b.left - 6.0f, 0.5f);
        EXPECT_EQ(l.top, b.top);
    }
}

TEST(KelMInterfaceAnalyzerPanelTest, withoutOtherInstancesTheListShowsThreeRowsAndItsBarStaysHidden) {
    Panel f;
    ExternalSpectrumList& list = *f.w().externalSpectrumList;
    EXPECT_EQ(list.rowCount(), 0) << "no rows while the panel is closed";
    f.open();
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.row(0).text(), "External Spectrum Off");
    EXPECT_EQ(list.row(1).text(), "Side Chain");
    // The placeholder names the process's product generation: Kel-M 3 when this window's core made it first,
    // else the generation of the test product that ran before in the same process.
    const VersionInfo* info = VersionInfo::shared();
    ASSERT_NE(info, nullptr);
    if (info->productName() == KelMPlugin::kProductName) {
        EXPECT_EQ(list.row(2).text(), "(No other Kel-M 3 instances)");
    } else {
        EXPECT_EQ(list.row(2).text(),
                  "(No other Kel-M " + std::to_string(info->version().major) + " instances)");
    }
    EXPECT_FALSE(list.row(2).enabled.get());
    // Compares addresses: the list must work on the plug-in's own parameter object, not on another
    // with the same value.
    EXPECT_EQ(list.parameter, f.plugin->parameter(f.index("Analyzer External Spectrum")));
    EXPECT_EQ(Fixture::windowFrame(list).left - f.panelLeft(), 486.0f - 477.0f);
    EXPECT_EQ(list.bounds().height(), 3.5f * ExternalSpectrumList::kRowHeight)
        << "the panel fits the three rows and half a row";

    gui::ScrollArea::ScrollBar* bar = list.verticalBar();
    ASSERT_NE(bar, nullptr);
    // As a child of the list, the bar has its frame in the list's coordinates, which the scrolling
    // test relies on.
    EXPECT_EQ(bar->parent.get(), &list);
    EXPECT_EQ(bar->idleOpacity.get(), 128);
    EXPECT_FALSE(bar->visible.get()) << "the rows fit";
}

/** The window painted at its size. */
std::unique_ptr<gui::Bitmap> paintWindow(Panel& f) {
    // The caller owns the bitmap. It shows the window as it is at this moment, so settle first,
    // and paint again after opening or scrolling something.
    auto whole = f.ui->createBitmap();
    whole->setSize(f.root().bounds().width(), f.root().bounds().height());
    gui::Control::paintTree(f.root(), whole->getCanvas());
    return whole;
}

/** The part of a painted window around a control. */
std::unique_ptr<gui::Bitmap> cutAround(Panel& f, const gui::Bitmap& whole, const gui::Control& control,
                                       float margin) {
    // The margin is cut off at the window's edges, so the part may be smaller than asked for. With
    // a margin of 6, a control starting at x 100 is cut from 94, one starting at x 2 from 0.
    const gui::BasicRect<float> r = Fixture::windowFrame(control);
    const float left = std::max(r.left - margin, 0.0f);
    const float top = std::max(r.top - margin, 0.0f);
    const float right = std::min(r.right + margin, f.root().bounds().width());
    const float bottom = std::min(r.bottom + margin, f.root().bounds().height());
    auto part = f.ui->createBitmap();
    part->setSize(right - left, bottom - top);
    // The target rectangle starts at the part's own origin; the point after it says where in the
    // whole window the copying begins.
    part->getCanvas().drawBitmap(whole, {0.0f, 0.0f, right - left, bottom - top}, {left, top}, 255);
    return part;
}

TEST(KelMInterfaceAnalyzerPanelTest, theListScrollsWithTheWindowsBarWhenItsRowsDoNotFit) {
    // A low window leaves the pop-up little room above the bottom bar: four rows no longer fit.
    Panel f(Fixture::kStereo, KelMInterface::kReferenceWidth, 300.0f);
    auto first = KelMPlugin::create(Fixture::kStereo);
    auto second = KelMPlugin::create(Fixture::kStereo);
    f.open();
    ExternalSpectrumList& list = *f.w().externalSpectrumList;
    ASSERT_EQ(list.rowCount(), 4);
    // The premise of the rest: if a layout change made the four rows fit, the test should stop
    // here and not go on to drag a hidden bar.
    ASSERT_LT(list.bounds().height(), list.contentHeight.get());
    gui::ScrollArea::ScrollBar* bar = list.verticalBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->visible.get());
    // Both values are in the list's coordinates, so the bar's right edge is compared with the
    // list's width and not with a window position.
    EXPECT_EQ(bar->frame.get().right, list.bounds().width()) << "along the list's right edge";
    EXPECT_EQ(bar->frame.get().top, 0.0f);
    EXPECT_EQ(bar->bounds().width(), bar->style().backgroundNormal().pointBounds().width())
        << "as wide as the window's scroll bar picture";
    EXPECT_GT(bar->bounds().width(), 0.0f);

    // Dragging the bar down scrolls the rows up, to the end of the range.
    const gui::BasicPoint<float> on = centreOf(*bar);
    f.moveTo(on);
    f.press(on);
    // A long drag, meant to reach the end of the range. The offset must stop at content height
    // less list height: rows of 100 points in a list of 70 would stop at 30.
    f.moveTo({on.x, on.y + 200.0f});
    f.release({on.x, on.y + 200.0f});
    EXPECT_EQ(list.scrollY.get(), list.contentHeight.get() - list.bounds().height());
    EXPECT_EQ(bar->frame.get().bottom, list.bounds().height()) << "at the end of the range";
    f.settle();
    auto whole = paintWindow(f);
    ASSERT_TRUE(
        kelmtest::writeCapture(*cutAround(f, *whole, list, 6.0f), "kelm-analyzer-list-scrolled.png", 3));
    // Looked at: the last rows in view, a thin grey bar along the list's right edge over its lower part.
    const gui::BasicRect<float> drawn = Fixture::windowFrame(*bar);
    const int y = static_cast<int>((drawn.top + drawn.bottom) / 2.0f);
    const gui::Color onBar = whole->getPixel(static_cast<int>(drawn.left + drawn.width() / 2.0f), y);
    // Three pixels left of the bar, at the same height, lies the list's own background. Comparing
    // the two avoids fixing an exact colour: if the list has green 40 there, the bar needs at
    // least 61.
    const gui::Color beside = whole->getPixel(static_cast<int>(drawn.left) - 3, y);
    EXPECT_GT(onBar.green, beside.green + 20) << "the bar's picture is drawn";
}

/** The lamp of a switch of the panel's bottom or top row: its state picture's strip at x 3..5. */
gui::Color lampOf(const gui::Bitmap& whole, const gui::Control& button) {
    // Four points from the left edge is the middle of the lamp's strip, at half the button's
    // height. Window coordinates are used as pixel positions, so this needs the whole painted
    // window and not a part from cutAround.
    const gui::BasicRect<float> r = Fixture::windowFrame(button);
    return whole.getPixel(static_cast<int>(r.left + 4.0f), static_cast<int>((r.top + r.bottom) / 2.0f));
}

TEST(KelMInterfaceAnalyzerPanelTest, captureOfTheOpenPanelWithAnotherInstanceAndItsSettings) {
    Panel f;
    auto other = KelMPlugin::create(Fixture::kStereo);
    // Named before the panel opens, and the timer queue run, so that the list shows the name and
    // not the placeholder for no other instances.
    other->setInstanceName("Drums");
    f.ui->processQueue(gui::UserInterface::QueueKind::timer);
    f.open();
    ExternalSpectrumList& list = *f.w().externalSpectrumList;
    ASSERT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.row(2).text(), "Drums");
    auto whole = paintWindow(f);
    ASSERT_TRUE(
        kelmtest::writeCapture(*cutAround(f, *whole, f.panel(), 12.0f), "kelm-analyzer-panel.png", 2));
    // Looked at: the panel's picture behind three rows of the list and half a row more; Pre and Post lit
    // yellow; Freeze off, Spectrum Grab and Collisions on (their defaults) with purple and red lamps; the
    // settings icon; the EQ Match icon left of its text; no scroll bar while the rows fit.
    const struct {
        const char* parameter;
        int hue; // 0 unlit, 1 yellow, 2 purple, 3 red
    } lamps[] = {
        {"Analyzer Show Pre-Processing", 1},
        {"Analyzer Show Post-Processing", 1},
        {"Analyzer Freeze", 0},
        {"Spectrum Grab", 2},
        {"Analyzer Show Collisions", 3},
    };
    for (const auto& l : lamps) {
        SCOPED_TRACE(l.parameter);
        const gui::ToggleButton* toggle = f.boundTo<gui::ToggleButton>(f.index(l.parameter));
        ASSERT_NE(toggle, nullptr);
        const gui::Color c = lampOf(*whole, *toggle);
        const int r = c.red, g = c.green, b = c.blue;
        // Each case compares the channels with one another and not with exact values, which leaves
        // room for small changes in the pictures.
        switch (l.hue) {
        case 0:
            // Unlit means close to grey: red and blue differ by less than 20.
            EXPECT_LT(std::abs(r - b), 20) << r << "," << g << "," << b;
            break;
        case 1:
            // Red and green both stand well above blue: 200, 180, 100 passes, while 200, 130, 100
            // fails on green.
            EXPECT_TRUE(r > b + 60 && g > b + 40) << r << "," << g << "," << b;
            break;
        case 2:
            // Blue leads green by more than 30 and red also exceeds green, which tells purple from
            // plain blue.
            EXPECT_TRUE(b > g + 30 && r > g) << r << "," << g << "," << b;
            break;
        default:
            EXPECT_TRUE(r > g + 50 && r > b + 50) << r << "," << g << "," << b;
            break;
        }
    }
    EXPECT_FALSE(list.verticalBar()->visible.get());

    f.settings().on.set(true);
    f.settle();
    // Painted anew, since the first bitmap still shows the panel without its settings.
    whole = paintWindow(f);
    const gui::Image& settings = *f.w().analyzerSettingsPanel;
    ASSERT_TRUE(kelmtest::writeCapture(*cutAround(f, *whole, f.panel(), 12.0f),
                                       "kelm-analyzer-panel-settings.png", 2));
    // Looked at: the settings picture over the list, four rows of right-aligned labels and value buttons
    // inside it, its tip pointing down at the settings button, which it leaves uncovered.
    const gui::BasicRect<float> inside = Fixture::windowFrame(settings);
    const gui::BasicRect<float> button = Fixture::windowFrame(f.settings());
    // Heights grow downward, so this says that the pop-up ends above the button or just touches
    // it.
    EXPECT_LE(inside.bottom, button.top);
    EXPECT_TRUE(inside.left <= button.left && button.right <= inside.right)
        << "the tip lies above the button";
    // Frames are compared in window coordinates, so a label or button reaching past any edge of
    // the settings picture is reported by its text.
    for (const gui::Control* row : settings.children()) {
        const gui::BasicRect<float> r = Fixture::windowFrame(*row);
        EXPECT_TRUE(r.left >= inside.left && r.right <= inside.right && r.top >= inside.top &&
                    r.bottom <= inside.bottom)
            << Fixture::textOf(*row);
    }
}

} // namespace analyzerpaneltest
} // namespace
