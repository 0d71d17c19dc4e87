// The stored images of the 44.1 kHz reverb model's tables, made at build time by tools/MakeZhOrveln44a.
#pragma once

namespace Zh::VARN96::DSP::orveln44a {

/** A zlib image of words 32-bit words. */
struct StoredImage {
    const unsigned char* bytes;
    unsigned long size;
    int words;
};

extern const StoredImage kConstantImage;
extern const StoredImage kStateImage;
extern const StoredImage kMappingImage;
extern const StoredImage kUpdateStateImage;
extern const StoredImage kControlImage;
extern const StoredImage kMeterImage;

} // namespace Zh::VARN96::DSP::orveln44a
