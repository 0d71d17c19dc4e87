#pragma once

// What the window layer's drag-and-drop test plug-in and its tests share, through effVendorSpecific.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace dnd_test {

/** A drag event (1300 over, 1301 drop, 1303 leave) the editor window received, with the text a drop carried. */
struct DragRecord {
    std::int32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::u16string text;
};

/** A modal drag of a text from the editor window (kStartDrag). */
struct DragScript {
    const char16_t* text = u"";
    std::int32_t allowedEffects = 1;
    /** Set once the drag holds its grabs: the test puts its input in then, from another thread. */
    std::atomic<bool>* started = nullptr;
    std::int32_t effect = 0; // what the drag ended with
};

/** effVendorSpecific indexes. */
inline constexpr std::int32_t kTakeDragRecords = 0x4B564472; // ptr std::vector<DragRecord>*
inline constexpr std::int32_t kCopyText = 0x4B564363;        // ptr const char16_t*: setClipboard
inline constexpr std::int32_t kPasteText = 0x4B564370;       // ptr std::u16string*: getClipboard, answers 1 on success
inline constexpr std::int32_t kStartDrag = 0x4B564473;       // ptr DragScript*
inline constexpr std::int32_t kPixelsPut = 0x4B565070;       // answers the pixels this copy put on windows
inline constexpr std::int32_t kDragWindowId = 0x4B566977;    // answers the editor window's X window id
/** The editor's four colour bands, left to right, each a quarter of its width. */
inline constexpr std::uint32_t kBands[4] = {0xD03020, 0x30A040, 0x2050C0, 0xE0C040};

} // namespace dnd_test
