#pragma once

#include <cstdint>

#include "kv70/repository/Contexts.h"
#include "kv70/repository/Result.h"

namespace Zh::Zbl {
class Path;
class Stream;
} // namespace Zh::Zbl

namespace Zh::MELO {

class Item;
class RepositoryRoot;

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
    virtual bool loadDeferred(Item* item, Zbl::Stream& stream, ReadContext& context, std::uint32_t levels);
    virtual bool loadDeferred(Item* item, Zbl::Stream& stream, const DeferredMap& map, std::uint32_t levels);
    virtual bool loadDeferredFile(Item* item, const Zbl::Path& path, ReadContext& context,
                                  std::uint32_t levels);
    virtual bool loadDeferredFile(Item* item, const Zbl::Path& path, const DeferredMap& map,
                                  std::uint32_t levels);

    RepositoryRoot& getRootItem() { return *root; }
    const RepositoryRoot& getRootItem() const { return *root; }

private:
    RepositoryRoot* root;
};

} // namespace Zh::MELO
