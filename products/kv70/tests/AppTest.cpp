// The application of the started module: its name, the factory preset list and the creation commands.
#include "products/kv70/App.h"

#include <gtest/gtest.h>

#include "StartedModule.h"
#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/platform/Path.h"
#include "platform/testing/TemporaryFolder.h"

namespace {

using vst2::testing::ScriptedHost;

// Checks the application object that start-up leaves behind, then drives it twice: once through a
// creation command sent as an event, and once through the module's own way of making a plug-in.
TEST(KV70App, IsNamedAfterPublisherAndProductAndCreatesInstances) {
    ScriptedHost host;
    kv70_test::StartedModule module;
    ASSERT_TRUE(module.started);
    Zh::Rwo::Application* application = Zh::Rwo::getApplication();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->getName(), Zh::Zbl::String(u"Quorvane - KV 70"));
    EXPECT_EQ(application->getKind(), 2);
    EXPECT_EQ(Qaln::DB::PresetDatabase::instance().authoringApp(), 25);
    EXPECT_EQ(Qaln::DB::PresetDatabase::instance().productNames(), std::vector<Zh::Zbl::String>{u"KV 70"});
    EXPECT_EQ(Qaln::DB::PresetDatabase::instance().firstAttribute(), Zh::Zbl::String(u"Reverb"));
    EXPECT_EQ(Qaln::DB::PresetDatabase::instance().secondAttribute(), Zh::Zbl::String(u"Halls"));

    // The second member holds the address of the request itself. The command has to be reported as
    // handled while the view pointer stays null, so the return value alone does not mean that a
    // view exists.
    Zh::VST::EmbeddedViewRequest view{nullptr, &view};
    EXPECT_TRUE(application->sendEvent(Zh::VST::kCreateEmbeddedViewCommand, &view));
    EXPECT_EQ(view.view, nullptr);

    Qaln::APP::PlugIn* plugIn = module.create();
    ASSERT_NE(plugIn, nullptr);
    EXPECT_NE(plugIn->instrument(), nullptr);
    EXPECT_EQ(plugIn->getAeffect()->numParams, 15);
    kv70_test::close(plugIn);
}

TEST(KV70App, LoadsAPresetFileItWroteAfterTheNextStartUp) {
    // Host and folder are declared outside the inner block, so the preset file outlives the first
    // module and can be read under the second one.
    ScriptedHost host;
    platform::testing::TemporaryFolder folder;
    const Zh::Zbl::Path file(Zh::Zbl::pathTextFromSystem(folder / "Saved Hall.plox"));
    {
        kv70_test::StartedModule module;
        ASSERT_TRUE(module.started);
        Qaln::APP::PlugIn* plugIn = module.create();
        ASSERT_NE(plugIn, nullptr);
        Qaln::DB::PresetList entries;
        EXPECT_TRUE(plugIn->presetLink().manager.saveToFile(file, entries, false));
        // The plug-in is closed before the block ends, because the module that created it shuts
        // down at the closing brace.
        kv70_test::close(plugIn);
    }
    // The shut-down took the preset type away with the registry; the next start-up registers it anew.
    kv70_test::StartedModule module;
    ASSERT_TRUE(module.started);
    Qaln::APP::PlugIn* plugIn = module.create();
    ASSERT_NE(plugIn, nullptr);
    EXPECT_TRUE(plugIn->presetLink().manager.loadFile(file));
    // Zeroed, so an unanswered call leaves an empty string and the comparison fails cleanly. The
    // expected text is the file's name without its extension: "Saved Hall.plox" gives "Saved
    // Hall".
    char name[32] = {};
    plugIn->getAeffect()->dispatcher(plugIn->getAeffect(), effGetProgramName, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, "Saved Hall");
    kv70_test::close(plugIn);
}

TEST(KV70App, FactoryPresetsAreTheFortyFiveInTheirOrder) {
    const auto& names = Qaln::APP::factoryPresetNames();
    // An ASSERT rather than an EXPECT, since the fixed indices below would read past the end of a
    // shorter list.
    ASSERT_EQ(names.size(), 45u);
    EXPECT_EQ(names.front(), Zh::Zbl::String(u"Classic/Small Hall Dark"));
    EXPECT_EQ(names[5], Zh::Zbl::String(u"Small/Drumbus"));
    EXPECT_EQ(names[16], Zh::Zbl::String(u"Medium/80s Snare"));
    EXPECT_EQ(names[30], Zh::Zbl::String(u"Large/Air"));
    EXPECT_EQ(names.back(), Zh::Zbl::String(u"Large/Wide Strings"));
}

} // namespace
