#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/SpectrumPresenter.h"
#include "dravenlit/wave/PeakFinder.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class IntervalTimer;

namespace gui {
class MenuItem;
class Text;
class Timer;
} // namespace gui

/** The labels of the spectrum grab: eight slots that follow the grabbed spectrum's highest peaks, each with
    the peak's frequency (or note) as its text. Interface thread. */
class EQController::SpectrumPeakLabels {
public:
    static constexpr int kSlotCount = 8;
    static constexpr int kMaxPeaks = 5;
    static constexpr int kMinimumDistance = 80;
    static constexpr float kThresholdDb = -60.0f;
    static constexpr std::uint32_t kRefreshMs = 1000;

    explicit SpectrumPeakLabels(EQController& owner);
    ~SpectrumPeakLabels();

    /** At most once a second: finds the peaks and hands them to the slots nearest to them. */
    void update();
    void draw(gui::Canvas& canvas);
    /** The nearest label column less than 10 points away, else x. */
    float snapToPeak(float x) const;
    /** Frees every slot and lets the next update run at once. */
    void reset();
    /** The label of a frequency in hertz, as the slots show it. */
    std::string textFor(float hz) const;

    struct Slot {
        int column = -1;
        std::unique_ptr<gui::Text> text;
        int opacity = 1;
        bool shown = false;
    };
    std::array<Slot, kSlotCount> slots;
    int updates = 0; // how often the peaks were searched

private:
    EQController& editor;
    std::unique_ptr<IntervalTimer> stopwatch;
    bool due = true;
    PeakFinder finder;
};

struct EQController::BandTools {
    explicit BandTools(EQController& owner);
    ~BandTools();

    EQController& editor;
    bool closing = false; // the editor is being deleted
    std::unique_ptr<gui::PopupMenu> menu;
    std::array<gui::MenuItem*, 14> items{}; // owned by the menu
    gui::Timer* grabTimer = nullptr;        // owned, unless the user interface's teardown came first
    std::weak_ptr<const void> grabTimerAlive;
    SpectrumPeakLabels labels;
    NotifyEvent gainQInteractionToggled;
    NotifyEvent spectrumModeChanged;
    NotifyEvent soloEnded;
    std::array<gui::Color, 2> rememberedLine{};
    std::array<gui::Color, 2> rememberedFill{};
    bool coloursRemembered = false;
    bool soloCaptured = false;
    gui::BasicPoint<float> soloStart;
    float soloStartGain = 0.0f;
    float soloStartX = 0.0f;
    float soloStartFrequency = 0.0f;
    bool soloGainEditOpen = false;
    bool soloMoved = false;
    /** Each band's speaker label, made on first draw. */
    std::vector<std::unique_ptr<gui::Text>> speakerLabels;
    /** Per band: its response as an offset of the grabbed spectrum, made when the grab creates it. */
    std::vector<std::unique_ptr<SpectrumPresenter::OffsetProvider>> responseOffsets;
    /** The grabbed spectrum's levels as last read, one per column. */
    std::vector<float> grabLevels;
};

/** The band menu's items in the order they are made. */
namespace eqmenu {
enum Item : int {
    kMenuDisable = 0,
    kMenuInvertGain,
    kMenuDisableDynamics,
    kMenuMakeDynamic,
    kMenuFirstSeparator,
    kMenuShape,
    kMenuSlope,
    kMenuPlacement,
    kMenuSpeakers,
    kMenuResetPlacement,
    kMenuGainQInteraction,
    kMenuSecondSeparator,
    kMenuSplit,
    kMenuDelete,
    kMenuItemCount
};
} // namespace eqmenu
