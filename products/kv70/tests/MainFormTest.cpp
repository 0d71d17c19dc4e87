// KV 70's main form and editor on the module started in the test's process, with its own resources, preset
// folders in a temporary folder, the message boxes captured and the program starts recorded.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "SwSelPictures.h"
#include "kv70/framework/gui/FormManager.h"
#include "kv70/framework/presets/PresetDatabase.h"
#include "kv70/framework/presets/PresetManager.h"
#include "kv70/platform/Region.h"
#include "kv70/platform/Registry.h"
#include "kv70/toolkit/Controls/LabelControl.h"
#include "kv70/toolkit/Controls/SubFormControl.h"
#include "kv70/toolkit/Controls/SwitchControl.h"
#include "kv70/toolkit/Controls/TextEditControl.h"
#include "kv70/toolkit/Detail/MenuControl.h"
#include "kv70/toolkit/Detail/MenuEntry.h"
#include "kv70/toolkit/Menus/ButtonMenuControl2.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/window/Module.h"
#include "kv70/window/Picture.h"
#include "kv70/window/WindowEvents.h"
#include "kv70/window/src/FileDialogX11.h"
#include "kv70/window/src/LayerConnection.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/testing/TemporaryFolder.h"
#include "platform/x11/Connection.h"
#include "platform/x11/FileDialogWindow.h"
#include "platform/x11/Window.h"
#include "platform/x11/testing/StepScript.h"
#include "platform/x11/testing/XServer.h"
#include "products/kv70/Editor.h"
#include "products/kv70/Resources.h"
#include "products/kv70/tests/StartedModule.h"

namespace {

namespace fs = std::filesystem;
using platform::MessageButton;
using Qaln::APP::MainForm;
using Qaln::DB::PresetEntry;
using Qaln::DB::PresetList;
using Qaln::GUI::MainFormBase;
using Vesk::DETAIL::CommonMenuEntry;
using Zh::Zbl::Path;
using Zh::Zbl::String;

constexpr std::int32_t kAuthoringApp = 25;

// The toolkit has its own form of path text, so a system path goes through the conversion first.
Path pathOf(const fs::path& file) {
    return Path(Zh::Zbl::pathTextFromSystem(file.string()));
}

std::string utf8(const String& text) {
    return String::toUtf8(text);
}

/** The titles of a menu node's children, without their marks and padding. */
std::vector<std::string> titlesAt(const Vesk::PopupMenuControl& menu, const Vesk::DETAIL::MenuPath& path) {
    std::vector<std::string> titles;
    const Vesk::MenuDataTreeNode* node = menu.nodeAt(path);
    // A path that leads nowhere gives an empty list, which then fails the caller's comparison and
    // not the process.
    if (node == nullptr) return titles;
    for (const auto& child : node->children) {
        const auto* entry = dynamic_cast<const CommonMenuEntry*>(child->entry.get());
        // Whatever is no common entry is listed as "-". That is how separators come into the
        // expected lists, and why they take up an index.
        std::string text = entry != nullptr ? utf8(entry->text) : std::string("-");
        // The set holds a space and the three bytes of the bullet, each matched singly. For a
        // marked "Big Clear" the first four bytes are skipped.
        const std::size_t begin = text.find_first_not_of(" \xE2\x80\xA2");
        const std::size_t end = text.find_last_not_of(' ');
        // A text of nothing but marks and spaces has no begin and becomes an empty title.
        titles.push_back(begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1));
    }
    return titles;
}

// Owns the whole surroundings of a main form: folders, started module, plug-in, form manager and
// form. The form exists once a test calls makeForm, so the tests that go through the editor leave
// it null.
class KV70MainForm : public ::testing::Test {
protected:
    KV70MainForm() {
        Qaln::APP::registerResources(Qaln::APP::productModule().getHandle());
        Qaln::APP::registerFaces(Qaln::APP::productModule().getHandle());
        // Program starts are recorded and reported as successful, so no browser or file manager
        // opens. The function holds this fixture's address and must not outlive it.
        previousStarter = Zh::Rwo::DETAIL::setProgramStarter(
            [this](const std::string& program, const std::vector<std::string>& arguments) {
                starts.push_back({program, arguments});
                return true;
            });
    }
    ~KV70MainForm() override {
        // The forms go while the manager whose resources their menus used is there, the form before the
        // plug-in it shows.
        if (form != nullptr) form->releaseForms();
        manager.reset();
        form.reset();
        if (plugIn != nullptr) kv70_test::close(plugIn);
        // Put back here, as the recording function would otherwise point into a destroyed fixture.
        Zh::Rwo::DETAIL::setProgramStarter(previousStarter);
    }
    // The module's start is checked here and not in the constructor, because a fatal assertion
    // needs a function that can return early. When it fails, the test's body is not run.
    void SetUp() override {
        ASSERT_TRUE(module.started);
        plugIn = module.create();
        ASSERT_NE(plugIn, nullptr);
    }

    // Lies below the folder that the machine root variable names, so the factory presets are found
    // without touching the real system.
    fs::path factoryFolder() const { return root / "machine/programs/common/Quorvane/KV 70"; }
    fs::path userFolder() const { return root / "documents/Quorvane/KV 70"; }

