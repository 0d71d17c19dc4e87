#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "kv70/platform/Stream.h"
#include "kv70/window/Picture.h"
#include "kv70/window/PictureProperties.h"

namespace Vesk {

class FontManager;

/** The module's resource stream of that id and type (little-endian), or null: without a module, or for an id
    no resource can have. The caller deletes it. */
Zh::Zbl::ResourceStream* openModuleResource(std::int32_t id, const char* typeName);

/** One id's place in a resource manager: the loaded resource, which the entry owns, and how many holders
    acquired it. Interface thread only. */
template <class T>
class ResourceEntry {
public:
    using ResourceType = T;
    /** Bytes of the entry's record in a map, after the id. */
    static constexpr std::int64_t kRecordSize = 4;

    ResourceEntry() = default;
    ResourceEntry(const ResourceEntry&) = delete;
    ResourceEntry& operator=(const ResourceEntry&) = delete;
    virtual ~ResourceEntry() { delete resource; }
    virtual void attach(T* loaded) { resource = loaded; }
    /** One int32, ignored; whether the stream is still good. */
    virtual bool read(Zh::Zbl::Stream& stream) {
        stream.readInt32();
        return stream.isGood();
    }
    virtual bool write(Zh::Zbl::Stream& stream) {
        stream.writeInt32(0);
        return stream.isGood();
    }

    T* resource = nullptr;
    std::int32_t referenceCount = 0;
};

/** A picture's entry: its properties from the picture map, applied to the picture when it is attached and by
    every setter afterwards. */
class PictureEntry : public ResourceEntry<Zh::Rwo::Picture>, public Zh::Rwo::PictureProperties {
public:
    static constexpr std::int64_t kRecordSize = Zh::Rwo::PictureProperties::kRecordSize;

    void attach(Zh::Rwo::Picture* loaded) override;
    /** The 33-byte properties record; an entry read from a map no longer takes its transparency from the
        picture. */
    bool read(Zh::Zbl::Stream& stream) override;
    bool write(Zh::Zbl::Stream& stream) override;

    void setTransparent(bool value) override;
    void setHorizontalFrames(bool value) override;
    void setLayout(std::int32_t value) override;
    void setFrameCount(std::int32_t value) override;
    void setTopBottomBorders(bool value) override;
    void setLeftRightBorders(bool value) override;
    void setTopBorder(std::int32_t value) override;
    void setBottomBorder(std::int32_t value) override;
    void setLeftBorder(std::int32_t value) override;
    void setRightBorder(std::int32_t value) override;

    bool takeTransparencyFromPicture = true;
};

/** Counted resources by id, with the maps that list them: the frame of the picture, font, font-data and
    sized-face managers. A resource is made on the first acquire of its id and deleted when the last holder
    releases it. Interface thread only. */
template <class Entry, class Key = std::int32_t>
class ResourceManagerBase {
public:
    using Resource = typename Entry::ResourceType;

    ResourceManagerBase() = default;
    ResourceManagerBase(const ResourceManagerBase&) = delete;
    ResourceManagerBase& operator=(const ResourceManagerBase&) = delete;
    virtual ~ResourceManagerBase() { ResourceManagerBase::clear(); }

    /** Map 0 loads nothing and succeeds; otherwise the map resource of the id and typeName, false without it.
        Entries already there stay. */
    virtual bool load(std::int32_t mapId) {
        if (mapId == 0) {
            loaded = true;
            return true;
        }
        std::unique_ptr<Zh::Zbl::ResourceStream> stream(openModuleResource(mapId, typeName()));
        if (!stream) {
            loaded = false;
            return false;
        }
        loaded = readMap(*stream);
        return loaded;
    }
    /** Reads another map into the entries; false when not loaded, for id 0 or without the map. */
    virtual bool addMap(std::int32_t mapId) {
        if (!loaded || mapId == 0) return false;
        std::unique_ptr<Zh::Zbl::ResourceStream> stream(openModuleResource(mapId, typeName()));
        return stream && readMap(*stream);
    }
    /** Deletes every entry with its resource. */
    virtual void clear() {
        if (!loaded) return;
        entries.clear();
        loaded = false;
    }
    /** The resource of the id, made on first use; counts the holder also when it gives null. */
    virtual Resource* acquire(Key id, std::int32_t flag) {
        std::unique_ptr<Entry>& slot = entries[id];
        if (!slot) slot.reset(createEntry());
        Entry& entry = *slot;
        if (entry.resource == nullptr) {
            if (Resource* made = createResource(entry, id, flag)) entry.attach(made);
        }
        ++entry.referenceCount;
        return entry.resource;
    }
    /** True when the id is no longer held (its resource is then deleted), also for an id without entry. */
    virtual bool release(Key id) {
        const auto found = entries.find(id);
        if (found == entries.end()) return true;
        Entry& entry = *found->second;
        if (entry.referenceCount > 0) --entry.referenceCount;
        if (entry.referenceCount == 0) {
            destroyResource(entry);
            return true;
        }
        return false;
    }
    /** Versions up to 2 carry no entries; from 3 a count and per entry its id and record. */
    virtual bool readMap(Zh::Zbl::Stream& stream) {
        const auto version = static_cast<std::uint32_t>(stream.readInt32());
        if (!stream.isGood()) return false;
        if (version <= 2) return true;
        const auto count = static_cast<std::uint32_t>(stream.readInt32());
        if (!stream.isGood()) return false;
        // A count the bytes left cannot hold is refused before any entry is made.
        const std::int64_t remaining = stream.getStorage()->bytesRemaining();
        if (remaining >= 0 && std::int64_t{count} * (4 + Entry::kRecordSize) > remaining) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const Key id = static_cast<Key>(stream.readInt32());
            if (!stream.isGood()) return false;
            std::unique_ptr<Entry>& slot = entries[id];
            if (!slot) slot.reset(createEntry());
            if (!slot || !slot->read(stream)) return false;
        }
        return true;
    }
    /** Version 3, the count, then each entry in ascending id order. */
    virtual bool writeMap(Zh::Zbl::Stream& stream) {
        stream.writeInt32(3);
        stream.writeInt32(static_cast<std::int32_t>(entries.size()));
        for (const auto& [id, entry] : entries) {
            stream.writeInt32(static_cast<std::int32_t>(id));
            entry->write(stream);
        }
        return stream.isGood();
    }
    virtual Entry* createEntry() { return new Entry; }
    /** The base makes an empty object of the type (none for a type that needs arguments). */
    virtual Resource* createResource(Entry&, Key, std::int32_t) {
        if constexpr (std::is_default_constructible_v<Resource>)
            return new Resource;
        else
            return nullptr;
    }
    virtual const char* typeName() const = 0;

