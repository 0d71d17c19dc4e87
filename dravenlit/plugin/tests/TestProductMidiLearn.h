#pragma once

// What the MIDI learn tests of the test product's editor share across its plug-in formats: where the editor
// puts its MIDI parts, what the captures show of the overlay and the learnt tag, and the map file closing
// writes.

#include "platform/x11/testing/XServer.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace testproduct::midilearn {

// Unscaled pixels, the editor at the parent's top-left; the overlay's Close button is 48 wide, 7 from the top
// right.
inline constexpr int kLearnX = 32;
inline constexpr int kLearnY = 78;
inline constexpr int kGainKnobX = 44;
inline constexpr int kGainKnobY = 44;
inline constexpr int kWidthKnobX = 218;
inline constexpr int kWidthKnobY = 46;
/** Below the overlay's instruction bar, which covers the knobs' tops in this small window. */
inline constexpr int kBelowBar = 14;
inline constexpr int kCloseX = 209;
inline constexpr int kCloseY = 15;
inline constexpr int kGainController = 21;
inline constexpr int kWidthController = 22;
/** The first control registered with the control manager, as the map file names it. */
inline constexpr std::int32_t kManagerTarget = 0x10000;
/** The default capabilities (mono, surround, side chain, chunk) and the processor's MIDI passed on to the
    window, the control manager's feed. */
inline constexpr std::int32_t kFlags = 0x02 | 0x04 | 0x08 | 0x80 | 0x40;

/** Near-black pixels in the gain knob's tag (24 x 16 from the knob's centre): its number. */
inline int tagInk(const platform::x11::Image& shot) {
    return platform::x11::testing::countPixels(shot, platform::x11::Rect::at(kGainKnobX, kGainKnobY, 24, 16),
                                               0x000000, 70);
}

/** The gain knob's yellow tag is up (with a dash until a controller is learnt): the click chose the knob and
    the window has drawn it. */
inline bool tagShown(const platform::x11::Image& shot) {
    return platform::x11::testing::countPixels(shot, platform::x11::Rect::at(kGainKnobX, kGainKnobY, 24, 16),
                                               0xEFDF7F, 24) > 100;
}

/** The overlay dims the window: the background left of the gain knob gets darker than its own colour. */
inline bool dimmed(const platform::x11::Image& shot) {
    return platform::x11::testing::countPixels(shot, platform::x11::Rect::at(2, 24, 12, 40), 0x202830, 6) < 20;
}

/** The target of each of the 128 controllers in the MidiControllerMap.dqm found under root; nullopt when
    there is none or it is not a whole map. */
inline std::optional<std::vector<std::int32_t>> controllerMapUnder(const std::filesystem::path& root) {
    std::filesystem::path mapFile;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename() == "MidiControllerMap.dqm") mapFile = entry->path();
    if (mapFile.empty()) return std::nullopt;
    std::ifstream in(mapFile, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != 8u + 128u * 4u || std::string(bytes.begin(), bytes.begin() + 4) != "DQCM")
        return std::nullopt;
    std::vector<std::int32_t> targets(128);
    for (std::size_t controller = 0; controller < targets.size(); ++controller) {
        std::uint32_t id = 0;
        for (std::size_t i = 0; i < 4; ++i) id |= static_cast<std::uint32_t>(bytes[8 + 4 * controller + i]) << (8 * i);
        targets[controller] = static_cast<std::int32_t>(id);
    }
    return targets;
}

} // namespace testproduct::midilearn
