// Every recursive section of the 44.1 kHz model, taken as stored (floats, in the model's form on u = z - 1),
// has its poles inside the unit circle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kv70/engine/CMarlintAmp_ZhOrveln44a.h"
#include "kv70/engine/src/ZhOrveln44aLayout.h"

namespace layout = Zh::VARN96::DSP::orveln44a;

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

TEST(ZhOrveln44aFilters, keepsTheStepDownHonest) {
    const float unstable[] = {-1.5f}; // u = 1.5: z = 2.5
    const float stable[] = {0.5f};    // z = 0.5
    EXPECT_FALSE(isStable(unstable, 1));
    EXPECT_TRUE(isStable(stable, 1));
}

TEST(ZhOrveln44aFilters, areAllStableInTheirStoredForm) {
    Zh::VARN96::DSP::CMarlintAmp_ZhOrveln44a model;
    const float* constants = model.table(3).floats();
    for (const BlockFilterCase& c : kBlockFilters) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isStable(constants + c.offset + c.order + 1, c.order));
    }
    const float* map = model.table(7).floats();
    for (int word : layout::mapping::kFilterWords) {
        const float* poles = map + layout::mapping::filter(word) + layout::mapping::kFilterCurve + 2 * layout::mapping::kFilterPoints;
        for (int k = 0; k < layout::mapping::kFilterPoints; ++k) {
            SCOPED_TRACE("filter lookup of word " + std::to_string(word) + ", design " + std::to_string(k));
            EXPECT_TRUE(isStable(poles + k, 1));
        }
    }
}
