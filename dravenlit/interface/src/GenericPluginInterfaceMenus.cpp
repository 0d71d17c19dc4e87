/*
 * Fills the preset, MIDI and help menus of a plugin window when they are about to open, and
 * carries out what the user picks in them. menuOpening chooses the builder from the kind of button
 * that sent the event, and the builder sets entries and ticks from the settings, controller map or
 * preset tree as they are at that moment. The entries hold small functions that run later, on a
 * pick, and fetch the shared settings or the controller map again then, since either may be null.
 * buildPresetMenu and refreshPresets hold the plugin lock while they walk the preset tree. Saving
 * a preset ends in savePresetToFile, which tells the user when the write fails.
 */
#include "dravenlit/interface/GenericPluginInterface.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/SetupDocumentBundle.h"
#include "dravenlit/core/StartupData.h"
#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/OpenSaveDialog.h"
#include "dravenlit/gui/SelectFolderDialog.h"
#include "dravenlit/interface/PresetMenuItem.h"
#include "dravenlit/plugin/ControllerMapping.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/Presets.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

// Targets that are not parameters are numbered from here, so they stay apart from parameter
// indexes as long as there are fewer parameters than this. The third additional name (k = 2)
// becomes target 0x100002.
constexpr std::int32_t kMidiTargetBase = 0x100000;
constexpr const char* kControllerMapFile = "MidiControllerMap.dqm";
constexpr const char* kHomePage = "https://www.dravenlit.com/";
constexpr const char* kSupportPage = "https://www.dravenlit.com/support/";

/** A menu entry that runs an action of the window when picked. */
class ActionItem final : public gui::MenuItem {
public:
    // The function may be empty, as for entries that only hold a submenu; select() tests for that
    // before calling it.
    ActionItem(std::string itemText, std::function<void(gui::MenuItem&)> run)
        : MenuItem(std::move(itemText)), action(std::move(run)) {}
    // The base class handles the pick first, then the action gets this item itself, so that it can
    // change its own tick without looking the item up.
    void select() override {
        MenuItem::select();
        if (action) action(*this);
    }

private:
    std::function<void(gui::MenuItem&)> action;
};

// Appends at the end, so the order of calls is the order shown. The menu takes ownership; the
// returned reference is good only while the item stays in the menu.
gui::MenuItem& addItem(gui::Menu& menu, std::string text, std::function<void(gui::MenuItem&)> action = {}) {
    return menu.insertItem(menu.count(), std::make_unique<ActionItem>(std::move(text), std::move(action)));
}

/** The preset's name as the tree shows it: the file name without its folder and ending. */
std::string presetNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot counts, and a dot in first place is kept so that the name never becomes
    // empty: "Sets/Lead.v2.abc" gives "Lead.v2", while ".abc" stays ".abc".
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// May return null, so callers test the result before they read or change a setting.
GenericPlugin::SharedSettings* shared() {
    return GenericPlugin::sharedSettings();
}

} // namespace

GenericPluginInterface::MidiMenuItem::MidiMenuItem(std::int32_t controllerNumber, const std::string& targetName)
    : MenuItem(std::to_string(controllerNumber) + ": " + targetName), controller(controllerNumber) {}

// Picking the entry takes the target away from this controller number. The map is fetched at the
// time of the pick, and without one nothing is unassigned.
void GenericPluginInterface::MidiMenuItem::select() {
    MenuItem::select();
    if (ControllerMapping* map = GenericPlugin::controllerMap()) map->assign(controller, ControllerMapping::kNoTarget);
}

// The sender must really be a gui::Button, because the cast from void* is not checked. Kinds
// without a menu built here are ignored.
void GenericPluginInterface::menuOpening(void* sender) {
    switch (kindOf(static_cast<gui::Button*>(sender))) {
    case TopBarKind::presetName:
        buildPresetMenu();
        break;
    case TopBarKind::help:
        buildHelpMenu();
        break;
    case TopBarKind::midi:
        buildMidiMenu();
        break;
    default:
        break;
    }
}