    /** A preset file of the instance's current state. */
    void writePreset(const fs::path& file) {
        fs::create_directories(file.parent_path());
        // The save wants a list as an argument; what ends up in it is of no interest here.
        PresetList ignored;
        // The state saved is the instance's present one. Presets written one after another
        // therefore hold the same sound, and the tests tell them apart by name.
        ASSERT_TRUE(plugIn->presetLink().manager.saveToFile(pathOf(file), ignored, false));
    }
    /** Factory files for the names ("Large/Air" is Large/Air.plox), then the database made from them and the
        user folder. */
    void configure(const std::vector<std::string>& factoryNames) {
        std::vector<String> names;
        for (const std::string& name : factoryNames) {
            // The files come first, as the database is built from them in the call below. It gets
            // the names without the ending: "Large/Air", not "Large/Air.plox".
            writePreset(factoryFolder() / (name + ".plox"));
            names.push_back(String::fromUtf8(name));
        }
        ASSERT_TRUE(Qaln::DB::PresetDatabase::instance().configure(kAuthoringApp, names, {String(u"KV 70")},
                                                                   u"Reverb", u"Halls"));
    }
    PresetEntry entryNamed(const std::string& name) {
        Qaln::DB::PresetDatabase& database = Qaln::DB::PresetDatabase::instance();
        // Held through both lists, and the entry is handed out as a copy: a refresh makes the
        // lists anew, and a reference into them would be left behind.
        const Zh::Zbl::ScopedLock hold(database.lock());
        // Factory entries are searched first, so a user preset of the same name would not be found
        // here.
        for (const PresetList* list : {&database.factoryList(), &database.userList()})
            for (const PresetEntry& entry : *list)
                if (utf8(entry.name) == name) return entry;
        // Marks the test as failed but does not end it, since a function with a result cannot use
        // a fatal assertion. The caller goes on with an empty entry.
        ADD_FAILURE() << "no preset " << name;
        return {};
    }
    /** The form as the editor's form manager installs it. */
    MainForm& makeForm() {
        form = std::make_unique<MainForm>(plugIn->presetLink());
        form->setSize({640, 40});
        // The manager gets a bare pointer while the fixture keeps the ownership, which is why the
        // destructor lets the manager go before the form.
        manager->setMainForm(form.get());
        return *form;
    }
    /** "Save as..." chosen, the next tick, the name typed and the save button. */
    void saveAs(const std::string& name) {
        form->onMenuCommand(MainFormBase::kSaveAsCommand);
        // Stands in for the window's timer, which does not run in a test without a window.
        form->refreshLinks();
        // A failure here leaves this helper only; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(form->isSaveFormShown());
        form->getNameField()->setText(String::fromUtf8(name));
        form->commitSaveAs();
    }

    // One recorded program start. The arguments stay separate, so a test can tell one argument
    // with a space from two.
    struct Start {
        std::string program;
        std::vector<std::string> arguments;
    };

    // The order of the members counts: the folder, then the variables that point into it, then the
    // module that reads them. Destruction runs the other way round, so the module ends while its
    // folders are still there.
    platform::testing::TemporaryFolder root;
    platform::testing::ScopedEnvironment machine{"WINPLATFORM_MACHINE_ROOT", root / "machine"};
    platform::testing::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", root / "documents"};
    platform::testing::ScopedEnvironment settings{"WINPLATFORM_SETTINGS_ROOT", root / "settings"};
    kv70_test::StartedModule module;
    Qaln::APP::PlugIn* plugIn = nullptr;
    std::unique_ptr<MainForm> form;
    // Made with the fixture, before any form, so a test can reach its overlay without an editor.
    std::unique_ptr<Qaln::GUI::FormManager> manager = std::make_unique<Qaln::GUI::FormManager>();
    // Takes the message boxes in place of the screen. An answer has to be set with answerNext
    // before the action that asks.
    platform::CapturedMessages messages;
    std::vector<Start> starts;
    Zh::Rwo::DETAIL::ProgramStarter previousStarter;
};

TEST_F(KV70MainForm, SavesUnderANewNameBesideTheCurrentUserPresetOrInTheUserFolder) {
    configure({"Large/Air"});
    writePreset(userFolder() / "Mine/Deep/Plate.plox");
    // The file was written after the database had been configured, so without this the entry could
    // not be found by name.
    ASSERT_TRUE(Qaln::DB::PresetDatabase::instance().refresh());
    makeForm();
    struct Case {
        const char* current;
        const char* typed;
        fs::path expected;
        const char* catches;
    };
    const Case cases[] = {
        {"Air", "Bright Air", userFolder() / "Bright Air.plox",
         "a factory preset saves into the user folder"},
        {"Plate", "Plate Two", userFolder() / "Mine/Deep/Plate Two.plox",
         "a user preset in a sub-folder saves beside it"},
        {"Air", "a/b.c", userFolder() / "a_b_c.plox", "slash and full stop become underscores"},
        {"Air", "back\\slash", userFolder() / "back_slash.plox", "a backslash becomes an underscore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Each row loads its starting preset again, because the save before it made the new file
        // the current preset.
        ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed(c.current)));
        saveAs(c.typed);
        EXPECT_TRUE(fs::is_regular_file(c.expected)) << c.expected;
        EXPECT_FALSE(form->isSaveFormShown());
        // The name is the file's stem, so for "a/b.c" the form must show the replaced "a_b_c" and
        // not what was typed.
        EXPECT_EQ(utf8(plugIn->presetLink().manager.currentName()), c.expected.stem().string());
    }
    // No row meets a name already taken, so neither a question nor an error may have come up.
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(KV70MainForm, AsksBeforeReplacingANameOfAnyUserFolderAndKeepsTheFormOpenOnAnEmptyName) {
    configure({"Large/Air"});
    // Lies in a sub-folder, while the save would go to the top of the user folder. The two paths
    // do not collide, so the question can only come from comparing names.
    writePreset(userFolder() / "Other/Dup.plox");
    ASSERT_TRUE(Qaln::DB::PresetDatabase::instance().refresh());
    makeForm();
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Air")));

    messages.answerNext(MessageButton::no);
    saveAs("Dup");
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "\"Dup\" already exists. Do you want to replace it?");
    EXPECT_EQ(messages.messages()[0].caption, "Save Preset");
    EXPECT_EQ(messages.messages()[0].buttons, platform::MessageButtons::yesNo);
    EXPECT_FALSE(fs::exists(userFolder() / "Dup.plox")) << "a declined replacement saves nothing";
    EXPECT_TRUE(form->isSaveFormShown());

    // The declined save left the form open with its name still typed, so committing again is
    // enough to get the same question.
    messages.answerNext(MessageButton::yes);
    form->commitSaveAs();
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "Dup.plox"));
    EXPECT_FALSE(form->isSaveFormShown());

    form->beginSaveAs();
    form->getNameField()->setText(String());
    form->commitSaveAs();
    // Two questions and the refusal of the empty name, so the newest message is at index 2.
    ASSERT_EQ(messages.messages().size(), 3u);
    EXPECT_EQ(messages.messages()[2].text, "Please enter a valid name!");
    EXPECT_TRUE(form->isSaveFormShown());
    form->cancelSaveAs();
    EXPECT_FALSE(form->isSaveFormShown());
}

