/*
 * Drives the list in the analyser pop-up that picks whose spectrum is drawn behind the display:
 * off, the side chain or another plugin instance. ListFixture builds the pop-up hidden; showing it
 * makes the list build its rows and select the one matching the stored parameter, and hiding it
 * clears the selection. A click takes the opposite path, from row to parameter. Real plugin
 * instances are created, renamed and destroyed around the list, which compares itself with them in
 * isUpToDate() and catches up through clear() and rebuild(). Further tests cover the audio copy
 * behind a row, the pictures, and a painted capture checked by its pixels.
 */
#include "products/kel-m/interface/ExternalSpectrumList.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/CollisionSpectrumPlotter.h"
#include "dravenlit/interface/FrequencySpectrumDisplay.h"
#include "dravenlit/interface/SpectrumPlotter.h"
#include "dravenlit/interface/tests/DisplayFakes.h"
#include "dravenlit/interface/tests/FakeBandSets.h"
#include "dravenlit/plugin/InstanceProxy.h"
#include "dravenlit/plugin/tests/TestPlugin.h"
#include "products/kel-m/interface/tests/CaptureFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Named inside: the test files of this folder are built as one unit.
namespace {
namespace extlisttest {

using List = ExternalSpectrumList;

// Makes an instance that the lists of other instances show for as long as the returned pointer
// lives. Tests add a row by calling this and take it away by resetting the pointer.
std::unique_ptr<TestPlugin> namedInstance() {
    TestPlugin::Options options;
    options.flags = GenericPluginBase::kNamedInstance;
    options.audioSources = 3; // input, output, side chain, as Kel-M records them
    return TestPlugin::create(1, options);
}

class FakeWindow : public List::Window {
public:
    explicit FakeWindow(GenericPlugin& plugin) : self(plugin) {}
    GenericPlugin& core() override { return self; }
    void storeUndoState(const std::string& name) override { undoNames.push_back(name); }
    // Counts holds less releases, so 1 means held once and 0 means that each hold was given back.
    void holdPopup(bool held) override { holds += held ? 1 : -1; }

    // A reference, not a copy: the plugin has to outlive the window, which ListFixture ensures by
    // declaring the plugin first.
    GenericPlugin& self;
    std::vector<std::string> undoNames;
    int holds = 0;
};

/** This instance, its analyser pop-up (bottom edge at popupBottom, 20 points more than the list) in a panel,
    and the external-spectrum parameter; the others are the test's. */
struct ListFixture {
    // The fixture's own plugin is a named instance as well, yet the list leaves it out: with no
    // others it shows the placeholder. Members are built in the order of their declaration, so the
    // list, which takes the window and the main plotter, comes last.
    explicit ListFixture(float popupBottom = 526.0f)
        : self(namedInstance()), window(*self), parameter(owner, "Analyzer External Spectrum", -1),
          sideChain(2048), mainDisplay(ui, nullptr), mainPlotter(mainDisplay, &sideChain),
          list(ui, window, &mainPlotter, 3) {
        // The range has to hold the values for off and side chain as well as instance numbers,
        // since all of them are stored in this one parameter.
        parameter.setRange(-2, 65536);
        mainDisplay.setFrame(0.0f, 0.0f, 600.0f, 200.0f);
        mainDisplay.addPlotter(mainPlotter);
        mainPlotter.visible.set(true);
        panel.setFrame(0.0f, 0.0f, 850.0f, popupBottom + 40.0f);
        // The top is derived from the bottom edge: with 526 the pop-up runs from 400 to 526. The
        // bottom is the edge the list must keep when it resizes the pop-up.
        popupPanel.setFrame(10.0f, popupBottom - 126.0f, 265.0f, 126.0f);
        list.popup = &popupPanel;
        list.parameter = &parameter;
        list.sideChainSource = &sideChain;
        list.setFrame(10.0f, 10.0f, List::kWidth, List::kHeight);
        // Hidden before it is linked into the tree, so that linking does not count as showing and
        // no rows exist until open().
        popupPanel.visible.set(false);
        popupPanel.parent.set(&panel);
        list.parent.set(&popupPanel);
    }
    ~ListFixture() {
        // The plotter is declared after the display and so destroyed before it; taking it out
        // first keeps the display from holding a plotter that is gone.
        mainDisplay.removePlotter(mainPlotter);
        // The links are undone from the innermost control outwards while all three controls still
        // exist.
        list.parent.set(nullptr);
        popupPanel.parent.set(nullptr);
    }
    // Showing the parent is enough: the list reacts to becoming visible through the pop-up, and
    // its own visible property is left alone.
    void open() { popupPanel.visible.set(true); }
    void close() { popupPanel.visible.set(false); }
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        // Hidden rows are skipped because a list that shrinks keeps its spare rows for later;
        // rowCount() alone would include them.
        for (std::int32_t i = 0; i < list.rowCount(); ++i)
            if (list.row(i).visible.get()) all.push_back(list.row(i).text());
        return all;
    }

