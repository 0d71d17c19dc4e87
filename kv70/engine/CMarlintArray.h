#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

namespace Zh::VARN96::DSP {

/** The growable element block inside a model's data table. Grows by exact reallocation; the models append
    once, in their constructors, so the audio path never grows one. Owned by its table. */
template <class Element> class CMarlintArray {
public:
    CMarlintArray() = default;
    CMarlintArray(const CMarlintArray& other) { append(other.elements, other.elementCount); }
    CMarlintArray& operator=(const CMarlintArray& other) {
        if (this != &other) {
            std::free(elements);
            elements = nullptr;
            elementCount = 0;
            append(other.elements, other.elementCount);
        }
        return *this;
    }
    virtual ~CMarlintArray() { std::free(elements); }

    /** Appends n elements (nothing when n <= 0). Throws std::bad_alloc when memory is exhausted. */
    void append(const Element* source, int n) {
        if (n <= 0) return;
        const std::size_t bytes = sizeof(Element) * static_cast<std::size_t>(elementCount + n);
        void* grown = elements == nullptr ? std::malloc(bytes) : std::realloc(elements, bytes);
        if (grown == nullptr) throw std::bad_alloc();
        elements = static_cast<Element*>(grown);
        std::memcpy(elements + elementCount, source, sizeof(Element) * static_cast<std::size_t>(n));
        elementCount += n;
    }

    /** Copies the other array's contents; reuses this block when the counts agree, so that a reset of a
        state set allocates nothing once the set exists. */
    void assign(const CMarlintArray& other) {
        if (other.elementCount == elementCount) {
            if (elementCount > 0)
                std::memcpy(elements, other.elements, sizeof(Element) * static_cast<std::size_t>(elementCount));
        } else {
            *this = other;
        }
    }

    Element* data() { return elements; }
    const Element* data() const { return elements; }
    int count() const { return elementCount; }

private:
    Element* elements = nullptr;
    int elementCount = 0;
};

} // namespace Zh::VARN96::DSP
