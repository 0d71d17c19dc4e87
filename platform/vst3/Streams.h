#pragma once

#include "platform/vst3/Sdk.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::vst3 {

/** A state larger than this is no state of a plug-in of ours: reading stops there and refuses it. */
inline constexpr std::size_t kLargestState = 64u * 1024u * 1024u;

/** The stream from its position to its end, read in pieces until it gives no more; nullopt when a read fails
    or the stream holds more than limit bytes. */
std::optional<std::string> readToEnd(Steinberg::IBStream& stream, std::size_t limit = kLargestState);
/** true only when the stream took every byte (short writes are continued). */
bool writeWhole(Steinberg::IBStream& stream, std::string_view bytes);

} // namespace platform::vst3
