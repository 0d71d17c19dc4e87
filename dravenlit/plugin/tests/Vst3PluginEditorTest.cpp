// The VST 3 view as a host drives it, made by a controller of a small product of the test's own (resizable,
// with an extended parameter), with the toolkit's window and the host's window tree replaced by fakes.

#include "dravenlit/plugin/Vst3PluginEditor.h"

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/Vst3PluginController.h"

#include "FakeInterfaceWindow.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using fakes::FakeHostWindowTree;
using fakes::WindowRecord;
using platform::vst3::Ref;
using Steinberg::IPlugView;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;
using Steinberg::ViewRect;
using vst3test::RecordingComponentHandler;
using Kind = RecordingComponentHandler::Kind;

// Widths and heights here are unscaled interface pixels. What the view reports to the host is
// these times the scale, so 600 x 400 at 1.5 is a rectangle of 900 x 600, and the least size of
// 400 x 300 becomes 600 x 450.
constexpr std::int32_t kInterfaceWidth = 600;
constexpr std::int32_t kInterfaceHeight = 400;
constexpr std::int32_t kSmallestWidth = 400;
constexpr std::int32_t kSmallestHeight = 300;
// Both handles are plain numbers handed to the fakes and compared later; no real window stands
// behind them.
constexpr std::uintptr_t kParentWindow = 0x3456;
constexpr std::uintptr_t kPluginWindow = 0x4000;
constexpr const char* kX11 = "X11EmbedWindowID";

// Version 1: Gain and Shape (A to C); version 2 adds Mix and extends Shape to E (entry 3).
constexpr int kViewGain = 0;
// These two indices follow the order in which ViewPlugin declares its parameters. Moving a member
// there means changing them here too.
constexpr int kViewShape = 1;
constexpr Steinberg::Vst::ParamID kShapeExtension = 3;

// The smallest plugin that still reaches the editor's special paths: it has an editor, two
// interface sizes, a size that can be changed, and a parameter that answers to two host ids.
class ViewPlugin final : public GenericPlugin {
public:
    explicit ViewPlugin(std::int32_t channelLayout)
        : GenericPlugin(channelLayout), gain(*this, "Gain"), shape(*this, "Shape"), mix(*this, "Mix") {
        // The 2 counts the parameters of version 1, Gain and Shape, so Mix at index 2 is the first
        // one that version 2 adds.
        versionEnds = {2, -1};
        gain.setRange(0.0f, 1.0f, 0.5f);
        shape.setRange(0, 4);
        shape.setNames("A,B,C,D,E");
        // The 2 is the position of C, the last choice version 1 knows, while the range above runs
        // to 4, which is E. That gap is what gives Shape its second id, kShapeExtension.
        shape.setLevelRanges({{2, 0}});
        mix.setRange(0.0f, 1.0f, 1.0f);
    }
    // Shutting down here rather than in the base class means the three parameters still exist and
    // virtual calls still reach this class. By the time the base destructor runs, neither holds.
    ~ViewPlugin() override { shutdown(); }

    std::string pluginId() const override { return "VwTs"; }
    bool hasEditor() const override { return true; }
    bool isResizable() const override { return resizable; }
    // The base class initializes first, then the layouts are set. The final 1 picks the second
    // layout, 600 x 400, as the size the view starts with, and the first one, 400 x 300, is the
    // least size that the resize tests run into.
    void initializeShared(const std::string& productName) override {
        GenericPlugin::initializeShared(productName);
        setInterfaceLayouts({{kSmallestWidth, kSmallestHeight}, {kInterfaceWidth, kInterfaceHeight}}, 1);
    }

    // Static because the controller makes the plugin through kProduct, so a test can switch this
    // without holding the instance. It is shared by every test in the process, hence the fixture's
    // destructor sets it back to true.
    static inline bool resizable = true;

    FloatPluginParameter gain;
    IndexedPluginParameter<int> shape;
    FloatPluginParameter mix;
};

// The plugin is initialized before it is handed out, so whoever calls the factory gets one whose
// layouts and parameters are already in place.
const ProductFactory kProduct{[](std::int32_t layout) -> std::unique_ptr<GenericPlugin> {
                                  auto plugin = std::make_unique<ViewPlugin>(layout);
                                  plugin->initialize("ViewTestProduct", ProductVersion{0, 1, 0, false, 0});
                                  return plugin;
                              },
                              nullptr};

/** The host's frame around the view: it records every resize and accepts or refuses it. */
class RecordingFrame final : public Steinberg::IPlugFrame {
public:
    virtual ~RecordingFrame() = default;
    // Anything but the two interfaces named here is refused with a null pointer, and that includes
    // the run loop. A view attached with this frame therefore has nothing to register a descriptor
    // or timer with; HostFrame is the fake for that.
    tresult PLUGIN_API queryInterface(const Steinberg::TUID queried, void** object) override {
        if (platform::vst3::offerInterface<Steinberg::FUnknown>(queried, this, object) ||
            platform::vst3::offerInterface<Steinberg::IPlugFrame>(queried, this, object))
            return kResultOk;
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override {
        Steinberg::uint32 left = 0;
        // The remaining count is copied into a local first, because after the delete no member may
        // be read any more.
        if (references.drop(left)) delete this;
        return left;
    }
    // The frame just writes down the request and never calls the view's onSize. A size the view
    // reports after an accepted request therefore cannot have come from the frame.
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect* newSize) override {
        resized.push_back(*newSize);
        return accepts ? kResultTrue : kResultFalse;
    }

    bool accepts = true;
    std::vector<ViewRect> resized;

private:
    platform::vst3::ReferenceCount references;
};

/** The host's component handler with menus that record where and how they pop up, and run what a test asks
    of the host while they are open. */
class MenuHandler final : public RecordingComponentHandler {
public:
    struct Popup {
        Steinberg::UCoord x;
        Steinberg::UCoord y;
        /** The window's render lock depth while the menu is open. */
        std::int32_t lockDepth;
    };

