/*
 * Exercises start, exit, fatal reports, the version gate, text copying and message boxes. Whatever
 * ends the process or changes state that exists once per process runs in a child: runChild passes
 * it a mode name and splits its stdout into lines, which ChildRun then finds by prefix. The other
 * tests stay in this process, with a fatal handler that throws or with message boxes captured and
 * answered by script. The prefixes and expected state lines must match the child's printf formats
 * character for character.
 */
#include "kv70/platform/Library.h"

#include "platform/system/MessageBox.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Zh::Zbl {
namespace {

using namespace std::chrono_literals;
using platform::MessageButton;
using platform::MessageButtons;
using platform::MessageIcon;

// The child's run: its exit code, what it printed and what it wrote to stderr.
struct ChildRun {
    // An empty value compares unequal to every number, so a run without an exit code fails each
    // status check.
    std::optional<int> exitCode;
    // In the order printed, without their line breaks; a last line that was never ended is kept
    // too.
    std::vector<std::string> lines;
    std::string errors;

    // Gives the rest of each matching line, in order: "box KV 70|Question" yields "KV 70|Question"
    // for the prefix "box ".
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            // Searching backwards from position 0 can match only at the start of the line, so a
            // prefix further in does not count.
            if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
        }
        return found;
    }
    std::vector<std::string> boxes() const { return linesStartingWith("box "); }
    // The space after the name matters: without it "after-attempt-1" would also match the line of
    // "after-attempt-10".
    std::string state(const std::string& when) const { return first("state " + when + " "); }
    std::string pool(const std::string& when) const { return first("pool " + when + " "); }
    std::string first(const std::string& prefix) const {
        const std::vector<std::string> found = linesStartingWith(prefix);
        // The placeholder equals no line the child prints, so a missing line fails against an
        // expected text and shows up readably in the message.
        return found.empty() ? std::string("(none)") : found.front();
    }
};

// Runs the child to its end, or for at most 20 seconds, so that a report that hangs fails its test
// instead of stopping the whole run.
ChildRun runChild(const std::vector<std::string>& arguments) {
    platform::testing::ChildProcess child(LIBRARY_CHILD_PATH, arguments, {},
                                          platform::testing::ChildProcess::ErrorOutput::captured);
    ChildRun run;
    run.exitCode = child.wait(20s);
    std::string output = child.output();
    run.errors = child.errorOutput();
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // Output may end without a line break, as the bare "pending" does. The rest is then the
        // last line, and start moves one past the size, which ends the loop. After a closing line
        // break no empty line is added.
        if (end == std::string::npos) end = output.size();
        run.lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return run;
}

// Fatal paths, seen from outside: the process ends with status 1 after one box.

struct FatalCase {
    // The child's mode first, then the arguments of that mode.
    std::vector<std::string> arguments;
    std::string box; // caption|text, line breaks as \n
    const char* catches;
};

