/*
 * Builds and keeps two lists of presets, one factory and one user, from the preset files on disk.
 * The free functions find the folders and turn files into entries, while the database's methods
 * hold the lists and serve them. configure stores the settings and ends in refresh, which reads
 * into local lists and swaps those in. The lists and settings are touched under one lock, and
 * files are read with that lock released. The two folder names are separate shared state with a
 * mutex of their own, and they should be set before the refresh that is to use them.
 */
#include "kv70/framework/presets/PresetDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "kv70/framework/presets/ItemIterator.h"
#include "kv70/framework/presets/PresetFileType.h"
#include "kv70/platform/DirectoryIterator.h"
#include "kv70/platform/SystemInfo.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/RepositoryRoot.h"

namespace Qaln::DB {

namespace {

using Zh::Zbl::Path;
using Zh::Zbl::String;

// Both names hold their defaults until setPresetFolderNames replaces the pair under the mutex.
struct FolderNames {
    std::mutex mutex;
    String productName = u"KV 70";
    String productFolderName = u"KV 70";
};

// Built on first use, so the names are ready even for a caller that runs during static
// initialisation.
FolderNames& folderNames() {
    static FolderNames names;
    return names;
}

// Set when loadFactoryPresets meets a name without a slash. A later list whose names all have a
// folder part leaves it true.
std::atomic<bool> factoryAtTop{false};
// Gives each replaceFile call in this process a number of its own; the process id tells processes
// apart.
std::atomic<std::uint32_t> temporaryCount{0};

String productName() {
    FolderNames& names = folderNames();
    const std::lock_guard guard(names.mutex);
    return names.productName;
}

String productFolderName() {
    FolderNames& names = folderNames();
    const std::lock_guard guard(names.mutex);
    return names.productFolderName;
}

/** A folder inside out's folder; the path stays a folder path. */
void appendFolder(Path& out, const String& name) {
    // The name may hold several levels, such as Classic\Deep. The closing backslash makes its last
    // part a folder and not a file name.
    out.setDirectory(out.getDirectory(true) + name + u"\\", true);
}

/** Writes the repository beside the file under a hidden name of its own and renames it over the file, so
    that a reader never meets a half-written preset, and scans in other instances or processes do not meet
    each other's temporary file. */
bool replaceFile(Zh::MELO::Repository& repository, const Path& path) {
    const std::uint32_t count = temporaryCount.fetch_add(1);
    Path temporary(path);
    // With process id 512 and count 3 the name ends in .512-3.tmp. It stays in the target's folder
    // because a rename only works within one file system.
    temporary.setFileName(u"." + path.getFileName(true) + u"." + String::fromUtf8(std::to_string(::getpid())) +
                              u"-" + String::fromUtf8(std::to_string(count)) + u".tmp",
                          true);
    // Both paths are converted before anything is written, so a path that does not convert leaves
    // no temporary file to clear up.
    const std::optional<std::string> from = Zh::Zbl::systemPathFor(temporary.fullPath());
    const std::optional<std::string> to = Zh::Zbl::systemPathFor(path.fullPath());
    if (!from || !to)
        return false;
    // A failed write can leave part of a file behind, so the temporary is removed here too. The
    // target has not been touched yet.
    if (!repository.writeFile(temporary).succeeded()) {
        std::remove(from->c_str());
        return false;
    }
    if (std::rename(from->c_str(), to->c_str()) != 0) {
        std::remove(from->c_str());
        return false;
    }
    return true;
}

/** The user list's order under the folder names of the moment. */
struct Order {
    // The names are copied once for a whole sort. Reading them afresh for each comparison would
    // take the mutex every time, and a change halfway would make the order contradict itself.
    Order() : userFolderName(productName()), factoryFolderName(productFolderName()) {}
    /** Whether the entry's file lies directly in the product's own preset folder. */
    bool liesAtTop(const PresetEntry& entry) const {
        // Compares one folder name, not the whole path, and picks the name by the kind of entry.
        const String folder = Zh::Zbl::tokenizePathFromEnd(entry.path.directory()).component();
        return folder == (entry.isFactory ? factoryFolderName : userFolderName);
    }
    bool operator()(const PresetEntry& a, const PresetEntry& b) const {
        const bool aTop = liesAtTop(a);
        const bool bTop = liesAtTop(b);
        // When just one of the two lies at the top, the other comes first: Sub\z goes before B.
        // Within the same group the full path decides.
        return aTop != bTop ? bTop : a.path.fullPath() < b.path.fullPath();
    }
    String userFolderName;
    String factoryFolderName;
};

void sortUserList(PresetList& list) {
    std::stable_sort(list.begin(), list.end(), Order());
}

/** The position of the same preset in the list, or -1. */
std::ptrdiff_t positionOf(const PresetList& list, const PresetEntry& entry) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const PresetEntry& e) { return e.sameAs(entry); });
    return found == list.end() ? -1 : found - list.begin();
}

} // namespace