    Steinberg::Vst::IContextMenu* PLUGIN_API
    createContextMenu(IPlugView*, const Steinberg::Vst::ParamID* paramID) override {
        // The call is recorded before the handler decides whether to answer, so a refused menu
        // still shows up in calls. A missing parameter is stored as id 0, which is also Gain's id;
        // withoutParameter is what tells the two apart.
        calls.push_back({Kind::createContextMenu, paramID != nullptr ? *paramID : 0, 0.0});
        withoutParameter.push_back(paramID == nullptr);
        if (!answersContextMenu) return nullptr;
        auto* menu = new Menu(*this); // the caller's reference
        // This second reference keeps the menu alive after the editor has released its own, so a
        // test can still read how often it popped up.
        menus.push_back(Ref<vst3test::RecordingContextMenu>::share(menu));
        return menu;
    }

    /** The window whose lock the menus look at. */
    const WindowRecord* window = nullptr;
    /** What the host does while a menu is open. */
    std::function<void()> whileOpen;
    std::vector<Popup> popups;
    /** Per menu asked for: whether it came without a parameter id. */
    std::vector<bool> withoutParameter;

private:
    // A menu refers back to its handler without owning it, so the handler has to live longer. The
    // fixture's reference to the handler sees to that.
    class Menu final : public vst3test::RecordingContextMenu {
    public:
        explicit Menu(MenuHandler& owner) : host(owner) {}
        tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override {
            // The lock depth is read before whileOpen runs, since that callback may close the
            // window. A depth of -1 means that the test set no window to look at, which cannot be
            // confused with a lock that was let go, depth 0.
            host.popups.push_back({x, y, host.window != nullptr ? host.window->lockDepth : -1});
            if (host.whileOpen) host.whileOpen();
            return RecordingContextMenu::popup(x, y);
        }

    private:
        MenuHandler& host;
    };
};

// Drops the position and keeps the size, as a pair that gtest can compare and print in one
// expectation.
std::pair<int, int> extent(const ViewRect& rect) {
    return {rect.getWidth(), rect.getHeight()};
}

// Each test gets a running controller with one view that is not attached yet. The fakes are
// members, and members are built before the constructor's body runs, so the window maker and the
// window tree are already in place when the controller and its view are made.
class Vst3PluginEditorTest : public testing::Test {
protected:
    Vst3PluginEditorTest() {
        // The controller takes a context pointer that is not const, hence the cast. The reference
        // create() returns belongs to made and goes at the end of the constructor; controllerFace
        // then holds the fixture's own.
        const Ref<Steinberg::FUnknown> made = Ref<Steinberg::FUnknown>::adopt(
            Vst3PluginController::create(const_cast<ProductFactory*>(&kProduct)));
        controllerFace = Ref<Steinberg::Vst::IEditController>::query(made.get());
        // A plain pointer to the same object for calls beyond the interface. It owns nothing and
        // is good for as long as controllerFace is held.
        controllerObject = static_cast<Vst3PluginController*>(controllerFace.get());
        controllerObject->initialize(application.get());
        controllerObject->setComponentHandler(handler.get());
        view = Ref<IPlugView>::adopt(controllerObject->createView("editor"));
    }
    ~Vst3PluginEditorTest() override {
        // The view goes before the controller ends, the usual order for a host. Tests about the
        // other order call terminate() themselves, and the flag keeps the controller from being
        // ended twice.
        view.reset();
        if (!terminated) controllerObject->terminate();
        controllerFace.reset();
        // The scale override and the resizable switch outlive the fixture, so both return to their
        // defaults here. Without this a test that sets them would change the result of those that
        // run after it. An override of 0 stands for none.
        setDisplayScaleOverride(0.0f);
        ViewPlugin::resizable = true;
    }

    // Dereferences the view, so it must not be called once a test has reset it; the menu test
    // keeps a pointer of its own for that reason.
    Vst3PluginEditor& editor() const { return *static_cast<Vst3PluginEditor*>(view.get()); }
    GenericPlugin& core() const { return *controllerObject->plugin(); }
    tresult attach(const char* type = kX11) {
        return view->attached(reinterpret_cast<void*>(kParentWindow), type);
    }
    // Besides returning the extent, this checks that the rectangle starts at (0, 0), so every test
    // that asks for a size checks the origin as well.
    std::pair<int, int> size() const {
        ViewRect rect;
        EXPECT_EQ(view->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        return extent(rect);
    }
    void terminate() {
        controllerObject->terminate();
        terminated = true;
    }
    // Keeps the order and any repeats of the calls, so comparing with a list of ids also proves
    // that no id was told twice.
    std::vector<Steinberg::Vst::ParamID> idsOf(Kind kind) const {
        std::vector<Steinberg::Vst::ParamID> ids;
        for (const RecordingComponentHandler::Call& call : handler->callsOf(kind))
            ids.push_back(call.id);
        return ids;
    }

    fakes::FakeWindowMaker windows;
    FakeHostWindowTree tree;
    // Holds a reference to tree, so it has to stay declared after it: it is then built later and
    // destroyed earlier.
    fakes::ScopedHostWindowTree treeInUse{tree};
    Ref<platform::vst3::HostApplication> application =
        Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication);
    Ref<MenuHandler> handler = Ref<MenuHandler>::adopt(new MenuHandler);
    Ref<Steinberg::Vst::IEditController> controllerFace;
    Vst3PluginController* controllerObject = nullptr;
    Ref<IPlugView> view;
    bool terminated = false;
};

} // namespace

TEST_F(Vst3PluginEditorTest, embedsInAnX11WindowOnly) {
    struct Case {
        const char* type;
        tresult supported;
    };
    // The name with one letter too many catches a comparison that looks at the beginning alone.
    // The null row shows that a missing type is turned down like an unknown one.
    const Case cases[] = {{kX11, kResultTrue},
                          {"HWND", Steinberg::kNotImplemented},
                          {"NSView", Steinberg::kNotImplemented},
                          {"X11EmbedWindowIDs", Steinberg::kNotImplemented},
                          {nullptr, Steinberg::kNotImplemented}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "null");
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.supported);
    }
    // Asking about the type and attaching with it are separate calls, and a host may skip the
    // first. So attaching must refuse a foreign type on its own, before any window is made.
    EXPECT_EQ(attach("HWND"), kResultFalse);
    EXPECT_TRUE(windows.made.empty());
}

