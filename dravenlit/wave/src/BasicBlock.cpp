/*
 * Sizes a block of samples to its environment's maximum, and again on maxBlockSizeChanged; with a
 * null environment it does no sizing.
 */
#include "dravenlit/wave/BasicBlock.h"

#include "dravenlit/wave/Environment.h"

namespace wave {

template <class T> BasicBlock<T>::BasicBlock(Environment* env) : environment(env) {
    if (environment == nullptr) return;
    this->resize(environment->maxBlockSize());
    environment->addBlockSizeListener(*this);
}

template <class T> BasicBlock<T>::~BasicBlock() {
    if (environment != nullptr) environment->removeBlockSizeListener(*this);
}

template <class T> void BasicBlock<T>::maxBlockSizeChanged() {
    if (environment != nullptr) this->resize(environment->maxBlockSize());
}

// The member bodies live here, so another element type needs its own instantiation or fails to
// link.
template class BasicBlock<float>;
template class BasicBlock<double>;

} // namespace wave
