/*
 * Builds the plug-in's VSTGUI window and keeps its controls, the engine's current program and the
 * host in step. User input arrives in valueChanged, which forwards it to EffectVST. Values coming
 * back from the plug-in enter through setParameter, are only recorded in pending, and reach the
 * controls when idle drains them into applyParameter. The bitmaps held as members live from
 * constructor to destructor, while the frame and its controls exist only between open and close.
 * The atomic opened flag marks that span: open sets it last and close clears it first, so
 * recording starts once the controls exist.
 */
#include "products/duskhall/EffectEditor.h"

#include "platform/vstgui/CAnimKnob.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFileSelector.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CKickButton.h"
#include "platform/vstgui/COnOffButton.h"
#include "platform/vstgui/COptionMenu.h"
#include "platform/vstgui/CTextEdit.h"
#include "products/duskhall/CGlowLamp.h"
#include "products/duskhall/CrowdEngine.h"
#include "products/duskhall/DuskhallResources.h"
#include "products/duskhall/EffectVST.h"
#include "products/duskhall/PanelCrowd.h"
#include "products/duskhall/ProgramFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace duskhall {

namespace {

using namespace layout;

constexpr long kBackgroundId = 118;
constexpr long kMemberKnobId = 119;
constexpr long kPlusId = 120;
constexpr long kMinusId = 121;
constexpr long kSoloId = 125;
constexpr long kSmallKnobId = 126;
constexpr long kRandomiseId = 127;
constexpr long kRandomiseAllId = 128;
constexpr long kPanelId = 129;
constexpr long kDotsId = 130;
constexpr long kMarkerId = 131;
constexpr long kNextProgramId = 132;
constexpr long kPreviousProgramId = 6;
constexpr long kTimeAcrossId = 134;
constexpr long kTimeUpwardsId = 135;
constexpr long kShiftUpwardsId = 136;
constexpr long kPanAcrossId = 137;
constexpr long kSpareDotsId = 138;
constexpr long kSpareMarkerId = 140;
constexpr long kHelpId = 141;
constexpr long kDownArrowId = 144;
constexpr long kUpArrowId = 145;
constexpr long kLampId = 146;
constexpr int kKnobFrames = 65;
constexpr int kMemberKnobSize = 33;
constexpr int kSmallKnobSize = 27;
// Member fields numbered 8 and up have no knob, so a field number is compared with this before it
// indexes memberKnobs.
constexpr int kKnobbedFields = 8;

struct Place {
    long tag;
    int left;
    int top;
};
// The position in this table is the field number: open stores entry j in memberKnobs[j], and
// applyParameter writes field j there. Reordering the rows would attach knobs to the wrong fields.
// The tags do not change with the selected member; valueChanged adds that member's offset.
constexpr Place kMemberKnobs[kKnobbedFields] = {{17, 365, 84},  {18, 421, 84},  {19, 463, 84},  {20, 365, 152},
                                                {21, 421, 152}, {22, 463, 152}, {23, 361, 220}, {24, 425, 220}};
constexpr Place kSmallKnobs[] = {{kGlobalWet, 120, 298}, {kGlobalDry, 160, 298}, {kRandLower, 266, 298},
                                 {kRandUpper, 306, 298}};
constexpr Place kBigKnobs[] = {{kAllpassSpread, 361, 318}, {kPitchAll, 425, 318}};

// The position of a text is the mode number that getDisplayMode returns, so the order matters.
constexpr const char* kDisplayModes[] = {"display  X: pan    Y: spectra", "display  X: pan    Y: time",
                                         "display  X: time   Y: spectra"};
// Both ends of the field range are included; a single-field entry repeats the same field.
struct RandomiseEntry {
    const char* text;
    int firstField;
    int lastField;
};
constexpr RandomiseEntry kRandomiseEntries[] = {
    {"all", kPitchShift, kGain},
    {"all - not gain", kPitchShift, kPan},
    {"spectra shift", kPitchShift, kPitchShift},
    {"spectra mod gain", kPitchModGain, kPitchModGain},
    {"spectra mod speed", kPitchModSpeed, kPitchModSpeed},
    {"time delay", kDelayTime, kDelayTime},
    {"time mod gain", kDelayModGain, kDelayModGain},
    {"time mod speed", kDelayModSpeed, kDelayModSpeed},
    {"pan", kPan, kPan},
    {"gain", kGain, kGain},
};
constexpr const char* kPresetEntries[] = {"Load preset", "Save preset", "Reset current"};
// These values are positions in kPresetEntries, compared with the menu's current entry in
// valueChanged. Both lists have to keep the same order.
enum PresetEntry { kLoadPreset = 0, kSavePreset = 1, kResetCurrent = 2 };
constexpr CColor kNameColour{199, 213, 231, 0};
constexpr const char* kLoadTitle = "Select filename to LOAD";
constexpr const char* kSaveTitle = "Select filename to SAVE";
constexpr int kPathRoom = 1024;

// Inverse of menuValue: entry 3 of 10 is stored as 0.3, and 10 * 0.3 + 0.5 truncates back to 3. A
// value of 1.0 would give 10, so the clamp brings it down to the last entry, 9.
int entryOf(float value, int entries) {
    return std::clamp(static_cast<int>(static_cast<float>(entries) * value + 0.5f), 0, entries - 1);
}

/** The editor's small font: the menus' longest texts fit their places in it. */
CFontRef smallFont() {
    return kNormalFontVerySmall;
}

CBitmap* loadBitmap(long id) {
    return new CBitmap(id);
}

// Frames are stacked vertically in one picture, so only the height is divided: a 20 by 30 image
// with 2 frames placed at (37, 297) covers 37..57 by 297..312. An image that failed to load yields
// a 1 by 1 rectangle instead of reading its size.
CRect imageRect(int left, int top, const CBitmap* image, int frames) {
    const int w = image->isLoaded() ? image->getWidth() : 1;
    const int h = image->isLoaded() ? image->getHeight() / frames : 1;
    return {left, top, left + w, top + h};
}

} // namespace