TEST_F(Vst3PluginEditorTest, offersItsFinderAndBothScaleInterfaces) {
    const auto offers = [this](const Steinberg::TUID iid) {
        void* object = nullptr;
        if (view->queryInterface(iid, &object) != kResultOk) return false;
        // A successful query hands over a reference. If it were kept, resetting the view in the
        // fixture would not destroy it.
        static_cast<Steinberg::FUnknown*>(object)->release();
        return true;
    };
    EXPECT_TRUE(offers(Steinberg::Vst::IParameterFinder::iid));
    EXPECT_TRUE(offers(Presonus::IPlugInViewScaling::iid));
    EXPECT_TRUE(offers(Steinberg::IPlugViewContentScaleSupport::iid));
    EXPECT_TRUE(offers(IPlugView::iid));
}

TEST_F(Vst3PluginEditorTest, answersTheSharedScaleIdWithTheSdksInterface) {
    // The two interfaces share one id, so one subobject must answer it: the one the SDK's hosts call.
    ASSERT_TRUE(Steinberg::FUnknownPrivate::iidEqual(Presonus::IPlugInViewScaling::iid,
                                                     Steinberg::IPlugViewContentScaleSupport::iid));
    void* object = nullptr;
    ASSERT_EQ(view->queryInterface(Steinberg::IPlugViewContentScaleSupport::iid, &object), kResultOk);
    // A cast from void* does not adjust the pointer or check anything. If the query answered with
    // another base of the editor, the call below would go through the wrong function table, which
    // is why the address is compared first.
    auto* scaling = static_cast<Steinberg::IPlugViewContentScaleSupport*>(object);
    EXPECT_EQ(scaling, static_cast<Steinberg::IPlugViewContentScaleSupport*>(&editor()));
    EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);
    EXPECT_FLOAT_EQ(editor().scaleFactor(), 2.0f);
    scaling->release();
}

TEST_F(Vst3PluginEditorTest, buildsItsWindowOnTheParentWithTheCoresSizeAndTheViewsScale) {
    Ref<Steinberg::IPlugViewContentScaleSupport> scaling =
        Ref<Steinberg::IPlugViewContentScaleSupport>::query(view.get());
    ASSERT_TRUE(scaling);
    // The scale is set before attaching, as a host may do. The window must then be made with the
    // unscaled 600 x 400 and the factor 2 apart from each other, while the view's rectangle
    // already has both multiplied, 1200 x 800.
    scaling->setContentScaleFactor(2.0f);
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(windows.made.size(), 1u);
    const WindowRecord& made = *windows.last();
    EXPECT_EQ(made.parent, kParentWindow);
    EXPECT_EQ(made.plugin, &core());
    EXPECT_EQ(made.listener, static_cast<GenericPluginInterfaceListener*>(&editor()));
    EXPECT_FLOAT_EQ(made.madeWidth, static_cast<float>(kInterfaceWidth));
    EXPECT_FLOAT_EQ(made.madeHeight, static_cast<float>(kInterfaceHeight));
    EXPECT_FLOAT_EQ(made.madeScale, 2.0f);
    EXPECT_EQ(size(), std::make_pair(2 * kInterfaceWidth, 2 * kInterfaceHeight));
}

TEST_F(Vst3PluginEditorTest, snapsTheHostsScale) {
    struct Case {
        float hostScale;
        float scale;
        const char* catches;
    };
    // The rows sit on or next to the thresholds, which are exclusive: exactly 1.4 still gives 1,
    // and 1.45 gives 1.5. The reported size follows the snapped scale and not the host's, so 2.7
    // gives 1800 x 1200.
    constexpr Case kCases[] = {
        {1.45f, 1.5f, "above 1.4: 1.5"}, {1.4f, 1.0f, "1.4 itself: 1"}, {2.7f, 3.0f, "above 2.6: 3"},
        {1.7f, 2.0f, "above 1.6: 2"},    {0.5f, 1.0f, "below 1: 1"},
    };
    // The id is the one the SDK and Presonus share: it is answered with the SDK's interface.
    Ref<Steinberg::IPlugViewContentScaleSupport> scaling =
        Ref<Steinberg::IPlugViewContentScaleSupport>::query(view.get());
    ASSERT_TRUE(scaling);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EXPECT_EQ(scaling->setContentScaleFactor(c.hostScale), kResultOk);
        EXPECT_FLOAT_EQ(editor().scaleFactor(), c.scale);
        EXPECT_FLOAT_EQ(controllerObject->viewScale(), c.scale) << "the controller keeps the view's scale";
        EXPECT_EQ(size(), std::make_pair(static_cast<int>(kInterfaceWidth * c.scale),
                                         static_cast<int>(kInterfaceHeight * c.scale)));
    }
    ASSERT_EQ(attach(), kResultOk);
    editor().setContentScaleFactor(2.0f);
    EXPECT_FLOAT_EQ(windows.last()->scale, 2.0f) << "an open window takes the scale";
}

TEST_F(Vst3PluginEditorTest, keepsTheFixedInterfaceScaleWhateverTheHostAsks) {
    setDisplayScaleOverride(1.5f);
    // The host is told that its scale was taken, yet nothing changes: the fixed 1.5 stays in force
    // and the controller's own scale stays at 0, unset. The rectangle is 600 x 1.5 by 400 x 1.5.
    EXPECT_EQ(editor().setContentScaleFactor(2.0f), kResultOk);
    EXPECT_FLOAT_EQ(editor().scaleFactor(), 1.5f);
    EXPECT_FLOAT_EQ(controllerObject->viewScale(), 0.0f);
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_FLOAT_EQ(windows.last()->madeScale, 1.5f);
    EXPECT_EQ(size(), std::make_pair(900, 600));
}

