/*
 * Checks the product settings store against real folders on disk, one temporary root per test.
 * Tests put keys and values in place directly through SettingsKey, act through ATLRegistryImpl or
 * the process-wide Registry functions, then read the result back through SettingsKey, so the code
 * under test does not vouch for itself. Root, 32-bit flag and open store are process-wide state:
 * set them before opening a store, since opening finds or creates the keys, and the fixture's
 * destructor puts them back. Tables of cases cover scopes and spellings, while single tests cover
 * types, refusals, deletion and locking.
 */
#include "kv70/platform/Registry.h"

#include "platform/settings/SettingsStore.h"
#include "platform/settings/tests/SettingsTestSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using platform::Hive;
using platform::SettingsKey;
using Zh::Zbl::ATLRegistryImpl;
using Zh::Zbl::IRegistryImpl;
using Zh::Zbl::String;

// The tests that open ATLRegistryImpl directly pass this name for both arguments of open, and it
// becomes the last part of the key paths below.
constexpr const char* kProduct = "KV 70";
// The spelling is part of what is tested: a fresh store makes the folder "Software" in the user
// hive but "SOFTWARE" in the machine hive, and some tests look for those folder names on disk.
constexpr const char* kUserPath = "Software\\Quorvane\\KV 70";
constexpr const char* kMachinePath = "SOFTWARE\\Quorvane\\KV 70";
constexpr const char* kMachine32Path = "SOFTWARE\\Wow6432Node\\Quorvane\\KV 70";

// The three places a value can live. The last two share the machine hive and differ only in path,
// so a test can tell a read of the 32-bit view from a read of the machine key.
enum class Where { user, machine, machine32 };

Hive hiveOf(Where where) {
    return where == Where::user ? Hive::user : Hive::machine;
}

const char* pathOf(Where where) {
    switch (where) {
    case Where::user:
        return kUserPath;
    case Where::machine:
        return kMachinePath;
    default:
        return kMachine32Path;
    }
}

/** Both hives under a temporary root, written and read directly through the store as the test's oracle. */
class RegistryStore : public ::testing::Test {
protected:
    // Runs before each test, as gtest builds a new fixture object for every one. mkdtemp replaces
    // the X characters in place, so it needs the string's own writable buffer. The root must be
    // redirected before a test touches a key.
    RegistryStore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv70-registry-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern;
        platform::setSettingsRootForTesting(root);
    }
    // The store is closed while the root it was opened under still exists, and only then are the
    // flag and the root reset for the next test. The folders go last, and the error_code overload
    // reports a failed removal instead of throwing out of a destructor.
    ~RegistryStore() override {
        Zh::Zbl::Registry::close();
        Zh::Zbl::DETAIL::setActsAs32BitProcessForTesting(false);
        platform::setSettingsRootForTesting(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Creates the key when it is absent, so it is for setting up, not for asking whether a key
    // exists. The result is dereferenced unchecked: do not call it for a hive that blockHive has
    // turned into a file.
    static SettingsKey keyAt(Where where) { return *SettingsKey::create(hiveOf(where), pathOf(where)); }
    static SettingsKey keyAt(Hive hive, const std::string& path) { return *SettingsKey::create(hive, path); }
    // Uses open, which does not create the key, so looking cannot change what a later check sees.
    // A missing key and a missing value both give nullopt.
    static std::optional<std::string> textAt(Where where, const std::string& name) {
        const std::optional<SettingsKey> key = SettingsKey::open(hiveOf(where), pathOf(where));
        return key ? key->readText(name) : std::nullopt;
    }
    // Gives the raw 32 stored bits, so tests of signed and float values compare against bit
    // patterns.
    static std::optional<std::uint32_t> numberAt(Where where, const std::string& name) {
        const std::optional<SettingsKey> key = SettingsKey::open(hiveOf(where), pathOf(where));
        return key ? key->readNumber(name) : std::nullopt;
    }
    // Tells whether a value exists whatever its type, where textAt or numberAt could give nullopt
    // for a value of another type. The name must match the stored spelling exactly.
    static bool hasValueAt(Where where, const std::string& name) {
        const std::optional<SettingsKey> key = SettingsKey::open(hiveOf(where), pathOf(where));
        if (!key) return false;
        const std::vector<std::string> names = key->valueNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    /** Makes a hive's folder a plain file, so that no key of it can be created, even by root. */
    void blockHive(const char* hive) const { std::ofstream(root + "/" + hive) << "not a folder"; }

    // Holds one folder per hive, "user" and "machine", with a folder for each key below them. Some
    // tests go straight to these folders with std::filesystem.
    std::string root;
};

// Reads by scope.

struct ReadCase {
    std::vector<Where> placedIn; // the value "Level" is there, as its position + 1
    // As the table shows, 0 reads the user key, 1 the machine key and then the 32-bit view, 2 the
    // user key followed by those of scope 1. Other numbers read nothing.
    std::int32_t scope;
    bool is32BitProcess;
    std::optional<int> expected; // which place answered, nullopt when none
    // Printed by SCOPED_TRACE when a check fails, to say which rule was broken.
    const char* catches;
};

// Each place holds its own position, so the number read tells who answered. With user and machine
// both filled, the user key holds 1 and the machine key 2, and scope 2 must give 1. With only the
// machine key filled, that key holds 1, and scope 0 must find nothing.
const ReadCase kReads[] = {
    {{Where::user}, 0, false, 1, "scope 0 reads the user key"},
    {{Where::machine}, 0, false, std::nullopt, "scope 0 never reads the machine key"},
    {{Where::machine}, 1, false, 1, "scope 1 reads the machine key"},
    {{Where::user}, 1, false, std::nullopt, "scope 1 never reads the user key"},
    {{Where::user, Where::machine}, 2, false, 1, "scope 2 asks the user key first"},
    {{Where::machine}, 2, false, 1, "scope 2 falls back to the machine key"},
    {{Where::machine32}, 1, false, std::nullopt, "a 64-bit process has no 32-bit view"},
    {{Where::machine32}, 1, true, 1, "a 32-bit process reads its view last in scope 1"},
    {{Where::machine32}, 2, true, 1, "a 32-bit process reads its view last in scope 2"},
    {{Where::machine32}, 0, true, std::nullopt, "scope 0 never reads the 32-bit view"},
    {{Where::machine, Where::machine32}, 1, true, 1, "the machine key comes before the 32-bit view"},
    {{Where::user, Where::machine, Where::machine32}, 3, true, std::nullopt, "scope 3 reads nothing"},
    {{Where::user, Where::machine, Where::machine32}, -1, true, std::nullopt, "scope -1 reads nothing"},
};

// Runs each case through the signed, the unsigned and the text read, since all three must follow
// the same order of keys.
TEST_F(RegistryStore, readsTheKeysOfEachScopeInTurn) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.catches);
        std::error_code ignored;
        // Values left by the previous case would answer for this one, so both hives are emptied
        // first.
        std::filesystem::remove_all(root + "/user", ignored);
        std::filesystem::remove_all(root + "/machine", ignored);
        for (std::size_t i = 0; i < c.placedIn.size(); ++i) {
            keyAt(c.placedIn[i]).writeNumber("Level", static_cast<std::uint32_t>(i + 1));
            keyAt(c.placedIn[i]).writeText("Name", std::to_string(i + 1));
        }
        // Set for every case, true or false, so that one case's flag does not leak into the next,
        // and before open so that it holds for opening and reading alike.
        Zh::Zbl::DETAIL::setActsAs32BitProcessForTesting(c.is32BitProcess);
        ATLRegistryImpl impl;
        impl.open(kProduct, kProduct);

        // The starting 0 differs from the default -7, so a miss has to write the default into the
        // output. No position is -7 or 9, so a default cannot pass for an answer.
        std::int32_t level = 0;
        EXPECT_EQ(impl.getInt("Level", -7, level, c.scope), c.expected.has_value());
        EXPECT_EQ(level, c.expected.value_or(-7));
        std::uint32_t unsignedLevel = 0;
        EXPECT_EQ(impl.getInt("Level", 9u, unsignedLevel, c.scope), c.expected.has_value());
        EXPECT_EQ(unsignedLevel, c.expected ? static_cast<std::uint32_t>(*c.expected) : 9u);
        // The store's own getString takes no default: on a miss it returns false and leaves the
        // caller's text as it was. Filling in a default is the work of Registry::getString.
        String name = u"unchanged";
        EXPECT_EQ(impl.getString("Name", name, c.scope), c.expected.has_value());
        EXPECT_EQ(name, c.expected ? String::fromAscii(std::to_string(*c.expected)) : String{u"unchanged"});
    }
}

