#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zh::Rwo {

class ClipBoardFormat;

/** The counted data exchange that OLE's data object and global memory stand for: the window layer's own
    COM-shaped interfaces with their result codes, which never leave the process. Interface thread only. */
using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
inline constexpr HRESULT DV_E_DVTARGETDEVICE = static_cast<HRESULT>(0x80040065u);
inline constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068u);
inline constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = 0x00040130;
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

/** Storage kinds (TYMED bits), the aspect and the enumeration direction. */
inline constexpr std::uint32_t TYMED_HGLOBAL = 1;
inline constexpr std::uint32_t TYMED_FILE = 2;
inline constexpr std::uint32_t TYMED_ISTREAM = 4;
inline constexpr std::uint32_t TYMED_ISTORAGE = 8;
inline constexpr std::uint32_t DVASPECT_CONTENT = 1;
inline constexpr std::uint32_t DATADIR_GET = 1;

/** Interface ids. */
enum class InterfaceId { unknown, dataObject, enumFormatEtc, dropTarget, dropSource };

class IUnknown {
public:
    virtual HRESULT QueryInterface(InterfaceId iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

/** Global memory: a block of bytes with its size, owned by whoever holds the handle. */
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
/** GMEM_FIXED: null when the bytes cannot be had. */
HGLOBAL GlobalAlloc(std::size_t size);
void GlobalFree(HGLOBAL memory);
std::size_t GlobalSize(HGLOBAL memory);
std::uint8_t* GlobalLock(HGLOBAL memory);
void GlobalUnlock(HGLOBAL memory);
/** Blocks allocated and not yet freed, process-wide (for tests of ownership). */
std::int64_t liveGlobalBlocks();

/** A target device description; the layer never makes one, a request may name one. */
struct DVTARGETDEVICE {
    std::uint32_t size = 0;
};

struct FORMATETC {
    std::uint16_t cfFormat = 0;
    DVTARGETDEVICE* ptd = nullptr;
    std::uint32_t dwAspect = DVASPECT_CONTENT;
    std::int32_t lindex = -1;
    std::uint32_t tymed = TYMED_HGLOBAL;
};

struct STGMEDIUM {
    std::uint32_t tymed = 0;
    HGLOBAL hGlobal = nullptr;         // TYMED_HGLOBAL
    IUnknown* interfacePointer = nullptr; // TYMED_ISTREAM, TYMED_ISTORAGE
    IUnknown* pUnkForRelease = nullptr;
};

/** Gives a medium back: its release object is released when there is one, else the memory is freed (or the
    stream or storage released); the medium is empty afterwards. */
void ReleaseStgMedium(STGMEDIUM& medium);

class IEnumFORMATETC : public IUnknown {
public:
    /** Up to count formats; S_FALSE when fewer were left. */
    virtual HRESULT Next(std::uint32_t count, FORMATETC* formats, std::uint32_t* fetched) = 0;
    virtual HRESULT Skip(std::uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
};

class IAdviseSink;
class IEnumSTATDATA;

class IDataObject : public IUnknown {
public:
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) = 0;
    virtual HRESULT EnumFormatEtc(std::uint32_t direction, IEnumFORMATETC** enumerator) = 0;
    virtual HRESULT DAdvise(const FORMATETC* format, std::uint32_t flags, IAdviseSink* sink,
                            std::uint32_t* connection) = 0;
    virtual HRESULT DUnadvise(std::uint32_t connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) = 0;
};

namespace DETAIL {

/** The layer's data object: entries of a format and the medium it holds, owned by the object, which deletes
    itself when its last reference goes. */
class DirectDataObject : public IDataObject {
public:
    /** One entry in the format of the source when it gives a value (ClipBoardFormat::makeGlobal). The count
        starts at 0: the creator adds the first reference. */
    explicit DirectDataObject(ClipBoardFormat* source);
    DirectDataObject(const DirectDataObject&) = delete;
    DirectDataObject& operator=(const DirectDataObject&) = delete;

    HRESULT QueryInterface(InterfaceId iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT QueryGetData(const FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) override;
    HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, bool release) override;
    HRESULT EnumFormatEtc(std::uint32_t direction, IEnumFORMATETC** enumerator) override;
    HRESULT DAdvise(const FORMATETC* format, std::uint32_t flags, IAdviseSink* sink,
                    std::uint32_t* connection) override;
    HRESULT DUnadvise(std::uint32_t connection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** enumerator) override;

    std::size_t entryCount() const { return entries.size(); }

private:
    ~DirectDataObject() override;
    struct Entry {
        FORMATETC format;
        STGMEDIUM medium;
    };
    /** The entry of the same format id, aspect and index; null when none. */
    Entry* find(const FORMATETC& format);

    std::vector<Entry> entries;
    std::int32_t referenceCount = 0;
};

} // namespace DETAIL

/** A new data object over the source (may be null: no entry) with one reference. */
IDataObject* createDataObject(ClipBoardFormat* source);

/** Reads values out of a data object, holding one reference on it while it lives. */
class DataObjectReader {
public:
    explicit DataObjectReader(IDataObject* data);
    ~DataObjectReader();
    DataObjectReader(const DataObjectReader&) = delete;
    DataObjectReader& operator=(const DataObjectReader&) = delete;

    /** The object offers the format as global memory. */
    bool hasFormat(std::uint16_t formatId) const;
    /** Fills the format object from the object's value in its format; false when it has none, it is no global
        memory, or the format object refuses it. */
    bool getData(ClipBoardFormat& format) const;
    IDataObject* getDataObject() const { return data; }

private:
    IDataObject* data;
};

} // namespace Zh::Rwo
