#include "png/png_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <png.h>
#include <zlib.h>
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "frame/frame.h"
#include "stream/field.h"
#include "tables/textout.h"
#include "parallel/threads.h"
#include "png/rle_deflate.h"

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

// SUB: each byte of the row less the one `bpp` before it, the first
// pixel as it is; 16 bytes at a time (SSE2, part of every x86-64).
static void sub_filter(const unsigned char *in, size_t stride, size_t bpp, unsigned char *out) {
    size_t c = 0;
    for (; c < bpp && c < stride; c++) out[c] = in[c];
#ifdef __SSE2__
    for (; c + 16 <= stride; c += 16)
        _mm_storeu_si128((__m128i *)(out + c),
                         _mm_sub_epi8(_mm_loadu_si128((const __m128i *)(in + c)),
                                      _mm_loadu_si128((const __m128i *)(in + c - bpp))));
#endif
    for (; c < stride; c++) out[c] = (unsigned char)(in[c] - in[c - bpp]);
}

// Adler-32 (zlib's adler32) of n bytes, 32 at a time where the processor
// has AVX2: over a block of m chunks of 32 bytes x, s1 grows by the sum of
// the bytes and s2 by 32 m s1 + 32 sum_k (m - 1 - k) S_k + sum_k sum_i
// (32 - i) x_ki, S_k the sum of chunk k; the lanes hold exact integers
// (m at most 2^16: at most 2^31 in a 32-bit lane) and the sums are taken
// modulo 65521 at the end of each block.
#ifdef __x86_64__
__attribute__((target("avx2"))) static uLong adler32_avx2(uLong adler, const unsigned char *p,
                                                          size_t n) {
    const uint64_t mod = 65521;
    uint64_t s1 = adler & 0xffff, s2 = (adler >> 16) & 0xffff;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21,
                                             20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1), zero = _mm256_setzero_si256();
    while (n >= 32) {
        size_t m = std::min<size_t>(n / 32, (size_t)1 << 16);
        __m256i v1 = zero, before = zero, v2 = zero;
        for (size_t k = 0; k < m; k++, p += 32) {
            __m256i x = _mm256_loadu_si256((const __m256i *)p);
            before = _mm256_add_epi64(before, v1);
            v1 = _mm256_add_epi64(v1, _mm256_sad_epu8(x, zero));
            v2 = _mm256_add_epi32(v2, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
        }
        uint32_t w[8];
        uint64_t b[4], a[4], t2 = 0;
        _mm256_storeu_si256((__m256i *)w, v2);
        _mm256_storeu_si256((__m256i *)b, before);
        _mm256_storeu_si256((__m256i *)a, v1);
        for (uint32_t x : w) t2 += x;
        s2 = (s2 + 32 * m * s1 + 32 * (b[0] + b[1] + b[2] + b[3]) + t2) % mod;
        s1 = (s1 + a[0] + a[1] + a[2] + a[3]) % mod;
        n -= m * 32;
    }
    for (; n > 0; n--, p++) s1 += *p, s2 += s1;
    return (uLong)(((s2 % mod) << 16) | (s1 % mod));
}
static const bool have_avx2 = __builtin_cpu_supports("avx2");
#endif
static uLong adler32_of(const unsigned char *p, size_t n) {
#ifdef __x86_64__
    if (have_avx2) return adler32_avx2(1L, p, n);
#endif
    return adler32(1L, p, (uInt)n);
}