TEST_F(KV70MainForm, ReturnInTheNameFieldSavesAndEscapeCancels) {
    configure({"Large/Air"});
    makeForm();
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Air")));
    // Hands the key straight to the field, the way the window would, and needs neither a window
    // nor the focus.
    const auto press = [&](std::int32_t keyCode) {
        Zh::Rwo::KeyEvent key;
        key.keyCode = keyCode;
        form->getNameField()->handleEvent(Zh::Rwo::kKeyDownEvent, &key);
    };
    form->beginSaveAs();
    form->getNameField()->setText(String());
    press(5); // Return
    // Return on an empty name must report it once. A second message would mean that the end of
    // editing had committed again.
    EXPECT_EQ(messages.messages().size(), 1u) << "an empty name is refused";
    EXPECT_TRUE(form->isSaveFormShown()) << "the end of the field's editing after its commit cancels nothing";
    const Zh::Zbl::Rect field = form->getNameField()->getRect();
    // The refused commit ended the field's editing, and Escape is to be tried on a field being
    // edited.
    form->getNameField()->selectAt({field.left, field.top}); // the field clicked again
    press(1);                                                // Escape
    EXPECT_FALSE(form->isSaveFormShown());

    form->beginSaveAs();
    form->getNameField()->setText(u"Keyed");
    press(5);
    // The current preset is a factory one, so the file goes to the top of the user folder.
    EXPECT_TRUE(fs::is_regular_file(userFolder() / "Keyed.plox"));
    EXPECT_FALSE(form->isSaveFormShown());
}

TEST_F(KV70MainForm, CommandMenuOffersDeleteForUserPresetsAndNamesTheCopyDirection) {
    configure({"Large/Air"});
    writePreset(userFolder() / "Mine.plox");
    ASSERT_TRUE(Qaln::DB::PresetDatabase::instance().refresh());
    makeForm();
    EXPECT_EQ(titlesAt(form->getCommandMenu(), {}),
              (std::vector<std::string>{"Save as...", "Delete", "-", "Copy A to B", "-",
                                        "Show User preset folder", "Open Manual", "Visit KV 70 on the web"}));
    // Looks the entry up at each call, so the answer is that of the latest preparation.
    const auto deleteEnabled = [&] {
        return form->getCommandMenu().entryAt({MainFormBase::kDeleteEntry})->enabled;
    };
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Air")));
    // The menu is brought up to date here, as it would be before opening. The checks after each
    // load or slot change depend on this call.
    form->prepareCommandMenu();
    EXPECT_FALSE(deleteEnabled()) << "a factory preset cannot be deleted";
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Mine")));
    form->prepareCommandMenu();
    EXPECT_TRUE(deleteEnabled());
    EXPECT_EQ(titlesAt(form->getCommandMenu(), {})[MainFormBase::kCopyEntry], "Copy A to B");
    // Copying first gives slot B the same preset, so "Mine" is still the current one when the
    // deletion is tried below.
    form->copyToOther();
    form->selectB();
    // Makes sure the slot did change; otherwise the title below would be checked against the wrong
    // direction.
    ASSERT_EQ(plugIn->presetLink().manager.activeSlot(), Qaln::DB::PresetManager::kSlotB);
    form->prepareCommandMenu();
    EXPECT_EQ(titlesAt(form->getCommandMenu(), {})[MainFormBase::kCopyEntry], "Copy B to A");

    // Delete asks first; only OK removes the file.
    messages.answerNext(MessageButton::cancel);
    form->onMenuCommand(MainFormBase::kDeleteCommand);
    EXPECT_TRUE(fs::exists(userFolder() / "Mine.plox"));
    messages.answerNext(MessageButton::ok);
    form->onMenuCommand(MainFormBase::kDeleteCommand);
    EXPECT_FALSE(fs::exists(userFolder() / "Mine.plox"));
    // One message for each of the two commands, so the cancelled one did ask.
    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_EQ(messages.messages()[0].text, "Delete Mine from disk");
    EXPECT_EQ(messages.messages()[0].caption, "Delete Preset");
    EXPECT_EQ(messages.messages()[0].icon, platform::MessageIcon::warning);
}

TEST_F(KV70MainForm, ShowsTheUserFolderThroughTheDesktopOpenerAsItsOneArgument) {
    configure({"Large/Air"});
    makeForm();
    // Separators count as entries: Save as 0, Delete 1, separator 2, Copy 3, separator 4, the user
    // folder 5.
    const Vesk::DETAIL::MenuPath entry{5};
    Vesk::MenuPathNotice notice{0, 0, &entry};
    // Goes in by the notice the menu sends, so the way from an entry's place to its command is
    // tested too, not just the command.
    form->controlEvent(MainFormBase::kCommandMenu, Vesk::kMenuSelectedNotice, &notice);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, "/usr/bin/xdg-open");
    ASSERT_EQ(starts[0].arguments.size(), 1u) << "a folder with a space stays one argument";
    // Appending an empty name adds the closing separator, which stays through the normalising, so
    // the opener must be given the folder with it.
    EXPECT_EQ(fs::path(starts[0].arguments[0]).lexically_normal(), (userFolder() / "").lexically_normal());
    // No step of this test writes a user preset, so the folder has to come from the code under
    // test.
    EXPECT_TRUE(fs::is_directory(userFolder()));
}

