/*
 * Follows an interface text from the choice of language to the answer a caller gets. A language
 * code comes from a request or from the user's environment, selects a catalogue resource of a
 * module, and the catalogue's entries feed translators that cache texts and parsed formats.
 * Damaged input is made by overwriting words or cutting bytes of a well-formed catalogue, so each
 * case differs from good input in one known way. Many tests work on objects of their own; others
 * touch state shared by the whole process, namely the language, the registered resources, the
 * library translator, the format cache and the record of a shown format error. A global
 * environment prepares the library catalogue before the first test, and scoped helpers undo later
 * changes of language and resources.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TranslationTestSupport.h"
#include "kv70/platform/Format.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/Translation.h"
#include "platform/system/MessageBox.h"
#include "platform/testing/ScopedEnvironment.h"

using namespace Zh::Zbl;
using namespace translation_test;
using platform::testing::ScopedEnvironment;

namespace {

// The order matters: the tests that spoil a catalogue address its rows by index, with Open at 0,
// Save at 1 and All Files at 2. Every translation differs from its key, so a changed answer proves
// that an entry was found. The first translation is split into two literals because a hex escape
// takes all hex digits that follow, and "\x96ffnen" would swallow both letters f.
const std::vector<Entry> kGerman = {
    {"Open", "\xC3\x96"
             "ffnen"},
    {"Save", "Sichern"},
    {"All Files", "Alle Dateien"},
};

// Gives the library translator a small catalogue before any test runs. GoogleTest takes ownership
// of the registered environment object, so nothing here deletes it.
class LibraryCatalogue : public ::testing::Environment {
public:
    void SetUp() override {
        // Static, because the registration receives a bare pointer and the library translator is
        // used long after SetUp returns.
        static const std::string bytes = catalogueBytes({
            {"Quorvane", kTranslatedPublisher},
            {kTranslatedFormatKey, kMalformedTranslation},
        });
        registerModuleResource(kLibraryModule, "LOCA", "lib_TST", bytes.data(),
                               static_cast<std::uint32_t>(bytes.size()));
        // This stays the process-wide language for the whole run, and it is the value that
        // ScopedLanguage puts back.
        setLanguage(kLibraryModule, "TST");
        // Called only for its effect, once resource and language are both in place. Other tests
        // change the language later, so the first use must not be left to whichever test comes
        // first.
        Translator::library();
    }
};
::testing::Environment* const libraryCatalogue = ::testing::AddGlobalTestEnvironment(new LibraryCatalogue);

/** Puts the process-wide language and its module back when the test ends. */
struct ScopedLanguage {
    // Keeps a copy of the whole object, so that module and code are restored together.
    ScopedLanguage() : saved(interfaceLanguage()) {}
    ~ScopedLanguage() { interfaceLanguage() = saved; }
    InterfaceLanguage saved;
};

/** Unregisters a module's resources when the test ends, whatever it asserted. */
struct RegisteredModule {
    // Registers nothing itself. Create the guard before the first registration: a failed ASSERT
    // returns from the test at once, and only a guard that already exists still cleans up.
    explicit RegisteredModule(std::uintptr_t handle) : module(handle) {}
    ~RegisteredModule() { unregisterModuleResources(module); }
    std::uintptr_t module;
};

} // namespace

// ---- Interface language ----

TEST(InterfaceLanguage, hasThreeStatesNeverSetSetAndUnsetByRequest) {
    // A fresh local object is needed here, since the process-wide language has already been set by
    // the environment and can no longer show the first state.
    InterfaceLanguage language;
    ASSERT_NE(language.get(), nullptr);
    EXPECT_STREQ(language.get(), "") << "never set answers an empty text";

    language.set(0x1000, "FRA");
    EXPECT_STREQ(language.get(), "FRA");
    EXPECT_EQ(language.module(), 0x1000u);

    // The two empty states differ for a caller: before any set, get() answers an empty text, but
    // after this request it answers a null pointer, which must be checked before use.
    language.set(0, nullptr);
    EXPECT_EQ(language.get(), nullptr) << "no module and no code unsets the language";
    language.set(0, "ITA");
    EXPECT_STREQ(language.get(), "ITA") << "a code without a module is used as it is";
    language.set(0, "");
    EXPECT_EQ(language.get(), nullptr) << "an empty code counts as none";
}

