/*
 * Checks how a form passes events to its controls and which parts of them it draws. Events go
 * straight into the form, and recording controls count what reaches them, so a test can tell which
 * control was offered an event, in which order, and where the walk stopped. The drawing tests
 * follow the path of a repaint: a control's change makes an area invalid, the form collects these
 * areas into a region, draws that region, and the region is then cleared. The last part compares
 * drawn pictures with stored PNG files and checks that a partial redraw equals a full one.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormContainer.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

using namespace Vesk;
using namespace toolkit_test;
using Zh::Rwo::Picture;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
using Zh::Zbl::String;

namespace {

constexpr std::int32_t kClick = Zh::Rwo::kMouseButtonEvent;

Zh::Rwo::MouseEvent leftPress(std::int32_t x, std::int32_t y) {
    Zh::Rwo::MouseEvent event;
    event.x = x;
    event.y = y;
    event.button = 1;
    event.action = 1;
    return event;
}

std::size_t countOf(const TestControl& control, std::int32_t eventId) {
    return static_cast<std::size_t>(std::count(control.events.begin(), control.events.end(), eventId));
}

// Holds one form without a manager around it, so points are form coordinates. Each control added
// through add carries a pointer back to the test, which lets a callback change the form in the
// middle of an event.
struct RoutingTest : ::testing::Test {
    void SetUp() override { form.loadResources(); }
    TestControl* add(std::int32_t id, const Rect& rect, std::int32_t layer, bool opaque = false,
                     std::uint32_t colour = 0xFF808080) {
        TestControl* control = plainControl(id, rect, layer, opaque, colour);
        control->context = this;
        // The form takes over the control, and the returned pointer stays usable only while the
        // control is in the form or has been moved to removed.
        form.addControl(control);
        return control;
    }
    bool click(std::int32_t x, std::int32_t y) {
        Zh::Rwo::MouseEvent event = leftPress(x, y);
        return form.sendEvent(kClick, &event);
    }
    Form form;
    // Keeps controls alive after a callback took them out of the form. A control can remove itself
    // while its own handler is still running, so destroying it at that moment would leave the
    // handler working on freed memory.
    std::vector<std::unique_ptr<Control>> removed;
};

TEST_F(RoutingTest, givesAClickToTheUpperControlFirstAndKeepsItHovered) {
    TestControl* lower = add(1, {0, 0, 50, 50}, 3);
    TestControl* upper = add(2, {20, 20, 70, 70}, 4);
    // The click reaches both controls because neither handles it, but the hover stays with the
    // first one offered it, the upper.
    EXPECT_FALSE(click(30, 30));
    EXPECT_EQ(countOf(*upper, kClick), 1u);
    EXPECT_EQ(countOf(*lower, kClick), 1u) << "the upper one did not handle it";
    EXPECT_EQ(form.getHoverControl(), upper);
    EXPECT_EQ(countOf(*upper, Zh::Rwo::kMouseEnterEvent), 1u);

    upper->handledEvent = kClick;
    EXPECT_TRUE(click(30, 30));
    EXPECT_EQ(countOf(*lower, kClick), 1u) << "handled above";
    // Only the lower control covers (5, 5). A click alone moves the hover, with the leave for the
    // old control, and no move event is needed.
    click(5, 5);
    EXPECT_EQ(form.getHoverControl(), lower);
    EXPECT_EQ(countOf(*upper, Zh::Rwo::kMouseLeaveEvent), 1u);

    Zh::Rwo::MouseMoveEvent leave;
    // The leave is passed on to the hover control, yet the form answers it as unhandled.
    EXPECT_FALSE(form.sendEvent(Zh::Rwo::kMouseLeaveEvent, &leave));
    EXPECT_EQ(form.getHoverControl(), nullptr);
    EXPECT_EQ(countOf(*lower, Zh::Rwo::kMouseLeaveEvent), 1u);
}

TEST_F(RoutingTest, hitsEnabledControlsOnlyButAsksEveryVisibleOneForHints) {
    TestControl* disabled = add(1, {0, 0, 50, 50}, 3);
    disabled->setEnabled(false);
    disabled->setHint(u"Disabled");
    click(10, 10);
    EXPECT_EQ(countOf(*disabled, kClick), 0u);
    HintQuery query;
    query.point = {10, 10};
    // The same point that gave the disabled control no click still finds its hint, because hint
    // queries go by visibility and not by being enabled.
    EXPECT_TRUE(form.sendEvent(kHintQueryEvent, &query));
    EXPECT_EQ(query.answer, String(u"Disabled"));

    TestControl* hidden = add(2, {60, 0, 90, 50}, 3);
    hidden->setVisible(false);
    click(70, 10);
    EXPECT_EQ(countOf(*hidden, kClick), 1u) << "a hidden control that is enabled is hit";
    Zh::Rwo::KeyEvent key;
    form.sendEvent(Zh::Rwo::kKeyDownEvent, &key);
    EXPECT_EQ(countOf(*hidden, Zh::Rwo::kKeyDownEvent), 0u) << "but gets no keys";
    Zh::Rwo::DragEvent drag(nullptr);
    drag.position = {70, 10};
    form.sendEvent(Zh::Rwo::kDragOverEvent, &drag);
    EXPECT_EQ(countOf(*hidden, Zh::Rwo::kDragOverEvent), 0u) << "nor drags";
    hidden->setVisible(true);
    hidden->handledEvent = Zh::Rwo::kDragOverEvent;
    EXPECT_TRUE(form.sendEvent(Zh::Rwo::kDragOverEvent, &drag));
    // Only the disabled control lies at (10, 10), so the drag finds no one to accept it.
    drag.position = {10, 10};
    EXPECT_FALSE(form.sendEvent(Zh::Rwo::kDragOverEvent, &drag)) << "drags go to enabled controls";
    EXPECT_FALSE(form.sendEvent(Zh::Rwo::kDropEvent, &drag)) << "drops go to the accepting control directly";
}

TEST_F(RoutingTest, answersAHintOverEmptySpaceWithTheFormsName) {
    add(1, {0, 0, 10, 10}, 3);
    HintQuery query;
    query.point = {50, 50};
    EXPECT_FALSE(form.sendEvent(kHintQueryEvent, &query)) << "a form without a name";
    form.setName(u"Reverb");
    EXPECT_TRUE(form.sendEvent(kHintQueryEvent, &query));
    EXPECT_TRUE(query.answered);
    EXPECT_EQ(query.answer, String(u"Reverb"));
}

void removeSelf(TestControl& self, std::int32_t eventId) {
    // The callback also runs for the enter event that comes before the first click. Without this
    // check the removal would happen before the click is delivered.
    if (eventId != kClick) return;
    auto& test = *static_cast<RoutingTest*>(self.context);
    test.removed.emplace_back(test.form.removeControl(self.getId()));
}

// Takes out control 2 from inside another control's handler, so the list of controls changes while
// the form is walking it.
void removeMiddle(TestControl& self, std::int32_t eventId) {
    if (eventId != kClick) return;
    auto& test = *static_cast<RoutingTest*>(self.context);
    test.removed.emplace_back(test.form.removeControl(2));
}

TEST_F(RoutingTest, endsTheWalkWithAControlThatRemovesItselfAndGoesOnPastOthersRemoved) {
    TestControl* bottom = add(1, {0, 0, 50, 50}, 3);
    add(2, {0, 0, 50, 50}, 4);
    TestControl* top = add(3, {0, 0, 50, 50}, 5);
    // The walk runs by layer from 5 down to 3. The top control removes the middle one before its
    // turn, so that one must see no click and the bottom one must still get its own.
    top->onEvent = &removeMiddle;
    click(10, 10);
    EXPECT_EQ(countOf(*bottom, kClick), 1u) << "the walk goes on below the removed control";
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(countOf(*static_cast<TestControl*>(removed[0].get()), kClick), 0u);

    // Now the top control removes itself, and the walk must not go on from an entry that is gone.
    // The bottom control stays at one click from the first round, and the hover, which was on the
    // removed control, is cleared.
    top->onEvent = &removeSelf;
    click(10, 10);
    EXPECT_EQ(countOf(*bottom, kClick), 1u) << "the walk ended with the control that went";
    EXPECT_EQ(form.getControls().size(), 1u);
    EXPECT_EQ(form.getHoverControl(), nullptr);
}

TEST_F(RoutingTest, offersKeysFromTheTopDownAndOtherEventsToEveryVisibleControl) {
    TestControl* lower = add(1, {0, 0, 10, 10}, 3);
    TestControl* upper = add(2, {50, 50, 60, 60}, 4);
    TestControl* hidden = add(3, {0, 0, 10, 10}, 5);
    hidden->setVisible(false);
    upper->handledEvent = Zh::Rwo::kKeyDownEvent;
    Zh::Rwo::KeyEvent key;
    // Keys are offered by layer until one control handles them, whether or not a pointer is over
    // it. Command events differ: a control that handles one does not stop the others from getting
    // it, and the form still answers true.
    EXPECT_TRUE(form.sendEvent(Zh::Rwo::kKeyDownEvent, &key)) << "keys need no point";
    EXPECT_EQ(countOf(*lower, Zh::Rwo::kKeyDownEvent), 0u) << "the upper one took it";
    upper->handledEvent = Zh::Rwo::kCommandEvent;
    lower->setEnabled(false);
    EXPECT_TRUE(form.sendEvent(Zh::Rwo::kCommandEvent, nullptr));
    EXPECT_EQ(countOf(*lower, Zh::Rwo::kCommandEvent), 1u)
        << "handled above, and still offered: enabled or not";
    EXPECT_EQ(countOf(*hidden, Zh::Rwo::kCommandEvent), 0u);
    EXPECT_FALSE(form.sendEvent(Zh::Rwo::kMouseEnterEvent, nullptr)) << "an enter arriving at the form";
}

TEST_F(RoutingTest, tellsTheHoverControlItLeftWhenTheFormIsHidden) {
    TestControl* control = add(1, {0, 0, 50, 50}, 3);
    Zh::Rwo::MouseMoveEvent move;
    move.x = 10;
    move.y = 10;
    form.sendEvent(Zh::Rwo::kMouseMoveEvent, &move);
    ASSERT_EQ(form.getHoverControl(), control);
    // No further mouse event would reach a hidden form, so the hover has to be ended here or the
    // control would go on believing the pointer is over it.
    form.setVisible(false);
    EXPECT_EQ(countOf(*control, Zh::Rwo::kMouseLeaveEvent), 1u);
    EXPECT_EQ(form.getHoverControl(), nullptr);
}

/** A control holding a container of its own, as a sub-form control does. */
struct InnerContainer : FormContainer {
    // Answers the same control for any point and reports binding 44, so a test can tell that the
    // result came from the inner container and not from the form's own search.
    Control* findControlAt(std::int32_t, std::int32_t, std::int32_t* bindingId) override {
        *bindingId = 44;
        return found;
    }
    Control* findControlByBinding(std::int32_t) override { return found; }
    Control* found = nullptr;
};

