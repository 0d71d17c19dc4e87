// The framework test product's editor: a dark background, a knob on "Gain" (48 x 48 points at 20, 20), the
// gain's value beside it, a knob on "Weite Öffnung" (36 x 36 at 200, 28) that only MIDI learn and the MIDI
// control manager know, the top bar's MIDI Learn button and MIDI light at the bottom left and its Undo, Redo,
// A/B and preset buttons, on the maker-level window base over the toolkit's window.
#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/Resources.h"
#include "dravenlit/gui/Animator.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/Light.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/interface/DravenlitPluginInterface.h"
#include "dravenlit/interface/MidiControlManager.h"
#include "dravenlit/interface/MidiLearnController.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"
#include "dravenlit/plugin/StateHistory.h"
#include "products/editor/LinuxPluginWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

// Builds the test plug-in's editor window and connects its controls to the parameters.
// useTestProductEditor registers the window maker, which passes makeController on as the factory;
// that creates a TestProductWindow over the toolkit interface, hangs the controls under the root
// and ends with buildCommonControls. The gain knob is bound to parameter 0, while the width knob's
// gestures pass through WidthEdits into editParameterGroup; parameterChanged brings changes back
// to the label and the width knob. Every picture is computed in memory, so no image file is
// needed.
extern const std::int32_t kTestProductEditorWidth;
extern const std::int32_t kTestProductEditorHeight;
void useTestProductEditor();

// A const at namespace scope has internal linkage unless an earlier declaration says extern, so
// the two declarations above are what make these sizes linkable from other source files.
const std::int32_t kTestProductEditorWidth = 240;
const std::int32_t kTestProductEditorHeight = 90;

namespace {

/** The editor's background: one dark colour over the whole window. */
class Background final : public gui::Control {
public:
    using Control::Control;
    void draw(gui::Canvas& canvas) override { canvas.fillRect(bounds(), gui::Color{0x20, 0x28, 0x30, 255}); }
};

/** The value of the knob's parameter as the parameter shows it. */
class ValueLabel final : public gui::Control {
public:
    // Keeps a reference to the parameter, which must therefore outlive the label.
    ValueLabel(gui::UserInterface& ui, const AbstractPluginParameter& shown)
        : Control(ui), parameter(shown), text(ui.createText()) {
        text->size.set(12.0f);
        text->color.set(gui::Color{0xF0, 0xF0, 0xF0, 255});
        // Gives the text a value from the start. The frame is not set yet, so makeController
        // refreshes once more after placing the label.
        parameterChanged();
    }
    void draw(gui::Canvas& canvas) override { canvas.drawText(*text, {0.0f, 0.0f}, 255); }
    // Shows the knob's position rather than the parameter's stored value, so the text follows the
    // knob directly. The cast from void* is unchecked: attach this only to events whose sender is
    // a ValueControl; a null sender is ignored.
    void knobChanged(void* sender) {
        if (const auto* knob = static_cast<const gui::ValueControl*>(sender))
            showValue(parameter.fromUnitRange(knob->normalizedValue()));
    }
    // Path for changes that do not come from the knob: reads the stored value, already in the
    // parameter's own units.
    void parameterChanged() { showValue(parameter.value()); }

private:
    // Expects a value in the parameter's own units, not 0 to 1; knobChanged converts with
    // fromUnitRange first.
    void showValue(float shown) {
        text->text.set(parameter.displayText(shown));
        invalidateRect(bounds());
    }

