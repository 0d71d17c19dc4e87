#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "kv70/platform/String.h"

namespace Zh::Zbl {

class FormatError;
class IStorage;
class ParsedFormat;

/** The interface language: a three-letter code ("DEU", "SPA", "FRA", "ITA", "JPN", "ENG" or whatever a caller
    set) in one of three states: never set (empty text), set, or unset by request (no language), beside the
    module whose "LOCA" resources hold the catalogues. One process-wide instance (interfaceLanguage()); tests
    make their own. Interface thread only, and set before the first translator is built: translators read it
    once, when they are built. */
class InterfaceLanguage {
public:
    static constexpr std::size_t kMaximumCodeLength = 15;

    /** With a module and no code, the user's default language; with neither, unset; else the code, cut to
        15 bytes. */
    void set(std::uintptr_t module, const char* code);
    /** The code; null when unset by request; empty text before the first set(). */
    const char* get() const { return isUnset ? nullptr : code; }
    std::uintptr_t module() const { return catalogueModule; }

private:
    char code[kMaximumCodeLength + 1] = {};
    bool isUnset = false;
    std::uintptr_t catalogueModule = 0;
};

InterfaceLanguage& interfaceLanguage();
/** Sets the process-wide language; translators built before keep their catalogues. */
void setLanguage(std::uintptr_t module, const char* code);
const char* getLanguage();

/** The user's default language as the environment gives it, read as gettext reads it: the locale is the
    first non-empty one of LC_ALL, LC_MESSAGES and LANG, "C" when none is set. Outside the C locale ("C" or
    "POSIX", with or without a code set) the first non-empty entry of the colon-separated LANGUAGE list wins
    over it. The chosen text's ISO 639-1 code (two letters, not followed by a third) gives "DEU", "SPA",
    "FRA", "ITA" or "JPN"; anything else, the C locale included, gives "ENG". Any argument may be null. */
const char* languageCodeFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                        const char* lang);
/** languageCodeFromEnvironment of this process's environment. */
const char* userDefaultLanguageCode();

/** Source texts and their translations read from a GNU gettext MO file, both compared bytewise. Filled once
    when built, then only read. */
class TranslationCatalog {
public:
    static constexpr std::uint32_t kMagic = 0x950412de;
    static constexpr std::uint32_t kSwappedMagic = 0xde120495;

    TranslationCatalog() = default;
    /** The catalogue `name` in the process-wide language, from its module's resource; empty when no
        language is set or there is no such resource. */
    explicit TranslationCatalog(const char* name);

    /** Reads the "LOCA" resource "<name>_<language>" of module; false, and nothing read, when there is none.
     */
    bool load(std::uintptr_t module, const char* language, const char* name);
    /** Reads an MO file from the storage's start, in either byte order. A wrong magic, a non-zero revision or
        no entries read nothing. Every table and text is bounded by the storage's size: an entry that lies
        outside it is skipped. False when nothing could be read at all. */
    bool read(IStorage& storage);

    /** The translation, or the key itself when there is none; both up to their first zero byte. */
    NarrowStringRef find(const char* key) const;
    std::size_t size() const { return entries.size(); }

private:
    std::map<std::string, std::string, std::less<>> entries;
};

/** A catalogue and a cache of its translations that grows and never shrinks; a returned translation stays
    valid until the process ends. The address-keyed kind (library()) keys its cache by the key's address and
    is meant for literal keys: the same text at two addresses is cached twice. The text-keyed kind
    (resources()) keys it by the text. Any thread may translate: the caches are locked (preset folders are
    named with the library translator on worker threads too). */
class Translator {
public:
    enum class Kind { byAddress, byText };

    Translator(Kind cacheKind, TranslationCatalog source);
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;
    ~Translator();

    /** The address-keyed translator of the catalogue "lib", built on first use. */
    static Translator& library();
    /** The text-keyed translator of the catalogue "resources", built on first use. */
    static Translator& resources();

    /** A zero-terminated key, cached by the translator's kind; a null key gives an empty text. */
    const String& translate(const char* key);
    /** A key up to its first zero byte, always cached by its text. */
    const String& translate(const std::string& key);

    /** The key's translation parsed as a format, from the process-wide format cache keyed by the key's
        address. Throws FormatError for a malformed translation, which is then not cached. */
    const ParsedFormat& getFormat(const char* key);

    /** The library translation of key formatted with value; on a format error, reportFormatError's answer.
     */
    static String translateFormatted(const char* key, std::uint32_t value);
    /** Shows the error in a message box the first time in the process; answers the library translation of
        key. */
    static String reportFormatError(const FormatError& error, const char* key);
    /** For tests: the next format error is shown again, as if it were the process's first. */
    static void forgetShownFormatError();

    const TranslationCatalog& catalog() const { return catalogue; }

private:
    const String& translateText(std::string_view key); // the key up to its first zero byte

    Kind kind;
    TranslationCatalog catalogue;
    // A plain mutex, not a pool lock: the process-wide translators outlive the critical-section pool's exit.
    std::mutex cacheLock;
    std::map<const char*, String> byAddress;
    std::map<std::string, String, std::less<>> byText;
};

} // namespace Zh::Zbl
