/*
 * Drives the kit's ids, strings, parameters, factory, components, controller, view and host
 * objects the way a host would, and compares result codes, outputs and reference counts. The
 * doubles and helpers come first: Tracked tells when an object is destroyed, while Receiver and
 * FakeHandler record what reaches them. Heap objects start with one reference that belongs to the
 * test and are freed through release, in the test body or in a fixture's TearDown. Many tests walk
 * a table of cases; a new case is usually just a new row, but some rows depend on the state the
 * row before them left.
 */
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/EditorView.h"
#include "platform/vst3/HostObjects.h"
#include "platform/vst3/PluginFactory.h"
#include "platform/vst3/Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace platform::vst3 {
namespace {

using Steinberg::FUID;
using Steinberg::FUnknown;
using Steinberg::kInvalidArgument;
using Steinberg::kNoInterface;
using Steinberg::kNotImplemented;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::TUID;
namespace Vst = Steinberg::Vst;

// ---- Test doubles

/** Any of the kit's classes, telling when it is destroyed. */
template <class Base> class Tracked : public Base {
public:
    // The flag is held by reference and not cleared here: the caller must start it as false and
    // keep it alive until the object is gone. The remaining arguments go on to Base's constructor.
    template <class... Args>
    explicit Tracked(bool& destroyed, Args&&... args) : Base(std::forward<Args>(args)...), gone(destroyed) {}
    // The override compiles only when Base has a virtual destructor. That matters, because release
    // deletes through Base's own type and must still get here to set the flag.
    ~Tracked() override { gone = true; }

private:
    bool& gone;
};

// The using lines make these members public in this class, so that tests can build and inspect
// buses without writing a plug-in of their own.
class TestComponent : public Component {
public:
    using Component::addAudioInput;
    using Component::addAudioOutput;
    using Component::addEventInput;
    using Component::busList;
    using Component::removeAudioBuses;
    using Component::setControllerClass;
};

class TestEffect : public AudioEffect {
public:
    // Does no audio work; the tests look just at buses, sample sizes and the stored setup.
    Steinberg::tresult PLUGIN_API process(Vst::ProcessData& /*data*/) override { return kResultOk; }
    using AudioEffect::addAudioInput;
    using AudioEffect::addAudioOutput;
    // Shows the stored setup, so that a test can tell whether a refused one replaced it.
    const Vst::ProcessSetup& setup() const { return processSetup; }
};

class TestController : public EditController {
public:
    // info starts zeroed, so the fields not set here have known values. The default goes through
    // Parameter's constructor, which clamps it: 2.0 is stored as 1.0. The order of the calls gives
    // the index, and id gives the lookup key.
    Parameter& addParameter(Vst::ParamID id, double defaultValue) {
        Vst::ParameterInfo info{};
        info.id = id;
        info.defaultNormalizedValue = defaultValue;
        return parameters.add(std::make_unique<Parameter>(info));
    }
};

/** A connection point that keeps what it was sent. */
class Receiver : public ComponentBase {
public:
    // Looks under the fixed name "value" for an integer and for a block. A message that uses
    // another name still leaves its id in ids, but no entry in the other two lists.
    Steinberg::tresult PLUGIN_API notify(Vst::IMessage* message) override {
        if (message == nullptr) return kInvalidArgument;
        ids.emplace_back(message->getMessageID());
        Vst::IAttributeList* attributes = message->getAttributes();
        Steinberg::int64 number = 0;
        if (attributes->getInt("value", number) == kResultOk) integers.push_back(number);
        const void* data = nullptr;
        Steinberg::uint32 size = 0;
        // The block is copied with its size while the message is still alive; taking it as a C
        // string would end it at the first zero byte.
        if (attributes->getBinary("value", data, size) == kResultOk)
            blocks.emplace_back(static_cast<const char*>(data), size);
        return kResultOk;
    }

    std::vector<std::string> ids;
    std::vector<Steinberg::int64> integers;
    std::vector<std::string> blocks;
};

/** A host's component handler; the second interface only when asked for. */
class FakeHandler : public Vst::IComponentHandler, public Vst::IComponentHandler2 {
public:
    // The class implements both interfaces either way. The flag decides only what queryInterface
    // admits to, which is how a host without the second interface appears to the controller.
    explicit FakeHandler(bool offersSecond) : second(offersSecond) {}
    virtual ~FakeHandler() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const TUID queried, void** object) override {
        // The class has two FUnknown bases, one for each interface, so a direct cast would be
        // ambiguous. Going through IComponentHandler picks one of them, and the same one each
        // time.
        if (offerInterface(queried, static_cast<FUnknown*>(static_cast<Vst::IComponentHandler*>(this)),
                           object) ||
            offerInterface(queried, static_cast<Vst::IComponentHandler*>(this), object) ||
            (second && offerInterface(queried, static_cast<Vst::IComponentHandler2*>(this), object)))
            return kResultOk;
        *object = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override {
        Steinberg::uint32 left = 0;
        if (references.drop(left)) delete this;
        return left;
    }

    Steinberg::tresult PLUGIN_API beginEdit(Vst::ParamID id) override { return record("begin", id); }
    // The value is dropped: the log shows that an edit arrived and for which parameter, not what
    // was set.
    Steinberg::tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue /*value*/) override {
        return record("perform", id);
    }
    Steinberg::tresult PLUGIN_API endEdit(Vst::ParamID id) override { return record("end", id); }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
        return record("restart", static_cast<Vst::ParamID>(flags));
    }
    // The state is logged as a number, so true appears as "dirty 1".
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override { return record("dirty", state); }
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString /*name*/) override {
        return kResultFalse;
    }
    // Group edits are refused and leave no entry in calls.
    Steinberg::tresult PLUGIN_API startGroupEdit() override { return kResultFalse; }
    Steinberg::tresult PLUGIN_API finishGroupEdit() override { return kResultFalse; }

    std::vector<std::string> calls;

private:
    // Joins the name and the number with a space, as in "begin 10". Entries are in call order, so
    // comparing the whole vector checks the sequence too.
    Steinberg::tresult record(const char* what, Vst::ParamID id) {
        calls.push_back(std::string(what) + " " + std::to_string(id));
        return kResultOk;
    }

    bool second;
    ReferenceCount references;
};

/** The count an object holds now: one added and taken away again. */
Steinberg::uint32 referencesOf(FUnknown* object) {
    // The caller must hold a reference of its own. The count then goes from 1 to 2 and back, and
    // release returns 1 without destroying the object.
    object->addRef();
    return object->release();
}

// The digits come out in upper case and without dashes, so an expected text has to be written that
// way.
std::string hexOf(const TUID data) {
    FUID::String text;
    FUID::fromTUID(data).toString(text);
    return text;
}

// ---- Interface ids

TEST(InterfaceIdTest, KnownIdKeepsItsBytesInWrittenOrder) {
    // The same id is checked as text, as raw bytes and as four numbers. A byte-order mistake that
    // cancels itself out in one conversion then still shows in another.
    EXPECT_EQ(hexOf(Vst::IComponent::iid.toTUID()), "E831FF31F2D54301928EBBEE25697802");
    // Read as unsigned, because 0xE8 held in an int8 is negative and would not compare equal to
    // 0xE8.
    const auto* bytes = reinterpret_cast<const unsigned char*>(Vst::IComponent::iid.toTUID());
    EXPECT_EQ(bytes[0], 0xE8);
    EXPECT_EQ(bytes[15], 0x02);
    EXPECT_EQ(FUID(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802), Vst::IComponent::iid);

    Steinberg::uint32 longs[4];
    Vst::IComponent::iid.to4Int(longs[0], longs[1], longs[2], longs[3]);
    EXPECT_EQ(longs[0], 0xE831FF31u);
    EXPECT_EQ(longs[1], 0xF2D54301u);
    EXPECT_EQ(longs[2], 0x928EBBEEu);
    EXPECT_EQ(longs[3], 0x25697802u);
    EXPECT_EQ(Vst::IComponent::iid.getLong3(), 0x928EBBEEu);
}

TEST(InterfaceIdTest, IdsOfEachHeaderFamilyMatchTheirDeclarations) {
    // One from each header family; a missing definition would not link.
    struct Case {
        // A reference to the real definition instead of a copy; naming it is what makes the linker
        // look for it.
        const FUID& id;
        const char* hex;
    };
    const Case cases[] = {
        {FUnknown::iid, "00000000 00000000 C0000000 00000046"},
        {Steinberg::IPluginFactory3::iid, "4555A2AB C1234E57 9B122910 36878931"},
        {Steinberg::IPlugView::iid, "5BC32507 D06049EA A6151B52 2B755B29"},
        {Steinberg::Linux::IRunLoop::iid, "18C35366 97764F1A 9C5B8385 7A871389"},
        {Vst::IAudioProcessor::iid, "42043F99 B7DA453C A569E79D 9AAEC33D"},
        {Vst::IHostApplication::iid, "58E595CC DB2D4969 8B6AAF8C36A664E5"},
        {Vst::ChannelContext::IInfoListener::iid, "0F194781 8D984ADA BBA0C1EF C011D8D0"},
        {Presonus::IPlugInViewScaling::iid, "65ED9690 8AC44525 8AADEF7A72EA703F"},
    };
    for (const Case& c : cases) {
        std::string expected = c.hex;
        // The spaces only make the table easier to read; hexOf writes 32 digits in one run, so
        // they have to go before the comparison.
        std::erase(expected, ' ');
        EXPECT_EQ(hexOf(c.id.toTUID()), expected);
    }
}

