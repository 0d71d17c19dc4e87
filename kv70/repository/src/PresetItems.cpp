/*
 * Builds the tree of banks and presets that a repository holds, and moves the data of its items
 * between memory, streams and property lists. A BankContainer takes Bank items, while a Bank keeps
 * its presets in a PresetContainer in a fixed slot and passes added or new presets on to it. A
 * Preset has fixed slots for its sound info, controller assignments and chunk, filled on
 * construction and looked up by slot later. On a stream an item puts its Item layer first, then a
 * layer version, then its own fields, and reading must follow the same order.
 */
#include "kv70/repository/PresetItems.h"

#include "kv70/repository/ChunkItems.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/Init_MELO.h"
#include "kv70/repository/ItemFactory.h"
#include "kv70/repository/Properties.h"
#include "kv70/repository/RecordItems.h"
#include "kv70/repository/src/Layering.h"

namespace Zh::MELO {

namespace {

constexpr std::int32_t kHostTextVersion = 1;
constexpr std::int32_t kVersionTextParts = 4;

// A type number counts only together with its domain, so both go into the test. A null item gives
// false, which lets the addChild methods pass their argument straight in.
template <class ItemClass>
bool isZhSD(const Item* item) {
    return item && item->isOfType(ItemClass::kTypeId, kDomainZhSD);
}

/** Adds the item at the first free slot from start; the caller keeps it when that fails. */
bool addFromSlot(Item& parent, Item* child, std::int32_t start) {
    const std::int32_t slot = parent.firstFreeSlot(start);
    // A negative slot means that none is free, and addChildAt is then not called.
    return slot >= 0 && parent.addChildAt(child, slot);
}

// Makes an item through the factory and hangs it under parent. The result is null when there is no
// factory, when the factory gives another class, or when the parent has no slot for the item or
// does not take it.
template <class ItemClass>
ItemClass* createFromSlot(Item& parent, std::int32_t start) {
    ItemFactory* factory = ItemFactory::getInstance();
    Item* made = factory ? factory->create(ItemClass::kTypeId, kDomainZhSD) : nullptr;
    auto* typed = dynamic_cast<ItemClass*>(made);
    if (!typed || !addFromSlot(parent, typed, start)) {
        // This goes through made, not typed: after a failed cast typed is null, while made may
        // still point to an item that has no parent.
        deleteItem(made);
        return nullptr;
    }
    return typed;
}

/** The start of a layer whose only own data is its version. */
template <class ItemClass>
Result writeVersionLayer(const ItemClass& item, Zbl::Stream& stream, WriteContext& context) {
    // The frame is built before the first byte of the item and lives until the function returns,
    // so the base layer and the version both fall within its lifetime.
    const ItemFrameWriterT<ItemClass> frame(stream, context);
    // The qualified call writes the Item layer alone. A plain item.write would dispatch to the
    // class's own write, which for PresetContainer leads back here without end.
    if (const Result base = item.Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    return Result::kSuccess;
}

} // namespace

// Preset

Preset::Preset()
    : authoringApp(AuthoringApp::get().number), authoringAppVersion(AuthoringApp::get().version) {
    // The accessors below find these children by slot number and cast them to the expected class,
    // so a slot and its type must stay paired as they are here.
    createChildAt(SoundInfoItem::kTypeId, kDomainZhSD, kSoundInfoSlot);
    createChildAt(ControllerAssignments::kTypeId, kDomainZhSD, kAssignmentsSlot);
    createChildAt(PresetChunkItem::kTypeId, kDomainZhSD, kChunkSlot);
}

std::int32_t Preset::getTypeId() const {
    return kTypeId;
}

const Zbl::String& Preset::getTypeName() const {
    static const Zbl::String name(u"Preset");
    return name;
}

bool Preset::isOfType(std::int32_t typeId, std::int32_t domain) const {
    // The fallback to Item makes a query for a base type succeed as well.
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* Preset::clone() const {
    return new Preset(*this);
}

void Preset::exportProperties(PropertyList& list) const {
    list.add("zh_factory_flag", Zbl::String(factoryFlag ? u"1" : u"0"));
    list.add("authoring-app", authoringApp);
    list.add("authoring-app-version", authoringAppVersion.toText(kVersionTextParts));
}

void Preset::importProperties(const PropertyMap& map) {
    // When the map lacks this name, getInt leaves authoringApp as it was.
    map.getInt("authoring-app", authoringApp);
    Zbl::String text;
    map.getText("authoring-app-version", text);
    authoringAppVersion.parse(text);
}

// Refuses whatever it is given, because a preset's children live in the fixed slots that the
// constructor fills. The item stays with the caller.
bool Preset::addChild(Item*) {
    return false;
}

Result Preset::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<Preset> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt8(0);
    stream.writeInt32(authoringApp);
    return authoringAppVersion.write(stream) ? Result::kSuccess : Result::kFailed;
}

Result Preset::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        // The callback starts at the preset's first own field, since readLayer has by then taken
        // the Item layer and the layer version that write puts in front.
        const std::int8_t flag = stream.readInt8();
        const std::int32_t app = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        Version version;
        if (!version.read(stream) || !stream.isGood()) return Result::kFailed;
        // The members are set only after the last read has succeeded, so a truncated stream leaves
        // the old values of these three in place. A flag other than 0 counts as true.
        factoryFlag = flag != 0;
        authoringApp = app;
        authoringAppVersion = version;
        return Result::kSuccess;
    });
}

