// The library translator is built once per process: this program gives it a catalogue of its own, so that
// the interface's names are seen to come from it.
#include <gtest/gtest.h>

#include "RecordingInstrument.h"
#include "TestInterface.h"
#include "TranslationTestSupport.h"
#include "kv70/platform/Translation.h"
#include "platform/system/MessageBox.h"

using namespace Zh::Trel;
using trel_test::RecordingInstrument;
using trel_test::TestInterface;

namespace {

constexpr std::uintptr_t kModule = 0x5F0071;

// Registered at namespace scope, so googletest runs SetUp before the first test. That timing
// matters: the library translator is built once per process, and a test that reached it first
// would fix it without this catalogue.
class Catalogue : public ::testing::Environment {
public:
    void SetUp() override {
        // Static, because the registration below takes a bare pointer and a length: the bytes stay
        // in place after SetUp returns.
        static const std::string bytes = translation_test::catalogueBytes({
            {"Param %1%", "Regler %1%"},
            {"Out %1%", "Ausgang %1%"},
            {"In %1%", "%1% von %2%"}, // two places where one number is given
        });
        Zh::Zbl::registerModuleResource(kModule, "LOCA", "lib_TST", bytes.data(),
                                        static_cast<std::uint32_t>(bytes.size()));
        Zh::Zbl::setLanguage(kModule, "TST");
        // Called last, once the catalogue is registered and the language chosen.
        Zh::Zbl::Translator::library();
    }
};
::testing::Environment* const catalogue = ::testing::AddGlobalTestEnvironment(new Catalogue);

TEST(IInstrument, namesFromTheTranslatedKeysAndReportsAFormatErrorOnce) {
    Zh::Zbl::Translator::forgetShownFormatError();
    platform::CapturedMessages captured;
    TestInterface owner(2, 2);
    RecordingInstrument instrument(&owner);
    Zh::Zbl::String name;
    // Indices count from 0 and names from 1, so index 4 gives "Regler 5" and output 0 gives
    // "Ausgang 1".
    instrument.getParameterName(4, 20, name);
    EXPECT_EQ(name, u"Regler 5");
    BusInfo info;
    info.nameLength = 56;
    instrument.getOutputBusInfo(0, info);
    EXPECT_EQ(info.name, u"Ausgang 1");
    EXPECT_TRUE(captured.messages().empty());

    // Both rounds hit the same broken translation; the second proves that a repeated failure adds
    // no second message.
    for (int i = 0; i < 2; ++i) {
        instrument.getInputBusInfo(0, info);
        EXPECT_EQ(info.name, u"%1% von %2%") << "a broken translation is used unchanged";
    }
    ASSERT_EQ(captured.messages().size(), 1u) << "the error is shown once";
    EXPECT_EQ(captured.messages()[0].text.rfind("Internationalization exception:\n", 0), 0u);
}

} // namespace
