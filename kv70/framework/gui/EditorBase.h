#pragma once

#include <cstdint>

#include "kv70/platform/Geometry.h"
#include "platform/vst2/AEffEditor.h"

namespace Zh::Rwo {
class VSTWindow;
}

namespace Zh::VST {

class Synth;

/** The adapter between the host's editor calls and a window-layer VSTWindow that opens inside the window the
    host gives to effEditOpen. Owned by its adapter (AudioEffect::setEditor); the host's interface thread. */
class EditorBase : public AEffEditor {
public:
    /** Flag bits and style of the editor's window: its size and position, both of the client area. */
    static constexpr std::uint32_t kWindowFlags = 0xA | 0x5;
    static constexpr std::uint32_t kWindowStyle = 0x400;

    /** window: the derived object's window part, not yet constructed here. */
    EditorBase(Rwo::VSTWindow& window, Synth* adapter);
    ~EditorBase() override;

    /** Top and left 0, the editor's size. */
    bool getRect(ERect** rect) override;
    /** ptr: the host's X11 window id. False, with no window left behind, when the window cannot be opened. */
    bool open(void* ptr) override;
    void close() override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;

    virtual void setAdapter(Synth* adapter);
    /** Width and height. */
    virtual Zbl::Point getSize() = 0;
    virtual void onOpened();
    virtual void onClosing();

    bool isBuilt() const { return built; }

protected:
    Rwo::VSTWindow& editorWindow;
    Synth* synth;
    bool built = false;
    ERect editorRect{};
};

} // namespace Zh::VST
