// The VST 2 editor as a host drives it through the adapter's dispatcher, with the toolkit's window and the
// host's window tree replaced by fakes, and a small product of the test's own whose core has an editor.

#include "dravenlit/plugin/Vst2PluginEditor.h"

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/GraphicsSettings.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/HostParameterList.h"
#include "dravenlit/plugin/Vst2PluginAdapter.h"

#include "FakeInterfaceWindow.h"
#include "platform/vst2/testing/ScriptedHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using fakes::FakeHostWindowTree;
using fakes::WindowRecord;
using vst2::testing::ScriptedHost;

// The unscaled size the core's layout declares. Expected rectangles are these sides times a scale,
// so 1.5 gives 900 x 600.
constexpr std::int32_t kInterfaceWidth = 600;
constexpr std::int32_t kInterfaceHeight = 400;
// Invented handles that only need to be recognisable: the first travels as the pointer of
// effEditOpen and is compared in the window's record, the second is the key under which the fake
// tree finds the plug-in's window.
constexpr std::uintptr_t kParentWindow = 0x2345;
constexpr std::uintptr_t kPluginWindow = 0x4000;

// Version 1: Gain and Shape (A to C); version 2 adds Mix and extends Shape to E ("Ex Shape", entry 3).
constexpr int kGain = 0;
constexpr int kShape = 1;
// Host entries are numbered apart from the core's parameters. Shape is parameter 1 but owns
// entries 1 and 3, so an entry number must not be passed where a parameter index is expected, or
// the other way round.
constexpr std::int32_t kGainEntry = 0;
constexpr std::int32_t kShapeEntry = 1;
constexpr std::int32_t kShapeExtension = 3;

// The one parameter set that both the plug-in core and the processor hold, so that the two halves
// agree on order and ranges. The members are constructed in declaration order, which has to stay
// in step with kGain and kShape.
struct ParameterTable {
    explicit ParameterTable(GenericParameterOwner& owner)
        : gain(owner, "Gain"), shape(owner, "Shape"), mix(owner, "Mix") {
        gain.setRange(0.0f, 1.0f, 0.5f);
        shape.setRange(0, 4);
        shape.setNames("A,B,C,D,E");
        // The 2 is the index of C, the last shape of version 1, while the range above already
        // reaches E at 4. This split is what gives Shape its second host entry.
        shape.setLevelRanges({{2, 0}});
        mix.setRange(0.0f, 1.0f, 1.0f);
    }
    FloatPluginParameter gain;
    IndexedPluginParameter<int> shape;
    FloatPluginParameter mix;
};

class EditorPlugin final : public GenericPlugin {
public:
    explicit EditorPlugin(std::int32_t channelLayout) : GenericPlugin(channelLayout), table(*this) {
        // Two parameters, Gain and Shape, belong to version 1, and Mix at index 2 comes after
        // them. EditorProcessor sets the same values and has to be changed along with this.
        versionEnds = {2, -1};
    }
    // Called from the most derived destructor, while the table and the overrides still exist; by
    // the time the base's destructor runs, both are gone.
    ~EditorPlugin() override { shutdown(); }

    std::string pluginId() const override { return "VEdT"; }
    bool hasEditor() const override { return true; }
    // The override is static because the core is made inside the adapter by the product factory,
    // where a test has no constructor argument to set. Being static, it also outlasts the test, so
    // the fixture's destructor puts it back to 0.
    std::int32_t interfaceWidth() const override {
        return widthOverride != 0 ? widthOverride : GenericPlugin::interfaceWidth();
    }
    /** A width of the test's choosing instead of the layout's, while not 0. */
    static inline std::int32_t widthOverride = 0;
    void initializeShared(const std::string& productName) override {
        GenericPlugin::initializeShared(productName);
        setInterfaceLayouts({{kInterfaceWidth, kInterfaceHeight}}, 0);
    }

    ParameterTable table;
};

class PassChannel : public GenericPluginProcessor::Channel {
public:
    // The output simply points at the input, so audio passes through without a buffer or a
    // processing step of its own.
    explicit PassChannel(GenericPluginProcessor& owner) : Channel(owner) { output = &mainInput; }
};

class EditorProcessor final : public GenericPluginProcessor {
public:
    explicit EditorProcessor(std::int32_t channelLayout)
        : GenericPluginProcessor(channelLayout), table(*this) {
        versionEnds = {2, -1};
        for (std::int32_t i = 0; i < channelCount(); ++i)
            addChannel(std::make_unique<PassChannel>(*this));
        // Runs last, once the version split is set and every channel has been added. The class is
        // final, so virtual calls made from this constructor already reach its own overrides.
        initialize();
    }
    ~EditorProcessor() override { teardown(); }