    gui::testing::FakeInterface ui;
    std::unique_ptr<TestPlugin> self;
    FakeWindow window;
    eqtest::BandOwner owner;
    IndexedPluginParameter<std::int32_t> parameter;
    displays::testing::FakeSpectrum sideChain;
    FrequencySpectrumDisplay mainDisplay;
    SpectrumPlotter mainPlotter;
    gui::Control panel{ui};
    gui::Control popupPanel{ui};
    List list;
};

TEST(ExternalSpectrumListTest, withoutOtherInstancesTheThirdRowIsTheDisabledPlaceholder) {
    ListFixture f;
    EXPECT_EQ(f.list.rowCount(), 0) << "rows are made when the list is first shown";
    f.open();
    ASSERT_EQ(f.list.rowCount(), 3);
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"External Spectrum Off", "Side Chain",
                                                   "(No other Kel-M 3 instances)"}));
    EXPECT_TRUE(f.list.row(1).enabled.get());
    EXPECT_FALSE(f.list.row(2).enabled.get());
    EXPECT_EQ(f.list.row(2).instance(), nullptr);
    EXPECT_EQ(f.list.selectedRow(), 0);
    EXPECT_EQ(f.parameter.entry(), List::kOff);
    EXPECT_TRUE(f.list.isUpToDate());
    // Rows are stacked without gaps, with their tops at 0, 36 and 72.
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.list.row(i).frame.get().top, 36.0f * static_cast<float>(i));
    f.close();
    EXPECT_EQ(f.list.selectedRow(), -1) << "hiding clears the list";
}

TEST(ExternalSpectrumListTest, eachRowWritesItsValueAndAStoredValueSelectsItsRow) {
    ListFixture f;
    auto other = namedInstance();
    f.open();
    ASSERT_EQ(f.list.rowCount(), 3);
    const std::int32_t id = other->instanceNumber();
    struct Case {
        std::int32_t row;
        std::int32_t value;
    };
    // The sequence comes back to row 2 at the end, so the fade checks after the loop find row 2
    // fully selected and row 0, selected just before it, fully released.
    for (const Case c : {Case{2, id}, Case{1, List::kSideChain}, Case{0, List::kOff}, Case{2, id}}) {
        f.list.row(c.row).clicked();
        EXPECT_EQ(f.list.selectedRow(), c.row);
        EXPECT_EQ(f.parameter.entry(), c.value) << "row " << c.row;
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(f.list.row(i).isSelected(), i == c.row);
    }
    EXPECT_EQ(f.list.row(2).selectionLevel(), 255) << "without an animator the fade lands at once";
    EXPECT_EQ(f.list.row(0).selectionLevel(), 0);

    // Reopening selects the row of the stored value; a value that names no instance falls back to off.
    for (const Case c : {Case{1, List::kSideChain}, Case{2, id}, Case{0, id + 7}, Case{0, List::kOff}}) {
        // The value is stored while the list is hidden, because the selection is worked out from
        // the parameter when the list is shown.
        f.close();
        f.parameter.selectValue(c.value);
        f.open();
        EXPECT_EQ(f.list.selectedRow(), c.row) << "stored " << c.value;
        // The stored value itself is corrected too: id + 7 names no instance, so opening selects
        // row 0 and writes kOff back to the parameter.
        EXPECT_EQ(f.parameter.entry(), c.row == 0 ? List::kOff : c.value);
    }
}

