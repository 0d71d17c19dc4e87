/*
 * Checks the base control's layers, invalidation, binding, notifications, hints, drawing and
 * records, and the registry that creates controls by name. Tests of notifications use a control
 * attached to a loaded form and a Listener that logs event ids; the others mostly work on a bare
 * Control. Record tests assemble bytes by hand and read them through a MemoryStream. The registry
 * keeps its entries between tests, so the kind tests use names of their own that start with
 * KindsTest.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestControls.h"
#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Stream.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Controls/ControlKinds.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/Picture.h"

using namespace Vesk;
using namespace toolkit_test;
using Zh::Rwo::Picture;
using Zh::Zbl::Rect;
using Zh::Zbl::Region;
using Zh::Zbl::String;

namespace {

/** Answers as told and logs the notifications it hears. */
struct Listener : ControlListener {
    // The answer is what controlEvent returns, which decides whether a notification that stops at
    // the first answer goes further.
    explicit Listener(bool value) : answer(value) {}
    bool controlEvent(std::int32_t, std::int32_t eventId, void*) override {
        heard.push_back(eventId);
        return answer;
    }
    bool answer;
    std::vector<std::int32_t> heard;
};

/** A form with its resources loaded (no resource manager) holding one plain control. */
struct AttachedControl : ::testing::Test {
    void SetUp() override {
        form.loadResources();
        control = plainControl(1, {10, 10, 30, 20}, 3, true);
        form.addControl(control);
        // Adding the control may invalidate the form, so each test starts with that cleared.
        form.clearInvalidRegion();
    }
    Form form;
    TestControl* control = nullptr;
};

struct LayerCase {
    std::int32_t requested;
    std::int32_t stored;
};

TEST(Control, clampsASetLayerButStoresARecordsLayerAsRead) {
    // 0 and 7 are kept as given. A value outside, on either side, becomes 6 and not the nearest
    // bound: both 9 and -1 store 6.
    for (const LayerCase c : {LayerCase{9, 6}, LayerCase{-1, 6}, LayerCase{7, 7}, LayerCase{0, 0}}) {
        SCOPED_TRACE(c.requested);
        Control control;
        control.setLayer(c.requested);
        EXPECT_EQ(control.getLayer(), c.stored);
    }
    Control written;
    // 5 fits in one byte, so overwriting the low byte of the layer below changes the whole word to
    // 9.
    written.setLayer(5);
    Zh::Zbl::MemoryStream out;
    openWriting(out);
    ASSERT_TRUE(written.write(out));
    Bytes bytes = writtenBytes(out);
    // The offset skips the version (4), the rectangle (16), the transparency byte (1) and the
    // anchoring (4), which gives 25. The words are little-endian, so this is the layer's low byte.
    bytes[4 + 16 + 1 + 4] = 9; // the layer word
    Control read;
    Zh::Zbl::MemoryStream in;
    openReading(in, bytes);
    ASSERT_TRUE(read.read(in));
    EXPECT_EQ(read.getLayer(), 9);
}

TEST(Control, invalidatesEverythingForZeroAndAnswersNoRegionWithoutBits) {
    Control control;
    control.setRect({1, 2, 3, 4});
    control.validate();
    // Zero means the opposite in the two calls: invalidate takes it as every bit, 0xFFFF, while
    // getRegion takes it as no bits and answers false.
    EXPECT_EQ(control.invalidate(0), 0xFFFFu);
    EXPECT_EQ(control.getInvalidBits(), 0xFFFFu);
    Region region;
    EXPECT_FALSE(control.getRegion(region, 0));
    ASSERT_TRUE(control.getRegion(region, 0x4));
    EXPECT_EQ(region.getBounds(), (Rect{1, 2, 3, 4}));
    // Taking returns the bits and clears them, so the next query gives 0.
    EXPECT_EQ(control.takeInvalidBits(), 0xFFFFu);
    EXPECT_EQ(control.getInvalidBits(), 0u);
}

