#pragma once

// The curve editor with fake equaliser bands and an edit sink that records every edit per parameter, as
// the window would forward them, applied to the parameters.
#include "dravenlit/core/FloatPluginParameterUnit.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/interface/EQController.h"
#include "dravenlit/interface/tests/FakeBandSets.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelmtest {

using Shape = AnalogFilterPrototype::Shape;

class RecordingSink : public EQController::EditSink {
public:
    struct Count {
        int begins = 0;
        int edits = 0;
        int ends = 0;
        /** An edit or end without an open begin, or a second begin while one is open. */
        int unmatched = 0;
        int open = 0;
    };
    void beginEdit(AbstractPluginParameter& p) override {
        Count& c = counts[&p];
        ++c.begins;
        if (c.open++ != 0) ++c.unmatched;
    }
    void performEdit(AbstractPluginParameter& p, float v) override {
        Count& c = counts[&p];
        ++c.edits;
        if (c.open == 0) ++c.unmatched;
        p.setValue(v, 0);
    }
    void endEdit(AbstractPluginParameter& p) override {
        Count& c = counts[&p];
        ++c.ends;
        if (c.open-- != 1) ++c.unmatched;
    }
    void storeUndoState() override { ++undoSteps; }
    Count count(const AbstractPluginParameter& p) const {
        const auto found = counts.find(&p);
        return found != counts.end() ? found->second : Count{};
    }
    std::map<const AbstractPluginParameter*, Count> counts;
    int undoSteps = 0;
};

/** n equaliser bands on an editor of 600 × 201 points inside a parent control (the window's root). */
struct BandFixture {
    explicit BandFixture(int n, float editorHeight = 201.0f) : root(ui), editor(ui, nullptr, sink) {
        root.setSize(600.0f, editorHeight + 20.0f);
        editor.parent.set(&root);
        editor.setFrame(0.0f, 0.0f, 600.0f, editorHeight);
        for (int i = 0; i < n; ++i) {
            bands.push_back(std::make_unique<eqtest::EqualiserBand>(owner));
            // The equaliser shows its frequencies in hertz over log2 values.
            bands.back()->frequency.setUnit(FloatPluginParameterUnit::exponentialFrequency());
            auto c = std::make_unique<EQController::Curve>(editor);
            bands.back()->bindTo(*c);
            editor.appendCurve(std::move(c));
        }
    }
    ~BandFixture() { editor.parent.set(nullptr); }
    EQController::Curve& curve(int i) { return *editor.curves()[static_cast<std::size_t>(i)]; }
    eqtest::EqualiserBand& band(int i) { return *bands[static_cast<std::size_t>(i)]; }
    void setShape(int i, Shape s) {
        curve(i).setValue(EQController::kShape, static_cast<float>(band(i).shape.indexOfValue(s)), 2);
    }
    /** Parameter and band slot together, as a parameter notice would. */
    void set(int i, int slot, AbstractPluginParameter& p, float v) {
        p.setValue(v, 0);
        curve(i).setValue(slot, p.value(), 0);
    }

    gui::testing::FakeInterface ui;
    gui::Control root;
    RecordingSink sink;
    eqtest::BandOwner owner;
    std::vector<std::unique_ptr<eqtest::EqualiserBand>> bands;
    EQController editor;
};

} // namespace kelmtest
