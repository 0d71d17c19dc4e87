#pragma once

#include <cstdint>

#include "kv70/repository/BinaryChunk.h"
#include "kv70/repository/Contexts.h"
#include "kv70/repository/Handles.h"
#include "kv70/repository/Result.h"

namespace Zh::Zbl {
class Path;
class Stream;
} // namespace Zh::Zbl

namespace Zh::MELO {

class Item;
class RepositoryRoot;
class SoundInfo;
class Uuid;

/** A base for the framework's objects that walk repository items; nothing but a virtual destructor. */
class ItemAccessor {
public:
    virtual ~ItemAccessor() = default;
};

/** One item tree under a repository root, read from and written to an image on a stream or a file. Paths
    inside the image (file references, picture names) are data: the repository never opens or follows them.
    One thread at a time. */
class Repository : public ItemAccessor {
public:
    /** The root is made by the installed factory; a missing factory is a broken invariant. */
    Repository();
    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;

    ~Repository() override;
    virtual Result write(Zbl::Stream& stream, WriteContext& context);
    /** 9 when the file cannot be opened for writing; a path without a file type gets the first one. */
    virtual Result writeFile(const Zbl::Path& path, WriteContext& context);
    virtual Result write(Zbl::Stream& stream);
    virtual Result writeFile(const Zbl::Path& path);
    /** Kept for their places among the operations; they answer 8 and do nothing. */
    virtual Result writeSelection();
    virtual Result readSelection();
    /** Reads an image into the tree. The tree changes only when the read succeeds: a failed read leaves it
        as it was (and the context without deferred records). */
    virtual Result read(Zbl::Stream& stream, ReadContext& context);
    virtual Result readFile(const Zbl::Path& path, ReadContext& context);
    virtual Result read(Zbl::Stream& stream);
    virtual Result readFile(const Zbl::Path& path);
    /** Loads what a read deferred of the item and, levels deep, of its descendants, from the stream that the
        read came from. False for no item or a failure. */
    virtual bool loadDeferred(HItem item, Zbl::Stream& stream, ReadContext& context, std::uint32_t levels);
    virtual bool loadDeferred(HItem item, Zbl::Stream& stream, const DeferredMap& map, std::uint32_t levels);
    virtual bool loadDeferredFile(HItem item, const Zbl::Path& path, ReadContext& context, std::uint32_t levels);
    virtual bool loadDeferredFile(HItem item, const Zbl::Path& path, const DeferredMap& map,
                                  std::uint32_t levels);

    // The accessors through which the plug-in shell reaches items. Each tests its handle (valid, or loaded
    // where it says so) and gives the neutral answer when the test fails.
    HItem getRootItem() const;
    /** Valid and not deferred; the children are not looked at. */
    static bool isLoaded(HItem item);
    /** Owned by the item; none for an invalid handle. */
    const Uuid* getItemId(HItem item) const;
    /** A new preset in the loaded parent's first free slot from its child count; invalid otherwise. */
    HPreset createPreset(HItem parent);
    void setSoundInfo(HPreset preset, const SoundInfo& info);
    /** Owned by the preset's record item; none when that item is deferred. */
    const SoundInfo* getSoundInfo(HPreset preset) const;
    std::int32_t getAuthoringApp(HPreset preset) const;
    bool isFactoryPreset(HPreset preset) const;
    bool setSoundName(HItem preset, const Zbl::String& name);
    /** The preset's chunk item lets the writer fill its chunk at once; its answer. */
    bool storePresetState(HPreset preset, const BinaryChunk::Writer& writer);
    /** Hands the reader a stream on the stored chunk; false when the preset or its chunk is not loaded. */
    bool loadPresetState(HPreset preset, const BinaryChunk::Reader& reader);

    /** The root itself, for this library and its tests. */
    RepositoryRoot& root() { return *rootItem; }
    const RepositoryRoot& root() const { return *rootItem; }

private:
    RepositoryRoot* rootItem;
};

} // namespace Zh::MELO
