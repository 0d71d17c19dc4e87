#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/framework/component/ComponentForm.h"
#include "kv70/framework/gui/ParameterLinkForm.h"
#include "kv70/framework/presets/PresetEntry.h"
#include "kv70/platform/Path.h"
#include "kv70/platform/String.h"
#include "kv70/toolkit/Controls/Control.h"
#include "kv70/toolkit/Menus/PopupMenuControl.h"

namespace Vesk {
class ButtonMenuControl2;
class Font;
class LabelControl;
class ResourceManager;
class SubFormControl;
class SwitchControl;
class TextEditControl;
} // namespace Vesk

namespace Qaln::COMP {
class Component;
}
namespace Qaln::DB {
struct PresetLink;
}

namespace Qaln::GUI {

class ComponentContainerControl;

/** A preset entry of the browser: it holds a copy of the database's entry, so that a choice made after
    another editor refreshed the database never reaches a freed entry. */
class PresetMenuEntry : public Vesk::DETAIL::CommonMenuEntry {
public:
    static constexpr std::int32_t kPresetKind = 1;
    PresetMenuEntry(const Zh::Zbl::String& title, const DB::PresetEntry& entry)
        : CommonMenuEntry(title), preset(entry) {
        userValue = kPresetKind;
    }
    DB::PresetEntry preset;
};

/** The framework's top-level form of a plug-in editor: the header strip with the preset name, the previous
    and next buttons, the preset browser, the command menu and the A/B switch, the save form, and below them
    the component's own form. All preset work goes to the instance's preset manager through the preset link;
    the lists come from the process-wide database. The product's main form fills in the product actions.
    Made with the editor, editor window's thread only. */
class MainFormBase : public Zh::Trel::ParameterLinkForm,
                     public Vesk::ControlListener,
                     public COMP::ComponentForm {
public:
    static constexpr std::int32_t kFormId = 17300;
    static constexpr std::int32_t kResourceSet = 17400;
    static constexpr std::int32_t kHeaderForm = 17400;
    static constexpr std::int32_t kSaveForm = 17401;
    static constexpr std::int32_t kNameFont = 17402;
    static constexpr std::int32_t kEntryFont = 17403;
    static constexpr std::int32_t kHighlightFont = 17405;
    static constexpr std::int32_t kMenuBackground = 17420;
    static constexpr std::int32_t kHeaderContainer = 17301;
    static constexpr std::int32_t kComponentContainer = 17302;
    static constexpr std::int32_t kSaveContainer = 17303;
    static constexpr Zh::Zbl::Point kSavePosition{40, 30};
    static constexpr std::int32_t kSaveLayer = 6;
    static constexpr std::int32_t kMenuLayer = 10;
    /** The product button's left edge stands this far from the header's right edge. */
    static constexpr std::int32_t kProductButtonInset = 31;
    /** The looks of every opened menu level: the entries' text, highlight, disabled and separator colour,
        their alignment word (at the start, in the middle of their height), their style resource and the
        room between the level's sides and the texts. */
    static constexpr std::uint32_t kMenuTextColour = 0xff404040;
    static constexpr std::int32_t kMenuAlignment = 3;
    static constexpr std::int32_t kMenuEntryStyle = 17413;
    static constexpr Zh::Zbl::Point kMenuTextSpacing{6, 5};
    static constexpr std::int32_t kNameFontSize = 24;
    /** The component area while the component shows no form, and the main form's own colour. */
    static constexpr Zh::Zbl::Point kEmptyComponentArea{640, 320};
    static constexpr std::uint32_t kEmptyAreaColour = 0xFF1E2024;
    /** The name's room ends this far from the previous and next buttons. */
    static constexpr std::int32_t kNameGap = 4;

    // Header controls (form 17400) and save form controls (form 17401).
    enum ControlId : std::int32_t {
        kBrowser = 1,
        kViewToggle = 3,
        kProductButton = 4,
        kNextButton = 6,
        kPreviousButton = 7,
        kNameLabel = 8,
        kCompareSwitch = 10,
        kCommandMenu = 13,
        kNameField = 1001,
        kCancelButton = 1002,
        kSaveButton = 1003,
    };
    // Commands of the command menu, by entry value.
    enum Command : std::int32_t {
        kSaveAsCommand = 1,
        kSaveCommand = 2,
        kDeleteCommand = 3,
        kCopyCommand = 4,
        kShowFolderCommand = 5,
        kManualCommand = 6,
        kWebPageCommand = 7,
    };
    /** The entries of the command menu whose state changes before it opens. */
    static constexpr std::int32_t kDeleteEntry = 1;
    static constexpr std::int32_t kCopyEntry = 3;
    /** What opens the user preset folder: the desktop's opener, in place of the file manager of the
        system this was designed for. */
    static constexpr const char16_t* kFolderOpener = u"/usr/bin/xdg-open";

    explicit MainFormBase(DB::PresetLink& presetLink);
    ~MainFormBase() override;

    void loadResources() override;
    void unloadResources() override;
    /** The header refresh: every timer tick and on activation. */
    void refreshLinks() override;
    bool controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) override;

