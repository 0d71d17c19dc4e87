#include "products/lum-vale/tests/LumValeTesting.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new lumvale::testing::JuceEnvironment);
    return RUN_ALL_TESTS();
}
