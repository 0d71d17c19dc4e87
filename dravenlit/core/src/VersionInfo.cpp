/*
 * Holds the product's name and version for the whole process and derives from them the texts,
 * folders and registry key. initialize must run before shared gives anything but null; the first
 * call fixes the values, and later calls return that object and ignore their arguments.
 */
#include "dravenlit/core/VersionInfo.h"

#include "dravenlit/core/Folders.h"

#include <atomic>
#include <memory>

namespace {

std::unique_ptr<VersionInfo> processInfo;
std::atomic<const VersionInfo*> published{nullptr};

} // namespace

// full is built from name because product has been moved from; name must stay declared before
// full.
VersionInfo::VersionInfo(std::string product, ProductVersion productVersion)
    : name(std::move(product)), full("Dravenlit " + name), numbers(productVersion) {}

const VersionInfo& VersionInfo::initialize(const std::string& product, const ProductVersion& productVersion) {
    if (const VersionInfo* existing = published.load(std::memory_order_acquire)) return *existing;
    processInfo = std::make_unique<VersionInfo>(product, productVersion);
    // Published only once the object is complete, so a thread that sees the pointer through shared
    // also sees its fields.
    published.store(processInfo.get(), std::memory_order_release);
    return *processInfo;
}

const VersionInfo* VersionInfo::shared() {
    return published.load(std::memory_order_acquire);
}

std::string VersionInfo::versionText() const {
    std::string text = std::to_string(numbers.major);
    text += '.';
    text += std::to_string(numbers.minor);
    // No dot before the patch number: 3, 2 and 1 read "3.21".
    text += std::to_string(numbers.patch);
    if (numbers.beta > 0) {
        text += " beta ";
        text += std::to_string(numbers.beta);
    }
    if (numbers.pressPreview) text += " (press preview)";
    return text;
}

std::string VersionInfo::majorVersionSuffix() const {
    if (numbers.major <= lastUnnumberedMajor) return {};
    std::string suffix(1, ' ');
    suffix += std::to_string(numbers.major);
    return suffix;
}

std::string VersionInfo::nameWithMajor() const {
    return name + majorVersionSuffix();
}

std::string VersionInfo::dataFolder() const {
    return appDataFolder(nameWithMajor());
}

std::string VersionInfo::defaultPresetFolder() const {
    return withTrailingBackslash(myDocumentsFolder()) + "Dravenlit\\" + nameWithMajor() + "\\";
}

std::string VersionInfo::registryKey() const {
    return registryKeyPath(name, numbers.major);
}

// Version 3, 2, 1 gives 3210; minor and patch must stay below 10 to keep their own digits.
std::int32_t VersionInfo::vendorVersion() const {
    return numbers.major * 1000 + numbers.minor * 100 + numbers.patch * 10;
}
