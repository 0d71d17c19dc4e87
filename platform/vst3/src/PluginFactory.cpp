/*
 * Keeps a list of class descriptions, each with a creation function and a context, and answers the
 * host's questions and creation calls from it. registerClass appends to the list, and the index a
 * host passes to the info methods is a position in it. The older and the UTF-16 descriptions are
 * derived from the stored PClassInfo2 at each call. createInstance finds an entry by its id, runs
 * its function and hands on the one interface asked for. The factory counts its own references and
 * deletes itself at the last release.
 */
#include "platform/vst3/PluginFactory.h"

#include "platform/vst3/Strings.h"

#include <cstring>
#include <new>
#include <string_view>

namespace platform::vst3 {

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;

namespace {

/** The text of a fixed field, which may lack its terminator when it is full. */
template <std::size_t N> std::string_view fieldText(const Steinberg::char8 (&field)[N]) {
    return {field, ::strnlen(field, N)};
}

// Both fields must have the same size N, or the template does not match. copyBytes keeps one place
// for the terminator, so a completely full source loses at least its last byte.
template <std::size_t N> void copyField(Steinberg::char8 (&target)[N], const Steinberg::char8 (&source)[N]) {
    copyBytes(target, static_cast<Steinberg::int32>(N), fieldText(source));
}

} // namespace

PluginFactory::PluginFactory(const Steinberg::PFactoryInfo& factoryInfo) : information(factoryInfo) {}

PluginFactory::~PluginFactory() = default;

// context is kept as a bare pointer and passed to create for each instance, so what it points to
// must live as long as the factory can create objects.
void PluginFactory::registerClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context) {
    classes.push_back(ClassEntry{info, create, context});
}

tresult PLUGIN_API PluginFactory::queryInterface(const Steinberg::TUID interfaceId, void** object) {
    if (object == nullptr) return kInvalidArgument;
    if (offerInterface(interfaceId, static_cast<Steinberg::FUnknown*>(this), object) ||
        offerInterface(interfaceId, static_cast<Steinberg::IPluginFactory*>(this), object) ||
        offerInterface(interfaceId, static_cast<Steinberg::IPluginFactory2*>(this), object) ||
        offerInterface(interfaceId, static_cast<Steinberg::IPluginFactory3*>(this), object))
        return kResultOk;
    *object = nullptr;
    return Steinberg::kNoInterface;
}

Steinberg::uint32 PLUGIN_API PluginFactory::addRef() {
    return references.add();
}

Steinberg::uint32 PLUGIN_API PluginFactory::release() {
    Steinberg::uint32 left = 0;
    // left is a local, so it can still be returned after the object is deleted; no member may be
    // touched from there on.
    if (references.drop(left)) delete this;
    return left;
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(Steinberg::PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    *info = information;
    return kResultOk;
}

Steinberg::int32 PLUGIN_API PluginFactory::countClasses() {
    return static_cast<Steinberg::int32>(classes.size());
}

tresult PLUGIN_API PluginFactory::getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) {
    // The upper limit is the current number of classes, so with an empty list index 0 is refused
    // as well.
    if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
    const Steinberg::PClassInfo2& from = classes[static_cast<std::size_t>(index)].info;
    *info = {};
    std::memcpy(info->cid, from.cid, sizeof(Steinberg::TUID));
    info->cardinality = from.cardinality;
    copyField(info->category, from.category);
    copyField(info->name, from.name);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) {
    if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
    *info = classes[static_cast<std::size_t>(index)].info;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) {
    if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
    const Steinberg::PClassInfo2& from = classes[static_cast<std::size_t>(index)].info;
    *info = {};
    std::memcpy(info->cid, from.cid, sizeof(Steinberg::TUID));
    info->cardinality = from.cardinality;
    copyField(info->category, from.category);
    // The stored name is UTF-8 and its size here counts UTF-16 units. A name too long is cut
    // between characters, so no half of a surrogate pair is left at the end.
    copyUtf8(info->name, Steinberg::PClassInfo::kNameSize, fieldText(from.name));
    info->classFlags = from.classFlags;
    copyField(info->subCategories, from.subCategories);
    copyUtf8(info->vendor, Steinberg::PClassInfoW::kVendorSize, fieldText(from.vendor));
    copyUtf8(info->version, Steinberg::PClassInfoW::kVersionSize, fieldText(from.version));
    copyUtf8(info->sdkVersion, Steinberg::PClassInfoW::kVersionSize, fieldText(from.sdkVersion));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::createInstance(Steinberg::FIDString cid, Steinberg::FIDString interfaceId,
                                                 void** object) {
    if (object == nullptr) return kInvalidArgument;
    *object = nullptr;
    if (cid == nullptr || interfaceId == nullptr) return kInvalidArgument;
    for (const ClassEntry& entry : classes) {
        // cid has a string type but holds the 16 raw bytes of an id, zeros included, so it is
        // compared as memory and not as text.
        if (std::memcmp(entry.info.cid, cid, sizeof(Steinberg::TUID)) != 0) continue;
        // The first entry with the id decides: a missing function ends the search here, and later
        // entries with the same id are not tried.
        if (entry.create == nullptr) return kResultFalse;
        Steinberg::FUnknown* made = nullptr;
        // The host's call must not end in an exception from the plug-in's constructor.
        try {
            made = entry.create(entry.context);
        } catch (const std::bad_alloc&) {
            return Steinberg::kOutOfMemory;
        } catch (...) {
            return Steinberg::kInternalError;
        }
        if (made == nullptr) return kResultFalse;
        // The query must come before the release. On success it has added the caller's reference
        // and the release gives back the one from creation; on failure the release drops the last
        // one and the object goes away.
        const tresult answer =
            made->queryInterface(reinterpret_cast<const Steinberg::int8*>(interfaceId), object);
        made->release();
        if (answer != kResultOk) {
            *object = nullptr;
            return Steinberg::kNoInterface;
        }
        return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API PluginFactory::setHostContext(Steinberg::FUnknown* context) {
    hostContext = Ref<Steinberg::FUnknown>::share(context);
    return kResultOk;
}

} // namespace platform::vst3
