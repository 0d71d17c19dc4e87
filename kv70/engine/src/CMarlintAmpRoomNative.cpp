/*
 * Fills a room with at most one reverb model, chosen by sample rate. The constructor looks up the
 * rate's index, makeReverb turns that index into a model, and finalise prepares it.
 */
#include "kv70/engine/CMarlintAmpRoomNative.h"

#include "kv70/engine/CMarlintAmp_ZhOrveln.h"

namespace Zh::VARN96::DSP {

namespace {

// The position of a rate is its case number in makeReverb: 96000 is entry 3 and gets the 96a
// model. The two lists have to change together.
constexpr int kSupportedRates[] = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};

std::unique_ptr<CMarlintAmp> makeReverb(int rateIndex) {
    switch (rateIndex) {
    case 0: return std::make_unique<CMarlintAmp_ZhOrveln44a>();
    case 1: return std::make_unique<CMarlintAmp_ZhOrveln48a>();
    case 2: return std::make_unique<CMarlintAmp_ZhOrveln88a>();
    case 3: return std::make_unique<CMarlintAmp_ZhOrveln96a>();
    case 4: return std::make_unique<CMarlintAmp_ZhOrveln176a>();
    case 5: return std::make_unique<CMarlintAmp_ZhOrveln192a>();
    case 6: return std::make_unique<CMarlintAmp_ZhOrveln352a>();
    case 7: return std::make_unique<CMarlintAmp_ZhOrveln384a>();
    default: return nullptr;
    }
}

} // namespace

CMarlintAmpRoomNative::CMarlintAmpRoomNative(int sampleRate, int modelType) {
    bitWidth = kParameterBitWidth;
    int rateIndex = -1;
    for (int k = 0; k < static_cast<int>(std::size(kSupportedRates)); ++k)
        if (kSupportedRates[k] == sampleRate) rateIndex = k;
    // Of the eight model types only the reverb has models in this engine; the others leave the room empty.
    if (rateIndex >= 0 && static_cast<unsigned>(modelType) < kModelTypes && modelType == kReverbModelType)
        models.push_back(makeReverb(rateIndex));
    // Depends on the rate alone, so it is also true when modelType leaves the room empty.
    rateSupported = rateIndex >= 0;
    current = models.empty() ? nullptr : models.front().get();
    // Comes last, since it reads models, current and bitWidth.
    finalise();
}

} // namespace Zh::VARN96::DSP
