// The item classes of the domain 'ZhSD' that the repository factory makes. A class joins the factory with
// one row here; type ids without a row are made by the base factory's rules, and a record of such a type is
// read as a generic item.
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/RecordItems.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"
#include "kv70/repository/SubtreeItems.h"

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
    {Bank::kTypeId, &make<Bank>},
    {Preset::kTypeId, &make<Preset>},
    {BankContainer::kTypeId, &make<BankContainer>},
    {PresetContainer::kTypeId, &make<PresetContainer>},
    {SoundInfoItem::kTypeId, &make<SoundInfoItem>},
    {SubtreeItem::kTypeId, &make<SubtreeItem>},
    {AppSpecific::kTypeId, &make<AppSpecific>},
    {HostChunkItem::kTypeId, &make<HostChunkItem>},
    {AutomationParameters::kTypeId, &make<AutomationParameters>},
    {ControllerAssignments::kTypeId, &make<ControllerAssignments>},
};
const std::size_t kRepositoryClassCount = std::size(kRepositoryClasses);

} // namespace Zh::MELO
