// Feeds mutated and random ".spectrum" files to the reader: each is read whole or refused with the presenter
// unchanged, and no allocation made while reading exceeds what the largest file size needs.
#include "dravenlit/interface/SpectrumPresenter.h"

#include "DisplayFakes.h"
#include "dravenlit/core/BinaryDataReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};
} // namespace

// The replaced pair allocates with malloc and frees with free; GCC cannot see that they match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using displays::testing::FakeSpectrum;

std::string seedFile(std::mt19937& random) {
    const std::int32_t n = 64 << (random() % 5);
    std::string s = "DQSP";
    const auto put = [&s](const void* p) { s.append(static_cast<const char*>(p), 4); };
    const std::int32_t version = 2;
    put(&version);
    put(&n);
    for (std::int32_t b = 0; b < n / 2; ++b) {
        const float v = -100.0f + static_cast<float>(random() % 1000) * 0.1f;
        put(&v);
    }
    const float rate = 44100.0f;
    put(&rate);
    return s;
}

TEST(SpectrumFileFuzz, readsEachFileWholeOrRefusesItUnchanged) {
    std::mt19937 random(20240611); // fixed seed: the same files every run
    constexpr int kIterations = 1500;
    // The reader's own storage: N / 2 floats for the largest N, plus the library's small allocations.
    constexpr std::size_t kBound = sizeof(float) * SpectrumPresenter::kLargestFileFftSize / 2 + 4096;
    FakeSpectrum source(2048);
    SpectrumPresenter presenter(&source);
    presenter.resolution.set(256);
    source.fill(0.05f);
    presenter.update(0.0f);
    presenter.update(300.0f);
    int accepted = 0;
    for (int i = 0; i < kIterations; ++i) {
        std::string bytes = seedFile(random);
        switch (random() % 4) {
        case 0: // flip bytes, header included
            for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k)
                bytes[random() % std::min<std::size_t>(bytes.size(), 16)] ^= static_cast<char>(1 << (random() % 8));
            break;
        case 1: bytes.resize(random() % bytes.size()); break;
        case 2: {
            const std::int32_t n = static_cast<std::int32_t>(random());
            std::memcpy(bytes.data() + 8, &n, 4);
            break;
        }
        default:
            for (char& c : bytes) c = static_cast<char>(random());
            if (random() % 2 == 0) std::memcpy(bytes.data(), "DQSP", 4);
        }
        std::vector<float> before;
        for (std::int32_t k = 0; k < presenter.pointCount(); ++k) before.push_back(presenter.pointDisplayed(k));
        BinaryMemoryReader reader(bytes);
        largest = 0;
        watching = true;
        const bool ok = presenter.readSpectrumFile(reader);
        watching = false;
        ASSERT_LE(largest.load(), kBound) << "iteration " << i;
        if (ok) {
            ++accepted;
            presenter.live.set(true);
            continue;
        }
        for (std::int32_t k = 0; k < presenter.pointCount(); ++k)
            ASSERT_EQ(presenter.pointDisplayed(k), before[static_cast<std::size_t>(k)]) << "iteration " << i;
    }
    EXPECT_GT(accepted, 0) << "mutations that keep the file valid are read";
}

} // namespace
