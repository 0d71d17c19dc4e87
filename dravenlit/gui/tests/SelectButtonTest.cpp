/*
 * Tests two buttons that map an integer value to an entry: one shows text and opens a popup menu,
 * the other shows frames of an image strip and opens a grid of them. Entry or frame index plus
 * minimum gives the value in both. Each has a fixture with a fake interface, a root control and a
 * log of the gestures reported to the host, written as begin, change and end. Menu changes refresh
 * the text label later, through the frame queue, so tests run that queue before reading the label.
 * Image draws are captured by a recorder and compared with expected rectangles and opacities.
 */
#include "dravenlit/gui/SelectButton.h"
#include "dravenlit/gui/ImageSelectButton.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/tests/BitmapDrawRecorder.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/HostGestureLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gui {
namespace {

using SelectEntries = std::vector<std::string>;

/** Counts what a menu item's selected event fires. */
struct SelectedCounter {
    void onSelected() { ++count; }
    int count = 0;
};

/** A select button that counts its label refreshes. */
class CountingSelectButton : public SelectButton {
public:
    using SelectButton::SelectButton;
    void handleDeferredCall(int code, int argument) override {
        // Code 0 is the label refresh. It is counted and then passed on, so the base class still
        // does the work.
        if (code == 0) ++refreshes;
        SelectButton::handleDeferredCall(code, argument);
    }
    int refreshes = 0;
};

class SelectButtonFixture : public ::testing::Test {
protected:
    SelectButtonFixture() : root(new RootControl(ui)) { root->setFrame(0, 0, 300, 300); }

    /** A select button at 20, 20 (80 x 20 points) with one entry per text, for the values minimum and up. */
    template <class B = SelectButton>
    B& makeSelect(const std::vector<std::string>& texts, int lowest, int highest) {
        // The button belongs to the control tree, not to the fixture. Tests that build one per
        // case delete it at the end of the case, since the next one takes the same place in the
        // root.
        auto* button = new B(ui, nullptr);
        button->setFrame(20, 20, 80, 20);
        button->parent.set(root);
        button->minimum.set(lowest);
        button->maximum.set(highest);
        for (const std::string& text : texts)
            button->addItem(text);
        // The log is attached after the range and the entries are set, so that this setup leaves
        // no entries in it. Tests that change the value afterwards clear the log themselves.
        host.watch(*button, "s");
        return *button;
    }
    static testing::FakePopupMenu& popup(SelectButton& button) {
        // The cast is unchecked and relies on the menu having been created by the fake interface.
        return static_cast<testing::FakePopupMenu&>(button.menu());
    }
    void click(BasicPoint<float> at) {
        root->handleButtonDown(kLeftButton, at, kMouseLeftButton);
        root->handleButtonUp(kLeftButton, at, 0);
    }
    /** One wheel notch as the root delivers it: down moves the speed and the distance below 0. */
    static bool notch(SelectButton& button, bool down) {
        // A whole gesture is sent, because the begin and end phases are what the host log shows as
        // its first and last entry. The returned result is that of the step alone.
        const float sign = down ? -1.0f : 1.0f;
        button.scrolled(ScrollPhase::begin, {10, 10}, 0, {}, {});
        const bool handled =
            button.scrolled(ScrollPhase::step, {10, 10}, 0, {0, sign * 0.01f}, {0, sign * 25.0f});
        button.scrolled(ScrollPhase::end, {10, 10}, 0, {}, {});
        return handled;
    }

