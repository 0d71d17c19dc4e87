#include "products/kel-n/KelNProcessor.h"

#include "products/kel-n/KelNPlugin.h"

#include <memory>

namespace {

/** A channel whose processed signal is its input. */
class PassThroughChannel : public GenericPluginProcessor::Channel {
public:
    explicit PassThroughChannel(GenericPluginProcessor& owner) : Channel(owner) { output = &mainInput; }
};

} // namespace

KelNProcessor::KelNProcessor(bool stereo)
    : GenericPluginProcessor(stereo ? KelNPlugin::kStereoLayout : KelNPlugin::kMonoLayout),
      KelNParameters(static_cast<GenericPluginBase&>(*this)) {
    initialise();
    for (std::int32_t c = 0; c < channelCount(); ++c)
        addChannel(std::make_unique<PassThroughChannel>(*this));
    initialize();
}

KelNProcessor::~KelNProcessor() {
    teardown();
}
