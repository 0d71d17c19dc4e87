// The text field: line heights, typing, pasting and the password's refusals, editing and committing,
// wrapping with its break table and the wrapped caret, line spacing, its record; and the label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "ToolkitForm.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/TextClipboard.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DragEvent.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"
#include "platform/system/MessageBox.h"

using namespace toolkit_test;
using Vesk::TextEditControl;
using Zh::Zbl::String;

namespace text_edit_test {

// Signed like the std::int32_t code that key() takes, so it can be or-ed into a key code to make a
// chord such as kCtrl | 'C'.
constexpr std::int32_t kCtrl = static_cast<std::int32_t>(Zh::Rwo::kCtrlBit);
constexpr std::int32_t kRightKey = 17;

// The clipboard is a plain variable of this process, so the tests neither read nor change the
// desktop's. Its text outlives a test: SetUp clears the flag alone, and putText is what makes the
// text count again.
String clipboard;
bool clipboardFilled = false;
void putText(const String& text) {
    clipboard = text;
    clipboardFilled = true;
}
// Copies the stored text out even when it returns false, so after SetUp a caller can receive an
// earlier test's text. The return value decides whether the text counts.
bool getText(String& text) {
    text = clipboard;
    return clipboardFilled;
}

// Notes the order of the events and, for a commit, a copy of its text, so the lists stay valid
// once the payload is gone.
struct Recorder : Vesk::ControlListener {
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        // The payload is untyped and is read as a TextCommit for this event alone; other events
        // are recorded by their id.
        if (eventId == Vesk::kValueCommittedNotice)
            committed.push_back(*static_cast<const Vesk::TextCommit*>(payload)->text);
        return false;
    }
    std::vector<std::int32_t> events;
    std::vector<String> committed;
};

/** A field that records what it would drag out instead of starting the modal drag. */
class RecordingField : public TextEditControl {
public:
    // One entry for each call of dragOut, in order; an empty list shows that no drag was started.
    std::vector<String> dragged;

protected:
    // The cast is unchecked: it relies on the field handing over a TextClipBoardFormat. The drag
    // image is ignored.
    void dragOut(Zh::Rwo::ClipBoardFormat& data, const Zh::Rwo::DragImage&) override {
        dragged.push_back(static_cast<Zh::Rwo::TextClipBoardFormat&>(data).text);
    }
};

