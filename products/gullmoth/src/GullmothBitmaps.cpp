// The BMP files of resources/ (written by tools/make_bitmaps.py) as byte arrays of the plug-in file.
#include "products/gullmoth/GullmothBitmaps.h"

#include <cstddef>

// Emits the file's bytes under the symbol name and a second symbol, name_end, right after them.
// The one zero byte belongs to name_end, so it lies outside the picture. No .globl is given, so
// the symbols stay local to this object file and must be declared and used here. .previous returns
// the assembler to the section the surrounding code was using.
#define GULLMOTH_EMBED(name, file)                                                                             \
    __asm__(".section .rodata\n.balign 16\n.type " #name ", @object\n" #name ":\n.incbin \"" file "\"\n"      \
            ".type " #name "_end, @object\n" #name "_end:\n.byte 0\n.previous\n")

// GULLMOTH_RESOURCES must be a string literal, since it is joined with the file name at compile
// time. A further picture needs an entry here, a declaration pair below and a row in the table.
GULLMOTH_EMBED(gullmothBmp10000, GULLMOTH_RESOURCES "/bmp10000.bmp");
GULLMOTH_EMBED(gullmothBmp10001, GULLMOTH_RESOURCES "/bmp10001.bmp");
GULLMOTH_EMBED(gullmothBmp10002, GULLMOTH_RESOURCES "/bmp10002.bmp");
GULLMOTH_EMBED(gullmothBmp10003, GULLMOTH_RESOURCES "/bmp10003.bmp");
GULLMOTH_EMBED(gullmothBmp10004, GULLMOTH_RESOURCES "/bmp10004.bmp");
GULLMOTH_EMBED(gullmothBmp10005, GULLMOTH_RESOURCES "/bmp10005.bmp");
GULLMOTH_EMBED(gullmothBmp10006, GULLMOTH_RESOURCES "/bmp10006.bmp");
GULLMOTH_EMBED(gullmothBmp10007, GULLMOTH_RESOURCES "/bmp10007.bmp");

extern "C" {
// C linkage keeps these names unmangled, so that they match the assembler labels.
extern const unsigned char gullmothBmp10000[], gullmothBmp10000_end[];
extern const unsigned char gullmothBmp10001[], gullmothBmp10001_end[];
extern const unsigned char gullmothBmp10002[], gullmothBmp10002_end[];
extern const unsigned char gullmothBmp10003[], gullmothBmp10003_end[];
extern const unsigned char gullmothBmp10004[], gullmothBmp10004_end[];
extern const unsigned char gullmothBmp10005[], gullmothBmp10005_end[];
extern const unsigned char gullmothBmp10006[], gullmothBmp10006_end[];
extern const unsigned char gullmothBmp10007[], gullmothBmp10007_end[];
}

namespace {

std::size_t sizeOf(const unsigned char* begin, const unsigned char* end) {
    return static_cast<std::size_t>(end - begin);
}

} // namespace

std::span<const BitmapResource> gullmothBitmaps() {
    // Static, because the returned span only points at this array.
    static const BitmapResource resources[] = {
        {10000, gullmothBmp10000, sizeOf(gullmothBmp10000, gullmothBmp10000_end)},
        {10001, gullmothBmp10001, sizeOf(gullmothBmp10001, gullmothBmp10001_end)},
        {10002, gullmothBmp10002, sizeOf(gullmothBmp10002, gullmothBmp10002_end)},
        {10003, gullmothBmp10003, sizeOf(gullmothBmp10003, gullmothBmp10003_end)},
        {10004, gullmothBmp10004, sizeOf(gullmothBmp10004, gullmothBmp10004_end)},
        {10005, gullmothBmp10005, sizeOf(gullmothBmp10005, gullmothBmp10005_end)},
        {10006, gullmothBmp10006, sizeOf(gullmothBmp10006, gullmothBmp10006_end)},
        {10007, gullmothBmp10007, sizeOf(gullmothBmp10007, gullmothBmp10007_end)},
    };
    return resources;
}
