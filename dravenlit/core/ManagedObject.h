#pragma once

/** A base with a virtual destructor only: owners that keep objects of unrelated kinds in one list delete them
    through it. */
class ManagedObject {
public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;
};
