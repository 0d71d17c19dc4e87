/*
 * Reads presets of two earlier formats into the current parameters. The constructor lays out the
 * chosen generation as an ordered list of entries, each pointing either at a parameter or at a raw
 * float held here. beginLoad then clears the raw values and puts parameters without an entry back
 * to default, and endLoad turns the raw values and old codes into current settings. The order of
 * the addSlot and addRaw calls is the order of the values in the record, so moving, adding or
 * dropping one shifts whatever follows it.
 */
#include "products/kel-m/LegacyPresetLoader.h"

#include "dravenlit/core/AbstractPluginParameter.h"
#include "dravenlit/core/ParameterCollection.h"
#include "products/kel-m/KelMPlugin.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Generation 2 band states: 0 in use and bypassed, 1 in use and enabled, 2 not in use.
constexpr int kBandEnabled = 1;
constexpr int kBandUnused = 2;
// No band index equals -1, so this value leaves every band without solo.
constexpr float kNoSoloedBand = -1.0f;
constexpr int kDisplayRangeCount = 4;
// File values only ever held small counts and codes; anything beyond is cut here so the cast stays defined.
constexpr float kLargestRawValue = 1.0e6f;

/** The first generation's cut-band Q against today's Q for the same curve; below the first point the
    lowest Q holds, above the last the highest. */
struct QPoint {
    float from;
    float to;
};
// The from column must rise strictly, because remappedCutQ searches it in order and divides by the
// difference of neighbouring points.
constexpr QPoint kCutQCurve[] = {{0.01f, 0.01f}, {0.6f, 0.422f}, {1.0f, 0.74f}, {1.2f, 1.1f},
                                 {1.3f, 1.25f},  {1.4f, 1.4f},   {40.0f, 40.0f}};

bool isCutShape(AnalogFilterPrototype::Shape shape) {
    return shape == AnalogFilterPrototype::HighPass || shape == AnalogFilterPrototype::LowPass;
}

/** The raw value truncated to an integer; fallback for NaN. */
int truncatedRaw(float value, int fallback) {
    // NaN needs its own test because clamping does not remove it. The cast cuts towards zero, so
    // 1.9 becomes 1 and -0.5 becomes 0.
    if (std::isnan(value)) return fallback;
    return static_cast<int>(std::clamp(value, -kLargestRawValue, kLargestRawValue));
}

/** Displayed Q of a first-generation cut band onto today's scale, whose cut slopes are steeper. */
float remappedCutQ(float q) {
    // Written as a negation so that NaN also ends up at the lowest Q.
    if (!(q > EQFilter::kMinQ)) return EQFilter::kMinQ;
    // Finds the first segment whose upper end reaches q and interpolates linearly. For q = 0.8
    // that is the one from 0.6 to 1.0: 0.422 + 0.2 * 0.318 / 0.4 = 0.581.
    for (std::size_t i = 1; i < std::size(kCutQCurve); ++i) {
        const QPoint& lower = kCutQCurve[i - 1];
        const QPoint& upper = kCutQCurve[i];
        if (q <= upper.from)
            return lower.to + (q - lower.from) * (upper.to - lower.to) / (upper.from - lower.from);
    }
    return EQFilter::kMaxQ;
}

void setToDefault(AbstractPluginParameter& parameter) {
    parameter.setValue(parameter.defaultValue(), 0);
}

} // namespace

// Any generation number other than kGeneration2 is treated as the first generation, for the tag as
// well as for the layout.
LegacyPresetLoader::LegacyPresetLoader(KelMPlugin& core, std::int32_t generation)
    : CustomPresetLoader(core, generation == kGeneration2 ? kGeneration2Tag : kGeneration1Tag, -1),
      plugin(core), generationNumber(generation == kGeneration2 ? kGeneration2 : kGeneration1) {
    if (generationNumber == kGeneration2)
        buildGeneration2();
    else
        buildGeneration1();
}

