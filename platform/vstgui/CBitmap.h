#pragma once

#include "platform/vstgui/VstGuiTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CDrawContext;
class CFrame;

/** One bitmap resource of a plug-in file, found by its id: a 24-bit BMP file's bytes or a PNG file's. */
struct BitmapResource {
    long id;
    const unsigned char* data;
    std::size_t size;
};

/** A picture of the plug-in's resources, in 32-bit pixels, rows top first: 0x00RRGGBB from a BMP file, and
    0xAARRGGBB (straight alpha) from a PNG file, which draws blended by its alpha. Reference counted (made
   with one reference, forget() of the last deletes). Used on the interface thread. */
class CBitmap : public CReferenceCounter {
public:
    /** The module's bitmap resources: the table stays the caller's and alive while bitmaps are made. */
    static void setResources(std::span<const BitmapResource> resources);

    /** Loads resource id (BMP or PNG, told by its first bytes); isLoaded() is false when the resource is
        missing or refused. */
    explicit CBitmap(long resourceId);
    /** A black opaque picture (nothing for a side of 0 or less, or beyond 16384). */
    CBitmap(int width, int height);
    /** As VSTGUI's offscreen bitmap of a frame; frame may be null. */
    CBitmap(CFrame& frame, int pictureWidth, int pictureHeight) : CBitmap(pictureWidth, pictureHeight) {
        (void)frame;
    }

    bool isLoaded() const { return !pixels.empty(); }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    long getResourceId() const { return resourceId; }
    const std::uint32_t* getPixels() const { return pixels.data(); }
    std::uint32_t* getPixels() { return pixels.data(); }
    /** True for a picture with an alpha channel (a PNG's); its pixels are 0xAARRGGBB. */
    bool hasAlpha() const { return hasAlphaChannel; }
    /** From now on the pixels are 0x00RRGGBB and drawn opaque. */
    void setNoAlpha();

    /** Pixels of the key colour are left out of draw() from now on. */
    void setTransparentColor(const CColor& color);
    void setNoTransparency() { hasColourKey = false; }
    bool isTransparent() const { return hasColourKey; }

    /** The part of the bitmap from offset, of dest's size, drawn at dest (blended by the pixels' alpha). Of a
        picture with alpha, only what lies in the box of its pixels that are not clear (found at loading) is
        visited. */
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = {});
    /** The same, times a constant alpha 0 (nothing) to 255 (as draw); colour keys do not apply. */
    void drawAlphaBlend(CDrawContext* context, const CRect& dest, const CPoint& offset = {},
                        unsigned char alpha = 128);

    /** Decoded pixels of a BMP or PNG file. */
    struct Decoded {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
        bool hasAlpha = false;
    };
    /** Reads an uncompressed 24-bit BMP file, bottom-up or top-down. Every size is checked against the bytes
        (headers, pixel offset, dimensions, row padding) before anything is copied: nullopt when one does not
        fit. */
    static std::optional<Decoded> readBmp(const unsigned char* data, std::size_t size);
    /** Reads a PNG file from memory through libpng, any colour type and depth, into 0xAARRGGBB (a file
       without alpha or transparency gives hasAlpha false and alpha 0xFF). nullopt for a cut, corrupt or
       oversized file; never reads past size. */
    static std::optional<Decoded> readPng(const unsigned char* data, std::size_t size);
    /** readPng for data starting with the PNG signature, else readBmp. */
    static std::optional<Decoded> read(const unsigned char* data, std::size_t size);

private:
    void findShownBox();

    long resourceId = -1;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool hasColourKey = false;
    bool hasAlphaChannel = false;
    std::uint32_t colourKey = 0;
    CRect shownBox; // of a picture with alpha: the pixels not wholly clear lie in it
};
