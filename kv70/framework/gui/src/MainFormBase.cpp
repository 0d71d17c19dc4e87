/*
 * Builds and runs the plug-in's main window: a header with preset name, arrows, menus and compare
 * switch, the component's own form below it, and a save form that stays hidden until needed.
 * Notices from the controls arrive in controlEvent, which calls the method for the action; most of
 * the preset work is done by link.manager. Actions that change the name set headerUpdateMark, and
 * refreshLinks redraws the header later. The header is built before the component view, whose
 * position depends on the header's height. The header and save forms are owned here, while the
 * component's form is obtained from the component.
 */
#include "kv70/framework/gui/MainFormBase.h"

#include <algorithm>
#include <optional>
#include <string>

#include "kv70/framework/component/Component.h"
#include "kv70/framework/gui/ComponentContainerControl.h"
#include "kv70/framework/gui/ComponentUI.h"
#include "kv70/framework/gui/Init_Qaln.h"
#include "kv70/framework/interface/InterfaceBase.h"
#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetFileType.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/platform/FileType.h"
#include "kv70/platform/Library.h"
#include "kv70/toolkit/Controls/ControlDefaults.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Detail/PanelItem.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/Forms/FormManager.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/FileDialog.h"
#include "kv70/window/Module.h"
#include "kv70/window/WindowEvents.h"