// Only points at its container and does not own it. The form sees the container through
// innerContainer and searches it when the control itself has no binding.
struct HoldingControl : TestControl {
    FormContainer* innerContainer() const override { return inner; }
    FormContainer* inner = nullptr;
};

TEST_F(RoutingTest, searchesTheContainerInsideAnUnboundControl) {
    Control target;
    InnerContainer inner;
    inner.found = &target;
    auto* holder = new HoldingControl;
    holder->setRect({0, 0, 50, 50});
    holder->inner = &inner;
    form.addControl(holder);
    std::int32_t binding = -1;
    EXPECT_EQ(form.findControlAt(10, 10, &binding), &target);
    EXPECT_EQ(binding, 44);
    // The inner container ignores the id it is asked for, so getting the target here shows that
    // the search by binding goes into it as well.
    EXPECT_EQ(form.findControlByBinding(3), &target);
    holder->setEnabled(false);
    EXPECT_EQ(form.findControlAt(10, 10, &binding), nullptr) << "disabled controls are passed";
}

TEST_F(RoutingTest, firesAControlTimerEveryIntervalPlusOneTicks) {
    TestControl* control = add(1, {0, 0, 10, 10}, 3);
    // An interval of 2 lets two ticks pass and fires on the third, so nine ticks fire at 3, 6 and
    // 9.
    control->startTimer(1, 2);
    std::vector<int> fired;
    Zh::Rwo::TimerEvent tick;
    for (int i = 1; i <= 9; ++i) {
        // A timer tick that does not fire leaves the control's log as it was, so a longer log
        // marks the ticks that did.
        const std::size_t before = control->events.size();
        EXPECT_TRUE(form.sendEvent(Zh::Rwo::kTimerEvent, &tick));
        if (control->events.size() > before) fired.push_back(i);
    }
    EXPECT_EQ(fired, (std::vector<int>{3, 6, 9}));
    control->stopTimer(1);
    // Three more ticks make a whole period, so a timer still running would have raised the count
    // to 4.
    form.sendEvent(Zh::Rwo::kTimerEvent, &tick);
    form.sendEvent(Zh::Rwo::kTimerEvent, &tick);
    form.sendEvent(Zh::Rwo::kTimerEvent, &tick);
    EXPECT_EQ(countOf(*control, Zh::Rwo::kTimerEvent), 3u);
}