TEST_F(Vst3PluginEditorTest, takesItsScaleFromTheFirstSourceThatHasOne) {
    struct Case {
        float viewScale;
        float fixedScale;
        float expected;
        const char* catches;
    };
    // Read as an order of precedence without a window: the fixed scale, then the controller's,
    // then 1. A value of 0 means that the source has none. Snapping happens on the way out,
    // whichever source wins: 1.25 is not above 1.4 and so becomes 1.
    constexpr Case kCases[] = {
        {0.0f, 0.0f, 1.0f, "nothing set: the smallest monitor scale"},
        {2.0f, 0.0f, 2.0f, "the controller's view scale, as a stored state brings it"},
        {2.0f, 1.5f, 1.5f, "the fixed interface scale before the controller's"},
        {0.0f, 1.25f, 1.0f, "a fixed scale the interface does not draw at is snapped"},
        {0.3f, 0.0f, 1.0f, "a view scale below 1 is snapped"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // Written straight to the controller, past the view's own setter, so that a value such as
        // 0.3 arrives there unsnapped and the view has to deal with it when it reads.
        controllerObject->setViewScale(c.viewScale);
        setDisplayScaleOverride(c.fixedScale);
        EXPECT_FLOAT_EQ(editor().scaleFactor(), c.expected);
    }
    ASSERT_EQ(attach(), kResultOk);
    // The fake's scale is changed behind the editor's back. The editor must therefore ask the open
    // window each time instead of remembering what it was made with.
    windows.last()->scale = 3.0f;
    EXPECT_FLOAT_EQ(editor().scaleFactor(), 3.0f) << "an open window's own scale comes first";
    windows.last()->scale = 1.25f;
    EXPECT_FLOAT_EQ(editor().scaleFactor(), 1.0f) << "and it too is snapped";
}

TEST_F(Vst3PluginEditorTest, sizesTheInterfaceInUnscaledPixels) {
    struct Case {
        bool withWindow;
        std::pair<int, int> hostSize;
        std::pair<int, int> interfaceSize;
        std::pair<int, int> rect;
        const char* catches;
    };
    // All rows run at 1.5. A host size of 900 x 600 divides down to 600 x 400. One of 300 x 300
    // gives 200 x 200, which is raised to the least 400 x 300, and the rectangle then reads 600 x
    // 450 and not what the host passed.
    constexpr Case kCases[] = {
        {false, {900, 600}, {600, 400}, {900, 600}, "the core stores the size"},
        {true, {900, 600}, {600, 400}, {900, 600}, "the window's root takes the size"},
        {true,
         {300, 300},
         {kSmallestWidth, kSmallestHeight},
         {600, 450},
         "a host that asked no constraint first: window and rectangle take the core's least size"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        editor().setContentScaleFactor(1.5f);
        // Starts each row from 700 x 500, a size that no row expects, so a resize that did nothing
        // cannot pass on what the previous row left behind.
        core().setInterfaceSize(kInterfaceWidth + 100, kInterfaceHeight + 100);
        if (c.withWindow) {
            ASSERT_EQ(attach(), kResultOk);
        }
        ViewRect hostSize(0, 0, c.hostSize.first, c.hostSize.second);
        EXPECT_EQ(view->onSize(&hostSize), kResultOk);
        if (c.withWindow) {
            EXPECT_FLOAT_EQ(windows.last()->contentWidth, static_cast<float>(c.interfaceSize.first));
            EXPECT_FLOAT_EQ(windows.last()->contentHeight, static_cast<float>(c.interfaceSize.second));
        }
        EXPECT_EQ(std::make_pair(core().interfaceWidth(), core().interfaceHeight()), c.interfaceSize);
        EXPECT_EQ(size(), c.rect);
        // Runs for the row without a window too, where there is nothing to close. For the others
        // it clears the way for the next attach.
        view->removed();
    }
}

TEST_F(Vst3PluginEditorTest, constrainsAProposedSizeToTheCoresMinimum) {
    struct Case {
        float scale;
        ViewRect proposed;
        ViewRect expected;
        const char* catches;
    };
    // The minimum is applied in device pixels and each side on its own. At 1.5 the width 901 is
    // 600.67 unscaled; a trip through whole unscaled pixels would move it, but it must stay 901.
    // At 3 the width 1199 is 399.67, which rounds to an acceptable 400, yet 1199 is short of 1200
    // and has to grow. The first row has an origin of its own to show that only right and bottom
    // move.
    const Case cases[] = {
        {1.5f, ViewRect(10, 20, 310, 320), ViewRect(10, 20, 10 + 600, 20 + 450),
         "both sides below the minimum"},
        {1.5f, ViewRect(0, 0, 901, 200), ViewRect(0, 0, 901, 450),
         "a side the core takes stays to the pixel"},
        {1.5f, ViewRect(0, 0, 1200, 901), ViewRect(0, 0, 1200, 901), "a size the core takes stays as it is"},
        {3.0f, ViewRect(0, 0, 1199, 899), ViewRect(0, 0, 1200, 900),
         "sides that round to the least unscaled size yet fall short of it in device pixels"},
        {3.0f, ViewRect(0, 0, 1201, 901), ViewRect(0, 0, 1201, 901), "just above the least at 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        editor().setContentScaleFactor(c.scale);
        ViewRect rect = c.proposed;
        EXPECT_EQ(view->checkSizeConstraint(&rect), kResultOk);
        EXPECT_EQ(rect.left, c.expected.left);
        EXPECT_EQ(rect.top, c.expected.top);
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
    }
}

TEST_F(Vst3PluginEditorTest, refusesEverySizeChangeWhenTheInterfaceIsNotResizable) {
    // Switched after the view was made, and back again at the end: the editor must ask the plugin
    // on each call and not keep the answer it had at its creation.
    ViewPlugin::resizable = false;
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect rect(0, 0, 100, 100);
    EXPECT_EQ(view->checkSizeConstraint(&rect), kResultFalse);
    // A refused proposal leaves the host's rectangle as it was, although 100 x 100 lies below the
    // least size.
    EXPECT_EQ(rect.right, 100);
    EXPECT_EQ(view->onSize(&rect), kResultFalse);
    EXPECT_EQ(size(), std::make_pair(kInterfaceWidth, kInterfaceHeight));
    ViewPlugin::resizable = true;
    EXPECT_EQ(view->canResize(), kResultTrue);
}

TEST_F(Vst3PluginEditorTest, findsTheParameterUnderAPointOfTheHost) {
    struct Case {
        Steinberg::int32 x;
        Steinberg::int32 y;
        std::optional<Steinberg::Vst::ParamID> found;
        const char* catches;
    };
    const Case cases[] = {
        {75, 30, 2u, "host pixels at 1.5 are unscaled (50, 20): inside the control"},
        {160, 30, std::nullopt, "(106, 20) lies right of the control at 100 unscaled"},
        {400, 400, std::nullopt, "an empty area"},
    };
    // One control from (0, 0), 100 wide and 50 high in unscaled pixels, belonging to parameter 2.
    // The host asks in scaled pixels, so at 1.5 its right edge lies at 150 for the host.
    windows.controls = {{0.0f, 0.0f, 100.0f, 50.0f, 2}};
    Steinberg::Vst::ParamID id = 99;
    Ref<Steinberg::Vst::IParameterFinder> finder = Ref<Steinberg::Vst::IParameterFinder>::query(view.get());
    ASSERT_TRUE(finder);
    EXPECT_EQ(finder->findParameter(75, 30, id), kResultFalse) << "no interface, no parameter";
    editor().setContentScaleFactor(1.5f);
    ASSERT_EQ(attach(), kResultOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // No parameter has the id 99, so a row that expects a hit passes only if the view really
        // wrote the id, and not on what the row before left in it.
        id = 99;
        const tresult answer = finder->findParameter(c.x, c.y, id);
        EXPECT_EQ(answer, c.found ? kResultOk : kResultFalse);
        if (c.found) {
            EXPECT_EQ(id, *c.found);
        }
    }
}

TEST_F(Vst3PluginEditorTest, asksTheFrameToResizeAndResizesTheHostsWindowsWhenItCannot) {
    enum class FrameKind { none, accepts, refuses };
    struct Case {
        FrameKind frame;
        bool resizesTree;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {FrameKind::none, true, "no frame: the windows are resized here"},
        {FrameKind::accepts, false, "the frame resizes"},
        {FrameKind::refuses, true, "the frame refuses: the windows are resized here"},
    };
    windows.nativeWindow = kPluginWindow;
    editor().setContentScaleFactor(1.5f);
    // Before attaching there is no window to size, so the request fails. The same request succeeds
    // in every row below, even when the frame refuses.
    EXPECT_FALSE(editor().requestResize(401, 300)) << "without an interface";
    ASSERT_EQ(attach(), kResultOk);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // The plugin's window of 900 x 600 sits in a host window of 920 x 650, which leaves 20
        // across and 50 down. The tree is laid out anew for each row, since a resize changes it.
        tree.nodes = {{kPluginWindow, {0x4100, true, {900, 600}}}, {0x4100, {0, false, {920, 650}}}};
        tree.resizes.clear();
        Ref<RecordingFrame> frame;
        if (c.frame != FrameKind::none) {
            frame = Ref<RecordingFrame>::adopt(new RecordingFrame);
            frame->accepts = c.frame == FrameKind::accepts;
        }
        view->setFrame(frame.get());

        // 401 x 300 at 1.5 is 601.5 x 450, and the half rounds up to 602. When the windows are
        // resized here, the host's one keeps its margin: 602 + 20 = 622 and 450 + 50 = 500.
        EXPECT_TRUE(editor().requestResize(401, 300));

        if (frame) {
            ASSERT_EQ(frame->resized.size(), 1u);
            EXPECT_EQ(extent(frame->resized[0]), std::make_pair(602, 450))
                << "401 at 1.5 rounds away from zero";
        }
        if (c.resizesTree) {
            const std::vector<FakeHostWindowTree::Resize> expected = {{kPluginWindow, 602, 450},
                                                                      {0x4100, 622, 500}};
            EXPECT_EQ(tree.resizes, expected);
        } else {
            EXPECT_TRUE(tree.resizes.empty());
        }
        EXPECT_EQ(size(), std::make_pair(602, 450));
    }
    // The last row's frame lost the reference the loop held on it, so the view is told to let go
    // of it before the teardown.
    view->setFrame(nullptr);
}

TEST_F(Vst3PluginEditorTest, opensTheHostsContextMenuWithTheRenderLockLetGo) {
    struct Case {
        bool hostAnswers;
        std::int32_t index;
        float scale;
        MenuHandler::Popup at;
        const char* catches;
    };
    // The point is always (10.7, 20.2). At scale 2 it becomes (21.4, 40.4) and then (21, 40), so
    // scaling comes before truncating; the other way round would give 20 across.
    constexpr Case kCases[] = {
        {true, 2, 1.0f, {10, 20, 0}, "a parameter's menu pops up once, unlocked, at the truncated point"},
        {true, -1, 1.0f, {10, 20, 0}, "a menu for no parameter has no parameter id"},
        {true, 2, 2.0f, {21, 40, 0}, "the window's unscaled point becomes the view's pixels"},
        {false, 2, 1.0f, {0, 0, 0}, "a host without a menu: the lock still comes back"},
    };
    ASSERT_EQ(attach(), kResultOk);
    WindowRecord& window = *windows.last();
    handler->window = &window;
    // The lock can be held several times over. At depth 3, giving it back once would still leave
    // it held, so the editor has to let go completely and later restore all three.
    window.lockDepth = 3;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        editor().setContentScaleFactor(c.scale);
        handler->calls.clear();
        handler->menus.clear();
        handler->popups.clear();
        handler->withoutParameter.clear();
        handler->answersContextMenu = c.hostAnswers;
        // The fake's counters run on across the rows, so each row compares with the count it
        // started from.
        const std::int32_t releases = window.lockReleases;

        editor().parameterContextMenu(c.index, 10.7f, 20.2f);

        const auto asked = handler->callsOf(Kind::createContextMenu);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(handler->withoutParameter, std::vector<bool>{c.index == -1});
        if (c.index >= 0) {
            EXPECT_EQ(asked[0].id, static_cast<Steinberg::Vst::ParamID>(c.index));
        }
        ASSERT_EQ(handler->menus.size(), c.hostAnswers ? 1u : 0u);
        if (c.hostAnswers) {
            EXPECT_EQ(handler->menus[0]->popups, 1);
            ASSERT_EQ(handler->popups.size(), 1u);
            EXPECT_EQ(handler->popups[0].x, c.at.x);
            EXPECT_EQ(handler->popups[0].y, c.at.y);
            EXPECT_EQ(handler->popups[0].lockDepth, 0) << "the render lock is let go while the menu is open";
        }
        // Holds for the host without a menu as well: the lock is let go once before the host is
        // asked, and every release is matched by one that takes it back.
        EXPECT_EQ(window.lockReleases, releases + 1);
        EXPECT_EQ(window.lockReacquires, window.lockReleases);
        EXPECT_EQ(window.lockDepth, 3) << "the lock comes back at the depth it had";
    }
}

TEST_F(Vst3PluginEditorTest, passesEditGesturesToTheControllerForEveryLinkedId) {
    struct Case {
        int parameter;
        std::vector<Steinberg::Vst::ParamID> ids;
        const char* catches;
    };
    const Case cases[] = {
        {kViewGain, {0}, "one id"},
        {kViewShape, {1, kShapeExtension}, "an extended parameter: its id and its extension's"},
    };
    ASSERT_EQ(attach(), kResultOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        handler->calls.clear();
        editor().beginParameterEdit(c.parameter);
        editor().endParameterEdit(c.parameter);
        // The order matters here: the parameter's own id first, then its extension's, for the
        // start of the gesture as well as for its end.
        EXPECT_EQ(idsOf(Kind::beginEdit), c.ids);
        EXPECT_EQ(idsOf(Kind::endEdit), c.ids);
    }
    handler->calls.clear();
    // Gain runs from 0 to 1, so the plain value and the normalized one sent to the host are the
    // same number. 0.25 has an exact binary form, which lets the double be compared with the float
    // it came from.
    editor().parameterValueChanged(kViewGain, 0.25f);
    ASSERT_EQ(idsOf(Kind::performEdit), std::vector<Steinberg::Vst::ParamID>{0});
    EXPECT_DOUBLE_EQ(handler->editsOf(0).back(), 0.25);
}

TEST_F(Vst3PluginEditorTest, closesItsWindowWhenRemovedAndBuildsANewOneWhenAttachedAgain) {
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    // The record of a window stays in made after the window is gone, so its end can still be read
    // here.
    EXPECT_TRUE(windows.made[0]->closed);
    EXPECT_EQ(editor().window(), nullptr);
    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(windows.made.size(), 2u);
    EXPECT_FALSE(windows.made[1]->closed);
}

TEST_F(Vst3PluginEditorTest, refusesToAttachWhenNoWindowCanBeMade) {
    // The fake now fails to make a window. The view must come out of it as if it had never been
    // attached: no window, and the size it had before.
    windows.refuses = true;
    EXPECT_EQ(attach(), kResultFalse);
    EXPECT_EQ(editor().window(), nullptr);
    EXPECT_EQ(size(), std::make_pair(kInterfaceWidth, kInterfaceHeight));
}

TEST_F(Vst3PluginEditorTest, outlivesItsControllerOnTheSizesItHas) {
    editor().setContentScaleFactor(1.5f);
    ASSERT_EQ(attach(), kResultOk);
    // The host still holds the view while the controller and the plugin behind it come to an end.
    // From here on each call must get by without them: the last rectangle, 900 x 600, is all the
    // view still knows.
    terminate();
    EXPECT_TRUE(windows.made[0]->closed) << "the controller's end closes the interface";
    EXPECT_EQ(editor().window(), nullptr);

    EXPECT_EQ(size(), std::make_pair(900, 600));
    EXPECT_EQ(editor().setContentScaleFactor(2.0f), kResultOk);
    EXPECT_EQ(size(), std::make_pair(900, 600)) << "without the core the rectangle stays";
    ViewRect rect(0, 0, 1000, 700);
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->checkSizeConstraint(&rect), kResultFalse);
    EXPECT_EQ(view->onSize(&rect), kResultFalse);
    Steinberg::Vst::ParamID id = 0;
    EXPECT_EQ(editor().findParameter(1, 1, id), kResultFalse);
    // These four return nothing to check. The test is that they come back at all, with no
    // controller to pass the gesture on to.
    editor().beginParameterEdit(kViewGain);
    editor().parameterValueChanged(kViewGain, 0.5f);
    editor().endParameterEdit(kViewGain);
    editor().parameterContextMenu(kViewGain, 1.0f, 1.0f);
    // With no controller the view cannot open again, and the count below shows that it did not
    // even try to make a window.
    EXPECT_EQ(attach(), kResultFalse);
    EXPECT_EQ(windows.made.size(), 1u);
}

