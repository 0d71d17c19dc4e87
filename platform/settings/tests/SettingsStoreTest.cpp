/*
 * Drives settings keys through their own calls and checks the results by reading them back, often
 * through a second key object, and by looking at the folders and files below the root. The
 * fixture's tests work in folders below its root; the SettingsRoots tests at the end take a
 * temporary folder of their own, as they check how the root is chosen. That root is state shared
 * by the whole process: a key takes its folder from it when created or opened and keeps that
 * folder, so a test that moves the root has to put it back.
 */
#include "platform/settings/SettingsStore.h"

#include "platform/settings/tests/SettingsTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

using test::ScopedVariable;
using test::TemporaryFolder;
using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

// Adds nothing to the shared fixture; TEST_F takes the suite's name from the class.
class SettingsStore : public test::SettingsTest {};

// Lists the direct entries of a folder, dot files included, so that a leftover file shows up. The
// names are sorted because directory_iterator gives them in no defined order. A folder that does
// not exist makes the iterator throw.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Holds the values 0 to 255 once each, and so also the bytes that would be a line break, a quote
// or a comma in the file.
Bytes everyByte() {
    Bytes bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST_F(SettingsStore, keepsEveryValueTypeAcrossKeysAndReopening) {
    // Each text could upset a line-based file: quotes, backslashes, line breaks, control
    // characters, or a text that looks like a value line or a comment. The s suffix keeps what
    // follows the zero byte, where a plain literal would end.
    const std::vector<std::string> texts{"",
                                         "plain",
                                         "\"quoted\" and \\back\\slashes\\",
                                         "line\nbreak\r\ttab",
                                         "zero\0byte\x01\x1f\x7f"s,
                                         "Grüße, 日本",
                                         "\"A\"=dword:00000001",
                                         "; not a comment"};
    // The last two lie above the range of a signed 32-bit number and would show a sign lost or
    // added on the way.
    const std::vector<std::uint32_t> numbers{0, 1, 42, 0x80000000u, 0xffffffffu};
    // 0x0a is a line break and 0x2c a comma, the two characters that divide the file and its byte
    // lists.
    const std::vector<Bytes> byteValues{{}, {0}, {0xff, 0x0a, 0x2c}, everyByte()};
    // Builds names such as "text0" and "bytes3", so that writing and checking agree on the name of
    // each entry.
    const auto name = [](const char* kind, std::size_t i) { return kind + std::to_string(i); };
    const auto expectAll = [&](const SettingsKey& key) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(key.readText(name("text", i)), texts[i]) << i;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            EXPECT_EQ(key.readNumber(name("number", i)), numbers[i]);
        for (std::size_t i = 0; i < byteValues.size(); ++i)
            EXPECT_EQ(key.readBytes(name("bytes", i)), byteValues[i]);
    };
    {
        std::optional<SettingsKey> writer =
            SettingsKey::create(Hive::user, "Software\\Dravenlit\\Kel-M\\3.0");
        ASSERT_TRUE(writer);
        // Opened before anything is written. It can only pass the check below if its reads see
        // what another object wrote later, so contents kept from the time of opening would fail
        // here.
        const std::optional<SettingsKey> reader =
            SettingsKey::open(Hive::user, "Software\\Dravenlit\\Kel-M\\3.0");
        ASSERT_TRUE(reader);
        for (std::size_t i = 0; i < texts.size(); ++i)
            ASSERT_TRUE(writer->writeText(name("text", i), texts[i]));
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_TRUE(writer->writeNumber(name("number", i), numbers[i]));
        for (std::size_t i = 0; i < byteValues.size(); ++i)
            ASSERT_TRUE(writer->writeBytes(name("bytes", i), byteValues[i]));
        SCOPED_TRACE("read through a second key object");
        expectAll(*reader);
    }
    // Both earlier objects are gone by now, so the values must come from the stored file.
    const std::optional<SettingsKey> reopened =
        SettingsKey::open(Hive::user, "Software\\Dravenlit\\Kel-M\\3.0");
    ASSERT_TRUE(reopened);
    SCOPED_TRACE("read after reopening");
    expectAll(*reopened);
}

