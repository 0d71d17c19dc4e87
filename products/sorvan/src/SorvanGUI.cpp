/*
 * Builds the editor window, shows the plug-in's state in it and passes the user's actions back.
 * Changes from the plug-in may come from other threads, so they are only recorded; idle applies
 * them to the controls, refreshes the program menu and moves the meter. User input arrives in
 * valueChanged, which sets parameters, switches programs or runs a file menu entry. The views
 * exist between open and close, and a null frame marks the window as closed for the methods in
 * between. Manual and website open in child processes, which idle collects once they end.
 */
#include "products/sorvan/SorvanGUI.h"

#include "platform/system/MessageBox.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFileSelector.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CKickButton.h"
#include "platform/vstgui/CMovieBitmap.h"
#include "platform/vstgui/COnOffButton.h"
#include "platform/vstgui/CTextLabel.h"
#include "platform/vstgui/CViewContainer.h"
#include "products/sorvan/SorvanControls.h"
#include "products/sorvan/SorvanResources.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

// POSIX leaves this declaration to the program; spawnDetached hands the host's environment on to
// the child.
extern char** environ;

namespace sorvan {

namespace {

// One frame for each hundredth of the range, both ends included.
constexpr int kKnobFrames = 101;
constexpr int kMeterFrames = 91;
constexpr CColor kReadoutColour{236, 138, 52, 255};
constexpr CColor kNameColour{226, 230, 236, 255};
constexpr CColor kVersionColour{196, 204, 214, 255};
constexpr float kKnobZoom = 2.0f;
constexpr VstInt32 kLinearKnobMode = 2;
// The formatters below write up to this many bytes, so the text buffer handed to them must be at
// least this large.
constexpr std::size_t kReadoutRoom = 256;
constexpr int kPathRoom = 1024;

void formatDb(float number, char* text) {
    std::snprintf(text, kReadoutRoom, "%2.2f dB", static_cast<double>(number));
}
void formatMs(float number, char* text) {
    std::snprintf(text, kReadoutRoom, "%2.2f ms", static_cast<double>(number));
}
void formatWholeMs(float number, char* text) {
    std::snprintf(text, kReadoutRoom, "%d ms", static_cast<int>(number));
}

struct KnobPlace {
    long picture;
    CRect rect;
    int frameHeight;
    float defaultValue;
    CRect readout;
    Formatter formatter;
};
// Indexed by parameter. On/Off is a button, so its entry is empty and its formatter null; loops
// start at kMaximize and formatReadout turns index 0 away. The default values repeat those of the
// "Default" factory program, so the two should change together.
constexpr KnobPlace kKnobs[kParameterCount] = {
    {},
    {kMaximizePicture, {30, 204, 142, 316}, 112, 0.0f, {61, 337, 111, 347}, formatDb},
    {kTexturePicture, {18, 345, 70, 397}, 52, 0.375f, {19, 417, 69, 427}, formatMs},
    {kKneePicture, {18, 436, 70, 488}, 52, 0.0f, {19, 507, 69, 517}, formatDb},
    {kReleasePicture, {102, 345, 154, 397}, 52, 0.1f, {102, 417, 152, 427}, formatWholeMs},
    {kCeilingPicture, {102, 436, 154, 488}, 52, 1.0f, {102, 507, 152, 517}, formatDb},
};

// The position here is the entry number runFileEntry receives, and separators count: "Save Bank"
// is entry 3. A new line shifts those after it, so the entry constants must follow.
constexpr const char* kFileEntries[] = {"Save Preset", "Load Preset", "-", "Save Bank",     "Load Bank",
                                        "-",           "User Manual", "-", "Mirevo Website"};

constexpr CRect kAboutRect{0, 55, 170, 495};
constexpr CRect kVersionRect{110, 65, 165, 80};
constexpr CRect kAboutCloseRect{150, 0, 170, 20};

// Moves a part's rectangle from the screen's own corner to the frame's coordinates: kVersionRect,
// starting at 110, 65, lands at 110, 120 because the about screen begins 55 down.
CRect within(const CRect& screen, CRect part) {
    return part.offset(screen.left, screen.top);
}

/** The editor's small font. */
CFontRef smallFont() {
    return kNormalFontVerySmall;
}

// Starts a program found through PATH without waiting for it. The child's id is kept because an
// ended child remains a zombie until reapChildren has collected it.
bool spawnDetached(const std::vector<std::string>& argv, std::vector<pid_t>& children) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // The argument list must end in a null pointer. The others point into argv's strings, which
    // outlive the spawn call.
    args.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    children.push_back(child);
    return true;
}

} // namespace

