#pragma once

#include "dravenlit/plugin/Presets.h"
#include "products/kel-m/KelMParameters.h"

#include <array>
#include <cstdint>
#include <vector>

class AbstractPluginParameter;
class KelMPlugin;

/** Reads presets of the two earlier product generations into the plug-in's parameters: each file value goes
    to a parameter or to a value the loader keeps, then the completion step turns what changed meaning into
    today's parameters. A sound parameter that the old file cannot hold starts from its default, so an old
    preset never keeps part of the sound before it; the interface parameters keep theirs. Made per load on the
    thread that loads the preset. */
class LegacyPresetLoader : public CustomPresetLoader {
public:
    /** "DKMr": 179 values. */
    static constexpr std::int32_t kGeneration1 = 1;
    /** "DK2p": 190 values. */
    static constexpr std::int32_t kGeneration2 = 2;
    static constexpr const char* kGeneration1Tag = "DKMr";
    static constexpr const char* kGeneration2Tag = "DK2p";
    /** The file version both generations wrote. */
    static constexpr std::int32_t kFileVersion = 2;
    static constexpr std::int32_t kIgnoredGeneration2Values = 9;
    static constexpr std::int32_t kIgnoredGeneration1Values = 3;

    /** generation: kGeneration1 or kGeneration2 (any other value reads as generation 1). */
    LegacyPresetLoader(KelMPlugin& core, std::int32_t generation);

    /** Sets the raw values to their presets and the sound parameters the file cannot hold to their
        defaults. */
    void beginLoad(std::int32_t version) override;
    /** The conversion of band states, solo, placements, slopes, processing code and display range. */
    void endLoad(std::int32_t version) override;

private:
    void addSlot(AbstractPluginParameter& parameter);
    void addRaw(float& value);
    void buildGeneration1();
    void buildGeneration2();
    void convertGeneration1();
    void convertGeneration2();
    /** In Mid/Side pan mode, Left and Right placements meant Mid and Side. */
    void convertPlacement(EQParameterSet& band) const;

    KelMPlugin& plugin;
    const std::int32_t generationNumber;
    // The raw values that have no parameter of their own; their presets are what a short file leaves.
    std::array<float, KelMParameters::kBandCount> bandStates{};
    float soloedBand = 0.0f;
    float usedBandCount = 0.0f;
    float processingCode = 0.0f;
    float ignored = 0.0f;
    std::vector<AbstractPluginParameter*> slotParameters;
};