TEST(Control, redrawsWhenUnbindingResetsAState) {
    Control control;
    control.setBindingId(3);
    // State 4 gives the unbinding something to reset; validate then clears the bits, so those seen
    // afterwards come from the unbinding.
    control.setBindingState(0, 4);
    control.validate();
    control.setBindingId(-1);
    EXPECT_EQ(control.getBindingState(0), 0);
    EXPECT_EQ(control.getInvalidBits(), 0xFFFFu);
    control.validate();
    control.setBindingId(-1);
    EXPECT_EQ(control.getInvalidBits(), 0u) << "state 0: nothing to redraw";
    EXPECT_FALSE(control.hasBinding());
    // 0 is a real binding id and -1 means unbound, so a test for zero would be wrong here. The
    // second slot stays at -1.
    control.setBindingId(0);
    EXPECT_TRUE(control.isBoundTo(0));
    EXPECT_EQ(control.getBindingId(1), -1);
}

TEST_F(AttachedControl, sendsOneBeginAndOneEndForNestedInteractions) {
    Listener listener(false);
    control->addListener(&listener);
    control->endInteraction(1, 2);
    EXPECT_TRUE(listener.heard.empty()) << "an end without a begin";
    // The depth goes 1, 2, 1, 0, and the listener hears just the step from 0 to 1 and the step
    // back to 0.
    control->beginInteraction(1, 2);
    control->beginInteraction(1, 2);
    control->endInteraction(1, 2);
    control->endInteraction(1, 2);
    EXPECT_EQ(listener.heard, (std::vector<std::int32_t>{kInteractionBeganNotice, kInteractionEndedNotice}));
    control->beginInteraction(1, 2);
    control->beginInteraction(1, 2);
    // One cancel takes the depth from 2 straight to 0 and sends a single end, so the log grows
    // from 2 notices to 4.
    control->cancelInteraction(1, 2);
    EXPECT_EQ(control->getInteractionDepth(), 0);
    EXPECT_EQ(listener.heard.size(), 4u);
    // The listener is a local and the control outlives it in the fixture, so it is removed first.
    control->removeListener(&listener);
}

TEST_F(AttachedControl, stopsNotifyingAtTheFirstListenerThatAnswersWhenAsked) {
    Listener no(false);
    Listener yes(true);
    Listener after(true);
    for (Listener* l : {&no, &yes, &after})
        control->addListener(l);
    // Listeners are asked in the order they were added: the first answers false and the search
    // goes on, the second answers true and ends it, and the third hears nothing.
    EXPECT_TRUE(control->notifyListeners(100001, nullptr, true));
    EXPECT_EQ(after.heard.size(), 0u);
    EXPECT_EQ(no.heard.size(), 1u);
    // With the last argument false the answer is still true if a listener gave one, but nobody is
    // skipped.
    EXPECT_TRUE(control->notifyListeners(100001, nullptr, false));
    EXPECT_EQ(after.heard.size(), 1u) << "without stop-at-first all are told";
    EXPECT_TRUE(control->queryHint(0, 0));
    EXPECT_EQ(no.heard.back(), kHintQueriedNotice);
    control->removeListener(&yes);
    control->removeListener(&after);
    // With the two that answer gone, the remaining listener says false, and so does the call.
    EXPECT_FALSE(control->notifyListeners(100001, nullptr, false));
}

TEST_F(AttachedControl, answersHintQueriesAndFollowsTheHighlight) {
    HintQuery query;
    EXPECT_FALSE(control->sendEvent(kHintQueryEvent, &query)) << "an empty hint";
    control->setHint(u"Decay");
    EXPECT_TRUE(control->sendEvent(kHintQueryEvent, &query));
    EXPECT_TRUE(query.answered);
    EXPECT_EQ(query.answer, String(u"Decay"));

    Listener listener(false);
    control->addListener(&listener);
    HighlightMoved moved{control};
    // The event counts as handled although the control is not highlightable; its state and the
    // listener stay untouched.
    EXPECT_TRUE(control->sendEvent(kHighlightMovedEvent, &moved));
    EXPECT_FALSE(control->isHighlighted()) << "not highlightable";
    control->setHighlightable(true);
    control->sendEvent(kHighlightMovedEvent, &moved);
    EXPECT_TRUE(control->isHighlighted());
    control->sendEvent(kHighlightMovedEvent, &moved);
    // Null names no control, so the highlight leaves this one. Of the four events sent, the second
    // turned it on and this one turns it off, which makes two notices.
    moved.highlighted = nullptr;
    control->sendEvent(kHighlightMovedEvent, &moved);
    EXPECT_FALSE(control->isHighlighted());
    EXPECT_EQ(listener.heard, (std::vector<std::int32_t>{kHighlightChangedNotice, kHighlightChangedNotice}))
        << "only changes are told";
    control->removeListener(&listener);
}