    virtual void closeMenus();
    virtual void visitWebPage() {}
    virtual void openManual() {}
    virtual void showAbout() {}
    virtual void openPresetFile();
    virtual void savePreset();
    virtual void beginSaveAs();
    virtual void previousPreset();
    virtual void nextPreset();
    virtual void toggleView();
    virtual void selectA();
    virtual void selectB();
    virtual void copyToOther();
    virtual void deletePreset();
    virtual void onMenuCommand(std::int32_t command);
    /** The browser's chosen entry; nothing for one that is not a preset entry. */
    virtual void onBrowserChoice(const Vesk::DETAIL::MenuEntry* entry);

    /** Empties the browser and fills it from the database, under the database's lock. */
    void buildBrowserMenu();
    /** Entry 1 enabled only for a user preset; entry 3 names the copy's direction. */
    void prepareCommandMenu();
    void commitSaveAs();
    void cancelSaveAs();
    /** The header and save forms with their controls and menus go, while the window's form manager, whose
        resources their menus used, is still there; the editor calls it before the manager goes. */
    void releaseForms();
    /** The label's text: the name, cut with "..." until it fits the label's space. */
    void showName(const Zh::Zbl::String& text);
    /** The preset change reaches the plug-in interface and the host's display. */
    void notifyInterface();

    // ComponentForm: what the component form asks of the main form that holds it.
    void notify(std::int32_t, std::int32_t, std::int32_t) override {}
    void setContainer(void*) override {}
    bool loadResource(std::int32_t) override { return true; }
    void setSampleRate(float) override {}
    void editorOpened() override {}
    void editorClosed() override {}
    bool hasStateMark() const override { return false; }
    bool hasMainFormLink() const override { return true; }
    void setHeaderUpdateMark() override { headerUpdateMark = true; }

    /** The menus of the browser and the command menu buttons (menus of their own without them). */
    Vesk::PopupMenuControl& getBrowser() { return *browser; }
    Vesk::PopupMenuControl& getCommandMenu() { return *commandMenu; }
    Vesk::Form* getHeaderForm() const { return headerForm.get(); }
    Vesk::Form* getSaveForm() const { return saveForm.get(); }
    ComponentContainerControl* getSaveContainer() const { return saveContainer; }
    Vesk::LabelControl* getNameLabel() const { return nameLabel; }
    Vesk::TextEditControl* getNameField() const { return nameField; }
    Vesk::ResourceManager* getOwnResources() const { return resources.get(); }
    DB::PresetLink& getLink() const { return link; }
    bool isSaveFormShown() const;

protected:
    /** Adds a font of the set to the form's list, loaded; false when it does not load. */
    bool addFont(std::int32_t fontId, std::uint32_t colour);

private:
    void buildHeader();
    void buildComponentView();
    void buildCommandMenu();
    void layoutHeader();
    void styleLevel(Vesk::Control* level, bool isCommandMenu);
    void addBrowserEntry(const DB::PresetEntry& entry, const Vesk::DETAIL::MenuPath& listNode,
                         const DB::PresetEntry& current, bool isFactoryList);
    void addEntry(const Vesk::DETAIL::MenuPath& parent, Vesk::DETAIL::MenuEntry* entry);
    Vesk::DETAIL::MenuPath addSubmenu(const Vesk::DETAIL::MenuPath& parent, const Zh::Zbl::String& title);
    /** A preset change was made here: the name refreshes on the next tick. */
    void presetChanged(bool succeeded);

    DB::PresetLink& link;
    COMP::Component& component;
    std::unique_ptr<Vesk::ResourceManager> resources;
    std::unique_ptr<Vesk::Form> headerForm;
    std::unique_ptr<Vesk::Form> saveForm;
    ComponentContainerControl* headerContainer = nullptr;
    ComponentContainerControl* componentContainer = nullptr;
    ComponentContainerControl* saveContainer = nullptr;
    Vesk::Form* componentForm = nullptr;
    Vesk::Control* viewToggle = nullptr;
    Vesk::Control* productButton = nullptr;
    Vesk::Control* nextButton = nullptr;
    Vesk::Control* previousButton = nullptr;
    Vesk::LabelControl* nameLabel = nullptr;
    /** The name label's place in the header, which its text never changes. */
    Zh::Zbl::Rect nameRect;
    Vesk::SwitchControl* compareSwitch = nullptr;
    Vesk::ButtonMenuControl2* browserButton = nullptr;
    Vesk::ButtonMenuControl2* commandButton = nullptr;
    Vesk::Control* cancelButton = nullptr;
    Vesk::Control* saveButton = nullptr;
    Vesk::TextEditControl* nameField = nullptr;
    /** The menus used while a header without its menu buttons is shown. */
    Vesk::PopupMenuControl spareBrowser;
    Vesk::PopupMenuControl spareCommandMenu;
    Vesk::PopupMenuControl* browser = &spareBrowser;
    Vesk::PopupMenuControl* commandMenu = &spareCommandMenu;
    std::vector<std::int32_t> fonts;
    /** The folder chain of addBrowserEntry: folder names and their submenus, emptied for each list. */
    std::vector<Zh::Zbl::String> folderStack;
    std::vector<Vesk::DETAIL::MenuPath> nodeStack;
    std::vector<Zh::Zbl::String> folderScratch;
    bool built = false;
    bool headerUpdateMark = false;
    /** Whether the name shows the modified mark. */
    bool shownModified = false;
    bool deferredSaveAs = false;
    /** The name field committed since its last end of editing. */
    bool fieldCommitted = false;
};

} // namespace Qaln::GUI