TEST(FatalError, endsTheProcessWithStatusOneAfterOneBox) {
    // In the version cases the first word is the library's and the second the client's, whose high
    // half is the major part: 0x70001 is major 7 with low half 1. Majors 8 and 6 expect the same
    // position, since one check refuses both. Only the second start shows the caption given to the
    // first; the others report before any start. A null message adds nothing, while an empty one
    // still adds the two line breaks.
    const FatalCase cases[] = {
        {{"version", "0x2040000", "0x70001"}, "Quorvane|Error Library.cpp:229", "another library version"},
        {{"version", "0x2030000", "0x70002"}, "Quorvane|Error Library.cpp:232", "a low half other than 1"},
        {{"version", "0x2030000", "0x80001"}, "Quorvane|Error Library.cpp:235", "a major part above 7"},
        {{"version", "0x2030000", "0x60001"}, "Quorvane|Error Library.cpp:235", "a major part below 7"},
        {{"second-start"}, "KV 70|Error Library.cpp:70", "a second start"},
        {{"report", "-1"}, "Quorvane|Error Reverb.cpp:417", "no message"},
        {{"report", "0"}, "Quorvane|Error Reverb.cpp:417\\n\\n", "an empty message"},
        {{"report", "5"}, "Quorvane|Error Reverb.cpp:417\\n\\nmmmmz", "a message"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.catches);
        const ChildRun run = runChild(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        // Comparing the whole list also refuses a second box.
        EXPECT_EQ(run.boxes(), std::vector<std::string>{c.box});
        // The child prints this line only after checkVersion has returned, so its absence shows
        // that the report did not come back to the caller.
        EXPECT_TRUE(run.linesStartingWith("major ").empty()) << "the gate returned";
    }
}

// The child flushes this line before it starts again. It proves that the box of a second start is
// not a failure of the first one.
TEST(FatalError, aSecondStartComesAfterAFirstThatSucceeded) {
    const ChildRun run = runChild({"second-start"});
    EXPECT_EQ(run.linesStartingWith("first "), std::vector<std::string>{"1"});
}

TEST(FatalError, aTextOverTheBufferKeepsItsFirst1023Characters) {
    // The message is 1999 times 'm' and a closing 'z', so a 'z' in the box would mean that the end
    // was kept.
    const ChildRun run = runChild({"report", "2000"});
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> boxes = run.boxes();
    // Must stop here on a mismatch, because front() on an empty list is undefined.
    ASSERT_EQ(boxes.size(), 1u);
    const std::string prefix = "Quorvane|Error Reverb.cpp:417\\n\\n";
    const std::string& box = boxes.front();
    ASSERT_EQ(box.rfind(prefix, 0), 0u) << box.substr(0, 60);
    // Two of the 1023 characters are the line breaks, shown here as two characters each.
    const std::size_t headLength = std::string("Error Reverb.cpp:417\n\n").size();
    // The head takes 22 characters, 20 of text and 2 line breaks, which leaves 1001 of the
    // message.
    EXPECT_EQ(box.substr(prefix.size()), std::string(1023 - headLength, 'm'));
}

TEST(FatalError, onTheAudioThreadWritesTheLineAndShowsNoBox) {
    const ChildRun run = runChild({"audio"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.boxes().empty()) << "a box held the audio thread";
    // The line breaks become spaces so that the report stays on one line: the two after the head
    // give the double space, the one inside the message a single space.
    EXPECT_EQ(run.errors, "Quorvane: Error Engine.cpp:88  lost block\n");
}

// Static destructors could pull objects away from the host's threads that still run: they are not run.
TEST(FatalError, flushesWhatTheCStreamsHoldAndEndsWithoutStaticDestructors) {
    const ChildRun run = runChild({"unflushed"});
    EXPECT_EQ(run.exitCode, 1);
    // The child's static witness would add a line of its own if destructors ran, so the exact list
    // covers both the flush and the skipped destructors.
    EXPECT_EQ(run.lines, std::vector<std::string>{"pending"});
}

struct HeldStreamCase {
    const char* stream;
    // All of stdout, in order.
    std::vector<std::string> lines;
};

// A thread blocked in stdio holds its stream's lock for good: the report still ends the process, and what
// the free streams hold still comes out.
TEST(FatalError, endsTheProcessWhileAnotherThreadHoldsAStream) {
    // The box comes first although "pending" was printed earlier: the box is written straight to
    // the descriptor, while "pending" waits in stdout's buffer for the flush at the end. When
    // stdout itself is held, that buffer cannot be flushed and its text is lost.
    const HeldStreamCase cases[] = {
        {"stdin", {"box Quorvane|Error Reverb.cpp:21", "pending"}},
        {"stdout", {"box Quorvane|Error Reverb.cpp:21"}},
    };
    for (const HeldStreamCase& c : cases) {
        SCOPED_TRACE(c.stream);
#if defined(PROJECT_SANITIZER_THREAD)
        // ThreadSanitizer's own exit waits on a held stdout, after the report has done its part; the plain
        // builds check that the report itself never waits on it.
        if (std::string(c.stream) == "stdout") continue;
#endif
        const ChildRun run = runChild({"held-stream", c.stream});
        EXPECT_EQ(run.exitCode, 1) << "the process hung on the stream's lock";
        EXPECT_EQ(run.lines, c.lines);
    }
}

TEST(FatalError, aReplacedHandlerGetsTheTextAndTheProcessStillEnds) {
    const ChildRun run = runChild({"handler"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.boxes().empty()) << "the default handler ran too";
    // The child's handler leaves this line in stdout's buffer, so seeing it also shows that the
    // streams are flushed after the handler returns.
    EXPECT_EQ(run.linesStartingWith("handler "),
              std::vector<std::string>{"Error Reverb.cpp:5\\n\\nreplaced"});
}

TEST(FatalError, aThirdConcurrentReportEndsTheProcessAtOnceWithoutABox) {
    const ChildRun run = runChild({"three-reports"});
    EXPECT_EQ(run.exitCode, 1) << "the process did not end";
    std::vector<std::string> boxes = run.boxes();
    // The first two reports come from two threads, whose boxes may appear in either order.
    std::sort(boxes.begin(), boxes.end());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Quorvane|Error First.cpp:1", "Quorvane|Error Second.cpp:2"}));
    EXPECT_EQ(run.errors, "Quorvane: Error Third.cpp:3 (further report)\n")
        << "the third report left no trace";
}

// In-process reports through a handler that throws, as a test of another library would use it.

struct Reported {
    // An owned copy, so the text stays valid after the reporting call has been unwound.
    std::string text;
};

// Leaves fatalError by exception, before it gets to end the process; that is what lets reports be
// tested in this process.
void throwingHandler(const char* text) {
    throw Reported{text};
}

// Installs the throwing handler for one report and puts the earlier one back, so that other tests
// keep theirs. The placeholder text comes back if no report was thrown.
std::string reportedText(const char* file, int line, const char* message) {
    const FatalErrorHandler previous = setFatalErrorHandler(&throwingHandler);
    std::string text = "(no report)";
    try {
        fatalError(file, line, message);
    } catch (const Reported& reported) {
        text = reported.text;
    }
    setFatalErrorHandler(previous);
    return text;
}

TEST(FatalError, aHandlerThatThrowsEndsOnlyItsReport) {
    // More than two reports in a row: each one that ended no longer counts against the guard.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reportedText("Path.cpp", 300 + i, nullptr), "Error Path.cpp:" + std::to_string(300 + i));
    // A null file gives an empty name, but the colon and the number stay.
    EXPECT_EQ(reportedText(nullptr, 7, "no file"), "Error :7\n\nno file");
}

TEST(CheckVersion, answersTheClientsMajorPartForMatchingWords) {
    // The major part stays in the high half, so the answer is 0x70000 and not 7.
    EXPECT_EQ(checkVersion(kLibraryVersion, kClientVersion), 0x70000u);
}

// Start and exit, each in a child: the main thread can be made once per process.

constexpr const char* kNothingStarted =
    "started=0 types=0 notifier=0 volumes=0 registryLock=0 mainThread=0 window=";
// Both counts must be 0: with no lock in use, the pool has to give its blocks back as well.
constexpr const char* kPoolEmpty = "locks=0 blocks=0";

// The child starts, shows a question, exits twice and starts again, printing the state after each
// step. The second exit must find nothing left to undo, and the restart must reach the same state
// as the first start.
TEST(Library, startBringsUpTheServicesAndExitTakesThemDownAgain) {
    const ChildRun run = runChild({"start", "text"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.linesStartingWith("started "), std::vector<std::string>{"1 product 0x5a68243e"});
    EXPECT_EQ(run.state("before"), kNothingStarted);
    // The product id 0x5a68243e appears in the window name as its four bytes read as characters,
    // highest first: 5a 'Z', 68 'h', 24 '$', 3e '>'.
    EXPECT_EQ(run.state("after-start"), "started=1 types=16 notifier=1 volumes=1 registryLock=1 mainThread=1 "
                                        "window=Zh-Zh$>-DeviceNotificationWindow")
        << "the notifier's window carries the product id only when the id is stored before it starts";
    EXPECT_EQ(run.state("after-exit"), kNothingStarted);
    EXPECT_EQ(run.pool("after-exit"), kPoolEmpty)
        << "a lock left taken, or the pool released before the services gave their locks back";
    EXPECT_EQ(run.state("after-second-exit"), kNothingStarted);
    EXPECT_EQ(run.pool("after-second-exit"), kPoolEmpty);
    EXPECT_EQ(run.linesStartingWith("restarted "), std::vector<std::string>{"1"});
    EXPECT_EQ(run.state("after-restart"), run.state("after-start"));
    // The question is the only box of the run, so neither start nor either exit reported anything.
    EXPECT_EQ(run.boxes(), std::vector<std::string>{"KV 70|Question"});
}

// The child makes the main thread itself beforehand, so the start's own attempt to make it fails
// after other steps have succeeded.
TEST(Library, aStepThatFailsUndoesTheStepsBeforeIt) {
    const ChildRun run = runChild({"main-thread-taken"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.linesStartingWith("started "), std::vector<std::string>{"0"});
    const std::string before = run.state("before");
    EXPECT_EQ(before, "started=0 types=0 notifier=0 volumes=0 registryLock=0 mainThread=1 window=");
    // mainThread=1 must survive: the failed start may undo only what it did itself.
    EXPECT_EQ(run.state("after-start"), before) << "a step was left done, or the foreign main thread went";
    EXPECT_EQ(run.pool("after-start"), kPoolEmpty);
    // This failure is told by the return value alone, not by a fatal report.
    EXPECT_TRUE(run.boxes().empty());
}

// The child brings up the registry lock, the file types and one lock by hand. An exit with no
// start before it owns none of them and must leave them in place.
TEST(Library, exitWithoutAStartChangesNothing) {
    const ChildRun run = runChild({"exit-only"});
    EXPECT_EQ(run.exitCode, 0);
    const std::string before = run.state("before");
    EXPECT_EQ(before, "started=0 types=16 notifier=0 volumes=0 registryLock=1 mainThread=0 window=");
    EXPECT_EQ(run.state("after-exit"), before);
    EXPECT_EQ(run.pool("before"), "locks=1 blocks=1");
    EXPECT_EQ(run.pool("after-exit"), run.pool("before")) << "the pool of a lock still in use went";
}

// Memory that runs out at any allocation of the start: the start answers false (or the allocation's
// exception comes through) and leaves everything as it found it, or it went on and everything is up. The
// start after the last refused allocation succeeds.
TEST(Library, aStartThatRunsOutOfMemoryAnywhereLeavesTheStateItFound) {
    // Nothing, one service, or three services run already. A failed start must leave these running
    // and bring down only what it added.
    const std::vector<std::string> runningBefore[] = {{}, {"notifier"}, {"types", "notifier", "volumes"}};
    for (const std::vector<std::string>& before : runningBefore) {
        SCOPED_TRACE(::testing::Message()
                     << "running before the start: " << ::testing::PrintToString(before));
        std::vector<std::string> arguments{"allocation-failures"};
        arguments.insert(arguments.end(), before.begin(), before.end());
        const ChildRun run = runChild(arguments);
        EXPECT_EQ(run.exitCode, 0);
        // Taken from the child instead of a constant, since it differs with the services already
        // running.
        const std::string stateBefore = run.state("before");
        const std::string poolBefore = run.pool("before");
        // The child refuses allocation 0, then 1, and so on, until a start finishes without
        // reaching the refused one; that start prints this line.
        ASSERT_EQ(run.linesStartingWith("clean "), std::vector<std::string>{"1"}) << "no start succeeded";
        const std::string started = run.state("after-clean-start");
        // Only the beginning is compared: the window name behind it depends on whether the
        // notifier was running before the product id was stored.
        EXPECT_EQ(started.rfind("started=1 types=16 notifier=1 volumes=1 registryLock=1 mainThread=1", 0), 0u)
            << started;
        const std::vector<std::string> attempts = run.linesStartingWith("attempt ");
        EXPECT_FALSE(attempts.empty()) << "no allocation of the start was refused";
        for (const std::string& attempt : attempts) {
            // An attempt reads "12 escaped": the number of the refused allocation, then "1" for a
            // start that succeeded, "0" for one that answered false, or "escaped" for an exception
            // that came through.
            const std::string n = attempt.substr(0, attempt.find(' '));
            const std::string result = attempt.substr(attempt.find(' ') + 1);
            SCOPED_TRACE("allocation " + attempt);
            // The start coped with the refused allocation, so it must be as complete as the clean
            // one. The child exits after such an attempt, which gives the next one the same ground
            // to begin from.
            if (result == "1") {
                EXPECT_EQ(run.state("after-attempt-" + n), started);
            } else {
                EXPECT_EQ(run.state("after-attempt-" + n), stateBefore);
                EXPECT_EQ(run.pool("after-attempt-" + n), poolBefore);
            }
        }
        // The exit, too, leaves running what ran before the start.
        EXPECT_EQ(run.state("after-exit"), stateBefore);
    }
}

TEST(Library, aFailedLaterStepUndoesTheStepsBeforeIt) {
#if defined(PROJECT_SANITIZER_ADDRESS)
    // Returns from the test body, so nothing below runs in this build.
    GTEST_SKIP()
        << "UndefinedBehaviorSanitizer's vptr check tests that an object is readable through a pipe of "
           "its own, which a process without a free descriptor cannot make, so every object reads as "
           "invalid";
#endif
    // The child lowers its descriptor limit to the lowest free number, so a new descriptor cannot
    // be opened during the start, and restores the limit before it starts again.
    const ChildRun run = runChild({"no-descriptors"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.linesStartingWith("started "), std::vector<std::string>{"0"});
    EXPECT_EQ(run.state("after-start"), kNothingStarted) << "types or the main thread were left behind";
    EXPECT_EQ(run.pool("after-start"), kPoolEmpty);
    // With descriptors available again the same process can start, so the failed attempt left
    // nothing in the way.
    EXPECT_EQ(run.linesStartingWith("restarted "), std::vector<std::string>{"1"});
}

struct CaptionCase {
    // Selects the caption the child passes to the start: "null" for a null pointer, "long" for 300
    // letters.
    const char* argument;
    std::string caption;
};

TEST(Library, theCaptionIsThePublishersNameWithoutOneAndKeeps255Units) {
    std::string longCaption;
    // The same repeating alphabet as the child's 300 letters, cut after 255: the last one has
    // index 254, and 254 % 26 = 20 gives 'u'.
    for (int i = 0; i < 255; ++i)
        longCaption += static_cast<char>('a' + i % 26);
    const CaptionCase cases[] = {{"null", "Quorvane"}, {"long", longCaption}};
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(c.argument);
        const ChildRun run = runChild({"start", c.argument});
        EXPECT_EQ(run.linesStartingWith("started "), std::vector<std::string>{"1 product 0x5a68243e"});
        // The child asks its question before it exits, so the box carries the caption that the
        // start stored.
        EXPECT_EQ(run.boxes(), std::vector<std::string>{c.caption + "|Question"});
    }
}

TEST(Library, theProductIdReadsAsFourQuestionMarksBeforeAStart) {
    // '?' is 0x3F. This holds only while no test starts the library in this process, which is one
    // more reason to start it in a child.
    EXPECT_EQ(libraryProductId(), 0x3F3F3F3Fu);
    EXPECT_EQ(libraryCaption(), u"Quorvane");
}

// copyNarrowToWide

struct CopyCase {
    const char* source;
    // In units, with the terminator counted.
    std::uint32_t capacity;
    // Its length is also the count the function must return, without the terminator.
    std::u16string copied;
};

TEST(CopyNarrowToWide, copiesAtMostCapacityLessOneUnitsAndAlwaysTerminates) {
    // Capacity 3 leaves room for "ab" and the terminator, and capacity 1 for the terminator alone.
    // "abcd" needs 5 to fit whole. A null source copies as an empty text.
    const CopyCase cases[] = {
        {"abcd", 3, u"ab"},  {"abcd", 5, u"abcd"}, {"abcd", 1, u""},  {"", 4, u""},
        {"abcd", 4, u"abc"}, {"abcd", 9, u"abcd"}, {nullptr, 4, u""},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.source ? c.source : "(null)") << " into " << c.capacity);
        // One unit more than the largest capacity below, 9, so that buffer[c.capacity] stays
        // inside the array; a case with a larger capacity needs a larger buffer.
        char16_t buffer[10];
        // The mark shows which units were never written.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(copyNarrowToWide(buffer, c.source, c.capacity), c.copied.size());
        EXPECT_EQ(std::u16string(buffer), c.copied);
        EXPECT_EQ(buffer[c.capacity], u'#') << "written past the capacity";
    }
}

TEST(CopyNarrowToWide, givesEachByteItsOwnUnit) {
    char16_t buffer[4];
    // 0xE9 and 0x80 are negative where char is signed; widened with their sign they would become
    // 0xFFE9 and 0xFF80.
    EXPECT_EQ(copyNarrowToWide(buffer, "\xE9\x7F\x80", 4), 3u);
    EXPECT_EQ(std::u16string(buffer), std::u16string({0xE9, 0x7F, 0x80}));
}

// messageBox: the library's answer codes on the platform's question box, answered by script.

struct BoxCase {
    // The first three fields are the library's codes, the last three what the platform's box must
    // be given for them. Codes outside 0 to 5, such as 9 and -1, show a lone OK button.
    std::int32_t buttons;
    // An answer code, not a button position: 0 ok, 1 cancel, 2 yes, 3 no, 4 abort, 5 retry, 6
    // ignore.
    std::int32_t defaultAnswer;
    // 1 to 4 give error, warning, question and information; 0 and the values outside, such as 5
    // and -3, give no icon.
    std::int32_t icon;
    MessageButtons shown;
    MessageButton defaultButton;
    MessageIcon shownIcon;
};

TEST(MessageBox, mapsButtonsDefaultAndIconOntoTheQuestionBox) {
    using enum MessageButton;
    // A default that the shown set lacks falls back to the set's first button: cancel (1) with yes
    // and no gives yes, ok (0) with retry and cancel gives retry, and 99 with abort, retry and
    // ignore gives abort.
    const BoxCase cases[] = {
        {0, 0, 0, MessageButtons::ok, ok, MessageIcon::none},
        {9, 1, 5, MessageButtons::ok, ok, MessageIcon::none},
        {-1, 7, -3, MessageButtons::ok, ok, MessageIcon::none},
        {1, 1, 1, MessageButtons::okCancel, cancel, MessageIcon::error},
        {1, 0, 2, MessageButtons::okCancel, ok, MessageIcon::warning},
        {1, 7, 3, MessageButtons::okCancel, ok, MessageIcon::question},
        {2, 3, 4, MessageButtons::yesNo, no, MessageIcon::information},
        {2, 1, 0, MessageButtons::yesNo, yes, MessageIcon::none},
        {2, 7, 0, MessageButtons::yesNo, yes, MessageIcon::none},
        {3, 3, 0, MessageButtons::yesNoCancel, no, MessageIcon::none},
        {3, 1, 0, MessageButtons::yesNoCancel, cancel, MessageIcon::none},
        {3, 2, 0, MessageButtons::yesNoCancel, yes, MessageIcon::none},
        {4, 1, 0, MessageButtons::retryCancel, cancel, MessageIcon::none},
        {4, 5, 0, MessageButtons::retryCancel, retry, MessageIcon::none},
        {4, 0, 0, MessageButtons::retryCancel, retry, MessageIcon::none},
        {5, 5, 0, MessageButtons::abortRetryIgnore, retry, MessageIcon::none},
        {5, 6, 0, MessageButtons::abortRetryIgnore, ignore, MessageIcon::none},
        {5, 1, 0, MessageButtons::abortRetryIgnore, abort, MessageIcon::none},
        {5, 99, 0, MessageButtons::abortRetryIgnore, abort, MessageIcon::none},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "buttons " << c.buttons << ", default " << c.defaultAnswer << ", icon " << c.icon);
        // Made anew for each case, so that its list holds the box of this case alone.
        const platform::CapturedMessages captured;
        messageBox(StringRef(u"Overwrite?"), c.buttons, c.defaultAnswer, c.icon, u"Kel-N");
        const std::vector<platform::CapturedMessages::Message> messages = captured.messages();
        ASSERT_EQ(messages.size(), 1u);
        const platform::CapturedMessages::Message& box = messages.front();
        EXPECT_EQ(box.caption, "Kel-N");
        EXPECT_EQ(box.text, "Overwrite?");
        EXPECT_EQ(box.buttons, c.shown);
        EXPECT_EQ(box.defaultButton, c.defaultButton);
        EXPECT_EQ(box.icon, c.shownIcon);
    }
}

struct AnswerCase {
    std::int32_t buttons;
    // Empty when the box ends without a button being pressed.
    std::optional<MessageButton> pressed;
    std::int32_t answer;
};

TEST(MessageBox, answersTheCodeOfTheButtonPressedAndZeroForAnyOtherOutcome) {
    using enum MessageButton;
    // OK and no button at all both answer 0, so a caller cannot tell them apart. The other codes
    // are the ones that the default answer uses.
    const AnswerCase cases[] = {
        {0, ok, 0},     {1, cancel, 1}, {2, yes, 2},          {2, no, 3},
        {3, cancel, 1}, {3, no, 3},     {5, abort, 4},        {5, retry, 5},
        {5, ignore, 6}, {4, retry, 5},  {3, std::nullopt, 0}, {9, std::nullopt, 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buttons " << c.buttons << ", answer " << c.answer);
        platform::CapturedMessages captured;
        // Has to be set before the call, since it applies to the next box shown.
        captured.answerNext(c.pressed);
        // 7 is no button's code, so the default asks for no particular button.
        EXPECT_EQ(messageBox(StringRef(u"Go on?"), c.buttons, 7, 0), c.answer);
    }
}

TEST(MessageBox, withoutACaptionShowsTheLibrarysAndKeepsTheTextsUnits) {
    const platform::CapturedMessages captured;
    const char16_t text[] = u"Gr\u00FC\u00DFe \u2192 done";
    // 12 counts the units of the text without its terminator; the two umlaut letters and the arrow
    // take one unit each.
    messageBox(StringRef(text, 12), 0, 7, 0);
    ASSERT_EQ(captured.messages().size(), 1u);
    // No start has run in this process, so the library's caption is still the default one.
    EXPECT_EQ(captured.messages()[0].caption, "Quorvane");
    EXPECT_EQ(captured.messages()[0].text, "Gr\u00FC\u00DFe \u2192 done");
}

} // namespace
} // namespace Zh::Zbl