EffectEditor::EffectEditor(EffectVST* owner, CrowdEngine& crowd)
    : AEffGUIEditor(owner), plugin(owner), engine(crowd) {
    // The resource table is installed before the first picture is requested by its id.
    CBitmap::setResources(bitmapResources());
    background = loadBitmap(kBackgroundId);
    panelPicture = loadBitmap(kPanelId);
    // Both pictures are opaque: drawn as copies rather than blended pixel by pixel.
    background->setNoAlpha();
    panelPicture->setNoAlpha();
    dots = loadBitmap(kDotsId);
    marker = loadBitmap(kMarkerId);
    timeAcross = loadBitmap(kTimeAcrossId);
    timeUpwards = loadBitmap(kTimeUpwardsId);
    shiftUpwards = loadBitmap(kShiftUpwardsId);
    panAcross = loadBitmap(kPanAcrossId);
    spareDots = loadBitmap(kSpareDotsId);
    spareMarker = loadBitmap(kSpareMarkerId);
    downArrow = loadBitmap(kDownArrowId);
    upArrow = loadBitmap(kUpArrowId);
    fileSelector = std::make_unique<CFileSelector>(owner);
    // Reference counted like the bitmaps: created here with one reference, which the destructor
    // gives back.
    secondFont = new CFontDesc(kNormalFontSmall->getName(), 10, kBoldFace);
    // The window takes the background's size, or the layout's fixed size if that picture did not
    // load. open builds the frame from this rectangle.
    rect.left = 0;
    rect.top = 0;
    rect.right = static_cast<std::int16_t>(background->isLoaded() ? background->getWidth() : kWidth);
    rect.bottom = static_cast<std::int16_t>(background->isLoaded() ? background->getHeight() : kHeight);
}

// An open window is closed first, because its frame and controls still use the pictures and the
// font released below.
EffectEditor::~EffectEditor() {
    if (frame != nullptr) close();
    for (CBitmap* bitmap : {background, panelPicture, dots, marker, timeAcross, timeUpwards, shiftUpwards, panAcross,
                            spareDots, spareMarker, downArrow, upArrow})
        bitmap->forget();
    secondFont->forget();
}

// Parameter controls are also entered in the table by tag, which is how setControlValue and
// control() find them. Buttons and menus that stand for no parameter pass false and are reached by
// searching the frame. The frame owns the view from here on and deletes it with itself.
void EffectEditor::addControl(CControl* control, bool isParameter) {
    const long tag = control->getTag();
    if (isParameter && tag >= 0 && tag < kParameterCount) controls[static_cast<std::size_t>(tag)] = control;
    frame->addView(control);
}

