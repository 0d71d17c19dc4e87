#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "platform/system/MessageBox.h"

using namespace toolkit_test;

namespace {

/** Reads the record in a child process whose boxes go to stderr; it must end with status 1. */
template <class Record>
void readInChild(const Bytes& bytes) {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    Zh::Zbl::MemoryStream stream;
    stream.storage().openExternal(Zh::Zbl::IStorage::kRead, const_cast<std::uint8_t*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
    Record record;
    record.read(stream);
    std::exit(0);
}

TEST(RecordVersions, endAChildWithTheSourceLineAndMessageAboveTheNewest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FontRecord font;
    font.version = 3;
    EXPECT_EXIT(readInChild<Vesk::Font>(fontRecord(font)), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Fonts.Font_Vesk:457.*Invalid Font resource version!");
    EXPECT_EXIT(readInChild<Vesk::DETAIL::PanelItem>(panelItemRecord(2, 1, 0, 0)), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Detail.PanelItem_Vesk:228.*Invalid Panel Item resource version!");
    font.version = 2;
    EXPECT_EXIT(readInChild<Vesk::Font>(fontRecord(font)), ::testing::ExitedWithCode(0), "")
        << "the newest version reads";
}

} // namespace
