/*
 * Checks the built plug-in module from outside, as a host meets it, and then the functions behind
 * its factory directly. The first test reads the module's file for its exported names. The next
 * two load a fresh copy, fetch entry points by name and talk to the plug-in through SDK
 * interfaces. The remaining two call vst3SubCategories and makeVst3Factory in the test program
 * itself, with no module loaded. The fixture holds a temporary settings folder, which also
 * receives the module copies.
 */
#include "dravenlit/plugin/Vst3Factory.h"

#include "Vst3Host.h"
#include "dravenlit/core/tests/TemporarySettingsRoot.h"
#include "dravenlit/plugin/ProductFactory.h"
#include "dravenlit/plugin/Vst3Protocol.h"
#include "platform/system/Library.h"
#include "platform/testing/ScopedEnvironment.h"
#include "platform/vst3/Strings.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace Steinberg;
using platform::testing::ScopedEnvironment;
using platform::vst3::Ref;

namespace {

namespace fs = std::filesystem;

// The module as built, given by a compile definition. It is read in place for its symbols, but
// loads go through a copy.
constexpr const char* kModulePath = DRAVENLIT_TESTPRODUCT_VST3_PATH;

using GetFactoryFunction = IPluginFactory* (*)();
using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();

/** The names a shared object's dynamic symbol table defines with global or weak binding. */
std::set<std::string> exportedNames(const std::string& path) {
    // A file that cannot be opened gives an empty image and so an empty set, which fails the
    // export test instead of passing it unnoticed.
    std::ifstream file(path, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Returns a zeroed header when the table entry would run past the image. Its type is then not
    // SHT_DYNSYM, so the loop below passes over it. The bytes are copied out because an offset in
    // the image need not be aligned for the struct.
    const auto section = [&](std::size_t index) {
        Elf64_Shdr found{};
        const std::size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof found <= image.size()) std::memcpy(&found, image.data() + at, sizeof found);
        return found;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // The dynamic table is what the loader resolves against; the full symbol table would also
        // list internal names. The entry size must match because the inner loop steps by
        // sizeof(Elf64_Sym).
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym)) continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t at = symbols.sh_offset;
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + at, sizeof symbol);
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are imports from other libraries, and local ones cannot be found
            // by a host.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            // The name runs to its zero byte. c_str() ends the image with one, so even a name cut
            // off by the end of the file stops there.
            if (strings.sh_offset + symbol.st_name < image.size())
                names.insert(image.c_str() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

/** A loaded copy of the module, so that every load starts with the module's information not yet gathered. */
class LoadedModule {
public:
    // Copies under different names are different files to the loader, so a later load does not get
    // back an image that is still open. A failed load is recorded as a test failure, and entry()
    // then answers null.
    LoadedModule(const fs::path& folder, const std::string& name) {
        const fs::path copy = folder / (name + ".so");
        fs::copy_file(kModulePath, copy, fs::copy_options::overwrite_existing);
        std::string error;
        library = platform::Library::open(copy.string(), error);
        EXPECT_TRUE(library) << error;
    }

    // Null when the module did not load, so callers assert on the result before calling it. The
    // cast checks nothing: Function must be the entry's true signature.
    template <class Function> Function entry(const char* name) const {
        return library ? reinterpret_cast<Function>(library->symbol(name)) : nullptr;
    }

private:
    std::optional<platform::Library> library;
};

// Makes a string of a zero-terminated SDK field, so that EXPECT_EQ compares characters and not
// addresses.
std::string text(const char8* field) {
    return field;
}

class Vst3ModuleTest : public ::testing::Test {
protected:
    // A member, so it is made before the test body runs and outlives the modules and plug-in
    // objects the body holds.
    TemporarySettingsRoot settings;
};

// Comparing whole sets catches a leaked extra symbol as well as a missing entry.
TEST_F(Vst3ModuleTest, theModuleExportsItsThreeEntriesAndNothingElse) {
    EXPECT_EQ(exportedNames(kModulePath),
              (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

// Follows a host's session in order: enter the module, read the factory's records, make and
// initialise both halves, terminate and release them, leave the module.
TEST_F(Vst3ModuleTest, aHostFindsBothClassesAndMakesThemThroughTheFactory) {
    LoadedModule module(settings.path(), "Whole");
    const auto moduleEntry = module.entry<ModuleEntryFunction>("ModuleEntry");
    const auto getFactory = module.entry<GetFactoryFunction>("GetPluginFactory");
    const auto moduleExit = module.entry<ModuleExitFunction>("ModuleExit");
    ASSERT_TRUE(moduleEntry && getFactory && moduleExit);
    ASSERT_TRUE(moduleEntry(nullptr));

    // The returned pointer already carries one reference, so it is adopted; taking another would
    // leave the factory alive for good.
    auto factory = Ref<IPluginFactory>::adopt(getFactory());
    ASSERT_TRUE(factory);
    PFactoryInfo information{};
    ASSERT_EQ(factory->getFactoryInfo(&information), kResultOk);
    EXPECT_EQ(text(information.vendor), "Dravenlit");
    EXPECT_EQ(text(information.url), "https://www.dravenlit.com");
    EXPECT_EQ(text(information.email), "support@dravenlit.com");
    EXPECT_EQ(information.flags, 16);

    auto second = Ref<IPluginFactory2>::query(factory.get());
    ASSERT_TRUE(second);
    ASSERT_EQ(second->countClasses(), 2);
    struct Expected {
        const char* classId;
        const char* category;
        const char* subCategories;
    };
    // In the factory's order: the processor at index 0 and the controller at index 1, which the
    // calls further down rely on when they use records.
    constexpr Expected kClasses[] = {
        {vst3protocol::kProcessorClassId, "Audio Module Class", "Fx"},
        {vst3protocol::kControllerClassId, "Component Controller Class", ""},
    };
    PClassInfo2 records[2]{};
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Expected& expected = kClasses[i];
        PClassInfo2& record = records[i];
        ASSERT_EQ(second->getClassInfo2(i, &record), kResultOk);
        const auto id = vst3protocol::classIdBytes(expected.classId);
        ASSERT_TRUE(id);
        // Class ids are 16 raw bytes without a terminator and may contain zeros, so they are
        // compared as memory, not as text.
        EXPECT_EQ(std::memcmp(record.cid, id->data(), 16), 0);
        EXPECT_EQ(record.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(text(record.category), expected.category);
        EXPECT_EQ(text(record.name), "Dravenlit TestProduct 2");
        EXPECT_EQ(record.classFlags, 1u);
        EXPECT_EQ(text(record.subCategories), expected.subCategories);
        EXPECT_EQ(text(record.version), "2.3.4.0");
        EXPECT_EQ(text(record.sdkVersion), "VST 3.6.9");
    }

    // A host passes back the bytes the factory gave and finds the controller by the component's answer.
    auto application = Ref<platform::vst3::HostApplication>::adopt(new platform::vst3::HostApplication);
    void* made = nullptr;
    // The result comes back as an untyped pointer to the interface that was asked for, so the cast
    // below must name the same interface as the iid here.
    ASSERT_EQ(factory->createInstance(records[0].cid, Vst::IComponent::iid, &made), kResultOk);
    auto component = Ref<Vst::IComponent>::adopt(static_cast<Vst::IComponent*>(made));
    ASSERT_EQ(component->initialize(application.get()), kResultOk);
    // A repeated initialize is refused and needs no terminate of its own; the single one below
    // ends the first.
    EXPECT_EQ(component->initialize(application.get()), kResultFalse);
    TUID controllerId{};
    ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
    EXPECT_EQ(std::memcmp(controllerId, records[1].cid, 16), 0);
    EXPECT_EQ(component->getBusCount(Vst::kEvent, Vst::kInput), 1);
    // Uses the id the component gave, not the one in the factory's records, so the link from
    // processor to controller is itself tested.
    ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController::iid, &made), kResultOk);
    auto controller = Ref<Vst::IEditController>::adopt(static_cast<Vst::IEditController*>(made));
    ASSERT_EQ(controller->initialize(application.get()), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    controller.reset();
    component.reset();

    TUID unknown{};
    // Only the result is checked, not what a refused call leaves in made.
    EXPECT_NE(factory->createInstance(unknown, Vst::IComponent::iid, &made), kResultOk);
    factory.reset();
    EXPECT_TRUE(moduleExit());
}

TEST_F(Vst3ModuleTest, theProcessorClassIsCategorisedAndNamedFromTheProduct) {
    struct Case {
        const char* category;
        const char* flags;
        const char* name;
        const char* subCategories;
        const char* className;
        const char* catches;
    };
    // 0x8E and 0x86 differ in bit 0x08: with it the instrument gains "|Fx", while dynamics and
    // reverb show no change. In the long name, 10 + 52 = 62 bytes are used and the next letter
    // would make 64. The cut ends the name there: the "t" that would fit is not pulled forward,
    // and the closing " 2" is lost too.
    constexpr Case kCases[] = {
        {"1", "0x8E", "", "Instrument|Synth|Fx", "Dravenlit TestProduct 2",
         "an instrument with a side chain"},
        {"1", "0x86", "", "Instrument|Synth", "Dravenlit TestProduct 2", "an instrument without one"},
        {"4", "0x8E", "", "Fx|Dynamics", "Dravenlit TestProduct 2", "dynamics"},
        {"8", "0x8E", "Vyr", "Fx|Reverb", "Dravenlit Vyr 2", "another product's name"},
        {"42", "0x8E", "", "Fx", "Dravenlit TestProduct 2", "an unknown category"},
        // "Dravenlit " and 52 letters fill 62 of the 63 bytes: the two-byte letter after them does not fit.
        {"8", "0x8E", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\xC3\xA9t\xC3\xA9", "Fx|Reverb",
         "Dravenlit AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
         "a long name cut before a character it cannot hold whole"},
    };
    int loaded = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.catches);
        // The variables are set before the module is loaded, so its information is gathered from
        // this case's values.
        ScopedEnvironment category("DRAVENLIT_TESTPRODUCT_CATEGORY", c.category);
        ScopedEnvironment flags("DRAVENLIT_TESTPRODUCT_FLAGS", c.flags);
        ScopedEnvironment name("DRAVENLIT_TESTPRODUCT_NAME", c.name);
        // A new file name for each case, Category0 to Category5, keeps one case's information from
        // answering for the next. Being declared after the variables, the module goes before they
        // are restored.
        LoadedModule module(settings.path(), "Category" + std::to_string(loaded++));
        // ModuleEntry is not called here: the factory has to give its class records without it.
        const auto getFactory = module.entry<GetFactoryFunction>("GetPluginFactory");
        ASSERT_TRUE(getFactory);
        auto factory = Ref<IPluginFactory>::adopt(getFactory());
        ASSERT_TRUE(factory);
        auto second = Ref<IPluginFactory2>::query(factory.get());
        PClassInfo2 record{};
        ASSERT_EQ(second->getClassInfo2(0, &record), kResultOk);
        EXPECT_EQ(text(record.subCategories), c.subCategories);
        EXPECT_EQ(text(record.name), c.className);
    }
}

TEST_F(Vst3ModuleTest, subCategoriesFollowTheCategory) {
    struct Case {
        std::int32_t category;
        bool sideChain;
        const char* expected;
    };
    // The side chain changes the answer for category 1 alone: 2 and -1 are given one and gain
    // nothing. Values outside 1 to 8, here 0, 9 and -1, fall back to plain "Fx".
    constexpr Case kCases[] = {
        {0, false, "Fx"},
        {1, false, "Instrument|Synth"},
        {1, true, "Instrument|Synth|Fx"},
        {2, true, "Fx|Filter"},
        {3, false, "Fx|Delay"},
        {4, false, "Fx|Dynamics"},
        {5, false, "Fx|EQ"},
        {6, false, "Fx|Distortion"},
        {7, false, "Fx|Analyzer"},
        {8, false, "Fx|Reverb"},
        {9, false, "Fx"},
        {-1, true, "Fx"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(vst3SubCategories(c.category, c.sideChain), c.expected);
    }
}

// Works on raw pointers because a Ref would take part in the counting. The first factory goes from
// 1 to 2, back to 1 and then to 0, after which it must not be touched. The second still drops
// straight from 1 to 0, so the two share no count.
TEST_F(Vst3ModuleTest, everyCallMakesANewFactoryWithOneReference) {
    IPluginFactory* first = makeVst3Factory(productFactory());
    IPluginFactory* second = makeVst3Factory(productFactory());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->addRef(), 2u);
    EXPECT_EQ(first->release(), 1u);
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(second->release(), 0u);
}

} // namespace
