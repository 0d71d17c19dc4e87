#pragma once

#include "platform/vst3/Unknown.h"

#include <vector>

namespace platform::vst3 {

/** The module's class factory: its information and the classes registered with it. Reference counted; any
    thread after registration. */
class PluginFactory : public Steinberg::IPluginFactory3 {
public:
    /** Makes one object and answers its FUnknown with one reference, or null. */
    using CreateFunction = Steinberg::FUnknown* (*)(void* context);

    explicit PluginFactory(const Steinberg::PFactoryInfo& factoryInfo);
    virtual ~PluginFactory();
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    void registerClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    /** invalid argument outside the list or for no target. */
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    /** The second form with its texts widened from UTF-8. */
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    /** The object of class cid asked for interface iid; no such interface: the object is released and the
        answer is no interface; no such class: false. */
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** object) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    struct ClassEntry {
        Steinberg::PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    ReferenceCount references;
    Steinberg::PFactoryInfo information;
    std::vector<ClassEntry> classes;
    Ref<Steinberg::FUnknown> hostContext;
};

} // namespace platform::vst3
