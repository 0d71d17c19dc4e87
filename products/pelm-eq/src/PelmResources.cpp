// The artwork that tools/make_artwork.cpp draws into the build folder, as byte arrays of the plug-in file.
#include "products/pelm-eq/PelmResources.h"

#include <cstddef>

#define PELM_EMBED(name, file)                                                                                 \
    __asm__(".section .rodata\n.balign 16\n.type " #name ", @object\n" #name ":\n.incbin \"" file "\"\n"      \
            ".type " #name "_end, @object\n" #name "_end:\n.byte 0\n.previous\n")

PELM_EMBED(pelmPng128, PELM_ARTWORK "/png128.png");
PELM_EMBED(pelmPng129, PELM_ARTWORK "/png129.png");
PELM_EMBED(pelmPng130, PELM_ARTWORK "/png130.png");
PELM_EMBED(pelmPng131, PELM_ARTWORK "/png131.png");
PELM_EMBED(pelmPng132, PELM_ARTWORK "/png132.png");
PELM_EMBED(pelmPng133, PELM_ARTWORK "/png133.png");
PELM_EMBED(pelmPng134, PELM_ARTWORK "/png134.png");

extern "C" {
extern const unsigned char pelmPng128[], pelmPng128_end[];
extern const unsigned char pelmPng129[], pelmPng129_end[];
extern const unsigned char pelmPng130[], pelmPng130_end[];
extern const unsigned char pelmPng131[], pelmPng131_end[];
extern const unsigned char pelmPng132[], pelmPng132_end[];
extern const unsigned char pelmPng133[], pelmPng133_end[];
extern const unsigned char pelmPng134[], pelmPng134_end[];
}

namespace pelm {

namespace {

std::size_t sizeOf(const unsigned char* begin, const unsigned char* end) {
    return static_cast<std::size_t>(end - begin);
}

} // namespace

std::span<const BitmapResource> bitmapResources() {
    static const BitmapResource resources[] = {
        {128, pelmPng128, sizeOf(pelmPng128, pelmPng128_end)},
        {129, pelmPng129, sizeOf(pelmPng129, pelmPng129_end)},
        {130, pelmPng130, sizeOf(pelmPng130, pelmPng130_end)},
        {131, pelmPng131, sizeOf(pelmPng131, pelmPng131_end)},
        {132, pelmPng132, sizeOf(pelmPng132, pelmPng132_end)},
        {133, pelmPng133, sizeOf(pelmPng133, pelmPng133_end)},
        {134, pelmPng134, sizeOf(pelmPng134, pelmPng134_end)},
    };
    return resources;
}

} // namespace pelm
