#pragma once

#include <cstdint>

#include "kv70/engine/CMarlintArray.h"

namespace Zh::VARN96::DSP {

/** A model's integer data table: 32-bit or 64-bit words, appended once by the model's constructor and then
    only indexed. Members of the model and elements of its double-buffered state sets. */
class CMarlintTable {
public:
    CMarlintTable() = default;
    explicit CMarlintTable(int tableKind) : kind(tableKind) {}

    /** Sets the width to 32 bits; appends the n words unless source is null. */
    void append(const std::int32_t* source, int n);
    /** Sets the width to 64 bits; appends the n words unless source is null. */
    void append(const std::int64_t* source, int n);

    /** Address of element index in the array of the current width; no bounds check (the generated code
        indexes with constants). Null while no width is set. */
    void* element(int index);
    /** Stores value, sign-extended in the 64-bit array. */
    void setElement(int index, int value);
    int size() const { return elementCount; }
    int tableKind() const { return kind; }
    int elementWidth() const { return width; }

    std::int32_t* words() { return words32.data(); }
    const std::int32_t* words() const { return words32.data(); }
    /** The 32-bit words seen as floats: the models keep most of their numbers this way. */
    float* floats() { return reinterpret_cast<float*>(words32.data()); }
    const float* floats() const { return reinterpret_cast<const float*>(words32.data()); }

    /** A deep copy of other that reuses this table's arrays when their sizes agree. */
    void assign(const CMarlintTable& other);

private:
    int elementCount = 0;
    int counters[3] = {0, 0, 0};
    int kind = 0;
    int width = -1;
    CMarlintArray<std::int32_t> words32;
    CMarlintArray<std::int64_t> words64;
};

} // namespace Zh::VARN96::DSP