namespace Qaln::GUI {

namespace {

using Vesk::DETAIL::CommonMenuEntry;
using Vesk::DETAIL::MenuEntry;
using Vesk::DETAIL::MenuPath;
using Vesk::DETAIL::SeparatorMenuEntry;
using Vesk::DETAIL::SubMenuMenuEntry;
using Zh::Zbl::Path;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

constexpr std::int32_t kReturnKey = 5;
constexpr std::int32_t kKeyCause = 1100;
// Goes before the entry in use. The other entries get kUnmarked instead, so that names start at
// about the same place.
const String kMarked = u"\u2022 ";
const String kUnmarked = u"   ";
const String kPad = u"   ";
static_assert(MainFormBase::kMenuAlignment == (Vesk::DETAIL::StandardMenuControl::kAlignStart |
                                               Vesk::DETAIL::StandardMenuControl::kAlignMiddle));

/** Texts shorter than three characters get trailing spaces, so that a level never shrinks to nothing. */
String padded(String text) {
    // An empty text becomes seven spaces, one character grows to five and two grow to three;
    // longer texts pass unchanged.
    if (text.empty())
        text.append(7, u' ');
    else if (text.size() == 1)
        text.append(4, u' ');
    else if (text.size() == 2)
        text.append(1, u' ');
    return text;
}

// Replaces the first %s and interprets nothing else, so percent signs in the value do no harm. The
// pattern "Delete %s from disk" with the value Pad gives "Delete Pad from disk".
String formatted(const char16_t* pattern, const String& value) {
    String text(pattern);
    const std::size_t at = text.find(u"%s");
    if (at != String::npos) text.replace(at, 2, value);
    return text;
}

/** The entry's folder names below the product's preset folder into folders; none for one at its top level. */
void foldersBelow(const DB::PresetEntry& entry, const String& productFolder, std::vector<String>& folders) {
    // Components are collected after the first one that equals the product folder. For a directory
    // Presets, Prod, Bass, Deep and the product folder Prod, the result is Bass, Deep. If the
    // product folder does not occur, the result is empty as well.
    folders.clear();
    bool found = false;
    for (Zh::Zbl::PathTokenizer token(entry.path.directory(), false); !token.atEnd(); token.next()) {
        if (found)
            folders.push_back(token.component());
        else
            found = token.component() == productFolder;
    }
}

/** The same full directory, volume included. */
bool sameFolder(const DB::PresetEntry& a, const DB::PresetEntry& b) {
    return a.path.volume() == b.path.volume() && a.path.directory() == b.path.directory();
}

} // namespace

MainFormBase::MainFormBase(DB::PresetLink& presetLink) : link(presetLink), component(presetLink.component) {
    setParameterSource(presetLink.interface);
    setName(u"MainForm");
    // This colour shows where neither the header nor the component's form covers the window.
    getBackground().setType(Vesk::DETAIL::PanelItem::kColour);
    getBackground().setColour(kEmptyAreaColour);
}

// The forms and fonts are let go first, because both still use the resource manager closed
// afterwards.
MainFormBase::~MainFormBase() {
    releaseForms();
    if (resources != nullptr) resources->close();
}

// Takes the window apart in dependency order: menus, containers, pointers to controls, forms, then
// fonts. The component's form is detached from its container first, since it is not owned here.
void MainFormBase::releaseForms() {
    closeMenus();
    if (componentContainer != nullptr && componentForm != nullptr) componentContainer->setForm(nullptr);
    // The sub-forms go with the controls that show them, before the forms they show.
    removeAllControls();
    // These point to controls that go with the containers or with the two forms reset below, so
    // they are cleared before the forms are.
    headerContainer = componentContainer = saveContainer = nullptr;
    componentForm = nullptr;
    viewToggle = productButton = nextButton = previousButton = cancelButton = saveButton = nullptr;
    nameLabel = nullptr;
    compareSwitch = nullptr;
    nameField = nullptr;
    browserButton = commandButton = nullptr;
    // Both menu pointers may lead into buttons of the header form. Falling back to the spare menus
    // keeps them usable, so closeMenus and the menu builders need no null checks.
    browser = &spareBrowser;
    commandMenu = &spareCommandMenu;
    headerForm.reset();
    saveForm.reset();
    // The list holds one id for each successful addFont, so acquiring and releasing stay balanced.
    if (resources != nullptr && resources->getFontManager() != nullptr)
        for (const std::int32_t id : fonts)
            resources->getFontManager()->release(id);
    fonts.clear();
}

// The id is remembered only once the font was acquired, as releaseForms gives back whatever is
// listed. Text and highlight share one colour.
bool MainFormBase::addFont(std::int32_t fontId, std::uint32_t colour) {
    Vesk::FontManager* manager = resources != nullptr ? resources->getFontManager() : nullptr;
    if (manager == nullptr) return false;
    Vesk::Font* font = manager->acquire(fontId, 0);
    if (font == nullptr) return false;
    font->setTextColour(colour);
    font->setHighlightColour(colour);
    fonts.push_back(fontId);
    return true;
}

// The controls are built on the first load only, but the header is laid out on each one.
void MainFormBase::loadResources() {
    ParameterLinkForm::loadResources();
    if (!built) {
        built = true;
        buildHeader();
        buildComponentView();
    }
    layoutHeader();
}

// The menus are closed while the form's resources are still loaded.
void MainFormBase::unloadResources() {
    closeMenus();
    ParameterLinkForm::unloadResources();
}

void MainFormBase::buildHeader() {
    // An existing resource manager is kept; fonts and forms created below all draw on it.
    if (resources == nullptr) {
        resources = std::make_unique<Vesk::ResourceManager>();
        resources->open(kResourceSet, kResourceSet);
    }
    // Replaces the defaults that Init_Qaln set, before the header and save forms are loaded.
    Vesk::setControlDefaults(kEntryFont, 0xffdcdcdc, 0xffffffff, 0xff404040, 0xff000000, false);
    addFont(kEntryFont, 0xff000000);
    addFont(kHighlightFont, 0xffb0b0b0);

    headerForm = std::make_unique<Vesk::Form>();
    headerForm->setResourceManager(resources.get());
    headerForm->load(kHeaderForm);
    // An id the form does not contain is skipped, so a header may leave out some of these
    // controls. The name label is not listened to.
    for (const std::int32_t id :
         {kProductButton, kNextButton, kPreviousButton, kViewToggle, kCompareSwitch, kCommandMenu, kBrowser})
        if (Vesk::Control* control = headerForm->findControl(id)) control->addListener(this);
    viewToggle = headerForm->findControl(kViewToggle);
    productButton = headerForm->findControl(kProductButton);
    nextButton = headerForm->findControl(kNextButton);
    previousButton = headerForm->findControl(kPreviousButton);
    // A control of an unexpected kind gives null, the same as a missing one. Later uses of these
    // four pointers therefore test them.
    nameLabel = dynamic_cast<Vesk::LabelControl*>(headerForm->findControl(kNameLabel));
    compareSwitch = dynamic_cast<Vesk::SwitchControl*>(headerForm->findControl(kCompareSwitch));
    browserButton = dynamic_cast<Vesk::ButtonMenuControl2*>(headerForm->findControl(kBrowser));
    commandButton = dynamic_cast<Vesk::ButtonMenuControl2*>(headerForm->findControl(kCommandMenu));
    // Without its button a menu stays what it was, and the code below can still fill it.
    if (browserButton != nullptr) browser = &browserButton->getMenu();
    if (commandButton != nullptr) commandMenu = &commandButton->getMenu();

    const Point headerSize = headerForm->getSize();
    headerContainer = new ComponentContainerControl;
    headerContainer->setId(kHeaderContainer);
    headerContainer->setRect({0, 0, headerSize.x, headerSize.y});
    addControl(headerContainer);
    headerContainer->setForm(headerForm.get());
    headerContainer->setVisible(true);
    headerContainer->setEnabled(true);
    headerContainer->addListener(this);
    headerForm->setVisible(true);

    Vesk::setDefaultControlOption(1);
    commandMenu->setFontId(kEntryFont);
    commandMenu->setSelectedFontId(kHighlightFont);
    buildCommandMenu();

    saveForm = std::make_unique<Vesk::Form>();
    saveForm->setResourceManager(resources.get());
    saveForm->load(kSaveForm);
    const Point saveSize = saveForm->getSize();
    saveContainer = new ComponentContainerControl;
    saveContainer->setId(kSaveContainer);
    saveContainer->setLayer(kSaveLayer);
    saveContainer->setRect(
        {kSavePosition.x, kSavePosition.y, kSavePosition.x + saveSize.x, kSavePosition.y + saveSize.y});
    addControl(saveContainer);
    saveContainer->setForm(saveForm.get());
    saveContainer->addListener(this);
    // The save form waits hidden and disabled until beginSaveAs. Only the container's visibility
    // is switched; the form inside stays visible throughout, which is why isSaveFormShown asks the
    // container.
    saveContainer->setVisible(false);
    saveContainer->setEnabled(false);
    saveForm->setVisible(true);
    for (const std::int32_t id : {kNameField, kCancelButton, kSaveButton})
        if (Vesk::Control* control = saveForm->findControl(id)) control->addListener(this);
    nameField = dynamic_cast<Vesk::TextEditControl*>(saveForm->findControl(kNameField));
    cancelButton = saveForm->findControl(kCancelButton);
    saveButton = saveForm->findControl(kSaveButton);

    Vesk::setDefaultControlOption(1);
    browser->setFontId(kEntryFont);
    if (nameLabel != nullptr) {
        // A label fits itself to its text: its place is the room between the arrows.
        nameRect = nameLabel->getRect();
        // With the left arrow ending at 100 and the right one starting at 300, the name gets 100 +
        // kNameGap to 300 - kNameGap. If an arrow is missing or they are not in this order, the
        // label's own rectangle is used.
        if (previousButton != nullptr && nextButton != nullptr &&
            previousButton->getRect().right < nextButton->getRect().left)
            nameRect = {previousButton->getRect().right + kNameGap, nameRect.top,
                        nextButton->getRect().left - kNameGap, nameRect.bottom};
        nameLabel->setHorizontalAlignment(Vesk::DETAIL::TextItem::kCentred);
        nameLabel->setFontSize(kNameFontSize);
        showName(link.manager.currentName());
    }
    // The slot may already be B when the window opens, so the switch starts from the manager's
    // state.
    if (compareSwitch != nullptr) compareSwitch->setState(link.manager.activeSlot());
}

// Runs after the header is built and again after each change of view. It removes the old
// container, settles which form the component shows, places that form under the header and sizes
// the window to hold both.
void MainFormBase::buildComponentView() {
    setResizable(true, {0, 0});
    const Point headerSize = headerForm != nullptr ? headerForm->getSize() : Point{};
    std::int32_t mode = component.formMode();
    if (mode == COMP::Component::kNoForm) mode = COMP::Component::kMainForm;
    if (componentContainer != nullptr) {
        // The container lets go of the form before it is deleted, because the form belongs to the
        // component.
        if (componentForm != nullptr) componentContainer->setForm(nullptr);
        deleteControl(kComponentContainer);
        componentContainer = nullptr;
        componentForm = nullptr;
    }
    const bool alternative = component.hasAlternativeFormResource();
    // A remembered alternative view falls back to the main form when the component has no such
    // resource.
    if (mode == COMP::Component::kAlternativeForm && !alternative) mode = COMP::Component::kMainForm;
    component.setFormMode(mode, this);
    componentForm = dynamic_cast<Vesk::Form*>(component.currentForm());
    // A component without a form of its own leaves its area empty, so that the save form and the menus
    // have room below the header.
    Point formSize = kEmptyComponentArea;
    if (componentForm != nullptr) {
        // A form that is a ComponentUI learns its main form here, before it is placed and shown.
        if (auto* ui = dynamic_cast<COMP::ComponentUI*>(componentForm)) ui->setMainForm(this);
        formSize = componentForm->getSize();
        componentContainer = new ComponentContainerControl;
        componentContainer->setId(kComponentContainer);
        // With a header of 800 by 60 and a form of 700 by 400, the container spans 0, 60 to 700,
        // 460 and the window becomes 800 by 460.
        componentContainer->setRect({0, headerSize.y, formSize.x, headerSize.y + formSize.y});
        addControl(componentContainer);
        componentContainer->setForm(componentForm);
        componentContainer->setVisible(true);
        componentContainer->setEnabled(true);
        componentContainer->addListener(this);
        componentForm->setVisible(true);
    }
    setSize({std::max(headerSize.x, formSize.x), headerSize.y + formSize.y});
    if (!alternative && viewToggle != nullptr) {
        // Out of sight, its size kept.
        const Rect at = viewToggle->getRect();
        // A toggle 20 high ends up between rows -1020 and -1000, above the window. The control
        // still exists, so the pointer to it stays valid.
        viewToggle->setRect({at.left, -at.height() - 1000, at.right, -1000});
    }
    invalidateAll();
}

// The order of these calls matters: prepareCommandMenu finds the delete and copy entries by the
// positions kDeleteEntry and kCopyEntry. Moving, adding or removing an entry means checking those
// constants.
void MainFormBase::buildCommandMenu() {
    commandMenu->clearMenu();
    const auto command = [this](const String& text, std::int32_t value) {
        auto* entry = new CommonMenuEntry(padded(text));
        // The id is what controlEvent later hands to onMenuCommand.
        entry->id = value;
        addEntry({}, entry);
    };
    command(u"Save as...", kSaveAsCommand);
    command(u"Delete", kDeleteCommand);
    commandMenu->addSeparator({});
    command(u"Copy A to B", kCopyCommand);
    commandMenu->addSeparator({});
    command(u"Show User preset folder", kShowFolderCommand);
    command(u"Open Manual", kManualCommand);
    command(formatted(u"Visit %s on the web", productName()), kWebPageCommand);
}

void MainFormBase::addEntry(const MenuPath& parent, MenuEntry* entry) {
    commandMenu->addMenuEntry(parent, entry);
}

// Stretches the header to the window's width, hangs the product button from the right edge and
// centres the name with its neighbours.
void MainFormBase::layoutHeader() {
    if (headerForm == nullptr || headerContainer == nullptr) return;
    const Point headerSize{getSize().x, headerForm->getSize().y};
    headerForm->setSize(headerSize);
    const Rect held = headerContainer->getRect();
    headerContainer->setRect({held.left, held.top, held.left + headerSize.x, held.bottom});
    if (productButton != nullptr) {
        const Rect at = productButton->getRect();
        // Measured from the right, so the button keeps its distance to that edge at each width.
        const std::int32_t left = headerSize.x - kProductButtonInset;
        productButton->setRect({left, at.top, left + at.width(), at.bottom});
    }
    if (nameLabel == nullptr) return;
    // For a header 800 wide and a name from 300 to 400, the shift is 400 - 350 = 50. The moved
    // rectangle is stored, so a second call at the same width finds a shift of 0 and leaves the
    // controls where they are.
    const std::int32_t shift = headerSize.x / 2 - (nameRect.left + nameRect.right) / 2;
    if (shift == 0) return;
    nameRect = {nameRect.left + shift, nameRect.top, nameRect.right + shift, nameRect.bottom};
    nameLabel->setRect(nameRect);
    // The neighbours move by the same amount as the name, which keeps the gaps between them.
    for (Vesk::Control* control : {previousButton, nextButton, static_cast<Vesk::Control*>(browserButton),
                                   static_cast<Vesk::Control*>(compareSwitch)}) {
        if (control == nullptr) continue;
        const Rect at = control->getRect();
        control->setRect({at.left + shift, at.top, at.right + shift, at.bottom});
    }
}

// Brings the header up to date with the preset manager and the component. Methods elsewhere only
// set marks; the name is redrawn and the save form opened from here.
void MainFormBase::refreshLinks() {
    ParameterLinkForm::refreshLinks();
    // A parameter change the audio thread recorded reaches the component's main form here.
    component.takeHeaderUpdateMark();
    // Taken into a local first, so the manager's mark is fetched on each run, whatever the other
    // two conditions say.
    const bool nameChanged = link.manager.takeNameChanged();
    const bool modified = component.isChangeReported();
    if (nameChanged || headerUpdateMark || modified != shownModified) {
        headerUpdateMark = false;
        shownModified = modified;
        // A changed preset named Bass is shown as "* Bass".
        showName((modified ? String(u"* ") : String()) + link.manager.currentName());
    }
    if (deferredSaveAs) {
        // Cleared before the form opens, so one menu choice opens it once.
        deferredSaveAs = false;
        beginSaveAs();
    }
    // The switch follows the manager, so a change of slot made by other means shows as well.
    if (compareSwitch != nullptr) compareSwitch->setState(link.manager.activeSlot());
}

void MainFormBase::showName(const String& text) {
    if (nameLabel == nullptr) return;
    // The room left for text inside the label once its two margins are taken off.
    const std::int32_t space = nameRect.width() - nameLabel->leftMargin() - nameLabel->rightMargin();
    Vesk::Font* font = nameLabel->getItem().measuringFont();
    const auto width = [font](const String& value) {
        // Without a font the width counts as 0, so the text is shown whole.
        return font != nullptr ? font->getTextWidth(value.c_str(), static_cast<std::int32_t>(value.size()))
                               : 0;
    };
    String fitted = text;
    // Cut one more character each round until the text with its ellipsis fits.
    for (std::size_t keep = text.size(); width(fitted) > space && keep > 0;) {
        // The count refers to the original text, not to the shortened one: Euphoria becomes
        // "Euphori...", then "Euphor...", until it fits. At zero only the ellipsis is left and the
        // loop ends, even if that is still too wide.
        --keep;
        fitted = text.substr(0, keep) + u"...";
    }
    nameLabel->setText(fitted);
    // The label keeps its place in the header: its text is centred in it, whatever its width.
    nameLabel->setRect(nameRect);
}

bool MainFormBase::isSaveFormShown() const {
    return saveContainer != nullptr && saveContainer->isVisible();
}

void MainFormBase::closeMenus() {
    if (commandMenu->isOpen()) commandMenu->close();
    if (browser->isOpen()) browser->close();
}

// Runs just before the menu opens, since both changes depend on the preset and slot of that
// moment.
void MainFormBase::prepareCommandMenu() {
    const DB::PresetEntry current = link.manager.currentEntry();
    if (MenuEntry* entry = commandMenu->entryAt({kDeleteEntry})) {
        // Factory presets cannot be deleted, so the entry is neither enabled nor selectable for
        // them.
        entry->enabled = !current.isFactory;
        entry->selectable = entry->enabled;
    }
    if (auto* entry = dynamic_cast<CommonMenuEntry*>(commandMenu->entryAt({kCopyEntry})))
        entry->text =
            link.manager.activeSlot() == DB::PresetManager::kSlotB ? u"Copy B to A" : u"Copy A to B";
}

// Called for each level as it opens, because submenus get their own control. Levels of another
// kind than StandardMenuControl only get the layer.
void MainFormBase::styleLevel(Vesk::Control* level, bool isCommandMenu) {
    if (level == nullptr) return;
    level->setLayer(kMenuLayer);
    if (auto* standard = dynamic_cast<Vesk::DETAIL::StandardMenuControl*>(level)) {
        standard->setItemAlignment(kMenuAlignment);
        standard->setItemHeight(kMenuEntryStyle);
        standard->setTextColor(kMenuTextColour);
        standard->setHighlightColor(kMenuTextColour);
        standard->setDisabledColor(kMenuTextColour);
        standard->setSeparatorColor(kMenuTextColour);
        standard->setPictureResource(kMenuBackground,
                                     resources != nullptr ? resources->getPictureManager() : nullptr);
        standard->setTextSpacing(kMenuTextSpacing.x, kMenuTextSpacing.y);
    }
    if (isCommandMenu && commandButton != nullptr) commandButton->setState(1);
}

// Adds a submenu and returns the path to it, for use as the parent of further entries.
MenuPath MainFormBase::addSubmenu(const MenuPath& parent, const String& title) {
    browser->addMenuEntry(parent, new SubMenuMenuEntry(padded(title)));
    MenuPath path = parent;
    const Vesk::MenuDataTreeNode* node = browser->nodeAt(parent);
    // The new entry is the last child, so its index is the count less one: with three children
    // after the insertion, it is 2.
    path.push_back(node != nullptr ? static_cast<std::int32_t>(node->children.size()) - 1 : 0);
    return path;
}

// Places one preset below the submenus of its folders, creating those still missing. folderStack
// holds the folder names opened for the preceding entry and nodeStack their menu paths, index by
// index; both must always be cut and extended together. Entries of one folder share a submenu when
// they follow one another in the list.
void MainFormBase::addBrowserEntry(const DB::PresetEntry& entry, const MenuPath& listNode,
                                   const DB::PresetEntry& current, bool isFactoryList) {
    std::vector<String>& folders = folderScratch;
    // The two lists lie under differently named folders: factory presets under the product folder
    // name, user presets under the product name.
    foldersBelow(entry, isFactoryList ? productFolderName() : productName(), folders);
    if (folders.empty()) {
        folderStack.clear();
        nodeStack.clear();
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i < folderStack.size() && folderStack[i] != folders[i]) {
            // After Bass, Deep comes Bass, Hard: the first level matches, the second differs, so
            // both stacks are cut to one level and Hard is opened below Bass.
            folderStack.resize(i);
            nodeStack.resize(i);
        }
        if (folderStack.size() <= i) {
            // This reference may point into nodeStack, so it must not be used after the push_back
            // that follows.
            const MenuPath& parent = nodeStack.empty() ? listNode : nodeStack.back();
            const String& mark = !current.isNone && sameFolder(entry, current) ? kMarked : kUnmarked;
            nodeStack.push_back(addSubmenu(parent, mark + folders[i] + kPad));
            folderStack.push_back(folders[i]);
        }
    }
    // Closes deeper levels left from the entry before: after Bass, Deep, an entry directly in Bass
    // cuts both stacks to one level.
    folderStack.resize(std::min(folderStack.size(), folders.size()));
    nodeStack.resize(std::min(nodeStack.size(), folders.size()));
    const MenuPath& parent = nodeStack.empty() ? listNode : nodeStack.back();
    const String& mark = !current.isNone && entry.sameAs(current) ? kMarked : kUnmarked;
    browser->addMenuEntry(parent, new PresetMenuEntry(padded(mark + entry.name + kPad), entry));
}

