/*
 * Carries clipboard data between a format object and its reader in the manner of COM data objects,
 * with its own memory blocks behind the HGLOBAL names. createDataObject() has the source write its
 * value into a block at once and keeps that block; DataObjectReader asks for the format, has the
 * target parse the block and then releases the medium. Lifetimes rest on reference counts: a
 * medium names either memory to free or an object to release, and ReleaseStgMedium() acts on
 * whichever applies.
 */
#include "kv70/window/DataObject.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "kv70/window/ClipBoardFormat.h"

namespace Zh::Rwo {

struct GlobalBlock {
    std::vector<std::uint8_t> bytes;
};

namespace {
// Blocks allocated and not yet freed. Relaxed order is enough, as no other data depends on the
// count.
std::atomic<std::int64_t> liveBlocks{0};
} // namespace

// The bytes start as zeros. If either the block or its bytes cannot be allocated, the result is
// null and the live count is unchanged.
HGLOBAL GlobalAlloc(std::size_t size) {
    auto* block = new (std::nothrow) GlobalBlock;
    if (block == nullptr) return nullptr;
    try {
        block->bytes.resize(size);
    } catch (const std::bad_alloc&) {
        delete block;
        return nullptr;
    }
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void GlobalFree(HGLOBAL memory) {
    if (memory == nullptr) return;
    delete memory;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t GlobalSize(HGLOBAL memory) {
    return memory != nullptr ? memory->bytes.size() : 0;
}

// The pointer stays good until GlobalFree(), since a block is not resized after its allocation.
// That is why GlobalUnlock() has nothing to do.
std::uint8_t* GlobalLock(HGLOBAL memory) {
    return memory != nullptr ? memory->bytes.data() : nullptr;
}

void GlobalUnlock(HGLOBAL) {}

std::int64_t liveGlobalBlocks() {
    return liveBlocks.load(std::memory_order_relaxed);
}

void ReleaseStgMedium(STGMEDIUM& medium) {
    // A stream or storage is always released; memory is freed only when nobody else answers for it.
    if ((medium.tymed == TYMED_ISTREAM || medium.tymed == TYMED_ISTORAGE) && medium.interfacePointer != nullptr)
        medium.interfacePointer->Release();
    else if (medium.tymed == TYMED_HGLOBAL && medium.pUnkForRelease == nullptr)
        GlobalFree(medium.hGlobal);
    // For borrowed memory this is the only step: the block stays with its owner, which merely
    // loses one reference.
    if (medium.pUnkForRelease != nullptr) medium.pUnkForRelease->Release();
    // Clears the caller's structure so that it no longer carries what was just released.
    medium = STGMEDIUM{};
}

namespace DETAIL {

namespace {

/** An enumerator over a copy of the formats (SHCreateStdEnumFmtEtc). */
class FormatEnumerator : public IEnumFORMATETC {
public:
    explicit FormatEnumerator(std::vector<FORMATETC> list) : formats(std::move(list)) {}
    HRESULT QueryInterface(InterfaceId iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == InterfaceId::enumFormatEtc || iid == InterfaceId::unknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++count); }
    std::uint32_t Release() override {
        const std::int32_t left = --count;
        if (left == 0) delete this;
        return static_cast<std::uint32_t>(left);
    }
    // S_OK means that the full number was delivered. With three formats, asking for two gives two
    // and S_OK, and asking for two again gives one and S_FALSE.
    HRESULT Next(std::uint32_t wanted, FORMATETC* out, std::uint32_t* fetched) override {
        std::uint32_t given = 0;
        while (given < wanted && position < formats.size() && out != nullptr)
            out[given++] = formats[position++];
        if (fetched != nullptr) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT Skip(std::uint32_t skipped) override {
        // Stops at the end of the list, so a large skip cannot move the position past it.
        position = std::min(formats.size(), position + skipped);
        return position < formats.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position = 0;
        return S_OK;
    }

private:
    // Private, so that the object can end only through Release().
    ~FormatEnumerator() override = default;
    std::vector<FORMATETC> formats;
    std::size_t position = 0;
    // Starts at one: that reference belongs to whoever receives the enumerator from
    // EnumFormatEtc().
    std::int32_t count = 1;
};

} // namespace

// Takes a snapshot: later changes to the source do not reach the object. A null source or a failed
// allocation leaves it without formats.
DirectDataObject::DirectDataObject(ClipBoardFormat* source) {
    if (source == nullptr) return;
    if (HGLOBAL memory = source->makeGlobal(); memory != nullptr) {
        Entry entry;
        entry.format = {source->getFormatId(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        entry.medium.tymed = TYMED_HGLOBAL;
        entry.medium.hGlobal = memory;
        entries.push_back(entry);
    }
}

DirectDataObject::~DirectDataObject() {
    for (Entry& entry : entries) {
        delete entry.format.ptd;
        ReleaseStgMedium(entry.medium);
    }
}

HRESULT DirectDataObject::QueryInterface(InterfaceId iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == InterfaceId::dataObject || iid == InterfaceId::unknown) {
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t DirectDataObject::AddRef() {
    return static_cast<std::uint32_t>(++referenceCount);
}

std::uint32_t DirectDataObject::Release() {
    const std::int32_t left = --referenceCount;
    if (left == 0) delete this;
    return static_cast<std::uint32_t>(left);
}

// Leaves the storage type out of the match, so callers check tymed themselves. The pointer leads
// into the vector and does not survive an added entry.
DirectDataObject::Entry* DirectDataObject::find(const FORMATETC& format) {
    for (Entry& entry : entries)
        if (entry.format.cfFormat == format.cfFormat && entry.format.dwAspect == format.dwAspect &&
            entry.format.lindex == format.lindex)
            return &entry;
    return nullptr;
}

HRESULT DirectDataObject::GetData(const FORMATETC* format, STGMEDIUM* medium) {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    Entry* entry = find(*format);
    // tymed is a set of bits: a request for memory or stream is met by an entry that holds memory.
    if (entry == nullptr || (entry->format.tymed & format->tymed) == 0) return DV_E_FORMATETC;
    *medium = STGMEDIUM{};
    medium->tymed = entry->medium.tymed;
    // The receiver gets the stored block itself, not a copy, and has to finish with
    // ReleaseStgMedium().
    medium->hGlobal = entry->medium.hGlobal;
    medium->interfacePointer = entry->medium.interfacePointer;
    const bool isInterface = medium->tymed == TYMED_ISTREAM || medium->tymed == TYMED_ISTORAGE;
    if (isInterface && medium->interfacePointer != nullptr) medium->interfacePointer->AddRef();
    medium->pUnkForRelease = entry->medium.pUnkForRelease;
    // The receiver releases the data object instead of freeing the memory the object keeps.
    if (medium->pUnkForRelease == nullptr && !isInterface) medium->pUnkForRelease = this;
    // Pairs with the Release() in ReleaseStgMedium(). It keeps the releasing object alive while
    // the receiver uses the medium.
    if (medium->pUnkForRelease != nullptr) medium->pUnkForRelease->AddRef();
    return S_OK;
}

HRESULT DirectDataObject::GetDataHere(const FORMATETC*, STGMEDIUM*) {
    return DV_E_FORMATETC;
}

// Tells the reasons apart: a target device is refused outright, then an unknown format, then a
// known format in another kind of storage.
HRESULT DirectDataObject::QueryGetData(const FORMATETC* format) {
    if (format == nullptr) return E_POINTER;
    if (format->ptd != nullptr) return DV_E_DVTARGETDEVICE;
    const Entry* entry = find(*format);
    if (entry == nullptr) return DV_E_FORMATETC;
    return (entry->format.tymed & format->tymed) != 0 ? S_OK : DV_E_TYMED;
}

HRESULT DirectDataObject::GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) {
    if (in == nullptr) return DV_E_FORMATETC;
    if (out != nullptr) out->ptd = nullptr;
    return in->lindex == -1 ? DATA_S_SAMEFORMATETC : DV_E_LINDEX;
}

// On success the object owns the medium and the caller must not release it. After an error return
// the medium still belongs to the caller.
HRESULT DirectDataObject::SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) {
    // The object only takes ownership.
    if (!release) return E_NOTIMPL;
    if (format == nullptr || medium == nullptr) return E_POINTER;
    Entry* entry = find(*format);
    if (entry == nullptr) {
        Entry added;
        added.format = *format;
        // The destructor deletes ptd, so the caller's pointer must not be kept.
        added.format.ptd = nullptr;
        entries.push_back(added);
        entry = &entries.back();
    }
    // Frees the data this call replaces; a newly added entry has only an empty medium here.
    ReleaseStgMedium(entry->medium);
    entry->medium = *medium;
    // Records the storage that actually arrived, since GetData() and QueryGetData() test requests
    // against it.
    entry->format.tymed = medium->tymed;
    if (IUnknown* releaser = entry->medium.pUnkForRelease; releaser != nullptr) {
        void* itsIdentity = nullptr;
        void* ownIdentity = nullptr;
        // COM objects are the same only if their IUnknown pointers are equal, so both sides are
        // queried. Each query adds a reference, which is given back at once.
        releaser->QueryInterface(InterfaceId::unknown, &itsIdentity);
        QueryInterface(InterfaceId::unknown, &ownIdentity);
        if (itsIdentity != nullptr) static_cast<IUnknown*>(itsIdentity)->Release();
        if (ownIdentity != nullptr) Release();
        // A medium whose release object is this object would keep it alive for ever.
        if (itsIdentity != nullptr && itsIdentity == ownIdentity) {
            entry->medium.pUnkForRelease = nullptr;
            // Gives back the reference that came with the medium.
            releaser->Release();
        }
    }
    return S_OK;
}

HRESULT DirectDataObject::EnumFormatEtc(std::uint32_t direction, IEnumFORMATETC** enumerator) {
    if (enumerator == nullptr) return E_POINTER;
    *enumerator = nullptr;
    // Only the reading direction can be listed, and an empty object gives no enumerator at all.
    if (direction != DATADIR_GET || entries.empty()) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    for (const Entry& entry : entries)
        formats.push_back(entry.format);
    *enumerator = new FormatEnumerator(std::move(formats));
    return S_OK;
}

HRESULT DirectDataObject::DAdvise(const FORMATETC*, std::uint32_t, IAdviseSink*, std::uint32_t*) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT DirectDataObject::DUnadvise(std::uint32_t) {
    return OLE_E_ADVISENOTSUPPORTED;
}

HRESULT DirectDataObject::EnumDAdvise(IEnumSTATDATA**) {
    return OLE_E_ADVISENOTSUPPORTED;
}

} // namespace DETAIL

// The caller owns the reference taken here and gives it back with Release(). The result is an
// object even when the source is null.
IDataObject* createDataObject(ClipBoardFormat* source) {
    auto* object = new DETAIL::DirectDataObject(source);
    object->AddRef();
    return object;
}

// Holds its own reference, so the data object outlives the reader even if the caller releases it
// first.
DataObjectReader::DataObjectReader(IDataObject* object) : data(object) {
    if (data != nullptr) data->AddRef();
}

DataObjectReader::~DataObjectReader() {
    if (data != nullptr) data->Release();
}

bool DataObjectReader::hasFormat(std::uint16_t formatId) const {
    if (data == nullptr) return false;
    const FORMATETC format{formatId, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return data->QueryGetData(&format) == S_OK;
}

// False covers a missing object, a format it does not offer and bytes the target refuses.
bool DataObjectReader::getData(ClipBoardFormat& target) const {
    if (data == nullptr) return false;
    const FORMATETC format{target.getFormatId(), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data->QueryGetData(&format) != S_OK) return false;
    STGMEDIUM medium;
    if (data->GetData(&format, &medium) != S_OK) return false;
    bool isRead = false;
    if (medium.tymed == TYMED_HGLOBAL) isRead = target.readGlobal(medium.hGlobal);
    // Comes after readGlobal(), because the block may go with this release, and runs even if
    // reading failed.
    ReleaseStgMedium(medium);
    return isRead;
}

} // namespace Zh::Rwo
