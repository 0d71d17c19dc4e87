/*
 * Drives ControllerMapping, a table from controller number to target id, through single sets,
 * moves, copies and its binary record. Most tests follow one pattern: a CountedMap is given a
 * starting state, one operation runs, and then a targetsOf snapshot and the event count are
 * compared, so a wrong table and a surplus notice both fail. Records to be read come mostly from
 * controllerMapBytes rather than from the map's own write, which keeps the expected layout
 * independent of the code under test. The last test shares one map between two threads and checks
 * each id that is read while the map is being replaced.
 */
#include "dravenlit/plugin/ControllerMapping.h"

#include "dravenlit/core/BinaryDataReader.h"
#include "dravenlit/core/BinaryDataWriter.h"
#include "dravenlit/plugin/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kControllers = ControllerMapping::kControllerCount;
constexpr std::int32_t kNone = ControllerMapping::kNoTarget;
constexpr std::int32_t kInterfaceItem = ControllerMapping::kInterfaceTarget;
// Ids share one number line: -1 is no target, parameters count up from 0, interface items start at
// kInterfaceItem, and MIDI targets lie higher still. The reader's range checks depend on this
// order.
constexpr std::int32_t kMidiTarget = 0x100000;
// A 4-byte tag and a 4-byte version, then one 4-byte id for each controller: 8 + 4 * 128 = 520.
constexpr std::size_t kRecordBytes = 8 + 4 * kControllers;

using Targets = std::array<std::int32_t, kControllers>;

// Copies the table out through targetOf, so two states can be compared with a plain == on arrays.
Targets targetsOf(const ControllerMapping& map) {
    Targets targets{};
    for (int c = 0; c < kControllers; ++c)
        targets[static_cast<std::size_t>(c)] = map.targetOf(c);
    return targets;
}

Targets noTargets() {
    Targets targets{};
    // A value-initialized array would hold zeros, and 0 is a real parameter id, so an empty map
    // has to be filled with -1.
    targets.fill(kNone);
    return targets;
}

using testfiles::controllerMapBytes;
using testfiles::le32;

// A parameterCount of -1 leaves parameter ids without an upper bound. The reader is made anew
// here, so each call starts at the first byte.
bool readInto(ControllerMapping& map, const std::string& bytes, std::int32_t parameterCount = -1) {
    BinaryMemoryReader reader(bytes);
    return map.read(reader, parameterCount);
}

/** A map whose change events are counted. */
class CountedMap {
public:
    // The event is bound to this object's address. A copy would carry a map without a matching
    // handler of its own, hence the deleted copy operations.
    CountedMap() { map.changedEvent.add(NotifyEvent::bind(*this, &CountedMap::changed)); }
    CountedMap(const CountedMap&) = delete;
    CountedMap& operator=(const CountedMap&) = delete;

    /** Sets each (controller, id) without counting it. */
    void preset(const std::vector<std::pair<int, std::int32_t>>& assignments) {
        for (const auto& [controller, id] : assignments)
            map.set(controller, id);
        // The sets above fire events too, so the count restarts here and a test sees only what its
        // own operation causes.
        events = 0;
    }

    ControllerMapping map;
    int events = 0;

private:
    void changed(void* sender) {
        EXPECT_EQ(sender, &map);
        ++events;
    }
};

} // namespace

TEST(ControllerMapping, writesTheFiveHundredTwentyByteRecordAndReadsItBack) {
    ControllerMapping map;
    Targets expected = noTargets();
    // Takes an id from each range and both ends of the table. Controller 127 with id 0 shows an
    // off-by-one at the end as well as a mix-up of parameter 0 with no target.
    const std::pair<int, std::int32_t> assignments[] = {
        {0, 5}, {1, kInterfaceItem + 3}, {7, kMidiTarget + 2}, {127, 0}};
    for (const auto& [controller, id] : assignments) {
        ASSERT_TRUE(map.set(controller, id));
        expected[static_cast<std::size_t>(controller)] = id;
    }

    BinaryMemoryWriter writer;
    map.write(writer);
    const std::string bytes = writer.bytes();
    ASSERT_EQ(bytes.size(), kRecordBytes);
    EXPECT_EQ(bytes, controllerMapBytes(expected))
        << "\"DQCM\", version 1, then 128 little-endian ids, -1 for none";

    // The copy starts empty, so four controllers change in this read, yet a single event may fire.
    CountedMap copy;
    EXPECT_TRUE(readInto(copy.map, bytes));
    EXPECT_EQ(targetsOf(copy.map), expected);
    EXPECT_EQ(copy.events, 1) << "a whole record is one change";
}

