/*
 * Tests the data object that carries clipboard and drag data: the result code of each operation,
 * and who frees the memory it hands around. SetData with the release flag passes ownership of a
 * medium to the object, and GetData lends that memory out or, for a stream, adds a reference. Most
 * ownership checks compare the number of live global blocks before and after, so a leak or an
 * early release shows as a wrong count.
 */
#include "kv70/window/ClipBoardFormat.h"
#include "kv70/window/DataObject.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Zh::Rwo;

namespace {

/** A data object over a text, released when the holder goes. */
struct TextObject {
    // The format is a local that ends with this constructor, so the object must not depend on it
    // afterwards.
    explicit TextObject(const char16_t* text) {
        TextClipBoardFormat format;
        format.text = text;
        object = createDataObject(&format);
    }
    ~TextObject() { object->Release(); }
    IDataObject* object;
};

// The request that matches a TextObject exactly. Tests change one field of it at a time, so that a
// refusal can be traced to that field.
FORMATETC textRequest() {
    return {TextClipBoardFormat::kFormatId, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Pairs a call with its expected code. The call takes the object as a parameter, so that each case
// can run on a fresh one.
struct ResultCase {
    const char* catches;
    std::function<HRESULT(IDataObject&)> call;
    HRESULT expected;
};

} // namespace

TEST(DirectDataObject, answersEachOperationWithTheDesignsResultCode) {
    DVTARGETDEVICE device;
    const ResultCase cases[] = {
        {"an index other than -1 is not canonical",
         [](IDataObject& o) {
             FORMATETC in = textRequest(), out;
             // Only -1, meaning the whole content, is accepted as an index.
             in.lindex = 0;
             return o.GetCanonicalFormatEtc(&in, &out);
         },
         DV_E_LINDEX},
        {"index -1 is the same format",
         [](IDataObject& o) {
             FORMATETC in = textRequest(), out;
             return o.GetCanonicalFormatEtc(&in, &out);
         },
         DATA_S_SAMEFORMATETC},
        {"no in format", [](IDataObject& o) { FORMATETC out; return o.GetCanonicalFormatEtc(nullptr, &out); },
         DV_E_FORMATETC},
        {"a request naming a target device",
         [&device](IDataObject& o) {
             FORMATETC request = textRequest();
             // The address is all that matters here: naming any device is refused, so the
             // structure is left unfilled.
             request.ptd = &device;
             return o.QueryGetData(&request);
         },
         DV_E_DVTARGETDEVICE},
        {"an entry matching in all but its storage kind",
         [](IDataObject& o) {
             FORMATETC request = textRequest();
             // The format is held but only as global memory. The answer differs from the one for
             // an unknown format, which tells a caller that another storage kind may work.
             request.tymed = TYMED_ISTREAM;
             return o.QueryGetData(&request);
         },
         DV_E_TYMED},
        {"a format it does not hold",
         [](IDataObject& o) {
             FORMATETC request = textRequest();
             request.cfFormat = 1;
             return o.QueryGetData(&request);
         },
         DV_E_FORMATETC},
        {"the format it holds", [](IDataObject& o) { FORMATETC r = textRequest(); return o.QueryGetData(&r); }, S_OK},
        {"GetDataHere is never served",
         [](IDataObject& o) {
             FORMATETC r = textRequest();
             STGMEDIUM m;
             return o.GetDataHere(&r, &m);
         },
         DV_E_FORMATETC},
        {"advise", [](IDataObject& o) { std::uint32_t c = 0; return o.DAdvise(nullptr, 0, nullptr, &c); },
         OLE_E_ADVISENOTSUPPORTED},
        {"unadvise", [](IDataObject& o) { return o.DUnadvise(1); }, OLE_E_ADVISENOTSUPPORTED},
        {"advise enumeration", [](IDataObject& o) { return o.EnumDAdvise(nullptr); }, OLE_E_ADVISENOTSUPPORTED},
        {"enumeration for setting",
         [](IDataObject& o) {
             IEnumFORMATETC* e = nullptr;
             return o.EnumFormatEtc(2, &e);
         },
         E_NOTIMPL},
        {"another interface",
         [](IDataObject& o) {
             // Starts non-null, so the case also checks that a refused query clears the pointer.
             // If it did not, S_FALSE would come back and fail the comparison.
             void* p = &o;
             const HRESULT r = o.QueryInterface(InterfaceId::dropTarget, &p);
             return p == nullptr ? r : S_FALSE;
         },
         E_NOINTERFACE},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.catches);
        // Made anew for each case, so no call can affect the next.
        TextObject data(u"abc");
        EXPECT_EQ(c.call(*data.object), c.expected);
    }
}

TEST(DirectDataObject, setDataWithoutTheReleaseFlagChangesNothing) {
    TextObject data(u"abc");
    HGLOBAL memory = GlobalAlloc(4);
    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = memory;
    FORMATETC other = textRequest();
    other.cfFormat = 1;
    // Without the flag the caller keeps the medium. The object refuses instead of copying, which
    // is why this test frees the memory itself at the end.
    EXPECT_EQ(data.object->SetData(&other, &medium, false), E_NOTIMPL);
    EXPECT_EQ(data.object->QueryGetData(&other), DV_E_FORMATETC);
    TextClipBoardFormat read;
    EXPECT_TRUE(DataObjectReader(data.object).getData(read));
    EXPECT_EQ(read.text, u"abc");
    GlobalFree(memory);
}

TEST(DirectDataObject, setDataTakesTheMediumAndHoldsNoReferenceOnItself) {
    // A baseline rather than zero, since blocks from elsewhere in the program may be alive.
    const std::int64_t before = liveGlobalBlocks();
    IDataObject* object = createDataObject(nullptr);
    // A medium whose release object is the data object itself: the object must not keep itself alive.
    TextClipBoardFormat text;
    text.text = u"xyz";
    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = text.makeGlobal();
    // This reference belongs to the medium and passes to the object with it. Nothing in the test
    // releases it.
    object->AddRef();
    medium.pUnkForRelease = object;
    FORMATETC format = textRequest();
    ASSERT_EQ(object->SetData(&format, &medium, true), S_OK);
    // The replaced medium is released; the new one taken.
    STGMEDIUM second;
    second.tymed = TYMED_HGLOBAL;
    second.hGlobal = GlobalAlloc(2);
    // The same format again, so the entry is replaced and not added. The first block is freed and
    // the second kept, hence one block above the baseline.
    ASSERT_EQ(object->SetData(&format, &second, true), S_OK);
    EXPECT_EQ(liveGlobalBlocks(), before + 1);
    // Only the creator's reference is left by now. Had the one given with the medium survived,
    // this would return 1 and the object would leak.
    EXPECT_EQ(object->Release(), 0u) << "the self-reference was dropped";
    EXPECT_EQ(liveGlobalBlocks(), before);
}

TEST(DirectDataObject, releasingTheLastReferenceFreesEveryMedium) {
    const std::int64_t before = liveGlobalBlocks();
    IDataObject* object = nullptr;
    {
        // The scope ends the format before the object is used, which shows that the object owns
        // its data.
        TextClipBoardFormat text;
        text.text = u"one";
        object = createDataObject(&text);
    }
    STGMEDIUM added;
    added.tymed = TYMED_HGLOBAL;
    added.hGlobal = GlobalAlloc(8);
    FORMATETC other = textRequest();
    other.cfFormat = 1;
    ASSERT_EQ(object->SetData(&other, &added, true), S_OK);
    // One block for the text from creation and one for the medium just added.
    EXPECT_EQ(liveGlobalBlocks(), before + 2);
    // A reader's medium names the data object as its release object: the memory stays the object's.
    FORMATETC request = textRequest();
    STGMEDIUM given;
    ASSERT_EQ(object->GetData(&request, &given), S_OK);
    EXPECT_EQ(given.pUnkForRelease, object);
    // Drops the reference on the object named in the medium instead of freeing the block, so the
    // count below is unchanged.
    ReleaseStgMedium(given);
    EXPECT_EQ(liveGlobalBlocks(), before + 2);
    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    // One slot more than the two formats held. Next therefore fills two, sets fetched to 2 and
    // returns S_FALSE for the shortfall.
    FORMATETC listed[3];
    std::uint32_t fetched = 0;
    EXPECT_EQ(formats->Next(3, listed, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    formats->Release();
    // Reaching 0 also proves that neither the released medium nor the enumerator still holds a
    // reference.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(liveGlobalBlocks(), before);
}

TEST(DataObjectReader, refusesAFormatThatIsAbsentOrNotGlobalMemory) {
    TextObject data(u"abc");
    DataObjectReader reader(data.object);
    EXPECT_TRUE(reader.hasFormat(TextClipBoardFormat::kFormatId));
    // Format 1 is a different id from the one TextClipBoardFormat uses.
    EXPECT_FALSE(reader.hasFormat(1));
    InternalClipBoardFormat internal;
    EXPECT_FALSE(reader.getData(internal));
    // A reader over no object is allowed and simply finds nothing.
    EXPECT_FALSE(DataObjectReader(nullptr).getData(internal));
}

namespace {
/** A stream that only counts its references. */
class CountedStream : public IUnknown {
public:
    HRESULT QueryInterface(InterfaceId, void** object) override {
        *object = this;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++count); }
    // Does not delete at zero, because the stream lives on the test's stack.
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--count); }
    // The first reference is the test's own, so 1 is the count to return to at the end.
    std::int32_t count = 1;
};
} // namespace

TEST(DirectDataObject, handsAStreamOutWithAReferenceOfItsOwn) {
    CountedStream stream;
    IDataObject* object = createDataObject(nullptr);
    STGMEDIUM medium;
    medium.tymed = TYMED_ISTREAM;
    medium.interfacePointer = &stream;
    stream.AddRef(); // the data object's
    const FORMATETC format{5, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    ASSERT_EQ(object->SetData(&format, &medium, true), S_OK);
    STGMEDIUM given;
    ASSERT_EQ(object->GetData(&format, &given), S_OK);
    EXPECT_EQ(given.interfacePointer, &stream);
    EXPECT_EQ(given.pUnkForRelease, nullptr) << "a stream needs no release object";
    // One reference each for the test, the data object and the medium just given out. Releasing
    // the medium leaves 2, and releasing the object leaves 1.
    EXPECT_EQ(stream.count, 3);
    ReleaseStgMedium(given);
    EXPECT_EQ(stream.count, 2);
    object->Release();
    EXPECT_EQ(stream.count, 1) << "the object's reference went with it";
}
