// The display controls: the shade area's translucency, the scope's trace, gaps and bars, the level monitor's
// frame split and frames, their records, and the kinds the toolkit's start registers for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SwSelPictures.h"
#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Controls/GenericControl.h"
#include "kv70/toolkit/Controls/LevelMonitorControl.h"
#include "kv70/toolkit/Controls/ScopeControl.h"
#include "kv70/toolkit/Controls/ShadeAreaControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/Init_Vesk.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"
#include "platform/system/MessageBox.h"

namespace display_test {

using namespace toolkit_test;
using Vesk::LevelMonitorControl;
using Vesk::ScopeControl;
using Vesk::ShadeAreaControl;
using Zh::Zbl::Rect;

constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kTrace = 0xFF00FF00;

/** The control drawn alone on a black canvas of the size. */
std::unique_ptr<Zh::Rwo::Picture> drawn(Vesk::Control& control, std::int32_t w, std::int32_t h,
                                        std::uint32_t ground = kBlack) {
    auto canvas = std::make_unique<Zh::Rwo::Picture>();
    canvas->resize(w, h, true);
    canvas->clear(ground);
    control.drawRegion(*canvas, Zh::Zbl::Region(control.getRect()));
    return canvas;
}

/** The rows of one column that differ from black. */
std::vector<std::int32_t> litRows(const Zh::Rwo::Picture& canvas, std::int32_t x) {
    std::vector<std::int32_t> rows;
    for (std::int32_t y = 0; y < canvas.getHeight(); ++y)
        if (canvas.pixelAt(x, y) != kBlack) rows.push_back(y);
    return rows;
}

// Both ends count: span(14, 19) gives the six rows 14 to 19, and a from above to gives none.
std::vector<std::int32_t> span(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> rows;
    for (std::int32_t y = from; y <= to; ++y)
        rows.push_back(y);
    return rows;
}

// The bytes a plain Control writes for the rectangle. The hand-made records below start with them
// and append the version and the fields of the kind, in the order its reader expects.
Bytes commonRecord(const Rect& rect) {
    Vesk::Control base;
    base.setRect(rect);
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    base.write(out);
    return writtenBytes(out);
}

bool readInto(Vesk::Control& control, const Bytes& bytes) {
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    return control.read(in);
}

Bytes writtenBy(Vesk::Control& control) {
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    // An EXPECT and not an ASSERT, which gtest allows only in functions that return void.
    EXPECT_TRUE(control.write(out));
    return writtenBytes(out);
}

// Runs in the child process of a death test. The hook turns the message box into a line on stderr,
// where EXPECT_EXIT looks for its pattern.
void readInChild(Vesk::Control& control, const Bytes& bytes) {
    platform::setMessageHook([](const std::string& caption, const std::string& text) {
        std::fprintf(stderr, "box %s|%s\n", caption.c_str(), text.c_str());
        std::fflush(stderr);
    });
    readInto(control, bytes);
    // Reached only when the reader returns; status 0 then fails the test, which expects the
    // process to end with status 1.
    std::exit(0);
}

// ---- Shade area ----

TEST(ShadeArea, isTransparentBelowFullAlphaAndBlendsItsColourOnLayerFour) {
    struct Case {
        std::uint32_t colour;
        bool transparent;
        std::uint32_t overWhite;
    };
    // Black at alpha 0x80 over white leaves 255 - 128 = 127, which is 0x7F in each channel. Alpha
    // 0 leaves the white as it was, whatever the colour bits say.
    const Case cases[] = {
        {0x80000000, true, 0xFF7F7F7F}, {0xFF000000, false, 0xFF000000}, {0x00FF0000, true, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        ShadeAreaControl shade;
        shade.setRect({2, 2, 8, 8});
        shade.setColour(c.colour);
        EXPECT_EQ(shade.getLayer(), 4);
        EXPECT_EQ(shade.isTransparent(), c.transparent) << std::hex << c.colour;
        const auto canvas = drawn(shade, 10, 10, 0xFFFFFFFF);
        const std::uint32_t centre = canvas->pixelAt(5, 5);
        // Allows one step of rounding in each colour channel; the alpha byte is not compared.
        for (const int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((centre >> shift) & 0xFF),
                        static_cast<int>((c.overWhite >> shift) & 0xFF), 1)
                << std::hex << c.colour;
        EXPECT_EQ(canvas->pixelAt(1, 1), 0xFFFFFFFFu) << "nothing outside the rectangle";
    }
    ShadeAreaControl hidden;
    hidden.setRect({0, 0, 10, 10});
    hidden.setShadeVisible(false);
    EXPECT_EQ(drawn(hidden, 10, 10)->pixelAt(5, 5), kBlack) << "a hidden shade paints nothing";
}

TEST(ShadeArea, readsAndWritesItsColourAndRefusesVersionZero) {
    ShadeAreaControl written;
    written.setColour(0x40123456);
    ShadeAreaControl read;
    ASSERT_TRUE(readInto(read, writtenBy(written)));
    EXPECT_EQ(read.getColour(), 0x40123456u);

    // A colour follows the version number 0, so the refusal comes from the version and not from
    // missing bytes.
    Bytes zero = commonRecord({0, 0, 4, 4});
    put32(zero, 0);
    put32(zero, 0x11223344);
    ShadeAreaControl refused;
    EXPECT_FALSE(readInto(refused, zero));
    EXPECT_EQ(refused.getColour(), ShadeAreaControl::kDefaultColour);
}

// ---- Scope ----

/** A scope attached to a form without resources, so that its values take its width. */
struct ScopeFixture {
    // The rectangle has to be set before the scope is attached and loaded, when it gets one value
    // per column at half its height: 30 by 40 gives 30 values of 20.
    explicit ScopeFixture(const Rect& rect) {
        scope->setRect(rect);
        scope->setTraceColour(kTrace);
        form.addControl(scope);
        form.loadResources();
    }
    Vesk::Form form;
    // Handed to the form by addControl; nothing here deletes it. The initialiser runs before the
    // constructor body, which already uses the pointer.
    ScopeControl* scope = new ScopeControl;
};

TEST(Scope, aNewScopeDrawsAFlatTraceOneRowAboveItsMiddle) {
    ScopeFixture f({0, 0, 30, 40});
    ASSERT_EQ(f.scope->getValues().size(), 30u);
    EXPECT_EQ(f.scope->getValues().front(), 20);
    const auto canvas = drawn(*f.scope, 30, 40);
    // Values count upwards from the bottom row, so value 20 in a height of 40 lands in row 40 - 1
    // - 20 = 19.
    for (std::int32_t x = 0; x < 29; ++x)
        EXPECT_EQ(litRows(*canvas, x), std::vector<std::int32_t>{19}) << x;
    EXPECT_TRUE(litRows(*canvas, 29).empty()) << "the last column only ends the line before it";
}

TEST(Scope, aValueOfMinusOneLeavesAGapInTheTrace) {
    ScopeFixture f({0, 0, 10, 20});
    f.scope->setValue(4, ScopeControl::kGap);
    const auto canvas = drawn(*f.scope, 10, 20);
    EXPECT_EQ(litRows(*canvas, 3), std::vector<std::int32_t>{9}) << "the column before a gap keeps its pixel";
    EXPECT_TRUE(litRows(*canvas, 4).empty());
    EXPECT_EQ(litRows(*canvas, 5), std::vector<std::int32_t>{9}) << "the trace goes on after the gap";
}

TEST(Scope, drawsBarsAndCentredBarsFromTheBottomAndTheMiddle) {
    struct Case {
        const char* catches;
        std::int32_t mode;
        std::int32_t value;
        std::vector<std::int32_t> rows; // of column 1 in a scope 20 high
    };
    // A bar includes the value's own row, 19 - value: 5 fills rows 14 to 19. Centred bars split at
    // 10, half the height: 15 starts at row 19 - 15 = 4 and ends at row 9, just above the middle,
    // while 4 runs from row 10 down to row 19 - 4 = 15. Values 0 and 10 are the empty bars of
    // their modes.
    const Case cases[] = {
        {"a bar reaches from the bottom to the value's row", ScopeControl::kBarsMode, 5, span(14, 19)},
        {"a bar of 0 draws nothing", ScopeControl::kBarsMode, 0, {}},
        {"a bar is limited to the height", ScopeControl::kBarsMode, 99, span(0, 19)},
        {"a centred bar above the middle", ScopeControl::kCentredBarsMode, 15, span(4, 9)},
        {"a centred bar below the middle", ScopeControl::kCentredBarsMode, 4, span(10, 15)},
        {"a centred bar at the middle draws nothing", ScopeControl::kCentredBarsMode, 10, {}},
        {"an unknown mode draws no trace", 7, 5, {}},
    };
    for (const Case& c : cases) {
        ScopeFixture f({0, 0, 4, 20});
        f.scope->setMode(c.mode);
        f.scope->setSecondColour(0x00FFFFFF); // the trace over the bars stays out of the count
        const std::int32_t values[] = {c.value, c.value, c.value, c.value};
        f.scope->setValues(values, 4);
        EXPECT_EQ(litRows(*drawn(*f.scope, 4, 20), 1), c.rows) << c.catches;
    }
}

// An untouched scope 20 high holds four values of 10, so the array of tens is no change. validate
// comes first to clear the bits left by setting up, which would hide the difference between the
// two calls.
TEST(Scope, setValuesRedrawsOnlyOnAChange) {
    ScopeFixture f({0, 0, 4, 20});
    f.scope->validate();
    const std::int32_t same[] = {10, 10, 10, 10};
    f.scope->setValues(same, 4);
    EXPECT_EQ(f.scope->getInvalidBits(), 0u);
    f.scope->setValue(2, 3);
    EXPECT_NE(f.scope->getInvalidBits(), 0u);
    f.scope->setValue(99, 3); // outside the array
}

// Builds the layout of each version by hand: 1 has no fields, 2 adds the trace colour, 3 a single
// byte and the background item, 4 the second colour and a 32-bit mode in place of the byte.
// Version 0 gets the bare number, and 5 the layout of 4, so that only its number can be the reason
// for turning it down.
Bytes scopeRecord(std::uint32_t version) {
    Bytes b = commonRecord({0, 0, 8, 8});
    put32(b, version);
    if (version >= 2) put32(b, 0xFF112233);
    if (version == 3) b.push_back(5);
    if (version >= 4) {
        put32(b, 0xFF445566);
        put32(b, 3);
    }
    if (version >= 3) {
        const Bytes item = panelItemRecord(1, Vesk::DETAIL::PanelItem::kColour, 0xFF010203, 0);
        b.insert(b.end(), item.begin(), item.end());
    }
    return b;
}

TEST(ScopeRecord, readsVersionsOneToFourAndWritesFour) {
    struct Case {
        std::uint32_t version;
        std::uint32_t trace, second;
        std::int32_t mode, backgroundType;
    };
    // Version 1 leaves both colours white. Version 2 uses its one colour for the trace and the
    // second colour alike, while 3 leaves the second one white. The byte 5 in version 3 becomes
    // mode 1, not mode 5; version 4 gives its mode 3 directly.
    const Case cases[] = {
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {2, 0xFF112233, 0xFF112233, 0, 0},
        {3, 0xFF112233, 0xFFFFFFFF, 1, Vesk::DETAIL::PanelItem::kColour},
        {4, 0xFF112233, 0xFF445566, 3, Vesk::DETAIL::PanelItem::kColour},
    };
    for (const Case& c : cases) {
        ScopeControl scope;
        // Set beforehand, so that a type left over from before the read would show in versions 1
        // and 2, which hold no background item.
        scope.getBackground().setType(Vesk::DETAIL::PanelItem::kStretchedPicture);
        ASSERT_TRUE(readInto(scope, scopeRecord(c.version))) << c.version;
        EXPECT_EQ(scope.getTraceColour(), c.trace) << c.version;
        EXPECT_EQ(scope.getSecondColour(), c.second) << c.version;
        EXPECT_EQ(scope.getMode(), c.mode) << c.version;
        EXPECT_EQ(scope.getBackground().getType(), c.backgroundType) << c.version;
        ScopeControl again;
        ASSERT_TRUE(readInto(again, writtenBy(scope)));
        EXPECT_EQ(writtenBy(again), writtenBy(scope)) << "version 4 carries every field";
    }
}

TEST(ScopeRecord, refusesVersionZeroAndACutRecordKeepingItsFields) {
    ScopeControl scope;
    scope.setTraceColour(kTrace);
    EXPECT_FALSE(readInto(scope, scopeRecord(0)));
    const Bytes whole = scopeRecord(4);
    // Tries each length from 0 bytes to one short of the whole. The record's trace colour differs
    // from kTrace, so a reader that stored the colour before it had the whole record would be
    // caught.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(readInto(scope, cut)) << length;
        EXPECT_EQ(scope.getTraceColour(), kTrace) << length;
    }
}

TEST(ScopeRecord, endsAChildWithTheSourceLineAboveVersionFour) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopeControl scope;
    // The pattern holds the source line number from the message as fixed text, so that number has
    // to stay as it is even when the control's source moves.
    EXPECT_EXIT(
        readInChild(scope, scopeRecord(5)), ::testing::ExitedWithCode(1),
        "box Quorvane.Error src.Controls.ScopeControl_Vesk:389.*Invalid Scope control resource version!");
}

