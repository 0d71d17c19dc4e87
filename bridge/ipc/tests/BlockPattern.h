/*
 * Fills a block with known values and compares them field by field, to prove that two builds agree
 * on offsets, sizes and signs. The two functions mirror each other, so a value changed in one must
 * be changed in the other.
 */
#pragma once

#include "bridge/ipc/SharedPluginBlock.h"

#include <cstring>
#include <string>

// A recognisable filling of the block that touches every kind of field, written by one word size and
// checked by the other.
namespace bridge::test {

// Expects a block whose automation count is still 0: the count is not reset here, and checkPattern
// wants exactly 2 after the two appends.
inline void writePattern(SharedPluginBlock& b) {
    using namespace block;
    b.setText(kName, "4242DEADBEEF");
    b.setText(kPluginPath, "/plug-ins/Some Plugin.so");
    b.setText(kVersionText, "Corvala 1.74");
    b.set(kHostVendorVersion, 0x01020304);
    b.set(kDispatcherValue, -7);
    // The floating-point values used here, such as 0.5 and 0.25, have exact binary forms, so the
    // check can compare them with plain equality.
    b.set(kEffectIoRatio, 0.5f);
    b.set(kSampleRate, 96000.0f);
    b.set(kProcessCode, std::int16_t{-1});
    b.set(kGetTimeHack, 1);
    b.set(kLoaded, 1);
    b.set(kDawProcessId, 123456);
    b.set(kOutputLatency, -1);
    // Runs from -12 to 11, so elements read back without their sign would be noticed.
    for (std::uint32_t i = 0; i < 24; ++i) b.setElement(kHostCanDo, i, static_cast<std::int32_t>(i) - 12);
    // Must come before the entries below, since it would overwrite the delta in slot 3 and the
    // automation types.
    b.markQueuesEmpty();
    // 0x90 has the top bit of a byte set and would come back as -112 if the byte were read as
    // signed.
    b.setElement(kMidiInByte0, 3, 0x90);
    b.setElement(kMidiInDelta, 3, 17);
    // Slot 3 is the last one in use, which makes the count 4.
    b.set(kMidiInCount, 4);
    b.appendAutomation(0, 2, 0.25f);
    b.appendAutomation(44, 3, 1.0f);
    // Eight values are given and the last three become zero; the first is 144000.
    const double time[11] = {48000.0 * 3, 48000.0, 1e9, 2.5, 120.0, 2.0, 0.0, 16.0};
    b.write(kTimeInfo, time, sizeof time);
    b.setElement(kEditorRect, 3, 640);
}

/** Empty when the block holds the pattern, else what differs first. */
inline std::string checkPattern(const SharedPluginBlock& b) {
    using namespace block;
    if (b.text(kName) != "4242DEADBEEF") return "name";
    if (b.text(kPluginPath) != "/plug-ins/Some Plugin.so") return "plug-in path";
    if (b.text(kVersionText) != "Corvala 1.74") return "version text";
    if (b.get(kHostVendorVersion) != 0x01020304) return "vendor version";
    if (b.get(kDispatcherValue) != -7) return "dispatcher value";
    if (b.get(kEffectIoRatio) != 0.5f) return "io ratio";
    if (b.get(kSampleRate) != 96000.0f) return "sample rate";
    if (b.get(kProcessCode) != -1) return "process code";
    if (b.get(kGetTimeHack) != 1 || b.get(kLoaded) != 1) return "flags";
    if (b.get(kDawProcessId) != 123456) return "pid";
    if (b.get(kOutputLatency) != -1) return "latency";
    for (std::uint32_t i = 0; i < 24; ++i)
        if (b.element(kHostCanDo, i) != static_cast<std::int32_t>(i) - 12) return "canDo " + std::to_string(i);
    if (b.element(kMidiInByte0, 3) != 0x90 || b.element(kMidiInDelta, 3) != 17) return "midi entry";
    // Slot 0 and the outgoing slot 511 were never filled, so they must still carry the empty mark.
    if (b.element(kMidiInDelta, 0) != kEmptyEntry || b.element(kMidiOutDelta, 511) != kEmptyEntry) return "midi marks";
    if (b.get(kMidiInCount) != 4) return "midi count";
    if (b.get(kAutomationCount) != 2 || b.get(kAutomationPending) != 1) return "automation count";
    // The two appends went to slots 0 and 1, which leaves slot 2 as the first empty one.
    if (b.element(kAutomationType, 1) != 44 || b.element(kAutomationIndex, 1) != 3 ||
        b.floatElement(kAutomationValue, 0) != 0.25f || b.element(kAutomationType, 2) != kEmptyEntry)
        return "automation entries";
    double time[11] = {};
    b.read(kTimeInfo, time);
    if (time[0] != 48000.0 * 3 || time[4] != 120.0 || time[7] != 16.0) return "time info";
    if (b.element(kEditorRect, 3) != 640) return "editor rect";
    return {};
}

} // namespace bridge::test