TEST_F(KV70MainForm, BrowserPutsFactoryFoldersAtTheRootUnlessOneNameHasNoFolder) {
    // The factory-at-top flag stays once set in the process: the case with folders only comes first.
    configure({"Large/Air", "Large/Big Clear", "Small/Room"});
    writePreset(userFolder() / "Mine/Plate.plox");
    ASSERT_TRUE(Qaln::DB::PresetDatabase::instance().refresh());
    makeForm();
    // Loaded before the menu is built, since both the mark and the presets below the separator
    // follow the current preset.
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Big Clear")));
    form->buildBrowserMenu();
    const Vesk::PopupMenuControl& browser = form->getBrowser();
    // The root holds the folders, then a separator and the presets of the current one's folder:
    // "Big Clear" is in "Large", so "Air" stands beside it and "Room" does not.
    EXPECT_EQ(titlesAt(browser, {}),
              (std::vector<std::string>{"Large", "Small", "User", "-", "Air", "Big Clear"}));
    EXPECT_EQ(titlesAt(browser, {0}), (std::vector<std::string>{"Air", "Big Clear"}));
    EXPECT_EQ(titlesAt(browser, {2}), (std::vector<std::string>{"Mine"}));
    EXPECT_EQ(titlesAt(browser, {2, 0}), (std::vector<std::string>{"Plate"}));
    // Index 5 is "Big Clear", after three folders, the separator and "Air". The raw text is read
    // because titlesAt takes the mark off.
    const auto* marked = dynamic_cast<const CommonMenuEntry*>(browser.entryAt({5}));
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(utf8(marked->text).rfind("\xE2\x80\xA2 ", 0), 0u) << "the current preset carries the mark";

    // "Lone" has no folder, and that one name moves all factory presets into a submenu of their
    // own. The browser reference from above still serves, as the same menu is filled again.
    configure({"Large/Air", "Lone"});
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Air")));
    form->buildBrowserMenu();
    EXPECT_EQ(titlesAt(browser, {}), (std::vector<std::string>{"Factory", "User", "-", "Air"}));
    // "Small/Room.plox" is still on disk from the first part but no longer in the names given, so
    // it is not listed.
    EXPECT_EQ(titlesAt(browser, {0}), (std::vector<std::string>{"Large", "Lone"}));
}

TEST_F(KV70MainForm, ABrowserChoiceLoadsItsOwnCopyAfterTheDatabaseWasRefreshed) {
    configure({"Large/Air", "Small/Room"});
    makeForm();
    // The browser button is about to open its menu.
    Vesk::MenuButtonPress press;
    // The menu is filled in answer to this notice, so the entry looked up below is one made by the
    // form itself.
    form->controlEvent(MainFormBase::kBrowser, Vesk::kMenuAboutToOpenNotice, &press);
    // With the factory presets in their own submenu (a name without a folder, earlier in the process) the
    // folders stand one level deeper.
    const Vesk::DETAIL::MenuPath room =
        Qaln::DB::isFactoryAtTop() ? Vesk::DETAIL::MenuPath{0, 1, 0} : Vesk::DETAIL::MenuPath{1, 0};
    const Vesk::DETAIL::MenuEntry* chosen = form->getBrowser().entryAt(room);
    // The list of root titles goes into the failure text, because the expected place depends on a
    // flag an earlier test may have set.
    ASSERT_NE(chosen, nullptr) << ::testing::PrintToString(titlesAt(form->getBrowser(), {}));
    // Another instance's editor opens: the lists are made anew, their old entries gone.
    ASSERT_TRUE(Qaln::DB::PresetDatabase::instance().refresh());
    // The new list has another order: the choice is not resolved by its old place either.
    configure({"Small/Booth", "Large/Air", "Small/Room"});
    // The notice carries just the old place in the menu. Resolved against the new lists it could
    // mean another preset, so "Room" comes out right only through what the menu kept.
    const Vesk::MenuPathNotice notice{0, 0, &room};
    form->controlEvent(MainFormBase::kBrowser, Vesk::kMenuSelectedNotice,
                       const_cast<Vesk::MenuPathNotice*>(&notice));
    EXPECT_EQ(utf8(plugIn->presetLink().manager.currentName()), "Room");
}

TEST_F(KV70MainForm, NameShowsTheModifiedMarkAndEndsInAnEllipsisWhenTooLong) {
    configure({"Large/Air"});
    makeForm();
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Air")));
    form->refreshLinks();
    Vesk::LabelControl& label = *form->getNameLabel();
    EXPECT_EQ(utf8(label.getItem().getText()), "Air");

    // A parameter change.
    AEffect* effect = plugIn->getAeffect();
    // Mirrors the value, for instance 0.2 to 0.8. This makes a change for any value but 0.5
    // without knowing the preset's setting.
    effect->setParameter(effect, 3, 1.0f - effect->getParameter(effect, 3));
    // The label is not expected to follow the parameter at once; the tick compares the state and
    // rewrites the name.
    form->refreshLinks();
    EXPECT_EQ(utf8(label.getItem().getText()), "* Air");

    // A host state load, after a fresh preset.
    std::vector<std::uint8_t> chunk;
    {
        void* data = nullptr;
        const auto size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
        ASSERT_GT(size, 0);
        // Kept as a copy, since loading the preset below may change the memory the plug-in handed
        // out.
        chunk.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    }
    // Loading takes the mark away, and the next check confirms it. The mark seen after the chunk
    // can then come from nothing else.
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Air")));
    form->refreshLinks();
    EXPECT_EQ(utf8(label.getItem().getText()), "Air");
    effect->dispatcher(effect, effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data(), 0.0f);
    form->refreshLinks();
    EXPECT_EQ(utf8(label.getItem().getText()), "* Air");

    // Wide letters, and far more than the label holds at any of the sizes used here.
    const std::string longName(80, 'W');
    form->showName(String::fromUtf8(longName));
    const std::string shown = utf8(label.getItem().getText());
    // Must end the test, as a shorter text would make the start of the substring wrap round.
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    Vesk::Font* font = label.getItem().measuringFont();
    ASSERT_NE(font, nullptr);
    const String text = label.getItem().getText();
    // Measured in the label's own font and against the room between its margins, so the dots have
    // to fit as well.
    EXPECT_LE(font->getTextWidth(text.c_str(), static_cast<std::int32_t>(text.size())),
              label.getRect().width() - label.leftMargin() - label.rightMargin());
    // The lower bound catches a cut that goes too far, such as one that leaves nothing but the
    // dots.
    EXPECT_GT(font->getTextWidth(text.c_str(), static_cast<std::int32_t>(text.size())), 100)
        << "only as much is cut as needs to be";
}

