/*
 * Tests how clipboard formats turn their values into global memory and back, and how format names
 * map to ids. Text travels as 16-bit units with a closing NUL, while the internal format is two
 * machine words and accepts no other size. The internal format's name depends on the module
 * holding the code, so two loaded copies get different ids and refuse each other's data objects.
 */
#include "kv70/window/ClipBoardFormat.h"

#include "platform/system/Library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Zh::Rwo;

namespace {

// byteCount is separate from the units so that a case can end in the middle of one: 7 bytes hold
// a, b, c and half of x, and the half is ignored.
struct ParseCase {
    const char* catches;
    std::vector<char16_t> units;
    std::size_t byteCount;
    const char16_t* expected;
};

} // namespace

TEST(TextClipBoardFormat, endsTheTextAtItsFirstNulOrItsSize) {
    const ParseCase cases[] = {
        {"7 bytes without a NUL: 3 units", {u'a', u'b', u'c', u'x'}, 7, u"abc"},
        {"a NUL inside ends the text", {u'a', u'b', 0, u'c', u'd'}, 10, u"ab"},
        {"no bytes", {}, 0, u""},
        {"one byte is no unit", {u'a'}, 1, u""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.catches);
        std::vector<std::uint8_t> bytes(c.byteCount);
        // Skipped for an empty case, where the vectors' data() may be null, which memcpy does not
        // allow even for a size of 0.
        if (c.byteCount != 0) std::memcpy(bytes.data(), c.units.data(), c.byteCount);
        TextClipBoardFormat format;
        // Old content shows whether parse replaces the text even when the input has none.
        format.text = u"old";
        EXPECT_TRUE(format.parse(bytes.data(), bytes.size()));
        EXPECT_EQ(format.text, c.expected);
    }
}

TEST(TextClipBoardFormat, makesItsUnitsAndOneNul) {
    TextClipBoardFormat empty;
    HGLOBAL none = empty.makeGlobal();
    ASSERT_NE(none, nullptr);
    // Empty text still makes one unit, the NUL, hence 2 bytes and not an empty block.
    EXPECT_EQ(GlobalSize(none), 2u);
    GlobalFree(none);

    TextClipBoardFormat abc;
    abc.text = u"abc";
    HGLOBAL memory = abc.makeGlobal();
    // Three units and the NUL, at 2 bytes each. The comparison below covers all 8 bytes and so
    // checks the NUL too.
    ASSERT_EQ(GlobalSize(memory), 8u);
    const char16_t expected[] = u"abc";
    EXPECT_EQ(std::memcmp(GlobalLock(memory), expected, 8), 0);
    TextClipBoardFormat read;
    EXPECT_TRUE(read.readGlobal(memory));
    EXPECT_EQ(read.text, u"abc");
    GlobalFree(memory);
}

TEST(InternalClipBoardFormat, holdsTwoFullWordsAndRefusesAnyOtherSize) {
    InternalClipBoardFormat written;
    written.value = static_cast<std::intptr_t>(0x1234);
    written.sourceWindow = reinterpret_cast<std::intptr_t>(&written);
    HGLOBAL memory = written.makeGlobal();
    // Two words of 8 bytes each, so the expected size assumes a 64-bit build.
    ASSERT_EQ(GlobalSize(memory), 16u);
    InternalClipBoardFormat read;
    EXPECT_TRUE(read.readGlobal(memory));
    EXPECT_EQ(read.value, 0x1234);
    EXPECT_EQ(read.sourceWindow, reinterpret_cast<std::intptr_t>(&written)) << "a pointer is never cut";
    GlobalFree(memory);
    for (std::size_t size : {std::size_t{0}, std::size_t{8}, std::size_t{15}, std::size_t{17}}) {
        SCOPED_TRACE(size);
        // Filled with a non-zero byte, so that a value read in spite of the refusal would differ
        // from 0.
        std::vector<std::uint8_t> bytes(size, 0xAB);
        InternalClipBoardFormat refused;
        EXPECT_FALSE(refused.parse(bytes.data(), bytes.size()));
        EXPECT_EQ(refused.value, 0) << "refused unread";
    }
}