PresetDatabase& PresetDatabase::instance() {
    static PresetDatabase database;
    return database;
}

// The lock exists from the start, so that nothing that reaches the database before its configuration
// meets a lock without its system object.
PresetDatabase::PresetDatabase() {
    // Every public use of the lists locks section, including the browsing done by preset managers.
    section.create();
}

PresetDatabase::~PresetDatabase() = default;

bool PresetDatabase::configure(std::int32_t authoringApp, const std::vector<String>& factoryNames,
                               const std::vector<String>& productNames, const String& first,
                               const String& second) {
    // A configure that follows shutdown needs the lock created again, because shutdown destroys
    // it.
    section.create();
    {
        // This scope ends before refresh is called, since refresh takes the lock for itself and
        // must read its files without it.
        const Zh::Zbl::ScopedLock hold(section);
        authoringNumber = authoringApp;
        factoryPresetNames = factoryNames;
        bankPath = productNames;
        attributes[0] = first;
        attributes[1] = second;
    }
    return refresh();
}

// Replaces both lists with what the disk holds now. If the user folder can be neither found nor
// made, the user list becomes empty and the result is still true.
bool PresetDatabase::refresh() {
    std::int32_t number = 0;
    std::vector<String> names;
    {
        // Copies are taken so that the whole scan works from one set of settings, even if
        // configure runs again meanwhile.
        const Zh::Zbl::ScopedLock hold(section);
        number = authoringNumber;
        names = factoryPresetNames;
    }
    // The files are read outside the lock: other instances browse the old lists meanwhile, and the new ones
    // are swapped in whole.
    PresetList newFactory;
    PresetList newUser;
    // The factory list is left unsorted: it keeps the order in which the names were configured.
    loadFactoryPresets(names, newFactory, number, true);
    bool walked = true;
    Path folder;
    if (getUserPresetFolder(folder, true)) {
        walked = scanPresetFolder(folder, newUser, number, false);
        if (walked)
            sortUserList(newUser);
        else
            newUser.clear();
    }
    // After the swaps the locals hold the old lists. They are freed once hold has released the
    // lock, as locals are destroyed in reverse order.
    const Zh::Zbl::ScopedLock hold(section);
    factory.swap(newFactory);
    user.swap(newUser);
    return walked;
}

// Reads one file, appends its entries to the caller's list and merges the same entries into the
// database.
bool PresetDatabase::addFile(const Path& path, PresetList& entries) {
    // Marks where this file's entries begin, so that entries the caller already had are not merged
    // again.
    const std::size_t first = entries.size();
    // The application number is fetched under a short lock of its own, and the file is read before
    // the lock below is taken.
    if (!scanPresetFile(path, entries, authoringApp(), false))
        return false;
    const Zh::Zbl::ScopedLock hold(section);
    bool appended = false;
    for (std::size_t i = first; i < entries.size(); ++i) {
        const PresetEntry& entry = entries[i];
        if (entry.isFactory) {
            factory.push_back(entry);
            continue;
        }
        // A known preset is overwritten in place, so saving over a file gives no second entry.
        // Just an appended entry calls for a new sort.
        if (const std::ptrdiff_t at = positionOf(user, entry); at >= 0) {
            user[static_cast<std::size_t>(at)] = entry;
        } else {
            user.push_back(entry);
            appended = true;
        }
    }
    if (appended)
        sortUserList(user);
    return true;
}

