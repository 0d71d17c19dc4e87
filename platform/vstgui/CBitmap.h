#pragma once

#include "platform/vstgui/VstGuiTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CDrawContext;

/** One bitmap resource of a plug-in file: a 24-bit BMP file's bytes, found by its id. */
struct BitmapResource {
    long id;
    const unsigned char* data;
    std::size_t size;
};

/** A picture of the plug-in's resources, in 32-bit pixels 0x00RRGGBB, rows top first. Reference counted (made
    with one reference, forget() of the last deletes). Used on the interface thread. */
class CBitmap : public CReferenceCounter {
public:
    /** The module's bitmap resources: the table stays the caller's and alive while bitmaps are made. */
    static void setResources(std::span<const BitmapResource> resources);

    /** Loads resource id; isLoaded() is false when the resource is missing or refused. */
    explicit CBitmap(long resourceId);
    CBitmap(int width, int height);

    bool isLoaded() const { return !pixels.empty(); }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    long getResourceId() const { return resourceId; }
    const std::uint32_t* getPixels() const { return pixels.data(); }

    /** Pixels of the key colour are left out of draw() from now on. */
    void setTransparentColor(const CColor& color);
    void setNoTransparency() { hasColourKey = false; }
    bool isTransparent() const { return hasColourKey; }

    /** The part of the bitmap from offset, of dest's size, drawn at dest. */
    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = {});

    /** Decoded pixels of a BMP file. */
    struct Decoded {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
    };
    /** Reads an uncompressed 24-bit BMP file, bottom-up or top-down. Every size is checked against the bytes
        (headers, pixel offset, dimensions, row padding) before anything is copied: nullopt when one does not
        fit. */
    static std::optional<Decoded> readBmp(const unsigned char* data, std::size_t size);

private:
    long resourceId = -1;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool hasColourKey = false;
    std::uint32_t colourKey = 0;
};