TEST_F(RoutingTest, givesEveryMouseEventToTheCaptureControl) {
    TestControl* below = add(1, {0, 0, 50, 50}, 3);
    TestControl* capturing = add(2, {60, 60, 70, 70}, 3);
    // The capturing control lies far from (10, 10). It gets the click although the point is
    // outside it, and the control under the point gets nothing.
    capturing->captureMouse();
    EXPECT_TRUE(capturing->hasMouseCapture());
    click(10, 10);
    EXPECT_EQ(countOf(*below, kClick), 0u);
    EXPECT_EQ(countOf(*capturing, kClick), 1u);
    // The form passes the loss on to the capturing control before it forgets it, so the control
    // hears of it and can end what it began.
    form.sendEvent(kMouseCaptureLostEvent, nullptr);
    EXPECT_EQ(countOf(*capturing, kMouseCaptureLostEvent), 1u);
    EXPECT_FALSE(capturing->hasMouseCapture());
    capturing->captureMouse();
    capturing->setEnabled(false);
    EXPECT_EQ(form.getCaptureControl(), nullptr) << "disabling drops the capture";
}

TEST_F(RoutingTest, findsControlsByPointAndBinding) {
    TestControl* bound = add(1, {0, 0, 50, 50}, 3);
    bound->setBindingId(12);
    add(2, {0, 0, 50, 50}, 4);
    std::int32_t binding = -1;
    EXPECT_EQ(form.findControlAt(10, 10, &binding), bound) << "an unbound control above is passed";
    EXPECT_EQ(binding, 12);
    EXPECT_EQ(form.findControlAt(60, 60, &binding), nullptr);
    bound->setVisible(false);
    EXPECT_EQ(form.findControlByBinding(12), bound) << "visibility is not considered";
    // -1 stands for having no binding. It finds nothing, although control 2 is in the form without
    // a binding.
    EXPECT_EQ(form.findControlByBinding(-1), nullptr);
}