// ---- Level monitor ----

constexpr std::int32_t kMeterMap = 60;
constexpr std::int32_t kTenFrames = 61;
constexpr std::int32_t kMonitorId = 1;

class LevelMonitorTest : public ToolkitResources {
protected:
    void SetUp() override {
        ToolkitResources::SetUp();
        // One strip of ten frames, each 12 wide and 6 high.
        addStrips(kMeterMap, {{kTenFrames, 10, 12, 6}});
        ASSERT_TRUE(resources.open(kMeterMap, kFontMap));
        form.setResourceManager(&resources);
        form.loadResources();
    }
    // The form takes over the monitor; the pointer is good until deleteControl. The rectangle
    // given is 47 by 46, unlike a frame, so a test can see it shrink to 12 by 6 with the picture.
    LevelMonitorControl* addMonitor(std::int32_t secondCount, std::int32_t range = 255) {
        auto* monitor = new LevelMonitorControl;
        monitor->setId(kMonitorId);
        monitor->setRect({3, 4, 50, 50});
        monitor->setRange(range);
        monitor->setSecondMeterCount(secondCount);
        monitor->setPictureId(kTenFrames);
        form.addControl(monitor);
        return monitor;
    }
    // Declared before the form, so that the form, which is given a pointer to it, is destroyed
    // first.
    Vesk::ResourceManager resources;
    Vesk::Form form;
};

