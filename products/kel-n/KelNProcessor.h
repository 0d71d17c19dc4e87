#pragma once

#include "dravenlit/plugin/GenericPluginProcessor.h"

/** The reverb's processor: the framework's processor base whose channels pass their input through until
    the reverb's engine is built on them. Made and owned by the host adapters; processed on the audio
    thread. */
class KelNProcessor final : public GenericPluginProcessor {
public:
    explicit KelNProcessor(bool stereo);
    ~KelNProcessor() override;
};
