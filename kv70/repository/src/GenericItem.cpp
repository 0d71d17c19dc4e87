/*
 * Carries items whose outer class layers this library does not know, so that they can be read,
 * copied and written back. The layer chain runs from the outermost header inwards; the layers
 * before T's own are foreign. Reading checks and drops the foreign headers, lets T read its frame,
 * and keeps the bytes that follow it. Writing puts the headers back, has T write its frame,
 * appends the kept bytes and corrects the sizes. The factory functions at the end choose T from
 * the chain.
 */
#include "kv70/repository/GenericItem.h"

#include "kv70/platform/Stream.h"
#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/PresetItems.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/RecordItems.h"
#include "kv70/repository/RepositoryRoot.h"
#include "kv70/repository/ResourceItems.h"
#include "kv70/repository/SubtreeItems.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

// Once set, this pair takes precedence over the outermost layer in getDomain and getTypeId;
// isOfType still compares with the layer.
void GenericItemEntry::keepEntryPair(std::int32_t domain, std::int32_t typeId) {
    hasEntryPair = true;
    entryDomain = domain;
    entryTypeId = typeId;
}

template <class T>
GenericItem<T>::GenericItem(const LayerHeaderChain& chainRead) : T(), layers(chainRead) {}

template <class T>
GenericItem<T>::GenericItem(const GenericItem& other)
    : T(other), GenericItemEntry(other), layers(other.layers), kept(other.kept), isKeptOpen(true) {}

template <class T>
GenericItem<T>::~GenericItem() = default;

// Index of T's layer, which is also the number of foreign layers around it. A result of
// layers.size() means that the chain has no such layer, so callers must test it before indexing.
template <class T>
std::size_t GenericItem<T>::ownLayer() const {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].domain == kDomainZhSD && layers[i].typeId == T::kTypeId) return i;
    return layers.size();
}

// Works out how many bytes each foreign layer holds after its inner frame. With frame sizes 100,
// 60 and 40, the last being T's, the counts are 100 - 20 - 60 = 20 and 60 - 20 - 40 = 0. When T's
// layer is outermost, counts comes back empty and the answer is true.
template <class T>
bool GenericItem<T>::foreignOwnCounts(std::vector<std::int64_t>& counts) const {
    const std::size_t own = ownLayer();
    // The size test matters when T's layer is the outermost: the loop below then never runs and
    // would not look at it.
    if (own == layers.size() || layers[own].frameSize < kLayerHeaderLength) return false;
    counts.assign(own, 0);
    for (std::size_t i = 0; i < own; ++i) {
        const std::int64_t outer = layers[i].frameSize;
        const std::int64_t inner = layers[i + 1].frameSize;
        // A frame that cannot hold its header and its inner frame does not nest: no negative count is kept.
        // Both sizes are tested before they are subtracted, a negative inner one too.
        if (outer < kLayerHeaderLength || inner < kLayerHeaderLength || inner > outer - kLayerHeaderLength)
            return false;
        counts[i] = outer - kLayerHeaderLength - inner;
    }
    return true;
}

template <class T>
std::int32_t GenericItem<T>::getDomain() const {
    if (hasEntryPair) return entryDomain;
    return layers.empty() ? 0 : layers.front().domain;
}

template <class T>
std::int32_t GenericItem<T>::getTypeId() const {
    if (hasEntryPair) return entryTypeId;
    return layers.empty() ? 0 : layers.front().typeId;
}

// The static is one per T, so the returned reference stays valid; for Item the name is
// "GenericItem".
template <class T>
const Zbl::String& GenericItem<T>::getTypeName() const {
    static const Zbl::String name = Zbl::String(u"Generic") + this->T::getTypeName();
    return name;
}