// The parameter is also noted in slotParameters, which is how beginLoad knows to leave it alone.
void LegacyPresetLoader::addSlot(AbstractPluginParameter& parameter) {
    Entry entry;
    entry.parameter = &parameter;
    entries.push_back(entry);
    slotParameters.push_back(&parameter);
}

// Keeps the address of the caller's float, so the float must outlive the entries; those passed
// here are members of this loader.
void LegacyPresetLoader::addRaw(float& value) {
    Entry entry;
    entry.destination = &value;
    entries.push_back(entry);
}

// Each band takes seven values, a raw state followed by six parameters. The state cannot go
// straight into a parameter, since it combines what are now the separate used and enabled
// settings.
void LegacyPresetLoader::buildGeneration2() {
    for (int b = 0; b < KelMParameters::kBandCount; ++b) {
        EQParameterSet& band = *plugin.bandSets.set(b);
        addRaw(bandStates[static_cast<std::size_t>(b)]);
        addSlot(band.frequency);
        addSlot(band.gain);
        addSlot(band.q);
        addSlot(band.shape);
        addSlot(band.slope);
        addSlot(band.stereoPlacement);
    }
    addSlot(plugin.processingMode);
    addSlot(plugin.processingResolution);
    addSlot(plugin.outputPanMode);
    addSlot(plugin.gainScale);
    addSlot(plugin.outputLevel);
    addSlot(plugin.outputPan);
    addSlot(plugin.bypass);
    addSlot(plugin.outputInvertPhase);
    addSlot(plugin.autoGain);
    // Unwanted values still take up places in the record. They share one float, each overwriting
    // the last, so that the values after them stay aligned.
    for (int i = 0; i < kIgnoredGeneration2Values; ++i)
        addRaw(ignored);
    addSlot(plugin.displayRange);
    addSlot(plugin.receiveMidi);
    addRaw(soloedBand);
    addSlot(plugin.soloGain);
}

// A single count of used bands leads the record instead of a state per band, and enabled is an
// ordinary parameter here.
void LegacyPresetLoader::buildGeneration1() {
    addRaw(usedBandCount);
    for (int b = 0; b < KelMParameters::kBandCount; ++b) {
        EQParameterSet& band = *plugin.bandSets.set(b);
        addSlot(band.frequency);
        addSlot(band.gain);
        addSlot(band.q);
        addSlot(band.shape);
        addSlot(band.slope);
        addSlot(band.stereoPlacement);
        addSlot(band.enabled);
    }
    addSlot(plugin.outputLevel);
    addSlot(plugin.outputPan);
    addSlot(plugin.displayRange);
    addRaw(processingCode);
    addSlot(plugin.outputPanMode);
    addSlot(plugin.bypass);
    addSlot(plugin.receiveMidi);
    for (int i = 0; i < kIgnoredGeneration1Values; ++i)
        addRaw(ignored);
}

void LegacyPresetLoader::beginLoad(std::int32_t) {
    // Every raw value gets a neutral start, so nothing from an earlier load with this object can
    // leak into the conversion.
    bandStates.fill(static_cast<float>(kBandUnused));
    soloedBand = kNoSoloedBand;
    usedBandCount = 0.0f;
    processingCode = 0.0f;
    ignored = 0.0f;

    // Whatever the old format has no place for starts from its default rather than from the previous sound.
    const ParameterCollection& interfaceOnly = plugin.interfaceParameters();
    for (int i = 0; i < plugin.parameterCount(); ++i) {
        AbstractPluginParameter* parameter = plugin.parameter(i);
        if (parameter == nullptr) continue;
        if (std::find(slotParameters.begin(), slotParameters.end(), parameter) != slotParameters.end())
            continue;
        bool isInterfaceParameter = false;
        for (int j = 0; j < interfaceOnly.count() && !isInterfaceParameter; ++j)
            isInterfaceParameter = interfaceOnly.at(j) == parameter;
        // Interface parameters without a place in the record keep their values, as they belong to
        // the window and not to the sound.
        if (!isInterfaceParameter) setToDefault(*parameter);
    }
}

