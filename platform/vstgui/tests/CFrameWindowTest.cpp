// A frame in a real parent window under the tests' X server: what it shows, its option menu's popup, its
// text field typed into, and the file selector's dialog, with XTest input.
#include "platform/vst2/AudioEffectX.h"
#include "platform/vstgui/AEffGUIEditor.h"
#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CDrawContext.h"
#include "platform/vstgui/CFileSelector.h"
#include "platform/vstgui/CFrame.h"
#include "platform/vstgui/CKickButton.h"
#include "platform/vstgui/COffscreenContext.h"
#include "platform/vstgui/COptionMenu.h"
#include "platform/vstgui/CTextEdit.h"
#include "platform/x11/FileDialogWindow.h"
#include "platform/x11/Pointer.h"
#include "platform/x11/testing/EditorHostFixture.h"

#include <png.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace xt = platform::x11::testing;
using platform::x11::Rect;
using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// Left, top, right and bottom on the screen. The tests add left and top to a point of the frame to
// get the pixel to click, as the frame sits at the parent's origin.
constexpr Rect kHostFrame{40, 60, 40 + kWidth, 60 + kHeight};
// The same colour as the 0x315270 that the pixel checks look for.
constexpr CColor kPanel{49, 82, 112, 255};

/** A PNG of a red disc of alpha 255 in the middle fading to 0 at its edge, size x size. */
std::vector<unsigned char> discPng(int size) {
    std::vector<png_byte> rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
            // The value is 1 at the centre, 0 at the rim and negative in the corners. Doubled and
            // clamped, it gives full alpha up to half the radius: for size 40 the disc is opaque
            // for 10 pixels and fades out over the next 10.
            const double edge = 1.0 - std::sqrt(dx * dx + dy * dy) / (size / 2.0);
            for (const int c : {255, 40, 40, static_cast<int>(std::clamp(edge * 2.0, 0.0, 1.0) * 255.0)})
                rgba.push_back(static_cast<png_byte>(c));
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    // Called without a buffer, libpng only works out the size needed. The second call writes the
    // file and sets the bytes really used, to which the vector is then cut.
    png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr);
    std::vector<unsigned char> file(bytes);
    png_image_write_to_memory(&image, file.data(), &bytes, 0, rgba.data(), 0, nullptr);
    file.resize(bytes);
    return file;
}

/** Steps run one by one from a window timer of the frame's connection: they go on inside a nested loop (a
    popup's, a dialog's) as well. A step answers true when it is done. */
class Script : public platform::x11::Window {
public:
    // The window exists for its timer alone. The steps hold references to the test's locals, so
    // the script has to be declared after these and go before them.
    Script(platform::x11::Connection& connection, std::vector<std::function<bool()>> scriptSteps)
        : platform::x11::Window(connection, hidden()), steps(std::move(scriptSteps)) {
        setTimer(1, 20ms);
    }
    bool isDone() const { return next == steps.size(); }
    void onTimer(int /*timerId*/) override {
        // At most one step moves on per tick. A step that answers false is called again at the
        // next tick, so it can wait for a window or a row to appear, and it holds back the steps
        // after it until then.
        if (next < steps.size() && steps[next]()) ++next;
    }

private:
    static platform::x11::WindowStyle hidden() {
        platform::x11::WindowStyle style;
        style.isVisible = false;
        return style;
    }
    std::vector<std::function<bool()>> steps;
    std::size_t next = 0;
};

// Tag and value are added together, so the same index in both lists belongs to the same report.
struct Heard : CControlListener {
    void valueChanged(CDrawContext* /*context*/, CControl* control) override {
        tags.push_back(control->getTag());
        values.push_back(control->getValue());
    }
    std::vector<long> tags;
    std::vector<float> values;
};

VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) {
    return 0;
}

/** The editor the file selector finds its frame through. */
class FrameEditor : public AEffGUIEditor {
public:
    // Puts the test's frame into the base class's field without taking a reference; the test still
    // has to forget the frame itself.
    FrameEditor(AudioEffect* owner, CFrame* shown) : AEffGUIEditor(owner) { frame = shown; }
    ~FrameEditor() override = default;
};

