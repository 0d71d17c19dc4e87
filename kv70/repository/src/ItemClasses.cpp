// The item classes of the domain 'ZhSD' that the repository factory makes. A class joins the factory with
// one row here; type ids without a row (presets, banks, subtrees and the other records) are made by the base
// factory's rules, which make nothing for them.
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"

namespace Zh::MELO {

namespace {
template <class ItemClass>
Item* make() {
    return new ItemClass();
}
} // namespace

const RepositoryFactory::ClassEntry kRepositoryClasses[] = {
    {BinaryChunkItem::kTypeId, &make<BinaryChunkItem>},
    {PresetChunkItem::kTypeId, &make<PresetChunkItem>},
    {ExternalFileReference::kTypeId, &make<ExternalFileReference>},
    {Resources::kTypeId, &make<Resources>},
    {AudioSampleItem::kTypeId, &make<AudioSampleItem>},
    {InternalResourceReferenceItem::kTypeId, &make<InternalResourceReferenceItem>},
    {PictureItem::kTypeId, &make<PictureItem>},
    {RepositoryRoot::kTypeId, &make<RepositoryRoot>},
};
const std::size_t kRepositoryClassCount = std::size(kRepositoryClasses);

} // namespace Zh::MELO
