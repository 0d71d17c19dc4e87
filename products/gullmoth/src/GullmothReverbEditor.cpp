/*
 * Builds the plug-in window from the embedded pictures and carries values both ways between its
 * controls and the effect. A user's change reaches the listener, which passes it to automate; a
 * change from elsewhere is recorded in atomics by setParameter and applied by idle. Control tags
 * double as parameter indices, so one number serves the map, the listener and the pending bits.
 * The controls exist only between open and close, and belong to the frame; the map merely points
 * at them.
 */
#include "products/gullmoth/GullmothReverbEditor.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CMovieButton.h"
#include "platform/vstgui/CSplashScreen.h"
#include "products/gullmoth/GullmothBitmaps.h"
#include "products/gullmoth/GullmothParameters.h"
#include "products/gullmoth/GullmothReverbEffect.h"
#include "products/gullmoth/LearnFrame.h"
#include "products/gullmoth/LinearAnimKnob.h"
#include "products/gullmoth/PressMovieButton.h"

#include <cstdint>

namespace {

using P = GullmothParameters;

constexpr long kBackgroundId = 10000;
constexpr long kKnobIds[4] = {10001, 10002, 10003, 10004};
constexpr long kInputSelectorId = 10005;
constexpr long kPowerSwitchId = 10006;
constexpr long kAboutId = 10007;
constexpr int kKnobFrames = 36;
constexpr int kKnobFrameHeight = 161;
constexpr int kSelectorFrameHeight = 64;
constexpr int kPowerFrameHeight = 30;
// Each rectangle is as high as one picture row: 291 - 130 = 161 for the first knob, and likewise
// 30 for the power switch and 64 for the selector.
constexpr CRect kKnobRects[4] = {{55, 130, 142, 291}, {162, 133, 249, 294}, {264, 134, 351, 295}, {369, 135, 456, 296}};
constexpr CRect kPowerRect{315, 97, 421, 127};
constexpr CRect kSelectorRect{120, 0, 363, 64};
constexpr CRect kAboutRect{461, 383, 495, 397};
constexpr CRect kAboutShown{0, 0, 500, 377};

// Keeps out the about area's tag 7 and the -1 that stands for no highlight.
bool isParameterTag(long tag) {
    return tag >= 0 && tag < P::kCount;
}

} // namespace

GullmothReverbEditor::GullmothReverbEditor(GullmothReverbEffect* owner)
    : AEffGUIEditor(owner), gullmoth(owner) {
    // The resources must be registered before the first CBitmap is made from an id.
    CBitmap::setResources(gullmothBitmaps());
    background = new CBitmap(kBackgroundId);
    rect.left = 0;
    rect.top = 0;
    // The window takes the size of the background picture, or 500 x 402 if that did not load.
    rect.right = static_cast<std::int16_t>(background->isLoaded() ? background->getWidth() : kWidth);
    rect.bottom = static_cast<std::int16_t>(background->isLoaded() ? background->getHeight() : kHeight);
}

GullmothReverbEditor::~GullmothReverbEditor() {
    // A window still open is closed first, while the background and the map still exist.
    if (frame != nullptr) close();
    background->forget();
    controls.clear();
}