TEST_F(RoutingTest, drawsNothingThatAnOpaqueControlOfAHigherLayerCovers) {
    TestControl* covered = add(1, {10, 10, 30, 30}, 3, true);
    TestControl* cover = add(2, {0, 0, 40, 40}, 5, true);
    TestControl* topmost = add(3, {5, 5, 60, 60}, 7, true);
    // Lies inside the topmost control but outside the cover, so only a layer-7 occluder could keep
    // it from being drawn.
    TestControl* underTopmost = add(4, {50, 50, 55, 55}, 3, true);
    Picture picture;
    ASSERT_TRUE(picture.resize(100, 100, true));
    form.draw(picture, Region(Rect{0, 0, 100, 100}));
    EXPECT_EQ(covered->draws, 0);
    EXPECT_EQ(cover->draws, 1);
    EXPECT_EQ(underTopmost->draws, 1) << "a layer-7 control occludes nothing";
    ASSERT_EQ(topmost->drawnClips.size(), 1u);
    EXPECT_EQ(topmost->drawnClips[0], (Rect{5, 5, 60, 60})) << "with its full clip";
    ASSERT_EQ(cover->drawnClips.size(), 1u);

    cover->setTransparent(true);
    // What covers what was worked out for an opaque cover. Marking the layers has it worked out
    // again before the next draw, in which the covered control shows through for the first time.
    form.markLayersDirty();
    form.draw(picture, Region(Rect{0, 0, 100, 100}));
    EXPECT_EQ(covered->draws, 1) << "transparent controls never occlude";
}

