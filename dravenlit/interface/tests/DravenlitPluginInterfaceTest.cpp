// The maker-level window on the fake user interface: the About box, the help-hint placement, value buttons,
// the builder's further button forms and the reverb's welcome text. The About box is saved as a PNG for a
// person to look at (DISPLAY_CAPTURE_DIR, else the temporary folder).
#include "dravenlit/interface/DravenlitPluginInterface.h"

#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/PopupButton.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/ToggleButton.h"
#include "dravenlit/gui/ValueControl.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/PngFile.h"
#include "dravenlit/plugin/StateHistory.h"
#include "dravenlit/plugin/tests/TestPlugin.h"

#include "MidiTestImages.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using gui::testing::FakeInterface;

// Adds no behaviour of its own: the inherited constructors make it the base window under another
// name, so whatever the tests observe is the base's doing.
class MakerWindow : public DravenlitPluginInterface {
public:
    using DravenlitPluginInterface::DravenlitPluginInterface;
};

// GoogleTest builds a new fixture per test, so none inherits another's window. The window starts
// with animator and styles made; tests that need the common controls, such as the help hint, call
// buildCommonControls() themselves.
class DravenlitPluginInterfaceTest : public ::testing::Test {
protected:
    // Pictures, plugin and a sized root control exist before the window is constructed on them.
    // The 440 x 240 size given to DialogGeneric.png is the one the About test centres by.
    void SetUp() override {
        images.add("DialogGeneric.png", 440, 240, {235, 235, 240, 255}, 100, {60, 70, 90, 255});
        images.add("HelpHintBackground.png", 200, 60, {255, 250, 200, 255});
        plugin = TestPlugin::create(1);
        auto made = std::make_unique<FakeInterface>();
        // The plain pointer has to be taken before std::move hands the interface to the window;
        // from then on ui only borrows it.
        ui = made.get();
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0, 0, 900, 540);
        window = std::make_unique<MakerWindow>(std::move(made), *plugin, nullptr);
        window->createAnimatorAndStyles();
    }
    // The window was built on a reference to the plugin, so it goes first. Once it is reset, the
    // borrowed ui pointer must not be used.
    void TearDown() override {
        window.reset();
        plugin.reset();
    }
    /** The labels of the dialog's picture, by position from the text origin. */
    static const gui::Label* labelAt(const gui::Image& picture, float x, float y) {
        // Positions are compared exactly, so an offset has to be the layout's own value and not a
        // rounded one. Offset 0, 16 looks for a frame at 124, 45; the first child found there
        // decides, and the result is null when it is no Label.
        for (gui::Control* c : picture.children())
            if (c->appliedFrame().left == 124.0f + x && c->appliedFrame().top == 29.0f + y)
                return dynamic_cast<const gui::Label*>(c);
        return nullptr;
    }

    // Members die in reverse order of declaration, so the images and the settings root outlast the
    // plugin and the window.
    MidiTestImages images;
    TemporarySettingsRoot settingsRoot;
    std::unique_ptr<TestPlugin> plugin;
    FakeInterface* ui = nullptr;
    std::unique_ptr<MakerWindow> window;
};

TEST_F(DravenlitPluginInterfaceTest, theAnimatorRunsAtFifteenFramesAndTheStylesAreMade) {
    EXPECT_EQ(window->animator->frameRate.get(), 15);
    EXPECT_TRUE(window->animator->running.get());
    ASSERT_NE(window->dialogStyle, nullptr);
    EXPECT_EQ(window->dialogStyle->textOrigin.get(), (gui::BasicPoint<float>{124.0f, 29.0f}));
    EXPECT_EQ(window->dialogStyle->textWidth.get(), 190);
    EXPECT_EQ(window->removeButtonStyle->width.get(), 12.0f);
    EXPECT_NE(window->lightStyle, nullptr);
}

