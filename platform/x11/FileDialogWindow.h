#pragma once

#include "platform/x11/Dialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

class EditField;
class ListBox;

/** The window of the layer's own open, save and folder dialogs, modal on its owner's connection (runModal);
    its owner lists the start folder before running it. Connection's thread. */
class FileDialogWindow : public Dialog {
public:
    enum class Kind { open, save, folder };
    struct Filter {
        std::string name;
        std::vector<std::string> patterns; // empty: every file
    };
    struct Settings {
        Kind kind = Kind::open;
        std::string title;
        std::string prompt;          // above the path (folder dialog)
        std::vector<Filter> filters; // none: every file
        std::string defaultExtension;
        std::vector<std::string> filterExtensions; // by filter: given to a bare name in place of the default
        std::string folder; // a system path without trailing "/" (but the root)
        std::string fileName;        // in the name field at the start
        std::size_t firstFilter = 0; // the filter chosen at the start
        bool fileMustExist = false;  // open: a name that names no file keeps the dialog open
        bool hasNewFolderButton = false; // folder dialog: a button that makes a new folder in the shown one
        /** How the folder line shows a system path; none: as it is. */
        std::function<std::string(const std::string&)> folderText;
        float scale = 1.0f;
    };
    static constexpr int kIdYes = 6;
    static constexpr int kIdNo = 7;
    static constexpr int kIdNewFolder = 3;

    FileDialogWindow(Connection& connection, WindowId ownerWindow, const Settings& settings);
    ~FileDialogWindow() override;

    /** Lists the start folder; false when it cannot be read (the dialog is then not shown). */
    bool listFolder(const std::string& folder);
    /** The chosen file or folder as a system path, once the dialog ended with 1. */
    const std::string& chosenPath() const { return chosen; }
    const std::string& currentFolder() const { return folder; }
    /** The index of the filter chosen last. */
    std::size_t chosenFilter() const { return filterIndex; }
    /** The rows as shown: "..", folders with a trailing "/", then files. */
    std::vector<std::string> rows() const;
    /** Screen pixels of a shown row, or of a button (1 OK, 2 Cancel, 6 Yes, 7 No of an open question);
        empty when not shown. */
    Rect rowScreenFrame(const std::string& row) const;
    Rect buttonScreenFrame(int buttonId) const;
    Rect filterScreenFrame(const std::string& name) const;
    /** The question window while it is open, 0 otherwise. */
    WindowId questionWindow() const;

    /** Answers a matching name (without regard to case, as Windows' file systems; "*.*" is every name). */
    static bool matches(const std::string& name, const std::vector<std::string>& patterns);

protected:
    void onCommand(int controlId, int notification) override;
    void onKeyDown(unsigned keySym, unsigned character) override;
    void onShow(bool isShown) override;

private:
    class Question;
    struct Parts;
    static Parts layOut(const Settings& settings);
    FileDialogWindow(Connection& connection, WindowId ownerWindow, const Settings& settings,
                     const Parts& parts);
    struct Row {
        std::string name;
        bool isFolder = false;
        bool isParent = false;
    };

    void relist();
    void showFolderLine();
    /** Return or a double click on a row: a folder opens, a file is chosen. */
    void activateSelected();
    /** OK: the selected folder (folder dialog) or the name in the field. */
    void acceptName(const std::string& typed);
    void finish(const std::string& path);
    /** Makes "New Folder" (or "New Folder (2)", ...) in the shown folder and selects it. */
    void makeNewFolder();
    /** Asks Yes or No in a small box of this dialog; true for Yes. */
    bool askYesNo(const std::string& text);
    const Row* selectedRow() const;

    Settings settings;
    std::string folder;
    std::string chosen;
    std::vector<Row> listed;
    std::size_t filterIndex = 0;
    bool isListActive = false;
    std::unique_ptr<ListBox> list;
    std::unique_ptr<EditField> nameField;
    std::unique_ptr<ListBox> filterList;
    Question* question = nullptr;
};

} // namespace platform::x11
