// Text fields in a toolkit window under the tests' own X server, typed into with XTest: the typed text shown
// with its caret, Return committing it, a selection drawn and copied through CLIPBOARD and pasted into the
// other field, a password field showing asterisks, and multi-line fields wrapped and spaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "ToolkitFixture.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Controls/ValueEditControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/Window.h"
#include "kv70/window/Init_Rwo.h"
#include "kv70/window/InterfaceThread.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/VSTWindow.h"
#include "platform/x11/testing/EditorHostFixture.h"

#include <X11/keysym.h>

using namespace toolkit_test;
namespace xt = platform::x11::testing;

namespace text_field_window_test {

// The colours carry alpha in the top byte, which pixelsIn masks off before it compares them with
// the captured screen.
constexpr std::uint32_t kPaper = 0xFFF4F0E8;
// Used for the letters and also for the caret, so counting this colour finds both.
constexpr std::uint32_t kInk = 0xFF101010;
constexpr std::uint32_t kSelection = 0xFF2050C0;
// The resource id under which SetUp stores the fields' font.
constexpr std::int32_t kFieldFont = 30;
// Controls with this id or a higher one are value fields. Recorder chooses the payload's type by
// it, so a text field must get a lower id.
constexpr std::int32_t kFirstValueField = 10; // DejaVu Sans at 15 pixels: ink on the selection colour when styled

using EditorWindow = Vesk::Window<Zh::Rwo::VSTWindow>;

// Hears both kinds of field. Their commits share one event id but carry different payloads, so the
// control's id decides which type the pointer is cast to.
struct Recorder : Vesk::ControlListener {
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override {
        events.push_back(eventId);
        if (eventId != Vesk::kValueCommittedNotice) return false;
        if (controlId >= kFirstValueField)
            values.push_back(static_cast<const Vesk::ValueReport*>(payload)->value.asDouble());
        else
            committed.push_back(*static_cast<const Vesk::TextCommit*>(payload)->text);
        return false;
    }
    std::vector<std::int32_t> events;
    std::vector<Zh::Zbl::String> committed;
    std::vector<double> values;
};

class TextFieldWindow : public xt::EditorHostFixture<ToolkitResources> {
protected:
    // The X server is started once for all tests of the suite; the host window and the form are
    // made anew for each test.
    static void SetUpTestSuite() { startServer({400, 200}); }
    static void TearDownTestSuite() { stopServer(); }
    void SetUp() override {
        ToolkitResources::SetUp();
        // Skipping ends SetUp before a host or window exists. TearDown still runs, which is why it
        // checks the window first.
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not start";
        addResource("FNT", kFieldFont,
                    fontRecord({.kind = 2, .backgroundColour = kSelection, .faceId = 1, .pixelSize = 15,
                                .textColour = kInk, .highlightColour = 0xFFFFFFFF}));
        openHost(platform::x11::Rect::at(0, 0, 400, 200), "text fields");
        // The resources are opened and given to the form before the fields are added, so that each
        // field can look up its font as soon as it is on the form.
        ASSERT_TRUE(resources.open(kPictureMap, kFontMap));
        form.setResourceManager(&resources);
        // A grey unlike paper, ink and selection, so that the form's own area does not count as
        // any of them.
        form.getBackground().setColour(0xFF808080);
        form.setSize({360, 160});
        form.loadResources();
        first = addField(1, {10, 10, 350, 40}, false);
        second = addField(2, {10, 50, 350, 80}, false);
        password = addField(3, {10, 90, 350, 120}, false);
        password->setPassword(true);
        password->setText(u"hidden");
        typedValue = addValueField(kFirstValueField, {10, 125, 170, 150}, Vesk::ValueEditControl::kNoDrag);
        draggedValue = addValueField(kFirstValueField + 1, {190, 125, 350, 150}, Vesk::ValueEditControl::kLinearDrag);
    }
    // Adds a number field to the form, with a range of -100 to 100 that holds both the typed 42
    // and the dragged value.
    Vesk::ValueEditControl* addValueField(std::int32_t id, const Zh::Zbl::Rect& rect, std::int32_t dragMode) {
        auto* field = new Vesk::ValueEditControl;
        field->setId(id);
        field->setRect(rect);
        field->getItem().setType(Vesk::DETAIL::PanelItem::kColour);
        field->getItem().setColour(kPaper);
        field->setEditable(true);
        field->setDragMode(dragMode);
        field->setMinimum(Vesk::ControlValue::ofFloat(-100.0f));
        field->setMaximum(Vesk::ControlValue::ofFloat(100.0f));
        form.addControl(field);
        field->setFont(kFieldFont);
        // Set again after the font, so that the field has the given box whatever the calls before
        // did to it.
        field->setRect(rect);
        field->addListener(&recorder);
        return field;
    }
    void TearDown() override {
        if (window) {
            window->destroyWindow();
            // Lets the interface thread's work left by destroyWindow run while the window object
            // still exists; only then is it reset and the layer shut down.
            Zh::Rwo::serviceInterfaceThread();
            window.reset();
            Zh::Rwo::Exit_Rwo();
        }
        // The controls let go of their resources while the resource manager is still open, then
        // leave the form, and the manager closes last.
        form.unloadResources();
        form.removeAllControls();
        resources.close();
        closeHost();
        ToolkitResources::TearDown();
    }
    // Adds a text field with the colours and font that the pixel counts rely on. The font is set
    // after addControl, when the field is on the form that has the resource manager.
    Vesk::TextEditControl* addField(std::int32_t id, const Zh::Zbl::Rect& rect, bool multiLine) {
        auto* field = new Vesk::TextEditControl;
        field->setId(id);
        field->setRect(rect);
        field->setMultiLine(multiLine);
        field->setBackgroundType(Vesk::DETAIL::PanelItem::kColour);
        field->setBackgroundColour(kPaper);
        form.addControl(field);
        field->setFont(kFieldFont);
        field->addListener(&recorder);
        return field;
    }
    void openWindow() {
        window = std::make_unique<EditorWindow>();
        // The window gets the address of the fixture's form, so the form must outlive it; TearDown
        // closes the window before it empties the form.
        window->getFormManager()->appendForm(&form, true);
        Zh::Rwo::VSTWindowParams params;
        // Opened as a child of the test's host window, as a plug-in editor is in its host.
        params.hostParent = parent->id();
        ASSERT_TRUE(window->open(params));
        // The layer's start step fills the key tables; a window opened without that start fills them here.
        Zh::Rwo::buildKeyTables();
        Zh::Rwo::refreshKeyTables();
    }
    // One turn of the host: a timer event, the interface thread's pending work and a short sleep.
    // The caret's blink and the drawing go on through these turns, so a wait that did not call
    // this would see no progress.
    void turnHost() override {
        Zh::Rwo::TimerEvent tick;
        window->sendEvent(Zh::Rwo::kTimerEvent, &tick);
        Zh::Rwo::serviceInterfaceThread();
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    void turnHostBetweenMoves() override { turnHost(); }
    // Presses and releases a key through XTest, with Ctrl held around it when asked, so the window
    // gets it from the X server like a real key.
    void key(KeySym symbol, bool withCtrl = false) {
        const KeyCode ctrl = XKeysymToKeycode(injector, XK_Control_L);
        if (withCtrl) XTestFakeKeyEvent(injector, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), True, CurrentTime);
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), False, CurrentTime);
        if (withCtrl) XTestFakeKeyEvent(injector, ctrl, False, CurrentTime);
        // Waits until the server has handled the fake events, so that they are on their way before
        // the host is turned.
        XSync(injector, False);
        // The condition is never true, so the host is turned for the full 30 milliseconds and the
        // window has time to take the key.
        turnHostUntil([] { return false; }, std::chrono::milliseconds{30});
    }
    // Works for characters whose keysym is named by the character itself, such as small letters
    // and digits. A blank or a punctuation mark has a longer name, and Shift is not pressed for
    // capitals.
    void typeLetters(const char* letters) {
        for (const char* c = letters; *c != 0; ++c) key(XStringToKeysym(std::string(1, *c).c_str()));
    }
    int pixelsIn(const platform::x11::Image& shot, const Zh::Zbl::Rect& r, std::uint32_t colour) const {
        return xt::countPixels(shot, platform::x11::Rect::at(r.left, r.top, r.width(), r.height()),
                               colour & 0xFFFFFFu, 40);
    }
    /** The field's rows between its text's top and bottom, where the caret stands alone. */
    int caretColumnInk(const platform::x11::Image& shot, const Vesk::TextEditControl& field, int x) const {
        // The column is one pixel wide and leaves out two rows at the top and the bottom, so a
        // field 30 high is checked over 26 rows.
        const Zh::Zbl::Rect& r = field.getRect();
        return pixelsIn(shot, {x, r.top + 2, x + 1, r.bottom - 2}, kInk);
    }

    // Declared before the form that points to it, so it is destroyed after the form.
    Vesk::ResourceManager resources;
    Vesk::Form form;
    Recorder recorder;
    Vesk::TextEditControl* first = nullptr;
    Vesk::TextEditControl* second = nullptr;
    Vesk::TextEditControl* password = nullptr;
    Vesk::ValueEditControl* typedValue = nullptr;
    Vesk::ValueEditControl* draggedValue = nullptr;
    // Declared last and so destroyed first, before the form and the recorder. Empty until a test
    // calls openWindow.
    std::unique_ptr<EditorWindow> window;
};

