#pragma once

#include <cstdint>
#include <vector>

#include "kv70/platform/Path.h"
#include "kv70/platform/String.h"

namespace Zh::Zbl {
class FileType;
class FileTypeGroup;
} // namespace Zh::Zbl

namespace Zh::Rwo {

class WindowBase;

/** Asks for a file to open, a name to save under, or a folder, in the layer's own dialog over the parent's
    window (no widget toolkit, no other program). Paths go in and come out in the platform library's text
    form, of any length. The groups and types are the registry's. Interface thread only. */
class FileDialog {
public:
    enum Mode : std::int32_t { kOpen = 0, kSave = 1, kFolder = 2 };
    enum class Outcome { notRun, chosen, cancelled, failed };
    struct Filter {
        const Zbl::FileTypeGroup* group = nullptr;
        const Zbl::FileType* type = nullptr;
        bool singular = false;
    };
    struct FilterText {
        Zbl::String description;
        Zbl::String pattern; // the patterns joined by ';'
    };

    FileDialog();
    void reset();
    void setInitialPath(const Zbl::Path& path) { initialPath = path; }
    /** Null empties it. */
    void setTitle(const char16_t* text);
    void addFileType(const Zbl::FileTypeGroup* group);
    void setDefaultGroup(const Zbl::FileTypeGroup* group) { defaultGroup = group; }
    void setChosenType(const Zbl::FileType* type) { chosenType = type; }
    void setAllowNewFolder(bool value) { allowNewFolder = value; }

    /** Empties the result, then runs the mode's dialog; true when the user confirmed. A failure (no display,
        no folder to show) is false as a cancel is: outcome() tells them apart. */
    bool run(std::int32_t mode, WindowBase* parent);

    const Zbl::Path& getResult() const { return result; }
    const Zbl::FileType* getChosenType() const { return chosenType; }
    Outcome outcome() const { return lastOutcome; }

    /** Rebuilds the filters for open or save (none for a folder); answers the preselected index, -1 for none.
     */
    std::int32_t buildFilters(std::int32_t mode);
    const std::vector<Filter>& getFilters() const { return filters; }
    /** The entry's description and pattern; the first extension without wildcards that any entry lists
        becomes defaultExtension unless one was found before. */
    FilterText filterText(const Filter& filter);
    const Zbl::String& getDefaultExtension() const { return defaultExtension; }
    /** The confirmed answer: the path text and the chosen entry (1-based, 0 none); the mode's result rules.
     */
    void takeAnswer(std::int32_t mode, const Zbl::String& pathText, std::int32_t filterNumber);
    /** Where the folder dialog starts: initialPath's directory with its volume, without a trailing "\". */
    Zbl::String folderStart() const;

private:
    bool runDialog(std::int32_t mode, WindowBase* parent);

    Zbl::Path result;
    Zbl::Path initialPath;
    std::vector<const Zbl::FileTypeGroup*> groups;
    std::vector<Filter> filters;
    const Zbl::FileTypeGroup* defaultGroup = nullptr;
    const Zbl::FileType* chosenType = nullptr;
    bool allFilesRequested = false;
    bool allowNewFolder = true;
    Zbl::String title;
    Zbl::String defaultExtension;
    Outcome lastOutcome = Outcome::notRun;
};

} // namespace Zh::Rwo
