/*
 * Loads real shared libraries through RkVSTLibrary and checks what it reports about them: whether
 * loading worked, whether a plug-in entry exists and whether the library is the bridging loader
 * itself. Effects are then made through the entry, each call giving a new one.
 */
#include "bridge/host/RkVSTLibrary.h"

#include "bridge/host/HostCallback.h"

#include <gtest/gtest.h>

#include <memory>

using bridge::RkVSTLibrary;

TEST(RkVSTLibrary, createsAnEffectThroughThePluginsEntry) {
    RkVSTLibrary library(VST2_TESTPLUGIN_PATH, &bridge::analysisCallback);
    ASSERT_TRUE(library.isLoaded()) << library.loadError();
    EXPECT_TRUE(library.hasEntry());
    EXPECT_FALSE(library.isBridgingLoader());
    AEffect* first = library.createEffect();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->magic, kEffectMagic);
    AEffect* second = library.createEffect();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "every call of the entry is a new effect";
    EXPECT_EQ(library.lastEffect(), second);
    // Both effects are closed while the library object is still in scope, since the dispatcher
    // called here is the plug-in's own code.
    for (AEffect* effect : {first, second})
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

TEST(RkVSTLibrary, tellsLibrariesThatAreNoPlugins) {
    struct Case {
        const char* path;
        bool isLoaded, hasEntry, isBridgingLoader;
        const char* catches;
    };
    const Case cases[] = {
        {"/nonexistent/Missing.so", false, false, false, "a file that is not there"},
        {NOENTRY_FIXTURE_PATH, true, false, false, "a library without either entry"},
        {BOOTSTRAP_FIXTURE_PATH, true, true, true, "a copy of the bridging loader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        RkVSTLibrary library(c.path, &bridge::analysisCallback);
        EXPECT_EQ(library.isLoaded(), c.isLoaded);
        // An error text is present exactly when loading failed; a library that merely lacks an
        // entry loads without one.
        EXPECT_EQ(library.loadError().empty(), c.isLoaded);
        EXPECT_EQ(library.hasEntry(), c.hasEntry);
        EXPECT_EQ(library.isBridgingLoader(), c.isBridgingLoader);
        // Asking for an effect without an entry must give null rather than call through a missing
        // function.
        if (!c.hasEntry) {
            EXPECT_EQ(library.createEffect(), nullptr);
        }
    }
}