// The menu is opened from inside a call of the window, and the host can do anything while it is
// open, including ending that very window. Closing may happen at once, but deleting has to wait
// until the outermost call has returned, or that call would come back into a window that no longer
// exists.
TEST_F(Vst3PluginEditorTest, keepsItsWindowAliveUntilTheMenuThatClosedItReturns) {
    enum class HostDoes { removesTheView, terminatesTheController, releasesTheView };
    struct Case {
        HostDoes host;
        bool closesAtOnce;
        const char* catches;
    };
    // The controller's end comes last: it makes no view after it.
    constexpr Case kCases[] = {
        {HostDoes::removesTheView, true, "removed() while the menu is open"},
        {HostDoes::releasesTheView, false,
         "the host lets the view go while the menu is open: the menu's "
         "reference keeps it, and its window, until the menu returns"},
        {HostDoes::terminatesTheController, true, "the controller ends while the menu is open"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // The row that releases the view leaves none behind, so the next one makes its own. After
        // removed() the same view is attached again.
        if (!view) view = Ref<IPlugView>::adopt(controllerObject->createView("editor"));
        ASSERT_TRUE(view);
        ASSERT_EQ(attach(), kResultOk);
        WindowRecord& window = *windows.last();
        handler->answersContextMenu = true;
        bool closedWhileOpen = false;
        // Starts as true, so the expectation below also fails when the callback was never called.
        bool deletedWhileOpen = true;
        // Captures locals of this loop body by reference, so it is taken off the handler again
        // right after the call, before they go out of scope.
        handler->whileOpen = [&] {
            if (c.host == HostDoes::removesTheView) view->removed();
            if (c.host == HostDoes::terminatesTheController) terminate();
            if (c.host == HostDoes::releasesTheView) view.reset();
            closedWhileOpen = window.closed;
            deletedWhileOpen = window.deleted;
        };
        // Taken beforehand because the callback may empty view. In that row the editor may be gone
        // when the call returns, so the pointer is not used again afterwards.
        Vst3PluginEditor* const menuView = &editor();

        menuView->parameterContextMenu(kViewGain, 5.0f, 5.0f);

        handler->whileOpen = nullptr;
        EXPECT_EQ(handler->popups.size(), 1u);
        handler->popups.clear();
        EXPECT_EQ(closedWhileOpen, c.closesAtOnce);
        EXPECT_FALSE(deletedWhileOpen) << "the window's own call is still running";
        EXPECT_TRUE(window.deleted) << "deleted once the outermost call has returned";
        // A window closed during the menu must not be locked again. In the row that releases the
        // view it is still open when the menu returns, so it takes the lock once and closes after
        // that.
        EXPECT_EQ(window.lockReacquires, c.closesAtOnce ? 0 : 1)
            << "only a window still open takes its lock again";
        EXPECT_TRUE(window.closed);
        if (c.host == HostDoes::releasesTheView) {
            EXPECT_EQ(controllerObject->openViewCount(), 0)
                << "the released view left the list after the menu";
        } else {
            EXPECT_EQ(editor().window(), nullptr);
        }
    }
}

TEST_F(Vst3PluginEditorTest, leavesTheControllersListWhenReleased) {
    EXPECT_EQ(controllerObject->openViewCount(), 1);
    // The controller's list does not keep a view alive: giving up the last reference destroys the
    // view, and it takes itself off the list.
    view.reset();
    EXPECT_EQ(controllerObject->openViewCount(), 0);
    // The controller's end would reach a view still on its list.
    terminate();
    Ref<IPlugView> second = Ref<IPlugView>::adopt(controllerObject->createView("editor"));
    EXPECT_FALSE(second) << "a terminated controller makes no view";
}

// A Linux host turns the open window from its run loop: on the window's descriptor and a 10 ms timer.
namespace {

using vst3test::HostFrame;

/** A pipe standing in for the window's X connection: readable once a byte is written. */
class Pipe {
public:
    // An expectation and not an assertion, since gtest's ASSERT macros cannot be used in a
    // constructor.
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    // A copy would hold the same two descriptors and close them a second time.
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends[0]; }
    void signal() const { EXPECT_EQ(::write(ends[1], "x", 1), 1); }
    // Takes one byte, so calls pair up with signal(). The pipe stays readable until then, and
    // reading from an empty one would block the test.
    void drain() const {
        char byte = 0;
        EXPECT_EQ(::read(ends[0], &byte, 1), 1);
    }

private:
    // If the pipe could not be made, the destructor closes -1, which merely returns an error.
    int ends[2] = {-1, -1};
};

// The base fixture has already made the view; here it gets a frame with a run loop and a window
// with a descriptor, both before any attach. The tests below leave no window open at their end,
// because this class's pipe and frame reference go before the base destructor releases the view.
class Vst3PluginEditorRunLoopTest : public Vst3PluginEditorTest {
protected:
    Vst3PluginEditorRunLoopTest() {
        windows.descriptor = pipe.readEnd();
        view->setFrame(frame.get());
    }
    // True as long as either of the two is left, so a false answer proves that both the descriptor
    // and the timer are gone.
    bool isRegistered() const { return !frame->eventHandlers.empty() || !frame->timers.empty(); }
    /** Turns the loop until done, for at most 2 s. */
    bool turnUntil(const std::function<bool()>& done) {
        // done is asked before each turn and once more at the end, so it must give the same answer
        // when asked again. If it holds from the start, the loop is not turned at all.
        for (int i = 0; i < 200 && !done(); ++i)
            frame->turn(std::chrono::milliseconds{10});
        return done();
    }

    Pipe pipe;
    Ref<HostFrame> frame = Ref<HostFrame>::adopt(new HostFrame);
};

} // namespace

