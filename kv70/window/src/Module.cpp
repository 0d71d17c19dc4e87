/*
 * Represents the loaded module: its handle, path, version text, resources and the application
 * object it runs. The first AppModule constructed becomes the instance that the static startUp and
 * shutDown work on, and the free getApplication asks it for the current application. Binding a
 * handle sets the language, registers the standard file types and finds the module's path, which
 * loadLibrary later needs. Programs, files and web addresses are opened through one exchangeable
 * starter function, after checks on what is passed to it.
 */
#include "kv70/window/Module.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "kv70/platform/FileType.h"
#include "kv70/platform/Registry.h"
#include "kv70/platform/Stream.h"
#include "kv70/platform/Thread.h"
#include "kv70/platform/Translation.h"
#include "kv70/window/Application.h"
#include "platform/system/Library.h"
#include "platform/system/Process.h"

namespace Zh::Rwo {

namespace {

AppModule* firstModule = nullptr;

std::mutex versionLock;
// Never destroyed: a plug-in file's unload routine forgets its version after the process's static objects
// are gone, when a host exits without closing the file.
std::map<ModuleHandle, std::string>& versionTexts() {
    static auto* texts = new std::map<ModuleHandle, std::string>;
    return *texts;
}

constexpr const char* kNoVersion = "?.??.???";

bool startProgram(const std::string& program, const std::vector<std::string>& arguments) {
    int error = 0;
    // Detached: the system reaps the child, so none lingers as the host's zombie.
    return platform::spawnDetached(program, arguments, error).has_value();
}

// A static inside the function is set up on first use, so the starter is also there for code that
// runs during the construction of other static objects.
DETAIL::ProgramStarter& programStarter() {
    static DETAIL::ProgramStarter starter = &startProgram;
    return starter;
}

constexpr const char* kOpener = "xdg-open";

std::string narrow(const char16_t* text) {
    return text == nullptr ? std::string() : Zbl::String::toUtf8(Zbl::String(text));
}

bool hasScheme(const std::string& url, const char* scheme) {
    const std::size_t length = std::char_traits<char>::length(scheme);
    if (url.size() <= length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

} // namespace

namespace DETAIL {

// Hands back the starter in use until now, so that a caller can restore it. An empty one brings
// back the real process start.
ProgramStarter setProgramStarter(ProgramStarter starter) {
    ProgramStarter previous = programStarter();
    programStarter() = starter ? std::move(starter) : ProgramStarter(&startProgram);
    return previous;
}

// Splits at spaces and tabs outside double quotes. The quotes are dropped and have no escape, and
// an unclosed one runs to the end. For example, a "b c" d"e f" gives three arguments: a, b c and
// de f.
std::vector<std::string> splitParameters(const std::string& parameters) {
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false;
    bool hasArgument = false;
    for (const char c : parameters) {
        if (c == '"') {
            inQuotes = !inQuotes;
            // Marked here and not only on ordinary characters, so that an empty pair of quotes
            // still yields an empty argument.
            hasArgument = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (hasArgument) arguments.push_back(current);
            current.clear();
            hasArgument = false;
        } else {
            current += c;
            hasArgument = true;
        }
    }
    if (hasArgument) arguments.push_back(current);
    return arguments;
}

} // namespace DETAIL

OSModule::~OSModule() = default;

bool OSModule::useLocaleSetting() {
    return false;
}

std::string OSModule::languageCode(bool fromSettings) {
    if (!fromSettings) return {};
    Zbl::String code;
    if (!Zbl::Registry::getString("Locale", "", code, Zbl::kRegistryUserThenMachine)) return {};
    return Zbl::String::toUtf8(code);
}

// A null text removes the entry. The lock is shared with getVersionString, which copies the text
// out while holding it.
void registerModuleVersion(ModuleHandle module, const char* versionText) {
    std::lock_guard<std::mutex> guard(versionLock);
    if (versionText == nullptr)
        versionTexts().erase(module);
    else
        versionTexts()[module] = versionText;
}

bool OSModule::getVersionString(std::string& out) const {
    std::lock_guard<std::mutex> guard(versionLock);
    const auto found = versionTexts().find(handle);
    if (handle == 0 || found == versionTexts().end()) {
        out = kNoVersion;
        return false;
    }
    out = found->second;
    return true;
}

std::uint32_t OSModule::getVersionNumber() const {
    std::string text;
    if (!getVersionString(text)) return 0;
    unsigned numbers[4] = {};
    // Parts missing from the text stay 0, and a text that does not start with a number gives 0 as
    // a whole.
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &numbers[0], &numbers[1], &numbers[2], &numbers[3]) < 1)
        return 0;
    // Packs the first three parts; the fourth is read but left out. "2.5.13" becomes 0x02050D. The
    // masks keep a large part from running into its neighbour: 300 in second place is stored as
    // 44.
    return (numbers[0] & 0xFFFF) << 16 | (numbers[1] & 0xFF) << 8 | (numbers[2] & 0xFF);
}

AppModule::AppModule() {
    if (firstModule == nullptr) firstModule = this;
}

AppModule::~AppModule() {
    // The application is ended first, while the handle and the path still hold their values.
    if (ownApplication != nullptr) destroyApplication();
    setInstanceHandle(0);
    path.clear();
}

AppModule* AppModule::instance() {
    return firstModule;
}

// Zero unbinds the module and clears its path. Any other value binds it, and what depends on the
// handle is set up again.
void AppModule::setInstanceHandle(ModuleHandle module) {
    if (module == 0) {
        handle = 0;
        bound = false;
        path.clear();
        return;
    }
    handle = module;
    bound = true;
    // With the useLocaleSetting defined above, the code is empty and the registry is not read.
    const std::string code = languageCode(useLocaleSetting());
    Zbl::setLanguage(module, code.c_str());
    Zbl::FileTypeRegistry::global().registerStandardTypes();
    const std::optional<std::string> file = platform::modulePathOf(reinterpret_cast<const void*>(module));
    if (file) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(*file, error);
        // If the path cannot be made absolute it is used as it was reported, rather than leaving
        // the module without one.
        path.setPath(Zbl::pathTextFromSystem(error ? *file : absolute.string()));
    } else {
        path.clear();
    }
}

