// DravenlitTestProduct.so: a small framework effect that the VST 2 tests load as a real plug-in file. Plug-in
// id "DtsT", product "TestProduct" 2.3.4. Per channel: out = gain × (main input + connected side chain), the
// gain jumping to each new value at the chunk it lands in, so that a change shows at the very sample. Sound
// parameters: "Gain" 0 to 4 (default 1, shown as "1.00 times"), "Weite Öffnung" 0 to 2 (no effect on the
// sound), "Locked" Off/On (not automatable). Frequency responses: kind 0 the gain in decibels, kind 1 the
// frequency / 1000, kind 2 the values 0.25, 0.5, 0.75. Environment switches, read at each creation:
//   DRAVENLIT_TESTPRODUCT_NAME=<text>             the product name (the first instance of a load fixes it)
//   DRAVENLIT_TESTPRODUCT_FLAGS=<n>               capability flags, else mono, surround, side chain, chunk
//   DRAVENLIT_TESTPRODUCT_CATEGORY=<n>            the core's category, else the base's answer
//   DRAVENLIT_TESTPRODUCT_INSTRUMENT=1            no audio input
//   DRAVENLIT_TESTPRODUCT_NO_SIDECHAIN_DEFAULT=1  VST 2 builds start without a side chain
//   DRAVENLIT_TESTPRODUCT_LATENCY=<n>             latency in samples
//   DRAVENLIT_TESTPRODUCT_LATENCY_FOLLOWS_WIDTH=1 the core's latency: 100 × "Weite Öffnung" at each change
//   DRAVENLIT_TESTPRODUCT_GAIN_REDUCTION=<dB>     the processor has a gain reduction meter that reads this
//   DRAVENLIT_TESTPRODUCT_MARK_CHANNELS=1         each channel adds its index in the layout + 1 to its output
//   DRAVENLIT_TESTPRODUCT_EDITOR=1                it has an editor (on the toolkit's software window)

#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/wave/Environment.h"
#include "dravenlit/wave/Filter.h"
#include "dravenlit/wave/FloatParameterBus.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

// The editor, from the products' editor layer (products/editor/testing/TestProductEditor.cpp): its size in
// unscaled pixels, and the call that makes the editors open it.
extern const std::int32_t kTestProductEditorWidth;
extern const std::int32_t kTestProductEditorHeight;
void useTestProductEditor();

namespace {

constexpr const char* kProductName = "TestProduct";
constexpr ProductVersion kVersion{0, 2, 3, false, 4};
constexpr std::int32_t kDefaultFlags = GenericPluginBase::kMonoLayouts | GenericPluginBase::kSurroundLayouts |
                                       GenericPluginBase::kSideChainInput | GenericPluginBase::kStateAsChunk;
constexpr float kMaximumGain = 4.0f;

struct Options {
    std::string productName = kProductName;
    std::int32_t flags = kDefaultFlags;
    std::optional<std::int32_t> category;
    bool instrument = false;
    bool noSideChainDefault = false;
    std::int32_t latency = 0;
    bool latencyFollowsWidth = false;
    std::optional<float> gainReductionDb;
    bool markChannels = false;
    bool hasEditor = false;
};

std::optional<std::int32_t> number(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (*end != '\0') return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool isOn(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && std::strcmp(text, "1") == 0;
}

Options readOptions() {
    Options options;
    if (const char* name = std::getenv("DRAVENLIT_TESTPRODUCT_NAME"); name != nullptr && *name != '\0')
        options.productName = name;
    options.flags = number("DRAVENLIT_TESTPRODUCT_FLAGS").value_or(kDefaultFlags);
    options.category = number("DRAVENLIT_TESTPRODUCT_CATEGORY");
    options.instrument = isOn("DRAVENLIT_TESTPRODUCT_INSTRUMENT");
    options.noSideChainDefault = isOn("DRAVENLIT_TESTPRODUCT_NO_SIDECHAIN_DEFAULT");
    options.latency = number("DRAVENLIT_TESTPRODUCT_LATENCY").value_or(0);
    options.latencyFollowsWidth = isOn("DRAVENLIT_TESTPRODUCT_LATENCY_FOLLOWS_WIDTH");
    if (const auto reduction = number("DRAVENLIT_TESTPRODUCT_GAIN_REDUCTION"))
        options.gainReductionDb = static_cast<float>(*reduction);
    options.markChannels = isOn("DRAVENLIT_TESTPRODUCT_MARK_CHANNELS");
    options.hasEditor = isOn("DRAVENLIT_TESTPRODUCT_EDITOR");
    return options;
}

/** The product's parameter table; the core and the processor each make one, in the same order. */
struct ParameterTable {
    explicit ParameterTable(GenericParameterOwner& owner)
        : gain(owner, "Gain"), width(owner, "Weite Öffnung"), locked(owner, "Locked", false) {
        gain.setRange(0.0f, kMaximumGain, 1.0f);
        gain.formatting().customFormatter = [](float plain) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f times", static_cast<double>(plain));
            return std::string(text);
        };
        width.setRange(0.0f, 2.0f, 1.0f);
        locked.setRange(0, 1);
        locked.setNames("Off,On");
        locked.setAutomatable(false);
    }

    FloatPluginParameter gain;
    FloatPluginParameter width;
    IndexedPluginParameter<bool> locked;
};

class TestProductPlugin final : public GenericPlugin {
public:
    TestProductPlugin(std::int32_t channelLayout, const Options& chosen)
        : GenericPlugin(channelLayout), table(*this), options(chosen) {
        flags = chosen.flags;
        inputKind = chosen.instrument ? 0 : 1;
        latency = chosen.latency;
    }
    ~TestProductPlugin() override { shutdown(); }

