/*
 * Carries records between byte vectors and controls, and turns what a control reports into lines
 * of text. A test builds its input with writtenBytes, often around writeMenuRecord, and passes the
 * result to readBytes, which hands it to the control's own reader. ReportLog listens on the side,
 * while expectFatalRead covers reads that end the process. Writing and reading each use a memory
 * stream of their own, so only the bytes pass between them.
 */
#include "MenuTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "kv70/platform/Stream.h"
#include "platform/system/MessageBox.h"

namespace toolkit_test {

Bytes writtenBytes(const std::function<void(Zh::Zbl::Stream&)>& write) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
    write(stream);
    // The stream's position serves as the length, so a writer that seeks back before it returns
    // cuts the result short.
    const auto length = static_cast<std::size_t>(stream.storage().tell64());
    return Bytes(stream.storage().data(), stream.storage().data() + length);
}

bool readBytes(Vesk::Control& into, Bytes bytes) {
    Zh::Zbl::MemoryStream stream;
    stream.storage().openExternal(Zh::Zbl::IStorage::kRead, bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size()));
    return into.read(stream);
}

void writeMenuRecord(Zh::Zbl::Stream& stream, std::int32_t version, const std::vector<const char*>& texts,
                     std::int32_t firstId) {
    Vesk::Control common;
    common.write(stream);
    stream.writeInt32(version);
    stream.writeInt32(static_cast<std::int32_t>(texts.size()));
    std::int32_t id = firstId;
    for (const char* text : texts) {
        // A separator is the flag alone and uses up no id: "A", null, "B" from id 10 gives 0 "A"
        // 10, then 1, then 0 "B" 11.
        stream.writeInt8(text == nullptr ? 1 : 0);
        if (text == nullptr) continue;
        stream.writeString(text);
        stream.writeInt32(id++);
    }
}

bool ReportLog::controlEvent(std::int32_t, std::int32_t eventId, void* payload) {
    std::string line = std::to_string(eventId);
    if (describe) {
        const std::optional<std::string> detail = describe(eventId, payload);
        if (!detail) return false;
        if (!detail->empty()) line += " " + *detail;
    }
    log.push_back(line);
    return false;
}

void expectFatalRead(const std::function<void()>& read, const std::string& pattern) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A read that returns reaches exit code 0 and so fails the expectation of 1.
    EXPECT_EXIT(
        {
            platform::setMessageHook([](const std::string& caption, const std::string& text) {
                std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
                std::fflush(stderr);
            });
            read();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), pattern);
}

} // namespace toolkit_test
