#pragma once

#include <cstdint>

namespace Qaln::COMP {

/** What the product form sees of the impulse-response analyser. Lengths are frames at the host rate. */
class ImpulseResponseAnalyzerBase {
public:
    virtual ~ImpulseResponseAnalyzerBase() = default;
    virtual void readResult(float* destination) = 0;
    virtual void setLength(float seconds) = 0;
    virtual std::int32_t resultLength() = 0;
    virtual std::int32_t maximumLength() = 0;
    virtual std::int32_t minimumLength() = 0;
    virtual bool hasNewResult() = 0;
    virtual void pause(bool isPaused) = 0;
};

} // namespace Qaln::COMP
