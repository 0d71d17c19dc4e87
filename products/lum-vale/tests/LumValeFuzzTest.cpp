// Mutated states set through effSetChunk with a fixed seed: refused ones change nothing, none leaves a value
// outside 0 to 1 or not a number, and (under the sanitizers) nothing is read past its input.
#include "platform/vst2/testing/LoadedPlugin.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using vst2::testing::LoadedPlugin;
using vst2::testing::ScriptedHost;
using Bytes = std::vector<unsigned char>;

// Takes all ten values in index order, so that two states can be compared as wholes.
std::vector<float> parameters(LoadedPlugin& plugin) {
    std::vector<float> values;
    for (int i = 0; i < 10; ++i)
        values.push_back(plugin.getParameter(i));
    return values;
}

// Copies the bytes out, since the pointer leads to memory the plug-in keeps and may reuse at a
// later call.
Bytes chunkOf(LoadedPlugin& plugin) {
    void* data = nullptr;
    const VstIntPtr size = plugin.dispatch(effGetChunk, 0, 0, &data);
    return {static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size};
}

/** The header's own promise: magic number, and text length and terminating zero within the bytes. */
bool headerHolds(const Bytes& bytes) {
    // Four bytes of magic number, four of length and at least the zero make 9. Checking this first
    // also keeps the subtraction below from wrapping round.
    if (bytes.size() < 9)
        return false;
    std::uint32_t magic = 0, length = 0;
    std::memcpy(&magic, bytes.data(), 4);
    std::memcpy(&length, bytes.data() + 4, 4);
    // The length is compared before it is used as an index. In 20 bytes it may be at most 11,
    // which puts the zero at 8 + 11 = 19, the last byte.
    return magic == 0x21324356 && length < bytes.size() - 8 && bytes[8 + length] == 0;
}

/** A valid state mutated: values replaced by telling texts, bytes changed, the length word or the size
    changed now and then. */
Bytes mutate(const Bytes& valid, std::mt19937& random) {
    // The text without the 8-byte header and the terminating zero; valid must therefore hold at
    // least 9 bytes.
    std::string text(valid.begin() + 8, valid.end() - 1);
    const char* const kValues[] = {"nan", "inf", "-inf", "1e999", "-3", "2", "0.5", "1e-320", "", "x", "0x10",
                                   "\xc3", "\xe2\x82", "65536", "-0"};
    const std::size_t values = random() % 4;
    for (std::size_t i = 0; i < values; ++i) {
        // Searches forward from a random place without starting over, so a start behind the last
        // attribute finds nothing and that turn is dropped.
        const std::size_t at = text.find("=\"", random() % text.size());
        if (at == std::string::npos)
            continue;
        const std::size_t end = text.find('"', at + 2);
        if (end == std::string::npos)
            continue;
        // Replaces what stands between the quotes: in a="0.5" the match is at 1 and the closing
        // quote at 6, so the three characters from 3 on go.
        text.replace(at + 2, end - at - 2, kValues[random() % std::size(kValues)]);
    }
    if (random() % 4 == 0) {
        const char* const kTags[] = {"lumvalesettings", "TheValeWenDrakeSettings", "LumVale", "<", "PluginVersion"};
        text.replace(1, 15, kTags[random() % std::size(kTags)]);
    }
    // The length is written anew for the changed text, so that these mutations get past the header
    // to the parsing of the text.
    Bytes bytes(valid.begin(), valid.begin() + 8);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes.data() + 4, &length, 4);
    const std::size_t flips = random() % 4;
    for (std::size_t i = 0; i < flips; ++i)
        bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
    // Gives any size from 0 to 7 bytes more than before; added bytes are zeros, and a cut loses
    // the terminating zero.
    if (random() % 5 == 0)
        bytes.resize(random() % (bytes.size() + 8));
    // The size is tested again because the cut above may have left no whole length word.
    if (random() % 7 == 0 && bytes.size() >= 8) {
        const std::uint32_t kLengths[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, length + 1, length - 1};
        const std::uint32_t word = kLengths[random() % std::size(kLengths)];
        std::memcpy(bytes.data() + 4, &word, 4);
    }
    return bytes;
}

TEST(LumValeFuzz, takesOnlyWholeStatesAndLeavesEveryValueANumberFromZeroToOne) {
    ScriptedHost host;
    LoadedPlugin plugin(LUMVALE_PLUGIN_PATH);
    ASSERT_NE(plugin.effect(), nullptr) << plugin.error();
    // Sets 0.05, 0.15 and so on up to 0.95, so that no two parameters share a value.
    for (int i = 0; i < 10; ++i)
        plugin.setParameter(i, 0.1f * static_cast<float>(i) + 0.05f);
    const Bytes valid = chunkOf(plugin);
    // The standard fixes this generator's sequence, so a round number in a failure names the same
    // input on the next run.
    std::mt19937 random(81);
    int accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        const Bytes bytes = mutate(valid, random);
        const std::vector<float> before = parameters(plugin);
        // An exact-size copy, so that a read past its end is caught under AddressSanitizer.
        std::unique_ptr<unsigned char[]> exact(new unsigned char[std::max<std::size_t>(bytes.size(), 1)]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), exact.get());
        const std::vector<float> after = parameters(plugin);
        for (float v : after)
            ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << "round " << round << ": " << v;
        // Holds one way only: a good header may still carry a text that is refused, so nothing is
        // asked of those rounds.
        if (!headerHolds(bytes)) {
            ASSERT_EQ(after, before) << "round " << round;
        }
        // Counts rounds that changed a value, so a state taken without any difference is not
        // included.
        accepted += after != before ? 1 : 0;
        // Puts the valid state back now and then, as accepted mutations otherwise build on one
        // another.
        if (round % 50 == 0)
            plugin.dispatch(effSetChunk, 0, static_cast<VstIntPtr>(valid.size()),
                            const_cast<unsigned char*>(valid.data()));
    }
    EXPECT_GT(accepted, 50) << "the mutations reach the values, not only the refusals";
}

} // namespace
