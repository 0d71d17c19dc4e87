#include "products/kv70/Init_XML.h"

#include <xercesc/util/PlatformUtils.hpp>

#include "kv70/platform/Library.h"

namespace Zh::XML {

namespace {

// The source and lines that the start's fatal reports name.
constexpr const char* kStartSource = ".\\src\\Init_XML";
constexpr int kSecondStartLine = 55;
constexpr int kWrongLibraryLine = 113;
constexpr int kLowHalfLine = 116;
constexpr int kMajorLine = 119;

bool isStarted = false;

} // namespace

bool Init_XML(std::uint32_t libraryVersion, std::uint32_t clientVersion) {
    if (isStarted) Zbl::fatalError(kStartSource, kSecondStartLine);
    Zbl::checkVersion(Zbl::kLibraryVersion, Zbl::kClientVersion);
    if (libraryVersion != kLibraryVersion) Zbl::fatalError(kStartSource, kWrongLibraryLine);
    if ((clientVersion & 0xFFFF) != 1) Zbl::fatalError(kStartSource, kLowHalfLine);
    if ((clientVersion >> 16) != 7) Zbl::fatalError(kStartSource, kMajorLine);
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US");
    } catch (...) {
        // The parser answers later calls with its own errors; the product starts without it.
    }
    isStarted = true;
    return true;
}

void Exit_XML() {
    if (!isStarted) return;
    isStarted = false;
    xercesc::XMLPlatformUtils::Terminate();
}

bool isXmlStarted() {
    return isStarted;
}

} // namespace Zh::XML
