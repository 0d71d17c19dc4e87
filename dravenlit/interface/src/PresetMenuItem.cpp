/*
 * Fills a menu with a tree of presets, folders first, and reports a chosen preset to the listener.
 * fillFromFolder calls itself for each subfolder and ticks the way down to the current preset.
 */
#include "dravenlit/interface/PresetMenuItem.h"

#include "dravenlit/interface/PresetListener.h"

#include <memory>
#include <utility>

PresetMenuItem::PresetMenuItem(std::string itemText, PresetListener& presetListener, PresetFile entry)
    : MenuItem(std::move(itemText)), listener(presetListener), file(std::move(entry)) {}

void PresetMenuItem::select() {
    MenuItem::select();
    // A copy: loading may rescan the tree the menu was built from.
    const PresetFile chosen = file;
    listener.presetChosen(chosen);
}

void PresetMenuItem::fillFromFolder(gui::Menu& menu, const PresetFolder& folder, PresetListener& listener,
                                    bool numbered, const std::string& currentPath) {
    menu.clear();
    if (folder.subfolders.empty() && folder.presets.empty()) {
        // An empty folder gets one disabled entry in place of an empty menu.
        gui::MenuItem& none = menu.insertItem(menu.count(), std::make_unique<gui::MenuItem>(kNoPresetsText));
        none.enabled.set(false);
        return;
    }
    for (const std::unique_ptr<PresetFolder>& sub : folder.subfolders) {
        gui::MenuItem& entry = menu.insertItem(menu.count(), std::make_unique<gui::MenuItem>(sub->name));
        const bool holdsCurrent = sub->containsPath(currentPath);
        entry.ticked.set(holdsCurrent);
        // Only a folder holding the current preset passes the path on; elsewhere it is empty, so
        // no preset below gets a tick.
        fillFromFolder(entry, *sub, listener, numbered, holdsCurrent ? currentPath : std::string{});
    }
    for (const std::unique_ptr<PresetFile>& preset : folder.presets) {
        // A preset without a label shows its name even when numbering is on.
        std::string text = numbered && !preset->label.empty() ? preset->label : preset->name;
        gui::MenuItem& entry =
            menu.insertItem(menu.count(), std::make_unique<PresetMenuItem>(std::move(text), listener, *preset));
        entry.ticked.set(!currentPath.empty() && currentPath == preset->path);
    }
}
