/*
 * Checks how a stream turns numbers and strings into bytes and back, over memory, window and file
 * storages. Written items are compared with exact hex layouts, so a byte order mistake made alike
 * in writing and reading still shows. Hand-made records then test the string readers: a count
 * comes first, and one that the data cannot meet must give an empty string and a stream that is no
 * longer good. This has to hold both for storages that can say how much remains and for those that
 * cannot.
 */
#include "kv70/platform/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FilesTestSupport.h"
#include "kv70/platform/RangeLimitingStorage.h"

using namespace Zh::Zbl;
using files_test::hex;
using files_test::unhex;

namespace {

// Runs one writer on an empty stream and returns its bytes as hex. The byte order is set before
// the call so that it applies to everything the writer puts out.
std::string written(const std::function<void(Stream&)>& write, std::int32_t order) {
    MemoryStream stream;
    // From capacity 0 the factor yields nothing to add, so the first write gets exactly the room
    // it needs.
    stream.storage().openGrowingByFactor(IStorage::kReadWrite, 0, 0.5f);
    stream.setByteOrder(order);
    write(stream);
    return hex(files_test::writtenBytes(stream));
}

} // namespace

// Order 1 is little-endian, while 0 and 2 both reverse. In a string the count is reversed as a
// number, narrow bytes keep their order and wide units are reversed one by one: with order 2, "ab"
// gives 00000002 and then 6162 or 00610062.
TEST(Stream, writesEachItemInItsLayout) {
    const struct {
        std::function<void(Stream&)> write;
        std::int32_t order;
        const char* expected;
        const char* catches;
    } cases[] = {
        {[](Stream& s) { s.writeInt32(0x01020304); }, 1, "04030201", "little-endian natively"},
        {[](Stream& s) { s.writeInt32(0x01020304); }, 2, "01020304", "any other order reverses"},
        {[](Stream& s) { s.writeInt16(0x0102); }, 1, "0201", "16 bits"},
        {[](Stream& s) { s.writeInt16(0x0102); }, 2, "0102", "16 bits reversed"},
        {[](Stream& s) { s.writeInt64(0x0102030405060708); }, 1, "0807060504030201", "64 bits"},
        {[](Stream& s) { s.writeInt64(0x0102030405060708); }, 0, "0102030405060708",
         "64 bits reversed whole"},
        {[](Stream& s) { s.writeInt8(-1); }, 2, "ff", "a byte is never reversed"},
        {[](Stream& s) { s.writeBool(5); }, 1, "01", "any non-zero bool is 1"},
        {[](Stream& s) { s.writeBool(0); }, 1, "00", "false"},
        {[](Stream& s) { s.writeFloat(1.0f); }, 1, "0000803f", "a float's bit pattern"},
        {[](Stream& s) { s.writeDouble(1.0); }, 2, "3ff0000000000000", "a double reversed"},
        {[](Stream& s) { s.writeString("abc"); }, 1, "03000000616263", "a narrow string: count and bytes"},
        {[](Stream& s) { s.writeString(""); }, 1, "00000000", "an empty string is its count"},
        {[](Stream& s) { s.writeString("ab"); }, 2, "000000026162", "narrow bytes are never reversed"},
        {[](Stream& s) { s.writeWString(u"ab"); }, 1, "0200000061006200", "a wide string: count and units"},
        {[](Stream& s) { s.writeWString(u"ab"); }, 2, "0000000200610062", "each unit reversed"},
        {[](Stream& s) { s.writeWString(u""); }, 1, "00000000", "an empty wide string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(written(c.write, c.order), c.expected);
    }
}

TEST(Stream, readsBackWhatItWrote) {
    for (const std::int32_t order : {1, 2}) {
        SCOPED_TRACE(order);
        MemoryStream out;
        // The numbers take 27 bytes and the two strings 16, together 43, so the storage grows in
        // steps of 16 to 48 along the way.
        out.storage().openGrowing(IStorage::kReadWrite, 0, 16);
        out.setByteOrder(order);
        out.writeInt8(-5);
        out.writeInt16(-2);
        out.writeInt32(0x01020304);
        out.writeInt64(-0x0102030405060708);
        out.writeFloat(-0.25f);
        out.writeDouble(3.5);
        out.writeString("text");
        out.writeWString(u"w\u00e9");

        files_test::ReadStream in(files_test::writtenBytes(out));
        in.setByteOrder(order);
        // The data carries no type marks, so the reads must follow the order of the writes
        // exactly.
        EXPECT_EQ(in.readInt8(), -5);
        EXPECT_EQ(in.readInt16(), -2);
        EXPECT_EQ(in.readInt32(), 0x01020304);
        EXPECT_EQ(in.readInt64(), -0x0102030405060708);
        EXPECT_EQ(in.readFloat(), -0.25f);
        EXPECT_EQ(in.readDouble(), 3.5);
        EXPECT_EQ(in.readString(), "text");
        EXPECT_EQ(in.readWString(), String(u"w\u00e9"));
        EXPECT_TRUE(in.isGood());
        // Ending exactly at the end shows that the reads took as many bytes as were written; one
        // byte more would have failed. A stream at its end still counts as good.
        EXPECT_EQ(in.getStorage()->state(), IStorage::kEnd);
    }
}

TEST(Stream, readsShortStringsAndEmptyWideStrings) {
    // A short string has a count of one byte, here 02, so 'z' must be the next item.
    files_test::ReadStream shortString(unhex("0268697a"));
    const std::string text = shortString.readShortString();
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(text.c_str()[2], '\0');
    EXPECT_EQ(shortString.readInt8(), 'z');

    files_test::ReadStream emptyWide(unhex("000000007f"));
    EXPECT_TRUE(emptyWide.readWString().empty());
    EXPECT_EQ(emptyWide.readInt8(), 0x7f) << "a count of 0 reads nothing more";
}

// Here the storage knows what remains, so a count can be refused by comparing it with the bytes
// left. A wide count is in units of two bytes: 0x40000000 units are 0x80000000 bytes, too many for
// a signed 32-bit number, and 3 units need 6 bytes where 4 remain.
TEST(Stream, refusesCountsBeyondWhatRemains) {
    const struct {
        const char* recordHex;
        bool wide;
        const char* catches;
    } cases[] = {
        {"ffffff7f616263", false, "a narrow count far beyond the bytes"},
        {"04000000616263", false, "a narrow count one byte beyond"},
        {"ffffffff616263", false, "a negative narrow count"},
        {"00000040616263", true, "a wide count whose bytes overflow 32 bits"},
        {"0200000061006200ff", true, "a wide count that fits is not refused"},
        {"0300000061006200", true, "a wide count one unit beyond"},
        {"feffffff", true, "a negative wide count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        files_test::ReadStream in(unhex(c.recordHex));
        // The expected result comes from the row's description, so the phrase "is not refused"
        // must stay in the row that fits and appear in no other.
        const bool fits = std::string(c.catches).find("is not refused") != std::string::npos;
        // The narrow branch expects an empty string in every case, so a narrow row that fits would
        // need a branch of its own.
        if (c.wide)
            EXPECT_EQ(in.readWString().size(), fits ? 2u : 0u);
        else
            EXPECT_TRUE(in.readString().empty());
        EXPECT_EQ(in.isGood(), fits);
    }

    // A window knows its own end, short of its inner storage's.
    std::string bytes = unhex("0a000000") + std::string(20, 'x');
    MemoryStorage inner;
    inner.openExternal(IStorage::kRead, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    RangeLimitingStorage window;
    // The count is 10 and 20 bytes follow it in the inner storage, but the window ends 4 bytes
    // after the count, so the string must be refused.
    ASSERT_TRUE(window.open(0, 8, &inner, false));
    Stream windowed(&window);
    EXPECT_TRUE(windowed.readString().empty());
    EXPECT_FALSE(windowed.isGood());
}

// With no known end, a count is proved wrong only when the bytes run out. A string that arrives in
// part is dropped whole: 3 wide units need 6 bytes, and 5 give an empty string.
TEST(Stream, overAStorageThatCannotSayWhatRemainsKeepsOnlyWholeStrings) {
    const struct {
        const char* recordHex;
        bool wide;
        const char* expectedUtf8; // nullptr: refused
        const char* catches;
    } cases[] = {
        {"00000040616263646566", false, nullptr, "a narrow count of 1 GiB over seven bytes"},
        {"04000000616263", false, nullptr, "a narrow count one byte beyond"},
        {"ffffffff616263", false, nullptr, "a negative narrow count"},
        {"03000000616263", false, "abc", "a narrow string that arrives whole"},
        {"00000020610062006300", true, nullptr, "a wide count of 1 GiB over three units"},
        {"030000006100620063", true, nullptr, "a wide string short by one byte"},
        {"03000000610062006300", true, "abc", "a wide string that arrives whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        files_test::UnknownExtentStream in(unhex(c.recordHex));
        if (c.wide) {
            const String text = in.readWString();
            // The expected texts are plain ASCII, so their UTF-8 length equals the number of wide
            // units.
            EXPECT_EQ(text.size(), c.expectedUtf8 ? std::strlen(c.expectedUtf8) : 0u);
            if (c.expectedUtf8) {
                EXPECT_EQ(String::toUtf8(text), c.expectedUtf8);
            }
        } else {
            const std::string text = in.readString();
            EXPECT_EQ(text, c.expectedUtf8 ? c.expectedUtf8 : "");
        }
        EXPECT_EQ(in.isGood(), c.expectedUtf8 != nullptr);
    }

    // A string longer than one reading piece still arrives whole.
    const std::string longText(10000, 'q');
    // 10270000 is the little-endian count 0x2710, which is 10000.
    files_test::UnknownExtentStream in(unhex("10270000") + longText);
    EXPECT_EQ(in.readString(), longText);
    EXPECT_TRUE(in.isGood());
}

// With no storage set, the calls answer with neutral values: -1 for the position, 0 for numbers
// and counts, and empty strings.
TEST(Stream, withoutAStorageReadsNothing) {
    Stream stream;
    EXPECT_EQ(stream.tell(), -1);
    EXPECT_FALSE(stream.isGood());
    EXPECT_EQ(stream.readInt32(), 0);
    EXPECT_EQ(stream.writeInt32(1), 0u);
    EXPECT_TRUE(stream.readString().empty());
    EXPECT_TRUE(stream.readWString().empty());
}

TEST(FileStream, writesAndReadsAFile) {
    files_test::ensureStandardTypes();
    files_test::TempFolder folder;
    const Path path(folder.text() + u"stream.xml");
    {
        // The inner scope destroys the writing stream before the same file is opened for reading.
        FileStream out;
        ASSERT_TRUE(out.open(path, IStorage::kWrite, FileStorage::kNoLock));
        out.writeInt32(7);
        path.write(out);
        out.writeWString(u"end");
        // The number takes 4 bytes and the wide string 10, a count of 4 and three units of 2. The
        // path's record between them is 7 bytes longer than the UTF-8 text of its URL.
        EXPECT_EQ(out.tell(),
                  4 + 6 +
                      static_cast<std::int32_t>(String::toUtf8(*urlFromPathText(path.fullPath())).size()) +
                      1 + 10);
    }
    FileStream in;
    ASSERT_TRUE(in.open(path, IStorage::kRead, FileStorage::kNoLock));
    EXPECT_EQ(in.readInt32(), 7);
    // The path has to read back as the same one and stop exactly where its record ends, or the
    // wide string after it would come out wrong.
    Path read;
    read.read(in);
    EXPECT_TRUE(read.isSameAs(path));
    EXPECT_EQ(in.readWString(), String(u"end"));
    EXPECT_TRUE(in.isGood());

    // The file named before the '<' exists at this point, so a missing file cannot be the cause of
    // the refusal.
    FileStream item;
    EXPECT_FALSE(item.open(Path(folder.text() + u"stream.xml<Item"), IStorage::kRead, FileStorage::kNoLock))
        << "container items are opened by the container layer";
    EXPECT_FALSE(item.isGood());
}
