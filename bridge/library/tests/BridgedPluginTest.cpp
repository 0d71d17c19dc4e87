#include "ProxyTestFixture.h"

using namespace bridge;
using bridge::test::ProxyFixture;

struct OptionCase {
    int number;
    block::ByteField field;
    std::uint8_t written;
    std::uint8_t stored;
    std::uint8_t read;
    const char* catches;
};

TEST_F(ProxyFixture, keepsTheEditorsOptionsInTheBlock) {
    ASSERT_NE(startProxy(pluginPath), nullptr);
    const OptionCase cases[] = {
        {BridgedPlugin::kOptionGuiAutoClose, block::kGuiAutoClose, 0, 0, 0, "a plain option"},
        {BridgedPlugin::kOptionPerformanceMode, block::kPerformanceMode, 1, 1, 1, "performance mode"},
        {BridgedPlugin::kOptionRunInExistingHost, block::kRunInExistingHostConfigured, 1, 1, 1, "the configured choice"},
        {BridgedPlugin::kOptionIntegratedMode, block::kUseSeparatedGui, 1, 0, 1, "integrated mode is the inverse byte"},
        {BridgedPlugin::kOptionIntegratedMode, block::kUseSeparatedGui, 0, 1, 0, "and back"},
        {BridgedPlugin::kOptionForceGuiRefresh, block::kForceGuiRefresh, 1, 1, 1, "option 12"},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.catches);
        proxy->setOption(c.number, c.written);
        EXPECT_EQ(block().get(c.field), c.stored);
        EXPECT_EQ(proxy->getOption(c.number), c.read);
    }
}

TEST_F(ProxyFixture, neverWritesTheReadOnlyOrUnknownOptions) {
    ASSERT_NE(startProxy(pluginPath), nullptr);
    const std::uint8_t legacy = block().get(block::kLegacyIntegratedMode);
    proxy->setOption(BridgedPlugin::kOptionLegacyIntegratedMode, legacy ? 0 : 1);
    EXPECT_EQ(block().get(block::kLegacyIntegratedMode), legacy);
    EXPECT_EQ(proxy->getOption(BridgedPlugin::kOptionLegacyIntegratedMode), legacy);
    proxy->setOption(10, 1);
    proxy->setOption(-1, 1);
    EXPECT_EQ(proxy->getOption(10), 0);
    EXPECT_EQ(proxy->getOption(99), 0);
}
