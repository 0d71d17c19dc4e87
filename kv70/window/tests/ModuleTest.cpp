/*
 * Checks the module object: its binding to a file, its one application, version, resources, shell
 * operations and library loading. All tests work on the same module, so the fixture binds it to
 * the test program before each test and unbinds it afterwards, and a test that registers an
 * application must destroy or detach it. The shell tests start no real program, because the
 * fixture puts a recording starter in place of the real one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LayerFixture.h"
#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/Stream.h"
#include "kv70/window/Module.h"
#include "platform/system/Library.h"

using namespace Zh::Rwo;
using window_test::testModule;

namespace {

// Empty because only its address is used: it lies inside the test program, and
// platform::modulePathOf finds the program's file from it.
void anchor() {}

ModuleHandle testHandle() {
    return reinterpret_cast<ModuleHandle>(&anchor);
}

/** Binds the module to the test program and records what the shell operations would start. */
struct ModuleTest : ::testing::Test {
    void SetUp() override {
        testModule().setInstanceHandle(testHandle());
        // The starter that was in place is kept, so that TearDown can put it back.
        previous = DETAIL::setProgramStarter(
            [this](const std::string& program, const std::vector<std::string>& args) {
                // Program and arguments go into one flat list, so a single comparison also shows
                // where each argument begins and ends.
                started.push_back(program);
                for (const std::string& argument : args)
                    started.push_back(argument);
                // Reports success, so a false answer from a shell operation means that it refused
                // before starting anything.
                return true;
            });
    }
    void TearDown() override {
        // The recording starter captures this fixture and must not outlive it.
        DETAIL::setProgramStarter(previous);
        testModule().setInstanceHandle(0);
    }
    std::vector<std::string> started;
    DETAIL::ProgramStarter previous;
};

// Counts its starts, keeps the last termination code and can fail its start or replace an address,
// as a test sets it.
struct CountingApplication : Application {
    bool init() override {
        ++inits;
        return succeeds;
    }
    void terminate(std::int32_t code) override {
        terminatedWith = code;
        Application::terminate(code);
    }
    void adjustURL(std::string& url) override {
        // An empty replacement leaves the address as it came.
        if (!rewriteTo.empty()) url = rewriteTo;
    }
    bool succeeds = true;
    int inits = 0;
    // -1 means not terminated yet, since 0 and 1 are both codes the tests expect.
    std::int32_t terminatedWith = -1;
    std::string rewriteTo;
};

TEST_F(ModuleTest, bindsToTheModuleFileAndUnbinds) {
    EXPECT_TRUE(testModule().isBound());
    EXPECT_EQ(testModule().getHandle(), testHandle());
    const std::optional<std::string> program = platform::modulePathOf(reinterpret_cast<const void*>(&anchor));
    ASSERT_TRUE(program.has_value());
    const std::string shown = Zh::Zbl::String::toUtf8(testModule().getPath().fullPath());
    // The path is shown in Windows form, with the system's root as drive C:. A find at position 0
    // makes this a test of the prefix.
    EXPECT_EQ(shown.rfind("C:\\", 0), 0u) << shown;
    EXPECT_NE(shown.find("kv70_window_tests"), std::string::npos) << shown;
    testModule().setInstanceHandle(0);
    EXPECT_FALSE(testModule().isBound());
    EXPECT_TRUE(testModule().getPath().isEmpty());
}

TEST_F(ModuleTest, refusesASecondApplicationAndKeepsTheFirst) {
    auto* first = new CountingApplication;
    ASSERT_TRUE(testModule().setApplication(first));
    // This one can live on the stack, because a refused application stays with the caller.
    CountingApplication second;
    EXPECT_FALSE(testModule().setApplication(&second));
    EXPECT_EQ(getApplication(), first);
    // The refusal comes before init, so the second application never begins to start.
    EXPECT_EQ(second.inits, 0);
    EXPECT_EQ(first->getModule(), &testModule());
    testModule().destroyApplication();
    EXPECT_EQ(getApplication(), nullptr);
}