TEST_F(TextFieldWindow, showsTypedTextWithItsCaretCommitsOnReturnAndCopiesThroughTheClipboard) {
    openWindow();
    // Waits for the first drawing. The three text boxes have 3 * 340 * 30 = 30600 pixels, and nine
    // tenths of them, 27540, are enough because the password's asterisks cover some of the paper.
    ASSERT_TRUE(turnHostUntil(
        [&] {
            const auto shot = capture();
            return shot && pixelsIn(*shot, {0, 0, 360, 160}, kPaper) >= 3 * 340 * 30 * 9 / 10;
        },
        std::chrono::seconds{10}))
        << "the three fields drawn";
    click(30, 25);
    ASSERT_TRUE(turnHostUntil([&] { return first->getEditState() == Vesk::TextEditControl::kEditing; },
                              std::chrono::seconds{5}));
    typeLetters("hello");
    ASSERT_TRUE(turnHostUntil([&] { return first->getText() == u"hello"; }, std::chrono::seconds{5}))
        << "typed through the window: " << Zh::Zbl::String::toUtf8(first->getText());
    // Captured while the caret is shown: the blink would otherwise pick the frame.
    const Vesk::Font& font = *first->getItem().font.object;
    // The field's left edge, its margin of 1 and the width of the five letters: the column where
    // the caret must stand.
    const int caretX = first->getRect().left + 1 + font.getTextWidth(u"hello", 5);
    std::optional<platform::x11::Image> typed;
    // The blink may hide the caret and a capture may be older than the drawing, so captures are
    // repeated until the column holds enough ink. The result is not checked here; if the time runs
    // out, the expectations below fail on the last capture.
    turnHostUntil(
        [&] {
            if (!first->isCaretShown()) return false;
            typed = capture();
            return typed && caretColumnInk(*typed, *first, caretX) >= font.getHeight() - 2;
        },
        std::chrono::seconds{5});
    ASSERT_TRUE(typed);
    xt::saveCapture(*typed, "kv70_text_field_typed");
    const Zh::Zbl::Rect& box = first->getRect();
    EXPECT_GT(pixelsIn(*typed, {box.left + 1, box.top + 1, box.left + 60, box.bottom - 1}, kInk), 40)
        << "the text shows at the field's start";
    EXPECT_GE(caretColumnInk(*typed, *first, caretX), font.getHeight() - 2) << "the caret stands after the text";
    // Begins two pixels right of the caret's column, so the caret itself is not counted.
    EXPECT_EQ(pixelsIn(*typed, {caretX + 2, box.top + 1, box.right - 1, box.bottom - 1}, kInk), 0)
        << "nothing beyond the text and its caret";

    key(XK_a, true);
    std::optional<platform::x11::Image> selected;
    turnHostUntil(
        [&] {
            selected = capture();
            return selected && pixelsIn(*selected, box, kSelection) > 100;
        },
        std::chrono::seconds{5});
    ASSERT_TRUE(selected);
    xt::saveCapture(*selected, "kv70_text_field_selected");
    EXPECT_GT(pixelsIn(*selected, box, kSelection), 100) << "Ctrl+A shows the whole text selected";
    // Counts the same colour in the whole host area of 400 by 200 and in the field's box. Equal
    // counts mean that none was drawn elsewhere.
    EXPECT_EQ(pixelsIn(*selected, {0, 0, 400, 200}, kSelection), pixelsIn(*selected, box, kSelection))
        << "the selection stays inside its field";
    // Copied before the click on the other field, because that click ends this edit.
    key(XK_c, true);

    click(30, 65);
    ASSERT_TRUE(turnHostUntil([&] { return second->getEditState() == Vesk::TextEditControl::kEditing; },
                              std::chrono::seconds{5}));
    // Compares the whole list, so it also shows that the first field committed once and that
    // neither typing nor copying did.
    EXPECT_EQ(recorder.committed, (std::vector<Zh::Zbl::String>{u"hello"}))
        << "the keyboard moving to the other field commits the first";
    key(XK_v, true);
    EXPECT_TRUE(turnHostUntil([&] { return second->getText() == u"hello"; }, std::chrono::seconds{5}))
        << "pasted through CLIPBOARD: " << Zh::Zbl::String::toUtf8(second->getText());
    key(XK_Return);
    // The second commit comes from Return, with the pasted text; the first came from the change of
    // field.
    EXPECT_TRUE(turnHostUntil([&] { return recorder.committed.size() == 2; }, std::chrono::seconds{5}));
    EXPECT_EQ(recorder.committed.back(), Zh::Zbl::String(u"hello"));

    // Tries to copy the password and then pastes over the selected text of the second field. Had
    // the copy gone through, that field would now hold "hidden" and not "hello".
    click(30, 105);
    key(XK_a, true);
    key(XK_c, true);
    click(30, 65);
    key(XK_a, true);
    key(XK_v, true);
    EXPECT_EQ(second->getText(), Zh::Zbl::String(u"hello")) << "the password field copied nothing";
    std::optional<platform::x11::Image> last;
    // By now the keyboard is in the second field, so no caret stands in the password field to add
    // ink to the counts below.
    turnHostUntil(
        [&] {
            last = capture();
            return last.has_value();
        },
        std::chrono::seconds{2});
    ASSERT_TRUE(last);
    xt::saveCapture(*last, "kv70_text_field_password");
    // Asterisks sit in the upper half of the line, where the letters of "hidden" would reach the baseline.
    const Zh::Zbl::Rect& hidden = password->getRect();
    const int middle = hidden.top + 1 + font.getHeight() / 2;
    EXPECT_GT(pixelsIn(*last, {hidden.left + 1, hidden.top + 1, hidden.left + 80, middle}, kInk), 6);
    EXPECT_EQ(pixelsIn(*last, {hidden.left + 1, middle, hidden.right - 1, hidden.bottom - 1}, kInk), 0)
        << "the password shows as asterisks";
}

