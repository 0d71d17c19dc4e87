#include "products/lum-vale/tests/LumValeTesting.h"

#include <cstdlib>

int main(int argc, char** argv) {
    // Drawn without a screen: JUCE would otherwise take ":0" for a missing DISPLAY.
    setenv("DISPLAY", "unix:65000", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new lumvale::testing::JuceEnvironment);
    return RUN_ALL_TESTS();
}