// Gives null when the slot is empty, holds another class, or holds an item that is still deferred,
// so callers must test the result. The cast passes a null child through as null, which covers the
// empty slot.
const SoundInfo* Preset::soundInfo() const {
    const auto* item = dynamic_cast<const SoundInfoItem*>(getChildInSlot(kSoundInfoSlot));
    return item && !item->isDeferred() ? &item->soundInfo() : nullptr;
}

SoundInfo* Preset::soundInfo() {
    auto* item = dynamic_cast<SoundInfoItem*>(getChildInSlot(kSoundInfoSlot));
    return item && !item->isDeferred() ? &item->soundInfo() : nullptr;
}

// Replaces the whole record in the existing item. It does not create a missing item but returns
// false.
bool Preset::setSoundInfo(const SoundInfo& record) {
    auto* item = dynamic_cast<SoundInfoItem*>(getChildInSlot(kSoundInfoSlot));
    if (!item) return false;
    item->setSoundInfo(record);
    return true;
}

bool Preset::setChunkData(const BinaryChunk::Writer& writer) {
    auto* chunk = dynamic_cast<PresetChunkItem*>(getChildInSlot(kChunkSlot));
    return chunk && chunk->setData(writer);
}

bool Preset::readChunkData(const BinaryChunk::Reader& reader) {
    auto* chunk = dynamic_cast<PresetChunkItem*>(getChildInSlot(kChunkSlot));
    return chunk && chunk->readData(reader);
}

// PresetContainer

std::int32_t PresetContainer::getTypeId() const {
    return kTypeId;
}

const Zbl::String& PresetContainer::getTypeName() const {
    static const Zbl::String name(u"PresetContainer");
    return name;
}

bool PresetContainer::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* PresetContainer::clone() const {
    return new PresetContainer(*this);
}

// Takes only Preset items and puts them in the first free slot from kFirstSlot on. On false the
// caller still owns the child.
bool PresetContainer::addChild(Item* child) {
    return isZhSD<Preset>(child) && addFromSlot(*this, child, kFirstSlot);
}

Result PresetContainer::write(Zbl::Stream& stream, WriteContext& context) const {
    return writeVersionLayer(*this, stream, context);
}

Result PresetContainer::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context);
}

Preset* PresetContainer::createPreset() {
    return createFromSlot<Preset>(*this, kFirstSlot);
}

// Bank

Bank::Bank() {
    createChildAt(PresetContainer::kTypeId, kDomainZhSD, kContainerSlot);
}

std::int32_t Bank::getTypeId() const {
    return kTypeId;
}

const Zbl::String& Bank::getTypeName() const {
    static const Zbl::String name(u"Bank");
    return name;
}

bool Bank::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* Bank::clone() const {
    return new Bank(*this);
}

void Bank::exportProperties(PropertyList& list) const {
    // A deferred bank has not had its own data loaded, so no name is listed for it.
    if (!isDeferred()) list.add("bankname", bankName);
}

