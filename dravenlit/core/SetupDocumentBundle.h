#pragma once

#include "dravenlit/core/Property.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

/** The reader of the set-up documents bundle, the compressed folder tree embedded in the plug-in file as
    "WindowsSetupDocs" (the folders "ApplicationData" and "FactoryPresets"). It restores one top-level folder
    onto disk. Made for one restore, on the interface thread.

    The bundle, little-endian: the magic "JW/ISB/3", a 32-bit byte count, 41 bytes not read, then entries.
    An entry is a 76-byte header (name length L, 0 ending the current folder; 67 name bytes; the 32-bit byte
    count S of its data; a file's size after decompression, -1 for a folder) followed by S bytes: a file's
    zlib stream, or a folder's entries ended by a header with L = 0. */
class SetupDocumentBundle {
public:
    static constexpr const char* kResourceName = "WindowsSetupDocs";
    /** The largest file restored; an entry that states a larger size is refused before any allocation. */
    static constexpr std::int32_t kMaximumFileBytes = 64 * 1024 * 1024;
    /** The most folder levels restored below the destination; deeper ones are refused. */
    static constexpr int kMaximumFolderDepth = 32;

    /** Reads the bundle from the stream's current position. */
    explicit SetupDocumentBundle(std::unique_ptr<std::istream> bundle);

    /** Restores the content of the top-level folder named folderName (in any case) into destination (a
        framework path, made as needed). false when the bundle is not one, has no such folder, or any of its
        entries failed; every entry that could be restored is. A bundle that is not one, or is cut short
        inside that folder, leaves the disk untouched. */
    bool restoreFolder(const std::string& folderName, const std::string& destination);

    /** Off: a file that exists already is kept. */
    Property<bool> overwrite;

private:
    struct EntryHeader;

    bool extractFolder(const std::string& path, std::int64_t end, int depth);
    bool extractFile(const std::string& path, std::uint32_t dataBytes, std::int32_t size);
    bool readHeader(EntryHeader& header, std::int64_t end);
    std::int64_t position();
    bool moveTo(std::int64_t target);

    std::unique_ptr<std::istream> stream;
    std::int64_t start = 0;
    std::int64_t streamEnd = 0;
};

/** Restores the bundle's top-level folder named folderName (in any case) into destination; false when the
    module carries no bundle or the restore failed. */
bool restoreBundleFolder(const std::string& folderName, const std::string& destination, bool overwrite);

/** Called after the factory presets are restored, with the preset folder, so that the preset tree is read
    again. Set by the preset code; empty by default. */
using PresetRescanHook = std::function<void(const std::string& presetFolder)>;
void setPresetRescanHook(PresetRescanHook hook);

/** Restores "ApplicationData" into the product's data folder and "FactoryPresets" into presetFolder (empty:
    the product's default preset folder), then has the preset tree rescanned. Answers the presets' result;
    false with nothing done before the product's information exists. Interface thread. */
bool restoreSetupDocuments(bool overwrite, const std::string& presetFolder = {});
