/*
 * Keeps an editor's controls, meters and clip lights in step with the effect. Values set in the
 * effect are recorded by setParameter() and reach the bound controls at the next idle(), which
 * also refreshes the meters; a user's change goes the other way through valueChanged(). open()
 * makes the frame and the empty meter lists before createControls() fills them, and close() undoes
 * this in an order that leaves no pointer to a deleted control.
 */
#include "products/pelm-eq/PelmEditorBase.h"

#include "platform/vstgui/CBitmap.h"
#include "platform/vstgui/CFrame.h"
#include "products/pelm-eq/PelmClipLight.h"
#include "products/pelm-eq/PelmEffectBase.h"
#include "products/pelm-eq/PelmLevelMeter.h"
#include "products/pelm-eq/PelmMultiStateButton.h"
#include "products/pelm-eq/PelmResources.h"
#include "products/pelm-eq/PelmValueText.h"

#include <algorithm>
#include <cstdint>

namespace pelm {

namespace {

constexpr VstInt32 kLinearKnobs = 2;
constexpr float kFullScale = 1.0f;

} // namespace

// The platform and this product have flags of the same names, hence the qualifiers; a flag without
// a counterpart here is dropped.
int pelmButtons(long buttons) {
    int flags = 0;
    if ((buttons & kLButton) != 0) flags |= kLeftButton;
    if ((buttons & kRButton) != 0) flags |= kRightButton;
    if ((buttons & ::kShift) != 0) flags |= pelm::kShift;
    if ((buttons & ::kControl) != 0) flags |= pelm::kControl;
    if ((buttons & ::kAlt) != 0) flags |= pelm::kAlt;
    if ((buttons & kApple) != 0) flags |= kCommand;
    return flags;
}

PelmEditorBase::PelmEditorBase(PelmEffectBase* owner, long backgroundId)
    : AEffGUIEditor(owner), plugin(owner), meterChannels(owner->getAeffect()->numOutputs),
      pending(owner->parameterCount()) {
    // The resources must be registered before the first bitmap is made from a resource number,
    // which is the next line.
    CBitmap::setResources(bitmapResources());
    background = new CBitmap(backgroundId);
    // The panel is opaque: drawn as a copy rather than blended pixel by pixel.
    background->setNoAlpha();
    rect.left = 0;
    rect.top = 0;
    rect.right = static_cast<std::int16_t>(background->getWidth());
    rect.bottom = static_cast<std::int16_t>(background->getHeight());
    setKnobMode(kLinearKnobs);
}

PelmEditorBase::~PelmEditorBase() {
    if (frame != nullptr) close();
    // The editor holds its own reference to the background across openings and gives it up after
    // the frame is gone.
    background->forget();
}

bool PelmEditorBase::open(void* parentWindow) {
    if (frame != nullptr) close();
    AEffGUIEditor::open(parentWindow);
    frame = new CFrame({0, 0, rect.right - rect.left, rect.bottom - rect.top},
                       reinterpret_cast<std::uintptr_t>(parentWindow), this);
    frame->setBackground(background);
    const auto channels = static_cast<std::size_t>(std::max(meterChannels, 0));
    // One slot for each channel, null until a meter or light is made for it; createMeters() and
    // createClipLights() write into these slots, so they must run after this.
    inputMeters.assign(channels, nullptr);
    outputMeters.assign(channels, nullptr);
    inputClipLights.assign(channels, nullptr);
    outputClipLights.assign(channels, nullptr);
    // The controls take the parameters' current values: what was recorded before is older.
    pending.drain([](int, float) {});
    return createControls() == 0;
}

void PelmEditorBase::close() {
    CFrame* closing = frame;
    // The frame pointer and the lists are emptied before the delete, so that a call arriving while
    // the views are destroyed finds no pointer to one of them.
    frame = nullptr;
    inputMeters.clear();
    outputMeters.clear();
    inputClipLights.clear();
    outputClipLights.clear();
    bound.clear();
    delete closing;
    // The bitmaps are released after the views that draw from them.
    for (CBitmap* bitmap : kept)
        bitmap->forget();
    kept.clear();
    AEffGUIEditor::close();
}

void PelmEditorBase::idle() {
    if (frame == nullptr) return;
    pending.drain([this](int index, float value) {
        // Several controls may show the same parameter, so the search goes on after the first
        // match.
        for (const BoundControl& b : bound)
            if (b.control->getTag() == index) b.control->setValue(value);
    });
    updateMeters(0);
    AEffGUIEditor::idle();
}

void PelmEditorBase::setParameter(VstInt32 index, float value) {
    pending.record(index, value);
}

bool PelmEditorBase::isParameter(long tag) const {
    return tag >= 0 && tag < plugin->parameterCount();
}

void PelmEditorBase::valueChanged(CDrawContext* /*context*/, CControl* control) {
    // Controls with no parameter, such as the clip lights with their tag of -1, end here.
    if (control == nullptr || !isParameter(control->getTag())) return;
    plugin->setParameterAutomated(static_cast<VstInt32>(control->getTag()), control->getValue());
}

long PelmEditorBase::controlModifierClicked(CDrawContext* /*context*/, CControl* /*control*/, long /*button*/) {
    // 0 tells the control that the click was not taken, so it goes on with its own handling.
    return 0;
}

void PelmEditorBase::bindControl(CControl* control, long link) {
    if (control == nullptr) return;
    const long tag = control->getTag();
    if (isParameter(tag)) {
        const auto index = static_cast<VstInt32>(tag);
        // New controls go to the front, so idle() updates the latest bound first.
        bound.insert(bound.begin(), {control, link});
        control->setValue(plugin->getParameter(index));
        ParameterInfo info{};
        // The effect describes its default in the parameter's units, while controls work from 0 to
        // 1. If the effect can't describe the parameter, the control keeps the default it had.
        if (plugin->getParameterInfo(PelmEffectBase::kGlobalScope, index, info) == 0)
            control->setDefaultValue(plugin->toNormalised(index, info.defaultValue));
    }
    if (frame != nullptr) frame->addView(control);
}

CBitmap* PelmEditorBase::keepBitmap(CBitmap* bitmap) {
    // The list takes over the caller's reference, which close() gives up; the caller must not
    // forget the bitmap itself.
    if (bitmap != nullptr) kept.push_back(bitmap);
    return bitmap;
}

CBitmap* PelmEditorBase::loadBitmap(long resourceId) {
    return keepBitmap(new CBitmap(resourceId));
}

PelmMultiStateButton* PelmEditorBase::createBypassButton(int x, int y, CBitmap* bitmap) {
    // The bitmap holds the two states side by side, so one 40 pixels wide makes a button 20 wide.
    const CRect area{x, y, x + bitmap->getWidth() / 2, y + bitmap->getHeight()};
    return new PelmMultiStateButton(*this, plugin->bypassIndex(), area, bitmap, 2);
}

void PelmEditorBase::createMeters(int x, int y, int spacing, CBitmap* litBitmap, CBitmap* emptyBitmap) {
    const int w = litBitmap->getWidth();
    const int h = litBitmap->getHeight();
    const int n = meterChannels;
    isHorizontalMeter = h < w;
    // A meter's narrow side needs at least one pixel per channel; if it has fewer, only the first
    // channel gets a meter.
    const int created = std::min(w, h) >= n ? n : std::min(n, 1);
    // Narrow upright meters spread outwards from the given places. With w = 8, two channels, x =
    // 50 and spacing = 20, x becomes 42 and spacing 28: the inputs stand at 42 and 50, the outputs
    // at 70 and 78.
    if (!isHorizontalMeter && n > 1 && w < 10) {
        x -= w;
        spacing += w;
    }
    for (int c = 0; c < created; ++c) {
        const auto at = static_cast<std::size_t>(c);
        if (isHorizontalMeter) {
            inputMeters[at] = new PelmLevelMeter(*this, {x, y + c * h, x + w, y + h + c * h}, litBitmap, emptyBitmap);
            outputMeters[at] = new PelmLevelMeter(
                *this, {x, y + spacing + c * h, x + w, y + spacing + h + c * h}, litBitmap, emptyBitmap);
        } else {
            inputMeters[at] = new PelmLevelMeter(*this, {x + c * w, y, x + w + c * w, y + h}, litBitmap, emptyBitmap);
            outputMeters[at] = new PelmLevelMeter(
                *this, {x + spacing + c * w, y, x + spacing + w + c * w, y + h}, litBitmap, emptyBitmap);
        }
    }
}

void PelmEditorBase::createClipLights(int x, int y, int spacing, CBitmap* bitmap) {
    const int f = bitmap->getWidth() / 2;
    const int h = bitmap->getHeight();
    const int n = meterChannels;
    const int created = std::min(f, h) >= n ? n : std::min(n, 1);
    // Same shift as for the meters, so lights as wide as the meters line up with them. The
    // direction was settled by createMeters(), which therefore has to run first.
    if (!isHorizontalMeter && n > 1 && f < 10) {
        x -= f;
        spacing += f;
    }
    for (int c = 0; c < created; ++c) {
        const auto at = static_cast<std::size_t>(c);
        if (isHorizontalMeter) {
            inputClipLights[at] = new PelmClipLight(*this, {x, y + c * h, x + f, y + h + c * h}, bitmap);
            outputClipLights[at] =
                new PelmClipLight(*this, {x, y + spacing + c * h, x + f, y + spacing + h + c * h}, bitmap);
        } else {
            inputClipLights[at] = new PelmClipLight(*this, {x + c * f, y, x + f + c * f, y + h}, bitmap);
            outputClipLights[at] =
                new PelmClipLight(*this, {x + spacing + c * f, y, x + spacing + f + c * f, y + h}, bitmap);
        }
    }
}

void PelmEditorBase::updateMeters(int kind) {
    if (kind == 0) {
        updateMeters(PelmEffectBase::input);
        updateMeters(PelmEffectBase::output);
        return;
    }
    const bool isInput = kind == PelmEffectBase::input;
    auto& meters = isInput ? inputMeters : outputMeters;
    auto& lights = isInput ? inputClipLights : outputClipLights;
    // open() gives meters and lights the same length, so one index serves both lists.
    for (std::size_t c = 0; c < meters.size(); ++c) {
        const float level = plugin->meterLevel(kind, static_cast<int>(c));
        if (meters[c] != nullptr) meters[c]->setLevel(level);
        // A level of exactly 1.0 doesn't light the lamp. A lower level leaves a lit one on, so a
        // short overload stays visible until it is reset.
        if (level > kFullScale && lights[c] != nullptr) lights[c]->switchOn(true);
    }
}

void PelmEditorBase::resetClipLights() {
    for (auto* lights : {&inputClipLights, &outputClipLights})
        for (PelmClipLight* light : *lights)
            if (light != nullptr) light->switchOn(false);
}

PelmLevelMeter* PelmEditorBase::getMeter(int kind, int channel) const {
    const auto& meters = kind == PelmEffectBase::input ? inputMeters : outputMeters;
    // Null stands both for a channel out of range and for one that got no meter.
    return channel >= 0 && static_cast<std::size_t>(channel) < meters.size() ? meters[static_cast<std::size_t>(channel)]
                                                                             : nullptr;
}

PelmClipLight* PelmEditorBase::getClipLight(int kind, int channel) const {
    const auto& lights = kind == PelmEffectBase::input ? inputClipLights : outputClipLights;
    return channel >= 0 && static_cast<std::size_t>(channel) < lights.size() ? lights[static_cast<std::size_t>(channel)]
                                                                             : nullptr;
}

} // namespace pelm