bool AppModule::startUp() {
    AppModule* module = instance();
    if (module == nullptr) return false;
    // The root doubles as the mark that the module is already in the started list, so a second
    // startUp does not link it twice; onStartUp still runs again.
    if (module->root != module) {
        module->root = module;
        module->prev = module->startedTail;
        module->next = nullptr;
        if (module->startedTail != nullptr) module->startedTail->next = module;
        module->startedTail = module;
        if (module->startedHead == nullptr) module->startedHead = module;
    }
    Zbl::initThreadFlags();
    // Kept because shutDown and detachApplication pass the outcome on as 1 or 0.
    module->startResult = module->onStartUp();
    return module->startResult;
}

void AppModule::shutDown() {
    AppModule* module = instance();
    if (module == nullptr) return;
    // Runs before the unlinking, so the handler still finds the module in the started list.
    module->onShutDown(module->startResult ? 1 : 0);
    if (module->root == module) {
        if (module->startedHead == module) module->startedHead = module->next;
        if (module->startedTail == module) module->startedTail = module->prev;
        if (module->prev != nullptr) module->prev->next = module->next;
        if (module->next != nullptr) module->next->prev = module->prev;
        module->prev = module->next = nullptr;
        module->root = nullptr;
    }
    if (!module->resources.empty()) module->resources.clear();
}

// Takes an application only while neither this module nor its root has one. A refused object is
// not touched and stays with the caller.
bool AppModule::setApplication(Application* value) {
    if (value == nullptr || ownApplication != nullptr || (root != nullptr && root->application != nullptr))
        return false;
    AppModule* holder = root != nullptr ? root : this;
    // Recorded before init runs, so that init can already reach the application through this
    // module's getApplication.
    holder->application = value;
    ownApplication = value;
    value->setModule(this);
    if (value->init()) return true;
    value->terminate(0);
    return false;
}

// Ends the application and passes ownership to the caller. Null comes back when there is none, or
// when the holder's application is not the one this module set.
Application* AppModule::detachApplication() {
    AppModule* holder = root != nullptr ? root : this;
    if (ownApplication == nullptr || holder->application != ownApplication) return nullptr;
    Application* detached = ownApplication;
    // Called while the module link and both pointers are still in place, so terminate can still
    // use them.
    detached->terminate(startResult ? 1 : 0);
    detached->setModule(nullptr);
    holder->application = nullptr;
    ownApplication = nullptr;
    return detached;
}

