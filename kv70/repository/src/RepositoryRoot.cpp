/*
 * Implements the top item of the tree, which carries the version, magic and type of the repository
 * and a reference to another one. These values go to streams in a fixed order and to property
 * lists as text. After a successful read into a temporary root, takeContentFrom moves everything
 * into the lasting one.
 */
#include "kv70/repository/RepositoryRoot.h"

#include "kv70/repository/Properties.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

RepositoryRoot::RepositoryRoot(const RepositoryRoot& other)
    : Item(other), libraryVersion(other.libraryVersion), repositoryMagic(other.repositoryMagic),
      repositoryVersion(other.repositoryVersion), repositoryType(other.repositoryType) {}

std::int32_t RepositoryRoot::getTypeId() const {
    return kTypeId;
}

const Zbl::String& RepositoryRoot::getTypeName() const {
    static const Zbl::String name(u"RepositoryRoot");
    return name;
}

bool RepositoryRoot::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* RepositoryRoot::clone() const {
    return new RepositoryRoot(*this);
}

void RepositoryRoot::exportProperties(PropertyList& list) const {
    // The version packs major, minor and patch into 8, 8 and 12 bits. For example, 0x00302005
    // gives major 3, minor 2 and patch 5. Unsigned shifts keep a set top bit from spreading.
    const auto version = static_cast<std::uint32_t>(libraryVersion);
    list.add("zhsound-major-version", static_cast<std::int32_t>((version >> 20) & 0xFF));
    list.add("zhsound-minor-version", static_cast<std::int32_t>((version >> 12) & 0xFF));
    list.add("zhsound-patch-version", static_cast<std::int32_t>(version & 0xFFF));
    list.add("repository-magic", repositoryMagic);
    list.add("repository-version", repositoryVersion);
    list.add("repository-type", repositoryType);
    list.add("referenced-repository", reference.toText());
    // A zero id means that no item is referenced, so the property is left out.
    if (!referencedItem.isZero()) list.add("referenced-item-uuid", referencedItem.toText());
}

void RepositoryRoot::importProperties(const PropertyMap& map) {
    map.getInt("repository-magic", repositoryMagic);
    map.getInt("repository-version", repositoryVersion);
    // A missing type falls back to 0, whereas a missing magic or version keeps its present value.
    if (!map.getInt("repository-type", repositoryType)) repositoryType = 0;
}

Result RepositoryRoot::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<RepositoryRoot> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt32(static_cast<std::int32_t>(getLibraryVersion()));
    stream.writeInt32(repositoryMagic);
    stream.writeInt32(repositoryType);
    // The reference can fail on its own, so its result is checked before the item id follows.
    if (!reference.write(stream)) return Result::kFailed;
    referencedItem.write(stream);
    return Result::kSuccess;
}

Result RepositoryRoot::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        // Values go straight into the members, in the order used by write. A failed read can leave
        // them half changed, which is why Repository::read works on a fresh root.
        libraryVersion = stream.readInt32();
        repositoryMagic = stream.readInt32();
        repositoryType = stream.readInt32();
        if (!reference.read(stream)) return Result::kFailed;
        referencedItem.read(stream);
        // The single check at the end covers the plain fields too, whose reads are not tested one
        // by one.
        return layering::fieldsRead(stream);
    });
}

// Takes over the child tree and copies the fields of this class. A field added to the class must
// be added here as well, or its value is lost after each Repository::read.
void RepositoryRoot::takeContentFrom(RepositoryRoot& source) {
    takeTreeFrom(source);
    libraryVersion = source.libraryVersion;
    repositoryMagic = source.repositoryMagic;
    repositoryVersion = source.repositoryVersion;
    repositoryType = source.repositoryType;
    reference = source.reference;
    referencedItem = source.referencedItem;
}

} // namespace Zh::MELO
