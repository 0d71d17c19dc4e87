/*
 * Resolves folder ids to paths. systemFolder turns an id into optional text, setFolder normalizes
 * that text into the output path, and the public getters add a publisher folder and a subfolder
 * where asked. The native common files folder takes its own route, through an environment
 * variable, when the recorded system kind calls for it.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "kv70/platform/Path.h"
#include "kv70/platform/SystemInfo.h"
#include "kv70/platform/Translation.h"
#include "platform/system/KnownFolders.h"

namespace Zh::Zbl {

namespace {

// On 64-bit Windows this variable names the 64-bit common files folder, even inside a 32-bit
// process.
constexpr const char* kNativeCommonFilesVariable = "CommonProgramW6432";

/** A folder variable may hold "//" anywhere; each run of '/' is one separator, so no empty name reaches the
    path. */
std::string withSingleSlashes(std::string folder) {
    // unique keeps the first '/' of each run and erase cuts the leftover tail: "/a//b///c" becomes
    // "/a/b/c".
    folder.erase(
        std::unique(folder.begin(), folder.end(), [](char a, char b) { return a == '/' && b == '/'; }),
        folder.end());
    return folder;
}

/** The cleared path has no volume, so the text with its "C:" is taken whole. */
void setFolder(Path& out, const std::string& folder) {
    out.clear();
    out.setDirectory(pathTextFromSystem(withSingleSlashes(folder)), false);
}

std::optional<std::string> systemFolder(std::int32_t folderId) {
    switch (folderId) {
    case kFolderProfile:
        return platform::folderVariable("HOME");
    case kFolderPersonal:
        return platform::documentsFolder();
    case kFolderMyMusic:
        return platform::xdgFolder("XDG_MUSIC_DIR", "Music");
    case kFolderMyPictures:
        return platform::xdgFolder("XDG_PICTURES_DIR", "Pictures");
    case kFolderCommonDocuments:
        return platform::inFolder(platform::machineRoot(), "documents");
    case kFolderProgramFiles:
        return platform::inFolder(platform::machineRoot(), "programs");
    case kFolderProgramFilesCommon:
        return platform::inFolder(platform::machineRoot(), "programs/common");
    default:
        // An id without a case ends as false in getSpecialFolder.
        return std::nullopt;
    }
}

bool folderWithPublisher(std::int32_t folderId, Path& out, bool publisher, const char16_t* subFolder) {
    // The base folder must be in place first, since the publisher part is appended to whatever
    // directory the path holds.
    if (!getSpecialFolder(folderId, out)) return false;
    appendPublisherFolder(out, publisher, subFolder);
    return true;
}

} // namespace

bool getSpecialFolder(std::int32_t folderId, Path& out) {
    // The text is fetched before the path is touched, so a failure leaves the caller's path as it
    // was.
    const std::optional<std::string> folder = systemFolder(folderId);
    if (!folder) return false;
    setFolder(out, *folder);
    return true;
}

void appendPublisherFolder(Path& out, bool publisher, const char16_t* subFolder) {
    // Without the publisher level the subfolder is ignored too, even when one is given.
    if (!publisher) return;
    // The name passes through the translator, so the folder depends on the translation in use. It
    // is joined directly to the text from getDirectory(true); no separator is put in here.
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
    // windowsKind has this value for a 32-bit process on an x86_64 kernel, as windowsKindFor
    // decides, so initSystemInfo has to run before this call. In other cases the ordinary common
    // files folder is the answer.
    if (systemInfo().windowsKind != kWindowsVistaWow64) return getCommonFilesFolder(out, publisher);
    const std::optional<std::string> folder = platform::folderVariable(kNativeCommonFilesVariable);
    // An unset variable is a failure; there is no fallback to the ordinary folder.
    if (!folder) return false;
    setFolder(out, *folder);
    appendPublisherFolder(out, publisher, nullptr);
    return true;
}

} // namespace Zh::Zbl
