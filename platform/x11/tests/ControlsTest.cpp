/*
 * Checks the controls as children of one recording parent window on an Xvfb server. Input reaches
 * a control in two ways: sendClick goes through the server and needs the loop pumped before
 * anything is recorded, while direct calls such as onMouseDown and handleKey allow exact steps
 * without it. Either way the control reports to the parent's onCommand or onScroll, and the tests
 * compare those records. Looks are checked by painting a control and capturing its window.
 * Controls are locals of a test and go before the shared parent, which goes before the connection.
 */
#include "platform/x11/Controls.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Font.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace platform::x11 {
namespace {

using namespace std::chrono_literals;

constexpr Colour kFace = 0xF0F0F0;

// One call of onCommand. wasChecked defaults to false, so expectations for other controls can
// leave it out.
struct Command {
    int id = 0;
    int notification = 0;
    bool wasChecked = false; // the sender's check as the handler saw it (check boxes)
    friend bool operator==(const Command&, const Command&) = default;
};

// One call of onScroll. trackPosition is compared for line and page requests too, where the tests
// expect the bar's position at that moment.
struct Scroll {
    int request = 0;
    int trackPosition = 0;
    friend bool operator==(const Scroll&, const Scroll&) = default;
};

std::ostream& operator<<(std::ostream& out, const Command& command) {
    return out << "{" << command.id << ", " << command.notification << ", " << command.wasChecked << "}";
}
std::ostream& operator<<(std::ostream& out, const Scroll& scroll) {
    return out << "{" << scroll.request << ", " << scroll.trackPosition << "}";
}

/** The controls' parent: records what they report, and may act on it as a dialog would. */
class Recorder : public Window {
public:
    explicit Recorder(Connection& connection) : Window(connection, style()) {}

    std::vector<Command> commands;
    std::vector<Scroll> scrolls;
    // Runs at the end of onCommand, after the record is stored, so it may destroy the control that
    // notified.
    std::function<void(int controlId)> whenCommanded;
    /** Moves the bar as a parent does: a line or a page per request, the thumb where it was dragged. */
    bool isFollowing = false;

    void onCommand(int controlId, int notification) override {
        bool wasChecked = false;
        // Read inside the handler, because the order under test is toggle first, notify second. An
        // id that finds no check box leaves wasChecked false, since dynamic_cast then yields null.
        if (auto* box = dynamic_cast<CheckBox*>(connection().find(sender))) wasChecked = box->isChecked();
        commands.push_back({controlId, notification, wasChecked});
        if (whenCommanded) whenCommanded(controlId);
    }
    void onScroll(ScrollBar& bar, int request, int trackPosition) override {
        scrolls.push_back({request, trackPosition});
        if (!isFollowing) return;
        // A copy taken before the bar moves. The steps are not limited here because setPosition
        // clamps them: a page up from 5 with a page of 10 asks for -5 and ends at a minimum of 0.
        const ScrollBar::Info info = bar.info();
        switch (request) {
        case ScrollBar::kLineUp:
            bar.setPosition(info.position - 1);
            break;
        case ScrollBar::kLineDown:
            bar.setPosition(info.position + 1);
            break;
        case ScrollBar::kPageUp:
            bar.setPosition(info.position - info.page);
            break;
        case ScrollBar::kPageDown:
            bar.setPosition(info.position + info.page);
            break;
        case ScrollBar::kThumbTrack:
        case ScrollBar::kThumbPosition:
            bar.setPosition(trackPosition);
            break;
        default:
            break;
        }
    }

    /** The check box whose check onCommand reads. */
    WindowId sender = 0;

private:
    static WindowStyle style() {
        WindowStyle style;
        style.frame = Rect::at(0, 0, 400, 300);
        style.title = "Controls under test";
        style.background = kFace;
        return style;
    }
};

class ControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<testing::XServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        connection = Connection::open(server->displayName());
        ASSERT_NE(connection, nullptr);
        font = Font::findPoints("MS Shell Dlg", 8);
        parent = std::make_unique<Recorder>(*connection);
        connection->sync();
    }

    void TearDown() override {
        // The window goes before the connection it was made on. After a skipped SetUp these
        // pointers are null and the resets do nothing.
        parent.reset();
        font.reset();
        connection.reset();
    }

    const std::string& display() const { return server->displayName(); }

    /** Pumps until done answers true; false after a bounded wait. */
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // done is asked before the deadline is looked at, so a result that came in the last wait
        // still counts. Given a done that answers false throughout, this serves as a pause during
        // which events and timers still run.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            connection->wait(20ms);
        }
        return true;
    }

    /** What the control shows once its invalid area is painted. */
    Image shown(Window& window) {
        // Invalidated and updated so that the whole control is painted now, then synced because
        // capture finds the window by display name: drawing still buffered in this connection
        // would be missing from the picture.
        window.invalidate();
        window.update();
        connection->sync();
        std::optional<Image> image = testing::capture(display(), window.id());
        EXPECT_TRUE(image.has_value());
        return image.value_or(Image{});
    }

    static inline std::unique_ptr<testing::XServer> server;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Font> font;
    std::unique_ptr<Recorder> parent;
};