/** Text fields on a form over the standard resources, heard by a recorder, with the tests' clipboard. */
class TextField : public ToolkitForm {
protected:
    void SetUp() override {
        ToolkitForm::SetUp();
        // A fatal failure in the base's SetUp returns from that function but not from this one, so
        // without this check the setup would go on with a half-built form.
        if (HasFatalFailure()) return;
        Vesk::TextClipboard::replace(&putText, &getText);
        // With the flag cleared getText reports an empty clipboard, whatever an earlier test put
        // there.
        clipboardFilled = false;
    }
    void TearDown() override {
        // The two functions were set through the class and not through one field, so they are
        // taken out again before the form goes.
        Vesk::TextClipboard::replace(nullptr, nullptr);
        ToolkitForm::TearDown();
    }
    /** A field without a font, so that a character is 8 pixels: width characters a line inside margins 1. */
    RecordingField* field(std::int32_t characters, bool multiLine) {
        // Passed to the form by raw pointer and never deleted by the tests; the pointer returned
        // is for use during the test.
        auto* made = new RecordingField;
        // For 5 characters the field is 5 * 8 + 2 = 42 pixels wide, and a margin of 1 on either
        // side leaves 40, exactly five characters.
        made->setRect({0, 0, characters * 8 + 2, 42});
        // The id is one more than the number of controls already on the form: 1, then 2, and so
        // on. That keeps ids distinct as long as a test removes no field before adding another.
        made->setId(static_cast<std::int32_t>(form.getControls().size()) + 1);
        made->setMultiLine(multiLine);
        form.addControl(made);
        made->addListener(&recorder);
        return made;
    }
    // Returns the field's own answer to the event; the Return test relies on false to show that a
    // multi-line field leaves the key to others.
    static bool key(TextEditControl& f, std::int32_t code) {
        Zh::Rwo::KeyEvent event{code, 0, true};
        return f.sendEvent(Zh::Rwo::kKeyDownEvent, &event);
    }
    // Sends the whole text as a single character event, so filtering is tested on the text as a
    // unit. The copy is needed because sendEvent takes a pointer to non-const data.
    static void type(TextEditControl& f, const String& text) {
        String typed = text;
        f.sendEvent(Zh::Rwo::kCharacterEvent, &typed);
    }
    // Sends half a click: action 1 is the press and 2 the release, so a full click needs two
    // calls. The fixed y of 5 lies in the first line, which covers rows 1 to 8 when there is no
    // font.
    static void click(TextEditControl& f, std::int32_t x, std::int32_t action) {
        Zh::Rwo::MouseEvent event{x, 5, 0, 1, action};
        f.sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    // Cuts the text by the field's break table. A line's end lies before its line feed, so
    // "ab\ncd" gives "ab" and "cd", without the line feed in either.
    static std::vector<String> lineTexts(const TextEditControl& f) {
        std::vector<String> out;
        for (const auto& line : f.lines())
            out.emplace_back(f.getText().substr(static_cast<std::size_t>(line.start),
                                                static_cast<std::size_t>(line.end - line.start)));
        return out;
    }

    // Heard by all fields made with field(), so a test with two fields finds the events of both in
    // one list.
    Recorder recorder;
};

TEST_F(TextField, takesItsLineHeightFromTheFontsHeight) {
    TextEditControl* f = field(10, false);
    EXPECT_EQ(f->lineHeight(), 8) << "no font";
    struct Case {
        std::int32_t fontHeight;
        std::int32_t lineHeight;
    };
    // Incremented before use, so the four cases store their fonts under 41 to 44 and no case meets
    // the font of the one before.
    std::int32_t fontId = 40;
    // The expected heights fit six fifths of the font's height. Three of them come out whole; 8
    // gives 9.6 and is expected as 10, so this case tells rounding from cutting off.
    for (const Case c : {Case{8, 10}, Case{30, 36}, Case{10, 12}, Case{20, 24}}) {
        // The DejaVu size whose line is the height wanted.
        std::int32_t found = 0;
        // Tries the sizes from 1 up to 59 and stops at the first match, since a font's height is
        // not simply its pixel size. If none matches, found stays 0 and the assertion after the
        // loop ends the test.
        for (std::int32_t size = 1; size < 60 && found == 0; ++size) {
            Vesk::Font probe;
            Zh::Zbl::MemoryStream in;
            const Bytes record = fontRecord({.kind = 2, .faceId = 1, .pixelSize = size});
            openReading(in, record);
            probe.read(in);
            probe.load(resources.getPictureManager(), resources.getFontManager());
            if (probe.getHeight() == c.fontHeight) found = size;
        }
        ASSERT_NE(found, 0) << c.fontHeight;
        addResource("FNT", static_cast<std::uint16_t>(++fontId), fontRecord({.kind = 2, .faceId = 1, .pixelSize = found}));
        f->setFont(fontId);
        // Asserted and not just expected, because the next line dereferences the font.
        ASSERT_NE(f->getItem().font.object, nullptr);
        EXPECT_EQ(f->getItem().font.object->getHeight(), c.fontHeight);
        EXPECT_EQ(f->lineHeight(), c.lineHeight) << "font height " << c.fontHeight;
    }
}

TEST_F(TextField, takesTypedAndPastedTextAlikeByItsLines) {
    struct Case {
        bool multiLine;
        bool pasted;
        const char16_t* text;
        const char16_t* expected;
        const char* catches;
    };
    // In "a\r\nb\tc" the carriage return and the line feed each become a line feed, and the tab
    // cuts off the rest, which gives "a\n\nb" in a multi-line field. A single-line field stops at
    // the carriage return and keeps "a".
    const Case cases[] = {
        {false, false, u"ab\rc", u"ab", "a single-line field keeps what comes before the line break"},
        {true, false, u"ab\rc", u"ab\nc", "a multi-line field turns the carriage return into a line feed"},
        {true, false, u"ab\tc", u"ab", "a tab cuts the typed text"},
        {false, true, u"a\r\nb\tc", u"a", "a pasted text is filtered as a typed one"},
        {true, true, u"a\r\nb\tc", u"a\n\nb", "in a multi-line field too"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        TextEditControl* f = field(20, c.multiLine);
        // Starts the editing at a point just inside the margins. It also selects the text already
        // there, which other tests use to copy it or to type over it.
        ASSERT_TRUE(f->selectAt({1, 1}));
        if (c.pasted) {
            putText(c.text);
            key(*f, kCtrl | 'V');
        } else {
            type(*f, c.text);
        }
        EXPECT_EQ(f->getText(), String(c.expected));
        // The caret follows the text that was kept, not the text that was sent: "a\n\nb" puts it
        // at 4 although six characters were pasted.
        EXPECT_EQ(f->getCaret(), static_cast<std::int32_t>(String(c.expected).size()));
    }
}

TEST_F(TextField, escapeAfterTypingRestoresTheTextAndEndsWithoutACommit) {
    TextEditControl* f = field(20, false);
    f->setText(u"before");
    // Press and release at x = 4, three pixels into the first 8-pixel character and so nearer its
    // left edge. The caret goes to index 0 with nothing selected, which is why the typed text
    // lands in front of "before".
    click(*f, 4, 1);
    click(*f, 4, 2);
    EXPECT_EQ(f->getEditState(), TextEditControl::kEditing);
    type(*f, u"xyz");
    EXPECT_EQ(f->getText(), String(u"xyzbefore"));
    // Code 1 is Escape.
    key(*f, 1);
    EXPECT_EQ(f->getText(), String(u"before"));
    EXPECT_EQ(f->getEditState(), TextEditControl::kNotEditing);
    // The whole list is compared, so a commit notice between the beginning and the end would fail
    // the test.
    EXPECT_EQ(recorder.events,
              (std::vector<std::int32_t>{Vesk::kInteractionBeganNotice, Vesk::kInteractionEndedNotice}));
}

TEST_F(TextField, returnAndTabCommitTheTextOnce) {
    TextEditControl* f = field(20, false);
    // The same field takes both keys in turn. In the second round it still holds "done"; selectAt
    // selects it and the typing replaces it, so the commit is "done" again and not "donedone".
    for (const std::int32_t code : {5, 3}) {
        // Assigning empties the lists but keeps the object and its address, so the field's
        // listener stays registered.
        recorder = {};
        f->selectAt({1, 1});
        type(*f, u"done");
        key(*f, code);
        EXPECT_EQ(recorder.committed, (std::vector<String>{u"done"}));
        EXPECT_EQ(recorder.events.back(), Vesk::kInteractionEndedNotice);
        // The caret index is -1 while the field is not being edited.
        EXPECT_EQ(f->getCaret(), -1);
        f->commit(1100, nullptr);
        EXPECT_EQ(recorder.committed.size(), 1u) << "a commit while not editing sends nothing";
    }
    TextEditControl* multi = field(20, true);
    multi->selectAt({1, 1});
    EXPECT_FALSE(key(*multi, 5)) << "Return is a line break in a multi-line field";
    // With Ctrl the same key does commit in a multi-line field. The committed text is empty, which
    // also shows that the plain Return before it, sent as a key event alone, put no text in.
    key(*multi, kCtrl | 5);
    EXPECT_EQ(recorder.committed.back(), String());
}

TEST_F(TextField, aPasswordFieldRefusesCopyCutAndDraggingOutOnEveryPath) {
    RecordingField* f = field(20, false);
    f->setText(u"secret");
    f->setPassword(true);
    // A marker: a copy or cut that went through would replace it with "secret".
    putText(u"kept");
    f->selectAt({1, 1});
    key(*f, kCtrl | 'C');
    EXPECT_EQ(clipboard, String(u"kept"));
    key(*f, kCtrl | 'X');
    EXPECT_EQ(f->getText(), String(u"secret")) << "nothing is cut";
    EXPECT_EQ(clipboard, String(u"kept"));
    // The press lies on the second character, inside the selection that selectAt made, where a
    // plain field would allow a drag.
    Zh::Rwo::MouseEvent press{10, 5, 0, 1, 1};
    EXPECT_FALSE(f->canStartDrag(press));
    // Ends the first edit, so that the following lines can try the copy again from another state.
    f->commit(0, nullptr);
    f->selectAt({1, 1});
    f->setReadOnly(true); // commits and leaves the selection's text unchanged
    f->setReadOnly(false);
    key(*f, kCtrl | 'C');
    EXPECT_EQ(clipboard, String(u"kept")) << "Ctrl+C while not editing neither";
    EXPECT_TRUE(f->dragged.empty());

    // The counterpart: the same calls on a field without the password flag do copy and do allow a
    // drag from the same point. This ties the refusals above to the flag and not to the way the
    // events are sent.
    RecordingField* plain = field(20, false);
    plain->setText(u"open");
    plain->selectAt({1, 1});
    key(*plain, kCtrl | 'C');
    EXPECT_EQ(clipboard, String(u"open")) << "a plain field copies";
    Zh::Rwo::MouseEvent inside{10, 5, 0, 1, 1};
    EXPECT_TRUE(plain->canStartDrag(inside));
}

TEST_F(TextField, dragsItsSelectionOutWithoutLineFeedsUnlessItIsAPassword) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "password" : "plain");
        RecordingField* f = field(20, true);
        f->setText(u"drag\nme");
        f->setPassword(hidden);
        f->selectAt({1, 1});
        // A drag takes three events: the press inside the selection, a move of 30 pixels away from
        // it and the release. RecordingField::dragOut notes the text instead of entering the modal
        // loop.
        Zh::Rwo::MouseEvent press{10, 5, 0, 1, 1};
        f->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
        Zh::Rwo::MouseMoveEvent away{40, 5, 0};
        f->sendEvent(Zh::Rwo::kMouseMoveEvent, &away);
        Zh::Rwo::MouseEvent release{40, 5, 0, 1, 2};
        f->sendEvent(Zh::Rwo::kMouseButtonEvent, &release);
        // The line feed of "drag\nme" is left out of the dragged text, and for the password the
        // list stays empty because dragOut is not called.
        EXPECT_EQ(f->dragged, hidden ? std::vector<String>{} : std::vector<String>{u"dragme"});
    }
}

