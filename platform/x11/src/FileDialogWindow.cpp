/*
 * Shows a dialog that opens a file, saves a file or picks a folder, and keeps the chosen path.
 * layOut computes the template and the rectangles of the lists and the name field, which the
 * constructor adds to the template's controls. listFolder reads a folder into listed, whose order
 * is that of the list box, so a selected index leads straight to its entry. Clicks and keys reach
 * onCommand and onKeyDown, which open a folder or hand a name to acceptName; finish stores the
 * path and ends the dialog. isListActive records whether the list or the name field was used last,
 * which decides what OK does.
 */
#include "platform/x11/FileDialogWindow.h"

#include "platform/x11/Connection.h"
#include "platform/x11/Controls.h"
#include "platform/x11/Font.h"
#include "platform/x11/Pointer.h"

#include <X11/keysym.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace platform::x11 {

namespace {

constexpr int kIdOk = 1;
// Dialog ends a modal run with this same value when the close box is used, so the two must agree.
constexpr int kIdCancel = 2;
constexpr int kIdPrompt = 10;
constexpr int kIdPath = 11;
constexpr int kIdNameLabel = 12;
constexpr int kIdFilterLabel = 13;
constexpr int kIdList = 100;
constexpr int kIdName = 101;
constexpr int kIdFilters = 102;
constexpr const char* kFontFamily = "MS Shell Dlg";
constexpr int kFontPoints = 8;
constexpr int kFilterRowsShown = 3;
constexpr const char* kEllipsis = "...";

// The dialogs' layout, in dialog units.
constexpr int kWidth = 280;
constexpr int kMargin = 7;
constexpr int kLineHeight = 10;
constexpr int kButtonWidth = 57;
constexpr int kButtonHeight = 14;
constexpr int kLabelWidth = 50;
constexpr int kListHeight = 120;
constexpr int kFieldHeight = 13;
constexpr int kFilterListHeight = 30;
constexpr int kQuestionWidth = 240;

// UTF-8 bytes of the form 10xxxxxx continue a character; a cut in front of one would split it.
bool isUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int caseless(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // tolower is undefined for negative values other than EOF, hence the cast for bytes above
        // 127.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name is the start of the other, the shorter comes first: "abc" before "ABCD".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool namesInOrder(const std::string& a, const std::string& b) {
    const int order = caseless(a, b);
    // Names that differ only in case fall back to a plain comparison, so "A" and "a" keep the same
    // order in each listing.
    return order != 0 ? order < 0 : a < b;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Expects a path without a trailing slash: "/home/docs" gives "/home", but "/home/docs/" would
// give "/home/docs" again. The root is its own parent.
std::string parentOf(const std::string& folder) {
    const std::size_t cut = folder.rfind('/');
    if (cut == std::string::npos || cut == 0) return "/";
    return folder.substr(0, cut);
}

std::string withoutTrailingSlash(std::string path) {
    // The size test keeps the root itself from becoming an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isFolder(const std::string& path) {
    // With an error code the call does not throw for a path that cannot be examined; such a path
    // counts as no folder.
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool isThere(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

int fontPointsFor(float scale) {
    // A scale of 0 or less counts as 1. A scale of 1.25 gives 10 points, and a tiny one still
    // gives at least 1.
    const float points = kFontPoints * (scale > 0.0f ? scale : 1.0f);
    return std::max(1, static_cast<int>(std::lround(points)));
}

x11::DialogTemplate::Item item(x11::DialogTemplate::Kind kind, int id, std::string text, x11::Rect frame) {
    x11::DialogTemplate::Item made;
    made.kind = kind;
    made.id = id;
    made.text = std::move(text);
    made.frame = frame;
    return made;
}

} // namespace

/** Where each part of a dialog lies, in dialog units. */
struct FileDialogWindow::Parts {
    x11::DialogTemplate dialogTemplate;
    x11::Rect list;
    // Left empty for the folder kind, and the constructor then makes no name field.
    x11::Rect name;
    // Left empty unless there is more than one filter to choose from.
    x11::Rect filters;
};

// Stacks the parts from the top, with y as the next free line in dialog units. The template
// receives the texts and buttons; the lists and the name field come back as rectangles, since the
// template has no item kind for them.
FileDialogWindow::Parts FileDialogWindow::layOut(const Settings& settings) {
    using ItemKind = x11::DialogTemplate::Kind;
    Parts layout;
    x11::DialogTemplate& t = layout.dialogTemplate;
    t.title = settings.title;
    t.fontPoints = fontPointsFor(settings.scale);
    t.isCentred = true;
    const int inner = kWidth - 2 * kMargin;
    int y = kMargin;
    // A text's '&' is shown as it is: a path or a prompt carries no mnemonic.
    const auto literal = [](std::string text) {
        std::string doubled;
        for (const char c : text) {
            doubled += c;
            if (c == '&') doubled += '&';
        }
        return doubled;
    };
    if (!settings.prompt.empty()) {
        t.items.push_back(item(ItemKind::staticText, kIdPrompt, literal(settings.prompt),
                               x11::Rect::at(kMargin, y, inner, kLineHeight)));
        y += kLineHeight + 3;
    }
    // Empty here because showFolderLine fills it in each time a folder is listed.
    t.items.push_back(item(ItemKind::staticText, kIdPath, {}, x11::Rect::at(kMargin, y, inner, kLineHeight)));
    y += kLineHeight + 3;
    const bool isFolderKind = settings.kind == FileDialogWindow::Kind::folder;
    // The folder kind has no name field or filters, so its list can be taller.
    const int listHeight = isFolderKind ? kListHeight + 20 : kListHeight;
    layout.list = x11::Rect::at(kMargin, y, inner, listHeight);
    y += listHeight + 6;
    const int buttonLeft = kWidth - kMargin - kButtonWidth;
    const char* okText = settings.kind == FileDialogWindow::Kind::open   ? "&Open"
                         : settings.kind == FileDialogWindow::Kind::save ? "&Save"
                                                                         : "OK";
    if (isFolderKind) {
        if (settings.hasNewFolderButton)
            t.items.push_back(item(ItemKind::pushButton, FileDialogWindow::kIdNewFolder, "&Make New Folder",
                                   x11::Rect::at(kMargin, y, kButtonWidth + 20, kButtonHeight)));
        t.items.push_back(item(ItemKind::pushButton, kIdOk, okText,
                               x11::Rect::at(buttonLeft - kButtonWidth - 4, y, kButtonWidth, kButtonHeight)));
        t.items.push_back(item(ItemKind::pushButton, kIdCancel, "Cancel",
                               x11::Rect::at(buttonLeft, y, kButtonWidth, kButtonHeight)));
        t.size = {kWidth, y + kButtonHeight + kMargin};
        return layout;
    }
    const int fieldLeft = kMargin + kLabelWidth + 3;
    // The field fills the space between its label and the buttons: the button starts at 280 - 7 -
    // 57 = 216, the field at 60, which leaves 216 - 6 - 60 = 150 units.
    const int fieldWidth = buttonLeft - 6 - fieldLeft;
    t.items.push_back(item(ItemKind::staticText, kIdNameLabel,
                           "File &name:", x11::Rect::at(kMargin, y + 2, kLabelWidth, kLineHeight)));
    layout.name = x11::Rect::at(fieldLeft, y, fieldWidth, kFieldHeight);
    t.items.push_back(
        item(ItemKind::pushButton, kIdOk, okText, x11::Rect::at(buttonLeft, y, kButtonWidth, kButtonHeight)));
    y += kButtonHeight + 4;
    t.items.push_back(item(ItemKind::pushButton, kIdCancel, "Cancel",
                           x11::Rect::at(buttonLeft, y, kButtonWidth, kButtonHeight)));
    // Cancel shares its row with the filter list, so the lower of the two sets the height. Without
    // a prompt the row starts at 164: the button ends at 178 and the filter list at 194, giving a
    // dialog of 185 or 201 units.
    int bottom = y + kButtonHeight;
    if (settings.filters.size() > 1) {
        t.items.push_back(item(ItemKind::staticText, kIdFilterLabel,
                               "Files of &type:", x11::Rect::at(kMargin, y + 2, kLabelWidth, kLineHeight)));
        layout.filters = x11::Rect::at(fieldLeft, y, fieldWidth, kFilterListHeight);
        bottom = std::max(bottom, y + kFilterListHeight);
    }
    t.size = {kWidth, bottom + kMargin};
    return layout;
}

namespace {

// Converts corner and size separately, as Dialog::build does, so that the lists and the field line
// up with the template's controls.
x11::Rect toPixelRect(const x11::Dialog& dialog, const x11::Rect& units) {
    const x11::Point topLeft = dialog.toPixels({units.left, units.top});
    const x11::Point size = dialog.toPixels({units.width(), units.height()});
    return x11::Rect::at(topLeft.x, topLeft.y, size.x, size.y);
}

x11::Rect onScreen(x11::Connection& connection, const x11::Window& window, const x11::Rect& local) {
    // An empty result tells the caller that there is nothing on the screen to point at.
    if (local.isEmpty() || !window.exists()) return {};
    const x11::Point at = screenPosition(connection, window.id());
    return {local.left + at.x, local.top + at.y, local.right + at.x, local.bottom + at.y};
}

} // namespace

/** The question of an overwrite: a small box of the dialog with Yes and No; Return, Escape and the close
    box answer No, so that nothing is replaced by a stray key. */
class FileDialogWindow::Question : public x11::Dialog {
public:
    Question(x11::Connection& connection, const x11::DialogTemplate& dialogTemplate,
             x11::WindowId ownerWindow)
        : x11::Dialog(connection, dialogTemplate, ownerWindow) {}

protected:
    // The close box does not pass through here; it ends the run with kIdCancel, which askYesNo
    // also takes as a refusal.
    void onCommand(int controlId, int) override {
        if (controlId == kIdYes) end(kIdYes);
        if (controlId == kIdNo || controlId == kIdCancel) end(kIdNo);
    }
    // Replaces Dialog's handling, which would report Return as OK, an id this box does not answer.
    void onKeyDown(unsigned keySym, unsigned) override {
        if (keySym == XK_y || keySym == XK_Y) end(kIdYes);
        if (keySym == XK_n || keySym == XK_N || keySym == XK_Escape || keySym == XK_Return ||
            keySym == XK_KP_Enter)
            end(kIdNo);
    }
    void onShow(bool isShown) override {
        // The dialog window itself takes the keyboard focus, so that the keys reach onKeyDown.
        if (isShown) focus(connection(), id());
    }
};

// Computes the layout once and delegates, because both the base class and the constructor's body
// need it. It reads given, since settings is not yet initialised at that point.
FileDialogWindow::FileDialogWindow(x11::Connection& connection, x11::WindowId ownerWindow,
                                   const Settings& given)
    : FileDialogWindow(connection, ownerWindow, given, layOut(given)) {}

FileDialogWindow::FileDialogWindow(x11::Connection& connection, x11::WindowId ownerWindow,
                                   const Settings& given, const Parts& layout)
    : x11::Dialog(connection, layout.dialogTemplate, ownerWindow), settings(given) {
    // The controls stay null when the window could not be made, which is why the methods below
    // test them before use.
    if (!exists()) return;
    list = std::make_unique<x11::ListBox>(connection, id(), kIdList, toPixelRect(*this, layout.list), font());
    if (!layout.name.isEmpty())
        nameField = std::make_unique<x11::EditField>(connection, id(), kIdName,
                                                     toPixelRect(*this, layout.name), settings.fileName, font());
    if (!layout.filters.isEmpty()) {
        x11::Rect frame = toPixelRect(*this, layout.filters);
        filterList = std::make_unique<x11::ListBox>(connection, id(), kIdFilters, frame, font());
        // As tall as the rows it shows, and no taller.
        const int rows = std::min<int>(kFilterRowsShown, static_cast<int>(settings.filters.size()));
        // The row height is known only once the list exists, hence the second frame: two filters
        // with rows of 16 pixels give 2 * 16 + 4 = 36.
        frame.bottom = frame.top + rows * filterList->rowHeight() + 4;
        filterList->setFrame(frame);
        std::vector<std::string> names;
        for (const Filter& filter : settings.filters)
            names.push_back(filter.name);
        filterList->setItems(std::move(names));
        // listFolder indexes the filters with this value unchecked, so a first filter out of range
        // becomes 0.
        filterIndex = settings.firstFilter < settings.filters.size() ? settings.firstFilter : 0;
        filterList->setSelection(static_cast<int>(filterIndex));
    }
}

FileDialogWindow::~FileDialogWindow() {
    // These controls draw with Dialog's font and lie in its window, so they go while both still
    // exist.
    filterList.reset();
    nameField.reset();
    list.reset();
}

bool FileDialogWindow::matches(const std::string& name, const std::vector<std::string>& patterns) {
    if (patterns.empty()) return true;
    for (const std::string& pattern : patterns) {
        // "*.*" stands for every file here; fnmatch alone would ask for a dot and leave out
        // "README".
        if (pattern == "*.*" || pattern == "*") return true;
        // Case is ignored, so "*.txt" also finds "NOTES.TXT".
        if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

// Reads the folder into local lists first and replaces the shown state afterwards. A folder that
// cannot be opened returns false with folder, listed and the list box unchanged, which the callers
// rely on to stay where they were.
bool FileDialogWindow::listFolder(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(path, error);
    if (error) return false;
    static const std::vector<std::string> everything;
    const std::vector<std::string>& patterns =
        settings.filters.empty() ? everything : settings.filters[filterIndex].patterns;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break; // what was read so far is shown
        const std::string name = entries->path().filename().string();
        if (name.empty() || name.front() == '.') continue; // hidden, as the system's file managers keep them
        // A separate error code keeps a problem with one entry from ending the walk. An entry
        // whose kind cannot be found counts as a file, and a link to a folder counts as a folder.
        std::error_code kindError;
        if (entries->is_directory(kindError)) {
            folders.push_back(name);
        } else if (settings.kind != Kind::folder && matches(name, patterns)) {
            files.push_back(name);
        }
    }
    std::sort(folders.begin(), folders.end(), namesInOrder);
    std::sort(files.begin(), files.end(), namesInOrder);
    listed.clear();
    // The parent row comes first, then the folders, then the files; the root has no parent row.
    if (path != "/") listed.push_back({"..", true, true});
    for (std::string& name : folders)
        listed.push_back({std::move(name), true, false});
    for (std::string& name : files)
        listed.push_back({std::move(name), false, false});
    folder = path;
    // The new rows have not been chosen by the user, so OK goes by the name field until one is.
    isListActive = false;
    relist();
    showFolderLine();
    return true;
}

// A folder's row ends in a slash, as in "src/", while the parent row stays "..". rowScreenFrame
// searches for this text, so its callers must include the slash.
std::vector<std::string> FileDialogWindow::rows() const {
    std::vector<std::string> shown;
    for (const Row& row : listed)
        shown.push_back(row.isParent ? row.name : row.isFolder ? row.name + "/" : row.name);
    return shown;
}

void FileDialogWindow::relist() {
    if (list != nullptr) list->setItems(rows());
}

void FileDialogWindow::showFolderLine() {
    x11::Control* line = control(kIdPath);
    if (line == nullptr) return;
    const std::string whole = settings.folderText ? settings.folderText(folder) : folder;
    std::string shown = whole;
    const x11::Font* textFont = font();
    const int width = line->clientSize().width;
    // A deep folder shows its end, where the user is: the start gives way to "...".
    if (textFont != nullptr && textFont->textWidth(shown) > width) {
        // Drops one character at a time from the front until the rest fits behind the dots. If
        // nothing fits, the dots remain alone.
        std::size_t start = 0;
        while (start < whole.size() && textFont->textWidth(kEllipsis + whole.substr(start)) > width) {
            // Skips the continuation bytes too, so that the text starts with a whole UTF-8
            // character.
            ++start;
            while (start < whole.size() && isUtf8Continuation(whole[start]))
                ++start;
        }
        shown = kEllipsis + whole.substr(start);
    }
    // The '&' is doubled after the measuring, because the second one is not drawn and would make
    // the path seem too wide.
    std::string literal;
    for (const char c : shown) {
        literal += c;
        if (c == '&') literal += '&';
    }
    line->setText(literal);
}

// The pointer leads into listed, which listFolder refills, so a row must not be used after another
// folder has been opened. Null means that nothing is selected.
const FileDialogWindow::Row* FileDialogWindow::selectedRow() const {
    if (list == nullptr) return nullptr;
    const int index = list->selection();
    if (index < 0 || index >= static_cast<int>(listed.size())) return nullptr;
    return &listed[static_cast<std::size_t>(index)];
}

void FileDialogWindow::activateSelected() {
    const Row* row = selectedRow();
    if (row == nullptr) return;
    if (row->isParent) {
        listFolder(parentOf(folder));
    } else if (row->isFolder) {
        // A folder that cannot be read keeps the dialog where it was.
        listFolder(joined(folder, row->name));
    } else {
        acceptName(row->name);
    }
}

void FileDialogWindow::acceptName(const std::string& typed) {
    if (typed.empty()) return;
    // A name that starts with a slash is taken as a whole path; other names belong to the folder
    // shown.
    std::string path = withoutTrailingSlash(typed.front() == '/' ? typed : joined(folder, typed));
    if (isFolder(path)) {
        // Typing a folder's name goes into it, and the field is cleared for the name to follow. If
        // the folder cannot be read, the typed text stays.
        if (listFolder(path) && nameField != nullptr) nameField->setText({});
        return;
    }
    std::string extension = settings.defaultExtension;
    // The chosen filter's own extension goes before the default one.
    if (filterIndex < settings.filterExtensions.size() && !settings.filterExtensions[filterIndex].empty())
        extension = settings.filterExtensions[filterIndex];
    // Lets the settings give an extension as "txt" or ".txt".
    while (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    // The dot is sought in the last part alone, so "/a.b/notes" becomes "/a.b/notes.txt" while
    // "/a.b/notes.md" stays as typed. This comes before the tests below, so that they look at the
    // path that will be returned.
    const std::size_t nameStart = path.rfind('/') + 1;
    if (!extension.empty() && path.find('.', nameStart) == std::string::npos) path += "." + extension;
    // The dialog stays open with the typed name, without a message.
    if (settings.kind == Kind::open && settings.fileMustExist && !isThere(path)) return;
    if (settings.kind == Kind::save && isThere(path) &&
        !askYesNo(path.substr(nameStart) + " already exists.\nDo you want to replace it?"))
        return;
    finish(path);
}

void FileDialogWindow::makeNewFolder() {
    std::string name = "New Folder";
    // Counts from 2, so the second folder becomes "New Folder (2)".
    for (int n = 2; isThere(joined(folder, name)); ++n)
        name = "New Folder (" + std::to_string(n) + ")";
    std::error_code error;
    // A folder that cannot be written keeps the list as it was.
    if (!std::filesystem::create_directory(joined(folder, name), error) || !listFolder(folder)) return;
    // listFolder has sorted the new folder in among the others, so its row has to be looked up by
    // name.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].isFolder && !listed[i].isParent && listed[i].name == name && list != nullptr) {
            list->setSelection(static_cast<int>(i));
            // listFolder cleared this flag; setting it again lets Return open the new folder at
            // once.
            isListActive = true;
        }
    }
}

void FileDialogWindow::finish(const std::string& path) {
    // Stored before end, so that the path is in place when the modal run stops.
    chosen = path;
    end(kIdOk);
}

// Returns true for a clear Yes and false for everything else. The box is built here, since its
// height depends on how the text wraps.
bool FileDialogWindow::askYesNo(const std::string& text) {
    using ItemKind = x11::DialogTemplate::Kind;
    x11::DialogTemplate t;
    t.title = "Confirm " + settings.title;
    t.fontPoints = fontPointsFor(settings.scale);
    t.isCentred = true;
    const int inner = kQuestionWidth - 2 * kMargin;
    // Without a font to measure with, the text gets the height of one line.
    int lineCount = 1;
    if (const std::unique_ptr<x11::Font> measure = x11::Font::findPoints(kFontFamily, t.fontPoints)) {
        // Dialog units across become pixels, as in Dialog: 240 - 14 = 226 units at an average
        // width of 6 give 339 pixels.
        const int pixels = inner * measure->averageCharWidth() / 4;
        lineCount = static_cast<int>(x11::StaticText::wrapLines(*measure, text, pixels).size());
    }
    std::string literal;
    for (const char c : text) {
        literal += c;
        if (c == '&') literal += '&';
    }
    // Eight units down are one font height, so two lines take 16.
    const int textHeight = lineCount * 8;
    t.items.push_back(
        item(ItemKind::staticText, -1, literal, x11::Rect::at(kMargin, kMargin, inner, textHeight)));
    const int y = kMargin + textHeight + 8;
    // No ends at the right margin, at 240 - 7 - 50 = 183, and Yes starts 54 units before it, at
    // 129.
    const int noLeft = kQuestionWidth - kMargin - 50;
    t.items.push_back(
        item(ItemKind::pushButton, kIdYes, "&Yes", x11::Rect::at(noLeft - 54, y, 50, kButtonHeight)));
    t.items.push_back(item(ItemKind::pushButton, kIdNo, "&No", x11::Rect::at(noLeft, y, 50, kButtonHeight)));
    t.size = {kQuestionWidth, y + kButtonHeight + kMargin};

    Question asking(connection(), t, id());
    if (!asking.exists()) return false; // unasked, nothing is replaced
    // The question alone takes input while it is open; then this dialog again.
    const x11::WindowId before = connection().setModalWindow(asking.id());
    // Points at a local object so that questionWindow and buttonScreenFrame can find it during the
    // run; it must be cleared before the object goes out of scope.
    question = &asking;
    const std::optional<int> answer = asking.runModal();
    question = nullptr;
    connection().setModalWindow(before);
    // This dialog may have been destroyed while the question was open.
    if (exists()) focus(connection(), id());
    // A question that went away without an answer holds no value and so compares unequal to Yes.
    return answer == kIdYes;
}

x11::WindowId FileDialogWindow::questionWindow() const {
    return question != nullptr ? question->id() : 0;
}

x11::Rect FileDialogWindow::rowScreenFrame(const std::string& row) const {
    if (list == nullptr) return {};
    const std::vector<std::string> shown = rows();
    // The position among these texts is also the row's index in the list box, since relist fills
    // the box from rows.
    const auto at = std::find(shown.begin(), shown.end(), row);
    if (at == shown.end()) return {};
    return onScreen(connection(), *list, list->rowFrame(static_cast<int>(at - shown.begin())));
}

x11::Rect FileDialogWindow::filterScreenFrame(const std::string& name) const {
    if (filterList == nullptr) return {};
    const std::vector<std::string>& names = filterList->items();
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) return {};
    return onScreen(connection(), *filterList, filterList->rowFrame(static_cast<int>(at - names.begin())));
}

x11::Rect FileDialogWindow::buttonScreenFrame(int buttonId) const {
    const x11::Dialog* holder = this;
    // Yes and No belong to the question box; while none is open the holder is null and the frame
    // empty.
    if (buttonId == kIdYes || buttonId == kIdNo) holder = question;
    if (holder == nullptr) return {};
    const x11::Control* button = holder->control(buttonId);
    if (button == nullptr) return {};
    return onScreen(connection(), *button,
                    x11::Rect::at(0, 0, button->clientSize().width, button->clientSize().height));
}

void FileDialogWindow::onShow(bool isShown) {
    if (isShown) focus(connection(), id());
}

void FileDialogWindow::onCommand(int controlId, int notification) {
    switch (controlId) {
    case kIdList:
        if (notification == x11::ListBox::kSelectionChanged) {
            isListActive = true;
            const Row* row = selectedRow();
            // A folder's name is not copied, so a file name already typed survives moving through
            // folders.
            if (row != nullptr && !row->isFolder && nameField != nullptr) nameField->setText(row->name);
        } else if (notification == x11::ListBox::kDoubleClicked) {
            activateSelected();
        }
        return;
    case kIdName:
        // Typing hands OK back to the name field, even while a row stays selected.
        if (notification == x11::EditField::kChanged) isListActive = false;
        return;
    case kIdFilters:
        if (notification == x11::ListBox::kSelectionChanged && filterList != nullptr &&
            filterList->selection() >= 0) {
            // Set before the folder is read again, because listFolder takes its patterns from this
            // index.
            filterIndex = static_cast<std::size_t>(filterList->selection());
            listFolder(folder);
        }
        return;
    case kIdOk: {
        const Row* row = selectedRow();
        if (settings.kind == Kind::folder) {
            // With "docs" selected in "/home" the answer is "/home/docs"; with nothing or the
            // parent row selected it is "/home" itself.
            finish(row != nullptr && !row->isParent ? joined(folder, row->name) : folder);
        } else if (isListActive && row != nullptr && row->isFolder) {
            // A selected folder is opened only when the list was used last; otherwise the typed
            // name counts.
            activateSelected();
        } else if (nameField != nullptr) {
            acceptName(nameField->text());
        }
        return;
    }
    case kIdCancel:
        end(kIdCancel);
        return;
    case kIdNewFolder:
        if (settings.hasNewFolderButton) makeNewFolder();
        return;
    default:
        return;
    }
}

// For the folder kind Return and the OK button differ: Return goes into a folder just chosen in
// the list, while a click on OK takes it as the answer.
void FileDialogWindow::onKeyDown(unsigned keySym, unsigned character) {
    switch (keySym) {
    case XK_Return:
    case XK_KP_Enter:
        // Return opens the folder chosen in the list; otherwise it is OK.
        if (isListActive && selectedRow() != nullptr &&
            (selectedRow()->isFolder || settings.kind != Kind::folder))
            activateSelected();
        else
            onCommand(kIdOk, x11::PushButton::kClicked);
        return;
    case XK_Escape:
        end(kIdCancel);
        return;
    default:
        break;
    }
    // Home and End skip the list when there is a name field to use them. Other keys are offered to
    // the list first, and the field receives those the list does not handle.
    const bool isLineKey =
        keySym != XK_Home && keySym != XK_End && keySym != XK_KP_Home && keySym != XK_KP_End;
    if (list != nullptr && (isLineKey || nameField == nullptr) && list->handleKey(keySym)) return;
    if (nameField != nullptr) nameField->handleKey(keySym, character);
}

} // namespace platform::x11
