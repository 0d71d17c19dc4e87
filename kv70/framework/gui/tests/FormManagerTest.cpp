// The editor's form manager without a window: the main form, and the hint shown for a hint owner.
#include "kv70/framework/gui/FormManager.h"

#include <gtest/gtest.h>

#include "kv70/framework/gui/tests/FakeFrame.h"

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/framework/gui/HintOwner.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Frame.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Module.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {
namespace {

using Zh::Zbl::Point;
using Zh::Zbl::Rect;

constexpr Point kFormSize{400, 300};

using testing::FakeFrame;

// A hint owner whose answers a test can change while its hint is open: the fields are public, and
// each call reads them afresh.
class TestOwner : public HintOwner {
public:
    bool isActive() override { return active; }
    // Empty text is reported as no hint by returning false, but out is overwritten either way.
    bool getHintText(Zh::Zbl::String& out) override {
        out = text;
        return text.size() > 0;
    }
    Vesk::Control* control() override { return hinted; }
    bool hintEnabled() override { return true; }
    bool handlesEvents() override { return true; }
    Vesk::Control* hinted = nullptr;
    Zh::Zbl::String text = u"Gain";
    bool active = true;
};

// Builds a form with one control at (100,100)-(160,120), gives the manager the resources it opens,
// and drives it by events alone. Tests move the mouse first and set the owner afterwards, because
// the hint opens at the last mouse position.
class EditorFormManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The first module made in the program is the window layer's instance, whichever test made it: the
        // resources are registered under its handle, bound to the test program when it has none.
        Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance();
        if (module == nullptr)
            module = &toolkit_test::testModule();
        if (module->getHandle() == 0)
            module->setInstanceHandle(toolkit_test::testHandle());
        // The resources below must be found under this handle. A fatal failure in SetUp also skips
        // the test body, so no test runs against another module's handle.
        ASSERT_EQ(module->getHandle(), toolkit_test::testHandle());
        toolkit_test::unregisterAll();
        toolkit_test::Bytes emptyPictureMap;
        toolkit_test::put32(emptyPictureMap, 2);
        toolkit_test::addResource("PM", FormManager::kPictureMap, emptyPictureMap);
        // The font map is written by a real FontManager that has acquired the hint font, so its
        // bytes have the layout that the manager's own loading reads.
        Vesk::FontManager fonts(nullptr);
        fonts.load(0);
        fonts.acquire(HintDisplay::kFont, 0);
        Zh::Zbl::MemoryStream map;
        map.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
        fonts.writeMap(map);
        // The length is the write position after writeMap, not the size of the storage, which may
        // have grown beyond the bytes written.
        const auto* bytes = map.storage().data();
        toolkit_test::addResource("FM", FormManager::kFontMap,
                                  {bytes, bytes + static_cast<std::size_t>(map.storage().tell64())});
        toolkit_test::addResource("FNT", HintDisplay::kFont,
                                  toolkit_test::fontRecord({.kind = 2, .faceId = 1, .pixelSize = 13}));
        // The font record above names face 1, and this resource carries the same id. The file
        // comes from the system's font folder, so the machine running the tests needs it there.
        toolkit_test::addResource("TTFD", 1,
                                  toolkit_test::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));

        // The form gets its size and control before it is installed, since the manager's maximum
        // form size is expected to equal the size the form has at setMainForm.
        form.setSize(kFormSize);
        hinted = new toolkit_test::TestControl;
        hinted->setRect({100, 100, 160, 120});
        form.addControl(hinted);
        owner.hinted = hinted;
        manager.setMainForm(&form);
    }
    void TearDown() override { toolkit_test::unregisterAll(); }

    // Goes through handleEvent as a real window's message would, so the manager both remembers the
    // position and decides whether an open hint stays.
    void move(std::int32_t x, std::int32_t y) {
        Zh::Rwo::MouseMoveEvent event{x, y, 0};
        manager.handleEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    // Stands for the passing of time: on a timer event the manager asks the owner for its text
    // again.
    void tick() {
        Zh::Rwo::TimerEvent event;
        manager.handleEvent(Zh::Rwo::kTimerEvent, &event);
    }
    // Measures with the very display that shows the hints, so font and line settings agree, then
    // puts the old text back. The result leaves out kRightPadding, which callers add when they
    // compare it with a rectangle's width.
    Point preferred(const char16_t* text) {
        HintDisplay& display = manager.getOwnHintDisplay();
        const Zh::Zbl::String kept = display.getText();
        display.setText(text);
        const Point size = display.preferredSize(FormManager::kSmallestHint, FormManager::kSmallestHint,
                                                 FormManager::kLargestHint, FormManager::kLargestHint);
        display.setText(kept);
        return size;
    }
    bool isHintShown() {
        return manager.getDisplayInUse() != nullptr && manager.getOwnHintDisplay().isVisible();
    }

    Vesk::Form form; // outlives the manager that holds it
    FormManager manager;
    // Declared after the manager because it takes its address; members are destroyed in reverse
    // order, so the frame goes first.
    FakeFrame frame{&manager};
    toolkit_test::TestControl* hinted = nullptr;
    TestOwner owner;
};