// Answers for the outermost foreign layer and for whatever T recognises; foreign layers between
// the two are not compared.
template <class T>
bool GenericItem<T>::isOfType(std::int32_t typeId, std::int32_t domain) const {
    if (!layers.empty() && layers.front().typeId == typeId && layers.front().domain == domain) return true;
    return T::isOfType(typeId, domain);
}

template <class T>
Item* GenericItem<T>::clone() const {
    return RepositoryFactory::cloneGeneric(*this);
}

template <class T>
void GenericItem<T>::exportProperties(PropertyList& list) const {
    list.add("generic-item-size", static_cast<std::int32_t>(kept.size()));
    T::exportProperties(list);
}

// Expects the stream at the outermost layer's header, with the item header already consumed. A
// chain in which T's layer is outermost drops nothing and keeps no bytes.
template <class T>
Result GenericItem<T>::read(Zbl::Stream& stream, ReadContext& context) {
    std::vector<std::int64_t> counts;
    if (!foreignOwnCounts(counts)) return Result::kFailed;
    // The counts nest inside the outermost frame, so their sum stays below its size.
    std::int64_t remaining = 0;
    for (const std::int64_t count : counts)
        remaining += count;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        LayerHeader dropped;
        dropped.read(stream);
        // The headers are those of the chain (a deferred item is read again from where it was scanned).
        if (dropped.frameSize != layers[i].frameSize || dropped.domain != layers[i].domain ||
            dropped.typeId != layers[i].typeId || dropped.frameVersion != layers[i].frameVersion)
            return Result::kFailed;
    }
    if (!stream.isGood()) return Result::kFailed;
    if (const Result own = T::read(stream, context); !own.succeeded()) return own;
    // The block is read into a local and swapped in last, so a failed read leaves the earlier kept
    // bytes as they were, although T::read has run by then.
    std::vector<std::uint8_t> bytes;
    if (!layering::readBlock(stream, remaining, bytes)) return Result::kFailed;
    kept.swap(bytes);
    isKeptOpen = true;
    return Result::kSuccess;
}

// Needs a storage that can seek, because the foreign sizes are known only after T's frame is
// written. If T's frame in the 100, 60, 40 example grows to 50, the sizes become 70 and 110.
template <class T>
Result GenericItem<T>::write(Zbl::Stream& stream, WriteContext& context) const {
    Zbl::IStorage* storage = stream.getStorage();
    if (!storage) return Result::kFailed;
    const std::size_t own = ownLayer();
    // Where each foreign header begins; its first eight bytes are the size that is overwritten
    // below.
    std::vector<std::int64_t> starts(own, 0);
    for (std::size_t i = 0; i < own; ++i) {
        starts[i] = storage->tell64();
        layers[i].write(stream);
    }
    if (const Result written = T::write(stream, context); !written.succeeded()) return written;
    if (!isKeptOpen) return Result::kSuccess;
    std::vector<std::int64_t> counts;
    if (!foreignOwnCounts(counts)) return Result::kFailed;
    std::size_t offset = 0;
    // Runs from the innermost foreign layer outwards, because that is the order in which the
    // trailing bytes follow T's frame and therefore lie in kept.
    for (std::size_t i = own; i-- > 0;) {
        const auto count = static_cast<std::size_t>(counts[i]);
        // Earlier rounds keep offset within kept.size(), so the subtraction cannot wrap.
        if (count > kept.size() - offset) return Result::kFailed;
        if (count != 0) stream.write(kept.data() + offset, static_cast<std::uint32_t>(count));
        offset += count;
        const std::int64_t end = storage->tell64();
        // Replaces the old size with the real one, then returns to the end so that the next outer
        // layer's bytes are appended there.
        storage->seek64(starts[i], Zbl::IStorage::kFromStart);
        stream.writeInt64(end - starts[i]);
        storage->seek64(end, Zbl::IStorage::kFromStart);
    }
    return stream.isGood() ? Result::kSuccess : Result::kFailed;
}