class CFrameWindow : public xt::EditorHostFixture<::testing::Test> {
public:
    static void SetUpTestSuite() { startServer(platform::x11::Size{800, 600}); }
    static void TearDownTestSuite() { stopServer(); }

    // The skips come before anything is opened, so a machine without the X server or a font leaves
    // frame null, which TearDown checks for. The resource table must be set before a view loads
    // bitmap 130 by its number.
    void SetUp() override {
        if (!server->isRunning()) GTEST_SKIP() << "no Xvfb";
        if (kNormalFont->getPlatformFont() == nullptr) GTEST_SKIP() << "no font";
        openHost(kHostFrame, "CFrameWindow");
        disc = discPng(40);
        // The entry points into the disc's bytes, which is why both vectors are members: they have
        // to last until TearDown empties the table.
        resources.push_back({130, disc.data(), disc.size()});
        CBitmap::setResources(resources);
        frame = new CFrame({0, 0, kWidth, kHeight}, parent->id(), nullptr);
        frame->setBackgroundColor(kPanel);
        hostConnection->flush();
        // The frame's window is made through another connection than the host's, so the test waits
        // until the server lists it as the parent's child. Turning the host calls frame->idle(),
        // so the frame must be set by then.
        ASSERT_TRUE(
            turnHostUntil([&] { return xt::children(server->displayName(), parent->id()).size() == 1; }, 5s));
    }
    // GoogleTest calls this after a skipped SetUp too. The frame goes before the host, because its
    // window is a child of the host's.
    void TearDown() override {
        if (frame != nullptr) frame->forget();
        frame = nullptr;
        CBitmap::setResources({});
        closeHost();
    }
    // Plays the host's part: the frame gets its idle call, then the host's connection waits for up
    // to 5 ms, which keeps a loop around this from spinning.
    void turnHost() override {
        frame->idle();
        hostConnection->wait(5ms);
    }
    void turnHostBetweenMoves() override { turnHost(); }
    void settle() {
        // The condition is never true, so this turns the host for the whole 150 ms and gives the
        // frame time to draw and answer events.
        turnHostUntil([] { return false; }, 150ms);
    }
    std::optional<platform::x11::Image> shot(const char* name) {
        settle();
        std::optional<platform::x11::Image> image = capture();
        if (image) std::printf("capture: %s\n", xt::saveCapture(*image, name).c_str());
        return image;
    }
    void typeKey(KeySym symbol) {
        // The key goes down and up without Shift, so a symbol comes out as the unshifted sign of
        // its key; the tests keep to small letters and control keys. The 40 ms of turning let the
        // frame take one key before the next is sent.
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), True, CurrentTime);
        XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, symbol), False, CurrentTime);
        XSync(injector, False);
        turnHostUntil([] { return false; }, 40ms);
    }
    /** A click at screen pixels, from inside a nested loop (no turning of the host there). */
    void clickOnScreen(int x, int y) {
        // The -1 means the screen the pointer is on. XSync waits until the server has taken the
        // events; the nested loop that is running when a step calls this then handles them.
        XTestFakeMotionEvent(injector, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(injector, 1, True, CurrentTime);
        XTestFakeButtonEvent(injector, 1, False, CurrentTime);
        XSync(injector, False);
    }

    std::vector<unsigned char> disc;
    std::vector<BitmapResource> resources;
    CFrame* frame = nullptr;
    Heard heard;
};