// Push buttons and check boxes

TEST_F(ControlsTest, aClickOnAPushButtonReachesItsParentWithItsId) {
    PushButton ok(*connection, parent->id(), 1, Rect::at(10, 10, 75, 23), "OK", font.get());
    PushButton cancel(*connection, parent->id(), 2, Rect::at(90, 10, 75, 23), "Cancel", font.get());
    connection->sync();

    testing::sendClick(display(), cancel.id(), {20, 10});
    ASSERT_TRUE(pumpUntil([&] { return parent->commands.size() == 1; }));
    // Sent after the first command has arrived, which fixes the order of the two records.
    testing::sendClick(display(), ok.id(), {5, 5});
    ASSERT_TRUE(pumpUntil([&] { return parent->commands.size() == 2; }));

    EXPECT_EQ(parent->commands, (std::vector<Command>{{2, PushButton::kClicked}, {1, PushButton::kClicked}}));
}

struct PointerStep {
    enum Kind { down, move, up } kind;
    Point at;
    int button = 1;
};

struct ClickCase {
    std::vector<PointerStep> steps;
    std::size_t notifications;
    const char* catches;
};

TEST_F(ControlsTest, aButtonNotifiesOnlyForALeftReleaseInsideAfterAPressOnIt) {
    // An x of 200 lies outside both controls, which are 75 and 120 pixels wide, so the same steps
    // suit either.
    const std::vector<ClickCase> cases = {
        {{{PointerStep::down, {5, 5}}, {PointerStep::up, {6, 6}}}, 1, "a plain click notifies"},
        {{{PointerStep::down, {5, 5}}, {PointerStep::up, {200, 6}}},
         0,
         "a release outside cancels the click"},
        {{{PointerStep::up, {5, 5}}}, 0, "a release without a press on the button is not a click"},
        {{{PointerStep::down, {5, 5}, 3}, {PointerStep::up, {5, 5}, 3}},
         0,
         "the right button does not click"},
        {{{PointerStep::down, {5, 5}},
          {PointerStep::move, {200, 5}},
          {PointerStep::move, {10, 10}},
          {PointerStep::up, {10, 10}}},
         1,
         "leaving and coming back while held still clicks"},
        {{{PointerStep::down, {5, 5}}, {PointerStep::up, {5, 5}}, {PointerStep::up, {5, 5}}},
         1,
         "a second release is not a second click"},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.catches);
        PushButton button(*connection, parent->id(), 7, Rect::at(10, 10, 75, 23), "Apply", font.get());
        CheckBox box(*connection, parent->id(), 8, Rect::at(10, 40, 120, 15), "Option", font.get());
        // Both kinds share the press and release rules, so they go through the same steps as
        // Control pointers; clearing the records first keeps their counts apart.
        for (Control* control : std::initializer_list<Control*>{&button, &box}) {
            parent->commands.clear();
            for (const PointerStep& step : c.steps) {
                switch (step.kind) {
                case PointerStep::down:
                    control->onMouseDown(step.button, step.at);
                    break;
                case PointerStep::move:
                    control->onMouseMove(step.at);
                    break;
                case PointerStep::up:
                    control->onMouseUp(step.button, step.at);
                    break;
                }
            }
            EXPECT_EQ(parent->commands.size(), c.notifications) << "control " << control->controlId();
        }
        EXPECT_EQ(box.isChecked(), c.notifications % 2 == 1) << "only a click toggles the check";
    }
}

TEST_F(ControlsTest, aPushButtonLooksPressedOnlyWhileHeldOverIt) {
    PushButton button(*connection, parent->id(), 1, Rect::at(10, 10, 75, 23), "OK", font.get());
    connection->sync();
    // This unpressed picture is the reference: later ones must match it, or the held one, pixel
    // for pixel, so nothing of the pressed look may linger.
    const Image released = shown(button);

    button.onMouseDown(1, {5, 5});
    const Image held = shown(button);
    EXPECT_NE(held.pixels, released.pixels) << "no pressed look while held";

    button.onMouseMove({300, 5});
    EXPECT_EQ(shown(button).pixels, released.pixels) << "still pressed with the pointer off the button";

    button.onMouseMove({5, 5});
    EXPECT_EQ(shown(button).pixels, held.pixels) << "not pressed again back over it";
    button.onMouseUp(1, {5, 5});
    EXPECT_EQ(shown(button).pixels, released.pixels) << "pressed after the release";
}