TEST(InternalClipBoardFormat, namesItselfAfterTheModulesAddress) {
    const std::string& name = InternalClipBoardFormat::formatName();
    const std::string prefix = "quorvane.application.internalclipboardformat.";
    // The prefix is followed by exactly 16 upper-case hexadecimal digits, enough for a 64-bit
    // address with leading zeros.
    ASSERT_EQ(name.size(), prefix.size() + 16);
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.substr(prefix.size()).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Each call returns the same string object, so the reference may be kept.
    EXPECT_EQ(&InternalClipBoardFormat::formatName(), &name);
    EXPECT_GE(InternalClipBoardFormat::formatIdOf(), 0xC000);
    EXPECT_EQ(clipboardFormatName(InternalClipBoardFormat::formatIdOf()), name);
}

TEST(ClipboardFormatRegistry, givesOneIdPerNameWhateverItsCase) {
    const std::uint16_t id = registerClipboardFormat("Test Format Registry");
    EXPECT_GE(id, 0xC000);
    // Names are compared without regard to case, as for registered formats on Windows.
    EXPECT_EQ(registerClipboardFormat("test format registry"), id);
    EXPECT_NE(registerClipboardFormat("Test Format Registry 2"), id);
    // 0 is the failure result and lies outside the range of registered ids.
    EXPECT_EQ(registerClipboardFormat(""), 0);
    EXPECT_EQ(clipboardFormatName(0xBFFF), "");
}

namespace {
using NameEntry = const char* (*)();
using IdEntry = std::uint16_t (*)();
using MakeEntry = IDataObject* (*)(std::intptr_t);
using ReadEntry = int (*)(IDataObject*, std::intptr_t*);

// Loads a library and looks up its four entry points. If opening fails they stay null, and
// isLoaded() reports it. The library is held as a member because the function pointers are valid
// only while it is loaded.
struct FormatModule {
    explicit FormatModule(const char* path) {
        std::string error;
        library = platform::Library::open(path, error);
        if (!library) return;
        name = reinterpret_cast<NameEntry>(library->symbol("rwoFormatName"));
        id = reinterpret_cast<IdEntry>(library->symbol("rwoFormatId"));
        make = reinterpret_cast<MakeEntry>(library->symbol("rwoMakeInternal"));
        read = reinterpret_cast<ReadEntry>(library->symbol("rwoReadInternal"));
    }
    bool isLoaded() const { return name != nullptr && id != nullptr && make != nullptr && read != nullptr; }
    std::optional<platform::Library> library;
    NameEntry name = nullptr;
    IdEntry id = nullptr;
    MakeEntry make = nullptr;
    ReadEntry read = nullptr;
};
} // namespace

TEST(InternalClipBoardFormat, twoCopiesOfAModuleNeverReadEachOthersData) {
    FormatModule first(FORMAT_MODULE_A);
    FormatModule second(FORMAT_MODULE_B);
    ASSERT_TRUE(first.isLoaded());
    ASSERT_TRUE(second.isLoaded());
    EXPECT_NE(std::string(first.name()), std::string(second.name()));
    EXPECT_NE(first.id(), second.id());
    // The test program holds a copy of the format code too, so its id must differ from both
    // modules' ids.
    EXPECT_NE(first.id(), InternalClipBoardFormat::formatIdOf());
    IDataObject* fromFirst = first.make(41);
    IDataObject* fromSecond = second.make(42);
    std::intptr_t value = 0;
    EXPECT_EQ(first.read(fromFirst, &value), 1);
    EXPECT_EQ(value, 41);
    // Reset so that the check at the end can show that the refused reads left the value alone.
    value = 0;
    EXPECT_EQ(second.read(fromFirst, &value), 0);
    EXPECT_EQ(first.read(fromSecond, &value), 0);
    InternalClipBoardFormat own;
    EXPECT_FALSE(DataObjectReader(fromSecond).getData(own));
    EXPECT_EQ(value, 0);
    // Released while both modules are still in scope, as the objects were made by functions in
    // those libraries.
    fromFirst->Release();
    fromSecond->Release();
}
