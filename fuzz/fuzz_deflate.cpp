// The PNG writer's run-length deflater against zlib itself (level 1, the
// run-length strategy, a raw stream of 15 window bits, memory level 8, set
// back to its start for each input): the same bytes, ended by a full flush
// and finished, and the finished stream inflates to the input. The input
// is taken as it is, and once more with each byte repeated by the next
// byte's low bits, so that runs of every length come up.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "png/rle_deflate.h"
#include "trap_exit.h"

static std::vector<unsigned char> zlib_deflate(const std::vector<unsigned char> &in,
                                               bool finish) {
    static z_stream z;
    static bool ready = false;
    if (!ready) {
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) mismatch("zlib", "init");
        ready = true;
    }
    deflateReset(&z);
    std::vector<unsigned char> out(deflateBound(&z, in.size()) + 64);
    z.next_in = (Bytef *)in.data(), z.avail_in = (uInt)in.size();
    z.next_out = out.data(), z.avail_out = (uInt)out.size();
    int r = deflate(&z, finish ? Z_FINISH : Z_FULL_FLUSH);
    if (r != (finish ? Z_STREAM_END : Z_OK)) mismatch("zlib", "deflate");
    out.resize(z.total_out);
    return out;
}

static void check(const std::vector<unsigned char> &in) {
    static RleDeflate deflater;
    for (bool finish : {false, true}) {
        std::vector<unsigned char> ours;
        deflater(in.data(), in.size(), finish, ours);
        if (ours != zlib_deflate(in, finish))
            mismatch("deflated bytes", "n = " + std::to_string(in.size()) +
                                           (finish ? ", finished" : ", flushed"));
        if (!finish) continue;
        z_stream z = z_stream();
        if (inflateInit2(&z, -15) != Z_OK) mismatch("zlib", "inflate init");
        std::vector<unsigned char> back(in.size() + 1);
        z.next_in = ours.data(), z.avail_in = (uInt)ours.size();
        z.next_out = back.data(), z.avail_out = (uInt)back.size();
        int r = inflate(&z, Z_FINISH);
        size_t got = z.total_out;
        inflateEnd(&z);
        if (r != Z_STREAM_END || got != in.size() ||
            (got > 0 && memcmp(back.data(), in.data(), got) != 0))
            mismatch("inflated bytes", "n = " + std::to_string(in.size()));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<unsigned char> in(data, data + size);
    check(in);
    std::vector<unsigned char> runs;
    for (size_t k = 0; k + 1 < size && runs.size() < (1u << 20); k += 2)
        runs.insert(runs.end(), 1 + (size_t)(data[k + 1] & 0x3f) * (data[k + 1] >> 6 == 3 ? 9 : 1),
                    data[k]);
    check(runs);
    return 0;
}
