/*
 * Picks the interface language, loads the matching message catalogue from a resource and serves
 * translated, optionally formatted, texts from caches. The language is one process-wide setting
 * that a catalogue reads once, in its constructor, so it has to be set before the first use of the
 * library or resources translator. A lookup goes from the translator's cache to its catalogue, and
 * a key with no entry comes back as its own text. Formatting adds a second cache of parsed formats
 * above that, and a format error falls back to the unformatted translation.
 */
#include "kv70/platform/Translation.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "kv70/platform/Format.h"
#include "kv70/platform/Library.h"
#include "kv70/platform/ResourceStorage.h"
#include "kv70/platform/Stream.h"

namespace Zh::Zbl {

namespace {

constexpr const char* kCatalogueResourceType = "LOCA";
constexpr std::int32_t kSwappedOrder = 2;
constexpr std::uint64_t kTableEntrySize = 8; // a text's length and offset
constexpr std::int32_t kOkButtonOnly = 0;
constexpr std::int32_t kNoIcon = 0;

// Folds null and "" into null, so that callers treat an empty setting exactly like a missing one.
const char* nonEmpty(const char* text) {
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiLetter(char c) {
    const char lower = lowerAscii(c);
    return lower >= 'a' && lower <= 'z';
}

/** "C" or "POSIX", with or without a code set or modifier. */
bool isCLocale(std::string_view locale) {
    // "C.UTF-8" is cut at the dot and compares as "C"; with neither mark present the whole name is
    // compared.
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX";
}

/** Shared by every translator; its lock is a plain mutex, not a pool lock, because the cache outlives the
    critical-section pool's exit. */
struct FormatCache {
    std::mutex lock;
    // Keyed by the pointer, not the text: a key must keep its address and its text for as long as
    // the cache is in use.
    std::map<const char*, ParsedFormat> formats;
};

FormatCache& formatCache() {
    static FormatCache cache;
    return cache;
}

// Set by the first format error reported, so that later ones show no message box until it is
// cleared.
std::atomic<bool> isFormatErrorShown{false};

} // namespace

// ---- Interface language ----

void InterfaceLanguage::set(std::uintptr_t module, const char* newCode) {
    catalogueModule = module;
    const char* chosen = nonEmpty(newCode);
    if (chosen == nullptr) {
        // No code and no module leaves the language unset; no code but a module falls back to the
        // user's environment.
        if (module == 0) {
            isUnset = true;
            code[0] = '\0';
            return;
        }
        chosen = userDefaultLanguageCode();
    }
    isUnset = false;
    std::size_t length = 0;
    // Longer codes are cut at kMaximumCodeLength; the terminator goes after them, so the buffer
    // needs one more char than that.
    while (length < kMaximumCodeLength && chosen[length] != '\0')
        ++length;
    std::memcpy(code, chosen, length);
    code[length] = '\0';
}

InterfaceLanguage& interfaceLanguage() {
    static InterfaceLanguage language;
    return language;
}

// Affects only catalogues built afterwards; the two shared translators keep the language they were
// first used with.
void setLanguage(std::uintptr_t module, const char* code) {
    interfaceLanguage().set(module, code);
}

const char* getLanguage() {
    return interfaceLanguage().get();
}

const char* languageCodeFromEnvironment(const char* language, const char* lcAll, const char* lcMessages,
                                        const char* lang) {
    std::string_view locale = "C"; // what a process gets with none of the three set
    for (const char* candidate : {lcAll, lcMessages, lang}) {
        // A variable that is set but empty counts as unset, and the next one decides.
        if (nonEmpty(candidate) == nullptr) continue;
        locale = candidate;
        break;
    }
    std::string_view chosen = locale;
    // As gettext does, LANGUAGE counts only outside the C locale, whose output must not depend on it.
    if (!isCLocale(locale) && language != nullptr) {
        // A list of preferences separated by colons; the first non-empty one is the user's language.
        std::string_view preferences = language;
        // With LANG "de_AT.UTF-8" and LANGUAGE ":fr:de", the leading colon is dropped, the next
        // one is found at 2, and "fr" replaces the locale, giving "FRA".
        while (!preferences.empty()) {
            const std::size_t end = std::min(preferences.find(':'), preferences.size());
            if (end != 0) {
                chosen = preferences.substr(0, end);
                break;
            }
            preferences.remove_prefix(1);
        }
    }
    // An ISO 639-1 code is two letters; a third letter makes it some other (three-letter) language.
    if (chosen.size() < 2 || !isAsciiLetter(chosen[0]) || !isAsciiLetter(chosen[1]) ||
        (chosen.size() > 2 && isAsciiLetter(chosen[2])))
        return "ENG";
    const char first = lowerAscii(chosen[0]);
    const char second = lowerAscii(chosen[1]);
    struct Mapping {
        char first, second;
        const char* code;
    };
    static constexpr Mapping kLanguages[] = {
        {'d', 'e', "DEU"}, {'e', 's', "SPA"}, {'f', 'r', "FRA"}, {'i', 't', "ITA"}, {'j', 'a', "JPN"},
    };
    // The table is in lower case, as are the two letters by now, so "DE" matches too. A
    // well-formed code that is not listed, such as "pt_BR", ends as "ENG".
    for (const Mapping& mapping : kLanguages)
        if (mapping.first == first && mapping.second == second) return mapping.code;
    return "ENG";
}

const char* userDefaultLanguageCode() {
    return languageCodeFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                       std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// ---- Catalogue ----

TranslationCatalog::TranslationCatalog(const char* name) {
    const InterfaceLanguage& language = interfaceLanguage();
    const char* code = nonEmpty(language.get());
    // The result of load is not needed: without a catalogue the entries stay empty and find
    // returns each key unchanged.
    if (code != nullptr) load(language.module(), code, name);
}

bool TranslationCatalog::load(std::uintptr_t module, const char* language, const char* name) {
    if (language == nullptr || name == nullptr) return false;
    // For example "lib" and "DEU" give "lib_DEU".
    const std::string resourceName = std::string(name) + "_" + language;
    ResourceStorage resource;
    if (!resource.openByName(module, resourceName.c_str(), kCatalogueResourceType)) return false;
    return read(resource);
}

// Returns false only before the entries are touched. Once the header is accepted it returns true,
// even when the loop stops early and keeps just the entries gathered so far.
bool TranslationCatalog::read(IStorage& storage) {
    storage.seek64(0, IStorage::kFromStart);
    std::int64_t size = storage.bytesRemaining();
    // A storage that reports a negative remainder is measured by seeking to its end, then rewound
    // because the header is read from the start.
    if (size < 0) {
        storage.seek64(0, IStorage::kFromEnd);
        size = storage.tell64();
        storage.seek64(0, IStorage::kFromStart);
    }
    // Every offset and length below is checked against the catalogue's size before it is used.
    if (size < 0 || !storage.isGood()) return false;
    const auto catalogueSize = static_cast<std::uint64_t>(size);

    Stream in(&storage);
    // Read in the stream's initial byte order; if the swapped value appears, every later number is
    // read in the other order.
    const auto magic = static_cast<std::uint32_t>(in.readInt32());
    if (magic == kSwappedMagic)
        in.setByteOrder(kSwappedOrder);
    else if (magic != kMagic)
        return false;
    const auto revision = static_cast<std::uint32_t>(in.readInt32());
    const auto count = static_cast<std::uint32_t>(in.readInt32());
    const auto sourceTable = static_cast<std::uint32_t>(in.readInt32());
    const auto translationTable = static_cast<std::uint32_t>(in.readInt32());
    if (!in.isGood() || revision != 0 || count == 0) return false;

    // Entries whose table rows lie past the catalogue's end are all skipped, so they are not visited.
    auto rowsWithin = [&](std::uint64_t table) {
        // With 100 bytes and a table at 60, (100 - 60) / 8 gives 5 whole rows. The first test
        // keeps the unsigned subtraction from wrapping.
        return table >= catalogueSize ? std::uint64_t{0} : (catalogueSize - table) / kTableEntrySize;
    };
    const std::uint64_t visited = std::min<std::uint64_t>(
        {std::uint64_t{count}, rowsWithin(sourceTable), rowsWithin(translationTable)});

    // Seeks on the storage and reads through the stream, so both must share one position.
    auto readRow = [&](std::uint64_t table, std::uint64_t index, std::uint32_t& length,
                       std::uint32_t& offset) {
        storage.seek64(static_cast<std::int64_t>(table + kTableEntrySize * index), IStorage::kFromStart);
        length = static_cast<std::uint32_t>(in.readInt32());
        offset = static_cast<std::uint32_t>(in.readInt32());
        return in.isGood();
    };
    auto readText = [&](std::uint32_t length, std::uint32_t offset, std::string& text) {
        storage.seek64(offset, IStorage::kFromStart);
        // Allocates the full length at once, so callers first check with lies that the text fits
        // in the catalogue.
        text.assign(length, '\0');
        if (length != 0 && in.read(text.data(), length) != length) return false;
        // Plural forms follow the first after a zero byte; only the first is kept.
        text.resize(std::strlen(text.c_str()));
        return true;
    };
    auto lies = [&](std::uint32_t length, std::uint32_t offset) {
        // Added in 64 bits: offset 4294967295 with length 2 would wrap to 1 in 32 bits and pass.
        return std::uint64_t{offset} + length > catalogueSize;
    };

    std::map<std::string, std::string, std::less<>> gathered;
    // A catalogue holds no more text than its own bytes: entries that share their texts cannot multiply it.
    std::uint64_t textBytes = 0;
    for (std::uint64_t i = 0; i < visited; ++i) {
        std::uint32_t sourceLength = 0, sourceOffset = 0, translationLength = 0, translationOffset = 0;
        if (!readRow(sourceTable, i, sourceLength, sourceOffset)) break;
        if (sourceLength == 0) continue; // the catalogue's header entry
        if (!readRow(translationTable, i, translationLength, translationOffset)) break;
        // A text out of bounds costs only its own entry, whereas a failed read ends the loop.
        if (lies(sourceLength, sourceOffset) || lies(translationLength, translationOffset)) continue;
        textBytes += std::uint64_t{sourceLength} + translationLength;
        // In a 100-byte catalogue, two entries of 70 bytes each reach 140 at the second, so only
        // the first is kept.
        if (textBytes > catalogueSize) break;
        std::string source, translation;
        if (!readText(sourceLength, sourceOffset, source) ||
            !readText(translationLength, translationOffset, translation))
            break;
        // For duplicate sources the last entry wins.
        gathered.insert_or_assign(std::move(source), std::move(translation));
    }
    // Replaces the old entries in one step, so an exception while gathering leaves them as they
    // were.
    entries = std::move(gathered);
    return true;
}

NarrowStringRef TranslationCatalog::find(const char* key) const {
    if (key == nullptr) return NarrowStringRef("", 0);
    const std::string_view text(key);
    const auto found = entries.find(text);
    if (found == entries.end()) return NarrowStringRef(key, static_cast<std::int32_t>(text.size()));
    return NarrowStringRef(found->second.c_str(), static_cast<std::int32_t>(found->second.size()));
}

// ---- Translators ----

Translator::Translator(Kind cacheKind, TranslationCatalog source)
    : kind(cacheKind), catalogue(std::move(source)) {}

Translator::~Translator() = default;

Translator& Translator::library() {
    static Translator translator(Kind::byAddress, TranslationCatalog("lib"));
    return translator;
}

Translator& Translator::resources() {
    static Translator translator(Kind::byText, TranslationCatalog("resources"));
    return translator;
}

const String& Translator::translate(const char* key) {
    static const String empty;
    if (key == nullptr) return empty;
    // Must come before the lock: translateText takes the same non-recursive mutex and would
    // deadlock.
    if (kind == Kind::byText) return translateText(key);
    const std::lock_guard<std::mutex> guard(cacheLock);
    const auto found = byAddress.find(key);
    if (found != byAddress.end()) return found->second;
    // Callers get a reference to the cached string itself, so entries must not be removed while it
    // may be in use.
    return byAddress.emplace(key, String::fromUtf8(catalogue.find(key))).first->second;
}

// Looks up by text whatever the translator's kind, because a std::string's buffer address may
// later hold another text.
const String& Translator::translate(const std::string& key) {
    return translateText(key.c_str());
}

const String& Translator::translateText(std::string_view key) {
    const std::lock_guard<std::mutex> guard(cacheLock);
    const auto found = byText.find(key);
    if (found != byText.end()) return found->second;
    std::string text(key);
    String translation = String::fromUtf8(catalogue.find(text.c_str()));
    return byText.emplace(std::move(text), std::move(translation)).first->second;
}

const ParsedFormat& Translator::getFormat(const char* key) {
    FormatCache& cache = formatCache();
    // Held while translate takes the translator's own lock; this order must not be reversed
    // elsewhere.
    const std::lock_guard<std::mutex> guard(cache.lock);
    const auto found = cache.formats.find(key);
    if (found != cache.formats.end()) return found->second;
    ParsedFormat parsed(translate(key)); // a malformed translation throws here, before anything is cached
    return cache.formats.emplace(key, std::move(parsed)).first->second;
}

// Both parsing a malformed translation and applying the value to it can throw FormatError; either
// way the caller gets a string.
String Translator::translateFormatted(const char* key, std::uint32_t value) {
    try {
        return library().getFormat(key).format(FormatArg(value));
    } catch (const FormatError& error) {
        return reportFormatError(error, key);
    }
}

String Translator::reportFormatError(const FormatError& error, const char* key) {
    // Appending a null pointer to a std::string is undefined, so a null key is shown as empty.
    const char* shownKey = key != nullptr ? key : "";
    // exchange returns the previous value, so when several threads fail at once exactly one sees
    // false and shows the box.
    if (!isFormatErrorShown.exchange(true)) {
        const std::string message =
            std::string("Internationalization exception:\n") + error.what() + "\n( '" + shownKey + "' )";
        const String text = String::fromAscii(NarrowStringRef(message));
        messageBox(StringRef(text), kOkButtonOnly, kAnswerOk, kNoIcon);
    }
    return library().translate(key);
}

void Translator::forgetShownFormatError() {
    isFormatErrorShown.store(false);
}

} // namespace Zh::Zbl