    const AbstractPluginParameter& parameter;
    std::unique_ptr<gui::Text> text;
};

// Reference size for the knob drawings: knobStyle gives its radii for 48 points and scales them
// for other sides.
constexpr float kKnobSide = 48.0f;
constexpr float kWidthKnobSide = 36.0f;
constexpr float kLightSide = 10.0f;
/** The parameter that only the MIDI control manager's knob edits. */
constexpr std::int32_t kWidthParameter = 1;

/** A disc of the colour in a new bitmap of side points, its centre raised by lift points: the knobs' and the
    light's pictures are drawn, not loaded. */
std::unique_ptr<gui::Bitmap> disc(gui::UserInterface& ui, gui::Color color, float radius, float lift = 0.0f,
                                  float side = kKnobSide) {
    std::unique_ptr<gui::Bitmap> picture = ui.createBitmap();
    picture->setSize(side, side);
    // The loop below writes only the pixels inside the disc, so the rest must be cleared first.
    picture->clear();
    // From here on the sizes are in the bitmap's pixels, which may be more than its points. If 48
    // points become 96 pixels, the centre is 48 and a radius of 22 becomes 44.
    const float centre = static_cast<float>(picture->width()) / 2.0f;
    const float pixelRadius = radius * static_cast<float>(picture->width()) / side;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            // The half measures from the pixel's middle, which keeps the disc symmetric: at 48
            // pixels, columns 23 and 24 lie at -0.5 and +0.5.
            const float dx = static_cast<float>(x) + 0.5f - centre;
            // Rows count downwards, so adding the lift moves the disc up: with centre 24 and lift
            // 14, dy is zero at height 10.
            const float dy = static_cast<float>(y) + 0.5f - centre +
                             lift * static_cast<float>(picture->width()) / side;
            if (dx * dx + dy * dy <= pixelRadius * pixelRadius)
                picture->row(y)[x] = picture->preparePixel(color);
        }
    picture->transparent.set(true);
    return picture;
}

