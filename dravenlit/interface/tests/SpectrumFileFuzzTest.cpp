// Feeds ".spectrum" files to the reader: every field set to telling values, then mutated and random files.
// Each is read whole or refused with the presenter unchanged, no allocation made while reading exceeds what
// the largest file size needs, the update after a read draws only finite levels, and what was read saves to a
// file that reads back to the same levels and saves again to the same bytes.
#include "dravenlit/interface/SpectrumPresenter.h"

#include "DisplayFakes.h"
#include "dravenlit/core/BinaryDataReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void note(std::size_t size) {
    if (!watching.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
}

void* allocate(std::size_t size) noexcept {
    note(size);
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    note(size);
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment.
    return std::aligned_alloc(a, size == 0 ? a : (size + a - 1) / a * a);
}

void* orThrow(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
} // namespace

// Every form of the allocation functions is replaced, each over malloc and free, so that whichever form a
// library uses (AlignedBuffer takes the nothrow one) meets the matching release; GCC cannot see that they pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return orThrow(allocate(size)); }
void* operator new[](std::size_t size) { return orThrow(allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return orThrow(allocateAligned(size, a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using displays::testing::FakeSpectrum;

constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kLevelsAt = 12;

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

const std::int32_t kTellingCounts[] = {0,       -1,          1,       2,         3,        63,
                                       64,      65,          96,      65535,     65536,    65537,
                                       131072,  1 << 30,     INT_MIN, INT_MAX,   INT_MIN + 1};
const std::int32_t kTellingVersions[] = {0, -1, 1, 2, 3, INT_MIN, INT_MAX, 0x00020000};
const float kTellingFloats[] = {
    0.0f, -0.0f, -1.0f, 1.0f, FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e-38f, FLT_MAX, -FLT_MAX, 1e30f,
    -5e36f, NAN, -NAN, INFINITY, -INFINITY, 44100.0f,
    SpectrumPresenter::kLowestFileSampleRate, std::nextafter(SpectrumPresenter::kLowestFileSampleRate, 0.0f),
    SpectrumPresenter::kHighestFileSampleRate, std::nextafter(SpectrumPresenter::kHighestFileSampleRate, FLT_MAX),
    SpectrumPresenter::kLargestFileLevel, -SpectrumPresenter::kLargestFileLevel,
    std::nextafter(SpectrumPresenter::kLargestFileLevel, FLT_MAX),
    std::nextafter(-SpectrumPresenter::kLargestFileLevel, -FLT_MAX)};

void put32(std::string& bytes, std::size_t at, const void* value) {
    if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, value, 4);
}

std::int32_t fileSize(const std::string& bytes) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + kSizeAt, 4);
    return n;
}

/** Every size, version, rate and level field of a seed file at every telling value of its type. */
std::vector<std::string> tellingFiles(std::mt19937& random) {
    std::vector<std::string> files;
    for (const std::int32_t v : kTellingVersions) {
        files.push_back(seedFile(random));
        put32(files.back(), kVersionAt, &v);
    }
    for (const std::int32_t n : kTellingCounts) {
        files.push_back(seedFile(random));
        put32(files.back(), kSizeAt, &n);
    }
    for (const float f : kTellingFloats) {
        std::string base = seedFile(random);
        const auto levels = static_cast<std::size_t>(fileSize(base) / 2);
        std::string rate = base;
        put32(rate, rate.size() - 4, &f);
        files.push_back(rate);
        for (const std::size_t level : {std::size_t{0}, levels - 1, random() % levels}) {
            std::string one = base;
            put32(one, kLevelsAt + 4 * level, &f);
            files.push_back(one);
        }
        std::string all = base;
        for (std::size_t level = 0; level < levels; ++level) put32(all, kLevelsAt + 4 * level, &f);
        files.push_back(all);
        // A version-1 file with that level and no rate.
        std::string first = base.substr(0, base.size() - 4);
        const std::int32_t one = 1;
        put32(first, kVersionAt, &one);
        put32(first, kLevelsAt, &f);
        files.push_back(first);
    }
    return files;
}

std::string mutatedFile(std::mt19937& random) {
    std::string bytes = seedFile(random);
    const auto levels = static_cast<std::size_t>(fileSize(bytes) / 2);
    switch (random() % 6) {
    case 0: // flip bytes, header included
        for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k)
            bytes[random() % std::min<std::size_t>(bytes.size(), 16)] ^= static_cast<char>(1 << (random() % 8));
        break;
    case 1: bytes.resize(random() % bytes.size()); break;
    case 2: {
        const std::int32_t n = static_cast<std::int32_t>(random());
        put32(bytes, kSizeAt, &n);
        break;
    }
    case 3: { // a telling value in the rate or a level, and a flip anywhere
        const float f = kTellingFloats[random() % std::size(kTellingFloats)];
        put32(bytes, random() % 2 == 0 ? bytes.size() - 4 : kLevelsAt + 4 * (random() % levels), &f);
        bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
        break;
    }
    case 4: { // random bit patterns in the rate and a few levels
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t u = static_cast<std::uint32_t>(random());
            put32(bytes, k == 0 ? bytes.size() - 4 : kLevelsAt + 4 * (random() % levels), &u);
        }
        break;
    }
    default:
        for (char& c : bytes) c = static_cast<char>(random());
        if (random() % 2 == 0) std::memcpy(bytes.data(), "DQSP", 4);
    }
    return bytes;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** A presenter laid out and showing a measurement, as a display has it when a file is loaded. */
