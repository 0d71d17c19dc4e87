/*
 * Checks what a label does with text, margins, backgrounds, mouse hovering and in-place editing,
 * by running real controls on a fake interface and comparing bounds, positions, pixels and event
 * names with worked-out numbers. Many tests are tables: a loop builds a fresh label per row, sets
 * its properties, then reads back the layout or draws the label into a bitmap. Editing tests share
 * a fixture that sends clicks through a root control and keys through the label's editor. An
 * editor key takes effect in two steps, since part of the work is posted to the timer queue, so a
 * test must process that queue before it looks at the final state.
 */
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/ImageLabel.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/TextEditor.h"
#include "dravenlit/gui/tests/FakeInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// FakeText's metrics decide every number here: at the default size of 8 a character is 4 points wide and a
// line 10 points high, and a character's dark box leaves a one-pixel rim of its cell unpainted.
namespace gui {
namespace {

// Paper is 250 rather than 255 so that a pixel nobody painted can be told from one filled with
// kLabelWhite.
constexpr Color kLabelPaper{250, 250, 250, 255};
constexpr Color kLabelRed{200, 0, 0, 255};
constexpr Color kLabelWhite{255, 255, 255, 255};
constexpr Color kLabelGreen{0, 160, 0, 255};

/** The control drawn alone on paper. */
std::unique_ptr<MemoryBitmap> labelDrawing(testing::FakeInterface& ui, Control& control, float width,
                                           float height) {
    // The bitmap is covered with paper before the control is painted, so a pixel the control
    // leaves alone reads exactly kLabelPaper. The control's own top left corner lands on pixel (0,
    // 0) even when it sits elsewhere in its parent: the fading label at (10, 10) is read at (1,
    // 1).
    auto target = std::make_unique<MemoryBitmap>(ui.backing());
    target->setSize(width, height);
    target->fillRect(target->pointBounds(), kLabelPaper);
    Control::paintTree(control, target->getCanvas());
    return target;
}

bool isTextInk(Color c) {
    // The three channels must be dark together. None of the fill colours above passes: kLabelGreen
    // has red and blue at 0 but fails on its green of 160, and kLabelRed fails on its red of 200.
    return c.red < 60 && c.green < 60 && c.blue < 60;
}

/** A label as the parameter value displays use it: it can refuse lines for Tab and refuse edited texts. */
class ScriptedLabel : public MultiLabel {
public:
    ScriptedLabel(UserInterface& ui, int lineCapacity) : MultiLabel(ui, lineCapacity) {}

    // The base class runs first, so listeners hear of the edit even when it is then refused; a
    // refused Return therefore still logs "edited". Clearing the editor's accepted flag afterwards
    // is what makes the label keep its old string and the field stay open.
    void fireTextEdited() override {
        MultiLabel::fireTextEdited();
        if (refuseText) editor()->accepted.set(false);
    }
    // Tab and Shift+Tab pass over the lines listed here. The list is searched on each call, so a
    // test can fill it after the label is built.
    bool canEditLine(int index) const override {
        return std::find(refusedLines.begin(), refusedLines.end(), index) == refusedLines.end();
    }

    bool refuseText = false;
    std::vector<int> refusedLines;
};

/** Counts a label's editing events, in the order they come. */
struct LabelEventLog {
    explicit LabelEventLog(MultiLabel& watched) {
        // The handlers are bound to this very object, so the log has to stay at its address while
        // the label can fire. Only events fired after construction are recorded.
        watched.editingStarted.add(NotifyEvent::bind(*this, &LabelEventLog::started));
        watched.textEdited.add(NotifyEvent::bind(*this, &LabelEventLog::edited));
        watched.editingEnded.add(NotifyEvent::bind(*this, &LabelEventLog::ended));
    }
    void started() { events.push_back("started"); }
    void edited() { events.push_back("edited"); }
    void ended() { events.push_back("ended"); }