TEST_F(EditorFormManager, installsTheMainFormWithItsOwnResourceManagerAndTheWindowAtItsSize) {
    EXPECT_EQ(manager.getMainForm(), &form);
    ASSERT_NE(form.getResourceManager(), nullptr);
    EXPECT_TRUE(form.getResourceManager()->isOpen()) << "opened with picture map 1 and font map 1";
    EXPECT_EQ(manager.getMaxFormSize(), kFormSize);
    manager.setMainForm(nullptr);
    EXPECT_EQ(manager.getMainForm(), &form) << "no form is no change";
}

// With the mouse at (110,105) the hint's corner is expected at (110,125). The width must have
// shrunk from the first rectangle to the measured text plus the padding.
TEST_F(EditorFormManager, theFirstHintOpensBelowTheMouseAndTakesTheSizeOfItsText) {
    move(110, 105);
    manager.setHintOwner(&owner, true);
    ASSERT_TRUE(isHintShown());
    const Rect rect = manager.getOwnHintDisplay().getRect();
    const Point size = preferred(u"Gain");
    EXPECT_EQ(rect.left, 110);
    EXPECT_EQ(rect.top, 125) << "20 below the mouse";
    EXPECT_LT(size.x, FormManager::kFirstHintWidth) << "the text is narrower than the first rectangle";
    EXPECT_EQ(rect.width(), size.x + FormManager::kRightPadding);
    EXPECT_EQ(rect.height(), size.y);
    EXPECT_GE(size.y, FormManager::kSmallestHint);
    EXPECT_EQ(manager.getOwnHintDisplay().getText(), Zh::Zbl::String(u"Gain"));
    EXPECT_EQ(manager.getOwnHintDisplay().getForm(), &manager.getOverlay());
}

TEST_F(EditorFormManager, aHintOfTwoLinesKeepsItsLinesFourPixelsApart) {
    move(110, 105);
    manager.setHintOwner(&owner, true);
    ASSERT_TRUE(isHintShown());
    const HintDisplay& display = manager.getOwnHintDisplay();
    ASSERT_TRUE(display.isMultiLine());
    // The second line adds one line height plus the gap of 4, whatever the font's height is.
    EXPECT_EQ(preferred(u"Gain\nTrim").y, preferred(u"Gain").y + display.lineHeight() + 4);
}

TEST_F(EditorFormManager, aHintOutsideTheControlWaitsAndAnInactiveOwnerIsIgnored) {
    move(10, 10);
    manager.setHintOwner(&owner, true);
    EXPECT_FALSE(isHintShown()) << "the mouse is not over the owner's control";
    TestOwner inactive;
    inactive.active = false;
    inactive.hinted = hinted;
    manager.setHintOwner(&inactive, true);
    EXPECT_EQ(manager.getHintOwner(), &owner) << "an inactive owner replaces nobody";
    // The owner set earlier is still waiting, so moving over its control and calling updateHint()
    // opens the hint without setting the owner again.
    move(120, 110);
    manager.updateHint();
    EXPECT_TRUE(isHintShown());
    TestOwner other;
    other.hinted = hinted;
    manager.clearHintOwner(&other);
    EXPECT_TRUE(isHintShown()) << "only the current owner clears";
    // With false the new owner is recorded but its hint is not opened, although the mouse is over
    // its control; the clear below succeeds only because it is the current owner.
    manager.setHintOwner(&other, false);
    EXPECT_FALSE(isHintShown()) << "a new owner hides the previous hint";
    manager.clearHintOwner(&other);
    EXPECT_EQ(manager.getHintOwner(), nullptr);
}

struct EdgeCase {
    Point mouse;
    const char* catches;
};
constexpr EdgeCase kEdges[] = {
    {{60, 60}, "inside: where the mouse put it"},
    {{380, 60}, "at the right edge: moved left by the excess"},
    {{60, 290}, "at the bottom edge: moved up by the excess"},
    {{390, 295}, "in the corner: moved both ways"},
};

