/*
 * Checks the file type registry: lookup by extension, the groups that list the types, and the
 * batches through which types are added and removed. Each test fills a registry of its own with
 * the sixteen standard types. Further types go in between beginRegistration and
 * commitRegistration, and unregisterBatch takes a committed batch out again, newest first. Lookup
 * has two distinct ways to miss: an unknown extension gives the default type at index 0, while one
 * listed twice gives null.
 */
#include "kv70/platform/FileType.h"

#include <gtest/gtest.h>

using namespace Zh::Zbl;

namespace {

// Names the expected type by its index among the standard types, because the table is constexpr
// while the type objects exist only once a registry has been filled.
struct ExtensionCase {
    const char16_t* extension;
    std::int32_t expectedStandardIndex; // -1: no type (ambiguous)
    const char* catches;
};

constexpr ExtensionCase kExtensions[] = {
    {u"WAV", 3, "the comparison ignores case"},
    {u"aiff", 4, "a type's second extension is found too"},
    {u"jif", 12, "the last of five extensions is found"},
    {u"txt", 0, "an unknown extension gives the default type, not null"},
    {u"", 0, "an empty extension matches nothing"},
    {u"*", -1, "the three wildcard types make '*' ambiguous"},
};

} // namespace

TEST(FileTypeRegistry, findsTheOneTypeOfAnExtension) {
    FileTypeRegistry registry;
    ASSERT_TRUE(registry.registerStandardTypes());
    for (const ExtensionCase& c : kExtensions) {
        SCOPED_TRACE(c.catches);
        const FileType* expected =
            c.expectedStandardIndex < 0 ? nullptr : registry.getType(c.expectedStandardIndex);
        // Compares addresses: the lookup must return the same object that getType gives, not an
        // equal one.
        EXPECT_EQ(registry.findByExtension(c.extension), expected);
    }
}

TEST(FileTypeRegistry, anExtensionListedTwiceIsAmbiguous) {
    FileTypeRegistry registry;
    registry.registerStandardTypes();
    // Needed before registerType, which returns null when no batch is open.
    const RegistrationBatch batch = registry.beginRegistration();
    FileType* preset = registry.registerType(u"Preset", u"Presets", u"kvp");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(registry.findByExtension(u"KVP"), preset);
    // The duplicate is kept rather than merged, so the lookup that found this type one line
    // earlier now counts two matches and gives null.
    preset->addExtension(u"kvp");
    EXPECT_EQ(registry.findByExtension(u"kvp"), nullptr) << "one type listing it twice";
    // Standard type 3 already lists wav. Registration still succeeds; the clash shows only in the
    // lookup.
    FileType* other = registry.registerType(u"Wave", u"Waves", u"wav");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(registry.findByExtension(u"wav"), nullptr) << "two types listing it";
    EXPECT_EQ(registry.commitRegistration(batch), -1);
}

TEST(FileTypeRegistry, standardGroupsListTheirTypes) {
    FileTypeRegistry registry;
    registry.registerStandardTypes();
    EXPECT_TRUE(registry.registerStandardTypes()) << "a second call answers true and adds nothing";
    EXPECT_EQ(registry.typeCount(), 16u);
    ASSERT_NE(registry.getGroup(1), nullptr);
    // The group lists its types in index order, 3 before 4.
    EXPECT_EQ(registry.getGroup(1)->types(),
              (std::vector<const FileType*>{registry.getType(3), registry.getType(4)}));
    // Groups 2 and 3 exist although no type belongs to them, so callers must expect an empty list.
    EXPECT_TRUE(registry.getGroup(2)->types().empty());
    EXPECT_TRUE(registry.getGroup(3)->types().empty());
    EXPECT_EQ(registry.getGroup(4)->types(), std::vector<const FileType*>{registry.getType(6)});
    EXPECT_EQ(registry.getGroup(0), registry.getType(0)->ownGroup());
    // A standard type's own group holds that type and nothing else, even when the type is also
    // listed in a shared group, as 3 and 4 are in group 1.
    for (std::int32_t i = 0; i < FileTypeRegistry::kStandardTypeCount; ++i) {
        SCOPED_TRACE(i);
        const FileType* type = registry.getType(i);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->ownGroup()->types(), std::vector<const FileType*>{type});
    }
    // Valid indices run from 0 to 15; just outside either end the answer is null.
    EXPECT_EQ(registry.getType(16), nullptr);
    EXPECT_EQ(registry.getType(-1), nullptr);
    EXPECT_EQ(registry.getType(12)->extensionCount(), 5u);
    EXPECT_EQ(registry.getType(12)->getExtension(5), nullptr)
        << "an index past the list is refused, not read";
}

