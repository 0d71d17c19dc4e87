#pragma once
// The equaliser's whole window headless: a real plug-in core made as the host adapters make it, the fake user
// interface at the window's reference size (or another), the window built on them, and an editor stand-in that
// applies the window's edits to the core the way the host adapters do. Helpers find controls in the tree and
// write it out as text (frames in window points, visibility, opacity and texts), one line per control.

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Button.h"
#include "dravenlit/gui/Image.h"
#include "dravenlit/gui/MultiLabel.h"
#include "dravenlit/gui/RootControl.h"
#include "dravenlit/gui/Text.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/ReadableInterface.h"
#include "dravenlit/gui/tests/WindowFrame.h"
#include "dravenlit/plugin/GenericPluginInterfaceListener.h"
#include "products/kel-m/KelMPlugin.h"
#include "products/kel-m/interface/KelMInterface.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

/** The host editor's side of the window: every edit gesture is recorded, and a value reaches the core as the
    host adapters pass it on (automation that comes back as the parameter's new value). */
class KelMRecordingEditor : public GenericPluginInterfaceListener {
public:
    struct Edit {
        char kind; // 'b' begin, 'v' value, 'e' end
        std::int32_t index;
        float value;
    };
    explicit KelMRecordingEditor(GenericPlugin& plugin) : core(plugin) {}
    void beginParameterEdit(std::int32_t index) override { edits.push_back({'b', index, 0.0f}); }
    void parameterValueChanged(std::int32_t index, float value) override {
        edits.push_back({'v', index, value});
        if (AbstractPluginParameter* p = core.parameter(index)) p->setValue(value, 0);
    }
    void endParameterEdit(std::int32_t index) override { edits.push_back({'e', index, 0.0f}); }
    bool requestResize(std::int32_t width, std::int32_t height) override {
        resizes.push_back({width, height});
        return true;
    }

    GenericPlugin& core;
    std::vector<Edit> edits;
    std::vector<std::pair<std::int32_t, std::int32_t>> resizes;
};

class KelMWindowFixture {
public:
    static constexpr std::int32_t kMono = 0;
    static constexpr std::int32_t kStereo = 1;

    /** readableTexts: the window's own font (FreeType) instead of the fake texts' fixed metrics; the window is
        built at that backing scale. */
    explicit KelMWindowFixture(std::int32_t channelLayout = kStereo,
                               float width = KelMInterface::kReferenceWidth,
                               float height = KelMInterface::kReferenceHeight, bool readableTexts = false,
                               float backingScale = 1.0f)
        : plugin(KelMPlugin::create(channelLayout)), editor(*plugin) {
        std::unique_ptr<gui::testing::FakeInterface> made;
        if (readableTexts)
            made = std::make_unique<gui::testing::ReadableInterface>();
        else
            made = std::make_unique<gui::testing::FakeInterface>();
        if (backingScale != 1.0f) made->backing().setScaleFactor(backingScale);
        ui = made.get();
        auto* root = new gui::RootControl(*ui);
        root->setFrame(0, 0, width, height);
        window = std::make_unique<KelMInterface>(std::move(made), *plugin, &editor);
    }
    ~KelMWindowFixture() {
        window.reset();
        plugin.reset();
    }
    KelMWindowFixture(const KelMWindowFixture&) = delete;
    KelMWindowFixture& operator=(const KelMWindowFixture&) = delete;

    gui::RootControl& root() const { return *ui->rootControl(); }

    /** The control's frame in window points: its own frame moved by every ancestor's below the root. */
    static gui::BasicRect<float> windowFrame(const gui::Control& control) {
        return gui::test::windowFrame(control);
    }

    /** Visible with some opacity, and so is every ancestor. */
    static bool isShown(const gui::Control& control) {
        for (const gui::Control* c = &control; c != nullptr; c = c->parent.get())
            if (!c->visible.get() || c->opacity.get() <= 0) return false;
        return true;
    }

    /** The text a control shows: a button's first label part, a label's first line; empty for others. */
    static std::string textOf(const gui::Control& control) {
        if (const auto* button = dynamic_cast<const gui::Button*>(&control))
            return button->labelsMade() > 0 ? button->label(0).text.get() : std::string{};
        if (const auto* label = dynamic_cast<const gui::MultiLabel*>(&control)) return label->line(0).text.get();
        return {};
    }

    static std::string typeName(const gui::Control& control) {
        const char* mangled = typeid(control).name();
        int status = 0;
        char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        std::string name = status == 0 && plain != nullptr ? plain : mangled;
        std::free(plain);
        return name;
    }

    /** Every control below the root, depth first in drawing order, that passes the test. */
    std::vector<gui::Control*> findAll(const std::function<bool(const gui::Control&)>& test) const {
        std::vector<gui::Control*> found;
        std::function<void(gui::Control&)> walk = [&](gui::Control& c) {
            for (gui::Control* child : c.children()) {
                if (test(*child)) found.push_back(child);
                walk(*child);
            }
        };
        walk(root());
        return found;
    }
    /** The first control that shows the text (a button's label, a label's line); null when none does. */
    gui::Control* findByText(const std::string& text) const {
        const auto all = findAll([&text](const gui::Control& c) { return textOf(c) == text; });
        return all.empty() ? nullptr : all.front();
    }
    gui::Control* findByToolTip(const std::string& start) const {
        const auto all =
            findAll([&start](const gui::Control& c) { return c.toolTip.get().rfind(start, 0) == 0; });
        return all.empty() ? nullptr : all.front();
    }

    /** One line per control: depth, type, window frame, "shown" or "hidden", opacity and text. */
    std::string dumpTree() const {
        std::string out;
        std::function<void(const gui::Control&, int)> walk = [&](const gui::Control& c, int depth) {
            for (const gui::Control* child : c.children()) {
                const gui::BasicRect<float> f = windowFrame(*child);
                char line[256];
                std::snprintf(line, sizeof line, "%*s%s (%g, %g, %g x %g) %s %d", depth * 2, "",
                              typeName(*child).c_str(), static_cast<double>(f.left), static_cast<double>(f.top),
                              static_cast<double>(f.width()), static_cast<double>(f.height()),
                              isShown(*child) ? "shown" : "hidden", child->opacity.get());
                out += line;
                if (const std::string text = textOf(*child); !text.empty()) out += " \"" + text + "\"";
                if (const auto* image = dynamic_cast<const gui::Image*>(child);
                    image != nullptr && !image->picture().imageName().empty())
                    out += " [" + image->picture().imageName() + "]";
                out += '\n';
                walk(*child, depth + 1);
            }
        };
        walk(root(), 0);
        return out;
    }

    TemporarySettingsRoot settingsRoot;
    std::unique_ptr<KelMPlugin> plugin;
    KelMRecordingEditor editor;
    gui::testing::FakeInterface* ui = nullptr;
    std::unique_ptr<KelMInterface> window;
};
