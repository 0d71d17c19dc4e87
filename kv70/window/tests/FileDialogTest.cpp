// The file dialogs' filters, preselection and result rules, and what a run without a display answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Path.h"
#include "kv70/window/FileDialog.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/testing/ScopedEnvironment.h"

namespace file_dialog_test {

using Zh::Rwo::FileDialog;
using Zh::Zbl::FileTypeRegistry;
using Zh::Zbl::String;

// Registers the standard types before every lookup, so a test that runs alone finds them too. The
// tests count on repeated registration leaving the indices as they are.
const Zh::Zbl::FileTypeGroup* group(std::int32_t index) {
    FileTypeRegistry::global().registerStandardTypes();
    return FileTypeRegistry::global().getGroup(index);
}
// The tests compare the returned pointer with the dialog's result, so the registry has to give the
// same object for the same index.
const Zh::Zbl::FileType* type(std::int32_t index) {
    FileTypeRegistry::global().registerStandardTypes();
    return FileTypeRegistry::global().getType(index);
}

// These are indices into the global registry, groups on this line and types on the next. The two
// tables are separate: 4 is the Midi group here and the AIFF type below.
constexpr std::int32_t kAll = 0, kAudio = 1, kMidi = 4;
constexpr std::int32_t kWav = 3, kAiff = 4;

// Turns the dialog's current filters into one comparable line each. buildFilters has to run first,
// because it makes the list that is read here.
std::vector<std::string> shownFilters(FileDialog& dialog) {
    std::vector<std::string> shown;
    for (const FileDialog::Filter& filter : dialog.getFilters()) {
        const FileDialog::FilterText text = dialog.filterText(filter);
        shown.push_back(String::toUtf8(text.description) + " | " + String::toUtf8(text.pattern));
    }
    return shown;
}

// Compares the built list and the preselection for each mode. The preselection is an index from 0
// into the shown entries, and -1 means that nothing was asked for or that no entry matched.
TEST(FileDialogFilters, listTheEntriesOfEachModeWithTheirPreselection) {
    struct Case {
        const char* catches;
        std::int32_t mode;
        std::vector<std::int32_t> groups;
        std::int32_t defaultGroup; // -1 none
        std::int32_t chosenType;   // -1 none
        std::vector<std::string> shown;
        std::int32_t preselected;
    };
    const std::string audio = "Audio Files (*.wav;*.aif;*.aiff) | *.wav;*.aif;*.aiff";
    const std::string wavs = "WAV Files (*.wav) | *.wav";
    const std::string aiffs = "AIFF Files (*.aif;*.aiff) | *.aif;*.aiff";
    const std::string all = "All Files (*.*) | *.*";
    // In open mode the audio group with its two types gives one combined entry and two single
    // ones, so with all files there are four. Save mode leaves out the combined entry, because a
    // file is saved as one type, and three remain. That is why all files has index 2 there.
    const Case cases[] = {
        {"open: the combined entry, its types, then all files",
         FileDialog::kOpen,
         {kAudio, kAll},
         -1,
         -1,
         {audio, wavs, aiffs, all},
         -1},
        {"open: a group of one type lists only its combined entry",
         FileDialog::kOpen,
         {kMidi},
         -1,
         -1,
         {"Midi Sequences (*.mid) | *.mid"},
         -1},
        {"save: each type with its singular name, then all files",
         FileDialog::kSave,
         {kAudio, kAll},
         -1,
         -1,
         {"WAV File (*.wav) | *.wav", "AIFF File (*.aif;*.aiff) | *.aif;*.aiff", all},
         -1},
        {"no groups: no filters", FileDialog::kOpen, {}, -1, -1, {}, -1},
        {"a folder has no filters", FileDialog::kFolder, {kAudio, kAll}, -1, -1, {}, -1},
        {"the default group's combined entry",
         FileDialog::kOpen,
         {kAudio, kAll},
         kAudio,
         -1,
         {audio, wavs, aiffs, all},
         0},
        {"a later match of the chosen type wins",
         FileDialog::kOpen,
         {kAudio, kAll},
         -1,
         kWav,
         {audio, wavs, aiffs, all},
         1},
        {"the chosen type in save mode",
         FileDialog::kSave,
         {kAudio, kAll},
         -1,
         kAiff,
         {"WAV File (*.wav) | *.wav", "AIFF File (*.aif;*.aiff) | *.aif;*.aiff", all},
         1},
        {"all files as the default group",
         FileDialog::kSave,
         {kAudio, kAll},
         kAll,
         -1,
         {"WAV File (*.wav) | *.wav", "AIFF File (*.aif;*.aiff) | *.aif;*.aiff", all},
         2},
    };
    for (const Case& c : cases) {
        FileDialog dialog;
        // The order of these calls is the order of the entries in the list.
        for (const std::int32_t g : c.groups)
            dialog.addFileType(group(g));
        // For -1 the setter is not called at all, so the dialog keeps its initial state.
        if (c.defaultGroup >= 0) dialog.setDefaultGroup(group(c.defaultGroup));
        if (c.chosenType >= 0) dialog.setChosenType(type(c.chosenType));
        EXPECT_EQ(dialog.buildFilters(c.mode), c.preselected) << c.catches;
        EXPECT_EQ(shownFilters(dialog), c.shown) << c.catches;
    }
}

TEST(FileDialogFilters, theFirstPlainExtensionBecomesTheDefault) {
    FileDialog dialog;
    // All files goes in first, so its pattern comes before any real extension and has to be passed
    // over for "wav".
    dialog.addFileType(group(kAll));
    dialog.addFileType(group(kAudio));
    dialog.buildFilters(FileDialog::kSave);
    // The returned list is dropped; the texts are asked for so that the dialog has formed them
    // before its default extension is read.
    shownFilters(dialog);
    EXPECT_EQ(String::toUtf8(dialog.getDefaultExtension()), "wav") << "all files' \"*\" is no extension";
}

// Checks how an answer and a filter number become a path, a file type and a remembered type. The
// filter number counts from 1, unlike the preselected index: in save mode 1 is WAV, 2 is AIFF and
// 3 is all files.
TEST(FileDialogResult, followsEachModesRules) {
    struct Case {
        const char* catches;
        std::int32_t mode;
        std::string answer;
        std::int32_t filterNumber;
        std::string path;
        std::int32_t fileType;   // of the result, -1 none
        std::int32_t chosenType; // -1 none
    };
    // In save mode the filter decides the type, so take1.aif under WAV keeps its name but gets the
    // WAV type. In open mode the extension decides, so loop.aiff is AIFF even under the combined
    // entry, and no chosen type is remembered.
    const Case cases[] = {
        {"saving a bare name under WAV appends its extension", FileDialog::kSave, "C:\\takes\\take1", 1,
         "C:\\takes\\take1.wav", kWav, kWav},
        {"under all files the name stays", FileDialog::kSave, "C:\\takes\\take1", 3, "C:\\takes\\take1", -1,
         -1},
        {"a name with an extension keeps it and takes the type", FileDialog::kSave, "C:\\takes\\take1.aif", 1,
         "C:\\takes\\take1.aif", kWav, kWav},
        {"open detects the type from the extension", FileDialog::kOpen, "C:\\takes\\loop.aiff", 1,
         "C:\\takes\\loop.aiff", kAiff, -1},
        {"a folder is a directory path of type 1", FileDialog::kFolder, "C:\\takes\\day one", 0,
         "C:\\takes\\day one\\", FileTypeRegistry::kDirectoryType, -1},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, since a type chosen in one save would otherwise carry over
        // into the next case.
        FileDialog dialog;
        dialog.addFileType(group(kAudio));
        dialog.addFileType(group(kAll));
        // The filter number refers to the list built here, so both calls need the same mode.
        dialog.buildFilters(c.mode);
        dialog.takeAnswer(c.mode, String::fromUtf8(c.answer), c.filterNumber);
        EXPECT_EQ(String::toUtf8(dialog.getResult().fullPath()), c.path) << c.catches;
        EXPECT_EQ(dialog.getResult().fileType(), c.fileType >= 0 ? type(c.fileType) : nullptr) << c.catches;
        EXPECT_EQ(dialog.getChosenType(), c.chosenType >= 0 ? type(c.chosenType) : nullptr) << c.catches;
    }
}

TEST(FileDialogResult, keepsAPathOfThreeHundredCharactersWhole) {
    // Past 260 in all, each part within the path's own limit of 255.
    std::string deep = "C:";
    // Each round adds 8 to 10 characters, so the folder part ends between 200 and 209. The
    // backslash and the name of 100 add 101 more, which gives at least 301 before the extension.
    // Using the current size in the folder name makes each name different.
    while (deep.size() < 200)
        deep += "\\folder" + std::to_string(deep.size());
    deep += "\\" + std::string(100, 't');
    ASSERT_GT(deep.size(), 300u);
    FileDialog dialog;
    dialog.addFileType(group(kAudio));
    dialog.buildFilters(FileDialog::kSave);
    dialog.takeAnswer(FileDialog::kSave, String::fromUtf8(deep), 1);
    EXPECT_EQ(String::toUtf8(dialog.getResult().fullPath()), deep + ".wav");
}

// Only the trailing separator is removed; the last folder stays part of the start.
TEST(FileDialogStart, aFolderGivenWithATrailingBackslashStartsWithoutIt) {
    FileDialog dialog;
    Zh::Zbl::Path start;
    start.setPath(u"C:\\music\\loops\\");
    dialog.setInitialPath(start);
    EXPECT_EQ(String::toUtf8(dialog.folderStart()), "C:\\music\\loops");
}

TEST(FileDialogRun, withoutADisplayFailsAndIsNoCancel) {
    // With a connection already open, a changed DISPLAY would no longer matter and the run would
    // show a real dialog.
    if (Zh::Rwo::DETAIL::openedLayerConnection() != nullptr) GTEST_SKIP() << "the layer has its display";
    // Set before the run, because the display name is read when the connection is opened. No
    // server is expected under this number.
    const platform::testing::ScopedEnvironment display("DISPLAY", ":65000");
    FileDialog dialog;
    dialog.addFileType(group(kAudio));
    EXPECT_FALSE(dialog.run(FileDialog::kOpen, nullptr));
    // A cancelled dialog also returns false from run, so only the outcome tells a failure from a
    // cancel.
    EXPECT_EQ(dialog.outcome(), FileDialog::Outcome::failed);
    EXPECT_TRUE(dialog.getResult().isEmpty());
}

} // namespace file_dialog_test
