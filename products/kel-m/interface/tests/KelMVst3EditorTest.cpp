// Kel-M's VST 3 bundle as a Linux host loads it, under a test X server: the view attached on the host's X
// window opens the equaliser's window at the interface size stored for the product, and the whole window
// is painted, no tile of it left showing the host's bare window (the captures are saved for a person to look at).
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "platform/settings/SettingsStore.h"
#include "platform/system/Library.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst3/HostObjects.h"
#include "platform/vst3/Sdk.h"
#include "platform/vst3/Unknown.h"
#include "platform/x11/Connection.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/EditorHostFixture.h"
#include "platform/x11/testing/XServer.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Steinberg;
using platform::vst3::Ref;

namespace {

namespace xt = platform::x11::testing;
using platform::x11::Image;
using platform::x11::Rect;

constexpr const char* kProductKey = "Software\\Dravenlit\\Kel-M\\3.0";
constexpr int kParentWidth = 1200;
constexpr int kParentHeight = 720;

/** The frame and the Linux run loop a host offers the view: resizes accepted, descriptors polled and timers
    called from turn(). A handler unregistered during a turn is not called after that. One thread. */
class Frame : public IPlugFrame, public Linux::IRunLoop {
public:
    virtual ~Frame() = default;
    tresult PLUGIN_API queryInterface(const TUID queried, void** object) override {
        using platform::vst3::offerInterface;
        if (offerInterface<FUnknown>(queried, static_cast<IPlugFrame*>(this), object) ||
            offerInterface<IPlugFrame>(queried, this, object) || offerInterface<Linux::IRunLoop>(queried, this, object))
            return kResultOk;
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return references.add(); }
    uint32 PLUGIN_API release() override {
        uint32 left = 0;
        if (references.drop(left)) delete this;
        return left;
    }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* newSize) override {
        return newSize != nullptr ? kResultTrue : kInvalidArgument;
    }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        if (handler == nullptr || fd < 0) return kInvalidArgument;
        descriptors.push_back({Ref<Linux::IEventHandler>::share(handler), fd, serial++});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        return std::erase_if(descriptors, [&](const Descriptor& d) { return d.handler.get() == handler; }) > 0
                   ? kResultOk
                   : kResultFalse;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
        if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
        timers.push_back({Ref<Linux::ITimerHandler>::share(handler), std::chrono::milliseconds{milliseconds},
                          std::chrono::steady_clock::now(), serial++});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        return std::erase_if(timers, [&](const Timer& t) { return t.handler.get() == handler; }) > 0 ? kResultOk
                                                                                                      : kResultFalse;
    }

    void turn(std::chrono::milliseconds limit) {
        using Clock = std::chrono::steady_clock;
        auto wakeAt = Clock::now() + limit;
        for (const Timer& t : timers)
            wakeAt = std::min(wakeAt, t.due);
        std::vector<pollfd> waited;
        for (const Descriptor& d : descriptors)
            waited.push_back({d.fd, POLLIN, 0});
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
        ::poll(waited.data(), waited.size(), static_cast<int>(std::max<decltype(wait)>(wait, 0)));
        const auto registered = [](const auto& list, std::uint64_t s) {
            return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.serial == s; });
        };
        // Copies with references: a handler may unregister or release anything meanwhile.
        const std::vector<Descriptor> ready = descriptors;
        for (std::size_t i = 0; i < ready.size() && i < waited.size(); ++i)
            if ((waited[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && registered(descriptors, ready[i].serial))
                ready[i].handler->onFDIsSet(ready[i].fd);
        const auto now = Clock::now();
        const std::vector<Timer> due = timers;
        for (const Timer& t : due) {
            if (t.due > now || !registered(timers, t.serial)) continue;
            for (Timer& kept : timers)
                if (kept.serial == t.serial) kept.due = now + kept.interval;
            t.handler->onTimer();
        }
    }

private:
    struct Descriptor {
        Ref<Linux::IEventHandler> handler;
        Linux::FileDescriptor fd;
        std::uint64_t serial;
    };
    struct Timer {
        Ref<Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
        std::uint64_t serial;
    };
    std::vector<Descriptor> descriptors;
    std::vector<Timer> timers;
    std::uint64_t serial = 1;
    platform::vst3::ReferenceCount references;
};

using GetFactoryFunction = IPluginFactory* (*)();
using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();

class KelMVst3EditorTest : public xt::EditorHostFixture<::testing::Test> {
public:
    static void SetUpTestSuite() { startServer(platform::x11::Size{1600, 1200}); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not be started";
        openHost(Rect::at(0, 0, kParentWidth, kParentHeight), "VST 3 host");
    }
    void TearDown() override {
        closeInstance();
        closeHost();
    }

    /** The bundle's module, entered as a host loads it; loaded afresh it reads the stored interface size. */
    void loadModule() {
        std::string error;
        library = platform::Library::open(KELM_PLUGIN_VST3_PATH, error);
        ASSERT_TRUE(library) << error;
        const auto moduleEntry = reinterpret_cast<ModuleEntryFunction>(library->symbol("ModuleEntry"));
        const auto getFactory = reinterpret_cast<GetFactoryFunction>(library->symbol("GetPluginFactory"));
        ASSERT_TRUE(moduleEntry != nullptr && getFactory != nullptr);
        ASSERT_TRUE(moduleEntry(nullptr));
        entered = true;
        factory = Ref<IPluginFactory>::adopt(getFactory());
        ASSERT_TRUE(factory);
    }
    void unloadModule() {
        factory.reset();
        if (entered)
            if (const auto moduleExit = reinterpret_cast<ModuleExitFunction>(library->symbol("ModuleExit")))
                moduleExit();
        entered = false;
        library.reset();
    }

