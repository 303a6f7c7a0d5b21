#include "png/png_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <png.h>
#include <zlib.h>

#include "frame/frame.h"
#include "stream/field.h"
#include "tables/textout.h"

namespace {
const char *png_path;
int png_fd = -1;

void fail(png_structp, png_const_charp text) {
    dief("%s: cannot make the picture %s: %s\n", program_name, png_path, text);
}
void put(png_structp, png_bytep data, size_t n) {
    errno = 0;
    if (!write_full(png_fd, data, n))
        dief("%s: error while writing %s: %s\n", program_name, png_path,
             strerror(errno ? errno : EIO));
}
void flush(png_structp) {}
}  // namespace

void write_png(const char *path, const PngPicture &pic) {
    OutputFile file(path);
    png_path = path, png_fd = file.fd();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info)
        dief("%s: cannot get the memory to make the picture %s\n", program_name, path);
    png_set_write_fn(png, nullptr, put, flush);
    png_set_IHDR(png, info, (png_uint_32)pic.width,
                 (png_uint_32)((long)pic.rows * pic.repeat), 8,
                 pic.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (pic.pixels_per_metre > 0) {
        double ppm = std::min(std::nearbyint(pic.pixels_per_metre), 2147483647.0);
        ppm = std::max(ppm, 1.0);
        png_set_pHYs(png, info, (png_uint_32)ppm, (png_uint_32)ppm, PNG_RESOLUTION_METER);
    }
    std::vector<png_text> text(pic.text.size());
    for (size_t k = 0; k < text.size(); k++) {
        text[k] = png_text();
        text[k].compression = PNG_TEXT_COMPRESSION_NONE;
        text[k].key = (char *)pic.text[k].first.c_str();
        text[k].text = (char *)pic.text[k].second.c_str();
    }
    if (!text.empty()) png_set_text(png, info, text.data(), (int)text.size());
    // Fast over small: one filter for every row (choosing among all five
    // costs more than the compression), zlib's fastest level with its
    // run-length strategy (faster and smaller than Huffman alone here).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_write_info(png, info);
    size_t stride = (size_t)pic.width * pic.channels;
    for (int r = 0; r < pic.rows; r++)
        for (int k = 0; k < pic.repeat; k++)
            png_write_row(png, pic.pixels.data() + stride * r);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    file.finish();
}
