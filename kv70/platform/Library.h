#pragma once

#include "kv70/platform/String.h"

#include <cstdint>
#include <string>

namespace Zh::Zbl {

/** The platform library's own version word; clients pass it to Init_Zbl and checkVersion. */
inline constexpr std::uint32_t kLibraryVersion = 0x2030000;
/** The version word every KV 70 library is built with. */
inline constexpr std::uint32_t kClientVersion = 0x70001;

/** Answer codes of messageBox, also its default answers. */
inline constexpr std::int32_t kAnswerOk = 0;
inline constexpr std::int32_t kAnswerCancel = 1;
inline constexpr std::int32_t kAnswerYes = 2;
inline constexpr std::int32_t kAnswerNo = 3;
inline constexpr std::int32_t kAnswerAbort = 4;
inline constexpr std::int32_t kAnswerRetry = 5;
inline constexpr std::int32_t kAnswerIgnore = 6;

/** Starts the platform library once per process, on the thread that loads the plug-in: checks the versions
    (fatal on a mismatch, and on a second start), records product id and caption (null gives "Quorvane"; at
    most 255 units are kept), then brings up the process-wide services. False after a step failed; everything
    is undone then. */
bool Init_Zbl(std::uint32_t productId, const char16_t* caption, std::uint32_t libraryVersion,
              std::uint32_t clientVersion);
/** Takes down what Init_Zbl brought up, in reverse order; each step undoes only what it did. Safe without a
    start. */
void Exit_Zbl();
/** Between a successful Init_Zbl and Exit_Zbl; on the thread that starts the library. */
bool isLibraryStarted();

/** The client's major part (low 16 bits cleared); fatal when the words do not match. */
std::uint32_t checkVersion(std::uint32_t libraryVersion, std::uint32_t clientVersion);

/** Reports a broken invariant of any KV 70 library and ends the process with status 1; from any thread. At
    most two reports run at a time: a third writes the line "caption: Error file:line (further report)" to
    stderr and ends the process at once, with no box. The process ends with stdout and stderr flushed (when
    no other thread holds them) but without static destructors, which could pull objects away from threads
    that still run (the host's audio thread). */
[[noreturn]] void fatalError(const char* file, int line, const char* message = nullptr);

/** What receives a fatal report's text ("Error file:line", or "Error file:line\n\nmessage", cut to 1023
    bytes). The default shows the box with the library's caption and ends the process; on a thread inside
    the audio callback (kInAudioCallback) it writes the line "caption: text" to stderr instead, since a box
    would hold the host's audio until answered. A replacement that returns lets fatalError end the process;
    one that leaves by an exception (a test's) ends the report, and the exception goes on to the caller. Such
    a handler serves only reports whose way back to the test passes no noexcept function (destructors
    included): the exception would end the process there with std::terminate. */
using FatalErrorHandler = void (*)(const char* text);
/** Answers the previous handler; null restores the default. Any thread. */
FatalErrorHandler setFatalErrorHandler(FatalErrorHandler handler);
/** The default handler's work, for a replacement that wants it. Does not return. */
[[noreturn]] void defaultFatalErrorHandler(const char* text);

/** Copies a zero-terminated narrow text one unit per byte, at most capacity - 1 units (capacity at least 1),
    always zero-terminated; answers the units copied. */
std::uint32_t copyNarrowToWide(char16_t* destination, const char* source, std::uint32_t capacity);

/** Shows a question box with the library's caption (or caption when not null) and waits for the answer:
    buttons 1 OK/Cancel, 2 Yes/No, 3 Yes/No/Cancel, 4 Retry/Cancel, 5 Abort/Retry/Ignore, else OK; icon 1
   error, 2 warning, 3 question, 4 information, else none. A default answer naming no button of the set leaves
   the first one default. Answers the code of the button pressed, 0 for any other outcome. */
std::int32_t messageBox(StringRef text, std::int32_t buttons, std::int32_t defaultAnswer, std::int32_t icon,
                        const char16_t* caption = nullptr);

/** The caption of every box of the library: the publisher's name until Init_Zbl stores one. On the thread
    that starts the library. */
const String& libraryCaption();
/** The product id given to Init_Zbl; 0x3F3F3F3F ("????") before one was stored. */
std::uint32_t libraryProductId();

} // namespace Zh::Zbl
