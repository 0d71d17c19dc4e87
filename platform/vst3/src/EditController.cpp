/*
 * Implements the controller side of a VST3 plug-in: it keeps the parameter list, converts values
 * to and from text, and forwards edits to the host. Host calls look parameters up by index or id
 * in the shared list. Edits made in the plug-in go the other way, through the component handler,
 * which the host must have set first; until then those methods return false. State, views and help
 * are left to derived classes, as the versions here decline.
 */
#include "platform/vst3/EditController.h"

#include "platform/vst3/Strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace platform::vst3 {

using Steinberg::kInvalidArgument;
using Steinberg::kNotImplemented;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
namespace Vst = Steinberg::Vst;

tresult PLUGIN_API EditController::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    if (offerInterface(interfaceId, static_cast<Vst::IEditController*>(this), object) ||
        offerInterface(interfaceId, static_cast<Vst::IEditController2*>(this), object))
        return kResultOk;
    return ComponentBase::queryInterface(interfaceId, object);
}

// Releases the parameters and all three handler references before the base drops the host context.
// Edit calls made afterwards return false.
tresult PLUGIN_API EditController::terminate() {
    parameters.clear();
    handler3.reset();
    handler2.reset();
    handler.reset();
    return ComponentBase::terminate();
}

tresult PLUGIN_API EditController::setComponentState(Steinberg::IBStream* /*state*/) {
    return kNotImplemented;
}

tresult PLUGIN_API EditController::setState(Steinberg::IBStream* /*state*/) {
    return kNotImplemented;
}

tresult PLUGIN_API EditController::getState(Steinberg::IBStream* /*state*/) {
    return kNotImplemented;
}

Steinberg::int32 PLUGIN_API EditController::getParameterCount() {
    return parameters.count();
}

tresult PLUGIN_API EditController::getParameterInfo(Steinberg::int32 paramIndex, Vst::ParameterInfo& info) {
    const Parameter* parameter = parameters.at(paramIndex);
    if (parameter == nullptr) return kInvalidArgument;
    info = parameter->info();
    return kResultOk;
}

// Formats the value passed in, not the one stored; the id just has to exist. 0.5 is printed as
// "0.50" and shortened to "0.5", and 1 goes from "1.00" over "1." to "1".
tresult PLUGIN_API EditController::getParamStringByValue(Vst::ParamID id, Vst::ParamValue valueNormalized,
                                                         Vst::String128 string) {
    if (string == nullptr) return kInvalidArgument;
    if (parameters.find(id) == nullptr) return kResultFalse;
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f", valueNormalized);
    std::string shown = text;
    // Up to two decimals: trailing zeros (and a bare point) say nothing.
    if (shown.find('.') != std::string::npos) {
        // The loop stops at the decimal point at the latest, so zeros of the whole part survive:
        // "10.00" becomes "10." and then "10".
        while (shown.back() == '0')
            shown.pop_back();
        if (shown.back() == '.') shown.pop_back();
    }
    // Small negative values round to a signed zero: -0.001 prints as "-0.00", is cut to "-0" and
    // is shown as "0".
    if (shown == "-0") shown = "0";
    copyWidened(string, 128, shown);
    return kResultOk;
}

// Reads a number that may have spaces around it and a leading plus: "  +0.25 " yields 0.25, while
// "0.5x" is refused. The result isn't limited to 0 to 1, and valueNormalized is left untouched on
// failure.
tresult PLUGIN_API EditController::getParamValueByString(Vst::ParamID id, Vst::TChar* string,
                                                         Vst::ParamValue& valueNormalized) {
    if (string == nullptr) return kInvalidArgument;
    if (parameters.find(id) == nullptr) return kResultFalse;
    std::string text = utf8Of(string, 128);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return kResultFalse;
    text.erase(0, first);
    // std::from_chars accepts neither leading spaces nor a plus sign, so both have to be removed
    // beforehand.
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    double parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // std::from_chars also parses words such as "inf" and "nan", which are no use as a parameter
    // value.
    if (error != std::errc{} || !std::isfinite(parsed)) return kResultFalse;
    // Only spaces may follow the number. When the number reaches the end of the text, the search
    // finds nothing and the input is accepted.
    if (text.find_first_not_of(' ', static_cast<std::size_t>(end - text.data())) != std::string::npos)
        return kResultFalse;
    valueNormalized = parsed;
    return kResultOk;
}

// Plain and normalized values are the same here. A class that gives parameters a real range must
// override this together with plainParamToNormalized, so that the two stay inverse.
Vst::ParamValue PLUGIN_API EditController::normalizedParamToPlain(Vst::ParamID /*id*/,
                                                                  Vst::ParamValue valueNormalized) {
    return valueNormalized;
}

Vst::ParamValue PLUGIN_API EditController::plainParamToNormalized(Vst::ParamID /*id*/,
                                                                  Vst::ParamValue plainValue) {
    return plainValue;
}

Vst::ParamValue PLUGIN_API EditController::getParamNormalized(Vst::ParamID id) {
    const Parameter* parameter = parameters.find(id);
    // An unknown id reads as 0.0, which the caller can't tell from a parameter that is really at
    // zero.
    return parameter != nullptr ? parameter->normalized() : 0.0;
}

// Updates the stored value without calling the handler. performEdit is the counterpart: it tells
// the host and leaves the stored value as it is.
tresult PLUGIN_API EditController::setParamNormalized(Vst::ParamID id, Vst::ParamValue value) {
    Parameter* parameter = parameters.find(id);
    if (parameter == nullptr) return kResultFalse;
    parameter->setNormalized(value);
    return kResultOk;
}

tresult PLUGIN_API EditController::setComponentHandler(Vst::IComponentHandler* newHandler) {
    // All three references come from the same host object and are replaced together. Setting the
    // current handler again skips the queries.
    if (newHandler == handler.get()) return kResultOk;
    handler = Ref<Vst::IComponentHandler>::share(newHandler);
    handler2 = Ref<Vst::IComponentHandler2>::query(newHandler);
    handler3 = Ref<Vst::IComponentHandler3>::query(newHandler);
    return kResultOk;
}

// A null view tells the host that there is no editor of the plug-in's own.
Steinberg::IPlugView* PLUGIN_API EditController::createView(Steinberg::FIDString /*name*/) {
    return nullptr;
}

tresult PLUGIN_API EditController::setKnobMode(Vst::KnobMode /*mode*/) {
    return kResultFalse;
}

tresult PLUGIN_API EditController::openHelp(Steinberg::TBool /*onlyCheck*/) {
    return kResultFalse;
}

tresult PLUGIN_API EditController::openAboutBox(Steinberg::TBool /*onlyCheck*/) {
    return kResultFalse;
}

// VST3 expects a change as a gesture: beginEdit, any number of performEdit calls, then endEdit for
// the same id, so that the host can record it as one step.
bool EditController::beginEdit(Vst::ParamID id) {
    return handler && handler->beginEdit(id) == kResultOk;
}

bool EditController::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized) {
    return handler && handler->performEdit(id, valueNormalized) == kResultOk;
}

bool EditController::endEdit(Vst::ParamID id) {
    return handler && handler->endEdit(id) == kResultOk;
}

bool EditController::restartComponent(Steinberg::int32 flags) {
    return handler && handler->restartComponent(flags) == kResultOk;
}

bool EditController::setDirty(bool state) {
    // IComponentHandler2 is optional for hosts, so this can return false even while a handler is
    // set.
    return handler2 && handler2->setDirty(state) == kResultOk;
}

} // namespace platform::vst3
