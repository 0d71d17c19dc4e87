// The framework test product's editor: a dark background, a knob on "Gain" (48 x 48 points at 20, 20) and the
// gain's value beside it, on the toolkit's software window.
#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Canvas.h"
#include "dravenlit/gui/Knob.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/linux/LinuxInterface.h"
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
        showValue();
    }
    void draw(gui::Canvas& canvas) override { canvas.drawText(*text, {0.0f, 0.0f}, 255); }
    void knobChanged(void* sender) {
        if (const auto* knob = static_cast<const gui::ValueControl*>(sender))
            shownValue = parameter.fromUnitRange(knob->normalizedValue());
        showValue();
    }

private:
    void showValue() {
        text->text.set(parameter.displayText(shownValue));
        invalidateRect(bounds());
    }

    const AbstractPluginParameter& parameter;
    std::unique_ptr<gui::Text> text;
    float shownValue = 1.0f;
};

constexpr float kKnobSide = 48.0f;
constexpr int kKnobSteps = 1000;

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

void buildInterface(gui::LinuxPluginWindow& window, GenericPlugin& plugin) {
    gui::LinuxInterface& ui = window.userInterface();
    gui::RootControl* root = ui.rootControl();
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
    knob->minimum.set(0);
    knob->maximum.set(kKnobSteps);
    const AbstractPluginParameter* gain = plugin.parameter(0);
    if (gain != nullptr)
        knob->value.set(static_cast<int>(std::lround(gain->toUnitRange(gain->value()) * kKnobSteps)));
    knob->parent.set(root);
    if (gain != nullptr) {
        window.bindParameter(*knob, 0, *gain);
        auto* label = new ValueLabel(ui, *gain);
        label->setFrame(80, 36, 120, 16);
        label->parent.set(root);
        label->knobChanged(knob);
        knob->changedEvent.add(NotifyEvent::bind(*label, &ValueLabel::knobChanged));
    }
}

std::unique_ptr<PluginInterfaceWindow> makeInterfaceWindow(GenericPlugin& plugin,
                                                           GenericPluginInterfaceListener& listener,
                                                           std::uintptr_t parent, float width, float height,
                                                           float scale) {
    return gui::LinuxPluginWindow::open(plugin, listener, parent, width, height, scale, &buildInterface);
}

} // namespace

void useTestProductEditor() {
    setPluginInterfaceWindowMaker(&makeInterfaceWindow);
}