void GenericPluginInterface::buildHelpMenu() {
    gui::Menu& menu = *helpMenu;
    menu.clear();
    addItem(menu, "Help Topics", [this](gui::MenuItem&) { postCommand(kOpenHelpFile, 0); });
    // The handler sets the tick from the stored setting after flipping it, so the tick follows
    // what was stored. Without shared settings it leaves both alone.
    gui::MenuItem& hints = addItem(menu, "Show Interactive Help Hints", [this](gui::MenuItem& item) {
        if (GenericPlugin::SharedSettings* settings = shared()) {
            settings->showInteractiveHelp.set(!settings->showInteractiveHelp.get());
            item.ticked.set(settings->showInteractiveHelp.get());
        }
        ui->toolTipsEnabled = true;
    });
    hints.ticked.set(shared() != nullptr && shared()->showInteractiveHelp.get());
    // The entry exists only when bit 2 of the option bits is set; bit 0 does the same for the MIDI
    // switch in buildMidiMenu.
    if ((optionBits & 4u) != 0) {
        gui::MenuItem& displays = addItem(menu, "Show Component Displays", [](gui::MenuItem& item) {
            if (GenericPlugin::SharedSettings* settings = shared()) {
                settings->showComponentDisplays.set(!settings->showComponentDisplays.get());
                item.ticked.set(settings->showComponentDisplays.get());
            }
        });
        displays.ticked.set(shared() != nullptr && shared()->showComponentDisplays.get());
    }
    menu.addSeparator();
    addItem(menu, "Dravenlit Web Site", [this](gui::MenuItem&) { openWebLink(webAddress(0)); });
    addItem(menu, "Dravenlit Support", [this](gui::MenuItem&) { openWebLink(webAddress(1)); });
    menu.addSeparator();
    addItem(menu, "About", [this](gui::MenuItem&) { createAboutDialog(); });
}

// Topic 1 is the support page; any other number falls back to the home page.
std::string GenericPluginInterface::webAddress(std::int32_t topic) const {
    return topic == 1 ? kSupportPage : kHomePage;
}

void GenericPluginInterface::openWebLink(const std::string& address) {
    // The address is stored before the command is posted, because the command itself carries only
    // a number. There is one slot, so a later call replaces the address of an earlier one.
    pendingWebAddress = address;
    postCommand(kOpenWebAddress, 0);
}