TEST(FuidTest, TextFormsRoundTrip) {
    const FUID id(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // Serves both forms in turn: the plain one needs 33 characters and the registry one 39,
    // terminators included.
    char text[64];
    id.toString(text);
    EXPECT_STREQ(text, "E831FF31F2D54301928EBBEE25697802");
    FUID fromText;
    ASSERT_TRUE(fromText.fromString(text));
    EXPECT_EQ(fromText, id);

    id.toRegistryString(text);
    EXPECT_STREQ(text, "{E831FF31-F2D5-4301-928E-BBEE25697802}");
    FUID fromRegistry;
    ASSERT_TRUE(fromRegistry.fromRegistryString(text));
    EXPECT_EQ(fromRegistry, id);

    FUID lower;
    // Reading takes either letter case although writing gives upper case only, so this text yields
    // the same id without coming back letter for letter.
    ASSERT_TRUE(lower.fromRegistryString("{e831ff31-f2d5-4301-928e-bbee25697802}"));
    EXPECT_EQ(lower, id);
}

TEST(FuidTest, MalformedTextLeavesTheIdAsItWas) {
    // Not all zero, so that a failed parse which cleared the id would be noticed.
    const FUID original(1, 2, 3, 4);
    // In turn: no text, empty text, 31 digits, 33 digits, a G as the first digit, and a dash
    // inside 32 characters. Only the last two pass the length test and reach the digit reading.
    const char* plain[] = {nullptr,
                           "",
                           "E831FF31F2D54301928EBBEE2569780",
                           "E831FF31F2D54301928EBBEE256978021",
                           "G831FF31F2D54301928EBBEE25697802",
                           "E831FF31-F2D54301928EBBEE2569780"};
    for (const char* text : plain) {
        FUID id = original;
        EXPECT_FALSE(id.fromString(text)) << (text != nullptr ? text : "null");
        EXPECT_EQ(id, original);
    }
    // The text with the displaced dash and the one with a Z are the ones with 38 characters. The
    // first fails after four bytes, where F stands in place of a dash. The second fails at its
    // last digit, with fifteen bytes already parsed, which proves that parsing does not write
    // straight into the id.
    const char* registry[] = {nullptr,
                              "E831FF31-F2D5-4301-928E-BBEE25697802",
                              "{E831FF31-F2D5-4301-928E-BBEE25697802",
                              "{E831FF31F2D5-4301-928E-BBEE25697802-}",
                              "{E831FF31-F2D5-4301-928E-BBEE2569780Z}",
                              "{E831FF31-F2D5-4301-928E-BBEE256978022}",
                              "{E831FF31-F2D5-4301-928E-BBEE2569780}"};
    for (const char* text : registry) {
        FUID id = original;
        EXPECT_FALSE(id.fromRegistryString(text)) << (text != nullptr ? text : "null");
        EXPECT_EQ(id, original);
    }
}

TEST(FuidTest, PrintStyles) {
    const FUID id(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    struct Case {
        Steinberg::int32 style;
        const char* expected;
    };
    // The inline style has no case of its own in print and is reached through its default branch;
    // the other three have one each.
    const Case cases[] = {
        {FUID::kINLINE_UID, "INLINE_UID (0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)"},
        {FUID::kDECLARE_UID, "DECLARE_UID (0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)"},
        {FUID::kFUID, "FUID (0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)"},
        {FUID::kCLASS_UID, "DECLARE_CLASS_IID (Interface, 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802)"},
    };
    for (const Case& c : cases) {
        // print is not told the size of the buffer, so it must be ample: the longest of these
        // forms takes 78 bytes with its terminator.
        char text[128] = {};
        id.print(text, c.style);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(FuidTest, GeneratedIdsAreValidAndDistinct) {
    FUID empty;
    EXPECT_FALSE(empty.isValid());
    FUID first;
    FUID second;
    ASSERT_TRUE(first.generate());
    ASSERT_TRUE(second.generate());
    EXPECT_TRUE(first.isValid());
    // 122 of the 128 bits are random, as generate fixes six. Two equal ids in a row would point to
    // a source that repeats itself and not to chance.
    EXPECT_NE(first, second);
    // The registry form of a generated id reads back as the same id.
    char text[64];
    first.toRegistryString(text);
    FUID back;
    ASSERT_TRUE(back.fromRegistryString(text));
    EXPECT_EQ(back, first);
}

TEST(FuidTest, CopiesAndAtomicAdd) {
    const FUID id(5, 6, 7, 8);
    FUID copied(id);
    // Where the header declares no move constructor, the copy constructor takes this call. The
    // test holds in both builds, as either way the sixteen bytes are copied.
    FUID moved(std::move(copied));
    FUID assigned;
    assigned = moved;
    EXPECT_EQ(assigned, id);

    Steinberg::int32 value = 1;
    // Returns the new value, not the old one: 1 + 1 gives 2, then 2 - 2 gives 0, the result a
    // reference count would act on.
    EXPECT_EQ(Steinberg::FUnknownPrivate::atomicAdd(value, 1), 2);
    EXPECT_EQ(Steinberg::FUnknownPrivate::atomicAdd(value, -2), 0);
    EXPECT_EQ(value, 0);
}

// ---- Reference counting and interface queries

/** An interface a query answers, and the sub-object of the made object it must answer with. */
struct Face {
    const FUID* id;
    // The address after conversion to the interface type. In an object with several bases the
    // sub-objects lie at different addresses, so this is not simply the address of the object.
    void* expected;
};

// object must still have its class type here, since the static_cast is what moves the pointer to
// the right sub-object. After a detour through void* that step would be lost.
template <class Interface, class Object> Face faceOf(Object* object) {
    return {&Interface::iid, static_cast<Interface*>(object)};
}

// object carries the one reference from creation, and whoever calls make has to release it. The
// faces are plain addresses and hold no references.
struct Made {
    FUnknown* object;
    std::vector<Face> faces;
};

// One class under test. make builds a fresh object for each call, tied to the caller's flag, and
// refused names an interface that the class must not answer.
struct ObjectCase {
    const char* name;
    std::function<Made(bool& destroyed)> make;
    const FUID* refused;
};

FUnknown* unknownOf(ComponentBase* object) {
    // ComponentBase reaches FUnknown through both IPluginBase and IConnectionPoint, so the path
    // has to be spelled out. It must be the same one queryInterface uses for FUnknown, or the
    // pointer comparison fails.
    return static_cast<FUnknown*>(static_cast<Steinberg::IPluginBase*>(object));
}

/** The faces every ComponentBase answers, FUnknown being the IPluginBase of the base. */
std::vector<Face> baseFaces(ComponentBase* object) {
    return {{&FUnknown::iid, unknownOf(object)},
            faceOf<Steinberg::IPluginBase>(object),
            faceOf<Vst::IConnectionPoint>(object)};
}

/** A class on ComponentBase: the base's faces and those the class adds, each the object itself. */
template <class Object, class... Added> Made componentChain(Object* object) {
    // Starts with the three faces of the base and appends one for each type in Added. With none,
    // as for ComponentBase itself, the fold below does nothing and three remain.
    std::vector<Face> faces = baseFaces(object);
    (faces.push_back(faceOf<Added>(object)), ...);
    return {unknownOf(object), faces};
}

/** A class with one chain of interfaces: every face is the object itself. */
template <class Object, class... Interfaces> Made singleChain(Object* object) {
    // The direct cast to FUnknown compiles only for a class with a single FUnknown base. A class
    // with two interface chains needs its faces listed by hand, as the MemoryStream case does.
    return {static_cast<FUnknown*>(object), {faceOf<FUnknown>(object), faceOf<Interfaces>(object)...}};
}

std::vector<ObjectCase> objectCases() {
    // Both ReferenceCountTest tests run over this list, so a new class is covered by adding one
    // entry: a name, a maker and an interface to refuse. The refused one is best taken from a
    // related class, where a mistaken answer is most likely.
    return {
        {"ComponentBase",
         [](bool& gone) { return componentChain<ComponentBase>(new Tracked<ComponentBase>(gone)); },
         &Vst::IComponent::iid},
        {"Component",
         [](bool& gone) {
             return componentChain<TestComponent, Vst::IComponent>(new Tracked<TestComponent>(gone));
         },
         &Vst::IAudioProcessor::iid},
        {"AudioEffect",
         [](bool& gone) {
             return componentChain<TestEffect, Vst::IComponent, Vst::IAudioProcessor>(
                 new Tracked<TestEffect>(gone));
         },
         &Vst::IEditController::iid},
        {"EditController",
         [](bool& gone) {
             return componentChain<TestController, Vst::IEditController, Vst::IEditController2>(
                 new Tracked<TestController>(gone));
         },
         &Vst::IComponent::iid},
        {"EditorView",
         [](bool& gone) {
             return singleChain<EditorView, Steinberg::IPlugView>(new Tracked<EditorView>(gone));
         },
         &Steinberg::IPlugFrame::iid},
        {"PluginFactory",
         [](bool& gone) {
             // Tracked passes the empty factory info on after the flag; no class needs to be
             // registered for counting and queries.
             return singleChain<PluginFactory, Steinberg::IPluginFactory, Steinberg::IPluginFactory2,
                                Steinberg::IPluginFactory3>(
                 new Tracked<PluginFactory>(gone, Steinberg::PFactoryInfo{}));
         },
         &Steinberg::IPluginBase::iid},
        {"MemoryStream",
         [](bool& gone) {
             auto* made = new Tracked<MemoryStream>(gone);
             // IBStream and ISizeableStream each bring their own FUnknown. The one under IBStream
             // is the identity expected for a query of FUnknown.
             auto* unknown = static_cast<FUnknown*>(static_cast<Steinberg::IBStream*>(made));
             return Made{unknown,
                         {{&FUnknown::iid, unknown},
                          faceOf<Steinberg::IBStream>(made),
                          faceOf<Steinberg::ISizeableStream>(made)}};
         },
         &Vst::IMessage::iid},
        {"HostAttributeList",
         [](bool& gone) {
             return singleChain<HostAttributeList, Vst::IAttributeList>(new Tracked<HostAttributeList>(gone));
         },
         &Vst::IMessage::iid},
        {"HostMessage",
         [](bool& gone) { return singleChain<HostMessage, Vst::IMessage>(new Tracked<HostMessage>(gone)); },
         &Vst::IAttributeList::iid},
        {"HostApplication",
         [](bool& gone) {
             return singleChain<HostApplication, Vst::IHostApplication>(new Tracked<HostApplication>(gone));
         },
         &Vst::IMessage::iid},
        {"ParameterValueQueue",
         [](bool& gone) {
             // This class needs a constructor argument, which Tracked forwards after the flag.
             return singleChain<ParameterValueQueue, Vst::IParamValueQueue>(
                 new Tracked<ParameterValueQueue>(gone, 7u));
         },
         &Vst::IParameterChanges::iid},
        {"ParameterChanges",
         [](bool& gone) {
             return singleChain<ParameterChanges, Vst::IParameterChanges>(
                 new Tracked<ParameterChanges>(gone));
         },
         &Vst::IParamValueQueue::iid},
        {"EventList",
         [](bool& gone) { return singleChain<EventList, Vst::IEventList>(new Tracked<EventList>(gone)); },
         &Vst::IParameterChanges::iid},
    };
}

TEST(ReferenceCountTest, LastReleaseDeletes) {
    for (const ObjectCase& c : objectCases()) {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        // The count starts at 1, so the calls below must return 2, 1 and 0. The flag is looked at
        // before and after the last release, which catches an object freed too early as well as
        // one not freed at all.
        FUnknown* object = c.make(destroyed).object;
        EXPECT_EQ(object->addRef(), 2u);
        EXPECT_EQ(object->release(), 1u);
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(object->release(), 0u);
        EXPECT_TRUE(destroyed);
    }
}

TEST(ReferenceCountTest, QueriesAnswerTheirInterfacesAndRefuseOthers) {
    for (const ObjectCase& c : objectCases()) {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        const Made made = c.make(destroyed);
        FUnknown* object = made.object;
        for (const Face& face : made.faces) {
            void* answer = nullptr;
            // ASSERT and not EXPECT: after a refused query no reference was added, and the release
            // at the end of the round would take one too many.
            ASSERT_EQ(object->queryInterface(face.id->toTUID(), &answer), kResultOk)
                << hexOf(face.id->toTUID());
            // All sub-objects share one count, so only the pointer tells a wrong one.
            EXPECT_EQ(answer, face.expected) << hexOf(face.id->toTUID());
            // Gives back the reference the query added. It goes through the expected pointer and
            // not through answer, so that a wrong sub-object is reported above without also being
            // called here.
            if (answer != nullptr) static_cast<FUnknown*>(face.expected)->release();
        }
        // Back at 1, which shows that each successful query added exactly one reference.
        EXPECT_EQ(referencesOf(object), 1u);

        // The pointer starts out non-null, so the test passes only if the refusing query itself
        // sets it to null.
        int marker = 0;
        void* refused = &marker;
        EXPECT_EQ(object->queryInterface(c.refused->toTUID(), &refused), kNoInterface);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(object->queryInterface(FUnknown::iid.toTUID(), nullptr), kInvalidArgument);
        // Neither the refused query nor the one without an output pointer may have changed the
        // count.
        EXPECT_EQ(referencesOf(object), 1u);
        object->release();
        EXPECT_TRUE(destroyed);
    }
}

// ---- Connections and messages

class ConnectionTest : public ::testing::Test {
protected:
    // Gives back just the test's own references. A connection holds a reference on its peer, so a
    // test that connected two points to each other would have to disconnect or terminate one
    // first, or neither would be freed.
    void TearDown() override {
        for (ComponentBase* point : {first, second, third})
            point->release();
        host->release();
    }

    // Plain pointers on purpose: the objects delete themselves at their last release, so nothing
    // else may delete them.
    HostApplication* host = new HostApplication;
    Receiver* first = new Receiver;
    Receiver* second = new Receiver;
    Receiver* third = new Receiver;
};

TEST_F(ConnectionTest, ConnectAndDisconnectRules) {
    // A point has at most one peer. Connecting a second is refused and keeps the first, and
    // disconnecting works only with the current peer as argument. Once it is gone, the point
    // refused before is accepted.
    EXPECT_EQ(first->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(first->connect(second), kResultOk);
    EXPECT_EQ(first->peer(), second);
    EXPECT_EQ(first->connect(third), kResultFalse);
    EXPECT_EQ(first->peer(), second);
    EXPECT_EQ(first->disconnect(third), kResultFalse);
    EXPECT_EQ(first->disconnect(nullptr), kResultFalse);
    EXPECT_EQ(first->peer(), second);
    EXPECT_EQ(first->disconnect(second), kResultOk);
    EXPECT_EQ(first->peer(), nullptr);
    EXPECT_EQ(first->connect(third), kResultOk);
}

TEST_F(ConnectionTest, PeerIsKeptAliveUntilTermination) {
    bool destroyed = false;
    auto* peer = new Tracked<Receiver>(destroyed);
    ASSERT_EQ(first->connect(peer), kResultOk);
    // With the test's reference given back, only the connection keeps the peer alive. terminate
    // must drop it, which the flag then shows.
    peer->release();
    EXPECT_FALSE(destroyed);
    first->terminate();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(first->peer(), nullptr);
}

TEST_F(ConnectionTest, InitializeKeepsTheFirstContext) {
    EXPECT_EQ(first->initialize(host), kResultOk);
    // Any other FUnknown will do as a second context; it must be refused and must not replace the
    // first.
    EXPECT_EQ(first->initialize(unknownOf(second)), kResultFalse);
    EXPECT_EQ(first->hostContext(), host);
    // Two references: the fixture's own and the one that the initialised object holds until
    // terminate.
    EXPECT_EQ(referencesOf(host), 2u);
    first->terminate();
    EXPECT_EQ(first->hostContext(), nullptr);
    EXPECT_EQ(referencesOf(host), 1u);
}

TEST_F(ConnectionTest, ASecondInitializeIsRefusedEvenWithoutAContext) {
    // A host may give no context: the object is initialised all the same, once.
    EXPECT_EQ(first->initialize(nullptr), kResultOk);
    // Refused although the stored context is null, so the object must remember being initialised
    // apart from the context pointer.
    EXPECT_EQ(first->initialize(nullptr), kResultFalse);
    EXPECT_EQ(first->initialize(host), kResultFalse);
    EXPECT_EQ(first->hostContext(), nullptr);
    first->terminate();
    EXPECT_EQ(first->initialize(host), kResultOk) << "terminate allows a new initialisation";
    EXPECT_EQ(first->hostContext(), host);
    first->terminate();
}

TEST_F(ConnectionTest, MessagesReachThePeerThroughTheHost) {
    ASSERT_EQ(first->initialize(host), kResultOk);
    ASSERT_EQ(first->connect(second), kResultOk);
    EXPECT_TRUE(first->sendInteger("Gain", "value", -42));
    // The length is given because the text has a zero byte in the middle, where a plain literal
    // would end. The last byte, 0xFF, checks that values above 0x7F come through too.
    const std::string bytes("a\0b\xff", 4);
    EXPECT_TRUE(first->sendBytes("Chunk", "value", bytes));
    EXPECT_EQ(second->ids, (std::vector<std::string>{"Gain", "Chunk"}));
    // One entry only: the block message has nothing an integer query would accept, although both
    // use the name "value".
    EXPECT_EQ(second->integers, (std::vector<Steinberg::int64>{-42}));
    EXPECT_EQ(second->blocks, (std::vector<std::string>{bytes}));
    // Messages sent are released: only the test's and the connection's references are left.
    EXPECT_EQ(referencesOf(unknownOf(second)), 2u);
}

TEST_F(ConnectionTest, NothingIsSentWithoutHostApplicationOrPeer) {
    // No host application: a context that is something else.
    ASSERT_EQ(first->initialize(unknownOf(third)), kResultOk);
    ASSERT_EQ(first->connect(second), kResultOk);
    // The context given is a Receiver, which is no IHostApplication, so there is nobody to create
    // a message. That alone must stop both send calls, even though a peer is connected.
    EXPECT_FALSE(first->allocateMessage());
    EXPECT_FALSE(first->sendInteger("Gain", "value", 1));
    EXPECT_FALSE(first->sendBytes("Chunk", "value", "x"));

    // A host application but no peer.
    ASSERT_EQ(third->initialize(host), kResultOk);
    // A message can be made without a peer; only the sending fails. The two conditions are thus
    // tested apart from each other.
    EXPECT_TRUE(third->allocateMessage());
    EXPECT_FALSE(third->sendInteger("Gain", "value", 1));
    EXPECT_FALSE(third->sendMessage(nullptr));
    EXPECT_TRUE(second->ids.empty());
}

// ---- Components and buses

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The input and the event bus leave type and flags to their defaults, while the output
        // names both. The bus tests rely on that difference and on there being one bus in each
        // list.
        component->addAudioInput(u"In", Vst::SpeakerArr::kStereo);
        component->addAudioOutput(u"Out", Vst::SpeakerArr::kMono, Vst::kAux, 0);
        component->addEventInput(u"Notes");
    }
    void TearDown() override { component->release(); }

    TestComponent* component = new TestComponent;
};

TEST_F(ComponentTest, BusInfoDescribesEachBus) {
    struct Case {
        Vst::MediaType type;
        Vst::BusDirection direction;
        Steinberg::int32 count;
        Steinberg::int32 channels;
        std::u16string name;
        Vst::BusType busType;
        Steinberg::uint32 flags;
    };
    // The rows mirror SetUp. The first and third expect the defaults, a main bus that is active
    // from the start, and the event bus is to report 16 channels although SetUp names no number.
    const Case cases[] = {
        {Vst::kAudio, Vst::kInput, 1, 2, u"In", Vst::kMain, Vst::BusInfo::kDefaultActive},
        {Vst::kAudio, Vst::kOutput, 1, 1, u"Out", Vst::kAux, 0},
        {Vst::kEvent, Vst::kInput, 1, 16, u"Notes", Vst::kMain, Vst::BusInfo::kDefaultActive},
    };
    for (const Case& c : cases) {
        // 128 is only an upper limit: utf8Of stops at the terminator, and these names are much
        // shorter.
        SCOPED_TRACE(utf8Of(reinterpret_cast<const Vst::TChar*>(c.name.c_str()), 128));
        EXPECT_EQ(component->getBusCount(c.type, c.direction), c.count);
        Vst::BusInfo info{};
        ASSERT_EQ(component->getBusInfo(c.type, c.direction, 0, info), kResultOk);
        EXPECT_EQ(info.mediaType, c.type);
        EXPECT_EQ(info.direction, c.direction);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), c.name);
        EXPECT_EQ(info.busType, c.busType);
        EXPECT_EQ(info.flags, c.flags);
    }
    // A list without buses and a media type that does not exist both count as 0, not as an error.
    EXPECT_EQ(component->getBusCount(Vst::kEvent, Vst::kOutput), 0);
    EXPECT_EQ(component->getBusCount(Vst::kNumMediaTypes, Vst::kInput), 0);
}

TEST_F(ComponentTest, BusesOutsideTheListsAreRefused) {
    struct Case {
        Vst::MediaType type;
        Vst::BusDirection direction;
        Steinberg::int32 index;
    };
    // An index below zero, one just past the only bus, a direction without any bus, and a media
    // type that does not exist. Reading the info and switching the bus must both refuse each of
    // them.
    const Case cases[] = {{Vst::kAudio, Vst::kInput, -1},
                          {Vst::kAudio, Vst::kInput, 1},
                          {Vst::kEvent, Vst::kOutput, 0},
                          {Vst::kNumMediaTypes, Vst::kInput, 0}};
    for (const Case& c : cases) {
        Vst::BusInfo info{};
        EXPECT_EQ(component->getBusInfo(c.type, c.direction, c.index, info), kInvalidArgument) << c.index;
        EXPECT_EQ(component->activateBus(c.type, c.direction, c.index, true), kInvalidArgument) << c.index;
    }
}

TEST_F(ComponentTest, ActivationAndControllerClass) {
    // Fetches the bus itself, so that the effect of activateBus is seen in its state and not only
    // in the result code.
    Bus* output = component->busList(Vst::kAudio, Vst::kOutput)->at(0);
    ASSERT_NE(output, nullptr);
    EXPECT_FALSE(output->active);
    EXPECT_EQ(component->activateBus(Vst::kAudio, Vst::kOutput, 0, true), kResultOk);
    EXPECT_TRUE(output->active);
    EXPECT_EQ(component->activateBus(Vst::kAudio, Vst::kOutput, 0, false), kResultOk);
    EXPECT_FALSE(output->active);

    TUID answer = {};
    // As long as no controller class is set, the answer is kResultFalse, so a host cannot mistake
    // an empty id for a real one.
    EXPECT_EQ(component->getControllerClassId(answer), kResultFalse);
    const FUID controller(1, 2, 3, 4);
    component->setControllerClass(controller.toTUID());
    ASSERT_EQ(component->getControllerClassId(answer), kResultOk);
    EXPECT_EQ(FUID::fromTUID(answer), controller);
    EXPECT_EQ(component->getControllerClassId(nullptr), kInvalidArgument);

    // terminate also empties the bus lists, so the buses have to be added again before the
    // component is used anew.
    component->terminate();
    EXPECT_EQ(component->getBusCount(Vst::kAudio, Vst::kInput), 0);
    EXPECT_EQ(component->getBusCount(Vst::kEvent, Vst::kInput), 0);
}

TEST(BusListTest, AudioLookupSkipsOtherBuses) {
    BusList list(Vst::kAudio, Vst::kInput);
    // An event bus is put into an audio list on purpose. audioAt answers null at its index instead
    // of skipping ahead, so the audio bus keeps index 1 in both lookups.
    list.add(std::make_unique<EventBus>(u"Notes", 1, Vst::kMain, 0));
    list.add(std::make_unique<AudioBus>(u"In", Vst::SpeakerArr::kStereo, Vst::kMain, 0));
    EXPECT_EQ(list.audioAt(0), nullptr);
    ASSERT_NE(list.audioAt(1), nullptr);
    EXPECT_EQ(list.audioAt(1)->arrangement, Vst::SpeakerArr::kStereo);
    EXPECT_EQ(list.at(2), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
}

TEST(BusTest, LongNameIsCutWithoutSplittingAPair) {
    // 126 units and a surrogate pair make 128. The name field has 128 places, one of them for the
    // terminator, so only half of the pair would fit; it must be dropped whole, leaving 126.
    std::u16string name(126, u'a');
    name += u"\U0001F600";
    const AudioBus bus(name, Vst::SpeakerArr::kStereo, Vst::kMain, 0);
    Vst::BusInfo info{};
    bus.describe(info);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), std::u16string(126, u'a'));
}

class AudioEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two inputs of different widths, so that an arrangement checked against the wrong bus is
        // noticed, and one output. The cases below list their arrangements in this order.
        effect->addAudioInput(u"In", Vst::SpeakerArr::kStereo);
        effect->addAudioInput(u"Side", Vst::SpeakerArr::kMono, Vst::kAux);
        effect->addAudioOutput(u"Out", Vst::SpeakerArr::kStereo);
    }
    void TearDown() override { effect->release(); }

    TestEffect* effect = new TestEffect;
};

TEST_F(AudioEffectTest, OnlyTheBusesOwnArrangementsAreAccepted) {
    using Vst::SpeakerArr::kMono;
    using Vst::SpeakerArr::kStereo;
    struct Case {
        const char* name;
        std::vector<Vst::SpeakerArrangement> inputs;
        std::vector<Vst::SpeakerArrangement> outputs;
        Steinberg::tresult expected;
    };
    // Each refused row departs from the first in one respect only, so a failure points at the
    // check that is missing.
    const Case cases[] = {
        {"own", {kStereo, kMono}, {kStereo}, kResultOk},
        {"input differs", {kStereo, kStereo}, {kStereo}, kResultFalse},
        {"output differs", {kStereo, kMono}, {kMono}, kResultFalse},
        {"fewer inputs", {kStereo}, {kStereo}, kResultFalse},
        {"more outputs", {kStereo, kMono}, {kStereo, kStereo}, kResultFalse},
    };
    // The case is copied, because the call takes pointers to non-const arrangements and a const
    // row could not provide them.
    for (Case c : cases) {
        EXPECT_EQ(effect->setBusArrangements(c.inputs.data(), static_cast<Steinberg::int32>(c.inputs.size()),
                                             c.outputs.data(),
                                             static_cast<Steinberg::int32>(c.outputs.size())),
                  c.expected)
            << c.name;
    }
    // The counts 2 and 1 match the buses, so a comparison of counts cannot be what refuses this
    // call; the null arrays have to be noticed themselves.
    EXPECT_NE(effect->setBusArrangements(nullptr, 2, nullptr, 1), kResultOk);
    // A refused arrangement leaves the buses as they are.
    Vst::SpeakerArrangement arrangement = 0;
    ASSERT_EQ(effect->getBusArrangement(Vst::kInput, 1, arrangement), kResultOk);
    // The row "input differs" offered stereo for this very bus, and still mono must be reported.
    EXPECT_EQ(arrangement, kMono);
    EXPECT_EQ(effect->getBusArrangement(Vst::kInput, 2, arrangement), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(Vst::kOutput, -1, arrangement), kInvalidArgument);
}