TEST(InterfaceLanguage, keepsTheFirstFifteenBytesOfALongCode) {
    InterfaceLanguage language;
    // Twenty letters, A to T, go in; the fifteen from A to O come back and the other five are
    // dropped without an error.
    language.set(0x1000, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_STREQ(language.get(), "ABCDEFGHIJKLMNO");
}

TEST(InterfaceLanguage, takesTheUsersLanguageForAModuleWithoutCode) {
    // The three variables that come before LANG are emptied, or the settings of the machine
    // running the test would decide the result.
    ScopedEnvironment noPreference("LANGUAGE", "");
    ScopedEnvironment noAll("LC_ALL", "");
    ScopedEnvironment noMessages("LC_MESSAGES", "");
    {
        ScopedEnvironment german("LANG", "de_DE.UTF-8");
        InterfaceLanguage language;
        // With a module given, an empty code means the user's language; with module 0 the same
        // empty code unsets the language. The block below passes a null code to show that it
        // counts the same.
        language.set(0x1000, "");
        EXPECT_STREQ(language.get(), "DEU");
    }
    {
        ScopedEnvironment portuguese("LANG", "pt_BR.UTF-8");
        InterfaceLanguage language;
        // Portuguese has no code of its own here, so the answer falls back to English.
        language.set(0x1000, nullptr);
        EXPECT_STREQ(language.get(), "ENG");
    }
}

TEST(InterfaceLanguage, readsTheUsersLanguageFromTheEnvironmentInItsOrder) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
        const char* catches;
    };
    // A null pointer stands for an unset variable and "" for one set to nothing. The rows together
    // fix this order: the first non-empty value of LC_ALL, LC_MESSAGES and LANG is the locale; if
    // there is none, or it is C or POSIX, the answer is ENG whatever LANGUAGE says; otherwise the
    // first non-empty entry of LANGUAGE wins over the locale. For ":de_DE" with LANG it_IT, the
    // locale is not C, the empty entry before the colon is skipped, and de gives DEU.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "DEU", "LANG alone is read"},
        {nullptr, nullptr, nullptr, "es_ES", "SPA", "Spanish"},
        {nullptr, nullptr, nullptr, "fr_CA.UTF-8", "FRA", "French of any country"},
        {nullptr, nullptr, nullptr, "it", "ITA", "a bare language code"},
        {nullptr, nullptr, nullptr, "ja_JP.eucJP", "JPN", "Japanese"},
        {nullptr, nullptr, nullptr, "pt_PT", "ENG", "any other language is English"},
        {nullptr, nullptr, nullptr, "C", "ENG", "the C locale is English"},
        {nullptr, nullptr, nullptr, "POSIX", "ENG", "the POSIX locale is English, not 'po'"},
        {nullptr, nullptr, nullptr, "C.UTF-8", "ENG", "a C locale with a code set"},
        {nullptr, nullptr, nullptr, nullptr, "ENG", "nothing set at all"},
        {nullptr, nullptr, nullptr, "DE_de", "DEU", "the language letters in either case"},
        {nullptr, nullptr, nullptr, "des_XX", "ENG", "a three-letter language is no ISO 639-1 code"},
        {nullptr, nullptr, nullptr, "d", "ENG", "a single letter"},
        {"fr_FR:de_DE", "de_DE", "de_DE", "de_DE", "FRA", "LANGUAGE comes first, its first entry"},
        {"", "it_IT", "de_DE", "de_DE", "ITA", "an empty LANGUAGE passes on to LC_ALL"},
        {nullptr, "", "es_ES", "de_DE", "SPA", "an empty LC_ALL passes on to LC_MESSAGES"},
        {nullptr, "", "", "ja_JP", "JPN", "then to LANG"},
        {nullptr, "C", "de_DE", "de_DE", "ENG", "a set LC_ALL wins, even as C"},
        {":de_DE", nullptr, nullptr, "it_IT", "DEU", "an empty entry of LANGUAGE is skipped"},
        {"::", nullptr, nullptr, "it_IT", "ITA", "a LANGUAGE of empty entries counts as unset"},
        {"fr_FR", nullptr, nullptr, "C", "ENG", "the C locale ignores LANGUAGE"},
        {"fr_FR", nullptr, nullptr, "C.UTF-8", "ENG", "so does a C locale with a code set"},
        {"fr_FR", "POSIX", "de_DE", "de_DE", "ENG", "so does the POSIX locale"},
        {"fr_FR", nullptr, nullptr, nullptr, "ENG", "no locale set is the C locale"},
        {"fr_FR", nullptr, nullptr, "Catalan", "FRA", "a locale merely starting with C is no C locale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // The four values are passed as arguments, so the rows need no change to the real
        // environment.
        EXPECT_STREQ(languageCodeFromEnvironment(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
    }
}

// ---- Catalogue ----

TEST(TranslationCatalog, readsEntriesInEitherByteOrder) {
    // The same entries are written once in the machine's own byte order and once reversed; the
    // reader is not told which and must find out from the bytes.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped order" : "native order");
        const TranslationCatalog catalogue = readCatalogue(catalogueBytes(kGerman, swapped));
        EXPECT_EQ(catalogue.size(), 3u);
        EXPECT_EQ(found(catalogue, "Open"), "\xC3\x96"
                                            "ffnen");
        EXPECT_EQ(found(catalogue, "All Files"), "Alle Dateien");
        EXPECT_EQ(found(catalogue, "Close"), "Close") << "a missing entry yields the key";
    }
}