TEST_F(TextField, wrapsAfterBlanksBeforeIdeographsAndStartsALineWithTheFirstBlankThatDoesNotFit) {
    struct Case {
        const char16_t* text;
        std::vector<String> lines;
        const char* catches;
    };
    // Five characters fit a line. In "abc def" the line could hold "abc d" but goes back to the
    // break after the blank. In the third text the five that fit hold no blank, so the line goes
    // back to the break before the second ideograph and keeps one character.
    const Case cases[] = {
        {u"abc def", {u"abc ", u"def"}, "a blank that fits ends its line"},
        {u"abcde fg", {u"abcde", u" fg"}, "the first blank that no longer fits starts the next line"},
        {u"\u4e00\u4e01xyzwv", {u"\u4e00", u"\u4e01xyzw", u"v"}, "a line ends before an ideograph, without blanks"},
        {u"abcdefg", {u"abcde", u"fg"}, "no break opportunity: after the characters that fit"},
        {u"ab\ncd", {u"ab", u"cd"}, "a line feed ends the line and belongs to it"},
        {u"ab\n", {u"ab", u""}, "a last line feed leaves an empty line for the caret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        TextEditControl* f = field(5, true);
        f->setText(c.text);
        EXPECT_EQ(lineTexts(*f), c.lines);
    }
}

TEST_F(TextField, visitsTheIndexBetweenTwoWrappedLinesTwice) {
    // Seven letters in a field five wide give the lines "abcde" and "fg". Index 5 is both the end
    // of the first and the start of the second, so isCaretAtLineEnd has to tell the two places
    // apart.
    TextEditControl* f = field(5, true);
    f->setText(u"abcdefg");
    f->selectAt({1, 1});
    // Puts the caret at index 0 and drops the selection, so that the four steps after it end at 4.
    key(*f, 10 | kCtrl);
    for (int i = 0; i < 4; ++i) key(*f, kRightKey);
    EXPECT_EQ(f->getCaret(), 4);
    key(*f, kRightKey);
    EXPECT_EQ(f->getCaret(), 5);
    EXPECT_TRUE(f->isCaretAtLineEnd()) << "shown at the end of the first line";
    key(*f, kRightKey);
    EXPECT_EQ(f->getCaret(), 5);
    EXPECT_FALSE(f->isCaretAtLineEnd()) << "then at the start of the next";
    // Going left passes the same two places in reverse: the index stays 5 and only the side
    // changes.
    key(*f, 16);
    EXPECT_EQ(f->getCaret(), 5);
    EXPECT_TRUE(f->isCaretAtLineEnd());
    key(*f, 15);
    EXPECT_EQ(f->getCaret(), 7) << "down keeps the pixel column, at most the line's end";
    // Going up from index 7, the third place of the second line, leads to column 2 of the first
    // line and not back to column 5, where the caret stood before it went down.
    key(*f, 14);
    EXPECT_EQ(f->getCaret(), 2);
}

TEST_F(TextField, spacesItsLinesByItsLineSpacingInItsContentItsScrollStepAndItsHits) {
    struct Case {
        std::int32_t spacing;
        std::int32_t kept;
        const char* catches;
    };
    const Case cases[] = {
        {0, 0, "no spacing: lines follow each other"},
        {4, 4, "the spacing lies between lines, not after the last"},
        {-3, 0, "a negative spacing counts as none"},
    };
    // The yardstick: the same text in a field whose line spacing was never set.
    TextEditControl* plain = field(5, true);
    plain->setText(u"ab\ncd\nef");
    const std::int32_t plainHeight = plain->getContentSize().y;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        TextEditControl* f = field(5, true);
        f->setText(u"ab\ncd\nef");
        f->setLineSpacing(c.spacing);
        ASSERT_EQ(f->lines().size(), 3u);
        EXPECT_EQ(f->getLineSpacing(), c.kept);
        // Three lines have two gaps, so a spacing of 4 adds 8 pixels and not 12.
        EXPECT_EQ(f->getContentSize().y, plainHeight + 2 * c.kept);
        // The distance from one line's top to the next. Without a font and with a spacing of 4 it
        // is 8 + 4 = 12.
        const std::int32_t pitch = f->lineHeight() + c.kept;
        EXPECT_EQ(f->lineStepY(), pitch) << "a scroll step is one line";
        const std::int32_t x = f->getViewport().left + f->getItem().getLeftMargin() + 1;
        // The scroll offset is added so that the points are measured from the content's first line
        // and not from the viewport's edge.
        const std::int32_t top = f->getViewport().top + f->getItem().getTopMargin() + f->getOffset().y;
        EXPECT_EQ(f->indexAtPoint({x, top + pitch - 1}, nullptr), 0) << "the gap below a line is that line's";
        // With a distance of 12, row 11 still belongs to the first line, row 12 to the second,
        // which starts at index 3 after "ab\n", and row 24 to the third, which starts at 6.
        EXPECT_EQ(f->indexAtPoint({x, top + pitch}, nullptr), 3);
        EXPECT_EQ(f->indexAtPoint({x, top + 2 * pitch}, nullptr), 6);
    }
    TextEditControl* single = field(5, false);
    single->setLineSpacing(4);
    EXPECT_EQ(single->lineStepY(), single->lineHeight()) << "a single line has no line to space";
}