    /** Gives up the resources still held (they are never deleted) and forgets their entries, so that a holder
        never draws with freed memory after its manager closed; answers how many there were. */
    virtual std::size_t abandonHeld() {
        std::size_t held = 0;
        for (auto& [id, entry] : entries) {
            if (entry->referenceCount > 0 && entry->resource != nullptr) {
                // Kept where the process can still reach them, for as long as it runs.
                static auto* const abandoned = new std::vector<Resource*>;
                abandoned->push_back(entry->resource);
                entry->resource = nullptr;
                ++held;
            }
        }
        return held;
    }

    bool isLoaded() const { return loaded; }
    const std::map<Key, std::unique_ptr<Entry>>& getEntries() const { return entries; }
    Entry* findEntry(Key id) const {
        const auto found = entries.find(id);
        return found == entries.end() ? nullptr : found->second.get();
    }

protected:
    /** Deletes the entry's resource at count 0; managers whose resources need more override it. */
    virtual void destroyResource(Entry& entry) {
        delete entry.resource;
        entry.resource = nullptr;
    }

    bool loaded = false;
    std::map<Key, std::unique_ptr<Entry>> entries;
};

/** A reference to a picture or font by id, kept in a control's, font's or panel item's record; the resolved
    object stays the manager's. It releases nothing itself: its owner releases through the manager. */
template <class T, class Manager>
class ResourceRef {
public:
    /** Version (any is accepted) and id; whether the stream is still good. */
    bool read(Zh::Zbl::Stream& stream) {
        stream.readInt32();
        id = stream.readInt32();
        return stream.isGood();
    }
    bool write(Zh::Zbl::Stream& stream) const {
        stream.writeInt32(1);
        stream.writeInt32(id);
        return stream.isGood();
    }
    /** Acquires the id once; false only when there is something to resolve and no manager. */
    bool resolve(Manager* manager, std::int32_t flag) {
        if (id != 0 && object == nullptr) {
            if (manager == nullptr) return false;
            object = manager->acquire(id, flag);
        }
        return true;
    }
    /** A changed id releases the old one; then resolves. True when it resolved (also for id 0). */
    bool setId(std::int32_t newId, Manager* manager, std::int32_t flag) {
        if (newId != id) {
            if (manager != nullptr && object != nullptr) manager->release(id);
            object = nullptr;
            id = newId;
        }
        if (manager == nullptr || object != nullptr) return false;
        resolve(manager, flag);
        return true;
    }
    /** Releases a resolved object through the manager and forgets it. */
    void unresolve(Manager* manager) {
        if (manager != nullptr && object != nullptr) manager->release(id);
        object = nullptr;
    }

    std::int32_t id = 0;
    T* object = nullptr;
};

/** The pictures of the module's "PICTURE" resources, listed with their properties in "PM" maps. */
class PictureManager : public ResourceManagerBase<PictureEntry> {
public:
    ~PictureManager() override;
    PictureEntry* createEntry() override { return new PictureEntry; }
    /** Decodes the "PICTURE" of the id; an entry that takes its transparency from the picture takes it now.
        Null without the resource or when it does not decode. */
    Zh::Rwo::Picture* createResource(PictureEntry& entry, std::int32_t id, std::int32_t flag) override;
    const char* typeName() const override { return "PM"; }
};

using PictureRef = ResourceRef<Zh::Rwo::Picture, PictureManager>;

/** What a form reaches the module's pictures and fonts through: opened once with the ids of its maps by the
    application or a dialog, closed when it goes. Interface thread only. */
class ResourceManager {
public:
    ResourceManager() = default;
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;
    virtual ~ResourceManager();
    virtual Zh::Zbl::ResourceStream* openResource(std::int32_t id, const char* typeName);
    /** A form's control id for the interface language; the module has no such map, so the id stays. */
    virtual std::int32_t mapControlId(std::int32_t /*formId*/, std::int32_t controlId) { return controlId; }
    /** Loads both maps; on a failure closes again. A second call on an open manager only answers true. */
    virtual bool open(std::int32_t pictureMapId, std::int32_t fontMapId);
    /** Adds each nonzero map; false when closed or both are 0. */
    virtual bool addMaps(std::int32_t pictureMapId, std::int32_t fontMapId);
    virtual void close();
    virtual PictureManager* createPictureManager();
    virtual FontManager* createFontManager(PictureManager* pictures);

    bool isOpen() const { return opened; }
    PictureManager* getPictureManager() const { return pictureManager; }
    FontManager* getFontManager() const { return fontManager; }

private:
    bool opened = false;
    PictureManager* pictureManager = nullptr;
    FontManager* fontManager = nullptr;
};

} // namespace Vesk