TEST_F(AudioEffectTest, ProcessingSetupTakesOnlyThirtyTwoBitSamples) {
    EXPECT_EQ(effect->canProcessSampleSize(Vst::kSample32), kResultOk);
    EXPECT_EQ(effect->canProcessSampleSize(Vst::kSample64), kResultFalse);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
    EXPECT_EQ(effect->setupProcessing(setup), kResultOk);
    // Block size and sample rate differ from the accepted setup too, so the two checks at the end
    // can tell which one was kept.
    Vst::ProcessSetup wide{Vst::kRealtime, Vst::kSample64, 256, 96000.0};
    EXPECT_EQ(effect->setupProcessing(wide), kResultFalse);
    EXPECT_EQ(effect->setup().maxSamplesPerBlock, 512);
    EXPECT_EQ(effect->setup().sampleRate, 48000.0);
}

// ---- Edit controller

class EditControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ids 10 and 3 differ from their indices 0 and 1 and are not in rising order, so a lookup
        // that confuses id and index, or sorts by id, gives a wrong answer.
        controller->addParameter(10, 0.25);
        controller->addParameter(3, 2.0);
    }
    void TearDown() override { controller->release(); }

    TestController* controller = new TestController;
};

TEST_F(EditControllerTest, ParametersByIndexAndById) {
    ASSERT_EQ(controller->getParameterCount(), 2);
    Vst::ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(1, info), kResultOk);
    // Index 1 is the parameter added second, whose id is 3.
    EXPECT_EQ(info.id, 3u);
    EXPECT_NE(controller->getParameterInfo(2, info), kResultOk);
    EXPECT_NE(controller->getParameterInfo(-1, info), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(10), 0.25);
    EXPECT_EQ(controller->getParamNormalized(3), 1.0) << "a default above 1 is clamped";
    // An unknown id reads as 0.0. The call has no result code, so this cannot be told apart from a
    // parameter that stands at 0.
    EXPECT_EQ(controller->getParamNormalized(99), 0.0);
}

