/* Writes a binary PPM (P6, 8 bits) read from standard input as a baseline JPEG of quality 90 to the file named
   by the first argument. Used by make_images.py for the background texture. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

int main(int argc, char** argv) {
    int width, height, maximum;
    if (argc != 2 || scanf("P6 %d %d %d", &width, &height, &maximum) != 3 || maximum != 255) return 2;
    getchar();
    unsigned char* pixels = malloc((size_t)width * height * 3);
    if (!pixels || fread(pixels, 3, (size_t)width * height, stdin) != (size_t)width * height) return 2;
    FILE* out = fopen(argv[1], "wb");
    if (!out) return 2;
    struct jpeg_compress_struct info;
    struct jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels + (size_t)info.next_scanline * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    fclose(out);
    free(pixels);
    return 0;
}