// The member definitions are in this source file, so other files can link only to the
// instantiations made here. A new class needs its line here as well as a row in kGenericOrder.
template class GenericItem<Preset>;
template class GenericItem<Bank>;
template class GenericItem<BankContainer>;
template class GenericItem<PresetContainer>;
template class GenericItem<PresetChunkItem>;
template class GenericItem<BinaryChunkItem>;
template class GenericItem<SoundInfoItem>;
template class GenericItem<ExternalFileReference>;
template class GenericItem<Resources>;
template class GenericItem<InternalResourceReferenceItem>;
template class GenericItem<AudioSampleItem>;
template class GenericItem<PictureItem>;
template class GenericItem<SubtreeItem>;
template class GenericItem<AppSpecific>;
template class GenericItem<RepositoryRoot>;
template class GenericItem<HostChunkItem>;
template class GenericItem<AutomationParameters>;
template class GenericItem<ControllerAssignments>;
template class GenericItem<Item>;

namespace {

// Gives each constructor call the same plain function type, so that the table can hold it. The
// caller owns the new item.
template <class T>
Item* makeGeneric(const LayerHeaderChain& chain) {
    return new GenericItem<T>(chain);
}

struct GenericEntry {
    std::int32_t typeId;
    Item* (*make)(const LayerHeaderChain&);
};

// The order in which a chain is tested: the first listed class whose layer it holds decides, however deep.
const GenericEntry kGenericOrder[] = {
    {Preset::kTypeId, &makeGeneric<Preset>},
    {Bank::kTypeId, &makeGeneric<Bank>},
    {BankContainer::kTypeId, &makeGeneric<BankContainer>},
    {PresetContainer::kTypeId, &makeGeneric<PresetContainer>},
    {PresetChunkItem::kTypeId, &makeGeneric<PresetChunkItem>},
    {BinaryChunkItem::kTypeId, &makeGeneric<BinaryChunkItem>},
    {SoundInfoItem::kTypeId, &makeGeneric<SoundInfoItem>},
    {ExternalFileReference::kTypeId, &makeGeneric<ExternalFileReference>},
    {Resources::kTypeId, &makeGeneric<Resources>},
    {InternalResourceReferenceItem::kTypeId, &makeGeneric<InternalResourceReferenceItem>},
    {AudioSampleItem::kTypeId, &makeGeneric<AudioSampleItem>},
    {PictureItem::kTypeId, &makeGeneric<PictureItem>},
    {SubtreeItem::kTypeId, &makeGeneric<SubtreeItem>},
    {AppSpecific::kTypeId, &makeGeneric<AppSpecific>},
    {RepositoryRoot::kTypeId, &makeGeneric<RepositoryRoot>},
    {HostChunkItem::kTypeId, &makeGeneric<HostChunkItem>},
    {AutomationParameters::kTypeId, &makeGeneric<AutomationParameters>},
    {ControllerAssignments::kTypeId, &makeGeneric<ControllerAssignments>},
};

// Only layers of this library's domain count: an equal type id in another domain is no match.
bool holdsLayer(const LayerHeaderChain& chain, std::int32_t typeId) {
    for (const LayerHeader& layer : chain)
        if (layer.domain == kDomainZhSD && layer.typeId == typeId) return true;
    return false;
}

} // namespace

// The fallback treats the base layer alone as known, so the content of the more derived layers is
// kept as bytes.
Item* ItemFactory::createGeneric(const LayerHeaderChain& chain) {
    return new GenericItem<Item>(chain);
}

// Table order beats depth: a chain that holds both a Bank and a Preset layer becomes
// GenericItem<Preset>, because Preset is listed first.
Item* RepositoryFactory::createGeneric(const LayerHeaderChain& chain) {
    for (const GenericEntry& entry : kGenericOrder)
        if (holdsLayer(chain, entry.typeId)) return entry.make(chain);
    return ItemFactory::createGeneric(chain);
}

} // namespace Zh::MELO
