/*
 * Runs record readers in child processes to pin down what a version above the newest does: the
 * process ends with status 1 after a message box that names the source position and the record
 * kind. The parent builds the bytes, the child reads them and either dies inside the read or
 * leaves with status 0, and gtest matches that status and the child's stderr. Two records at an
 * accepted version check that the same path can also succeed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ToolkitFixture.h"
#include "kv70/platform/Stream.h"
#include "TestControls.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Detail/TextItem.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "platform/system/MessageBox.h"

using namespace toolkit_test;

namespace {

/** Reads the record in a child process whose boxes go to stderr; it must end with status 1. */
template <class Record>
void readInChild(const Bytes& bytes) {
    // gtest matches the child's stderr against the expected pattern, so the box becomes one line
    // there; the flush gets it out before the process ends.
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    Zh::Zbl::MemoryStream stream;
    stream.storage().openExternal(Zh::Zbl::IStorage::kRead, const_cast<std::uint8_t*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size()));
    Record record;
    record.read(stream);
    // Reached only if the read returned. Its result is dropped, so status 0 says no more than that
    // nothing ended the process.
    std::exit(0);
}

TEST(RecordVersions, endAChildWithTheSourceLineAndMessageAboveTheNewest) {
    // This style starts the test program afresh for the child, so code ahead of an EXPECT_EXIT
    // runs again in it.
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

// Four bytes are the whole record, so the version must be refused before a later field is asked
// for.
Bytes versionWord(std::uint32_t version) {
    Bytes b;
    put32(b, version);
    return b;
}

TEST(RecordVersions, endAChildForFormsControlsAndTextItemsAboveTheNewest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readInChild<Vesk::Form>(versionWord(7)), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Forms.Form_Vesk:1955.*Invalid Form resource version!");
    EXPECT_EXIT(readInChild<Vesk::Control>(versionWord(8)), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Controls.Control_Vesk:597.*Invalid Control resource version!");
    EXPECT_EXIT(readInChild<Vesk::DETAIL::TextItem>(versionWord(2)), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Detail.TextItem_Vesk:665.*Invalid Text Item resource version!");
    EXPECT_EXIT(readInChild<Vesk::DETAIL::TextPanelItem>(versionWord(3)), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Detail.TextPanelItem_Vesk:194.*Invalid TextPanel Item resource version!");
    Vesk::DETAIL::SelectableTextPanelItem item;
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    item.write(out);
    Bytes selectable = writtenBytes(out);
    selectable[selectable.size() - 30] = 2; // the version of the selectable part, after the text panel record
    EXPECT_EXIT(readInChild<Vesk::DETAIL::SelectableTextPanelItem>(selectable), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Detail.SelectableTextPanelItem_Vesk:356.*Invalid SelTextPanel Item "
                "resource version!");
    // Only this byte differs from the run before, so a clean exit shows that the version alone
    // ended that child.
    selectable[selectable.size() - 30] = 1;
    EXPECT_EXIT(readInChild<Vesk::DETAIL::SelectableTextPanelItem>(selectable), ::testing::ExitedWithCode(0), "");
}

} // namespace
