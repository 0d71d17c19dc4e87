/*
 * These tests open a shared library, look up its entries, move and close it, and ask which file
 * holds an address. They work on a small fixture library at LIBRARY_FIXTURE_PATH and compare the
 * results with what the dynamic loader and /proc report. The loader's state belongs to the whole
 * process, so a handle left open by one test would show up in the ownership test, which expects
 * the fixture to be gone at its end.
 */
#include "platform/system/Library.h"

#include "platform/system/tests/TestSupport.h"

#include <dlfcn.h>
#include <fstream>
#include <gnu/libc-version.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

using Answer = int (*)();

int entryOfThisProgram() {
    return 7;
}

// RTLD_NOLOAD answers a handle only if the library is already in the process, so asking does not
// load it. A successful query still raises the loader's reference count; without the dlclose the
// query itself would keep the library loaded.
bool isLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

TEST(Library, findsAnEntryOfItsOwnAndNoneOfTheLibrariesItUses) {
    std::string error;
    std::optional<Library> library = Library::open(LIBRARY_FIXTURE_PATH, error);
    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->path(), LIBRARY_FIXTURE_PATH);

    const auto answer = reinterpret_cast<Answer>(library->symbol("fixtureAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // The fixture depends on the C library, and a plain dlsym on its handle searches dependencies
    // too, so it would find malloc there.
    EXPECT_EQ(library->symbol("malloc"), nullptr) << "an entry of the C library was taken for the library's";
    EXPECT_EQ(library->symbol("noSuchEntry"), nullptr);
    EXPECT_EQ(library->symbol(""), nullptr);
    // The length 15 keeps the NUL and the x after the 13 letters of fixtureAnswer. Cut at the NUL,
    // the name would match a real entry.
    EXPECT_EQ(library->symbol(std::string("fixtureAnswer\0x", 15)), nullptr);
}

TEST(Library, refusesWhatItCannotLoadWithTheLoadersReason) {
    test::TemporaryFolder folder;
    const std::string text = folder / "text.so";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // loader reads it.
    std::ofstream(text) << "not a library\n";
    const std::string missing = folder / "missing.so";

    for (const std::string& path : {text, missing}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(Library::open(path, error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(Library::open("", error)) << "an empty name loads the program itself";
    EXPECT_FALSE(error.empty());
}

TEST(Library, closesOnceWhenTheLastOwnerGoes) {
    std::string error;
    {
        std::optional<Library> first = Library::open(LIBRARY_FIXTURE_PATH, error);
        ASSERT_TRUE(first) << error;
        Library moved = std::move(*first);
        // Destroys the moved-from object, which must leave the handle to its new owner.
        first.reset();
        EXPECT_TRUE(isLoaded(LIBRARY_FIXTURE_PATH)) << "a moved-from library closed the handle";
        EXPECT_NE(moved.symbol("fixtureAnswer"), nullptr);

        // Opening the same path again yields the same loaded library with a higher reference
        // count, so each of the two handles needs its own close.
        std::optional<Library> other = Library::open(LIBRARY_FIXTURE_PATH, error);
        ASSERT_TRUE(other) << error;
        moved = std::move(*other); // closes the first handle, keeps the second
        EXPECT_TRUE(isLoaded(LIBRARY_FIXTURE_PATH));
    }
    EXPECT_FALSE(isLoaded(LIBRARY_FIXTURE_PATH)) << "a handle was leaked";
}

TEST(ModulePath, namesTheFileThatHoldsAnAddress) {
    std::string error;
    std::optional<Library> library = Library::open(LIBRARY_FIXTURE_PATH, error);
    ASSERT_TRUE(library) << error;
    EXPECT_EQ(modulePathOf(library->symbol("fixtureAnswer")),
              std::optional<std::string>{LIBRARY_FIXTURE_PATH});

    const std::string program = executablePath();
    EXPECT_EQ(program, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(modulePathOf(reinterpret_cast<const void*>(&entryOfThisProgram)),
              std::optional<std::string>{program});

    // An entry that no sanitizer intercepts: an intercepted one (abort) lives in the sanitizer's library.
    const std::optional<std::string> cLibrary =
        modulePathOf(reinterpret_cast<const void*>(&::gnu_get_libc_version));
    ASSERT_TRUE(cLibrary);
    EXPECT_NE(cLibrary->find("libc.so"), std::string::npos) << *cLibrary;

    // A stack address lies in no loaded file, so there is no path to answer.
    const int onTheStack = 0;
    EXPECT_FALSE(modulePathOf(&onTheStack));
    EXPECT_FALSE(modulePathOf(nullptr));
}

} // namespace
} // namespace platform
