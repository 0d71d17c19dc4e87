/*
 * Exercises Dialog against a real X server: the tests build dialogs from a template, act on them,
 * then compare what the dialog reports with what the server shows. The fixture shares one server
 * across the suite and opens a fresh connection for each test. Simulated clicks and close requests
 * go to the server by display name, and take effect on the dialog only when the test pumps the
 * connection or runs the modal loop. Tests that measure windows or capture them therefore sync
 * first, and tests that expect a reaction wait for it. SettingsDialog records the callbacks so
 * that order and number can be checked afterwards.
 */
#include "platform/x11/Dialog.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Controls.h"
#include "platform/x11/Font.h"
#include "platform/x11/testing/XServer.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {
namespace {

using namespace std::chrono_literals;

// Fixed so that the centring test can work out the expected place: a dialog 300 pixels wide
// belongs at (1280 - 300) / 2 = 490.
constexpr Size kDialogScreen{1280, 1024};

// The values of kOk and kCancel matter: Return and Escape must report 1 and 2, and closing a modal
// dialog must answer 2. The other ids only have to differ from these and from each other.
enum Id { kOk = 1, kCancel = 2, kLabel = 100, kLogo = 101, kOptions = 102, kShared = 103, kHidden = 104 };

// Frames are given in dialog units as left, top, right and bottom edges, so {89, 99, 139, 113} is
// a button 50 units wide and 14 high.
DialogTemplate::Item item(DialogTemplate::Kind kind, int id, const std::string& text, const Rect& frame,
                          bool isVisible = true) {
    DialogTemplate::Item made;
    made.kind = kind;
    made.id = id;
    made.text = text;
    made.frame = frame;
    made.isVisible = isVisible;
    return made;
}

// Returns a new template on each call, so a test can change the font, the child flag or the
// centring without touching another test. It holds five kinds of item, one item that starts hidden
// and one with id -1, which cannot be looked up.
DialogTemplate settingsTemplate() {
    using Kind = DialogTemplate::Kind;
    DialogTemplate t;
    t.title = "Bridge settings";
    t.size = {200, 120};
    DialogTemplate::Item logo = item(Kind::picture, kLogo, "", {7, 20, 39, 52});
    // The pixel count has to match the size: 16 x 16 = 256. The item's frame is 32 x 32 dialog
    // units, so the picture's own size does not decide the control's size.
    logo.picture = Image{16, 16, std::vector<std::uint32_t>(256, 0xC00000)};
    t.items = {
        item(Kind::staticText, kLabel, "Latency in samples", {7, 7, 107, 15}),
        logo,
        item(Kind::groupBox, kOptions, "&Options", {50, 20, 193, 80}),
        item(Kind::checkBox, kShared, "Use the &shared block", {57, 32, 187, 42}),
        item(Kind::checkBox, kHidden, "Expert option", {57, 46, 187, 56}, false),
        item(Kind::staticText, -1, "unaddressed", {57, 60, 187, 68}),
        item(Kind::pushButton, kOk, "OK", {89, 99, 139, 113}),
        item(Kind::pushButton, kCancel, "Cancel", {143, 99, 193, 113}),
    };
    return t;
}

/** A dialog that records its commands and its initialisation. */
class SettingsDialog : public Dialog {
public:
    using Dialog::Dialog;

    std::vector<int> commands;
    int initialisations = 0;
    // This flag and the next start at the values that fail the test, so an onInit that is not
    // called cannot pass for a correct one.
    bool hadControlsAtInit = false;
    bool wasShownAtInit = true;
    // When set, onInit calls end() with this value, which lets a test end the dialog before it is
    // shown.
    std::optional<int> endInInit;
    bool endsOnCommand = false;

