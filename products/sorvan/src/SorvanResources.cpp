// The artwork that tools/make_artwork.cpp draws into the build folder, as byte arrays of the plug-in file.
#include "products/sorvan/SorvanResources.h"

#include <cstddef>

// Builds a top-level assembly block that places the file's bytes between two labels in read-only
// data. The end label directly follows the last picture byte; the zero byte after it gives that
// label storage of its own and is not counted as picture data. Without .globl the labels stay
// local to this object file, so they must be declared and used here. .previous returns the
// assembler to the section it was in; without it, what follows would land in .rodata.
#define SORVAN_EMBED(name, file)                                                                             \
    __asm__(".section .rodata\n.balign 16\n.type " #name ", @object\n" #name ":\n.incbin \"" file "\"\n"     \
            ".type " #name "_end, @object\n" #name "_end:\n.byte 0\n.previous\n")

// SORVAN_ARTWORK has to expand to a string literal, because it is joined with the literals around
// it. The assembler reads the pictures while this source is being built, so they must be drawn
// first or the build stops here.
SORVAN_EMBED(sorvanBackground, SORVAN_ARTWORK "/background.png");
SORVAN_EMBED(sorvanOnOff, SORVAN_ARTWORK "/onoff.png");
SORVAN_EMBED(sorvanMaximize, SORVAN_ARTWORK "/max.png");
SORVAN_EMBED(sorvanTexture, SORVAN_ARTWORK "/tex.png");
SORVAN_EMBED(sorvanKnee, SORVAN_ARTWORK "/kne.png");
SORVAN_EMBED(sorvanRelease, SORVAN_ARTWORK "/rel.png");
SORVAN_EMBED(sorvanCeiling, SORVAN_ARTWORK "/cel.png");
SORVAN_EMBED(sorvanMeter, SORVAN_ARTWORK "/meter.png");
SORVAN_EMBED(sorvanLamp, SORVAN_ARTWORK "/onofflamp.png");
SORVAN_EMBED(sorvanFileOn, SORVAN_ARTWORK "/fileon.png");
SORVAN_EMBED(sorvanFileOff, SORVAN_ARTWORK "/fileoff.png");
SORVAN_EMBED(sorvanPrevious, SORVAN_ARTWORK "/arrowdec.png");
SORVAN_EMBED(sorvanNext, SORVAN_ARTWORK "/arrowinc.png");
SORVAN_EMBED(sorvanAboutClose, SORVAN_ARTWORK "/aboutclose.png");
SORVAN_EMBED(sorvanAbout, SORVAN_ARTWORK "/about.png");

extern "C" {
// C linkage keeps these names spelled like the labels above. The arrays have no bound, so sizeof
// can't measure them, which is why each comes with an end label.
extern const unsigned char sorvanBackground[], sorvanBackground_end[];
extern const unsigned char sorvanOnOff[], sorvanOnOff_end[];
extern const unsigned char sorvanMaximize[], sorvanMaximize_end[];
extern const unsigned char sorvanTexture[], sorvanTexture_end[];
extern const unsigned char sorvanKnee[], sorvanKnee_end[];
extern const unsigned char sorvanRelease[], sorvanRelease_end[];
extern const unsigned char sorvanCeiling[], sorvanCeiling_end[];
extern const unsigned char sorvanMeter[], sorvanMeter_end[];
extern const unsigned char sorvanLamp[], sorvanLamp_end[];
extern const unsigned char sorvanFileOn[], sorvanFileOn_end[];
extern const unsigned char sorvanFileOff[], sorvanFileOff_end[];
extern const unsigned char sorvanPrevious[], sorvanPrevious_end[];
extern const unsigned char sorvanNext[], sorvanNext_end[];
extern const unsigned char sorvanAboutClose[], sorvanAboutClose_end[];
extern const unsigned char sorvanAbout[], sorvanAbout_end[];
}

namespace sorvan {

namespace {

// The length is the distance between the labels: a 1000-byte file puts the end label 1000 bytes
// after the start.
std::size_t sizeOf(const unsigned char* begin, const unsigned char* end) {
    return static_cast<std::size_t>(end - begin);
}

} // namespace

std::span<const BitmapResource> bitmapResources() {
    // Static storage keeps the array alive after the return, so the span stays valid between
    // calls. A new picture needs an embed line, a declaration pair and a row here.
    static const BitmapResource resources[] = {
        {kBackgroundPicture, sorvanBackground, sizeOf(sorvanBackground, sorvanBackground_end)},
        {kOnOffPicture, sorvanOnOff, sizeOf(sorvanOnOff, sorvanOnOff_end)},
        {kMaximizePicture, sorvanMaximize, sizeOf(sorvanMaximize, sorvanMaximize_end)},
        {kTexturePicture, sorvanTexture, sizeOf(sorvanTexture, sorvanTexture_end)},
        {kKneePicture, sorvanKnee, sizeOf(sorvanKnee, sorvanKnee_end)},
        {kReleasePicture, sorvanRelease, sizeOf(sorvanRelease, sorvanRelease_end)},
        {kCeilingPicture, sorvanCeiling, sizeOf(sorvanCeiling, sorvanCeiling_end)},
        {kMeterPicture, sorvanMeter, sizeOf(sorvanMeter, sorvanMeter_end)},
        {kLampPicture, sorvanLamp, sizeOf(sorvanLamp, sorvanLamp_end)},
        {kFileOnPicture, sorvanFileOn, sizeOf(sorvanFileOn, sorvanFileOn_end)},
        {kFileOffPicture, sorvanFileOff, sizeOf(sorvanFileOff, sorvanFileOff_end)},
        {kPreviousPicture, sorvanPrevious, sizeOf(sorvanPrevious, sorvanPrevious_end)},
        {kNextPicture, sorvanNext, sizeOf(sorvanNext, sorvanNext_end)},
        {kAboutClosePicture, sorvanAboutClose, sizeOf(sorvanAboutClose, sorvanAboutClose_end)},
        {kAboutPicture, sorvanAbout, sizeOf(sorvanAbout, sorvanAbout_end)},
    };
    return resources;
}

} // namespace sorvan