TEST_F(ControlsTest, aCheckBoxTogglesBeforeItNotifiesAndSetCheckedDoesNotNotify) {
    CheckBox box(*connection, parent->id(), 12, Rect::at(10, 10, 150, 15), "Use the shared block",
                 font.get());
    // onCommand reads the check of this box at the moment of the notification, so a box that told
    // its parent first and toggled afterwards would be recorded the wrong way round.
    parent->sender = box.id();
    connection->sync();
    const Image unchecked = shown(box);

    testing::sendClick(display(), box.id(), {4, 7});
    ASSERT_TRUE(pumpUntil([&] { return parent->commands.size() == 1; }));
    EXPECT_TRUE(box.isChecked());
    const Image checked = shown(box);
    EXPECT_NE(checked.pixels, unchecked.pixels) << "the check is not drawn";

    testing::sendClick(display(), box.id(), {4, 7});
    ASSERT_TRUE(pumpUntil([&] { return parent->commands.size() == 2; }));
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(parent->commands,
              (std::vector<Command>{{12, PushButton::kClicked, true}, {12, PushButton::kClicked, false}}))
        << "the parent must read the new check in its handler";

    // Called twice with true: it sets a state, so the second call must not turn the check off
    // again.
    box.setChecked(true);
    box.setChecked(true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(shown(box).pixels, checked.pixels);
    box.setChecked(false);
    connection->sync();
    connection->pump();
    EXPECT_EQ(parent->commands.size(), 2u) << "setChecked notified";
}

TEST_F(ControlsTest, aHandlerMayDestroyTheControlThatNotifiedIt) {
    auto button = std::make_unique<PushButton>(*connection, parent->id(), 3, Rect::at(10, 10, 75, 23),
                                               "Close", font.get());
    auto box = std::make_unique<CheckBox>(*connection, parent->id(), 4, Rect::at(10, 40, 120, 15), "Once",
                                          font.get());
    // reset deletes the PushButton while its own onMouseUp is still running, and destroy takes the
    // window from a CheckBox that stays as an object. After notifying, onMouseUp must therefore
    // not touch the control without knowing that it still exists.
    parent->whenCommanded = [&](int controlId) {
        if (controlId == 3) button.reset();
        if (controlId == 4) box->destroy();
    };
    button->onMouseDown(1, {5, 5});
    button->onMouseUp(1, {5, 5});
    box->onMouseDown(1, {5, 5});
    box->onMouseUp(1, {5, 5});
    EXPECT_EQ(button, nullptr);
    EXPECT_FALSE(box->exists());
    EXPECT_EQ(parent->commands.size(), 2u);
}

// Texts, pictures, group boxes

TEST_F(ControlsTest, everyControlDrawsWithoutAFont) {
    StaticText text(*connection, parent->id(), 1, Rect::at(0, 0, 100, 30), "No font here", nullptr);
    GroupBox group(*connection, parent->id(), 2, Rect::at(0, 40, 100, 60), "&Group", nullptr);
    PushButton button(*connection, parent->id(), 3, Rect::at(110, 0, 75, 23), "OK", nullptr);
    CheckBox box(*connection, parent->id(), 4, Rect::at(110, 30, 100, 15), "Check", nullptr);
    ScrollBar bar(*connection, parent->id(), ScrollBar::Orientation::horizontal, Rect::at(110, 60, 120, 16));
    bar.setInfo({0, 100, 10, 30});
    box.setChecked(true);
    connection->sync();
    for (Control* control : std::initializer_list<Control*>{&text, &group, &button, &box, &bar}) {
        const Image image = shown(*control);
        EXPECT_GT(testing::countPixels(image, {0, 0, image.width, image.height}, kFace, 0), 0)
            << "control " << control->controlId() << " drew nothing of its face";
    }
}

TEST_F(ControlsTest, aPictureShowsItsImageAndRefusesPixelsThatDoNotMatchItsSize) {
    // 8 x 6 is 48 pixels, which matches. The broken image claims 100 x 100 with 10 pixels, and
    // drawing it by its size would read past the end of the vector.
    Image red{8, 6, std::vector<std::uint32_t>(48, 0xFF0000)};
    Picture picture(*connection, parent->id(), 1, Rect::at(0, 0, 20, 20), red);
    Image broken{100, 100, std::vector<std::uint32_t>(10, 0x00FF00)};
    Picture refused(*connection, parent->id(), 2, Rect::at(30, 0, 20, 20), broken);
    connection->sync();

    const Image image = shown(picture);
    EXPECT_EQ(testing::countPixels(image, {0, 0, 20, 20}, 0xFF0000, 0), 48) << "the image at the top left";
    // 48 red pixels in the window and 48 in its top left 8 x 6 mean that none lies elsewhere and
    // the image is not stretched.
    EXPECT_EQ(testing::countPixels(image, {0, 0, 8, 6}, 0xFF0000, 0), 48);
    const Image empty = shown(refused);
    EXPECT_EQ(testing::countPixels(empty, {0, 0, 20, 20}, kFace, 0), 400);
}

TEST_F(ControlsTest, aGroupBoxStaysBelowTheControlsItFrames) {
    // The button has to be made first: X puts a new window above its siblings, so the group box
    // would cover it unless it goes below.
    PushButton inside(*connection, parent->id(), 1, Rect::at(20, 30, 75, 23), "Inside", font.get());
    GroupBox group(*connection, parent->id(), 2, Rect::at(10, 10, 200, 100), "Options", font.get());
    connection->sync();
    const std::vector<WindowId> stacking = testing::children(display(), parent->id());
    const auto groupAt = std::find(stacking.begin(), stacking.end(), group.id());
    const auto buttonAt = std::find(stacking.begin(), stacking.end(), inside.id());
    ASSERT_NE(groupAt, stacking.end());
    ASSERT_NE(buttonAt, stacking.end());
    // The list runs from the bottom up, so the earlier place is the lower window.
    EXPECT_LT(groupAt, buttonAt) << "the group box hides the button made before it";
}

TEST_F(ControlsTest, aStaticTextWrapsItsWordsOntoLinesBelowEachOther) {
    if (!font) GTEST_SKIP() << "no font";
    // Room for the first two words and 2 pixels more, so the rest has to move to the second line.
    // The control is four lines high, which leaves the last two to be checked as empty.
    const int width = font->textWidth("Latency compensation") + 2;
    StaticText text(*connection, parent->id(), 1, Rect::at(0, 0, width, 4 * font->height()),
                    "Latency compensation in samples", font.get());
    connection->sync();
    const Image image = shown(text);
    const int lineHeight = font->height();
    EXPECT_GT(testing::countPixels(image, {0, 0, width, lineHeight}, 0x000000, 96), 0);
    EXPECT_GT(testing::countPixels(image, {0, lineHeight, width, 2 * lineHeight}, 0x000000, 96), 0)
        << "the words that do not fit are not on the second line";
    EXPECT_EQ(testing::countPixels(image, {0, 2 * lineHeight, width, 4 * lineHeight}, 0x000000, 96), 0);
}

// One text to wrap. The width is measured from another text rather than given in pixels, so the
// cases do not depend on the metrics of one font.
struct WrapCase {
    const char* text;
    const char* widthOf; // the line width is this text's width; nullptr: unlimited
    int extra;           // pixels added to that width
    std::vector<std::string> lines;
    const char* catches;
};

TEST_F(ControlsTest, wrapsTextAtSpacesAndLineBreaks) {
    if (!font) GTEST_SKIP() << "no font";
    // In the sixth row the line is just as wide as "Proxy not" and takes both words. One pixel
    // less, in the seventh, and the break falls back to the space after "Proxy", so "not x" goes
    // down together. In the last row each character is two bytes, and a break between them would
    // leave invalid UTF-8.
    const std::vector<WrapCase> cases = {
        {"", nullptr, 0, {""}, "an empty text is one empty line"},
        {"one two three", nullptr, 0, {"one two three"}, "a text that fits stays one line"},
        {"first\nsecond", nullptr, 0, {"first", "second"}, "a line break breaks"},
        {"first\r\nsecond", nullptr, 0, {"first", "second"}, "\\r\\n is one break"},
        {"a\n\nb", nullptr, 0, {"a", "", "b"}, "an empty line is kept"},
        {"Proxy not x", "Proxy not", 0, {"Proxy not", "x"}, "breaks after the last space that fits"},
        {"Proxy not x", "Proxy not", -1, {"Proxy", "not x"}, "a word that does not fit moves down"},
        {"Proxy    on", "Proxy", 0, {"Proxy", "on"}, "spaces at a break are dropped"},
        {"abcdef", "abc", 0, {"abc", "def"}, "a word wider than the line is broken, never lost"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9",
         0,
         {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
         "a UTF-8 character is never cut"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const int width = c.widthOf == nullptr ? 100000 : font->textWidth(c.widthOf) + c.extra;
        EXPECT_EQ(StaticText::wrapLines(*font, c.text, width), c.lines);
    }
    // Each line takes at least one character even when nothing fits, which is what makes the
    // wrapping advance; the space at a break is dropped as before.
    EXPECT_EQ(StaticText::wrapLines(*font, "ab c", 0), (std::vector<std::string>{"a", "b", "c"}))
        << "no width: one character a line, and no endless loop";
}

// Scroll bars

struct ClampCase {
    ScrollBar::Info given;
    int page;
    int position;
    const char* catches;
};

TEST_F(ControlsTest, aScrollBarClampsItsPageAndPositionAsWindowsDoes) {
    // The last position is maximum - page + 1, or the maximum when there is no page: 100 - 10 + 1
    // = 91. A page larger than the range is cut first: for 0 to 9 a page of 20 becomes 10, and the
    // last position is 9 - 10 + 1 = 0. In the last row the maximum 2 lies below the minimum 5, and
    // 5 is all that is left.
    const ClampCase cases[] = {
        {{0, 100, 10, 50}, 10, 50, "a position in range stays"},
        {{0, 100, 10, 95}, 10, 91, "the last position shows the last page whole"},
        {{0, 100, 0, 200}, 0, 100, "without a page the last position is the maximum"},
        {{0, 100, 1, 200}, 1, 100, "a page of one is the same as none"},
        {{0, 100, 10, -5}, 10, 0, "below the minimum"},
        {{10, 20, 0, 5}, 0, 10, "a minimum above zero"},
        {{0, 9, 20, 5}, 10, 0, "a page beyond the range is cut to it"},
        {{0, 9, -3, 5}, 0, 5, "a negative page is none"},
        {{5, 2, 0, 9}, 0, 5, "a maximum below the minimum leaves only the minimum"},
    };
    ScrollBar bar(*connection, parent->id(), ScrollBar::Orientation::vertical, Rect::at(0, 0, 16, 200));
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.catches);
        bar.setInfo(c.given);
        EXPECT_EQ(bar.info().page, c.page);
        EXPECT_EQ(bar.info().position, c.position);
        // setPosition answers the position it settled on, not the one asked for.
        EXPECT_EQ(bar.setPosition(c.given.position), c.position) << "setPosition clamps the same";
    }
    EXPECT_TRUE(parent->scrolls.empty()) << "setting the bar is not a request";
}

struct RequestCase {
    ScrollBar::Orientation orientation;
    int along; // the click's place along the bar, pixels
    std::vector<Scroll> requests;
    const char* catches;
};

TEST_F(ControlsTest, aScrollBarTurnsClicksIntoRequestsToItsParent) {
    // 216 pixels long: arrows of 16 at both ends, a track of 184, the thumb of page 10 of 100 in its middle.
    const ScrollBar::Info info{0, 99, 10, 50};
    using O = ScrollBar::Orientation;
    // The arrows cover 0 to 15 and 200 to 215, so 5 and 210 hit them. The thumb takes about 18 of
    // the 184 pixels; at position 50 of 0 to 90 it starts near 16 + 166 * 50 / 90 = 108, which
    // puts 117 on it, 30 before it and 190 after it.
    const RequestCase cases[] = {
        {O::vertical, 5, {{ScrollBar::kLineUp, 50}, {ScrollBar::kEndScroll, 50}}, "the top arrow"},
        {O::vertical, 210, {{ScrollBar::kLineDown, 50}, {ScrollBar::kEndScroll, 50}}, "the bottom arrow"},
        {O::vertical,
         30,
         {{ScrollBar::kPageUp, 50}, {ScrollBar::kEndScroll, 50}},
         "the track above the thumb"},
        {O::vertical, 190, {{ScrollBar::kPageDown, 50}, {ScrollBar::kEndScroll, 50}}, "the track below it"},
        {O::vertical,
         117,
         {{ScrollBar::kThumbPosition, 50}, {ScrollBar::kEndScroll, 50}},
         "a click on the thumb that does not move it"},
        {O::horizontal, 5, {{ScrollBar::kLineUp, 50}, {ScrollBar::kEndScroll, 50}}, "the left arrow"},
        {O::horizontal, 210, {{ScrollBar::kLineDown, 50}, {ScrollBar::kEndScroll, 50}}, "the right arrow"},
        {O::horizontal, 30, {{ScrollBar::kPageUp, 50}, {ScrollBar::kEndScroll, 50}}, "the track left of it"},
        {O::horizontal, 190, {{ScrollBar::kPageDown, 50}, {ScrollBar::kEndScroll, 50}}, "right of it"},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const bool isVertical = c.orientation == O::vertical;
        ScrollBar bar(*connection, parent->id(), c.orientation,
                      isVertical ? Rect::at(0, 0, 16, 216) : Rect::at(0, 0, 216, 16));
        bar.setInfo(info);
        const Point at = isVertical ? Point{8, c.along} : Point{c.along, 8};
        parent->scrolls.clear();
        bar.onMouseDown(1, at);
        bar.onMouseUp(1, at);
        // The parent does not follow here, so the bar stays at 50 and each request, kEndScroll
        // included, carries 50.
        EXPECT_EQ(parent->scrolls, c.requests);
        EXPECT_EQ(bar.info().position, 50) << "the bar moved itself; its parent moves it";
    }
}

TEST_F(ControlsTest, draggingTheThumbTracksThePositionUnderItAndEndsWhereItIsLetGo) {
    ScrollBar bar(*connection, parent->id(), ScrollBar::Orientation::vertical, Rect::at(0, 0, 16, 216));
    bar.setInfo({0, 99, 10, 0});
    const Point onThumb{8, 20}; // the thumb starts where the track does, after the 16-pixel arrow

    bar.onMouseDown(1, onThumb);
    EXPECT_TRUE(parent->scrolls.empty()) << "a press alone is no request";
    std::vector<int> tracked;
    // The moves cover 200 pixels, more than the track of 184 has, so the drag runs past the end
    // and the position must stop at 99 - 10 + 1 = 90.
    for (int y = onThumb.y; y <= onThumb.y + 200; y += 10) {
        bar.onMouseMove({8, y});
        if (!parent->scrolls.empty()) tracked.push_back(parent->scrolls.back().trackPosition);
    }
    ASSERT_FALSE(tracked.empty());
    EXPECT_TRUE(std::is_sorted(tracked.begin(), tracked.end())) << "the position runs against the drag";
    EXPECT_EQ(tracked.back(), 90) << "a thumb dragged past the end is at the last position";
    for (const Scroll& scroll : parent->scrolls)
        EXPECT_EQ(scroll.request, ScrollBar::kThumbTrack);

    bar.onMouseMove({8, -500});
    EXPECT_EQ(parent->scrolls.back(), (Scroll{ScrollBar::kThumbTrack, 0})) << "dragged past the start";
    bar.onMouseMove({8, onThumb.y + 80});
    const int letGo = parent->scrolls.back().trackPosition;
    EXPECT_GT(letGo, 0);
    EXPECT_LT(letGo, 90);
    parent->scrolls.clear();
    // The release reports the place of the thumb once more as kThumbPosition. kEndScroll then
    // carries 0, the bar's own position, because a parent that does not follow has not moved it.
    bar.onMouseUp(1, {8, onThumb.y + 80});
    EXPECT_EQ(parent->scrolls,
              (std::vector<Scroll>{{ScrollBar::kThumbPosition, letGo}, {ScrollBar::kEndScroll, 0}}));
    EXPECT_EQ(bar.info().position, 0);
}

TEST_F(ControlsTest, aScrollBarWithNothingToScrollAnswersNoClicks) {
    ScrollBar bar(*connection, parent->id(), ScrollBar::Orientation::vertical, Rect::at(0, 0, 16, 216));
    // A page of 10 covers the range 0 to 9 whole, so 0 is the sole position, and both arrows and
    // the track have to stay silent.
    bar.setInfo({0, 9, 10, 0});
    for (const int y : {5, 100, 210}) {
        bar.onMouseDown(1, {8, y});
        bar.onMouseUp(1, {8, y});
    }
    EXPECT_TRUE(parent->scrolls.empty());
}

TEST_F(ControlsTest, aHeldArrowRepeatsItsRequestUntilReleased) {
    ScrollBar bar(*connection, parent->id(), ScrollBar::Orientation::vertical, Rect::at(0, 0, 16, 216));
    bar.setInfo({0, 99, 10, 0});
    // The bar leaves its position to the parent, so a following parent is needed for each repeat
    // to move it by one.
    parent->isFollowing = true;
    bar.onMouseDown(1, {8, 210});
    ASSERT_TRUE(pumpUntil([&] { return parent->scrolls.size() >= 3; }));
    bar.onMouseUp(1, {8, 210});
    const std::size_t count = parent->scrolls.size();
    for (std::size_t i = 0; i + 1 < count; ++i)
        EXPECT_EQ(parent->scrolls[i].request, ScrollBar::kLineDown);
    EXPECT_EQ(parent->scrolls.back().request, ScrollBar::kEndScroll);
    // The last record is kEndScroll and the others are one line each: with three lines down and
    // the end, count is 4 and the position 3.
    EXPECT_EQ(bar.info().position, static_cast<int>(count) - 1);

    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(parent->scrolls.size(), count) << "it repeats after the release";
}

TEST_F(ControlsTest, aClickOnTheBarReachesTheParentThroughTheServer) {
    ScrollBar bar(*connection, parent->id(), ScrollBar::Orientation::horizontal,
                  Rect::at(10, 100, 216, ScrollBar::thickness()));
    bar.setInfo({0, 99, 10, 40});
    parent->isFollowing = true;
    connection->sync();
    testing::sendClick(display(), bar.id(), {210, 8});
    ASSERT_TRUE(pumpUntil([&] { return parent->scrolls.size() >= 2; }));
    // The first request carries the position before the move, 40; the parent then moves the bar,
    // and kEndScroll carries 41.
    EXPECT_EQ(parent->scrolls,
              (std::vector<Scroll>{{ScrollBar::kLineDown, 40}, {ScrollBar::kEndScroll, 41}}));
    EXPECT_EQ(bar.info().position, 41);
}

// List boxes and edit fields

TEST_F(ControlsTest, aListBoxSelectsByClickAndKeyAndMakesDoubleClicks) {
    ListBox list(*connection, parent->id(), 5, Rect::at(10, 10, 200, 100), font.get());
    std::vector<std::string> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back("row " + std::to_string(i));
    list.setItems(rows);
    connection->sync();
    const int shown = list.visibleRows();
    ASSERT_GT(shown, 2);
    ASSERT_LT(shown, 20);

    const Rect second = list.rowFrame(1);
    testing::sendClick(display(), list.id(), {second.left + 5, second.top + 2});
    ASSERT_TRUE(pumpUntil([&] { return parent->commands.size() == 1; }));
    EXPECT_EQ(list.selection(), 1);
    // The second click on the same row reports the selection again and then the double click,
    // which takes the records from 1 to 3.
    testing::sendClick(display(), list.id(), {second.left + 5, second.top + 2});
    ASSERT_TRUE(pumpUntil([&] { return parent->commands.size() == 3; }));
    EXPECT_EQ(parent->commands, (std::vector<Command>{{5, ListBox::kSelectionChanged},
                                                      {5, ListBox::kSelectionChanged},
                                                      {5, ListBox::kDoubleClicked}}));

    struct KeyCase {
        unsigned keySym;
        int selection;
        const char* catches;
    };
    // Each key starts from the selection the one before left, beginning with row 1 from the
    // clicks, so the order matters. If 6 rows are shown, Page Down goes from 2 to 2 + 6 - 1 = 7.
    const std::vector<KeyCase> keys{
        {XK_Down, 2, "a line down"},
        {XK_Page_Down, 2 + shown - 1, "a page is the rows shown, less one"},
        {XK_End, 19, "to the last row"},
        {XK_Down, 19, "never past the last row"},
        {XK_Home, 0, "to the first row"},
        {XK_Up, 0, "never before the first row"},
    };
    for (const KeyCase& k : keys) {
        SCOPED_TRACE(k.catches);
        // The key counts as handled even where the selection cannot move, at the first and last
        // rows.
        EXPECT_TRUE(list.handleKey(k.keySym));
        EXPECT_EQ(list.selection(), k.selection);
        // The selection is always scrolled into view.
        EXPECT_FALSE(list.rowFrame(k.selection).isEmpty());
    }
    EXPECT_FALSE(list.handleKey(XK_a));
    list.setItems({"only"});
    EXPECT_EQ(list.selection(), -1) << "new rows start without a selection";
    EXPECT_EQ(list.topIndex(), 0);
}

TEST_F(ControlsTest, aListBoxScrollsByWheelAndBarAndClipsLongRows) {
    ListBox list(*connection, parent->id(), 5, Rect::at(10, 10, 120, 80), font.get());
    std::vector<std::string> rows(30, "a long row whose text runs past the edge of the list");
    list.setItems(rows);
    // A negative notch scrolls down. Ten notches up would be 30 rows, more than the 3 above the
    // top, so the list stops at 0.
    list.onMouseWheel(-1, {5, 5});
    EXPECT_EQ(list.topIndex(), 3) << "three rows a notch";
    list.onMouseWheel(10, {5, 5});
    EXPECT_EQ(list.topIndex(), 0);
    ScrollBar dummy(*connection, parent->id(), ScrollBar::Orientation::vertical, Rect::at(0, 0, 16, 50));
    // The list takes its target from trackPosition, not from the bar passed in, which was never
    // set to it. 100 is far beyond the 30 rows, so the top stops where the last page is full.
    list.onScroll(dummy, ScrollBar::kThumbPosition, 100);
    EXPECT_EQ(list.topIndex(), 30 - list.visibleRows()) << "clamped to the last page";
    // Text ends at the scroll bar: the bar's column shows none of it.
    const Image image = shown(list);
    // The list is 120 x 80 with an edge of 2: the bar's column starts at 120 - 2 less its
    // thickness and is 80 - 4 = 76 high.
    const Rect bar = Rect::at(120 - 2 - ScrollBar::thickness(), 2, ScrollBar::thickness(), 76);
    EXPECT_EQ(testing::countPixels(image, bar, 0x000000, 40) < bar.width() * bar.height() / 4, true);
}

TEST_F(ControlsTest, anEditFieldTypesAndEditsAtTheCaretAndNotifiesEachChange) {
    EditField field(*connection, parent->id(), 9, Rect::at(10, 10, 150, 22), "", font.get());
    struct Step {
        unsigned keySym;
        const char* text;
        // Counted in bytes of the UTF-8 text: after the first three characters it is 1 + 1 + 2 =
        // 4.
        std::size_t caret;
        const char* catches;
    };
    // The steps build on each other. A Unicode key symbol is 0x1000000 plus the code point:
    // 0x10003A9 is U+03A9, stored as the two bytes CE A9. Left from 6 therefore goes to 4, and
    // BackSpace there takes out the two bytes C3 A9 and leaves the caret at 2.
    const std::vector<Step> steps{
        {XK_a, "a", 1, "typed at the caret"},
        {XK_B, "aB", 2, "capitals come as their key symbol"},
        {XK_eacute, "aB\xC3\xA9", 4, "Latin-1 goes in as UTF-8"},
        {0x10003A9, "aB\xC3\xA9\xCE\xA9", 6, "Unicode key symbols too"},
        {XK_Left, "aB\xC3\xA9\xCE\xA9", 4, "Left steps over a whole character"},
        {XK_BackSpace, "aB\xCE\xA9", 2, "BackSpace removes the whole character before"},
        {XK_Home, "aB\xCE\xA9", 0, "Home"},
        {XK_Delete, "B\xCE\xA9", 0, "Delete removes the one after"},
        {XK_End, "B\xCE\xA9", 3, "End"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.catches);
        EXPECT_TRUE(field.handleKey(step.keySym, 0));
        EXPECT_EQ(field.text(), step.text);
        EXPECT_EQ(field.caret(), step.caret);
    }
    // Six steps changed the text; the moves did not notify.
    EXPECT_EQ(parent->commands.size(), 6u);
    EXPECT_EQ(parent->commands.front(), (Command{9, EditField::kChanged}));
    for (const unsigned notTheFields : {XK_Return, XK_Escape, XK_Tab, XK_Up})
        EXPECT_FALSE(field.handleKey(notTheFields, 0)) << notTheFields;
    // A text set by the program puts the caret at its end and stays silent, so that filling a
    // field is not mistaken for typing.
    field.setText("set");
    EXPECT_EQ(field.caret(), 3u);
    EXPECT_EQ(parent->commands.size(), 6u) << "setText does not notify";
}

TEST_F(ControlsTest, anEditFieldKeepsTheCaretOfALongTextInView) {
    // 60 letters cannot fit into 80 pixels, so the text has to shift left for the caret at its end
    // to be seen.
    EditField field(*connection, parent->id(), 9, Rect::at(10, 10, 80, 22), "", font.get());
    for (int i = 0; i < 60; ++i)
        field.handleKey(XK_w, 0);
    const Image image = shown(field);
    // The end of the text, with its caret, is drawn at the right: dark pixels near the right edge.
    EXPECT_GT(testing::countPixels(image, Rect::at(50, 4, 26, 14), 0x000000, 90), 5);
}

TEST_F(ControlsTest, aModalWindowAloneTakesInput) {
    PushButton outside(*connection, parent->id(), 1, Rect::at(10, 10, 75, 23), "Out", font.get());
    Recorder dialog(*connection);
    PushButton inside(*connection, dialog.id(), 2, Rect::at(5, 5, 75, 23), "In", font.get());
    connection->sync();
    // setModalWindow answers the window that was modal before, 0 for none, so a caller can put it
    // back later. The button inside belongs to the dialog and still gets input, while the one
    // under parent is cut off.
    EXPECT_EQ(connection->setModalWindow(dialog.id()), 0u);
    testing::sendClick(display(), outside.id(), {5, 5});
    // Sent after the click outside, so that the other has had its turn once this one is recorded;
    // the further 100 ms catch a late one.
    testing::sendClick(display(), inside.id(), {5, 5});
    ASSERT_TRUE(pumpUntil([&] { return dialog.commands.size() == 1; }));
    pumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(parent->commands.empty()) << "a window outside the modal one took a click";
    EXPECT_EQ(connection->setModalWindow(0), dialog.id());
    testing::sendClick(display(), outside.id(), {5, 5});
    EXPECT_TRUE(pumpUntil([&] { return parent->commands.size() == 1; }));
}

} // namespace
} // namespace platform::x11
