#pragma once

#include "dravenlit/core/NotifyEvent.h"
#include "dravenlit/core/UpdatedObject.h"

#include <array>
#include <atomic>
#include <cstdint>

class BinaryDataReader;
class BinaryDataWriter;

/** The MIDI controller map: for each of the 128 controller numbers at most one target id (-1 none). Ids 0 to
    parameter count - 1 address a parameter, kMidiTargetBase + n the processor's MIDI target n, kInterfaceTarget
    + n the interface's n-th controllable item. One map per process holds the user's assignments; the first
    plug-in core makes it and the last deletes it, each core listening to changedEvent so that its host adapter
    passes the map on to the processor, whose own copy is replaced under the adapter's lock. The "DQCM" record
    ("DQCM", version 1, 128 ids, little-endian) is both the file "MidiControllerMap.dqm" and the form the map
    crosses to the processor in. Interface threads; the processor's copy is read on the audio thread (targetOf
    only), so each target is an atomic word that a copy may replace while a block runs. */
class ControllerMapping : public UpdatedObject {
public:
    static constexpr int kControllerCount = 128;
    static constexpr std::int32_t kNoTarget = -1;
    static constexpr std::int32_t kInterfaceTarget = 0x10000;
    static constexpr const char* kTag = "DQCM";
    static constexpr std::int32_t kVersion = 1;

    ControllerMapping();
    ControllerMapping(const ControllerMapping&) = delete;
    ControllerMapping& operator=(const ControllerMapping&) = delete;

    /** kNoTarget for a controller outside 0 to 127. Any thread; takes no lock. */
    std::int32_t targetOf(int controller) const;
    /** Stores the id; a real change triggers changedEvent (once per burst under an update lock). false, with
        nothing changed, for a controller outside 0 to 127 or an id below kNoTarget. */
    bool set(int controller, std::int32_t targetId);
    /** Every controller to kNoTarget, as one change. */
    void clear();
    /** Gives the id to the controller, taking it from the controller (the lowest) that held it: one change.
        controller -1 only removes the id; id -1 empties the controller. Nothing when the controller already
        holds the id. false, with nothing changed, for a controller outside -1 to 127 or an id below
        kNoTarget. */
    bool assign(int controller, std::int32_t targetId);
    /** Reads a whole "DQCM" record (any version) and takes it as one change. A record of another tag, one cut
        short or one with an id below kNoTarget answers false and changes nothing. When parameterCount is 0 or
        more, an id that is neither kNoTarget, a parameter below parameterCount, an interface item nor a MIDI
        target refuses the record too. */
    bool read(BinaryDataReader& reader, std::int32_t parameterCount = -1);
    void write(BinaryDataWriter& writer) const;
    /** Takes every target of other as one change. */
    void copyFrom(const ControllerMapping& other);

    /** Fired with the map as sender after every burst of real changes. */
    NotifyEvent& changedEvent;

private:
    static bool isValidTarget(std::int32_t targetId, std::int32_t parameterCount);

    UpdateLink changeLink;
    std::array<std::atomic<std::int32_t>, kControllerCount> targets;
};
