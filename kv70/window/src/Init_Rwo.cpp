/*
 * Starts and stops the window layer for the whole process. Init_Rwo first checks the versions,
 * then runs the start steps in order, and a failed or throwing step makes it call Exit_Rwo to
 * clean up. isStarted admits one start at a time; the window class names and the glyph cache flag
 * are set by the start and cleared by the exit.
 */
#include "kv70/window/Init_Rwo.h"

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "kv70/platform/Library.h"
#include "kv70/window/AsyncEventWindow.h"
#include "kv70/window/Cursors.h"
#include "kv70/window/KeyCodes.h"
#include "kv70/window/Module.h"
#include "kv70/window/Screens.h"
#include "kv70/window/src/DialogImplX11.h"
#include "kv70/window/src/GlyphCache.h"
#include "kv70/window/src/LayerConnection.h"

namespace Zh::Rwo {

namespace {

// The source and lines that the start's fatal reports name: callers and tests know them.
constexpr const char* kStartSource = "src\\Init_Rwo";
constexpr int kWrongLibraryLine = 154;
constexpr int kLowHalfLine = 157;
constexpr int kMajorLine = 160;

constexpr std::uint32_t kLowHalf = 0xFFFF;
constexpr std::uint32_t kCallerLowHalf = 1;
// Together with the low half, 0x00070001 is the one caller version that passes: 0x0007 above,
// 0x0001 below.
constexpr std::uint32_t kCallerMajor = 7;

constexpr std::size_t kClassCount = 5;
// windowClassName indexes by the WindowClass value, so the order here must match that enum.
constexpr std::array<const char*, kClassCount> kClassPatterns = {"ZhNormalWindow%p", "ZhFramelessWindow%p",
                                                                 "ZhChildWindow%p", "ZhRTASChildWindow%p",
                                                                 "ZhVSTChildWindow%p"};

std::array<std::string, kClassCount> classNames;
bool isStarted = false;

std::map<int, bool> glyphFaces; // stands for the shared faces; nothing fills it
bool isGlyphCacheActive = false;

/** The module's load address: the bound module's handle, else this library's own code. */
const void* moduleAddress() {
    if (const AppModule* module = AppModule::instance(); module != nullptr && module->getHandle() != 0)
        return reinterpret_cast<const void*>(module->getHandle());
    return reinterpret_cast<const void*>(&Init_Rwo);
}

// The load address in each name keeps apart two copies of the module in one process.
bool registerWindowClasses() {
    for (std::size_t i = 0; i < kClassCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, kClassPatterns[i], moduleAddress());
        classNames[i] = name;
    }
    return true;
}

void unregisterWindowClasses() {
    for (std::string& name : classNames)
        name.clear();
}

} // namespace

namespace DETAIL::GlyphCache {
bool activate() {
    // A false here makes the whole start fail, so deactivate must come before the next start.
    if (isGlyphCacheActive) return false;
    isGlyphCacheActive = true;
    return true;
}
void clear() {
    glyphFaces.clear();
}
void deactivate() {
    isGlyphCacheActive = false;
}
bool isActive() {
    return isGlyphCacheActive;
}
} // namespace DETAIL::GlyphCache

bool Init_Rwo(std::uint32_t libraryVersion, std::uint32_t callerVersion) {
    // The version checks come before the isStarted test, so a second caller with a wrong version
    // is reported too.
    Zbl::checkVersion(Zbl::kLibraryVersion, Zbl::kClientVersion);
    if (libraryVersion != kLibraryVersion) Zbl::fatalError(kStartSource, kWrongLibraryLine);
    if ((callerVersion & kLowHalf) != kCallerLowHalf) Zbl::fatalError(kStartSource, kLowHalfLine);
    if ((callerVersion >> 16) != kCallerMajor) Zbl::fatalError(kStartSource, kMajorLine);
    // A second start is refused before any step, so that the first one keeps working.
    if (isStarted) return false;
    bool isDone = false;
    try {
        // The chain stops at the first step that returns false, and the later ones do not run.
        isDone = buildScreenList() && buildKeyTables() && DETAIL::GlyphCache::activate() &&
                 registerWindowClasses() && loadSystemCursors() && AsyncEventWindow::create();
    } catch (...) {
        isDone = false;
    }
    if (!isDone) {
        // Exit_Rwo therefore has to cope with steps that were not reached.
        Exit_Rwo();
        return false;
    }
    // Dialogs get their native part here unless one was installed already.
    if (const DETAIL::DialogImplFactory installed = DETAIL::setDialogImplFactory(&DETAIL::makeDialogImpl);
        installed != nullptr)
        DETAIL::setDialogImplFactory(installed);
    isStarted = true;
    return true;
}

// The key tables stay filled: buildKeyTables returns at once on a later start.
void Exit_Rwo() {
    AsyncEventWindow::destroy();
    forgetSystemCursors();
    DETAIL::closeLayerConnection();
    unregisterWindowClasses();
    DETAIL::GlyphCache::clear();
    DETAIL::GlyphCache::deactivate();
    clearScreenList();
    isStarted = false;
}

bool isWindowLayerStarted() {
    return isStarted;
}

// The name is empty before the start and after the exit. The reference is to the shared array, so
// its text changes with them.
const std::string& windowClassName(WindowClass windowClass) {
    return classNames[static_cast<std::size_t>(windowClass)];
}

} // namespace Zh::Rwo
