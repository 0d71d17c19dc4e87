#include "kv70/platform/Library.h"

#include "kv70/platform/CriticalSection.h"
#include "kv70/platform/FileType.h"
#include "kv70/platform/Registry.h"
#include "kv70/platform/SystemInfo.h"
#include "kv70/platform/Thread.h"
#include "kv70/platform/Volume.h"
#include "platform/system/MessageBox.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

namespace Zh::Zbl {
namespace {

// The source and lines that the version gate and the second start report: callers and tests know them.
constexpr const char* kStartupSource = "Library.cpp";
constexpr int kSecondStartLine = 70;
constexpr int kWrongLibraryLine = 229;
constexpr int kLowHalfLine = 232;
constexpr int kMajorRangeLine = 235;

constexpr std::uint32_t kLowHalf = 0xFFFF;
constexpr std::uint32_t kClientLowHalf = 1;
constexpr std::uint32_t kClientMajorFirst = 0x70000;
constexpr std::uint32_t kClientMajorLast = 0x7FFFF;
constexpr std::uint32_t kNoProductId = 0x3F3F3F3F; // "????"
constexpr std::size_t kCaptionCapacity = 256;
constexpr std::size_t kFatalTextSize = 1024;
constexpr const char* kPublisherName = "Quorvane";

/** What Init_Zbl did, step by step, so that Exit_Zbl undoes exactly that. Written on the thread that starts
    and stops the library. */
struct StartState {
    bool isStarted = false;
    bool isPoolMade = false;
    bool isMainThreadMade = false;
    bool areTypesRegistered = false;
    bool isNotifierStarted = false;
    bool isVolumeListStarted = false;
    bool isRegistryLockMade = false;
};
StartState startState;

std::atomic<std::uint32_t> productId{kNoProductId};

// The caption: as a String for the library's callers, and as UTF-8 in a fixed buffer for a fatal report,
// which must not allocate (it may come from the audio thread). Boxes before the first start carry the
// publisher's name too.
std::mutex captionMutex;
String caption = u"Quorvane";
char captionLine[kCaptionCapacity * 3 + 1] = "Quorvane"; // guarded by captionMutex

// Starts at 1: the first report takes it to 0, a second, concurrent one to -1; a third finds it negative.
std::atomic<std::int32_t> fatalGuard{1};
std::atomic<FatalErrorHandler> fatalHandler{nullptr};

void storeCaption(const char16_t* units) {
    const std::string utf8 = String::toUtf8(StringRef(units));
    const std::lock_guard lock(captionMutex);
    caption = String(units, -1);
    const std::size_t kept = std::min(utf8.size(), sizeof captionLine - 1);
    std::memcpy(captionLine, utf8.data(), kept);
    captionLine[kept] = '\0';
}

/** Ends the process without running static destructors: other threads (the host's audio thread among them)
    may still use the objects those would destroy. What stdout and stderr hold is written first, but only
    when their locks are free: a thread blocked in stdio (a read of a pipe that stays open) holds its
    stream's lock for good, and waiting for it would keep the process alive. */
[[noreturn]] void endProcess() {
    for (std::FILE* stream : {stdout, stderr}) {
        if (::ftrylockfile(stream) != 0) continue;
        ::fflush_unlocked(stream);
        ::funlockfile(stream);
    }
    ::_exit(1);
}

void writeAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

/** "caption: text" as one line on stderr, from fixed buffers only. */
void writeFatalLine(const char* text) {
    char line[sizeof captionLine + kFatalTextSize + 2];
    std::size_t length = 0;
    {
        const std::lock_guard lock(captionMutex);
        length = std::strlen(captionLine);
        std::memcpy(line, captionLine, length);
    }
    line[length++] = ':';
    line[length++] = ' ';
    for (const char* c = text; *c != '\0' && length < sizeof line - 1; ++c)
        line[length++] = (*c == '\n' || *c == '\r') ? ' ' : *c;
    line[length++] = '\n';
    writeAll(line, length);
}

/** The one line a report that comes while two are under way leaves before the process ends. */
void writeFurtherReportLine(const char* file, int line) {
    char text[kFatalTextSize];
    std::snprintf(text, sizeof text, "Error %s:%d (further report)", file != nullptr ? file : "", line);
    writeFatalLine(text);
}

/** Undoes a report that a handler left by an exception (tests do), so that it no longer counts as under way;
    a report that ends the process never gets here. */
struct FatalGuardRelease {
    ~FatalGuardRelease() { fatalGuard.fetch_add(1); }
};

platform::MessageButtons buttonsOf(std::int32_t buttons) {
    switch (buttons) {
    case 1:
        return platform::MessageButtons::okCancel;
    case 2:
        return platform::MessageButtons::yesNo;
    case 3:
        return platform::MessageButtons::yesNoCancel;
    case 4:
        return platform::MessageButtons::retryCancel;
    case 5:
        return platform::MessageButtons::abortRetryIgnore;
    default:
        return platform::MessageButtons::ok;
    }
}

platform::MessageIcon iconOf(std::int32_t icon) {
    switch (icon) {
    case 1:
        return platform::MessageIcon::error;
    case 2:
        return platform::MessageIcon::warning;
    case 3:
        return platform::MessageIcon::question;
    case 4:
        return platform::MessageIcon::information;
    default:
        return platform::MessageIcon::none;
    }
}

// Answer codes and buttons in the same order: 0 OK, 1 Cancel, 2 Yes, 3 No, 4 Abort, 5 Retry, 6 Ignore.
constexpr platform::MessageButton kButtonOfAnswer[] = {
    platform::MessageButton::ok,     platform::MessageButton::cancel, platform::MessageButton::yes,
    platform::MessageButton::no,     platform::MessageButton::abort,  platform::MessageButton::retry,
    platform::MessageButton::ignore,
};

/** A code outside the table names no button, and the set's first becomes the default. */
platform::MessageButton defaultButtonOf(std::int32_t answer, platform::MessageButtons buttons) {
    if (answer >= 0 && answer < static_cast<std::int32_t>(std::size(kButtonOfAnswer)))
        return kButtonOfAnswer[answer];
    return platform::buttonsOf(buttons).front();
}

std::int32_t answerOf(std::optional<platform::MessageButton> button) {
    if (!button) return kAnswerOk; // any other outcome of the box
    for (std::size_t i = 0; i < std::size(kButtonOfAnswer); ++i) {
        if (kButtonOfAnswer[i] == *button) return static_cast<std::int32_t>(i);
    }
    return kAnswerOk;
}

/** The steps of the start in their order; false ends the start. */
bool startServices() {
    StartState& state = startState;
    // The flag word lives in thread-local storage of the C++ runtime: there is no slot to allocate or free.
    initThreadFlags();
    initSystemInfo(); // the start goes on whatever it finds
    if (!initCriticalSectionPool()) return false;
    state.isPoolMade = true;
    // A step records what it made only when it was not there before: the exit must not take down what
    // someone else brought up.
    const bool hadMainThread = mainThread() != nullptr;
    if (!createMainThread()) return false;
    state.isMainThreadMade = !hadMainThread && mainThread() != nullptr;
    FileTypeRegistry& fileTypes = FileTypeRegistry::global();
    const bool hadTypes = fileTypes.getType(FileTypeRegistry::kDefaultType) != nullptr;
    state.areTypesRegistered = fileTypes.registerStandardTypes() && !hadTypes;
    const bool wasNotifierStarted = DeviceNotifier::isStarted();
    if (!DeviceNotifier::start()) return false;
    state.isNotifierStarted = !wasNotifierStarted;
    const bool wasVolumeListStarted = VolumeList::isStarted();
    if (!VolumeList::start()) return false;
    state.isVolumeListStarted = !wasVolumeListStarted;
    return true;
}

} // namespace

bool Init_Zbl(std::uint32_t product, const char16_t* productCaption, std::uint32_t libraryVersion,
              std::uint32_t clientVersion) {
    if (startState.isStarted) fatalError(kStartupSource, kSecondStartLine);
    checkVersion(libraryVersion, clientVersion);

    productId.store(product);
    char16_t units[kCaptionCapacity];
    if (productCaption != nullptr) {
        copyString(units, productCaption, kCaptionCapacity);
    } else {
        copyNarrowToWide(units, kPublisherName, kCaptionCapacity);
    }
    storeCaption(units);

    bool isStarted = false;
    try {
        isStarted = startServices();
    } catch (...) {
        isStarted = false;
    }
    if (!isStarted) {
        Exit_Zbl();
        return false;
    }
    // No OLE here: nothing of this library uses COM, so there is nothing to initialise for the thread.
    if (!RegistryLock::isCreated()) {
        RegistryLock::create();
        startState.isRegistryLockMade = true;
    }
    startState.isStarted = true;
    return true;
}

void Exit_Zbl() {
    StartState& state = startState;
    if (state.isRegistryLockMade) RegistryLock::destroy();
    // The store is opened by the product after the start; without one it is not the library's to close.
    if (state.isStarted) Registry::close();
    if (state.areTypesRegistered) FileTypeRegistry::global().unregisterStandardTypes();
    if (state.isVolumeListStarted) VolumeList::stop();
    if (state.isNotifierStarted) DeviceNotifier::stop();
    if (state.isMainThreadMade) deleteMainThread();
    if (state.isPoolMade) exitCriticalSectionPool();
    state = StartState{};
}

bool isLibraryStarted() {
    return startState.isStarted;
}

std::uint32_t checkVersion(std::uint32_t libraryVersion, std::uint32_t clientVersion) {
    if (libraryVersion != kLibraryVersion) fatalError(kStartupSource, kWrongLibraryLine);
    if ((clientVersion & kLowHalf) != kClientLowHalf) fatalError(kStartupSource, kLowHalfLine);
    if (clientVersion < kClientMajorFirst || clientVersion > kClientMajorLast)
        fatalError(kStartupSource, kMajorRangeLine);
    return clientVersion & ~kLowHalf;
}

void fatalError(const char* file, int line, const char* message) {
    if (fatalGuard.fetch_sub(1) < 0) {
        // Two reports are already under way: this one ends the process without a box of its own, and without
        // touching the streams, which those reports may hold.
        fatalGuard.fetch_add(1);
        writeFurtherReportLine(file, line);
        ::_exit(1);
    }
    const FatalGuardRelease release;
    char text[kFatalTextSize];
    if (file == nullptr) file = "";
    if (message != nullptr) {
        std::snprintf(text, sizeof text, "Error %s:%d\n\n%s", file, line, message);
    } else {
        std::snprintf(text, sizeof text, "Error %s:%d", file, line);
    }
    const FatalErrorHandler handler = fatalHandler.load();
    if (handler != nullptr) {
        handler(text);
    } else {
        defaultFatalErrorHandler(text);
    }
    endProcess();
}

FatalErrorHandler setFatalErrorHandler(FatalErrorHandler handler) {
    return fatalHandler.exchange(handler);
}

void defaultFatalErrorHandler(const char* text) {
    // A box would stop the host's audio until someone answers it: the audio thread writes the line instead.
    if ((threadFlags() & kInAudioCallback) != 0) {
        writeFatalLine(text);
        endProcess();
    }
    try {
        char16_t wide[kFatalTextSize];
        copyNarrowToWide(wide, text, kFatalTextSize);
        std::string captionText;
        {
            const std::lock_guard lock(captionMutex);
            captionText = captionLine;
        }
        platform::showMessage(String::toUtf8(StringRef(wide)), captionText);
    } catch (...) {
        writeFatalLine(text); // no memory for the box: the line still says why the process ends
    }
    endProcess();
}

std::uint32_t copyNarrowToWide(char16_t* destination, const char* source, std::uint32_t capacity) {
    if (capacity == 0) return 0;
    std::uint32_t count = 0;
    if (source != nullptr) {
        while (count + 1 < capacity && source[count] != '\0') {
            destination[count] = static_cast<unsigned char>(source[count]);
            ++count;
        }
    }
    destination[count] = u'\0';
    return count;
}

std::int32_t messageBox(StringRef text, std::int32_t buttons, std::int32_t defaultAnswer, std::int32_t icon,
                        const char16_t* boxCaption) {
    platform::Question question;
    question.text = String::toUtf8(text);
    if (boxCaption != nullptr) {
        question.caption = String::toUtf8(StringRef(boxCaption));
    } else {
        const std::lock_guard lock(captionMutex);
        question.caption = captionLine;
    }
    question.buttons = buttonsOf(buttons);
    question.defaultButton = defaultButtonOf(defaultAnswer, question.buttons);
    question.icon = iconOf(icon);
    return answerOf(platform::askQuestion(question));
}

const String& libraryCaption() {
    return caption;
}

std::uint32_t libraryProductId() {
    return productId.load();
}

} // namespace Zh::Zbl
