#pragma once

#include <atomic>
#include <cstdint>

#include "kv70/framework/analysis/ImpulseResponseAnalyzer.h"
#include "kv70/framework/analysis/RealtimeAudioSpectrumAnalyzer.h"
#include "kv70/framework/component/Component.h"
#include "kv70/framework/component/ComponentAudio.h"
#include "kv70/framework/component/ValueAdaptors.h"
#include "kv70/window/EventTarget.h"
#include "products/kv70/Varn96.h"

namespace Zh::VARN96::COMP {

using Front = Zh::VARN96::DSP::Varn96;

/** KV 70's audio unit: the product's 24 parameters bound to the reverb through the DSP front, the sound
    parameters mirrored into an impulse-response analyser, and the input handed to the form's spectrum
    analyser. Which of "Rev Color" and its placeholder the host sees follows the algorithm, swapped on the
    interface thread's timer, never in the change path (which may be the audio thread's). */
class Varn96AU : public Qaln::COMP::ComponentAudio<Front>, public Zh::Rwo::EventTarget {
public:
    static constexpr std::int32_t kTimerInterval = 20;
    static constexpr std::int32_t kTimerPriority = -10;
    static constexpr float kAnalysisRate = 44100.0f;

    Varn96AU(Qaln::COMP::HostLink* link, Qaln::COMP::Component* owner);
    ~Varn96AU() override;

    bool init() override;
    void process(std::int32_t frames, float** buffers) override;
    void setSampleRate(float rate, std::int32_t blockSize) override;
    void parameterChanged(Qaln::COMP::ParameterBase& parameter) override;
    void buildParameters() override;
    bool handleEvent(std::int32_t eventId, void* payload) override;

    /** Interface thread. The audio thread feeds the analyser from its next block on. */
    void attachSpectrumAnalyzer(Qaln::COMP::RealtimeAudioSpectrumAnalyzer* analyzer);
    /** Interface thread: once this returns no block feeds the analyser any more, so its owner may destroy
        it. Waits only for a feed in progress, which never waits itself. */
    void detachSpectrumAnalyzer();
    Qaln::COMP::RealtimeAudioSpectrumAnalyzer* spectrumAnalyzer() const { return spectrum.load(); }

    Qaln::COMP::ImpulseResponseAnalyzer<Front>& impulseResponseAnalyzer() { return impulseResponse; }
    bool isColourSwapPending() const { return swapPending.load(std::memory_order_acquire); }
    /** Interface thread: the sound parameters changed since the last call, into the impulse-response
        analyser (the timer does it too). */
    void mirrorToAnalyzer();

private:
    void applyColourSwap(bool isColourVisible);
    Qaln::COMP::ParameterBase* parameterWithId(const char16_t* id) const;

    template <std::int32_t Index>
    using Indexed = Qaln::COMP::EffectValueChangeAdaptorIdx<Front, &Front::setParameter, Index>;
    template <std::int32_t Index>
    using Meter = Qaln::COMP::EffectGetValueAdaptorIdx<Front, &Front::getParameter, Index>;

    Indexed<1> colour;
    Indexed<2> bass;
    Indexed<3> mid;
    Indexed<4> crossover;
    Indexed<5> hiCut;
    Indexed<6> depth;
    Indexed<7> predelay;
    Indexed<9> intensity;
    Indexed<10> mix;
    Indexed<11> mixMode;
    Indexed<12> input;
    Indexed<13> output;
    Qaln::COMP::EffectValueChangeAdaptor<Front, std::int32_t, &Front::setType> type{0.0f, 2.0f};
    Qaln::COMP::EffectValueChangeAdaptor<Front, std::int32_t, &Front::setModulation> modulation{0.0f, 3.0f};
    Qaln::COMP::EffectValueChangeAdaptor<Front, bool, &Front::setQuantization> quantization;
    Qaln::COMP::EffectValueChangeAdaptor<Front, bool, &Front::setDummy> placeholder;
    Qaln::COMP::EffectValueChangeAdaptor<Front, bool, &Front::setDummy> audioAnalysis;
    Qaln::COMP::EffectValueChangeAdaptor<Front, std::int32_t, &Front::setDummy> analysisLength{1.0f, 16.0f};
    Meter<15> inputLeft;
    Meter<16> inputRight;
    Meter<17> outputLeft;
    Meter<18> outputRight;
    Meter<19> peakLeft;
    Meter<19> peakRight;

    Qaln::COMP::ImpulseResponseAnalyzer<Front> impulseResponse;
    std::atomic<Qaln::COMP::RealtimeAudioSpectrumAnalyzer*> spectrum{nullptr};
    std::atomic<std::int32_t> feedsInProgress{0};
    Zh::Rwo::TimerEntry* timer = nullptr;
    std::atomic<bool> swapPending{false};
    std::atomic<std::uint32_t> mirrorPending{0}; // one bit per parameter position
    std::atomic<bool> colourVisible{true};
};

/** KV 70's component. Its product form, read from form resource 1, is made by the factory the plug-in gives
    it (the form lives with the interface code); without one it makes none. */
class Varn96 : public Qaln::COMP::Component {
public:
    using FormFactory = Qaln::COMP::ComponentForm* (*)(Varn96& component);
    static constexpr std::int32_t kProductFormResource = 1;

    /** "KV 70". */
    static const Zh::Zbl::String& productName();

    std::int32_t productCode() override { return 191; }
    Qaln::COMP::ComponentAudioBase* createAudio(Qaln::COMP::HostLink* link) override;
    /** The product form, made by the factory with its resource read, so that its size is known before a view
        shows it. */
    Qaln::COMP::ComponentForm* newMainForm() override;
    std::int32_t mainFormResource() override { return formFactory != nullptr ? kProductFormResource : 0; }
    void setFormFactory(FormFactory factory) { formFactory = factory; }
    Qaln::COMP::ComponentForm* newAlternativeForm() override { return nullptr; }
    bool offersMainForm() const { return true; }
    bool offersAlternativeForm() const { return false; }
    std::uint8_t setting() const { return settingByte; }
    void setSetting(std::uint8_t value) { settingByte = value; }

private:
    std::uint8_t settingByte = 0;
    FormFactory formFactory = nullptr;
};

/** The texts the parameters display for a normalized value x, as the host and the forms show them. */
namespace Display {
Zh::Zbl::String predelay(float x, bool isRoom);
Zh::Zbl::String depth(float x);
Zh::Zbl::String intensity(float x);
Zh::Zbl::String modulation(float x);
Zh::Zbl::String decay(float x);
Zh::Zbl::String crossover(float x);
Zh::Zbl::String hiCut(float x);
Zh::Zbl::String algorithm(float x);
Zh::Zbl::String colour(float x);
Zh::Zbl::String onOff(float x);
Zh::Zbl::String mixMode(float x);
Zh::Zbl::String percent(float x);
Zh::Zbl::String gain(float x);
Zh::Zbl::String meter(float x);
/** The curves behind the texts: seconds, Hz and dB. */
float decaySeconds(float x);
float crossoverHz(float x);
float hiCutHz(float x);
float gainDb(float x);
} // namespace Display

} // namespace Zh::VARN96::COMP
