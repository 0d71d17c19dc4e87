// The switch: its frame choice, the styles' presses and releases, the repeat timer, a failed or lost capture,
// the caption's pressed offset, the web address and its records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SwSelPictures.h"
#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Module.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"
#include "platform/system/MessageBox.h"

namespace switch_test {

using namespace toolkit_test;
using Vesk::SwitchControl;
using Vesk::SwitchReport;
using Zh::Zbl::Rect;

// The strip map and its two pictures. The record tests also store 42 as a picture number and
// expect it back, though they load no resources.
constexpr std::int32_t kSwitchStripMap = 40;
constexpr std::int32_t kSevenFrameStrip = 41;
constexpr std::int32_t kTwoFrameStrip = 42;

/** Logs what a switch tells: every notification, and the cause and state of each report. */
struct SwitchLog : Vesk::ControlListener {
    // Each notice is logged by its number, but the payload is read as a SwitchReport only for the
    // value notice, because nothing here shows what the other notices carry. The fields are copied
    // during the call, so the log never keeps the payload pointer.
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        if (eventId == Vesk::kValueCommittedNotice) {
            const auto& report = *static_cast<const SwitchReport*>(payload);
            causes.push_back(report.cause);
            states.push_back(report.state);
        }
        // The answer goes back to the switch. It is false unless a test sets it, and the web
        // address test sets it to true to claim the report for the listener.
        return handles;
    }
    std::vector<std::int32_t> events;
    std::vector<std::int32_t> causes;
    std::vector<std::int32_t> states;
    bool handles = false;
};

// The looks a test turns on, in the order pressed, hover, disabled: {true, false, false} is the
// pressed look alone and {} is none.
struct SwitchLooks {
    bool pressed = false;
    bool hover = false;
    bool disabled = false;
};

