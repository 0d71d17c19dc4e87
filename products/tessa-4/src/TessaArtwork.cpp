// The editor's pictures, built into the library from resources/ (written by tools/make_artwork.py).
#include "products/tessa-4/TessaArtwork.h"

#include "platform/vcl/Graphics.h"

// Two steps are needed because # quotes its argument unexpanded: used directly it would give the
// name TESSA4_RESOURCES, not the path defined for it.
#define TESSA4_STRINGIFY2(x) #x
#define TESSA4_STRINGIFY(x) TESSA4_STRINGIFY2(x)
#define TESSA4_PICTURE(symbol, file)                                                                            \
    __asm__(".section .rodata\n.balign 16\n" #symbol ":\n.incbin \"" TESSA4_STRINGIFY(TESSA4_RESOURCES) "/" file \
            "\"\n" #symbol "End:\n.previous\n");                                                                \
    extern "C" const unsigned char symbol[];                                                                    \
    extern "C" const unsigned char symbol##End[];

TESSA4_PICTURE(tessa4IndexPointer, "IndexPointer.png")
TESSA4_PICTURE(tessa4Drejeknap, "Drejeknap.png")
TESSA4_PICTURE(tessa4Chassis, "Chassis.png")
TESSA4_PICTURE(tessa4SelectorRight, "SelectorRight.png")
TESSA4_PICTURE(tessa4SelectorLeft, "SelectorLeft.png")
TESSA4_PICTURE(tessa4GreenMicroswitch, "GreenMicroswitch.png")
TESSA4_PICTURE(tessa4RedMicroswitch, "RedMicroswitch.png")

namespace tessa4 {

void fillImageList(vcl::TDIBImageList& list) {
    struct Entry {
        const char* name;
        const unsigned char* begin;
        const unsigned char* end;
        std::optional<vcl::Colour> transparent;
    };
    // An entry's position is its image index: the editor counts from 0 for the pointer to 6 for
    // the red switch, so the order must match its constants.
    const Entry entries[] = {
        {"Index Pointer", tessa4IndexPointer, tessa4IndexPointerEnd, 0x666666},
        {"Drejeknap", tessa4Drejeknap, tessa4DrejeknapEnd, 0x000000},
        {"Chassis", tessa4Chassis, tessa4ChassisEnd, std::nullopt},
        {"Selector Right", tessa4SelectorRight, tessa4SelectorRightEnd, 0x000000},
        {"Selector Left", tessa4SelectorLeft, tessa4SelectorLeftEnd, 0x000000},
        {"Green Microswitch", tessa4GreenMicroswitch, tessa4GreenMicroswitchEnd, 0x000000},
        {"Red Microswitch", tessa4RedMicroswitch, tessa4RedMicroswitchEnd, 0x000000},
    };
    for (const Entry& e : entries) {
        auto picture = vcl::decodePng(e.begin, static_cast<std::size_t>(e.end - e.begin));
        // A picture that fails to decode still takes its place as an empty image; skipping it
        // would shift the index of those after it.
        list.add(e.name, picture ? std::move(*picture) : vcl::Image{}, e.transparent);
    }
}

} // namespace tessa4