    std::string pluginId() const override { return "DtsT"; }
    bool hasEditor() const override { return options.hasEditor; }
    void parameterChangedHook(int index) override {
        if (!options.latencyFollowsWidth || index != 1) return;
        latency = static_cast<std::int32_t>(std::lround(100.0f * table.width.value()));
        notifyLatencyChanged();
    }
    std::int32_t category() const override { return options.category.value_or(GenericPlugin::category()); }
    bool frequencyResponse(std::int32_t kind, const float* input, float* output,
                           std::int32_t count) override {
        for (std::int32_t i = 0; i < count; ++i) {
            if (kind == 0)
                output[i] = 20.0f * std::log10(table.gain.value());
            else if (kind == 1)
                output[i] = input[i] / 1000.0f;
            else
                output[i] = 0.25f * static_cast<float>(i + 1);
        }
        return true;
    }

    ParameterTable table;

private:
    Options options;
};

/** out = (in + side chain) × gain + marker; the gain jumps to every new value. */
class GainNode : public wave::Filter {
public:
    GainNode(wave::Environment& env, wave::Producer& sideChainInput, float channelMarker)
        : Filter(env), gain(env, 1.0f), sideChain(sideChainInput), marker(channelMarker) {
        gain.parameter().setRange(0.0f, kMaximumGain);
        gain.parameter().fastRamp.set(0.0f);
        gain.parameter().slowRamp.set(0.0f);
    }

    FloatParameterBus gain;

protected:
    void process(const wave::BasicBlock<float>& in, wave::BasicBlock<float>& out, std::int32_t count,
                 std::int32_t) override {
        const wave::BasicBlock<float>& g = gain.producer().pull(count);
        const wave::BasicBlock<float>& side = sideChain.pull(count);
        for (std::int32_t i = 0; i < count; ++i)
            out[i] = (in[i] + side[i]) * g[i] + marker;
    }

private:
    wave::Producer& sideChain;
    float marker;
};

class TestProductChannel : public GenericPluginProcessor::Channel {
public:
    TestProductChannel(GenericPluginProcessor& owner, ParameterTable& table, float marker)
        : Channel(owner), node(owner.environment(), connectedSideChainInput, marker) {
        node.setInput(&mainInput);
        table.gain.addListener(node.gain);
        output = &node;
    }

    GainNode node;
};

class TestProductProcessor final : public GenericPluginProcessor {
public:
    TestProductProcessor(std::int32_t channelLayout, const Options& chosen)
        : GenericPluginProcessor(channelLayout), table(*this) {
        flags = chosen.flags;
        inputKind = chosen.instrument ? 0 : 1;
        for (std::int32_t i = 0; i < channelCount(); ++i)
            addChannel(std::make_unique<TestProductChannel>(
                *this, table, chosen.markChannels ? static_cast<float>(i + 1) : 0.0f));
        setLatency(chosen.latency);
        gainReduction = chosen.gainReductionDb;
        initialize();
    }
    ~TestProductProcessor() override { teardown(); }

    bool gainReductionReading(float& decibels) override {
        if (!gainReduction) return false;
        decibels = *gainReduction;
        return true;
    }

    ParameterTable table;
    std::optional<float> gainReduction;
};

std::unique_ptr<GenericPlugin> createPlugin(std::int32_t channelLayout) {
    const Options options = readOptions();
    auto plugin = std::make_unique<TestProductPlugin>(channelLayout, options);
    GenericPlugin::setInterfaceLayouts(
        {GenericPlugin::InterfaceLayout{kTestProductEditorWidth, kTestProductEditorHeight}}, 0);
    plugin->initialize(options.productName, kVersion);
    // Only with the switch: tests that set a maker of their own keep it.
    if (options.hasEditor) useTestProductEditor();
    // The first instance of a process resets the setting; the product's settings would set it afterwards.
    if (options.noSideChainDefault) GenericPlugin::setDefaultToNoSideChain(true);
    return plugin;
}

std::unique_ptr<GenericPluginProcessor> createProcessor(std::int32_t channelLayout) {
    return std::make_unique<TestProductProcessor>(channelLayout, readOptions());
}

} // namespace

const ProductFactory& productFactory() {
    static const ProductFactory factory{&createPlugin, &createProcessor};
    return factory;
}