// Builds a fresh frame on the host's window handle, fills it, then loads the controls from the
// plug-in's present values. A frame left from an earlier open is closed first, so two never exist
// together.
bool EffectEditor::open(void* ptr) {
    AEffGUIEditor::open(ptr);
    if (frame != nullptr) close();
    frame = new CFrame({0, 0, rect.right - rect.left, rect.bottom - rect.top}, reinterpret_cast<std::uintptr_t>(ptr),
                       this);
    frame->setBackground(background);
    controls.fill(nullptr);

    CBitmap* memberKnob = loadBitmap(kMemberKnobId);
    CBitmap* smallKnob = loadBitmap(kSmallKnobId);
    CBitmap* plus = loadBitmap(kPlusId);
    CBitmap* minus = loadBitmap(kMinusId);
    CBitmap* solo = loadBitmap(kSoloId);
    CBitmap* randomiseButton = loadBitmap(kRandomiseId);
    CBitmap* allButton = loadBitmap(kRandomiseAllId);
    CBitmap* helpButton = loadBitmap(kHelpId);
    CBitmap* lampPicture = loadBitmap(kLampId);

    const PanelCrowd::Pictures pictures{panelPicture, dots, marker, timeAcross, timeUpwards, shiftUpwards,
                                        panAcross, downArrow, upArrow};
    panel = new PanelCrowd(imageRect(2, 2, panelPicture, 1), *this, engine, pictures, kNormalFontSmaller);
    frame->addView(panel);

    const auto makeMenu = [this](const CRect& place, long tag, CFontRef font) {
        auto* menu = new COptionMenu(place, this, tag);
        menu->setTransparency(true);
        menu->setFontColor(kBlackCColor);
        menu->setFont(font);
        return menu;
    };
    // Entry k carries the text k + 1, so the population index is zero-based: index 4 reads as "5"
    // and means members 0 to 4 are present.
    populationMenu = makeMenu({13, 297, 36, 316}, kPopulation, secondFont);
    for (int k = 1; k <= kMenuEntries; ++k)
        populationMenu->addEntry(std::to_string(k).c_str());
    addControl(populationMenu);
    addControl(new CKickButton(imageRect(37, 297, minus, 2), this, kPopulationDown, minus), false);
    addControl(new CKickButton(imageRect(61, 297, plus, 2), this, kPopulationUp, plus), false);

    for (const Place& place : kSmallKnobs)
        addControl(new CAnimKnob({place.left, place.top, place.left + kSmallKnobSize, place.top + kSmallKnobSize},
                                 this, place.tag, kKnobFrames, kSmallKnobSize, smallKnob));
    lamp = new CGlowLamp({96, 308, 108, 320}, lampPicture);
    frame->addView(lamp);

    addControl(new CKickButton(imageRect(204, 310, randomiseButton, 2), this, kRandomise, randomiseButton), false);
    randomiseAllButton = new COnOffButton(imageRect(204, 331, allButton, 2), this, kRandomiseAll, allButton);
    // The scope switch and the two menus below are not parameters. They start from these defaults
    // at each open, and their state is lost on close.
    randomiseAllButton->setValue(1.0f);
    addControl(randomiseAllButton, false);
    randomiseMenu = makeMenu({206, 350, 300, 364}, kRandomiseWhat, smallFont());
    for (const RandomiseEntry& entry : kRandomiseEntries)
        randomiseMenu->addEntry(entry.text);
    randomiseMenu->setCurrent(0);
    addControl(randomiseMenu, false);
    displayMenu = makeMenu({44, 350, 192, 364}, kDisplayMode, smallFont());
    for (const char* text : kDisplayModes)
        displayMenu->addEntry(text);
    displayMenu->setCurrent(0);
    addControl(displayMenu, false);

    selectedMenu = makeMenu({424, 38, 447, 59}, kPersonSelected, secondFont);
    // Placeholders only; applying kPopulation further down writes numbers into the entries that
    // can be chosen.
    for (int k = 0; k < kMenuEntries; ++k)
        selectedMenu->addEntry("--");
    addControl(selectedMenu);
    addControl(new CKickButton(imageRect(448, 39, minus, 2), this, kSelectedDown, minus), false);
    addControl(new CKickButton(imageRect(472, 39, plus, 2), this, kSelectedUp, plus), false);

    for (int j = 0; j < kKnobbedFields; ++j) {
        const Place& place = kMemberKnobs[j];
        memberKnobs[static_cast<std::size_t>(j)] =
            new CAnimKnob({place.left, place.top, place.left + kMemberKnobSize, place.top + kMemberKnobSize}, this,
                          place.tag, kKnobFrames, kMemberKnobSize, memberKnob);
        // Registered by tag, as the layout table does; setParameter finds them through the member's fields.
        addControl(memberKnobs[static_cast<std::size_t>(j)]);
    }
    for (const Place& place : kBigKnobs)
        addControl(new CAnimKnob({place.left, place.top, place.left + kMemberKnobSize, place.top + kMemberKnobSize},
                                 this, place.tag, kKnobFrames, kMemberKnobSize, memberKnob));
    addControl(new COnOffButton(imageRect(385, 41, solo, 2), this, kSolo, solo));
    buildPresetArea();
    auto* help = new COnOffButton(imageRect(280, 383, helpButton, 2), this, kHelp, helpButton);
    addControl(help, false);

    // The editor drops its own references now that the controls are built; the controls keep
    // theirs until the frame is deleted.
    for (CBitmap* bitmap : {memberKnob, smallKnob, plus, minus, solo, randomiseButton, allButton, helpButton,
                            lampPicture})
        bitmap->forget();

    // Every control takes its parameter's current value; what was recorded while closed is older.
    pending.drain([](int, float) {});
    // Population goes first: its branch numbers the selection menu and lowers a selection beyond
    // the population, so the kPersonSelected value read next is already limited.
    for (VstInt32 index : {kPopulation, kPersonSelected})
        applyParameter(index, plugin->getParameter(index));
    // The tags from kPresetCommand to kProgramName are left out. The name is applied on its own
    // afterwards, and since that branch reads the text from the engine, the 0.0f passed with it
    // has no effect.
    for (VstInt32 index = kGlobalWet; index < kFirstMember; ++index)
        if (index < kPresetCommand || index > kProgramName) applyParameter(index, plugin->getParameter(index));
    applyParameter(kProgramName, 0.0f);
    lastSlowTick = std::chrono::steady_clock::now();
    // Set only when the controls exist and hold their values, since from here on setParameter
    // records and idleAt works on them.
    opened.store(true);
    return true;
}

