// Deflate with zlib's run-length strategy (deflateInit2 at any level
// above 0 with Z_RLE, a raw stream of 15 window bits and memory level 8):
// the same bytes as zlib 1.2.13 gives for one call of deflate with all of
// the input, from a stream set back to its start (deflateReset), ended by
// a full flush or finished. Written for the PNG writer, whose bands took
// most of their time in zlib: this finds the literals and runs 16 bytes at
// a time and writes the codes without a branch, and makes the blocks, their
// trees and their choice of stored, fixed or own codes exactly as zlib's
// deflate_rle and trees.c do. tests/test_picture.cpp checks it against
// zlib itself.
#ifndef VELMORA_RLE_DEFLATE_H
#define VELMORA_RLE_DEFLATE_H

#include <cstddef>
#include <memory>
#include <vector>

// One deflater's tables, made once and used for stream after stream.
class RleDeflate {
public:
    RleDeflate();
    ~RleDeflate();
    // Deflates in[0 .. n) and appends the bytes to out: blocks of at most
    // 16383 symbols (a literal, or a run of 3 to 258 copies of the byte
    // before, at distance 1), each stored, with the fixed codes or with its
    // own as zlib chooses; then, unless `finish`, an empty stored block (the
    // full flush). With `finish` the last block is marked last.
    void operator()(const unsigned char *in, size_t n, bool finish,
                    std::vector<unsigned char> &out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

#endif