/** A view that draws what the stand-in draws in software: shapes with alpha, texts, an offscreen picture. */
class Scene : public CView {
public:
    // The offscreen picture is drawn once here and merely copied by each draw(), at its own size
    // of 60 x 40.
    explicit Scene(const CRect& area) : CView(area), offscreen(nullptr, 60, 40, {153, 179, 212, 255}) {
        offscreen.setFillColor({255, 255, 155, 255});
        offscreen.fillEllipse({10, 5, 50, 35});
    }
    void draw(CDrawContext* context) override {
        CBitmap disc(130);
        disc.draw(context, {10, 10, 50, 50});
        // Alpha 100 of 255 lets the panel through: in the middle red becomes about 49 + (255 - 49)
        // * 100 / 255 = 130, between the two bounds checked.
        disc.drawAlphaBlend(context, {60, 10, 100, 50}, {}, 100);
        context->setFillColor({255, 255, 255, 128});
        context->fillEllipse({110, 10, 150, 50});
        context->setFrameColor({255, 255, 255, 255});
        context->setLineWidth(2);
        context->drawEllipse({160, 10, 200, 50});
        context->setLineWidth(1);
        // Black at alpha 160 over the panel comes out near (18, 31, 42). It is not pure black, so
        // the later search for unpainted black pixels does not count this line.
        context->setFrameColor({0, 0, 0, 160});
        context->drawLine({10, 60}, {300, 60});
        CFontDesc big("Serif", 20, kBoldFace);
        context->setFont(&big);
        context->setFontColor({255, 255, 255, 255});
        context->drawString("HELP FILE", CPoint{10, 90});
        context->setFont(kNormalFontSmall);
        context->setFontColor({185, 211, 244, 255});
        context->drawString("display  X: pan    Y: spectra", CRect{10, 100, 200, 114}, false, kLeftText);
        offscreen.copyFrom(context, {220, 10, 280, 50});
        // Clears the mark that asks for a redraw, now that the picture is complete.
        setDirty(false);
    }

private:
    COffscreenContext offscreen;
};

// Looked at (CFrameWindow-scene.png): on the blue panel, the red disc with a soft edge and its fainter copy,
// a half-white disc, a white ring, a dark line across, "HELP FILE" in large bold serif and the display text
// in small light blue, the yellow ellipse of the offscreen picture on its pale rectangle, the menu's "Crowd"
// in black and the name field's "Hall" in black; no text cut, nothing unpainted.
TEST_F(CFrameWindow, showsPngAlphaShapesAndTextsInTwoFonts) {
    // The scene ends at row 130, and the menu and field below it lie on the bare panel. Their text
    // can thus be black without upsetting the search for black in the scene's area.
    frame->addView(new Scene({0, 0, kWidth, 130}));
    auto* menu = new COptionMenu({10, 140, 100, 156}, &heard, 0);
    menu->addEntry("Hall");
    menu->addEntry("Crowd");
    menu->setCurrent(1);
    menu->setTransparency(true);
    menu->setFontColor(kBlackCColor);
    frame->addView(menu);
    auto* field = new CTextEdit({120, 140, 260, 154}, &heard, 11, "Hall");
    field->setFontColor(kBlackCColor);
    field->setBackColor({199, 213, 231, 0});
    field->setFrameColor({199, 213, 231, 0});
    field->setStyle(kNoFrame);
    frame->addView(field);
    const auto image = shot("CFrameWindow-scene");
    ASSERT_TRUE(image);
    // Drops the top byte, so that colours compare by red, green and blue alone.
    const auto rgb = [&](int x, int y) { return image->at(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(rgb(30, 30), 0xFF2828u) << "the disc's opaque middle";
    EXPECT_EQ(rgb(11, 11), 0x315270u) << "its transparent corner shows the panel";
    const std::uint32_t faint = rgb(80, 30);
    EXPECT_GT(faint >> 16 & 0xFF, 0x31u);
    EXPECT_LT(faint >> 16 & 0xFF, 0xFFu) << "the copy at alpha 100 is mixed";
    const std::uint32_t halfWhite = rgb(130, 30);
    // White at alpha 128 is half a mix: blue is (112 + 255) / 2 = 183, with 2 either way for
    // rounding.
    EXPECT_NEAR(static_cast<int>(halfWhite & 0xFF), (0x70 + 255) / 2, 2);
    EXPECT_EQ(rgb(180, 30), 0x315270u) << "the ring's inside";
    EXPECT_EQ(rgb(180, 11), 0xFFFFFFu) << "its line at the top";
    EXPECT_EQ(rgb(250, 30), 0xFFFF9Bu) << "the offscreen ellipse";
    EXPECT_EQ(rgb(222, 12), 0x99B3D4u) << "on its background";
    // The texts are checked by a least number of pixels instead of exact ones, since the glyphs'
    // shapes depend on the fonts installed.
    EXPECT_GT(xt::countPixels(*image, Rect::at(10, 70, 120, 25), 0xFFFFFF, 10), 80) << "the large text";
    EXPECT_GT(xt::countPixels(*image, Rect::at(10, 100, 190, 14), 0xB9D3F4, 60), 30) << "the small text";
    EXPECT_GT(xt::countPixels(*image, Rect::at(10, 140, 90, 16), 0x000000, 60), 15) << "the menu's text";
    EXPECT_GT(xt::countPixels(*image, Rect::at(120, 140, 140, 14), 0x000000, 60), 15) << "the field's text";
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 0, kWidth, 130), 0x000000, 0), 0)
        << "no black above the black texts: every pixel painted";
    // Menu and field end at rows 156 and 154, so all 320 * 40 pixels from row 160 down must still
    // be the panel's colour.
    EXPECT_EQ(xt::countPixels(*image, Rect::at(0, 160, kWidth, 40), 0x315270, 0), kWidth * 40)
        << "the panel below them, whole";
}