TEST_F(KV70MainForm, HeaderCentresTheNameAndKeepsTheProductButtonAtTheRightEdge) {
    configure({"Large/Air"});
    makeForm();
    for (const std::int32_t width : {640, 900}) {
        SCOPED_TRACE(width);
        // Only the width changes. Two widths are needed, as a fixed position could be right for
        // one by chance.
        form->setSize({width, form->getSize().y});
        form->loadResources();
        const Vesk::Control* label = form->getHeaderForm()->findControl(MainFormBase::kNameLabel);
        const Vesk::Control* product = form->getHeaderForm()->findControl(MainFormBase::kProductButton);
        ASSERT_TRUE(label != nullptr && product != nullptr);
        // One pixel of play, because both halves are integer divisions: edges adding up to 641
        // give 320.
        EXPECT_LE(std::abs((label->getRect().left + label->getRect().right) / 2 - width / 2), 1);
        // Measured from the right edge, so the button must move by the full 260 pixels between the
        // two widths.
        EXPECT_EQ(product->getRect().left, width - MainFormBase::kProductButtonInset);
    }
}

TEST_F(KV70MainForm, OpenedMenuLevelsTakeTheHeadersLooks) {
    configure({"Large/Air", "Small/Room"});
    makeForm();
    // Without a window the overlay has no resources of its own: those the window would give it.
    manager->getOverlay().setResourceManager(form->getResourceManager());
    form->buildBrowserMenu();
    Vesk::PictureManager* ownPictures = form->getOwnResources()->getPictureManager();
    ASSERT_NE(ownPictures, nullptr);
    // Counts who holds the background picture in the form's own manager; a picture not loaded
    // counts as 0.
    const auto heldByForm = [&] {
        const auto* entry = ownPictures->findEntry(MainFormBase::kMenuBackground);
        return entry != nullptr ? entry->referenceCount : 0;
    };
    // Taken before any menu opens. Each round has to come back to this number, or a menu kept its
    // hold on the picture.
    const std::int32_t heldBefore = heldByForm();
    auto* commandButton =
        dynamic_cast<Vesk::SwitchControl*>(form->getHeaderForm()->findControl(MainFormBase::kCommandMenu));
    ASSERT_NE(commandButton, nullptr);
    // What differs between the two menus: the button each belongs to and whether its entries lead
    // to submenus.
    struct Case {
        Vesk::PopupMenuControl* menu;
        std::int32_t button;
        const char* name;
        bool hasSubmenus;
    };
    for (const Case& c : {Case{&form->getCommandMenu(), MainFormBase::kCommandMenu, "command", false},
                          Case{&form->getBrowser(), MainFormBase::kBrowser, "browser", true}}) {
        SCOPED_TRACE(c.name);
        // Below its button, as the button opens it.
        const Zh::Zbl::Rect button = form->getHeaderForm()->findControl(c.button)->getRect();
        c.menu->open({button.left, button.bottom}, manager.get());
        ASSERT_TRUE(c.menu->isOpen());
        // The first level is the one on show after opening. The looks are set on its control, so
        // they can only be read once the menu is open.
        auto* level = dynamic_cast<Vesk::DETAIL::StandardMenuControl*>(&c.menu->levelAt(0)->levelControl());
        ASSERT_NE(level, nullptr);
        for (const std::uint32_t colour : {level->getTextColor(), level->getHighlightColor(),
                                           level->getDisabledColor(), level->getSeparatorItem().getColour()})
            EXPECT_EQ(colour, MainFormBase::kMenuTextColour);
        EXPECT_EQ(level->getItemStyle(), MainFormBase::kMenuEntryStyle);
        // The style number alone could be set without the resource being found; this tells whether
        // it took effect.
        EXPECT_TRUE(level->isItemStyleApplied()) << "the product's entry style resource";
        const Vesk::DETAIL::SelectableTextPanelItem& entry = level->getCellItem();
        EXPECT_EQ(entry.getHorizontalAlignment(), Vesk::DETAIL::TextItem::kStart);
        EXPECT_EQ(entry.getVerticalAlignment(), Vesk::DETAIL::TextItem::kCentred);
        EXPECT_EQ(entry.getLeftMargin(), MainFormBase::kMenuTextSpacing.x);
        EXPECT_EQ(entry.getTopMargin(), 2) << "the style's room above each entry";
        EXPECT_EQ(entry.getBottomMargin(), 2);
        // A menu with submenus keeps extra room at the right for the arrow; the command menu has
        // just the spacing.
        EXPECT_EQ(entry.getRightMargin(),
                  MainFormBase::kMenuTextSpacing.y +
                      (c.hasSubmenus ? Vesk::DETAIL::StandardMenuControl::kArrowWidthWithoutPicture : 0));
        ASSERT_NE(level->getBackgroundItem().picture.object, nullptr);
        // Compares the objects themselves: an equal picture loaded through another manager would
        // not do.
        EXPECT_EQ(level->getBackgroundItem().picture.object,
                  ownPictures->findEntry(MainFormBase::kMenuBackground)->resource)
            << "the background comes through the main form's own picture manager";
        if (c.menu == &form->getCommandMenu()) {
            EXPECT_EQ(commandButton->getState(), 1) << "shown pressed";
        }

        const Zh::Zbl::Rect area = c.menu->getRect();
        Zh::Rwo::Picture canvas;
        // As large as the form, since the menu's rectangle is given in the form's coordinates.
        canvas.resize(form->getSize().x, form->getSize().y, true);
        // A strong green that is not the menu's colour, so places the overlay leaves undrawn stand
        // out in the capture and are not counted as ink.
        canvas.clear(0xFF00FF00);
        ASSERT_TRUE(manager->getOverlay().draw(canvas, Zh::Zbl::Region(area)));
        const std::string path =
            toolkit_test::saveCapturePng(canvas, std::string("main-form-menu-") + c.name);
        // Looked at in the captures: the entries in dark grey on the menu's light paper with its border, set
        // in from the left, the separators as dark lines; the browser's submenu arrows at the right.
        std::int32_t ink = 0;
        // Counts the pixels of exactly the text colour with the alpha left out. Blended letter
        // edges do not match, so the count stays below what the eye sees as text.
        for (std::int32_t y = area.top; y < area.bottom; ++y)
            for (std::int32_t x = area.left; x < area.right; ++x)
                ink +=
                    (canvas.pixelAt(x, y) & 0xFFFFFF) == (MainFormBase::kMenuTextColour & 0xFFFFFF) ? 1 : 0;
        EXPECT_GT(ink, 40) << "the entries and separators in the menus' colour, see " << path;
        c.menu->close();
        // Checked within the loop, so a menu that keeps the picture is named by its own trace.
        EXPECT_EQ(heldByForm(), heldBefore) << "the background went back to the main form's manager";
    }
}