TEST_F(ModuleTest, terminatesAnApplicationWhoseInitFailsAndKeepsItRegistered) {
    auto* application = new CountingApplication;
    application->succeeds = false;
    EXPECT_FALSE(testModule().setApplication(application));
    // The failed init leads straight to terminate(0), yet the application stays registered until
    // it is detached.
    EXPECT_EQ(application->terminatedWith, 0);
    EXPECT_EQ(getApplication(), application);
    Application* detached = testModule().detachApplication();
    EXPECT_EQ(detached, application);
    // Detaching terminates it once more, and the code recorded changes from 0 to 1.
    EXPECT_EQ(application->terminatedWith, 1) << "the start result";
    EXPECT_EQ(application->getModule(), nullptr);
    EXPECT_EQ(testModule().detachApplication(), nullptr);
    // Detaching gives ownership back, so the test deletes the object.
    delete detached;
}

TEST_F(ModuleTest, packsTheRegisteredVersion) {
    std::string text;
    EXPECT_EQ(testModule().getVersionNumber(), 0u);
    EXPECT_FALSE(testModule().getVersionString(text));
    EXPECT_EQ(text, "?.??.???");
    registerModuleVersion(testHandle(), "3.1.4.9");
    // The major number fills the upper 16 bits, then minor and patch take a byte each, and the
    // fourth part is left out: 3, 1 and 4 give 0x00030104.
    EXPECT_EQ(testModule().getVersionNumber(), 0x00030104u);
    EXPECT_TRUE(testModule().getVersionString(text));
    EXPECT_EQ(text, "3.1.4.9");
    registerModuleVersion(testHandle(), "1.258.259.0");
    // 258 is 0x102 and 259 is 0x103, so 2 and 3 remain.
    EXPECT_EQ(testModule().getVersionNumber(), 0x00010203u) << "only the low bytes of minor and patch";
    registerModuleVersion(testHandle(), nullptr);
}

TEST_F(ModuleTest, opensAResourceByTypeWithoutRegardToCase) {
    // Static, so the bytes stay valid for as long as they are registered.
    static const std::uint8_t form[] = {6, 0, 0, 0};
    ASSERT_TRUE(Zh::Zbl::registerModuleResource(testHandle(), "FRM", 1001, form, sizeof form));
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(testModule().openResourceStream(1001, "frm", 1));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->readInt32(), 6) << "little-endian";
    // Number and type must both match: here the number is wrong, and in the next check the type.
    EXPECT_EQ(testModule().openResourceStream(1002, "FRM", 1), nullptr);
    EXPECT_EQ(testModule().openResourceStream(1001, "PM", 1), nullptr);
    Zh::Zbl::unregisterModuleResources(testHandle());
}

struct ShellCase {
    const char* url;
    bool opens;
    const char* catches;
};

TEST_F(ModuleTest, opensOnlyWebAndMailAddresses) {
    const ShellCase cases[] = {
        {"https://example.org/kv70", true, "a web address"},
        {"HTTP://example.org", true, "the scheme without regard to case"},
        {"mailto:support@example.org", true, "a mail address"},
        {"file:///bin/sh", false, "a local file"},
        {"/usr/bin/xterm", false, "a program path"},
        {"javascript:alert(1)", false, "another scheme"},
        {"http:", false, "a scheme alone"},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // The list grows across the cases, so each one begins with an empty list.
        started.clear();
        EXPECT_EQ(testModule().openURL(c.url), c.opens);
        if (c.opens)
            EXPECT_EQ(started, (std::vector<std::string>{"xdg-open", c.url}));
        else
            EXPECT_TRUE(started.empty()) << "nothing started";
    }
    EXPECT_FALSE(testModule().openURL(nullptr));
}

TEST_F(ModuleTest, checksTheAddressTheApplicationRewrites) {
    auto* application = new CountingApplication;
    ASSERT_TRUE(testModule().setApplication(application));
    application->rewriteTo = "https://example.org/rewritten";
    EXPECT_TRUE(testModule().openURL("https://example.org"));
    EXPECT_EQ(started.back(), "https://example.org/rewritten");
    // The address passed in is still a web address, so the refusal shows that the check applies to
    // the text after adjustURL has replaced it.
    application->rewriteTo = "file:///etc/passwd";
    started.clear();
    EXPECT_FALSE(testModule().openURL("https://example.org"));
    EXPECT_TRUE(started.empty());
    testModule().destroyApplication();
}

