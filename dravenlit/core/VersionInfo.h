#pragma once

#include <cstdint>
#include <string>

/** The product's version: beta number (0 for a release), major, minor, press-preview flag, patch. */
struct ProductVersion {
    std::int32_t beta = 0;
    std::int32_t major = 1;
    std::int32_t minor = 0;
    bool pressPreview = false;
    std::int32_t patch = 0;
};

/** The process-wide product information: names, version and the folders derived from them. The first plug-in
    instance of a process makes it under the plug-in lock; everything else reads it, from any thread. */
class VersionInfo {
public:
    /** Majors up to this one carry no number in names and folders. */
    static constexpr std::int32_t lastUnnumberedMajor = 1;

    VersionInfo(std::string product, ProductVersion productVersion);

    /** Makes the process's VersionInfo once; later calls keep the first. Call under the plug-in lock. */
    static const VersionInfo& initialize(const std::string& product, const ProductVersion& productVersion);
    /** The process's VersionInfo, or null before the first instance made it. */
    static const VersionInfo* shared();

    const std::string& productName() const { return name; }
    /** "Dravenlit " + the product name. */
    const std::string& fullName() const { return full; }
    const ProductVersion& version() const { return numbers; }

    /** "3.10" for 3.1.0, then " beta N" and " (press preview)" where they apply. */
    std::string versionText() const;
    /** " 3" for major 3; empty for majors up to lastUnnumberedMajor. */
    std::string majorVersionSuffix() const;
    /** "Kel-M 3": the product display name that folders and preset roots carry. */
    std::string nameWithMajor() const;
    /** The product's folder under the user's application data, with a trailing backslash. */
    std::string dataFolder() const;
    /** The documents folder, then "Dravenlit\", nameWithMajor() and "\". */
    std::string defaultPresetFolder() const;
    /** The product's key in the settings store. */
    std::string registryKey() const;
    /** major × 1000 + minor × 100 + patch × 10. */
    std::int32_t vendorVersion() const;

private:
    std::string name;
    std::string full;
    ProductVersion numbers;
};
