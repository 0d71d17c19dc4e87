#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kv70/platform/Path.h"
#include "kv70/platform/String.h"

namespace Zh::Zbl {
class ResourceStream;
}

namespace platform {
class Library;
}

namespace Zh::Rwo {

class Application;

/** A module handle: the module's load address (what the creation export passes); 0 while unbound. */
using ModuleHandle = std::uintptr_t;
/** A library loaded through AppModule::loadLibrary. */
using LibraryHandle = platform::Library*;

/** The module file: its handle, whether it is bound, its path. */
class OSModule {
public:
    OSModule() = default;
    OSModule(const OSModule&) = delete;
    OSModule& operator=(const OSModule&) = delete;
    virtual ~OSModule();
    /** Whether the interface language comes from the settings store; false. */
    virtual bool useLocaleSetting();
    /** With fromSettings the "Locale" text of the settings store (user, then machine), else empty. */
    virtual std::string languageCode(bool fromSettings);

    ModuleHandle getHandle() const { return handle; }
    bool isBound() const { return bound; }
    const Zbl::Path& getPath() const { return path; }
    /** From the registered version text "a.b.c.d": major in bits 16 to 31, the low bytes of minor and of the
        third number below; 0 without a version text. */
    std::uint32_t getVersionNumber() const;
    /** The registered version text; false and "?.??.???" without one. */
    bool getVersionString(std::string& out) const;

protected:
    friend class AppModule;
    OSModule* prev = nullptr;
    OSModule* next = nullptr;
    ModuleHandle handle = 0;
    bool bound = false;
    Zbl::Path path;
};

/** The version text of a module, registered while it loads (from the build's version); read by
    getVersionNumber and getVersionString. Any thread. */
void registerModuleVersion(ModuleHandle module, const char* versionText);

/** The process-wide module object: the product derives from it and fills in its start-up and shut-down; the
    application hangs on it. The first one constructed is the instance. On the thread that creates and closes
    plug-in instances. */
class AppModule : public OSModule {
public:
    AppModule();
    /** Destroys a still-registered application, unbinds and clears the path. */
    ~AppModule() override;
    virtual bool onStartUp() = 0;
    virtual void onShutDown(std::int32_t startResult) = 0;

    static AppModule* instance();
    /** Binds (module path, language, standard file types) with a handle; unbinds with 0. */
    void setInstanceHandle(ModuleHandle module);
    /** On the instance: makes it the root, runs onStartUp and answers its result; false without instance. */
    static bool startUp();
    static void shutDown();
    /** False when an application is already registered; else registers it and answers its init (a failed
        init is terminated with 0 and stays registered). */
    bool setApplication(Application* application);
    Application* detachApplication();
    void destroyApplication();
    Application* getApplication() const;

    /** The module's resource of that id and type (type names without regard to case), little-endian when
        byteOrder is 1; null when there is none. The caller owns the stream. */
    Zbl::ResourceStream* openResourceStream(std::uint16_t id, const char* typeName, std::int32_t byteOrder);
    /** Starts an absolute program with its parameters split into arguments (double quotes group). */
    bool execute(const char16_t* file, const char16_t* parameters);
    /** Opens the file with the desktop's program for it (xdg-open, the path as one argument). */
    bool openFile(const Zbl::Path& file);
    /** Opens an http:, https: or mailto: address after the application's adjustURL; others are refused. */
    bool openURL(const char* url);
    /** A library of the module's own folder (absolute path, a shared object file), or null. */
    LibraryHandle loadLibrary(const Zbl::Path& file);
    void* getProcAddress(LibraryHandle library, const char* name);
    void freeLibrary(LibraryHandle library);

    struct ResourceRecord {
        virtual ~ResourceRecord() = default;
    };
    using ResourceMap = std::map<std::int32_t, std::unique_ptr<ResourceRecord>>;
    ResourceMap& resourceMap() { return resources; }

private:
    bool startResult = false;
    AppModule* root = nullptr;
    Application* application = nullptr;    // as registered on the root
    Application* ownApplication = nullptr; // as registered on this module
    OSModule* startedHead = nullptr;
    OSModule* startedTail = nullptr;
    ResourceMap resources;
};

namespace DETAIL {
/** How the shell operations start a program: program and arguments (argv[0] excluded); true when it could be
    started. Tests record the calls instead. Empty restores the real start. */
using ProgramStarter =
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;
ProgramStarter setProgramStarter(ProgramStarter starter);
/** Splits a parameter text into arguments: spaces separate, double quotes group. */
std::vector<std::string> splitParameters(const std::string& parameters);
} // namespace DETAIL

} // namespace Zh::Rwo