    // Records the id before ending, so the command list is complete even when the command closes
    // the dialog. A notification other than a click fails the running test.
    void onCommand(int controlId, int notification) override {
        EXPECT_EQ(notification, PushButton::kClicked);
        commands.push_back(controlId);
        if (endsOnCommand) end(controlId);
    }

protected:
    void onInit() override {
        ++initialisations;
        // One push button and one check box stand for the whole set: both must be found by id by
        // the time onInit runs.
        hadControlsAtInit = control(kOk) != nullptr && control(kShared) != nullptr;
        wasShownAtInit = isShown();
        if (endInInit) end(*endInInit);
    }
};

/** The base unit rule written out on its own: the font's average character width and height, rounded. */
int oracleX(int dialogUnits, const Font& font) {
    // Four horizontal units make one average character width. With a width of 6, 200 units are 300
    // pixels, and -7 units are -10.5, which lround takes away from zero to -11. Dividing by 4.0
    // keeps the fraction that integer division would drop before rounding.
    return static_cast<int>(std::lround(dialogUnits * font.averageCharWidth() / 4.0));
}
int oracleY(int dialogUnits, const Font& font) {
    // Eight vertical units make one font height: at a height of 13, 60 units are 97.5 and round to
    // 98 pixels.
    return static_cast<int>(std::lround(dialogUnits * font.height() / 8.0));
}

class DialogTest : public ::testing::Test {
protected:
    // Starting a server for each test would be slow, so it is held statically and released after
    // the last test of the suite.
    static void SetUpTestSuite() { server = std::make_unique<testing::XServer>(kDialogScreen); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        // A machine without a usable server skips the tests instead of failing them. The skip
        // returns from SetUp at once, so the connection stays null, and resetting it in TearDown
        // does nothing.
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        connection = Connection::open(server->displayName());
        ASSERT_NE(connection, nullptr);
    }
    // Dialogs are locals of the test bodies and hold on to this connection, so it may close only
    // here, after they have been destroyed.
    void TearDown() override { connection.reset(); }

    const std::string& display() const { return server->displayName(); }

    // Tests the condition before the first wait, so one that already holds returns at once.
    // Waiting in slices of 20 ms lets the condition and the deadline be looked at again even when
    // no event arrives. Returns false once the limit has passed.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            connection->wait(20ms);
        }
        return true;
    }

    /** The control's place in the dialog as the server has it. */
    std::optional<Rect> placeInDialog(const Dialog& dialog, int controlId) {
        const Control* control = dialog.control(controlId);
        if (control == nullptr) return std::nullopt;
        // Both frames are in root window coordinates, so their difference is the place inside the
        // dialog: a control at 553 in a dialog at 540 sits at 13. An unknown id or a window
        // without a frame gives no value.
        const auto outer = testing::rootFrame(display(), dialog.id());
        const auto inner = testing::rootFrame(display(), control->id());
        if (!outer || !inner) return std::nullopt;
        return Rect::at(inner->left - outer->left, inner->top - outer->top, inner->width(), inner->height());
    }

    // Static, because the suite's set-up and tear-down run without a fixture object. The
    // connection below belongs to one test.
    static inline std::unique_ptr<testing::XServer> server;
    std::unique_ptr<Connection> connection;
};

