#pragma once

#include <memory>

#include "kv70/engine/IDSPCore.h"

namespace Zh::VARN96::DSP {

class CMarlintNativeHost;

/** The engine behind IDSPCore: forwards every call to its native host, and is inert while it has none
    (after construction, a failed init and exit). Embedded in the framework's adapter; threads as IDSPCore
    says. getParameter answers the parameters, then the meters, 0.0 for anything else. */
class CMarlintEffectZh : public Zh::FXPLUGIN::IDSPCore {
public:
    static constexpr int kChannels = 2;
    static constexpr int kInputEntries = 4; // the main pair and the side-chain pair

    CMarlintEffectZh();
    ~CMarlintEffectZh() override;
    CMarlintEffectZh(const CMarlintEffectZh&) = delete;
    CMarlintEffectZh& operator=(const CMarlintEffectZh&) = delete;

    bool init() override;
    void exit() override;
    bool setSampleRate(float sampleRate, int maximumBlockSize) override;
    void resume() override {}
    void suspend() override;
    void reset() override;
    void process(float** inputs, float** outputs, int frames, int inputEntries, int reserved) override;
    void tick() override {}
    int inputCount() override { return kInputEntries; }
    int outputCount() override { return kChannels; }
    bool queryOption() override { return false; }
    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    bool wantsTempo() override { return false; }
    void tempoChanged(double) override {}
    bool wantsPosition() override { return false; }
    void positionChanged(double, int) override {}

    CMarlintNativeHost* nativeHost() const { return host.get(); }

protected:
    std::unique_ptr<CMarlintNativeHost> host;
};

/** The wrapper the framework instantiates: init creates the host for the reverb model. */
class CMarlintEffectZhOrvel : public CMarlintEffectZh {
public:
    ~CMarlintEffectZhOrvel() override;
    /** False, without a host, when the host cannot be built. */
    bool init() override;
};

} // namespace Zh::VARN96::DSP