// The value is in the machine key only, so scopes 1 and 2 find it while scope 0 must fall back to
// "none". The return value tells a stored text from a default.
TEST_F(RegistryStore, registryGetStringGivesTheDefaultOnlyWhenNoKeyOfTheScopeHasTheValue) {
    keyAt(Where::machine).writeText("InstallDir", "C:\\Program Files\\KV 70\\");
    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    String out;
    EXPECT_TRUE(Zh::Zbl::Registry::getString("InstallDir", "none", out, 1));
    EXPECT_EQ(out, u"C:\\Program Files\\KV 70\\");
    EXPECT_TRUE(Zh::Zbl::Registry::getString("InstallDir", "none", out, 2));
    EXPECT_EQ(out, u"C:\\Program Files\\KV 70\\");
    EXPECT_FALSE(Zh::Zbl::Registry::getString("InstallDir", "none", out, 0));
    EXPECT_EQ(out, u"none");
    out = u"x";
    EXPECT_FALSE(Zh::Zbl::Registry::getString("Missing", nullptr, out, 2));
    EXPECT_EQ(out, u"") << "a null default is the empty text";
    // This variant takes its default as UTF-16, so a character outside ASCII must arrive
    // unchanged.
    EXPECT_FALSE(Zh::Zbl::Registry::getStringOr("Missing", u"fallback \u00e9", out, 2));
    EXPECT_EQ(out, u"fallback \u00e9");
}

// Without an open store a read still fills in the default and returns false, and withStore returns
// false without running the action. Callers can therefore ask before opening and after closing.
TEST_F(RegistryStore, registryFunctionsOnAClosedStoreAnswerTheirSafeValues) {
    keyAt(Where::user).writeText("Locale", "de");
    String out = u"x";
    EXPECT_FALSE(Zh::Zbl::Registry::getString("Locale", "en", out, 0)) << "never opened";
    EXPECT_EQ(out, u"en");
    Zh::Zbl::Registry::setMachineReadOnly(); // nothing to mark
    EXPECT_FALSE(Zh::Zbl::Registry::withStore([](IRegistryImpl&) { ADD_FAILURE() << "no store to use"; }));

    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    EXPECT_TRUE(Zh::Zbl::Registry::getString("Locale", "en", out, 0));
    EXPECT_EQ(out, u"de");
    EXPECT_TRUE(Zh::Zbl::Registry::close());
    // Closing reports success even when there is nothing to close, so callers need not keep track
    // of whether a store is open.
    EXPECT_TRUE(Zh::Zbl::Registry::close()) << "the second close finds the store closed";
    EXPECT_FALSE(Zh::Zbl::Registry::getString("Locale", "en", out, 0));
    EXPECT_EQ(out, u"en");
}

