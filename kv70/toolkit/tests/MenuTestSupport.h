#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ToolkitFixture.h"
#include "kv70/toolkit/Controls/Control.h"

namespace Zh::Zbl {
class Stream;
}

// What the menu tests share: records written into bytes and read back, the pop-up menu record of the
// self-drawn menu and the second menu button, a log of a control's reports and the fatal end of a read.
namespace toolkit_test {

/** The bytes the writer puts into a growing memory stream. */
Bytes writtenBytes(const std::function<void(Zh::Zbl::Stream&)>& write);
/** The control's own record reader over the bytes; whether it accepted them. */
bool readBytes(Vesk::Control& into, Bytes bytes);

/** A pop-up menu record: the common control record, the version, the entry count, then per entry a
    separator flag and, for a text (a null one is a separator), the text and an id counting up from firstId.
 */
void writeMenuRecord(Zh::Zbl::Stream& stream, std::int32_t version, const std::vector<const char*>& texts,
                     std::int32_t firstId);

/** One line per report a control sends: its id, then a blank and what describe adds for it; a report that
    describe answers nullopt for is left out. Without describe every report is its id alone. */
struct ReportLog : Vesk::ControlListener {
    using Describe = std::function<std::optional<std::string>(std::int32_t eventId, void* payload)>;
    ReportLog() = default;
    explicit ReportLog(Describe describer) : describe(std::move(describer)) {}
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    Describe describe;
    std::vector<std::string> log;
};

/** Expects the read to end a child process with exit code 1 and a fatal report matching the pattern; the
    report's message box goes to stderr, where the pattern is looked for. */
void expectFatalRead(const std::function<void()>& read, const std::string& pattern);

} // namespace toolkit_test
