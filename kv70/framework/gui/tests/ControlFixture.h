#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "kv70/framework/gui/tests/FakeFrame.h"

#include "SwSelPictures.h"
#include "ToolkitFixture.h"
#include "kv70/framework/component/tests/TestComponent.h"
#include "kv70/framework/gui/FormManager.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/window/EventTarget.h"
#include "kv70/window/Module.h"
#include "kv70/window/WindowEvents.h"

// Headless forms for the parameter-bound controls: an editor form manager over a frame without a window, one
// loaded form, a component with two host parameters whose edit gestures are recorded, and the form's timer
// as the clock (one tick is 40 ms).
namespace Qaln::GUI::testing {

/** The host's side: 'b' begin-edit, 'e' end-edit, 'a' automate, with the index. */
class GestureLog : public COMP::HostLink {
public:
    void automate(std::int32_t index, float, std::int32_t) override { calls.push_back({'a', index}); }
    void parametersChanged(std::int32_t) override {}
    void beginEdit(std::int32_t index, std::int32_t) override { calls.push_back({'b', index}); }
    void endEdit(std::int32_t index, std::int32_t) override { calls.push_back({'e', index}); }
    /** The begin and end letters only, in order. */
    std::string gestures() const {
        std::string out;
        for (const Call& call : calls)
            if (call.kind != 'a') out += call.kind;
        return out;
    }
    struct Call {
        char kind;
        std::int32_t index;
    };
    std::vector<Call> calls;
};

/** A frame that records what the controls do to the cursor. */
class CursorFrame : public FakeFrame {
public:
    using FakeFrame::FakeFrame;
    void setCursor(Zh::Rwo::CursorHandle cursor) override {
        cursors.push_back(cursor);
        hidden = cursor == nullptr;
    }
    void resetCursor() override {
        ++resets;
        hidden = false;
    }
    std::vector<Zh::Rwo::CursorHandle> cursors;
    int resets = 0;
    bool hidden = false;
};

/** A float in units of [low, high], for selector ranges in parameter units. */
class RangeAdaptor : public COMP::ValueAdaptor<float> {
public:
    RangeAdaptor(float lowest, float highest) : low(lowest), high(highest) {}
    float toNormalized(float value) const override { return (value - low) / (high - low); }
    float fromNormalized(float value) const override { return low + value * (high - low); }
    void apply(Zh::DSP::EffectBase*, float value, bool) override { last.store(value); }
    float get(Zh::DSP::EffectBase*, bool) override { return last.load(); }

private:
    float low;
    float high;
    std::atomic<float> last{0.0f};
};

inline Zh::Zbl::String decibels(float normalized) {
    char text[24];
    std::snprintf(text, sizeof text, "%.2f dB", static_cast<double>(normalized));
    return Zh::Zbl::String::fromUtf8(text);
}

class ControlFixture : public ::testing::Test {
protected:
    static constexpr Zh::Zbl::Point kFormSize{400, 300};
    /** Strips whose frames are flat colours (toolkit_test::stripFrameColour): the XY marker's three frames of
        10 x 10 and a switch's four of 40 x 20. */
    static constexpr std::int32_t kMarkerStrip = 40;
    static constexpr std::int32_t kSwitchStrip = 41;

    void SetUp() override {
        // The first module made in the program is the window layer's instance, whichever test made it: the
        // resources are registered under its handle, bound to the test program when it has none.
        Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance();
        if (module == nullptr) module = &toolkit_test::testModule();
        if (module->getHandle() == 0) module->setInstanceHandle(toolkit_test::testHandle());
        ASSERT_EQ(module->getHandle(), toolkit_test::testHandle());
        toolkit_test::unregisterAll();
        toolkit_test::addStrips(FormManager::kPictureMap,
                                {{kMarkerStrip, 3, 10, 10}, {kSwitchStrip, 4, 40, 20}});
        Vesk::FontManager fonts(nullptr);
        fonts.load(0);
        fonts.acquire(HintDisplay::kFont, 0);
        Zh::Zbl::MemoryStream map;
        map.storage().openGrowingByFactor(Zh::Zbl::IStorage::kReadWrite, 0, 1.0f);
        fonts.writeMap(map);
        const auto* bytes = map.storage().data();
        toolkit_test::addResource("FM", FormManager::kFontMap,
                                  {bytes, bytes + static_cast<std::size_t>(map.storage().tell64())});
        toolkit_test::addResource("FNT", HintDisplay::kFont,
                                  toolkit_test::fontRecord({.kind = 2, .faceId = 1, .pixelSize = 13}));
        toolkit_test::addResource("TTFD", 1,
                                  toolkit_test::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        ASSERT_TRUE(component.init({&host}));
        first().setHostIndex(0);
        second().setHostIndex(1);
        form.setSize(kFormSize);
        manager.setMainForm(&form);
    }
    void TearDown() override {
        // The controls give their pictures back while the manager's resources are still open.
        form.removeAllControls();
        toolkit_test::unregisterAll();
    }

    COMP::ParameterBase& first() { return *component.audio()->parameters()[0]; }
    COMP::ParameterBase& second() { return *component.audio()->parameters()[1]; }
    /** In units of [-100, 200]. */
    COMP::ParameterBase& wide() { return *component.audio()->parameters()[2]; }

    bool mouse(std::int32_t x, std::int32_t y, std::int32_t action, std::uint32_t modifiers = 0,
               std::int32_t button = 1) {
        Zh::Rwo::MouseEvent event{x, y, modifiers, button, action};
        return form.sendEvent(Zh::Rwo::kMouseButtonEvent, &event);
    }
    bool press(std::int32_t x, std::int32_t y, std::uint32_t modifiers = 0) {
        return mouse(x, y, 1, modifiers);
    }
    bool release(std::int32_t x, std::int32_t y) { return mouse(x, y, 2); }
    bool move(std::int32_t x, std::int32_t y, std::uint32_t modifiers = 0) {
        Zh::Rwo::MouseMoveEvent event{x, y, modifiers};
        return form.sendEvent(Zh::Rwo::kMouseMoveEvent, &event);
    }
    bool wheel(std::int32_t x, std::int32_t y, std::int32_t delta, std::uint32_t modifiers = 0) {
        Zh::Rwo::WheelEvent event{x, y, modifiers, delta, 1};
        return form.sendEvent(Zh::Rwo::kWheelEvent, &event);
    }
    /** Form ticks of 40 ms each. */
    void ticks(int count) {
        Zh::Rwo::TimerEvent event;
        for (int i = 0; i < count; ++i)
            form.sendEvent(Zh::Rwo::kTimerEvent, &event);
    }

    GestureLog host;
    COMP::testing::TestComponent component{[](COMP::ComponentAudioBase& a) {
        a.createFloatParameter(new COMP::testing::FloatAdaptor, COMP::testing::name("Gain"),
                               COMP::testing::name("gain"), &decibels, true, true);
        a.createFloatParameter(new COMP::testing::FloatAdaptor, COMP::testing::name("Width"),
                               COMP::testing::name("width"), &decibels, true, true);
        a.createFloatParameter(new RangeAdaptor(-100.0f, 200.0f), COMP::testing::name("Level"),
                               COMP::testing::name("level"), nullptr, true, true);
    }};
    Vesk::Form form; // outlives the manager that holds it
    FormManager manager;
    CursorFrame frame{&manager};
};

} // namespace Qaln::GUI::testing
