#pragma once

#include <atomic>
#include <map>
#include <memory>

namespace Zh::VARN96::DSP {

class CMarlintAmpRoom;

/** The object behind the DSP-core wrapper: one model room per sample rate asked for, kept until the host
    ends, and the current one that parameter traffic, meter reads, resets and processing go to. Owned by the
    wrapper. setSampleRate and configure run while processing is stopped; processFloat and reset on the audio
    thread; setParameter, getParameter and meterValue from any thread (the current room is an atomic
    pointer, parameter values and meters are atomics, and rooms live as long as the host). meterValue reads
    each meter's hand-over and is for one reading thread, the interface's. */
class CMarlintNativeHost {
public:
    /** kind 0 builds rooms with CMarlintAmpRoomNative. Builds the 44100 Hz room; throws std::bad_alloc (or
        std::runtime_error for a broken stored table) when that fails. */
    CMarlintNativeHost(int kind, int modelType);
    ~CMarlintNativeHost();
    CMarlintNativeHost(const CMarlintNativeHost&) = delete;
    CMarlintNativeHost& operator=(const CMarlintNativeHost&) = delete;

    /** Makes rate (Hz) current, building its room on first use; an unsupported rate gets a 44100 Hz room
        under its own key with the supported flag cleared. Copies the parameter values, channel counts,
        bypass, alternate and tempo of the room that was current. When a room cannot be built, nothing
        changes. */
    void setSampleRate(int rate);
    bool rateSupported() const;
    void configure(int inputs, int outputs);
    int parameterCount() const;
    /** The stored value, 0..1; -1.0 for an index out of range. */
    float getParameter(int index) const;
    /** Stores value clamped to 0..1, unless its stepped reading equals that of the stored value; NaN and
        indexes out of range are ignored. */
    void setParameter(int index, float value);
    /** The meter's latest value; -1.0 for an ordinal out of range. */
    float meterValue(int ordinal) const;
    void processFloat(float** inputs, float** outputs, int frames, float gain, float** auxiliaryInputs,
                      int auxiliaryCount);
    void reset();

    int currentRate() const { return rate.load(std::memory_order_relaxed); }
    int roomCount() const { return static_cast<int>(rooms.size()); }
    /** The room kept under rate, or null. */
    CMarlintAmpRoom* room(int sampleRate) const;
    CMarlintAmpRoom* currentRoom() const { return current.load(std::memory_order_acquire); }

private:
    std::unique_ptr<CMarlintAmpRoom> buildRoom(int sampleRate) const;

    int kind;
    int modelType;
    std::map<int, std::unique_ptr<CMarlintAmpRoom>> rooms;
    std::atomic<int> rate{-1};
    std::atomic<CMarlintAmpRoom*> current{nullptr};
};

} // namespace Zh::VARN96::DSP