TEST_F(TextFieldWindow, aValueFieldTakesATypedNumberOnReturnAndADragInOneInteraction) {
    openWindow();
    ASSERT_TRUE(turnHostUntil(
        [&] {
            const auto shot = capture();
            return shot && pixelsIn(*shot, typedValue->getRect(), kPaper) > 100;
        },
        std::chrono::seconds{10}));
    click(40, 137);
    ASSERT_TRUE(turnHostUntil([&] { return typedValue->getEditState() == Vesk::ValueEditControl::kEditing; },
                              std::chrono::seconds{5}));
    // The caret goes behind the field's first text and one character is removed. The check for
    // exactly "42" further down holds only if that text was a single character.
    key(XK_End);
    key(XK_BackSpace);
    typeLetters("42");
    const Vesk::Font& font = *typedValue->getItem().font.object;
    const Zh::Zbl::Rect& box = typedValue->getRect();
    const int caretX = box.left + 1 + font.getTextWidth(u"42", 2);
    // The same one-pixel column as in caretColumnInk, which takes a TextEditControl and so cannot
    // be used for a value field.
    const auto caretInk = [&](const platform::x11::Image& shot) {
        return pixelsIn(shot, {caretX, box.top + 2, caretX + 1, box.bottom - 2}, kInk);
    };
    std::optional<platform::x11::Image> typed;
    // As in the text field's test, captures are repeated until one was taken with the caret drawn.
    turnHostUntil(
        [&] {
            if (!typedValue->isCaretShown()) return false;
            typed = capture();
            return typed && caretInk(*typed) >= font.getHeight() - 2;
        },
        std::chrono::seconds{5});
    ASSERT_TRUE(typed);
    xt::saveCapture(*typed, "kv70_value_field_typed");
    EXPECT_EQ(typedValue->getText(), Zh::Zbl::String(u"42"));
    EXPECT_GE(caretInk(*typed), font.getHeight() - 2) << "the caret after the typed digits";
    EXPECT_EQ(pixelsIn(*typed, {caretX + 2, box.top + 1, box.right - 1, box.bottom - 1}, kInk), 0);
    key(XK_Return);
    ASSERT_TRUE(turnHostUntil([&] { return !recorder.values.empty(); }, std::chrono::seconds{5}));
    // The whole list again: typing the two digits must not have reported a value before Return
    // did.
    EXPECT_EQ(recorder.values, (std::vector<double>{42.0}));
    EXPECT_EQ(typedValue->getEditState(), Vesk::ValueEditControl::kIdle);

    // Forgets the typed field's events, so the counts below belong to the drag alone.
    recorder = {};
    // From y = 140 up to 128 at x = 270, inside the field that spans 190 to 350.
    drag(270, 140, 128);
    ASSERT_TRUE(turnHostUntil(
        [&] { return !recorder.events.empty() && recorder.events.back() == Vesk::kInteractionEndedNotice; },
        std::chrono::seconds{5}));
    // The value starts at 0, so 12 steps of 0.2 make 2.4. It is compared with a tolerance because
    // 0.2 has no exact binary form.
    EXPECT_NEAR(draggedValue->getValue().asDouble(), 12 * 0.2, 1e-4) << "12 pixels up at 0.2 a pixel";
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), Vesk::kInteractionBeganNotice), 1);
    EXPECT_GE(recorder.values.size(), 2u) << "steps while dragging and the release's final value";
}

