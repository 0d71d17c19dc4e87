/*
 * Serves named byte resources from two tables: files set at run time, which own their bytes, and
 * registered data, held only as views. Loading tries the run-time files first, so a file set under
 * the same name hides the registered data until it is removed. Each table has its own mutex, and
 * tableFile hands out a copy, so a later replacement does not disturb a reader.
 */
#include "dravenlit/core/Resources.h"

#include "dravenlit/core/Folders.h"
#include "platform/system/Library.h"

#include <functional>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// Resource names compare like the system's: ASCII letters without regard to case.
std::string upperCased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

struct EmbeddedFiles {
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> byName;
};

struct DataResources {
    std::mutex lock;
    std::map<std::string, std::string_view, std::less<>> byUpperName;
};

EmbeddedFiles& embeddedFiles() {
    static EmbeddedFiles files;
    return files;
}

// Hidden like everything in the framework: each module that links it gets its own, filled by its own
// generated registration code.
DataResources& dataResources() {
    // Built on first use, so registration code that runs during static initialisation finds the
    // table ready whatever the order.
    static DataResources resources;
    return resources;
}

std::optional<std::string> tableFile(const std::string& name) {
    EmbeddedFiles& files = embeddedFiles();
    const std::lock_guard guard(files.lock);
    const auto found = files.byName.find(name);
    if (found == files.byName.end()) return std::nullopt;
    return found->second;
}

// Any object of this module locates it.
const char kModuleAnchor = 0;

} // namespace

void setEmbeddedFile(const std::string& name, std::string bytes) {
    EmbeddedFiles& files = embeddedFiles();
    const std::lock_guard guard(files.lock);
    files.byName.insert_or_assign(name, std::move(bytes));
}

bool removeEmbeddedFile(const std::string& name) {
    EmbeddedFiles& files = embeddedFiles();
    const std::lock_guard guard(files.lock);
    return files.byName.erase(name) > 0;
}

bool registerDataResource(std::string_view name, const unsigned char* bytes, std::size_t size) {
    // Null is accepted only with size 0, which registers an empty resource that still counts as
    // present.
    if (bytes == nullptr && size > 0) return false;
    DataResources& resources = dataResources();
    const std::lock_guard guard(resources.lock);
    // Only a view is stored, so the bytes must stay alive as long as the table is used. The first
    // entry wins: registering "LOGO" after "logo" returns false and changes nothing.
    const std::string_view view =
        size > 0 ? std::string_view(reinterpret_cast<const char*>(bytes), size) : std::string_view{};
    return resources.byUpperName.emplace(upperCased(name), view).second;
}

std::optional<std::string_view> findDataResource(const std::string& name) {
    DataResources& resources = dataResources();
    // Lookup drops the extension, while registration only folds case: "Logo.png" finds what was
    // registered as "logo".
    const std::string key = upperCased(removeExtension(name));
    const std::lock_guard guard(resources.lock);
    const auto found = resources.byUpperName.find(key);
    if (found == resources.byUpperName.end()) return std::nullopt;
    return found->second;
}

bool resourceExists(const std::string& name) {
    return tableFile(name).has_value() || findDataResource(name).has_value();
}

// The stream owns its own copy of the bytes. The result is never null: a name in neither table
// throws EResource.
std::unique_ptr<std::istream> loadResourceData(const std::string& name) {
    if (auto bytes = tableFile(name)) return std::make_unique<std::istringstream>(std::move(*bytes));
    if (auto resource = findDataResource(name))
        return std::make_unique<std::istringstream>(std::string(*resource));
    throw EResource();
}

std::string moduleFileName() {
    const auto path = platform::modulePathOf(&kModuleAnchor);
    return path ? frameworkPathOf(*path) : std::string{};
}