TEST_F(RoutingTest, answersTheOpaqueRegionOfATransparentFormOnlyWithOcclusion) {
    form.setBackgroundType(DETAIL::PanelItem::kNone);
    ASSERT_TRUE(form.isTransparent());
    add(1, {10, 10, 30, 30}, 3, true);
    Region region;
    ASSERT_TRUE(form.getOpaqueRegion(region));
    // Without a background, only the opaque control vouches for its pixels, so the region is the
    // control's rectangle. Without occlusion the form has nothing to offer and answers false.
    EXPECT_EQ(region.getBounds(), (Rect{10, 10, 30, 30}));
    form.setLayerMode(Form::kNoOcclusion);
    EXPECT_FALSE(form.getOpaqueRegion(region));
    form.setBackgroundType(DETAIL::PanelItem::kColour);
    // A colour background fills the form by itself, so the answer is the whole 300 by 200 even in
    // the mode without occlusion.
    ASSERT_TRUE(form.getOpaqueRegion(region));
    EXPECT_EQ(region.getBounds(), (Rect{0, 0, 300, 200}));
}

TEST_F(RoutingTest, collectsTheInvalidAreasOfItsVisibleControls) {
    Region region;
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    EXPECT_EQ(region.getBounds(), (Rect{0, 0, 300, 200})) << "a new form is invalid all over";
    // The first collection uses up the mark that a new form carries, so asking again without a
    // change finds nothing.
    EXPECT_FALSE(form.collectInvalidRegion(region, 0));
    TestControl* control = add(1, {10, 10, 30, 30}, 3);
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    EXPECT_EQ(region.getBounds(), (Rect{10, 10, 30, 30}));
    form.clearInvalidRegion();
    // Moving right by 10 uncovers columns 10 to 19, which need the background drawn again. Both
    // places are therefore collected, and the bounds run from 10 to 40.
    control->setRect({20, 10, 40, 30});
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    EXPECT_EQ(region.getBounds(), (Rect{10, 10, 40, 30}))
        << "the old part that the new one leaves, and the new";
}

// One grid of changed controls and the number of pieces its region should have. A count of 1 means
// the plain bounding rectangle and is checked with isRect instead of the node count.
struct ManyChangesCase {
    std::int32_t count;
    std::int32_t side; // of each square control, 5 columns 55 apart, rows 45 apart
    std::int32_t rects;
    const char* catches;
};
// Twenty squares of 40 cover 20 * 1600 = 32000 of bounds 260 by 175, about 70 percent, and become
// a strip for each row. With side 5 they cover 500 of 31500, so joining them would redraw mostly
// unchanged ground. At side 50 the rows, 45 apart, overlap by 5. Ninety controls make 18 rows, too
// many for strips. Sixteen cover their bounds densely as well but are too few to be joined.
constexpr ManyChangesCase kManyChanges[] = {
    {20, 40, 4, "twenty changes covering most of their bounds are drawn as the strips of their four rows"},
    {20, 50, 1, "rows that overlap make one strip, the bounds"},
    {90, 40, 1, "more rows than a few strips are drawn as the bounds"},
    {16, 40, 16, "sixteen stay apart however close"},
    {20, 5, 20, "twenty small ones far apart stay apart"},
};

TEST_F(RoutingTest, collectsManyChangedControlsThatCoverMostOfTheirBoundsAsTheStripsOfTheirRows) {
    for (const ManyChangesCase& c : kManyChanges) {
        SCOPED_TRACE(c.catches);
        form.removeAllControls();
        // Taking the last case's controls out leaves their areas invalid. Clearing them makes the
        // next collection hold only the controls added below.
        form.clearInvalidRegion();
        Rect bounds;
        std::vector<Rect> changed;
        for (std::int32_t i = 0; i < c.count; ++i) {
            // Index 7 with side 40 is column 2 of row 1, so its square starts at (120, 55) and
            // ends at (160, 95).
            const Rect at{10 + 55 * (i % 5), 10 + 45 * (i / 5), 10 + 55 * (i % 5) + c.side,
                          10 + 45 * (i / 5) + c.side};
            add(i + 1, at, 3, true);
            bounds.unite(at);
            changed.push_back(at);
        }
        Region region;
        ASSERT_TRUE(form.collectInvalidRegion(region, 0));
        EXPECT_EQ(region.getBounds(), bounds);
        if (c.rects == 1)
            EXPECT_TRUE(region.isRect());
        else
            EXPECT_EQ(region.nodeCount(), c.rects);
        // Joining may add area but must not lose any, whichever shape was chosen for the region.
        for (const Rect& at : changed)
            EXPECT_EQ(region.classifyRect(at), Region::inside) << "every change is drawn";
    }
}

