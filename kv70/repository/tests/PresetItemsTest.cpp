/*
 * Checks preset, bank, container, controller, automation and sound information items in two ways.
 * The first tests build items directly, write them through writeRecord, and compare the bytes with
 * images put together by hand or read them into fresh items. The later ones go through Repository
 * and its handles, where a handle must be valid and its item loaded before data can be reached.
 * Children hold numbered slots under their parent, and many checks depend on which slot an item
 * lands in. The helpers report failures without stopping, so a test can still look at what a
 * broken read left behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageBytes.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/RecordItems.h"
#include "kv70/repository/Repository.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/TreeWalk.h"

namespace Zh::MELO {
namespace {

using namespace image_test;

class PresetItems : public ::testing::Test {
protected:
    // gtest runs this before every test body, so the factory is in place before a test builds or
    // reads an item.
    void SetUp() override { installFactory(); }
};

// A failed write is reported but does not stop the test; the bytes written so far are returned, so
// a comparison in the caller may fail as well.
std::string presetWritten(const Item& item) {
    WriteStream out;
    WriteContext context;
    EXPECT_TRUE(writeRecord(item, out, context).succeeded());
    return out.bytes();
}

// Reads into a default-made item and compares only the result code. The item is returned even when
// a failure is expected, which lets callers check what was kept before the fault, as the
// automation test does.
template <class ItemClass>
std::unique_ptr<ItemClass> readBack(const std::string& bytes, Result expected = Result::kSuccess) {
    auto item = std::make_unique<ItemClass>();
    ReadStream in(bytes);
    ReadContext context;
    EXPECT_EQ(readRecord(*item, in, context).code, expected.code);
    return item;
}

// The text "(none)" keeps a property that was not exported apart from one exported with an empty
// value; a new bank's name is the empty case, a deferred sound information item the missing one.
std::string presetExported(const Item& item, const char* name) {
    PropertyList list;
    item.exportProperties(list);
    const Zbl::String* value = list.find(name);
    return value ? Zbl::String::toUtf8(*value) : "(none)";
}

TEST_F(PresetItems, aNewPresetHoldsItsThreeChildrenInTheOrderMade) {
    Preset preset;
    const Container& children = preset.getChildren();
    ASSERT_EQ(children.count(), 3u);
    // Position and slot are different numbers here: the child at position 1 sits in slot 2 and the
    // one at position 2 in slot 1. Looking children up by position where a slot is meant would
    // swap the last two.
    EXPECT_EQ(children.slotAt(0), 0);
    EXPECT_EQ(children.slotAt(1), 2);
    EXPECT_EQ(children.slotAt(2), 1);
    EXPECT_NE(dynamic_cast<SoundInfoItem*>(preset.getChildInSlot(0)), nullptr);
    EXPECT_NE(dynamic_cast<ControllerAssignments*>(preset.getChildInSlot(2)), nullptr);
    EXPECT_NE(dynamic_cast<PresetChunkItem*>(preset.getChildInSlot(1)), nullptr);
    // A refused addChild leaves ownership with the caller, so the item has to be deleted here.
    auto* extra = new Item();
    EXPECT_FALSE(preset.addChild(extra)) << "a preset takes no further children";
    delete extra;
}

TEST_F(PresetItems, aPresetReadWithItsFactoryByteSetExportsItAndStoresZero) {
    const Uuid id = Uuid::fromNumber(6);
    // The leading 1 is the nested version record's own format number, separate from the layer's 1
    // that stands before the flag.
    const std::string version = le32(1u) + wstring(u"1.2.3.4");
    // Only the single flag byte differs between two images from this helper, so comparing against
    // image(0) shows that nothing else in the record changed.
    const auto image = [&](char flag) {
        return record(id, itemLayer(101, le32(1u) + std::string(1, flag) + le32(7u) + version));
    };
    const auto preset = readBack<Preset>(image(1));
    EXPECT_EQ(presetExported(*preset, "zh_factory_flag"), "1");
    EXPECT_EQ(presetExported(*preset, "authoring-app"), "7");
    EXPECT_EQ(presetExported(*preset, "authoring-app-version"), "1.2.3.4");
    EXPECT_TRUE(preset->isFactoryPreset());
    // The flag lives in memory only once read: isFactoryPreset() is true, yet the written byte is
    // 0. A preset that was read with the flag therefore loses it on the next write and read.
    EXPECT_EQ(presetWritten(*preset), image(0));
}

TEST_F(PresetItems, layerFaultsGiveTheirCodes) {
    const Uuid id = Uuid::fromNumber(1);
    // A wrong number at the head of the preset's own layer gives kBadVersion. The next case has a
    // sound layer with a wrong number in the nested version record, and that comes back as
    // kFailed.
    readBack<Preset>(record(id, itemLayer(101, le32(2u))), Result::kBadVersion);
    readBack<Preset>(record(id, itemLayer(101, le32(1u) + std::string(1, 0) + le32(0u) + le32(2u) + wstring(u""))),
                     Result::kFailed);
    readBack<HostChunkItem>(record(id, itemLayer(119, le32(1u) + le32(2u) + wstring(u"t"))), Result::kFailed);
    // The layer's own fields equal those of the good record below; only the nested frame 1
    // differs, holding 9, and the answer is kFailed rather than kBadVersion.
    readBack<HostChunkItem>(record(id, frame(119, frame(1, le32(9u)) + le32(1u) + le32(1u) + wstring(u"t"))),
                            Result::kFailed);
    const auto host = readBack<HostChunkItem>(record(id, itemLayer(119, le32(1u) + le32(1u) + wstring(u"t"))));
    EXPECT_EQ(host->text, u"t");
    EXPECT_EQ(host->childCount(), 0u) << "the record's children block replaces the default preset";
}

TEST_F(PresetItems, importWithoutAVersionZeroesItAndKeepsTheApp) {
    Preset preset;
    preset.authoringApp = 12;
    preset.authoringAppVersion.parse(u"3.4.5.6");
    preset.importProperties(PropertyMap());
    EXPECT_EQ(preset.authoringApp, 12);
    EXPECT_EQ(preset.authoringAppVersion, Version());
}

TEST_F(PresetItems, presetsInAContainerTakeTheFirstFreeSlotFrom100) {
    PresetContainer container;
    Preset* first = container.createPreset();
    Preset* second = container.createPreset();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(container.slotOf(first), 100);
    EXPECT_EQ(container.slotOf(second), 101);
    Item* removed = first;
    // Moving to a null parent takes the preset out of the container before it is deleted. That
    // frees slot 100, so the third preset gets 100 and not 102, although 101 is still taken.
    ASSERT_TRUE(Item::moveItem(removed, nullptr));
    deleteItem(removed);
    auto* third = new Preset();
    ASSERT_TRUE(container.addChild(third));
    EXPECT_EQ(container.slotOf(third), 100);
    auto* bank = new Bank();
    EXPECT_FALSE(container.addChild(bank));
    delete bank;
    EXPECT_EQ(container.getPresetCount(), 2u);
}

TEST_F(PresetItems, aBankRefusesABankAndPutsAPresetIntoItsContainer) {
    Bank bank;
    auto* other = new Bank();
    EXPECT_FALSE(bank.addChild(other));
    delete other;
    auto* preset = new Preset();
    ASSERT_TRUE(bank.addChild(preset));
    // The count stays at 1 because the bank passes the preset on to the container in its slot 0.
    // The preset's parent is that container, and 100 is its slot there, not in the bank.
    EXPECT_EQ(bank.childCount(), 1u);
    EXPECT_EQ(preset->getParent(), bank.getChildInSlot(0));
    EXPECT_EQ(bank.getChildInSlot(0)->slotOf(preset), 100);
    BankContainer banks;
    Bank* made = banks.createBank();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(banks.slotOf(made), 100);
    EXPECT_EQ(presetExported(*made, "bankname"), "");
}

TEST_F(PresetItems, containersAndBanksReadBackAsWritten) {
    BankContainer banks;
    // The empty container is held against exact bytes: layer 102 with 1 and -1, then a children
    // block with nothing in it. The round trip below could not catch a change made alike in writer
    // and reader.
    EXPECT_EQ(presetWritten(banks), record(banks.getUuid(), itemLayer(102, le32(1u) + le32(-1)), childrenBlock()));
    Bank* bank = banks.createBank();
    bank->bankName = u"Rooms";
    bank->createPreset();
    const std::string bytes = presetWritten(banks);
    const auto back = readBack<BankContainer>(bytes);
    // Equal bytes after a second write also cover the preset inside the bank, which is not looked
    // at on its own.
    EXPECT_EQ(presetWritten(*back), bytes);
    auto* readBank = dynamic_cast<Bank*>(back->getChildInSlot(100));
    ASSERT_NE(readBank, nullptr);
    EXPECT_EQ(readBank->bankName, u"Rooms");
}

TEST_F(PresetItems, controllerAssignmentsExportFivePairsPerAssignment) {
    ControllerAssignments item;
    AssignmentGroup& group = item.assignments().add();
    Assignment named;
    named.name = u"Cutoff";
    named.hostIndex = 3;
    Assignment automatic;
    automatic.name = Assignment::autoNameMarker();
    automatic.clientIndex = 9;
    automatic.minimum = 0.25f;
    group.add(named);
    group.add(automatic);
    PropertyList list;
    item.exportProperties(list);
    // Two assignments at five pairs each make ten, so the second assignment starts at entry 5. The
    // keys carry the group index, then the assignment index, and the field name follows without a
    // separator.
    ASSERT_EQ(list.entries().size(), 10u);
    EXPECT_EQ(Zbl::String::toUtf8(list.entries()[0].first), "ctrl-0-0host-idx");
    EXPECT_EQ(Zbl::String::toUtf8(list.entries()[5].first), "ctrl-0-1host-idx");
    EXPECT_EQ(presetExported(item, "ctrl-0-0name"), "Cutoff");
    EXPECT_EQ(presetExported(item, "ctrl-0-1name"), "(autonaming)");
    EXPECT_EQ(presetExported(item, "ctrl-0-1client-idx"), "9");
    EXPECT_EQ(presetExported(item, "ctrl-0-1min"), "0.25");
    // The export shows "(autonaming)", but the record keeps the marker text itself, so the reader
    // gets back the name that was set.
    const auto back = readBack<ControllerAssignments>(presetWritten(item));
    ASSERT_EQ(back->assignments().count(), 1u);
    EXPECT_EQ(back->assignments().groupAt(0)->assignmentAt(1)->name, Assignment::autoNameMarker());
}

TEST_F(PresetItems, automationEntriesReadWhatIsWholeAndReportADamagedOne) {
    const auto entry = [](const std::u16string& text, std::uint32_t version = 1) {
        return le32(version) + wstring(text) + wstring(u"") + le32(1u) + le32(2u) + le32(3u);
    };
    const Uuid id = Uuid::fromNumber(2);
    const auto image = [&](const std::string& entries, std::uint32_t count) {
        return record(id, itemLayer(120, le32(1u) + le32(count) + entries));
    };
    AutomationParameters item;
    // The two entries put in beforehand must disappear: reading a count of zero replaces the list
    // instead of adding to it.
    item.entries.resize(2);
    ReadStream empty(image("", 0));
    ReadContext context;
    ASSERT_TRUE(readRecord(item, empty, context).succeeded());
    EXPECT_TRUE(item.entries.empty());
    // Reading goes in order and stops at the entry with version 2. The entry "a" before it is
    // kept, while "c" is dropped although its bytes are whole.
    const auto damaged = readBack<AutomationParameters>(image(entry(u"a") + entry(u"b", 2) + entry(u"c"), 3),
                                                        Result::kFailed);
    ASSERT_EQ(damaged->entries.size(), 1u);
    EXPECT_EQ(damaged->entries[0].first, u"a");
    readBack<AutomationParameters>(image("", 0x7FFFFFFF), Result::kFailed);
}

TEST_F(PresetItems, aDeferredSoundInfoExportsNothing) {
    SoundInfoItem item;
    item.soundInfo().soundName = u"Hall";
    EXPECT_EQ(presetExported(item, "sound-info-sound-name"), "Hall");
    // Deferring hides the value without a change to soundName: the key is missing from the export,
    // not present with an empty text.
    item.setDeferred(true);
    EXPECT_EQ(presetExported(item, "sound-info-sound-name"), "(none)");
}

// Handles and accessors

TEST_F(PresetItems, presetHandlesAreValidOnlyForPresets) {
    Bank bank;
    Preset preset;
    // Turning an item handle into a preset handle checks the item's type, so a bank gives an
    // invalid handle just as an empty handle does.
    EXPECT_FALSE(HPreset(HItem(&bank)).isValid());
    EXPECT_TRUE(HPreset(HItem(&preset)).isValid());
    EXPECT_FALSE(HPreset(HItem()).isValid());
}

TEST_F(PresetItems, createPresetNeedsALoadedParentAndTakesTheNextSlots) {
    Repository repository;
    auto* folder = new Item();
    folder->addChildAt(new Item(), 0);
    folder->addChildAt(new Item(), 1);
    repository.root().addChildAt(folder, 4);
    const HPreset first = repository.createPreset(HItem(folder));
    const HPreset second = repository.createPreset(HItem(folder));
    ASSERT_TRUE(first.isValid() && second.isValid());
    // Slots 0 and 1 are taken by plain items, so the presets get 2 and 3. A plain parent counts
    // from 0, unlike a preset container, which starts at 100.
    EXPECT_EQ(folder->slotOf(first.get()), 2);
    EXPECT_EQ(folder->slotOf(second.get()), 3);
    folder->setDeferred(true);
    EXPECT_FALSE(repository.createPreset(HItem(folder)).isValid());
    // Two plain items and two presets make four; the refused call on the deferred folder added
    // nothing.
    EXPECT_EQ(folder->childCount(), 4u);
    EXPECT_FALSE(repository.createPreset(HItem()).isValid());
}

TEST_F(PresetItems, accessorsAnswerNeutrallyForInvalidOrDeferredHandles) {
    Repository repository;
    const HPreset preset = repository.createPreset(repository.getRootItem());
    ASSERT_TRUE(preset.isValid());
    SoundInfo info;
    info.soundName = u"Plate";
    repository.setSoundInfo(preset, info);
    ASSERT_NE(repository.getSoundInfo(preset), nullptr);
    EXPECT_EQ(repository.getSoundInfo(preset)->soundName, u"Plate");
    EXPECT_TRUE(repository.setSoundName(preset, u"Room"));
    EXPECT_EQ(repository.getSoundInfo(preset)->soundName, u"Room");
    EXPECT_FALSE(repository.isFactoryPreset(preset));

    // Only the sound information child is deferred while the preset stays loaded. Its sound data
    // can no longer be read or set, but the id still answers, as a pointer to the item's own Uuid
    // and not to a copy.
    preset.get()->getChildInSlot(Preset::kSoundInfoSlot)->setDeferred(true);
    EXPECT_EQ(repository.getSoundInfo(preset), nullptr);
    EXPECT_FALSE(repository.setSoundName(preset, u"x"));
    EXPECT_EQ(repository.getItemId(preset), &preset.get()->getUuid());

    const HPreset none;
    EXPECT_EQ(repository.getItemId(none), nullptr);
    EXPECT_EQ(repository.getAuthoringApp(none), 0);
    // The callback would report success, so the false comes from the handle, not from the state
    // writer.
    EXPECT_FALSE(repository.storePresetState(none, [](Zbl::Stream&) { return true; }));
    preset.get()->setDeferred(true);
    EXPECT_FALSE(repository.loadPresetState(preset, [](Zbl::Stream&, std::uint64_t) { return true; }));
}

TEST_F(PresetItems, loadPresetStateHandsExactlyTheBytesThatStorePresetStateWrote) {
    Repository repository;
    const HPreset preset = repository.createPreset(repository.getRootItem());
    std::string state(1000, '\0');
    // Since 7 is odd, the bytes repeat only after 256 steps; at i = 37, 259 wraps to 3. A shifted
    // or shortened copy would therefore show.
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(repository.storePresetState(preset, [&](Zbl::Stream& s) {
        return s.write(state.data(), static_cast<std::uint32_t>(state.size())) == state.size();
    }));
    // Through an image and back, as a host's project does.
    WriteStream out;
    ASSERT_TRUE(repository.write(out).succeeded());
    Repository reread;
    ReadStream in(out.bytes());
    ASSERT_TRUE(reread.read(in).succeeded());
    // The same check runs on the repository that stored the state and on the one read from its
    // image, so a fault in only one of them stands out.
    for (Repository* r : {&repository, &reread}) {
        const HPreset target(HItem(r->root().getChild(0)));
        ASSERT_TRUE(target.isValid());
        std::string handed;
        std::uint64_t count = 0;
        // The size is handed over beside the stream, so the callback can make room before it
        // reads; it must be the 1000 bytes stored, without any framing around them.
        EXPECT_TRUE(r->loadPresetState(target, [&](Zbl::Stream& s, std::uint64_t size) {
            count = size;
            handed.resize(size);
            return s.read(handed.data(), static_cast<std::uint32_t>(size)) == size;
        }));
        EXPECT_EQ(count, state.size());
        EXPECT_EQ(handed, state);
    }
}

} // namespace
} // namespace Zh::MELO
