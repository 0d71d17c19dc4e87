/*
 * Describes the equaliser to the host and to the shared effect base: a constant table supplies
 * parameter names, units and ranges, and small methods supply the product's texts and its kernel.
 * Construction sets the id, creates the editor, then puts the table's parameters at their
 * defaults.
 */
#include "products/pelm-eq/PelmEqEffect.h"

#include "products/pelm-eq/PelmEqEditor.h"
#include "products/pelm-eq/PelmEqKernel.h"

namespace pelm {

namespace {

constexpr const char* kEffectName = "V90 series EQ";
constexpr const char* kVendor = "Pelmworks";
constexpr const char* kProduct = "Pelm V90 series EQ";

struct ProductParameter {
    const char* name;
    std::int32_t unit;
    float minValue;
    float maxValue;
};

// Row position is the parameter index: the kernel takes rows 0 to 9 as bands and the editor uses
// the same numbers as tags, so a reordered row must be followed in both.
constexpr ProductParameter kTable[] = {
    {"31 Hz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"63 Hz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"125 Hz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"250 Hz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"500 Hz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"1 kHz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"2 kHz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"4 kHz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"8 kHz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"16 kHz gain", ParameterInfo::decibels, -12.0f, 12.0f},
    {"input gain", ParameterInfo::decibels, -20.0f, 20.0f},
    {"output gain", ParameterInfo::decibels, -20.0f, 20.0f},
    {"phase invert", ParameterInfo::boolean, 0.0f, 1.0f},
};
static_assert(std::size(kTable) == PelmEqEffect::kParameterCount - 1, "the framework appends bypass");

} // namespace

PelmEqEffect::PelmEqEffect(audioMasterCallback hostCallback)
    : PelmEffectBase(hostCallback, kProgramCount, kParameterCount) {
    // Hosts find a saved project's plug-in by this id, so it must stay the same between builds.
    setUniqueID(kUniqueId);
    // Registers itself, which tells the host there is an editor; the effect deletes it.
    new PelmEqEditor(this);
    // Bypass, the last index, has no table row and is left out.
    for (VstInt32 index = 0; index < kParameterCount - 1; ++index) {
        ParameterInfo info;
        if (getParameterInfo(kGlobalScope, index, info) == 0)
            setParameter(index, toNormalised(index, info.defaultValue));
    }
}

// The caller takes ownership; the kernel goes on using this effect, which must outlive it.
PelmKernelBase* PelmEqEffect::newKernel() {
    return new PelmEqKernel(*this);
}

// Accepts 0 to 12. Index 13, which is bypass, gets kInvalidParameter and leaves info untouched.
int PelmEqEffect::getProductParameterInfo(VstInt32 index, ParameterInfo& info) {
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kTable)) return kInvalidParameter;
    const ProductParameter& parameter = kTable[static_cast<std::size_t>(index)];
    copyVstText(info.name, parameter.name, sizeof info.name);
    info.unit = parameter.unit;
    info.minValue = parameter.minValue;
    info.maxValue = parameter.maxValue;
    // Zero lies within each row's range: 0 dB for the gains, off for phase invert.
    info.defaultValue = 0.0f;
    return 0;
}

bool PelmEqEffect::getEffectName(char* name) {
    copyVstText(name, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool PelmEqEffect::getVendorString(char* text) {
    copyVstText(text, kVendor, kVstMaxVendorStrLen);
    return true;
}

bool PelmEqEffect::getProductString(char* text) {
    copyVstText(text, kProduct, kVstMaxProductStrLen);
    return true;
}

} // namespace pelm
