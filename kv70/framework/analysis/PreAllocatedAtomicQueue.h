#pragma once

#include <atomic>

#include "kv70/framework/analysis/PreAllocatedAtomicStack.h"

namespace Zh::Zbl {

/** A queue of values for any number of writers and one reader at a time: writers push onto the input
    stack; the reader pops the output stack, refilling it from the whole input stack in one swap when it is
    empty, which turns the newest-first order into oldest first. A second reader arriving meanwhile gets
    nothing rather than waiting. */
template <typename T>
class PreAllocatedAtomicQueue {
public:
    PreAllocatedAtomicStack<T>& input() { return inputStack; }
    PreAllocatedAtomicStack<T>& output() { return outputStack; }

    bool push(const T& value) { return inputStack.push(value); }

    bool pop(T& value) {
        bool found = false;
        if (readers.fetch_add(1, std::memory_order_acq_rel) == 0) {
            found = outputStack.pop(value);
            if (!found) {
                inputStack.drain([this](const T& moved) { outputStack.push(moved); });
                found = outputStack.pop(value);
            }
        }
        readers.fetch_sub(1, std::memory_order_acq_rel);
        return found;
    }

    /** Only while no other thread uses the queue. */
    void clear() {
        inputStack.clear();
        outputStack.clear();
    }

private:
    PreAllocatedAtomicStack<T> inputStack;
    PreAllocatedAtomicStack<T> outputStack;
    std::atomic<int> readers{0};
};

} // namespace Zh::Zbl