// Both products have a "Locale", so "fr" proves that the second open switched to the other
// product's key, where "de" would mean the first store was still in use.
TEST_F(RegistryStore, reopeningReplacesTheStore) {
    keyAt(Hive::user, "Software\\Quorvane\\Other").writeText("Locale", "fr");
    keyAt(Where::user).writeText("Locale", "de");
    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    Zh::Zbl::Registry::setMachineReadOnly();
    ASSERT_TRUE(Zh::Zbl::Registry::open("Other"));
    String out;
    EXPECT_TRUE(Zh::Zbl::Registry::getString("Locale", "en", out, 2));
    EXPECT_EQ(out, u"fr");
    // Starts as true so that the check below also fails if withStore does not run the action.
    bool isReadOnly = true;
    Zh::Zbl::Registry::withStore([&](IRegistryImpl& store) { isReadOnly = store.isMachineReadOnly(); });
    EXPECT_FALSE(isReadOnly) << "the refusal belonged to the store that was replaced";
}

// Types.

TEST_F(RegistryStore, numberReadsRequireANumberValue) {
    SettingsKey user = keyAt(Where::user);
    user.writeText("LongText", "12345");
    user.writeText("ShortText", "12"); // would fit into four bytes
    // Four bytes are as long as a stored number, so this one can only be refused by its type, not
    // by its length.
    user.writeBytes("Bytes", {1, 2, 3, 4});
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);

    for (const char* name : {"LongText", "ShortText", "Bytes"}) {
        SCOPED_TRACE(name);
        std::int32_t number = 0;
        EXPECT_FALSE(impl.getInt(name, 42, number, 0));
        EXPECT_EQ(number, 42);
        float value = 0.0f;
        EXPECT_FALSE(impl.getFloat(name, 1.5f, value, 0));
        EXPECT_EQ(value, 1.5f);
    }
}

// A number read goes on to the next key of the scope when it meets a value of another type: the
// user key's text "high" is skipped and the machine key's 3 is the answer. String reads act
// differently, as a later test shows.
TEST_F(RegistryStore, aNumberReadPassesOverAKeyWhoseValueIsNoNumber) {
    keyAt(Where::user).writeText("Level", "high");
    keyAt(Where::machine).writeNumber("Level", 3);
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    std::int32_t level = 0;
    EXPECT_TRUE(impl.getInt("Level", 0, level, 2));
    EXPECT_EQ(level, 3);
}

TEST_F(RegistryStore, numbersAndFloatsAreStoredAsThirtyTwoBitNumbers) {
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    ASSERT_TRUE(impl.setFloat("Gain", 0.25f, 0));
    ASSERT_TRUE(impl.setInt("Offset", -2, 0));
    ASSERT_TRUE(impl.setUnsigned("Mask", 0xFFFFFFF0u, 0));
    // A float is stored as its IEEE 754 bits: 0.25 is 2 to the power of -2, so its exponent field
    // is 127 - 2 = 125, or 0x7D, which shifted left by 23 bits gives 0x3E800000.
    EXPECT_EQ(numberAt(Where::user, "Gain"), 0x3E800000u);
    // A negative number keeps its two's complement bits, so -2 becomes 0xFFFFFFFE, and reading it
    // as signed gives -2 again.
    EXPECT_EQ(numberAt(Where::user, "Offset"), 0xFFFFFFFEu);
    EXPECT_EQ(numberAt(Where::user, "Mask"), 0xFFFFFFF0u);

    float gain = 0.0f;
    EXPECT_TRUE(impl.getFloat("Gain", 1.0f, gain, 0));
    EXPECT_EQ(gain, 0.25f);
    std::int32_t offset = 0;
    EXPECT_TRUE(impl.getInt("Offset", 0, offset, 0));
    EXPECT_EQ(offset, -2);
    std::uint32_t mask = 0;
    EXPECT_TRUE(impl.getInt("Mask", 0u, mask, 0));
    EXPECT_EQ(mask, 0xFFFFFFF0u);
}

// For a string read, a value of another type counts as found but yields no text: the call returns
// true and the output keeps what the caller had. A caller who needs to notice this must set the
// output beforehand.
TEST_F(RegistryStore, aStringReadOfAnotherTypeIsFoundAndLeavesTheTextAlone) {
    keyAt(Where::user).writeNumber("Count", 5);
    keyAt(Where::user).writeBytes("Blob", {0x41, 0x00});
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    for (const char* name : {"Count", "Blob"}) {
        SCOPED_TRACE(name);
        String out = u"caller's";
        EXPECT_TRUE(impl.getString(name, out, 0));
        EXPECT_EQ(out, u"caller's");
    }
    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    String out = u"caller's";
    // The same holds one level up: since the value was found, the default is not used either, and
    // the output is neither "5" nor "default".
    EXPECT_TRUE(Zh::Zbl::Registry::getString("Count", "default", out, 0));
    EXPECT_EQ(out, u"caller's");
}

TEST_F(RegistryStore, textsAreStoredAsUtf8AndReadUpToTheirFirstZero) {
    // The length is given because a plain literal would end at its zero: 5 characters, the zero
    // and 6 more make 12. The store keeps them all, while the later read stops after "first".
    keyAt(Where::user).writeText("Cut", std::string{"first\0second", 12});
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    const String text = u"Gr\u00fc\u00dfe \u20ac \U0001F3B5";
    ASSERT_TRUE(impl.setString("Greeting", text, 0));
    // The literal is split after \x9f because the next letter, e, is itself a hex digit and would
    // otherwise be taken into the escape.
    EXPECT_EQ(textAt(Where::user, "Greeting"), "Gr\xc3\xbc\xc3\x9f"
                                               "e \xe2\x82\xac \xf0\x9f\x8e\xb5");
    String out;
    EXPECT_TRUE(impl.getString("Greeting", out, 0));
    EXPECT_EQ(out, text);
    EXPECT_TRUE(impl.getString("Cut", out, 0));
    EXPECT_EQ(out, u"first");
}

// Writes by scope and the read-only rule.

struct WriteCase {
    std::int32_t scope;
    std::optional<Where> lands; // nullopt: refused
    const char* catches;
};

