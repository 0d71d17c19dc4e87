/*
 * Checks that an input node copies a host buffer into the graph chunk by chunk, going on where the
 * last pull stopped, and fills up with silence once the host samples run out.
 */
#include "dravenlit/wave/Input.h"

#include "dravenlit/wave/Environment.h"

#include <gtest/gtest.h>

#include <vector>

using wave::Environment;

TEST(Input, takesTheHostChannelChunkByChunk) {
    Environment env;
    wave::Input input(env);
    std::vector<float> host(10);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<float>(i);
    input.setSource(host.data(), 10);

    env.advanceTick();
    EXPECT_EQ(input.pull(6)[5], 5.0f);
    env.advance(6, 0);
    env.advanceTick();
    // The first pull took samples 0 to 5, so this one starts at 6 and empties the source.
    const wave::BasicBlock<float>& second = input.pull(4);
    EXPECT_EQ(second[0], 6.0f);
    EXPECT_EQ(second[3], 9.0f);
    EXPECT_EQ(input.remaining(), 0);
}

TEST(Input, readsSilenceBeyondTheHostBlock) {
    Environment env;
    wave::Input input(env);
    const float host[3] = {1.0f, 2.0f, 3.0f};

    struct Case {
        const float* samples;
        std::int32_t count;
        float expected[5];
        const char* catches;
    };
    const Case cases[] = {
        {host, 3, {1, 2, 3, 0, 0}, "a host block shorter than the chunk"},
        {nullptr, 5, {0, 0, 0, 0, 0}, "no host channel at all"},
        {host, -2, {0, 0, 0, 0, 0}, "a negative count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each call replaces the source and starts it from its beginning. A null pointer or a
        // negative count must leave nothing to read, with remaining at 0 and not below.
        input.setSource(c.samples, c.count);
        env.advanceTick();
        const wave::BasicBlock<float>& block = input.pull(5);
        for (std::int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(block[i], c.expected[i]);
        EXPECT_EQ(input.remaining(), 0);
    }
}