// ---- Opening a preset file through the window layer's file dialog ----

class KV70MainFormDialog : public KV70MainForm {
protected:
    // One virtual server serves all tests of the suite. DISPLAY points at it before any fixture
    // starts the module, so the window layer connects there and not to the user's screen.
    static void SetUpTestSuite() {
        server = std::make_unique<platform::x11::testing::XServer>(platform::x11::Size{800, 600});
        display = std::make_unique<platform::testing::ScopedEnvironment>("DISPLAY", server->displayName());
    }
    static void TearDownTestSuite() {
        // The variable goes back first, so it does not name a server that has already ended.
        display.reset();
        server.reset();
    }
    void SetUp() override {
        // Without a server the test is skipped before the module is started. TearDown and the base
        // destructor still run and have to cope with null members.
        if (!server->isRunning()) GTEST_SKIP() << "Xvfb could not start";
        KV70MainForm::SetUp();
        // A connection of its own for the test's input and queries, apart from the one the window
        // layer uses.
        input = XOpenDisplay(server->displayName().c_str());
        ASSERT_NE(input, nullptr);
        platform::x11::Connection* connection = Zh::Rwo::DETAIL::layerConnection();
        ASSERT_NE(connection, nullptr);
        platform::x11::WindowStyle style;
        // A small window in the far corner of the 800 by 600 screen; it exists to receive the
        // script's timers.
        style.frame = platform::x11::Rect::at(700, 550, 10, 10);
        script = std::make_unique<platform::x11::testing::StepScript>(*connection, style);
    }
    void TearDown() override {
        // The script works on the layer's connection, so it goes while the module, which the base
        // fixture ends later, is still up.
        script.reset();
        if (input != nullptr) XCloseDisplay(input);
    }
    // Null while no dialog is running; the first step of the script waits on that.
    static const platform::x11::FileDialogWindow* shown() { return Zh::Rwo::DETAIL::runningFileDialog(); }
    void doubleClick(const platform::x11::Rect& r) {
        for (int i = 0; i < 2; ++i) {
            // Screen coordinates, aimed at the middle of the frame, so the click does not depend
            // on where the dialog was placed.
            XTestFakeMotionEvent(input, -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
            XTestFakeButtonEvent(input, 1, True, 0);
            XTestFakeButtonEvent(input, 1, False, 0);
        }
        // Sends the queued events off and waits until the server has taken them; otherwise they
        // could stay in the client's buffer.
        XSync(input, False);
    }
    /** The dialog once shown and drawn; what it lists and names; then a double click on the row. */
    void openThrough(const std::string& row) {
        // The steps are laid out before the dialog opens, because openPresetFile comes back only
        // once it is closed. The timer runs them meanwhile; a step that returns false is tried
        // again at the next tick.
        script->steps = {
            [] {
                return shown() != nullptr &&
                       platform::x11::testing::capture(server->displayName(), shown()->id());
            },
            [this] {
                // Copied now, as the dialog no longer exists when the test looks at them.
                rows = shown()->rows();
                folder = shown()->currentFolder();
                char* name = nullptr;
                title.clear();
                if (XFetchName(input, shown()->id(), &name) != 0 && name != nullptr) {
                    title = name;
                    // XFetchName hands over memory that its caller has to free.
                    XFree(name);
                }
                if (auto image = platform::x11::testing::capture(server->displayName(), shown()->id()))
                    capturePath = platform::x11::testing::saveCapture(*image, "kv70_main_form_open_dialog");
                return true;
            },
            [this, row] {
                const platform::x11::Rect r = shown()->rowScreenFrame(row);
                // The row may not be laid out yet; asking again at the next tick is better than
                // clicking at an empty frame.
                if (r.isEmpty()) return false;
                doubleClick(r);
                return true;
            }};
        // Back to the first step, since the script object is used again for a second dialog in the
        // same test.
        script->next = 0;
        // A dialog left open would hold the test for good. After five seconds this records a
        // failure and presses Escape, so the call below can return.
        script->watchdog = [this] {
            ADD_FAILURE() << "the dialog was still open after the watchdog's time";
            const KeyCode escape = XKeysymToKeycode(input, XK_Escape);
            XTestFakeKeyEvent(input, escape, True, 0);
            XTestFakeKeyEvent(input, escape, False, 0);
            XSync(input, False);
        };
        script->setTimer(platform::x11::testing::StepScript::kStepTimer, std::chrono::milliseconds{15});
        script->setTimer(platform::x11::testing::StepScript::kWatchdogTimer, std::chrono::seconds{5});
        form->openPresetFile();
        // The script lives on until TearDown, and a timer left running would go on with steps that
        // need a dialog.
        script->killTimer(platform::x11::testing::StepScript::kStepTimer);
        script->killTimer(platform::x11::testing::StepScript::kWatchdogTimer);
    }

    static inline std::unique_ptr<platform::x11::testing::XServer> server;
    static inline std::unique_ptr<platform::testing::ScopedEnvironment> display;
    Display* input = nullptr;
    std::unique_ptr<platform::x11::testing::StepScript> script;
    std::vector<std::string> rows;
    std::string folder;
    std::string title;
    std::string capturePath;
};

TEST_F(KV70MainFormDialog, OpensAChosenPresetFileFromTheUserFolderAndRefusesOneThatDoesNotLoad) {
    configure({"Large/Air"});
    writePreset(userFolder() / "Mine.plox");
    fs::create_directories(userFolder() / "Sub");
    // A file with another ending, to show that the list is filtered. "Broken.plox" has the right
    // ending and must be listed although it cannot be loaded.
    std::ofstream(userFolder() / "notes.txt") << "not a preset";
    std::ofstream(userFolder() / "Broken.plox") << "not a preset either";
    makeForm();
    ASSERT_TRUE(plugIn->presetLink().manager.loadEntry(entryNamed("Air")));

    openThrough("Mine.plox");
    EXPECT_FALSE(capturePath.empty());
    // Looked at in the capture: the user preset folder on the folder line (its start cut off with "..."), the
    // list with the parent, the sub-folder and the two preset files only, the name field, Open and Cancel.
    EXPECT_EQ(title, "Qaln Preset");
    // The parent of a path with a closing separator is that path without it, which is the form the
    // dialog reports.
    EXPECT_EQ(fs::path(folder).lexically_normal(), (userFolder() / "").lexically_normal().parent_path())
        << "it starts in the user preset folder";
    EXPECT_EQ(rows, (std::vector<std::string>{"..", "Sub/", "Broken.plox", "Mine.plox"}))
        << "only the preset group's files";
    // Loading by file makes the preset current under the file's name, just as a choice from the
    // browser does.
    EXPECT_EQ(utf8(plugIn->presetLink().manager.currentName()), "Mine") << "the chosen file is loaded";
    EXPECT_TRUE(messages.messages().empty());

    openThrough("Broken.plox");
    // "Mine" from the first dialog is still current, so the refusal came without a half-loaded
    // state.
    EXPECT_EQ(utf8(plugIn->presetLink().manager.currentName()), "Mine")
        << "a file that does not load changes nothing";
    ASSERT_EQ(messages.messages().size(), 1u);
    // The message shows the path in the toolkit's form, so the expected text takes the same
    // conversion.
    const std::string shownPath = utf8(Zh::Zbl::pathTextFromSystem((userFolder() / "Broken.plox").string()));
    EXPECT_EQ(messages.messages()[0].text, "Unable to load the File " + shownPath);
    EXPECT_EQ(messages.messages()[0].buttons, platform::MessageButtons::ok);
    EXPECT_EQ(messages.messages()[0].icon, platform::MessageIcon::none);
}

// ---- The product's actions ----

TEST_F(KV70MainForm, OpensTheManualOnlyWhenTheInstallationFolderHoldsIt) {
    configure({"Large/Air"});
    makeForm();
    // Writes the installation folder where the form looks it up, as an installer would; the
    // settings lie in the test's own folder.
    const auto setInstallDir = [](const std::string& value) {
        Zh::Zbl::Registry::withStore([&](Zh::Zbl::IRegistryImpl& store) {
            store.setString(MainForm::kInstallDirValue, String::fromUtf8(value), 2);
        });
    };
    // Run before the value is written for the first time, so this is the case of a missing value.
    form->openManual();
    EXPECT_TRUE(starts.empty()) << "without InstallDir nothing opens";

    const fs::path install = fs::path(root / "Install Dir");
    const std::string folder = utf8(Zh::Zbl::pathTextFromSystem(install.string()));
    setInstallDir(folder);
    // The value is set now, but the folder it names has not been made.
    form->openManual();
    EXPECT_TRUE(starts.empty()) << "a manual that does not exist is not opened";

    fs::create_directories(install / "Documentation");
    std::ofstream(install / "Documentation" / "KV 70 Manual English.pdf") << "%PDF-1.4\n";
    // With and without the closing separator the value must lead to the same file, so the join may
    // neither double nor drop it.
    for (const std::string& value : {folder, folder + "\\"}) {
        SCOPED_TRACE(value);
        starts.clear();
        setInstallDir(value);
        form->openManual();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(fs::path(starts[0].program).filename(), "xdg-open");
        // Both the folder and the file name contain spaces, and the path must still arrive as one
        // argument.
        ASSERT_EQ(starts[0].arguments.size(), 1u);
        EXPECT_EQ(fs::path(starts[0].arguments[0]), install / "Documentation" / "KV 70 Manual English.pdf");
    }

    // A folder named like the manual is no file to open.
    fs::remove(install / "Documentation" / "KV 70 Manual English.pdf");
    // Takes the very name of the file just removed, so a check for mere existence would wrongly
    // open it.
    fs::create_directories(install / "Documentation" / "KV 70 Manual English.pdf");
    starts.clear();
    form->openManual();
    EXPECT_TRUE(starts.empty());
}

TEST(KV70WebPage, OnlyAWebAddressIsOpened) {
    struct Case {
        const char* address;
        bool opened;
    };
    // The scheme may be in capitals but has to stand at the very start, so one leading space is
    // enough to refuse, and something must follow the slashes.
    const Case cases[] = {
        {"https://kv70.example/", true},
        {"http://kv70.example/", true},
        {"HTTPS://kv70.example/", true},
        {"https://", false},
        {"mailto:someone@example.org", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"", false},
        {"javascript:alert(1)", false},
        {" https://kv70.example/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(MainForm::isWebAddress(c.address), c.opened);
    }
}

TEST_F(KV70MainForm, VisitsTheWebPageOfTheProduct) {
    // No presets are configured: the form must be usable and the command must work with an empty
    // database.
    makeForm();
    form->onMenuCommand(MainFormBase::kWebPageCommand);
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(starts[0].arguments.size(), 1u);
    // A search from the end limited to position 0 is a test for the prefix; the rest of the
    // address is left open.
    EXPECT_EQ(starts[0].arguments[0].rfind("https://", 0), 0u);
}

TEST(KV70AboutScreen, IsCentredOverTheEditorWindowAlsoNearAScreenEdge) {
    struct Case {
        Zh::Zbl::Rect window;
        Zh::Zbl::Point expected;
    };
    // The first window gives 230, 250 and the second, partly off the screen, -170, 0: the position
    // is not pulled back onto the screen. In the third the screen is larger than the window, and
    // -79 / 2 and -199 / 2 cut towards zero to -39 and -99, where rounding down would give -40 and
    // -100.
    const Case cases[] = {
        {{100, 200, 740, 600}, {100 + (640 - 380) / 2, 200 + (400 - 300) / 2}},
        {{-300, -50, 340, 350}, {-300 + (640 - 380) / 2, -50 + (400 - 300) / 2}},
        {{0, 0, 301, 101}, {(301 - 380) / 2, (101 - 300) / 2}},
    };
    for (const Case& c : cases) {
        const Zh::Zbl::Point at = MainForm::centredOver(c.window, {380, 300});
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

TEST_F(KV70MainForm, AboutScreenShowsItsTextsAndFontsOverTheEditor) {
    makeForm();
    // All the checks stand inside the runner, so without this flag a screen that was not run would
    // pass unnoticed.
    bool ran = false;
    // Takes the place of the window's own run: it gets the finished screen and the parameters it
    // would open with, and returns at once.
    form->setAboutRunner([&](Qaln::APP::AboutScreen& screen, const Zh::Rwo::WindowParams& params) {
        ran = true;
        Vesk::Form& about = screen.getAboutForm();
        auto* heading =
            dynamic_cast<Vesk::LabelControl*>(about.findControl(Qaln::APP::resources::kAboutTextLabel));
        auto* credits =
            dynamic_cast<Vesk::TextEditControl*>(about.findControl(Qaln::APP::resources::kCreditsField));
        // Leaves the runner only; showAbout then goes on as after a closed screen.
        ASSERT_TRUE(heading != nullptr && credits != nullptr);
        EXPECT_EQ(utf8(heading->getItem().getText()), "KV 70 Reverb");
        EXPECT_NE(utf8(credits->getText()).find("DejaVu"), std::string::npos);
        EXPECT_EQ(params.style, 136u);
        EXPECT_NE(params.flags & Zh::Rwo::WindowParams::kHasParent, 0u);
        // The window is exactly as wide as the form in it, so nothing is cut off or left bare at
        // the side.
        EXPECT_EQ(params.rect.width(), about.getSize().x);
        // The version and processor lines fit their texts in the fonts the screen made.
        for (const std::int32_t id :
             {Qaln::APP::resources::kVersionLabel, Qaln::APP::resources::kProcessorLabel}) {
            auto* line = dynamic_cast<Vesk::LabelControl*>(about.findControl(id));
            ASSERT_NE(line, nullptr);
            const String text = line->getItem().getText();
            Vesk::Font* font = line->getItem().measuringFont();
            ASSERT_TRUE(font != nullptr && !text.empty());
            // The version and processor texts vary with build and machine, so their fit is
            // measured and not compared with a fixed width.
            EXPECT_GE(line->getRect().width() - line->leftMargin() - line->rightMargin(),
                      font->getTextWidth(text.c_str(), static_cast<std::int32_t>(text.size())))
                << utf8(text);
        }
    });
    form->showAbout();
    EXPECT_TRUE(ran);
}

// ---- The editor ----

TEST_F(KV70MainForm, EditorIsMadeOnceAndBuildsItsFormsOnce) {
    configure({"Large/Air"});
    AEffect* effect = plugIn->getAeffect();
    ERect* rect = nullptr;
    // Asking for the size is enough to create the editor, as a host does this before it has a
    // window to offer.
    EXPECT_NE(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 0);
    auto* editor = dynamic_cast<Qaln::APP::Editor*>(plugIn->getEditor());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(rect, nullptr);
    EXPECT_GT(rect->right - rect->left, 0);
    EXPECT_GT(rect->bottom - rect->top, 0);
    // Hosts may ask for the size repeatedly, so the second request has to find the editor and its
    // forms as they are.
    effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f);
    EXPECT_EQ(plugIn->getEditor(), editor) << "a second request reuses the editor";
    EXPECT_EQ(editor->buildCount(), 1);
    editor->close();
    editor->getRect(&rect);
    // Closing must not throw the forms away: the size asked for afterwards comes from the same
    // single build.
    EXPECT_EQ(editor->buildCount(), 1);
    EXPECT_NE(editor->getMainForm().getHeaderForm(), nullptr);
}

TEST_F(KV70MainForm, TheEditorsClosingNoticeClosesTheMenuThatIsOpen) {
    configure({"Large/Air"});
    AEffect* effect = plugIn->getAeffect();
    ERect* rect = nullptr;
    ASSERT_NE(effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f), 0);
    auto* editor = dynamic_cast<Qaln::APP::Editor*>(plugIn->getEditor());
    ASSERT_NE(editor, nullptr);
    // The editor has a main form and a manager of its own; the fixture's form stays null in this
    // test.
    MainForm& main = editor->getMainForm();
    Vesk::FormManager* windowForms = editor->getFormManager();
    ASSERT_NE(windowForms, nullptr);
    // Without a window the overlay has no resources of its own: those the window would give it.
    windowForms->getOverlay().setResourceManager(main.getResourceManager());
    // The browser is filled by hand, as no button press sends the notice that would do it.
    main.buildBrowserMenu();
    // Each menu is opened and closed by itself, so a notice that reaches just one of the two fails
    // in its round.
    for (Vesk::PopupMenuControl* menu : {&main.getCommandMenu(), &main.getBrowser()}) {
        menu->open({8, 32}, windowForms);
        ASSERT_TRUE(menu->isOpen());
        // The closing notice itself: a close first unloads the shown forms, which closes the menus as well,
        // so only the notice alone tells whether the editor has the main form close them.
        editor->onClosing();
        EXPECT_FALSE(menu->isOpen());
    }
}

} // namespace
