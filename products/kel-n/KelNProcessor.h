#pragma once

#include "dravenlit/plugin/GenericPluginProcessor.h"
#include "products/kel-n/KelNParameters.h"

/** The reverb's processor: the framework's processor base with the processing-side copy of the reverb's
    parameter table, whose channels pass their input through until the reverb's engine is built on them.
    Made and owned by the host adapters; processed on the audio thread. */
class KelNProcessor final : public GenericPluginProcessor, public KelNParameters {
public:
    explicit KelNProcessor(bool stereo);
    ~KelNProcessor() override;
};
