#pragma once

#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CControl.h"
#include "platform/vstgui/CFont.h"
#include "platform/vstgui/PendingParameters.h"
#include "products/duskhall/Program.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>

class CAnimKnob;
class CBitmap;
class CFileSelector;
class COnOffButton;
class COptionMenu;
class CTextEdit;

namespace duskhall {

class CGlowLamp;
class CrowdEngine;
class EffectVST;
class PanelCrowd;

/** Duskhall's editor: the crowd panel, the population and member menus and knobs, the randomiser, the preset
    area with its .fxp files and the clip lamp on a 512 x 408 picture. Made by the plug-in's constructor and
    deleted with it; the window exists between open and close. Window calls, valueChanged and idle run on the
    host's interface thread; setParameter may come from any thread and only records what idle() applies. */
class EffectEditor : public AEffGUIEditor, public CControlListener {
public:
    static constexpr int kWidth = 512;
    static constexpr int kHeight = 408;
    static constexpr auto kSlowTick = std::chrono::milliseconds(40);
    static constexpr int kMenuEntries = 60;
    static constexpr int kNameLength = 25;

    enum Tag : long {
        kPopulationDown = 738,
        kPopulationUp = 739,
        kSelectedDown = 740,
        kSelectedUp = 741,
        kRandomise = 742,
        kRandomiseWhat = 743,
        kRandomiseAll = 744,
        kDisplayMode = 745,
        kHelp = 747,
    };

    EffectEditor(EffectVST* owner, CrowdEngine& crowd);
    ~EffectEditor() override;

    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    /** idle() as at now: the slow tick follows it. */
    void idleAt(std::chrono::steady_clock::time_point now);
    /** Any thread: recorded, and applied to the controls at the next idle. */
    void setParameter(VstInt32 index, float value) override;
    /** Interface thread: the editor's update for index (menus, knobs, name, crowd). */
    void applyParameter(VstInt32 index, float value);
    void valueChanged(CDrawContext* context, CControl* control) override;

    void randomise();
    float randomValue();
    void loadProgramFile();
    void saveProgramFile();
    void fillProgramMenu();

    /** For the crowd panel: the display-mode menu's entry (0, 1, 2). */
    int getDisplayMode() const;
    /** For the crowd panel: a dragged member's field reaches its knob and, as automation, the host. */
    void memberFieldDragged(int index, float value);
    int getSelected() const;

    bool isOpen() const { return opened.load(); }
    // For tests: the controls while open (null otherwise).
    CControl* control(long tag) const;
    COptionMenu* menu(long tag) const;
    PanelCrowd* getPanel() const { return panel; }
    CGlowLamp* getLamp() const { return lamp; }
    CrowdEngine& getEngine() { return engine; }

    /** An option menu's value as the plug-in's parameters count it: entry k of n is k / n. */
    static float menuValue(const COptionMenu& menu);
    /** Selects entry trunc(n v + 0.5), at most n - 1. */
    static void setMenuValue(COptionMenu& menu, float value);

private:
    void buildPresetArea();
    void addControl(CControl* control, bool isParameter = true);
    void setControlValue(long tag, float value);
    int populationIndex() const;

    EffectVST* plugin;
    CrowdEngine& engine;
    CrowdRandom random{0x1D5u};
    PendingParameters pending{layout::kParameterCount};
    std::atomic<bool> opened{false};
    bool isKnobRedrawPending = false;
    std::chrono::steady_clock::time_point lastSlowTick{};

    // Loaded once by the constructor.
    CBitmap* background = nullptr;
    CBitmap* panelPicture = nullptr;
    CBitmap* dots = nullptr;
    CBitmap* marker = nullptr;
    CBitmap* timeAcross = nullptr;
    CBitmap* timeUpwards = nullptr;
    CBitmap* shiftUpwards = nullptr;
    CBitmap* panAcross = nullptr;
    CBitmap* spareDots = nullptr;
    CBitmap* spareMarker = nullptr;
    CBitmap* downArrow = nullptr;
    CBitmap* upArrow = nullptr;
    std::unique_ptr<CFileSelector> fileSelector;
    CFontRef secondFont = nullptr;

    // While open; the frame holds them.
    std::array<CControl*, layout::kParameterCount> controls{};
    PanelCrowd* panel = nullptr;
    CGlowLamp* lamp = nullptr;
    COptionMenu* populationMenu = nullptr;
    COptionMenu* selectedMenu = nullptr;
    COptionMenu* randomiseMenu = nullptr;
    COptionMenu* displayMenu = nullptr;
    COptionMenu* presetMenu = nullptr;
    COptionMenu* programMenu = nullptr;
    COnOffButton* randomiseAllButton = nullptr;
    CTextEdit* nameField = nullptr;
    std::array<CAnimKnob*, 8> memberKnobs{};
};

} // namespace duskhall