TEST_F(DravenlitPluginInterfaceTest, aboutShowsItsLabelsAtTheirOffsetsAndClosesOnAClick) {
    window->buildCommonControls();
    AboutInformation info;
    info.emailAddress = "help@example.org";
    info.webAddress = "https://example.org";
    info.legalText = "Legal one";
    info.secondLegalText = "";
    // Months count from 0, so 2 has to read March in the expected date.
    info.month = 2;
    info.day = 9;
    info.year = 2025;
    auto* about = new AboutDialog(*window, *window->dialogStyle, info);
    EXPECT_EQ(about->bounds(), ui->rootControl()->bounds());
    EXPECT_EQ(about->autoresize.get(), 15);
    const gui::Image& picture = about->picture();
    EXPECT_EQ(picture.appliedFrame().left, (900.0f - 440.0f) / 2.0f);
    EXPECT_EQ(picture.appliedFrame().top, (540.0f - 240.0f) / 2.0f);
    // Found first because the word-size label has no fixed offset: it stands 6 points behind the
    // right edge of this label, whose width depends on the version text.
    const gui::Label* version = labelAt(picture, 0, 16);
    ASSERT_NE(version, nullptr);
    const struct {
        float x, y;
        std::string text;
    } cases[] = {
        {0, 0, VersionInfo::shared()->productName() + VersionInfo::shared()->majorVersionSuffix()},
        {0, 16, "version " + VersionInfo::shared()->versionText()},
        {version->bounds().width() + 6.0f, 16, sizeof(void*) == 8 ? "(64-bit)" : "(32-bit)"},
        {0, 42, "help@example.org"},
        {0, 58, "https://example.org"},
        {0, 84, "March 9, 2025"},
        {0, 142, "Legal one"},
        {0, 168, "VST Plugin Technology by Steinberg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const gui::Label* label = labelAt(picture, c.x, c.y);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->line(0).text.get(), c.text);
        EXPECT_EQ(label->hitThreshold.get(), 255);
    }
    // Both lookups can be dereferenced here, since the loop has asserted these two positions and a
    // failed ASSERT leaves the test.
    EXPECT_TRUE(labelAt(picture, 0, 0)->line(0).bold.get());
    EXPECT_EQ(labelAt(picture, version->bounds().width() + 6.0f, 16)->opacity.get(), 160);

    auto target = ui->createBitmap();
    target->setSize(900, 540);
    gui::Control::paintTree(*ui->rootControl(), target->getCanvas());
    gui::test::Image image{target->width(), target->height(), {}};
    for (int y = 0; y < target->height(); ++y)
        for (int x = 0; x < target->width(); ++x) {
            const gui::Color c = target->getPixel(x, y);
            // Rows are appended top to bottom as red, green, blue, alpha. Alpha is forced to 255,
            // so the saved picture is opaque whatever the canvas holds.
            image.rgba.insert(image.rgba.end(), {c.red, c.green, c.blue, 255});
        }
    const char* dir = std::getenv("DISPLAY_CAPTURE_DIR");
    ASSERT_TRUE(gui::test::writePng(
        (std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path().string()) / "about.png")
            .string(),
        image));
    // Looked at: the picture centred, its dark left panel, eight text lines in one column right of it, the
    // word size beside the version, none running off the picture.
    for (gui::Control* c : picture.children()) EXPECT_LE(c->appliedFrame().right, 440.0f);

    const std::size_t before = ui->rootControl()->children().size();
    const gui::BasicPoint<float> inside = picture.localToWindow({20, 20});
    ui->rootControl()->dispatchMouseDown(gui::kLeftButton, inside, gui::kMouseLeftButton);
    ui->rootControl()->dispatchMouseUp(gui::kLeftButton, inside, 0);
    // Closing is deferred: after the release the dialog is still the open one, and it takes the
    // timer queue to clear openDialog and remove one child from the root. The about pointer is not
    // used after that.
    EXPECT_EQ(window->openDialog, about);
    ui->processQueue(gui::UserInterface::QueueKind::timer);
    EXPECT_EQ(window->openDialog, nullptr);
    EXPECT_EQ(ui->rootControl()->children().size(), before - 1);
}

TEST_F(DravenlitPluginInterfaceTest, theBuildDateNamesTheMonthAndClampsOutsideTheYear) {
    // Values below 0 end at January and values above 11 at December; -400 shows that the clamp
    // holds far outside the range, and 6 that the names in between count from 0.
    const struct {
        int month;
        const char* text;
    } cases[] = {{-1, "January 5, 2024"}, {0, "January 5, 2024"}, {11, "December 5, 2024"},
                 {12, "December 5, 2024"}, {-400, "January 5, 2024"}, {6, "July 5, 2024"}};
    for (const auto& c : cases) EXPECT_EQ(AboutDialog::dateText(c.month, 5, 2024), c.text) << c.month;
}