TEST_F(TextFieldWindow, aMultiLineFieldWrapsItsTextInsideItsViewportBesideItsBar) {
    // The new field covers the area of both, so they are deleted first; the pointers are cleared
    // because their objects are gone.
    form.deleteControl(first->getId());
    form.deleteControl(second->getId());
    first = second = nullptr;
    Vesk::TextEditControl* notes = addField(5, {10, 10, 210, 80}, true);
    notes->setText(u"The early reflections of a hall, then its diffuse tail decaying with the damping of the "
                   u"air and the walls, each line wrapped at a blank.");
    openWindow();
    ASSERT_GT(notes->lines().size(), 4u);
    ASSERT_TRUE(notes->isVerticalShown()) << "more lines than the field shows";
    std::optional<platform::x11::Image> shot;
    turnHostUntil(
        [&] {
            shot = capture();
            return shot && pixelsIn(*shot, notes->getViewport(), kInk) > 200;
        },
        std::chrono::seconds{10});
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, "kv70_text_field_wrapped");
    const Zh::Zbl::Rect& view = notes->getViewport();
    const Zh::Zbl::Rect& box = notes->getRect();
    EXPECT_GT(pixelsIn(*shot, view, kInk), 200) << "the wrapped lines show";
    EXPECT_LT(view.right, box.right) << "the bar takes the field's right side";
    const Vesk::Font& font = *notes->getItem().font.object;
    // Whole lines that fit the viewport: the division drops a line that is cut off at the bottom.
    // The loop relies on there being at least as many lines, which the shown bar implies.
    const auto shownRows = static_cast<std::int32_t>(view.height() / notes->lineHeight());
    for (std::int32_t row = 0; row < shownRows; ++row) {
        const auto& line = notes->lines()[static_cast<std::size_t>(row)];
        const Zh::Zbl::String text(notes->getText().substr(static_cast<std::size_t>(line.start),
                                                           static_cast<std::size_t>(line.end - line.start)));
        // Two pixels less than the viewport, one for each side margin. A blank that ends a wrapped
        // line is part of it and must fit too.
        EXPECT_LE(font.getTextWidth(text.c_str(), static_cast<std::int32_t>(text.size())), view.width() - 2)
            << "line " << row << " fits its width";
    }
    // A strip 20 pixels wide along the right side of the box, where text that was not wrapped or
    // clipped would run out.
    EXPECT_EQ(pixelsIn(*shot, {box.right, box.top, box.right + 20, box.bottom}, kInk), 0) << "nothing outside";
}