// Builds the program buttons, the preset menu with the program list as its submenu, and the name
// field.
void EffectEditor::buildPresetArea() {
    CBitmap* previous = loadBitmap(kPreviousProgramId);
    CBitmap* next = loadBitmap(kNextProgramId);
    auto* previousButton = new CKickButton(imageRect(76, 383, previous, 2), this, kPreviousProgram, previous);
    auto* nextButton = new CKickButton(imageRect(96, 383, next, 2), this, kNextProgram, next);
    previousButton->setValue(0.0f);
    nextButton->setValue(0.0f);
    addControl(previousButton);
    addControl(nextButton);
    previous->forget();
    next->forget();

    presetMenu = new COptionMenu({8, 383, 73, 396}, this, kPresetCommand);
    programMenu = new COptionMenu({8, 383, 73, 396}, this, kSelectProgram);
    for (COptionMenu* menu : {presetMenu, programMenu}) {
        menu->setTransparency(true);
        menu->setFontColor(kBlackCColor);
        menu->setFont(smallFont());
    }
    for (const char* text : kPresetEntries)
        presetMenu->addEntry(text);
    presetMenu->addSeparator();
    fillProgramMenu();
    presetMenu->addEntry(programMenu, "Presets");
    programMenu->forget(); // the preset menu holds it
    addControl(presetMenu);
    // Entered by hand because addControl would also add it to the frame. As a submenu it is no
    // view of the frame, so this table is the only way control() can find it.
    controls[static_cast<std::size_t>(kSelectProgram)] = programMenu;

    nameField = new CTextEdit({116, 384, 256, 396}, this, kProgramName, engine.program().name);
    nameField->setMaxLength(kNameLength);
    nameField->setFontColor(kBlackCColor);
    nameField->setFont(smallFont());
    nameField->setBackColor(kNameColour);
    nameField->setFrameColor(kNameColour);
    nameField->setStyle(kNoFrame);
    nameField->setHoriAlign(kLeftText);
    addControl(nameField);
}

