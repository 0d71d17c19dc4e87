#pragma once

#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/Vst3Protocol.h"
#include "platform/vst3/EditController.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class HostParameterList;
class Vst3PluginEditor;

/** The edit half of a framework plug-in as a VST 3 host sees it: it owns the product's plug-in core and the
    host parameter list over it, exports the list's entries and the reserved ids as parameters, carries values
    between the host and the core, talks to the processor half through messages, and makes the views. It is
    the core's host adapter. Every call runs on the host's main thread. */
class Vst3PluginController : public platform::vst3::EditController,
                             public Steinberg::Vst::IMidiMapping,
                             public Steinberg::Vst::IUnitInfo,
                             public Steinberg::Vst::ChannelContext::IInfoListener,
                             public Presonus::IGainReductionInfo,
                             public Presonus::IContextInfoHandler,
                             public GenericPlugin::Adapter {
public:
    /** Bit 0 of hostFlags: the host's name begins with "Cubase". */
    static constexpr std::int32_t kCubaseHost = 0x01;
    /** The context information provider's interface id, asked of the component handler. */
    static constexpr const char* kContextInfoProviderId = "{483E61EA-1799-4494-8199-A35AEBB35E3C}";

    /** The factory's creation function: context is the product's ProductFactory. Null on failure. */
    static Steinberg::FUnknown* create(void* context);

    /** Makes the core (creation argument 1), connects its adapter, builds the host list and exports the
        parameters. Throws std::bad_alloc, and std::runtime_error when the product refuses. */
    explicit Vst3PluginController(const ProductFactory& product);
    ~Vst3PluginController() override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    PLATFORM_VST3_FORWARD_REFERENCES(EditController)

    /** After terminate, the controller starts afresh: a new core with its defaults, its parameters exported
        again, no view scale. */
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    /** Every open view loses its interface and its link here; the host list and the core go; initialize may
        follow. */
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    /** Refuses a record that does not read whole, with nothing changed. */
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    /** "editor" only. */
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API setKnobMode(Steinberg::Vst::KnobMode mode) override;
    Steinberg::tresult PLUGIN_API openHelp(Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API openAboutBox(Steinberg::TBool onlyCheck) override;

    // IMidiMapping
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex,
                                                              Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override;

    // IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::CString attributeId,
                                                 Steinberg::Vst::String128 attributeValue) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                       Steinberg::int32 programIndex) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId,
                                                      Steinberg::int32 programIndex,
                                                      Steinberg::int16 midiPitch,
                                                      Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return 0; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type,
                                               Steinberg::Vst::BusDirection dir, Steinberg::int32 busIndex,
                                               Steinberg::int32 channel,
                                               Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId,
                                                     Steinberg::int32 programIndex,
                                                     Steinberg::IBStream* data) override;

    // ChannelContext::IInfoListener
    Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;
    // Presonus::IContextInfoHandler
    void PLUGIN_API notifyContextInfoChange() override;
    // Presonus::IGainReductionInfo
    double PLUGIN_API getGainReductionValueInDb() override;

    // GenericPlugin::Adapter
    void controllerMapChanged() override;
    void setupChanged() override;
    void latencyChanged() override;
    void midiToProcessor(const MidiMessage& message) override;
    void parameterChanged(std::int32_t index, bool allFlag) override;
    void presetNameChanged(std::int32_t flag) override;
    void requestRealTimeData() override;
    /** The interface changed a parameter: step one of parameterChanged for it. */
    void automate(std::int32_t index, float value) override;

    // What the views ask of the controller.
    /** begin-edit, end-edit of every host id linked to the parameter. */
    void beginParameterEdit(std::int32_t index);
    void endParameterEdit(std::int32_t index);
    /** The host ids linked to the parameter: its chain of host entries from the main one. */
    std::vector<std::int32_t> linkedHostIds(std::int32_t index) const;
    /** A view joins or leaves the list of open views. */
    void viewOpened(Vst3PluginEditor* view);
    void viewClosed(Vst3PluginEditor* view);

    GenericPlugin* plugin() const { return core.get(); }
    HostParameterList* hostParameters() const { return hostList.get(); }
    std::int32_t hostFlags() const { return flagsOfHost; }
    /** 0 while not set, else 1, 1.5, 2 or 3. */
    float viewScale() const { return scaleOfView; }
    /** 0 (and anything that is no size: negative, not finite) leaves the scale not set; any other scale is
        snapped to one the interface draws at. */
    void setViewScale(float scale);
    /** The views now on the list of open views. */
    std::int32_t openViewCount() const { return static_cast<std::int32_t>(views.size()); }

private:
    /** The core (creation argument 1) with this controller as its adapter, the host list over it and the
        exported parameters. Throws std::bad_alloc, and std::runtime_error when the product refuses; a failure
        leaves no core. */
    void startAfresh();
    /** At the outermost host call on the core's interface thread: what other threads posted to the core
       reaches the host here, also while no view runs the event pump. */
    void deliverPostedWork();
    void exportParameters();
    /** Step one of the parameter-changed steps: every linked id that accepts value (the parameter's own
        domain) takes it and the host hears a perform-edit of each. */
    void parameterChangedOne(std::int32_t index, float value);
    /** An id of the host list (not a reserved one), while the list exists. */
    bool isProductId(Steinberg::Vst::ParamID id) const;
    /** The host list and the exported product parameters take the core's current values. */
    void refreshProductParameters();
    /** Index 0 the root, then one entry per group unit that the core's parameters belong to, named as the
        core names its groups. */
    std::vector<std::string> unitNames() const;

    ProductFactory factory;
    std::unique_ptr<GenericPlugin> core;
    std::unique_ptr<HostParameterList> hostList;
    std::vector<Vst3PluginEditor*> views;
    std::int32_t flagsOfHost = 0;
    float scaleOfView = 0.0f;
    std::stringstream requestStream;
    std::stringstream dataStream;
};