// Rebuilds the whole menu in three parts: the factory tree, the user tree, and below a separator
// the presets in the current one's folder, so that neighbours can be reached without opening
// submenus.
void MainFormBase::buildBrowserMenu() {
    browser->clearMenu();
    const DB::PresetEntry current = link.manager.currentEntry();
    DB::PresetDatabase& database = DB::PresetDatabase::instance();
    // Held until the method returns, as the lists are used by reference and must not change while
    // they are walked.
    const Zh::Zbl::ScopedLock hold(database.lock());
    const DB::PresetList& factory = database.factoryList();
    const DB::PresetList& user = database.userList();
    // Without a current preset, the factory side is treated as the one in use.
    const bool onFactory = current.isNone || current.isFactory;

    if (!factory.empty()) {
        const String& mark = onFactory ? kMarked : kUnmarked;
        MenuPath node;
        // Otherwise the path stays empty, which means the top level, and the factory folders
        // appear directly in the menu.
        if (DB::isFactoryAtTop()) node = addSubmenu({}, mark + u"Factory" + kPad);
        folderStack.clear();
        nodeStack.clear();
        for (const DB::PresetEntry& entry : factory)
            if (!entry.name.empty()) addBrowserEntry(entry, node, current, true);
    }
    if (!user.empty()) {
        const String& mark = !current.isNone && !current.isFactory ? kMarked : kUnmarked;
        const MenuPath node = addSubmenu({}, mark + u"User" + kPad);
        // The stacks still hold paths into the factory tree; kept, they would hang user presets
        // below factory folders.
        folderStack.clear();
        nodeStack.clear();
        for (const DB::PresetEntry& entry : user)
            if (!entry.name.empty()) addBrowserEntry(entry, node, current, false);
    }
    const DB::PresetList& inFolder = onFactory && !factory.empty() ? factory : user;
    if (inFolder.empty()) return;
    browser->addSeparator({});
    for (const DB::PresetEntry& entry : inFolder) {
        if (entry.name.empty() || !sameFolder(entry, current)) continue;
        const String& mark = !current.isNone && entry.sameAs(current) ? kMarked : kUnmarked;
        browser->addMenuEntry({}, new PresetMenuEntry(padded(mark + entry.name + kPad), entry));
    }
}