TEST_F(TextField, blinksOnTheFormsTicksWhileEditing) {
    TextEditControl* f = field(20, false);
    f->selectAt({1, 1});
    const bool shown = f->isCaretShown();
    // Just enough ticks for one toggle. Twice as many would bring the caret back to its first
    // state and the comparison would see no change.
    for (int tick = 0; tick < TextEditControl::kBlinkInterval + 1; ++tick) form.tickTimers(nullptr);
    EXPECT_NE(f->isCaretShown(), shown) << "one toggle every interval + 1 ticks";
}

TEST_F(TextField, keepsBlinkingAfterItsBarsRepeatHasEnded) {
    TextEditControl* f = field(10, true);
    String text;
    // Forty line feeds give 41 lines of 8 pixels, 328 in all, far more than the field's height of
    // 42, so the vertical bar must appear.
    for (int i = 0; i < 40; ++i) text += u"line\n";
    f->setText(text);
    ASSERT_TRUE(f->isVerticalShown());
    f->selectAt({1, 1});
    const Zh::Zbl::Rect& track = f->getItemRect(Vesk::DETAIL::ScrollablePane::kVerticalTrack);
    // The press is near the lower end of the track, away from the text, and the release follows at
    // the same point. The bar's repeat has thus begun and ended before the ticks are counted.
    Zh::Rwo::MouseEvent press{track.left + 2, track.bottom - 2, 0, 1, 1};
    ASSERT_TRUE(f->sendEvent(Zh::Rwo::kMouseButtonEvent, &press));
    Zh::Rwo::MouseEvent release{track.left + 2, track.bottom - 2, 0, 1, 2};
    f->sendEvent(Zh::Rwo::kMouseButtonEvent, &release);
    int toggles = 0;
    // Counts the changes and not just the final state, which would be the same after two toggles
    // as after none. A stopped timer would give 0.
    for (int tick = 0; tick < 2 * (TextEditControl::kBlinkInterval + 1); ++tick) {
        const bool shown = f->isCaretShown();
        form.tickTimers(nullptr);
        toggles += f->isCaretShown() != shown ? 1 : 0;
    }
    EXPECT_EQ(toggles, 2) << "the caret's own timer alone, every interval + 1 ticks";
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<std::uint8_t> recordOf(Vesk::Control& control) {
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    EXPECT_TRUE(control.write(out));
    return writtenBytes(out);
}

// The size of a plain control's record, which is where the derived control's own part begins, with
// its version first. This holds while the derived controls write the same common part in front.
std::size_t commonSize() {
    Vesk::Control plain;
    return recordOf(plain).size();
}

TEST(TextEditRecord, readsItsRecordBackWithTheMarginsAsThePanesAndRefusesVersionZero) {
    TextEditControl written;
    written.setRect({0, 0, 100, 40});
    written.setMultiLine(true);
    written.setPassword(true);
    written.setText(u"hello");
    auto bytes = recordOf(written);
    TextEditControl read;
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    ASSERT_TRUE(read.read(in));
    EXPECT_TRUE(read.isMultiLine());
    // The written rectangle is 100 by 40. After reading, the item's left margin is 0 and the
    // viewport is the rectangle less 1 on every side, so the text stays where it was.
    EXPECT_EQ(read.getItem().getLeftMargin(), 0) << "the item's margins become the pane's";
    EXPECT_EQ(read.getViewport(), (Zh::Zbl::Rect{1, 1, 99, 39}));
    // Writing the read field again must give the same bytes, even though the margins are held in
    // another place by then.
    EXPECT_EQ(recordOf(read), bytes);

    // Five flag bytes and four margins of four bytes stand at the end, low byte first. Setting the
    // left margin's highest byte to 0x40 turns 1 into 0x40000001, more than a billion pixels.
    auto unreasonable = bytes;
    // The item's left margin: the first of its four margins, before the field's five flag bytes.
    unreasonable[unreasonable.size() - 5 - 16 + 3] = 0x40;
    TextEditControl refusedWide;
    Zh::Zbl::MemoryStream wideIn;
    openReading(wideIn, unreasonable);
    EXPECT_FALSE(refusedWide.read(wideIn)) << "a margin beyond any field";
    // The refused read leaves the margin the field was constructed with.
    EXPECT_EQ(refusedWide.getItem().getLeftMargin(), 1);

    // The low byte is enough, since the version is a small number. This comes last because the
    // comparisons above need the bytes unchanged.
    bytes[commonSize()] = 0;
    TextEditControl refused;
    Zh::Zbl::MemoryStream zero;
    openReading(zero, bytes);
    EXPECT_FALSE(refused.read(zero));
    EXPECT_FALSE(refused.isMultiLine());
}

// Runs in the child process of a death test. The message box becomes a line on stderr, which is
// where EXPECT_EXIT looks for its pattern. If the read returns, the child exits with 0, and the
// expected code 1 makes that a failure.
template <class Record>
void readInChild(const std::vector<std::uint8_t>& bytes) {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
    });
    Record record;
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    record.read(in);
    std::exit(0);
}

