#pragma once

#include "platform/vst3/Sdk.h"

#include <string>
#include <string_view>

namespace platform::vst3 {

/** Copies text into a UTF-16 field of capacity units, each byte widened to one unit, cut to leave room for
    the terminator. Suits ASCII names; see copyUtf8 for any text. */
void copyWidened(Steinberg::Vst::TChar* target, Steinberg::int32 capacity, std::string_view text);
/** Copies UTF-8 text into a UTF-16 field of capacity units, cut on a character boundary to leave room for
    the terminator; malformed bytes become U+FFFD. */
void copyUtf8(Steinberg::Vst::TChar* target, Steinberg::int32 capacity, std::string_view text);
/** Copies text into an 8-bit field of capacity bytes, cut on a UTF-8 character boundary to leave room for
    the terminator. */
void copyBytes(char* target, Steinberg::int32 capacity, std::string_view text);
/** The low byte of each unit up to the terminator or at most count units. */
std::string narrowed(const Steinberg::Vst::TChar* text, Steinberg::int32 count);
/** UTF-8 of the UTF-16 text up to the terminator or at most count units; unpaired surrogates become U+FFFD. */
std::string utf8Of(const Steinberg::Vst::TChar* text, Steinberg::int32 count);
std::u16string utf16Of(std::string_view utf8);

} // namespace platform::vst3
