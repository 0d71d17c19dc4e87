// The value field: its kinds' texts, the format's adaptation, the mouse, the keys, editing and its record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/TextClipboard.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/WindowEvents.h"
#include "platform/system/MessageBox.h"

using namespace toolkit_test;
using Vesk::ControlValue;
using Vesk::ValueEditControl;
using Zh::Zbl::String;

namespace value_edit_test {

// Key codes carry their modifiers in the same integer, so the bit is cast to the signed type of a
// key code and can be or-ed with a key number, as in kShift | 16.
constexpr std::int32_t kShift = static_cast<std::int32_t>(Zh::Rwo::kShiftBit);

// Logs every notice in events, but adds to values and finals only on a commit. The last two
// therefore grow together, and index i in both belongs to the same report, while events also
// counts the began and ended notices.
struct Recorder : Vesk::ControlListener {
    bool controlEvent(std::int32_t, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        // Only the commit notice is known here to carry a ValueReport, so the payload must not be
        // cast before this check.
        if (eventId == Vesk::kValueCommittedNotice) {
            const auto& report = *static_cast<const Vesk::ValueReport*>(payload);
            values.push_back(report.value.asDouble());
            finals.push_back(report.isFinal);
        }
        return false;
    }
    std::vector<std::int32_t> events;
    std::vector<double> values;
    std::vector<std::int32_t> finals;
};

/** A value field on a loaded form, heard by a recorder. */
class ValueField : public ::testing::Test {
protected:
    // The form gets its resources before the field joins it, and the recorder is attached last, so
    // nothing from the set-up can appear in its lists.
    void SetUp() override {
        form.setResourceManager(&resources);
        form.loadResources();
        field->setRect({10, 10, 90, 30});
        field->setId(4);
        form.addControl(field);
        field->addListener(&recorder);
    }
    // Sets the limits before the value, so the value is judged against the new range and not the
    // previous one. Everything passes through float: exact comparisons in the tests hold only for
    // values such as 0.5 or 12.5 that a float stores exactly. Setting a value this way produces no
    // report, which the tests that count reports rely on.
    void range(double low, double high, double value) {
        field->setMinimum(ControlValue::ofFloat(static_cast<float>(low)));
        field->setMaximum(ControlValue::ofFloat(static_cast<float>(high)));
        field->setValue(ControlValue::ofFloat(static_cast<float>(value)), false, 0, nullptr, true);
    }
    // The tests use action 1 for a press, 2 for a release and 3 for a double click. The event goes
    // straight to the field without passing through the form, with x fixed at 20, inside the
    // field's 10 to 90.
    void mouse(std::int32_t action, std::int32_t y, std::int32_t button = 1) {
        Zh::Rwo::MouseEvent event{20, y, 0, button, action};
        field->sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    // The position may lie outside the field: the drag test moves to y = 40 although the field
    // ends at 30, and the drag is expected to go on.
    void move(std::int32_t y, std::uint32_t modifiers = 0) {
        Zh::Rwo::MouseMoveEvent event{20, y, modifiers};
        field->sendEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    // Returns whether the field took the key, which the stepping test checks apart from the value.
    // The code may include modifier bits.
    bool key(std::int32_t code) {
        Zh::Rwo::KeyEvent event{code, 0, true};
        return field->sendEvent(Zh::Rwo::kKeyDownEvent, &event);
    }
    // The whole string travels in one character event, so a control character inside it reaches
    // the field together with the text around it.
    void type(const char16_t* text) {
        String typed(text);
        field->sendEvent(Zh::Rwo::kCharacterEvent, &typed);
    }
    double value() const { return field->getValue().asDouble(); }

    // Declared before the form, so it is destroyed after it: the form holds a pointer to these
    // resources.
    Vesk::ResourceManager resources;
    Vesk::Form form;
    ValueEditControl* field = new ValueEditControl;
    Recorder recorder;
};

// A note's name is its number modulo 12 and its octave is n / 12 - 2. So 61 is 5 * 12 + 1, giving
// C# and octave 3; 11 gives B and 0 - 2 = -2; and 127 is 10 * 12 + 7, giving G8.
TEST_F(ValueField, showsNotesByNameAndChannelsAsOmniOrNumbersAndReadsThemBack) {
    struct Case {
        std::int32_t kind;
        const char16_t* typed;
        std::int32_t expected;
        const char16_t* shown;
        const char* catches;
    };
    const Case cases[] = {
        {ControlValue::kNote, u"61", 61, u"C#3", "the sharp's name and the octave n / 12 - 2"},
        {ControlValue::kNote, u"11", 11, u"B-2", "the lowest octave is -2"},
        {ControlValue::kNote, u"c#3", 61, u"C#3", "names are compared case-blind"},
        {ControlValue::kNote, u"200", 127, u"G8", "a number beyond the notes is limited"},
        {ControlValue::kChannel, u"17", 16, u"16", "a channel beyond 16 is limited"},
        {ControlValue::kChannel, u"Omni", 0, u"omni", "omni in any case is channel 0"},
        {ControlValue::kChannel, u"3", 3, u"3", "channels show their number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        field->setValueKind(c.kind);
        // Every case starts from 1, a value none of them expects, so a text that was ignored
        // cannot pass for one that was applied.
        field->setValue(ControlValue::ofInteger(1, c.kind), false, 0, nullptr, true);
        // Texts beyond the limits are accepted as well: "200" as a note returns true and is then
        // held at 127.
        EXPECT_TRUE(field->applyText(c.typed, 0, nullptr));
        EXPECT_EQ(field->getValue().asInteger(), c.expected);
        EXPECT_EQ(field->getText(), String(c.shown));
    }
}

// Flags, width and surrounding text survive the change of conversion. An integer pattern with a
// width gains one decimal when it turns into a floating one (%3d to %3.1f), while a bare %d
// becomes a bare %f. Going the other way the precision is dropped, so %.3f becomes %d. A text
// without a conversion comes back as it was.
TEST_F(ValueField, adaptsItsFormatToTheKind) {
    struct Case {
        const char* format;
        std::int32_t kind;
        const char* expected;
    };
    const Case cases[] = {
        {"%+5d", ControlValue::kFloat, "%+5.1f"}, {"%8.2e", ControlValue::kInteger, "%8d"},
        {"%s", ControlValue::kFloat, "%?"},       {"%d", ControlValue::kFloat, "%f"},
        {"%3d", ControlValue::kDouble, "%3.1f"},  {"%.3f", ControlValue::kInteger, "%d"},
        {"x=%g Hz", ControlValue::kInteger, "x=%d Hz"}, {"%d", ControlValue::kNote, "%d"},
        {"no conversion", ControlValue::kInteger, "no conversion"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueEditControl::adaptFormat(c.format, c.kind), c.expected) << c.format << " kind " << c.kind;
    // The format is set first so that the change of kind has something to adapt: %5d becomes
    // %5.1f. 0.25 is stored exactly, so rounding to one decimal is a tie that goes to the even
    // digit, 0.2, padded with two spaces to a width of 5.
    field->setFormat("%5d");
    field->setValueKind(ControlValue::kDouble);
    field->setValue(ControlValue::ofDouble(0.25), false, 0, nullptr, true);
    EXPECT_EQ(field->getText(), String(u"  0.2")) << "setting the kind adapts the field's own format";
    field->setFormat("%s");
    field->setValue(ControlValue::ofDouble(0.5), false, 0, nullptr, true);
    EXPECT_EQ(field->getText(), String(u"0.5")) << "a pattern Boost.Format refuses shows the kind's own";
}

TEST_F(ValueField, aFieldWithoutDragModeOrEditingResetsOnADoubleClickOnlyWhenZeroLiesInside) {
    // With dragging off, and editing not turned on, the double click is left free to mean a reset.
    field->setDragMode(ValueEditControl::kNoDrag);
    range(-1, 1, 0.5);
    mouse(3, 20);
    EXPECT_EQ(value(), 0.0);
    EXPECT_EQ(recorder.values, (std::vector<double>{0.0}));
    // Zero is now the lower limit itself, and a limit does not count as lying inside the range.
    range(0, 1, 0.5);
    mouse(3, 20);
    EXPECT_EQ(value(), 0.5) << "from 0 to 1 there is nothing to reset";
    // Still one report: neither the new range nor the refused reset added another.
    EXPECT_EQ(recorder.values.size(), 1u);
}

// The value follows the distance from an anchor, which is a position together with the value held
// there. Pressing at y = 20 anchors 5, and 10 pixels down take off 10 * 0.2 = 2, leaving 3. Shift
// moves the anchor to y = 30 and 3, so the next 10 pixels take off 10 * 0.2 * 0.2 = 0.4, leaving
// 2.6. Without the new anchor, Shift alone would have recomputed the first 10 pixels at the fine
// rate and jumped to 4.6.
TEST_F(ValueField, dragsLinearlyAndShiftReanchorsSoTheValueDoesNotJump) {
    range(-10, 10, 5);
    mouse(1, 20);
    // The press alone announces the interaction and commits nothing, so the first entry in finals
    // comes from a move.
    EXPECT_EQ(recorder.events, (std::vector<std::int32_t>{Vesk::kInteractionBeganNotice}));
    move(30);
    EXPECT_FLOAT_EQ(static_cast<float>(value()), 3.0f) << "10 pixels down at 0.2 a pixel";
    move(30, Zh::Rwo::kShiftBit);
    EXPECT_FLOAT_EQ(static_cast<float>(value()), 3.0f) << "Shift pressed in place changes nothing";
    move(40, Zh::Rwo::kShiftBit);
    EXPECT_FLOAT_EQ(static_cast<float>(value()), 2.6f) << "then the fine factor 0.2 applies";
    move(40);
    EXPECT_FLOAT_EQ(static_cast<float>(value()), 2.6f) << "and releasing Shift does not jump either";
    mouse(2, 40);
    EXPECT_EQ(recorder.events.back(), Vesk::kInteractionEndedNotice);
    EXPECT_EQ(recorder.finals.back(), 1) << "the release reports the value as final";
    EXPECT_EQ(recorder.finals.front(), 0) << "moves report intermediate steps";
}

TEST_F(ValueField, aLogarithmicDragWithoutAPositiveStartOrMinimumDragsLinearly) {
    struct Case {
        double low, high, start, expected;
        const char* catches;
    };
    const Case cases[] = {
        {1, 1000, 10, 100, "a positive range drags by decades"},
        {0, 10, 0, 2, "a start of 0 has no logarithm"},
        {-1, 10, 0.5, 2.5, "nor has a minimum below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        field->setDragMode(ValueEditControl::kLogarithmicDrag);
        // The first case alone starts at 10 and gets the scale that makes ten pixels exactly one
        // decade.
        field->setDragScale(c.start == 10 ? 0.1f : 0.2f);
        range(c.low, c.high, c.start);
        mouse(1, 30);
        move(20);
        EXPECT_NEAR(value(), c.expected, 1e-4);
        // The release ends this drag, so the next case's press sets a new anchor on the same
        // field.
        mouse(2, 20);
    }
}

TEST_F(ValueField, stepsByKeysOnlyWhileHighlightedWithStepsOn) {
    range(-10, 10, 1);
    field->setKeyboardSteps(true);
    // Steps are already on here, so the refusal can only come from the missing highlight.
    EXPECT_FALSE(key(14)) << "not highlighted";
    field->setHighlightable(true);
    field->setHighlighted(true);
    struct Case {
        std::int32_t code;
        double expected;
    };
    // The keys run on from one another, starting at 1: 2, 10, 9, -10, 10. Reordering or removing a
    // case changes what the later ones must expect.
    for (const Case c : {Case{14, 2.0}, Case{12, 10.0}, Case{15, 9.0}, Case{11, -10.0}, Case{10, 10.0}}) {
        EXPECT_TRUE(key(c.code));
        EXPECT_FLOAT_EQ(static_cast<float>(value()), static_cast<float>(c.expected)) << "key " << c.code;
    }
    EXPECT_EQ(recorder.values.size(), 5u);
    // The key still counts as handled although the value is already at its limit. Only the report
    // is left out.
    EXPECT_TRUE(key(10));
    EXPECT_EQ(recorder.values.size(), 5u) << "the maximum again changes nothing and reports nothing";
}

// Three edits run in turn on one field. The first two must leave 12.5 and its text in place, since
// the following edit starts from that state. Key 1 abandons an edit and key 5 applies it.
TEST_F(ValueField, editingAppliesOnReturnAndEscapeOrABadTextRestoresTheTextFromBefore) {
    field->setEditable(true);
    field->setDragMode(ValueEditControl::kNoDrag);
    range(0, 100, 12.5);
    const String before = field->getText();
    ASSERT_TRUE(field->startEditAt({20, 20}));
    EXPECT_EQ(field->getEditState(), ValueEditControl::kEditing);
    type(u"42");
    EXPECT_EQ(field->getText(), String(u"42")) << "the typed text replaces the selected whole";
    key(1);
    EXPECT_EQ(field->getText(), before);
    EXPECT_EQ(value(), 12.5);
    // An abandoned edit still closes its interaction, so the two notices stay paired, and no
    // commit appears between them.
    EXPECT_EQ(recorder.events,
              (std::vector<std::int32_t>{Vesk::kInteractionBeganNotice, Vesk::kInteractionEndedNotice}));

    field->startEditAt({20, 20});
    type(u"42x");
    key(5);
    EXPECT_EQ(field->getText(), before) << "a number followed by a letter does not parse";
    field->startEditAt({20, 20});
    // The tab splits the text: 7 is kept, and 9 never reaches the parser. Otherwise the text would
    // fail like the one before it.
    type(u"7\t9");
    key(5);
    EXPECT_EQ(value(), 7.0) << "a typed text ends at its first control character";
    EXPECT_EQ(field->getText(), String(u"7"));
}

// Kept at namespace scope because the replacement routines are plain functions with no object to
// hold the text.
String clipboardText;
void putText(const String& text) {
    clipboardText = text;
}
bool getText(String& text) {
    text = clipboardText;
    return true;
}

// Follows one text through the clipboard. Starting an edit selects all of "3", so copying needs no
// selection step and the paste replaces it with "12". Shift with key 16 then extends the selection
// back over the last character, and the cut leaves "1" and puts "2" on the clipboard.
TEST_F(ValueField, pastesAsItTypesAndCopiesItsSelection) {
    Vesk::TextClipboard::replace(&putText, &getText);
    field->setEditable(true);
    range(0, 100, 3);
    field->startEditAt({20, 20});
    key(static_cast<std::int32_t>(Zh::Rwo::kCtrlBit) | 'C');
    EXPECT_EQ(clipboardText, String(u"3"));
    clipboardText = u"12\r\n34";
    key(static_cast<std::int32_t>(Zh::Rwo::kCtrlBit) | 'V');
    EXPECT_EQ(field->getText(), String(u"12")) << "a pasted line break ends the pasted text";
    key(kShift | 16);
    key(static_cast<std::int32_t>(Zh::Rwo::kCtrlBit) | 'X');
    EXPECT_EQ(field->getText(), String(u"1"));
    EXPECT_EQ(clipboardText, String(u"2"));
    // Takes the routines out again, since they are set for the whole process and not for this
    // field.
    Vesk::TextClipboard::replace(nullptr, nullptr);
}

// A failed write is noted without ending the test, so the bytes written up to then are still
// returned.
std::vector<std::uint8_t> recordOf(ValueEditControl& control) {
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    EXPECT_TRUE(control.write(out));
    return writtenBytes(out);
}

TEST_F(ValueField, readsItsRecordBackAndRefusesVersionZeroAndBadFieldsKeepingItsState) {
    field->setValueKind(ControlValue::kInteger);
    field->setMinimum(ControlValue::ofInteger(-5));
    field->setMaximum(ControlValue::ofInteger(500));
    field->setDragMode(ValueEditControl::kLogarithmicDrag);
    field->setFormat("%4d dB");
    const auto bytes = recordOf(*field);
    ValueEditControl read;
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    ASSERT_TRUE(read.read(in));
    // Writing the restored control again and comparing bytes covers every field in the record,
    // including those not checked by name.
    EXPECT_EQ(recordOf(read), bytes);
    EXPECT_EQ(read.getMaximum().asInteger(), 500);

    ValueEditControl fresh;
    Zh::Zbl::MemoryStream common;
    openWriting(common);
    // The qualified call bypasses the override and writes only the base class's part. Its length
    // is the offset at which the value field's own data begins, with the version byte first. This
    // holds only while the base part is equally long for a new control and for the configured one.
    fresh.Vesk::Control::write(common);
    const std::size_t own = writtenBytes(common).size();
    struct Mutation {
        std::size_t offset;
        std::uint8_t byte;
        const char* catches;
    };
    // After the item: flags, drag mode, scale, steps, kind, two int32 limits, the format and the disabled frame.
    const std::size_t afterItem = bytes.size() - 34;
    for (const Mutation m : {Mutation{own, 0, "version 0"}, Mutation{afterItem + 2, 7, "drag mode 7"},
                             Mutation{afterItem + 11, 9, "kind 9"}}) {
        SCOPED_TRACE(m.catches);
        // Each case damages one byte of an intact copy, so a refusal has a single cause.
        auto bad = bytes;
        bad[m.offset] = m.byte;
        ValueEditControl refused;
        Zh::Zbl::MemoryStream badIn;
        openReading(badIn, bad);
        EXPECT_FALSE(refused.read(badIn));
        // The record holds a logarithmic drag and an integer kind, so finding the defaults shows
        // that nothing was applied before the refusal. The bad kind tests this hardest, because
        // the drag mode ahead of it is valid.
        EXPECT_EQ(refused.getDragMode(), ValueEditControl::kLinearDrag);
        EXPECT_EQ(refused.getValueKind(), ControlValue::kFloat);
    }
}

TEST(ValueEditRecord, aVersionAboveFiveEndsTheProcessWithItsSourceLine) {
    // This style runs the binary afresh for the child process instead of continuing from a fork,
    // so the child does not depend on threads the parent had started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ValueEditControl field;
    auto bytes = recordOf(field);
    Zh::Zbl::MemoryStream common;
    openWriting(common);
    field.Vesk::Control::write(common);
    // The first byte after the base part is the version; 6 is the lowest value above the accepted
    // five.
    bytes[writtenBytes(common).size()] = 6;
    // The hook sends the message box to stderr, where the pattern can match it. If the read
    // returned, exit(0) would end the child with the wrong code and the test would fail.
    EXPECT_EXIT(
        {
            platform::setMessageHook([](const std::string& caption, const std::string& text) {
                std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
            });
            ValueEditControl read;
            Zh::Zbl::MemoryStream in;
            openReading(in, bytes);
            read.read(in);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "src.Controls.ValueEditControl_Vesk:1140.*Invalid ValueEdit control resource");
}

} // namespace value_edit_test