TEST(TextEditRecord, versionsAboveTheNewestEndTheProcessWithTheirSourceLines) {
    // In this style the child starts the test program afresh and runs up to the statement, instead
    // of going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TextEditControl field;
    auto text = recordOf(field);
    text[commonSize()] = 7;
    // The dots in the pattern match any character, so the path may have either kind of separator.
    EXPECT_EXIT(readInChild<TextEditControl>(text), ::testing::ExitedWithCode(1),
                "src.Controls.TextEditControl_Vesk:1614.*Invalid TextEdit control resource version!");
    Vesk::LabelControl label;
    auto labelBytes = recordOf(label);
    // The version after the label's newest, which is 2.
    labelBytes[commonSize()] = 3;
    EXPECT_EXIT(readInChild<Vesk::LabelControl>(labelBytes), ::testing::ExitedWithCode(1),
                "src.Controls.LabelControl_Vesk:101.*Invalid Label control resource version!");
}

using Label = ToolkitForm;

TEST_F(Label, growsWithItsTextKeepingItsTopLeftCorner) {
    auto* label = new Vesk::LabelControl;
    // One pixel square, so the size after setText can come from the text alone.
    label->setRect({30, 20, 31, 21});
    form.addControl(label);
    label->getItem().setFontId(kTrueTypeFont, nullptr, 0);
    // The font id was set on the item directly, so the form's resources are released and loaded
    // again for the label to get its font before it measures text.
    form.unloadResources();
    form.loadResources();
    ASSERT_TRUE(label->setText(u"short"));
    // A copy and not a reference, because the next setText changes the label's rectangle.
    const Zh::Zbl::Rect first = label->getRect();
    EXPECT_FALSE(label->setText(u"short")) << "the same text is no change";
    ASSERT_TRUE(label->setText(u"a much longer text"));
    const Zh::Zbl::Rect second = label->getRect();
    EXPECT_EQ(second.left, 30);
    EXPECT_EQ(second.top, 20);
    EXPECT_GT(second.width(), first.width());
    EXPECT_EQ(second.height(), first.height());
    EXPECT_EQ(label->getLayer(), 0);
}

