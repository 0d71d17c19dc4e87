#pragma once

#include <cstdint>

namespace Zh::XML {

/** The XML library's own version word. */
inline constexpr std::uint32_t kLibraryVersion = 0x2000000;

/** Starts the XML parser (Xerces-C, locale "en_US") after the platform library's and its own version checks;
    a mismatch, and a second start, end the process through fatalError. A failure of the parser's own start
    is swallowed. True. On the thread that starts the libraries. */
bool Init_XML(std::uint32_t libraryVersion, std::uint32_t clientVersion);
/** Stops the parser when started; safe without a start. */
void Exit_XML();
bool isXmlStarted();

} // namespace Zh::XML