TEST_F(DravenlitPluginInterfaceTest, theHelpHintEndsTenPointsLeftOfTheHelpButtonsCentreOrAtTheRightEdge) {
    window->buildCommonControls();
    gui::MultiLabel* hint = window->helpHintLabel();
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->visible.get());
    EXPECT_EQ(hint->appliedFrame().right, 900.0f) << "without a help button";
    auto* bar = new gui::Control(*ui);
    bar->parent.set(ui->rootControl());
    bar->setFrame(500, 4, 300, 30);
    auto* help = new gui::Button(*ui, nullptr);
    help->parent.set(bar);
    help->setFrame(41, 2, 25, 20);
    window->registerTopBarButton(GenericPluginInterface::TopBarKind::help, *help);
    window->positionHelpHint();
    // The bar starts at 500 and the button at 41 inside it; half its 25 points is 12.5, cut to 12.
    // The hint therefore ends at 500 + 41 + 12 - 10 = 543.
    EXPECT_EQ(hint->appliedFrame().right, 500.0f + 41.0f + 12.0f - 10.0f) << "the centre's whole points";
    EXPECT_EQ(hint->appliedFrame().top, 3.0f);
}

TEST_F(DravenlitPluginInterfaceTest, valueButtonsSetTheirParameterOnceAndStoreOneUndoStep) {
    auto* control = new gui::ValueControl(*ui);
    control->parent.set(ui->rootControl());
    window->bindControl(1, control);
    auto* unbound = new gui::ValueControl(*ui);
    unbound->parent.set(ui->rootControl());
    auto* button = new gui::Button(*ui, nullptr);
    auto* idle = new gui::Button(*ui, nullptr);
    // One button is listed twice, with 0.2 and 0.8, to show that the first entry decides and the
    // second is not applied as well. The idle button's control is bound to no parameter, so
    // pressing it changes nothing.
    window->valueButtons.push_back({button, control, 0.2f});
    window->valueButtons.push_back({button, control, 0.8f});
    window->valueButtons.push_back({idle, unbound, 0.6f});
    GenericPlugin::UndoHistory* history = plugin->undoHistory();
    ASSERT_NE(history, nullptr);
    AbstractPluginParameter& mix = *plugin->parameter(1);
    mix.setValue(1.0f, 0);
    // Read after the parameter is put to 1, so the counts below cover the button presses alone.
    const int steps = history->undoCount;
    const struct {
        void* sender;
        float expected;
        int addedSteps;
    } cases[] = {{button, 0.2f, 1}, {idle, 0.2f, 0}, {nullptr, 0.2f, 0}};
    int total = 0;
    for (const auto& c : cases) {
        window->applyValueButton(c.sender);
        total += c.addedSteps;
        EXPECT_FLOAT_EQ(mix.value(), c.expected);
        EXPECT_EQ(history->undoCount, steps + total);
    }
}

TEST_F(DravenlitPluginInterfaceTest, theBuilderMakesAWidePopupButtonAndAStyleSizedToggle) {
    auto* style = new gui::Button::Style(*ui);
    style->width.set(30.0f);
    style->height.set(18.0f);
    // The popup takes its width from the call, 10 + 60 = 70, and its height from the style, 20 +
    // 18 = 38. The toggle is offset by 5, 6 from the same origin and takes both sizes from the
    // style, giving 15, 26 to 45, 44.
    window->builder().origin = {10.0f, 20.0f};
    gui::PopupButton& popup = window->builder().addPopupButton(60.0f, style, 2);
    EXPECT_EQ(popup.appliedFrame(), (gui::BasicRect<float>{10.0f, 20.0f, 70.0f, 38.0f}));
    gui::ToggleButton& toggle = window->builder().addToggleButton(5.0f, 6.0f, style);
    EXPECT_EQ(toggle.appliedFrame(), (gui::BasicRect<float>{15.0f, 26.0f, 45.0f, 44.0f}));
}

TEST(KelNWelcome, theReverbsWelcomeTextNamesItAndKeepsTheRest) {
    const std::string text = GenericPluginInterface::welcomeTextFor("Kel-N");
    EXPECT_EQ(text.rfind("Welcome to Dravenlit Kel-N! This help hint window", 0), 0u);
    const std::string own = GenericPluginInterface::kWelcomeText;
    // From the first exclamation mark on, the text must equal the general one. Both need that
    // mark: without it find() gives npos and substr() throws.
    EXPECT_EQ(text.substr(text.find('!')), own.substr(own.find('!')));
}

} // namespace