TEST(TranslationCatalog, readsNothingFromACatalogueItCannotTrust) {
    struct Case {
        const char* catches;
        std::function<void(std::string&)> spoil;
    };
    // The header words sit at bytes 0 for the magic, 4 for the revision, 8 for the count, 12 for
    // the source table and 16 for the translation table. Cutting to 14 bytes therefore ends the
    // header in the middle of the source table's offset.
    const Case cases[] = {
        {"a wrong magic", [](std::string& b) { putWord(b, 0, 0x12345678, false); }},
        {"revision 1", [](std::string& b) { putWord(b, 4, 1, false); }},
        {"no entries", [](std::string& b) { putWord(b, 8, 0, false); }},
        {"a header cut short", [](std::string& b) { b.resize(14); }},
        {"no bytes at all", [](std::string& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        // Built anew for each case, so that one case's damage does not reach the next.
        std::string bytes = catalogueBytes(kGerman);
        c.spoil(bytes);
        const TranslationCatalog catalogue = readCatalogue(bytes);
        EXPECT_EQ(catalogue.size(), 0u);
        EXPECT_EQ(found(catalogue, "Open"), "Open");
    }
}

TEST(TranslationCatalog, skipsEntriesThatLieOutsideTheCatalogue) {
    // The position of a translation row depends on the number of entries, so the lambdas below
    // capture it.
    const std::size_t n = kGerman.size();
    struct Case {
        const char* catches;
        std::function<void(std::string&)> spoil;
        std::vector<const char*> kept;
    };
    // A row is a length followed, four bytes later, by an offset. One bad row costs only its own
    // entry, while a table that does not fit costs the whole catalogue. In the first case Open's
    // offset equals the catalogue's size, so its four bytes would lie past the end.
    const Case cases[] = {
        {"a source offset past the end",
         [](std::string& b) { putWord(b, sourceRow(0) + 4, static_cast<std::uint32_t>(b.size()), false); },
         {"Save", "All Files"}},
        {"a translation length past the end",
         [n](std::string& b) { putWord(b, translationRow(n, 1), 0xFFFFFFFFu, false); },
         {"Open", "All Files"}},
        {"offset and length that wrap around in 32 bits",
         [n](std::string& b) {
             // Length 0x10 plus offset 0xFFFFFFF8 is 0x100000008, which 32 bits cut down to 8. A
             // bounds check on the 32-bit sum would take this text for one inside the catalogue,
             // so the check must not add the two in 32 bits.
             putWord(b, translationRow(n, 2), 0x10u, false);
             putWord(b, translationRow(n, 2) + 4, 0xFFFFFFF8u, false);
         },
         {"Open", "Save"}},
        {"a count far beyond the tables",
         [](std::string& b) { putWord(b, 8, 0x7FFFFFFF, false); },
         {"Open", "Save", "All Files"}},
        {"a translation table past the end", [](std::string& b) { putWord(b, 16, 0xFFFFFFF0u, false); }, {}},
        {"a source table that runs off the end",
         [](std::string& b) { putWord(b, 12, static_cast<std::uint32_t>(b.size() - 12), false); },
         {}},
        {"texts cut off at the end", [](std::string& b) { b.resize(b.size() - 6); }, {"Open", "Save"}},
        {"a text that ends at the catalogue's last byte",
         [](std::string& b) { b.pop_back(); },
         {"Open", "Save", "All Files"}},
        {"an empty translation that starts at the catalogue's end",
         [n](std::string& b) {
             // Length 0 at an offset equal to the size reads no byte and is accepted, unlike the
             // four-byte text at the same offset in the first case. Save then has an empty
             // translation, which still counts as an entry and is answered instead of the key.
             putWord(b, translationRow(n, 1), 0, false);
             putWord(b, translationRow(n, 1) + 4, static_cast<std::uint32_t>(b.size()), false);
         },
         {"Open", "Save", "All Files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        std::string bytes = catalogueBytes(kGerman);
        c.spoil(bytes);
        const TranslationCatalog catalogue = readCatalogue(bytes);
        // The exact count also shows that no stray bytes were taken for entries, above all where
        // the count claims 0x7FFFFFFF rows.
        EXPECT_EQ(catalogue.size(), c.kept.size());
        for (const char* key : c.kept)
            EXPECT_NE(found(catalogue, key), key) << key << " keeps its translation";
    }
}

TEST(TranslationCatalog, cutsTextsAtTheirFirstZeroByteAndKeepsTheLastDuplicate) {
    // Texts with a zero inside need their length spelled out, 13 for 5 + 1 + 7 bytes and 10 for 4
    // + 1 + 5; built from the bare literal, the string would end at the zero and the case would
    // test nothing.
    const std::vector<Entry> entries = {
        {"", "Content-Type: text/plain; charset=UTF-8\n"},
        {"file", std::string("Datei\0Dateien", 13)},
        {std::string("item\0items", 10), "Eintrag"},
        {"menu\x04Open", "\xC3\x96"
                         "ffnen..."},
        {"Save", "Speichern"},
        {"Save", "Sichern"},
    };
    const TranslationCatalog catalogue = readCatalogue(catalogueBytes(entries));
    EXPECT_EQ(found(catalogue, "file"), "Datei") << "a plural keeps its first form";
    EXPECT_EQ(found(catalogue, "item"), "Eintrag") << "a source with plural keeps its first form as key";
    EXPECT_EQ(found(catalogue, "menu\x04Open"), "\xC3\x96"
                                                "ffnen...")
        << "a context prefix stays part of the key";
    // Only the entry with the context prefix exists, so the bare word is missing and yields
    // itself.
    EXPECT_EQ(found(catalogue, "Open"), "Open");
    EXPECT_EQ(found(catalogue, "Save"), "Sichern") << "a later duplicate replaces an earlier one";
    EXPECT_EQ(found(catalogue, ""), "") << "the header entry is not an entry";
    // Six entries go in: the header with its empty key is dropped and the two for Save become one,
    // which leaves file, item, the menu entry and Save.
    EXPECT_EQ(catalogue.size(), 4u);
}

TEST(TranslationCatalog, loadsTheModulesResourceNamedAfterCatalogueAndLanguage) {
    // Static, so the bytes outlive the registration that points at them; the guard ends that
    // registration when the test returns.
    static const std::string german = catalogueBytes(kGerman);
    static const std::string french = catalogueBytes({{"Open", "Ouvrir"}}, true);
    const RegisteredModule module(0x7A0001);
    ASSERT_TRUE(registerModuleResource(module.module, "LOCA", "lib_DEU", german.data(),
                                       static_cast<std::uint32_t>(german.size())));
    ASSERT_TRUE(registerModuleResource(module.module, "LOCA", "resources_FRA", french.data(),
                                       static_cast<std::uint32_t>(french.size())));
    // The name would fit a request for Italian, but the type differs, so the load below must fail
    // on the type alone.
    ASSERT_TRUE(registerModuleResource(module.module, "DATA", "lib_ITA", german.data(),
                                       static_cast<std::uint32_t>(german.size())));

    TranslationCatalog lib;
    // The resource name is put together as catalogue, underscore, language: "lib" and "DEU" look
    // for lib_DEU.
    EXPECT_TRUE(lib.load(module.module, "DEU", "lib"));
    EXPECT_EQ(found(lib, "Save"), "Sichern");
    TranslationCatalog resources;
    EXPECT_TRUE(resources.load(module.module, "FRA", "resources"));
    EXPECT_EQ(found(resources, "Open"), "Ouvrir");

    TranslationCatalog missing;
    EXPECT_FALSE(missing.load(module.module, "FRA", "lib")) << "no lib_FRA";
    EXPECT_FALSE(missing.load(module.module, "ITA", "lib")) << "lib_ITA is not of type LOCA";
    EXPECT_FALSE(missing.load(0x7A0002, "DEU", "lib")) << "another module";
    // The one object went through three failed loads and holds no entries after them.
    EXPECT_EQ(missing.size(), 0u);

    // The process-wide language chooses the catalogue; unset, nothing loads.
    const ScopedLanguage restored;
    // From here on the catalogue is not told module or language and takes both from the
    // process-wide setting. ScopedLanguage is declared after the module guard, so it is destroyed
    // first and the language is restored before the resources go.
    setLanguage(module.module, "DEU");
    EXPECT_EQ(TranslationCatalog("lib").size(), 3u);
    setLanguage(0, nullptr);
    EXPECT_EQ(getLanguage(), nullptr);
    EXPECT_EQ(TranslationCatalog("lib").size(), 0u);
    // A language is set again, but the module has no lib_ENG, so the catalogue is empty rather
    // than falling back to another language.
    setLanguage(module.module, "ENG");
    EXPECT_EQ(TranslationCatalog("lib").size(), 0u);
}

// ---- Translators ----

TEST(Translator, cachesByAddressForLiteralKeys) {
    Translator translator(Translator::Kind::byAddress, readCatalogue(catalogueBytes(kGerman)));
    const char* literal = "Open";
    // Held by reference across later calls on purpose: cached texts must stay where they are while
    // further entries are added, or the comparisons below would read a dead object.
    const String& first = translator.translate(literal);
    EXPECT_EQ(first, u"\u00D6ffnen") << "the translation is decoded from UTF-8";
    EXPECT_EQ(&translator.translate(literal), &first) << "the same key gives the same cached text";

    // A local array has an address of its own. A second literal "Open" would not do, because the
    // compiler may merge equal literals into one.
    char elsewhere[] = "Open";
    const String& second = translator.translate(elsewhere);
    EXPECT_NE(&second, &first) << "equal text at another address is a second entry";
    EXPECT_EQ(second, first);

    // The address decides: a key changed in place keeps its first translation.
    std::strcpy(elsewhere, "Save");
    EXPECT_EQ(translator.translate(elsewhere), u"\u00D6ffnen");

    EXPECT_EQ(translator.translate("Quit"), u"Quit") << "a missing entry yields the key";
    // A null key is accepted and gives an empty text.
    EXPECT_EQ(translator.translate(static_cast<const char*>(nullptr)), u"");
}

TEST(Translator, cachesByTextForResourceKeys) {
    Translator translator(Translator::Kind::byText, readCatalogue(catalogueBytes(kGerman)));
    char one[] = "Save";
    // Two arrays again, for the opposite result: under byText the content decides, so both
    // addresses must lead to one entry.
    char two[] = "Save";
    const String& first = translator.translate(one);
    EXPECT_EQ(first, u"Sichern");
    EXPECT_EQ(&translator.translate(two), &first) << "equal text at another address is the same entry";
    EXPECT_EQ(&translator.translate(std::string("Save")), &first);
    // Nine bytes, four of them before the zero: the key is cut to "Save" before it is looked up,
    // so the bytes behind the zero make no second entry.
    EXPECT_EQ(&translator.translate(std::string("Save\0junk", 9)), &first) << "a key ends at its zero byte";
    EXPECT_EQ(translator.translate(std::string("All Files")), u"Alle Dateien");
}

TEST(Translator, answersTheKeyForAMissingEntryOrWithoutACatalogue) {
    // Relies on the catalogue registered in LibraryCatalogue::SetUp, which holds this key but not
    // the one asked for next.
    EXPECT_EQ(Translator::library().translate("Quorvane"), String::fromUtf8(kTranslatedPublisher))
        << "the program's library catalogue is loaded";
    EXPECT_EQ(Translator::library().translate("All Files"), u"All Files") << "a missing entry";
    EXPECT_EQ(&Translator::library(), &Translator::library());
    EXPECT_EQ(Translator::resources().translate(std::string("All Files")), u"All Files")
        << "the module has no resources catalogue";
    // With an empty catalogue each lookup misses, so the translator works and answers the key.
    Translator empty(Translator::Kind::byAddress, TranslationCatalog());
    EXPECT_EQ(empty.translate("Save"), u"Save");
}

TEST(Translator, formatsTranslatedFormatsWithTheirArgument) {
    // The library catalogue lacks these keys, so the key itself serves as the format. Both the
    // numbered %1% and the printf-like %d take the argument.
    EXPECT_EQ(Translator::translateFormatted("%1% files", 3), u"3 files");
    EXPECT_EQ(Translator::translateFormatted("Take %d", 12), u"Take 12");
    // The format is parsed once and each use works on a copy.
    EXPECT_EQ(Translator::translateFormatted("%1% files", 4), u"4 files");
}

TEST(Translator, aMalformedTranslationIsNeitherCachedNorAnswered) {
    // The catalogue is empty, so the key is parsed as the format and its own text causes the
    // error.
    Translator translator(Translator::Kind::byAddress, TranslationCatalog());
    const char* key = "100% broken %";
    EXPECT_THROW(translator.getFormat(key), FormatError);
    // Asking twice matters: a failure that left an entry behind would let the second call return
    // it instead of throwing.
    EXPECT_THROW(translator.getFormat(key), FormatError) << "the failure is not cached";
    const char* good = "%1%";
    // The counterpart: a format that parses is kept, and both calls give the same object.
    EXPECT_EQ(&translator.getFormat(good), &translator.getFormat(good));
}

TEST(Translator, cachesFormatsProcessWideByTheKeysAddress) {
    Translator german(Translator::Kind::byAddress,
                      readCatalogue(catalogueBytes({{"%1% saved", "%1% gesichert"}})));
    // Keys live as long as the process-wide cache that holds their addresses.
    static const char key[] = "%1% saved";
    // Two named arrays are distinct objects with distinct addresses, even with equal text, which
    // two equal literals do not guarantee.
    static const char sameTextElsewhere[] = "%1% saved";
    const ParsedFormat& first = german.getFormat(key);
    EXPECT_EQ(first.format(FormatArg(std::uint32_t{2})), u"2 gesichert");
    EXPECT_EQ(&german.getFormat(key), &first) << "the same key gives the same cached format";

    const ParsedFormat& second = german.getFormat(sameTextElsewhere);
    EXPECT_NE(&second, &first) << "equal text at another address is a second entry";
    EXPECT_EQ(first.format(FormatArg(std::uint32_t{3})), u"3 gesichert") << "the first stays as it was";

    Translator untranslated(Translator::Kind::byAddress, TranslationCatalog());
    // This translator has no catalogue, yet it gets the German format, because the cache is asked
    // by address before any translation takes place. Whichever translator first uses a key thus
    // settles its format for the whole process, so tests that expect different formats need
    // different key objects.
    EXPECT_EQ(&untranslated.getFormat(key), &first) << "every translator shares the cache";
}

TEST(Translator, showsAFormatErrorOnceAndAnswersThePlainTranslation) {
    Translator::forgetShownFormatError(); // as if first in the process, whatever ran before
    platform::CapturedMessages captured;
    // The library catalogue maps this key to a translation that is no valid format. The answer is
    // that translation as plain text, without the argument 7 in it.
    EXPECT_EQ(Translator::translateFormatted(kTranslatedFormatKey, 7),
              String::fromUtf8(kMalformedTranslation))
        << "the translation is answered, not the key";
    // Kept in a local, because the text below is a reference into it.
    const std::vector<platform::CapturedMessages::Message> messages = captured.messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& text = messages[0].text;
    const std::string head = "Internationalization exception:\n";
    const std::string tail = "\n( '%1% of total' )";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Must come before the subtraction below: sizes are unsigned, so a text shorter than the tail
    // would wrap to a huge position and substr would throw.
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_GT(text.size(), head.size() + tail.size()) << "the error's own text stands between";
    EXPECT_EQ(messages[0].buttons, platform::MessageButtons::ok);
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::none);
    EXPECT_EQ(messages[0].caption, String::toUtf8(libraryCaption()));

    // A different key, so the silence comes from the error already shown and not from this key's
    // own history. The plain text is still answered.
    EXPECT_EQ(Translator::translateFormatted("bad %", 1), u"bad %");
    EXPECT_EQ(captured.messages().size(), 1u) << "a second error shows nothing";
}

TEST(Translator, translatesFromSeveralThreadsAtOnce) {
    // Keys outlive the test: the format cache is process-wide and keyed by their addresses.
    static const std::vector<std::string> keys = [] {
        // Growing the vector may move the strings, which does no harm: their addresses are first
        // taken by the threads, after the list is complete and no longer changes.
        std::vector<std::string> made;
        for (int i = 0; i < 200; ++i)
            made.push_back("%1% item " + std::to_string(i));
        return made;
    }();
    for (const Translator::Kind kind : {Translator::Kind::byAddress, Translator::Kind::byText}) {
        SCOPED_TRACE(kind == Translator::Kind::byAddress ? "by address" : "by text");
        Translator translator(kind, readCatalogue(catalogueBytes(kGerman)));
        // One pointer shared by all threads, since under byAddress a different address would
        // rightly give a different entry.
        const char* const save = "Save";
        // Sized before the threads start and not resized later, so each thread can write its own
        // element without a lock.
        std::vector<const String*> saved(4, nullptr);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < saved.size(); ++t) {
            // The index is captured by value because the loop goes on changing it while the thread
            // runs. The rest is captured by reference and lives until the threads are joined.
            threads.emplace_back([&, t] {
                for (const std::string& key : keys) {
                    // All threads walk the same keys in the same order, so they often meet at an
                    // entry that is not there yet and try to add it together.
                    translator.translate(key.c_str());
                    translator.getFormat(key.c_str());
                }
                saved[t] = &translator.translate(save);
            });
        }
        // Joining comes before the results are read: it makes the writes to saved visible here,
        // and destroying a thread that is still joinable would end the program.
        for (std::thread& thread : threads)
            thread.join();
        for (const String* text : saved) {
            EXPECT_EQ(text, saved[0]) << "every thread found the one cached entry";
            EXPECT_EQ(*text, u"Sichern");
        }
        // One key from the middle of the list shows that its entry came through the race intact:
        // the text is the key itself, as the catalogue lacks it, and the format turns %1% into 5.
        EXPECT_EQ(translator.translate(keys[17].c_str()), u"%1% item 17");
        EXPECT_EQ(translator.getFormat(keys[17].c_str()).format(FormatArg(std::uint32_t{5})), u"5 item 17");
    }
}