TEST_F(Vst3PluginEditorRunLoopTest, registersTheWindowsDescriptorAndATimerAndTurnsTheWindowFromBoth) {
    ASSERT_EQ(attach(), kResultOk);
    WindowRecord& window = *windows.last();
    ASSERT_EQ(frame->eventHandlers.size(), 1u);
    EXPECT_EQ(frame->eventHandlers[0].fd, pipe.readEnd());
    ASSERT_EQ(frame->timers.size(), 1u);
    EXPECT_EQ(frame->timers[0].interval, 10u);

    // The byte is written before the turn, so even a turn that does not wait finds the descriptor
    // ready.
    pipe.signal();
    frame->turn(std::chrono::milliseconds{0});
    EXPECT_EQ(frame->descriptorCalls, 1);
    EXPECT_GE(window.idles, 1) << "input on the descriptor turns the window";
    // Emptied before the timer's part, so that the turns counted from here on are not due to the
    // old byte.
    pipe.drain();
    const int beforeTimer = window.idles;
    ASSERT_TRUE(turnUntil([&] { return frame->timerCalls > 0; }));
    EXPECT_GT(window.idles, beforeTimer) << "the timer turns it without input";

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(isRegistered()) << "removed() takes both out of the loop";
    const int atRemoval = window.idles;
    pipe.signal();
    // The byte is left unread and 20 ms is twice the timer's interval, so either source would turn
    // the window now if it were still registered.
    frame->turn(std::chrono::milliseconds{20});
    EXPECT_EQ(window.idles, atRemoval);

    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(frame->eventHandlers.size(), 1u) << "a second attach registers again, once";
    EXPECT_EQ(frame->timers.size(), 1u);
    view->removed();
}