TEST_F(LevelMonitorTest, splitsThePicturesFramesAndShowsEachMetersFrame) {
    struct Case {
        const char* catches;
        std::int32_t secondCount, range, value1, value2;
        std::int32_t firstFrames, frame1, frame2;
        std::uint32_t shown; // the colour at the control's corner: the frame drawn last
    };
    // The second meter takes its frames from the end of the strip: a count of 2 leaves frames 0 to
    // 7 to the first meter. The expected frames agree with value * frames / range, rounded down
    // and held at the last frame: 200 * 2 / 255 gives 1, and 255 * 8 / 255 gives 8, held at 7. A
    // count of 12 is cut to the ten frames there are, so 100 * 10 / 255 gives 3.
    const Case cases[] = {
        {"value 0 shows the first frames", 2, 255, 0, 0, 8, 0, 0, stripFrameColour(8)},
        {"the range shows the first meter's last frame", 0, 255, 255, 0, 10, 9, 0, stripFrameColour(9)},
        {"eight frames for the first meter, 255 at frame 7", 2, 255, 255, 0, 8, 7, 0, stripFrameColour(8)},
        {"the second meter's value picks its frame", 2, 255, 0, 200, 8, 0, 1, stripFrameColour(9)},
        {"a value above the range stays at the last frame", 3, 100, 500, 500, 7, 6, 2, stripFrameColour(9)},
        {"a second count above the frames leaves no first meter", 12, 255, 255, 100, 0, 0, 3,
         stripFrameColour(3)},
        {"range 0 shows frame 0 of each meter", 2, 0, 255, 255, 8, 0, 0, stripFrameColour(8)},
        {"range 0 without a second meter", 0, 0, 100, 0, 10, 0, 0, stripFrameColour(0)},
    };
    for (const Case& c : cases) {
        LevelMonitorControl* monitor = addMonitor(c.secondCount, c.range);
        monitor->setValues(c.value1, c.value2);
        EXPECT_EQ(monitor->getFirstMeterFrames(), c.firstFrames) << c.catches;
        EXPECT_EQ(monitor->getCurrentFrame1(), c.frame1) << c.catches;
        EXPECT_EQ(monitor->getCurrentFrame2(), c.frame2) << c.catches;
        EXPECT_EQ(monitor->getRect(), (Rect{3, 4, 15, 10})) << "one frame's size at the same corner";
        // Both meters draw at the same corner, the second one last, so its frame hides the first:
        // count 2 and frame 1 show strip frame 8 + 1 = 9. Without a second meter the first one's
        // frame is seen.
        EXPECT_EQ(drawn(*monitor, 20, 12)->pixelAt(3, 4), c.shown) << c.catches;
        // The next case adds a monitor with the same id, so this one has to go first.
        form.deleteControl(kMonitorId);
    }
}

