#pragma once

#include <clocale>
#include <cstring>
#include <locale>
#include <string>

namespace platform::testing {

/** Switches the process, C and C++ alike, to a locale whose decimal mark is a comma, as a host may, and
    restores the previous locale when it ends. isActive() is false when the machine has no such locale. */
class CommaLocale {
public:
    CommaLocale() : savedC(std::setlocale(LC_ALL, nullptr)), savedCpp() {
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) == nullptr) continue;
            if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) continue;
            try {
                std::locale::global(std::locale(name));
            } catch (const std::exception&) {
                continue;
            }
            active = true;
            return;
        }
        std::setlocale(LC_ALL, savedC.c_str());
    }
    ~CommaLocale() {
        std::locale::global(savedCpp);
        std::setlocale(LC_ALL, savedC.c_str());
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool isActive() const { return active; }

private:
    std::string savedC;
    std::locale savedCpp;
    bool active = false;
};

} // namespace platform::testing