TEST_F(Vst3PluginEditorRunLoopTest, everyEndOfTheWindowUnregistersAndALateCallReachesNothing) {
    enum class Ends { removed, controllerTerminates, viewReleased };
    struct Case {
        Ends end;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {Ends::removed, "removed()"},
        {Ends::viewReleased, "the host releases an attached view"},
        {Ends::controllerTerminates, "the controller ends first"}, // last: it makes no view after it
    };
    // The fake then keeps what was unregistered in its two late lists, which is what lets the test
    // play a host that calls too late.
    frame->keepsUnregistered = true;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        if (!view) {
            view = Ref<IPlugView>::adopt(controllerObject->createView("editor"));
            view->setFrame(frame.get());
        }
        ASSERT_EQ(attach(), kResultOk);
        ASSERT_TRUE(isRegistered());
        // Shares ownership of the record, so it can be read after the window, and in one row the
        // view too, is gone.
        const std::shared_ptr<WindowRecord> window = windows.made.back();
        if (c.end == Ends::removed) view->removed();
        if (c.end == Ends::viewReleased) view.reset();
        if (c.end == Ends::controllerTerminates) terminate();
        EXPECT_TRUE(window->deleted);
        EXPECT_FALSE(isRegistered());
        // A host that still holds the handlers and calls once more.
        const int idles = window->idles;
        // In the row that releases the view, these handlers are called after the view's end. They
        // must know that nothing is left to turn and may not reach for it; the unchanged count of
        // idles shows this.
        for (const auto& late : frame->lateEventHandlers)
            late->onFDIsSet(pipe.readEnd());
        for (const auto& late : frame->lateTimers)
            late->onTimer();
        EXPECT_EQ(window->idles, idles);
        // Emptied so that the next row calls its own handlers and none of this one's.
        frame->lateEventHandlers.clear();
        frame->lateTimers.clear();
    }
}