// Receives the notices of the header, save form and containers. The two menus are dealt with first
// and return, so the switch below never sees their ids. The answer is true in all cases.
bool MainFormBase::controlEvent(std::int32_t controlId, std::int32_t eventId, void* payload) {
    if (controlId == kBrowser || controlId == kCommandMenu) {
        Vesk::PopupMenuControl* menu = controlId == kBrowser ? browser : commandMenu;
        if (eventId == Vesk::kMenuAboutToOpenNotice) {
            // The contents are made at the moment of opening, so they reflect the present lists,
            // preset and slot.
            if (controlId == kBrowser)
                buildBrowserMenu();
            else
                prepareCommandMenu();
        } else if (eventId == Vesk::kMenuOpenedLevelNotice && payload != nullptr) {
            styleLevel(static_cast<const Vesk::MenuLevelCreatedNotice*>(payload)->level,
                       controlId == kCommandMenu);
        } else if (eventId == Vesk::kMenuSelectedNotice && payload != nullptr) {
            const auto* notice = static_cast<const Vesk::MenuPathNotice*>(payload);
            // The notice carries only a path, so the entry is looked up in the menu again. A path
            // that leads nowhere or to a disabled entry is ignored.
            const MenuEntry* entry = notice->path != nullptr ? menu->entryAt(*notice->path) : nullptr;
            if (entry == nullptr || !entry->enabled) return true;
            if (controlId == kBrowser)
                onBrowserChoice(entry);
            else
                onMenuCommand(entry->id);
        }
        return true;
    }
    if (eventId == Vesk::kValueCommittedNotice) {
        switch (controlId) {
        case kViewToggle:
            toggleView();
            break;
        case kProductButton:
            showAbout();
            break;
        case kNextButton:
            nextPreset();
            break;
        case kPreviousButton:
            previousPreset();
            break;
        case kCompareSwitch:
            // The state in the report picks the slot: nonzero is B, while zero or a missing report
            // is A.
            if (payload != nullptr && static_cast<const Vesk::SwitchReport*>(payload)->state != 0)
                selectB();
            else
                selectA();
            break;
        case kNameField: {
            // Remembered for the notice that ends the editing, which would otherwise be taken for
            // an Escape and cancel the form.
            fieldCommitted = true;
            const auto* commit = static_cast<const Vesk::TextCommit*>(payload);
            // The event pointer is read as a key event only when a key caused the commit; for
            // other causes it may point to something else. Ending the edit without Return
            // therefore saves nothing.
            const auto* key = commit != nullptr && commit->cause == kKeyCause
                                  ? static_cast<const Zh::Rwo::KeyEvent*>(commit->event)
                                  : nullptr;
            if (key != nullptr && key->keyCode == kReturnKey) commitSaveAs();
            break;
        }
        case kSaveButton:
            commitSaveAs();
            break;
        case kCancelButton:
            cancelSaveAs();
            break;
        default:
            break;
        }
    } else if (eventId == Vesk::kInteractionEndedNotice && controlId == kNameField) {
        // A commit ends the field's editing too; only a key that ends it without one (Escape) cancels.
        const auto* notice = static_cast<const Vesk::InteractionNotice*>(payload);
        if (!fieldCommitted && notice != nullptr && notice->a == kKeyCause) cancelSaveAs();
        // Reset for the next round of editing, or a later Escape would not cancel.
        fieldCommitted = false;
    }
    return true;
}

