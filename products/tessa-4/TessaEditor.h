#pragma once

#include "platform/vcl/Chart.h"
#include "platform/vcl/Form.h"
#include "platform/vst2/AEffEditor.h"
#include "products/tessa-4/TessaParameters.h"
#include "products/tessa-4/TessaResponse.h"

#include <array>
#include <string>

class APlugin;

/** Tessa-4's editor form: twenty knobs that edit the left channel, the right or both, the slope, type and
    edit-mode selectors, the switches, A/B comparison, recall and reset, two meters with held peaks, the logo
    and manual links and the response chart. Every edit goes to the plug-in as an automated parameter; the
    plug-in's values come back through the bridge's idle. Made by the editor bridge when the editor opens
    (or by a test, headless, with or without a plug-in); interface thread only. */
class TPluginEditorWindow : public vcl::TForm {
public:
    static constexpr int kWidth = 645;
    static constexpr int kHeight = 478;
    static constexpr int kKnobs = tessa4::kChannelParameters;
    static constexpr char kWebAddress[] = "https://www.vostrand-audio.example/tessa-4";

    /** plugin may be null: the form then sends nothing. */
    explicit TPluginEditorWindow(APlugin* plugin);

    // Called by the editor bridge.
    void setValues(const std::array<float, tessa4::kParameterCount>& fromPlugin) { values = fromPlugin; }
    void setProgram(int program) { programIndex = program; }
    void UpdateControls();
    void UpdateMeter(float left, float right);

    // The form's handlers, as the user's input reaches them.
    void KnobControlChange(vcl::TDIBDial& knob);
    void ControlMouseDown(vcl::TDIBDial& knob, vcl::TShiftState shift);
    void LowSlopeClick(int tag);
    void HighSlopeClick(int tag);
    void EQTypeClick(int tag);
    void SwitchClick(int tag);
    void ParameterClick(int tag);
    void ABcompareClick();
    void AisBClick();
    void RecallSwitchClick();
    void ResetClick();
    void MeterLabelClick();
    void LogoClick();
    void UsersManualClick();
    void AutoScaleClick();
    void Chart1Zoom();
    void ResetResponse();
    void RefreshResponses();

    // What tests and the bridge look at.
    vcl::TDIBDial& knob(int k) { return *dials[static_cast<std::size_t>(k)]; }
    vcl::TLabel& valueLabel(int k) { return *labels[static_cast<std::size_t>(k)]; }
    vcl::TDIBImage& image(const std::string& name);
    vcl::TChart& chart() { return *Chart1; }
    vcl::TLabel& displayScale() { return *DisplayScale; }
    vcl::TLabel& meterLabel() { return *MeterLabel; }
    const tessa4::ResponseCurves& response() const { return curves; }
    const std::array<float, tessa4::kParameterCount>& activeSlot() const { return slots[static_cast<std::size_t>(slot)]; }
    int activeSlotIndex() const { return slot; }
    int editMode() const { return mode; }
    int meterHeight(int channel) const { return meterHeights[static_cast<std::size_t>(channel)]; }
    /** The label text of per-channel k at v (UpdateEditBox). */
    std::string editBoxText(int k, double v) const;

private:
    void send(int index, float value);
    void UpdateKnob(int k, double v);
    void UpdateEditBox(int k, double v);
    void UpdateButton(int index);
    void UpdateResponse();
    void UpdateDisplay();
    void showOne(std::array<vcl::TDIBImage*, 5>& group, int count, int shown);

    APlugin* plugin;
    vcl::TDIBImageList DIBImageList1;
    std::array<vcl::TDIBDial*, kKnobs> dials{};
    std::array<vcl::TLabel*, kKnobs> labels{};
    std::array<vcl::TDIBImage*, 5> parameterImages{}, lowSlopes{}, highSlopes{}, eqTypes{};
    std::array<vcl::TDIBImage*, 7> switches{};
    vcl::TDIBImage* ABcompare = nullptr;
    vcl::TDIBImage* AisB = nullptr;
    vcl::TDIBImage* RecallSwitch = nullptr;
    vcl::TDIBImage* Reset = nullptr;
    vcl::TDIBImage* MeterL = nullptr;
    vcl::TDIBImage* MeterR = nullptr;
    vcl::TDIBImage* Logo = nullptr;
    vcl::TDIBImage* UsersManual = nullptr;
    vcl::TLabel* MeterLabel = nullptr;
    vcl::TChart* Chart1 = nullptr;
    vcl::TLabel* DisplayScale = nullptr;

    std::array<float, tessa4::kParameterCount> values{};
    std::array<std::array<float, tessa4::kParameterCount>, 2> slots{};
    int slot = 0;
    std::array<double, kKnobs> knobCache{};
    int mode = 0;
    int programIndex = 0;
    std::array<float, 2> meterLevels{1e-20f, 1e-20f};
    std::array<int, 2> meterHeights{};
    std::array<double, 2> heldPeaks{-100.0, -100.0};
    bool isBusy = false;
    tessa4::ResponseCurves curves;
};

/** The editor bridge: the host's window rectangle, the form inside the host's window while open, and the
    idle that feeds it the plug-in's values and meters. Owned by the plug-in; interface thread. */
class APluginEditor : public AEffEditor {
public:
    explicit APluginEditor(APlugin* owner);
    ~APluginEditor() override;

    bool getRect(ERect** rect) override;
    bool open(void* ptr) override;
    void close() override;
    bool isOpen() override { return form != nullptr; }
    void idle() override;

    TPluginEditorWindow* window() { return form.get(); }

private:
    APlugin* plugin;
    ERect rectangle{0, 0, TPluginEditorWindow::kHeight, TPluginEditorWindow::kWidth};
    std::unique_ptr<TPluginEditorWindow> form;
};
