// A 10 KB multi-line text field re-wrapped and drawn after one typed character (a letter typed, then taken
// back with Backspace), beside Pango laying out the same text at the same width after the same change
// (pango_layout_set_text, pango_layout_set_width, pango_layout_get_line_count); both with DejaVu Sans at 13
// pixels.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <string>

#include "ToolkitFixture.h"
#include "kv70/platform/Region.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Forms/Form.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
// The field's text width: its width less the vertical bar (12) and the text margins (1 each side).
constexpr int kWrapWidth = kWidth - 12 - 2;
constexpr std::size_t kTextBytes = 10 * 1024;

/** Words of varied lengths with a paragraph break now and then, 10 KB of ASCII. */
std::string sampleText() {
    static constexpr const char* kWords[] = {"reverb", "decay", "the", "early", "reflections", "of", "a",
                                             "hall", "diffusion", "pre-delay", "damping", "modulated", "tail"};
    std::string text;
    for (std::size_t i = 0; text.size() < kTextBytes; ++i) {
        text += kWords[(i * 7 + i / 3) % 13];
        text += i % 53 == 52 ? '\n' : ' ';
    }
    text.resize(kTextBytes);
    return text;
}

/** The toolkit tests' module resources, whose font 3 is DejaVu Sans at 13 pixels. */
struct Resources : toolkit_test::ToolkitResources {
    void TestBody() override {}
    using ToolkitResources::SetUp;
    using ToolkitResources::TearDown;
};

void toolkitTypeRewrapAndDraw(benchmark::State& state) {
    Resources registered;
    registered.SetUp();
    {
        Vesk::ResourceManager resources;
        resources.open(toolkit_test::kPictureMap, toolkit_test::kFontMap);
        Vesk::Form form;
        form.setResourceManager(&resources);
        form.loadResources();
        auto* field = new Vesk::TextEditControl;
        field->setRect({0, 0, kWidth, kHeight});
        field->setMultiLine(true);
        form.addControl(field);
        field->setFont(toolkit_test::kTrueTypeFont);
        const std::string text = sampleText();
        field->setText(Zh::Zbl::String(text.begin(), text.end()));
        field->selectAt({1, 1});
        Zh::Rwo::KeyEvent home{10 | static_cast<std::int32_t>(Zh::Rwo::kCtrlBit), 0, true};
        field->sendEvent(Zh::Rwo::kKeyDownEvent, &home);
        Zh::Rwo::Picture target;
        target.resize(kWidth, kHeight, true);
        const Zh::Zbl::Region whole(field->getRect());
        Zh::Zbl::String typed(u"x");
        Zh::Rwo::KeyEvent backspace{2, 0, true};
        bool typing = true;
        for (auto _ : state) {
            if (typing)
                field->sendEvent(Zh::Rwo::kCharacterEvent, &typed);
            else
                field->sendEvent(Zh::Rwo::kKeyDownEvent, &backspace);
            typing = !typing;
            field->drawRegion(target, whole);
            benchmark::DoNotOptimize(field->lines().size());
            benchmark::ClobberMemory();
        }
        state.counters["lines"] = static_cast<double>(field->lines().size());
        form.unloadResources();
    }
    registered.TearDown();
}

void pangoTypeAndLayOut(benchmark::State& state) {
    PangoFontMap* fonts = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(fonts);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(description, 13 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    const std::string original = sampleText();
    std::string typed = "x" + original;
    bool typing = true;
    int lines = 0;
    for (auto _ : state) {
        const std::string& text = typing ? typed : original;
        typing = !typing;
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
        pango_layout_set_width(layout, kWrapWidth * PANGO_SCALE);
        lines = pango_layout_get_line_count(layout);
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = lines;
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
}

BENCHMARK(toolkitTypeRewrapAndDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(pangoTypeAndLayOut)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return benchmain::run(argc, argv);
}