// Scope 2 reads several keys but writes only one, the user key. Both out-of-range scopes must land
// nowhere, so a wrong number cannot end up changing the machine key.
const WriteCase kWrites[] = {
    {0, Where::user, "scope 0 writes the user key"},
    {1, Where::machine, "scope 1 writes the machine key"},
    {2, Where::user, "scope 2 writes the user key, never the machine's"},
    {3, std::nullopt, "an unknown scope is refused, not sent to the machine key"},
    {-1, std::nullopt, "a negative scope is refused"},
};

TEST_F(RegistryStore, writesGoToTheKeyOfTheirScope) {
    // The 32-bit view is switched on and given a value first, so that a write could reach it if
    // the store allowed one.
    Zh::Zbl::DETAIL::setActsAs32BitProcessForTesting(true);
    keyAt(Where::machine32).writeText("Stamp", "32");
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.catches);
        ATLRegistryImpl impl;
        impl.open(kProduct, kProduct);
        // The hives are not emptied between cases, so each case writes names of its own, such as
        // "Number0" and "Number1". Otherwise a value from an earlier scope would look like a stray
        // write. Only "Stamp" is shared, to watch the 32-bit view throughout.
        const std::string number = "Number" + std::to_string(c.scope);
        const std::string text = "Text" + std::to_string(c.scope);
        const std::string real = "Float" + std::to_string(c.scope);
        EXPECT_EQ(impl.setInt(number.c_str(), 7, c.scope), c.lands.has_value());
        EXPECT_EQ(impl.setString(text.c_str(), u"seven", c.scope), c.lands.has_value());
        EXPECT_EQ(impl.setFloat(real.c_str(), 7.0f, c.scope), c.lands.has_value());
        EXPECT_EQ(impl.setString("Stamp", u"written", c.scope), c.lands.has_value());
        for (const Where where : {Where::user, Where::machine, Where::machine32}) {
            // An empty optional equals no place, so for a refused scope all three places are
            // expected to lack the value.
            const bool isTarget = c.lands == where;
            EXPECT_EQ(numberAt(where, number), isTarget ? std::optional<std::uint32_t>{7} : std::nullopt);
            EXPECT_EQ(textAt(where, text), isTarget ? std::optional<std::string>{"seven"} : std::nullopt);
            EXPECT_EQ(hasValueAt(where, real), isTarget);
        }
        EXPECT_EQ(textAt(Where::machine32, "Stamp"), "32") << "the 32-bit view is never written";
    }
}