/** A PNG of one colour (RGBA, stored deflate blocks): the pictures the maker-level overlay loads by name. */
std::string plainPng(std::uint32_t width, std::uint32_t height, gui::Color color) {
    // Lookup table for the CRC-32 that PNG puts after each chunk, in the reflected form that
    // shifts right; one entry per byte value.
    std::uint32_t table[256];
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    // PNG integers and the zlib checksum are stored high byte first: 64 becomes 00 00 00 40.
    const auto big = [](std::string& out, std::uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    };
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each PNG scanline starts with a filter byte; 0 means unfiltered. A 64 x 30 picture thus
        // gives 30 rows of 257 bytes, 7710 in all.
        raw.push_back('\0');
        for (std::uint32_t x = 0; x < width; ++x)
            raw += {static_cast<char>(color.red), static_cast<char>(color.green), static_cast<char>(color.blue),
                    static_cast<char>(color.alpha)};
    }
    std::string zlib{"\x78\x01", 2};
    // Adler-32 over the uncompressed bytes, as zlib requires. It starts at a = 1, and b sums the
    // successive values of a.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521u;
        b = (b + a) % 65521u;
    }
    // A stored block's length field has 16 bits, hence steps of 65535. The at == 0 test still
    // emits one final block when there are no bytes at all.
    for (std::size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        // The low bit marks the last block and the zero type bits mean stored. One whole byte is
        // enough because stored data starts on a byte boundary.
        zlib.push_back(at + n >= raw.size() ? '\1' : '\0');
        // The length goes low byte first, followed by its complement: 7710 is 0x1E1E, written as
        // 1E 1E E1 E1.
        zlib += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
                 static_cast<char>((~n >> 8) & 0xFF)};
        zlib.append(raw, at, n);
    }
    big(zlib, (b << 16) | a);
    std::string png{"\x89PNG\r\n\x1a\n", 8};
    const auto chunk = [&](const char* type, const std::string& data) {
        // The length counts the data alone, whereas the CRC below also covers the four type
        // letters.
        big(png, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const char c : body) crc = table[(crc ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (crc >> 8);
        png += body;
        big(png, crc ^ 0xFFFFFFFFu);
    };
    std::string header;
    big(header, width);
    big(header, height);
    // Eight bits per channel, colour type 6 (RGBA), then the default compression and filter
    // methods and no interlacing; with the two sizes this makes the 13 bytes of IHDR. The braces
    // append single chars, so the zero bytes are kept.
    header += {'\x08', '\x06', '\0', '\0', '\0'};
    chunk("IHDR", header);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    return png;
}

/** The MIDI learn bar and tag: the product carries them outside its module, as plain panels. */
void provideMidiLearnPictures() {
    // A picture that is already present under this name is kept, so opening another window does
    // not replace it.
    if (!resourceExists("MidiLearnLabelBackground.png"))
        setEmbeddedFile("MidiLearnLabelBackground.png", plainPng(64, 30, gui::Color{0x30, 0x40, 0x60, 230}));
    if (!resourceExists("MidiLearnLabel.png"))
        setEmbeddedFile("MidiLearnLabel.png", plainPng(24, 16, gui::Color{0xF0, 0xE0, 0x80, 255}));
}

/** The dialog buttons' faces (the overlay's Close button among them): light panels, drawn like the discs. */
void paintDialogButtons(gui::UserInterface& ui, gui::Button::Style& style) {
    constexpr float kWidth = 48.0f;
    constexpr float kHeight = 16.0f;
    // No clearing is needed here, unlike in disc, because every pixel is written. The temporary
    // bitmap is released once its content is copied into the style's face.
    const auto fill = [&ui](gui::Bitmap& face, gui::Color color) {
        std::unique_ptr<gui::Bitmap> picture = ui.createBitmap();
        picture->setSize(kWidth, kHeight);
        for (int y = 0; y < picture->height(); ++y)
            for (int x = 0; x < picture->width(); ++x) picture->row(y)[x] = picture->preparePixel(color);
        face.copyFrom(*picture);
    };
    fill(style.backgroundNormal(), gui::Color{0xD0, 0xD8, 0xE0, 255});
    fill(style.backgroundHighlight(), gui::Color{0xE0, 0xE8, 0xF0, 255});
    fill(style.backgroundPressed(), gui::Color{0xB0, 0xB8, 0xC0, 255});
    // Keeps the style's button size equal to the size the faces were drawn at.
    style.width.set(kWidth);
    style.height.set(kHeight);
}

/** The knob styles of the window: the same discs, scaled to the knob's side. */
gui::Knob::Style& knobStyle(gui::UserInterface& ui, float side) {
    // For the 36-point knob the scale is 0.75: body radius 16.5, pointer radius 3, pointer lift
    // 10.5.
    const float scale = side / kKnobSide;
    auto* style = new gui::Knob::Style(ui);
    style->body = disc(ui, gui::Color{0x90, 0xA0, 0xB0, 255}, 22.0f * scale, 0.0f, side);
    style->bodyHighlight = disc(ui, gui::Color{0xA0, 0xB0, 0xC0, 255}, 22.0f * scale, 0.0f, side);
    // The four pointer pictures differ in colour only. At full size the dot reaches 14 + 4 = 18
    // points from the centre, inside the body's 22.
    style->pointer = disc(ui, gui::Color{0xE0, 0x60, 0x30, 255}, 4.0f * scale, 14.0f * scale, side);
    style->pointerHover = disc(ui, gui::Color{0xF0, 0x70, 0x40, 255}, 4.0f * scale, 14.0f * scale, side);
    style->pointerHandle = disc(ui, gui::Color{0xF0, 0x80, 0x50, 255}, 4.0f * scale, 14.0f * scale, side);
    style->pointerDragging = disc(ui, gui::Color{0xFF, 0x90, 0x60, 255}, 4.0f * scale, 14.0f * scale, side);
    style->outerRadius.set(22.0f * scale);
    return *style;
}

/** The window controller of the test product: its gain knob follows the gain however it changes; the width
    knob, bound to no parameter, edits "Weite Öffnung" itself, so that MIDI learn reaches it as an entry of the
    MIDI control manager. */
class TestProductWindow final : public DravenlitPluginInterface {
public:
    TestProductWindow(std::unique_ptr<gui::UserInterface> made, GenericPlugin& core,
                      GenericPluginInterfaceListener& listener)
        : DravenlitPluginInterface(std::move(made), core, &listener, backgroundImageName()) {
        backgroundGradient = nullptr;
        hintLabel = nullptr;
        // Has to come before the painting below, which dereferences dialogButtonStyle.
        createAnimatorAndStyles();
        paintDialogButtons(userInterface(), *dialogButtonStyle);
        provideMidiLearnPictures();
    }
    ~TestProductWindow() override {
        // Before the user interface goes: the manager unbinds itself from the window and the root.
        controlManager.reset();
    }

    /** Registers the width knob, after the window's own controls exist. */
    void addWidthKnob(gui::Knob& knob) {
        // Must be set before showWidth, which does nothing without a knob. The manager does not
        // exist yet at that call, and gestureOpen then reports false.
        widthKnob = &knob;
        knob.listener = &widthEdits;
        showWidth();
        controlManager = std::make_unique<MidiControlManager>(*this);
        controlManager->addControl(knob, "Width");
    }

    // Index -1 stands for all parameters here and refreshes both the label and the width knob. The
    // label is null until makeController has set it, and stays null if parameter 0 does not exist.
    void parameterChanged(std::int32_t index) override {
        GenericPluginInterface::parameterChanged(index);
        if (label != nullptr && (index == 0 || index == -1)) label->parameterChanged();
        if (index == kWidthParameter || index == -1) showWidth();
    }

    // Extends the base's overlay with the width knob. The cast relies on the base creating a
    // MidiLearnController. The overlay receives a pointer to the manager's own entries, valid only
    // while controlManager lives; without a width knob it is returned unchanged.
    AbstractMidiLearnController* createMidiLearnController() override {
        auto* overlay = static_cast<MidiLearnController*>(DravenlitPluginInterface::createMidiLearnController());
        if (controlManager != nullptr && widthKnob != nullptr) {
            overlay->controlEntries = &controlManager->entries();
            overlay->addLearnTarget(*widthKnob);
        }
        return overlay;
    }

    ValueLabel* label = nullptr;

private:
    /** The width knob's gestures, as the window's own edits of the width. */
    struct WidthEdits final : gui::ValueControlListener {
        explicit WidthEdits(TestProductWindow& owner) : window(owner) {}
        int maxLinkedChange(gui::ValueControl&, int) override { return 0; }
        void valueGesture(gui::ValueControl& control, int phase, int) override { window.widthGesture(control, phase); }
        TestProductWindow& window;
    };

    // Translates the knob's phases into editParameterGroup calls: 0 opens the edit, 1 carries a
    // value, 2 closes it. Any phase other than begin or change closes the edit.
    void widthGesture(gui::ValueControl& control, int phase) {
        const AbstractPluginParameter* width = pluginCore().parameter(kWidthParameter);
        if (width == nullptr) return;
        if (phase == gui::kGestureBegin) {
            editParameterGroup(0, kWidthParameter);
        } else if (phase == gui::kGestureChange) {
            // Set on a change rather than at the beginning, so a gesture that moves nothing does
            // not mark the preset as modified here.
            pluginCore().presetState().modified.set(true);
            editParameterGroup(1, kWidthParameter, width->fromUnitRange(control.normalizedValue()));
        } else {
            editParameterGroup(2, kWidthParameter);
            // Runs after the edit is closed, and stores an undo step only if the history reports a
            // difference; a plug-in without a history is skipped.
            if (const GenericPlugin::UndoHistory* history = pluginCore().undoHistory();
                history != nullptr && history->hasChanged())
                storeUndoState(kWidthParameter);
        }
    }
    // Leaves the knob alone while it is dragged or a manager entry is active, so that a reported
    // value cannot pull it away in the middle of a gesture.
    void showWidth() {
        const AbstractPluginParameter* width = pluginCore().parameter(kWidthParameter);
        if (widthKnob == nullptr || width == nullptr || widthKnob->isDragging() || gestureOpen()) return;
        const gui::ValueControl& knob = *widthKnob;
        // The parameter value goes to 0 to 1 and from there into the knob's own range, so minimum
        // and maximum must be set before addWidthKnob is called.
        widthKnob->value.set(knob.valueFromPosition(width->toUnitRange(width->value())));
    }
    // True as soon as one manager entry is not idle; this window adds only the width knob to the
    // manager.
    bool gestureOpen() const {
        if (controlManager == nullptr) return false;
        for (const MidiControlManager::ControlEntry& entry : controlManager->entries())
            if (entry.state != MidiControlManager::idle) return true;
        return false;
    }
    WidthEdits widthEdits{*this};
    gui::Knob* widthKnob = nullptr;
    std::unique_ptr<MidiControlManager> controlManager;
};

constexpr float kTopBarTop = 68.0f;
constexpr float kTopBarButtonWidth = 40.0f;
constexpr float kTopBarButtonHeight = 16.0f;

// Returns the button so that a caller can replace the standard frame, as the preset name and MIDI
// Learn buttons do.
gui::Button& addTopBarButton(TestProductWindow& window, gui::Button::Style& style,
                             GenericPluginInterface::TopBarKind kind, const char* text, float x, float width) {
    gui::UserInterface& ui = window.userInterface();
    auto* button = new gui::Button(ui, &style);
    button->setFrame(x, kTopBarTop, width, kTopBarButtonHeight);
    button->label(0).text.set(text);
    button->label(0).size.set(9.0f);
    button->textInset.set(2.0f);
    button->label(0).color.set(gui::Color{0xF0, 0xF0, 0xF0, 255});
    button->parent.set(ui.rootControl());
    window.registerTopBarButton(kind, *button);
    return *button;
}

std::unique_ptr<GenericPluginInterface> makeController(std::unique_ptr<gui::LinuxInterface> made,
                                                       GenericPlugin& plugin,
                                                       GenericPluginInterfaceListener& listener) {
    // Taken before made is moved into the window. The pointer is empty afterwards, but the object
    // lives on in the window, so this reference stays valid.
    gui::LinuxInterface& ui = *made;
    gui::RootControl* root = ui.rootControl();
    // Without a root there is nothing to attach controls to; the caller gets null and the
    // interface is released with made.
    if (root == nullptr) return nullptr;
    auto window = std::make_unique<TestProductWindow>(std::move(made), plugin, listener);
    auto* background = new Background(ui);
    background->setFrame(0, 0, root->bounds().width(), root->bounds().height());
    background->parent.set(root);

    auto* knob = new gui::Knob(ui, knobStyle(ui, kKnobSide));
    knob->setFrame(20, 20, kKnobSide, kKnobSide);
    knob->parent.set(root);
    // If parameter 0 is missing, the knob is still shown, but unbound and without a value label.
    if (const AbstractPluginParameter* gain = plugin.parameter(0)) {
        window->bindControl(0, knob);
        auto* label = new ValueLabel(ui, *gain);
        label->setFrame(80, 36, 120, 16);
        label->parent.set(root);
        label->parameterChanged();
        // The label has two sources: this event for knob movements, and the window's
        // parameterChanged, through the pointer stored next, for other changes.
        knob->changedEvent.add(NotifyEvent::bind(*label, &ValueLabel::knobChanged));
        window->label = label;
    }

    auto* buttonStyle = new gui::Button::Style(ui);
    using Kind = GenericPluginInterface::TopBarKind;
    addTopBarButton(*window, *buttonStyle, Kind::undo, "Undo", 80.0f, kTopBarButtonWidth);
    addTopBarButton(*window, *buttonStyle, Kind::redo, "Redo", 124.0f, kTopBarButtonWidth);
    addTopBarButton(*window, *buttonStyle, Kind::compare, "A/B", 168.0f, kTopBarButtonWidth);
    // The helper places buttons in the bottom row at 68; the second setFrame moves this one to the
    // top edge.
    addTopBarButton(*window, *buttonStyle, Kind::presetName, "", 80.0f, 150.0f).setFrame(80, 4, 150, 14);
    addTopBarButton(*window, *buttonStyle, Kind::midiLearn, "MIDI Learn", 4.0f, 56.0f).setFrame(4, 70, 56, 16);
    // Both discs have a radius of 4 in a 10-point square, which leaves a one-point margin.
    auto* lightStyle = new gui::Light::Style(ui, disc(ui, gui::Color{0x40, 0x48, 0x50, 255}, 4.0f, 0.0f, kLightSide),
                                             disc(ui, gui::Color{0x40, 0xF0, 0x60, 255}, 4.0f, 0.0f, kLightSide));
    auto* light = new gui::Light(ui, *lightStyle);
    light->setFrame(64, 73, kLightSide, kLightSide);
    light->parent.set(root);
    window->midiLight = light;

    if (plugin.parameter(kWidthParameter) != nullptr) {
        auto* width = new gui::Knob(ui, knobStyle(ui, kWidthKnobSide));
        width->setFrame(200, 28, kWidthKnobSide, kWidthKnobSide);
        // The range comes before addWidthKnob, which already positions the knob from the current
        // parameter value.
        width->minimum.set(0);
        width->maximum.set(GenericPluginInterface::kContinuousSteps);
        width->parent.set(root);
        window->addWidthKnob(*width);
    }
    window->buildCommonControls();
    return window;
}

std::unique_ptr<PluginInterfaceWindow> makeInterfaceWindow(GenericPlugin& plugin,
                                                           GenericPluginInterfaceListener& listener,
                                                           std::uintptr_t parent, float width, float height,
                                                           float scale) {
    return gui::LinuxPluginWindow::openController(plugin, listener, parent, width, height, scale, &makeController);
}

} // namespace

// Call this before an editor is opened. It is the only way into the factories above, which have
// internal linkage.
void useTestProductEditor() {
    setPluginInterfaceWindowMaker(&makeInterfaceWindow);
}
