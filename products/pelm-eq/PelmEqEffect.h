#pragma once

#include "products/pelm-eq/PelmEffectBase.h"

namespace pelm {

/** Pelm V90 series EQ: a stereo ten-band graphic equaliser with input and output gain, phase invert and the
    framework's bypass; 14 parameters, one program, no chunks. Adds to PelmEffectBase only its parameter table
    and its kernel factory; owned and threaded as the base says. */
class PelmEqEffect : public PelmEffectBase {
public:
    static constexpr VstInt32 kParameterCount = 14;
    static constexpr VstInt32 kProgramCount = 1;
    static constexpr VstInt32 kUniqueId = ('V' << 24) | ('9' << 16) | ('0' << 8) | ' ';
    static constexpr VstInt32 kVendorVersion = 0x20100; // 2.1.0

    explicit PelmEqEffect(audioMasterCallback hostCallback);

    PelmKernelBase* newKernel() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return kVendorVersion; }
    VstInt32 getVstVersion() override { return 2400; }
    VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }

protected:
    int getProductParameterInfo(VstInt32 index, ParameterInfo& info) override;
};

} // namespace pelm