TEST_F(Label, drawsItsBackgroundInTheRecordsFrameAndVersionOneInFrameZero) {
    struct Case {
        std::uint32_t version;
        std::int32_t frame;
    };
    std::vector<std::uint32_t> centres;
    // The three centres are those of version 1, version 2 with frame 1 and version 2 with frame 0.
    // The frame given for version 1 is not written, since that record has no place for it.
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{2, 0}}) {
        Vesk::LabelControl written;
        written.setRect({0, 0, 6, 8});
        auto bytes = recordOf(written);
        const std::size_t own = commonSize();
        bytes[own] = static_cast<std::uint8_t>(c.version);
        // The text panel item's background: a frame of the two-frame picture.
        const std::size_t panel = own + 4 + 4;
        bytes[panel + 4] = 2;
        bytes[panel + 16] = kTwoFrames;
        // The frame is the last four bytes of the record. Version 1 ends before it, so they are
        // cut off; version 2 gets the frame in their low byte.
        if (c.version == 1)
            bytes.resize(bytes.size() - 4);
        else
            bytes[bytes.size() - 4] = static_cast<std::uint8_t>(c.frame);
        auto* label = new Vesk::LabelControl;
        Zh::Zbl::MemoryStream in;
        openReading(in, bytes);
        ASSERT_TRUE(label->read(in)) << c.version;
        form.addControl(label);
        Zh::Rwo::Picture target;
        ASSERT_TRUE(target.resize(6, 8, true));
        target.clear(0);
        label->draw(target);
        centres.push_back(target.pixelAt(label->getRect().width() / 2, label->getRect().height() / 2));
        // Taken off the form first and then deleted here, so the form does not keep a pointer to a
        // deleted label.
        form.removeControl(label->getId());
        delete label;
    }
    EXPECT_EQ(centres[0], centres[2]) << "version 1 has no frame field: frame 0";
    EXPECT_NE(centres[1], centres[2]) << "version 2 draws the frame it names";
}

