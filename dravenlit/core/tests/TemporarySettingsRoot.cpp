#include "dravenlit/core/tests/TemporarySettingsRoot.h"

#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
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
}

TemporarySettingsRoot::~TemporarySettingsRoot() {
    platform::setSettingsRootForTesting(std::nullopt);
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
