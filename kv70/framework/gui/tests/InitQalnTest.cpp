// The framework's start: once per process, its control kinds, control defaults, preset file type, embedded
// view maker and names, and its exit.
#include "kv70/framework/gui/Init_Qaln.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"
#include "kv70/framework/gui/SelectorControlQaln.h"
#include "kv70/framework/gui/SwitchControlQaln.h"
#include "kv70/framework/gui/XYControl.h"
#include "kv70/framework/presets/PresetFileType.h"
#include "kv70/platform/FileType.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Controls/ControlDefaults.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "platform/system/MessageBox.h"

namespace {

// Makes a control of the bare toolkit class, so a cast to a framework class fails if this maker
// was used in place of the framework's.
Vesk::Control* plainControl() {
    return new Vesk::Control;
}

// The started flag and the kinds are shared by the whole process, so each test must end with both
// cleared. Exit_Qaln() therefore also runs after a test that has already called it or never
// started the framework.
struct InitQaln : ::testing::Test {
    void TearDown() override {
        Qaln::Exit_Qaln();
        Vesk::clearControlKinds();
    }
};

TEST_F(InitQaln, refusesAnEmptyNameOrCodeWithTheFlagClear) {
    EXPECT_FALSE(Qaln::Init_Qaln(u"KV 70", u"KV 70", u""));
    EXPECT_FALSE(Qaln::isFrameworkStarted());
    EXPECT_FALSE(Qaln::Init_Qaln(u"", u"KV 70", u"191"));
    EXPECT_FALSE(Qaln::isFrameworkStarted());
    // An exit after refused starts must do no harm: the start that follows has to succeed. Its
    // folder name differs from the product name, so the last check shows which argument is kept.
    Qaln::Exit_Qaln();
    EXPECT_TRUE(Qaln::Init_Qaln(u"KV 70", u"KV 70 Folder", u"191"))
        << "a refused start leaves no start behind";
    EXPECT_TRUE(Qaln::isFrameworkStarted());
    EXPECT_EQ(Qaln::productFolderName(), Zh::Zbl::String(u"KV 70 Folder"));
}

TEST_F(InitQaln, registersItsKindsTheDefaultsAndThePresetTypeUntilItsExit) {
    ASSERT_TRUE(Qaln::Init_Qaln(u"KV 70", u"KV 70", u"191"));
    // The toolkit kind that the entries below are built over; it yields a plain control, so a
    // framework class can only come from the entry's class name.
    Vesk::registerControlKindName("TestKind", &plainControl);
    struct KindCase {
        const char* kind;
        bool (*isFrameworkClass)(const Vesk::Control*); // null: the kind has no class of its own yet
    };
    const KindCase kinds[] = {
        {"SelectorControlQaln",
         [](const Vesk::Control* c) {
             // The second cast rules out the split range control, which the first cast alone would
             // accept if it derives from the plain selector.
             return dynamic_cast<const Qaln::GUI::SelectorControlQaln*>(c) != nullptr &&
                    dynamic_cast<const Qaln::GUI::SelectorControlQalnSplitRange*>(c) == nullptr;
         }},
        {"SelectorControlQalnSplitRange",
         [](const Vesk::Control* c) {
             return dynamic_cast<const Qaln::GUI::SelectorControlQalnSplitRange*>(c) != nullptr;
         }},
        {"SwitchControlQaln",
         [](const Vesk::Control* c) {
             return dynamic_cast<const Qaln::GUI::SwitchControlQaln*>(c) != nullptr;
         }},
        {"RealtimeAudioDisplayControl",
         [](const Vesk::Control* c) {
             return dynamic_cast<const Qaln::GUI::RealtimeAudioDisplayControl*>(c) != nullptr;
         }},
        {"XYControl",
         [](const Vesk::Control* c) { return dynamic_cast<const Qaln::GUI::XYControl*>(c) != nullptr; }},
    };
    // Must be fatal, as the loop uses one index for both arrays. It also fails when a kind is
    // added to the framework but not to this table.
    ASSERT_EQ(std::size(kinds), std::size(Qaln::kControlKindNames));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        const KindCase& c = kinds[i];
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(Qaln::kControlKindNames[i], c.kind) << "in the order of registration";
        // Registers a rival maker under a name the framework already holds. The earlier
        // registration must win, both for a form entry and for a direct creation.
        Vesk::registerControlKindName(c.kind, &plainControl);
        // A form entry names the framework's kind as its class over a toolkit kind.
        std::unique_ptr<Vesk::Control> made(Vesk::createControlForEntry("TestKind", c.kind));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getClassName(), c.kind);
        if (c.isFrameworkClass == nullptr) {
            EXPECT_EQ(Vesk::createControl(c.kind), nullptr) << "the framework's registration comes first";
            continue;
        }
        EXPECT_TRUE(c.isFrameworkClass(made.get()));
        std::unique_ptr<Vesk::Control> direct(Vesk::createControl(c.kind));
        EXPECT_TRUE(c.isFrameworkClass(direct.get())) << "the framework's registration comes first";
    }
    const Vesk::ControlDefaults& defaults = Vesk::getControlDefaults();
    EXPECT_EQ(defaults.fontId, 17402);
    EXPECT_EQ(defaults.background, 0xFFC2C2C2u);
    EXPECT_EQ(defaults.highlightedBackground, 0xFFFFFFFFu);
    EXPECT_EQ(defaults.shadow, 0xFF000000u);
    EXPECT_EQ(defaults.line, 0xFF646464u);
    EXPECT_FALSE(defaults.drawsHighlightedTextStyled);

    const Zh::Zbl::FileType* type = Zh::Zbl::FileTypeRegistry::global().findByExtension(u"PLOX");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type, Qaln::DB::presetFileType());
    EXPECT_EQ(type->singularName(), Zh::Zbl::String(u"PLOX Preset"));
    Qaln::Exit_Qaln();
    EXPECT_FALSE(Qaln::isFrameworkStarted());
    EXPECT_EQ(Qaln::DB::presetFileType(), nullptr);
    // After the exit the type may no longer exist, so the old pointer is compared as an address
    // and not followed.
    EXPECT_NE(Zh::Zbl::FileTypeRegistry::global().findByExtension(u"plox"), type) << "the batch is gone";
}

// Runs in the child process. The hook turns the message box into a line on stderr, where the death
// test looks for it. The second start is expected to end the process with code 1; reaching exit(0)
// means that it did not, and fails the test.
void startInChild() {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    Qaln::Init_Qaln(u"KV 70", u"KV 70", u"191");
    Qaln::Init_Qaln(u"KV 70", u"KV 70", u"191");
    std::exit(0);
}

TEST_F(InitQaln, aSecondStartEndsAChildWithTheLine) {
    // This style runs the test program anew for the child, so it does not inherit the state of a
    // parent that has run other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression, so each dot matches any one character, including
    // the bar that the hook prints between caption and text.
    EXPECT_EXIT(startInChild(), ::testing::ExitedWithCode(1), "box Quorvane.Error ..src.Init_Qaln:52");
}

} // namespace