// Looked at (CFrameWindow-popup.png): the four entries in black on the light face, the separator line above
// "Presets" and its arrow; no text cut.
TEST_F(CFrameWindow, popsAnOptionMenuUpAndAppliesAnEntryClickedInItsSubmenu) {
    // This menu is never added to the frame, hence its token rectangle. It is reached through the
    // parent menu, but reports with its own tag, 8.
    auto* programs = new COptionMenu({0, 0, 1, 1}, &heard, 8);
    for (const char* name : {"Hall", "Crowd", "Stadium"})
        programs->addEntry(name);
    auto* menu = new COptionMenu({10, 10, 120, 26}, &heard, 7);
    for (const char* text : {"Load preset", "Save preset", "Reset current", "-"})
        menu->addEntry(text);
    menu->addEntry(programs, "Presets");
    // The parent menu's reference keeps the submenu alive from here on; the pointer is still used
    // below and holds as long as the parent does.
    programs->forget();
    menu->setFontColor(kWhiteCColor);
    frame->addView(menu);
    settle();
    bool wasShown = false;
    const Script script(
        *frame->getConnection(),
        {[&] {
             const std::uintptr_t popup = menu->getPopupWindow();
             if (popup == 0) return false;
             // A popup window can exist before it is painted. Until about a text's worth of black
             // pixels is found, the step answers false and captures again at the next tick.
             const auto image = xt::capture(server->displayName(), popup);
             if (!image ||
                 xt::countPixels(*image, Rect::at(0, 0, image->width, image->height), 0x000000, 60) < 40)
                 return false;
             std::printf("capture: %s\n", xt::saveCapture(*image, "CFrameWindow-popup").c_str());
             wasShown = true;
             return true;
         },
         [&] {
             // The separator counts as an entry: the four texts are 0 to 3 and "Presets" is 4. Its
             // rectangle is empty while the row is not on the screen, so the step waits.
             const CRect row = menu->getEntryScreenRect(menu, 4);
             if (row.isEmpty()) return false;
             clickOnScreen((row.left + row.right) / 2, (row.top + row.bottom) / 2);
             return true;
         },
         [&] {
             // Entry 2 is "Stadium". Its row gets a rectangle once the click before has opened the
             // submenu.
             const CRect row = menu->getEntryScreenRect(programs, 2);
             if (row.isEmpty()) return false;
             clickOnScreen((row.left + row.right) / 2, (row.top + row.bottom) / 2);
             return true;
         },
         [&] {
             if (menu->isPopupOpen()) menu->dismissPopup(); // only when the click was lost
             return true;
         }});
    // This is (40, 18) in the frame, inside the menu. The script was set up first, because its
    // steps have to work the popup that this click opens.
    click(kHostFrame.left + 40, kHostFrame.top + 18);
    ASSERT_TRUE(turnHostUntil([&] { return script.isDone() && !menu->isPopupOpen(); }, 10s));
    EXPECT_TRUE(wasShown);
    // A single report is expected: the parent menu, tag 7, must not add one for the entry that led
    // to the submenu.
    EXPECT_EQ(heard.tags, std::vector<long>{8}) << "the submenu's choice, with its tag";
    EXPECT_EQ(heard.values, std::vector<float>{2.0f});
    EXPECT_EQ(programs->getCurrent(), 2);
    EXPECT_EQ(menu->getCurrent(), 0) << "the parent's entry stays";
}