void LegacyPresetLoader::endLoad(std::int32_t) {
    if (generationNumber == kGeneration2)
        convertGeneration2();
    else
        convertGeneration1();
    // Dynamics and side chains came later; beginLoad already set them to their defaults.
}

// In mid/side mode the old formats' left and right stand for mid and side. Other placements stay
// as they are. The pan mode must already be loaded when this runs, which is why it is called only
// from the conversions at the end.
void LegacyPresetLoader::convertPlacement(EQParameterSet& band) const {
    if (plugin.outputPanMode.entry() != StereoPanParameter::Mode::MidSide) return;
    const StereoPlacement placement = band.stereoPlacement.entry();
    if (placement == StereoPlacement::left)
        band.stereoPlacement.selectValue(StereoPlacement::mid);
    else if (placement == StereoPlacement::right)
        band.stereoPlacement.selectValue(StereoPlacement::side);
}

void LegacyPresetLoader::convertGeneration2() {
    for (int b = 0; b < KelMParameters::kBandCount; ++b) {
        EQParameterSet& band = *plugin.bandSets.set(b);
        const int state = truncatedRaw(bandStates[static_cast<std::size_t>(b)], kBandUnused);
        // Any state but 2 counts as in use, and only 1 as enabled; NaN falls back to 2.
        band.used.selectValue(state != kBandUnused);
        band.enabled.selectValue(state == kBandEnabled);
        convertPlacement(band);
        // At most one band can match, because the record holds a single index: 2 solos the third
        // band.
        band.solo.selectValue(static_cast<float>(b) == soloedBand);
    }
}

void LegacyPresetLoader::convertGeneration1() {
    const int usedBands = truncatedRaw(usedBandCount, 0);
    for (int b = 0; b < KelMParameters::kBandCount; ++b) {
        EQParameterSet& band = *plugin.bandSets.set(b);
        // The used bands are the first ones in order: a count of 3 marks bands 0, 1 and 2. Zero or
        // a negative count marks none.
        band.used.selectValue(b < usedBands);
        if (!isCutShape(band.shape.entry())) {
            // Only the cut shapes had a choice of slope.
            band.slope.selectValue(EQFilter::Slope12);
        } else {
            // The else keeps the steps apart: a slope raised from 18 to 24 must not be raised
            // again to 48.
            if (band.slope.entry() == EQFilter::Slope18)
                band.slope.selectValue(EQFilter::Slope24);
            else if (band.slope.entry() == EQFilter::Slope24)
                band.slope.selectValue(EQFilter::Slope48);
            // Tests the slope after its conversion, so the Q is remapped for the raised slopes
            // while a gentler cut keeps the stored Q.
            if (band.slope.entry() == EQFilter::Slope24 || band.slope.entry() == EQFilter::Slope48) {
                const float q = remappedCutQ(EQFilter::qFromNormalized(band.q.value()));
                band.q.setValue(EQFilter::qToNormalized(q), 0);
            }
        }
        convertPlacement(band);
        band.solo.selectValue(false);
    }

    // The first generation's list of ranges is today's, turned by one place.
    const int range = (static_cast<int>(plugin.displayRange.entry()) + 1) % kDisplayRangeCount;
    // Place 0 becomes 1, and the last place, 3, wraps round to 0.
    plugin.displayRange.selectValue(static_cast<DisplayRange>(range));
    const int code = truncatedRaw(processingCode, 0);
    // One old code carries both mode and resolution. Zero or less means zero latency; a code of 3
    // means linear phase with resolution value 2.
    if (code <= 0) {
        plugin.processingMode.selectValue(ProcessingMode::zeroLatency);
        setToDefault(plugin.processingResolution);
    } else {
        plugin.processingMode.selectValue(ProcessingMode::linearPhase);
        plugin.processingResolution.setValue(static_cast<float>(code - 1), 0);
    }
}