// Rebuilds the whole list from the bank, so it has to be called after a program name changes. It
// does nothing while the editor is closed.
void EffectEditor::fillProgramMenu() {
    if (programMenu == nullptr) return;
    programMenu->removeAllEntry();
    for (const Program& program : engine.bank().programs)
        programMenu->addEntry(program.name);
}

void EffectEditor::close() {
    // The flag goes first: calls from other threads only record values, never touch the frame.
    opened.store(false);
    // The pointers are cleared before the frame is deleted, which destroys the controls they point
    // to. A valueChanged call fired during that deletion then finds a null frame and returns.
    CFrame* closing = frame;
    frame = nullptr;
    controls.fill(nullptr);
    panel = nullptr;
    lamp = nullptr;
    populationMenu = selectedMenu = randomiseMenu = displayMenu = presetMenu = programMenu = nullptr;
    randomiseAllButton = nullptr;
    nameField = nullptr;
    memberKnobs.fill(nullptr);
    delete closing;
    AEffGUIEditor::close();
}

// Called by EffectVST whenever a value changes, possibly off the interface thread, so it touches
// no control. Values arriving while the window is closed are dropped without loss, because open
// reads the current ones.
void EffectEditor::setParameter(VstInt32 index, float value) {
    if (!opened.load()) return;
    pending.record(index, value);
}

void EffectEditor::idle() {
    idleAt(std::chrono::steady_clock::now());
}

// The time is a parameter, so idle can pass the clock while another caller passes a moment of its
// own choosing.
void EffectEditor::idleAt(std::chrono::steady_clock::time_point now) {
    if (!opened.load() || frame == nullptr) return;
    // While one of these popups is open nothing is drained; the recorded values wait for a later
    // idle call.
    if (populationMenu->isPopupOpen() || presetMenu->isPopupOpen()) return;
    pending.drain([this](int index, float value) { applyParameter(index, value); });
    // The panel is repainted at this slower rate, not on each idle call. A time earlier than the
    // last tick also counts as due, otherwise a backward jump would stall the tick until time
    // caught up.
    if (now - lastSlowTick >= kSlowTick || now < lastSlowTick) {
        lastSlowTick = now;
        panel->setDirty();
        if (isKnobRedrawPending) {
            for (CAnimKnob* knob : memberKnobs)
                knob->setDirty();
            isKnobRedrawPending = false;
        }
    }
    lamp->setDirty();
    // The lamp is lit once per reported clip; clearing the flag lets the engine report the next
    // one.
    if (engine.isClipped()) {
        lamp->setValue(1.0f);
        engine.clearClip();
    }
    AEffGUIEditor::idle();
}

int EffectEditor::populationIndex() const {
    return static_cast<int>(static_cast<float>(kMemberCount) * engine.program().get(kPopulation) + 0.5f);
}

// Unlike populationIndex this is clamped, so the result can go straight into memberIndex.
int EffectEditor::getSelected() const {
    const float value = engine.program().get(kPersonSelected);
    return std::clamp(static_cast<int>(static_cast<float>(kMemberCount) * value + 0.5f), 0, kMemberCount - 1);
}

// The mode lives only in the menu; with the window closed it reads as 0.
int EffectEditor::getDisplayMode() const {
    return displayMenu != nullptr ? static_cast<int>(std::clamp(displayMenu->getCurrent(), 0L, 2L)) : 0;
}

// Divides by the number of entries, not by the last position, so the last entry stays below 1.0:
// entry 9 of 10 is 0.9. An empty menu gives 0 rather than a division by zero.
float EffectEditor::menuValue(const COptionMenu& menu) {
    const long entries = menu.getNbEntries();
    return entries > 0 ? static_cast<float>(menu.getCurrent()) / static_cast<float>(entries) : 0.0f;
}

void EffectEditor::setMenuValue(COptionMenu& menu, float value) {
    const long entries = menu.getNbEntries();
    if (entries > 0) menu.setCurrent(entryOf(value, static_cast<int>(entries)));
}

// Menus need their own path because they hold an entry position, while other controls take the
// 0..1 value directly. The tag must lie inside the parameter range; a parameter without a control
// is skipped.
void EffectEditor::setControlValue(long tag, float value) {
    CControl* control = controls[static_cast<std::size_t>(tag)];
    if (control == nullptr) return;
    if (auto* menu = dynamic_cast<COptionMenu*>(control))
        setMenuValue(*menu, value);
    else
        control->setValue(value);
    control->setDirty();
}