// The image data as one zlib stream cut into bands of picture rows, a
// fixed count of rows per band (from the row's length alone), each band
// filtered and deflated on its own (no match reaches back across bands)
// and ended on a byte by a full flush: bands are made on the worker
// threads and the bytes are the same for every thread count. Fast over
// small: one filter for every row (SUB, the difference from the pixel to
// the left; choosing among all five costs more than the compression),
// zlib's fastest level with its run-length strategy (faster and smaller
// than Huffman alone here). The picture is the same at any level. The
// bands are deflated by png/rle_deflate.h, zlib's bytes for that level
// and strategy in 0.25 to 0.45 of zlib's time on the bench's pictures;
// the lines' Adler-32 is taken 32 bytes at a time with AVX2.
//
// A band makes its own pixel rows as it needs them (no picture is kept
// whole) and its whole IDAT chunk, CRC included; the threads take the
// bands in turn as they finish one, and the first thread writes the
// chunks that are done, in order, between its bands. Bands of 64 KiB of
// lines: at N = 4096 some 17 per thread for a grey picture, so that the
// last round of bands keeps most threads busy (against 256 KiB: 0.85 to 0.92 of
// the time, files 0.1 to 4 % larger).
static void write_image_data(png_structp png, const PngPicture &pic, const PngRowMaker &make) {
    size_t stride = (size_t)pic.width * pic.channels, line = stride + 1;
    long height = (long)pic.rows * pic.repeat;
    long per_band = std::max(1L, (long)((64 << 10) / line));
    long bands = (height + per_band - 1) / per_band;
    std::vector<std::vector<unsigned char>> out((size_t)bands);
    std::vector<uLong> adler((size_t)bands), length((size_t)bands);
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[(size_t)bands]);
    for (long k = 0; k < bands; k++) done[(size_t)k].store(false);
    auto big_endian = [](unsigned char *o, uLong v) {
        o[0] = (unsigned char)(v >> 24), o[1] = (unsigned char)(v >> 16);
        o[2] = (unsigned char)(v >> 8), o[3] = (unsigned char)v;
    };
    // Band k: its filtered lines in raw, deflated through d into out[k] as
    // a chunk (length, type, data, CRC); a band that deflates to no byte
    // has none.
    auto band = [&](long k, RleDeflate &deflater, std::vector<unsigned char> &pixels,
                    std::vector<unsigned char> &raw, std::vector<unsigned char> &d) {
        long h0 = k * per_band, h1 = std::min(height, h0 + per_band);
        size_t bpp = (size_t)pic.channels;
        raw.resize((size_t)(h1 - h0) * line);
        pixels.resize(stride);
        unsigned char *o = raw.data();
        long made = -1;
        for (long h = h0; h < h1; h++, o += line) {
            // A row repeated down the picture: the same filtered line.
            if (h / pic.repeat == made) {
                memcpy(o, o - line, line);
                continue;
            }
            made = h / pic.repeat, make((int)made, pixels.data());
            o[0] = PNG_FILTER_VALUE_SUB;
            sub_filter(pixels.data(), stride, bpp, o + 1);
        }
        // The same bytes as zlib's deflate at level 1 with Z_RLE, from a
        // stream set back to its start (png/rle_deflate.h).
        d.resize(8);
        bool last = k + 1 == bands;
        deflater(raw.data(), raw.size(), last, d);
        size_t n = d.size() - 8;
        if (n > 0) {
            big_endian(d.data(), (uLong)n);
            memcpy(d.data() + 4, "IDAT", 4);
            d.resize(d.size() + 4);
            big_endian(d.data() + 8 + n, crc32(0L, d.data() + 4, (uInt)(n + 4)));
            out[(size_t)k].assign(d.begin(), d.end());
        }
        adler[(size_t)k] = adler32_of(raw.data(), raw.size());
        length[(size_t)k] = (uLong)raw.size();
        done[(size_t)k].store(true, std::memory_order_release);
    };
    // The zlib header (deflate, 32 KiB window, fastest), the bands' chunks
    // in order, the Adler-32 of all the filtered lines.
    const unsigned char head[2] = {0x78, 0x01};
    png_write_chunk(png, (png_const_bytep) "IDAT", head, 2);
    // The other threads keep at most `ahead` bands beyond the last one
    // written, so that a picture that deflates to little (a file much
    // larger than the band of a thread) does not pile up in memory while
    // the first thread writes: at most 8 MiB of 64 KiB bands.
    const long ahead = 128;
    long written = 0;
    std::atomic<long> written_up{0};
    std::mutex m;
    std::condition_variable moved;
    auto write_done = [&]() {
        long w = written;
        for (; w < bands && done[(size_t)w].load(std::memory_order_acquire); w++) {
            std::vector<unsigned char> &c = out[(size_t)w];
            if (!c.empty()) put(png, c.data(), c.size());
            std::vector<unsigned char>().swap(c);
        }
        if (w == written) return;
        written = w;
        {
            std::lock_guard<std::mutex> lock(m);
            written_up.store(w, std::memory_order_release);
        }
        moved.notify_all();
    };
    int T = (int)std::min<long>(thread_count(), bands);
    std::atomic<long> next{0};
    run_threads(T, [&](int t) {
        std::vector<unsigned char> pixels, raw, d;
        std::unique_ptr<RleDeflate> deflater;
        for (;;) {
            long k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= bands) break;
            if (t != 0 && k - written_up.load(std::memory_order_acquire) > ahead) {
                std::unique_lock<std::mutex> lock(m);
                moved.wait(lock, [&] {
                    return k - written_up.load(std::memory_order_acquire) <= ahead;
                });
            }
            if (!deflater) deflater.reset(new RleDeflate);
            band(k, *deflater, pixels, raw, d);
            if (t == 0) {
                write_done();
            } else {
                // Under the lock, so that the first thread, about to wait
                // for this band, cannot miss it.
                { std::lock_guard<std::mutex> lock(m); }
                moved.notify_all();
            }
        }
        // The first thread writes the rest as the others finish them.
        while (t == 0 && written < bands) {
            {
                std::unique_lock<std::mutex> lock(m);
                moved.wait(lock, [&] {
                    return done[(size_t)written].load(std::memory_order_acquire);
                });
            }
            write_done();
        }
    });
    write_done();
    uLong sum = adler[0];
    for (long k = 1; k < bands; k++)
        sum = adler32_combine(sum, adler[(size_t)k], (z_off_t)length[(size_t)k]);
    unsigned char tail[4];
    big_endian(tail, sum);
    png_write_chunk(png, (png_const_bytep) "IDAT", tail, 4);
}

void write_png(const char *path, const PngPicture &pic, const PngRowMaker &row) {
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
    png_write_info(png, info);
    write_image_data(png, pic, row);
    png_write_chunk(png, (png_const_bytep) "IEND", nullptr, 0);
    png_destroy_write_struct(&png, &info);
    file.finish();
}
