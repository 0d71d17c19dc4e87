#include "products/kel-m/interface/GainQKnob.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/Detector.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/GenericPluginInterface.h"
#include "products/kel-m/interface/src/BandOrder.h"

#include <algorithm>
#include <cmath>

GainQKnob::GainQKnob(EQController& editor, gui::Knob::Style& knobStyle, int role,
                     GenericPluginInterface* window)
    : gui::Knob(editor.userInterface(), knobStyle), controller(editor),
      knobRole(role == kQRole ? kQRole : kGainRole) {
    if (window != nullptr) window->attachValueControl(*this);
}

GainQKnob::~GainQKnob() {
    endFollowers();
}

AbstractPluginParameter* GainQKnob::ownParameter() const {
    const int band = controller.focusedBand;
    if (band < 0 || band >= static_cast<int>(controller.curves().size())) return nullptr;
    return controller.curves()[static_cast<std::size_t>(band)]->parameter(
        knobRole == kGainRole ? EQController::kGain : EQController::kQ);
}

AbstractPluginParameter* GainQKnob::followerOf(int band) const {
    if (band < 0 || band >= static_cast<int>(controller.curves().size())) return nullptr;
    return controller.curves()[static_cast<std::size_t>(band)]->parameter(
        knobRole == kGainRole ? EQController::kQ : EQController::kGain);
}

bool GainQKnob::takesPart(int band) const {
    if (band < 0 || band >= static_cast<int>(controller.curves().size()) ||
        band >= static_cast<int>(kBandCount))
        return false;
    const EQController::Curve& c = *controller.curves()[static_cast<std::size_t>(band)];
    return c.isUsed() && c.selected.get() && c.shape() == AnalogFilterPrototype::Shape::Bell;
}

float GainQKnob::currentPlainValue() const {
    const AbstractPluginParameter* p = ownParameter();
    if (p == nullptr) return 0.0f;
    return p->fromUnitRange(normalizedValue());
}

void GainQKnob::gesture(int phase, int steps) {
    // A begin while followers are still open (the release never came) closes them first, as the toolkit
    // closes the knob's own gesture: the host never sees two begins of one parameter.
    if (phase == gui::kGestureBegin) endFollowers();
    const bool jump = absoluteSet;
    gui::Knob::gesture(phase, steps);
    if (phase != gui::kGestureBegin && phase != gui::kGestureChange) {
        // Every follower whose edit began gets its end, whatever happened to its band meanwhile (freed,
        // deselected, another shape, another layout) and whatever the settings say now.
        endFollowers();
        return;
    }
    if (!controller.gainQInteraction || ownParameter() == nullptr) return;
    if (phase == gui::kGestureBegin) {
        beginFollowers();
    } else if (!jump) {
        moveFollowers();
    }
}

void GainQKnob::beginFollowers() {
    const std::vector<EQController::Curve*> bands = kelm::detail::bandsInFrequencyOrder(controller);
    if (bands.empty()) return;
    gestureStartValue = currentPlainValue();
    for (EQController::Curve* c : bands) {
        if (!takesPart(c->index)) continue;
        AbstractPluginParameter* t = followerOf(c->index);
        if (t == nullptr) continue;
        startValues[static_cast<std::size_t>(c->index)] = t->value();
        controller.editSink.beginEdit(*t);
        begun.push_back({c->index, t});
    }
}

void GainQKnob::moveFollowers() {
    const float now = currentPlainValue();
    for (const Follower& f : begun) {
        // A band that left the gesture (freed, deselected, reshaped, rebound) keeps its last value: only its
        // end edit is still owed.
        if (!takesPart(f.band) || followerOf(f.band) != f.parameter) continue;
        const float start = startValues[static_cast<std::size_t>(f.band)];
        float v;
        if (knobRole == kGainRole) {
            v = start + kQRaise * std::pow(std::fabs(now / kGainSpanDb), kGainExponent) -
                kQRaise * std::pow(std::fabs(gestureStartValue / kGainSpanDb), kGainExponent);
        } else {
            v = gainQInteractionCurve(now, start) - gainQInteractionCurve(gestureStartValue, start) + start;
        }
        AbstractPluginParameter& t = *f.parameter;
        controller.editSink.performEdit(t, std::clamp(v, t.minimum(), t.maximum()));
    }
}

void GainQKnob::endFollowers() {
    // Taken out first: an end edit that reaches back into the knob finds nothing left to end.
    const std::vector<Follower> open = std::move(begun);
    begun.clear();
    for (const Follower& f : open) {
        if (f.band >= 0 && f.band < static_cast<int>(kBandCount))
            startValues[static_cast<std::size_t>(f.band)] = f.parameter->value();
        controller.editSink.endEdit(*f.parameter);
    }
}