void AppModule::destroyApplication() {
    delete detachApplication();
}

Application* AppModule::getApplication() const {
    const AppModule* holder = root != nullptr ? root : this;
    return holder->application;
}

Application* getApplication() {
    AppModule* module = AppModule::instance();
    return module != nullptr ? module->getApplication() : nullptr;
}

Zbl::ResourceStream* AppModule::openResourceStream(std::uint16_t id, const char* typeName,
                                                   std::int32_t byteOrder) {
    if (typeName == nullptr) return nullptr;
    // Resource types are stored in upper case, and a lookup matches them without regard to case.
    std::string type(typeName);
    // Taken as unsigned char because toupper is undefined for negative values, which a plain char
    // above 127 can have.
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The stream belongs to the caller once it is returned; a failed open deletes it here.
    auto* stream = new Zbl::ResourceStream;
    if (!stream->open(handle, id, type.c_str())) {
        delete stream;
        return nullptr;
    }
    stream->setByteOrder(byteOrder);
    return stream;
}

bool AppModule::execute(const char16_t* file, const char16_t* parameters) {
    const std::string program = narrow(file);
    if (program.empty()) return false;
    // Only an absolute program: a bare name would be searched for in whatever PATH the host has.
    if (program.front() != '/') return false;
    // Null parameters become an empty text and so no arguments at all.
    return programStarter()(program, DETAIL::splitParameters(narrow(parameters)));
}

bool AppModule::openFile(const Zbl::Path& file) {
    if (file.isEmpty()) return false;
    const std::optional<std::string> systemPath = Zbl::systemPathFor(file.fullPath());
    if (!systemPath || systemPath->empty()) return false;
    // The path is one argument, whatever it holds: it never reaches a shell.
    return programStarter()(kOpener, {*systemPath});
}

bool AppModule::openURL(const char* url) {
    if (url == nullptr) return false;
    std::string address(url);
    // The application may rewrite the address, so this comes before the scheme check and the
    // result is what gets checked.
    if (Application* app = Rwo::getApplication(); app != nullptr) app->adjustURL(address);
    // Only web and mail addresses: a form's address never opens a local file or starts a program.
    if (!hasScheme(address, "http:") && !hasScheme(address, "https:") && !hasScheme(address, "mailto:"))
        return false;
    return programStarter()(kOpener, {address});
}

// Needs a bound module whose path is known, since the allowed folder is derived from it. The
// returned handle belongs to the caller, who gives it back with freeLibrary.
LibraryHandle AppModule::loadLibrary(const Zbl::Path& file) {
    if (file.isEmpty() || path.isEmpty()) return nullptr;
    const std::optional<std::string> wanted = Zbl::systemPathFor(file.fullPath());
    const std::optional<std::string> own = Zbl::systemPathFor(path.fullPath());
    if (!wanted || !own || wanted->empty() || wanted->front() != '/') return nullptr;
    // Only libraries of the module's own folder: a path from elsewhere (or one leading out by "..") is
    // refused.
    std::error_code error;
    // Both paths are resolved the same way, links and ".." included, so that the comparison below
    // is between real locations.
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::path(*own).parent_path(), error);
    if (error) return nullptr;
    const std::filesystem::path candidate = std::filesystem::weakly_canonical(*wanted, error);
    if (error) return nullptr;
    // Compares whole path components, not characters: with the folder /opt/app, the file
    // /opt/app/sub/x.so passes and /opt/application/x.so does not. A candidate equal to the folder
    // itself is refused too.
    const auto [folderEnd, candidateAt] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    if (folderEnd != folder.end() || candidateAt == candidate.end()) return nullptr;
    if (!Zbl::isDynamicLibrary(file)) return nullptr;
    std::string loadError;
    // Opens the resolved path, the one that was compared, and not the text that was passed in.
    std::optional<platform::Library> library = platform::Library::open(candidate.string(), loadError);
    if (!library) return nullptr;
    return new platform::Library(std::move(*library));
}

void* AppModule::getProcAddress(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return library->symbol(name);
}

void AppModule::freeLibrary(LibraryHandle library) {
    delete library;
}

} // namespace Zh::Rwo