TEST_F(RoutingTest, drawsManyChangesAsTheStripsOfTheirRowsWithTheSamePixelsAsAFullDraw) {
    form.setBackgroundType(DETAIL::PanelItem::kColour);
    form.getBackground().setColour(0xFF203040);
    std::vector<TestControl*> controls;
    for (std::int32_t i = 0; i < 20; ++i)
        controls.push_back(add(i + 1,
                               {10 + 55 * (i % 5), 10 + 45 * (i / 5), 50 + 55 * (i % 5), 50 + 45 * (i / 5)},
                               3, true, 0xFF000000u | static_cast<std::uint32_t>(0x101010 * (i % 12))));
    Picture changed;
    ASSERT_TRUE(changed.resize(300, 200, true));
    Region region;
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    form.draw(changed, region);
    // Ends the first full draw, so the next collection contains nothing but the recoloured
    // controls.
    form.clearInvalidRegion();
    for (TestControl* control : controls) {
        // Flipping all bits of green changes each control's colour whatever it was, so a control
        // missed by the partial draw would show up in the comparison.
        control->colour ^= 0x00FF00;
        control->invalidate(0);
    }
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    // The grid is that of twenty squares of side 40, which gives one strip for each of the four
    // rows. The strips also cover the gaps between the controls, so background is redrawn there
    // too.
    ASSERT_EQ(region.nodeCount(), 4) << "a strip a row";
    form.draw(changed, region);
    form.clearInvalidRegion();
    Picture whole;
    ASSERT_TRUE(whole.resize(300, 200, true));
    // Makes the whole form invalid, so the second picture is drawn in one piece and serves as the
    // reference for the one drawn in strips.
    form.invalidateAll();
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    form.draw(whole, region);
    EXPECT_EQ(std::memcmp(changed.getPixels(), whole.getPixels(), 300 * 200 * 4), 0)
        << "the background between the changed controls is drawn again as it was";
}

// ---- The golden picture ----

void decode(const std::string& path, Picture& picture) {
    // Reports failure through the picture's size and not through a result: a file that can't be
    // opened leaves the picture as it came, and one that can't be read to the end makes it 0 by 0.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return;
    // Bytes in the order blue, green, red, alpha read as 0xAARRGGBB on a little-endian machine,
    // the same layout as the colours in these tests.
    image.format = PNG_FORMAT_BGRA;
    if (!picture.resize(static_cast<std::int32_t>(image.width), static_cast<std::int32_t>(image.height),
                        true) ||
        png_image_finish_read(&image, nullptr, picture.getPixels(), 0, nullptr) == 0)
        picture.resize(0, 0, true);
}

bool savePng(const std::string& path, const Picture& picture, bool opaque) {
    // Works on a copy, so forcing the pixels opaque for viewing doesn't touch the picture that is
    // compared later.
    std::vector<std::uint32_t> pixels(picture.getPixels(),
                                      picture.getPixels() + picture.getWidth() * picture.getHeight());
    if (opaque)
        for (std::uint32_t& p : pixels)
            p |= 0xFF000000u;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.getWidth());
    image.height = static_cast<png_uint_32>(picture.getHeight());
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

/** Empty when the picture equals the golden PNG; else what differs, with the picture and a difference image
    written beside the test's temporary files. KV70_UPDATE_GOLDEN=1 writes the golden file instead. */