TEST_F(ModuleTest, passesAFileAsOneArgumentAndRunsOnlyAbsolutePrograms) {
    // The space and the semicolon would split a shell command, but here they must arrive inside
    // one argument. The path itself changes from C:\tmp to /tmp.
    const Zh::Zbl::Path file(Zh::Zbl::String(u"C:\\tmp\\a b; rm -rf x.txt"));
    EXPECT_TRUE(testModule().openFile(file));
    EXPECT_EQ(started, (std::vector<std::string>{"xdg-open", "/tmp/a b; rm -rf x.txt"}));
    started.clear();
    EXPECT_FALSE(testModule().openFile(Zh::Zbl::Path()));

    // A bare name is refused and not searched for in PATH.
    EXPECT_FALSE(testModule().execute(u"xterm", u"-e sh"));
    EXPECT_FALSE(testModule().execute(u"", nullptr));
    EXPECT_FALSE(testModule().execute(nullptr, nullptr));
    EXPECT_TRUE(started.empty());
    // The quotes group two words and are dropped, and the double space before the last word adds
    // no empty argument.
    EXPECT_TRUE(testModule().execute(u"/usr/bin/printf", u"%s \"two words\"  last"));
    EXPECT_EQ(started, (std::vector<std::string>{"/usr/bin/printf", "%s", "two words", "last"}));
}

TEST_F(ModuleTest, loadsOnlyLibrariesOfItsOwnFolder) {
    const auto pathOf = [](const std::string& systemPath) {
        return Zh::Zbl::Path(Zh::Zbl::pathTextFromSystem(systemPath));
    };
    LibraryHandle library = testModule().loadLibrary(pathOf(TEST_LIBRARY_PATH));
    ASSERT_NE(library, nullptr);
    auto* entry = reinterpret_cast<int (*)()>(testModule().getProcAddress(library, "rwoTestEntry"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), 70);
    // A plain symbol lookup through a library handle also searches the libraries it depends on and
    // would find malloc in the C library, so the module has to tell the two apart.
    EXPECT_EQ(testModule().getProcAddress(library, "malloc"), nullptr) << "not an entry of that library";
    testModule().freeLibrary(library);

    const std::string beside = std::string(TEST_LIBRARY_PATH);
    const std::string folder = beside.substr(0, beside.rfind('/'));
    // The second path begins with the permitted folder and leaves it through "..", so comparing
    // the text of the prefix would not be enough. The third stays in the folder but names no file.
    const std::string outside[] = {
        "/usr/lib/x86_64-linux-gnu/libz.so.1",
        folder + "/../../../../../usr/lib/x86_64-linux-gnu/libz.so.1",
        folder + "/missing.so",
    };
    for (const std::string& path : outside) {
        SCOPED_TRACE(path);
        EXPECT_EQ(testModule().loadLibrary(pathOf(path)), nullptr);
    }
    EXPECT_EQ(testModule().loadLibrary(Zh::Zbl::Path(Zh::Zbl::String(u"RwoTestLibrary.so"))), nullptr)
        << "a relative path";
}

TEST(ParameterSplitting, splitsAtSpacesAndGroupsQuotes) {
    EXPECT_EQ(DETAIL::splitParameters(""), std::vector<std::string>{});
    EXPECT_EQ(DETAIL::splitParameters("  a   b "), (std::vector<std::string>{"a", "b"}));
    // A quoted empty text is still an argument, unlike a run of spaces.
    EXPECT_EQ(DETAIL::splitParameters("\"\" x"), (std::vector<std::string>{"", "x"}));
    // Quotes inside a word do not end it: -o, the quoted a b and c join into one argument.
    EXPECT_EQ(DETAIL::splitParameters("-o\"a b\"c"), (std::vector<std::string>{"-oa bc"}));
}

} // namespace
