/*
 * Runs the editor window and what its main form offers: the about dialog, the manual and the web
 * page. Editor ties its window to the form manager and publishes the window handle through the
 * preset link while it is open. The about dialog gets its fonts through TefraFontHelper, which
 * remembers what it acquired so that it can release it again. Web address and credits come from
 * textResource, which answers any failure with an empty string.
 */
#include "products/kv70/Editor.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "kv70/framework/gui/FormManager.h"
#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/platform/Registry.h"
#include "kv70/platform/Volume.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Fonts/Font.h"
#include "kv70/toolkit/Fonts/FontManager.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Module.h"
#include "kv70/window/WindowParams.h"
#include "products/kv70/PlugIn.h"
#include "products/kv70/Resources.h"

namespace Qaln::APP {

namespace {

using Zh::Zbl::Path;
using Zh::Zbl::Point;
using Zh::Zbl::Rect;
using Zh::Zbl::String;

/** The about screen's window: a parented dialog (flag 0x40) at a given position (0x2), style 136. */
constexpr std::uint32_t kAboutStyle = 136;

bool hasScheme(const std::string& address, const char* scheme) {
    const std::string prefix(scheme);
    if (address.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    return true;
}

} // namespace

// ---- TefraFontHelper ----

TefraFontHelper::~TefraFontHelper() {
    releaseFonts();
}

// Releases once for each successful acquire in addFont. The list and the manager are cleared
// afterwards, so the destructor may call it again without a second release.
void TefraFontHelper::releaseFonts() {
    if (fontManager != nullptr)
        for (const std::int32_t id : fonts)
            fontManager->release(id);
    fonts.clear();
    fontManager = nullptr;
}

bool TefraFontHelper::addFont(Vesk::Form& form, std::int32_t fontId, std::int32_t size, std::uint32_t first,
                              std::uint32_t second, std::uint32_t third, std::int32_t face) {
    Vesk::FontManager* manager = form.getFontManager();
    // All fonts of one helper must come from the same manager, because releaseFonts hands every id
    // back to the one stored.
    if (manager == nullptr || (fontManager != nullptr && manager != fontManager)) return false;
    Vesk::Font* font = manager->acquire(fontId, 0);
    if (font == nullptr) return false;
    fontManager = manager;
    // Recorded before the font is loaded, so it is released later even if load fails.
    fonts.push_back(fontId);
    font->setFaces(face, 0);
    font->setSize(size);
    font->setKind(Vesk::Font::kTrueType);
    font->setTextColour(first);
    font->setHighlightColour(second);
    font->setBackgroundColour(third);
    font->setCaretColour(first);
    return font->load(form.getPictureManager(), manager);
}

// ---- AboutScreen ----

std::int32_t AboutScreen::aboutFormId() {
    return resources::kAboutForm;
}
std::int32_t AboutScreen::versionLabelId() {
    return resources::kVersionLabel;
}
std::int32_t AboutScreen::processorLabelId() {
    return resources::kProcessorLabel;
}
std::int32_t AboutScreen::closeSwitchId() {
    return resources::kCloseSwitch;
}

// The fonts come first, since the labels below are fitted with them.
void AboutScreen::setUpForm(tAboutForm& form) {
    addFont(form, resources::kAboutTitleFont, kTitleSize, 0xFF212121, 0xFF000000, 0xFFFFFFFF, kFace);
    addFont(form, resources::kAboutTextFont, kTextSize, 0xFF000000, 0xFF212121, 0xFFFFFFFF, kFace);
    // The version and processor lines were fitted in the record's font; they fit again in the one made here.
    for (const std::int32_t id : {resources::kVersionLabel, resources::kProcessorLabel}) {
        auto* line = dynamic_cast<Vesk::LabelControl*>(form.findControl(id));
        if (line == nullptr) continue;
        // Held in a copy, because the next line empties the label.
        const String text = line->getItem().getText();
        line->setText(String());
        line->setText(text);
    }
    if (auto* label = dynamic_cast<Vesk::LabelControl*>(form.findControl(resources::kAboutTextLabel)))
        label->setTextResource(resources::kAboutText);
    if (auto* credits = dynamic_cast<Vesk::TextEditControl*>(form.findControl(resources::kCreditsField)))
        credits->setText(String::fromUtf8(textResource(resources::kCreditsText)));
}

// ---- MainForm ----

void MainForm::visitWebPage() {
    const std::string address = textResource(resources::kWebAddress);
    // Only a web address: whatever the resource says, no local file or program is opened.
    if (!isWebAddress(address)) return;
    if (Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance()) module->openURL(address.c_str());
}

bool MainForm::isWebAddress(const std::string& address) {
    return hasScheme(address, "http://") || hasScheme(address, "https://");
}

// Puts the manual's path together under the install folder. "C:\KV" and "C:\KV\" both lead to
// "C:\KV\Documentation\" followed by kManualFile. An empty folder gives an empty path, which
// openManual takes as nothing to open.
Path MainForm::manualPath(const String& installFolder) {
    if (installFolder.empty()) return Path();
    String text = installFolder;
    if (!text.endsWith(u'\\')) text += u'\\';
    text += u"Documentation\\";
    text += kManualFile;
    return Path(text);
}

void MainForm::openManual() {
    String folder;
    // The empty default makes a missing registry value end in the empty path tested below.
    Zh::Zbl::Registry::getStringOr(kInstallDirValue, String(), folder, 2);
    const Path manual = manualPath(folder);
    if (manual.isEmpty()) return;
    // Only an existing regular ".pdf" file reaches the opener, as its one argument.
    const std::optional<std::string> system = Zh::Zbl::systemPathFor(manual.fullPath());
    // The size test comes first, as size() - 4 would wrap around on a shorter name. The comparison
    // is case-sensitive, so ".PDF" is refused.
    if (!system || system->size() < 4 || system->compare(system->size() - 4, 4, ".pdf") != 0) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(*system, error) || error) return;
    if (Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance()) module->openFile(manual);
}

// With the window's left edge at 100, a width of 800 and a dialog 300 wide, the dialog starts at
// 100 + 500 / 2 = 350. A dialog wider than the window gets a negative offset and sticks out
// equally on both sides.
Point MainForm::centredOver(const Rect& window, Point dialogSize) {
    return {window.left + (window.width() - dialogSize.x) / 2,
            window.top + (window.height() - dialogSize.y) / 2};
}

void MainForm::showAbout() {
    Vesk::ResourceManager aboutResources;
    // Opened before the screen is filled and closed only after the inner block ends, so the screen
    // is destroyed while its resources are still open.
    aboutResources.open(resources::kAboutMaps, resources::kAboutMaps);
    {
        auto* frame = dynamic_cast<Vesk::Window<Zh::Rwo::VSTWindow>*>(
            getContainer() != nullptr ? static_cast<Vesk::FormManager*>(getContainer())->frame() : nullptr);
        AboutScreen screen(frame);
        screen.fillInfo(&aboutResources);
        Zh::Rwo::WindowParams params;
        params.flags = Zh::Rwo::WindowParams::kHasParent | Zh::Rwo::WindowParams::kHasPosition |
                       Zh::Rwo::WindowParams::kHasSize | Zh::Rwo::WindowParams::kClientSize;
        // The rectangle below is worked out in screen coordinates.
        params.flags &= ~Zh::Rwo::WindowParams::kClientPosition;
        params.parent = frame;
        params.style = kAboutStyle;
        Rect window;
        // Without a frame the rectangle keeps its initial value and the dialog is centred over
        // that.
        if (frame != nullptr) {
            frame->getRect(window, false);
            Point origin{0, 0};
            frame->clientToScreen(origin);
            // Only the size from getRect is used. The corner is the client area's origin in screen
            // coordinates, so a frame nested in a host window is placed where it really appears.
            window = {origin.x, origin.y, origin.x + window.width(), origin.y + window.height()};
        }
        const Point dialogSize = screen.getAboutForm().getSize();
        const Point at = centredOver(window, dialogSize);
        params.rect = {at.x, at.y, at.x + dialogSize.x, at.y + dialogSize.y};
        aboutRect = params.rect;
        // A runner, if set, gets the finished screen and parameters in place of the dialog being
        // opened.
        if (aboutRunner)
            aboutRunner(screen, params);
        else
            screen.open(params);
    }
    aboutResources.close();
}

// ---- Editor ----

Editor::Editor(PlugIn& plugIn, DB::PresetLink& presetLink)
    : KeyCatchingEditorVesk(&plugIn, new GUI::FormManager), owner(plugIn), link(presetLink),
      mainForm(presetLink) {}

Editor::~Editor() {
    // An open window is closed before the forms and their manager go.
    if (isOpen()) close();
    mainForm.releaseForms();
    // The form manager lets the main form's resources go: it goes while the main form is still here.
    setFormManager(nullptr, false);
}

void Editor::onOpened() {
    // Set before the base class runs its own opening, so the handle is already there for code
    // called from it. onClosing goes the other way and clears it last.
    link.editorWindow = static_cast<std::uintptr_t>(editorWindow.getHandle());
    KeyCatchingEditorVesk::onOpened();
    DB::PresetDatabase::instance().refresh();
}

void Editor::onClosing() {
    KeyCatchingEditorVesk::onClosing();
    // The menus are closed while the link still holds the window handle.
    mainForm.closeMenus();
    link.editorWindow = 0;
}

void Editor::buildContents() {
    ++builds;
    // The manager gets a pointer to a member of this editor, so it must not outlive the editor;
    // the destructor takes it away in time.
    if (auto* manager = dynamic_cast<GUI::FormManager*>(getFormManager())) manager->setMainForm(&mainForm);
}

// ---- Resources ----

std::string textResource(std::int32_t id) {
    Zh::Rwo::AppModule* module = Zh::Rwo::AppModule::instance();
    // An id outside 16 bits is refused, because the cast below would turn it into another one:
    // 65541 would become 5.
    if (module == nullptr || id < 0 || id > 0xFFFF) return {};
    std::unique_ptr<Zh::Zbl::ResourceStream> stream(
        module->openResourceStream(static_cast<std::uint16_t>(id), "TEXT", 1));
    if (!stream) return {};
    const std::int64_t size = stream->storage().bytesRemaining();
    // Empty resources and those above 64 KiB count as absent, which also keeps the size within the
    // 32-bit read below.
    if (size <= 0 || size > 65536) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    // A short read gives an empty string rather than text padded with zero characters.
    if (stream->storage().read(text.data(), static_cast<std::uint32_t>(size)) !=
        static_cast<std::uint32_t>(size))
        return {};
    return text;
}

} // namespace Qaln::APP