struct OverlayCase {
    std::int32_t state;
    std::uint32_t pixel;
};

TEST(Control, coversABoundControlWithTheColourOfItsBindingState) {
    // States 1 and 3 share a colour. For 0 and 6 the control's own fill of 0xFF000000 shows
    // through; the cover colours have a zero top byte, so the two cannot be confused.
    const OverlayCase cases[] = {{1, 0x00980000}, {3, 0x00980000}, {2, 0x00009800}, {4, 0x00989800},
                                 {5, 0x00000098}, {6, 0xFF000000}, {0, 0xFF000000}};
    // The hook is static and holds for all controls, so it is switched off again before the last
    // part and for later tests.
    Control::setControlOverlayHook(true);
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.state);
        std::unique_ptr<TestControl> control(plainControl(1, {0, 0, 4, 4}, 3, true, 0xFF000000));
        control->setBindingId(7);
        control->setBindingState(0, c.state);
        Picture picture;
        ASSERT_TRUE(picture.resize(4, 4, true));
        control->drawRegion(picture, Region(Rect{0, 0, 4, 4}));
        EXPECT_EQ(picture.pixelAt(2, 2), c.pixel);
    }
    Control::setControlOverlayHook(false);
    // Same control and a state that was covered before, so the hook is the one difference.
    std::unique_ptr<TestControl> control(plainControl(1, {0, 0, 4, 4}, 3, true, 0xFF000000));
    control->setBindingId(7);
    control->setBindingState(0, 1);
    Picture picture;
    ASSERT_TRUE(picture.resize(4, 4, true));
    control->drawRegion(picture, Region(Rect{0, 0, 4, 4}));
    EXPECT_EQ(picture.pixelAt(2, 2), 0xFF000000u) << "the hook off";
}

TEST(Control, restoresOriginAndClipWhenDrawThrows) {
    struct Throwing : Control {
        void draw(Picture&) override { throw std::runtime_error("draw"); }
    } control;
    control.setRect({0, 0, 8, 8});
    Picture picture;
    ASSERT_TRUE(picture.resize(16, 16, true));
    // Values other than the defaults, so that a reset to defaults would not pass for a restore.
    picture.setOrigin({1, 2});
    picture.setClipRect({0, 0, 10, 10});
    EXPECT_THROW(control.drawRegion(picture, Region(Rect{2, 2, 6, 6})), std::runtime_error);
    EXPECT_EQ(picture.getOrigin(), (Zh::Zbl::Point{1, 2}));
    EXPECT_EQ(picture.getClipRect(), (Rect{0, 0, 10, 10}));
    // The second run covers the other starting point: a clip set for the drawing must be removed
    // again, not left active.
    picture.resetClip();
    EXPECT_THROW(control.drawRegion(picture, Region(Rect{2, 2, 6, 6})), std::runtime_error);
    EXPECT_FALSE(picture.isClipActive()) << "no clip before, none after";
}

struct RecordCase {
    std::uint32_t version;
    Bytes fields; // after the version
    bool transparent;
    std::int32_t anchoring;
    Rect rect;
    const char16_t* hint;
};

// Appends each value as a 32-bit word, the form in which the record keeps its numbers.
Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes b;
    for (const std::uint32_t v : values)
        put32(b, v);
    return b;
}