TEST_F(DialogTest, mapsDialogUnitsToPixelsWithTheTemplatesFont) {
    // Two font sizes show that the mapping follows the template's font: a fixed scale could fit
    // one of them, but not both.
    for (const int points : {8, 12}) {
        SCOPED_TRACE(points);
        DialogTemplate t = settingsTemplate();
        t.fontPoints = points;
        SettingsDialog dialog(*connection, t, 0);
        ASSERT_NE(dialog.font(), nullptr) << "no font for the dialog";
        const Font& font = *dialog.font();
        connection->sync();

        const auto frame = testing::rootFrame(display(), dialog.id());
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->width(), oracleX(t.size.width, font));
        EXPECT_EQ(frame->height(), oracleY(t.size.height, font));
        for (const DialogTemplate::Item& item : t.items) {
            // The item with id -1 cannot be found through control(), so its place cannot be asked
            // for.
            if (item.id == -1) continue;
            SCOPED_TRACE(item.text);
            // Width and height are mapped on their own, not as the difference of mapped edges. At
            // a font height of 13 the group box runs from 20 to 80: the edges map to 33 and 130,
            // which are 97 apart, while its height of 60 maps to 98.
            const Rect expected =
                Rect::at(oracleX(item.frame.left, font), oracleY(item.frame.top, font),
                         oracleX(item.frame.width(), font), oracleY(item.frame.height(), font));
            EXPECT_EQ(placeInDialog(dialog, item.id), expected);
        }
        // A negative coordinate checks that rounding is symmetric about zero.
        EXPECT_EQ(dialog.toPixels({-7, 13}), (Point{oracleX(-7, font), oracleY(13, font)}));
    }
}

TEST_F(DialogTest, aChildDialogSitsAtItsParentsOriginAndATopLevelOneIsCentredWhenAsked) {
    WindowStyle hostStyle;
    hostStyle.frame = Rect::at(40, 30, 600, 400);
    Window host(*connection, hostStyle);

    DialogTemplate child = settingsTemplate();
    child.isChild = true;
    SettingsDialog embedded(*connection, child, host.id());
    // This dialog gets the same host id but is not a child, so it must be placed by the screen and
    // not by the host. It is not shown either: its place has to be right from construction.
    DialogTemplate centred = settingsTemplate();
    centred.isCentred = true;
    SettingsDialog floating(*connection, centred, host.id());
    embedded.show(true);
    connection->sync();

    const auto children = testing::children(display(), host.id());
    EXPECT_NE(std::find(children.begin(), children.end(), embedded.id()), children.end());
    EXPECT_EQ(embedded.frame().left, 0);
    EXPECT_EQ(embedded.frame().top, 0);
    const auto hostFrame = testing::rootFrame(display(), host.id());
    const auto embeddedFrame = testing::rootFrame(display(), embedded.id());
    ASSERT_TRUE(hostFrame && embeddedFrame);
    EXPECT_EQ(embeddedFrame->left, hostFrame->left);
    EXPECT_EQ(embeddedFrame->top, hostFrame->top);
    EXPECT_EQ(embedded.parentWindow(), &host) << "commands of a child dialog go nowhere";

    const auto floatingFrame = testing::rootFrame(display(), floating.id());
    ASSERT_TRUE(floatingFrame.has_value());
    // Integer division drops the odd pixel: a width of 301 gives 979 / 2 = 489.
    EXPECT_EQ(floatingFrame->left, (kDialogScreen.width - floatingFrame->width()) / 2);
    EXPECT_EQ(floatingFrame->top, (kDialogScreen.height - floatingFrame->height()) / 2);
    EXPECT_EQ(floating.parentWindow(), nullptr) << "a top-level dialog is owned, not a child";
}

TEST_F(DialogTest, clicksOnItsControlsReachOnCommandWithTheirIds) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    dialog.initialise();
    dialog.show(true);
    connection->sync();

    for (const int controlId : {kShared, kCancel, kOk}) {
        testing::sendClick(display(), dialog.control(controlId)->id(), {3, 3});
        // Waiting for each command before sending the next click keeps the order certain and names
        // the control that failed to answer.
        ASSERT_TRUE(pumpUntil([&] {
            return !dialog.commands.empty() && dialog.commands.back() == controlId;
        })) << "no command from "
            << controlId;
    }
    // Comparing the whole list also catches a click that reports twice.
    EXPECT_EQ(dialog.commands, (std::vector<int>{kShared, kCancel, kOk}));
    EXPECT_TRUE(dialog.isChecked(kShared)) << "the click did not toggle the check box";

    // Clicks on what reports nothing: the text, the picture and the group box.
    for (const int controlId : {kLabel, kLogo, kOptions})
        testing::sendClick(display(), dialog.control(controlId)->id(), {3, 3});
    connection->sync();
    // An absent command cannot be waited for, so the queue is drained first and the count compared
    // afterwards.
    pumpUntil([&] { return !connection->hasWork(); });
    EXPECT_EQ(dialog.commands.size(), 3u);
}