void GenericPluginInterface::buildMidiMenu() {
    gui::Menu& menu = *midiMenu;
    menu.clear();
    if ((optionBits & 1u) != 0) {
        AbstractPluginParameter* midiSwitch = midiSwitchParameter();
        // The parameter counts the other way round: a value that rounds to 0 means MIDI is on, and
        // a missing parameter is shown as on too. With 0.3 the item is ticked and a pick sets 1.0;
        // from 1.0 a pick sets 0.0.
        const bool isOn = midiSwitch == nullptr || std::lround(midiSwitch->value()) == 0;
        gui::MenuItem& enable = addItem(menu, "Enable MIDI", [this](gui::MenuItem&) {
            if (AbstractPluginParameter* target = midiSwitchParameter())
                target->setValue(std::lround(target->value()) != 0 ? 0.0f : 1.0f, 0);
        });
        enable.ticked.set(isOn);
        menu.addSeparator();
    }
    gui::MenuItem& clear = addItem(menu, "Clear");
    if (const ControllerMapping* map = GenericPlugin::controllerMap()) {
        // Lists at most one controller for a target, the one with the lowest number. If
        // controllers 7 and 11 both drive target 3, only 7 gets an entry. The lambda captures
        // locals by reference, which is fine because it is used only while the menu is being
        // built.
        const auto addFirstController = [&](std::int32_t target, const std::string& name) {
            for (int n = 0; n < ControllerMapping::kControllerCount; ++n)
                if (map->targetOf(n) == target) {
                    clear.insertItem(clear.count(), std::make_unique<MidiMenuItem>(n, name));
                    return;
                }
        };
        // The index i is the target number stored in the map, so a null parameter is skipped
        // without shifting the numbers of those after it.
        for (int i = 0; i < plugin.parameterCount(); ++i)
            if (const AbstractPluginParameter* parameter = plugin.parameter(i)) addFirstController(i, parameter->name());
        const std::vector<std::string> extra = additionalMidiTargetNames();
        for (std::size_t k = 0; k < extra.size(); ++k)
            addFirstController(kMidiTargetBase + static_cast<std::int32_t>(k), extra[k]);
    }
    addItem(menu, "Revert", [this](gui::MenuItem&) { plugin.loadControllerMap(); });
    addItem(menu, "Save", [this](gui::MenuItem&) {
        // A map that cannot be written is told, like a preset that cannot be.
        if (!plugin.saveControllerMap()) {
            const VersionInfo* info = VersionInfo::shared();
            ui->messageBox(std::string(kPresetSaveFailedText) +
                               (info != nullptr ? info->dataFolder() : std::string{}) + kControllerMapFile,
                           0);
        }
    });
    if (plugin.category() == 1)
        addItem(menu, "Load Factory Settings", [this](gui::MenuItem&) { plugin.loadBuiltInControllerMap(); });
    // Fired before the entries under "Clear" are counted, so any that a listener adds there also
    // enable the submenu.
    midiMenuBuilding.fire(this);
    // Must be read before the separator and "Clear All" go in, since those would make the count
    // non-zero even with nothing assigned.
    const bool anyAssigned = clear.count() > 0;
    clear.enabled.set(anyAssigned);
    if (anyAssigned) {
        clear.addSeparator();
        addItem(clear, "Clear All", [](gui::MenuItem&) {
            if (ControllerMapping* map = GenericPlugin::controllerMap()) map->clear();
        });
    }
}

void GenericPluginInterface::buildPresetMenu() {
    gui::Menu& menu = *presetMenu;
    const std::string current = plugin.presetState().path.get();
    const bool numbered = shared() != nullptr && shared()->enableMidiProgramChanges.get();
    {
        // The entries copy what they need: the tree may be rescanned once the lock is gone.
        ScopedLock guard(pluginLock());
        // A null root is a valid case: the menu then shows a disabled placeholder, and the entries
        // for saving and options still follow. Only that branch clears the menu here; otherwise
        // fillFromFolder receives it with whatever it held before.
        PresetManager* root = plugin.presetManager(-1);
        if (root != nullptr) {
            PresetMenuItem::fillFromFolder(menu, *root, *this, numbered, current);
        } else {
            menu.clear();
            addItem(menu, PresetMenuItem::kNoPresetsText).enabled.set(false);
        }
        menu.addSeparator();
        // The second separator belongs to the extra folders, so without them the tree and the save
        // entries are parted by just one.
        if (root != nullptr && !root->extraFolders.empty()) {
            for (const std::unique_ptr<PresetFolder>& extra : root->extraFolders) {
                gui::MenuItem& entry = addItem(menu, extra->name);
                PresetMenuItem::fillFromFolder(entry, *extra, *this, numbered, current);
                // Ticks the folder that holds the current preset, so it can be found without
                // opening the submenus.
                entry.ticked.set(extra->containsPath(current));
            }
            menu.addSeparator();
        }
    }
    if (shared() != nullptr && shared()->savePresetItemEnabled.get())
        addItem(menu, "Save", [this](gui::MenuItem&) { savePreset(); });
    addItem(menu, "Save As...", [this](gui::MenuItem&) { savePresetAs(); });
    menu.addSeparator();
    gui::MenuItem& options = addItem(menu, "Options");
    gui::MenuItem& programChanges = addItem(options, "Enable MIDI Program Changes", [](gui::MenuItem&) {
        if (GenericPlugin::SharedSettings* settings = shared())
            settings->enableMidiProgramChanges.set(!settings->enableMidiProgramChanges.get());
    });
    programChanges.ticked.set(numbered);
    options.addSeparator();
    addItem(options, "Save As Default", [this](gui::MenuItem&) { saveAsDefault(); });
    options.addSeparator();
    addItem(options, "Open Other Preset...", [this](gui::MenuItem&) { openOtherPreset(); });
    addItem(options, "Change Preset Folder...", [this](gui::MenuItem&) { changePresetFolder(); });
    addItem(options, "Restore Factory Presets", [this](gui::MenuItem&) { restoreFactoryPresets(); });
    addItem(options, "Refresh", [this](gui::MenuItem&) { refreshPresets(); });
}

