// Mutated and random state streams against both halves: every stream is either taken whole or refused with
// nothing changed, and none crashes.

#include "Vst3Host.h"
#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/Vst3PluginController.h"
#include "dravenlit/plugin/Vst3PluginProcessor.h"
#include "platform/testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using namespace Steinberg;
using platform::testing::ScopedEnvironment;
using vst3test::HostSetup;
using vst3test::Vst3Host;

namespace {

constexpr int kMutationsPerSeed = 600;
constexpr int kRandomStreams = 300;

/** One mutation of a valid record: bytes flipped, cut, grown, or a word replaced by an extreme count. */
std::string mutate(const std::string& valid, std::mt19937& random) {
    std::string bytes = valid;
    const auto pick = [&](std::size_t bound) {
        return bound == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    switch (random() % 5) {
    case 0: // flip a few bytes
        for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n && !bytes.empty(); ++i)
            bytes[pick(bytes.size())] = static_cast<char>(random());
        break;
    case 1: // cut anywhere
        bytes.resize(pick(bytes.size() + 1));
        break;
    case 2: // grow with random bytes
        for (int i = 0, n = 1 + static_cast<int>(random() % 12); i < n; ++i)
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pick(bytes.size() + 1)),
                         static_cast<char>(random()));
        break;
    case 3: { // an aligned word becomes an extreme or small count
        constexpr std::int32_t kWords[] = {0, 1, -1, 2, 3, 1000, 0x7FFFFFFF, INT32_MIN, 0x40000000};
        if (bytes.size() >= 4) {
            const std::size_t at = pick(bytes.size() / 4) * 4;
            const std::int32_t word = kWords[random() % std::size(kWords)];
            std::memcpy(bytes.data() + at, &word, 4);
        }
        break;
    }
    default: // cut, then flip
        bytes.resize(pick(bytes.size() + 1));
        if (!bytes.empty()) bytes[pick(bytes.size())] ^= static_cast<char>(1 + random() % 255);
        break;
    }
    return bytes;
}

std::string randomStream(std::mt19937& random) {
    std::string bytes(random() % 64, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    // Half of them start with a tag the readers know, so that they get past the first check.
    constexpr const char* kTags[] = {"Drav", "DQBS", "DQed", "DQpr"};
    if (random() % 2 == 0 && bytes.size() >= 4) std::memcpy(bytes.data(), kTags[random() % 4], 4);
    return bytes;
}

/** Feeds mutations of each valid record and random streams to setState; a refusal must leave observe()
    as it was. Answers the number of streams taken, so that a reader refusing everything shows. */
int fuzz(const std::vector<std::string>& valid, const std::function<tresult(const std::string&)>& setState,
         const std::function<std::string()>& observe, std::uint32_t seed) {
    std::mt19937 random(seed);
    int accepted = 0;
    const auto feed = [&](const std::string& bytes) {
        const std::string before = observe();
        const tresult answer = setState(bytes);
        if (answer == kResultOk) {
            ++accepted;
            return;
        }
        EXPECT_EQ(observe(), before) << "a refused stream of " << bytes.size() << " bytes changed the state";
    };
    for (const std::string& record : valid) {
        for (int i = 0; i < kMutationsPerSeed; ++i)
            feed(mutate(record, random));
        EXPECT_EQ(setState(record), kResultOk);
    }
    for (int i = 0; i < kRandomStreams; ++i)
        feed(randomStream(random));
    return accepted;
}

class Vst3StateFuzzTest : public ::testing::Test {
protected:
    TemporarySettingsRoot settings;
};

TEST_F(Vst3StateFuzzTest, theProcessorTakesAStateWholeOrNotAtAll) {
    struct Case {
        const char* flags;
        std::uint32_t seed;
    };
    constexpr Case kCases[] = {{"0x0E", 1234u}, {"0x8E", 5678u}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.flags);
        ScopedEnvironment flags("DRAVENLIT_TESTPRODUCT_FLAGS", c.flags);
        HostSetup setup;
        setup.makeController = false;
        Vst3Host host(setup);
        ASSERT_NE(host.processor(), nullptr);
        // Valid records of different shapes: the fresh one, and one with a name, bypass and other values.
        std::vector<std::string> valid{*host.processorState()};
        host.processor()->productProcessor()->parameter(0)->setValue(3.0f, 1);
        ASSERT_EQ(host.setProcessorState(*host.processorState()), kResultOk);
        valid.push_back(*host.processorState());

        const auto observe = [&host] {
            std::string seen = host.processorState().value_or("(no state)");
            seen += host.processor()->hasReceivedState() ? "+received" : "-received";
            return seen;
        };
        const int accepted = fuzz(
            valid, [&host](const std::string& bytes) { return host.setProcessorState(bytes); }, observe,
            c.seed);
        EXPECT_GT(accepted, 0);
    }
}

TEST_F(Vst3StateFuzzTest, theControllerTakesAStateWholeOrNotAtAll) {
    struct Case {
        const char* flags;
        std::uint32_t seed;
    };
    constexpr Case kCases[] = {{"0x0E", 4321u}, {"0x8E", 8765u}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.flags);
        ScopedEnvironment flags("DRAVENLIT_TESTPRODUCT_FLAGS", c.flags);
        Vst3Host host;
        ASSERT_NE(host.controller(), nullptr);
        const auto observe = [&host] {
            std::string seen = host.controllerState().value_or("(no state)");
            GenericPlugin* core = host.controller()->plugin();
            for (int i = 0; i < core->parameterCount(); ++i) {
                const float value = core->parameter(i)->value();
                seen.append(reinterpret_cast<const char*>(&value), sizeof value);
            }
            return seen;
        };

        // The controller's own state.
        std::vector<std::string> own{*host.controllerState()};
        const int acceptedOwn = fuzz(
            own, [&host](const std::string& bytes) { return host.setControllerState(bytes); }, observe,
            c.seed);
        EXPECT_GT(acceptedOwn, 0);

        // The processor's record as the controller reads it.
        std::vector<std::string> component{*host.processorState()};
        const int acceptedComponent = fuzz(
            component, [&host](const std::string& bytes) { return host.setComponentState(bytes); }, observe,
            c.seed + 1);
        EXPECT_GT(acceptedComponent, 0);
    }
}

} // namespace