void Bank::importProperties(const PropertyMap& map) {
    map.getText("bankname", bankName);
}

PresetContainer* Bank::container() const {
    return dynamic_cast<PresetContainer*>(getChildInSlot(kContainerSlot));
}

// Passes the preset to the container instead of making it a direct child of the bank. Other types,
// a null child or a missing container give false, and ownership then stays with the caller.
bool Bank::addChild(Item* child) {
    PresetContainer* presets = container();
    return presets && isZhSD<Preset>(child) && presets->addChild(child);
}

Result Bank::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<Bank> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeWString(bankName);
    return Result::kSuccess;
}

Result Bank::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        // The name goes into a local first and is moved into bankName once the stream has proved
        // good, so a failed read does not overwrite the member.
        Zbl::String name = stream.readWString();
        if (!stream.isGood()) return Result::kFailed;
        bankName = std::move(name);
        return Result::kSuccess;
    });
}

Preset* Bank::createPreset() {
    PresetContainer* presets = container();
    return presets ? presets->createPreset() : nullptr;
}

// BankContainer

std::int32_t BankContainer::getTypeId() const {
    return kTypeId;
}

const Zbl::String& BankContainer::getTypeName() const {
    static const Zbl::String name(u"BankContainer");
    return name;
}

bool BankContainer::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* BankContainer::clone() const {
    return new BankContainer(*this);
}

// Only Bank items are accepted; a preset has to be added to a bank, not here.
bool BankContainer::addChild(Item* child) {
    return isZhSD<Bank>(child) && addFromSlot(*this, child, kFirstSlot);
}

Result BankContainer::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<BankContainer> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt32(value);
    return Result::kSuccess;
}

Result BankContainer::read(Zbl::Stream& stream, ReadContext& context) {
    return layering::readLayer(*this, stream, context, [&]() -> Result {
        const std::int32_t stored = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        value = stored;
        return Result::kSuccess;
    });
}

Bank* BankContainer::createBank() {
    return createFromSlot<Bank>(*this, kFirstSlot);
}

// HostChunkItem

HostChunkItem::HostChunkItem() {
    // Slot 0 holds a preset from the start, which in turn brings its own three children.
    createChildAt(Preset::kTypeId, kDomainZhSD, 0);
}

std::int32_t HostChunkItem::getTypeId() const {
    return kTypeId;
}

const Zbl::String& HostChunkItem::getTypeName() const {
    static const Zbl::String name(u"HostChunkItem");
    return name;
}

bool HostChunkItem::isOfType(std::int32_t typeId, std::int32_t domain) const {
    return (typeId == kTypeId && domain == kDomainZhSD) || Item::isOfType(typeId, domain);
}

Item* HostChunkItem::clone() const {
    return new HostChunkItem(*this);
}

Result HostChunkItem::write(Zbl::Stream& stream, WriteContext& context) const {
    const ItemFrameWriterT<HostChunkItem> frame(stream, context);
    if (const Result base = Item::write(stream, context); !base.succeeded()) return base;
    stream.writeInt32(layering::kLayerVersion);
    stream.writeInt32(kHostTextVersion);
    stream.writeWString(text);
    return Result::kSuccess;
}

Result HostChunkItem::read(Zbl::Stream& stream, ReadContext& context) {
    // This read spells out the layer steps itself: Item layer, layer version, then a second
    // version for the text. The order mirrors write.
    return layering::readFrame(stream, kTypeId, [&]() -> Result {
        if (!Item::read(stream, context).succeeded()) return Result::kFailed;
        const std::int32_t version = stream.readInt32();
        if (!stream.isGood()) return Result::kFailed;
        // An unknown layer version is reported as kBadVersion, so a caller can tell it from
        // damaged data. A wrong text version below gives plain kFailed.
        if (version != layering::kLayerVersion) return Result::kBadVersion;
        if (stream.readInt32() != kHostTextVersion) return Result::kFailed;
        Zbl::String stored = stream.readWString();
        if (!stream.isGood()) return Result::kFailed;
        text = std::move(stored);
        return Result::kSuccess;
    });
}

} // namespace Zh::MELO