TEST(ExternalSpectrumListTest, thePopupGrowsUpwardToTwelveRowsAndThreeQuartersOfTheSpaceAbove) {
    struct Case {
        int others;
        float popupBottom;
        float height;
    };
    // u = 20 points of pop-up around the list, rows of 36: 3 rows (128) at least; content + half a row; at
    // most 12 rows (452) and 0.75 of the bottom edge's distance from the top.
    for (const Case c : {Case{0, 526.0f, 20.0f + 108.0f + 18.0f}, Case{1, 526.0f, 20.0f + 108.0f + 18.0f}, Case{2, 526.0f, 20.0f + 144.0f + 18.0f},
                         Case{16, 1000.0f, 452.0f}, Case{16, 526.0f, 0.75f * 526.0f}}) {
        // Worked heights: one other instance still makes 3 rows, 20 + 108 + 18 = 146; two make 4
        // rows, 182. Sixteen make 18 rows and would need 686, which is cut to 452 when the bottom
        // is at 1000 (three quarters would allow 750) and to 394.5 when it is at 526.
        ListFixture f(c.popupBottom);
        std::vector<std::unique_ptr<TestPlugin>> others;
        for (int i = 0; i < c.others; ++i) others.push_back(namedInstance());
        f.open();
        const gui::BasicRect<float> box = f.popupPanel.frame.get();
        EXPECT_FLOAT_EQ(box.height(), c.height) << c.others << " others, bottom " << c.popupBottom;
        EXPECT_FLOAT_EQ(box.bottom, c.popupBottom) << "the bottom edge stays";
        // Off and side chain take two rows, and the third is there even without another instance,
        // as the placeholder.
        EXPECT_EQ(f.list.rowCount(), std::max(3, c.others + 2));
        EXPECT_FLOAT_EQ(f.list.contentHeight.get(), 36.0f * static_cast<float>(std::max(3, c.others + 2)));
        if (c.others == 16) {
            EXPECT_FLOAT_EQ(f.list.bounds().height(), c.height - 20.0f) << "the list follows the pop-up";
            // Far past the end on purpose, to show the limit. With a pop-up of 452 the list is 432
            // high and its content 648, so scrolling stops at 216. Rows 6 to 17 are then in view
            // and row 2, from 72 to 108, is above them.
            f.list.scrollY.set(10000.0f);
            EXPECT_FLOAT_EQ(f.list.scrollY.get(), f.list.contentHeight.get() - f.list.bounds().height())
                << "and scrolls to its last row";
            EXPECT_TRUE(f.list.row(17).spectrumPlotter()->visible.get()) << "rows in view show their plotters";
            EXPECT_FALSE(f.list.row(2).spectrumPlotter()->visible.get()) << "rows out of view do not";
        }
    }
}

TEST(ExternalSpectrumListTest, reopeningAfterAnInstanceWasAddedRenamedOrRemovedRebuildsTheList) {
    ListFixture f;
    auto first = namedInstance();
    first->setInstanceName("Bass");
    f.open();
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"External Spectrum Off", "Side Chain", "Bass"}));
    EXPECT_TRUE(f.list.isUpToDate());

    auto second = namedInstance();
    second->setInstanceName("Drums");
    // Adding an instance leaves the rows as they are; the list merely reports that it is out of
    // date until it is built again.
    EXPECT_FALSE(f.list.isUpToDate()) << "an instance was added";
    f.close();
    f.open();
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"External Spectrum Off", "Side Chain", "Bass", "Drums"}));
    EXPECT_TRUE(f.list.isUpToDate());

    first->setInstanceName("Keys");
    EXPECT_FALSE(f.list.isUpToDate()) << "an instance got another name";
    // The window's timer: clear and rebuild while the list shows.
    f.list.clear();
    f.list.rebuild();
    // The renamed instance now stands after Drums although it was created first, so row indices
    // must not be taken for the order of creation.
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"External Spectrum Off", "Side Chain", "Drums", "Keys"}));

    // Row 3 is the instance held by first, now called Keys. Selecting it sets up the next step, in
    // which the selected instance disappears.
    f.list.row(3).clicked();
    const std::int32_t keys = first->instanceNumber();
    EXPECT_EQ(f.parameter.entry(), keys);
    first.reset();
    second.reset();
    EXPECT_FALSE(f.list.isUpToDate());
    f.close();
    f.open();
    EXPECT_EQ(f.texts(), (std::vector<std::string>{"External Spectrum Off", "Side Chain",
                                                   "(No other Kel-M 3 instances)"}));
    EXPECT_EQ(f.list.rowCount(), 4) << "the row no longer needed stays, hidden";
    EXPECT_EQ(f.list.selectedRow(), 0) << "the selected instance is gone";
    EXPECT_EQ(f.parameter.entry(), List::kOff);
    EXPECT_TRUE(f.list.isUpToDate());
}