TEST_F(LevelMonitorTest, setValuesRedrawsOnlyWhenAFrameChanges) {
    LevelMonitorControl* monitor = addMonitor(0);
    monitor->validate();
    monitor->setValues(10, 0); // still frame 0 of 10 over 255
    EXPECT_EQ(monitor->getInvalidBits(), 0u);
    // 128 * 10 / 255 is just above 5, so the frame moves from 0 to 5.
    monitor->setValues(128, 0);
    EXPECT_EQ(monitor->getCurrentFrame1(), 5);
    EXPECT_NE(monitor->getInvalidBits(), 0u);
}

TEST(LevelMonitor, withoutAPictureIsTransparentAndDrawsNothing) {
    LevelMonitorControl monitor;
    monitor.setRect({0, 0, 4, 4});
    monitor.setValues(100, 100);
    EXPECT_TRUE(monitor.isTransparent());
    EXPECT_EQ(drawn(monitor, 4, 4)->pixelAt(1, 1), kBlack);
}

// Versions 2 and 3 hold the same settings in a different order: 2 has the second count before the
// range, 3 the range first. The value 77 fills fields of version 2 that must not turn up in the
// settings checked. Other versions get the number alone.
Bytes monitorRecord(std::uint32_t version, std::int32_t range, std::int32_t secondCount) {
    Bytes b = commonRecord({1, 2, 9, 9});
    put32(b, version);
    if (version == 2) {
        put32(b, 77);
        put32(b, kTenFrames);
        for (int i = 0; i < 3; ++i)
            put32(b, 77);
        put32(b, static_cast<std::uint32_t>(secondCount));
        put32(b, static_cast<std::uint32_t>(range));
        put32(b, 77);
    } else if (version == 3) {
        put32(b, 1);
        put32(b, kTenFrames);
        put32(b, static_cast<std::uint32_t>(range));
        put32(b, static_cast<std::uint32_t>(secondCount));
    }
    return b;
}