TEST(ControllerMapping, setAnswersFalseOutsideItsControllersAndIds) {
    CountedMap counted;
    EXPECT_FALSE(counted.map.set(-1, 3));
    // 128 is the first number past the end, since controllers run from 0 to 127.
    EXPECT_FALSE(counted.map.set(kControllers, 3));
    EXPECT_FALSE(counted.map.set(4, -2));
    EXPECT_EQ(targetsOf(counted.map), noTargets());
    EXPECT_EQ(counted.events, 0);
    EXPECT_EQ(counted.map.targetOf(kControllers), kNone);

    EXPECT_TRUE(counted.map.set(4, 3));
    // The answer tells whether the arguments were valid, not whether something changed: the second
    // call is true and still adds no event.
    EXPECT_TRUE(counted.map.set(4, 3));
    EXPECT_EQ(counted.events, 1) << "storing what is there is no change";
}

TEST(ControllerMapping, assignMovesAnIdToItsNewControllerAsOneChange) {
    using Assignments = std::vector<std::pair<int, std::int32_t>>;
    // answer and events are separate on purpose. Removing an id nobody holds answers true with 0
    // events, while a controller of -2 answers false. With 5 held by controllers 3 and 9,
    // assign(20, 5) empties 3, leaves 9 alone and fills 20, all under one event.
    struct Case {
        Assignments before;
        int controller;
        std::int32_t id;
        bool answer;
        Assignments after; // changes against before
        int events;
        const char* catches;
    };
    const Case cases[] = {
        {{{3, 5}}, 10, 5, true, {{3, kNone}, {10, 5}}, 1, "another controller's id moves: one event"},
        {{{3, 5}, {10, 7}}, 10, 5, true, {{3, kNone}, {10, 5}}, 1, "the new controller's old id goes"},
        {{{3, 5}, {9, 5}}, 20, 5, true, {{3, kNone}, {20, 5}}, 1, "only the lowest holder gives it up"},
        {{{3, 5}, {10, 7}}, -1, 5, true, {{3, kNone}}, 1, "controller -1 only removes the id"},
        {{{3, 5}}, -1, 6, true, {}, 0, "removing an id nobody holds changes nothing"},
        {{{3, 5}, {4, kNone}}, 3, kNone, true, {{3, kNone}}, 1, "id -1 empties the controller"},
        {{{3, 5}}, 3, 5, true, {}, 0, "assigning what is there fires nothing"},
        {{{3, 5}}, 4, kNone, true, {}, 0, "emptying an empty controller fires nothing"},
        {{}, 12, kMidiTarget + 1, true, {{12, kMidiTarget + 1}}, 1, "a free id is simply given"},
        {{{3, 5}}, kControllers, 5, false, {}, 0, "a controller past 127"},
        {{{3, 5}}, -2, 5, false, {}, 0, "a controller below -1"},
        {{{3, 5}}, 3, -2, false, {}, 0, "an id below -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        CountedMap counted;
        // preset goes through set, which lets two controllers hold the same id. assign would take
        // the id from its earlier holder, and the case with two holders could not be built.
        counted.preset(c.before);
        // Starts from the real state before the call, so controllers that the case does not list
        // are checked to be untouched.
        Targets expected = targetsOf(counted.map);
        for (const auto& [controller, id] : c.after)
            expected[static_cast<std::size_t>(controller)] = id;

        EXPECT_EQ(counted.map.assign(c.controller, c.id), c.answer);
        EXPECT_EQ(targetsOf(counted.map), expected);
        EXPECT_EQ(counted.events, c.events);
    }
}

TEST(ControllerMapping, clearAndCopyAreOneChangeEachAndNoneWhenNothingDiffers) {
    CountedMap counted;
    counted.preset({{1, 1}, {2, 2}, {90, kInterfaceItem}});
    counted.map.clear();
    EXPECT_EQ(targetsOf(counted.map), noTargets());
    EXPECT_EQ(counted.events, 1);
    counted.map.clear();
    EXPECT_EQ(counted.events, 1) << "an empty map stays as it was";

    ControllerMapping source;
    source.set(5, 4);
    source.set(6, kMidiTarget);
    counted.map.copyFrom(source);
    EXPECT_EQ(targetsOf(counted.map), targetsOf(source));
    // The count runs on from the clear above: one event for clear and one for the copy of both
    // assignments make 2.
    EXPECT_EQ(counted.events, 2);
    counted.map.copyFrom(source);
    // Copying a map onto itself must leave it as it is and stay silent, like copying an equal map.
    counted.map.copyFrom(counted.map);
    EXPECT_EQ(counted.events, 2);
}

TEST(ControllerMapping, refusesABadRecordWholeWithNothingChanged) {
    Targets taken = noTargets();
    taken[0] = 5;
    taken[1] = kInterfaceItem + 9;
    taken[2] = kMidiTarget + 40;
    const std::string good = controllerMapBytes(taken);

    // Each bad id sits behind valid ones for controllers 0 to 2. A reader that stored ids while
    // still checking them would already have changed the map when it met the bad one.
    Targets belowNone = taken;
    belowNone[100] = -2;
    Targets pastParameters = taken;
    // With a parameter count of 6 the valid parameters are 0 to 5, so 6 is the first one refused,
    // while taken[0] = 5 is the last one allowed.
    pastParameters[127] = 6;
    Targets belowInterface = taken;
    belowInterface[64] = kInterfaceItem - 1;

    // The cuts fall at different stages of reading. For example, 8 + 4 * 60 + 2 = 250 bytes hold
    // the header, 60 whole ids and half of the next one.
    const struct {
        std::string bytes;
        std::int32_t parameterCount;
        const char* catches;
    } cases[] = {
        {controllerMapBytes(taken, "DQPR"), -1, "a record of another tag"},
        {std::string{}, -1, "no bytes at all"},
        {good.substr(0, 6), -1, "a record cut inside its header"},
        {good.substr(0, 8), -1, "a header without ids"},
        {good.substr(0, 8 + 4 * 60 + 2), -1, "a record cut inside its ids"},
        {good.substr(0, kRecordBytes - 4), -1, "a record one id short"},
        {controllerMapBytes(belowNone), -1, "an id below -1, whatever the parameters"},
        {controllerMapBytes(pastParameters), 6, "a parameter the product does not have"},
        {controllerMapBytes(belowInterface), 6, "an id between the parameters and the interface's items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        CountedMap counted;
        // These assignments differ from the record's ids for the same controllers, so even a
        // partly applied record would show in the comparison.
        counted.preset({{0, 1}, {50, 2}, {127, kMidiTarget}});
        const Targets before = targetsOf(counted.map);
        EXPECT_FALSE(readInto(counted.map, c.bytes, c.parameterCount));
        EXPECT_EQ(targetsOf(counted.map), before) << "a short record maps no controller to parameter 0";
        EXPECT_EQ(counted.events, 0);
    }
}

TEST(ControllerMapping, takesAnyVersionAndEveryKindOfTarget) {
    const struct {
        std::string bytes;
        std::int32_t parameterCount;
        const char* catches;
    } cases[] = {
        {controllerMapBytes(noTargets(), "DQCM", 7), 6, "a later version"},
        {controllerMapBytes(noTargets()) + "trailing", 6, "bytes after the record are not its own"},
    };
    Targets full = noTargets();
    full[0] = 5;
    full[1] = kInterfaceItem;
    full[2] = kMidiTarget + 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catches);
        CountedMap counted;
        // Gives the empty record something to remove. Without it the read would change nothing and
        // the expected single event could not occur.
        counted.preset({{9, 1}});
        EXPECT_TRUE(readInto(counted.map, c.bytes, c.parameterCount));
        EXPECT_EQ(targetsOf(counted.map), noTargets());
        EXPECT_EQ(counted.events, 1);
    }
    CountedMap counted;
    EXPECT_TRUE(readInto(counted.map, controllerMapBytes(full), 6));
    EXPECT_EQ(targetsOf(counted.map), full);
    EXPECT_TRUE(readInto(counted.map, controllerMapBytes(full), 6));
    EXPECT_EQ(counted.events, 1) << "reading the same map again is no change";

    Targets anyParameter = noTargets();
    // This id is refused in the test above when a count of 6 is passed. Here no count is given, so
    // the gap between the parameters and the interface's items is not checked.
    anyParameter[3] = kInterfaceItem - 1;
    EXPECT_TRUE(readInto(counted.map, controllerMapBytes(anyParameter)))
        << "without a parameter count any parameter goes";
    EXPECT_EQ(targetsOf(counted.map), anyParameter);
}

