/*
 * Sends vendor-specific requests through the effect's dispatcher, as a host does, and checks both
 * the return value (1 for handled, 0 for not handled) and the memory behind the pointer. A
 * request's index packs a family and a code. Each test makes its own scripted host before its
 * plug-in. The embedded view test also installs a fake view maker through a free function, so it
 * has to take the maker out again before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "PlugInFixture.h"

using namespace Zh::Trel;
using trel_test::PlugIn;
using vst2::testing::ScriptedHost;

namespace {

// The family fills the upper 16 bits and the code the lower 16: family 0x1234 with code 13 gives
// 0x1234000D. A code above 0xFFFF would spill into the family.
VstInt32 code(std::uint32_t family, std::uint32_t c) {
    return static_cast<VstInt32>(family << 16 | c);
}

// What value and pointer mean depends on the request: opening a view passes the table's version as
// value and the table as pointer, while the value queries pass 0 and an answer buffer.
VstIntPtr vendor(PlugIn& p, VstInt32 index, VstIntPtr value, void* pointer) {
    return p.effect->dispatcher(effVendorSpecific, index, value, pointer, 0.0f);
}

TEST(VendorProtocol, answersTheValueQueries) {
    ScriptedHost host;
    PlugIn plugIn;
    struct Case {
        std::uint32_t code;
        VstIntPtr handled;
        std::int32_t value;
        unsigned char flag;
    };
    // Code 2 is the unhandled case: its expected -1 and 0xEE are the fill values from below, which
    // shows that a refused query writes nothing.
    constexpr Case kCases[] = {{0, 1, 0, 0},  {1, 1, 16, 0}, {5, 1, 272, 0}, {11, 1, 116, 1},
                               {12, 1, 4, 0}, {13, 1, 4, 1}, {2, 0, -1, 0xEE}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        unsigned char answer[8];
        std::memset(answer, 0xEE, sizeof answer);
        // A prefill of -1 tells an answer of 0 apart from no answer at all, while the bytes after
        // it keep 0xEE.
        std::int32_t unset = -1;
        std::memcpy(answer, &unset, 4);
        EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyQuery, c.code), 0, answer), c.handled);
        std::int32_t value;
        std::memcpy(&value, answer, 4);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(answer[4], c.flag);
        EXPECT_EQ(answer[5], 0xEE) << "nothing past the flag byte";
    }
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyQuery, 13), 0, nullptr), 1) << "no pointer, no write";
    EXPECT_EQ(vendor(plugIn, code(0x1234, 0), 0, nullptr), 0) << "an unknown family";
}

TEST(VendorProtocol, writesAParameterTextCutToItsCapacity) {
    ScriptedHost host;
    PlugIn plugIn;
    char buffer[12];
    std::memset(buffer, 'x', sizeof buffer);
    // With a capacity of 8, seven characters and the zero fill buffer[0] to buffer[7], so
    // buffer[8] must still hold its 'x'.
    VendorParameterText request{0, 0.123456789f, 8, buffer};
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 5), 0, &request), 1);
    EXPECT_STREQ(buffer, "0.12345") << "at most capacity - 1 characters and a zero";
    EXPECT_EQ(buffer[8], 'x');
    VendorParameterText noBuffer{0, 0.5f, 8, nullptr};
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 5), 0, &noBuffer), 0);
    VendorParameterText noRoom{0, 0.5f, 0, buffer};
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 5), 0, &noRoom), 0);
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 0), 0, nullptr), 1);
}

TEST(VendorProtocol, leavesThePublishersChallengeUnanswered) {
    ScriptedHost host;
    PlugIn plugIn;
    std::int32_t data[8] = {1, 8, 0, 0, 0, 0, 0, 0};
    const std::int32_t copy[8] = {1, 8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 1), 0, data), 0);
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilySet, 1), 0, data), 0);
    EXPECT_EQ(std::memcmp(data, copy, sizeof data), 0) << "nothing is transformed";
}

/** A view maker that records what it is asked; its views only hold a size code. */
struct FakeViews {
    // The maker is a table of plain function pointers without a context argument, so the fake
    // keeps its state in statics. They outlive a plug-in, which lets the test count the close made
    // while one is destroyed.
    static inline int opened = 0;
    static inline int closed = 0;
    static inline std::uint32_t size = 0;
    static EmbeddedViewController* open(InterfaceVST&, void*) {
        ++opened;
        // The address of size serves only as a non-null handle; none of these functions reads
        // through it.
        return reinterpret_cast<EmbeddedViewController*>(&size);
    }
    static void close(EmbeddedViewController*) { ++closed; }
    static std::uint32_t sizeCode(const EmbeddedViewController*) { return size; }
    static void setSize(EmbeddedViewController*, std::uint32_t code) { size = code; }
    static constexpr EmbeddedViewMaker kMaker{&open, &close, &sizeCode, &setSize};
};