// Each part of a key path is a folder below its hive. Opening creates the two product keys, and
// the 32-bit view's folder must stay absent.
TEST_F(RegistryStore, createsTheProductKeysWithTheirOwnSpellings) {
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    EXPECT_FALSE(impl.isMachineReadOnly());
    EXPECT_TRUE(std::filesystem::is_directory(root + "/user/Software/Quorvane/KV 70"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/machine/SOFTWARE/Quorvane/KV 70"));
    EXPECT_FALSE(std::filesystem::exists(root + "/machine/SOFTWARE/Wow6432Node")) << "opened, never created";
}

// The refusal is set on a store that is already open, so the machine key exists and only later
// changes are turned away. It covers scope 1 writes and both kinds of machine deletion.
TEST_F(RegistryStore, refusedMachineWritesLeaveTheMachineKeyAsItWas) {
    keyAt(Where::machine).writeText("InstallDir", "C:\\KV 70\\");
    keyAt(Hive::machine, std::string{kMachinePath} + "\\Presets").writeText("Last", "Hall");
    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    Zh::Zbl::Registry::setMachineReadOnly();

    Zh::Zbl::Registry::withStore([](IRegistryImpl& store) {
        EXPECT_TRUE(store.isMachineReadOnly());
        EXPECT_FALSE(store.setString("InstallDir", u"D:\\", 1));
        EXPECT_FALSE(store.setInt("Count", 1, 1));
        EXPECT_FALSE(store.setFloat("Gain", 1.0f, 1));
        EXPECT_FALSE(store.deleteValue("InstallDir", true));
        EXPECT_FALSE(store.deleteKey("Presets", true));
        // Scopes 0 and 2 both write the user key, so the second call replaces the first and
        // "Count" ends as 2, while the machine key gets no "Count" at all.
        EXPECT_TRUE(store.setInt("Count", 1, 0)) << "user writes go on";
        EXPECT_TRUE(store.setInt("Count", 2, 2)) << "user writes go on";
    });
    EXPECT_EQ(textAt(Where::machine, "InstallDir"), "C:\\KV 70\\");
    EXPECT_FALSE(hasValueAt(Where::machine, "Count"));
    EXPECT_FALSE(hasValueAt(Where::machine, "Gain"));
    EXPECT_EQ(SettingsKey::open(Hive::machine, std::string{kMachinePath} + "\\Presets")->readText("Last"),
              "Hall");
    EXPECT_EQ(numberAt(Where::user, "Count"), 2u);
    String out;
    EXPECT_TRUE(Zh::Zbl::Registry::getString("InstallDir", "", out, 1)) << "reads still work";
    EXPECT_EQ(out, u"C:\\KV 70\\");
}

TEST_F(RegistryStore, openingWithMachineWritesRefusedNeitherCreatesNorWritesTheMachineKey) {
    ATLRegistryImpl impl;
    // Must come before open, because opening an ordinary store creates the machine key. Set this
    // early, the refusal also stops that creation.
    impl.refuseMachineWrites();
    impl.open(kProduct, kProduct);
    EXPECT_TRUE(impl.isMachineReadOnly());
    EXPECT_FALSE(SettingsKey::open(Hive::machine, kMachinePath));
    EXPECT_FALSE(impl.setInt("Count", 1, 1));

    // Now the key exists, made by the test itself. The reopened store can read its 4 but must not
    // replace it with 5, so refusing writes does not cut off reads.
    keyAt(Where::machine).writeNumber("Count", 4);
    impl.open(kProduct, kProduct); // the refusal outlives a reopening
    EXPECT_TRUE(impl.isMachineReadOnly());
    std::int32_t count = 0;
    EXPECT_TRUE(impl.getInt("Count", 0, count, 1));
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(impl.setInt("Count", 5, 1));
    EXPECT_EQ(numberAt(Where::machine, "Count"), 4u);
}

TEST_F(RegistryStore, aMachineHiveThatCannotBeWrittenMakesTheMachineReadOnly) {
    // Must precede the opening, because a file cannot take the place of a hive folder that is
    // already there. The store then finds out by itself that the machine key is out of reach,
    // without being told to refuse writes.
    blockHive("machine");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    EXPECT_TRUE(impl.isMachineReadOnly());
    EXPECT_FALSE(impl.setInt("Count", 1, 1));
    EXPECT_FALSE(impl.deleteValue("Count", true));
    EXPECT_FALSE(impl.deleteKey("Presets", true));
    std::int32_t count = 0;
    EXPECT_FALSE(impl.getInt("Count", 9, count, 1));
    EXPECT_EQ(count, 9);
    EXPECT_TRUE(impl.setInt("Count", 1, 0)) << "the user key is unaffected";
    EXPECT_TRUE(impl.getInt("Count", 9, count, 2));
    EXPECT_EQ(count, 1);
}

TEST_F(RegistryStore, aMachineKeyThisUserCannotWriteIsReadOnly) {
    keyAt(Where::machine).writeText("InstallDir", "C:\\KV 70\\");
    // Made by an installer as another user: readable for all, writable for its owner only.
    const std::string machineKey = root + "/machine/SOFTWARE/Quorvane/KV 70";
    // mkdtemp makes the root accessible to its owner alone. This sets it to 0755, so another user
    // can get through to the keys without being able to write in the root.
    std::filesystem::permissions(root, std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                           ~std::filesystem::perms::group_write);
    std::filesystem::permissions(machineKey, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // All conditions are joined into one bool, as that is what the helper takes back. Opening must
    // mark the machine key read-only, writing and deleting must fail, and reading must still work.
    const platform::test::ChildCheck result = platform::test::runAsUserWithoutRights([] {
        ATLRegistryImpl impl;
        impl.open(kProduct, kProduct);
        String installDir;
        return impl.isMachineReadOnly() && !impl.setInt("Count", 1, 1) &&
               !impl.deleteValue("InstallDir", true) && impl.getString("InstallDir", installDir, 1) &&
               installDir == u"C:\\KV 70\\";
    });
    // Write permission comes back before any check or skip can leave the test, because the fixture
    // has to delete what is in this folder.
    std::filesystem::permissions(machineKey, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    if (result == platform::test::ChildCheck::noSuchUser)
        GTEST_SKIP() << "cannot run as a user without rights";
    EXPECT_EQ(result, platform::test::ChildCheck::passed);
    // Read again from the test itself, so the stored data is checked as well as the answers given
    // under the other user.
    EXPECT_EQ(textAt(Where::machine, "InstallDir"), "C:\\KV 70\\");
    EXPECT_FALSE(hasValueAt(Where::machine, "Count"));
}

// With the user hive blocked, scope 2 still reads from the machine key but its write fails: it
// must not fall through to the machine key, which would turn one user's setting into everybody's.
TEST_F(RegistryStore, aUserHiveThatCannotBeWrittenFailsUserReadsAndWritesOnly) {
    blockHive("user");
    keyAt(Where::machine).writeText("InstallDir", "C:\\");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    EXPECT_FALSE(impl.setInt("Count", 1, 0));
    EXPECT_FALSE(impl.setInt("Count", 1, 2));
    EXPECT_FALSE(impl.deleteValue("Count", false));
    String out;
    EXPECT_FALSE(impl.getString("InstallDir", out, 0));
    EXPECT_TRUE(impl.getString("InstallDir", out, 2));
    EXPECT_EQ(out, u"C:\\");
    EXPECT_TRUE(impl.setInt("Count", 1, 1));
}

TEST_F(RegistryStore, aSettingsRootThatIsAFileFailsEveryCallQuietly) {
    const std::string file = root + "/file";
    std::ofstream(file) << "x";
    // Only the settings root moves to the file. The fixture's root stays the folder around it, so
    // the destructor still removes both.
    platform::setSettingsRootForTesting(file);
    // Opening succeeds even though no key can be created. Failure shows only in the single calls,
    // which return false or the default, so a caller cannot take a successful open as proof that
    // settings will be kept.
    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    String out;
    EXPECT_FALSE(Zh::Zbl::Registry::getString("InstallDir", "d", out, 2));
    EXPECT_EQ(out, u"d");
    Zh::Zbl::Registry::withStore([](IRegistryImpl& store) {
        EXPECT_TRUE(store.isMachineReadOnly());
        for (const std::int32_t scope : {0, 1, 2}) {
            EXPECT_FALSE(store.setInt("Count", 1, scope));
        }
        EXPECT_FALSE(store.deleteKey("Presets", false));
    });
    EXPECT_TRUE(Zh::Zbl::Registry::close());
}

// Deletion.

TEST_F(RegistryStore, deleteKeyRemovesEverythingBelowTheSubKey) {
    const std::string presets = std::string{kUserPath} + "\\Presets";
    keyAt(Where::user).writeText("Keep", "yes");
    keyAt(Hive::user, presets).writeText("Last", "Hall");
    keyAt(Hive::user, presets + "\\Factory").writeNumber("Count", 3);
    keyAt(Hive::user, presets + "\\Factory\\Rooms\\Small").writeText("Size", "2");
    keyAt(Hive::user, presets + "\\User").writeText("Name", "Mine");
    // Its name begins with the name of the deleted key, so it would vanish if keys were matched by
    // prefix instead of by whole name.
    keyAt(Hive::user, std::string{kUserPath} + "\\Presets2").writeText("Other", "stays");

    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    EXPECT_TRUE(impl.deleteKey("presets", false)) << "sub-key names compare ignoring case";

    // Returns an empty list for a missing key, so that the comparison below fails cleanly instead
    // of dereferencing an empty optional.
    const auto valuesAt = [](const std::string& path) {
        const std::optional<SettingsKey> key = SettingsKey::open(Hive::user, path);
        return key ? key->valueNames() : std::vector<std::string>{};
    };
    for (const std::string& path :
         {presets, presets + "\\Factory", presets + "\\Factory\\Rooms\\Small", presets + "\\User"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SettingsKey::open(Hive::user, path)) << "the key itself is gone";
    }
    EXPECT_EQ(SettingsKey::open(Hive::user, kUserPath)->subKeyNames(), std::vector<std::string>{"Presets2"});
    EXPECT_FALSE(impl.deleteKey("Presets", false)) << "a deleted key cannot be deleted again";
    EXPECT_EQ(textAt(Where::user, "Keep"), "yes");
    EXPECT_EQ(valuesAt(std::string{kUserPath} + "\\Presets2"), std::vector<std::string>{"Other"});
    EXPECT_FALSE(impl.deleteKey("Missing", false));
    // An empty name must not resolve to the product key, as that would delete all of its settings.
    // "Keep" is read once more to prove it did not.
    EXPECT_FALSE(impl.deleteKey("", false)) << "the product key itself is not a sub-key";
    EXPECT_EQ(textAt(Where::user, "Keep"), "yes");
}

// The second argument picks the key: true for the machine, false for the user. Both hold an
// "InstallDir", so each deletion can be seen to leave the other one alone.
TEST_F(RegistryStore, deleteKeyAndDeleteValueReachTheMachineKeyWhenItIsWritable) {
    keyAt(Where::machine).writeText("InstallDir", "C:\\");
    keyAt(Hive::machine, std::string{kMachinePath} + "\\Cache\\Old").writeNumber("Size", 1);
    keyAt(Where::user).writeText("InstallDir", "user");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    EXPECT_TRUE(impl.deleteValue("InstallDir", true));
    EXPECT_FALSE(hasValueAt(Where::machine, "InstallDir"));
    EXPECT_EQ(textAt(Where::user, "InstallDir"), "user");
    EXPECT_FALSE(impl.deleteValue("InstallDir", true)) << "already gone";
    EXPECT_TRUE(impl.deleteKey("Cache", true));
    EXPECT_FALSE(SettingsKey::open(Hive::machine, std::string{kMachinePath} + "\\Cache"));
    EXPECT_TRUE(impl.deleteValue("InstallDir", false));
    EXPECT_FALSE(hasValueAt(Where::user, "InstallDir"));
}

// The 32-bit view is the only place that has these names, so deletion in the machine key finds
// nothing and returns false, although a scope 1 read would find the same value.
TEST_F(RegistryStore, deletionNeverTouchesTheThirtyTwoBitView) {
    Zh::Zbl::DETAIL::setActsAs32BitProcessForTesting(true);
    keyAt(Where::machine32).writeText("InstallDir", "C:\\x86\\");
    keyAt(Hive::machine, std::string{kMachine32Path} + "\\Cache").writeText("Size", "1");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    EXPECT_FALSE(impl.deleteValue("InstallDir", true));
    EXPECT_FALSE(impl.deleteKey("Cache", true));
    EXPECT_EQ(textAt(Where::machine32, "InstallDir"), "C:\\x86\\");
    EXPECT_EQ(SettingsKey::open(Hive::machine, std::string{kMachine32Path} + "\\Cache")->readText("Size"),
              "1");
}

TEST_F(RegistryStore, deleteKeyFollowsAPathOfSubKeysIgnoringCase) {
    const std::string presets = std::string{kUserPath} + "\\Presets";
    keyAt(Hive::user, presets).writeText("Last", "Hall");
    keyAt(Hive::user, presets + "\\Factory\\Rooms").writeText("Size", "2");
    keyAt(Hive::user, presets + "\\User").writeText("Name", "Mine");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);

    // Every part of the path must be non-empty and name an existing sub-key. Leading, trailing and
    // doubled separators are refused rather than trimmed, so that a malformed path cannot delete a
    // key further up, such as "Presets" for "Presets\\".
    for (const char* refused : {"Presets\\", "\\Presets", "Presets\\\\Factory", "Presets\\Missing",
                                "Missing\\Factory", "Presets\\Factory\\"}) {
        EXPECT_FALSE(impl.deleteKey(refused, false)) << refused;
    }
    EXPECT_TRUE(SettingsKey::open(Hive::user, presets + "\\Factory\\Rooms")) << "nothing went while refusing";

    EXPECT_TRUE(impl.deleteKey("presets\\FACTORY", false));
    EXPECT_FALSE(SettingsKey::open(Hive::user, presets + "\\Factory"));
    EXPECT_EQ(SettingsKey::open(Hive::user, presets)->subKeyNames(), std::vector<std::string>{"User"});
    EXPECT_EQ(SettingsKey::open(Hive::user, presets)->readText("Last"), "Hall") << "its parent stays";
}

TEST_F(RegistryStore, aFailedDeleteKeyLeavesTheKeyThatFailedAndThoseAboveIt) {
    const std::string presets = std::string{kUserPath} + "\\Presets";
    keyAt(Hive::user, presets).writeText("Last", "Hall");
    keyAt(Hive::user, presets + "\\Factory\\Rooms").writeText("Size", "2");
    keyAt(Hive::user, presets + "\\User").writeText("Name", "Mine");
    // A file that is no part of the settings, placed in the "User" key's folder, makes that key
    // impossible to remove.
    std::ofstream(root + "/user/Software/Quorvane/KV 70/Presets/User/notes.txt") << "not the store's";
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);

    // Deletion is not undone on failure. "Factory" is taken before "User" and stays gone, while
    // "User" keeps its value and "Presets" above it keeps its own. A caller who gets false must
    // expect a partly emptied key.
    EXPECT_FALSE(impl.deleteKey("Presets", false));
    EXPECT_FALSE(SettingsKey::open(Hive::user, presets + "\\Factory")) << "removed before the failure";
    EXPECT_EQ(SettingsKey::open(Hive::user, presets + "\\User")->readText("Name"), "Mine");
    EXPECT_EQ(SettingsKey::open(Hive::user, presets)->readText("Last"), "Hall");
    EXPECT_EQ(SettingsKey::open(Hive::user, presets)->subKeyNames(), std::vector<std::string>{"User"});
}

TEST_F(RegistryStore, deleteKeyNeverFollowsALinkOutOfTheProductKey) {
    const std::string other = "Software\\Quorvane\\Other";
    keyAt(Hive::user, other).writeText("Keep", "yes");
    // A value one level down shows whether deletion went through a link and on into the keys
    // behind it.
    keyAt(Hive::user, other + "\\Inner").writeText("Keep", "too");
    keyAt(Hive::user, std::string{kUserPath} + "\\Presets").writeText("Last", "Hall");
    const std::string product = root + "/user/Software/Quorvane/KV 70";
    // One link stands directly in the product key and one inside "Presets", so both the key named
    // by the caller and the keys met on the way down are tested.
    std::filesystem::create_directory_symlink(root + "/user/Software/Quorvane/Other", product + "/Linked");
    std::filesystem::create_directory_symlink(root + "/user/Software/Quorvane/Other",
                                              product + "/Presets/Shared");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);

    EXPECT_FALSE(impl.deleteKey("Linked", false)) << "a link is no sub-key";
    EXPECT_FALSE(impl.deleteKey("Presets", false)) << "a link inside is not the key's to remove";
    EXPECT_EQ(SettingsKey::open(Hive::user, other)->readText("Keep"), "yes");
    EXPECT_EQ(SettingsKey::open(Hive::user, other + "\\Inner")->readText("Keep"), "too");
    // The link made the whole deletion fail, and "Presets" has kept its own value as well.
    EXPECT_EQ(SettingsKey::open(Hive::user, std::string{kUserPath} + "\\Presets")->readText("Last"), "Hall");
    EXPECT_TRUE(std::filesystem::is_symlink(product + "/Linked"));
    EXPECT_TRUE(std::filesystem::is_symlink(product + "/Presets/Shared"));
}

// An open store stays with the folders it found when it was opened. Moving the root afterwards
// must not make a deletion hit the same path under the new root, where the value is "4" instead of
// "3".
TEST_F(RegistryStore, deleteKeyWorksInTheFoldersTheStoreWasOpenedIn) {
    const std::string presets = std::string{kUserPath} + "\\Presets\\Factory";
    keyAt(Hive::user, presets).writeText("Count", "3");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    const std::string later = root + "/later";
    platform::setSettingsRootForTesting(later);
    keyAt(Hive::user, presets).writeText("Count", "4");

    EXPECT_TRUE(impl.deleteKey("Presets", false));
    EXPECT_EQ(SettingsKey::open(Hive::user, presets)->readText("Count"), "4")
        << "the other root is untouched";
    // The test's own reads follow the current root, so it has to be switched back to see that the
    // key is gone from the first one.
    platform::setSettingsRootForTesting(root);
    EXPECT_FALSE(SettingsKey::open(Hive::user, std::string{kUserPath} + "\\Presets"));
}

// Names compare ignoring ASCII case, as in the registry.

struct SpellingCase {
    std::vector<std::pair<const char*, const char*>> stored; // user keys "<first>\\Quorvane\\<second>"
    const char* productName;
    std::uint32_t answers; // which of stored
    const char* catches;
};

// The store asks for "Software" and the given product name. An exact spelling wins wherever it
// stands. Otherwise byte order decides, where capitals come first: for "Kv 70", "KV 70" beats "kv
// 70" because K is 0x4B and k is 0x6B, giving index 1.
const SpellingCase kSpellings[] = {
    {{{"Software", "KV 70"}, {"Software", "kv 70"}}, "KV 70", 0, "the spelling asked for"},
    {{{"Software", "KV 70"}, {"Software", "kv 70"}}, "kv 70", 1, "the spelling asked for, though later"},
    {{{"Software", "kv 70"}, {"Software", "KV 70"}}, "Kv 70", 1, "neither asked for: the first by bytes"},
    {{{"software", "KV 70"}, {"SOFTWARE", "KV 70"}}, "KV 70", 1, "a top-level key: the first in byte order"},
    {{{"SOFTWARE", "KV 70"}, {"Software", "KV 70"}}, "KV 70", 1, "a top-level key spelt as asked"},
};

TEST_F(RegistryStore, ofKeysDifferingOnlyInCaseTheSpellingAskedForIsChosenElseTheFirstInByteOrder) {
    for (const SpellingCase& c : kSpellings) {
        SCOPED_TRACE(c.catches);
        std::error_code ignored;
        std::filesystem::remove_all(root + "/user", ignored);
        for (std::uint32_t i = 0; i < c.stored.size(); ++i) {
            const auto [topLevel, product] = c.stored[i];
            // Each key stores its own index, so the number read names the key chosen. This needs a
            // file system that keeps names differing only in case apart, or the second write would
            // replace the first.
            keyAt(Hive::user, std::string{topLevel} + "\\Quorvane\\" + product).writeNumber("Which", i);
        }
        ATLRegistryImpl impl;
        impl.open(c.productName, c.productName);
        // 99 is no index of the table, so a read that finds nothing cannot be mistaken for a
        // choice.
        std::uint32_t which = 99;
        EXPECT_TRUE(impl.getInt("Which", 99u, which, 0));
        EXPECT_EQ(which, c.answers);
    }
}

// Every part of the path is stored in a spelling other than the one the store asks for, and all
// three keys must still be found, the 32-bit view included.
TEST_F(RegistryStore, keyPathsMatchExistingKeysIgnoringCase) {
    keyAt(Hive::user, "software\\QUORVANE\\kv 70").writeText("Locale", "de");
    keyAt(Hive::machine, "Software\\Quorvane\\Volumes").writeText("D:", "/media/d");
    keyAt(Hive::machine, "Software\\Quorvane\\Kv 70").writeText("InstallDir", "C:\\");
    Zh::Zbl::DETAIL::setActsAs32BitProcessForTesting(true);
    keyAt(Hive::machine, "Software\\WOW6432NODE\\quorvane\\KV 70").writeText("Old", "x86");

    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    String out;
    EXPECT_TRUE(impl.getString("Locale", out, 0));
    EXPECT_EQ(out, u"de");
    EXPECT_TRUE(impl.getString("InstallDir", out, 1));
    EXPECT_EQ(out, u"C:\\");
    EXPECT_TRUE(impl.getString("Old", out, 1));
    EXPECT_EQ(out, u"x86");

    // Writing must land in the existing key too. A second folder in the asked spelling would split
    // the settings between two keys, and by the rule of exact spelling the new one would then hide
    // the old.
    ASSERT_TRUE(impl.setInt("Count", 1, 1));
    EXPECT_EQ(SettingsKey::open(Hive::machine, "Software\\Quorvane\\Kv 70")->readNumber("Count"), 1u);
    EXPECT_FALSE(std::filesystem::exists(root + "/machine/SOFTWARE")) << "no second spelling of the key";
    EXPECT_FALSE(std::filesystem::exists(root + "/user/Software"));
}

TEST_F(RegistryStore, valueNamesMatchIgnoringCase) {
    keyAt(Where::user).writeText("InstallDir", "C:\\");
    ATLRegistryImpl impl;
    impl.open(kProduct, kProduct);
    String out;
    EXPECT_TRUE(impl.getString("INSTALLDIR", out, 0));
    EXPECT_EQ(out, u"C:\\");
    ASSERT_TRUE(impl.setString("installdir", u"D:\\", 0));
    // The value keeps the name it was first stored under, even though it was written as
    // "installdir". Only its text changes.
    EXPECT_EQ(keyAt(Where::user).valueNames(), std::vector<std::string>{"InstallDir"})
        << "replaced, not added";
    EXPECT_EQ(textAt(Where::user, "InstallDir"), "D:\\");
    EXPECT_TRUE(impl.deleteValue("INSTALLdir", false));
    EXPECT_TRUE(keyAt(Where::user).valueNames().empty());
}

// The process-wide lock.

TEST_F(RegistryStore, anActionMayCloseOrReopenTheStoreItWasGiven) {
    keyAt(Hive::user, "Software\\Quorvane\\Other").writeText("Locale", "fr");
    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    EXPECT_TRUE(Zh::Zbl::Registry::withStore([](IRegistryImpl& store) {
        EXPECT_TRUE(Zh::Zbl::Registry::open("Other"));
        EXPECT_TRUE(store.setString("Locale", u"it", 0)) << "the store given stays alive";
        EXPECT_TRUE(Zh::Zbl::Registry::close());
        String locale;
        EXPECT_TRUE(store.getString("Locale", locale, 0));
        EXPECT_EQ(locale, u"it");
    }));
    // The text went to the first product's key although "Other" had been opened by then: a store
    // keeps writing to the keys it was opened with.
    EXPECT_EQ(textAt(Where::user, "Locale"), "it");
    String out;
    EXPECT_FALSE(Zh::Zbl::Registry::getString("Locale", "en", out, 0)) << "closed by the action";

    ASSERT_TRUE(Zh::Zbl::Registry::open(kProduct));
    Zh::Zbl::Registry::withStore([](IRegistryImpl&) { Zh::Zbl::Registry::open("Other"); });
    EXPECT_TRUE(Zh::Zbl::Registry::getString("Locale", "en", out, 0));
    EXPECT_EQ(out, u"fr") << "the store the action opened is the process's store";
}

TEST_F(RegistryStore, registryFunctionsAreSerialisedWhetherOrNotTheLockWasCreated) {
    keyAt(Where::user).writeText("Locale", "de");
    // The lock is destroyed first, so the threads below must be kept apart without anyone having
    // created it.
    Zh::Zbl::RegistryLock::destroy();
    EXPECT_FALSE(Zh::Zbl::RegistryLock::isCreated());
    const auto hammer = [] {
        for (int i = 0; i < 20; ++i) {
            Zh::Zbl::Registry::open(kProduct);
            String out;
            // Another thread may close the store between this thread's open and its read, so a
            // miss is allowed. A hit, however, must give the whole stored text.
            if (Zh::Zbl::Registry::getString("Locale", "en", out, 2)) {
                EXPECT_EQ(out, u"de");
            }
            // Writes to the user key, so it still works when another thread has just marked the
            // store's machine key read-only. All rounds write the same 1, which makes the final
            // value independent of the order of the threads.
            Zh::Zbl::Registry::withStore([](IRegistryImpl& store) { store.setInt("Count", 1, 0); });
            Zh::Zbl::Registry::setMachineReadOnly();
            Zh::Zbl::Registry::close();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(hammer);
    // The lock is created only after every thread has ended, so that it does not change while one
    // of them might be using it.
    for (std::thread& thread : threads)
        thread.join();
    Zh::Zbl::RegistryLock::create();
    EXPECT_TRUE(Zh::Zbl::RegistryLock::isCreated());
    Zh::Zbl::RegistryLock::create(); // again: still one lock
    EXPECT_TRUE(Zh::Zbl::Registry::open(kProduct));
    EXPECT_EQ(numberAt(Where::user, "Count"), 1u);
    // The fixture's destructor closes the open store after this, so closing also runs once with
    // the lock destroyed.
    Zh::Zbl::RegistryLock::destroy();
}

} // namespace