// Damages valid records at random and compares the reader with a separate decoding of the same
// bytes: the map must end up equal to the whole record or keep its previous state.
TEST(ControllerMapping, takesAMutatedRecordWholeOrNotAtAll) {
    constexpr std::int32_t kParameters = 6;
    constexpr int kRounds = 4000;
    // The fixed seed makes a failing round repeatable with the same standard library. Another
    // library may draw different numbers, because the standard leaves the algorithm of
    // uniform_int_distribution open.
    std::mt19937 random(20261218u);
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Ids near every border the reader checks, and some far from all of them.
    const std::int32_t interesting[] = {kNone, -2, 0, kParameters - 1, kParameters, kInterfaceItem - 1,
                                        kInterfaceItem, kMidiTarget, kMidiTarget + 5, INT32_MIN, INT32_MAX};
    // One draw in three is an arbitrary 32-bit pattern; the others come from the border table,
    // which plain random values would hardly ever hit.
    const auto randomId = [&] {
        if (pick(0, 2) == 0) return static_cast<std::int32_t>(random());
        return interesting[pick(0, static_cast<int>(std::size(interesting)) - 1)];
    };
    // Sets up to 12 controllers, possibly the same one twice, and uses only ids the reader accepts
    // with kParameters. That lets the result serve both as an undamaged record and as a map's
    // starting state.
    const auto validTargets = [&] {
        Targets targets = noTargets();
        for (int n = pick(0, 12); n > 0; --n)
            targets[static_cast<std::size_t>(pick(0, kControllers - 1))] =
                pick(0, 3) == 0 ? pick(0, kParameters - 1) : kInterfaceItem + pick(0, 0x1000000);
        return targets;
    };

    int taken = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string bytes = controllerMapBytes(validTargets(), "DQCM", pick(0, 3));
        // Five equally likely outcomes, the last of which leaves the record undamaged.
        switch (pick(0, 4)) {
        case 0:
            // A flipped bit does not have to spoil the record: one in the version bytes, or one
            // that turns an id into another valid id, still leaves it whole.
            for (int n = pick(1, 4); n > 0; --n)
                bytes[static_cast<std::size_t>(pick(0, static_cast<int>(bytes.size()) - 1))] ^=
                    static_cast<char>(1 << pick(0, 7));
            break;
        case 1:
            // The new length is at most 519, so this mutation makes every record too short.
            bytes.resize(static_cast<std::size_t>(pick(0, static_cast<int>(bytes.size()) - 1)));
            break;
        case 2:
            for (int n = pick(1, 16); n > 0; --n)
                bytes += static_cast<char>(pick(0, 255));
            break;
        case 3:
            // Replaces whole 4-byte ids at their own offsets, so the length stays right and only
            // the range check can refuse the record.
            for (int n = pick(1, 3); n > 0; --n)
                bytes.replace(8 + 4 * static_cast<std::size_t>(pick(0, kControllers - 1)), 4,
                              le32(randomId()));
            break;
        default:
            break;
        }

        // What a whole, checked record holds, worked out apart from the reader.
        bool whole = bytes.size() >= kRecordBytes && bytes.compare(0, 4, "DQCM") == 0;
        Targets incoming{};
        // Stops at the first bad id. incoming is then only partly filled, which does no harm
        // because it is compared only when whole is still true.
        for (std::size_t c = 0; whole && c < incoming.size(); ++c) {
            std::uint32_t u = 0;
            for (std::size_t i = 0; i < 4; ++i)
                u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[8 + 4 * c + i])) << (8 * i);
            std::int32_t id;
            std::memcpy(&id, &u, sizeof id);
            incoming[c] = id;
            whole = id == kNone || (id >= 0 && id < kParameters) || id >= kInterfaceItem;
        }

        CountedMap counted;
        const Targets before = validTargets();
        for (int c = 0; c < kControllers; ++c)
            counted.map.set(c, before[static_cast<std::size_t>(c)]);
        // Filling the map fired events of its own, which must not count towards the read.
        counted.events = 0;

        const bool answer = readInto(counted.map, bytes, kParameters);
        ASSERT_EQ(answer, whole) << "round " << round;
        ASSERT_EQ(targetsOf(counted.map), whole ? incoming : before) << "round " << round;
        // A whole record can happen to equal the starting state, for instance when both are empty,
        // and then no event is due.
        ASSERT_EQ(counted.events, whole && incoming != before ? 1 : 0) << "round " << round;
        taken += whole ? 1 : 0;
    }
    // Both outcomes must be well represented, or the mutations test only one side.
    EXPECT_GT(taken, kRounds / 10);
    EXPECT_LT(taken, kRounds - kRounds / 10);
}