TEST(ExternalSpectrumListTest, plottersFollowTheirSourcesAndTheCollisionSwitch) {
    ListFixture f;
    auto other = namedInstance();
    f.open();
    // Rows 1 and 2 are the ones with a spectrum: the side chain and the one other instance.
    for (std::int32_t i = 1; i < 3; ++i) {
        ASSERT_NE(f.list.row(i).collisionSpectrumPlotter(), nullptr);
        EXPECT_TRUE(f.list.row(i).spectrumPlotter()->visible.get()) << i;
        EXPECT_TRUE(f.list.row(i).collisionSpectrumPlotter()->visible.get()) << i;
        EXPECT_TRUE(f.list.row(i).smallDisplay().visible.get()) << i;
    }
    EXPECT_EQ(f.list.row(0).spectrumPlotter(), nullptr) << "off has no spectrum";
    EXPECT_FALSE(f.list.row(0).smallDisplay().visible.get());
    // Switched while the list is open; the rows must follow at once, without a rebuild.
    f.list.showCollisions.set(false);
    EXPECT_TRUE(f.list.row(2).spectrumPlotter()->visible.get());
    EXPECT_FALSE(f.list.row(2).collisionSpectrumPlotter()->visible.get()) << "spectra stay, collisions go";
    f.close();
    EXPECT_FALSE(f.list.row(1).spectrumPlotter()->visible.get()) << "nothing draws while the list is hidden";
    EXPECT_FALSE(f.list.row(2).smallDisplay().visible.get());
}

TEST(ExternalSpectrumListTest, rowColoursFollowTheSelectionAndThePointer) {
    ListFixture f;
    auto other = namedInstance();
    f.open();
    f.list.row(2).clicked();
    struct Case {
        std::int32_t row;
        bool hovered;
        gui::Color text;
    };
    // The plotter takes the text's colour at (a x 200 + 128) / 255 of its alpha a.
    const gui::Color amber = List::Item::kSelectedText;
    // Row 2 is selected and row 1 is not. An unselected row is half-transparent white at rest and
    // opaque under the pointer, while a selected one keeps its amber either way.
    for (const Case c : {Case{1, false, {255, 255, 255, 128}}, Case{1, true, {255, 255, 255, 255}},
                         Case{2, false, amber}, Case{2, true, amber}}) {
        List::Item& item = f.list.row(c.row);
        if (c.hovered) item.mouseEntered();
        EXPECT_EQ(item.line(0).color.get(), c.text) << "row " << c.row << (c.hovered ? " hovered" : "");
        const gui::Color plotted = item.spectrumPlotter()->lineColor.get();
        EXPECT_EQ(plotted.red, c.text.red);
        // The integer division rounds down: a text alpha of 128 gives 25728 / 255 = 100, and 255
        // gives 51128 / 255 = 200.
        EXPECT_EQ(plotted.alpha, (c.text.alpha * 200 + 128) / 255);
        if (c.hovered) item.mouseExited();
    }
    // Moving the selection to the off row must also return row 2 from amber to its resting white.
    f.list.row(0).clicked();
    EXPECT_EQ(f.list.row(0).line(0).color.get(), (gui::Color{255, 255, 255, 255})) << "a selected off row is white";
    EXPECT_EQ(f.list.row(2).line(0).color.get(), (gui::Color{255, 255, 255, 128}));
}

