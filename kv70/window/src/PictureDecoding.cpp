/*
 * Decodes PNG and JPEG streams into a Picture's 32-bit pixels, alpha in the top byte, and offers a
 * load that tries PNG, JPEG and then TGA from the same start position. Each reader builds a
 * context in its own frame, passes it to a decoding step that sets the jump target, and releases
 * it once that step returns. Library errors jump back into the decoding step, which returns false,
 * so callers see a plain result. The size in the header is checked against the remaining input
 * before the picture is resized. A failed attempt can leave the picture resized or partly written.
 */
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include "PictureDecodingLimits.h"
#include "kv70/platform/Stream.h"
#include "kv70/window/IccProfile.h"
#include "kv70/window/Picture.h"

namespace Zh::Rwo {

namespace {

// ---- PNG ----

/** What outlives a jump out of the library: everything the decoding step made. */
struct PngContext {
    Zbl::Stream* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
};

// A short read does not return to the library: png_error calls pngFail, which jumps back into
// decodePng.
void pngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<Zbl::Stream*>(png_get_io_ptr(png));
    if (stream->read(data, static_cast<std::uint32_t>(length)) != length) png_error(png, "short read");
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

// Runs between setjmp and the library's jumps: no object with a destructor lives in this frame.
bool decodePng(Picture& picture, PngContext& c, bool detectTransparency) {
    // A library error lands here with 1. What cleanup needs is in c, which belongs to the caller's
    // frame and so keeps values written after setjmp; locals changed since then could not be
    // relied on.
    if (setjmp(png_jmpbuf(c.png))) return false;
    png_set_read_fn(c.png, c.stream, &pngRead);
    // Sides above the decoders' limit are refused by the library before any row is allocated.
    png_set_user_limits(c.png, Picture::kMaxDecodedSide, Picture::kMaxDecodedSide);
    // Caps what one ancillary chunk can make the library allocate at 1 MiB.
    png_set_chunk_malloc_max(c.png, 1u << 20);
    png_read_info(c.png, c.info);
    png_uint_32 w = 0;
    png_uint_32 h = 0;
    int depth = 0;
    int colourType = 0;
    png_get_IHDR(c.png, c.info, &w, &h, &depth, &colourType, nullptr, nullptr, nullptr);
    // With 99 bytes left, at most (99 + 1) * 8256 = 825600 pixels pass, so a header claiming 1000
    // x 1000 is refused here.
    if (!DETAIL::plausibleSize(*c.stream, w, h, DETAIL::kPngPixelsPerByte)) return false;
    if (png_get_valid(c.png, c.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(c.png);
    if (depth == 16) png_set_strip_16(c.png);
    // The transforms bring the colour types to four bytes a pixel: blue, green, red, alpha. The
    // filler adds an opaque byte where a row has no alpha, and nothing where a tRNS chunk has
    // already become alpha. Grey needs no png_set_bgr because its three channels are equal.
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(c.png);
        png_set_filler(c.png, 0xFF, PNG_FILLER_AFTER);
        png_set_gray_to_rgb(c.png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(c.png);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(c.png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(c.png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_bgr(c.png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_filler(c.png, 0xFF, PNG_FILLER_AFTER);
        png_set_palette_to_rgb(c.png);
        png_set_bgr(c.png);
        break;
    default:
        return false;
    }
    // Must follow the transforms and precede the row size query, which otherwise reports the
    // file's own layout.
    png_read_update_info(c.png, c.info);
    // The rows below lie w pixels apart without padding, so a longer row would run into the next
    // one and past the end of the last. For w = 100 exactly 400 bytes are accepted.
    if (png_get_rowbytes(c.png, c.info) != static_cast<png_size_t>(w) * 4) return false;
    if (!picture.resize(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), true)) return false;
    // png_read_image wants pointers to the whole picture at once, since an interlaced file fills
    // the rows over several passes.
    c.rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        c.rows[y] = reinterpret_cast<png_bytep>(picture.getPixels() + static_cast<std::size_t>(y) * w);
    png_read_image(c.png, c.rows.data());
    png_read_end(c.png, nullptr);

    bool transparent = false;
    if (detectTransparency && (colourType == PNG_COLOR_TYPE_PALETTE || colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
                               colourType == PNG_COLOR_TYPE_RGB_ALPHA)) {
        const std::uint32_t* p = picture.getPixels();
        for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n && !transparent; ++i)
            transparent = (p[i] >> 24) != 0xFF;
    }
    picture.setTransparent(transparent);
    return true;
}

// ---- JPEG ----

constexpr std::size_t kJpegBufferSize = 512;
constexpr int kApp2 = JPEG_APP0 + 2;

// The manager must stay the first member: the library hands back a pointer to it, which the
// callbacks cast to JpegSource.
struct JpegSource {
    jpeg_source_mgr manager;
    Zbl::Stream* stream;
    JOCTET buffer[kJpegBufferSize];
};

// The same layout rule holds here: jpegExit casts the library's err pointer back to reach the jump
// buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

struct JpegContext {
    jpeg_decompress_struct info{};
    JpegError error{};
    JpegSource source{};
    // Set after jpeg_create_decompress returns, so an error inside that call does not lead to
    // destroying an object that was never completed.
    bool created = false;
    cmsHPROFILE fileProfile = nullptr;
    cmsHPROFILE outputProfile = nullptr;
    cmsHTRANSFORM transform = nullptr;
    std::vector<std::uint8_t> profile;

    ~JpegContext() {
        if (transform != nullptr) cmsDeleteTransform(transform);
        if (fileProfile != nullptr) cmsCloseProfile(fileProfile);
        if (outputProfile != nullptr) cmsCloseProfile(outputProfile);
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Nothing to prepare: the context is zero-initialised, so bytes_in_buffer is 0 and the library's
// first read goes to jpegFill.
void jpegInit(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    const std::uint32_t got = source->stream->read(source->buffer, kJpegBufferSize);
    // No byte suspends the library, which the reads below take as failure: no waiting for more data.
    if (got == 0) return FALSE;
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void jpegSkip(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    const auto skip = static_cast<std::size_t>(count);
    if (skip <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += skip;
        source->manager.bytes_in_buffer -= skip;
        return;
    }
    // The stream already stands behind the buffered bytes, so the seek covers just the remainder:
    // skipping 700 with 200 buffered moves on by 500. The emptied buffer makes the next read call
    // jpegFill.
    const std::size_t rest = skip - source->manager.bytes_in_buffer;
    source->manager.bytes_in_buffer = 0;
    if (source->stream->getStorage() != nullptr)
        source->stream->getStorage()->seek64(static_cast<std::int64_t>(rest), Zbl::IStorage::kFromCurrent);
}

void jpegTerm(j_decompress_ptr) {}

// The library requires that error_exit does not return; the jump ends in decodeJpeg.
[[noreturn]] void jpegExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces the default handler, which would print to stderr.
void jpegMessage(j_common_ptr) {}

// Runs between setjmp and the library's jumps: no object with a destructor lives in this frame.
bool decodeJpeg(Picture& picture, JpegContext& c, bool detectTransparency) {
    if (setjmp(c.error.jump)) return false;
    jpeg_create_decompress(&c.info);
    c.created = true;
    c.source.manager.init_source = &jpegInit;
    c.source.manager.fill_input_buffer = &jpegFill;
    c.source.manager.skip_input_data = &jpegSkip;
    c.source.manager.resync_to_restart = &jpeg_resync_to_restart;
    c.source.manager.term_source = &jpegTerm;
    c.info.src = &c.source.manager;
    // ICC profiles travel in APP2 markers, which are dropped unless saving is requested before the
    // header is read.
    jpeg_save_markers(&c.info, kApp2, 0xFFFF);
    if (jpeg_read_header(&c.info, TRUE) != JPEG_HEADER_OK) return false;
    if (!DETAIL::plausibleSize(*c.source.stream, c.info.image_width, c.info.image_height,
                               DETAIL::kJpegPixelsPerByte))
        return false;

    // Decides whether an embedded profile is looked for: RGB, CMYK and YCCK sources do so, grey
    // and YCbCr ones are taken as they are.
    bool managed = true;
    cmsUInt32Number space = 0;
    cmsColorSpaceSignature signature = cmsSigRgbData;
    switch (c.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        c.info.out_color_space = JCS_GRAYSCALE;
        space = PT_GRAY;
        signature = cmsSigGrayData;
        managed = false;
        break;
    case JCS_RGB:
        c.info.out_color_space = JCS_RGB;
        space = PT_RGB;
        break;
    case JCS_YCbCr:
        c.info.out_color_space = JCS_RGB;
        space = PT_RGB;
        managed = false;
        break;
    // The library turns YCCK into CMYK but not into RGB, so the last step is left to the colour
    // transform.
    case JCS_CMYK:
    case JCS_YCCK:
        c.info.out_color_space = JCS_CMYK;
        space = PT_CMYK;
        signature = cmsSigCmykData;
        break;
    default:
        return false;
    }
    // Adobe files store CMYK inverted, with 0 as full ink; the flavour bit tells the transform so.
    const bool inverted = c.info.out_color_space == JCS_CMYK && c.info.saw_Adobe_marker;
    const cmsUInt32Number inputFormat = COLORSPACE_SH(space) | CHANNELS_SH(c.info.num_components) | BYTES_SH(1) |
                                        FLAVOR_SH(inverted ? 1 : 0);
    if (managed) {
        // This vector has a destructor, so its block must stay free of libjpeg calls that could
        // jump across it. The spans point into memory the library owns.
        std::vector<std::span<const std::uint8_t>> markers;
        for (jpeg_saved_marker_ptr m = c.info.marker_list; m != nullptr; m = m->next)
            if (m->marker == kApp2) markers.emplace_back(m->data, m->data_length);
        c.profile = DETAIL::assembleIccProfile(markers);
        if (!c.profile.empty()) {
            c.fileProfile =
                cmsOpenProfileFromMem(c.profile.data(), static_cast<cmsUInt32Number>(c.profile.size()));
            // A profile that cannot be opened or is for another colour space fails the picture; it
            // is not decoded as if unprofiled.
            if (c.fileProfile == nullptr || cmsGetColorSpace(c.fileProfile) != signature) return false;
            c.outputProfile = cmsCreate_sRGBProfile();
            if (c.outputProfile == nullptr) return false;
        }
    }
    // Without a profile, grey and RGB need no more than the layout change of a null transform, which the
    // library's own blue-green-red-alpha output makes directly in the picture's rows (alpha 0xFF, as the
    // transform's untouched opaque pixels have).
    const bool direct = c.fileProfile == nullptr && c.info.out_color_space != JCS_CMYK;
    if (direct) {
        c.info.out_color_space = JCS_EXT_BGRA;
    } else {
        if (c.fileProfile != nullptr)
            c.transform = cmsCreateTransform(c.fileProfile, inputFormat, c.outputProfile, TYPE_BGRA_8,
                                             INTENT_PERCEPTUAL, 0);
        else
            c.transform = cmsCreateTransform(nullptr, inputFormat, nullptr, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NULLTRANSFORM);
        if (c.transform == nullptr) return false;
    }

    // Reading the header resets these to their defaults, so they are set after it and before
    // decompression starts.
    c.info.do_fancy_upsampling = FALSE;
    c.info.do_block_smoothing = FALSE;
    if (!jpeg_start_decompress(&c.info)) return false;
    const auto w = static_cast<std::int32_t>(c.info.output_width);
    const auto h = static_cast<std::int32_t>(c.info.output_height);
    if (!picture.resize(w, h, true)) return false;
    if (direct) {
        for (std::int32_t y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<JSAMPROW>(picture.getPixels() + static_cast<std::size_t>(y) * w);
            if (jpeg_read_scanlines(&c.info, &out, 1) != 1) return false;
        }
        jpeg_finish_decompress(&c.info);
        if (detectTransparency) picture.setTransparent(false);
        return true;
    }
    // The transform reads as many bytes a pixel as inputFormat says, from a row sized by
    // output_components; a mismatch would misread or overrun it.
    if (static_cast<int>(T_CHANNELS(inputFormat)) != c.info.output_components) return false;
    // The transform leaves the alpha byte alone, so every pixel stays opaque.
    picture.clear(0xFFFFFFFFu);
    // The row comes from the library's image pool, which is released with the decompressor, also
    // after a jump.
    JSAMPARRAY row = (*c.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c.info), JPOOL_IMAGE,
                                                 c.info.output_width * static_cast<JDIMENSION>(c.info.output_components),
                                                 1);
    for (std::int32_t y = 0; y < h; ++y) {
        if (jpeg_read_scanlines(&c.info, row, 1) != 1) return false;
        cmsDoTransform(c.transform, row[0], picture.getPixels() + static_cast<std::size_t>(y) * w,
                       static_cast<cmsUInt32Number>(w));
    }
    // The result is not checked: once the rows are read, running out of data before the end marker
    // does not fail the picture.
    jpeg_finish_decompress(&c.info);
    if (detectTransparency) picture.setTransparent(false);
    return true;
}

} // namespace

bool Picture::readPNG(Zbl::Stream& stream, bool detectTransparency) {
    // The library's own version text: the header and the linked library are the same release.
    PngContext c;
    c.stream = &stream;
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngFail, &pngWarn);
    if (c.png == nullptr) return false;
    c.info = png_create_info_struct(c.png);
    bool decoded = false;
    if (c.info != nullptr) decoded = decodePng(*this, c, detectTransparency);
    // Reached after success and after a jump alike, since decodePng returns normally in both
    // cases.
    png_destroy_read_struct(&c.png, c.info != nullptr ? &c.info : nullptr, nullptr);
    return decoded;
}

bool Picture::readJPEG(Zbl::Stream& stream, bool detectTransparency) {
    JpegContext c;
    // The error manager must be in place before jpeg_create_decompress, which may already report
    // through it, and the overrides must follow jpeg_std_error, which fills in the defaults.
    c.info.err = jpeg_std_error(&c.error.manager);
    c.error.manager.error_exit = &jpegExit;
    c.error.manager.output_message = &jpegMessage;
    c.source.stream = &stream;
    return decodeJpeg(*this, c, detectTransparency);
}

// TGA has no signature at its start, so it is tried after the two formats that do. The stream is
// not rewound if that last attempt fails.
bool Picture::load(Zbl::Stream& stream, bool detectTransparency) {
    Zbl::IStorage* storage = stream.getStorage();
    const std::int32_t start = storage != nullptr ? storage->tell() : -1;
    const auto rewind = [&] {
        if (storage != nullptr) storage->seek(start, Zbl::IStorage::kFromStart);
    };
    if (readPNG(stream, detectTransparency)) return true;
    rewind();
    if (readJPEG(stream, detectTransparency)) return true;
    rewind();
    return readTGA(stream, detectTransparency);
}

} // namespace Zh::Rwo
