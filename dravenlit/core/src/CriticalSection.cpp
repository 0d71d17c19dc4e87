#include "dravenlit/core/CriticalSection.h"
#include "dravenlit/core/src/PosixCriticalSection.h"

std::unique_ptr<CriticalSection> CriticalSection::create() {
    return std::make_unique<PosixCriticalSection>();
}