// A read never converts: the number 1 does not read as the text "1", nor the text "1" as a number.
// A wrong type looks the same to the caller as a missing value.
TEST_F(SettingsStore, aValueOfAnotherTypeReadsAsNone) {
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Types");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeNumber("value", 1));
    EXPECT_FALSE(key->readText("value"));
    EXPECT_FALSE(key->readBytes("value"));
    ASSERT_TRUE(key->writeText("value", "1")); // a write replaces the type too
    EXPECT_FALSE(key->readNumber("value"));
    EXPECT_EQ(key->readText("value"), "1");
    EXPECT_FALSE(key->readNumber("missing"));
    // Number and text were written under one name and leave one entry, since types have no name
    // spaces of their own.
    EXPECT_EQ(key->valueNames(), std::vector<std::string>{"value"});
}

TEST_F(SettingsStore, valueNamesAreAnyTextWithoutControlCharacters) {
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Names");
    ASSERT_TRUE(key);
    // The empty name is allowed. The last two names differ only in case, so ignoring case would
    // let the second overwrite the first.
    const std::vector<std::string> accepted{"",      "with space", "quote\"d", "back\\slash", "equals=sign",
                                            "Grüße", "Proxy64",    "proxy64"};
    for (std::size_t i = 0; i < accepted.size(); ++i)
        ASSERT_TRUE(key->writeNumber(accepted[i], static_cast<std::uint32_t>(i)));
    // Reads only after all writes are done, and each value is its own index, so two names that
    // fell together would show the later number.
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        EXPECT_EQ(key->readNumber(accepted[i]), i)
            << "names are told apart exactly, case included: " << accepted[i];
    }
    // The s suffix is needed for the name that ends in a zero byte, which would otherwise be the
    // plain and valid name "zero". 0x7f counts as a control character although it lies above the
    // printable range.
    for (const std::string& refused : {"line\nbreak"s, "tab\t"s, "zero\0"s, "delete\x7f"s}) {
        EXPECT_FALSE(key->writeNumber(refused, 99));
        EXPECT_FALSE(key->writeText(refused, "x"));
    }
    // The names come in the order of writing, and the refused ones have left no trace.
    EXPECT_EQ(key->valueNames(), accepted);
}

TEST_F(SettingsStore, removesOneValueAndSaysWhenThereWasNone) {
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Remove");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeText("first", "1"));
    ASSERT_TRUE(key->writeText("second", "2"));
    EXPECT_TRUE(key->removeValue("first"));
    EXPECT_FALSE(key->readText("first"));
    EXPECT_EQ(key->readText("second"), "2");
    EXPECT_FALSE(key->removeValue("first"));
    // Differs from the existing "second" only in case, so there is nothing to remove.
    EXPECT_FALSE(key->removeValue("Second"));
    EXPECT_EQ(key->valueNames(), std::vector<std::string>{"second"});
}

TEST_F(SettingsStore, refusesKeyPathsThatAreNotAPathOfNames) {
    struct Case {
        std::string path;
        const char* catches;
    };
    // Only a backslash divides a path, and each part must be a name: not empty, not "." or "..",
    // and without a slash or a zero byte. A slash is refused, not taken as a second kind of
    // divider.
    const Case cases[] = {
        {"", "an empty path"},
        {".", "the key itself"},
        {"..", "the hive's parent"},
        {"..\\escape", "a path out of the hive"},
        {"Software\\..\\..\\escape", "a path out of the hive through a key"},
        {"Software\\.", "a '.' component"},
        {"Software/escape", "a '/' inside a name"},
        {"/escape", "an absolute path"},
        {"\\Software", "a leading backslash"},
        {"Software\\", "a trailing backslash"},
        {"Software\\\\Corvala", "an empty component"},
        {"Soft\0ware"s, "a zero byte"},
    };
    // Creating is tried in both hives because it is the call that could leave folders behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        EXPECT_FALSE(SettingsKey::create(Hive::user, c.path));
        EXPECT_FALSE(SettingsKey::create(Hive::machine, c.path));
        EXPECT_FALSE(SettingsKey::open(Hive::user, c.path));
    }
    // Not even the hive's own folder may appear, so a path has to be checked before anything is
    // made. The list also covers the ways out: "..\escape" taken literally from the user hive
    // would end up as "escape" right here.
    EXPECT_TRUE(entriesOf(root.path()).empty()) << "a refused path created a folder";
}

