/*
 * Turns clipboard values into memory blocks and back, and gives names numeric format ids. The base
 * class handles the block and leaves size, writing and parsing to the concrete format: UTF-16
 * text, or a pair of integers for use inside the process. The second format has no fixed id, so it
 * registers a name unique to this module in a registry shared by the whole process. That registry
 * is found through an environment variable and guarded by its own mutex.
 */
#include "kv70/window/ClipBoardFormat.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Zh::Rwo {

bool ClipBoardFormat::readGlobal(HGLOBAL memory) {
    const std::uint8_t* bytes = GlobalLock(memory);
    // An empty block may give a null pointer, so null is a failure only when the block reports a
    // size. parse() must therefore accept null with a count of 0.
    if (bytes == nullptr && GlobalSize(memory) != 0) return false;
    const bool isRead = parse(bytes, GlobalSize(memory));
    GlobalUnlock(memory);
    return isRead;
}

// Asks byteSize() first and then has write() fill exactly that much, so the two must agree in each
// format. The caller owns the block; null means a negative size or a failed allocation.
HGLOBAL ClipBoardFormat::makeGlobal() {
    const std::int32_t size = byteSize();
    if (size < 0) return nullptr;
    HGLOBAL memory = GlobalAlloc(static_cast<std::size_t>(size));
    if (memory != nullptr) write(GlobalLock(memory));
    GlobalUnlock(memory);
    return memory;
}

namespace {
const std::uint16_t textFormatId = TextClipBoardFormat::kFormatId;
} // namespace

TextClipBoardFormat::TextClipBoardFormat() : ClipBoardFormat(&textFormatId) {}

bool TextClipBoardFormat::parse(const std::uint8_t* bytes, std::size_t count) {
    text.clear();
    // An odd last byte is dropped: 7 bytes give 3 units. Reading also ends at the first zero unit,
    // so a block larger than its text is fine.
    const std::size_t units = count / 2;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit = 0;
        // Copied bytewise because the block need not be aligned for 16-bit access.
        std::memcpy(&unit, bytes + 2 * i, 2);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return true;
}

// Needs byteSize() bytes of room. For "abc" the text takes bytes 0 to 5 and the terminator 6 and
// 7, 8 in all.
void TextClipBoardFormat::write(std::uint8_t* memory) {
    if (!text.empty()) std::memcpy(memory, text.data(), 2 * text.size());
    const char16_t nul = 0;
    std::memcpy(memory + 2 * text.size(), &nul, 2);
}

std::int32_t TextClipBoardFormat::byteSize() {
    return static_cast<std::int32_t>(2 * text.size() + 2);
}

// ---- The name registry --------------------------------------------------------------------------------------

namespace {

/** The process's registry of format names. Every copy of the layer in the process (each plug-in carries its
    own) finds the same one through an environment variable that holds its address, as the system's registry
    is one for all modules; it is made once and never freed, so that it outlives the copy that made it. */
struct FormatRegistry {
    static constexpr std::uint32_t kMagic = 0x52574643; // 'RWFC'
    static constexpr std::size_t kCapacity = 256;
    static constexpr std::size_t kNameSize = 128;
    // Checked before an address from the environment is used as a registry. Copies of the layer
    // read this structure directly, so they must agree on its layout.
    std::uint32_t magic = kMagic;
    std::mutex lock;
    std::size_t count = 0;
    char names[kCapacity][kNameSize] = {};
};
constexpr std::uint16_t kFirstRegisteredId = 0xC000;
constexpr const char* kRegistryVariable = "QUORVANE_RWO_CLIPBOARD_FORMATS";

FormatRegistry& registry() {
    static FormatRegistry* found = [] {
        if (const char* anchor = std::getenv(kRegistryVariable); anchor != nullptr) {
            void* address = nullptr;
            if (std::sscanf(anchor, "%p", &address) == 1 && address != nullptr &&
                static_cast<FormatRegistry*>(address)->magic == FormatRegistry::kMagic)
                return static_cast<FormatRegistry*>(address);
        }
        auto* made = new FormatRegistry;
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<void*>(made));
        // Overwrites a value that did not lead to a registry, so that copies loaded later find
        // this one.
        setenv(kRegistryVariable, text, 1);
        return made;
    }();
    return *found;
}

// Compares without regard to case, so "Text" and "TEXT" are one format. The casts matter:
// tolower() is undefined for negative char values.
bool sameName(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// Returns the existing id for a known name, otherwise the next free one; the third name gets
// 0xC002. The result is 0 for an empty name, one of 128 characters or more, or a full table.
std::uint16_t registerClipboardFormat(const std::string& name) {
    if (name.empty() || name.size() >= FormatRegistry::kNameSize) return 0;
    FormatRegistry& names = registry();
    std::lock_guard<std::mutex> guard(names.lock);
    for (std::size_t i = 0; i < names.count; ++i)
        if (sameName(names.names[i], name)) return static_cast<std::uint16_t>(kFirstRegisteredId + i);
    if (names.count == FormatRegistry::kCapacity) return 0;
    std::memcpy(names.names[names.count], name.c_str(), name.size() + 1);
    return static_cast<std::uint16_t>(kFirstRegisteredId + names.count++);
}

// Gives the spelling used at the first registration, or an empty string for an id that was not
// handed out here.
std::string clipboardFormatName(std::uint16_t id) {
    FormatRegistry& names = registry();
    std::lock_guard<std::mutex> guard(names.lock);
    if (id < kFirstRegisteredId || static_cast<std::size_t>(id - kFirstRegisteredId) >= names.count) return {};
    return names.names[id - kFirstRegisteredId];
}

// ---- The internal format ------------------------------------------------------------------------------------

namespace {
/** Its address names this module's internal format: fixed for the module's life, another in every copy. */
const char moduleMark = 0;
// Zero means not registered yet; after a failed registration it stays zero and the next
// formatIdOf() tries again.
std::uint16_t internalFormatId = 0;
} // namespace

const std::string& InternalClipBoardFormat::formatName() {
    static const std::string name = [] {
        char address[24];
        std::snprintf(address, sizeof address, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(&moduleMark));
        return std::string("quorvane.") + "application.internalclipboardformat." + address;
    }();
    return name;
}

std::uint16_t InternalClipBoardFormat::formatIdOf() {
    if (internalFormatId == 0) internalFormatId = registerClipboardFormat(formatName());
    return internalFormatId;
}

// The base receives the variable's address, and the body then makes sure that the variable holds a
// registered id.
InternalClipBoardFormat::InternalClipBoardFormat() : ClipBoardFormat(&internalFormatId) {
    formatIdOf();
}

bool InternalClipBoardFormat::parse(const std::uint8_t* bytes, std::size_t count) {
    // The size must match exactly; anything else is refused before the members are touched.
    if (count != static_cast<std::size_t>(kByteSize)) return false;
    std::int64_t words[2];
    std::memcpy(words, bytes, sizeof words);
    value = static_cast<std::intptr_t>(words[0]);
    sourceWindow = static_cast<std::intptr_t>(words[1]);
    return true;
}

void InternalClipBoardFormat::write(std::uint8_t* memory) {
    // The order is shared with parse(): value in the first 8 bytes, sourceWindow in the next 8.
    const std::int64_t words[2] = {value, sourceWindow};
    std::memcpy(memory, words, sizeof words);
}

} // namespace Zh::Rwo
