// Every recursive section of the reverb model at each of its rates, taken as stored (floats, in the model's
// form on u = z - 1), has its poles inside the unit circle; band-limiting and reconstruction together pass
// the band flat.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "kv70/engine/CMarlintAmpRoomNative.h"
#include "kv70/engine/src/ZhOrvelnLayout.h"

namespace layout = Zh::VARN96::DSP::orveln;

namespace {

/** Whether the section with a1..aN (floats, powers of u^-1) is stable: its denominator is rewritten in z and
    stepped down (Schur-Cohn); every reflection coefficient must stay inside (-1, 1). */
bool isStable(const float* a, int order) {
    std::vector<double> u(static_cast<std::size_t>(order) + 1);
    u[0] = 1.0;
    for (int j = 1; j <= order; ++j) u[static_cast<std::size_t>(j)] = a[j - 1];
    // sum_j u_j (z - 1)^(N - j), as coefficients of z^N .. z^0.
    std::vector<double> z(static_cast<std::size_t>(order) + 1, 0.0);
    for (int j = 0; j <= order; ++j) {
        const int m = order - j;
        double binomial = 1.0;
        for (int l = 0; l <= m; ++l) {
            // (z - 1)^m = sum_l C(m, l) z^l (-1)^(m - l); z^l is entry N - l.
            z[static_cast<std::size_t>(order - l)] += u[static_cast<std::size_t>(j)] * binomial * ((m - l) % 2 ? -1.0 : 1.0);
            binomial = binomial * (m - l) / (l + 1);
        }
    }
    for (int n = order; n >= 1; --n) {
        const double k = z[static_cast<std::size_t>(n)] / z[0];
        if (!(std::fabs(k) < 1.0)) return false;
        std::vector<double> next(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            next[static_cast<std::size_t>(i)] = (z[static_cast<std::size_t>(i)] - k * z[static_cast<std::size_t>(n - i)]) / z[0];
        z = next;
    }
    return true;
}

struct BlockFilterCase {
    int offset;
    int order;
    const char* name;
};
constexpr BlockFilterCase kBlockFilters[] = {
    {layout::constants::kInputSeventh, 7, "input seventh-order"},
    {layout::constants::kInputThird, 3, "input third-order"},
    {layout::constants::kOutputFirst, 1, "output first-order"},
    {layout::constants::kOutputSeventh, 7, "output seventh-order"},
};

} // namespace

TEST(ZhOrvelnFilters, keepsTheStepDownHonest) {
    const float unstable[] = {-1.5f}; // u = 1.5: z = 2.5
    const float stable[] = {0.5f};    // z = 0.5
    EXPECT_FALSE(isStable(unstable, 1));
    EXPECT_TRUE(isStable(stable, 1));
}

namespace {

constexpr int kRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

/** H(e^jw) of a section in the model's form: sum b_i u^-i / (1 + sum a_i u^-i), u = z - 1. */
std::complex<double> response(const float* coefficients, int order, double hz, double rate) {
    const std::complex<double> u = std::polar(1.0, 2.0 * M_PI * hz / rate) - 1.0;
    std::complex<double> numerator = 0.0, denominator = 1.0, power = 1.0;
    numerator += static_cast<double>(coefficients[0]);
    for (int i = 1; i <= order; ++i) {
        power /= u;
        numerator += static_cast<double>(coefficients[i]) * power;
        denominator += static_cast<double>(coefficients[order + i]) * power;
    }
    return numerator / denominator;
}

} // namespace

TEST(ZhOrvelnFilters, areAllStableInTheirStoredFormAtEveryRate) {
    for (const int rate : kRates) {
        SCOPED_TRACE(rate);
        Zh::VARN96::DSP::CMarlintAmpRoomNative room(rate, 6);
        ASSERT_NE(room.currentModel(), nullptr);
        const float* constants = room.currentModel()->table(3).floats();
        for (const BlockFilterCase& c : kBlockFilters) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(isStable(constants + c.offset + c.order + 1, c.order));
        }
        const float* map = room.currentModel()->table(7).floats();
        for (int word : layout::mapping::kFilterWords) {
            const float* poles = map + layout::mapping::filter(word) + layout::mapping::kFilterCurve +
                                 2 * layout::mapping::kFilterPoints;
            for (int k = 0; k < layout::mapping::kFilterPoints; ++k) {
                SCOPED_TRACE("filter lookup of word " + std::to_string(word) + ", design " + std::to_string(k));
                ASSERT_TRUE(isStable(poles + k, 1));
            }
        }
    }
}

TEST(ZhOrvelnFilters, passOneKilohertzAtUnityThroughBandLimitingAndReconstruction) {
    constexpr double kBandLimitGain = 0.6722023;
    constexpr double kRestorationGain = 1.07;
    for (const int rate : kRates) {
        SCOPED_TRACE(rate);
        Zh::VARN96::DSP::CMarlintAmpRoomNative room(rate, 6);
        const float* constants = room.currentModel()->table(3).floats();
        std::complex<double> chain = kBandLimitGain * kRestorationGain;
        for (const BlockFilterCase& c : kBlockFilters)
            chain *= response(constants + c.offset, c.order, 1000.0, rate);
        EXPECT_NEAR(20.0 * std::log10(std::abs(chain)), 0.0, 0.5);
        // Far above the band (at the core rate, where the first image lies) the chain is shut.
        std::complex<double> image = kBandLimitGain * kRestorationGain;
        for (const BlockFilterCase& c : kBlockFilters)
            image *= response(constants + c.offset, c.order, 22050.0, rate);
        EXPECT_LT(20.0 * std::log10(std::abs(image)), -40.0);
    }
}