TEST(ExternalSpectrumListTest, renamingFromTheListAndTrackNamesDropControlCharactersAndKeep64Characters) {
    struct Case {
        const char* what;
        std::string typed;
        std::string kept;
    };
    const std::string e = "\xc3\xa9"; // é: two bytes, one character
    // The 70 characters take 140 bytes and the 64 kept ones take 128. Counting bytes instead of
    // characters would leave just 32 of them.
    std::string e70, e64;
    for (int i = 0; i < 70; ++i) e70 += e;
    for (int i = 0; i < 64; ++i) e64 += e;
    // Control characters are removed without a space in their place. Of the escape sequence just
    // the leading 0x1b goes, as the rest is ordinary text, while the C1 character loses both of
    // its bytes. The literal with \x7f is split because the B after it would otherwise be read as
    // another hex digit.
    const std::vector<Case> cases = {
        {"plain", "Lead Vox", "Lead Vox"},
        {"line break and tab", "Kick\n\tDrum", "KickDrum"},
        {"escape sequence", "\x1b[31mRed", "[31mRed"},
        {"delete", "A\x7f" "B", "AB"},
        {"C1 control", "Next\xc2\x85Line", "NextLine"},
        {"long", std::string(70, 'a'), std::string(64, 'a')},
        {"long, two bytes a character", e70, e64},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that no name from an earlier case is still in use.
        ListFixture f;
        auto other = namedInstance();
        f.open();
        ASSERT_NE(f.list.row(2).instance(), nullptr);
        EXPECT_EQ(f.list.renameInstance(2, c.typed), c.kept) << c.what;
        EXPECT_EQ(other->instanceName(), c.kept) << c.what;
        other.reset(); // its name would be taken

        // The second way a name comes in: the host's track name goes through the same filter, and
        // an instance without a name of its own takes it over.
        auto tracked = namedInstance();
        tracked->setHostTrackName(c.typed);
        EXPECT_EQ(tracked->hostTrackName(), c.kept) << c.what;
        EXPECT_EQ(tracked->instanceName(), c.kept) << c.what;
    }

    ListFixture f;
    auto other = namedInstance();
    other->setInstanceName("Pads");
    f.open();
    // Filtering leaves an empty string, so the old name stays, and the call returns the name in
    // force rather than the one typed.
    EXPECT_EQ(f.list.renameInstance(2, "\n\r"), "Pads") << "nothing but control characters is refused";
    // The refused rename must not turn the given name back into an automatic one.
    EXPECT_FALSE(other->hasAutomaticName());
    EXPECT_EQ(f.list.renameInstance(0, "Off"), "") << "only instance rows rename";
    // The list is not rebuilt after this, so row 2 still refers to the instance that has gone;
    // renaming has to notice that by itself.
    other.reset();
    EXPECT_EQ(f.list.renameInstance(2, "Gone"), "") << "an instance that left is not reached";
}

TEST(ExternalSpectrumListTest, doubleClickingAnInstanceRowRenamesItWhileThePopupIsHeld) {
    ListFixture f;
    auto other = namedInstance();
    other->setInstanceName("Pads");
    f.open();
    f.list.row(1).doubleClicked();
    EXPECT_EQ(f.list.row(1).editingLine(), -1) << "the side chain keeps its name";
    f.list.row(2).doubleClicked();
    ASSERT_EQ(f.list.row(2).editingLine(), 0);
    EXPECT_EQ(f.window.holds, 1);
    ASSERT_NE(f.list.row(2).editor(), nullptr);
    // The trailing line break shows that text typed into the row is filtered like any other name.
    f.list.row(2).editor()->text().text.set("Strings\n");
    // The change is reported first and the end of the edit second, and the end gives back the hold
    // taken when editing began.
    f.list.row(2).fireTextEdited();
    f.list.row(2).fireEditingEnded();
    EXPECT_EQ(other->instanceName(), "Strings");
    EXPECT_EQ(f.list.row(2).text(), "Strings") << "the row shows the name the instance reports";
    EXPECT_EQ(f.window.holds, 0) << "ending the edit releases the pop-up";
}

TEST(ExternalSpectrumListTest, theListRefreshesWhileAnotherThreadAddsRenamesAndRemovesInstances) {
    ListFixture f;
    f.open();
    std::atomic<bool> stop{false};
    // Between this start and the join below no ASSERT may be added: its early return would destroy
    // a thread that can still be joined, and that ends the process.
    std::thread host([&] {
        // The hosts' threads: instances come, get names and go while the window refreshes its list.
        for (int round = 0; round < 40 && !stop.load(); ++round) {
            auto a = namedInstance();
            auto b = namedInstance();
            a->setInstanceName("Round " + std::to_string(round));
            b->setHostTrackName("Track\t" + std::to_string(round));
            // One instance goes here and the other at the end of the round, so the list also meets
            // states in which just one of the two is left.
            a.reset();
        }
    });
    for (int i = 0; i < 200; ++i) {
        if (!f.list.isUpToDate()) {
            f.list.clear();
            f.list.rebuild();
        }
        // The instance can leave between the check and the call. The pointer is therefore just
        // compared with null, and the rename goes by row index, so the list itself has to find out
        // whether the instance is still there.
        if (f.list.rowCount() > 2 && f.list.row(2).instance() != nullptr) f.list.renameInstance(2, "Renamed");
        f.list.row(1).smallDisplay().updateSpectra(40.0f);
        // Reading the spectrum reaches for the audio of an instance that the other thread may be
        // removing at this moment.
        if (f.list.rowCount() > 2) f.list.row(2).smallDisplay().updateSpectra(40.0f);
    }
    stop.store(true);
    // After the join nothing changes the instances any more. One last rebuild must therefore leave
    // the list up to date, which could not be asked for while the thread ran.
    host.join();
    f.list.clear();
    f.list.rebuild();
    EXPECT_TRUE(f.list.isUpToDate());
}