// Tells the interface that programs and display have changed. A link without an interface is
// allowed and does nothing.
void MainFormBase::notifyInterface() {
    if (auto* plugIn = static_cast<Zh::Trel::InterfaceBase*>(link.interface)) {
        plugIn->programsChanged();
        plugIn->refreshDisplay();
    }
}

// The interface is told even after a failure, but the header is marked for redrawing only on
// success.
void MainFormBase::presetChanged(bool succeeded) {
    if (succeeded) headerUpdateMark = true;
    notifyInterface();
}

void MainFormBase::onBrowserChoice(const MenuEntry* entry) {
    const auto* preset = dynamic_cast<const PresetMenuEntry*>(entry);
    // Submenus and other entries that carry no preset end here.
    if (preset == nullptr || preset->userValue != PresetMenuEntry::kPresetKind) return;
    // The menu's own copy: the database may have been refreshed since the menu was built.
    const DB::PresetEntry chosen = preset->preset;
    presetChanged(link.manager.loadEntry(chosen));
}

void MainFormBase::onMenuCommand(std::int32_t command) {
    switch (command) {
    case kSaveAsCommand:
        // Only noted here: the form opens on the next refreshLinks, after the menu's notice has
        // returned.
        deferredSaveAs = true;
        break;
    case kSaveCommand:
        savePreset();
        break;
    case kDeleteCommand:
        deletePreset();
        break;
    case kCopyCommand:
        copyToOther();
        break;
    case kShowFolderCommand: {
        Path folder;
        // Nothing is opened if the user folder cannot be had.
        if (!DB::getUserPresetFolder(folder, true)) break;
        const std::optional<std::string> directory = Zh::Zbl::systemPathFor(folder.getDirectory(true));
        // One argument, quoted for the split; a folder whose name holds a quotation mark is not opened.
        if (!directory || directory->empty() || directory->find('"') != std::string::npos) break;
        if (Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance())
            module->execute(kFolderOpener, (u"\"" + String::fromUtf8(*directory) + u"\"").c_str());
        break;
    }
    case kManualCommand:
        openManual();
        break;
    case kWebPageCommand:
        visitWebPage();
        break;
    default:
        break;
    }
}

