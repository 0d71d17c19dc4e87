#pragma once

#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CControl.h"
#include "platform/vstgui/PendingParameters.h"
#include "products/sorvan/Sorvan.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class CBitmap;
class CFileSelector;
class CMovieBitmap;
class COnOffButton;
class COptionMenu;
class CViewContainer;

namespace sorvan {

class CClickArea;
class CMyAnimKnob;
class CMyKickButton;
class CMyOptionMenu;

/** Sorvan Maximizer's editor, 170 x 550: the drive knob, four small knobs with read-outs, the on/off switch
   and its lamp over the gain-reduction meter, the file menu, the program menu with its arrows and the about
    screen. Made by the plug-in's constructor and deleted by its destructor; the window exists between open
   and close. Window calls, valueChanged and idle run on the host's interface thread; what the plug-in tells
   it (EditorView) may come from any thread and is only recorded for the next idle. */
class SorvanGUI : public AEffGUIEditor, public CControlListener, public EditorView {
public:
    static constexpr int kWidth = 170;
    static constexpr int kHeight = 550;
    static constexpr const char* kVersionText = "Ver.1.0.7";
    static constexpr const char* kWebsite = "https://www.mirevo.example/sorvan";
    static constexpr const char* kManualFolder = "SorvanMaximizer Files";
    static constexpr const char* kManualFile = "SorvanMaximizer Manual.pdf";
    static constexpr float kMeterLimit = 30.0f;

    enum Tag : long {
        kFileMenu = 6,
        kProgramMenu = 7,
        kPreviousProgram = 8,
        kNextProgram = 9,
        kAboutClose = 10,
        kAboutOpen = 11,
        kMeter = 13,
    };
    enum FileEntry : long {
        kSavePreset = 0,
        kLoadPreset = 1,
        kSaveBank = 3,
        kLoadBank = 4,
        kUserManual = 6,
        kWebsiteEntry = 8,
    };

    explicit SorvanGUI(Sorvan* owner);
    ~SorvanGUI() override;

    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    void valueChanged(CDrawContext* context, CControl* control) override;
    /** Only the parameters' edits reach the host. */
    void beginEdit(VstInt32 index) override;
    void endEdit(VstInt32 index) override;

    // EditorView: recorded, applied at the next idle.
    void parameterChanged(int index, float value) override;
    void programSelected(int program) override;
    void programRenamed(int program, const char* name) override;

    /** Interface thread: the controls of a parameter take its value. */
    void applyParameter(int index, float value);

    /** The meter's value for a gain reduction in dB: 10^(-GR / 17.6), GR limited to 0 .. 30. */
    static float meterValue(float gainReduction);
    /** The read-out's number of a parameter's value (Ceiling: 0 at exactly 1). */
    static float readoutNumber(int index, float value);
    /** Text of a read-out, as its knob's formatter writes it. */
    static void formatReadout(int index, float number, char* text);
    /** True for an http or https address. */
    static bool isWebAddress(const std::string& address);
    /** The folder of the file this code was loaded from (the plug-in file, or a test program). */
    static std::string moduleFolder();

    /** The manual's path: its folder and file beside the module folder given (by default the plug-in's). */
    std::string manualPath() const;
    void setModuleFolder(std::string folder) { moduleDirectory = std::move(folder); }

    /** Starts a program with its arguments (no shell): the default spawns it and reaps it at a later idle;
        tests replace it. True when it started. */
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
    void setLauncher(Launcher launcher) { launch = std::move(launcher); }

    void openManual();
    void openWebsite();
    void showAbout(bool isShown);

    bool isOpen() const { return opened.load(); }
    // For tests: the controls while open (null otherwise).
    CControl* parameterControl(int index) const;
    CMyAnimKnob* knob(int index) const;
    CMovieBitmap* getMeter() const { return meter; }
    CMovieBitmap* getLamp() const { return lamp; }
    CMyOptionMenu* getProgramMenu() const { return programMenu; }
    COptionMenu* getFileMenu() const { return fileMenu; }
    CMyKickButton* getArrow(bool isNext) const { return isNext ? nextArrow : previousArrow; }
    CViewContainer* getAboutScreen() const { return aboutScreen; }
    bool isAboutShown() const { return aboutShown; }

private:
    void fillProgramMenu();
    void stepProgram(int step);
    void runFileEntry(long entry);
    bool chooseFile(bool isSave, bool isBank, std::string& path);
    void reapChildren();

    Sorvan* plugin;
    PendingParameters pending{kParameterCount};
    std::atomic<bool> opened{false};
    std::atomic<bool> programsChanged{false};
    std::string moduleDirectory;
    Launcher launch;
    std::vector<pid_t> children;
    std::unique_ptr<CFileSelector> fileSelector;

    // Loaded once by the constructor.
    CBitmap* background = nullptr;

    // While open; the frame holds them (and the editor one more reference to the about screen).
    COnOffButton* onOffButton = nullptr;
    std::array<CMyAnimKnob*, kParameterCount> knobs{};
    CMovieBitmap* meter = nullptr;
    CMovieBitmap* lamp = nullptr;
    COptionMenu* fileMenu = nullptr;
    CMyOptionMenu* programMenu = nullptr;
    CMyKickButton* previousArrow = nullptr;
    CMyKickButton* nextArrow = nullptr;
    CClickArea* aboutArea = nullptr;
    CViewContainer* aboutScreen = nullptr;
    bool aboutShown = false;
};

} // namespace sorvan