TEST_F(DialogTest, setCheckedChangesTheCheckWithoutACommand) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    dialog.setChecked(kShared, true);
    EXPECT_TRUE(dialog.isChecked(kShared));
    dialog.setChecked(kShared, false);
    EXPECT_FALSE(dialog.isChecked(kShared));
    // Ids that are unknown or belong to a control without a check are accepted, and isChecked
    // answers false for them.
    dialog.setChecked(kOk, true);
    EXPECT_FALSE(dialog.isChecked(kOk)) << "a push button has no check";
    EXPECT_FALSE(dialog.isChecked(999));
    dialog.setChecked(999, true); // an unknown id is ignored
    EXPECT_TRUE(dialog.commands.empty());
}

TEST_F(DialogTest, aHiddenItemShowsOnlyOnceAsked) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    dialog.initialise();
    dialog.show(true);
    connection->sync();

    // A capture yields a value only for a control that is on the screen, so the visible check box
    // proves that the method works before its absence is used as evidence for the hidden one.
    EXPECT_TRUE(testing::capture(display(), dialog.control(kShared)->id()).has_value());
    EXPECT_FALSE(dialog.control(kHidden)->isShown());
    EXPECT_FALSE(testing::capture(display(), dialog.control(kHidden)->id()).has_value())
        << "the hidden item is on the screen";

    dialog.showControl(kHidden, true);
    connection->sync();
    EXPECT_TRUE(testing::capture(display(), dialog.control(kHidden)->id()).has_value());
    dialog.showControl(kHidden, false);
    connection->sync();
    EXPECT_FALSE(testing::capture(display(), dialog.control(kHidden)->id()).has_value());
}

TEST_F(DialogTest, onInitRunsOnceWithTheControlsBeforeTheDialogShows) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    EXPECT_EQ(dialog.initialisations, 0) << "onInit ran before its owner asked";
    dialog.initialise();
    // The second call, and the one runModal would make, must leave the count at one.
    dialog.initialise();
    // Posted beforehand because runModal blocks until the dialog ends.
    connection->post([&] { dialog.end(1); });
    EXPECT_EQ(dialog.runModal(), 1);
    EXPECT_EQ(dialog.initialisations, 1);
    EXPECT_TRUE(dialog.hadControlsAtInit);
    EXPECT_FALSE(dialog.wasShownAtInit);
}

// One way for a modal dialog to end, with the answer runModal must give. An empty result means
// that the window went away without end() being called.
struct EndingCase {
    std::function<void(SettingsDialog&, const std::string& display)> ending; // posted into the modal loop
    std::optional<int> result;
    const char* catches;
};

TEST_F(DialogTest, runModalAnswersHowTheDialogEnded) {
    const EndingCase cases[] = {
        {[](SettingsDialog& dialog, const std::string&) { dialog.end(7); }, 7, "end()'s result"},
        {[](SettingsDialog& dialog, const std::string& display) { testing::sendClose(display, dialog.id()); },
         2, "the close box cancels a modal dialog"},
        {[](SettingsDialog& dialog, const std::string& display) {
             // Makes the recorded command end the dialog with its own id, so the result 2 comes
             // from the click here and from the close box in the case before.
             dialog.endsOnCommand = true;
             testing::sendClick(display, dialog.control(kCancel)->id(), {3, 3});
         },
         kCancel, "a click is served inside the loop"},
        {[](SettingsDialog& dialog, const std::string&) { dialog.destroy(); }, std::nullopt,
         "a window that goes away ends the loop without a result"},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.catches);
        SettingsDialog dialog(*connection, settingsTemplate(), 0);
        // Set from inside the loop, the only time the dialog is expected to be visible: it is
        // hidden before runModal and again after it.
        bool wasShown = false;
        // A posted call runs inside the modal loop.
        connection->post([&] {
            wasShown = dialog.isShown();
            c.ending(dialog, display());
        });
        EXPECT_EQ(dialog.runModal(), c.result);
        EXPECT_TRUE(wasShown) << "the modal dialog was not shown";
        EXPECT_FALSE(dialog.isShown()) << "the ended dialog stays on the screen";
    }
}