TEST_F(Vst3PluginEditorRunLoopTest, aTurnThatEndsTheWindowDeletesItOnlyAfterTheTurn) {
    enum class HostDoes { removesTheView, releasesTheView, terminatesTheController };
    constexpr HostDoes kCases[] = {HostDoes::removesTheView, HostDoes::releasesTheView,
                                   HostDoes::terminatesTheController};
    for (const HostDoes host : kCases) {
        SCOPED_TRACE(static_cast<int>(host));
        if (!view) {
            view = Ref<IPlugView>::adopt(controllerObject->createView("editor"));
            view->setFrame(frame.get());
        }
        ASSERT_EQ(attach(), kResultOk);
        const std::shared_ptr<WindowRecord> window = windows.made.back();
        bool done = false;
        // Runs inside the window's own turn, which the run loop started. This is the run loop's
        // counterpart to the open menu: the host ends the window while a call of that window is
        // still on the stack.
        window->whileIdle = [&, host] {
            // Ends the window on the first turn and does nothing on a later one, since terminating
            // twice or using a view already reset would break the test itself.
            if (std::exchange(done, true)) return;
            if (host == HostDoes::removesTheView) view->removed();
            if (host == HostDoes::releasesTheView) view.reset();
            if (host == HostDoes::terminatesTheController) terminate();
        };
        pipe.signal();
        frame->turn(std::chrono::milliseconds{0});
        // The window has not read the byte, and left in the pipe it would make the descriptor
        // ready from the start of the next case.
        pipe.drain();
        // One turn from the descriptor and none after it: the timer went together with the window.
        EXPECT_EQ(window->idles, 1);
        EXPECT_FALSE(window->deletedWhileIdle) << "the window's own turn was still running";
        EXPECT_TRUE(window->deleted);
        EXPECT_FALSE(isRegistered());
        if (host == HostDoes::releasesTheView) {
            EXPECT_EQ(controllerObject->openViewCount(), 0);
        }
    }
}

TEST_F(Vst3PluginEditorRunLoopTest, opensWithWhatTheHostOffers) {
    struct Case {
        bool hasFrame;
        bool offersRunLoop;
        int descriptor;
        std::size_t handlers;
        std::size_t timers;
        const char* catches;
    };
    const Case cases[] = {
        {true, true, pipe.readEnd(), 1, 1, "descriptor and timer"},
        {true, true, -1, 0, 1, "a window without a descriptor: the timer alone"},
        {true, false, pipe.readEnd(), 0, 0, "a frame without a run loop: the view opens all the same"},
        {false, false, pipe.readEnd(), 0, 0, "no frame at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Made for every row, even the one that passes no frame, so that there is always something
        // to check for handlers that should not be there.
        const Ref<HostFrame> offered = Ref<HostFrame>::adopt(new HostFrame(c.offersRunLoop));
        view->setFrame(c.hasFrame ? offered.get() : nullptr);
        // Set before attaching, because the fake window gets its descriptor when it is made.
        windows.descriptor = c.descriptor;
        ASSERT_EQ(attach(), kResultOk);
        EXPECT_NE(editor().window(), nullptr);
        EXPECT_EQ(offered->eventHandlers.size(), c.handlers);
        EXPECT_EQ(offered->timers.size(), c.timers);
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_TRUE(offered->eventHandlers.empty() && offered->timers.empty());
    }
    // Comes after the rows because the maker refuses from here on. The frame does offer a run
    // loop, so an empty registration is due to the missing window alone.
    windows.refuses = true;
    view->setFrame(frame.get());
    EXPECT_EQ(attach(), kResultFalse);
    EXPECT_FALSE(isRegistered()) << "no window, nothing to turn";
    EXPECT_EQ(editor().parentWindow(), nullptr) << "a refused attach keeps no parent";
}