TEST_F(SettingsStore, createsNestedKeysWithTheirParents) {
    // Opening never makes a key, so this fails until the create below.
    EXPECT_FALSE(SettingsKey::open(Hive::user, "Software\\Corvala"));
    // One call makes "Software" and "Software\Corvala" on the way; both are opened as keys below.
    ASSERT_TRUE(SettingsKey::create(Hive::user, "Software\\Corvala\\InstallDir"));
    ASSERT_TRUE(SettingsKey::create(Hive::user, "Software\\VST"));
    ASSERT_TRUE(SettingsKey::create(Hive::user, "Software\\Corvala\\InstallDir")) << "an existing key opens";

    // Only direct sub-keys are listed, so "InstallDir" appears under "Corvala" and not here.
    const std::optional<SettingsKey> software = SettingsKey::open(Hive::user, "Software");
    ASSERT_TRUE(software);
    EXPECT_EQ(software->subKeyNames(), (std::vector<std::string>{"Corvala", "VST"}));
    EXPECT_TRUE(software->valueNames().empty());
    const std::optional<SettingsKey> corvala = SettingsKey::open(Hive::user, "Software\\Corvala");
    ASSERT_TRUE(corvala);
    EXPECT_EQ(corvala->subKeyNames(), std::vector<std::string>{"InstallDir"});
    EXPECT_FALSE(SettingsKey::open(Hive::user, "software\\corvala")) << "key names compare case-sensitively";
}

