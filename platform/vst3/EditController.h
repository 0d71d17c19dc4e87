#pragma once

#include "platform/vst3/ComponentBase.h"
#include "platform/vst3/Parameters.h"

namespace platform::vst3 {

/** The edit half: the exported parameters and the host's component handler. Host's main thread. */
class EditController : public ComponentBase,
                       public Steinberg::Vst::IEditController,
                       public Steinberg::Vst::IEditController2 {
public:
    EditController() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    PLATFORM_VST3_FORWARD_REFERENCES(ComponentBase)

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override {
        return ComponentBase::initialize(context);
    }
    /** Drops the parameters and the component handler, then the base's termination. */
    Steinberg::tresult PLUGIN_API terminate() override;

    // IEditController; state calls are not implemented in the base.
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    /** The value as a number with up to two decimals. */
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    /** 0 for an id without a parameter. */
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    /** false for an id without a parameter. */
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    /** Keeps the handler (one reference) and asks it for its second and third interfaces. */
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IEditController2
    Steinberg::tresult PLUGIN_API setKnobMode(Steinberg::Vst::KnobMode mode) override;
    Steinberg::tresult PLUGIN_API openHelp(Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API openAboutBox(Steinberg::TBool onlyCheck) override;

    // Edits and notices to the host; false without a component handler.
    bool beginEdit(Steinberg::Vst::ParamID id);
    bool performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized);
    bool endEdit(Steinberg::Vst::ParamID id);
    bool restartComponent(Steinberg::int32 flags);
    /** Through the handler's second interface. */
    bool setDirty(bool state);

    Steinberg::Vst::IComponentHandler* componentHandler() const { return handler.get(); }
    Steinberg::Vst::IComponentHandler2* componentHandler2() const { return handler2.get(); }
    Steinberg::Vst::IComponentHandler3* componentHandler3() const { return handler3.get(); }

protected:
    ParameterContainer parameters;

private:
    Ref<Steinberg::Vst::IComponentHandler> handler;
    Ref<Steinberg::Vst::IComponentHandler2> handler2;
    Ref<Steinberg::Vst::IComponentHandler3> handler3;
};

} // namespace platform::vst3
