/*
 * Checks how an application quits, reads modifier keys and mouse buttons, and chooses the access
 * to the machine-wide settings. Quitting is tested in two stages: quit() only posts a command, and
 * a later delivery sends the events that may destroy the main window. Key and button tests set the
 * state of the handled event through a HandledEventState object and then read it back.
 */
#include <gtest/gtest.h>

#include "LayerFixture.h"
#include "kv70/platform/Registry.h"
#include "kv70/window/Application.h"
#include "kv70/window/InterfaceThread.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/x11/Pointer.h"

using namespace Zh::Rwo;
using window_test::ApplicationTest;
using window_test::FakeWindowImpl;

namespace {

// Adds a main window with a fake native window to the fixture, so that a test can count how often
// the native side was destroyed. The base SetUp must run first, because it provides the
// application used here.
struct QuitTest : ApplicationTest {
    void SetUp() override {
        ApplicationTest::SetUp();
        native = new FakeWindowImpl(&mainWindow);
        mainWindow.setImpl(native);
        application->setMainWindow(&mainWindow);
    }
    WindowBase mainWindow;
    FakeWindowImpl* native = nullptr;
};

TEST_F(QuitTest, destroysTheMainWindowWhenTheQuitIsAccepted) {
    EXPECT_TRUE(application->quit());
    // Still empty although quit() returned true: the events come only once the interface thread is
    // serviced.
    EXPECT_TRUE(application->events.empty()) << "posted, not sent";
    serviceInterfaceThread();
    // The command arrives first and the query second, since it is the handling of the command that
    // asks whether quitting is allowed.
    EXPECT_EQ(application->events, (std::vector<std::int32_t>{kCommandEvent, kQuitQueryEvent}));
    EXPECT_EQ(native->destroyed, 1);
    EXPECT_EQ(application->getMainWindow(), nullptr);
    EXPECT_TRUE(application->isQuitRequested());
}

TEST_F(QuitTest, keepsTheMainWindowAndTheFlagWhenRefusedAndStillConsumesTheCommand) {
    application->refusesQuit = true;
    std::int32_t command = kQuitCommand;
    // Sent directly rather than posted, so the result is the handler's own. It is true even though
    // the quit is refused: the command counts as handled.
    EXPECT_TRUE(application->sendEvent(kCommandEvent, &command));
    EXPECT_EQ(native->destroyed, 0);
    EXPECT_EQ(application->getMainWindow(), &mainWindow);
    EXPECT_FALSE(application->isQuitRequested());
}

TEST_F(ApplicationTest, postsNoQuitWithoutAMainWindow) {
    EXPECT_TRUE(application->quit());
    // quit() also returns true without a main window, so the delivery count is what shows that
    // nothing was posted.
    EXPECT_EQ(DETAIL::deliverWindowCommands(), 0);
    EXPECT_FALSE(application->isQuitRequested());
}

TEST_F(ApplicationTest, dropsAQuitPostedToAWindowDestroyedMeanwhile) {
    auto* window = new WindowBase;
    application->setMainWindow(window);
    application->quit();
    // Cleared before the delete, so the application does not keep a pointer to a dead window while
    // the posted quit is still waiting.
    application->setMainWindow(nullptr);
    delete window;
    EXPECT_EQ(DETAIL::deliverWindowCommands(), 0);
}

struct ModifierCase {
    unsigned state;
    std::int32_t kind;
    std::uint32_t expected;
    const char* catches;
};

TEST_F(ApplicationTest, readsTheModifiersOfTheHandledEvent) {
    using namespace platform::x11;
    const ModifierCase cases[] = {
        {kMod4Mask, 2, 0, "a Windows key alone counts as nothing"},
        {kControlMask | kMod4Mask, 2, 0x21000000, "a Windows key beside Ctrl"},
        {kShiftMask | kMod1Mask, 2, 0x50000000, "Shift and Alt"},
        {kMod1Mask, 8, 0x40000000, "kind 8 reads Alt once more"},
        {kMod2Mask | kButton1Mask, 2, 0, "Num Lock and buttons are no modifiers"},
    };
    for (const ModifierCase& c : cases) {
        // Names the case in a failure message, as the cases share one expectation.
        SCOPED_TRACE(c.catches);
        application->setKind(c.kind);
        DETAIL::HandledEventState state(c.state);
        EXPECT_EQ(application->getModifierKeys(), c.expected);
    }
}

TEST(MouseButtons, readTheButtonsOfTheHandledEvent) {
    using namespace platform::x11;
    DETAIL::HandledEventState state(kButton1Mask | kButton3Mask | kShiftMask);
    EXPECT_EQ(getMouseButtons(), kLeftButton | kRightButton);
    // Made while the outer state is still alive. The inner one must replace it, not add to it, so
    // left and right are no longer reported.
    DETAIL::HandledEventState inner(kButton2Mask);
    EXPECT_EQ(getMouseButtons(), kMiddleButton);
}

TEST(MouseEvent, tellsLeftPressesAndDoubleClicks) {
    // Only the last two values differ between these events: 1, 1 is a left press, 1, 3 a left
    // double click, 1, 2 a release, and 2, 1 a press of another button.
    const MouseEvent press{0, 0, 0, 1, 1};
    const MouseEvent doubleClick{0, 0, 0, 1, 3};
    const MouseEvent release{0, 0, 0, 1, 2};
    const MouseEvent right{0, 0, 0, 2, 1};
    EXPECT_TRUE(press.isLeftPress());
    EXPECT_FALSE(press.isLeftDoubleClick());
    // A double click also counts as a press, so code that must tell them apart has to ask
    // isLeftDoubleClick() as well.
    EXPECT_TRUE(doubleClick.isLeftPress());
    EXPECT_TRUE(doubleClick.isLeftDoubleClick());
    EXPECT_FALSE(release.isLeftPress());
    EXPECT_FALSE(release.isLeftDoubleClick());
    EXPECT_FALSE(right.isLeftPress());
}

TEST(Application, makesTheMachineScopeReadOnlyForThePlugInKinds) {
    platform::testing::TemporaryFolder folder;
    // Set before the registry is opened, so that the store works in the temporary folder.
    platform::testing::ScopedEnvironment root("WINPLATFORM_SETTINGS_ROOT", folder.path());
    for (std::int32_t kind = 0; kind <= 9; ++kind) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(Zh::Zbl::Registry::open("Rwo Kind Test"));
        // Starts as true, so a callback that does not run leads to the skip below and not to a
        // false pass.
        bool isReadOnly = true;
        Zh::Zbl::Registry::withStore(
            [&](Zh::Zbl::IRegistryImpl& store) { isReadOnly = store.isMachineReadOnly(); });
        if (isReadOnly) GTEST_SKIP() << "the machine scope cannot be written here";
        Application application;
        application.setKind(kind);
        Zh::Zbl::Registry::withStore(
            [&](Zh::Zbl::IRegistryImpl& store) { isReadOnly = store.isMachineReadOnly(); });
        // The skip above leaves isReadOnly false at this point, so a true value read afterwards
        // comes from creating the application and setting its kind.
        const bool isPlugInKind = kind == 2 || kind == 3 || kind == 5 || kind == 7 || kind == 8;
        EXPECT_EQ(isReadOnly, isPlugInKind);
        Zh::Zbl::Registry::close();
    }
}

TEST_F(ApplicationTest, keepsItsNameAndForgetsTheShortcutsOnTerminate) {
    application->setName(u"KV 70");
    EXPECT_EQ(application->getName(), Zh::Zbl::String(u"KV 70"));
    // A null name is accepted and clears the name.
    application->setName(nullptr);
    EXPECT_TRUE(application->getName().empty());
    application->shortcuts()[0x20000041] = 7;
    application->terminate(0);
    EXPECT_TRUE(application->shortcuts().empty());
}

} // namespace