void MainFormBase::savePreset() {
    if (link.manager.saveCurrent()) headerUpdateMark = true;
}

void MainFormBase::previousPreset() {
    presetChanged(link.manager.loadPrevious());
}

void MainFormBase::nextPreset() {
    presetChanged(link.manager.loadNext());
}

// From the alternative view it goes back to the main one. From there it changes only if the
// component has an alternative form, and then the component area is rebuilt for the new size.
void MainFormBase::toggleView() {
    std::int32_t mode = component.formMode();
    if (mode == COMP::Component::kAlternativeForm)
        mode = COMP::Component::kMainForm;
    else if (component.hasAlternativeFormResource())
        mode = COMP::Component::kAlternativeForm;
    else
        mode = COMP::Component::kMainForm;
    component.setFormMode(mode, this);
    buildComponentView();
}

// The compare switch is not touched here, since refreshLinks sets it from the manager's active
// slot.
void MainFormBase::selectA() {
    if (link.manager.selectA()) headerUpdateMark = true;
}

void MainFormBase::selectB() {
    if (link.manager.selectB()) headerUpdateMark = true;
}

void MainFormBase::copyToOther() {
    link.manager.copyToOther();
}

// Any answer other than OK leaves the preset alone. The outcome goes through presetChanged, like
// that of loading.
void MainFormBase::deletePreset() {
    const String text = formatted(u"Delete %s from disk", link.manager.currentName());
    if (Zh::Zbl::messageBox(text, 1, Zh::Zbl::kAnswerOk, 2, u"Delete Preset") != Zh::Zbl::kAnswerOk) return;
    presetChanged(link.manager.deleteCurrent());
}

