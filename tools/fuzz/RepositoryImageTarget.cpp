// libFuzzer target: a sound repository image, read whole or with items deferred and then loaded. Its first
// byte picks the way of reading, the rest is the image. A read is whole or refused; what reads writes an
// image that reads back to the same tree and the same bytes, also when read over a storage that cannot tell
// its end or with items deferred and loaded later.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "kv70/repository/tests/ImageRoundTrip.h"

namespace {

using namespace image_test;
using Zh::MELO::ReadContext;

const ReadMode kModes[] = {
    {},
    {ReadContext::kDeferMatching, Zh::MELO::BinaryChunkItem::kTypeId},
    {ReadContext::kDeferOthers, Zh::MELO::BinaryChunkItem::kTypeId},
    {ReadContext::kDeferMatching, Zh::MELO::Preset::kTypeId},
};

void check(bool isKept, const std::string& what) {
    if (isKept) return;
    std::fprintf(stderr, "repository image target: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    installFactory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ReadMode mode = kModes[data[0] % std::size(kModes)];
    const std::string image(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string fault;
    const std::optional<ReadOutcome> read = checkRoundTrip(image, mode, fault);
    check(fault.empty(), fault);

    UnknownExtentStream piped(image);
    const std::optional<ReadOutcome> pipedRead = readAndWrite(piped, false, mode, fault);
    check(fault.empty(), "without a known end: " + fault);
    if (pipedRead) {
        check(read.has_value(), "an image read only without a known end");
        check(pipedRead->written == read->written, "without a known end the image reads to another tree");
    }

    if (mode.filterMode != ReadContext::kReadAll && read) {
        // Deferring and loading reads what the whole read reads. The whole read may refuse more: a child
        // dropped for a repeated slot is read first there, while deferred it is dropped unread.
        ReadStream whole(image);
        const std::optional<ReadOutcome> wholeRead = readAndWrite(whole, true, ReadMode{}, fault);
        check(fault.empty(), fault);
        if (wholeRead)
            check(wholeRead->written == read->written,
                  "deferred and loaded, the image reads to another tree");
    }
    return 0;
}