TEST(ControllerMapping, canBeReplacedWhileTheAudioThreadReadsIt) {
    ControllerMapping first;
    ControllerMapping second;
    for (int c = 0; c < kControllers; ++c) {
        // The id tells both the controller and the map it came from: controller 5 may read 5 or
        // kMidiTarget + 5 and nothing else.
        first.set(c, c);
        second.set(c, kMidiTarget + c);
    }
    ControllerMapping processorMap;
    // Must happen before the thread starts, or the thread would read -1 from the empty map and
    // report it.
    processorMap.copyFrom(first);

    std::atomic<bool> done{false};
    std::thread audio([&] {
        // Every target read is one of the two maps' own, never a torn or foreign value.
        while (!done.load()) {
            for (int c = 0; c < kControllers; ++c) {
                // Each id is judged alone. One pass over the controllers may see ids of both maps,
                // since nothing here asks for a consistent snapshot of the whole table.
                const std::int32_t id = processorMap.targetOf(c);
                if (id != c && id != kMidiTarget + c) {
                    ADD_FAILURE() << "controller " << c << " read " << id;
                    // Leaves after the first failure, so the loop does not flood the output; the
                    // join below still works.
                    return;
                }
            }
        }
    });
    for (int round = 0; round < 2000; ++round) {
        BinaryMemoryWriter writer;
        (round % 2 == 0 ? second : first).write(writer);
        // Even rounds install second and odd rounds first, so each round replaces all the ids.
        // Every third round copies and the others read a record, and over six rounds both ways
        // carry both maps.
        if (round % 3 == 0) {
            processorMap.copyFrom(round % 2 == 0 ? second : first);
        } else {
            BinaryMemoryReader reader(writer.bytes());
            EXPECT_TRUE(processorMap.read(reader));
        }
    }
    // Has to precede the join, because the thread loops until it sees this flag.
    done.store(true);
    audio.join();
}