    // Declared first because the root is constructed from it, and so destroyed last of the
    // members.
    testing::FakeInterface ui;
    RootControl* root;
    test::HostGestureLog host;
};

// The value counts entries, not menu positions. With a separator at position 0, value 11 is still
// the second entry, Mid, which now stands at position 2. A hidden entry is replaced by the next
// visible one, then by the last visible one before it; the search passes over separators.
TEST_F(SelectButtonFixture, showsTheEntryOfTheValueAfterThePrefixAndTicksOnlyIt) {
    struct Case {
        const char* catches;
        int offset; // value - minimum
        bool isMixed;
        std::vector<int> hidden;
        const char* label;
        int ticked;           // menu position, -1: none
        int separatorAt = -1; // menu position of a separator inserted before the entry there
    };
    const Case cases[] = {
        {"minimum + 1 shows the second entry", 1, false, {}, "Mode: Mid", 1},
        {"minimum shows the first", 0, false, {}, "Mode: Low", 0},
        {"mixed shows mixedText and ticks nothing", 1, true, {}, "Mode: (Multiple)", -1},
        {"a value past the entries shows the prefix alone", 3, false, {}, "Mode: ", -1},
        {"a hidden entry gives way to the next visible one", 1, false, {1}, "Mode: High", 2},
        {"with none visible after it, to the last visible one before", 1, false, {1, 2}, "Mode: Low", 0},
        {"every entry hidden: the prefix alone", 1, false, {0, 1, 2}, "Mode: ", -1},
        {"an entry moved down by a separator keeps its own text", 1, false, {}, "Mode: Mid", 2, 0},
        {"a separator is never shown for a hidden entry", 0, false, {0}, "Mode: Mid", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The range goes to 13 although three entries reach just 12, so that offset 3 is a valid
        // value without an entry.
        SelectButton& button = makeSelect({"Low", "Mid", "High"}, 10, 13);
        button.prefix.set("Mode: ");
        // The separator goes in first, so the positions to hide are those of the finished menu.
        if (c.separatorAt >= 0) button.menu().insertSeparator(c.separatorAt);
        for (const int i : c.hidden)
            button.menu().item(i)->visible.set(false);
        button.mixed.set(c.isMixed);
        button.value.set(10 + c.offset);
        // Label and ticks are brought up to date in a deferred call after menu changes; before it
        // runs they may still show the earlier state.
        ui.processQueue(UserInterface::QueueKind::frame);
        EXPECT_EQ(button.label(0).text.get(), c.label);
        // A ticked position of -1 equals no index, so those cases demand that no item is ticked.
        for (int i = 0; i < button.menu().count(); ++i)
            EXPECT_EQ(button.menu().item(i)->ticked.get(), i == c.ticked) << "item " << i;
        delete &button;
    }
}

TEST_F(SelectButtonFixture, offersTheLabelTextInTheMenuAndShowsTheValueTextOnTheButton) {
    SelectButton& button = makeSelect({}, 0, 1);
    // The first text is what the button shows for the value, the second what the menu offers. With
    // a single text both use the same one.
    button.addItem("-6 dB", "Minus six decibels");
    button.addItem("0 dB");
    button.value.set(0);
    ui.processQueue(UserInterface::QueueKind::frame);
    EXPECT_EQ(button.menu().item(0)->text.get(), "Minus six decibels");
    EXPECT_EQ(button.menu().item(1)->text.get(), "0 dB") << "without a label text the value text is offered";
    EXPECT_EQ(button.label(0).text.get(), "-6 dB");
}

// A pick of item 2 sets 10 + 2 = 12. Picking the entry of the current value is normally no change,
// but while mixed the shown state does not stand for one value, so 11 set over 11 must still be
// reported. The gesture has to be closed on every path, a dismissed menu included.
TEST_F(SelectButtonFixture, aPickIsOneGestureThatSetsMinimumPlusTheItemsIndex) {
    struct Case {
        const char* catches;
        bool isMixed;
        int startOffset;
        std::vector<int> pick; // empty: the menu is dismissed
        SelectEntries entries;
        int offset;
    };
    const Case cases[] = {
        {"another entry: begin, the absolute change, end", false, 0, {2}, {"s:b", "s:c0", "s:e"}, 2},
        {"the current entry changes nothing", false, 1, {1}, {"s:b", "s:e"}, 1},
        {"while mixed, even the current entry reports its change", true, 1, {1}, {"s:b", "s:c0", "s:e"}, 1},
        {"a dismissed menu closes the gesture without a change", false, 1, {}, {"s:b", "s:e"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        SelectButton& button = makeSelect({"Low", "Mid", "High"}, 10, 12);
        button.value.set(10 + c.startOffset);
        button.mixed.set(c.isMixed);
        SelectedCounter selected;
        for (int i = 0; i < button.menu().count(); ++i)
            button.menu().item(i)->selected.add(NotifyEvent::bind(selected, &SelectedCounter::onSelected));
        // The fake menu is told beforehand what the user will pick, so the click below runs
        // through opening, choosing and closing in one go.
        popup(button).pick = c.pick;
        // Setting the start value and the mixed state may already have been logged; the comparison
        // is meant for the click alone.
        host.entries.clear();
        click(button.localToWindow({40, 10}));
        EXPECT_EQ(host.entries, c.entries);
        EXPECT_EQ(button.value.get(), 10 + c.offset);
        EXPECT_EQ(selected.count, 0) << "a pick sets the value instead of firing the item's event";
        EXPECT_EQ(popup(button).shownBelow.size(), 1u);
        delete &button;
    }
}

// Wheel down raises the value by one visible entry and wheel up lowers it: from 3 with entries 1
// and 2 hidden, up leads to 0. Where no visible entry is left in that direction the value stays
// but the step still counts as handled. With four entries and a range up to 10, the limit is entry
// 3.
TEST_F(SelectButtonFixture, theWheelStepsThroughTheVisibleEntries) {
    struct Case {
        const char* catches;
        int itemCount;
        const char* prefix;
        int highest;
        int start;
        std::vector<int> hidden;
        bool down;
        bool handled;
        int value;
    };
    const Case cases[] = {
        {"wheel down moves to the next entry", 4, "", 3, 0, {}, true, true, 1},
        {"wheel up moves to the previous one", 4, "", 3, 2, {}, false, true, 1},
        {"a hidden entry is skipped", 4, "", 3, 0, {1}, true, true, 2},
        {"hidden entries are skipped upwards as well", 4, "", 3, 3, {1, 2}, false, true, 0},
        {"the last entry stops the wheel", 4, "", 3, 3, {}, true, true, 3},
        {"a hidden last entry stops it one earlier", 4, "", 3, 2, {3}, true, true, 2},
        {"the entries limit a larger range", 4, "", 10, 3, {}, true, true, 3},
        {"the first entry stops it upwards", 4, "", 3, 0, {}, false, true, 0},
        {"without entries the wheel moves within the range", 0, "Gain", 5, 0, {}, true, true, 1},
        {"without a label text the wheel is left to others", 0, "", 5, 0, {}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::vector<std::string> texts;
        for (int i = 0; i < c.itemCount; ++i)
            texts.push_back("Entry " + std::to_string(i));
        SelectButton& button = makeSelect(texts, 0, c.highest);
        button.prefix.set(c.prefix);
        for (const int i : c.hidden)
            button.menu().item(i)->visible.set(false);
        button.value.set(c.start);
        // Whether the wheel is accepted without entries depends on the label text, so the label
        // has to be current before the notch is sent.
        ui.processQueue(UserInterface::QueueKind::frame);
        host.entries.clear();
        EXPECT_EQ(notch(button, c.down), c.handled);
        EXPECT_EQ(button.value.get(), c.value);
        if (c.handled) {
            // Just the first and last entries are compared, because a notch that is stopped at an
            // end need not report a change in between.
            ASSERT_FALSE(host.entries.empty());
            EXPECT_EQ(host.entries.front(), "s:b");
            EXPECT_EQ(host.entries.back(), "s:e") << "every wheel gesture is closed";
        }
        delete &button;
    }
}

TEST_F(SelectButtonFixture, manyMenuChangesInARowRefreshTheLabelOnceLater) {
    auto& button = makeSelect<CountingSelectButton>({}, 0, 9);
    button.value.set(9);
    // Running the queue now clears the refreshes asked for by the setup, so that the counts below
    // belong to the ten additions.
    ui.processQueue(UserInterface::QueueKind::frame);
    button.refreshes = 0;
    // The number is taken relative to what is already waiting, so the test does not depend on the
    // queue being empty.
    const std::size_t before = ui.pendingCalls(UserInterface::QueueKind::frame);
    for (int i = 0; i < 10; ++i)
        button.addItem("Entry " + std::to_string(i));
    EXPECT_EQ(ui.pendingCalls(UserInterface::QueueKind::frame), before + 1)
        << "one deferred call for ten changes";
    EXPECT_EQ(button.label(0).text.get(), "") << "the refresh waits for the deferred call";
    ui.processQueue(UserInterface::QueueKind::frame);
    // The refresh ticks the matching item, which is itself a change to the menu. If that asked for
    // another refresh, the count would grow beyond 1 or calls would keep following each other.
    EXPECT_EQ(button.refreshes, 1) << "its own ticks ask for no second refresh";
    EXPECT_EQ(button.label(0).text.get(), "Entry 9");
    EXPECT_TRUE(button.menu().item(9)->ticked.get());
}

TEST_F(SelectButtonFixture, aButtonDeletedWithARefreshPendingIsNotCalledLater) {
    SelectButton& button = makeSelect({"Low"}, 0, 1);
    button.addItem("High");
    // Without a waiting call the rest of the test would pass without checking anything, so this is
    // asserted first.
    ASSERT_GT(ui.pendingCalls(UserInterface::QueueKind::frame), 0u);
    delete &button;
    // The destructor must withdraw the button's own call. Left in the queue, it would reach a
    // deleted object when the queue is run below.
    EXPECT_EQ(ui.pendingCalls(UserInterface::QueueKind::frame), 0u);
    ui.processQueue(UserInterface::QueueKind::frame);
}

// No queue is run here: setting the value or the target has to update the label at once, unlike a
// change to the menu.
TEST_F(SelectButtonFixture, aLabelTargetShowsTheLabelUntilItDies) {
    SelectButton& button = makeSelect({"Low", "Mid", "High"}, 0, 2);
    button.value.set(1);
    auto* target = new Button(ui, nullptr);
    target->parent.set(root);
    button.labelTarget.set(target);
    EXPECT_EQ(target->label(0).text.get(), "Mid");
    EXPECT_EQ(button.label(0).text.get(), "") << "the button's own label is cleared";
    button.value.set(2);
    EXPECT_EQ(target->label(0).text.get(), "High");
    // After this the button holds no target and must show its text itself again, with the value 2
    // that was set while the target had the label.
    delete target;
    EXPECT_EQ(button.labelTarget.get(), nullptr) << "a dying target is dropped";
    EXPECT_EQ(button.label(0).text.get(), "High");
    button.value.set(0);
    EXPECT_EQ(button.label(0).text.get(), "Low");
    // A button with a target clears its own label. Accepting itself as the target would therefore
    // mix up the cleared label and the shown one, so the assignment falls back to null.
    button.labelTarget.set(&button);
    EXPECT_EQ(button.labelTarget.get(), nullptr) << "the button is not its own target";
}

// Image select buttons.

using FrameRecorder = testing::BitmapDrawRecorder;

/** Which image a draw comes from: the strip, its highlight, the mixed image and its highlight. */
enum class Source { strip, highlight, mixed, mixedHighlight };

// The destination is in the coordinates of the control being drawn, and the origin is the top-left
// corner of the frame within its bitmap. An alpha of 255 is opaque; a draw with alpha 0 is
// invisible but still recorded, so it has to be listed.
struct ExpectedDraw {
    Source source;
    BasicRect<float> to;
    BasicPoint<float> from;
    int alpha;
};

// The bitmaps stay with the fixture: buttons get plain pointers and the helper leaves their
// ownership flag alone. The mixed images are 30 x 20, the same as one frame of the usual 120 x 20
// strip, so both are centred alike.
class ImageSelectButtonFixture : public ::testing::Test {
protected:
    ImageSelectButtonFixture()
        : root(new RootControl(ui)), strip(ui.createBitmap()), highlight(ui.createBitmap()),
          mixedFace(ui.createBitmap()), mixedHighlight(ui.createBitmap()) {
        root->setFrame(0, 0, 300, 300);
        mixedFace->setSize(30, 20);
        mixedHighlight->setSize(30, 20);
    }

    /** A button of 40 x 40 points at 20, y for the values 5 to 8, its strip w x h points in frames. */
    ImageSelectButton& makeImageSelect(int frames, float w, float h,
                                       Orientation orientation = Orientation::horizontal, float y = 20) {
        // The strip and its highlight are shared by the buttons made in a test and take a new size
        // with each call. A button made earlier would see its strip change, which is why the tests
        // delete it first.
        strip->setSize(w, h);
        highlight->setSize(w, h);
        auto* button = new ImageSelectButton(ui, nullptr);
        button->setFrame(20, y, 40, 40);
        button->parent.set(root);
        button->minimum.set(5);
        button->maximum.set(8);
        button->orientation.set(orientation);
        button->setImages(strip.get(), highlight.get(), frames, mixedFace.get(), mixedHighlight.get());
        host.watch(*button, "i");
        return *button;
    }
    const Bitmap* bitmapOf(Source s) const {
        switch (s) {
        case Source::strip:
            return strip.get();
        case Source::highlight:
            return highlight.get();
        case Source::mixed:
            return mixedFace.get();
        case Source::mixedHighlight:
            return mixedHighlight.get();
        }
        return nullptr;
    }
    void expectDraws(const FrameRecorder& recorder, const std::vector<ExpectedDraw>& expected) const {
        // A failed assertion leaves this helper, not the calling test. It keeps the loop from
        // reading past the recorded draws.
        ASSERT_EQ(recorder.draws.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("draw " + std::to_string(i));
            const FrameRecorder::Draw& d = recorder.draws[i];
            const ExpectedDraw& e = expected[i];
            EXPECT_EQ(d.source, bitmapOf(e.source));
            EXPECT_FLOAT_EQ(d.to.left, e.to.left);
            EXPECT_FLOAT_EQ(d.to.top, e.to.top);
            EXPECT_FLOAT_EQ(d.to.right, e.to.right);
            EXPECT_FLOAT_EQ(d.to.bottom, e.to.bottom);
            EXPECT_FLOAT_EQ(d.from.x, e.from.x);
            EXPECT_FLOAT_EQ(d.from.y, e.from.y);
            EXPECT_EQ(d.alpha, e.alpha);
        }
    }
    static void paintInto(ImageSelectButton& button, FrameRecorder& recorder) {
        Canvas canvas(recorder);
        // The clip is far larger than any control here, so no draw is dropped or cut because of
        // it.
        canvas.clip.set({0, 0, 1000, 1000});
        button.paint(canvas, 0);
    }
    void click(BasicPoint<float> at) {
        root->handleButtonDown(kLeftButton, at, kMouseLeftButton);
        root->handleButtonUp(kLeftButton, at, 0);
    }
    static void drawGrid(ImageSelectButton::ImageMenu& grid, FrameRecorder& recorder) {
        Canvas canvas(recorder);
        canvas.clip.set({0, 0, 1000, 1000});
        grid.draw(canvas);
    }

    testing::FakeInterface ui;
    RootControl* root;
    std::unique_ptr<Bitmap> strip;
    std::unique_ptr<Bitmap> highlight;
    std::unique_ptr<Bitmap> mixedFace;
    std::unique_ptr<Bitmap> mixedHighlight;
    test::HostGestureLog host;
};

// A 30 x 20 frame in the 40 x 40 button starts at (40 - 30) / 2 = 5 and (40 - 20) / 2 = 10. Offset
// 2 takes its frame from x 60, offset 3 of the vertical strip from y 90, and offset 4 wraps to 0.
// Unlit, the strip has the unselected opacity 100 and the highlight 0; lit, they have 0 and 255.
TEST_F(ImageSelectButtonFixture, drawsTheFrameOfTheValueCentredWithTheHighlightFadingInOverIt) {
    struct Case {
        const char* catches;
        int frames;
        float w, h;
        Orientation orientation;
        int offset; // value - minimum
        bool lit;
        bool isMixed;
        std::vector<ExpectedDraw> draws;
    };
    const Case cases[] = {
        {"4 frames on a 120-point strip are 30 points wide",
         4,
         120,
         20,
         Orientation::horizontal,
         2,
         false,
         false,
         {{Source::strip, {5, 10, 35, 30}, {60, 0}, 100}, {Source::highlight, {5, 10, 35, 30}, {60, 0}, 0}}},
        {"a vertical strip is cut along y",
         4,
         20,
         120,
         Orientation::vertical,
         3,
         false,
         false,
         {{Source::strip, {10, 5, 30, 35}, {0, 90}, 100}, {Source::highlight, {10, 5, 30, 35}, {0, 90}, 0}}},
        {"a value past the frames wraps round",
         4,
         120,
         20,
         Orientation::horizontal,
         4,
         false,
         false,
         {{Source::strip, {5, 10, 35, 30}, {0, 0}, 100}, {Source::highlight, {5, 10, 35, 30}, {0, 0}, 0}}},
        {"highlighted, the normal frame is gone and the highlight opaque",
         4,
         120,
         20,
         Orientation::horizontal,
         1,
         true,
         false,
         {{Source::strip, {5, 10, 35, 30}, {30, 0}, 0}, {Source::highlight, {5, 10, 35, 30}, {30, 0}, 255}}},
        {"while mixed the mixed images replace the frame",
         4,
         120,
         20,
         Orientation::horizontal,
         1,
         false,
         true,
         {{Source::mixed, {5, 10, 35, 30}, {0, 0}, 100},
          {Source::mixedHighlight, {5, 10, 35, 30}, {0, 0}, 0}}},
        {"no frames: nothing is drawn", 0, 120, 20, Orientation::horizontal, 0, false, false, {}},
        {"a strip narrower than its frame count: nothing is drawn",
         4,
         3,
         20,
         Orientation::horizontal,
         0,
         false,
         false,
         {}},
        {"while mixed without frames: nothing either",
         0,
         120,
         20,
         Orientation::horizontal,
         0,
         false,
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ImageSelectButton& button = makeImageSelect(c.frames, c.w, c.h, c.orientation);
        button.unselectedOpacity.set(100);
        // The helper's range ends at 8, but the wrapping case needs 5 + 4 = 9, which would
        // otherwise be cut back to 8 and show frame 3.
        button.maximum.set(20);
        button.value.set(5 + c.offset);
        button.highlighted.set(c.lit);
        button.mixed.set(c.isMixed);
        FrameRecorder recorder;
        paintInto(button, recorder);
        expectDraws(recorder, c.draws);
        delete &button;
    }
}

TEST_F(ImageSelectButtonFixture, theGridOpensBelowTheButtonOrAboveItNearTheWindowsBottom) {
    struct Case {
        const char* catches;
        float buttonY;
        BasicRect<float> margin;
        int extraWidth;
        BasicRect<float> frame;
    };
    const Case cases[] = {
        {"below: 120 points plus the margins and the extra width", 20, {5, 3, 7, 2}, 10, {20, 60, 162, 85}},
        {"near the bottom, above: its top at the button's top - height + bottom margin",
         240,
         {5, 3, 7, 2},
         10,
         {20, 217, 162, 242}},
        {"ending exactly at the window's bottom stays below", 240, {0, 0, 0, 0}, 0, {20, 280, 140, 300}},
        {"the size is truncated to whole points", 20, {0.5f, 0.25f, 0.75f, 0.5f}, 0, {20, 60, 141, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ImageSelectButton& button = makeImageSelect(4, 120, 20, Orientation::horizontal, c.buttonY);
        button.menuMargin.set(c.margin);
        button.menuExtraWidth.set(c.extraWidth);
        // The grid exists, hidden, before its first use, so the test can hold the pointer across
        // the press.
        ImageSelectButton::ImageMenu* grid = button.imageMenu();
        ASSERT_NE(grid, nullptr);
        EXPECT_FALSE(grid->visible.get());
        root->handleButtonDown(kLeftButton, button.localToWindow({20, 20}), kMouseLeftButton);
        EXPECT_TRUE(grid->visible.get());
        const BasicRect<float>& f = grid->frame.get();
        EXPECT_FLOAT_EQ(f.left, c.frame.left);
        EXPECT_FLOAT_EQ(f.top, c.frame.top);
        EXPECT_FLOAT_EQ(f.right, c.frame.right);
        EXPECT_FLOAT_EQ(f.bottom, c.frame.bottom);
        EXPECT_EQ(root->children().back(), grid) << "the grid is the frontmost child";
        EXPECT_EQ(root->captured(), grid) << "and holds the mouse";
        // The mouse is let go away from the button and the grid, so that no frame is chosen and
        // nothing is held when the button is deleted.
        root->handleButtonUp(kLeftButton, {290, 10}, 0);
        delete &button;
    }
}

// The gesture lasts as long as the grid is open, not as long as the mouse button is down: press
// and release on the button log the begin alone, and the end follows when the grid closes. Frames
// are found by x: (95 - 20) / 30 is frame 2 and (125 - 20) / 30 frame 3, while x 150 is 130 into
// the grid, past the 120 points of frames.
TEST_F(ImageSelectButtonFixture, aFrameIsChosenByReleasingOrClickingOnIt) {
    struct Step {
        bool isPress;
        BasicPoint<float> at;
    };
    struct Case {
        const char* catches;
        std::vector<Step> steps;
        int offset;
        bool open;
        SelectEntries entries;
        int dismissState;
    };
    // The button lies at 20, 20, 40 x 40; the grid below it at 20, 60: frames of 30 x 20, then 20 points of
    // extra width.
    const Step pressButton{true, {40, 40}}, releaseButton{false, {40, 40}};
    const Case cases[] = {
        {"press on the button, release on frame 2: chosen, closed, one gesture",
         {pressButton, {false, {95, 70}}},
         2,
         false,
         {"i:b", "i:c0", "i:e"},
         2},
        {"press and release on the button leave the grid open, the gesture too",
         {pressButton, releaseButton},
         0,
         true,
         {"i:b"},
         0},
        {"then a click on frame 3 chooses it and closes the grid",
         {pressButton, releaseButton, {true, {125, 70}}, {false, {125, 70}}},
         3,
         false,
         {"i:b", "i:c0", "i:e"},
         2},
        {"a click outside closes the grid without a choice",
         {pressButton, releaseButton, {true, {250, 250}}, {false, {250, 250}}},
         0,
         false,
         {"i:b", "i:e"},
         2},
        {"a release over the grid after a press outside it chooses nothing",
         {pressButton, releaseButton, {true, {250, 250}}, {false, {95, 70}}},
         0,
         false,
         {"i:b", "i:e"},
         2},
        {"a release on the extra width beyond the frames chooses nothing",
         {pressButton, {false, {150, 70}}},
         0,
         false,
         {"i:b", "i:e"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ImageSelectButton& button = makeImageSelect(4, 120, 20);
        button.menuExtraWidth.set(20);
        host.entries.clear();
        for (const Step& s : c.steps) {
            if (s.isPress) {
                root->handleButtonDown(kLeftButton, s.at, kMouseLeftButton);
            } else {
                // The move comes first because the grid follows the pointer through moves; a
                // release is expected at the place the pointer has already reached.
                root->handleMouseMove(s.at, kMouseLeftButton);
                root->handleButtonUp(kLeftButton, s.at, 0);
            }
        }
        EXPECT_EQ(button.value.get(), 5 + c.offset);
        EXPECT_EQ(button.imageMenu()->visible.get(), c.open);
        EXPECT_EQ(host.entries, c.entries);
        // The state is 2 once the grid has closed and 0 while it is open. As one case follows the
        // other on the same interface, opening the grid has to set it back.
        EXPECT_EQ(ui.popupDismissState(), c.dismissState);
        // The condition covers just the press, which closes a grid that is still open. The release
        // is sent in every case; where the grid is already closed it comes without a press and
        // must do no harm.
        if (c.open) root->handleButtonDown(kLeftButton, {250, 250}, kMouseLeftButton);
        root->handleButtonUp(kLeftButton, {250, 250}, 0);
        delete &button;
    }
}

// Value 6 is frame 1 and the pointer is over frame 3, so these two come from the highlight at full
// opacity and the others from the strip at 100. The grid makes a single draw per frame, whereas
// the button's face draws strip and highlight over each other.
TEST_F(ImageSelectButtonFixture, theGridDrawsEveryFrameLightingTheChosenAndTheHoveredOne) {
    ImageSelectButton& button = makeImageSelect(4, 120, 20);
    button.menuMargin.set({4, 2, 0, 0});
    button.menuExtraWidth.set(20);
    button.unselectedOpacity.set(100);
    button.value.set(6);
    // The texts are matched to the frames by index, so hovering frame 3 shows the fourth one.
    const std::string tips[] = {"One", "Two", "Three", "Four"};
    button.frameToolTips = tips;
    // The mouse stays pressed for the rest of the test: the open grid holds it, and the moves
    // below reach the grid for that reason.
    root->handleButtonDown(kLeftButton, {40, 40}, kMouseLeftButton);
    ImageSelectButton::ImageMenu& grid = *button.imageMenu();
    ASSERT_TRUE(grid.visible.get());
    const BasicPoint<float> grid0 = grid.localToWindow({0, 0});
    // The hover index is measured from the grid's own edge, the margin included.
    root->handleMouseMove(grid0 + BasicPoint<float>{100, 10}, kMouseLeftButton);
    // 100 / 30 gives index 3. The later move to 130 / 30 gives 4, which is past the last of the
    // four frames and so becomes -1, with the tool tip cleared.
    EXPECT_EQ(grid.hoverIndex(), 3);
    EXPECT_EQ(ui.toolTipText(), "Four");
    FrameRecorder recorder;
    drawGrid(grid, recorder);
    expectDraws(recorder, {{Source::strip, {4, 2, 34, 22}, {0, 0}, 100},
                           {Source::highlight, {34, 2, 64, 22}, {30, 0}, 255},
                           {Source::strip, {64, 2, 94, 22}, {60, 0}, 100},
                           {Source::highlight, {94, 2, 124, 22}, {90, 0}, 255}});
    root->handleMouseMove(grid0 + BasicPoint<float>{130, 10}, kMouseLeftButton);
    EXPECT_EQ(grid.hoverIndex(), -1) << "the extra width holds no frame";
    EXPECT_EQ(ui.toolTipText(), "");
}

// The size of a frame is the strip divided by the count, so a count of 0 or less has to be refused
// before dividing. 3 points for 4 frames truncate to 0 wide, which would be no use for finding the
// frame under the mouse. The button still takes the press and reports an empty gesture.
TEST_F(ImageSelectButtonFixture, withoutUsableFramesNothingIsDrawnOrChosenAndTheGridStaysShut) {
    struct Case {
        const char* catches;
        int frames;
        float w;
    };
    const Case cases[] = {
        {"a frame count of 0", 0, 120},
        {"a negative frame count", -2, 120},
        {"4 frames on a 3-point strip are 0 points wide", 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ImageSelectButton& button = makeImageSelect(c.frames, c.w, 20);
        EXPECT_FALSE(button.hasFrames());
        host.entries.clear();
        root->handleButtonDown(kLeftButton, {40, 40}, kMouseLeftButton);
        ImageSelectButton::ImageMenu& grid = *button.imageMenu();
        EXPECT_FALSE(grid.visible.get()) << "a press does not open the grid";
        root->handleButtonUp(kLeftButton, {40, 40}, 0);
        EXPECT_EQ(host.entries, (SelectEntries{"i:b", "i:e"})) << "the press is still one gesture";
        // The grid must refuse to be shown by itself too, not just through the button's press,
        // since anyone can set this property.
        grid.visible.set(true);
        EXPECT_FALSE(grid.visible.get()) << "nor does showing it directly";
        EXPECT_EQ(grid.indexAt({1, 1}), -1);
        FrameRecorder recorder;
        drawGrid(grid, recorder);
        paintInto(button, recorder);
        // One recorder takes both the grid and the button's face, so this single check covers the
        // two.
        EXPECT_TRUE(recorder.draws.empty());
        EXPECT_EQ(button.value.get(), 5);
        delete &button;
    }
}

// The value moves by one per notch and stops at 5 and 8. It does not wrap at the ends, although
// the frame drawn for a value does.
TEST_F(ImageSelectButtonFixture, theWheelStepsTheValueWithinItsRange) {
    struct Case {
        const char* catches;
        int start;
        bool down;
        int value;
    };
    const Case cases[] = {
        {"wheel down steps up the range", 5, true, 6},
        {"wheel up steps down", 7, false, 6},
        {"the maximum stops it", 8, true, 8},
        {"the minimum stops it", 5, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        ImageSelectButton& button = makeImageSelect(4, 120, 20);
        button.value.set(c.start);
        const float sign = c.down ? -1.0f : 1.0f;
        host.entries.clear();
        button.scrolled(ScrollPhase::begin, {10, 10}, 0, {}, {});
        EXPECT_TRUE(button.scrolled(ScrollPhase::step, {10, 10}, 0, {0, sign * 0.01f}, {0, sign * 25.0f}));
        button.scrolled(ScrollPhase::end, {10, 10}, 0, {}, {});
        EXPECT_EQ(button.value.get(), c.value);
        // The end is required even where the value is already at its limit, so that the host is
        // not left with an open gesture.
        EXPECT_EQ(host.entries.back(), "i:e");
        delete &button;
    }
}

TEST_F(ImageSelectButtonFixture, ownedImagesAreDeletedOnceAndTheGridOnlyByItsOwner) {
    auto* button = new ImageSelectButton(ui, nullptr);
    button->parent.set(root);
    std::unique_ptr<Bitmap> owned = ui.createBitmap();
    owned->setSize(120, 20);
    // The smart pointer gives the bitmap up here, because the button is about to own it and two
    // owners would delete it twice.
    Bitmap* shared = owned.release();
    // One bitmap as strip and highlight, owned: handing it in again keeps it.
    button->setImages(shared, shared, 4, nullptr, nullptr);
    button->ownsImages = true;
    // The button now owns its images and would normally delete the old ones when given new ones.
    // Here they are the same object, so deleting before comparing would leave it with a dead
    // bitmap.
    button->setImages(shared, shared, 4, nullptr, nullptr);
    // The flag is set once more after the second call, so that the button owns the bitmap whatever
    // that call does to the flag.
    button->ownsImages = true;
    FrameRecorder recorder;
    paintInto(*button, recorder);
    // The two draws, strip and highlight, show that the bitmap survived being handed in again.
    EXPECT_EQ(recorder.draws.size(), 2u);
    // The destructor finds the same bitmap in two places and must delete it once.
    delete button;

    // Once shown, the grid is the root's frontmost child: a rebuild that deletes the root's children deletes
    // it before its button, which must not delete it again.
    makeImageSelect(4, 120, 20);
    // The first click opens the grid, which puts it among the root's children, and the second,
    // outside it, closes it. It stays in the root while hidden, which is the situation the
    // deletion below needs.
    click({40, 40});
    click({250, 250});
    Control::deleteChildren(*root);
    EXPECT_TRUE(root->children().empty());
}

} // namespace
} // namespace gui