// Loads a preset by its path alone, without looking it up in the preset tree; the shown name is
// derived from the file name. Cancelling the dialog leaves the current preset as it is.
void GenericPluginInterface::openOtherPreset() {
    std::unique_ptr<gui::OpenSaveDialog> dialog = ui->createOpenDialog();
    dialog->initialFolder.set(GenericPlugin::presetFolder());
    dialog->filter.set(kOpenPresetFilter);
    dialog->defaultExtension.set(kPresetExtension);
    if (!dialog->run()) return;
    const std::string path = dialog->fileName.get();
    loadPresetFile(PresetFile(path, presetNameOf(path)));
}

void GenericPluginInterface::savePresetAs() {
    std::unique_ptr<gui::OpenSaveDialog> dialog = ui->createSaveDialog();
    dialog->initialFolder.set(GenericPlugin::presetFolder());
    dialog->filter.set(kSavePresetFilter);
    dialog->defaultExtension.set(kPresetExtension);
    if (dialog->run()) {
        savePresetToFile(dialog->fileName.get());
        return;
    }
    GenericPlugin::rescanPresets(GenericPlugin::presetFolder());
}

void GenericPluginInterface::savePreset() {
    const PresetState& preset = plugin.presetState();
    // A preset without a name is not written, and the user gets no message in that case.
    if (preset.name.get().empty()) return;
    savePresetToFile(preset.path.get());
}

// Returns true once the file is written; on failure it shows the path in a message first and then
// returns false, so callers need not report it again.
bool GenericPluginInterface::savePresetToFile(const std::string& path) {
    if (plugin.savePresetFile(path, -1, -1)) return true;
    ui->messageBox(kPresetSaveFailedText + path, 0);
    return false;
}

void GenericPluginInterface::saveAsDefault() {
    const std::unique_ptr<PresetFile> target = plugin.defaultPresetItem();
    // The plugin may have no default preset item, and then nothing is saved.
    if (target == nullptr) return;
    // A default that cannot be written is told, not dropped in silence.
    savePresetToFile(target->path);
}

void GenericPluginInterface::changePresetFolder() {
    std::unique_ptr<gui::SelectFolderDialog> dialog = ui->createSelectFolderDialog();
    dialog->title.set("Select a folder to store your presets");
    dialog->folder.set(GenericPlugin::presetFolder());
    // Cancelling returns before both the rescan and the saving of settings, so neither happens.
    if (!dialog->run()) return;
    GenericPlugin::rescanPresets(dialog->folder.get());
    plugin.saveSettings();
}

void GenericPluginInterface::restoreFactoryPresets() {
    if (ui->messageBox(kFactoryRestoreQuestion, kConfirmationBox)) return;
    if (!restoreSetupDocuments(true, GenericPlugin::presetFolder())) ui->messageBox(kFactoryRestoreFailedText, 0);
}

void GenericPluginInterface::refreshPresets() {
    // Held for the whole refresh, because buildPresetMenu walks the same tree under this lock and
    // must not meet it half rescanned.
    ScopedLock guard(pluginLock());
    PresetManager* root = plugin.presetManager(-1);
    if (root == nullptr) return;
    root->rescan(root->path);
    for (const std::unique_ptr<PresetFolder>& extra : root->extraFolders) {
        // The name is copied before the scan and put back afterwards, so the folder keeps its
        // label in the menu whatever the scan does to it.
        const std::string shownName = extra->name;
        extra->scan(extra->path, PresetFolder::kScanBudgetMs);
        extra->name = shownName;
    }
}