TEST_F(DialogTest, endInOnInitEndsTheModalLoopBeforeTheDialogShows) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    // initialise() is not called here, so runModal itself has to run onInit and notice that the
    // dialog has already ended.
    dialog.endInInit = 5;
    bool wasShown = false;
    connection->post([&] { wasShown = dialog.isShown(); });
    EXPECT_EQ(dialog.runModal(), 5);
    EXPECT_FALSE(wasShown);
    EXPECT_FALSE(dialog.isShown());
}

TEST_F(DialogTest, theModalLoopTurnsTheConnectionsModalTurn) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    int turns = 0;
    // The modal loop calls this function once per turn. The third call ends the dialog with 4, and
    // the count checked below shows that no fourth turn follows.
    connection->setModalTurn([&] {
        if (++turns == 3) dialog.end(4);
        connection->wait(10ms);
    });
    EXPECT_EQ(dialog.runModal(), 4);
    // The function refers to locals of this test while the connection lives on until TearDown, so
    // it is taken out before they go.
    connection->setModalTurn({});
    EXPECT_EQ(turns, 3);
}

TEST_F(DialogTest, theCloseBoxDestroysAModelessDialog) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    dialog.initialise();
    dialog.show(true);
    connection->sync();
    testing::sendClose(display(), dialog.id());
    EXPECT_TRUE(pumpUntil([&] { return !dialog.exists(); }));
    // Outside a modal loop the close box destroys the window without passing through end(), so
    // there is no result to report.
    EXPECT_FALSE(dialog.hasEnded());
}

TEST_F(DialogTest, returnAndEscapeOverTheDialogOrAControlAreOkAndCancel) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    Window& asWindow = dialog;
    // Keys pressed over a check box have to reach the dialog as well, or Return would work only
    // while the pointer is over bare background.
    Window& overControl = *dialog.control(kShared);
    asWindow.onKeyDown(XK_Return, '\r');
    asWindow.onKeyDown(XK_Escape, 0x1B);
    overControl.onKeyDown(XK_KP_Enter, '\r');
    overControl.onKeyDown(XK_Escape, 0x1B);
    // An ordinary key must add nothing to the list compared below.
    asWindow.onKeyDown(XK_a, 'a');
    EXPECT_EQ(dialog.commands, (std::vector<int>{kOk, kCancel, kOk, kCancel}));
}

TEST_F(DialogTest, controlTextsAndPlacesChangeByTheirIds) {
    SettingsDialog dialog(*connection, settingsTemplate(), 0);
    dialog.setControlText(kLabel, "Latency in milliseconds");
    EXPECT_EQ(dialog.control(kLabel)->text(), "Latency in milliseconds");
    // The new place is in pixels, not dialog units: {3, 4} comes back from the server as 3 and 4.
    dialog.moveControl(kOk, {3, 4});
    connection->sync();
    const auto place = placeInDialog(dialog, kOk);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->left, 3);
    EXPECT_EQ(place->top, 4);
    // Changes addressed to an unknown id are ignored.
    dialog.setControlText(999, "nobody");
    dialog.moveControl(999, {0, 0});
    dialog.showControl(999, true);
    EXPECT_EQ(dialog.control(999), nullptr);
    EXPECT_EQ(dialog.control(-1), nullptr) << "an unaddressed control is found by -1";
}

} // namespace
} // namespace platform::x11