TEST_F(SettingsStore, removesASubKeyOnlyOnceItHasNoSubKeysOfItsOwn) {
    std::optional<SettingsKey> software = SettingsKey::create(Hive::user, "Software");
    // These names start with characters that are escaped in folder names, so removal has to turn a
    // name into its folder just as creation does.
    std::optional<SettingsKey> product = SettingsKey::create(Hive::user, "Software\\%Product");
    std::optional<SettingsKey> leaf = SettingsKey::create(Hive::user, "Software\\%Product\\.Leaf");
    ASSERT_TRUE(software && product && leaf);
    ASSERT_TRUE(product->writeText("InstallDir", "C:\\KV"));
    ASSERT_TRUE(leaf->writeNumber("n", 1));

    // Removal does not go down the tree: a caller has to remove the innermost key first, as the
    // steps below do.
    EXPECT_FALSE(software->removeSubKey("%Product")) << "it still has a sub-key";
    EXPECT_TRUE(SettingsKey::open(Hive::user, "Software\\%Product\\.Leaf"));
    EXPECT_EQ(product->readText("InstallDir"), "C:\\KV") << "a refused removal keeps the key's values";
    EXPECT_TRUE(product->removeSubKey(".Leaf"));
    EXPECT_FALSE(SettingsKey::open(Hive::user, "Software\\%Product\\.Leaf"));
    EXPECT_TRUE(software->removeSubKey("%Product"));
    EXPECT_TRUE(software->subKeyNames().empty());
    EXPECT_FALSE(software->removeSubKey("%Product")) << "already gone";

    // The empty name and "." would mean the key itself, ".." its parent, and the last two a path
    // instead of one name.
    for (const char* refused : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_FALSE(software->removeSubKey(refused)) << refused;
    EXPECT_TRUE(std::filesystem::exists(root / "user/Software")) << "nothing outside the named key goes";
}

// Puts one entry that removal must not delete into the key's folder, expects a refusal that
// changes nothing, then takes the entry away and expects success. That second half proves that the
// entry was the only obstacle.
TEST_F(SettingsStore, removesASubKeyWholeOrNotAtAll) {
    struct Case {
        std::string entry; // made in the key's folder
        bool isFolder;
        const char* catches;
    };
    // What counts is the kind of entry as well as its name: ".values.tmp.1.1" would be a leftover
    // as a file but is foreign as a folder. A folder with a backslash in its name can be no key,
    // yet it blocks the removal too.
    const Case cases[] = {
        {".values~", false, "an editor's backup of the values file"},
        {"notes.txt", false, "a stray file"},
        {".values.tmp.1.1", true, "a folder named like a temporary file"},
        {"a\\b", true, "a folder whose name is no key's"},
        {"Child", true, "a sub-key"},
    };
    std::optional<SettingsKey> parent = SettingsKey::create(Hive::user, "Parent");
    ASSERT_TRUE(parent);
    const std::string parentFolder = root / "user/Parent";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Parent\\Victim");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->writeText("InstallDir", "C:\\KV"));
        const std::string entry = parentFolder + "/Victim/" + c.entry;
        if (c.isFolder) {
            std::filesystem::create_directory(entry);
        } else {
            test::replaceFile(entry, "kept");
        }

        EXPECT_FALSE(parent->removeSubKey("Victim"));
        // The values are still there, so the refusal must come before anything is deleted.
        EXPECT_EQ(key->readText("InstallDir"), "C:\\KV");
        EXPECT_TRUE(std::filesystem::exists(entry));
        // Nothing was written to the parent itself, so "Victim" is its only entry. A folder
        // renamed for deletion and not renamed back would show here.
        EXPECT_EQ(entriesOf(parentFolder), std::vector<std::string>{"Victim"}) << "nothing left aside";

        // Clears the way for the removal and also leaves the parent empty for the next case.
        std::filesystem::remove_all(entry);
        EXPECT_TRUE(parent->removeSubKey("Victim"));
        EXPECT_TRUE(entriesOf(parentFolder).empty());
    }
}

TEST_F(SettingsStore, linksAndFoldersThatNoPathCanNameAreNoKeys) {
    // Looks like a key of another tree: its values and its sub-key must survive whatever the hive's keys do.
    const std::string outside = root / "outside";
    ASSERT_TRUE(std::filesystem::create_directories(outside + "/Inner"));
    test::replaceFile(outside + "/.values", "\"Keep\"=dword:00000001\n");
    std::optional<SettingsKey> software = SettingsKey::create(Hive::user, "Software");
    ASSERT_TRUE(software && SettingsKey::create(Hive::user, "Software\\Real"));
    // One link lies directly under an open key and the other inside a sub-key, so that both
    // listing and removing meet one.
    std::filesystem::create_directory_symlink(outside, root / "user/Software/Linked");
    std::filesystem::create_directory_symlink(outside, root / "user/Software/Real/Nested");
    // Backslash is an ordinary character in a file name here, but in a key path it divides names,
    // so no path leads to this folder.
    ASSERT_TRUE(std::filesystem::create_directory(root / "user/Software/Back\\slash"));

    // The two links' targets look like keys, yet only a real folder with a possible name is
    // listed.
    EXPECT_EQ(software->subKeyNames(), std::vector<std::string>{"Real"});
    EXPECT_FALSE(software->openSubKey("Back\\slash"));
    EXPECT_FALSE(software->openSubKey("Linked"));
    EXPECT_FALSE(software->removeSubKey("Linked"));
    EXPECT_FALSE(software->removeSubKey("Real")) << "the link inside it is no file of the key's";
    const std::optional<SettingsKey> real = software->openSubKey("Real");
    ASSERT_TRUE(real);
    EXPECT_TRUE(real->subKeyNames().empty());

    // The links themselves must stay as well as what they point to. A removal that followed them
    // would have emptied the outside folder.
    EXPECT_TRUE(std::filesystem::is_symlink(root / "user/Software/Linked"));
    EXPECT_TRUE(std::filesystem::is_symlink(root / "user/Software/Real/Nested"));
    EXPECT_EQ(test::contentOf(outside + "/.values"), "\"Keep\"=dword:00000001\n");
    EXPECT_TRUE(std::filesystem::is_directory(outside + "/Inner"));
}

