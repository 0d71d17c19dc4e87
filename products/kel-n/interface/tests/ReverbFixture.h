#pragma once

// The reverb display with the reverb's own band parameter sets (six decay bands, six post bands) bound as
// the window binds them, on the fake user interface, and the captures of its tests.
#include "products/kel-n/KelNParameters.h"
#include "products/kel-n/interface/ReverbDisplay.h"

#include "dravenlit/gui/Bitmap.h"
#include "dravenlit/gui/Control.h"
#include "dravenlit/gui/tests/CaptureFile.h"
#include "dravenlit/gui/tests/FakeInterface.h"
#include "dravenlit/gui/tests/ReadableInterface.h"
#include "dravenlit/interface/tests/FakeBandSets.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelntest {

using Shape = AnalogFilterPrototype::Shape;

/** The window's snapshot gradient. */
inline gui::Gradient snapshotGradient() {
    gui::Gradient g;
    g.addStop({255, 255, 255, 63}, 0.0f);
    g.addStop({225, 176, 100, 63}, 0.3f);
    g.addStop({21, 46, 69, 38}, 0.7f);
    g.addStop({17, 35, 52, 0}, 1.0f);
    return g;
}

inline std::unique_ptr<gui::testing::FakeInterface> makeInterface(bool readable) {
    if (readable) return std::make_unique<gui::testing::ReadableInterface>();
    return std::make_unique<gui::testing::FakeInterface>();
}

/** A display of width × height points in a parent control, the decay scale from 200 % to 12.5 % and an
    18 dB range as the window sets them; every band starts unused. */
struct ReverbFixture {
    explicit ReverbFixture(float width = 600.0f, float height = 201.0f, bool readableTexts = false)
        : uiOwner(makeInterface(readableTexts)), ui(*uiOwner), root(ui), display(ui, nullptr, sink) {
        root.setSize(width + 40.0f, height + 40.0f);
        display.parent.set(&root);
        display.setFrame(0.0f, 0.0f, width, height);
        display.maximumDecayFactor.set(2.0f);
        display.minimumDecayFactor.set(0.125f);
        display.gainRange.set(18.0f);
        display.minimumLevel.set(-110.0f);
        display.decayColour.set(gui::Color{83, 161, 210, 255});
        display.gainLabelColor.set(gui::Color{200, 200, 200, 255});
        display.gridColor.set(gui::Color{200, 200, 200, 255});
        display.snapshotGradient.set(snapshotGradient());
        display.decayTitleY.set(24);
        display.postTitleY.set(18);
        display.resultCurves()[ReverbDisplay::kPostResultCurve]->color.set(gui::Color{230, 190, 120, 255});
        display.resultCurves()[ReverbDisplay::kPostResultCurve]->fillColor.set(gui::Color{230, 190, 120, 40});
        display.resultCurves()[ReverbDisplay::kDecayResultCurve]->color.set(gui::Color{83, 161, 210, 255});
        for (int n = 1; n <= ReverbDisplay::kBandsPerEQ; ++n) {
            decay.push_back(std::make_unique<DecayEQParameterSet>(owner, n));
            decay.back()->initializeParameters();
            auto c = std::make_unique<ReverbDisplay::DecayCurve>(display);
            DecayEQParameterSet& s = *decay.back();
            c->bind(EQController::kFrequency, &s.frequency);
            c->bind(EQController::kGain, &s.rate);
            c->bind(EQController::kQ, &s.q);
            c->bind(EQController::kShape, &s.shape);
            c->bind(EQController::kEnabled, &s.state);
            c->color.set(gui::Color{83, 161, 210, 255});
            display.appendCurve(std::move(c));
        }
        for (int n = 1; n <= ReverbDisplay::kBandsPerEQ; ++n) {
            post.push_back(std::make_unique<PostEQParameterSet>(owner, n));
            post.back()->initializeParameters();
            auto c = std::make_unique<ReverbDisplay::PostEQCurve>(display);
            PostEQParameterSet& s = *post.back();
            c->bind(EQController::kFrequency, &s.frequency);
            c->bind(EQController::kGain, &s.gain);
            c->bind(EQController::kQ, &s.q);
            c->bind(EQController::kShape, &s.shape);
            c->bind(EQController::kSlope, &s.slope);
            c->bind(EQController::kEnabled, &s.state);
            c->color.set(gui::Color{230, 190, 120, 255});
            display.appendCurve(std::move(c));
        }
    }
    ~ReverbFixture() { display.parent.set(nullptr); }

    EQController::Curve& decayCurve(int i) { return *display.curves()[static_cast<std::size_t>(i)]; }
    EQController::Curve& postCurve(int i) {
        return *display.curves()[static_cast<std::size_t>(ReverbDisplay::kBandsPerEQ + i)];
    }
    /** Enables decay band i as a shape at hz with a rate in octaves, as edits from the window would. */
    void useDecayBand(int i, Shape shape, float hz, float rate) {
        EQController::Curve& c = decayCurve(i);
        DecayEQParameterSet& s = *decay[static_cast<std::size_t>(i)];
        c.setValue(EQController::kShape, static_cast<float>(s.shape.indexOfValue(shape)), 2);
        c.setValue(EQController::kFrequency, std::log2(hz), 2);
        c.setValue(EQController::kGain, rate, 2);
        c.setEnableState(1);
        display.invalidateDecayFactors();
    }
    void usePostBand(int i, Shape shape, float hz, float gainDb) {
        EQController::Curve& c = postCurve(i);
        PostEQParameterSet& s = *post[static_cast<std::size_t>(i)];
        c.setValue(EQController::kShape, static_cast<float>(s.shape.indexOfValue(shape)), 2);
        c.setValue(EQController::kFrequency, std::log2(hz), 2);
        c.setValue(EQController::kGain, gainDb, 2);
        c.setEnableState(1);
    }
    /** The display drawn into a bitmap of its size. */
    std::unique_ptr<gui::Bitmap> render() {
        auto target = ui.createBitmap();
        target->setSize(display.width(), display.height());
        target->clear();
        display.draw(target->getCanvas());
        return target;
    }

    std::unique_ptr<gui::testing::FakeInterface> uiOwner;
    gui::testing::FakeInterface& ui;
    gui::Control root;
    eqtest::RecordingSink sink;
    eqtest::BandOwner owner;
    std::vector<std::unique_ptr<DecayEQParameterSet>> decay;
    std::vector<std::unique_ptr<PostEQParameterSet>> post;
    ReverbDisplay display;
};

using gui::test::capturePath;

/** The bitmap composited over the window's dark blue backdrop, as an opaque PNG, scaled by a whole factor. */
inline bool writeCapture(const gui::Bitmap& bitmap, const std::string& name, int zoom = 1) {
    return gui::test::writeCapture(bitmap, name, gui::Color{16, 26, 38, 255}, zoom);
}

} // namespace kelntest
