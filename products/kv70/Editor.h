#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kv70/framework/gui/EditorVesk.h"
#include "kv70/framework/gui/MainFormBase.h"
#include "kv70/platform/Geometry.h"
#include "kv70/platform/Path.h"
#include "kv70/toolkit/AboutDialog2.h"

namespace Vesk {
class FontManager;
class PictureManager;
} // namespace Vesk

namespace Qaln::APP {

class PlugIn;

/** A small mixin of the forms that own the fonts they make: each is acquired through the form's font manager
    and released when the helper goes. Owned by its form; interface thread. */
class TefraFontHelper {
public:
    TefraFontHelper() = default;
    TefraFontHelper(const TefraFontHelper&) = delete;
    TefraFontHelper& operator=(const TefraFontHelper&) = delete;
    virtual ~TefraFontHelper();
    /** Faces (face, 0), the size, TrueType, the colours first, second, third and again first; false when the
        form has no font manager or the font does not load. */
    bool addFont(Vesk::Form& form, std::int32_t fontId, std::int32_t size, std::uint32_t first,
                 std::uint32_t second, std::uint32_t third, std::int32_t face);
    /** The fonts made so far go back to their manager now; for a form whose manager goes before it does. */
    void releaseFonts();

private:
    std::vector<std::int32_t> fonts;
    Vesk::FontManager* fontManager = nullptr;
};

/** KV 70's about screen: the toolkit's about dialog over the about form, with its two fonts, the heading
    text and the credits. Made, shown and destroyed by MainForm::showAbout; interface thread. */
class AboutScreen : public Vesk::AboutDialog2, public TefraFontHelper {
public:
    static constexpr std::int32_t kTitleSize = 13;
    static constexpr std::int32_t kTextSize = 10;
    static constexpr std::int32_t kFace = 2;

    using AboutDialog2::AboutDialog2;

protected:
    std::int32_t aboutFormId() override;
    std::int32_t versionLabelId() override;
    std::int32_t processorLabelId() override;
    std::int32_t closeSwitchId() override;
    void setUpForm(tAboutForm& form) override;
};

/** The main form of KV 70's editor: the framework's preset header with the product's web page, manual and
    about screen. Held by the editor; interface thread. */
class MainForm : public GUI::MainFormBase {
public:
    static constexpr const char16_t* kManualFile = u"KV 70 Manual English.pdf";
    static constexpr const char* kInstallDirValue = "InstallDir";

    explicit MainForm(DB::PresetLink& presetLink) : MainFormBase(presetLink) {}

    void visitWebPage() override;
    void openManual() override;
    void showAbout() override;

    /** An http or https address with something after the scheme, whatever the case of the scheme. */
    static bool isWebAddress(const std::string& address);
    /** The manual's path for an installation folder (with or without its closing backslash); empty for an
        empty folder. */
    static Zh::Zbl::Path manualPath(const Zh::Zbl::String& installFolder);
    /** The about screen's top-left centred over the window. */
    static Zh::Zbl::Point centredOver(const Zh::Zbl::Rect& window, Zh::Zbl::Point dialogSize);
    /** Where the last about screen stood; for the tests. */
    Zh::Zbl::Rect lastAboutRect() const { return aboutRect; }
    /** Runs the about screen modally; tests replace it to look at the dialog without a window. */
    void setAboutRunner(std::function<void(AboutScreen&, const Zh::Rwo::WindowParams&)> runner) {
        aboutRunner = std::move(runner);
    }

private:
    Zh::Zbl::Rect aboutRect;
    std::function<void(AboutScreen&, const Zh::Rwo::WindowParams&)> aboutRunner;
};

/** KV 70's editor: the key-catching toolkit editor with the framework's form manager, whose main form is the
    product's. Owned by the plug-in (AudioEffect::setEditor), made before the host's first editor request;
    interface thread. */
class Editor : public Zh::VST::KeyCatchingEditorVesk {
public:
    Editor(PlugIn& plugIn, DB::PresetLink& presetLink);
    ~Editor() override;

    void onOpened() override;
    void onClosing() override;

    MainForm& getMainForm() { return mainForm; }
    /** How many times the contents were built; once per editor. */
    std::int32_t buildCount() const { return builds; }

protected:
    void buildContents() override;

private:
    PlugIn& owner;
    DB::PresetLink& link;
    MainForm mainForm;
    std::int32_t builds = 0;
};

} // namespace Qaln::APP