std::string againstGolden(const Picture& picture, const std::string& name) {
    const std::string golden = std::string(KV70_TOOLKIT_TEST_GOLDEN_DIR) + "/" + name + ".png";
    const std::string base = ::testing::TempDir() + "kv70-golden-" + name;
    // The view file is written on each call, match or not, so the drawn result can be looked at
    // even when the test passes.
    savePng(base + "-view.png", picture, true);
    const char* update = std::getenv("KV70_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        savePng(golden, picture, false);
        // In update mode the picture counts as equal, because the stored file has just been made
        // from it.
        return {};
    }
    Picture expected;
    decode(golden, expected);
    // A missing or unreadable file leaves the expected picture empty, so it ends up here as a size
    // mismatch.
    if (expected.getWidth() != picture.getWidth() || expected.getHeight() != picture.getHeight())
        return "no golden picture of that size at " + golden;
    Picture diff;
    diff.resize(picture.getWidth(), picture.getHeight(), true);
    diff.clear(0xFFFFFFFF);
    int differing = 0;
    for (std::int32_t y = 0; y < picture.getHeight(); ++y)
        for (std::int32_t x = 0; x < picture.getWidth(); ++x)
            if (picture.pixelAt(x, y) != expected.pixelAt(x, y)) {
                ++differing;
                // The difference picture starts white, and each pixel that differs is marked red.
                diff.getPixels()[y * picture.getWidth() + x] = 0xFFFF0000;
            }
    // The actual and difference files are written only past this point, so a matching picture
    // leaves neither.
    if (differing == 0) return {};
    savePng(base + "-actual.png", picture, false);
    savePng(base + "-diff.png", diff, false);
    return std::to_string(differing) + " pixels differ; see " + base + "-actual.png and " + base +
           "-diff.png";
}

/** Overlapping opaque and transparent controls on layers 1 to 7 over a colour background. */
struct GoldenForm : RoutingTest {
    void SetUp() override {
        RoutingTest::SetUp();
        form.getBackground().setColour(0xFF30343A);
        form.setSize({160, 100});
        add(1, {8, 8, 120, 70}, 1, true, 0xFF2050A0);              // a wide blue panel
        add(2, {20, 20, 60, 90}, 3, false, 0x80FF4020);            // translucent orange over it
        // Kept in a member because the test recolours it later. At layer 5 it hides parts of the
        // blue, orange and grey controls, and the yellow band on rows 75 to 84 does not touch it.
        changing = add(3, {50, 30, 100, 60}, 5, true, 0xFF20A040); // opaque green, covering both in part
        add(4, {90, 10, 150, 40}, 3, true, 0xFFE0E0E0);            // light grey, partly under the green
        add(5, {0, 75, 160, 85}, 7, false, 0x60FFFF00);            // a yellow band on top of everything
    }
    TestControl* changing = nullptr;
};

TEST_F(GoldenForm, drawsLayersWithOcclusionAsTheGoldenPictureWholeAndAfterAChange) {
    Picture picture;
    ASSERT_TRUE(picture.resize(160, 100, true));
    // Gives a known start value, so a pixel the form fails to draw differs from the golden picture
    // in the same way on each run.
    picture.clear(0);
    Region region;
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    form.draw(picture, region);
    form.clearInvalidRegion();
    EXPECT_EQ(againstGolden(picture, "form_layers"), "");

    changing->colour = 0xFFA02080;
    changing->invalidate(0);
    ASSERT_TRUE(form.collectInvalidRegion(region, 0));
    // The colour change must not spread: the region is the control's own rectangle, 50 by 30
    // pixels, and the rest of the picture is kept from the first draw.
    EXPECT_EQ(region.getBounds(), changing->getRect());
    form.draw(picture, region);
    form.clearInvalidRegion();
    EXPECT_EQ(againstGolden(picture, "form_layers_changed"), "");

    Picture whole;
    ASSERT_TRUE(whole.resize(160, 100, true));
    whole.clear(0);
    // Draws the changed form from nothing and compares it with the picture that was drawn in two
    // steps. This check doesn't depend on the golden files, so it also holds while they are being
    // rewritten.
    form.draw(whole, Region(Rect{0, 0, 160, 100}));
    for (std::int32_t i = 0; i < 160 * 100; ++i)
        ASSERT_EQ(whole.getPixels()[i], picture.getPixels()[i])
            << "a redraw of the change is a whole draw, at " << i;
}

} // namespace
