#pragma once

#include "kv70/platform/String.h"

namespace Vesk {

/** The text clipboard the toolkit's fields copy to and paste from: the window layer's system clipboard (the
    text format through CLIPBOARD) unless a test has put its own in. Interface thread only. */
class TextClipboard {
public:
    using Put = void (*)(const Zh::Zbl::String& text);
    using Get = bool (*)(Zh::Zbl::String& text);

    static void put(const Zh::Zbl::String& text);
    /** False when the clipboard holds no text. */
    static bool get(Zh::Zbl::String& text);
    /** A clipboard of the caller's (both null: the system's again). */
    static void replace(Put put, Get get);
};

} // namespace Vesk