SorvanGUI::SorvanGUI(Sorvan* owner) : AEffGUIEditor(owner), plugin(owner), moduleDirectory(moduleFolder()) {
    // Must come before the first bitmap is created, as bitmaps are made from resource numbers.
    CBitmap::setResources(bitmapResources());
    background = new CBitmap(kBackgroundPicture);
    background->setNoAlpha();
    fileSelector = std::make_unique<CFileSelector>(owner);
    // The size is set at construction, so a host can ask for it before it opens the window.
    rect.left = 0;
    rect.top = 0;
    rect.right = kWidth;
    rect.bottom = kHeight;
    // The knobs drag in straight lines, as the plug-in asks of the kit.
    setKnobMode(kLinearKnobMode);
    plugin->attachView(this);
}

// The plug-in lets go of the view first, so no notification reaches an editor being taken apart.
// The background goes after the frame that uses it.
SorvanGUI::~SorvanGUI() {
    plugin->attachView(nullptr);
    if (frame != nullptr) close();
    background->forget();
    reapChildren();
}

bool SorvanGUI::open(void* ptr) {
    AEffGUIEditor::open(ptr);
    // A host may open again without closing; the old window is then torn down before the new one
    // replaces its pointers.
    if (frame != nullptr) close();
    // The host passes the parent window's id in the pointer itself, so it is converted to a number
    // and not dereferenced.
    frame = new CFrame({0, 0, kWidth, kHeight}, reinterpret_cast<std::uintptr_t>(ptr), this);
    frame->setBackground(background);
    knobs.fill(nullptr);

    for (int index = kMaximize; index < kParameterCount; ++index) {
        const KnobPlace& place = kKnobs[index];
        auto* picture = new CBitmap(place.picture);
        picture->setNoAlpha(); // drawn on its own part of the background: copied, not blended
        auto* knob = new CMyAnimKnob(place.rect, this, index, kKnobFrames, place.frameHeight, picture,
                                     place.readout, place.formatter, smallFont());
        // The knob holds its own reference by now, so the one from creation is given back; the
        // other pictures below follow the same pattern.
        picture->forget();
        knob->setZoomFactor(kKnobZoom);
        knob->setDefaultValue(place.defaultValue);
        knob->getReadout()->setFontColor(kReadoutColour);
        knobs[static_cast<std::size_t>(index)] = knob;
        frame->addView(knob);
    }

    auto* meterPicture = new CBitmap(kMeterPicture);
    meterPicture->setNoAlpha();
    meter = new CMovieBitmap({6, 22, 166, 182}, this, kMeter, kMeterFrames, 160, meterPicture);
    meterPicture->forget();
    // Full scale means no gain reduction, the same value meterValue gives for 0 dB.
    meter->setValue(1.0f);
    frame->addView(meter);
    auto* lampPicture = new CBitmap(kLampPicture);
    // The lamp only displays, so it has no listener. It covers the same area as the meter and is
    // added later, which puts it on top.
    lamp = new CMovieBitmap({6, 22, 166, 182}, nullptr, kOnOff, 2, 160, lampPicture);
    lampPicture->forget();
    frame->addView(lamp);

    auto* onOffPicture = new CBitmap(kOnOffPicture);
    onOffButton = new COnOffButton({149, 1, 169, 21}, this, kOnOff, onOffPicture);
    onOffPicture->forget();
    frame->addView(onOffButton);

    auto* fileOn = new CBitmap(kFileOnPicture);
    auto* fileOff = new CBitmap(kFileOffPicture);
    fileMenu = new COptionMenu({1, 1, 21, 21}, this, kFileMenu, fileOn, fileOff, kNoTextStyle | kNoFrame);
    fileOn->forget();
    fileOff->forget();
    for (const char* entry : kFileEntries)
        fileMenu->addEntry(entry);
    frame->addView(fileMenu);

    programMenu = new CMyOptionMenu({23, 3, 148, 20}, this, kProgramMenu);
    programMenu->setTransparency(true);
    programMenu->setFont(smallFont());
    programMenu->setFontColor(kNameColour);
    programMenu->setStyle(kNoFrame);
    fillProgramMenu();
    frame->addView(programMenu);
    auto* previousPicture = new CBitmap(kPreviousPicture);
    auto* nextPicture = new CBitmap(kNextPicture);
    // The arrows are not added to the frame here; the menu brings them in when the pointer enters
    // it.
    previousArrow = new CMyKickButton({23, 3, 33, 19}, this, kPreviousProgram, 16, previousPicture);
    nextArrow = new CMyKickButton({137, 3, 147, 19}, this, kNextProgram, 16, nextPicture);
    previousPicture->forget();
    nextPicture->forget();
    for (CMyKickButton* arrow : {previousArrow, nextArrow})
        arrow->setMenu(programMenu);
    programMenu->setCompanions(previousArrow, nextArrow);
    previousArrow->forget(); // the menu holds them
    nextArrow->forget();

    aboutArea = new CClickArea({0, 527, 170, 549}, this, kAboutOpen);
    frame->addView(aboutArea);
    // Built once per opening but left out of the frame until showAbout adds it. The editor's own
    // reference keeps it between showings.
    aboutScreen = new CViewContainer(kAboutRect);
    auto* aboutPicture = new CBitmap(kAboutPicture);
    aboutScreen->setBackground(aboutPicture);
    aboutPicture->forget();
    auto* version = new CTextLabel(within(kAboutRect, kVersionRect), kVersionText);
    version->setTransparency(true);
    version->setFont(smallFont());
    version->setFontColor(kVersionColour);
    version->setStyle(kNoFrame);
    version->setHoriAlign(kCenterText);
    aboutScreen->addView(version);
    auto* closePicture = new CBitmap(kAboutClosePicture);
    aboutScreen->addView(
        new CKickButton(within(kAboutRect, kAboutCloseRect), this, kAboutClose, 20, closePicture));
    closePicture->forget();
    aboutShown = false;

    // Every control takes its parameter's current value; what was recorded while closed is older.
    pending.drain([](int, float) {});
    programsChanged.store(false);
    for (int index = 0; index < kParameterCount; ++index)
        applyParameter(index, plugin->getParameter(index));
    // Raised last, when the controls that idle will use exist and hold their values.
    opened.store(true);
    return true;
}