class SwitchTest : public ToolkitResources {
protected:
    // The strips are added before the maps are opened, and the form gets the manager before it
    // loads its resources. Each strip entry gives the picture, its number of frames and the size
    // of one frame, here 20 by 10.
    void SetUp() override {
        ToolkitResources::SetUp();
        addStrips(kSwitchStripMap, {{kSevenFrameStrip, 7, 20, 10}, {kTwoFrameStrip, 2, 20, 10}});
        ASSERT_TRUE(resources.open(kSwitchStripMap, kFontMap));
        form.setResourceManager(&resources);
        form.loadResources();
    }
    // Adds a switch with id 1 exactly one frame in size, so (15, 15) lies inside it and (60, 50)
    // outside. The form is handed the new control and the tests never delete the pointer
    // themselves; a test that needs another switch first removes this one by its id.
    SwitchControl* addSwitch(std::int32_t style, SwitchLooks looks,
                             std::int32_t pictureId = kSevenFrameStrip) {
        auto* control = new SwitchControl;
        control->setId(1);
        control->setRect({10, 10, 30, 20});
        control->setStyle(style);
        control->setPressedLook(looks.pressed);
        control->setHoverLook(looks.hover);
        control->setDisabledFrame(looks.disabled);
        control->setBackgroundType(Vesk::DETAIL::PanelItem::kPictureFrame);
        control->setBackgroundPicture(pictureId);
        control->addListener(&log);
        form.addControl(control);
        return control;
    }
    // Sends a button event through the form, so that capture and hit testing take part. Action 1
    // is a press, 2 a release and 3 a double click; button 1 is the left one and 2 the right. The
    // parameters name the action before the button, while the event stores the button first.
    bool mouse(std::int32_t x, std::int32_t y, std::int32_t action, std::int32_t button = 1) {
        Zh::Rwo::MouseEvent event{x, y, 0, button, action};
        return form.sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    // One call is one timer event, so the repeat tests count events instead of waiting for real
    // time.
    void tick() {
        Zh::Rwo::TimerEvent event;
        form.sendEvent(Zh::Rwo::kTimerEvent, &event);
    }
    /** The colour the control draws at its centre. */
    static std::uint32_t centrePixel(Vesk::Control& control) {
        Zh::Rwo::Picture canvas;
        canvas.resize(100, 60, true);
        canvas.clear(0);
        control.drawRegion(canvas, Zh::Zbl::Region(control.getRect()));
        const Rect& r = control.getRect();
        // For the usual rectangle {10, 10, 30, 20} this is the pixel (20, 15).
        return canvas.pixelAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    // Declared before the form, which is given its address, so that it is destroyed after the
    // form.
    Vesk::ResourceManager resources;
    Vesk::Form form;
    SwitchLog log;
};

TEST_F(SwitchTest, drawsTheFrameOfItsStateAndLookFromTheStripLayout) {
    // The first members set up the switch; statesPerLook and frame are the expected results. The
    // frames lie look by look: normal, pressed, hover, then one disabled frame at the end. With
    // all looks on, seven frames less the disabled one leave six for three looks, so two states
    // each: pressed begins at frame 2, hover at 4, and 6 is the disabled frame. State 1 pressed is
    // therefore 2 + 1 = 3. Two frames shared by the normal and pressed looks leave one state each.
    struct Case {
        const char* catches;
        std::int32_t picture;
        SwitchLooks looks;
        std::int32_t statesPerLook;
        std::int32_t state;
        bool pressed, hovered, disabled;
        std::int32_t frame;
    };
    const SwitchLooks all{true, true, true};
    const Case cases[] = {
        {"normal look, state 0", kSevenFrameStrip, all, 2, 0, false, false, false, 0},
        {"normal look, state 1", kSevenFrameStrip, all, 2, 1, false, false, false, 1},
        {"a state past the look's last stays in the look", kSevenFrameStrip, all, 2, 5, false, false, false,
         1},
        {"pressed look follows the normal one", kSevenFrameStrip, all, 2, 1, true, false, false, 3},
        {"hover look follows the pressed one", kSevenFrameStrip, all, 2, 0, false, true, false, 4},
        {"pressed wins over hover", kSevenFrameStrip, all, 2, 0, true, true, false, 2},
        {"a disabled control draws the last frame", kSevenFrameStrip, all, 2, 1, true, true, true, 6},
        {"two frames with only the pressed look: released",
         kTwoFrameStrip,
         {true, false, false},
         1,
         0,
         false,
         false,
         false,
         0},
        {"two frames with only the pressed look: pressed",
         kTwoFrameStrip,
         {true, false, false},
         1,
         0,
         true,
         false,
         false,
         1},
        {"without the hover look hovering changes nothing",
         kTwoFrameStrip,
         {true, false, false},
         1,
         0,
         false,
         true,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SwitchControl* control = addSwitch(SwitchControl::kToggleStyle, c.looks, c.picture);
        EXPECT_EQ(control->getRect(), (Rect{10, 10, 30, 20})) << "one frame's size";
        EXPECT_EQ(control->getStatesPerLook(), c.statesPerLook);
        control->setState(c.state);
        if (c.pressed) control->setPressed(true);
        // Sent straight to the control, so hovering needs no mouse position and no form.
        if (c.hovered) control->sendEvent(Zh::Rwo::kMouseEnterEvent, nullptr);
        if (c.disabled) control->setEnabled(false);
        EXPECT_EQ(control->currentFrame(), c.frame);
        // The frame number alone would not show what is painted, so the drawn colour is compared
        // with the colour of the expected frame as well.
        EXPECT_EQ(centrePixel(*control), stripFrameColour(c.frame));
        // The next case adds a switch with the same id, so this one has to go first; that also
        // keeps its state and hover from leaking into the next case.
        form.deleteControl(1);
    }
}

// The press sets state 1 and the release sets it back to 0, and both are reported with cause 1000.
// The two value notices (100001) stand between one opening notice (100004) and one closing notice
// (100005), so a listener can treat the whole click as a single change.
TEST_F(SwitchTest, aMomentarySwitchReportsOneAtThePressAndZeroAtTheReleaseInOneInteraction) {
    SwitchControl* control = addSwitch(SwitchControl::kMomentaryStyle, {true, false, false});
    ASSERT_TRUE(mouse(15, 15, 1));
    EXPECT_TRUE(control->hasMouseCapture());
    EXPECT_EQ(control->getState(), 1);
    // Seven frames shared by the normal and pressed looks give three states each, with the last
    // frame left over. The pressed look begins at frame 3, and state 1 makes it 4.
    EXPECT_EQ(control->currentFrame(), 4) << "state 1 in the pressed look of three states";
    ASSERT_TRUE(mouse(60, 50, 2)) << "the captured release reaches it outside its rectangle";
    EXPECT_FALSE(control->hasMouseCapture());
    EXPECT_EQ(control->getState(), 0);
    EXPECT_EQ(log.states, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(log.causes, (std::vector<std::int32_t>{1000, 1000}));
    EXPECT_EQ(log.events, (std::vector<std::int32_t>{100004, 100001, 100001, 100005}));
}

// The same switch goes through both gestures and the log is not cleared between them, so the
// single entry at the end shows that the release outside added nothing.
TEST_F(SwitchTest, aReleaseStyleSwitchActsOnlyWhenReleasedInside) {
    SwitchControl* control = addSwitch(SwitchControl::kOnReleaseStyle, {true, false, false});
    mouse(15, 15, 1);
    EXPECT_EQ(control->getState(), 0) << "no toggle at the press";
    mouse(60, 50, 2);
    EXPECT_EQ(control->getState(), 0);
    EXPECT_TRUE(log.states.empty()) << "released outside: no report";
    mouse(15, 15, 1);
    mouse(16, 16, 2);
    EXPECT_EQ(control->getState(), 1);
    EXPECT_EQ(log.states, (std::vector<std::int32_t>{1}));
}

TEST_F(SwitchTest, aRepeatingSwitchReportsAtThePressThenOnEveryTimerEventAfterItsDelay) {
    SwitchControl* control = addSwitch(SwitchControl::kRepeatingStyle, {true, false, false});
    // With toggling off the repeats do not flip the state, which leaves the causes as the thing to
    // check.
    control->setToggles(false);
    // The delay is counted in timer events: with 3, the first three after the press stay quiet and
    // the fourth brings the first repeat. Cause 1000 marks the report of the press and cause 2
    // that of a repeat.
    control->setRepeatDelay(3);
    mouse(15, 15, 1);
    EXPECT_EQ(log.causes, (std::vector<std::int32_t>{1000}));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(log.causes.size(), 1u) << "nothing during the delay";
    tick();
    tick();
    EXPECT_EQ(log.causes, (std::vector<std::int32_t>{1000, 2, 2})) << "from the fourth timer event on";
    mouse(15, 15, 2);
    // One more timer event after the release, since only that can show that the repeat has really
    // ended.
    tick();
    EXPECT_EQ(log.causes.size(), 3u) << "the release is not reported and stops the timer";
    EXPECT_EQ(log.events.back(), 100005);
}

// Silence concerns only the report: the state still flips at the press and the press is still
// counted, so the drawing follows the mouse as usual.
TEST_F(SwitchTest, aSilentSwitchChangesStateAndLookWithoutReporting) {
    SwitchControl* control = addSwitch(SwitchControl::kToggleStyle, {true, false, false}, kTwoFrameStrip);
    control->setSilent(true);
    mouse(15, 15, 1);
    EXPECT_EQ(control->getState(), 1);
    EXPECT_EQ(control->getPressedCount(), 1);
    mouse(15, 15, 2);
    EXPECT_EQ(control->getState(), 1) << "style 0 does not flip back";
    EXPECT_TRUE(log.states.empty());
}

// A right press, a right release and a left double click each give one report with the unchanged
// state 0. The switch takes no capture and never enters its pressed look, so the frame stays 0
// although that look is on.
TEST_F(SwitchTest, anEveryEventSwitchReportsEachButtonEventWithItsState) {
    SwitchControl* control = addSwitch(SwitchControl::kEveryEventStyle, {true, false, false});
    mouse(15, 15, 1, 2);
    mouse(15, 15, 2, 2);
    mouse(15, 15, 3);
    EXPECT_EQ(log.states, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_FALSE(control->hasMouseCapture());
    EXPECT_EQ(control->currentFrame(), 0);
}

// The form's answer is false when the switch leaves an event alone, so both the answer and the
// state are checked.
TEST_F(SwitchTest, aRightPressIsLeftAloneAndADoubleClickActsAsAPress) {
    SwitchControl* control = addSwitch(SwitchControl::kToggleStyle, {});
    EXPECT_FALSE(mouse(15, 15, 1, 2));
    EXPECT_EQ(control->getState(), 0);
    mouse(15, 15, 3);
    EXPECT_EQ(control->getState(), 1);
    // Ends the first click, so that the next double click meets a switch at rest and its refusal
    // comes from the setting alone.
    mouse(15, 15, 2);
    control->setDoubleClickActsAsClick(false);
    EXPECT_FALSE(mouse(15, 15, 3));
    EXPECT_EQ(control->getState(), 1);
}

// The press has already reported state 1. Losing the capture adds no second report, but the
// closing notice 100005 must still come and the pressed count and interaction depth must return to
// 0, or the interaction begun at the press would stay open.
TEST_F(SwitchTest, aLostCaptureEndsTheClickWithoutAReport) {
    SwitchControl* control = addSwitch(SwitchControl::kMomentaryStyle, {true, false, false});
    mouse(15, 15, 1);
    form.sendEvent(Vesk::kMouseCaptureLostEvent, nullptr);
    EXPECT_FALSE(control->isArmed());
    EXPECT_EQ(control->getPressedCount(), 0);
    EXPECT_EQ(control->getInteractionDepth(), 0);
    EXPECT_EQ(log.states, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(log.events.back(), 100005);
}

// A control outside any form has nobody to give it the capture, so a later release could not be
// relied on to reach it. The press alone therefore runs the whole click: it reports 1 and then 0,
// and leaves nothing armed or pressed.
TEST(SwitchWithoutForm, completesTheClickAtOnceWhenTheCaptureFails) {
    SwitchControl control;
    control.setRect({0, 0, 20, 10});
    control.setStyle(SwitchControl::kMomentaryStyle);
    control.setPressedLook(true);
    SwitchLog log;
    control.addListener(&log);
    Zh::Rwo::MouseEvent press{5, 5, 0, 1, 1};
    EXPECT_TRUE(control.sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
    EXPECT_FALSE(control.isArmed());
    EXPECT_EQ(control.getState(), 0);
    EXPECT_EQ(control.getPressedCount(), 0);
    EXPECT_EQ(log.states, (std::vector<std::int32_t>{1, 0}));
}

/** The bounding box of the caption's dark pixels inside the rectangle. */
Rect darkBox(const Zh::Rwo::Picture& canvas, const Rect& area) {
    // Starts inside out, with left at the area's right edge and so on, so that the first dark
    // pixel sets all four sides. For {10, 10, 90, 40} it starts as {90, 40, 10, 10}; if no pixel
    // is dark it stays that way, which the caption test rules out before it compares boxes.
    Rect box{area.right, area.bottom, area.left, area.top};
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        for (std::int32_t x = area.left; x < area.right; ++x) {
            // Only the lowest colour byte is tested. White (0xFF) and the lighter edge pixels of
            // the letters are passed over; anything below 0x60 counts as caption.
            if ((canvas.pixelAt(x, y) & 0xFF) >= 0x60) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            // Right and bottom are exclusive: a single dark pixel at x = 12 gives left 12 and
            // right 13.
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

TEST_F(SwitchTest, thePressedCaptionMovesByThePressedOffset) {
    auto* control = new SwitchControl;
    control->setId(2);
    control->setRect({10, 10, 90, 40});
    control->setBackgroundColour(0xFFFFFFFF);
    control->setTextFont(kTrueTypeFont);
    control->setText(u"On");
    control->setPressedLook(true);
    control->setPressedOffset({2, 3});
    form.addControl(control);
    Zh::Rwo::Picture canvas;
    canvas.resize(100, 60, true);
    const auto drawn = [&] {
        // Clearing removes the caption of the previous drawing, which would otherwise widen the
        // box. Black is used so that a background the control failed to paint would count as dark
        // and spoil the result.
        canvas.clear(0xFF000000);
        control->drawRegion(canvas, Zh::Zbl::Region(control->getRect()));
        return darkBox(canvas, control->getRect());
    };
    const Rect released = drawn();
    ASSERT_FALSE(released.isEmpty()) << "the caption is drawn";
    control->setPressed(true);
    const Rect pressed = drawn();
    // Only the left and top edges are compared, which is enough to tell a shift of (2, 3) from the
    // released position.
    EXPECT_EQ(pressed.left - released.left, 2);
    EXPECT_EQ(pressed.top - released.top, 3);
    // Read after the pressed drawing: an offset left behind in the margins would carry over into
    // the next one.
    EXPECT_EQ(control->getItem().getLeftMargin(), 1) << "the margins are restored";
    EXPECT_EQ(canvas.pixelAt(11, 11), 0xFFFFFFFFu) << "the background";
}

TEST_F(SwitchTest, aWebAddressOpensOnlyThroughTheModuleWithItsSchemesAndElseTellsTheUser) {
    std::vector<std::vector<std::string>> started;
    // Puts a recorder in place of the function that starts programs, so the test launches no
    // browser. Each call is kept as the program followed by its arguments, and the returned true
    // tells the caller that the start succeeded.
    const auto previous = Zh::Rwo::DETAIL::setProgramStarter(
        [&](const std::string& program, const std::vector<std::string>& arguments) {
            std::vector<std::string> call{program};
            call.insert(call.end(), arguments.begin(), arguments.end());
            started.push_back(call);
            return true;
        });
    platform::CapturedMessages boxes;
    SwitchControl* control = addSwitch(SwitchControl::kWebAddressStyle, {});
    struct Case {
        const char* address;
        bool opens;
    };
    // Only the web address may reach the starter. A local file, a command line and a script
    // address must each start nothing and show exactly one message.
    const Case cases[] = {
        {"https://example.test/kv70", true},
        {"file:///etc/passwd", false},
        {"/bin/sh -c true", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        started.clear();
        // The captured messages pile up over the cases, unlike the started programs, so each case
        // compares with the count before its own click.
        const std::size_t boxesBefore = boxes.messages().size();
        control->setWebAddress(c.address);
        mouse(15, 15, 1);
        mouse(15, 15, 2);
        if (c.opens) {
            ASSERT_EQ(started.size(), 1u);
            // The address has to arrive whole as the last argument, with nothing added or cut off.
            EXPECT_EQ(started[0].back(), c.address);
            EXPECT_EQ(boxes.messages().size(), boxesBefore);
        } else {
            EXPECT_TRUE(started.empty());
            ASSERT_EQ(boxes.messages().size(), boxesBefore + 1);
            EXPECT_EQ(boxes.messages().back().text, "Problems while starting the Internet browser!");
        }
    }
    started.clear();
    // The address is one that opened in the first case, so the only thing that can keep it closed
    // now is the listener's answer.
    log.handles = true;
    control->setWebAddress("https://example.test/kv70");
    mouse(15, 15, 1);
    mouse(15, 15, 2);
    EXPECT_TRUE(started.empty()) << "a listener that handles the report keeps the address closed";
    // The recorder refers to a local vector of this test, so it must not stay installed after the
    // test ends.
    Zh::Rwo::DETAIL::setProgramStarter(previous);
}

// ---- Records ----

Bytes commonRecord() {
    // A plain control writes the part that every control record begins with. Its rectangle is the
    // one expectRecordFields looks for.
    Vesk::Control base;
    base.setRect({4, 5, 24, 15});
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    base.write(out);
    return writtenBytes(out);
}

Bytes textPanelRecord(std::int32_t pictureId) {
    // The item writes its own block, so the switch record follows the item's layout without
    // repeating it here.
    Vesk::DETAIL::TextPanelItem item;
    item.setType(Vesk::DETAIL::PanelItem::kPictureFrame);
    item.picture.id = pictureId;
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    item.write(out);
    return writtenBytes(out);
}

/** A switch record of the version in the design's layout: state 1, picture 42, toggling, hover look, no
    pressed look, a disabled frame, any button, style 4, interval 3, delay 5, double clicks not as clicks,
    pressed offset (2, 3) and an address. */
Bytes switchRecord(std::uint32_t version, std::int32_t style = 4) {
    Bytes b = commonRecord();
    put32(b, version);
    // The pressed offset comes directly after the version number, ahead of the panel.
    if (version >= 11) {
        put32(b, 2);
        put32(b, 3);
    }
    // From version 9 a whole text panel block, which holds the picture number, comes before the
    // state. Earlier versions store the state and then the bare picture number, and version 5 has
    // one more value in front. The 77s and 7s here and below are fillers in places whose values no
    // test expects in a field.
    if (version >= 9) {
        const Bytes panel = textPanelRecord(kTwoFrameStrip);
        b.insert(b.end(), panel.begin(), panel.end());
        put32(b, 1);
    } else {
        if (version == 5) put32(b, 77);
        put32(b, 1);
        put32(b, kTwoFrameStrip);
    }
    // Up to version 6 the flags are 32-bit values, later they are single bytes. Both carry 1, 1,
    // 0, 1 for toggling, hover, pressed and disabled, and then a last 0. A filler precedes that
    // last flag up to version 7, so version 8 is the first without fillers.
    if (version <= 6) {
        for (int i = 0; i < 4; ++i)
            put32(b, 77);
        for (const std::uint32_t flag : {1u, 1u, 0u, 1u, 77u, 0u})
            put32(b, flag);
    } else {
        if (version == 7) {
            for (int i = 0; i < 3; ++i)
                put32(b, 77);
            b.push_back(7);
        }
        for (const int flag : {1, 1, 0, 1})
            b.push_back(static_cast<std::uint8_t>(flag));
        if (version == 7) b.push_back(7);
        b.push_back(0);
    }
    put32(b, static_cast<std::uint32_t>(style));
    put32(b, 3);
    put32(b, 5);
    if (version >= 7) b.push_back(0);
    // The address is stored as its length and then its characters, with no closing zero; here the
    // length is 21.
    if (version >= 10) {
        const std::string address = "https://example.test/";
        put32(b, static_cast<std::uint32_t>(address.size()));
        b.insert(b.end(), address.begin(), address.end());
    }
    return b;
}

bool readSwitch(SwitchControl& control, const Bytes& bytes) {
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    return control.read(in);
}

// Checks the fields read from a record, then writes the control and reads the result into a second
// one, so each old version is also carried through the current layout. It returns nothing because
// the ASSERT macros need a void function.
void expectRecordFields(SwitchControl& control, std::uint32_t version) {
    EXPECT_EQ(control.getRect(), (Rect{4, 5, 24, 15}));
    EXPECT_EQ(control.getState(), 1);
    EXPECT_EQ(control.getBackgroundPictureId(), kTwoFrameStrip);
    EXPECT_EQ(control.getItem().getType(), Vesk::DETAIL::PanelItem::kPictureFrame);
    EXPECT_TRUE(control.getToggles());
    EXPECT_TRUE(control.hasHoverLook());
    EXPECT_FALSE(control.hasPressedLook());
    EXPECT_TRUE(control.hasDisabledFrame());
    EXPECT_EQ(control.getStyle(), 4);
    // Records before version 10 hold no address, so the field must be empty.
    EXPECT_EQ(control.getWebAddress(), version >= 10 ? "https://example.test/" : "");
    SwitchControl copy;
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    control.write(out);
    ASSERT_TRUE(readSwitch(copy, writtenBytes(out))) << "the written record reads back";
    EXPECT_EQ(copy.getState(), 1);
    EXPECT_EQ(copy.getStyle(), 4);
    EXPECT_EQ(copy.getWebAddress(), control.getWebAddress());
    EXPECT_EQ(copy.getBackgroundPictureId(), kTwoFrameStrip);
}

TEST(SwitchRecord, readsEveryVersionFromFiveToElevenAndWritesEleven) {
    for (std::uint32_t version = 5; version <= 11; ++version) {
        SCOPED_TRACE(version);
        SwitchControl control;
        ASSERT_TRUE(readSwitch(control, switchRecord(version)));
        expectRecordFields(control, version);
    }
}

TEST(SwitchRecord, writesTheOffsetsRepeatAndClickFlagsOfVersionEleven) {
    SwitchControl control;
    ASSERT_TRUE(readSwitch(control, switchRecord(11)));
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(control.write(out));
    const Bytes written = writtenBytes(out);
    // Comparing all bytes also covers what expectRecordFields leaves out: the pressed offset, the
    // repeat interval and delay, and the double click flag.
    EXPECT_EQ(written, switchRecord(11)) << "read and written alike";
}

TEST(SwitchRecord, refusesOldVersionsUnknownStylesAndShortRecordsKeepingItsFields) {
    struct Case {
        const char* catches;
        Bytes bytes;
    };
    Bytes cut = switchRecord(11);
    // Removes the last six of the address's 21 characters while its stored length still says 21,
    // so the read runs out of bytes inside the text.
    cut.resize(cut.size() - 6);
    const Case cases[] = {
        {"version 4", switchRecord(4)},
        {"style 6", switchRecord(11, 6)},
        {"a negative style", switchRecord(8, -1)},
        {"a record cut inside the address", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SwitchControl control;
        // Every record here carries state 1 and a style other than this one, so a refused read
        // that had already changed either field would show.
        control.setStyle(SwitchControl::kMomentaryStyle);
        EXPECT_FALSE(readSwitch(control, c.bytes));
        EXPECT_EQ(control.getStyle(), SwitchControl::kMomentaryStyle);
        EXPECT_EQ(control.getState(), 0);
    }
}

// Tries every length from 0 to one byte short of the whole. The three versions stand for different
// layouts: 32-bit flags, byte flags with a bare picture number, and the text panel with offset and
// address.
TEST(SwitchRecord, refusesARecordCutAtAnyByte) {
    for (const std::uint32_t version : {6u, 8u, 11u}) {
        const Bytes whole = switchRecord(version);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SwitchControl control;
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_FALSE(readSwitch(control, cut)) << "version " << version << " cut at " << length;
        }
    }
}

// Runs in the child process of the death test. The hook prints the message box to stderr, where
// the parent looks for the text. A read that returns normally ends in exit code 0, which the
// parent's expected code 1 turns into a failure.
void readSwitchInChild(const Bytes& bytes) {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    SwitchControl control;
    readSwitch(control, bytes);
    std::exit(0);
}

TEST(SwitchRecord, endsAChildWithTheSourceLineAboveVersionEleven) {
    // In this style the child starts the test program afresh and runs only this test, instead of
    // going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        readSwitchInChild(switchRecord(12)), ::testing::ExitedWithCode(1),
        "box Quorvane.Error src.Controls.SwitchControl_Vesk:634.*Invalid Switch control resource version!");
}

} // namespace switch_test