    std::vector<std::string> events;
};

TEST(MultiLabel, keepsItsLineCountBetweenOneAndTheLinesItMade) {
    // Three lines are made in each row, so a count is held within 1 to 3: 0 and -4 become 1, and 5
    // becomes 3.
    const struct {
        int assigned;
        int kept;
        const char* catches;
    } cases[] = {
        {0, 1, "no label without a line"},
        {-4, 1, "a negative count"},
        {5, 3, "no more lines than were made"},
        {2, 2, "fewer lines are used as asked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        testing::FakeInterface ui;
        MultiLabel label(ui, 3);
        // The three lines get text before the count is set, so a line out of use would show up in
        // the height if it were still counted. With a count of 2 the label must be 20 points high,
        // not 30.
        label.line(0).text.set("a");
        label.line(1).text.set("bb");
        label.line(2).text.set("ccc");
        label.lineCount.set(c.assigned);
        EXPECT_EQ(label.lineCount.get(), c.kept);
        EXPECT_FLOAT_EQ(label.bounds().height(), 10.0f * static_cast<float>(c.kept))
            << "only the lines in use take room";
    }
    testing::FakeInterface ui;
    // A capacity of 0 is raised to 1, so line(0) exists on any label that asks for no lines.
    MultiLabel noLines(ui, 0);
    EXPECT_EQ(noLines.lineCapacity(), 1);
    EXPECT_EQ(noLines.lineCount.get(), 1);
}

TEST(MultiLabel, autoSizeFitsTheTextAndKeepsALargerHeightOnlyWhenNotTopAligned) {
    // The label starts 40 points high and its text needs 10. Top aligned, the height drops to 10.
    // Otherwise the 40 stay and the spare 30 points go above the line: half of them when centred,
    // giving 15, and the whole 30 when bottom aligned.
    const struct {
        const char* what;
        Layout layout;
        float heightAfterShrink;
        float lineTop;
    } cases[] = {
        {"top aligned shrinks with its text", Layout::top, 10.0f, 0.0f},
        {"centred keeps its height and centres the line", Layout::centre, 40.0f, 15.0f},
        {"bottom aligned keeps its height and sets the line on the bottom", Layout::bottom, 40.0f, 30.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeInterface ui;
        Label label(ui);
        label.verticalLayout.set(c.layout);
        label.setSize(60, 40);
        label.line(0).text.set("abcdef");
        EXPECT_FLOAT_EQ(label.bounds().width(), 24.0f) << "the width always follows the text";
        // Shortening the text from six characters to two makes the width fall from 24 to 8, which
        // shows that the width shrinks as well as grows, whatever the vertical layout.
        label.line(0).text.set("ab");
        EXPECT_EQ(label.bounds(), (BasicRect<float>{0, 0, 8, c.heightAfterShrink}));
        EXPECT_FLOAT_EQ(label.linePosition(0).y, c.lineTop);
    }
}

TEST(MultiLabel, contentSizeAddsMarginsPaddingAndTheMinimumWidth) {
    testing::FakeInterface ui;
    MultiLabel label(ui, 2);
    label.line(0).text.set("ab");
    label.line(1).text.set("abcd");
    label.lineSpacing.set(3.0f);
    // The wider line sets the width, 4 characters of 4 points, and the height is two lines of 10
    // with the spacing of 3 between them. Spacing is not added after the last line.
    EXPECT_EQ(label.bounds(), (BasicRect<float>{0, 0, 16, 23}));

    label.leftMargin.set(1.0f);
    label.rightMargin.set(2.0f);
    label.topMargin.set(4.0f);
    label.bottomMargin.set(5.0f);
    // Margins add to both sizes: 16 + 1 + 2 = 19 wide and 23 + 4 + 5 = 32 high.
    EXPECT_EQ(label.bounds(), (BasicRect<float>{0, 0, 19, 32}));

    label.backgroundColor.set(kLabelWhite);
    EXPECT_EQ(label.bounds(), (BasicRect<float>{0, 0, 25, 38})) << "a background set after the text pads it";
    // The padding of 3 adds to the margins on each side. The second line starts at x = 1 + 3 = 4
    // and at y = 4 + 3 + 10 + 3 = 20, past the top margin, the padding, the first line and the
    // spacing.
    EXPECT_EQ(label.linePosition(1), (BasicPoint<float>{4, 20}));

    // The minimum applies to the text's share of the width, not to the whole label: 40 + 3 of
    // margins + 6 of padding = 49. Without the background, 43 remain.
    label.minimumWidth.set(40.0f);
    EXPECT_FLOAT_EQ(label.bounds().width(), 49.0f);
    label.backgroundColor.set({255, 255, 255, 0});
    EXPECT_EQ(label.bounds(), (BasicRect<float>{0, 0, 43, 32})) << "losing the background drops the padding";
}

TEST(MultiLabel, placesEachLineByAlignmentAndVerticalLayout) {
    // A 40 x 40 label, margins left 2, top 4, right 6, bottom 8; lines "ab" and "abcd" 3 points apart.
    const struct {
        Alignment alignment;
        Layout layout;
        BasicPoint<float> secondLine;
    } cases[] = {
        {Alignment::left, Layout::top, {2, 17}},
        {Alignment::centre, Layout::centre, {10, 19.5f}},
        {Alignment::right, Layout::bottom, {18, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        testing::FakeInterface ui;
        MultiLabel label(ui, 2);
        label.autoSize.set(false);
        label.setSize(40, 40);
        label.leftMargin.set(2.0f);
        label.topMargin.set(4.0f);
        label.rightMargin.set(6.0f);
        label.bottomMargin.set(8.0f);
        label.lineSpacing.set(3.0f);
        label.alignment.set(c.alignment);
        label.verticalLayout.set(c.layout);
        label.line(0).text.set("ab");
        label.line(1).text.set("abcd");
        EXPECT_FLOAT_EQ(label.textHeight(), 23.0f);
        EXPECT_EQ(label.linePosition(1), c.secondLine);
        // "abcd" covers 16 x 10 points, so an offset of (15, 9) is still on the line while an x
        // offset of 16 is already off it. lineAt answers -1 there, although the point may lie
        // inside the label.
        const BasicPoint<float> inside{c.secondLine.x + 15.0f, c.secondLine.y + 9.0f};
        EXPECT_EQ(label.lineAt(inside), 1);
        EXPECT_EQ(label.lineAt({c.secondLine.x + 16.0f, c.secondLine.y}), -1) << "right edge excluded";
    }
}

TEST(MultiLabel, withoutAutoSizeGivesCutAndWrappedLinesTheWidthInside) {
    testing::FakeInterface ui;
    MultiLabel label(ui, 2);
    label.autoSize.set(false);
    label.line(0).lineStyle.set(Text::LineStyle::EndEllipsis);
    label.setSize(50, 20);
    label.leftMargin.set(5.0f);
    label.rightMargin.set(5.0f);
    // The limit is the label's width less the margins: 50 - 10 = 40. A visible frame counts as a
    // background and takes 3 more on each side, leaving 34, and at a width of 60 the same sum
    // gives 44.
    EXPECT_FLOAT_EQ(label.line(0).width.get(), 40.0f);
    label.frameColor.set(kLabelRed);
    EXPECT_FLOAT_EQ(label.line(0).width.get(), 34.0f) << "the padding of a background";
    label.setSize(60, 20);
    EXPECT_FLOAT_EQ(label.line(0).width.get(), 44.0f) << "resizing lays the lines out again";
    // A width of 0 means no limit. The second line has kept its default style, so the layout must
    // not give it the width that the line with the ellipsis gets.
    EXPECT_FLOAT_EQ(label.line(1).width.get(), 0.0f) << "a single line keeps no width limit";
}

TEST(MultiLabel, anInvisibleBackgroundGivesNoPaddingFrameOrEditFrame) {
    // A 30 x 20 label with margins of 5 and the line "ab"; a background pads by 3, so the edit field's
    // top frame line lies just above the text: at y = 7 with a background, at y = 4 without.
    const struct {
        const char* what;
        Color fill;
        Color frame;
        float frameWidth;
        bool background;
    } cases[] = {
        {"fill and frame of alpha 0", {255, 255, 255, 0}, {200, 0, 0, 0}, 1.0f, false},
        {"a visible frame of width 0", {255, 255, 255, 0}, kLabelRed, 0.0f, false},
        {"a visible fill and frame", kLabelWhite, kLabelRed, 1.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeInterface ui;
        RootControl* root = new RootControl(ui);
        root->setFrame(0, 0, 100, 100);
        MultiLabel label(ui, 1);
        label.parent.set(root);
        label.autoSize.set(false);
        label.setSize(30, 20);
        for (Property<float>* margin : {&label.leftMargin, &label.topMargin, &label.rightMargin, &label.bottomMargin})
            margin->set(5.0f);
        label.backgroundColor.set(c.fill);
        label.frameColor.set(c.frame);
        label.frameWidth.set(c.frameWidth);
        label.line(0).text.set("ab");
        EXPECT_EQ(label.hasBackground(), c.background);
        // The text starts 8 points in with a background, the margin of 5 and the padding of 3, and
        // 5 points in without one.
        const float inset = c.background ? 8.0f : 5.0f;
        EXPECT_EQ(label.linePosition(0), (BasicPoint<float>{inset, inset}));

        auto drawn = labelDrawing(ui, label, 30, 20);
        EXPECT_EQ(drawn->getPixel(0, 0), c.background ? kLabelRed : kLabelPaper);
        // Pixel (2, 2) lies inside the frame of width 1 and outside the text, so it shows the fill
        // alone. The ink is read one pixel into the first character's cell because the rim of the
        // cell stays unpainted.
        EXPECT_EQ(drawn->getPixel(2, 2), c.background ? kLabelWhite : kLabelPaper);
        EXPECT_TRUE(isTextInk(drawn->getPixel(static_cast<int>(inset) + 1, static_cast<int>(inset) + 1)));

        label.beginEditing(0);
        ASSERT_EQ(label.editingLine(), 0);
        drawn = labelDrawing(ui, label, 30, 20);
        EXPECT_EQ(drawn->getPixel(10, static_cast<int>(inset) - 1), c.background ? kLabelRed : kLabelPaper)
            << "the edit frame";
        if (c.background) {
            // The field reaches 2 points past the text area on the left and right and keeps the
            // line's height: from 8 - 2 = 6 to 30 - 8 + 2 = 24 with a background, and from 3 to 27
            // without.
            EXPECT_EQ(label.editRect(0), (BasicRect<float>{6, 8, 24, 18}));
        } else {
            EXPECT_EQ(label.editRect(0), (BasicRect<float>{3, 5, 27, 15}));
        }
    }
}

TEST(MultiLabel, drawsABackgroundPictureStretchedOverItsBounds) {
    testing::FakeInterface ui;
    Label label(ui);
    auto picture = ui.createBitmap();
    picture->setSize(4, 4);
    picture->fillRect({0, 0, 4, 4}, kLabelGreen);
    // The label takes the bitmap over, so picture is empty from here on.
    label.setBackgroundImage(std::move(picture));
    label.line(0).text.set("abc");
    EXPECT_EQ(label.bounds(), (BasicRect<float>{0, 0, 18, 16})) << "a picture pads like any background";
    const auto drawn = labelDrawing(ui, label, 18, 16);
    EXPECT_EQ(drawn->getPixel(0, 0), kLabelGreen);
    // The picture is only 4 x 4, so green in the far corner of the 18 x 16 label can come only
    // from stretching. The size is the text's 12 x 10 plus 3 on each side.
    EXPECT_EQ(drawn->getPixel(17, 15), kLabelGreen);
    EXPECT_TRUE(isTextInk(drawn->getPixel(4, 4)));
}

TEST(MultiLabel, fadesItsTextInWhileTheMouseIsOverIt) {
    testing::FakeInterface ui;
    RootControl* root = new RootControl(ui);
    root->setFrame(0, 0, 100, 100);
    Animator animator(ui);
    animator.running.set(true);
    Label label(ui);
    label.parent.set(root);
    label.setPosition({10, 10});
    label.line(0).text.set("abc");
    label.animator.set(&animator);
    label.idleTextAlpha.set(100.0f);
    EXPECT_EQ(label.textAlpha(), 100);
    const Color idleInk = labelDrawing(ui, label, 12, 10)->getPixel(1, 1);

    // The label covers 10 to 22 across and 10 to 20 down in the window, so (12, 12) is on it and
    // (80, 80) is off it. The root control turns these moves into the label's entering and
    // leaving.
    root->handleMouseMove({12, 12}, 0);
    EXPECT_TRUE(label.isHovered());
    EXPECT_EQ(label.textAlpha(), 100) << "the fade takes its time";
    // Time in the fake interface moves only when a test advances it, so the alpha can be checked
    // in mid-fade: strictly between 100 and 255 after half of the 200 ms.
    ui.advance(100);
    EXPECT_GT(label.textAlpha(), 100);
    EXPECT_LT(label.textAlpha(), 255);
    ui.advance(100);
    EXPECT_EQ(label.textAlpha(), 255) << "at full alpha after 200 ms";
    const Color hoveredInk = labelDrawing(ui, label, 12, 10)->getPixel(1, 1);
    // Dark text at a higher alpha covers more of the light paper, so the hovered pixel must have
    // less red than the idle one.
    EXPECT_LT(hoveredInk.red, idleInk.red) << "the text is drawn with the faded alpha";

    root->handleMouseMove({80, 80}, 0);
    EXPECT_FALSE(label.isHovered());
    ui.advance(200);
    EXPECT_EQ(label.textAlpha(), 100) << "back to the idle alpha";

    root->handleMouseMove({12, 12}, 0);
    ui.advance(100);
    // The new idle alpha arrives halfway through a fade. It is taken at once and the hover state
    // is cleared, and advancing another 200 ms shows that no step of the old fade is left to
    // overwrite it.
    label.idleTextAlpha.set(50.0f);
    EXPECT_EQ(label.textAlpha(), 50) << "a new idle alpha stops the fade";
    EXPECT_FALSE(label.isHovered());
    ui.advance(200);
    EXPECT_EQ(label.textAlpha(), 50);

    Label still(ui);
    still.idleTextAlpha.set(100.0f);
    // The mouse calls are made directly because this label has no parent to route them. With no
    // animator to step the alpha, it jumps between 100 and 255.
    still.mouseEntered();
    EXPECT_EQ(still.textAlpha(), 255) << "without an animator the text shows at once";
    still.mouseExited();
    EXPECT_EQ(still.textAlpha(), 100);
}

/** An editable label of three lines at (10, 10) in a window, 60 x 60 so that there is room beside its lines. */
class EditableLabelTest : public ::testing::Test {
protected:
    // The initialisers rely on the order in which the members are declared: the root control and
    // the label need a constructed interface, and the log needs the label.
    EditableLabelTest() : root(new RootControl(ui)), label(ui, 3), log(label) {
        root->setFrame(0, 0, 200, 100);
        label.parent.set(root);
        label.autoSize.set(false);
        label.setFrame(10, 10, 60, 60);
        label.editable.set(true);
        label.line(0).text.set("one");
        label.line(1).text.set("two");
        label.line(2).text.set("three");
    }

    // Points are in window coordinates, so a place in the label is 10 more in both directions. The
    // double click is a flag on the button press, and the release follows with no button held.
    void doubleClickAt(BasicPoint<float> windowPoint) {
        root->handleButtonDown(kLeftButton, windowPoint, kMouseLeftButton | kMouseDoubleClick);
        root->handleButtonUp(kLeftButton, windowPoint, 0);
    }
    // Call this only after an editing has started, since a label has no editor before its first
    // one. The cast relies on the fake interface supplying the editor.
    testing::FakeTextEditor& field() { return static_cast<testing::FakeTextEditor&>(*label.editor()); }
    /** The key as the field reports it, then what the editor posted for after the key message. */
    void press(TextEditor::Key key) {
        label.editor()->keyAction(key);
        ui.processQueue(UserInterface::QueueKind::timer);
    }

    testing::FakeInterface ui;
    RootControl* root;
    ScriptedLabel label;
    LabelEventLog log;
};

TEST_F(EditableLabelTest, aDoubleClickOnALineEditsItInPlace) {
    // The second line covers 20 to 30 down the window, and y = 25 is in its middle.
    doubleClickAt({13, 25});
    EXPECT_EQ(label.editingLine(), 1);
    EXPECT_EQ(log.events, std::vector<std::string>{"started"});
    ASSERT_NE(label.editor(), nullptr);
    EXPECT_TRUE(label.editor()->isEditing());
    EXPECT_EQ(field().field, "two");
    // The label has no margins, so the field spans its full 60 points, from 10 to 70, without
    // reaching past the edges.
    EXPECT_EQ(label.editor()->frame.get(), (BasicRect<float>{10, 20, 70, 30})) << "in window coordinates";
}

TEST_F(EditableLabelTest, aDoubleClickOffTheLinesInUseEditsNothing) {
    label.lineCount.set(2);
    // "one" is 12 points wide and ends at x = 22, so 24 is beside it. The two lines in use end at
    // y = 30, so 35 falls on the third line, which still has its text but is out of use. No editor
    // may be created by any of these clicks.
    const struct {
        const char* what;
        BasicPoint<float> at;
        bool editable;
    } cases[] = {
        {"beside a short line", {24, 15}, true},
        {"below every line", {15, 60}, true},
        {"on a line out of use", {12, 35}, true},
        {"on a line of a label that is not editable", {12, 15}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        label.editable.set(c.editable);
        doubleClickAt(c.at);
        EXPECT_EQ(label.editingLine(), -1);
        EXPECT_TRUE(log.events.empty());
        EXPECT_EQ(label.editor(), nullptr);
    }
}

TEST_F(EditableLabelTest, beginEditingRefusesALineOutsideTheLinesInUse) {
    label.lineCount.set(2);
    // The 2 is the telling value: that line was made and has text, yet lies past the count in use.
    // The others are outside the capacity too.
    for (const int line : {-1, 2, 3, 100}) {
        SCOPED_TRACE(line);
        label.beginEditing(line);
        EXPECT_EQ(label.editingLine(), -1);
        EXPECT_TRUE(log.events.empty());
    }
}

TEST_F(EditableLabelTest, escapeEndsEditingAndKeepsTheString) {
    label.beginEditing(0);
    field().field = "uno";
    press(TextEditor::Key::escape);
    EXPECT_EQ(label.line(0).text.get(), "one");
    EXPECT_EQ(label.editingLine(), -1);
    // No "edited" appears: Escape drops the typed string without offering it to the listeners.
    EXPECT_EQ(log.events, (std::vector<std::string>{"started", "ended"}));
}

TEST_F(EditableLabelTest, returnTakesTheStringOverOnlyWhenEditableAndAccepted) {
    const struct {
        const char* what;
        bool editable;
        bool refuse;
        const char* kept;
        bool stillEditing;
        std::vector<std::string> events;
    } cases[] = {
        {"taken over", true, false, "uno", false, {"started", "edited", "ended"}},
        {"refused by the override: the field stays open", true, true, "one", true, {"started", "edited"}},
        {"a label that is not editable only reports it", false, false, "one", false, {"started", "edited", "ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLabel local(ui, 1);
        LabelEventLog localLog(local);
        local.parent.set(root);
        local.line(0).text.set("one");
        // The editable flag does not stop beginEditing, which opens the field in the last row as
        // well. It decides whether a double click starts editing and whether the typed string is
        // written into the line.
        local.editable.set(c.editable);
        local.refuseText = c.refuse;
        local.beginEditing(0);
        auto& localField = static_cast<testing::FakeTextEditor&>(*local.editor());
        localField.field = "uno";
        // The key is sent without the press() helper so that the state between the two steps can
        // be seen: the line is still being edited until the timer queue runs.
        local.editor()->keyAction(TextEditor::Key::commit);
        EXPECT_EQ(local.editingLine(), 0) << "editing ends only after the key message";
        ui.processQueue(UserInterface::QueueKind::timer);
        EXPECT_EQ(local.line(0).text.get(), std::string(c.kept));
        EXPECT_EQ(local.editingLine(), c.stillEditing ? 0 : -1);
        EXPECT_EQ(localLog.events, c.events);
        // Closes the field that the refused row leaves open, before the local log and label go out
        // of scope. It follows the comparison, so nothing it fires can count there.
        local.editor()->endEditing();
    }
}

TEST_F(EditableLabelTest, tabMovesEditingAcrossTheEditableLinesInUseAndWraps) {
    const struct {
        const char* what;
        int from;
        TextEditor::Key key;
        std::vector<int> refused;
        int lineCount;
        int to;   // -1: editing ended
    } cases[] = {
        {"Tab to the next line", 0, TextEditor::Key::tab, {}, 3, 1},
        {"Tab on the last line wraps to the first", 2, TextEditor::Key::tab, {}, 3, 0},
        {"Shift+Tab on the first line wraps to the last", 0, TextEditor::Key::shiftTab, {}, 3, 2},
        {"Tab skips a refused line", 0, TextEditor::Key::tab, {1}, 3, 2},
        {"Shift+Tab skips a refused line", 0, TextEditor::Key::shiftTab, {2}, 3, 1},
        {"the last line in use wraps, not the last line made", 1, TextEditor::Key::tab, {}, 2, 0},
        {"Tab ends editing when every other line refuses", 1, TextEditor::Key::tab, {0, 2}, 3, -1},
        {"Shift+Tab ends editing when every other line refuses", 1, TextEditor::Key::shiftTab, {0, 2}, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLabel local(ui, 3);
        LabelEventLog localLog(local);
        local.parent.set(root);
        local.setPosition({10, 10});
        local.editable.set(true);
        local.line(0).text.set("one");
        local.line(1).text.set("two");
        local.line(2).text.set("three");
        local.lineCount.set(c.lineCount);
        local.refusedLines = c.refused;
        local.beginEditing(c.from);
        auto& localField = static_cast<testing::FakeTextEditor&>(*local.editor());
        localField.field = "typed";
        local.editor()->keyAction(c.key);
        ui.processQueue(UserInterface::QueueKind::timer);
        EXPECT_EQ(local.line(c.from).text.get(), "typed") << "the line left takes what was typed";
        EXPECT_EQ(local.editingLine(), c.to);
        EXPECT_EQ(local.editor()->isEditing(), c.to != -1);
        // Moving by Tab stays within one editing session, so the log shows neither "ended" nor a
        // second "started". "ended" comes only when there was no line to move to.
        if (c.to == -1) {
            EXPECT_EQ(localLog.events, (std::vector<std::string>{"started", "edited", "ended"}));
            continue;
        }
        EXPECT_EQ(localLog.events, (std::vector<std::string>{"started", "edited"}));
        EXPECT_EQ(localField.field, local.line(c.to).text.get()) << "the field shows the next line";
        // editRect is in the label's coordinates and the editor's frame in the window's, so the
        // label's position of (10, 10) is added.
        const BasicRect<float> expected = local.editRect(c.to).offsetBy({10, 10});
        EXPECT_EQ(local.editor()->frame.get(), expected);
        local.editor()->endEditing();
    }
}

TEST_F(EditableLabelTest, startingAnotherLineEndsTheRunningEditingFirst) {
    label.beginEditing(0);
    label.beginEditing(2);
    // Unlike a move by Tab, a direct beginEditing closes the first session completely, and "ended"
    // must be logged before the second "started".
    EXPECT_EQ(log.events, (std::vector<std::string>{"started", "ended", "started"}));
    EXPECT_EQ(label.editingLine(), 2);
    EXPECT_EQ(field().field, "three");
}

TEST_F(EditableLabelTest, aLabelDeletedWhileEditingTakesItsEditorAndCatcherAlong) {
    auto* doomed = new Label(ui);
    doomed->parent.set(root);
    doomed->line(0).text.set("gone");
    doomed->beginEditing(0);
    // Counted after editing has started, when the root control already holds the click catcher
    // next to the label. Deleting the label must take both away, hence the difference of 2.
    const std::size_t withCatcher = root->children().size();
    delete doomed;
    EXPECT_EQ(root->children().size(), withCatcher - 2) << "the label and the editor's click catcher";
    // Running the queue afterwards exercises whatever might still be waiting there once the label
    // is gone.
    ui.processQueue(UserInterface::QueueKind::timer);

    label.beginEditing(1);   // left editing: the window's teardown takes it
}

/** Deletes a label when its editing ends, as a short-lived value editor removes itself. */
struct DeleteOnEnd {
    // This runs inside the label's own event, so the object that fired it no longer exists when
    // the handler returns.
    void ended() { delete doomed; }
    MultiLabel* doomed;
};

TEST_F(EditableLabelTest, aLabelDeletedWhenItsRunningEditingEndsStartsNoOtherLine) {
    auto* doomed = new MultiLabel(ui, 2);
    doomed->parent.set(root);
    doomed->line(0).text.set("first");
    doomed->line(1).text.set("second");
    doomed->lineCount.set(2);
    // The weak pointer tells whether the label is gone without touching it. After the second
    // beginEditing, doomed is dangling and must not be used, so the check goes through this
    // pointer alone.
    const std::weak_ptr<const void> alive = doomed->liveness();
    DeleteOnEnd deleter{doomed};
    doomed->editingEnded.add(NotifyEvent::bind(deleter, &DeleteOnEnd::ended));
    doomed->beginEditing(0);
    doomed->beginEditing(1);   // ends line 0's editing first, whose handler deletes the label
    EXPECT_TRUE(alive.expired());
    ui.processQueue(UserInterface::QueueKind::timer);
}

// ImageLabel: a background 100 points wide and 20 high, margins of 5, so the text wraps within 90 points. At
// size 13.6 a character is 6.8 points wide (13 to a line) and a line 17 points high.
constexpr float kWrappedSize = 13.6f;
// Thirteen characters take 88.4 of the 90 points and fourteen would take 95.2, so the text breaks
// at its space into lines of 10 and 9 characters.
constexpr const char* kTwoLines = "abcdefghij klmnopqrs";   // 20 characters: two lines, 34 points

TEST(ImageLabel, growsToFitItsWrappedTextAndOtherwiseTakesThePicturesSize) {
    // The height is the larger of the picture's 20 and the text plus 10 of margins: 34 + 10 = 44
    // for two lines and 17 + 10 = 27 for one. An empty text leaves the 20, and so does switching
    // autoSize off. The width stays the picture's 100.
    const struct {
        const char* what;
        bool textFirst;
        bool autoSize;
        const char* text;
        BasicRect<float> bounds;
    } cases[] = {
        {"two wrapped lines and the margins", false, true, kTwoLines, {0, 0, 100, 44}},
        {"a text set before its picture wraps the same", true, true, kTwoLines, {0, 0, 100, 44}},
        {"one line fits the picture", false, true, "abc", {0, 0, 100, 27}},
        {"an empty text", false, true, "", {0, 0, 100, 20}},
        {"without autoSize", false, false, kTwoLines, {0, 0, 100, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeInterface ui;
        ImageLabel label(ui);
        label.autoSize.set(c.autoSize);
        label.text().size.set(kWrappedSize);
        // The text is set on one side of the picture's sizing or the other. When it comes first
        // there is no picture width to wrap to yet, so sizing the picture has to lay the text out
        // again.
        if (c.textFirst) label.text().text.set(c.text);
        label.backgroundImage().setSize(100, 20);
        if (!c.textFirst) label.text().text.set(c.text);
        EXPECT_EQ(label.bounds(), c.bounds);
        // The wrapping width is checked in each row, because it follows the picture and the
        // margins even when autoSize is off.
        EXPECT_FLOAT_EQ(label.text().width.get(), 90.0f);
    }
}

TEST(ImageLabel, followsItsMarginsAndAutoSize) {
    testing::FakeInterface ui;
    ImageLabel label(ui);
    label.text().size.set(kWrappedSize);
    label.backgroundImage().setSize(100, 20);
    label.text().text.set(kTwoLines);
    // Margins go left, top, right, bottom. Here only top and bottom grow, so the text keeps its
    // two lines and the height is 34 + 20 = 54.
    label.margins.set({5, 10, 5, 10});
    EXPECT_FLOAT_EQ(label.bounds().height(), 54.0f);
    label.margins.set({20, 5, 20, 5});
    // Side margins of 20 leave 60 points, room for 8 characters. Both words are longer than that
    // and are broken inside, which gives three lines: 51 + 10 = 61.
    EXPECT_FLOAT_EQ(label.text().width.get(), 60.0f);
    EXPECT_FLOAT_EQ(label.bounds().height(), 61.0f) << "three lines of at most 8 characters";
    label.autoSize.set(false);
    label.margins.set({5, 50, 5, 50});
    EXPECT_FLOAT_EQ(label.bounds().height(), 61.0f) << "margins do not lay out without autoSize";
    // Switching autoSize back on must lay out at once with the margins set in the meantime: two
    // lines again at 90 points, so 34 + 100 = 134.
    label.autoSize.set(true);
    EXPECT_FLOAT_EQ(label.bounds().height(), 134.0f);
}

TEST(ImageLabel, alignsOnlyATextThatDoesNotWrap) {
    // "ab" at size 8 is 8 points wide; its first character's ink starts one pixel inside its cell.
    const struct {
        const char* what;
        Text::LineStyle style;
        Alignment alignment;
        int textLeft;
    } cases[] = {
        {"left", Text::LineStyle::SingleLine, Alignment::left, 5},
        {"centred in the width inside the margins", Text::LineStyle::SingleLine, Alignment::centre, 46},
        {"right", Text::LineStyle::SingleLine, Alignment::right, 87},
        {"a wrapping text ignores the alignment", Text::LineStyle::WordWrap, Alignment::right, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::FakeInterface ui;
        ImageLabel label(ui);
        label.backgroundImage().setSize(100, 20);
        label.backgroundImage().fillRect({0, 0, 100, 20}, kLabelGreen);
        label.text().lineStyle.set(c.style);
        label.text().text.set("ab");
        label.alignment.set(c.alignment);
        // One line of 10 points and the margins come to exactly the picture's 20, so the label
        // does not grow and a 100 x 20 bitmap holds it whole.
        const auto drawn = labelDrawing(ui, label, 100, 20);
        EXPECT_EQ(drawn->getPixel(0, 0), kLabelGreen);
        // The two pixels pin the text's left edge: ink one pixel inside the first cell and bare
        // picture one pixel before it. Row 7 is within the line, which starts at the top margin of
        // 5, and clear of its unpainted rim.
        EXPECT_TRUE(isTextInk(drawn->getPixel(c.textLeft + 1, 7)));
        EXPECT_EQ(drawn->getPixel(c.textLeft - 1, 7), kLabelGreen);
    }
}

} // namespace
} // namespace gui