void SorvanGUI::close() {
    // The flag goes first: calls from other threads only record values, never touch the frame.
    opened.store(false);
    CFrame* closing = frame;
    // The pointers are cleared before the frame is deleted, so a callback arriving during the
    // deletion finds a null frame and returns without touching a dying control.
    frame = nullptr;
    onOffButton = nullptr;
    knobs.fill(nullptr);
    meter = lamp = nullptr;
    fileMenu = nullptr;
    programMenu = nullptr;
    previousArrow = nextArrow = nullptr;
    aboutArea = nullptr;
    delete closing;
    // The frame drops its reference only if the screen was showing; this one is the editor's own.
    if (aboutScreen != nullptr) aboutScreen->forget();
    aboutScreen = nullptr;
    aboutShown = false;
    AEffGUIEditor::close();
}

void SorvanGUI::parameterChanged(int index, float value) {
    // Nothing is recorded while the window is closed, since open reads the current values afresh.
    if (opened.load()) pending.record(index, value);
}

// A flag is enough because the menu is rebuilt from the bank as a whole; many renames in a row, as
// when a bank is loaded, cost one rebuild.
void SorvanGUI::programSelected(int /*program*/) {
    programsChanged.store(true);
}

void SorvanGUI::programRenamed(int /*program*/, const char* /*name*/) {
    programsChanged.store(true);
}

float SorvanGUI::meterValue(float gainReduction) {
    const float reduction = std::clamp(gainReduction, 0.0f, kMeterLimit);
    return std::pow(10.0f, -reduction / 17.6f);
}

float SorvanGUI::readoutNumber(int index, float value) {
    // At the top of the range displayNumber multiplies 0 by -0.1, and the resulting negative zero
    // would be printed as "-0.00 dB".
    if (index == kCeiling && value == 1.0f) return 0.0f;
    return static_cast<float>(Sorvan::displayNumber(index, value));
}

void SorvanGUI::formatReadout(int index, float number, char* text) {
    if (index <= kOnOff || index >= kParameterCount) {
        text[0] = '\0';
        return;
    }
    kKnobs[index].formatter(number, text);
}