TEST(VendorProtocol, opensTheEmbeddedViewOnlyForAFittingTableAndAMaker) {
    ScriptedHost host;
    PlugIn plugIn;
    FakeViews::opened = FakeViews::closed = 0;
    const VstInt32 view = code(InterfaceVST::kFamilySet, 11);
    // The pointer is never read for a version that is refused.
    EXPECT_EQ(vendor(plugIn, view, 100, reinterpret_cast<void*>(std::uintptr_t{16})), 0);
    EXPECT_EQ(vendor(plugIn, view, 115, reinterpret_cast<void*>(std::uintptr_t{16})), 0);
    // A table of two pointer-sized words: the checks read no further than the view mode.
    auto table = std::make_unique<std::uintptr_t[]>(2);
    table[0] = 0;
    table[1] = 0;
    // Version 116 with mode 0 passes the checks, as the same request succeeds further down once a
    // maker is set. The 0 here therefore comes from the absent maker.
    EXPECT_EQ(vendor(plugIn, view, 116, table.get()), 0) << "no maker: not handled after the checks";

    setEmbeddedViewMaker(&FakeViews::kMaker);
    struct Case {
        VstIntPtr version;
        std::int32_t mode;
        bool fits;
    };
    // The accepted mode depends on the version: 112 takes 1 and refuses 2, 116 takes 2 and refuses
    // 1, and 200 still refuses 1 but takes 3.
    constexpr Case kCases[] = {{112, 1, true},  {112, 2, false}, {116, 2, true},  {116, 1, false},
                               {117, 0, true},  {200, 1, false}, {200, 3, true}};
    for (const Case& c : kCases) {
        // Folds both fields into one number for the failure message: version 116 with mode 2 reads
        // 1162.
        SCOPED_TRACE(c.version * 10 + c.mode);
        table[1] = c.mode;
        const int before = FakeViews::opened;
        EXPECT_EQ(vendor(plugIn, view, c.version, table.get()), c.fits ? 1 : 0);
        EXPECT_EQ(FakeViews::opened - before, c.fits ? 1 : 0) << "the application is asked only for a fit";
        if (c.fits) {
            EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 11), 0, nullptr), 1) << "a view is open";
            // Version 0 with a null table is the close request. Each fitting case closes its view,
            // so the next one starts with none open.
            EXPECT_EQ(vendor(plugIn, view, 0, nullptr), 1) << "closed";
        }
    }
    EXPECT_EQ(vendor(plugIn, view, 0, nullptr), 0) << "nothing to close";
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 11), 0, nullptr), 0);

    table[1] = 0;
    ASSERT_EQ(vendor(plugIn, view, 116, table.get()), 1);
    FakeViews::size = 0;
    std::uint32_t size = 0xFFFFFFFF;
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 13), 0, &size), 1);
    EXPECT_EQ(size, 0u) << "the view's size code";
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilyGet, 12), 0, &size), 1);
    EXPECT_EQ(size, 0u) << "no supported sizes";
    size = 2;
    // Size code 2 is refused after the supported sizes were answered as 0, yet code 0, which the
    // view already has, is accepted.
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilySet, 13), 4, &size), 0) << "a size not supported";
    size = 0;
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilySet, 13), 4, &size), 1);
    EXPECT_EQ(vendor(plugIn, code(InterfaceVST::kFamilySet, 12), 0, &size), 0);
    // Destroys the effect with a view still open and the maker still installed. Four fitting cases
    // closed their views in the loop, and this one makes five.
    plugIn.effect.reset();
    EXPECT_EQ(FakeViews::closed, 5) << "the plug-in's end closes the open view";
    setEmbeddedViewMaker(nullptr);
}

} // namespace
