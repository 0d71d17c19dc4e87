/*
 * Turns raw MIDI messages into calls on the music receiver's channel slots. Each message goes
 * first to slot 0 in raw form; then a channel message is decoded twice, once for slot 0 and once
 * for the slot of its own channel, while a system message ends early. The decoder keeps one bank
 * number per slot, built from bank select controllers and passed on with the next program change.
 */
#include "dravenlit/plugin/MidiDecoder.h"

#include "dravenlit/plugin/AbstractMusicEventReceiver.h"

namespace {

// Single-precision multiplications, so that the scaled values are the same on every build.
constexpr float kPer127 = 0.007874016f;
constexpr float kPer16383 = 6.103888e-5f;
constexpr float kBendCentre = 0.5f;

constexpr std::uint8_t kSystemReset = 0xFF;
constexpr std::uint8_t kBankSelectCoarse = 0;
constexpr std::uint8_t kBankSelectFine = 32;
constexpr std::uint8_t kAllNotesOff = 123;
constexpr std::int32_t kBankCoarseBits = 0x3F80; // bits 7 to 13

} // namespace

std::int32_t MidiDecoder::bank(std::int32_t slot) const {
    if (slot < 0 || slot >= kSlotCount) return 0;
    return banks[static_cast<std::size_t>(slot)];
}

// The raw call comes before any filtering, so the receiver in slot 0 also sees the system messages
// and stray data bytes that are dropped below.
void MidiDecoder::receive(const MidiMessage& message) {
    if (musicReceiver == nullptr) return;
    if (AbstractChannelEventReceiver* all = musicReceiver->slot(0))
        all->rawMessage(message.status, message.data1, message.data2);
    if (message.status >= 0xF0) {
        if (message.status == kSystemReset && musicReceiver->systemReceiver != nullptr)
            musicReceiver->systemReceiver->systemReset();
        return;
    }
    // No running status: a data byte where a status belongs is dropped.
    if (message.status < 0x80) return;
    decodeFor(0, message);
    // Channels 0 to 15 use slots 1 to 16, since slot 0 listens to all channels.
    decodeFor((message.status & 0x0F) + 1, message);
}

void MidiDecoder::decodeFor(std::int32_t slot, const MidiMessage& message) {
    AbstractChannelEventReceiver* receiver = musicReceiver->slot(slot);
    if (receiver == nullptr) return;
    const std::int32_t d1 = message.data1;
    const std::int32_t d2 = message.data2;
    const float scaled = static_cast<float>(d2) * kPer127;
    std::int32_t& bankOfSlot = banks[static_cast<std::size_t>(slot)];
    switch (message.status & 0xF0) {
    case 0x80:
        receiver->noteOff(d1, scaled);
        break;
    case 0x90:
        // MIDI lets a note-on with velocity 0 stand for a note-off, so it is passed on as one.
        if (d2 == 0)
            receiver->noteOff(d1, 0.0f);
        else
            receiver->noteOn(d1, scaled);
        break;
    case 0xA0:
        receiver->polyPressure(d1, scaled);
        break;
    case 0xB0:
        // Each half of the bank number replaces its own seven bits and keeps the other's: coarse 2
        // gives 256, and fine 5 after it gives 261. Neither is reported as a controller change.
        if (d1 == kBankSelectCoarse)
            bankOfSlot = d2 * 128 + bankOfSlot % 128;
        else if (d1 == kBankSelectFine)
            bankOfSlot = (bankOfSlot & kBankCoarseBits) + d2;
        else if (d1 == kAllNotesOff)
            receiver->noteOff(0, 0.0f);
        else
            receiver->controlChange(d1, d2, scaled);
        break;
    case 0xC0:
        receiver->programChange(bankOfSlot, d1);
        break;
    case 0xD0:
        receiver->channelPressure(static_cast<float>(d1) * kPer127);
        break;
    case 0xE0:
        // The low seven bits come first, so the 14-bit value runs from 0 to 16383 and the result
        // from -0.5 to about 0.5.
        receiver->pitchBend(static_cast<float>(d2 * 128 + d1) * kPer16383 - kBendCentre);
        break;
    default:
        break;
    }
}
