/*
 * Passes text to and from the clipboard through two function pointers, which start at the system
 * clipboard and can be exchanged together by replace().
 */
#include "kv70/toolkit/Controls/TextClipboard.h"

#include "kv70/window/ClipBoardFormat.h"

namespace Vesk {

namespace {

void putSystem(const Zh::Zbl::String& text) {
    Zh::Rwo::TextClipBoardFormat format;
    format.text = text;
    Zh::Rwo::setClipboard(&format);
}

bool getSystem(Zh::Zbl::String& text) {
    Zh::Rwo::TextClipBoardFormat format;
    if (!Zh::Rwo::getClipboard(format)) return false;
    text = format.text;
    return true;
}

TextClipboard::Put currentPut = &putSystem;
TextClipboard::Get currentGet = &getSystem;

} // namespace

void TextClipboard::put(const Zh::Zbl::String& text) {
    currentPut(text);
}

bool TextClipboard::get(Zh::Zbl::String& text) {
    return currentGet(text);
}

void TextClipboard::replace(Put put, Get get) {
    // Null brings back the system function, so put() and get() can call the pointers without a
    // check.
    currentPut = put != nullptr ? put : &putSystem;
    currentGet = get != nullptr ? get : &getSystem;
}

} // namespace Vesk
