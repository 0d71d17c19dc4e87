// The host's chunk and program calls on one thread against the editor's browsing, comparing and saving on
// another, with a second instance browsing and refreshing the shared database on a third. Built for
// ThreadSanitizer, which reports any unguarded exchange.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "kv70/framework/presets/tests/PresetFolders.h"

namespace Qaln::DB::testing {
namespace {

using PresetManagerThreads = PresetFolders;

// Results of single browsing calls are ignored, since another thread may move the current preset
// between any two of them. What must hold in every interleaving is that a chunk just written loads
// again.
TEST_F(PresetManagerThreads, editorBrowsingRunsSafelyAgainstTheHostsChunkAndProgramCalls) {
    constexpr int kRounds = 300;
    writePreset(factoryFolder() / "Large/Air.plox", "Air", 0.1f);
    writePreset(factoryFolder() / "Large/Bright.plox", "Bright", 0.2f);
    writePreset(userFolder() / "U1.plox", "U1", 0.3f);
    writePreset(userFolder() / "U2.plox", "U2", 0.4f);
    ASSERT_TRUE(configure({"Large/Air", "Large/Bright"}));
    Instance instance;
    Instance second;
    ASSERT_TRUE(instance.manager.loadFirstFactoryPreset());
    std::atomic<int> refusedChunks{0};
    std::atomic<int> ready{0};
    // Each thread counts itself in and yields until all three have arrived, so the loops overlap
    // instead of one finishing while the next is still being created.
    const auto start = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 3)
            std::this_thread::yield();
    };

    std::thread host([&] {
        start();
        for (int i = 0; i < kRounds; ++i) {
            MemoryStream out;
            openWriter(out);
            if (!instance.manager.saveState(out) || !instance.load(writtenBytes(out)))
                refusedChunks.fetch_add(1);
            // Runs through indices 0, 1 and 2. Index 2 lies beyond a list of two, so refused loads
            // are exercised too.
            instance.manager.loadAt(i % 3);
            const std::int32_t index = instance.manager.currentIndex();
            // The index may be out of date by now, and index + 1 may lie past the end, for which
            // nameAt answers with an empty name.
            instance.manager.nameAt(index + 1);
            instance.manager.currentList();
        }
    });
    std::thread editor([&] {
        start();
        for (int i = 0; i < kRounds; ++i) {
            instance.manager.loadNext();
            instance.manager.copyToOther();
            instance.manager.selectB();
            instance.manager.loadPrevious();
            instance.manager.selectA();
            instance.manager.takeNameChanged();
            // Every tenth round, so 30 of the 300, writes a file into the user folder while the
            // third thread refreshes the database at the same rate.
            if (i % 10 == 0) {
                PresetList entries;
                instance.manager.saveToFile(pathOf(userFolder() / "Saved.plox"), entries, true);
            }
        }
    });
    std::thread other([&] {
        start();
        for (int i = 0; i < kRounds; ++i) {
            second.manager.loadNext();
            second.manager.currentIndex();
            if (i % 10 == 0)
                PresetDatabase::instance().refresh();
        }
    });
    // The threads hold references to the locals above, so all three must end before the counter is
    // judged and the instances go away.
    host.join();
    editor.join();
    other.join();
    EXPECT_EQ(refusedChunks.load(), 0) << "a chunk written by the manager reads back whatever ran meanwhile";
    EXPECT_FALSE(userList().empty());
}

} // namespace
} // namespace Qaln::DB::testing