TEST(FileTypeRegistry, batchesOpenCloseAndGoNewestFirst) {
    FileTypeRegistry registry;
    {
        // Opening a batch is not enough before the standard types are in: registerType still
        // refuses. The count of 16 checked further down shows that this early batch left no type
        // behind.
        const RegistrationBatch outside = registry.beginRegistration();
        EXPECT_EQ(registry.registerType(u"A", u"As", u"a"), nullptr) << "before the standard registration";
        registry.commitRegistration(outside);
        registry.unregisterBatch(outside);
    }
    registry.registerStandardTypes();
    EXPECT_EQ(registry.registerType(u"A", u"As", u"a"), nullptr) << "outside an open batch";
    EXPECT_EQ(registry.createGroup(u"G", u"Gs"), nullptr);
    EXPECT_EQ(registry.typeCount(), 16u);

    const RegistrationBatch first = registry.beginRegistration();
    ASSERT_GE(first.id, 0);
    // Batches do not nest. The second call returns -1 in all three fields and leaves the first
    // batch open, as the successful registration after it shows.
    const RegistrationBatch nested = registry.beginRegistration();
    EXPECT_EQ(nested.id, -1);
    EXPECT_EQ(nested.typeMark, -1);
    EXPECT_EQ(nested.groupMark, -1);
    ASSERT_NE(registry.registerType(u"A", u"As", u"a"), nullptr);
    // A commit must present the id and both marks as they were handed out. With one mark off by
    // one it returns the id of the batch still open; a successful commit returns -1.
    RegistrationBatch wrongMarks = first;
    ++wrongMarks.typeMark;
    EXPECT_EQ(registry.commitRegistration(wrongMarks), first.id) << "wrong marks leave the batch open";
    EXPECT_EQ(registry.registerType(u"B", u"Bs", u"b") != nullptr, true);
    EXPECT_EQ(registry.commitRegistration(first), -1);

    const RegistrationBatch second = registry.beginRegistration();
    registry.registerType(u"C", u"Cs", u"c");
    registry.commitRegistration(second);
    // 16 standard types, A and B from the first batch and C from the second make 19.
    EXPECT_EQ(registry.typeCount(), 19u);

    // The second batch lies on top of the first, so this call must change nothing; the same call
    // works once the second is gone.
    registry.unregisterBatch(first);
    EXPECT_EQ(registry.typeCount(), 19u) << "a batch that is not the newest stays";
    registry.unregisterBatch(second);
    EXPECT_EQ(registry.typeCount(), 18u);
    // With C removed its extension is unknown again, so the lookup falls back to the default type.
    EXPECT_EQ(registry.findByExtension(u"c"), registry.getType(0));
    registry.unregisterBatch(first);
    EXPECT_EQ(registry.typeCount(), 16u);
    // Groups are rolled back along with types: sixteen of the twenty are the standard types' own
    // groups.
    EXPECT_EQ(registry.groupCount(), 20u);

    registry.unregisterStandardTypes();
    EXPECT_EQ(registry.typeCount(), 0u);
    // The default type goes too, so index 0 is null until the standard types are registered again.
    EXPECT_EQ(registry.getType(0), nullptr);
    EXPECT_TRUE(registry.registerStandardTypes()) << "the standard types can be registered again";
    EXPECT_EQ(registry.typeCount(), 16u);
}