// Unlike the browser and arrow actions, a file that fails to load gives a message and does not
// notify the interface.
void MainFormBase::openPresetFile() {
    Path start;
    if (!DB::getUserPresetFolder(start, true)) return;
    Zh::Rwo::FileDialog dialog;
    dialog.setInitialPath(start);
    dialog.setTitle(u"Qaln Preset");
    if (const Zh::Zbl::FileType* type = DB::presetFileType()) dialog.addFileType(type->ownGroup());
    if (!dialog.run(Zh::Rwo::FileDialog::kOpen, nullptr)) return;
    const Path chosen = dialog.getResult();
    if (!link.manager.loadFile(chosen)) {
        Zh::Zbl::messageBox(formatted(u"Unable to load the File %s", chosen.fullPath()), 0,
                            Zh::Zbl::kAnswerOk, 0);
        return;
    }
    presetChanged(true);
}

// Opens the save form with the current name as a proposal, or NewPreset if there is none. The
// buttons are enabled again because cancelSaveAs disabled them.
void MainFormBase::beginSaveAs() {
    String proposed = link.manager.currentName();
    if (proposed.empty()) proposed = u"NewPreset";
    if (saveContainer == nullptr || nameField == nullptr) return;
    for (Vesk::Control* button : {cancelButton, saveButton})
        if (button != nullptr) button->setEnabled(true);
    saveContainer->setVisible(true);
    saveContainer->setEnabled(true);
    nameField->setText(proposed);
    nameField->selectAt({nameField->getRect().left, nameField->getRect().top});
    // Asked for last, when the container is already visible and enabled.
    nameField->requestKeyboard();
}

