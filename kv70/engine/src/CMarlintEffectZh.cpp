/*
 * Forwards an adapter's calls to a CMarlintNativeHost, which holds the rooms and their parameters.
 * The base class works on the host it has and answers false, 0 or nothing while there is none. The
 * derived class creates the host in init, then lets the base init set its channels. exit drops the
 * host, so init must run again before later calls can reach one.
 */
#include "kv70/engine/CMarlintEffectZh.h"

#include <algorithm>

#include "kv70/engine/CMarlintNativeHost.h"

namespace Zh::VARN96::DSP {

namespace {
constexpr int kReverbModelType = 6;
constexpr int kNativeRooms = 0;
constexpr float kNone = -1.0f;
constexpr int kMainInputs = 2;
constexpr int kAuxiliaryInputs = 2;
constexpr float kHighestRate = 2.0e9f; // beyond any rate, and still an int
} // namespace

CMarlintEffectZh::CMarlintEffectZh() = default;

// The adapter calls exit before it is destroyed; a host still held here is one it never released.
CMarlintEffectZh::~CMarlintEffectZh() = default;

bool CMarlintEffectZh::init() {
    if (host == nullptr) return false;
    host->configure(kChannels, kChannels);
    return true;
}

void CMarlintEffectZh::exit() {
    host.reset();
}

bool CMarlintEffectZh::setSampleRate(float sampleRate, int) {
    // Written so that NaN fails as well; the upper bound keeps the cast below defined. A fraction
    // is cut off: 44100.7 asks for 44100.
    if (host == nullptr || !(sampleRate >= 0.0f && sampleRate < kHighestRate)) return false;
    host->setSampleRate(static_cast<int>(sampleRate));
    return host->rateSupported();
}

void CMarlintEffectZh::suspend() {
    if (host != nullptr) host->reset();
}

void CMarlintEffectZh::reset() {
    if (host != nullptr) host->reset();
}

void CMarlintEffectZh::process(float** inputs, float** outputs, int frames, int inputEntries, int) {
    if (host == nullptr) return;
    // The side-chain pair follows the main pair only where the framework's list holds it.
    const int auxiliaryCount = std::min(std::max(inputEntries - kMainInputs, 0), kAuxiliaryInputs);
    host->processFloat(inputs, outputs, frames, 1.0f, auxiliaryCount > 0 ? inputs + kMainInputs : nullptr,
                       auxiliaryCount);
}

void CMarlintEffectZh::setParameter(int index, float value) {
    // As unsigned, a negative index becomes a huge one, so one comparison rejects both ends.
    if (host != nullptr && static_cast<unsigned>(index) < static_cast<unsigned>(host->parameterCount()))
        host->setParameter(index, value);
}

float CMarlintEffectZh::getParameter(int index) {
    if (host == nullptr || index < 0) return 0.0f;
    const int count = host->parameterCount();
    // Indexes past the parameters read meters: with 20 parameters, index 22 is meter 2.
    const float value = index < count ? host->getParameter(index) : host->meterValue(index - count);
    return value == kNone ? 0.0f : value;
}

CMarlintEffectZhOrvel::~CMarlintEffectZhOrvel() = default;

bool CMarlintEffectZhOrvel::init() {
    // The old host goes first, so a failed build leaves none and later calls do nothing.
    host.reset();
    try {
        host = std::make_unique<CMarlintNativeHost>(kNativeRooms, kReverbModelType);
    } catch (...) {
        return false;
    }
    return CMarlintEffectZh::init();
}

} // namespace Zh::VARN96::DSP