    /** Both halves from the bundle's factory with the interface size of that layout stored, and a view. */
    void makeInstance(std::uint32_t layout) {
        std::optional<platform::SettingsKey> product = platform::SettingsKey::create(platform::Hive::user, kProductKey);
        ASSERT_TRUE(product);
        ASSERT_TRUE(product->writeNumber("InterfaceLayout", layout));
        loadModule();
        if (testing::Test::HasFatalFailure()) return;
        PClassInfo processorClass{};
        ASSERT_EQ(factory->getClassInfo(0, &processorClass), kResultOk);
        void* made = nullptr;
        ASSERT_EQ(factory->createInstance(processorClass.cid, Vst::IComponent::iid, &made), kResultOk);
        component = Ref<Vst::IComponent>::adopt(static_cast<Vst::IComponent*>(made));
        ASSERT_EQ(component->initialize(application.get()), kResultOk);
        TUID controllerId{};
        ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
        ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController::iid, &made), kResultOk);
        controller = Ref<Vst::IEditController>::adopt(static_cast<Vst::IEditController*>(made));
        ASSERT_EQ(controller->initialize(application.get()), kResultOk);
        view = Ref<IPlugView>::adopt(controller->createView("editor"));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.get()), kResultOk);
    }
    void closeInstance() {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
        }
        view.reset();
        if (controller) controller->terminate();
        if (component) component->terminate();
        controller.reset();
        component.reset();
        unloadModule();
    }

    void turnHost() override {
        frame->turn(std::chrono::milliseconds{5});
        hostConnection->pump();
    }
    void turnHostBetweenMoves() override { frame->turn(std::chrono::milliseconds{2}); }

    TemporarySettingsRoot settings;
    // The bundle has a settings store of its own, found through the environment: without this it would read
    // (and save into) the user's store, never the size the test stored.
    platform::testing::ScopedEnvironment moduleSettings{"WINPLATFORM_SETTINGS_ROOT", settings.path().string()};
    std::optional<platform::Library> library;
    bool entered = false;
    Ref<IPluginFactory> factory;
    Ref<platform::vst3::HostApplication> application =
        Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication);
    Ref<Frame> frame = Ref<Frame>::adopt(new Frame);
    Ref<Vst::IComponent> component;
    Ref<Vst::IEditController> controller;
    Ref<IPlugView> view;
};

TEST_F(KelMVst3EditorTest, opensAtTheStoredSizePaintedEdgeToEdge) {
    struct Case {
        std::uint32_t layout;
        int width;
        int height;
    };
    // The smallest, the default and the largest of the product's sizes, each stored before the module loads.
    const Case kCases[] = {{0, 720, 335}, {2, 900, 540}, {4, 1200, 720}};
    // The host's window as it is with nothing in it.
    const std::optional<Image> bare = capture();
    ASSERT_TRUE(bare);
    const platform::x11::Colour bareColour = bare->at(kParentWidth / 2, kParentHeight / 2);
    for (const Case& c : kCases) {
        char name[64];
        std::snprintf(name, sizeof name, "KelMVst3Editor-%dx%d", c.width, c.height);
        SCOPED_TRACE(name);
        makeInstance(c.layout);
        if (HasFatalFailure()) return;
        ViewRect rect;
        ASSERT_EQ(view->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.getWidth(), c.width);
        EXPECT_EQ(rect.getHeight(), c.height);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent->id()), "X11EmbedWindowID"), kResultOk);
        // Drawn, and a few frames of the animator (the meter and the display's first frames).
        turnHostUntil([] { return false; }, std::chrono::milliseconds{600});
        const std::optional<Image> shot = capture();
        ASSERT_TRUE(shot);
        std::printf("capture: %s\n", xt::saveCapture(*shot, name).c_str());
        // Every 30-pixel tile of the window shows something of the editor's own.
        constexpr int kTile = 30;
        int bareTiles = 0;
        for (int y = 0; y < c.height; y += kTile)
            for (int x = 0; x < c.width; x += kTile) {
                const int w = std::min(kTile, c.width - x);
                const int h = std::min(kTile, c.height - y);
                if (xt::countPixels(*shot, Rect::at(x, y, w, h), bareColour, 0) == w * h) {
                    ++bareTiles;
                    ADD_FAILURE() << "unpainted at (" << x << ", " << y << ")";
                }
            }
        EXPECT_EQ(bareTiles, 0);
        // Looked at, smallest to largest: the top bar, the curve display with its scales, the output meter and the
        // bottom bar are laid out to fill the rectangle; the host's window beyond it is left alone.
        EXPECT_EQ(xt::countPixels(*shot, Rect::at(c.width, 0, kParentWidth - c.width, kParentHeight), bareColour, 0),
                  (kParentWidth - c.width) * kParentHeight);
        closeInstance();
        turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).empty(); },
                      std::chrono::seconds{5});
    }
}

} // namespace
