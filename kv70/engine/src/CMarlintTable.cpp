/*
 * Stores integers in one of two buffers, 32-bit or 64-bit, with width (0 or 1) choosing the one
 * that element and setElement use. Each append sets width to its own type.
 */
#include "kv70/engine/CMarlintTable.h"

namespace Zh::VARN96::DSP {

void CMarlintTable::append(const std::int32_t* source, int n) {
    // Set before the null check, so even an append without data selects this buffer.
    width = 0;
    if (source == nullptr) return;
    words32.append(source, n);
    if (n > 0) elementCount += n;
}

void CMarlintTable::append(const std::int64_t* source, int n) {
    width = 1;
    if (source == nullptr) return;
    words64.append(source, n);
    if (n > 0) elementCount += n;
}

// The index is not checked; the caller must keep it inside the chosen buffer.
void* CMarlintTable::element(int index) {
    if (width == 0) return words32.data() + index;
    if (width == 1) return words64.data() + index;
    return nullptr;
}

void CMarlintTable::setElement(int index, int value) {
    if (width == 0) words32.data()[index] = value;
    else if (width == 1) words64.data()[index] = value;
}

void CMarlintTable::assign(const CMarlintTable& other) {
    if (this == &other) return;
    elementCount = other.elementCount;
    for (int k = 0; k < 3; ++k)
        counters[k] = other.counters[k];
    kind = other.kind;
    width = other.width;
    words32.assign(other.words32);
    words64.assign(other.words64);
}

} // namespace Zh::VARN96::DSP