    ParameterTable table;
};

// The plug-in is initialised here, after its construction has finished, because virtual calls from
// a base constructor would not reach overrides such as initializeShared(). The processor needs no
// such step, as its own constructor calls initialize().
const ProductFactory kProduct{[](std::int32_t layout) -> std::unique_ptr<GenericPlugin> {
                                  auto plugin = std::make_unique<EditorPlugin>(layout);
                                  plugin->initialize("EditorTestProduct", ProductVersion{0, 2, 0, false, 0});
                                  return plugin;
                              },
                              [](std::int32_t layout) -> std::unique_ptr<GenericPluginProcessor> {
                                  return std::make_unique<EditorProcessor>(layout);
                              }};

// Plays the host for one adapter. Requests go in through dispatch(), as a host would send them, or
// straight to editor(), as the plug-in's window would. The effects are then read from the fakes:
// windows keeps a record of each window made, host the calls sent back to it, and tree the resizes
// of native windows.
class Vst2PluginEditorTest : public testing::Test {
protected:
    // The adapter goes first, so that an editor still open closes before the settings it reads
    // change. The scale override and the width override are process-wide and would otherwise leak
    // into the next test. A test that has already reset the adapter is fine, since resetting an
    // empty pointer does nothing.
    ~Vst2PluginEditorTest() override {
        adapter.reset();
        setDisplayScaleOverride(0.0f);
        EditorPlugin::widthOverride = 0;
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return adapter->dispatcher(opcode, index, value, ptr, opt);
    }
    bool open() { return dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(kParentWindow)) == 1; }
    // The scale travels in the float argument, with the two character codes in index and value
    // marking the message. The answer is 0 even when the editor takes the scale, so tests look at
    // contentScale() or the window instead.
    void hostContentScale(float scale) {
        EXPECT_EQ(dispatch(effVendorSpecific, fourCharId('P', 'r', 'e', 'S'), fourCharId('A', 'e', 'C', 's'),
                           nullptr, scale),
                  0);
    }
    /** The rectangle effEditGetRect hands the host: width, height. */
    std::pair<int, int> hostRect() {
        // The host passes the address of a pointer, which the plug-in points at its own rectangle.
        // With top and left at 0, right and bottom are the width and height. The -1 pair keeps a
        // missing rectangle a failed comparison instead of a null dereference.
        ERect* rect = nullptr;
        EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
        if (rect == nullptr) return {-1, -1};
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(rect->left, 0);
        return {rect->right, rect->bottom};
    }
    // Needs a live adapter whose editor has this type, since the cast's result is dereferenced
    // unchecked; the first test below asserts exactly that.
    Vst2PluginEditor& editor() { return *dynamic_cast<Vst2PluginEditor*>(adapter->getEditor()); }
    const HostParameterList& hostList() { return *adapter->hostParameterList(); }
    std::vector<VstInt32> indicesOf(VstInt32 opcode) {
        std::vector<VstInt32> indices;
        for (const ScriptedHost::Call& call : host.callsOf(opcode))
            indices.push_back(call.index);
        return indices;
    }

    // Order matters: the adapter is declared last, so the host, the window maker and the tree are
    // in place when it is constructed and outlive it on destruction.
    ScriptedHost host;
    fakes::FakeWindowMaker windows;
    FakeHostWindowTree tree;
    fakes::ScopedHostWindowTree treeInUse{tree};
    std::unique_ptr<Vst2PluginAdapter> adapter =
        std::make_unique<Vst2PluginAdapter>(&ScriptedHost::callback, 0, kProduct);
};

} // namespace

TEST_F(Vst2PluginEditorTest, isMadeWithTheAdapterWhenTheCoreHasAnEditor) {
    ASSERT_NE(adapter->getEditor(), nullptr);
    EXPECT_NE(dynamic_cast<Vst2PluginEditor*>(adapter->getEditor()), nullptr);
    EXPECT_NE(adapter->getAeffect()->flags & effFlagsHasEditor, 0);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // name of entry 3 begins with the extension prefix. The gesture and automation tests rely on
    // that entry.
    EXPECT_EQ(hostList().nameAt(kShapeExtension).rfind(HostParameterList::kExtensionPrefix, 0), 0u)
        << "the product under test has an extended parameter";
}

