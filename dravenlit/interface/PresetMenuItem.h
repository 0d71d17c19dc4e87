#pragma once

#include "dravenlit/gui/Menu.h"
#include "dravenlit/plugin/Presets.h"

#include <string>

class PresetFolder;
class PresetListener;

/** A preset file's entry of a preset menu: picking it hands a copy of the entry (the tree may be rescanned
    meanwhile) to its listener. Owned by its menu; interface thread. */
class PresetMenuItem : public gui::MenuItem {
public:
    static constexpr const char* kNoPresetsText = "(No Presets)";

    PresetMenuItem(std::string itemText, PresetListener& presetListener, PresetFile entry);
    void select() override;

    /** Clears menu and fills it from folder: its sub-folders (each a sub-menu, ticked when it holds
        currentPath), then its presets (their MIDI label when numbered, else their name; ticked when the path
        is currentPath exactly); one disabled "(No Presets)" for an empty folder. */
    static void fillFromFolder(gui::Menu& menu, const PresetFolder& folder, PresetListener& listener,
                               bool numbered, const std::string& currentPath);

    const PresetFile& preset() const { return file; }

private:
    PresetListener& listener;
    PresetFile file;
};
