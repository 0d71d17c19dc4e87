#include <cstdlib>
#include <optional>
#include <string>

#include "kv70/platform/Path.h"
#include "kv70/platform/SystemInfo.h"
#include "kv70/platform/Translation.h"
#include "platform/system/KnownFolders.h"

namespace Zh::Zbl {

namespace {

constexpr const char* kNativeCommonFilesVariable = "CommonProgramW6432";

std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

/** A variable naming an absolute folder; as the XDG rules say, a relative one is not used. */
std::optional<std::string> folderVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return withoutTrailingSlash(value);
}

std::string inFolder(const std::string& folder, const char* name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

std::optional<std::string> userFolder(const char* variable, const char* underHome) {
    if (std::optional<std::string> folder = folderVariable(variable)) return folder;
    if (std::optional<std::string> home = folderVariable("HOME")) return inFolder(*home, underHome);
    return std::nullopt;
}

std::optional<std::string> systemFolder(std::int32_t folderId) {
    switch (folderId) {
    case kFolderProfile:
        return folderVariable("HOME");
    case kFolderPersonal:
        return platform::documentsFolder();
    case kFolderMyMusic:
        return userFolder("XDG_MUSIC_DIR", "Music");
    case kFolderMyPictures:
        return userFolder("XDG_PICTURES_DIR", "Pictures");
    case kFolderCommonDocuments:
        return inFolder(platform::machineRoot(), "documents");
    case kFolderProgramFiles:
        return inFolder(platform::machineRoot(), "programs");
    case kFolderProgramFilesCommon:
        return inFolder(platform::machineRoot(), "programs/common");
    default:
        return std::nullopt;
    }
}

bool folderWithPublisher(std::int32_t folderId, Path& out, bool publisher, const char16_t* subFolder) {
    if (!getSpecialFolder(folderId, out)) return false;
    appendPublisherFolder(out, publisher, subFolder);
    return true;
}

} // namespace

bool getSpecialFolder(std::int32_t folderId, Path& out) {
    const std::optional<std::string> folder = systemFolder(folderId);
    if (!folder) return false;
    out.clear();
    // The cleared path has no volume, so the text with its "C:" is taken whole.
    out.setDirectory(pathTextFromSystem(*folder), false);
    return true;
}

void appendPublisherFolder(Path& out, bool publisher, const char16_t* subFolder) {
    if (!publisher) return;
    out.setDirectory(out.getDirectory(true) + Translator::library().translate("Quorvane"), true);
    if (subFolder != nullptr && subFolder[0] != u'\0')
        out.setDirectory(out.getDirectory(true) + subFolder, true);
}

bool getUserProfileFolder(Path& out) {
    return getSpecialFolder(kFolderProfile, out);
}

bool getMyMusicFolder(Path& out) {
    return getSpecialFolder(kFolderMyMusic, out);
}

bool getMyPicturesFolder(Path& out) {
    return getSpecialFolder(kFolderMyPictures, out);
}

bool getMyDocumentsFolder(Path& out, bool publisher, const char16_t* subFolder) {
    return folderWithPublisher(kFolderPersonal, out, publisher, subFolder);
}

bool getCommonDocumentsFolder(Path& out, bool publisher, const char16_t* subFolder) {
    return folderWithPublisher(kFolderCommonDocuments, out, publisher, subFolder);
}

bool getProgramFilesFolder(Path& out, bool publisher, const char16_t* subFolder) {
    return folderWithPublisher(kFolderProgramFiles, out, publisher, subFolder);
}

bool getCommonFilesFolder(Path& out, bool publisher) {
    return folderWithPublisher(kFolderProgramFilesCommon, out, publisher, nullptr);
}

bool getNativeCommonFilesFolder(Path& out, bool publisher) {
    if (systemInfo().windowsKind != kWindowsVistaWow64) return getCommonFilesFolder(out, publisher);
    const char* value = std::getenv(kNativeCommonFilesVariable);
    if (value == nullptr || value[0] == '\0') return false;
    out.setDirectory(pathTextFromSystem(value), true);
    appendPublisherFolder(out, publisher, nullptr);
    return true;
}

} // namespace Zh::Zbl
