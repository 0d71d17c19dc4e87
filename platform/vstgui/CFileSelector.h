#pragma once

#include "platform/vst2/AEffect.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/** A file type of a file dialog, as the SDK lays it out: the name shown and the extension (dosType, also
    unixType) of its files. */
struct VstFileType {
    VstFileType(const char* name = nullptr, const char* macType = nullptr, const char* dosType = nullptr,
                const char* unixType = nullptr, const char* mimeType1 = nullptr,
                const char* mimeType2 = nullptr);
    char name[128];
    char macType[8];
    char dosType[8];
    char unixType[8];
    char mimeType1[128];
    char mimeType2[128];
};

enum VstFileSelectCommand : VstInt32 {
    kVstFileLoad = 0,
    kVstFileSave,
    kVstMultipleFilesLoad,
    kVstDirectorySelect,
};

enum VstFileSelectType : VstInt32 { kVstFileType = 0 };

/** What a file dialog is asked and answers, as the SDK lays it out (a plain struct: clear it before use). */
struct VstFileSelect {
    VstInt32 command;
    VstInt32 type;
    VstInt32 macCreator;
    VstInt32 nbFileTypes;
    VstFileType* fileTypes;
    char title[1024];
    /** The folder to start in; null: the current folder. */
    char* initialPath;
    /** Receives the chosen path, terminated; null: the selector allocates 1024 bytes (reserved becomes 1) and
        frees them with itself. */
    char* returnPath;
    /** returnPath's room in bytes; 0: 1024. */
    VstInt32 sizeReturnPath;
    char** returnMultiplePaths;
    VstInt32 nbReturnPath;
    VstIntPtr reserved;
    char future[116];
};

namespace platform::x11 {
class FileDialogWindow;
}

/** The plug-in's open and save dialog: the window layer's own modal file dialog (platform::x11::
    FileDialogWindow) on the editor frame's connection, owned by the frame's top-level window, titled and
    filtered as asked: one filter per file type ("name (*.ext)"), a saved name without an extension gets the
    first type's. Loading one file and saving are served; multiple files and folders are not. Interface
    thread. */
class CFileSelector {
public:
    /** effect: the AudioEffectX whose editor frame owns the dialog (null or no frame: a top-level dialog on a
        connection of its own). */
    explicit CFileSelector(void* effect);
    virtual ~CFileSelector();

    /** 1 when a file was chosen (its path in returnPath), 0 for a cancel, a command not served, no display,
        or a path that does not fit returnPath (never cut). */
    long run(VstFileSelect* select);

    /** For tests: replaces the dialog. The hook answers the chosen path or nullopt for a cancel; an empty
       hook restores the dialog. */
    using DialogHook = std::function<std::optional<std::string>(const VstFileSelect& select)>;
    static void setDialogHook(DialogHook hook);
    /** While run() waits on the real dialog (on the calling thread): the dialog, else null. */
    static platform::x11::FileDialogWindow* getOpenDialog();

private:
    void* effect;
    VstFileSelect* allocatedFor = nullptr; // whose returnPath this selector allocated
};
