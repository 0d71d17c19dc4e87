/*
 * Defines the component's parameters with their display texts, and the audio unit that links them
 * to two analysers. Parameter changes only set atomic flags; the timer event later collects them,
 * forwards the values to the impulse analyser and swaps the host-visible parameters. Audio blocks
 * go to the spectrum analyser through a pointer that the form attaches and detaches, guarded by a
 * count of running feeds. The component itself creates the audio unit and, through a factory given
 * from outside, the form.
 */
#include "products/kv70/Varn96Component.h"

#include <boost/format.hpp>

#include <iterator>
#include <string>
#include <thread>

#include "kv70/framework/component/Parameter.h"

namespace Zh::VARN96::COMP {

using Qaln::COMP::ParameterBase;
using Zh::Zbl::String;

namespace {

String text(const char* ascii) {
    return String::fromUtf8(ascii);
}

// wchar_t is 32 bits here: the wide text is formatted first, then narrowed to the UTF-16 of our strings.
String formatted(const wchar_t* format, float value) {
    // The format must take exactly one value, since boost::format throws on too many or too few
    // arguments. A doubled percent sign prints one and takes no value.
    const std::wstring wide = (boost::wformat(format) % value).str();
    String result;
    result.reserve(wide.size());
    for (wchar_t unit : wide)
        result.push_back(static_cast<char16_t>(unit));
    return result;
}

struct Breakpoint {
    float x;
    float v;
};

/** A piecewise-linear curve whose segments hold from their lower breakpoint up to the next, the last one
    including its end; slopes are single-precision reciprocals of the segments' widths. */
template <std::size_t N>
float curve(const Breakpoint (&points)[N], float x, bool continuesPastTheEnd) {
    // Above the last breakpoint the result is either 0 or the last segment carried on: kGain at
    // 1.1 gives 12 dB. Below the first breakpoint there is no cut-off, and the first segment is
    // extended.
    if (x > points[N - 1].x && !continuesPastTheEnd) return 0.0f;
    std::size_t segment = 0;
    // Stops at the last segment at the latest, so segment + 1 is always a valid index and the end
    // point belongs to that segment. A table needs at least two breakpoints.
    while (segment + 2 < N && x >= points[segment + 1].x)
        ++segment;
    const Breakpoint& low = points[segment];
    const Breakpoint& high = points[segment + 1];
    // Neighbouring breakpoints need different x values, or this divides by zero. In kDecay, 0.9
    // lies in the segment from 0.80 to 1.0: 35 + 35 * 0.1 * 5 gives 52.5 seconds.
    const float slope = 1.0f / (high.x - low.x);
    return low.v + (high.v - low.v) * (x - low.x) * slope;
}

constexpr Breakpoint kDecay[] = {
    {0.0f, 0.6f},   {0.24f, 0.8f},  {0.26f, 0.9f},  {0.28f, 1.1f},  {0.30f, 1.2f},  {0.32f, 1.3f},  {0.34f, 1.4f},
    {0.36f, 1.5f},  {0.38f, 1.7f},  {0.40f, 1.8f},  {0.42f, 2.0f},  {0.44f, 2.2f},  {0.46f, 2.4f},  {0.48f, 2.6f},
    {0.50f, 2.8f},  {0.52f, 3.0f},  {0.54f, 3.4f},  {0.56f, 3.8f},  {0.58f, 4.2f},  {0.60f, 4.6f},  {0.62f, 5.2f},
    {0.64f, 5.7f},  {0.66f, 6.5f},  {0.68f, 7.5f},  {0.70f, 8.5f},  {0.72f, 10.0f}, {0.74f, 12.0f}, {0.76f, 16.0f},
    {0.78f, 22.0f}, {0.80f, 35.0f}, {1.0f, 70.0f}};

constexpr Breakpoint kCrossover[] = {
    {0.0f, 10900.0f}, {0.20f, 10900.0f}, {0.21f, 8800.0f}, {0.23f, 7500.0f}, {0.25f, 6600.0f}, {0.27f, 5900.0f},
    {0.29f, 5300.0f}, {0.31f, 4800.0f},  {0.33f, 4400.0f}, {0.35f, 4000.0f}, {0.37f, 3700.0f}, {0.38f, 3400.0f},
    {0.40f, 3100.0f}, {0.42f, 2800.0f},  {0.44f, 2600.0f}, {0.46f, 2400.0f}, {0.48f, 2200.0f}, {0.50f, 2000.0f},
    {0.52f, 1830.0f}, {0.53f, 1700.0f},  {0.55f, 1500.0f}, {0.57f, 1300.0f}, {0.59f, 1200.0f}, {0.61f, 1000.0f},
    {0.63f, 920.0f},  {0.65f, 780.0f},   {0.67f, 660.0f},  {0.69f, 540.0f},  {0.70f, 420.0f},  {0.72f, 300.0f},
    {0.74f, 200.0f},  {0.76f, 100.0f},   {1.0f, 100.0f}};

constexpr Breakpoint kHiCut[] = {
    {0.0f, 100.0f},   {0.24f, 100.0f},  {0.26f, 200.0f},  {0.28f, 300.0f},  {0.30f, 420.0f},  {0.31f, 540.0f},
    {0.33f, 660.0f},  {0.35f, 780.0f},  {0.37f, 920.0f},  {0.39f, 1000.0f}, {0.41f, 1200.0f}, {0.43f, 1300.0f},
    {0.45f, 1500.0f}, {0.47f, 1700.0f}, {0.48f, 1830.0f}, {0.50f, 2000.0f}, {0.52f, 2200.0f}, {0.54f, 2400.0f},
    {0.56f, 2600.0f}, {0.58f, 2800.0f}, {0.60f, 3100.0f}, {0.62f, 3400.0f}, {0.63f, 3700.0f}, {0.65f, 4000.0f},
    {0.67f, 4400.0f}, {0.69f, 4800.0f}, {0.71f, 5300.0f}, {0.73f, 5900.0f}, {0.75f, 6600.0f}, {0.77f, 7500.0f},
    {0.79f, 8800.0f}, {0.80f, 10900.0f}, {1.0f, 10900.0f}};

// Steep at the bottom and flat around 0 dB: 0.15 gives -25 dB, 0.5 gives 0 dB and 1.0 gives 10 dB.
constexpr Breakpoint kGain[] = {{0.0f, -64.0f}, {0.1f, -32.0f}, {0.2f, -18.0f}, {0.3f, -6.0f},
                                {0.4f, -2.0f},  {0.5f, 0.0f},   {1.0f, 10.0f}};

// The analyser follows these sound parameters; the rest it holds at fixed values.
struct Mirrored {
    const char16_t* id;
    std::int32_t engineIndex;
};
// Together with the fixed values for 10 to 13 in buildParameters, these indices cover 0 to 14 once
// each. A new row must not reuse one of them.
constexpr Mirrored kMirrored[] = {{u"P0", 7}, {u"D1", 6}, {u"I2", 9}, {u"M3", 8}, {u"B4", 2}, {u"M5", 3},
                                  {u"C6", 4}, {u"H7", 5}, {u"T8", 0}, {u"C9", 1}, {u"Q25", 14}};

} // namespace

namespace Display {

float decaySeconds(float x) { return curve(kDecay, x, false); }
float crossoverHz(float x) { return curve(kCrossover, x, false); }
float hiCutHz(float x) { return curve(kHiCut, x, false); }
float gainDb(float x) { return curve(kGain, x, true); }

// Both ranges start at 24 ms; the knob's end reads 255 ms for Room and 152 ms for the halls.
String predelay(float x, bool isRoom) { return formatted(L"%3.1f ms", 24.0f + (isRoom ? 231.0f : 128.0f) * x); }
String depth(float x) { return formatted(L"%2.1f", 71.0f * x); }
String intensity(float x) { return formatted(L"%1.2f", 1.0f + 2.0f * x); }
String modulation(float x) {
    // The limits lie between the four values 0, 1/3, 2/3 and 1, so that each value falls well
    // inside its own mode and rounding cannot move it to the next.
    return text(x < 0.25f ? "Mode A" : x < 0.5f ? "Mode B" : x < 0.75f ? "Mode C" : "Mode D");
}
String decay(float x) { return formatted(L"%2.2f s", decaySeconds(x)); }
String crossover(float x) { return formatted(L"%5.1f Hz", crossoverHz(x)); }
String hiCut(float x) { return formatted(L"%5.1f Hz", hiCutHz(x)); }
String algorithm(float x) {
    return text(x < 0.33333334f ? "Large Hall" : x < 0.6666667f ? "Small Hall" : "Room");
}
String colour(float x) { return text(x <= 0.5f ? "Dark" : "Bright"); }
// Exactly 0.5 reads as on here, while colour and mixMode still count it as their first choice.
String onOff(float x) { return text(x < 0.5f ? "off" : "on"); }
String mixMode(float x) { return text(x <= 0.5f ? "Wet" : "Mix"); }
String percent(float x) { return formatted(L"%4.1f %%", 100.0f * x); }
// Zero is shown as silence, although the curve itself would give -64 dB there.
String gain(float x) { return x == 0.0f ? text("-Inf dB") : formatted(L"%2.1f dB", gainDb(x)); }
String meter(float x) { return formatted(L"%1.2f", x); }

} // namespace Display

Varn96AU::Varn96AU(Qaln::COMP::HostLink* link, Qaln::COMP::Component* owner) : ComponentAudio(link, owner) {
    timer = startTimer(kTimerInterval, kTimerPriority);
}

// The timer goes first, as its event works on the flags and the analyser of this object. Detaching
// then waits for a feed that is still running.
Varn96AU::~Varn96AU() {
    timer = stopTimer(timer);
    detachSpectrumAnalyzer();
}

bool Varn96AU::init() {
    return ComponentAudio::init();
}

// The analyser stays owned by the caller, who must detach it before destroying it.
void Varn96AU::attachSpectrumAnalyzer(Qaln::COMP::RealtimeAudioSpectrumAnalyzer* analyzer) {
    spectrum.store(analyzer, std::memory_order_seq_cst);
}

// Returns only when no feed is running, after which the caller may destroy the analyser. It must
// not be called from inside a feed, because it would wait for its own count to fall.
void Varn96AU::detachSpectrumAnalyzer() {
    spectrum.store(nullptr, std::memory_order_seq_cst);
    // A block that took the analyser before the store ends its feed (a try-lock and a copy) shortly.
    while (feedsInProgress.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void Varn96AU::process(std::int32_t frames, float** buffers) {
    // The count goes up before the analyser is looked at: detach, storing null first, then sees the count.
    feedsInProgress.fetch_add(1, std::memory_order_seq_cst);
    // The handshake needs sequential consistency on both sides. With acquire and release alone,
    // this load could still see the old pointer while detach reads a count of zero.
    if (Qaln::COMP::RealtimeAudioSpectrumAnalyzer* analyzer = spectrum.load(std::memory_order_seq_cst))
        analyzer->feed(buffers, frames);
    feedsInProgress.fetch_sub(1, std::memory_order_seq_cst);
    ComponentAudio::process(frames, buffers);
}

void Varn96AU::setSampleRate(float rate, std::int32_t blockSize) {
    impulseResponse.prepare(rate, kAnalysisRate, 1.0f, 16.0f, false, 5.0f);
    ComponentAudio::setSampleRate(rate, blockSize);
}

// Marks the change by the parameter's position in the list, one bit each, so positions from 32 on
// have no bit; buildParameters creates 24. Several changes before the next tick share one bit, and
// the timer then passes the parameter on once.
void Varn96AU::parameterChanged(ParameterBase& parameter) {
    // A host change arrives on the audio thread: the analyser, which locks and wakes its worker, takes the
    // value on the interface thread's timer.
    const auto& list = parameters();
    for (std::size_t i = 0; i < list.size() && i < 32; ++i)
        if (list[i].get() == &parameter) mirrorPending.fetch_or(1u << i, std::memory_order_acq_rel);
    if (parameter.id() == u"T8") {
        // Stored before swapPending, so a timer that finds the flag set also sees this value or a
        // newer one.
        colourVisible.store(parameter.asInt() != 2, std::memory_order_release);
        swapPending.store(true, std::memory_order_release);
    }
}

bool Varn96AU::handleEvent(std::int32_t eventId, void* payload) {
    if (eventId != Zh::Rwo::kTimerEvent) return EventTarget::handleEvent(eventId, payload);
    // The flag is cleared before the value is read: a change that arrives in between raises it
    // again and is handled on the next tick.
    if (swapPending.exchange(false, std::memory_order_acq_rel)) applyColourSwap(colourVisible.load(std::memory_order_acquire));
    mirrorToAnalyzer();
    return true;
}

// Takes all the marks in one exchange, so a change arriving during the loop is kept for the next
// tick. With 0x102 pending, list[1] and list[8] are forwarded, and the loop ends as soon as no bit
// is left. The bits are positions, so the list must keep its order between the change and the
// tick.
void Varn96AU::mirrorToAnalyzer() {
    std::uint32_t pending = mirrorPending.exchange(0, std::memory_order_acq_rel);
    const auto& list = parameters();
    for (std::size_t i = 0; pending != 0 && i < list.size(); ++i, pending >>= 1)
        if ((pending & 1u) != 0) impulseResponse.parameterChanged(*list[i]);
}

ParameterBase* Varn96AU::parameterWithId(const char16_t* id) const {
    for (const auto& parameter : parameters())
        if (parameter->id() == id) return parameter.get();
    return nullptr;
}

// Shows the host either C9 or the placeholder D20, never both, so the number of visible parameters
// stays the same when the colour does not apply. If either is missing, nothing is changed.
void Varn96AU::applyColourSwap(bool isColourVisible) {
    ParameterBase* shown = parameterWithId(isColourVisible ? u"C9" : u"D20");
    ParameterBase* hidden = parameterWithId(isColourVisible ? u"D20" : u"C9");
    if (shown == nullptr || hidden == nullptr) return;
    shown->setFlags(ParameterBase::kHostVisible);
    hidden->clearFlags(ParameterBase::kHostVisible);
    rebuildParameterList();
}

void Varn96AU::buildParameters() {
    using namespace Display;
    const auto floatParameter = [this](Qaln::COMP::ValueAdaptor<float>& adaptor, const char* name, const char16_t* id,
                                       ParameterBase::DisplayRoutine display) -> Qaln::COMP::Parameter<float>& {
        return createFloatParameter(&adaptor, text(name), String(id), std::move(display), true, false);
    };
    const auto intParameter = [this](Qaln::COMP::ValueAdaptor<std::int32_t>& adaptor, const char* name,
                                     const char16_t* id, ParameterBase::DisplayRoutine display) -> Qaln::COMP::Parameter<std::int32_t>& {
        return createIntParameter(&adaptor, text(name), String(id), std::move(display), true, false);
    };
    const auto boolParameter = [this](Qaln::COMP::ValueAdaptor<bool>& adaptor, const char* name, const char16_t* id,
                                      ParameterBase::DisplayRoutine display) -> Qaln::COMP::Parameter<bool>& {
        return createBoolParameter(&adaptor, text(name), String(id), std::move(display), true, false);
    };
    // Looks T8 up whenever the text is needed: it does not exist yet at this point, and its value
    // can change later. Until it exists, the shorter range is used.
    floatParameter(predelay, "Predelay", u"P0", [this](float x) {
        // "Room" is algorithm 2, which the front sends the engine as exactly 1.0.
        ParameterBase* algorithmParameter = parameterWithId(u"T8");
        return Display::predelay(x, algorithmParameter != nullptr && algorithmParameter->asInt() == 2);
    });
    floatParameter(depth, "Depth", u"D1", Display::depth);
    floatParameter(intensity, "Intensity", u"I2", Display::intensity);
    intParameter(modulation, "Modulation", u"M3", Display::modulation);
    floatParameter(bass, "Bass", u"B4", decay);
    floatParameter(mid, "Mid", u"M5", decay);
    floatParameter(crossover, "Crossover", u"C6", Display::crossover);
    floatParameter(hiCut, "Hi Cut", u"H7", Display::hiCut);
    intParameter(type, "Algorithm", u"T8", algorithm);
    floatParameter(colour, "Rev Color", u"C9", Display::colour).setDefaultFloat(0.0f);
    boolParameter(placeholder, "-", u"D20", onOff);
    floatParameter(mixMode, "Mix Mode", u"M10", Display::mixMode).setDefaultFloat(0.0f);
    floatParameter(mix, "Mix", u"D11", percent);
    floatParameter(input, "Input", u"I21", gain);
    floatParameter(output, "Output", u"O22", gain);
    floatParameter(inputLeft, "Input Level Left", u"I12", meter);
    floatParameter(inputRight, "Input Level Right", u"I13", meter);
    floatParameter(outputLeft, "Output Level Left", u"O14", meter);
    floatParameter(outputRight, "Output Level Right", u"O15", meter);
    floatParameter(peakLeft, "Peak Left", u"P16", meter);
    floatParameter(peakRight, "Peak Right", u"P17", meter);
    boolParameter(audioAnalysis, "Audio Analysis", u"R23", onOff).setDefaultBool(true);
    boolParameter(quantization, "Quantization Noise", u"Q25", onOff);
    intParameter(analysisLength, "Audio Analysis Length", u"R24", percent).setDefaultInt(4);

    // Sets and clears flags for a group of ids, where 0 leaves that side untouched. It has to
    // follow the creation above, since ids that are not found are skipped.
    const auto edit = [this](std::initializer_list<const char16_t*> ids, std::uint32_t set, std::uint32_t clear) {
        for (const char16_t* id : ids)
            if (ParameterBase* parameter = parameterWithId(id)) {
                parameter->setFlags(set);
                parameter->clearFlags(clear);
            }
    };
    // Levels and peaks are readings, so they are neither stored nor shown to the host. D20 starts
    // hidden as well and appears only through applyColourSwap.
    edit({u"I12", u"I13", u"O14", u"O15", u"P16", u"P17", u"D20"}, 0,
         ParameterBase::kStored | ParameterBase::kHostVisible);
    edit({u"C9", u"M10", u"P16", u"P17", u"R23", u"Q25"}, ParameterBase::kSwitch, 0);
    edit({u"R23", u"R24"}, 0, ParameterBase::kHostVisible);
    // Loading a preset leaves these four as they are.
    edit({u"R23", u"R24", u"Q25", u"M10"}, 0, ParameterBase::kRecalledWithPresets);

    for (const Mirrored& mirrored : kMirrored)
        impulseResponse.registerParameter(String(mirrored.id), mirrored.engineIndex);
    // The measured response is the fully wet reverb at unity input and output gain.
    impulseResponse.setFixedValue(11, 1.0f);
    impulseResponse.setFixedValue(10, 1.0f);
    // On the kGain curve 0.5 is 0 dB, which is the unity gain meant above.
    impulseResponse.setFixedValue(12, 0.5f);
    impulseResponse.setFixedValue(13, 0.5f);
    // Comes last because it needs both C9 and D20 and settles which of them is visible.
    applyColourSwap(true);
}

const String& Varn96::productName() {
    static const String name = String::fromUtf8("KV 70");
    return name;
}

// The caller receives a new object and takes over its ownership.
Qaln::COMP::ComponentAudioBase* Varn96::createAudio(Qaln::COMP::HostLink* link) {
    return new Varn96AU(link, this);
}

// Gives null when no factory has been set or the factory makes no form. The layout is read here
// already; if that fails, the form's loadResources tries again.
Qaln::COMP::ComponentForm* Varn96::newMainForm() {
    if (formFactory == nullptr) return nullptr;
    Qaln::COMP::ComponentForm* form = formFactory(*this);
    if (form != nullptr) form->loadResource(mainFormResource());
    return form;
}

} // namespace Zh::VARN96::COMP