// Looked at (CFrameWindow-editing.png): "Harbor" in the field's white on its black face, the caret after it.
TEST_F(CFrameWindow, takesTheKeyboardForItsTextFieldWhileItEdits) {
    auto* field = new CTextEdit({10, 10, 200, 26}, &heard, 11, "Hall");
    field->setMaxLength(6);
    frame->addView(field);
    settle();
    // The host's window gets the keyboard first, so there is an owner to give it back to. The sync
    // makes sure the server has done this before the click arrives.
    platform::x11::focus(*hostConnection, parent->id());
    hostConnection->sync();
    click(kHostFrame.left + 50, kHostFrame.top + 18);
    settle();
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(platform::x11::focusedWindow(*hostConnection), frame->getWindowId())
        << "the field takes the keys";
    // Two backspaces turn "Hall" into "Ha", and r, b, o, r make "Harbor", six characters. The s
    // would be the seventh and is not taken.
    for (const KeySym key : {XK_BackSpace, XK_BackSpace, XK_r, XK_b, XK_o, XK_r, XK_s})
        typeKey(key);
    EXPECT_EQ(field->getEditedText(), "Harbor") << "the sixth character ends it";
    shot("CFrameWindow-editing");
    typeKey(XK_Return);
    EXPECT_FALSE(field->isEditing());
    EXPECT_STREQ(field->getText(), "Harbor");
    // One report in all: typing tells the listener nothing, and Return commits the text once.
    EXPECT_EQ(heard.tags, std::vector<long>{11});
    EXPECT_EQ(platform::x11::focusedWindow(*hostConnection), parent->id())
        << "and gives them back to the host";
}

TEST_F(CFrameWindow, givesTheKeyboardBackWhenTheEditorClosesWhileItsFieldEdits) {
    // As in a host: the editor's frame inside a panel of the host's top-level window, which has the keyboard.
    frame->forget();
    platform::x11::WindowStyle style;
    style.parent = parent->id();
    style.frame = platform::x11::Rect::at(0, 0, kWidth, kHeight);
    platform::x11::Window panel(*hostConnection, style);
    // The frame is given no more than the panel's id, so the panel has to exist on the server
    // before the frame makes its window in it.
    hostConnection->sync();
    frame = new CFrame({0, 0, kWidth, kHeight}, panel.id(), nullptr);
    auto* field = new CTextEdit({10, 10, 200, 26}, &heard, 11, "Hall");
    frame->addView(field);
    settle();
    platform::x11::focus(*hostConnection, parent->id());
    hostConnection->sync();
    click(kHostFrame.left + 50, kHostFrame.top + 18);
    settle();
    ASSERT_TRUE(field->isEditing());
    // Closes the frame in the middle of the edit. The pointer is then cleared, or TearDown would
    // forget the same frame twice.
    frame->forget();
    frame = nullptr;
    hostConnection->sync();
    // The keyboard must go back to the top-level window that had it, not to the panel that is the
    // frame's direct parent.
    EXPECT_EQ(platform::x11::focusedWindow(*hostConnection), parent->id());
    EXPECT_TRUE(heard.tags.empty()) << "a closing editor hears no commit";
}

