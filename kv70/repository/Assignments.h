#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "kv70/platform/String.h"

namespace Zh::Zbl {
class Stream;
}

namespace Zh::MELO {

/** One controller assignment: a host-side index tied to a client-side index, with a name and a value range.
    A value; one thread. */
class Assignment {
public:
    static constexpr std::int32_t kVersion = 1;
    /** Stored as the name of an assignment whose name is made automatically. */
    static const Zbl::String& autoNameMarker();

    bool write(Zbl::Stream& stream) const;
    /** False, with nothing else read, for a version other than 1; false when the stream ends. */
    bool read(Zbl::Stream& stream);
    bool isAutoNamed() const { return name == autoNameMarker(); }
    Zbl::String displayName() const { return isAutoNamed() ? Zbl::String() : name; }

    Zbl::String name;
    float maximum = 1.0f;
    float minimum = 0.0f;
    std::int32_t clientIndex = 0;
    std::int32_t hostIndex = 0;
};

/** A named, ordered group of assignments that it owns. */
class AssignmentGroup {
public:
    static constexpr std::int32_t kVersion = 1;

    AssignmentGroup() = default;
    AssignmentGroup(const AssignmentGroup& other);
    AssignmentGroup& operator=(const AssignmentGroup&) = delete;

    bool write(Zbl::Stream& stream) const;
    /** Appends what it reads; false at the first assignment that fails, the earlier ones kept. */
    bool read(Zbl::Stream& stream);
    std::size_t count() const { return assignments.size(); }
    /** None when the index is not below the count. */
    Assignment* assignmentAt(std::size_t index) const;
    void add(const Assignment& assignment) { assignments.push_back(std::make_unique<Assignment>(assignment)); }

    Zbl::String name;

private:
    std::vector<std::unique_ptr<Assignment>> assignments;
};

/** The ordered groups of a preset's controller assignments, owned by the list. */
class AssignmentList {
public:
    static constexpr std::int32_t kVersion = 1;

    AssignmentList() = default;
    AssignmentList(const AssignmentList& other);
    AssignmentList& operator=(const AssignmentList&) = delete;

    bool write(Zbl::Stream& stream) const;
    /** Appends what it reads; false at the first group that fails, the earlier ones kept. */
    bool read(Zbl::Stream& stream);
    std::size_t count() const { return groups.size(); }
    AssignmentGroup* groupAt(std::size_t index) const;
    AssignmentGroup& add() { return *groups.emplace_back(std::make_unique<AssignmentGroup>()); }

private:
    std::vector<std::unique_ptr<AssignmentGroup>> groups;
};

/** One automation entry: two texts and three numbers that the repository stores unchanged. */
class AutomationEntry {
public:
    static constexpr std::int32_t kVersion = 1;

    void swap(AutomationEntry& other) noexcept;
    bool write(Zbl::Stream& stream) const;
    /** False for a version other than 1 or a stream that ends. */
    bool read(Zbl::Stream& stream);

    Zbl::String first;
    Zbl::String second;
    float values[3] = {std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::min()};
};

} // namespace Zh::MELO
