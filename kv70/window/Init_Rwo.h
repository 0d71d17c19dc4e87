#pragma once

#include <cstdint>
#include <string>

namespace Zh::Rwo {

/** The window layer's own version word, and the caller word every KV 70 library is built with. */
inline constexpr std::uint32_t kLibraryVersion = 0x4010000;
inline constexpr std::uint32_t kCallerVersion = 0x70001;

/** Starts the window layer after the platform library: the version checks (a mismatch ends the process
    through fatalError), then the screen list, the key tables, the glyph cache, the window classes, the system
    cursors and the asynchronous event window. Needs no display. False when a step failed (everything undone),
    and for a second start without Exit_Rwo, which leaves the first one working. */
bool Init_Rwo(std::uint32_t libraryVersion, std::uint32_t callerVersion);
/** Undoes the start steps in reverse order; safe without a start. */
void Exit_Rwo();
bool isWindowLayerStarted();

/** The five window classes, whose names ("ZhNormalWindow%p" ... with the module's load address) the layer's
    windows carry as their WM_CLASS. */
enum class WindowClass : std::int32_t { normal, frameless, child, rtasChild, vstChild };
/** The class name while the classes are registered; empty otherwise. */
const std::string& windowClassName(WindowClass windowClass);

} // namespace Zh::Rwo