TEST_F(SettingsStore, opensSubKeysAndTheRootInTheFoldersTheyWereOpenedIn) {
    EXPECT_FALSE(SettingsKey::openRoot(Hive::machine)) << "a hive not made yet";
    ASSERT_TRUE(SettingsKey::create(Hive::user, "Software\\%P\\.Leaf"));
    // Differs from "Software" only in case and becomes a second key beside it. In the sorted list
    // below, capitals come first.
    ASSERT_TRUE(SettingsKey::create(Hive::user, "SOFTWARE"));
    const std::optional<SettingsKey> hive = SettingsKey::openRoot(Hive::user);
    ASSERT_TRUE(hive);
    EXPECT_EQ(hive->subKeyNames(), (std::vector<std::string>{"SOFTWARE", "Software"}));

    std::optional<SettingsKey> software = hive->openSubKey("Software");
    ASSERT_TRUE(software);
    std::optional<SettingsKey> product = software->openSubKey("%P");
    ASSERT_TRUE(product) << "an escaped name";
    EXPECT_EQ(product->subKeyNames(), std::vector<std::string>{".Leaf"});
    EXPECT_TRUE(product->openSubKey(".Leaf"));
    // A sub-key is opened by a single name, so even the path to an existing key, "%P\.Leaf", is
    // refused. "software" fails because of its case.
    for (const char* refused : {"", ".", "..", "a/b", "%P\\.Leaf", "Missing", "software"})
        EXPECT_FALSE(software->openSubKey(refused)) << refused;

    // Moves the root while the key objects above stay open. The new root gets a "%P" of its own
    // but without ".Leaf", so looking the path up again from the current root would fail in the
    // next step.
    setSettingsRootForTesting(root / "elsewhere");
    ASSERT_TRUE(SettingsKey::create(Hive::user, "Software\\%P"));
    std::optional<SettingsKey> leaf = product->openSubKey(".Leaf");
    ASSERT_TRUE(leaf) << "below the key's own folder, not below the root of the moment";
    ASSERT_TRUE(leaf->writeNumber("n", 1));
    // The folder names show both escapes: "%P" is stored as %25P and ".Leaf" as %2ELeaf.
    EXPECT_TRUE(std::filesystem::exists(root / "user/Software/%25P/%2ELeaf/.values"));
    EXPECT_TRUE(product->removeSubKey(".Leaf"));
    EXPECT_FALSE(std::filesystem::exists(root / "user/Software/%25P/%2ELeaf"));
    // Puts the fixture's root back, because the setting does not end with the key objects of this
    // test.
    setSettingsRootForTesting(root.path());
}

