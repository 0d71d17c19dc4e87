#include "products/kel-n/KelNPlugin.h"

#include "dravenlit/core/VersionInfo.h"

namespace {

constexpr ProductVersion kProductVersion{0, 1, 0, false, 0};

} // namespace

KelNPlugin::KelNPlugin(bool stereo) : GenericPlugin(stereo ? kStereoLayout : kMonoLayout) {
    flags = kMonoLayouts | kStateAsChunk;
    // The class is final: the framework's set-up reaches this class's overrides from here.
    initialize(kProductName, kProductVersion);
}

KelNPlugin::~KelNPlugin() {
    shutdown();
}
