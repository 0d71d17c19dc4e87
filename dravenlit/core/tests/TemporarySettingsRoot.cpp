#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <system_error>
#include <unistd.h>

TemporarySettingsRoot::TemporarySettingsRoot() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "program";
    folder = std::filesystem::temp_directory_path() /
             ("dravenlit_settings-" + std::to_string(::getpid()) + "-" + name);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    platform::setSettingsRootForTesting(folder.string());
    // The last core of a test saves its controller map into the data folder: never the user's own.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) {
        const char* old = std::getenv(variable);
        savedFolders.emplace_back(variable, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        const std::filesystem::path redirected = folder / "folders" / variable;
        std::filesystem::create_directories(redirected, ignored);
        ::setenv(variable, redirected.string().c_str(), 1);
    }
}

TemporarySettingsRoot::~TemporarySettingsRoot() {
    platform::setSettingsRootForTesting(std::nullopt);
    for (const auto& [name, old] : savedFolders) {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

/** Every plug-in core reads and saves its settings: each test of the program gets an empty store of its own,
    so no test touches the user's settings or sees what an earlier test saved. */
class SettingsRootPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { root = std::make_unique<TemporarySettingsRoot>(); }
    void OnTestEnd(const testing::TestInfo&) override { root.reset(); }

    std::unique_ptr<TemporarySettingsRoot> root;
};

const bool registered = [] {
    // Cores fit their stored sizes to the machine's monitors when there is a display: the tests give the
    // monitor sizes themselves, whatever screen the machine has.
    ::unsetenv("DISPLAY");
    testing::UnitTest::GetInstance()->listeners().Append(new SettingsRootPerTest);
    return true;
}();

} // namespace
