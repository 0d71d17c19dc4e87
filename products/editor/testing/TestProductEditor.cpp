// The framework test product's editor: a dark background, a knob on "Gain" (48 x 48 points at 20, 20), the
// gain's value beside it and the top bar's Undo, Redo, A/B and preset buttons along the bottom, on the window
// controller over the toolkit's window.
#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/PluginInterfaceWindow.h"
#include "products/editor/LinuxPluginWindow.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

extern const std::int32_t kTestProductEditorWidth;
extern const std::int32_t kTestProductEditorHeight;
void useTestProductEditor();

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
    ValueLabel(gui::UserInterface& ui, const AbstractPluginParameter& shown)
        : Control(ui), parameter(shown), text(ui.createText()) {
        text->size.set(12.0f);
        text->color.set(gui::Color{0xF0, 0xF0, 0xF0, 255});
        parameterChanged();
    }
    void draw(gui::Canvas& canvas) override { canvas.drawText(*text, {0.0f, 0.0f}, 255); }
    void knobChanged(void* sender) {
        if (const auto* knob = static_cast<const gui::ValueControl*>(sender))
            showValue(parameter.fromUnitRange(knob->normalizedValue()));
    }
    void parameterChanged() { showValue(parameter.value()); }

private:
    void showValue(float shown) {
        text->text.set(parameter.displayText(shown));
        invalidateRect(bounds());
    }

    const AbstractPluginParameter& parameter;
    std::unique_ptr<gui::Text> text;
};

constexpr float kKnobSide = 48.0f;

/** A disc of the colour in a new bitmap of the knob's size, its centre raised by lift points: the knob's
    pictures are drawn, not loaded. */
std::unique_ptr<gui::Bitmap> disc(gui::UserInterface& ui, gui::Color color, float radius, float lift = 0.0f) {
    std::unique_ptr<gui::Bitmap> picture = ui.createBitmap();
    picture->setSize(kKnobSide, kKnobSide);
    picture->clear();
    const float centre = static_cast<float>(picture->width()) / 2.0f;
    const float pixelRadius = radius * static_cast<float>(picture->width()) / kKnobSide;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            const float dx = static_cast<float>(x) + 0.5f - centre;
            const float dy = static_cast<float>(y) + 0.5f - centre +
                             lift * static_cast<float>(picture->width()) / kKnobSide;
            if (dx * dx + dy * dy <= pixelRadius * pixelRadius)
                picture->row(y)[x] = picture->preparePixel(color);
        }
    picture->transparent.set(true);
    return picture;
}

/** The window controller of the test product: its knob follows the gain however it changes. */
class TestProductWindow final : public GenericPluginInterface {
public:
    TestProductWindow(std::unique_ptr<gui::UserInterface> made, GenericPlugin& core,
                      GenericPluginInterfaceListener& listener)
        : GenericPluginInterface(std::move(made), core, &listener) {}

    void parameterChanged(std::int32_t index) override {
        GenericPluginInterface::parameterChanged(index);
        if (label != nullptr && (index == 0 || index == -1)) label->parameterChanged();
    }

    ValueLabel* label = nullptr;
};

constexpr float kTopBarTop = 68.0f;
constexpr float kTopBarButtonWidth = 40.0f;
constexpr float kTopBarButtonHeight = 16.0f;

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
    gui::LinuxInterface& ui = *made;
    gui::RootControl* root = ui.rootControl();
    if (root == nullptr) return nullptr;
    auto window = std::make_unique<TestProductWindow>(std::move(made), plugin, listener);
    auto* background = new Background(ui);
    background->setFrame(0, 0, root->bounds().width(), root->bounds().height());
    background->parent.set(root);

    auto* style = new gui::Knob::Style(ui);
    style->body = disc(ui, gui::Color{0x90, 0xA0, 0xB0, 255}, 22.0f);
    style->bodyHighlight = disc(ui, gui::Color{0xA0, 0xB0, 0xC0, 255}, 22.0f);
    style->pointer = disc(ui, gui::Color{0xE0, 0x60, 0x30, 255}, 4.0f, 14.0f);
    style->pointerHover = disc(ui, gui::Color{0xF0, 0x70, 0x40, 255}, 4.0f, 14.0f);
    style->pointerHandle = disc(ui, gui::Color{0xF0, 0x80, 0x50, 255}, 4.0f, 14.0f);
    style->pointerDragging = disc(ui, gui::Color{0xFF, 0x90, 0x60, 255}, 4.0f, 14.0f);
    style->outerRadius.set(22.0f);
    auto* knob = new gui::Knob(ui, *style);
    knob->setFrame(20, 20, kKnobSide, kKnobSide);
    knob->parent.set(root);
    if (const AbstractPluginParameter* gain = plugin.parameter(0)) {
        window->bindControl(0, knob);
        auto* label = new ValueLabel(ui, *gain);
        label->setFrame(80, 36, 120, 16);
        label->parent.set(root);
        label->parameterChanged();
        knob->changedEvent.add(NotifyEvent::bind(*label, &ValueLabel::knobChanged));
        window->label = label;
    }

    auto* buttonStyle = new gui::Button::Style(ui);
    using Kind = GenericPluginInterface::TopBarKind;
    addTopBarButton(*window, *buttonStyle, Kind::undo, "Undo", 80.0f, kTopBarButtonWidth);
    addTopBarButton(*window, *buttonStyle, Kind::redo, "Redo", 124.0f, kTopBarButtonWidth);
    addTopBarButton(*window, *buttonStyle, Kind::compare, "A/B", 168.0f, kTopBarButtonWidth);
    addTopBarButton(*window, *buttonStyle, Kind::presetName, "", 80.0f, 150.0f).setFrame(80, 4, 150, 14);
    return window;
}

std::unique_ptr<PluginInterfaceWindow> makeInterfaceWindow(GenericPlugin& plugin,
                                                           GenericPluginInterfaceListener& listener,
                                                           std::uintptr_t parent, float width, float height,
                                                           float scale) {
    return gui::LinuxPluginWindow::openController(plugin, listener, parent, width, height, scale, &makeController);
}

} // namespace

void useTestProductEditor() {
    setPluginInterfaceWindowMaker(&makeInterfaceWindow);
}
