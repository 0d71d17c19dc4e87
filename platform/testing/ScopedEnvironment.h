#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace platform::testing {

/** Sets (or, with nullopt, unsets) an environment variable for the life of the guard (child processes
    inherit it) and puts its earlier state back after it. */
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string variable, const std::optional<std::string>& value) : name(std::move(variable)) {
        if (const char* old = std::getenv(name.c_str())) previous = old;
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedEnvironment(std::string variable, const std::string& value)
        : ScopedEnvironment(std::move(variable), std::optional<std::string>{value}) {}
    ScopedEnvironment(std::string variable, const char* value)
        : ScopedEnvironment(std::move(variable), std::optional<std::string>{value}) {}
    ~ScopedEnvironment() {
        if (previous)
            ::setenv(name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

} // namespace platform::testing