TEST(LevelMonitorRecord, readsVersionsTwoAndThreeAndRefusesTheRest) {
    for (const std::uint32_t version : {2u, 3u}) {
        LevelMonitorControl monitor;
        ASSERT_TRUE(readInto(monitor, monitorRecord(version, 100, 3))) << version;
        EXPECT_EQ(monitor.getPictureId(), kTenFrames);
        EXPECT_EQ(monitor.getRange(), 100);
        EXPECT_EQ(monitor.getSecondMeterCount(), 3);
        LevelMonitorControl again;
        ASSERT_TRUE(readInto(again, writtenBy(monitor)));
        EXPECT_EQ(writtenBy(again), writtenBy(monitor));
    }
    struct Refused {
        const char* catches;
        Bytes bytes;
    };
    Bytes cut = monitorRecord(3, 100, 3);
    // Takes away half of the last 32-bit field, so the record breaks off inside the second count.
    cut.resize(cut.size() - 2);
    const Refused refused[] = {{"version 0", monitorRecord(0, 100, 3)},
                               {"version 1", monitorRecord(1, 100, 3)},
                               {"a negative range", monitorRecord(3, -5, 3)},
                               {"a negative second count", monitorRecord(3, 100, -1)},
                               {"a cut record", cut}};
    for (const Refused& r : refused) {
        LevelMonitorControl monitor;
        EXPECT_FALSE(readInto(monitor, r.bytes)) << r.catches;
        // The picture id stands before the range and the count in the record. Finding 255 and 0,
        // the values of a new monitor, thus shows that nothing is stored until the whole record
        // has been read and checked.
        EXPECT_EQ(monitor.getRange(), 255) << r.catches;
        EXPECT_EQ(monitor.getPictureId(), 0) << r.catches;
    }
}

TEST(LevelMonitorRecord, endsAChildWithTheSourceLineAboveVersionThree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LevelMonitorControl monitor;
    // This record ends after the version number, so the version has to be checked before the
    // fields are read.
    EXPECT_EXIT(readInChild(monitor, monitorRecord(4, 1, 1)), ::testing::ExitedWithCode(1),
                "box Quorvane.Error src.Controls.LevelMonitorControl_Vesk:236.*Invalid LevelMonitor control "
                "resource version!");
}

