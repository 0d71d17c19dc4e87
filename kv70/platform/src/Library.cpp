#include "kv70/platform/Library.h"

#include <cstdlib>

namespace Zh::Zbl {

namespace {
String caption = u"Quorvane";
std::uint32_t productId = 0x3F3F3F3F;
bool started = false;
FatalErrorHandler handler = nullptr;
} // namespace

bool Init_Zbl(std::uint32_t, const char16_t*, std::uint32_t, std::uint32_t) { return false; }
void Exit_Zbl() {}
bool isLibraryStarted() { return started; }
std::uint32_t checkVersion(std::uint32_t, std::uint32_t clientVersion) { return clientVersion & 0xFFFF0000u; }
void fatalError(const char*, int, const char*) { std::abort(); }
FatalErrorHandler setFatalErrorHandler(FatalErrorHandler replacement)
{
    FatalErrorHandler previous = handler;
    handler = replacement;
    return previous;
}
void defaultFatalErrorHandler(const char*) { std::abort(); }
std::uint32_t copyNarrowToWide(char16_t* destination, const char*, std::uint32_t) { *destination = 0; return 0; }
std::int32_t messageBox(StringRef, std::int32_t, std::int32_t, std::int32_t, const char16_t*) { return 0; }
const String& libraryCaption() { return caption; }
std::uint32_t libraryProductId() { return productId; }

} // namespace Zh::Zbl