/** What the tests' fatal-error handler throws, so that a record refused by a fatal report ends the read only. */
struct FatalReport {};
// Throwing leaves the read by unwinding instead of ending the process, so one test can go through
// many refused records.
[[noreturn]] void throwFatalReport(const char*) {
    throw FatalReport{};
}

/** Mutated records of the three controls are read or refused, and whatever was read draws and takes a press,
    a typed text and keys without harm. */
template <class Made>
void readMutated(Vesk::Form& form, Made& written, std::uint32_t seed) {
    const auto valid = recordOf(written);
    const std::size_t common = commonSize();
    // A fixed seed, and std::mt19937 gives the same numbers on every platform, so a failing round
    // can be repeated.
    std::mt19937 random(seed);
    int readable = 0;
    for (int round = 0; round < 1500; ++round) {
        auto bytes = valid;
        // The limit is drawn anew at each check: the first change is certain, and there are at
        // most four. They fall behind the common part, so the id and the rest of that part stay as
        // written.
        for (int c = 0; c < 1 + static_cast<int>(random() % 4); ++c)
            bytes[common + random() % (bytes.size() - common)] = static_cast<std::uint8_t>(random());
        // Every fourth round also cuts the record to a length between the common part alone and
        // the whole.
        if (round % 4 == 0) bytes.resize(common + random() % (bytes.size() - common + 1));
        auto owned = std::make_unique<Made>();
        Zh::Zbl::MemoryStream in;
        openReading(in, bytes);
        try {
            // A false result does not end the round: the control goes on through the same events
            // as one that was read.
            readable += owned->read(in) ? 1 : 0;
        } catch (const FatalReport&) {
            continue; // a version beyond the newest: refused by the fatal report, as designed
        }
        owned->setRect({0, 0, 60, 30});
        // The form takes the control over here, and deleteControl frees it at the end of the
        // round. All rounds share the id from the record, so it must be gone before the next one
        // is added.
        Made* const control = owned.release();
        form.addControl(control);
        Zh::Rwo::Picture target;
        ASSERT_TRUE(target.resize(60, 30, true));
        control->draw(target);
        Zh::Rwo::MouseEvent press{5, 5, 0, 1, 1};
        control->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
        press.action = 2;
        control->sendEvent(Zh::Rwo::kMouseButtonEvent, &press);
        String typed(u"12 ab");
        control->sendEvent(Zh::Rwo::kCharacterEvent, &typed);
        for (const std::int32_t code : {16, 10 | kCtrl, 15, 2, 5}) {
            Zh::Rwo::KeyEvent key{code, 0, true};
            control->sendEvent(Zh::Rwo::kKeyDownEvent, &key);
        }
        // Drawn a second time, since the events may have changed the text, the caret and the
        // scroll position.
        control->draw(target);
        form.deleteControl(control->getId());
    }
    EXPECT_GT(readable, 100) << "enough mutations still read to exercise the controls";
}