TEST_F(EditControllerTest, SetParamNormalizedClamps) {
    struct Case {
        Vst::ParamID id;
        double value;
        Steinberg::tresult answer;
        double after;
    };
    // The rows share one controller and build on each other. After 1.5 has been clamped to 1.0,
    // NaN is answered with kResultOk and leaves that 1.0 in place; in another position its row
    // would need another last number.
    const Case cases[] = {
        {10, 0.75, kResultOk, 0.75},  {10, -0.5, kResultOk, 0.0},
        {10, 1.5, kResultOk, 1.0},    {10, std::numeric_limits<double>::quiet_NaN(), kResultOk, 1.0},
        {99, 0.5, kResultFalse, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(controller->setParamNormalized(c.id, c.value), c.answer) << c.value;
        EXPECT_EQ(controller->getParamNormalized(c.id), c.after) << c.value;
    }
}

TEST_F(EditControllerTest, ValueTextsBothWays) {
    struct Shown {
        double value;
        const char* text;
    };
    // At most two decimals, with trailing zeros and a bare point removed: 0.333 gives "0.33", and
    // 0.999 rounds up to 1.00 and is shown as "1".
    const Shown shown[] = {{0.5, "0.5"},    {1.0, "1"},   {0.0, "0"},
                           {0.333, "0.33"}, {0.999, "1"}, {0.05, "0.05"}};
    for (const Shown& s : shown) {
        Vst::String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(10, s.value, text), kResultOk);
        EXPECT_EQ(narrowed(text, 128), s.text) << s.value;
    }
    struct Parsed {
        std::u16string text;
        Steinberg::tresult answer;
        double value;
    };
    // Spaces around the number are accepted, but the rest must be a number as a whole: "0.5x" is
    // refused and not read as 0.5. Empty text is refused too.
    const Parsed parsed[] = {
        {u"0.75", kResultOk, 0.75},  {u" 0.5 ", kResultOk, 0.5},   {u"1", kResultOk, 1.0},
        {u"abc", kResultFalse, 0.0}, {u"0.5x", kResultFalse, 0.0}, {u"", kResultFalse, 0.0},
    };
    for (const Parsed& p : parsed) {
        // A copy, since the call takes a pointer to non-const characters.
        std::u16string text = p.text;
        Vst::ParamValue value = 0.0;
        EXPECT_EQ(controller->getParamValueByString(10, reinterpret_cast<Vst::TChar*>(text.data()), value),
                  p.answer);
        EXPECT_EQ(value, p.value);
    }
    Vst::String128 text{};
    EXPECT_NE(controller->getParamStringByValue(99, 0.5, text), kResultOk);
}

TEST_F(EditControllerTest, EditsGoThroughTheHandler) {
    // Without a handler, edits answer false and do nothing else.
    EXPECT_FALSE(controller->beginEdit(10));
    EXPECT_FALSE(controller->setDirty(true));

    auto* firstOnly = new FakeHandler(false);
    ASSERT_EQ(controller->setComponentHandler(firstOnly), kResultOk);
    EXPECT_EQ(controller->componentHandler2(), nullptr);
    EXPECT_TRUE(controller->beginEdit(10));
    EXPECT_TRUE(controller->performEdit(10, 0.5));
    EXPECT_TRUE(controller->endEdit(10));
    EXPECT_TRUE(controller->restartComponent(Vst::kParamValuesChanged));
    // setDirty belongs to the second interface, which this handler does not offer, so it fails
    // while the four calls before it went through.
    EXPECT_FALSE(controller->setDirty(true));
    EXPECT_EQ(firstOnly->calls,
              (std::vector<std::string>{"begin 10", "perform 10", "end 10",
                                        "restart " + std::to_string(Vst::kParamValuesChanged)}));

    auto* both = new FakeHandler(true);
    ASSERT_EQ(controller->setComponentHandler(both), kResultOk);
    // The cast picks one of the handler's two FUnknown bases. A count of 1 means only the test
    // still holds the old handler.
    EXPECT_EQ(referencesOf(static_cast<Vst::IComponentHandler*>(firstOnly)), 1u)
        << "the replaced handler is released";
    EXPECT_TRUE(controller->setDirty(true));
    EXPECT_EQ(both->calls, (std::vector<std::string>{"dirty 1"}));

    // terminate releases the handler and removes the parameters as well; the test's own references
    // are still there and are given back at the end.
    controller->terminate();
    EXPECT_EQ(controller->componentHandler(), nullptr);
    EXPECT_EQ(referencesOf(static_cast<Vst::IComponentHandler*>(both)), 1u);
    EXPECT_EQ(controller->getParameterCount(), 0);
    firstOnly->release();
    both->release();
}

TEST(ParameterContainerTest, LaterParameterTakesTheIdLookupOnly) {
    ParameterContainer container;
    Vst::ParameterInfo info{};
    info.id = 4;
    // Both parameters have id 4. add appends each to the list but overwrites the entry in the id
    // map, so at(0) still finds the first while find(4) finds the second.
    Parameter& first = container.add(std::make_unique<Parameter>(info));
    Parameter& second = container.add(std::make_unique<Parameter>(info));
    EXPECT_EQ(container.count(), 2);
    EXPECT_EQ(container.at(0), &first);
    EXPECT_EQ(container.find(4), &second);
    // The default is 0.0, so setting 0.0 changes nothing and returns false; 0.5 is a change and
    // returns true.
    EXPECT_FALSE(second.setNormalized(0.0)) << "unchanged value";
    EXPECT_TRUE(second.setNormalized(0.5));
}

// ---- Editor view

class FakeFrame : public Steinberg::IPlugFrame {
public:
    virtual ~FakeFrame() = default;
    // Grants no interface at all, so the view has to manage with the IPlugFrame pointer it is
    // given.
    Steinberg::tresult PLUGIN_API queryInterface(const TUID /*queried*/, void** object) override {
        *object = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return references.add(); }
    Steinberg::uint32 PLUGIN_API release() override {
        Steinberg::uint32 left = 0;
        if (references.drop(left)) delete this;
        return left;
    }
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* /*view*/,
                                             Steinberg::ViewRect* /*size*/) override {
        return kResultOk;
    }

private:
    ReferenceCount references;
};

TEST(EditorViewTest, RectangleFrameAndParent) {
    auto* view = new EditorView;
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    // The rectangle holds edges, and width and height are differences: 640 - 0 and 480 - 0.
    Steinberg::ViewRect size(0, 0, 640, 480);
    ASSERT_EQ(view->onSize(&size), kResultOk);
    Steinberg::ViewRect answer;
    ASSERT_EQ(view->getSize(&answer), kResultOk);
    EXPECT_EQ(answer.getWidth(), 640);
    EXPECT_EQ(answer.getHeight(), 480);

    // Its address serves as the native window handle. The view is expected to store and return it
    // without using it as a window.
    int window = 0;
    EXPECT_EQ(view->attached(&window, Steinberg::kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->parentWindow(), &window);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->parentWindow(), nullptr);

    auto* frame = new FakeFrame;
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    // The test's reference and the view's. Setting a null frame must give back the second one.
    EXPECT_EQ(referencesOf(frame), 2u);
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(referencesOf(frame), 1u);
    frame->release();
    view->release();
}