TEST_F(EditorFormManager, aHintNearTheRightOrBottomEdgeIsMovedInsideTheManager) {
    // The control covers the whole form, so each mouse position in the table lies over it and the
    // edge alone decides where the hint goes.
    hinted->setRect({0, 0, kFormSize.x, kFormSize.y});
    owner.text = u"A hint of some width";
    for (const EdgeCase& c : kEdges) {
        SCOPED_TRACE(c.catches);
        manager.clearHintOwner(&owner);
        move(c.mouse.x, c.mouse.y);
        manager.setHintOwner(&owner, true);
        ASSERT_TRUE(isHintShown());
        const Point size = preferred(u"A hint of some width");
        const Rect rect = manager.getOwnHintDisplay().getRect();
        // The limit counts the text width without kRightPadding, which is added only to the
        // rectangle's right side below.
        const std::int32_t left = std::min(c.mouse.x, kFormSize.x - size.x);
        // A mouse at y 290 would put the top at 310, past the form's 300, so the top becomes 300
        // minus the hint's height. At y 60 it stays at 80.
        const std::int32_t top = std::min(c.mouse.y + FormManager::kHintDrop, kFormSize.y - size.y);
        EXPECT_EQ(rect, (Rect{left, top, left + size.x + FormManager::kRightPadding, top + size.y}));
    }
}

struct TextChange {
    const char16_t* first;
    const char16_t* second;
    const char* catches;
};
constexpr TextChange kTextChanges[] = {
    {u"Gain 10.0 dB", u"Gain 10.0 dB", "the same text: nothing"},
    {u"Gain 10.0 dB", u"Gain 11.0 dB", "the same width: kept"},
    {u"Gain r", u"Gain i", "a few pixels narrower: kept"},
    {u"Gain 10.0 dB", u"Gain 1.0 dB", "more than 10 pixels narrower: resized"},
    {u"Gain", u"Gain 10.0 dB", "wider: resized"},
};

// Whether a row is kept or resized is worked out from measured widths, not written in the table,
// so the test does not depend on exact glyph widths. The two flags then prove that both outcomes
// occurred.
TEST_F(EditorFormManager, aTextThatNarrowsTheHintByTenPixelsOrLessKeepsItsRectangle) {
    bool sawKept = false;
    bool sawResized = false;
    for (const TextChange& c : kTextChanges) {
        SCOPED_TRACE(c.catches);
        manager.clearHintOwner(&owner);
        owner.text = c.first;
        move(110, 105);
        manager.setHintOwner(&owner, true);
        ASSERT_TRUE(isHintShown());
        const Rect before = manager.getOwnHintDisplay().getRect();
        owner.text = c.second;
        // The mouse stays still, so the timer alone must bring in the new text.
        tick();
        EXPECT_EQ(manager.getOwnHintDisplay().getText(), Zh::Zbl::String(c.second)) << "the text always follows";
        // The old width includes the padding and the new one does not. Unchanged text therefore
        // gives a narrowing equal to the padding, and text that grows by no more than the padding
        // still counts as kept.
        const std::int32_t narrowing = before.width() - preferred(c.second).x;
        const bool kept = narrowing >= 0 && narrowing <= FormManager::kKeptNarrowing;
        (kept ? sawKept : sawResized) = true;
        const Rect after = manager.getOwnHintDisplay().getRect();
        if (kept)
            EXPECT_EQ(after, before);
        else
            EXPECT_EQ(after.width(), preferred(c.second).x + FormManager::kRightPadding);
    }
    EXPECT_TRUE(sawKept && sawResized) << "the table covers both sides of the rule";
}

struct LeaveCase {
    bool capturing;
    Point to;
    bool staysShown;
    const char* catches;
};
// The control spans x 100 to 160 and y 100 to 120, so (150,115) is inside and (300,250) is
// outside. The last two rows differ only in the capture.
constexpr LeaveCase kLeaves[] = {
    {false, {150, 115}, true, "a move within the control keeps the hint"},
    {false, {300, 250}, false, "leaving the control hides it"},
    {true, {300, 250}, true, "a control holding the capture keeps its hint outside"},
};

TEST_F(EditorFormManager, movingTheMouseOutOfTheHintedControlHidesItsHintUnlessItHoldsTheCapture) {
    for (const LeaveCase& c : kLeaves) {
        SCOPED_TRACE(c.catches);
        manager.clearHintOwner(&owner);
        move(110, 105);
        manager.setHintOwner(&owner, true);
        ASSERT_TRUE(isHintShown());
        // The capture is taken once the hint is open and before the move, so that it is already
        // held when the manager sees the mouse outside.
        if (c.capturing)
            hinted->captureMouse();
        move(c.to.x, c.to.y);
        EXPECT_EQ(isHintShown(), c.staysShown);
        // Without the release the capture would carry over into any row added after this one.
        if (c.capturing)
            form.releaseMouse();
    }
}

} // namespace
} // namespace Qaln::GUI
