#pragma once

#include "platform/vst3/Unknown.h"

namespace platform::vst3 {

/** A plug-in view: its rectangle, the host's frame and the parent window while attached. Reference counted;
    host's interface thread. */
class EditorView : public Steinberg::IPlugView {
public:
    EditorView();
    virtual ~EditorView();
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    /** Not implemented in the base. */
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    /** Keeps the parent; OK. */
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    /** Forgets the parent; OK. */
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    /** The rectangle; invalid argument for no target. */
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    /** Takes the rectangle; invalid argument for none. */
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    /** Releases the old frame, keeps the new one with a reference of its own. */
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    Steinberg::IPlugFrame* frame() const { return plugFrame.get(); }
    void* parentWindow() const { return systemWindow; }
    const Steinberg::ViewRect& rectangle() const { return rect; }

protected:
    Steinberg::ViewRect rect{};

private:
    ReferenceCount references;
    Ref<Steinberg::IPlugFrame> plugFrame;
    void* systemWindow = nullptr;
};

} // namespace platform::vst3