// ---- Memory stream

TEST(MemoryStreamTest, SeekModes) {
    struct Case {
        Steinberg::int64 pos;
        Steinberg::int32 mode;
        Steinberg::tresult answer;
        Steinberg::int64 after;
    };
    using Steinberg::IBStream;
    // The seeks start at 4 in ten bytes: 4 + 2 is 6, 10 - 1 is 9, and 10 + 5 is 15, past the end
    // but allowed. The refused rows would land at -1 or use a mode that does not exist, and must
    // leave the position at 4.
    const Case cases[] = {
        {3, IBStream::kIBSeekSet, kResultOk, 3},
        {2, IBStream::kIBSeekCur, kResultOk, 6},
        {-4, IBStream::kIBSeekCur, kResultOk, 0},
        {-1, IBStream::kIBSeekEnd, kResultOk, 9},
        {5, IBStream::kIBSeekEnd, kResultOk, 15},
        {-1, IBStream::kIBSeekSet, kInvalidArgument, 4},
        {-5, IBStream::kIBSeekCur, kInvalidArgument, 4},
        {-11, IBStream::kIBSeekEnd, kInvalidArgument, 4},
        {0, 7, kInvalidArgument, 4},
    };
    for (const Case& c : cases) {
        // A new stream for each row, so that no row depends on the position the last one left.
        MemoryStream stream(std::string(10, 'x'));
        ASSERT_EQ(stream.seek(4, IBStream::kIBSeekSet, nullptr), kResultOk);
        Steinberg::int64 result = -1;
        EXPECT_EQ(stream.seek(c.pos, c.mode, &result), c.answer) << c.pos << " mode " << c.mode;
        Steinberg::int64 told = -1;
        ASSERT_EQ(stream.tell(&told), kResultOk);
        EXPECT_EQ(told, c.after) << c.pos << " mode " << c.mode;
        if (c.answer == kResultOk) {
            EXPECT_EQ(result, c.after);
        }
    }
}

TEST(MemoryStreamTest, ReadsWhatIsThereAndZeroAtTheEnd) {
    // Six bytes: a read of 4 gets 4, a read of 8 gets the remaining 2, and the next gets 0. The
    // end is still kResultOk, so a caller has to go by the count, as readToEnd does.
    MemoryStream stream(std::string("abcdef"));
    char buffer[8] = {};
    Steinberg::int32 count = -1;
    ASSERT_EQ(stream.read(buffer, 4, &count), kResultOk);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    ASSERT_EQ(stream.read(buffer, 8, &count), kResultOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    ASSERT_EQ(stream.read(buffer, 8, &count), kResultOk);
    EXPECT_EQ(count, 0);
    // Past the end after a seek: still nothing, and no read beyond the bytes.
    ASSERT_EQ(stream.seek(100, Steinberg::IBStream::kIBSeekSet, nullptr), kResultOk);
    ASSERT_EQ(stream.read(buffer, 8, &count), kResultOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stream.read(buffer, -1, &count), kInvalidArgument);
    EXPECT_EQ(stream.read(nullptr, 1, &count), kInvalidArgument);
    EXPECT_EQ(stream.tell(nullptr), kInvalidArgument);
}

TEST(MemoryStreamTest, WritesGrowOverwriteAndFillGaps) {
    MemoryStream stream;
    char text[] = "hello";
    Steinberg::int32 count = -1;
    ASSERT_EQ(stream.write(text, 5, &count), kResultOk);
    EXPECT_EQ(count, 5);
    // Writing two bytes at position 1 replaces "el" and leaves the length at 5, as bytes are
    // overwritten and not inserted.
    ASSERT_EQ(stream.seek(1, Steinberg::IBStream::kIBSeekSet, nullptr), kResultOk);
    char over[] = "EL";
    ASSERT_EQ(stream.write(over, 2, &count), kResultOk);
    EXPECT_EQ(stream.data(), "hELlo");
    // Two past the end of five bytes is position 7. The write fills places 5 and 6 with zeros and
    // puts its byte at 7, which makes eight bytes.
    ASSERT_EQ(stream.seek(2, Steinberg::IBStream::kIBSeekEnd, nullptr), kResultOk);
    char tail[] = "!";
    ASSERT_EQ(stream.write(tail, 1, &count), kResultOk);
    // The length is given because the two zeros would end a plain literal after "hELlo".
    EXPECT_EQ(stream.data(), std::string("hELlo\0\0!", 8));
    Steinberg::int64 size = 0;
    ASSERT_EQ(stream.getStreamSize(size), kResultOk);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(stream.write(nullptr, 1, &count), kInvalidArgument);
    EXPECT_EQ(stream.write(text, -1, &count), kInvalidArgument);
}

TEST(MemoryStreamTest, WriteLimitMakesShortWrites) {
    struct Case {
        Steinberg::int64 limit;
        Steinberg::int64 start;
        Steinberg::int32 asked;
        Steinberg::int32 written;
    };
    // The limit is on the size of the stream, not on a single write. With limit 5, eight bytes
    // from position 0 are cut to 5, while nothing fits from position 5 or 7; -1 means no limit.
    const Case cases[] = {
        {-1, 0, 8, 8}, {5, 0, 8, 5}, {8, 0, 8, 8}, {5, 5, 3, 0}, {5, 7, 3, 0}, {0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.writeLimit = c.limit;
        ASSERT_EQ(stream.seek(c.start, Steinberg::IBStream::kIBSeekSet, nullptr), kResultOk);
        char buffer[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
        Steinberg::int32 count = -1;
        // A short write is still kResultOk, and only the count tells. writeWhole meets this by
        // sending the rest again and giving up at a count of 0.
        EXPECT_EQ(stream.write(buffer, c.asked, &count), kResultOk);
        EXPECT_EQ(count, c.written) << "limit " << c.limit << " start " << c.start;
        if (c.limit >= 0) {
            // Also covers the start past the limit: a write that stores nothing must not fill the
            // gap before it either.
            EXPECT_LE(static_cast<Steinberg::int64>(stream.data().size()), c.limit);
        }
    }
    MemoryStream limited;
    limited.writeLimit = 4;
    // Too large for the limit is kResultFalse, while a negative size is an invalid argument.
    // Growing from empty to 3 fills with zeros.
    EXPECT_EQ(limited.setStreamSize(5), kResultFalse);
    EXPECT_EQ(limited.setStreamSize(3), kResultOk);
    EXPECT_EQ(limited.setStreamSize(-1), kInvalidArgument);
    EXPECT_EQ(limited.data(), std::string(3, '\0'));
}

// ---- Host objects

TEST(HostAttributeListTest, ValuesByKind) {
    auto* list = new HostAttributeList;
    ASSERT_EQ(list->setInt("n", 7), kResultOk);
    ASSERT_EQ(list->setFloat("f", 0.5), kResultOk);
    Steinberg::int64 number = 0;
    double real = 0;
    EXPECT_EQ(list->getInt("n", number), kResultOk);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(list->getFloat("f", real), kResultOk);
    EXPECT_EQ(real, 0.5);
    // A name that exists with another kind of value answers just like a missing name; nothing is
    // converted.
    EXPECT_EQ(list->getInt("f", number), kResultFalse) << "another kind";
    EXPECT_EQ(list->getFloat("missing", real), kResultFalse);
    EXPECT_EQ(list->setInt(nullptr, 1), kInvalidArgument);

    // The zero in the middle checks that the given size counts and not a terminator.
    ASSERT_EQ(list->setBinary("b", "\x01\x00\x02", 3), kResultOk);
    const void* data = nullptr;
    Steinberg::uint32 size = 0;
    ASSERT_EQ(list->getBinary("b", data, size), kResultOk);
    // Other names set afterwards leave the block where it is.
    for (int i = 0; i < 50; ++i)
        list->setInt(("k" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, "\x01\x00\x02", 3), 0);
    EXPECT_EQ(list->getBinary("n", data, size), kResultFalse);
    list->release();
}

TEST(HostAttributeListTest, GetStringTakesASizeInBytes) {
    auto* list = new HostAttributeList;
    const std::u16string stored = u"ab\U0001F600c"; // a, b, a pair, c: five units
    ASSERT_EQ(list->setString("s", reinterpret_cast<const Vst::TChar*>(stored.c_str())), kResultOk);
    struct Case {
        Steinberg::uint32 bytes;
        std::u16string expected;
    };
    // The size in bytes halves to units, and one of them is for the terminator. 12 bytes are 6
    // units and hold all five; 10 leave room for four, up to the pair; 8 leave room for three, too
    // few for the pair, so it is dropped whole. 7 rounds down to 3 units, and 2 hold the
    // terminator alone.
    const Case cases[] = {
        {12, u"ab\U0001F600c"},
        {100, u"ab\U0001F600c"},
        {10, u"ab\U0001F600"},
        {8, u"ab"},
        {7, u"ab"},
        {2, u""},
    };
    for (const Case& c : cases) {
        Vst::TChar text[64];
        // A value that the text does not contain, so that the unit just behind the given size
        // shows whether it was written. For 100 bytes that is unit 50, still inside the array of
        // 64.
        std::fill(std::begin(text), std::end(text), Vst::TChar{0x7777});
        ASSERT_EQ(list->getString("s", text, c.bytes), kResultOk) << c.bytes;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), c.expected) << c.bytes;
        EXPECT_EQ(text[c.bytes / 2], Vst::TChar{0x7777}) << "written past " << c.bytes << " bytes";
    }
    Vst::TChar text[4];
    // One byte cannot hold even the terminator, so the call has to fail.
    EXPECT_NE(list->getString("s", text, 1), kResultOk);
    EXPECT_EQ(list->getString("missing", text, sizeof(text)), kResultFalse);
    list->release();
}

TEST(HostApplicationTest, CreatesMessagesAndAttributeLists) {
    auto* host = new HostApplication(u"Test");
    struct Case {
        const FUID& cid;
        const FUID& iid;
        Steinberg::tresult answer;
    };
    // The first id picks the class and the second the interface. A message asked for as an
    // attribute list is refused, and so is a class that the host does not make.
    const Case cases[] = {
        {Vst::IMessage::iid, Vst::IMessage::iid, kResultOk},
        {Vst::IAttributeList::iid, Vst::IAttributeList::iid, kResultOk},
        {Vst::IMessage::iid, FUnknown::iid, kResultOk},
        {Vst::IMessage::iid, Vst::IAttributeList::iid, kResultFalse},
        {Vst::IComponent::iid, Vst::IComponent::iid, kResultFalse},
    };
    for (const Case& c : cases) {
        // Copied into local arrays, because the call takes its ids as non-const.
        TUID cid;
        TUID iid;
        c.cid.toTUID(cid);
        c.iid.toTUID(iid);
        // object starts out non-null, so that a refused call has to clear it itself.
        int marker = 0;
        void* object = &marker;
        ASSERT_EQ(host->createInstance(cid, iid, &object), c.answer) << hexOf(cid) << " " << hexOf(iid);
        if (c.answer == kResultOk) {
            ASSERT_NE(object, nullptr);
            // A result of 0 shows that the caller got the only reference, with none left over from
            // creation.
            EXPECT_EQ(static_cast<FUnknown*>(object)->release(), 0u);
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    Vst::String128 name;
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(narrowed(name, 128), "Test");
    host->release();
}

TEST(ParameterChangesTest, OneQueuePerParameterAndPointsInOrder) {
    auto* changes = new ParameterChanges;
    Steinberg::int32 index = -1;
    Vst::IParamValueQueue* first = changes->addParameterData(5, index);
    EXPECT_EQ(index, 0);
    Vst::IParamValueQueue* second = changes->addParameterData(9, index);
    EXPECT_EQ(index, 1);
    // Asking again for an id returns the same queue and its old index 0, and the count stays at 2.
    EXPECT_EQ(changes->addParameterData(5, index), first);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->getParameterCount(), 2);
    EXPECT_EQ(changes->getParameterData(1), second);
    EXPECT_EQ(changes->getParameterData(2), nullptr);
    EXPECT_EQ(changes->getParameterData(-1), nullptr);
    // Looks up by parameter id, unlike getParameterData, which takes a position: 9 is an id here,
    // and its queue is at index 1.
    EXPECT_EQ(changes->queueOf(9), second);
    EXPECT_EQ(changes->queueOf(1), nullptr);

    Steinberg::int32 point = -1;
    ASSERT_EQ(first->addPoint(0, 0.1, point), kResultOk);
    EXPECT_EQ(point, 0);
    ASSERT_EQ(first->addPoint(64, 0.9, point), kResultOk);
    EXPECT_EQ(point, 1);
    Steinberg::int32 offset = 0;
    Vst::ParamValue value = 0;
    ASSERT_EQ(first->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 64);
    EXPECT_EQ(value, 0.9);
    // Two points were added, so index 2 is the first one past the end.
    EXPECT_NE(first->getPoint(2, offset, value), kResultOk);
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    changes->release();
}

TEST(EventListTest, EventsInOrder) {
    auto* list = new EventList;
    Vst::Event event{};
    event.sampleOffset = 3;
    ASSERT_EQ(list->addEvent(event), kResultOk);
    // Zeroed first, so the offset of 3 can only have come from the list.
    Vst::Event read{};
    ASSERT_EQ(list->getEvent(0, read), kResultOk);
    EXPECT_EQ(read.sampleOffset, 3);
    EXPECT_NE(list->getEvent(1, read), kResultOk);
    list->release();
}

// ---- Plug-in factory

class PluginFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name has characters of two and three bytes, to tell a real UTF-8 conversion from a
        // widening byte by byte.
        Steinberg::PClassInfo2 processor(processorId.toTUID(), Steinberg::PClassInfo::kManyInstances,
                                         kVstAudioEffectClass, "F\xC3\xA9nix \xE2\x9C\x93", 0, "Fx|Delay",
                                         "Dravenlit", "1.2.3", "VST 3.7");
        // The address of the flag is the context. It reaches makeComponent with each creation, so
        // the fixture sees when an object made by the factory is destroyed.
        factory->registerClass(processor, &PluginFactoryTest::makeComponent, &destroyed);
        Steinberg::PClassInfo2 empty(emptyId.toTUID(), 1, kVstComponentControllerClass, "Nothing", 0, "", "",
                                     "", "");
        // A class whose function returns null, for the path on which createInstance finds the
        // entry but gets no object.
        factory->registerClass(
            empty, [](void*) -> FUnknown* { return nullptr; }, nullptr);
    }
    void TearDown() override { factory->release(); }

    // Static, so that it can be registered as a plain function; the fixture's flag comes in
    // through context instead of this.
    static FUnknown* makeComponent(void* context) {
        return unknownOf(new Tracked<TestComponent>(*static_cast<bool*>(context)));
    }

    const FUID processorId{0x11111111, 0x22222222, 0x33333333, 0x44444444};
    // Differs from processorId only in its first four bytes, so a comparison that skipped them
    // would pick the wrong class.
    const FUID emptyId{0x55555555, 0x22222222, 0x33333333, 0x44444444};
    bool destroyed = false;
    PluginFactory* factory = new PluginFactory(Steinberg::PFactoryInfo("Dravenlit", "", "", 0));
};

