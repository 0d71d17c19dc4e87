/*
 * Supplies the default behaviour of a plug-in's editor window: it remembers the parent window, the
 * frame and the size the host passes in, and declines input and resizing. It draws nothing; a
 * derived view supports a platform type, creates its content in attached and takes it down in
 * removed.
 */
#include "platform/vst3/EditorView.h"

namespace platform::vst3 {

using Steinberg::kInvalidArgument;
using Steinberg::kNotImplemented;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;

EditorView::EditorView() = default;

EditorView::~EditorView() = default;

tresult PLUGIN_API EditorView::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    if (offerInterface(interfaceId, static_cast<Steinberg::FUnknown*>(this), object) ||
        offerInterface(interfaceId, static_cast<Steinberg::IPlugView*>(this), object))
        return kResultOk;
    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API EditorView::addRef() {
    return references.add();
}

Steinberg::uint32 PLUGIN_API EditorView::release() {
    Steinberg::uint32 left = 0;
    // The view deletes itself with its last reference, so it must live on the heap and be given up
    // through release.
    if (references.drop(left)) delete this;
    return left;
}

tresult PLUGIN_API EditorView::isPlatformTypeSupported(Steinberg::FIDString /*type*/) {
    // A derived view has to override this, since hosts ask it before they call attached.
    return kNotImplemented;
}

tresult PLUGIN_API EditorView::attached(void* parent, Steinberg::FIDString /*type*/) {
    // The window belongs to the host; the pointer is borrowed and is valid until removed is
    // called.
    systemWindow = parent;
    return kResultOk;
}

tresult PLUGIN_API EditorView::removed() {
    systemWindow = nullptr;
    return kResultOk;
}

tresult PLUGIN_API EditorView::onWheel(float /*distance*/) {
    // kResultFalse marks the event as unused, which leaves the host free to handle it itself. The
    // key methods answer in the same way.
    return kResultFalse;
}

tresult PLUGIN_API EditorView::onKeyDown(Steinberg::char16 /*key*/, Steinberg::int16 /*keyCode*/,
                                         Steinberg::int16 /*modifiers*/) {
    return kResultFalse;
}

tresult PLUGIN_API EditorView::onKeyUp(Steinberg::char16 /*key*/, Steinberg::int16 /*keyCode*/,
                                       Steinberg::int16 /*modifiers*/) {
    return kResultFalse;
}

tresult PLUGIN_API EditorView::getSize(Steinberg::ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = rect;
    return kResultOk;
}

tresult PLUGIN_API EditorView::onSize(Steinberg::ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    // Just records the rectangle, which getSize then reports; a view with content of its own must
    // lay it out in an override.
    rect = *newSize;
    return kResultOk;
}

tresult PLUGIN_API EditorView::onFocus(Steinberg::TBool /*state*/) {
    return kResultFalse;
}

tresult PLUGIN_API EditorView::setFrame(Steinberg::IPlugFrame* frame) {
    // Holds a counted reference, so the frame stays alive until another call replaces it or the
    // view is destroyed.
    plugFrame = Ref<Steinberg::IPlugFrame>::share(frame);
    return kResultOk;
}

tresult PLUGIN_API EditorView::canResize() {
    return kResultFalse;
}

tresult PLUGIN_API EditorView::checkSizeConstraint(Steinberg::ViewRect* constrained) {
    if (constrained == nullptr) return kInvalidArgument;
    // Goes with canResize: the size is fixed, so no proposed rectangle is adjusted.
    return kResultFalse;
}

} // namespace platform::vst3
