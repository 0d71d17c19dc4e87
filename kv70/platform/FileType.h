#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "kv70/platform/String.h"

namespace Zh::Zbl {

class FileTypeGroup;

/** A registered kind of file: two display names and its extensions (without dots, the first the default).
    Owned by the registry batch that made it; pointers stay valid until that batch is removed. */
class FileType {
public:
    FileType(String singular, String plural, FileTypeGroup* group);

    const String& singularName() const { return singular; }
    const String& pluralName() const { return plural; }
    std::size_t extensionCount() const { return extensions.size(); }
    /** The n-th extension; null when n is not below the count. */
    const char16_t* getExtension(std::size_t n) const;
    void addExtension(const char16_t* text); // null adds an empty extension
    FileTypeGroup* ownGroup() const { return group; }

    /** The type, or the default type ("All Files") when null. */
    static const FileType* orDefault(const FileType* type);

private:
    String singular;
    String plural;
    std::vector<String> extensions;
    FileTypeGroup* group;
};

/** A named set of file types, offered as one filter; the types are not owned. */
class FileTypeGroup {
public:
    FileTypeGroup(String singular, String plural);

    const String& singularName() const { return singular; }
    const String& pluralName() const { return plural; }
    const std::vector<const FileType*>& types() const { return members; }
    void addType(const FileType* type); // duplicates are kept

    static const FileTypeGroup* orDefault(const FileTypeGroup* group);

private:
    String singular;
    String plural;
    std::vector<const FileType*> members;
};

/** Marks of one registration batch: what beginRegistration hands out and the commit and removal take back. */
struct RegistrationBatch {
    std::int32_t id = -1;
    std::int32_t typeMark = -1;
    std::int32_t groupMark = -1;
};

/** Every file type and group in registration order. The process-wide one (global()) is filled by the
   library's start with the standard types and emptied at its exit; libraries add theirs in batches and remove
   them newest first. No lock: registration runs on the thread that starts the libraries. */
class FileTypeRegistry {
public:
    static constexpr std::int32_t kStandardTypeCount = 16;
    static constexpr std::int32_t kStandardGroupCount = 5;
    static constexpr std::int32_t kDefaultType = 0; // "All Files"
    static constexpr std::int32_t kDirectoryType = 1;
    static constexpr std::int32_t kVolumeType = 2;

    static FileTypeRegistry& global();

    FileTypeRegistry() = default;
    FileTypeRegistry(const FileTypeRegistry&) = delete;
    FileTypeRegistry& operator=(const FileTypeRegistry&) = delete;

    /** Once; later calls answer true at once. False while another batch is open. Running out of memory
        part-way (std::bad_alloc) leaves nothing registered. */
    bool registerStandardTypes();
    std::int32_t unregisterStandardTypes();

    /** Opens a batch; all -1 when one is already open. */
    RegistrationBatch beginRegistration();
    /** -1 when the batch closed; the batch's id when the marks are not those of the open batch. */
    std::int32_t commitRegistration(const RegistrationBatch& batch);
    /** Removes the newest closed batch, its groups and types; any other batch is left alone. */
    void unregisterBatch(const RegistrationBatch& batch);

    /** Null unless the standard registration has begun and a batch is open. */
    FileType* registerType(const String& singular, const String& plural, const char16_t* firstExtension);
    /** Null when no batch is open. */
    FileTypeGroup* createGroup(const String& singular, const String& plural);

    /** A standard type (0..15) or group (0..4); null out of range or before the standard registration. */
    const FileType* getType(std::int32_t index) const;
    const FileTypeGroup* getGroup(std::int32_t index) const;

    /** The one type listing the extension (case-blind), the default type when none does, null when it is
        listed more than once. */
    const FileType* findByExtension(const String& extension) const;

    std::size_t typeCount() const { return types.size(); }
    std::size_t groupCount() const { return groups.size(); }

private:
    std::vector<std::unique_ptr<FileType>> types;
    std::vector<std::unique_ptr<FileTypeGroup>> groups;
    std::int32_t batchCount = 0;
    std::int32_t openTypeMark = -1;
    std::int32_t openGroupMark = -1;
    RegistrationBatch standardBatch;
    std::array<FileType*, kStandardTypeCount> standardTypes{};
    std::array<FileTypeGroup*, kStandardGroupCount> standardGroups{};
    bool standardRegistered = false;
};

} // namespace Zh::Zbl
