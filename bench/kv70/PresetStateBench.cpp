// The preset state road beside a plain copy of the same bytes through a memory stream: store the state into a
// preset, write the repository image, read it back and load the state out, at 4 KiB, 64 KiB and 1 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/RepositoryRoot.h"

namespace {

using namespace Zh;

std::vector<std::uint8_t> stateBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    return bytes;
}

void presetStateRoundTrip(benchmark::State& state) {
    MELO::ItemFactory::setInstance(&MELO::RepositoryFactory::instance());
    const std::vector<std::uint8_t> bytes = stateBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> loaded(bytes.size());
    for (auto _ : state) {
        MELO::Repository repository;
        const MELO::HPreset preset = repository.createPreset(repository.getRootItem());
        repository.storePresetState(preset, [&](Zbl::Stream& s) {
            return s.write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == bytes.size();
        });
        Zbl::MemoryStream image;
        image.storage().openGrowingByFactor(Zbl::IStorage::kReadWrite, 1024, 1.0f);
        repository.write(image);
        const auto length = static_cast<std::uint32_t>(image.storage().tell64());
        Zbl::MemoryStream in;
        in.storage().openExternal(Zbl::IStorage::kRead, const_cast<std::uint8_t*>(image.storage().data()), length);
        MELO::Repository reread;
        reread.read(in);
        const MELO::HPreset back(MELO::HItem(reread.root().getChild(0)));
        reread.loadPresetState(back, [&](Zbl::Stream& s, std::uint64_t size) {
            return s.read(loaded.data(), static_cast<std::uint32_t>(size)) == size;
        });
        benchmark::DoNotOptimize(loaded.data());
    }
    if (loaded != bytes) state.SkipWithError("the loaded state differs from the stored one");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same road as a plug-in runs it over its life: the repository that holds the state and the image buffer
// that is handed to the host stay from one call to the next, and the host's bytes are read where they lie.
// Beside the road above, this tells the work of the road from the allocator's: with every buffer new on each
// pass, the road's few megabytes at 1 MiB pass glibc's trim threshold, so the heap goes back to the kernel at
// the end of each pass and every page faults in again on the next, while the baseline's peak stays below it.
void presetStateKeptRoundTrip(benchmark::State& state) {
    MELO::ItemFactory::setInstance(&MELO::RepositoryFactory::instance());
    const std::vector<std::uint8_t> bytes = stateBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> loaded(bytes.size());
    MELO::Repository repository;
    MELO::HPreset preset = repository.createPreset(repository.getRootItem());
    Zbl::MemoryStream image;
    image.storage().openGrowingByFactor(Zbl::IStorage::kReadWrite, 1024, 1.0f);
    for (auto _ : state) {
        repository.storePresetState(preset, [&](Zbl::Stream& s) {
            return s.write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == bytes.size();
        });
        image.storage().seek64(0, Zbl::IStorage::kFromStart);
        repository.write(image);
        const auto length = static_cast<std::uint32_t>(image.storage().tell64());
        Zbl::MemoryStream in;
        in.storage().openExternal(Zbl::IStorage::kRead, const_cast<std::uint8_t*>(image.storage().data()), length);
        repository.read(in);
        preset = MELO::HPreset(MELO::HItem(repository.root().getChild(0)));
        repository.loadPresetState(preset, [&](Zbl::Stream& s, std::uint64_t size) {
            return s.read(loaded.data(), static_cast<std::uint32_t>(size)) == size;
        });
        benchmark::DoNotOptimize(loaded.data());
    }
    if (loaded != bytes) state.SkipWithError("the loaded state differs from the stored one");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The baseline: the bytes written into a growing memory stream and read back out of it.
void plainCopy(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = stateBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<std::uint8_t> loaded(bytes.size());
    for (auto _ : state) {
        Zbl::MemoryStream stream;
        stream.storage().openGrowingByFactor(Zbl::IStorage::kReadWrite, 1024, 1.0f);
        stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        stream.storage().seek64(0, Zbl::IStorage::kFromStart);
        stream.read(loaded.data(), static_cast<std::uint32_t>(loaded.size()));
        benchmark::DoNotOptimize(loaded.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(plainCopy)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(presetStateRoundTrip)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(presetStateKeptRoundTrip)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