// Touches the controls directly, so it belongs to the window's thread. The knob takes the
// normalized value and the readout the number shown: Texture 0.375 appears as "1.00 ms".
void SorvanGUI::applyParameter(int index, float value) {
    if (frame == nullptr || index < 0 || index >= kParameterCount) return;
    if (index == kOnOff) {
        onOffButton->setValue(value);
        lamp->setValue(value);
        return;
    }
    CMyAnimKnob* knob = knobs[static_cast<std::size_t>(index)];
    knob->setValue(value);
    knob->getReadout()->setValue(readoutNumber(index, value));
}

// Entries are rebuilt first and the selection set after them, since it refers to a position in the
// new list.
void SorvanGUI::fillProgramMenu() {
    if (programMenu == nullptr) return;
    programMenu->removeAllEntry();
    for (const Program& program : plugin->bank().programs)
        programMenu->addEntry(program.name);
    programMenu->setCurrent(plugin->getProgram());
    programMenu->setDirty();
}

// Values recorded while a popup is open stay pending and are applied at the first idle after it
// closes.
void SorvanGUI::idle() {
    if (!opened.load() || frame == nullptr) return;
    reapChildren();
    // A popup's own loop turns the frame meanwhile: the controls wait for it to close.
    if (programMenu->isPopupOpen() || fileMenu->isPopupOpen()) return;
    pending.drain([this](int index, float value) { applyParameter(index, value); });
    // The flag is cleared before the names are read, so a rename arriving during the rebuild sets
    // it again and is picked up next time.
    if (programsChanged.exchange(false)) fillProgramMenu();
    AEffGUIEditor::idle();
    // Checked again because events handled in the base idle may have closed the window and cleared
    // the meter.
    if (frame != nullptr) meter->setValue(meterValue(plugin->maximizer().gainReduction()));
}

// Menus, arrows and the about areas have tags outside the parameter range, and the host must not
// hear of edits to parameters that do not exist.
void SorvanGUI::beginEdit(VstInt32 index) {
    if (index >= 0 && index < kParameterCount) AEffGUIEditor::beginEdit(index);
}

void SorvanGUI::endEdit(VstInt32 index) {
    if (index >= 0 && index < kParameterCount) AEffGUIEditor::endEdit(index);
}

void SorvanGUI::stepProgram(int step) {
    const int program = plugin->getProgram();
    // Adding the count keeps the left side from going negative: a step of -1 from program 0 gives
    // the last one, and +1 from the last wraps to 0.
    const int target = (program + step + Sorvan::kProgramCount) % Sorvan::kProgramCount;
    plugin->setProgram(target);
    fillProgramMenu();
    plugin->updateDisplay();
}

void SorvanGUI::valueChanged(CDrawContext* /*context*/, CControl* control) {
    if (frame == nullptr) return;
    const long tag = control->getTag();
    const float value = control->getValue();
    switch (tag) {
    case kFileMenu:
        runFileEntry(fileMenu->getCurrent());
        // The entry may have run a dialog during which the window was closed, which leaves this
        // pointer null.
        if (fileMenu != nullptr) fileMenu->setDirty();
        break;
    case kProgramMenu:
        plugin->setProgram(static_cast<VstInt32>(value));
        // Shown at once instead of at the next idle. The same values also wait in the pending
        // store and are applied again there without effect.
        for (int index = 0; index < kParameterCount; ++index)
            applyParameter(index, plugin->getParameter(index));
        fillProgramMenu();
        plugin->updateDisplay();
        break;
    case kPreviousProgram:
    case kNextProgram:
        // On the release only.
        if (value == 0.0f) stepProgram(tag == kPreviousProgram ? -1 : 1);
        break;
    case kAboutClose:
        if (value == 0.0f) showAbout(false);
        break;
    case kAboutOpen:
        if (value != 0.0f) showAbout(true);
        break;
    default:
        // A parameter control's tag is its index. The automated call lets the host record the
        // movement as well as setting the value.
        if (tag >= 0 && tag < kParameterCount)
            plugin->setParameterAutomated(static_cast<VstInt32>(tag), value);
        break;
    }
}

void SorvanGUI::showAbout(bool isShown) {
    if (frame == nullptr || aboutScreen == nullptr || isShown == aboutShown) return;
    aboutShown = isShown;
    if (isShown) {
        aboutScreen->remember(); // the frame's, forgotten when it is taken out
        frame->addView(aboutScreen);
    } else {
        frame->removeView(aboutScreen);
    }
}

