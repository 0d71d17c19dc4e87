#pragma once

#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/interface/PresetListener.h"
#include "products/kel-m/interface/KelMInterface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EQMatchEngine;
class SpectrumPresenter;

namespace gui {
class PopupMenu;
} // namespace gui

/** The EQ match panel over the equaliser display: leads the user through recording an input and a reference
    spectrum (match mode 1, analyse), fitting bands to their difference and writing the chosen number of them
    into free bands (match mode 2, match). The curve editor's matchMode holds the state; the window calls
    matchModeChanged after every spectrumModeChanged of the editor. A child of the root control made by the
    bars' builder, hidden (opacity 0) in state 0; its buttons are its children. Interface thread only. */
class KelMInterface::EQMatchPanel : public gui::Image, public PresetListener {
public:
    /** The seven buttons, in the order of `buttons`. */
    enum Button : int {
        kInputRecord = 0, kReferenceRecord, kReference, kMatch, kAnalyze, kFinish, kCancel, kButtonCount
    };
    /** What the reference spectrum is. */
    enum ReferenceType : std::int32_t { kNoReference = 0, kInputReference, kExternalReference, kFileReference };
    /** A spectrum counts as usable from this many accumulated frames on. */
    static constexpr std::int32_t kReadyFrames = 9;
    static constexpr int kMaximumBands = 24;
    static constexpr int kAnalyseInterval = 4000;
    static constexpr int kWaitingInterval = 500;

    static constexpr const char* kNoSavedSpectrumsText = "(No Saved Reference Spectrums)";
    static constexpr const char* kLoadFailedText = "Unable to load reference spectrum: ";
    static constexpr const char* kSaveFailedText =
        "An error occurred while saving the reference spectrum. Please check that the file is writable: ";
    static constexpr const char* kNoInputText =
        "There is no input spectrum to save. Run audio through the plug-in first to build up an input spectrum.";

    /** Builds the panel and its controls at their places; it starts hidden. */
    explicit EQMatchPanel(KelMInterface& owner);
    ~EQMatchPanel() override;

    /** Follows the editor's matchMode: shows, lays out and hides the panel. */
    void matchModeChanged();

    // PresetListener: a file of the reference menu.
    void presetChosen(const PresetFile& preset) override;
    void referenceFileChosen(const std::string& path);

    void updateInstructions();
    /** type kFileReference reads the file at path (framework or system form) into the reference spectrum; a
        file that cannot be read is told in a message box and changes nothing. */
    void setReferenceType(std::int32_t type, const std::string& path = {});
    /** which 0 the input, 1 the reference: its record button and its presenter's live; switching on restarts
        the presenter's average. */
    void setRecording(int which, bool isOn);
    /** Writes the first slider-value usable bands found into free bands (those filled before first) and frees
        the filled bands beyond them; nothing outside state 2 (every filled band is freed). */
    void applyMatchedBands();

    void buttonClicked(void* sender);
    void refreshTimerFired(void* sender = nullptr);
    void buildReferenceMenu(void* sender = nullptr);
    void referenceMenuItemChosen(void* item);
    void matchSliderChanged(void* sender = nullptr);

    /** The spectrum plotters' presenters: 1 the post-processing curve, 2 the external one. */
    SpectrumPresenter& inputPresenter() const;
    SpectrumPresenter& referencePresenter() const;
    /** The editor's EQ match difference in dB, one value per point of the input presenter's row. */
    std::vector<float> differenceCurve() const;
    /** The first of the 24 bands whose Used parameter is off; -1 when every band is in use. */
    int firstBandNotInUse() const;

    /** The slope entry of a found filter order (6 dB/oct per order; 12 dB/oct for an order without one). */
    static std::int32_t slopeForOrder(std::int32_t order);
    /** The plain Q a band gets for a found shape and Q: shelves and tilts map the engine's shelf Q onto the
        band's range, the other shapes count it relative to Butterworth. */
    static double bandQFor(std::int32_t shape, double foundQ);
    /** Finite, positive frequency and Q and a finite gain: anything else would write NaN or infinity into a
        band. */
    static bool isUsable(const AnalogFilterPrototype& found);

    // Members in the order of the panel's data. Controls are children of the panel, not owned.
    /** Bands filled by this panel in this session, in fill order; emptied when the panel closes. */
    std::vector<std::int32_t> appliedBands;
    gui::Image* labelsImage = nullptr;
    std::array<gui::Button*, kButtonCount> buttons{};
    std::unique_ptr<EQMatchEngine> engine;
    gui::Image* statusIcon = nullptr;
    gui::Label* instructionLabel = nullptr;
    KelMInterface& window;
    gui::Label* bandCountLabel = nullptr;
    std::array<gui::Label*, 2> recordLabels{};
    std::int32_t referenceType = kNoReference;
    std::unique_ptr<gui::PopupMenu> referenceMenu;
    std::string referencePath;
    gui::Switch* matchSlider = nullptr;
    /** Made by the user interface's timer factory; deleted with the panel. */
    gui::Timer* refreshTimer = nullptr;
    /** The engine's bands as of the last "Match >", in the order found (tests put their own here). */
    std::vector<AnalogFilterPrototype> foundBands;

private:
    /** The reference presenter takes the external spectrum's source again after the input stood in for it. */
    void restoreExternalSource();
    /** The name of the external spectrum: "Side Chain" or the chosen instance's name. */
    std::string externalSourceName() const;
    void setStatusIcon(SharedImage image);
};