// Shows one parameter value in the window. Population, selection, name and member fields need side
// effects or a different target, and whatever does not return early ends in setControlValue.
void EffectEditor::applyParameter(VstInt32 index, float value) {
    if (frame == nullptr || index < 0 || index >= kParameterCount) return;
    if (index == kPopulation) {
        const int n = std::clamp(static_cast<int>(static_cast<float>(kMemberCount) * value + 0.5f), 0, kMenuEntries);
        // With n = 2 the first three entries read "1", "2", "3" and the rest "--".
        for (int k = 0; k < kMenuEntries; ++k)
            selectedMenu->setEntry(k, k <= n ? std::to_string(k + 1).c_str() : "--");
        // A shrinking population pulls the selection down with it. The plug-in call stores the new
        // selection in the engine and, once the window is open, records it too, so a later drain
        // refreshes the member knobs.
        const int selected = std::min(getSelected(), n);
        plugin->setParameter(kPersonSelected, static_cast<float>(selected) / static_cast<float>(kMemberCount));
        setMenuValue(*selectedMenu, static_cast<float>(selected) / static_cast<float>(kMemberCount));
        selectedMenu->setDirty();
        panel->markForRedraw();
    } else if (index == kPersonSelected) {
        const int n = populationIndex();
        // A selection at or beyond the population is moved to the last member present: with n = 2,
        // a value that rounds to 5 becomes 2 / kMemberCount.
        if (static_cast<int>(static_cast<float>(kMemberCount) * value + 0.5f) >= n)
            value = static_cast<float>(n) / static_cast<float>(kMemberCount);
        const int selected = std::clamp(static_cast<int>(static_cast<float>(kMemberCount) * value + 0.5f), 0,
                                        kMemberCount - 1);
        for (int j = 0; j < kKnobbedFields; ++j)
            memberKnobs[static_cast<std::size_t>(j)]->setValue(engine.program().get(memberIndex(selected, j)));
        // The knobs have their new values but are not marked dirty here; the next slow tick in
        // idleAt repaints them together.
        isKnobRedrawPending = true;
        panel->markForRedraw();
    } else if (index == kProgramName) {
        nameField->setText(engine.program().name);
        fillProgramMenu();
        nameField->setDirty();
        return;
    } else if (index >= kFirstMember) {
        // Only the selected member's fields are on the knobs; a change to another member leaves
        // them alone.
        const int selected = getSelected();
        const int first = memberIndex(selected, 0);
        if (index >= first && index < first + kMemberFields) {
            const int field = (index - kFirstMember) % kMemberFields;
            if (field < kKnobbedFields) {
                memberKnobs[static_cast<std::size_t>(field)]->setValue(value);
                memberKnobs[static_cast<std::size_t>(field)]->setDirty();
            }
            panel->markForRedraw();
        }
        // Falling through to setControlValue would be wrong here: the knobs are registered under
        // one fixed set of tags, so a change to that member would move them while they show
        // another one.
        return;
    }
    setControlValue(index, value);
}

// Moves the matching knob, then reports it through valueChanged as if the knob had been turned.
// The index has to belong to the selected member: for another one the knob stays put, and its old
// value would be sent for the selected member.
void EffectEditor::memberFieldDragged(int index, float value) {
    applyParameter(index, value);
    const int field = (index - kFirstMember) % kMemberFields;
    if (field < kKnobbedFields) valueChanged(nullptr, memberKnobs[static_cast<std::size_t>(field)]);
}