TEST_F(PluginFactoryTest, ClassInfoInAllThreeForms) {
    EXPECT_EQ(factory->countClasses(), 2);
    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Dravenlit");

    Steinberg::PClassInfo first;
    ASSERT_EQ(factory->getClassInfo(0, &first), kResultOk);
    EXPECT_EQ(FUID::fromTUID(first.cid), processorId);
    EXPECT_EQ(first.cardinality, Steinberg::PClassInfo::kManyInstances);
    EXPECT_STREQ(first.category, kVstAudioEffectClass);
    // The narrow forms hand on the UTF-8 bytes unchanged; only the wide form below decodes them.
    EXPECT_STREQ(first.name, "F\xC3\xA9nix \xE2\x9C\x93");

    Steinberg::PClassInfo2 second;
    ASSERT_EQ(factory->getClassInfo2(0, &second), kResultOk);
    EXPECT_STREQ(second.subCategories, "Fx|Delay");
    EXPECT_STREQ(second.vendor, "Dravenlit");
    EXPECT_STREQ(second.sdkVersion, "VST 3.7");

    Steinberg::PClassInfoW wide;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(FUID::fromTUID(wide.cid), processorId);
    EXPECT_STREQ(wide.category, kVstAudioEffectClass);
    // C3 A9 becomes U+00E9 and E2 9C 93 becomes U+2713, so the ten bytes of the name turn into
    // seven units.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.name)), u"F\u00E9nix \u2713");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.vendor)), u"Dravenlit");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.version)), u"1.2.3");
    EXPECT_STREQ(wide.subCategories, "Fx|Delay");

    // Just outside the two registered classes on either side; all three forms must refuse both.
    for (Steinberg::int32 index : {-1, 2}) {
        EXPECT_EQ(factory->getClassInfo(index, &first), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfo2(index, &second), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfoUnicode(index, &wide), kInvalidArgument);
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, CreateInstance) {
    struct Case {
        const char* name;
        const FUID& cid;
        const FUID& iid;
        Steinberg::tresult answer;
    };
    const FUID unknownId(9, 9, 9, 9);
    // A known class without the interface answers kNoInterface. An unknown class and one whose
    // function returns null both answer kResultFalse.
    const Case cases[] = {
        {"known class", processorId, Vst::IComponent::iid, kResultOk},
        {"unsupported interface", processorId, Vst::IEditController::iid, kNoInterface},
        {"unknown class", unknownId, Vst::IComponent::iid, kResultFalse},
        {"class that makes nothing", emptyId, FUnknown::iid, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        destroyed = false;
        // object starts out non-null, so the check for null on failure proves that createInstance
        // cleared it.
        int marker = 0;
        void* object = &marker;
        ASSERT_EQ(factory->createInstance(reinterpret_cast<Steinberg::FIDString>(c.cid.toTUID()),
                                          reinterpret_cast<Steinberg::FIDString>(c.iid.toTUID()), &object),
                  c.answer);
        if (c.answer != kResultOk) {
            EXPECT_EQ(object, nullptr);
            continue;
        }
        ASSERT_NE(object, nullptr);
        auto* component = static_cast<Vst::IComponent*>(object);
        Vst::BusInfo info{};
        // The component is new and has no buses, so this answer is the right one. The call shows
        // that the pointer really is an IComponent.
        EXPECT_EQ(component->getBusInfo(Vst::kAudio, Vst::kInput, 0, info), kInvalidArgument);
        // Reaches 0 only because the factory released the creation reference after its query;
        // otherwise 1 would be left and the object would stay.
        EXPECT_EQ(component->release(), 0u) << "the creation reference is given back";
        EXPECT_TRUE(destroyed);
    }
    // An object without the interface asked for is not left behind.
    destroyed = false;
    void* object = nullptr;
    // The result was checked in the table above; here only the flag matters, which must show that
    // the object was destroyed within the call.
    factory->createInstance(reinterpret_cast<Steinberg::FIDString>(processorId.toTUID()),
                            reinterpret_cast<Steinberg::FIDString>(Vst::IEditController::iid.toTUID()),
                            &object);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(factory->createInstance(nullptr, reinterpret_cast<Steinberg::FIDString>(FUnknown::iid.toTUID()),
                                      &object),
              kInvalidArgument);
}

// ---- Strings

std::u16string unitsOf(const Vst::TChar* text) {
    // Reads up to the terminator, so the array must have one; the copy functions write it whenever
    // the capacity is above zero.
    return reinterpret_cast<const char16_t*>(text);
}

TEST(StringsTest, CopyUtf8CutsOnCharacterBoundaries) {
    struct Case {
        const char* name;
        // Some literals below are split in two because a hex escape takes in all the hex digits
        // that follow, and a b right after it would become part of the number.
        std::string text;
        Steinberg::int32 capacity;
        std::u16string expected;
    };
    // The capacity includes the terminator: the letter and the pair take 1 + 2 + 1 = 4 units, and
    // with 3 the pair is left out. A cut-off sequence such as E2 82 yields one replacement and
    // keeps the b after it. ED A0 80 yields three, because A0 is outside the range allowed after
    // ED, and then A0 and 80 fail one by one as lead bytes. F4 90 80 80 yields four in the same
    // way.
    const Case cases[] = {
        {"capacity 1", "abc", 1, u""},
        {"fits exactly", "abc", 4, u"abc"},
        {"one too many", "abcd", 4, u"abc"},
        {"two-byte character", "\xC3\xA9t\xC3\xA9", 8, u"\u00E9t\u00E9"},
        {"pair fits", "a\xF0\x9F\x98\x80", 4, u"a\U0001F600"},
        {"pair does not fit whole", "a\xF0\x9F\x98\x80", 3, u"a"},
        {"invalid lead byte",
         "a\xFF"
         "b",
         8, u"a\uFFFDb"},
        {"lone continuation",
         "\x80"
         "b",
         8, u"\uFFFDb"},
        {"truncated at the end", "a\xE2\x82", 8, u"a\uFFFD"},
        {"truncated before ascii",
         "\xE2\x82"
         "b",
         8, u"\uFFFDb"},
        {"overlong", "\xC0\xAF", 8, u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", 8, u"\uFFFD\uFFFD\uFFFD"},
        {"above the last code point", "\xF4\x90\x80\x80", 8, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        // Larger than the greatest capacity in the table, so the unit at target[capacity] exists
        // and can show a write past the end.
        Vst::TChar target[16];
        std::fill(std::begin(target), std::end(target), Vst::TChar{0x7777});
        copyUtf8(target, c.capacity, c.text);
        EXPECT_EQ(unitsOf(target), c.expected) << c.name;
        EXPECT_EQ(target[c.capacity], Vst::TChar{0x7777}) << c.name << ": written past the capacity";
        // utf16Of uses the same decoder without a capacity, so what copyUtf8 kept must be the
        // beginning of its result.
        EXPECT_EQ(utf16Of(c.text).substr(0, c.expected.size()), c.expected) << c.name;
    }
    Vst::TChar untouched = 0x7777;
    // With no room at all, not even a terminator is written.
    copyUtf8(&untouched, 0, "abc");
    EXPECT_EQ(untouched, Vst::TChar{0x7777});
}

TEST(StringsTest, ByteCopiesCutToTheirCapacity) {
    struct Case {
        std::string text;
        Steinberg::int32 capacity;
        std::string expected;
    };
    // E9 alone is not complete UTF-8, but it fits and is copied as it is: copyBytes looks for
    // character boundaries only when it has to cut. For "abcd" the cut falls before d, which
    // continues nothing, so it stays at 3.
    const Case cases[] = {{"abc", 1, ""}, {"abc", 4, "abc"}, {"abcd", 4, "abc"}, {"\xE9", 2, "\xE9"}};
    for (const Case& c : cases) {
        char bytes[8];
        std::fill(std::begin(bytes), std::end(bytes), '#');
        copyBytes(bytes, c.capacity, c.text);
        EXPECT_EQ(std::string(bytes), c.expected);
        EXPECT_EQ(bytes[c.capacity], '#');

        Vst::TChar units[8];
        std::fill(std::begin(units), std::end(units), Vst::TChar{0x7777});
        copyWidened(units, c.capacity, c.text);
        EXPECT_EQ(narrowed(units, 8), c.expected);
        EXPECT_EQ(units[c.capacity], Vst::TChar{0x7777});
    }
    Vst::TChar high[2];
    // With a signed char, E9 would be extended to FFE9.
    copyWidened(high, 2, "\xE9");
    EXPECT_EQ(high[0], Vst::TChar{0x00E9}) << "a byte is widened unsigned";
}

TEST(StringsTest, ByteCopiesCutOnUtf8CharacterBoundaries) {
    struct Case {
        std::string text;
        Steinberg::int32 capacity;
        std::string expected;
        const char* catches;
    };
    // The cut moves back while the first byte left out is a continuation. For the two-byte
    // character with capacity 4 it starts at 3, finds A9, goes to 2, finds the lead C3 and stops,
    // leaving "Pr". The four-byte character with capacity 5 needs all three steps, from 4 back to
    // 1.
    const Case cases[] = {
        {"Pr\xC3\xA9s", 5, "Pr\xC3\xA9", "a two-byte character that fits"},
        {"Pr\xC3\xA9s", 4, "Pr", "a cut after the lead byte drops the character"},
        {"a\xE2\x82\xAC", 4, "a", "a cut inside a three-byte character"},
        {"a\xF0\x9F\x8E\xB5"
         "b",
         5, "a", "a cut after three bytes of a four-byte character"},
        {"a\xF0\x9F\x8E\xB5"
         "b",
         6, "a\xF0\x9F\x8E\xB5", "a four-byte character that just fits"},
        {"\xC3\xA9", 3, "\xC3\xA9", "text that fits whole is never cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.catches);
        char bytes[8];
        std::fill(std::begin(bytes), std::end(bytes), '#');
        copyBytes(bytes, c.capacity, c.text);
        EXPECT_EQ(std::string(bytes), c.expected);
    }
}

TEST(StringsTest, Utf8OfHandlesPairsAndStrays) {
    struct Case {
        const char* name;
        std::u16string text;
        Steinberg::int32 count;
        std::string expected;
    };
    // A pair cut by the count is a lone high half to utf8Of, as is one at the end or before a
    // letter; each becomes EF BF BD, and the letter after it is kept. The text with a zero inside
    // is given its length, so that the units behind the terminator really exist and must be
    // ignored.
    const Case cases[] = {
        {"ascii", u"abc", 128, "abc"},
        {"count stops early", u"abc", 2, "ab"},
        {"terminator stops", std::u16string(u"ab\0cd", 5), 128, "ab"},
        {"two and three bytes", u"\u00E9\u2713", 128, "\xC3\xA9\xE2\x9C\x93"},
        {"pair", u"\U0001F600", 128, "\xF0\x9F\x98\x80"},
        {"count splits a pair", u"\U0001F600", 1, "\xEF\xBF\xBD"},
        {"lone high at the end", u"a\xD83D", 128, "a\xEF\xBF\xBD"},
        {"lone high before text",
         u"\xD83D"
         u"a",
         128,
         "\xEF\xBF\xBD"
         "a"},
        {"lone low", u"\xDE00", 128, "\xEF\xBF\xBD"},
        {"nothing counted", u"abc", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8Of(reinterpret_cast<const Vst::TChar*>(c.text.c_str()), c.count), c.expected) << c.name;
    }
    // Null text counts as length 0 whatever the count says.
    EXPECT_EQ(utf8Of(nullptr, 10), "");
    EXPECT_EQ(narrowed(nullptr, 10), "");

    // One character of each UTF-8 length from 1 to 4, ten bytes in all, which become five units.
    // On the way back the pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, so the bytes
    // come out as they went in.
    const std::string mixed = "a\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80";
    const std::u16string wide = utf16Of(mixed);
    EXPECT_EQ(wide, u"a\u00E9\u2713\U0001F600");
    EXPECT_EQ(utf8Of(reinterpret_cast<const Vst::TChar*>(wide.c_str()), 128), mixed);
}

} // namespace
} // namespace platform::vst3