TEST_F(SettingsStore, aKeyThatThisUserCannotWriteSaysSo) {
    ASSERT_TRUE(SettingsKey::create(Hive::machine, "Installed")->writeText("InstallDir", "/opt/kv"));
    ASSERT_TRUE(SettingsKey::create(Hive::machine, "Shared"));
    EXPECT_TRUE(SettingsKey::open(Hive::machine, "Installed")->isWritable()) << "for the user who made it";
    // Made by an installer as another user: readable for all, writable for its owner only.
    std::filesystem::permissions(root / "machine/Installed", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // Gives all users the right to read, write and enter the folder, as the counterpart that must
    // stay writable for a user who does not own it.
    std::filesystem::permissions(root / "machine/Shared", std::filesystem::perms::all);
    // Joins all conditions into one result with &&, which stops at the first failure, so neither
    // key is used unless both were opened. Reading must still work where writing is refused.
    const test::ChildCheck result = test::runAsUserWithoutRights([] {
        std::optional<SettingsKey> installed = SettingsKey::open(Hive::machine, "Installed");
        std::optional<SettingsKey> shared = SettingsKey::open(Hive::machine, "Shared");
        return installed && shared && !installed->isWritable() && !installed->writeNumber("Count", 1) &&
               installed->readText("InstallDir") == "/opt/kv" && shared->isWritable() &&
               shared->writeNumber("Count", 1);
    });
    // Gives the right back before the test can end by skipping or failing, since entries cannot be
    // deleted from a folder that its owner may not write to.
    std::filesystem::permissions(root / "machine/Installed", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    if (result == test::ChildCheck::noSuchUser) GTEST_SKIP() << "cannot run as a user without rights";
    EXPECT_EQ(result, test::ChildCheck::passed);
}

TEST_F(SettingsStore, keyNamesThatLookLikeItsOwnFilesStayKeys) {
    // The first two are names the store uses for its own files. Stored unescaped, they would stand
    // in the parent's folder in place of its values file or be taken for a leftover.
    const std::vector<std::string> names{".values", ".values.tmp.1.1", ".hidden", "%2E", "100%", "a b", "Ünï",
                                         "..."};
    std::optional<SettingsKey> parent = SettingsKey::create(Hive::user, "Odd");
    ASSERT_TRUE(parent);
    // Gives the parent a values file of its own, so that it has to exist beside the child called
    // ".values".
    ASSERT_TRUE(parent->writeNumber("parent", 1));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::optional<SettingsKey> child = SettingsKey::create(Hive::user, "Odd\\" + name);
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->writeText("name", name));
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // The order is that of the names' bytes, with the UTF-8 name last. Each name must come back as
    // it was given and not in its escaped form.
    EXPECT_EQ(parent->subKeyNames(), sorted);
    EXPECT_EQ(parent->valueNames(), std::vector<std::string>{"parent"});
    for (const std::string& name : names) {
        const std::optional<SettingsKey> child = SettingsKey::open(Hive::user, "Odd\\" + name);
        ASSERT_TRUE(child) << name;
        EXPECT_EQ(child->readText("name"), name);
    }
    // Writes clear leftover temporary files away, so a second write is the moment when the child
    // ".values.tmp.1.1" could be lost.
    ASSERT_TRUE(parent->writeNumber("parent", 2));
    EXPECT_EQ(parent->subKeyNames(), sorted) << "a write took a key for a leftover file";
}

// Uses the same path in both hives. Creating the user key must not make a machine key, and the
// later write to the machine key must not reach the user's value.
TEST_F(SettingsStore, theHivesAreApart) {
    std::optional<SettingsKey> user = SettingsKey::create(Hive::user, "Software\\Corvala");
    ASSERT_TRUE(user);
    ASSERT_TRUE(user->writeText("Proxy64", "user"));
    EXPECT_FALSE(SettingsKey::open(Hive::machine, "Software\\Corvala"));
    std::optional<SettingsKey> machine = SettingsKey::create(Hive::machine, "Software\\Corvala");
    ASSERT_TRUE(machine);
    EXPECT_FALSE(machine->readText("Proxy64"));
    ASSERT_TRUE(machine->writeText("Proxy64", "machine"));
    EXPECT_EQ(user->readText("Proxy64"), "user");
}

TEST_F(SettingsStore, writesLeaveOnlyTheValuesFileAndRemoveADeadWritersLeftovers) {
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Atomic");
    ASSERT_TRUE(key);
    ASSERT_TRUE(SettingsKey::create(Hive::user, "Atomic\\Sub"));
    const std::string folder = root / "user/Atomic";
    // Placed before the first write, so that one of the calls below has to clear it away.
    test::replaceFile(folder + "/.values.tmp.999999.1", "left by a writer that died");

    ASSERT_TRUE(key->writeText("a", "1"));
    ASSERT_TRUE(key->writeNumber("b", 2));
    ASSERT_TRUE(key->removeValue("a"));
    // A removal that finds nothing must not leave a temporary file either.
    EXPECT_FALSE(key->removeValue("a"));
    // The sub-key's folder stays, so the clearing takes leftover files and no keys.
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{".values", "Sub"}));
}