// Takes the first part by value, so the caller's bytes stay unchanged and can be used in several
// cases.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Control, readsTheCommonRecordOfEveryVersion) {
    // A length byte and that many letters; versions 1 to 5 begin with it, while 6 and 7 begin with
    // the rectangle.
    const Bytes name{3, 'a', 'b', 'c'};
    // Four words for left, top, right and bottom, then one byte for the transparency.
    const Bytes rectFields = concat(words({1, 2, 11, 12}), Bytes{0});
    const RecordCase cases[] = {
        {1, concat(name, words({99})), true, 0, {}, u""},
        {2, concat(name, words({5, 99})), true, 0, {}, u""},
        {3, concat(name, words({5, 0, 99})), false, 0, {}, u""},
        {4, concat(name, words({5, 0})), false, 0, {}, u""},
        {5, concat(name, words({5, 0, 0x22})), false, 0x22, {}, u""},
        {6, concat(rectFields, words({0x11, 4})), false, 0x11, {1, 2, 11, 12}, u""},
        {7,
         concat(concat(rectFields, words({0x11, 4, 5})), Bytes{'H', 0xC3, 0xA4, 'l', 'l'}),
         false,
         0x11,
         {1, 2, 11, 12},
         u"H\u00E4ll"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes record = concat(words({c.version}), c.fields);
        Control control;
        Zh::Zbl::MemoryStream in;
        openReading(in, record);
        ASSERT_TRUE(control.read(in));
        // Bytes left over would throw off whatever follows the control in a larger stream.
        EXPECT_EQ(in.tell(), static_cast<std::int32_t>(record.size())) << "every field read";
        EXPECT_EQ(control.isTransparent(), c.transparent);
        EXPECT_EQ(control.getAnchoring(), c.anchoring);
        EXPECT_EQ(control.getRect(), c.rect);
        EXPECT_EQ(control.getHint(), String(c.hint));
        Zh::Zbl::MemoryStream shortened;
        // Without its last byte the final field is incomplete in each version, and the read must
        // say so instead of accepting a partial value.
        const Bytes cut(record.begin(), record.end() - 1);
        openReading(shortened, cut);
        EXPECT_FALSE(Control().read(shortened)) << "one byte short";
    }
}

// ---- Kinds ----

Control* firstFactory() {
    auto* c = new Control;
    // The hint marks which factory made the control, since both return the same type.
    c->setHint(u"first");
    return c;
}
Control* secondFactory() {
    auto* c = new Control;
    c->setHint(u"second");
    return c;
}

TEST(ControlKinds, keepTheFirstFactoryOfANameAndTheNameLookedUp) {
    registerControlKindName("KindsTestLabel", &firstFactory);
    // A second registration of a name is ignored, so the control made below still carries the
    // first factory's hint.
    registerControlKindName("KindsTestLabel", &secondFactory);
    std::unique_ptr<Control> made(createControl("KindsTestLabel"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getHint(), String(u"first"));
    EXPECT_EQ(createControl("kindstestlabel"), nullptr) << "names are case-sensitive";

    registerControlKindName("KindsTestShadeArea", &secondFactory);
    // Two spellings share one factory, so the kind name has to come from the name looked up and
    // cannot come from the factory.
    registerControlKindName("KindsTest Shade Area", &secondFactory);
    std::unique_ptr<Control> spaced(createControl("KindsTest Shade Area"));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->getKindName(), "KindsTest Shade Area");
}

TEST(ControlKinds, createAnEntrysKindWhenItsClassIsNotRegisteredAndKeepTheClassName) {
    registerControlKindName("KindsTestSwitch", &firstFactory);
    // The class is not registered, so the kind's factory makes the control; the class name is
    // still kept on it.
    std::unique_ptr<Control> plain(createControlForEntry("KindsTestSwitch", "SwitchControlQaln"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getKindName(), "KindsTestSwitch");
    EXPECT_EQ(plain->getClassName(), "SwitchControlQaln");
    // Now the class has a factory of its own, and its hint shows that it was used in place of the
    // kind's.
    registerControlKindName("KindsTestSwitchQaln", &secondFactory);
    std::unique_ptr<Control> framework(createControlForEntry("KindsTestSwitch", "KindsTestSwitchQaln"));
    ASSERT_TRUE(framework);
    EXPECT_EQ(framework->getHint(), String(u"second")) << "the class name is tried first";
    EXPECT_EQ(framework->getClassName(), "KindsTestSwitchQaln");
    // With neither name registered there is no fallback control, so callers must expect null.
    EXPECT_EQ(createControlForEntry("KindsTestMissing", ""), nullptr);
}

} // namespace
