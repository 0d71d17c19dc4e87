// The stored images of the reverb model's tables, one set per rate variant, made at build time by
// tools/MakeZhOrveln.
#pragma once

namespace Zh::VARN96::DSP::orveln {

/** A zlib image of words 32-bit words. */
struct StoredImage {
    const unsigned char* bytes;
    unsigned long size;
    int words;
};

struct StoredImages {
    StoredImage constants;
    StoredImage state;
    StoredImage mapping;
    StoredImage updateState;
    StoredImage control;
    StoredImage meters;
};

/** In the order of kVariants. */
extern const StoredImages kStoredImages[8];

} // namespace Zh::VARN96::DSP::orveln