TEST_F(SettingsStore, refusesAValueTooLargeForItsLineAndKeepsTheOldOne) {
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Large");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeBytes("blob", {1, 2, 3}));
    // In the file each byte takes two digits and a comma, so 1 << 20 bytes need about three
    // mebibytes, far more than a line may hold.
    EXPECT_FALSE(key->writeBytes("blob", Bytes(1 << 20, 0xab)));
    EXPECT_FALSE(key->writeText("blob", std::string(2 << 20, 'x')));
    // Both refusals, the second with another type, must leave the old value as it was.
    EXPECT_EQ(key->readBytes("blob"), (Bytes{1, 2, 3}));
    // Takes 100000 * 3 - 1 = 299999 characters, which fits into a line of at most one mebibyte.
    const Bytes large(100000, 0x5a);
    ASSERT_TRUE(key->writeBytes("blob", large)) << "a value well within the limit";
    EXPECT_EQ(key->readBytes("blob"), large);
}

TEST_F(SettingsStore, aKeyRemovedUnderneathRefusesWrites) {
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Gone");
    ASSERT_TRUE(key);
    // Deletes the folder without the key object taking part. From then on the object has to answer
    // like a key without content: writes fail, and reads find nothing instead of throwing.
    std::filesystem::remove_all(root / "user/Gone");
    EXPECT_FALSE(key->writeNumber("value", 1));
    EXPECT_FALSE(key->readNumber("value"));
    EXPECT_TRUE(key->subKeyNames().empty());
}

// All values share one file, so a writer that stored an outdated copy would erase what another had
// just added. The test finds this by counting: 4 writers with 40 values each must leave 160 names.
TEST_F(SettingsStore, writersInSeveralProcessesKeepEachOthersValues) {
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 40;
    // Made before the processes start, because they only open the key.
    ASSERT_TRUE(SettingsKey::create(Hive::user, "Shared"));
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child opens its own key object after the fork and stops at the first failed write.
        // It must leave through _exit with its result as the status: returning would carry on with
        // the test, and the cleanup after it, in a second process.
        if (child == 0) {
            std::optional<SettingsKey> key = SettingsKey::open(Hive::user, "Shared");
            bool isWritten = key.has_value();
            for (int i = 0; i < kValuesEach && isWritten; ++i) {
                isWritten = key->writeNumber("w" + std::to_string(w) + "_" + std::to_string(i),
                                             static_cast<std::uint32_t>(i));
            }
            ::_exit(isWritten ? 0 : 1);
        }
        writers.push_back(child);
    }
    // One limit for all writers together, so a hanging one cannot hold up the test for a minute
    // each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};
    for (const pid_t writer : writers) {
        // On Linux, -1 does not count as a normal exit, so the check below fails if waitpid never
        // fills the status in.
        int status = -1;
        // With WNOHANG, waitpid returns 0 while the child is still running, which lets the loop
        // look at the deadline between short sleeps.
        while (::waitpid(writer, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(writer, SIGKILL);
            ::waitpid(writer, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << writer;
    }

    const std::optional<SettingsKey> key = SettingsKey::open(Hive::user, "Shared");
    ASSERT_TRUE(key);
    // Names differ by writer and number, such as "w0_0" and "w3_39", so none replaces another and
    // a smaller count means a lost write.
    EXPECT_EQ(key->valueNames().size(), static_cast<std::size_t>(kWriters * kValuesEach));
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            EXPECT_EQ(key->readNumber("w" + std::to_string(w) + "_" + std::to_string(i)),
                      static_cast<std::uint32_t>(i));
        }
    }
}

