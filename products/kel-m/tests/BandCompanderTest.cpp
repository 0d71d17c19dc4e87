#include "products/kel-m/BandCompander.h"

#include "dravenlit/wave/Environment.h"

#include <gtest/gtest.h>

TEST(BandCompander, isBuiltWithTheEqualisersSettings) {
    wave::Environment env;
    BandCompander compander(env);
    EXPECT_TRUE(compander.relativeDetection.get());
}