// Receives every control's change. setParameterAutomated both sets the value and tells the host,
// while plain setParameter only sets it. The direct applyParameter calls update the window at once
// instead of waiting for the next idle drain.
void EffectEditor::valueChanged(CDrawContext* /*context*/, CControl* control) {
    if (!opened.load() && frame == nullptr) return;
    const long tag = control->getTag();
    const float value = control->getValue();
    const int n = populationIndex();
    switch (tag) {
    case kPersonSelected: {
        float chosen = menuValue(*selectedMenu);
        // Entries past the population read "--" but can still be picked; such a choice falls back
        // to the last member present.
        if (selectedMenu->getCurrent() > n) {
            chosen = static_cast<float>(n) / static_cast<float>(kMemberCount);
            plugin->setParameter(kPersonSelected, chosen);
            setMenuValue(*selectedMenu, chosen);
        }
        plugin->setParameterAutomated(kPersonSelected, chosen);
        applyParameter(kPersonSelected, chosen);
        break;
    }
    case kPopulation:
        plugin->setParameterAutomated(kPopulation, menuValue(*populationMenu));
        applyParameter(kPopulation, menuValue(*populationMenu));
        break;
    // The two limits push each other: raising the lower knob to 0.7 with the upper at 0.5 moves
    // the upper to 0.7, and the next case does the reverse. randomValue reads both knobs directly.
    case kRandLower: {
        CControl* upper = controls[kRandUpper];
        if (upper->getValue() < value) {
            upper->setValue(value);
            upper->setDirty();
        }
        plugin->setParameterAutomated(kRandLower, value);
        break;
    }
    case kRandUpper: {
        CControl* lower = controls[kRandLower];
        if (value < lower->getValue()) {
            lower->setValue(value);
            lower->setDirty();
        }
        plugin->setParameterAutomated(kRandUpper, value);
        break;
    }
    case kPresetCommand:
        switch (presetMenu->getCurrent()) {
        case kLoadPreset:
            loadProgramFile();
            fillProgramMenu();
            // Loading and resetting change the program's stored data in place. This command makes
            // EffectVST run setProgram on the current program again, which sends the values to the
            // engine and back to the window.
            plugin->setParameter(kReloadProgram, 0.0f);
            break;
        case kSavePreset:
            saveProgramFile();
            break;
        case kResetCurrent:
            engine.bank().loadFactoryProgram(engine.currentProgram());
            plugin->setParameter(kReloadProgram, 0.0f);
            break;
        default:
            break;
        }
        break;
    case kSelectProgram:
        plugin->setParameterAutomated(kSelectProgram, menuValue(*programMenu));
        break;
    case kPreviousProgram:
    case kNextProgram:
        // These two act on release, when the kick button returns to 0, and EffectVST::setParameter
        // likewise ignores other values. The population and selection buttons act on the press
        // instead.
        if (value == 0.0f) {
            frame->invalid();
            plugin->setParameterAutomated(static_cast<VstInt32>(tag), 0.0f);
        }
        break;
    case kProgramName: {
        char text[CTextEdit::kDefaultMaxLength + 1] = {};
        nameField->getText(text);
        char name[kNameLength + 1] = {};
        // The field's text is terminated after its first 25 characters, whatever it holds.
        std::memcpy(name, text, std::min(std::strlen(text), std::size_t{kNameLength}));
        engine.program().setName(name);
        fillProgramMenu();
        plugin->setParameter(kProgramName, value);
        plugin->setParameterAutomated(kProgramName, value);
        break;
    }
    case kPopulationDown:
        if (value != 0.0f && n - 1 >= 0) {
            plugin->setParameter(kPopulation, static_cast<float>(n - 1) / static_cast<float>(kMemberCount));
            applyParameter(kPopulation, static_cast<float>(n - 1) / static_cast<float>(kMemberCount));
            populationMenu->setDirty();
        }
        break;
    case kPopulationUp:
        // Stops at kMemberCount - 1, the index of the last member; the button above stops at 0, so
        // at least one member remains.
        if (value != 0.0f && n < kMemberCount - 1) {
            plugin->setParameter(kPopulation, static_cast<float>(n + 1) / static_cast<float>(kMemberCount));
            applyParameter(kPopulation, static_cast<float>(n + 1) / static_cast<float>(kMemberCount));
            populationMenu->setDirty();
        }
        break;
    case kSelectedDown:
    case kSelectedUp: {
        if (value == 0.0f) break;
        const int selected = getSelected();
        const int target = tag == kSelectedDown ? selected - 1 : selected + 1;
        // Going up is allowed only as far as the population menu's index, which is the last member
        // present.
        if (target >= 0 && (tag == kSelectedDown || populationMenu->getCurrent() >= target)) {
            plugin->setParameter(kPersonSelected, static_cast<float>(target) / static_cast<float>(kMemberCount));
            applyParameter(kPersonSelected, static_cast<float>(target) / static_cast<float>(kMemberCount));
        }
        selectedMenu->setDirty();
        break;
    }
    case kRandomise:
        if (value != 0.0f) randomise();
        break;
    case kDisplayMode:
        panel->markForRedraw();
        break;
    case kHelp:
        panel->setMode(value != 0.0f ? PanelCrowd::kHelpMode : PanelCrowd::kCrowdMode);
        break;
    // Nothing to send: randomise reads these two controls when its button is pressed.
    case kRandomiseWhat:
    case kRandomiseAll:
        break;
    default:
        // A member knob's fixed tag is shifted to the selected member's block: with member 2
        // selected, tag kFirstMember + 3 becomes kFirstMember + 3 + 2 * kMemberFields.
        if (tag >= kFirstMember && tag < kFirstMember + kMemberFields)
            plugin->setParameterAutomated(static_cast<VstInt32>(tag + kMemberFields * getSelected()), value);
        else if (tag >= 0 && tag < kParameterCount)
            plugin->setParameterAutomated(static_cast<VstInt32>(tag), value);
        break;
    }
    control->setDirty();
}

