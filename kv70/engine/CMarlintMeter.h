#pragma once

#include <atomic>
#include <string>
#include <utility>

namespace Zh::VARN96::DSP {

/** The cell through which one meter value leaves the audio path. Owned by its model. The audio thread calls
    update after every chunk, the interface thread read from its timer and a host reset restoreResetValue:
    every field that crosses is atomic, so neither side locks. */
class CMarlintMeter {
public:
    CMarlintMeter(std::string meterName, float initial, int meterKind)
        : name(std::move(meterName)), kind(meterKind), resetLevel(initial), current(initial) {}

    void update(float x) {
        current.store(x, std::memory_order_relaxed);
        isNew.store(true, std::memory_order_release);
    }
    /** The latest value when one arrived since the last read, else what the last read answered. Interface
        thread only. */
    float read() {
        if (isNew.load(std::memory_order_acquire)) {
            isNew.store(false, std::memory_order_relaxed);
            lastRead.store(current.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        return lastRead.load(std::memory_order_relaxed);
    }
    float resetValue() const { return resetLevel; }
    /** Back to the reset value, delivered as a new value. */
    void restoreResetValue() { update(resetLevel); }

    const std::string name;
    const int kind;

private:
    const float resetLevel;
    std::atomic<float> current;
    std::atomic<bool> isNew{false};
    std::atomic<float> lastRead{0.0f};
};

} // namespace Zh::VARN96::DSP
