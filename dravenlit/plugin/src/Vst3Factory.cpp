/*
 * Builds the VST 3 factory that a host asks for, with one class record and create function for the
 * processor and one for the controller. A short-lived core and the shared version information
 * supply the name, version and sub-categories. Once gathered, these are kept for the process, so
 * later calls make no core, though each call still makes a new factory object. Failures come out
 * as a null pointer, not as an exception.
 */
#include "dravenlit/plugin/Vst3Factory.h"

#include "dravenlit/core/VersionInfo.h"
#include "dravenlit/plugin/GenericPlugin.h"
#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/Vst3PluginController.h"
#include "dravenlit/plugin/Vst3PluginProcessor.h"
#include "dravenlit/plugin/Vst3Protocol.h"
#include "platform/vst3/PluginFactory.h"
#include "platform/vst3/Strings.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

using namespace Steinberg;

namespace {

constexpr const char* kVendor = "Dravenlit";
constexpr const char* kVendorUrl = "https://www.dravenlit.com";
constexpr const char* kVendorEmail = "support@dravenlit.com";
constexpr const char* kSdkVersion = "VST 3.6.9";
constexpr int32 kManyInstances = 0x7FFFFFFF;
constexpr uint32 kDistributable = 1;

/** What the factory tells of the product, gathered once per process. */
struct ProductClasses {
    std::string name;
    std::string version;
    std::string subCategories;
};

std::optional<ProductClasses> gatherClasses(const ProductFactory& product) {
    // The sub-categories depend on the core's category and side chain, so a core has to be made to
    // read them.
    std::unique_ptr<GenericPlugin> core = product.createPlugin(1);
    if (!core) return std::nullopt;
    ProductClasses classes;
    classes.subCategories = vst3SubCategories(core->category(), core->hasSideChain());
    // The core is made only to be asked; it goes before anything else is done.
    core.reset();
    const VersionInfo* info = VersionInfo::shared();
    if (info == nullptr) return std::nullopt;
    classes.name = info->fullName() + info->majorVersionSuffix();
    char version[64];
    std::snprintf(version, sizeof version, "%d.%d.%d.0", static_cast<int>(info->version().major),
                  static_cast<int>(info->version().minor), static_cast<int>(info->version().patch));
    classes.version = version;
    return classes;
}

PClassInfo2 classRecord(const char* classId, const char* category, const ProductClasses& classes,
                        const std::string& subCategories) {
    // Value-initialised, so an id that cannot be parsed leaves cid all zero, and the text fields
    // start out as zeros too.
    PClassInfo2 record{};
    if (const auto id = vst3protocol::classIdBytes(classId))
        std::memcpy(record.cid, id->data(), sizeof record.cid);
    record.cardinality = kManyInstances;
    platform::vst3::copyBytes(record.category, PClassInfo::kCategorySize, category);
    platform::vst3::copyBytes(record.name, PClassInfo::kNameSize, classes.name);
    record.classFlags = kDistributable;
    platform::vst3::copyBytes(record.subCategories, PClassInfo2::kSubCategoriesSize, subCategories);
    platform::vst3::copyBytes(record.vendor, PClassInfo2::kVendorSize, kVendor);
    platform::vst3::copyBytes(record.version, PClassInfo2::kVersionSize, classes.version);
    platform::vst3::copyBytes(record.sdkVersion, PClassInfo2::kVersionSize, kSdkVersion);
    return record;
}

} // namespace

std::string vst3SubCategories(std::int32_t category, bool sideChain) {
    // Only category 1 looks at the side chain. A number outside 1 to 8 falls back to plain "Fx".
    switch (category) {
    case 1:
        return sideChain ? "Instrument|Synth|Fx" : "Instrument|Synth";
    case 2:
        return "Fx|Filter";
    case 3:
        return "Fx|Delay";
    case 4:
        return "Fx|Dynamics";
    case 5:
        return "Fx|EQ";
    case 6:
        return "Fx|Distortion";
    case 7:
        return "Fx|Analyzer";
    case 8:
        return "Fx|Reverb";
    default:
        return "Fx";
    }
}

IPluginFactory* makeVst3Factory(const ProductFactory& product) {
    static std::mutex gathering;
    static std::optional<ProductClasses> gathered;
    try {
        ProductClasses classes;
        {
            // The lock covers both the gathering and the copy, so of two threads asking at once
            // the second waits and reuses the first one's result. A failed gathering leaves the
            // optional empty, and the next call tries again.
            const std::lock_guard<std::mutex> guard(gathering);
            if (!gathered) gathered = gatherClasses(product);
            if (!gathered) return nullptr;
            classes = *gathered;
        }
        PFactoryInfo information{};
        platform::vst3::copyBytes(information.vendor, PFactoryInfo::kNameSize, kVendor);
        platform::vst3::copyBytes(information.url, PFactoryInfo::kURLSize, kVendorUrl);
        platform::vst3::copyBytes(information.email, PFactoryInfo::kEmailSize, kVendorEmail);
        information.flags = PFactoryInfo::kUnicode;

        auto* factory = new platform::vst3::PluginFactory(information);
        // The context is an untyped, non-const pointer, hence the cast;
        // Vst3PluginController::create turns it back into a const ProductFactory. The product must
        // therefore outlive the factory.
        auto* context = const_cast<ProductFactory*>(&product);
        try {
            factory->registerClass(classRecord(vst3protocol::processorClassId(product), kVstAudioEffectClass,
                                               classes, classes.subCategories),
                                   &Vst3PluginProcessor::create, context);
            factory->registerClass(classRecord(vst3protocol::controllerClassId(product),
                                               kVstComponentControllerClass, classes, std::string{}),
                                   &Vst3PluginController::create, context);
        } catch (...) {
            // Gives up the reference held since construction, so a factory with only some of its
            // classes is never handed out.
            factory->release();
            return nullptr;
        }
        return factory;
    } catch (...) {
        return nullptr;
    }
}