// Gives fresh random values to the chosen fields of the selected member, or of members 0 to the
// population index when the switch is on; index 4 covers five members. The values go through
// setParameter, so the knobs follow at the next drain.
void EffectEditor::randomise() {
    panel->markForRedraw();
    const int last = randomiseAllButton->getValue() != 0.0f ? std::min(populationIndex(), kMemberCount - 1)
                                                             : getSelected();
    const int first = randomiseAllButton->getValue() != 0.0f ? 0 : getSelected();
    const RandomiseEntry& entry =
        kRandomiseEntries[std::clamp(static_cast<int>(randomiseMenu->getCurrent()), 0,
                                     static_cast<int>(std::size(kRandomiseEntries)) - 1)];
    for (int member = first; member <= last; ++member)
        for (int field = entry.firstField; field <= entry.lastField; ++field)
            plugin->setParameter(memberIndex(member, field), randomValue());
}

// Linear between the two limit knobs: with 0.2 and 0.6, a unit() of 0.5 gives 0.4. The knobs must
// exist, so the window has to be open.
float EffectEditor::randomValue() {
    const float lower = controls[kRandLower]->getValue();
    const float upper = controls[kRandUpper]->getValue();
    return lower + (upper - lower) * random.unit();
}

void EffectEditor::saveProgramFile() {
    VstFileType type("VST Effect FXP", "", "fxp", "fxp");
    VstFileSelect select{};
    char path[kPathRoom] = {};
    select.command = kVstFileSave;
    select.type = kVstFileType;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    std::snprintf(select.title, sizeof select.title, "%s", kSaveTitle);
    // The selector writes the chosen path into this local buffer, whose size goes along with it. A
    // cancelled dialog or an empty path ends the save with nothing written.
    select.returnPath = path;
    select.sizeReturnPath = kPathRoom;
    if (fileSelector->run(&select) == 0 || path[0] == '\0') return;
    programfile::save(programfile::withExtension(path), engine.program(), EffectVST::kUniqueId);
}

// Reads the file into the current program's data only. The caller refreshes the menu and issues
// kReloadProgram afterwards, without which the engine and controls would not be sent the new
// values.
void EffectEditor::loadProgramFile() {
    VstFileType type("VST FXP", "", "fxp", "fxp");
    VstFileSelect select{};
    char path[kPathRoom] = {};
    select.command = kVstFileLoad;
    select.type = kVstFileType;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    std::snprintf(select.title, sizeof select.title, "%s", kLoadTitle);
    select.returnPath = path;
    select.sizeReturnPath = kPathRoom;
    if (fileSelector->run(&select) == 0 || path[0] == '\0') return;
    programfile::load(programfile::withExtension(path), engine.program());
}

// Parameter tags come from the table, the panel from its own pointer, and the remaining tags from
// a search of the frame's direct views. The result is null when nothing matches or the window is
// closed, and is valid only until close.
CControl* EffectEditor::control(long tag) const {
    if (frame == nullptr) return nullptr;
    if (tag >= 0 && tag < kParameterCount) return controls[static_cast<std::size_t>(tag)];
    if (tag == PanelCrowd::kTag) return panel;
    for (CView* view : frame->getViews())
        if (auto* c = dynamic_cast<CControl*>(view); c != nullptr && c->getTag() == tag) return c;
    return nullptr;
}

COptionMenu* EffectEditor::menu(long tag) const {
    return dynamic_cast<COptionMenu*>(control(tag));
}

} // namespace duskhall
