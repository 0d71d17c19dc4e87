#pragma once

#include "platform/vst3/Sdk.h"

#include <atomic>

namespace platform::vst3 {

/** The reference count of one of our objects: it starts at 1 (the creator's reference) and the object deletes
    itself when the last reference goes. Any thread. */
class ReferenceCount {
public:
    Steinberg::uint32 add() { return static_cast<Steinberg::uint32>(count.fetch_add(1) + 1); }
    /** true when this was the last reference. */
    bool drop(Steinberg::uint32& left) {
        const Steinberg::int32 now = count.fetch_sub(1) - 1;
        left = static_cast<Steinberg::uint32>(now > 0 ? now : 0);
        return now == 0;
    }

private:
    std::atomic<Steinberg::int32> count{1};
};

/** Answers a queryInterface for one interface: when iid names Interface, face gains a reference and is
    stored in *object. Pass face already cast to the path wanted (FUnknown has several under multiple
    inheritance). */
template <class Interface>
bool offerInterface(const Steinberg::TUID iid, Interface* face, void** object) {
    if (!Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid)) return false;
    face->addRef();
    *object = face;
    return true;
}

/** An owning pointer to an interface: one reference, released at the end. */
template <class Interface>
class Ref {
public:
    Ref() = default;
    /** Adopts a reference the caller already holds. */
    static Ref adopt(Interface* face) {
        Ref made;
        made.face = face;
        return made;
    }
    /** Takes a reference of its own. */
    static Ref share(Interface* face) {
        if (face != nullptr) face->addRef();
        return adopt(face);
    }
    /** Asks unknown for Interface; empty when it has none. */
    static Ref query(Steinberg::FUnknown* unknown) {
        void* answer = nullptr;
        if (unknown == nullptr || unknown->queryInterface(Interface::iid, &answer) != Steinberg::kResultOk)
            return Ref{};
        return adopt(static_cast<Interface*>(answer));
    }
    Ref(const Ref& other) : face(other.face) {
        if (face != nullptr) face->addRef();
    }
    Ref(Ref&& other) noexcept : face(other.face) { other.face = nullptr; }
    Ref& operator=(Ref other) noexcept {
        std::swap(face, other.face);
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (face != nullptr) face->release();
        face = nullptr;
    }
    Interface* get() const { return face; }
    Interface* operator->() const { return face; }
    explicit operator bool() const { return face != nullptr; }

private:
    Interface* face = nullptr;
};

} // namespace platform::vst3

/** addRef and release of a class that adds interfaces to a base which already counts its references: the
    added interfaces' slots take the base's count. */
#define PLATFORM_VST3_FORWARD_REFERENCES(Base)                                                                \
    Steinberg::uint32 PLUGIN_API addRef() override { return Base::addRef(); }                                \
    Steinberg::uint32 PLUGIN_API release() override { return Base::release(); }