TEST_F(LevelMonitorTest, aFormWithAScopeAMonitorAndAShadeDrawsEachInItsPlace) {
    auto* scope = new ScopeControl;
    scope->setId(2);
    scope->setRect({20, 4, 140, 44});
    scope->setMode(ScopeControl::kCentredBarsMode);
    scope->setTraceColour(0xFF2060C0);
    scope->setSecondColour(0xFFFFFF00);
    scope->getBackground().setType(Vesk::DETAIL::PanelItem::kColour);
    scope->getBackground().setColour(0xFF202020);
    form.addControl(scope);
    std::vector<std::int32_t> wave;
    // A zigzag with a period of 40 columns: it climbs from 5 to 24 over the first 20 columns and
    // falls from 24 back to 5 over the next 20.
    for (std::int32_t x = 0; x < 120; ++x)
        wave.push_back(x % 40 < 20 ? 5 + x % 40 : 44 - x % 40);
    // Value 60 belongs to canvas column 20 + 60 = 80, as the scope begins at column 20; that is
    // the column searched below.
    wave[60] = ScopeControl::kGap;
    scope->setValues(wave.data(), static_cast<std::int32_t>(wave.size()));
    LevelMonitorControl* monitor = addMonitor(2);
    monitor->setValues(200, 255);
    auto* shade = new ShadeAreaControl;
    shade->setId(3);
    shade->setRect({100, 20, 150, 50});
    shade->setColour(0x80000000);
    form.addControl(shade);

    Zh::Rwo::Picture canvas;
    canvas.resize(160, 56, true);
    canvas.clear(0xFFE0E0E0);
    // The order matters: the shade blends with what is already on the canvas, so it has to be
    // drawn after the scope it overlaps from column 100 on.
    for (Vesk::Control* control : std::vector<Vesk::Control*>{scope, monitor, shade})
        control->drawRegion(canvas, Zh::Zbl::Region(control->getRect()));
    EXPECT_FALSE(saveCapturePng(canvas, "display-controls").empty());
    // What the capture showed: the meter's frame 6 under its second meter's last frame, the scope's
    // background with its centred bars and trace, the gap in the trace (a centred bar from the middle stays),
    // and the shade darkening the scope's right end and the grey.
    EXPECT_EQ(monitor->getCurrentFrame1(), 6);
    EXPECT_EQ(canvas.pixelAt(3, 4), stripFrameColour(9));
    EXPECT_EQ(canvas.pixelAt(21, 5), 0xFF202020u) << "the background above the first bar";
    // The scope's bottom row is 43 and the first value is 5, hence row 38.
    EXPECT_EQ(canvas.pixelAt(20, 43 - 5), 0xFFFFFF00u) << "the trace at the first value";
    for (std::int32_t y = 4; y < 44; ++y)
        EXPECT_NE(canvas.pixelAt(80, y), 0xFFFFFF00u) << "no trace in the gap's column, row " << y;
    // This point lies outside the scope but inside the shade, so only the ground shows through:
    // 0xE0 * 127 / 255 is about 0x6F, below the limit of 0x80.
    const std::uint32_t shaded = canvas.pixelAt(145, 45);
    EXPECT_LT((shaded >> 16) & 0xFF, 0x80u) << "the grey under the shade is darkened";
}

// ---- Kinds ----

TEST(DisplayKinds, theToolkitsStartRegistersEachUnderBothNames) {
    ASSERT_TRUE(Vesk::Init_Vesk(0x4010000, 0x70001));
    struct Case {
        const char* name;
        bool (*isKind)(Vesk::Control*);
    };
    const Case cases[] = {
        {"ShadeArea", [](Vesk::Control* c) { return dynamic_cast<ShadeAreaControl*>(c) != nullptr; }},
        {"Shade Area", [](Vesk::Control* c) { return dynamic_cast<ShadeAreaControl*>(c) != nullptr; }},
        {"Scope", [](Vesk::Control* c) { return dynamic_cast<ScopeControl*>(c) != nullptr; }},
        {"scope.dll", [](Vesk::Control* c) { return dynamic_cast<ScopeControl*>(c) != nullptr; }},
        {"LevelMonitor", [](Vesk::Control* c) { return dynamic_cast<LevelMonitorControl*>(c) != nullptr; }},
        {"levelMonitor.dll",
         [](Vesk::Control* c) { return dynamic_cast<LevelMonitorControl*>(c) != nullptr; }},
        {"Generic", [](Vesk::Control* c) { return dynamic_cast<Vesk::GenericControl*>(c) != nullptr; }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Vesk::Control> made(Vesk::createControl(c.name));
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_TRUE(c.isKind(made.get())) << c.name;
        // The control keeps the name it was asked for, not a common one for its kind: Shade Area
        // does not become ShadeArea.
        EXPECT_EQ(made->getKindName(), c.name);
    }
    Vesk::Exit_Vesk();
}

} // namespace display_test