struct Shown {
    explicit Shown(bool accumulating) : presenter(&source) {
        presenter.resolution.set(256);
        presenter.accumulate.set(accumulating);
        source.fill(0.05f);
        presenter.update(0.0f);
        presenter.update(300.0f);
    }
    std::vector<float> levels() const {
        std::vector<float> v;
        for (std::int32_t k = 0; k < presenter.pointCount(); ++k) {
            v.push_back(presenter.pointDisplayed(k));
            v.push_back(presenter.pointCurrent(k));
        }
        return v;
    }
    FakeSpectrum source{2048};
    SpectrumPresenter presenter;
};

TEST(SpectrumFileFuzz, readsEachFileWholeOrRefusesItUnchanged) {
    std::mt19937 random(20240611); // fixed seed: the same files every run
    constexpr int kMutations = 4000;
    // The reader's own storage: N / 2 floats for the largest N, plus the library's small allocations.
    constexpr std::size_t kBound = sizeof(float) * SpectrumPresenter::kLargestFileFftSize / 2 + 4096;
    const std::string saved = testing::TempDir() + "fuzz-" + std::to_string(::getpid()) + ".spectrum";
    const std::string again = saved + ".again";
    Shown plain(false);
    Shown accumulating(true);
    std::vector<std::string> files = tellingFiles(random);
    const std::size_t telling = files.size();
    for (int i = 0; i < kMutations; ++i) files.push_back(mutatedFile(random));
    int accepted = 0;
    int refused = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE((i < telling ? "telling file " : "mutated file ") + std::to_string(i));
        for (Shown* shown : {&plain, &accumulating}) {
            SpectrumPresenter& presenter = shown->presenter;
            const std::vector<float> before = shown->levels();
            BinaryMemoryReader reader(files[i]);
            largest = 0;
            watching = true;
            const bool ok = presenter.readSpectrumFile(reader);
            watching = false;
            ASSERT_LE(largest.load(), kBound);
            if (!ok) {
                ++refused;
                ASSERT_EQ(shown->levels(), before) << "a refused file changed the display";
                ASSERT_TRUE(presenter.live.get());
                continue;
            }
            ++accepted;
            if (shown == &plain) {
                // What was read saves, reads back to the same levels and saves again to the same bytes.
                ASSERT_TRUE(presenter.saveSpectrumFile(saved));
                Shown other(false);
                BinaryFileReader savedReader(saved);
                ASSERT_TRUE(other.presenter.readSpectrumFile(savedReader)) << "the writer's own file";
                for (std::int32_t k = 0; k < presenter.pointCount(); ++k)
                    ASSERT_EQ(other.presenter.pointDisplayed(k), presenter.pointDisplayed(k)) << "point " << k;
                ASSERT_TRUE(other.presenter.saveSpectrumFile(again));
                ASSERT_EQ(contents(again), contents(saved));
            }
            const float* row = presenter.update(16.0f);
            for (std::int32_t k = 0; k < presenter.outputCount(); ++k)
                ASSERT_TRUE(std::isfinite(row[k])) << "output " << k << " after an accepted file";
            presenter.live.set(true);
        }
    }
    EXPECT_GT(accepted, 0) << "mutations that keep the file valid are read";
    EXPECT_GT(refused, 0);
    std::filesystem::remove(saved);
    std::filesystem::remove(again);
}

} // namespace
