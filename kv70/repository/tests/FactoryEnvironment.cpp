// Installs the repository factory before any test of the program runs, as the library start does.
#include <gtest/gtest.h>

#include "ImageBytes.h"

namespace {

class FactoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override { image_test::installFactory(); }
};

[[maybe_unused]] ::testing::Environment* const kFactory =
    ::testing::AddGlobalTestEnvironment(new FactoryEnvironment());

} // namespace