// Touches the list alone; deleting the file is up to the caller, as PresetManager::deleteCurrent
// does first.
void PresetDatabase::removeEntry(const PresetEntry& entry) {
    const Zh::Zbl::ScopedLock hold(section);
    PresetList& list = entry.isFactory ? factory : user;
    std::erase_if(list, [&](const PresetEntry& e) { return e.sameAs(entry); });
}

// Steps through both lists as one ring, factory before user. With factory Air, Plate and user
// Mine, Plate leads to Mine and Mine back to Air. A current entry that is none or not listed
// starts at the front; the result is false only when both lists are empty.
bool PresetDatabase::nextEntry(const PresetEntry& current, PresetEntry& out) {
    const Zh::Zbl::ScopedLock hold(section);
    const std::ptrdiff_t inFactory = current.isNone ? -1 : positionOf(factory, current);
    // The user list is searched only if the factory list had no match, so at most one position is
    // not -1 and std::max below picks it.
    const std::ptrdiff_t inUser = current.isNone || inFactory >= 0 ? -1 : positionOf(user, current);
    if (inFactory < 0 && inUser < 0) {
        const PresetList& first = factory.empty() ? user : factory;
        if (first.empty())
            return false;
        out = first.front();
        return true;
    }
    const PresetList& own = inFactory >= 0 ? factory : user;
    const PresetList& other = inFactory >= 0 ? user : factory;
    const auto next = static_cast<std::size_t>(std::max(inFactory, inUser)) + 1;
    // Past the end of its own list the step goes to the front of the other one, or to its own
    // front if the other is empty.
    out = next < own.size() ? own[next] : (other.empty() ? own : other).front();
    return true;
}

// The same ring walked backwards: with factory Air, Plate and user Mine, Air leads to Mine and
// Mine to Plate. An unknown current entry starts at the last user preset, or the last factory one
// if there are no user presets.
bool PresetDatabase::previousEntry(const PresetEntry& current, PresetEntry& out) {
    const Zh::Zbl::ScopedLock hold(section);
    const std::ptrdiff_t inFactory = current.isNone ? -1 : positionOf(factory, current);
    const std::ptrdiff_t inUser = current.isNone || inFactory >= 0 ? -1 : positionOf(user, current);
    if (inFactory < 0 && inUser < 0) {
        const PresetList& last = user.empty() ? factory : user;
        if (last.empty())
            return false;
        out = last.back();
        return true;
    }
    const PresetList& own = inFactory >= 0 ? factory : user;
    const PresetList& other = inFactory >= 0 ? user : factory;
    const auto at = static_cast<std::size_t>(std::max(inFactory, inUser));
    out = at > 0 ? own[at - 1] : (other.empty() ? own : other).back();
    return true;
}

// Destroys the lock the other methods rely on, so none of them may be running, or be called again
// before configure.
void PresetDatabase::shutdown() {
    section.destroy();
}

std::int32_t PresetDatabase::authoringApp() {
    const Zh::Zbl::ScopedLock hold(section);
    return authoringNumber;
}

std::vector<String> PresetDatabase::productNames() {
    const Zh::Zbl::ScopedLock hold(section);
    return bankPath;
}

String PresetDatabase::firstAttribute() {
    const Zh::Zbl::ScopedLock hold(section);
    return attributes[0];
}

String PresetDatabase::secondAttribute() {
    const Zh::Zbl::ScopedLock hold(section);
    return attributes[1];
}

