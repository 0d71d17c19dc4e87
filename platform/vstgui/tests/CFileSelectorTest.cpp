// The file selector's answers through its dialog hook: the SDK's fields filled and checked, nothing cut.
#include "platform/vstgui/CFileSelector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

/** The hook for one test: answers what the test sets and keeps what it was asked. */
struct DialogAnswer {
    // The hook belongs to the class, not to one selector, and its lambda holds this object's
    // address. The object must therefore stay where it was built, with no second one alive beside
    // it, while a selector runs.
    DialogAnswer() {
        CFileSelector::setDialogHook([this](const VstFileSelect& select) {
            ++runs;
            command = select.command;
            title = select.title;
            extension = select.nbFileTypes > 0 ? select.fileTypes[0].dosType : "";
            return answer;
        });
    }
    // Puts an empty hook back, so that no later selector calls a lambda whose object is gone.
    ~DialogAnswer() { CFileSelector::setDialogHook({}); }
    std::optional<std::string> answer;
    int runs = 0;
    VstInt32 command = -1;
    std::string title;
    std::string extension;
};

// The request points at the caller's type, which must outlive it. Fields not set here stay zero,
// and a null returnPath is what makes the selector allocate a buffer. The title has to fit the
// SDK's field with its terminator, since strcpy takes no length.
VstFileSelect request(VstInt32 command, VstFileType& type, const char* title) {
    VstFileSelect select{};
    select.command = command;
    select.type = kVstFileType;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    std::strcpy(select.title, title);
    return select;
}

TEST(CFileSelector, answersTheChosenPathInTheCallersRoomAndNothingForACancel) {
    DialogAnswer dialog;
    VstFileType type("VST Effect FXP", "FXP", "fxp", "fxp");
    VstFileSelect select = request(kVstFileSave, type, "Select filename to SAVE");
    char room[64] = "untouched";
    select.returnPath = room;
    select.sizeReturnPath = sizeof room;
    CFileSelector selector(nullptr);

    dialog.answer = "/home/user/crowd.fxp";
    EXPECT_EQ(selector.run(&select), 1);
    EXPECT_STREQ(room, "/home/user/crowd.fxp");
    EXPECT_EQ(dialog.command, kVstFileSave);
    EXPECT_EQ(dialog.title, "Select filename to SAVE");
    EXPECT_EQ(dialog.extension, "fxp");

    struct Case {
        std::optional<std::string> answer;
        const char* catches;
    };
    // The buffer holds 64 bytes: 64 letters need 65 with the terminator and are refused, while the
    // 63 letters tried after the loop need exactly 64 and pass.
    const Case refused[] = {
        {std::nullopt, "a cancelled dialog"},
        {std::string(), "an empty path"},
        {std::string(64, 'a'), "a path whose terminator does not fit: refused, never cut"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.catches);
        // The successful run above left a path in the buffer, so the marker is put back before
        // each refusal is checked.
        std::strcpy(room, "untouched");
        dialog.answer = c.answer;
        EXPECT_EQ(selector.run(&select), 0);
        EXPECT_STREQ(room, "untouched");
    }
    dialog.answer = std::string(63, 'a');
    EXPECT_EQ(selector.run(&select), 1) << "a path that fits exactly";
    EXPECT_EQ(std::strlen(room), 63u);
}

TEST(CFileSelector, makesRoomForThePathWhenTheCallerGivesNoneAndFreesItWithItself) {
    DialogAnswer dialog;
    VstFileType type("VST FXP", "FXP", "fxp", "fxp");
    VstFileSelect select = request(kVstFileLoad, type, "Select filename to LOAD");
    dialog.answer = "/data/hall.fxp";
    {
        // The inner scope ends the selector before the last two checks. Its destructor writes to
        // the request it was given, so the request has to be declared outside and outlive it.
        CFileSelector selector(nullptr);
        EXPECT_EQ(selector.run(&select), 1);
        ASSERT_NE(select.returnPath, nullptr);
        EXPECT_STREQ(select.returnPath, "/data/hall.fxp");
        EXPECT_EQ(select.reserved, 1);
        EXPECT_EQ(selector.run(&select), 1) << "a second run reuses the room";
        dialog.answer = std::string(1100, 'b');
        EXPECT_EQ(selector.run(&select), 0) << "the room made is 1024 bytes";
    }
    EXPECT_EQ(select.returnPath, nullptr);
    EXPECT_EQ(select.reserved, 0);
}

TEST(CFileSelector, servesOneFileToLoadOrSaveAndNothingElse) {
    DialogAnswer dialog;
    dialog.answer = "/x";
    VstFileType type("Any", "", "", "");
    char room[16];
    CFileSelector selector(nullptr);
    for (const VstInt32 command : {static_cast<VstInt32>(kVstMultipleFilesLoad),
                                   static_cast<VstInt32>(kVstDirectorySelect), VstInt32{42}}) {
        VstFileSelect select = request(command, type, "t");
        select.returnPath = room;
        select.sizeReturnPath = sizeof room;
        EXPECT_EQ(selector.run(&select), 0) << command;
    }
    // The hook's "/x" would have fitted the 16 bytes, so the zeros come from the command itself,
    // turned down before a dialog is reached.
    EXPECT_EQ(dialog.runs, 0) << "no dialog asked";
    EXPECT_EQ(selector.run(nullptr), 0);
    VstFileType longName(std::string(300, 'n').c_str(), "ABCDEFGHIJ", "fxp");
    EXPECT_EQ(std::strlen(longName.name), 127u) << "a type's fields are cut with their terminator kept";
    EXPECT_EQ(std::strlen(longName.macType), 7u);
}

} // namespace