// Looked at (CFrameWindow-dialog.png): the start folder's path, ".." and the one file of the type in the list,
// the name field, Open and Cancel.
TEST_F(CFrameWindow, choosesAProgramFileInTheFileSelectorsDialogOwnedByTheEditor) {
    // The process id in the name keeps test runs at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vstgui-selector-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // before the dialog lists the folder. The text file is there to be filtered out.
    std::ofstream(folder / "crowd.fxp") << "x";
    std::ofstream(folder / "notes.txt") << "x";
    AudioEffectX effect(silentHost, 1, 1);
    new FrameEditor(&effect, frame); // the effect deletes its editor, which leaves the frame to the test
    VstFileType type("VST FXP", "FXP", "fxp", "fxp");
    VstFileSelect select{};
    select.command = kVstFileLoad;
    select.type = kVstFileType;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    std::strcpy(select.title, "Select filename to LOAD");
    // The SDK's field takes a pointer to writable characters, so the path needs a string of its
    // own that lives through run().
    std::string start = folder.string();
    select.initialPath = start.data();
    std::vector<std::string> rows;
    bool titled = false;
    const Script script(
        *frame->getConnection(),
        {[&] {
             platform::x11::FileDialogWindow* dialog = CFileSelector::getOpenDialog();
             if (dialog == nullptr) return false;
             const auto image = xt::capture(server->displayName(), dialog->id());
             if (!image) return false;
             std::printf("capture: %s\n", xt::saveCapture(*image, "CFrameWindow-dialog").c_str());
             // Rows and title are read while the dialog is open and checked after run() has
             // returned, when the dialog is gone.
             rows = dialog->rows();
             titled = xt::findWindowByTitle(server->displayName(), "Select filename to LOAD") == dialog->id();
             return true;
         },
         [&] {
             platform::x11::FileDialogWindow* dialog = CFileSelector::getOpenDialog();
             const Rect row = dialog->rowScreenFrame("crowd.fxp");
             if (row.isEmpty()) return false;
             clickOnScreen((row.left + row.right) / 2, (row.top + row.bottom) / 2);
             return true;
         },
         [&] {
             platform::x11::FileDialogWindow* dialog = CFileSelector::getOpenDialog();
             // Button 1 accepts the selected row, and its click is what lets run() answer 1.
             const Rect ok = dialog->buttonScreenFrame(1);
             if (ok.isEmpty()) return false;
             clickOnScreen((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
             return true;
         },
         [&] {
             // After a successful click no dialog is open and this does nothing. Otherwise it ends
             // the dialog, as run() would not return while it stays open.
             if (auto* dialog = CFileSelector::getOpenDialog()) dialog->end(2);
             return true;
         }});
    long chosen = 0;
    {
        CFileSelector selector(&effect);
        // Blocks until the dialog ends. The script still gets its ticks in there, because its
        // timer is on the frame's connection, which the dialog's loop serves.
        chosen = selector.run(&select);
        EXPECT_EQ(select.reserved, 1) << "the selector made the path's room";
        if (chosen == 1) {
            EXPECT_EQ(std::string(select.returnPath), (folder / "crowd.fxp").string());
        }
    }
    EXPECT_EQ(select.returnPath, nullptr) << "and freed it with itself";
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(rows, (std::vector<std::string>{"..", "crowd.fxp"})) << "only the type's files";
    EXPECT_TRUE(titled) << "the dialog bears the title asked for";
    std::filesystem::remove_all(folder);
}

TEST_F(CFrameWindow, savesUnderATypedNameWithTheFirstTypesExtension) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vstgui-save-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    AudioEffectX effect(silentHost, 1, 1);
    new FrameEditor(&effect, frame);
    VstFileType type("VST Effect FXP", "FXP", "fxp", "fxp");
    VstFileSelect select{};
    select.command = kVstFileSave;
    select.nbFileTypes = 1;
    select.fileTypes = &type;
    std::strcpy(select.title, "Select filename to SAVE");
    std::string start = folder.string();
    select.initialPath = start.data();
    // Here the caller brings the buffer, so the path is read from it directly and the selector has
    // none to make or free.
    char room[512] = {};
    select.returnPath = room;
    select.sizeReturnPath = sizeof room;
    const Script script(
        *frame->getConnection(),
        {[&] {
             auto* dialog = CFileSelector::getOpenDialog();
             // The step waits until the dialog can be captured, not just until it exists, so that
             // the keys are not sent before its window is up.
             return dialog != nullptr && xt::capture(server->displayName(), dialog->id());
         },
         [&] {
             // All keys are sent in one go without turning the host: the dialog's own loop is
             // running and takes them in order, with Return last to accept the name.
             for (const KeySym key : {XK_t, XK_a, XK_k, XK_e, XK_Return}) {
                 XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, key), True, CurrentTime);
                 XTestFakeKeyEvent(injector, XKeysymToKeycode(injector, key), False, CurrentTime);
             }
             XSync(injector, False);
             return true;
         },
         [&] {
             // Only when the keys were lost: the loop ends, the test fails below.
             if (auto* dialog = CFileSelector::getOpenDialog()) dialog->end(2);
             return true;
         }});
    CFileSelector selector(&effect);
    EXPECT_EQ(selector.run(&select), 1);
    // The name typed is "take"; with the type's "fxp" it becomes take.fxp in the folder the dialog
    // started in.
    EXPECT_EQ(std::string(room), (folder / "take.fxp").string()) << "the type's extension added to the name";
    std::filesystem::remove_all(folder);
}

} // namespace