bool GullmothReverbEditor::open(void* ptr) {
    AEffGUIEditor::open(ptr);
    if (frame != nullptr) close();
    CBitmap* knobs[4];
    for (int i = 0; i < 4; ++i) {
        knobs[i] = new CBitmap(kKnobIds[i]);
        knobs[i]->setTransparentColor(kMagentaCColor);
    }
    auto* selector = new CBitmap(kInputSelectorId);
    auto* power = new CBitmap(kPowerSwitchId);
    auto* about = new CBitmap(kAboutId);

    auto* learn = new LearnFrame({0, 0, rect.right - rect.left, rect.bottom - rect.top},
                                 reinterpret_cast<std::uintptr_t>(ptr), this);
    learn->setBackground(background);
    frame = learn;
    controls.clear();
    for (int i = 0; i < 4; ++i)
        controls[i] = new LinearAnimKnob(kKnobRects[i], &listener, i, kKnobFrames, kKnobFrameHeight, knobs[i]);
    controls[P::kPowerSwitch] = new PressMovieButton(kPowerRect, &listener, P::kPowerSwitch, kPowerFrameHeight, power);
    controls[P::kInputSelector] =
        new CMovieButton(kSelectorRect, &listener, P::kInputSelector, kSelectorFrameHeight, selector);
    // The table's order: the knobs, the power switch, the selector.
    for (const long tag : {0L, 1L, 2L, 3L, 5L, 4L}) {
        CControl* control = controls[tag];
        // Each control starts from the effect's current value, before it joins the frame.
        control->setValue(effect->getParameter(static_cast<VstInt32>(tag)));
        frame->addView(control);
    }
    // The controls hold their own references, so the ones from new are given up here. The
    // background's is kept for the next open and released by the destructor.
    for (CBitmap* bitmap : knobs)
        bitmap->forget();
    selector->forget();
    power->forget();
    auto* splash = new CSplashScreen(kAboutRect, &listener, kAboutTag, about, kAboutShown);
    about->forget();
    frame->addView(splash);
    // What the audio thread recorded while closed is older than the values just read.
    pendingMask.store(0);
    isHighlightPending.store(false);
    isOpen.store(true);
    return true;
}

void GullmothReverbEditor::close() {
    // The flag goes first: calls from the audio thread only record values, never touch the frame.
    isOpen.store(false);
    CFrame* closing = frame;
    // The member and the map are emptied before the delete, so nothing here can reach a control
    // while the frame destroys its views.
    frame = nullptr;
    controls.clear();
    delete closing;
    AEffGUIEditor::close();
}

void GullmothReverbEditor::idle() {
    if (!isOpen.load() || frame == nullptr) return;
    // The bits are taken and cleared before the values are read. A value stored in between sets
    // its bit again, and the next idle applies it; several changes between two idles collapse into
    // the latest.
    const unsigned mask = pendingMask.exchange(0);
    for (long tag = 0; tag < P::kCount; ++tag) {
        if ((mask & (1u << tag)) == 0) continue;
        CControl* control = controls[tag];
        const float value = pendingValues[static_cast<std::size_t>(tag)].load();
        // An unchanged control is left alone, for instance when the user's own drag comes back
        // through the effect.
        if (control->getValue() != value) control->setValue(value);
    }
    // Clearing the flag before reading the index means that a later change raises it again and is
    // not lost.
    if (isHighlightPending.exchange(false)) {
        const int index = pendingHighlight.load();
        learnFrame()->setHighlighted(isParameterTag(index) ? controls[index] : nullptr);
    }
    AEffGUIEditor::idle();
}

void GullmothReverbEditor::setParameter(VstInt32 index, float value) {
    if (!isOpen.load() || !isParameterTag(index)) return;
    pendingValues[static_cast<std::size_t>(index)].store(value);
    // The bit is set after the value, so idle never sees a bit whose value is still to come. Index
    // 2 sets bit value 4.
    pendingMask.fetch_or(1u << index);
}

void GullmothReverbEditor::learnStateChanged(VstInt32 index, bool isActive) {
    if (!isOpen.load()) return;
    // Index first, flag second, for the same reason as in setParameter.
    pendingHighlight.store(isActive ? index : -1);
    isHighlightPending.store(true);
}

CControl* GullmothReverbEditor::control(long tag) const {
    const auto found = controls.find(tag);
    return found != controls.end() ? found->second : nullptr;
}

LearnFrame* GullmothReverbEditor::learnFrame() const {
    // The cast holds because open assigns nothing but a LearnFrame; while closed the result is
    // null.
    return static_cast<LearnFrame*>(frame);
}

void GullmothReverbEditor::Listener::valueChanged(CDrawContext* /*context*/, CControl* control) {
    if (isParameterTag(control->getTag()))
        editor.automate(static_cast<VstInt32>(control->getTag()), control->getValue());
}

// Both Control and Shift must be held over a parameter control. Any other click returns 0, which
// leaves Control alone to the knob's reset to default.
long GullmothReverbEditor::Listener::controlModifierClicked(CDrawContext* /*context*/, CControl* control,
                                                           long button) {
    if ((button & kControl) == 0 || (button & kShift) == 0 || !isParameterTag(control->getTag())) return 0;
    editor.gullmoth->toggleMidiLearn(static_cast<VstInt32>(control->getTag()));
    return 1;
}