// Closes the save form; commitSaveAs uses it for that as well.
void MainFormBase::cancelSaveAs() {
    if (saveContainer == nullptr) return;
    saveContainer->setVisible(false);
    saveContainer->setEnabled(false);
    for (Vesk::Control* button : {cancelButton, saveButton}) {
        if (button == nullptr) continue;
        button->setEnabled(false);
        // A button built as a switch would otherwise still look pressed when the form opens the
        // next time.
        if (auto* asSwitch = dynamic_cast<Vesk::SwitchControl*>(button)) asSwitch->setPressed(false);
    }
}

// Checks the typed name, asks before replacing, writes the preset and then loads it. Until
// cancelSaveAs is reached, a return leaves the form open with the name as typed.
void MainFormBase::commitSaveAs() {
    if (nameField == nullptr) return;
    const DB::PresetEntry current = link.manager.currentEntry();
    Path target;
    // A new preset goes beside the current one if that is the user's own. With none loaded or a
    // factory preset, it goes to the user preset folder.
    if (current.isNone || current.isFactory) {
        if (!DB::getUserPresetFolder(target, true)) return;
    } else {
        target = current.path;
    }
    if (target.getDirectory(true).empty()) return;
    String fileName = nameField->getText();
    // Separators would turn the name into a path and a dot would look like an extension, so
    // "a/b.c" becomes "a_b_c".
    for (const char16_t unit : {u'\\', u'/', u'.'})
        fileName.replaceAll(unit, u'_');
    if (fileName.empty()) {
        Zh::Zbl::messageBox(u"Please enter a valid name!", 0, Zh::Zbl::kAnswerOk, 0);
        return;
    }
    bool exists = false;
    {
        // The inner block ends the lock before the message box below, so the database is not held
        // while the user decides.
        DB::PresetDatabase& database = DB::PresetDatabase::instance();
        const Zh::Zbl::ScopedLock hold(database.lock());
        for (const DB::PresetEntry& entry : database.userList())
            exists = exists || entry.name == fileName;
    }
    if (exists) {
        const String question = u"\"" + fileName + u"\" already exists. Do you want to replace it?";
        if (Zh::Zbl::messageBox(question, 2, Zh::Zbl::kAnswerYes, 0, u"Save Preset") != Zh::Zbl::kAnswerYes)
            return;
    }
    // The form closes before the file is written and stays closed if writing fails.
    cancelSaveAs();
    Path file;
    file.setDirectory(target.getDirectory(true), true);
    file.setName(fileName);
    file.setFileType(DB::presetFileType());
    file.setExtension(u"plox");
    DB::PresetList made;
    if (!link.manager.saveToFile(file, made, true)) return;
    // The saved file comes back as an entry in this list. Loading it makes the new preset the
    // current one, so its name appears in the header.
    if (!made.empty() && link.manager.loadEntry(made.front())) {
        headerUpdateMark = true;
        notifyInterface();
    }
}

} // namespace Qaln::GUI