// Appends an entry for each preset in the file that belongs to the given application. False means
// the file did not read; a file without a matching preset gives true and adds nothing.
bool scanPresetFile(const Path& path, PresetList& entries, std::int32_t authoringApp, bool isFactory) {
    Zh::MELO::ItemFactory::setInstance(&Zh::MELO::RepositoryFactory::instance());
    Zh::MELO::Repository repository;
    Zh::MELO::ReadContext context;
    if (!repository.readFile(path, context).succeeded())
        return false;
    const String fileName = path.name();
    bool rewrite = false;
    for (ItemIterator<Zh::MELO::HPreset> presets(repository.getRootItem(), -1); presets.isValid(); presets.next()) {
        const Zh::MELO::HPreset preset = presets.get();
        if (repository.getAuthoringApp(preset) != authoringApp)
            continue;
        // Either the file's own mark or the caller's flag makes a preset a factory one.
        const bool factoryPreset = repository.isFactoryPreset(preset) || isFactory;
        const Zh::MELO::Uuid* id = repository.getItemId(preset);
        const Zh::MELO::SoundInfo* stored = repository.getSoundInfo(preset);
        if (!id || !stored)
            continue;
        Zh::MELO::SoundInfo info = *stored;
        // Mine.plox that stores "Old name" is listed as "Mine". The listed name is corrected for
        // factory presets too, but only a user preset causes the file to be written.
        if (info.soundName != fileName) {
            info.soundName = fileName;
            repository.setSoundInfo(preset, info);
            if (!factoryPreset)
                rewrite = true;
        }
        PresetEntry entry;
        entry.isFactory = factoryPreset;
        entry.isNone = false;
        entry.number = 0;
        entry.name = fileName;
        entry.path = path;
        entry.id = *id;
        entry.soundInfo = info;
        entries.push_back(std::move(entry));
    }
    // A preset is always named after its file: a user file that says otherwise is corrected on disk.
    // A correction that cannot be written leaves the file as it was; the entry is listed all the same.
    if (rewrite)
        replaceFile(repository, path);
    return true;
}

bool scanPresetFolder(const Path& folder, PresetList& entries, std::int32_t authoringApp, bool isFactory) {
    // A folder that does not exist counts as an empty one, not as a failure.
    if (!Zh::Zbl::isDirectory(folder))
        return true;
    Zh::Zbl::DirectoryIterator walk(presetFileType(), folder, Zh::Zbl::DirectoryIterator::kRecursive);
    for (Path file; walk.next(file);) {
        if (!file.fileType() && !file.detectFileType())
            continue;
        // The result is ignored so that one unreadable file does not end the scan.
        scanPresetFile(file, entries, authoringApp, isFactory);
    }
    return true;
}

bool loadFactoryPresets(const std::vector<String>& names, PresetList& entries, std::int32_t authoringApp,
                        bool isFactory) {
    Path folder;
    if (names.empty() || !getFactoryPresetFolder(folder))
        return true;
    for (const String& name : names) {
        // Each name starts from a fresh copy, or the folders of one name would pile up on the
        // next.
        Path file(folder);
        // The last slash splits folder from file: "Classic/Deep/Room" gives the folder
        // Classic\Deep and the name Room.
        const std::size_t slash = name.rfind(u'/');
        if (slash == String::npos) {
            factoryAtTop.store(true);
            file.setName(name);
        } else {
            String directory = name.substr(0, slash);
            directory.replaceAll(u'/', u'\\');
            appendFolder(file, directory);
            file.setName(name.substr(slash + 1));
        }
        // Configured names carry no extension; it comes from the file type, which is null until
        // registerPresetFileType has run.
        file.setFileType(presetFileType());
        file.applyDefaultExtension();
        scanPresetFile(file, entries, authoringApp, isFactory);
    }
    return true;
}

// Never creates the folder. On false, out keeps its old value.
bool getFactoryPresetFolder(Path& out) {
    Path folder;
    if (!Zh::Zbl::getNativeCommonFilesFolder(folder, true))
        return false;
    appendFolder(folder, productFolderName());
    if (!Zh::Zbl::isDirectory(folder))
        return false;
    out = folder;
    return true;
}

// Without create the path is returned even if no such folder exists yet.
bool getUserPresetFolder(Path& out, bool create) {
    Path folder;
    if (!Zh::Zbl::getMyDocumentsFolder(folder, true, nullptr))
        return false;
    appendFolder(folder, productName());
    if (create && !Zh::Zbl::isDirectory(folder) && !Zh::Zbl::createDirectory(folder, true))
        return false;
    out = folder;
    return true;
}

// The lists do not follow by themselves: they keep their entries and order until they are next
// read or sorted.
void setPresetFolderNames(const String& product, const String& productFolder) {
    FolderNames& names = folderNames();
    const std::lock_guard guard(names.mutex);
    names.productName = product;
    names.productFolderName = productFolder;
}

bool isFactoryAtTop() {
    return factoryAtTop.load();
}

// Copies both folder names under the mutex on each call; sorting a whole list is cheaper with a
// single Order.
bool orderBefore(const PresetEntry& a, const PresetEntry& b) {
    return Order()(a, b);
}

} // namespace Qaln::DB