// Returns false if the user cancels or no path comes back; `path` is then left untouched.
bool SorvanGUI::chooseFile(bool isSave, bool isBank, std::string& path) {
    const char* extension = isBank ? "vzqb" : "vzqp";
    VstFileType type(isBank ? "SorvanMaximizer Bank (*.vzqb)" : "SorvanMaximizer Preset (*.vzqp)", "",
                     extension, extension);
    VstFileSelect select{};
    char chosen[kPathRoom] = {};
    select.command = isSave ? kVstFileSave : kVstFileLoad;
    select.type = kVstFileType;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    std::snprintf(select.title, sizeof select.title, "%s",
                  isSave ? (isBank ? "Save Bank" : "Save Preset") : (isBank ? "Load Bank" : "Load Preset"));
    select.returnPath = chosen;
    select.sizeReturnPath = kPathRoom;
    if (fileSelector->run(&select) == 0 || chosen[0] == '\0') return false;
    path = chosen;
    // Appended rather than substituted, so a dot in the name survives: "Mix.old" becomes
    // "Mix.old.vzqp", while "Mix.vzqp" stays as it is.
    if (isSave && std::filesystem::path(path).extension() != std::string(".") + extension)
        path += std::string(".") + extension;
    return true;
}

// A cancelled file dialog ends the entry with nothing done. A separator's number falls to the
// default case.
void SorvanGUI::runFileEntry(long entry) {
    std::string path;
    switch (entry) {
    case kSavePreset:
        if (chooseFile(true, false, path)) plugin->savePreset(path);
        break;
    case kLoadPreset:
        if (chooseFile(false, false, path)) plugin->loadPreset(path);
        break;
    case kSaveBank:
        if (chooseFile(true, true, path)) plugin->saveBank(path);
        break;
    case kLoadBank:
        if (chooseFile(false, true, path)) plugin->loadBank(path);
        break;
    case kUserManual:
        openManual();
        break;
    case kWebsiteEntry:
        openWebsite();
        break;
    default:
        break;
    }
}

std::string SorvanGUI::moduleFolder() {
    // Static, so that its address lies in this module's image; dladdr then names the plug-in's
    // file and not the host's. A variable on the stack would belong to no module.
    static const int anchor = 0;
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return {};
    std::error_code error;
    // The loader may report a relative path, which would stop being right once the host changes
    // its working directory. Failure gives an empty string.
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::string{} : file.parent_path().string();
}

std::string SorvanGUI::manualPath() const {
    return (std::filesystem::path(moduleDirectory) / kManualFolder / kManualFile).string();
}

void SorvanGUI::openManual() {
    const std::string path = manualPath();
    std::error_code error;
    // With the error argument an unreadable path yields false instead of throwing, and the user
    // sees the same message as for a missing file.
    if (!std::filesystem::is_regular_file(path, error)) {
        platform::showMessage("The file at \"" + path + "\" doesn't exist!", messages::kCaption);
        return;
    }
    // The path is one argument and passes through no shell, so spaces in it need no quoting.
    const std::vector<std::string> argv{"xdg-open", path};
    // When set, launch takes the arguments in place of starting a process.
    if (launch)
        launch(argv);
    else
        spawnDetached(argv, children);
}

// The prefix must match in lower case, with the slashes; other schemes and plain paths are
// refused, so xdg-open is not handed them.
bool SorvanGUI::isWebAddress(const std::string& address) {
    return address.starts_with("https://") || address.starts_with("http://");
}

void SorvanGUI::openWebsite() {
    const std::string address = kWebsite;
    if (!isWebAddress(address)) return;
    const std::vector<std::string> argv{"xdg-open", address};
    if (launch)
        launch(argv);
    else
        spawnDetached(argv, children);
}

void SorvanGUI::reapChildren() {
    // waitpid gives 0 while the child still runs, so it stays listed. An id means it has ended and
    // is now collected, and -1 that there is nothing to wait for; both drop it. WNOHANG keeps idle
    // from blocking.
    std::erase_if(children, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
}

// Null while the window is closed or for an index out of range. The frame owns the control, so the
// pointer must not be kept beyond close.
CControl* SorvanGUI::parameterControl(int index) const {
    if (frame == nullptr || index < 0 || index >= kParameterCount) return nullptr;
    if (index == kOnOff) return onOffButton;
    return knobs[static_cast<std::size_t>(index)];
}

CMyAnimKnob* SorvanGUI::knob(int index) const {
    if (frame == nullptr || index <= kOnOff || index >= kParameterCount) return nullptr;
    return knobs[static_cast<std::size_t>(index)];
}

} // namespace sorvan