TEST_F(Vst2PluginEditorTest, snapsTheHostsContentScaleWhileClosed) {
    struct Case {
        float hostScale;
        float stored;
        const char* catches;
    };
    // The thresholds are strict: 1.4, 1.6 and 2.6 themselves stay on the lower step. Each case
    // overwrites the stored scale, so the last one, 2.7 to 3, is what the window opens with after
    // the loop; reordering the cases changes that result.
    constexpr Case kCases[] = {
        {1.25f, 1.0f, "below the threshold of 1.5: 1"},
        {1.4f, 1.0f, "1.4 itself is not above 1.4"},
        {1.45f, 1.5f, "above 1.4: 1.5"},
        {1.5f, 1.5f, "1.5 stays"},
        {1.6f, 1.5f, "1.6 itself is not above 1.6"},
        {2.0f, 2.0f, "2 stays"},
        {2.6f, 2.0f, "2.6 itself is not above 2.6"},
        {2.7f, 3.0f, "above 2.6: 3"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        hostContentScale(c.hostScale);
        EXPECT_FLOAT_EQ(editor().contentScale(), c.stored);
    }
    ASSERT_TRUE(open());
    EXPECT_FLOAT_EQ(windows.last()->madeScale, 3.0f) << "the window opens at the stored scale";
}

TEST_F(Vst2PluginEditorTest, ignoresTheHostsContentScaleUnderTheOverride) {
    setDisplayScaleOverride(2.0f);
    hostContentScale(1.5f);
    // 0 means that no host scale is stored: the message sent under the override was dropped rather
    // than kept for later.
    EXPECT_FLOAT_EQ(editor().contentScale(), 0.0f);
    ASSERT_TRUE(open());
    EXPECT_FLOAT_EQ(windows.last()->madeScale, 0.0f) << "a window without a host scale uses the system's";
    hostContentScale(3.0f);
    // madeScale is what the window was created with, scale is its current one. The host's 3
    // reaches an open window, yet the override's 2 is what applies.
    EXPECT_FLOAT_EQ(windows.last()->scale, 2.0f);
}

TEST_F(Vst2PluginEditorTest, rescalesAnOpenWindowAndKeepsTheScaleForTheNextOne) {
    ASSERT_TRUE(open());
    // 2.2 lies above 1.6 and not above 2.6, so it snaps to 2. The second opening shows that the
    // editor keeps the scale, not the window that was closed.
    hostContentScale(2.2f);
    EXPECT_FLOAT_EQ(windows.last()->scale, 2.0f);
    EXPECT_EQ(hostRect(), std::make_pair(2 * kInterfaceWidth, 2 * kInterfaceHeight));
    dispatch(effEditClose);
    ASSERT_TRUE(open());
    EXPECT_FLOAT_EQ(windows.last()->madeScale, 2.0f);
}

TEST_F(Vst2PluginEditorTest, sizesItsRectangleAtTheSystemScaleBeforeAWindowExists) {
    struct Case {
        float systemScale;
        std::pair<int, int> expected;
        const char* catches;
    };
    const Case cases[] = {
        {0.0f, {kInterfaceWidth, kInterfaceHeight}, "the system's scale is 1 without an override"},
        {1.5f, {900, 600}, "the override is the system's scale"},
        {1.25f, {750, 500}, "an override that is no snapped scale is taken as it is"},
    };
    // Sent before any override is set, since one would make the editor ignore it. If this scale
    // were used, the rectangle would be 1800 x 1200 in every case.
    hostContentScale(3.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        setDisplayScaleOverride(c.systemScale);
        EXPECT_EQ(hostRect(), c.expected) << "the host's content scale plays no part before the window";
    }
}

TEST_F(Vst2PluginEditorTest, keepsEachSideOfItsRectangleInSixteenBits) {
    struct Case {
        std::int32_t width;
        float scale;
        int expected;
        const char* catches;
    };
    // The rectangle's sides are signed 16-bit fields. 20000 at scale 2 is 40000, which would wrap
    // to -25536, so it is held at 32767. 2000000000 at 3 does not fit in 32 bits either, so the
    // limit has to be applied before any narrowing to an integer of that size.
    constexpr Case kCases[] = {
        {16383, 2.0f, 32766, "just inside the field"},
        {20000, 2.0f, 32767, "past the field: the largest side, not a wrapped negative one"},
        {2000000000, 3.0f, 32767, "past even 32 bits"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        EditorPlugin::widthOverride = c.width;
        setDisplayScaleOverride(c.scale);
        EXPECT_EQ(hostRect().first, c.expected);
    }
}

TEST_F(Vst2PluginEditorTest, opensOneWindowOnTheHostsParentAndClosesIt) {
    EXPECT_TRUE(open());
    ASSERT_EQ(windows.made.size(), 1u);
    const WindowRecord& made = *windows.last();
    EXPECT_EQ(made.parent, kParentWindow);
    EXPECT_EQ(made.plugin, adapter->plugin());
    EXPECT_EQ(made.listener, &editor());
    EXPECT_FLOAT_EQ(made.madeWidth, static_cast<float>(kInterfaceWidth));
    EXPECT_FLOAT_EQ(made.madeHeight, static_cast<float>(kInterfaceHeight));
    EXPECT_FLOAT_EQ(made.madeScale, 0.0f) << "no host scale yet";
    EXPECT_TRUE(editor().isOpen());

    EXPECT_TRUE(open()) << "an open editor answers true";
    EXPECT_EQ(windows.made.size(), 1u) << "and makes no second window";

    EXPECT_EQ(dispatch(effEditClose), 1);
    // Records stay in windows.made after their window closes, which is why the reopening below
    // counts two.
    EXPECT_TRUE(windows.made[0]->closed);
    EXPECT_EQ(editor().window(), nullptr);
    EXPECT_FALSE(editor().isOpen());

    EXPECT_TRUE(open());
    EXPECT_EQ(windows.made.size(), 2u);
}

TEST_F(Vst2PluginEditorTest, closesAnOpenWindowWhenTheAdapterGoes) {
    ASSERT_TRUE(open());
    // The adapter is destroyed without effEditClose. The record belongs to the fake maker and can
    // still be read; it shows the order of the shutdown: the core is detached from the adapter,
    // the window closes, and only then does the core go.
    adapter.reset();
    const WindowRecord& window = *windows.made[0];
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(window.widthAtClose, kInterfaceWidth) << "the core is still there while its window closes";
    EXPECT_FALSE(window.adapterAtClose) << "a core detached first calls no host from inside effClose";
}

TEST_F(Vst2PluginEditorTest, staysClosedWhenNoWindowCanBeMade) {
    struct Case {
        bool noMaker;
        const char* catches;
    };
    constexpr Case kCases[] = {
        {false, "the window layer refuses"},
        {true, "no window layer is there"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // The first case keeps the maker and lets it refuse; the second takes the maker away. That
        // one has to come last, because the loop does not put the maker back.
        windows.refuses = !c.noMaker;
        if (c.noMaker) setPluginInterfaceWindowMaker(nullptr);
        EXPECT_FALSE(open());
        EXPECT_FALSE(editor().isOpen());
        EXPECT_EQ(editor().window(), nullptr);
    }
    EXPECT_EQ(hostRect(), std::make_pair(kInterfaceWidth, kInterfaceHeight));
    EXPECT_TRUE(windows.made.empty());
}

TEST_F(Vst2PluginEditorTest, bracketsAGestureOnEveryHostEntryOfTheParameter) {
    struct Case {
        int parameter;
        std::vector<VstInt32> entries;
        const char* catches;
    };
    const Case cases[] = {
        {kGain, {kGainEntry}, "a parameter with one entry"},
        {kShape, {kShapeEntry, kShapeExtension}, "an extended parameter: its main entry and its extension"},
    };
    ASSERT_TRUE(open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Without this, the calls of the previous case would be counted too. The comparisons below
        // fix the order as well as the set: the main entry comes before its extension, at the
        // start and at the end of the gesture.
        host.clearCalls();
        editor().beginParameterEdit(c.parameter);
        EXPECT_EQ(indicesOf(audioMasterBeginEdit), c.entries);
        EXPECT_FALSE(host.automations().empty()) << "the current value goes to the host with the gesture";
        editor().endParameterEdit(c.parameter);
        EXPECT_EQ(indicesOf(audioMasterEndEdit), c.entries);
    }
}

TEST_F(Vst2PluginEditorTest, automatesTheEntriesFromTheOneWhoseSliceHoldsTheValue) {
    struct Case {
        int parameter;
        float value;
        std::vector<VstInt32> entries;
        const char* catches;
    };
    // Shape's first slice is A to C and the extension covers the rest. B (1) is therefore sent to
    // both entries, while E (4) goes to the extension alone, as entries before the slice that
    // holds the value are left out.
    const Case cases[] = {
        {kGain, 0.25f, {kGainEntry}, "one entry"},
        {kShape, 1.0f, {kShapeEntry, kShapeExtension}, "a value of the first slice: the main entry and on"},
        {kShape, 4.0f, {kShapeExtension}, "a value of the extension's slice: the extension alone"},
    };
    ASSERT_TRUE(open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        host.clearCalls();
        editor().parameterValueChanged(c.parameter, c.value);
        const std::vector<ScriptedHost::Automation> sent = host.automations();
        ASSERT_EQ(sent.size(), c.entries.size());
        for (std::size_t k = 0; k < sent.size(); ++k) {
            EXPECT_EQ(sent[k].first, c.entries[k]);
            // The same plain value has a different host value on each entry, so the conversion
            // takes the entry number and not the parameter index.
            EXPECT_FLOAT_EQ(sent[k].second, hostList().toHostValue(c.entries[k], c.value));
        }
    }
}

TEST_F(Vst2PluginEditorTest, asksTheHostToResizeAndResizesItsWindowsWhenItCannot) {
    struct Case {
        VstIntPtr canSize;
        VstIntPtr sizeAnswer;
        bool asksSize;
        bool resizesTree;
        const char* catches;
    };
    // canSize is the host's answer about "sizeWindow": 1 is yes, 0 is don't know and -1 is no.
    // Only a host that doesn't know and then refuses, or one that says no, leaves the resizing to
    // the plug-in.
    constexpr Case kCases[] = {
        {1, 1, true, false, "the host can and does"},
        {1, 0, true, false, "the host said it can: its false answer is trusted"},
        {0, 1, true, false, "the host does not know but sizes"},
        {0, 0, true, true, "the host does not know and refuses: the windows are resized here"},
        {-1, 1, false, true, "the host cannot: it is not asked"},
    };
    windows.nativeWindow = kPluginWindow;
    // Set before opening so that the requests below are scaled: 401 x 300 unscaled becomes 602 x
    // 450 in the host's pixels.
    hostContentScale(1.5f);
    ASSERT_TRUE(open());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // A chain of three windows, the plug-in's innermost, each entry naming its parent first.
        // It is rebuilt for each case so that all of them start from the same sizes.
        tree.nodes = {{kPluginWindow, {0x4100, true, {900, 600}}},
                      {0x4100, {0x4200, true, {910, 640}}},
                      {0x4200, {0, false, {1000, 700}}}};
        tree.resizes.clear();
        host.clearCalls();
        host.setCanDo("sizeWindow", c.canSize);
        const VstIntPtr sizeAnswer = c.sizeAnswer;
        host.setHandler(
            [sizeAnswer](AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
                return opcode == audioMasterSizeWindow ? sizeAnswer : 0;
            });

        // True in every case, even when the host claimed it could resize and then answered 0.
        EXPECT_TRUE(editor().requestResize(401, 300));

        const std::vector<ScriptedHost::Call> asked = host.callsOf(audioMasterSizeWindow);
        ASSERT_EQ(asked.size(), c.asksSize ? 1u : 0u);
        if (c.asksSize) {
            EXPECT_EQ(asked[0].index, 602) << "401 at 1.5 is 601.5, rounded away from zero";
            EXPECT_EQ(asked[0].value, 450);
        }
        if (c.resizesTree) {
            // Each parent changes by as much as the plug-in's window does, which keeps the borders
            // between them. From 900 x 600 to 602 x 450 is -298 and -150, so 910 x 640 becomes 612
            // x 490 and 1000 x 700 becomes 702 x 550.
            const std::vector<FakeHostWindowTree::Resize> expected = {
                {kPluginWindow, 602, 450}, {0x4100, 612, 490}, {0x4200, 702, 550}};
            EXPECT_EQ(tree.resizes, expected);
        } else {
            EXPECT_TRUE(tree.resizes.empty());
        }
    }
}

TEST_F(Vst2PluginEditorTest, refusesAResizeWithoutAWindow) {
    // The host is willing, so the refusal can only come from the missing window, and it comes
    // before the host is asked.
    host.setCanDo("sizeWindow", 1);
    EXPECT_FALSE(editor().requestResize(400, 300));
    EXPECT_TRUE(host.callsOf(audioMasterSizeWindow).empty());
}

TEST_F(Vst2PluginEditorTest, passesTheWindowsHostRequestToTheVendorCallback) {
    struct Case {
        std::int32_t kind;
        bool served;
    };
    // Only kind 1 is forwarded; the others return false without a call to the host. The editor is
    // never opened here, so the request does not depend on a window.
    constexpr Case kCases[] = {{0, false}, {1, true}, {2, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        host.clearCalls();
        EXPECT_EQ(editor().interfaceRequest(c.kind), c.served);
        const std::vector<ScriptedHost::Call> calls = host.callsOf(audioMasterVendorSpecific);
        ASSERT_EQ(calls.size(), c.served ? 1u : 0u);
        if (c.served) {
            EXPECT_EQ(calls[0].index, 0);
            EXPECT_EQ(calls[0].value, 0);
            EXPECT_EQ(calls[0].opt, 0.0f);
        }
    }
}
