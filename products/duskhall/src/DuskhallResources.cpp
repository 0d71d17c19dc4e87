// The artwork that tools/make_artwork.cpp draws into the build folder, as byte arrays of the plug-in file.
#include "products/duskhall/DuskhallResources.h"

#include <cstddef>

// The assembler, not the compiler, pulls the file in: .incbin copies its bytes unchanged between
// the labels name and name_end, and a missing file stops the build. The end label sits before the
// extra zero byte and before the padding of the next .balign, so neither counts towards the size.
// With a 20-byte file at offset 0, name_end is at 20, the zero fills that byte, and the next item
// starts at 32. Without .previous, whatever the compiler emits next would land in .rodata.
#define DUSKHALL_EMBED(name, file)                                                                             \
    __asm__(".section .rodata\n.balign 16\n.type " #name ", @object\n" #name ":\n.incbin \"" file "\"\n"      \
            ".type " #name "_end, @object\n" #name "_end:\n.byte 0\n.previous\n")

// DUSKHALL_ARTWORK must expand to a string literal, because the path is formed by joining adjacent
// literals. A new picture needs three matching edits: an embed here, a pair of extern
// declarations, and a row in bitmapResources().
DUSKHALL_EMBED(duskhallPng006, DUSKHALL_ARTWORK "/png006.png");
DUSKHALL_EMBED(duskhallPng118, DUSKHALL_ARTWORK "/png118.png");
DUSKHALL_EMBED(duskhallPng119, DUSKHALL_ARTWORK "/png119.png");
DUSKHALL_EMBED(duskhallPng120, DUSKHALL_ARTWORK "/png120.png");
DUSKHALL_EMBED(duskhallPng121, DUSKHALL_ARTWORK "/png121.png");
DUSKHALL_EMBED(duskhallPng125, DUSKHALL_ARTWORK "/png125.png");
DUSKHALL_EMBED(duskhallPng126, DUSKHALL_ARTWORK "/png126.png");
DUSKHALL_EMBED(duskhallPng127, DUSKHALL_ARTWORK "/png127.png");
DUSKHALL_EMBED(duskhallPng128, DUSKHALL_ARTWORK "/png128.png");
DUSKHALL_EMBED(duskhallPng129, DUSKHALL_ARTWORK "/png129.png");
DUSKHALL_EMBED(duskhallPng130, DUSKHALL_ARTWORK "/png130.png");
DUSKHALL_EMBED(duskhallPng131, DUSKHALL_ARTWORK "/png131.png");
DUSKHALL_EMBED(duskhallPng132, DUSKHALL_ARTWORK "/png132.png");
DUSKHALL_EMBED(duskhallPng134, DUSKHALL_ARTWORK "/png134.png");
DUSKHALL_EMBED(duskhallPng135, DUSKHALL_ARTWORK "/png135.png");
DUSKHALL_EMBED(duskhallPng136, DUSKHALL_ARTWORK "/png136.png");
DUSKHALL_EMBED(duskhallPng137, DUSKHALL_ARTWORK "/png137.png");
DUSKHALL_EMBED(duskhallPng138, DUSKHALL_ARTWORK "/png138.png");
DUSKHALL_EMBED(duskhallPng140, DUSKHALL_ARTWORK "/png140.png");
DUSKHALL_EMBED(duskhallPng141, DUSKHALL_ARTWORK "/png141.png");
DUSKHALL_EMBED(duskhallPng144, DUSKHALL_ARTWORK "/png144.png");
DUSKHALL_EMBED(duskhallPng145, DUSKHALL_ARTWORK "/png145.png");
DUSKHALL_EMBED(duskhallPng146, DUSKHALL_ARTWORK "/png146.png");
// The macro does nothing specific to PNG, so plain text goes through it as well. This item is
// handed out by guideText() and has no row in the bitmap table.
DUSKHALL_EMBED(duskhallTxt142, DUSKHALL_ARTWORK "/txt142.txt");

extern "C" {
// The labels are never made global, so these declarations resolve only in the same translation
// unit as the embeds. They must stay arrays: declared as a pointer, the name would make the
// program read the first bytes of the picture as an address. The bound is unknown, so sizeof
// cannot give the length.
extern const unsigned char duskhallPng006[], duskhallPng006_end[];
extern const unsigned char duskhallPng118[], duskhallPng118_end[];
extern const unsigned char duskhallPng119[], duskhallPng119_end[];
extern const unsigned char duskhallPng120[], duskhallPng120_end[];
extern const unsigned char duskhallPng121[], duskhallPng121_end[];
extern const unsigned char duskhallPng125[], duskhallPng125_end[];
extern const unsigned char duskhallPng126[], duskhallPng126_end[];
extern const unsigned char duskhallPng127[], duskhallPng127_end[];
extern const unsigned char duskhallPng128[], duskhallPng128_end[];
extern const unsigned char duskhallPng129[], duskhallPng129_end[];
extern const unsigned char duskhallPng130[], duskhallPng130_end[];
extern const unsigned char duskhallPng131[], duskhallPng131_end[];
extern const unsigned char duskhallPng132[], duskhallPng132_end[];
extern const unsigned char duskhallPng134[], duskhallPng134_end[];
extern const unsigned char duskhallPng135[], duskhallPng135_end[];
extern const unsigned char duskhallPng136[], duskhallPng136_end[];
extern const unsigned char duskhallPng137[], duskhallPng137_end[];
extern const unsigned char duskhallPng138[], duskhallPng138_end[];
extern const unsigned char duskhallPng140[], duskhallPng140_end[];
extern const unsigned char duskhallPng141[], duskhallPng141_end[];
extern const unsigned char duskhallPng144[], duskhallPng144_end[];
extern const unsigned char duskhallPng145[], duskhallPng145_end[];
extern const unsigned char duskhallPng146[], duskhallPng146_end[];
extern const unsigned char duskhallTxt142[], duskhallTxt142_end[];
}

namespace duskhall {

namespace {

// The end is exclusive, so labels at offsets 32 and 52 give 20, and an empty file gives 0.
std::size_t sizeOf(const unsigned char* begin, const unsigned char* end) {
    return static_cast<std::size_t>(end - begin);
}

} // namespace

std::span<const BitmapResource> bitmapResources() {
    // The array is static because the returned span only points at it; an automatic array would be
    // gone once the function returned. Each id repeats the number in the symbol and file name, and
    // the rows run in ascending order with gaps, so an id is not an index.
    static const BitmapResource resources[] = {
        {6, duskhallPng006, sizeOf(duskhallPng006, duskhallPng006_end)},
        {118, duskhallPng118, sizeOf(duskhallPng118, duskhallPng118_end)},
        {119, duskhallPng119, sizeOf(duskhallPng119, duskhallPng119_end)},
        {120, duskhallPng120, sizeOf(duskhallPng120, duskhallPng120_end)},
        {121, duskhallPng121, sizeOf(duskhallPng121, duskhallPng121_end)},
        {125, duskhallPng125, sizeOf(duskhallPng125, duskhallPng125_end)},
        {126, duskhallPng126, sizeOf(duskhallPng126, duskhallPng126_end)},
        {127, duskhallPng127, sizeOf(duskhallPng127, duskhallPng127_end)},
        {128, duskhallPng128, sizeOf(duskhallPng128, duskhallPng128_end)},
        {129, duskhallPng129, sizeOf(duskhallPng129, duskhallPng129_end)},
        {130, duskhallPng130, sizeOf(duskhallPng130, duskhallPng130_end)},
        {131, duskhallPng131, sizeOf(duskhallPng131, duskhallPng131_end)},
        {132, duskhallPng132, sizeOf(duskhallPng132, duskhallPng132_end)},
        {134, duskhallPng134, sizeOf(duskhallPng134, duskhallPng134_end)},
        {135, duskhallPng135, sizeOf(duskhallPng135, duskhallPng135_end)},
        {136, duskhallPng136, sizeOf(duskhallPng136, duskhallPng136_end)},
        {137, duskhallPng137, sizeOf(duskhallPng137, duskhallPng137_end)},
        {138, duskhallPng138, sizeOf(duskhallPng138, duskhallPng138_end)},
        {140, duskhallPng140, sizeOf(duskhallPng140, duskhallPng140_end)},
        {141, duskhallPng141, sizeOf(duskhallPng141, duskhallPng141_end)},
        {144, duskhallPng144, sizeOf(duskhallPng144, duskhallPng144_end)},
        {145, duskhallPng145, sizeOf(duskhallPng145, duskhallPng145_end)},
        {146, duskhallPng146, sizeOf(duskhallPng146, duskhallPng146_end)},
    };
    // The span takes its length from the array type, so adding a row needs no separate count.
    return resources;
}

// The size leaves out the zero byte that the macro places after the text, so readers should go by
// the span's length. The bytes lie in the plug-in's read-only data, and nothing has to be freed.
std::span<const unsigned char> guideText() {
    return {duskhallTxt142, sizeOf(duskhallTxt142, duskhallTxt142_end)};
}

} // namespace duskhall