/** Two channels of recorded blocks; counts how long it stays locked. */
class FakeAudio : public AudioSource {
public:
    void lock() override { ++held; }
    void unlock() override { --held; }
    std::int32_t blockSize() const override { return 4; }
    // Blocks lie one after another with two channels each: block 1, channel 0 is data[2], the
    // samples 9 to 12.
    const float* blockData(std::int32_t block, std::int32_t channel) const override {
        if (block == 1 && channel == 1) return nullptr; // a channel the source lacks reads as silence
        return data[static_cast<std::size_t>(block * 2 + channel)].data();
    }
    std::int32_t blockCount() const override { return 2; }
    std::int32_t channelCount() const override { return 2; }

    std::vector<std::vector<float>> data{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    int held = 0;
};

TEST(ExternalSpectrumListTest, aRowCopiesAnInstancesAudioAndReleasesItsLockBeforeTheAnalysis) {
    FakeAudio instance;
    CopiedInstanceAudio copy;
    copy.lock();
    EXPECT_EQ(copy.blockCount(), 0) << "no source, no blocks";
    copy.setSource(&instance);
    // Locking the copy locks the source, takes its blocks and unlocks it again, so the analysis
    // that follows does not hold up the instance.
    copy.lock();
    EXPECT_EQ(instance.held, 0) << "the instance's source is released as soon as its blocks are copied";
    ASSERT_EQ(copy.blockCount(), 2);
    ASSERT_EQ(copy.channelCount(), 2);
    ASSERT_EQ(copy.blockSize(), 4);
    // Changes the source after the copy was taken; the copy must still give 1 as its first sample.
    instance.data[0][0] = -1.0f; // the instance records on: the copy keeps what it took
    EXPECT_EQ(std::vector<float>(copy.blockData(0, 0), copy.blockData(0, 0) + 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<float>(copy.blockData(1, 0), copy.blockData(1, 0) + 4),
              (std::vector<float>{9, 10, 11, 12}));
    // The source returned null for this channel, and the copy turns that into four zeros, so a
    // reader needs no null check within the valid range.
    EXPECT_EQ(std::vector<float>(copy.blockData(1, 1), copy.blockData(1, 1) + 4), (std::vector<float>(4, 0.0f)));
    // Outside the valid range, with block 2 or channel 2 of two, the copy does return null.
    EXPECT_EQ(copy.blockData(2, 0), nullptr);
    EXPECT_EQ(copy.blockData(0, 2), nullptr);
    // Releases the copy alone; passing the call on to the source would take its count to -1.
    copy.unlock();
    EXPECT_EQ(instance.held, 0);
}

TEST(ExternalSpectrumListTest, theRowPicturesLoadAtBothScalesWithTheirPointSizes) {
    struct Case {
        const char* name;
        float width;
        float height;
    };
    for (const float scale : {1.0f, 2.0f})
        for (const Case c : {Case{"AnalyzerItemActive.png", 245.0f, 36.0f}, Case{"IconOff.png", 14.0f, 14.0f},
                             Case{"IconSideChain.png", 14.0f, 14.0f},
                             Case{"IconSideChainActive.png", 14.0f, 14.0f}}) {
            gui::testing::FakeInterface ui;
            // The scale has to be set before the bitmap is made and loaded. At 2 the row highlight
            // must come out at 490 by 72 pixels and still measure 245 points across.
            ui.backing().scaleFactor = scale;
            auto picture = ui.createBitmap();
            ASSERT_NO_THROW(picture->loadImage(c.name)) << c.name;
            EXPECT_EQ(picture->width(), static_cast<int>(c.width * scale)) << c.name << " at " << scale;
            EXPECT_EQ(picture->height(), static_cast<int>(c.height * scale)) << c.name << " at " << scale;
            EXPECT_FLOAT_EQ(picture->pointBounds().width(), c.width) << c.name << " at " << scale;
        }
}

/** A spectrum with a few peaks over a falling slope, in magnitudes. */
void fillShapedSpectrum(displays::testing::FakeSpectrum& spectrum, float shift) {
    // Starts at bin 1, since the logarithm of 0 is not finite.
    for (std::size_t k = 1; k < spectrum.bins.size() / 2; ++k) {
        const float x = std::log2(static_cast<float>(k));
        // The base falls by 3 dB for each doubling of the bin. With no shift, bin 8 gives x = 3:
        // the base is -29 dB, the first peak adds 24, and the result of -5 dB becomes a magnitude
        // of about 0.56.
        float db = -20.0f - 3.0f * x;
        for (const float peak : {3.0f, 5.5f, 8.0f})
            db += 24.0f * std::exp(-(x - peak - shift) * (x - peak - shift) * 6.0f);
        spectrum.bins[k] = std::pow(10.0f, db / 20.0f);
    }
    ++spectrum.serial;
}

TEST(ExternalSpectrumListTest, captureShowsTheIconsTheSelectedRowAndTheSideChainSpectrumWithCollisions) {
    ListFixture f;
    auto bass = namedInstance();
    bass->setInstanceName("Bass");
    auto drums = namedInstance();
    drums->setInstanceName("Drums");
    // Stored before opening, so the list comes up with the side-chain row already selected.
    f.parameter.selectValue(List::kSideChain);
    f.open();
    // The main plotter and the side-chain row read this same source. Their peaks therefore
    // coincide, which is what makes the collision bands appear.
    fillShapedSpectrum(f.sideChain, 0.0f);
    // Both displays are brought forward together, because the row's collisions depend on the main
    // plotter's spectrum as well as its own.
    for (int i = 0; i < 30; ++i) {
        f.mainDisplay.updateSpectra(40.0f);
        f.list.row(1).smallDisplay().updateSpectra(40.0f);
    }
    ASSERT_EQ(f.list.selectedRow(), 1);

    auto target = f.ui.createBitmap();
    target->setSize(List::kWidth, List::kHeight);
    target->clear();
    gui::Control::paintTree(f.list, target->getCanvas());
    ASSERT_TRUE(kelmtest::writeCapture(*target, "kel-m-external-spectrum-list.png", 2));

    // What the capture shows: the off icon in white on row 0, the selected side-chain row's amber icon and
    // highlight, and its spectrum with red collision bands in the small display right of x = 80.
    const auto brightest = [&](int x0, int y0, int x1, int y1, auto channel) {
        // Returns the largest value of a measure in a rectangle whose right and lower edges are
        // excluded. Starting from 0, it also gives 0 when the measure is negative throughout.
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, channel(target->getPixel(x, y)));
        return best;
    };
    const auto alpha = [](gui::Color c) { return static_cast<int>(c.alpha); };
    // White has equal red and blue and scores 0, so this tells the amber icon from a white one.
    // Faint pixels are left out, as their colour says little.
    const auto amberness = [](gui::Color c) { return c.alpha > 100 ? c.red - c.blue : 0; };
    // The 14-point icon is centred in a row of 36: (36 - 14) / 2 = 11, hence y from 11 to 25. The
    // same place in row 1 is 36 lower, from 47 to 61.
    EXPECT_GT(brightest(6, 11, 20, 25, alpha), 100) << "off icon";
    EXPECT_GT(brightest(6, 47, 20, 61, amberness), 120) << "selected side-chain icon in amber";
    EXPECT_GT(target->getPixel(0, 50).alpha, 150) << "the highlight's edge on the selected row";
    // Rows 37 to 70 keep a pixel clear of both edges of row 1, so the separators do not count as
    // spectrum.
    EXPECT_GT(brightest(82, 37, 245, 71, amberness), 60) << "the side chain's spectrum";
    const auto redness = [](gui::Color c) { return c.alpha > 100 ? c.red - c.green : 0; };
    EXPECT_GT(brightest(82, 37, 245, 71, redness), 80) << "collisions in red where both spectra peak";
    const auto darkness = [](gui::Color c) { return c.alpha > 200 ? 255 - c.red : 0; };
    EXPECT_LT(brightest(82, 37, 245, 71, darkness), 200) << "no frequency labels in a row";
    EXPECT_EQ(target->getPixel(1, 20).alpha, 0) << "row 0 has no highlight";
    EXPECT_GT(target->getPixel(120, 35).alpha, 0) << "separator under row 0";
}

} // namespace extlisttest
} // namespace
