// The analysis display's frame: the control's render step (morph, blur, live combination, second blur and
// colour mapping into its picture) at a display size and at twice and four times each side, through the
// four-wide kernels and through their scalar references, beside the same image steps called directly, and
// each kernel alone.
#include "bench/common/ProcessorMain.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kv70/framework/analysis/ImpulseResponseAnalyzerBase.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"
#include "kv70/framework/gui/DisplayImageBlock.h"
#include "kv70/framework/gui/DisplayKernels.h"
#include "kv70/framework/gui/RealtimeAudioDisplayControl.h"
#include "kv70/toolkit/Forms/Form.h"

namespace {

using namespace Qaln::GUI;

// The product form's display stands in at this size until its form resource fixes it.
constexpr std::int32_t kWidth = 320;
// Together with kWidth this gives 40,960 pixels at scale 1 and 655,360 (1280 x 512) at scale 4,
// where one float image takes 2.5 MiB and the five of Images 12.5 MiB.
constexpr std::int32_t kHeight = 128;
constexpr float kRate = 44100.0f;

class QuietImpulse : public Qaln::COMP::ImpulseResponseAnalyzerBase {
public:
    void readResult(float* destination) override {
        // The division i / 64 is an integer one, so the level falls in steps of 64 samples: 0.5 at
        // i = 0, -0.125 at i = 64, about 0.0078 at i = 4095. The destination must have room for
        // all 4096.
        for (std::int32_t i = 0; i < 4096; ++i)
            destination[i] = (i % 7 == 0 ? 0.5f : -0.25f) / static_cast<float>(1 + i / 64);
    }
    void setLength(float) override {}
    std::int32_t resultLength() override { return 4096; }
    std::int32_t maximumLength() override { return static_cast<std::int32_t>(kRate * 16.0f); }
    std::int32_t minimumLength() override { return 0; }
    bool hasNewResult() override { return false; }
    void pause(bool) override {}
};

// Times whole frames through the control itself. The argument is the factor on each side of the
// display; form, pictures and analysers are set up outside the timed loop.
template <bool vectorised> void renderStep(benchmark::State& state) {
    const auto scale = static_cast<std::int32_t>(state.range(0));
    const std::int32_t w = kWidth * scale, h = kHeight * scale;
    Vesk::Form form;
    form.setSize({w, h});
    form.loadResources();
    auto* control = new RealtimeAudioDisplayControl;
    control->setRect({0, 0, w, h});
    control->setColourWeights(5.2f, 0.35f, 0.15f);
    control->setBlurWidth(4.5f);
    control->setLevels(-20.0f, 20.0f, 15.0f, 50.0f);
    control->setFrequencyRange(80.0f, 8000.0f);
    // Only the scalar rows replace the kernels; the others keep the control's own choice. The
    // label prints the name of the kernels in use, so a row shows which ones it timed.
    if (!vectorised) control->setKernels(scalar::kernels);
    form.addControl(control);
    Qaln::COMP::RealtimeAudioSpectrumAnalyzer realtime;
    QuietImpulse impulse;
    control->configure(&realtime, &impulse, kRate);
    control->renderStep(); // the decay image once; then frames as a paint asks for them
    for (auto _ : state)
        control->renderStep();
    // The control was given the addresses of realtime and impulse, which are declared after the
    // form and so are destroyed before it. Stopping comes while both still exist.
    control->stop();
    state.SetLabel(std::to_string(w) + " x " + std::to_string(h) + ", " + control->kernels().name);
}

// The images' layout: the control's own unless --image_spread gives each image's start another shift modulo
// 4 KiB, which times the steps in other layouts.
std::size_t imageSpread = DisplayImageBlock::evenSpread(5);

// The five float images and the picture that the direct steps work on, filled once per benchmark
// run. The pointers in all point into block and own nothing.
struct Images {
    // The stride is the width rounded up to a multiple of four floats: 320 stays 320, 321 would
    // become 324. Loops over stride * height can therefore go four floats at a time with no
    // remainder.
    Images(std::int32_t w, std::int32_t h) : width(w), height(h), stride((w + 3) & ~3) {
        // The fixed seed gives the SSE and the scalar rows the same image values, so their times
        // compare like with like.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> values(0.0f, 1.0f);
        // imageSpread is read here, at construction, so it must have its final value before a
        // benchmark starts.
        block.allocate(5, stride * h, imageSpread);
        for (std::int32_t k = 0; k < 5; ++k) {
            float* image = all[k] = block.image(k);
            // The padding at the end of each row is filled too, since the steps that take a count
            // run over it.
            for (std::int32_t i = 0; i < stride * h; ++i)
                image[i] = values(random);
        }
        // The picture has no row padding, unlike the images; this is why colourMap gets the width
        // as the picture's row length and the stride as the image's.
        pixels.resize(static_cast<std::size_t>(w * h));
        // Blur width and weights are those that renderStep gives its control, so that the direct
        // steps can be set against the whole frame.
        blurCoefficients(4.5f, blur);
        mapping.weights[0] = 5.2f;
        mapping.weights[1] = 0.35f;
        mapping.weights[2] = 0.15f;
        mapping.dominant = 0;
    }
    std::int32_t width, height, stride;
    DisplayImageBlock block;
    float* all[5] = {}; // live, previous, shown, decay, combined
    std::vector<std::uint32_t> pixels;
    BlurCoefficients blur;
    ColourMapping mapping;
};

// One frame's image steps without the control: previous and decay are morphed into shown, which is
// blurred in place; live and shown are combined into combined, which is blurred and mapped to
// pixels. Live, previous and decay stay as they were filled, so every iteration does the same
// work.
template <bool vectorised> void imageSteps(benchmark::State& state) {
    const auto scale = static_cast<std::int32_t>(state.range(0));
    Images images(kWidth * scale, kHeight * scale);
    float** i = images.all;
    const std::int32_t count = images.stride * images.height;
    for (auto _ : state) {
        if constexpr (vectorised) {
            sse::morph(i[1], i[3], i[2], count, 0.6f);
            sse::blur(i[2], images.width, images.stride, images.height, images.blur);
            sse::combine(i[0], i[2], i[4], count, 0.5f, 0.3f);
            sse::blur(i[4], images.width, images.stride, images.height, images.blur);
            sse::colourMap(i[4], images.width, images.stride, images.height, images.pixels.data(),
                           images.width, images.mapping);
        } else {
            scalar::morph(i[1], i[3], i[2], count, 0.6f);
            scalar::blur(i[2], images.width, images.stride, images.height, images.blur);
            scalar::combine(i[0], i[2], i[4], count, 0.5f, 0.3f);
            scalar::blur(i[4], images.width, images.stride, images.height, images.blur);
            scalar::colourMap(i[4], images.width, images.stride, images.height, images.pixels.data(),
                              images.width, images.mapping);
        }
        benchmark::DoNotOptimize(images.pixels.data());
    }
    // Items are the floats of one image, padding included, counted once per pass and not once per
    // step.
    state.SetItemsProcessed(state.iterations() * count);
}

enum class Step { blur, colourMap, morph, combine, column };

// Times one step alone, chosen at compile time so that the loop holds no branch for it. The blur
// works in place, so each iteration blurs the last one's result. The column step first copies live
// over combined, because levelsToDb overwrites its input; that copy is part of the time.
template <Step step, bool vectorised> void kernel(benchmark::State& state) {
    const auto scale = static_cast<std::int32_t>(state.range(0));
    Images images(kWidth * scale, kHeight * scale);
    float** i = images.all;
    const std::int32_t count = images.stride * images.height;
    // Read by the column step only, and made outside the timed loop.
    std::vector<float> factors(static_cast<std::size_t>(count), 3.0f);
    for (auto _ : state) {
        if constexpr (step == Step::blur)
            (vectorised ? sse::blur : scalar::blur)(i[2], images.width, images.stride, images.height,
                                                    images.blur);
        else if constexpr (step == Step::colourMap)
            (vectorised ? sse::colourMap : scalar::colourMap)(i[4], images.width, images.stride,
                                                              images.height, images.pixels.data(),
                                                              images.width, images.mapping);
        else if constexpr (step == Step::morph)
            (vectorised ? sse::morph : scalar::morph)(i[1], i[3], i[2], count, 0.6f);
        else if constexpr (step == Step::combine)
            (vectorised ? sse::combine : scalar::combine)(i[0], i[2], i[4], count, 0.5f, 0.3f);
        else {
            // A column's levels, image-wide: the decay image's W columns at once.
            std::memcpy(i[4], i[0], sizeof(float) * static_cast<std::size_t>(count));
            (vectorised ? sse::levelsToDb : scalar::levelsToDb)(i[4], factors.data(), count);
            (vectorised ? sse::columnLevels : scalar::columnLevels)(i[4], i[1], count, 15.0f, 50.0f);
        }
        benchmark::DoNotOptimize(i[2]);
        // Makes the compiler assume that memory is read here, so that it cannot drop an
        // iteration's stores as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The floor under the morph and the combination: their two loads and one store for every four floats with no
// arithmetic. Where an image pass no longer fits the second-level cache, the four-wide steps run at this
// time.
void twoLoadsOneStore(benchmark::State& state) {
    const auto scale = static_cast<std::int32_t>(state.range(0));
    Images images(kWidth * scale, kHeight * scale);
    // The same two sources and destination as the morph, so the memory traffic matches it.
    const float* first = images.all[1];
    const float* second = images.all[3];
    float* out = images.all[2];
    const std::int32_t count = images.stride * images.height;
    for (auto _ : state) {
        // The aligned loads and the store need 16-byte aligned images and a count divisible by
        // four; the stride's rounding gives the latter. The OR merely makes both loads necessary,
        // and its result has no meaning as a level.
        for (std::int32_t k = 0; k < count; k += 4)
            _mm_store_ps(out + k, _mm_or_ps(_mm_load_ps(first + k), _mm_load_ps(second + k)));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The display's size in the product form and twice and four times each side.
void sizes(benchmark::internal::Benchmark* family) {
    family->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(renderStep<true>)->Name("renderStep")->Apply(sizes);
BENCHMARK(renderStep<false>)->Name("renderStepScalar")->Apply(sizes);
BENCHMARK(imageSteps<true>)->Name("imageStepsSse")->Apply(sizes);
BENCHMARK(imageSteps<false>)->Name("imageStepsScalar")->Apply(sizes);
BENCHMARK(kernel<Step::blur, true>)->Name("blurSse")->Apply(sizes);
BENCHMARK(kernel<Step::blur, false>)->Name("blurScalar")->Apply(sizes);
BENCHMARK(kernel<Step::colourMap, true>)->Name("colourMapSse")->Apply(sizes);
BENCHMARK(kernel<Step::colourMap, false>)->Name("colourMapScalar")->Apply(sizes);
BENCHMARK(kernel<Step::morph, true>)->Name("morphSse")->Apply(sizes);
BENCHMARK(kernel<Step::morph, false>)->Name("morphScalar")->Apply(sizes);
BENCHMARK(kernel<Step::combine, true>)->Name("combineSse")->Apply(sizes);
BENCHMARK(kernel<Step::combine, false>)->Name("combineScalar")->Apply(sizes);
// These two rows cover the copy and levelsToDb as well as columnLevels.
BENCHMARK(kernel<Step::column, true>)->Name("columnLevelsSse")->Apply(sizes);
BENCHMARK(kernel<Step::column, false>)->Name("columnLevelsScalar")->Apply(sizes);
BENCHMARK(twoLoadsOneStore)->Apply(sizes);

} // namespace

// Takes out the program's own flag and closes the gap in argv before the rest goes to the
// benchmark runner. With a program name, --image_spread=64 and one other argument, kept ends at 2
// and the other argument moves to argv[1].
int main(int argc, char** argv) {
    constexpr std::string_view kSpreadFlag = "--image_spread=";
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        const std::string_view argument = argv[k];
        // A prefix test: rfind from position 0 can match only at the start. If the flag is given
        // twice, the last one counts.
        if (argument.rfind(kSpreadFlag, 0) == 0)
            imageSpread = std::strtoul(argv[k] + kSpreadFlag.size(), nullptr, 10);
        else
            argv[kept++] = argv[k];
    }
    // Checks the default spread as well as a given one. A multiple of 16 keeps the image starts
    // fit for aligned four-float loads: 64 passes, 8 and 4096 are refused.
    if (imageSpread % 16 != 0 || imageSpread >= DisplayImageBlock::kPageBytes) {
        std::fprintf(stderr, "--image_spread takes a multiple of 16 below 4096\n");
        return 1;
    }
    // Recorded with the results, since times from different spreads are times of different memory
    // layouts.
    benchmark::AddCustomContext("image_spread", std::to_string(imageSpread));
    return benchmain::run(kept, argv);
}