/** Where each hive lands under the environment's rules, without a root set for testing. */
TEST(SettingsRoots, followTheEnvironment) {
    TemporaryFolder folder;
    struct Case {
        // An empty optional is a variable that is not set, which differs from one set to an empty
        // text; the third case depends on that difference for the settings root.
        std::optional<std::string> settingsRoot, configHome, home, machineRoot;
        // An empty userFolder means that no user key can be created at all.
        std::optional<std::string> userFolder, machineFolder; // relative to the temporary folder
        const char* catches;
    };
    const std::string t = folder.path();
    // The cases take away one source after the other. In the first all four variables are set and
    // the settings root wins; without it the user hive follows XDG_CONFIG_HOME, then HOME. The
    // machine hive does not depend on either of those, so it still works in the last case.
    const Case cases[] = {
        {t + "/moved", t + "/config", t + "/home", t + "/machineroot", "moved/user", "moved/machine",
         "WINPLATFORM_SETTINGS_ROOT moves both hives"},
        {std::nullopt, t + "/config", t + "/home", t + "/machineroot", "config/winplatform-registry/user",
         "machineroot/registry/machine", "XDG_CONFIG_HOME and the machine root"},
        {"", std::nullopt, t + "/home", t + "/machineroot", "home/.config/winplatform-registry/user",
         "machineroot/registry/machine", "HOME without XDG_CONFIG_HOME; an empty settings root is unset"},
        {std::nullopt, std::nullopt, std::nullopt, t + "/machineroot", std::nullopt,
         "machineroot/registry/machine", "no user hive without HOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // All four variables are given in every case, also the ones meant to be absent, so that
        // the environment the tests run in cannot decide the outcome.
        const ScopedVariable settingsRoot("WINPLATFORM_SETTINGS_ROOT", c.settingsRoot);
        const ScopedVariable configHome("XDG_CONFIG_HOME", c.configHome);
        const ScopedVariable home("HOME", c.home);
        const ScopedVariable machineRoot("WINPLATFORM_MACHINE_ROOT", c.machineRoot);

        std::optional<SettingsKey> user = SettingsKey::create(Hive::user, "Software\\Corvala");
        // Compares both ways: a key where none is expected is as wrong as a missing one.
        ASSERT_EQ(user.has_value(), c.userFolder.has_value());
        if (user) {
            ASSERT_TRUE(user->writeNumber("where", 1));
            EXPECT_TRUE(std::filesystem::exists(folder / (*c.userFolder + "/Software/Corvala/.values")));
        }
        std::optional<SettingsKey> machine = SettingsKey::create(Hive::machine, "Software\\Corvala");
        ASSERT_TRUE(machine);
        ASSERT_TRUE(machine->writeNumber("where", 2));
        EXPECT_TRUE(std::filesystem::exists(folder / (*c.machineFolder + "/Software/Corvala/.values")));
    }
}

TEST(SettingsRoots, aRootSetForTestingWinsOverTheEnvironmentUntilCleared) {
    TemporaryFolder folder;
    const ScopedVariable settingsRoot("WINPLATFORM_SETTINGS_ROOT", folder / "environment");
    // The root counts at the moment of creation. It is cleared again right after, before the key
    // has written anything, so the write below shows which folder the key remembers.
    setSettingsRootForTesting(folder / "testing");
    std::optional<SettingsKey> key = SettingsKey::create(Hive::user, "Key");
    setSettingsRootForTesting(std::nullopt);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeNumber("value", 1)) << "a key keeps its folder after the root moves";
    EXPECT_TRUE(std::filesystem::exists(folder / "testing/user/Key/.values"));
    // A key of this name exists under the testing root, so opening would succeed if that root were
    // still in force.
    EXPECT_FALSE(SettingsKey::open(Hive::user, "Key")) << "the environment's root is back";
    EXPECT_TRUE(SettingsKey::create(Hive::user, "Key"));
    // The folder is there although no value was written: creating a key makes its folder at once.
    EXPECT_TRUE(std::filesystem::exists(folder / "environment/user/Key"));
}

} // namespace
} // namespace platform
