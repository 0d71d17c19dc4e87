#pragma once

#include <cstdint>

#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/Item.h"
#include "kv70/repository/ReferenceRecord.h"

namespace Zh::MELO {

/** The top of every repository's tree: the version of the library that wrote the image, three numbers that
    describe the repository, and a reference to another repository and an item there. Counted by the
    repositories that use it. */
class RepositoryRoot : public Item {
public:
    static constexpr std::int32_t kTypeId = 118;

    RepositoryRoot() = default;
    /** Copies the numbers and the item part; the reference, the referenced item and the count start anew. */
    RepositoryRoot(const RepositoryRoot& other);

    std::int32_t getTypeId() const override;
    const Zbl::String& getTypeName() const override;
    bool isOfType(std::int32_t typeId, std::int32_t domain) const override;
    Item* clone() const override;
    void exportProperties(PropertyList& list) const override;
    void importProperties(const PropertyMap& map) override;
    Result write(Zbl::Stream& stream, WriteContext& context) const override;
    Result read(Zbl::Stream& stream, ReadContext& context) override;

    void addUser() { ++users; }
    void removeUser() {
        if (users > 0) --users;
    }
    bool inUse() const { return users != 0; }
    /** Takes every field, the identifier, the flags and the children of a root that was read. */
    void takeContentFrom(RepositoryRoot& source);

    std::int32_t libraryVersion = static_cast<std::int32_t>(kLibraryVersion);
    std::int32_t repositoryMagic = 0;
    std::int32_t repositoryVersion = 0; // a property only, never stored
    std::int32_t repositoryType = 1;
    ReferenceRecord reference;
    Uuid referencedItem;

private:
    std::int32_t users = 0;
};

} // namespace Zh::MELO
