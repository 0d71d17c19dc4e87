#pragma once

// Fake band parameter sets for the EQ curve editor, made of real framework parameters: the tests and the
// benchmark build their bands from these.
#include "dravenlit/core/FloatPluginParameter.h"
#include "dravenlit/core/GenericParameterOwner.h"
#include "dravenlit/core/IndexedPluginParameter.h"
#include "dravenlit/core/ValueFormatting.h"
#include "dravenlit/dsp/AnalogFilterPrototype.h"
#include "dravenlit/dsp/EQFilter.h"
#include "dravenlit/interface/EQController.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace eqtest {

using Shape = AnalogFilterPrototype::Shape;

/** The editor's edits as the window would forward them, applied to the parameters and logged; a group edit
    also moves the parameters linked to its parameter, as the window's link chain does. */
class RecordingSink : public EQController::EditSink {
public:
    void beginEdit(AbstractPluginParameter& p) override { log.push_back("begin " + p.name()); }
    void performEdit(AbstractPluginParameter& p, float v) override {
        p.setValue(v, 0);
        log.push_back("edit " + p.name());
    }
    void endEdit(AbstractPluginParameter& p) override { log.push_back("end " + p.name()); }
    void storeUndoState() override {
        ++undoSteps;
        log.push_back("undo");
    }
    void beginChange() override { log.push_back("beginChange"); }
    void endChange() override { log.push_back("endChange"); }
    void editParameterGroup(AbstractPluginParameter& p, float v) override {
        log.push_back("group " + p.name() + " " + formatNumber(v, "%.2f"));
        EditSink::editParameterGroup(p, v);
        for (const auto& [from, to] : links)
            if (from == &p) EditSink::editParameterGroup(*to, v);
    }
    std::vector<std::string> log;
    std::vector<std::pair<AbstractPluginParameter*, AbstractPluginParameter*>> links;
    int undoSteps = 0;
};

/** Owns the fake bands' parameters as a plug-in core would, handing out indices. */
class BandOwner : public GenericParameterOwner {
public:
    void beginChange() override {}
    void addResponder(GenericParameterResponder*) override {}
    void endChange() override {}
    int parameterCount() const override { return static_cast<int>(list.size()); }
    AbstractPluginParameter* parameter(int i) const override {
        return i >= 0 && i < parameterCount() ? list[static_cast<std::size_t>(i)] : nullptr;
    }
    int unitId() const override { return 0; }
    void parameterChanged(int, float, std::int32_t) override {}
    int addParameter(AbstractPluginParameter& p) override {
        list.push_back(&p);
        return static_cast<int>(list.size()) - 1;
    }
    int unitIdForName(const std::string&) override { return 0; }
    std::vector<AbstractPluginParameter*> list;
};

/** A band like the equaliser's: all thirteen parameters, the nine-entry shape table, Used and a two-state
    Enabled. */
struct EqualiserBand {
    explicit EqualiserBand(BandOwner& owner)
        : used(owner, "Used", true), enabled(owner, "Enabled", true), frequency(owner, "Frequency"),
          gain(owner, "Gain"), dynamicRange(owner, "Dynamic Range"), dynamicsEnabled(owner, "Dynamics Enabled", true),
          threshold(owner, "Threshold"), q(owner, "Q"), shape(owner, "Shape", Shape::Bell),
          slope(owner, "Slope", EQFilter::Slope12), placement(owner, "Stereo Placement", 2),
          speakers(owner, "Speakers", 1), solo(owner, "Solo", false) {
        frequency.setRange(3.321928f, 14.872675f, 9.965784f);
        gain.setRange(-30.0f, 30.0f, 0.0f);
        dynamicRange.setRange(-30.0f, 30.0f, 0.0f);
        threshold.setRange(0.0f, 1.0f, 1.0f);
        q.setRange(0.0f, 1.0f, 0.5f);
        q.curve().forward = EQFilter::qFromNormalized;
        q.curve().inverse = EQFilter::qToNormalized;
        shape.setRange(0, 8);
        shape.setValueTable({7, 2, 3, 5, 0, 9, 8, 6, 11}, 0);
        shape.setNames("Bell,Low Shelf,Low Cut,High Shelf,High Cut,Notch,Band Pass,Tilt Shelf,Flat Tilt");
        slope.setRange(0, 9);
        placement.setRange(0, 4);
        speakers.setRange(0, 10);
    }
    void bindTo(EQController::Curve& c) {
        AbstractPluginParameter* slots[] = {&frequency, &gain,  &dynamicsEnabled, &dynamicRange, &threshold,
                                            &q,         &shape, &slope,           &placement,    &speakers,
                                            &enabled,   &used,  &solo};
        for (int s = 0; s < EQController::kSlotCount; ++s) c.bind(s, slots[s]);
    }
    IndexedPluginParameter<bool> used, enabled;
    FloatPluginParameter frequency, gain, dynamicRange;
    IndexedPluginParameter<bool> dynamicsEnabled;
    FloatPluginParameter threshold, q;
    IndexedPluginParameter<Shape> shape;
    IndexedPluginParameter<EQFilter::Slope> slope;
    IndexedPluginParameter<int> placement, speakers;
    IndexedPluginParameter<bool> solo;
};

} // namespace eqtest