TEST_F(TextField, mutatedRecordsAreReadOrRefusedAndTheirControlsWorkWithoutHarm) {
    // The handler is global to the process, so the previous one is put back at the end. A failed
    // assertion inside readMutated returns from that function alone, so the restoring line is
    // still reached.
    const Zh::Zbl::FatalErrorHandler previous = Zh::Zbl::setFatalErrorHandler(&throwFatalReport);
    TextEditControl text;
    text.setText(u"some words to wrap");
    text.setMultiLine(true);
    text.getItem().setFontId(kTrueTypeFont, nullptr, 0);
    readMutated(form, text, 1403);
    Vesk::LabelControl label;
    label.setText(u"label");
    readMutated(form, label, 1404);
    Vesk::ValueEditControl value;
    value.setValueKind(Vesk::ControlValue::kNote);
    value.setEditable(true);
    readMutated(form, value, 1405);
    Zh::Zbl::setFatalErrorHandler(previous);
}

TEST(ToolkitKinds, theStartRegistersTheLabelTheTextFieldAndTheValueField) {
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    // createControl returns a raw pointer; the unique_ptr owns it until the end of the statement,
    // so all three controls are gone before Exit_Vesk.
    const auto made = [](const char* kind) { return std::unique_ptr<Vesk::Control>(Vesk::createControl(kind)); };
    EXPECT_NE(dynamic_cast<Vesk::LabelControl*>(made("Label").get()), nullptr);
    EXPECT_NE(dynamic_cast<TextEditControl*>(made("TextEdit").get()), nullptr);
    EXPECT_NE(dynamic_cast<Vesk::ValueEditControl*>(made("ValueEdit").get()), nullptr);
    Vesk::Exit_Vesk();
}

} // namespace text_edit_test
