#pragma once

#include <cstdint>
#include <memory>

#include "kv70/framework/gui/ComponentUI.h"
#include "kv70/toolkit/Forms/Form.h"
#include "products/kv70/Editor.h"
#include "products/kv70/ProductFormIds.h"

namespace Qaln::COMP {
class ImpulseResponseAnalyzerBase;
class ParameterBase;
class RealtimeAudioSpectrumAnalyzer;
} // namespace Qaln::COMP
namespace Qaln::GUI {
class RealtimeAudioDisplayControl;
}
namespace Vesk {
class SubFormControl;
}

namespace Zh::VARN96::COMP {

class Varn96;
class Varn96AU;

/** KV 70's options form inside the product form: the input and output gains, the colour switch, the analysis
    and quantization switches, which the product form binds. Made by the form class "OptionsForm" of the
    product form's sub-form; interface thread. */
class OptionsForm : public Vesk::Form, public Vesk::ControlListener {
public:
    static Vesk::Form* create() { return new OptionsForm; }

    bool controlEvent(std::int32_t, std::int32_t, void*) override { return false; }
    void setComponent(Varn96* served) { component = served; }
    Varn96* getComponent() const { return component; }

private:
    Varn96* component = nullptr;
};

/** KV 70's product form: the knobs, switches and meters bound to the component's parameters, the analysis
    view (the decay and spectrum display with its length buttons) or the options view, the analysis length,
    and the two analysers driven through the display. Made by the component when the editor shows it, read
    from form resource 1; owns the real-time analyser, which the audio unit feeds while the form exists.
    Interface thread. */
class Varn96UI : public Qaln::COMP::ComponentUI, public Qaln::APP::TefraFontHelper {
public:
    static constexpr std::int32_t kMinimumLength = 1;
    static constexpr std::int32_t kMaximumLength = 16;
    static constexpr std::int32_t kCommandEvent = 100001;
    static constexpr std::int32_t kPredelaySteps = 128;
    static constexpr std::int32_t kRoomPredelaySteps = 231;
    static constexpr std::int32_t kRoomAlgorithm = 2;

    explicit Varn96UI(Varn96* owner);
    ~Varn96UI() override;
    /** The component's form factory: the form for the component, its audio unit (when there is one) feeding
        the form's analyser from here on. */
    static Qaln::COMP::ComponentForm* create(Varn96& owner) { return new Varn96UI(&owner); }

    void loadResources() override;
    void unloadResources() override;
    void onControlVisibilityChanged(Vesk::Control* control) override;
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;
    void onParameterChanged(Qaln::COMP::ParameterBase& parameter) override;
    void setSampleRate(float rate) override;
    /** The form's resource: read once, so that its size is known before a container shows it. */
    bool loadResource(std::int32_t formResource) override;

    /** The editor's opening and closing activate and deactivate the form. */
    void editorOpened() override { formActivated(); }
    void editorClosed() override { formDeactivated(); }

    /** The component's activation: the live display again when it is wanted, the impulse response resumed. */
    void formActivated();
    /** The display inactive and the impulse response paused. */
    void formDeactivated();
    void showAnalysisView();
    void showOptionsView();

    std::int32_t analysisLength() const { return length; }
    bool isAnalysisOn() const { return analysisOn; }
    /** What the form last asked of the display: live analysis shown or not. */
    bool isDisplayActive() const { return displayActive; }
    float sampleRate() const { return rate; }
    Qaln::COMP::RealtimeAudioSpectrumAnalyzer& spectrumAnalyzer() { return *spectrum; }
    Qaln::GUI::RealtimeAudioDisplayControl* display() const { return displayControl; }
    OptionsForm* optionsForm() const { return options; }

protected:
    /** The labels and the bindings of the product form's table; run by the base loading. */
    void onResourcesLoaded() override;

private:
    void bindControls();
    void bindOptions();
    void configureAnalysers();
    void lengthChanged(bool withParameterUpdate);
    void setDisplayActive(bool active);
    void applyAlgorithm(std::int32_t algorithm);
    void applyMixMode(bool value);
    Qaln::COMP::ParameterBase* parameterWithId(const char16_t* id) const;
    Varn96AU* audioUnit() const;

    Varn96* product;
    std::unique_ptr<Qaln::COMP::RealtimeAudioSpectrumAnalyzer> spectrum;
    Qaln::COMP::ImpulseResponseAnalyzerBase* impulse = nullptr;
    Qaln::GUI::RealtimeAudioDisplayControl* displayControl = nullptr;
    Vesk::SubFormControl* optionsControl = nullptr;
    OptionsForm* options = nullptr;
    float rate = 1.0f;
    bool analysisOn = true;
    bool displayActive = false;
    std::int32_t length = 8;
    bool formRead = false;
    bool fontsMade = false;
};

} // namespace Zh::VARN96::COMP