TEST_F(TextFieldWindow, aMultiLineFieldDrawsItsLinesApartByItsLineSpacing) {
    for (Vesk::TextEditControl* field : {first, second, password}) form.deleteControl(field->getId());
    first = second = password = nullptr;
    constexpr std::int32_t kSpacing = 4;
    const char16_t* text = u"Early reflections\nDiffuse tail\nDamping";
    // Both fields are 165 by 105 pixels with their tops at 10, and they hold the same text, so the
    // rows where their lines start can be compared directly.
    Vesk::TextEditControl* together = addField(5, {10, 10, 175, 115}, true);
    together->setText(text);
    Vesk::TextEditControl* apart = addField(6, {185, 10, 350, 115}, true);
    apart->setText(text);
    apart->setLineSpacing(kSpacing);
    openWindow();
    ASSERT_FALSE(apart->isVerticalShown()) << "the lines fit: both fields wrap at one width";
    // The first row of each run of rows with ink in the field: where its lines' letters start.
    const auto inkTops = [&](const platform::x11::Image& shot, const Vesk::TextEditControl& field) {
        // Goes down the viewport row by row and notes each change from a row without ink to one
        // with it. Two lines count as two only if an empty row lies between them.
        std::vector<std::int32_t> tops;
        const Zh::Zbl::Rect& view = field.getViewport();
        bool wasInk = false;
        for (std::int32_t y = view.top; y < view.bottom; ++y) {
            const bool isInk = pixelsIn(shot, {view.left, y, view.right, y + 1}, kInk) > 0;
            if (isInk && !wasInk) tops.push_back(y);
            wasInk = isInk;
        }
        return tops;
    };
    std::optional<platform::x11::Image> shot;
    // Waits until three lines are found in both fields, so a capture taken halfway through the
    // drawing is not used.
    turnHostUntil(
        [&] {
            shot = capture();
            return shot && inkTops(*shot, *together).size() == 3 && inkTops(*shot, *apart).size() == 3;
        },
        std::chrono::seconds{10});
    ASSERT_TRUE(shot);
    xt::saveCapture(*shot, "kv70_text_field_line_spacing");
    const std::vector<std::int32_t> plain = inkTops(*shot, *together);
    const std::vector<std::int32_t> spaced = inkTops(*shot, *apart);
    ASSERT_EQ(plain.size(), 3u) << "three lines, none touching the next";
    ASSERT_EQ(spaced.size(), 3u);
    // The first line must not move, the second lies 4 pixels lower and the third 8: the spacing
    // adds up from line to line.
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(spaced[row] - plain[row], kSpacing * static_cast<std::int32_t>(row))
            << "line " << row << " lies the spacing lower for each line above it";
    // Three lines have two gaps, so the content is 8 pixels higher, and nothing is added below the
    // last line.
    EXPECT_EQ(apart->getContentSize().y, together->getContentSize().y + 2 * kSpacing);
}

} // namespace text_field_window_test
