#pragma once

#include <cstdint>
#include <memory>

#include "kv70/toolkit/Forms/ScrollableForm.h"
#include "kv70/toolkit/ResourceManager.h"
#include "kv70/toolkit/Window.h"
#include "kv70/window/VSTWindow.h"

class AudioEffectX;

namespace toolkit_product {

using EditorWindow = Vesk::Window<Zh::Rwo::VSTWindow>;

/** The test product's editor view: the module's maps opened, the scrollable content form with its page
    sub-forms read from the module's resources, and the toolkit window in the host's window that shows it.
    Made by the editor's open, gone with its close; the host's interface thread. */
class EditorView {
public:
    /** The window's creation flags (size, position, both of the client area) and its extra flags (drops). */
    static constexpr std::uint32_t kWindowFlags = 0x1 | 0x2 | 0x4 | 0x8;
    static constexpr std::uint32_t kWindowExtraFlags = 0x400;

    EditorView();
    ~EditorView();
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    /** Reads the forms at the given size of the viewport; false without the module's maps or content form. */
    bool load(std::int32_t width, std::int32_t height);
    /** Opens the window in the host's window (an X window id); host may be null (then no host resizes). */
    bool open(std::uintptr_t hostWindow, AudioEffectX* host);

    EditorWindow& getWindow() { return *window; }
    Vesk::ScrollableForm& getContent() { return content; }
    /** The content form's size in the window, which the window and the host follow. */
    void resizeContent(std::int32_t width, std::int32_t height);

private:
    Vesk::ResourceManager resources; // first: it outlives the forms that hold its pictures
    Vesk::ScrollableForm content;
    std::unique_ptr<EditorWindow> window;
};

} // namespace toolkit_product
