#include "png/rle_deflate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const int literals = 256, length_codes = 29, l_codes = literals + 1 + length_codes,
          d_codes = 30, bl_codes = 19, heap_size = 2 * l_codes + 1, max_bits = 15,
          end_block = 256;
const int extra_lbits[length_codes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int extra_dbits[d_codes] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int extra_blbits[bl_codes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
const unsigned char bl_order[bl_codes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                          11, 4, 12, 3, 13, 2, 14, 1, 15};

// The len lowest bits of code in the reverse order (len 1 .. 16).
struct Reversed {
    uint8_t byte[256];
    Reversed() {
        for (unsigned b = 0; b < 256; b++) {
            unsigned r = 0;
            for (int k = 0; k < 8; k++) r |= (b >> k & 1) << (7 - k);
            byte[b] = (uint8_t)r;
        }
    }
};
const Reversed reversed;
unsigned reverse(unsigned code, int len) {
    unsigned r = (unsigned)reversed.byte[code & 255] << 8 | reversed.byte[(code >> 8) & 255];
    return r >> (16 - len);
}

// A Huffman tree as zlib builds it: frequencies, code lengths, codes.
struct Tree {
    uint32_t freq[heap_size];
    uint16_t len[heap_size], dad[heap_size], code[heap_size];
};

// The fixed codes and the length codes' tables, made once.
struct Tables {
    uint16_t static_lcode[l_codes + 2], static_dcode[d_codes];
    uint8_t static_llen[l_codes + 2];
    uint8_t length_code[256];
    int base_length[length_codes];
    Tables() {
        int length = 0, code = 0;
        for (code = 0; code < length_codes - 1; code++) {
            base_length[code] = length;
            for (int n = 0; n < (1 << extra_lbits[code]); n++) length_code[length++] = (uint8_t)code;
        }
        length_code[length - 1] = (uint8_t)code;
        base_length[length_codes - 1] = 0;
        int count[max_bits + 1] = {0};
        for (int n = 0; n < l_codes + 2; n++) {
            int l = n <= 143 ? 8 : n <= 255 ? 9 : n <= 279 ? 7 : 8;
            static_llen[n] = (uint8_t)l, count[l]++;
        }
        unsigned next[max_bits + 1], c = 0;
        for (int b = 1; b <= max_bits; b++) c = (c + count[b - 1]) << 1, next[b] = c;
        for (int n = 0; n < l_codes + 2; n++)
            static_lcode[n] = (uint16_t)reverse(next[static_llen[n]]++, static_llen[n]);
        for (int n = 0; n < d_codes; n++) static_dcode[n] = (uint16_t)reverse((unsigned)n, 5);
    }
};
const Tables tables;

// The 8 bytes of v at p, the lowest first.
inline void store8(unsigned char *p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(p, &v, 8);
#else
    for (int k = 0; k < 8; k++) p[k] = (unsigned char)(v >> (8 * k));
#endif
}

// Bits out, the first in the lowest place, as zlib packs them, into room
// made beforehand (8 bytes more than will be written).
struct Bits {
    unsigned char *p;
    uint64_t buf = 0;
    int valid = 0;
    explicit Bits(unsigned char *at) : p(at) {}
    void put(unsigned value, int length) {
        buf |= (uint64_t)value << valid;
        valid += length;
        if (valid >= 32) {
            store8(p, buf);
            p += 4, buf >>= 32, valid -= 32;
        }
    }
    // The whole bytes out, fewer than 8 bits kept.
    void align_bits() {
        for (; valid >= 8; valid -= 8, buf >>= 8) *p++ = (unsigned char)buf;
    }
    // To the next byte, the rest of the byte 0.
    void align() {
        for (; valid > 0; valid -= 8, buf >>= 8) *p++ = (unsigned char)buf;
        valid = 0, buf = 0;
    }
    void bytes(const unsigned char *b, size_t n) {
        if (n) memcpy(p, b, n);
        p += n;
    }
};

struct Deflater {
    Tree ltree, dtree, bltree;
    int heap[heap_size], heap_len = 0, heap_max = 0;
    uint8_t depth[heap_size];
    uint16_t bl_count[max_bits + 1];
    uint64_t opt_len = 0, static_len = 0;
    int l_max = 0, d_max = 0;
    // The block's symbols: a literal as itself, a run as 256 + length - 3.
    uint16_t syms[16383];
    int nsyms = 0;
    // The literals' counts of the loop of literals, four tables taken in
    // turn (no count waits for the one before), added at the block's end.
    uint32_t lits[4][256];

    void init_block() {
        for (int n = 0; n < l_codes; n++) ltree.freq[n] = 0;
        for (int n = 0; n < d_codes; n++) dtree.freq[n] = 0;
        for (int n = 0; n < bl_codes; n++) bltree.freq[n] = 0;
        ltree.freq[end_block] = 1;
        memset(lits, 0, sizeof lits);
        opt_len = static_len = 0;
        nsyms = 0;
    }

    // zlib's order of the heap: n before m for a smaller frequency, or the
    // same and a depth no larger; as one number, frequency and depth.
    uint64_t key[heap_size];
    void downheap(int k) {
        int v = heap[k], j = k << 1;
        uint64_t kv = key[v];
        while (j <= heap_len) {
            if (j < heap_len && key[heap[j + 1]] <= key[heap[j]]) j++;
            if (kv <= key[heap[j]]) break;
            heap[k] = heap[j], k = j;
            j <<= 1;
        }
        heap[k] = v;
    }

    // zlib's build_tree, gen_bitlen and gen_codes; static lengths of
    // stree (none for the bit-length tree), extra bits from `base`.
    int build(Tree &t, int elems, const uint8_t *slen, int sconst, const int *extra, int base,
              int max_length) {
        int max_code = -1, node;
        heap_len = 0, heap_max = heap_size;
        for (int n = 0; n < elems; n++) {
            if (t.freq[n] != 0)
                heap[++heap_len] = max_code = n, depth[n] = 0;
            else
                t.len[n] = 0;
        }
        while (heap_len < 2) {
            node = heap[++heap_len] = max_code < 2 ? ++max_code : 0;
            t.freq[node] = 1, depth[node] = 0;
            opt_len--;
            if (slen) static_len -= slen[node];
            else if (sconst) static_len -= (uint64_t)sconst;
        }
        for (int h = 1; h <= heap_len; h++) key[heap[h]] = (uint64_t)t.freq[heap[h]] << 8;
        for (int n = heap_len / 2; n >= 1; n--) downheap(n);
        node = elems;
        do {
            int n = heap[1];
            heap[1] = heap[heap_len--];
            downheap(1);
            int m = heap[1];
            heap[--heap_max] = n, heap[--heap_max] = m;
            t.freq[node] = t.freq[n] + t.freq[m];
            depth[node] = (uint8_t)((depth[n] >= depth[m] ? depth[n] : depth[m]) + 1);
            key[node] = (uint64_t)t.freq[node] << 8 | depth[node];
            t.dad[n] = t.dad[m] = (uint16_t)node;
            heap[1] = node++;
            downheap(1);
        } while (heap_len >= 2);
        heap[--heap_max] = heap[1];

        // gen_bitlen
        for (int b = 0; b <= max_bits; b++) bl_count[b] = 0;
        t.len[heap[heap_max]] = 0;
        int overflow = 0, h;
        for (h = heap_max + 1; h < heap_size; h++) {
            int n = heap[h], bits = t.len[t.dad[n]] + 1;
            if (bits > max_length) bits = max_length, overflow++;
            t.len[n] = (uint16_t)bits;
            if (n > max_code) continue;
            bl_count[bits]++;
            int xbits = n >= base ? extra[n - base] : 0;
            uint64_t f = t.freq[n];
            opt_len += f * (unsigned)(bits + xbits);
            if (slen) static_len += f * (unsigned)(slen[n] + xbits);
            else if (sconst) static_len += f * (unsigned)(sconst + xbits);
        }
        if (overflow > 0) {
            do {
                int bits = max_length - 1;
                while (bl_count[bits] == 0) bits--;
                bl_count[bits]--;
                bl_count[bits + 1] += 2;
                bl_count[max_length]--;
                overflow -= 2;
            } while (overflow > 0);
            for (int bits = max_length; bits != 0; bits--) {
                int n = bl_count[bits];
                while (n != 0) {
                    int m = heap[--h];
                    if (m > max_code) continue;
                    if ((unsigned)t.len[m] != (unsigned)bits) {
                        opt_len += ((uint64_t)bits - t.len[m]) * t.freq[m];
                        t.len[m] = (uint16_t)bits;
                    }
                    n--;
                }
            }
        }

        // gen_codes
        unsigned next[max_bits + 1], c = 0;
        for (int b = 1; b <= max_bits; b++) c = (c + bl_count[b - 1]) << 1, next[b] = c;
        for (int n = 0; n <= max_code; n++) {
            int l = t.len[n];
            if (l != 0) t.code[n] = (uint16_t)reverse(next[l]++, l);
        }
        return max_code;
    }

    // The runs of t's code lengths as the bit-length tree codes them, in
    // order: run(len, count, kind) with kind 0 for `count` single lengths,
    // 16 for a repeat of the length before (after the length itself where
    // it differs from the one before the run), 17 and 18 for runs of zeros.
    template <class Run>
    static void for_each_run(const Tree &t, int max_code, Run run) {
        int prevlen = -1, nextlen = t.len[0], count = 0, max_count = 7, min_count = 4;
        if (nextlen == 0) max_count = 138, min_count = 3;
        for (int n = 0; n <= max_code; n++) {
            int curlen = nextlen;
            nextlen = t.len[n + 1];
            if (++count < max_count && curlen == nextlen) continue;
            if (count < min_count)
                run(curlen, count, 0, false);
            else if (curlen != 0)
                run(curlen, count, 16, curlen != prevlen);
            else
                run(curlen, count, count <= 10 ? 17 : 18, false);
            count = 0, prevlen = curlen;
            if (nextlen == 0)
                max_count = 138, min_count = 3;
            else if (curlen == nextlen)
                max_count = 6, min_count = 3;
            else
                max_count = 7, min_count = 4;
        }
    }

    // scan_tree: the bit-length tree's frequencies for the lengths of t.
    void scan(Tree &t, int max_code) {
        t.len[max_code + 1] = 0xffff;
        for_each_run(t, max_code, [&](int len, int count, int kind, bool first) {
            if (kind == 0) {
                bltree.freq[len] += (uint32_t)count;
                return;
            }
            if (first) bltree.freq[len]++;
            bltree.freq[kind]++;
        });
    }
    void send_tree(Bits &o, const Tree &t, int max_code) {
        auto code = [&](int c) { o.put(bltree.code[c], bltree.len[c]); };
        for_each_run(t, max_code, [&](int len, int count, int kind, bool first) {
            if (kind == 0) {
                do code(len);
                while (--count != 0);
            } else if (kind == 16) {
                if (first) code(len), count--;
                code(16), o.put((unsigned)(count - 3), 2);
            } else if (kind == 17) {
                code(17), o.put((unsigned)(count - 3), 3);
            } else {
                code(18), o.put((unsigned)(count - 11), 7);
            }
        });
    }

    void stored(Bits &o, const unsigned char *buf, size_t len, bool last) {
        o.put(last ? 1u : 0u, 3);
        o.align();
        unsigned char h[4] = {(unsigned char)len, (unsigned char)(len >> 8),
                              (unsigned char)~len, (unsigned char)(~len >> 8)};
        o.bytes(h, 4);
        o.bytes(buf, len);
    }

    template <bool fixed>
    void symbols(Bits &o) {
        const uint16_t *lcode = fixed ? tables.static_lcode : ltree.code;
        // Each symbol's bits: a literal's code; a run's length code, its
        // extra bits and the code of distance 1 (at most 35 bits).
        uint64_t value[512];
        uint8_t bits[512];
        unsigned dcode = fixed ? tables.static_dcode[0] : dtree.code[0];
        int dlen = fixed ? 5 : dtree.len[0] <= max_bits ? dtree.len[0] : 0;
        // A code of no symbol of the block has length 0 (or the guard of
        // scan_tree's, 0xffff): nothing of it is used.
        auto length = [&](int c) {
            int l = fixed ? tables.static_llen[c] : ltree.len[c];
            return l <= max_bits ? l : 0;
        };
        for (int n = 0; n < 256; n++) {
            value[n] = lcode[n], bits[n] = (uint8_t)length(n);
            int c = tables.length_code[n], l = c + literals + 1;
            int ll = length(l), x = extra_lbits[c];
            uint64_t v = lcode[l];
            if (x) v |= (uint64_t)(n - tables.base_length[c]) << ll;
            value[256 + n] = v | (uint64_t)dcode << (ll + x);
            bits[256 + n] = (uint8_t)(ll + x + dlen);
        }
        // Fewer than 8 bits kept between symbols, so that a symbol's bits
        // always fit: all 8 bytes stored, the whole ones passed.
        o.align_bits();
        uint64_t buf = o.buf;
        int valid = o.valid;
        unsigned char *p = o.p;
        auto put = [&](uint64_t v, int l) {
            buf |= v << valid;
            valid += l;
            store8(p, buf);
            int whole = valid >> 3;
            p += whole, buf >>= 8 * whole, valid &= 7;
        };
        const int count = nsyms;
        int k = 0;
        // Two literals at once (at most 30 bits).
        for (; k + 1 < count; k += 2) {
            unsigned s0 = syms[k], s1 = syms[k + 1];
            if ((s0 | s1) < 256) {
                put(value[s0] | value[s1] << bits[s0], bits[s0] + bits[s1]);
            } else {
                put(value[s0], bits[s0]);
                put(value[s1], bits[s1]);
            }
        }
        if (k < count) put(value[syms[k]], bits[syms[k]]);
        o.buf = buf, o.valid = valid, o.p = p;
        o.put(lcode[end_block], fixed ? tables.static_llen[end_block] : ltree.len[end_block]);
    }

    // _tr_flush_block.
    void flush(Bits &o, const unsigned char *buf, size_t stored_len, bool last) {
        for (int c = 0; c < 256; c++) ltree.freq[c] += lits[0][c] + lits[1][c] + lits[2][c] + lits[3][c];
        l_max = build(ltree, l_codes, tables.static_llen, 0, extra_lbits, literals + 1, max_bits);
        d_max = build(dtree, d_codes, nullptr, 5, extra_dbits, 0, max_bits);
        scan(ltree, l_max);
        scan(dtree, d_max);
        build(bltree, bl_codes, nullptr, 0, extra_blbits, 0, 7);
        int max_blindex;
        for (max_blindex = bl_codes - 1; max_blindex >= 3; max_blindex--)
            if (bltree.len[bl_order[max_blindex]] != 0) break;
        opt_len += 3 * ((uint64_t)max_blindex + 1) + 5 + 5 + 4;
        uint64_t opt_lenb = (opt_len + 3 + 7) >> 3, static_lenb = (static_len + 3 + 7) >> 3;
        if (static_lenb <= opt_lenb) opt_lenb = static_lenb;
        if (stored_len + 4 <= opt_lenb && buf) {
            stored(o, buf, stored_len, last);
        } else if (static_lenb == opt_lenb) {
            o.put(2u + last, 3);
            symbols<true>(o);
        } else {
            o.put(4u + last, 3);
            o.put((unsigned)(l_max + 1 - 257), 5);
            o.put((unsigned)(d_max + 1 - 1), 5);
            o.put((unsigned)(max_blindex + 1 - 4), 4);
            for (int r = 0; r <= max_blindex; r++) o.put(bltree.len[bl_order[r]], 3);
            send_tree(o, ltree, l_max);
            send_tree(o, dtree, d_max);
            symbols<false>(o);
        }
        init_block();
        if (last) o.align();
    }
};

}  // namespace

struct RleDeflate::State : Deflater {};
RleDeflate::RleDeflate() : state_(new State()) {}  // all zero
RleDeflate::~RleDeflate() = default;

void RleDeflate::operator()(const unsigned char *in, size_t n, bool finish,
                            std::vector<unsigned char> &out) {
    Deflater &d = *state_;
    d.init_block();
    // Room for the worst: 9 bits a byte, each block's codes, the flush.
    size_t at = out.size();
    out.resize(at + n + n / 8 + (n / 16383 + 2) * 320 + 64);
    Bits o(out.data() + at);
    // The window as zlib slides it: its start `base` moves up by 32 KiB when
    // the position has come within 262 bytes of its end and fewer than 259
    // are left to look at; a block that began before it cannot be stored.
    const size_t wsize = 32768, window = 2 * wsize, max_match = 258, min_lookahead = 262,
                 slide_at = wsize + (wsize - min_lookahead);
    size_t pos = 0, base = 0, read = 0, block_start = 0;
    auto fill = [&]() {
        do {
            size_t more = window - (read - base);
            if (pos - base >= slide_at) base += wsize, more += wsize;
            if (read == n) break;
            read += std::min(more, n - read);
        } while (read - pos < min_lookahead && read < n);
    };
    auto block = [&](bool last) {
        d.flush(o, block_start >= base ? in + block_start : nullptr, pos - block_start, last);
        block_start = pos;
    };
    for (;;) {
        if (read - pos <= max_match) {
            fill();
            if (read == pos) break;
        }
        // Literals, while more than a run's length is left to look at
        // and the block has room: the byte differs from the one before or
        // from one of the next two.
        if (pos > 0 && read - pos > max_match) {
            size_t stop = std::min(read - max_match, pos + (size_t)(16383 - d.nsyms));
            uint16_t *sym = d.syms + d.nsyms;
            size_t p = pos;
#ifdef __SSE2__
            // 16 at a time while none starts a run (the byte before and
            // the next three the same).
            while (p + 16 <= stop) {
                __m128i a = _mm_loadu_si128((const __m128i *)(in + p - 1));
                __m128i b = _mm_loadu_si128((const __m128i *)(in + p));
                __m128i c = _mm_loadu_si128((const __m128i *)(in + p + 1));
                __m128i e = _mm_loadu_si128((const __m128i *)(in + p + 2));
                __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(a, c)),
                                             _mm_cmpeq_epi8(a, e));
                if (_mm_movemask_epi8(same) != 0) break;
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128((__m128i *)sym, _mm_unpacklo_epi8(b, zero));
                _mm_storeu_si128((__m128i *)(sym + 8), _mm_unpackhi_epi8(b, zero));
                for (int k = 0; k < 16; k += 4) {
                    d.lits[0][in[p + k]]++;
                    d.lits[1][in[p + k + 1]]++;
                    d.lits[2][in[p + k + 2]]++;
                    d.lits[3][in[p + k + 3]]++;
                }
                sym += 16, p += 16;
            }
#endif
            while (p < stop) {
                unsigned char c = in[p];
                if (c == in[p - 1] && c == in[p + 1] && c == in[p + 2]) break;
                *sym++ = c;
                d.lits[p & 3][c]++;
                p++;
            }
            d.nsyms += (int)(p - pos);
            pos = p;
            if (d.nsyms == 16383) {
                block(false);
                continue;
            }
            if (read - pos <= max_match) continue;
        }
        size_t run = 0;
        if (pos > 0 && n - pos >= 3) {
            unsigned char prev = in[pos - 1];
            size_t end = pos + std::min(max_match, n - pos);
            if (in[pos] == prev && in[pos + 1] == prev && in[pos + 2] == prev) {
                run = 3;
#ifdef __SSE2__
                // 16 bytes at a time to the first that differs.
                const __m128i v = _mm_set1_epi8((char)prev);
                while (pos + run + 16 <= end) {
                    unsigned same = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(
                        _mm_loadu_si128((const __m128i *)(in + pos + run)), v));
                    if (same != 0xffff) break;
                    run += 16;
                }
#endif
                while (pos + run < end && in[pos + run] == prev) run++;
            }
        }
        if (run >= 3) {
            d.syms[d.nsyms++] = (uint16_t)(256 + run - 3);
            d.ltree.freq[tables.length_code[run - 3] + literals + 1]++;
            d.dtree.freq[0]++;
            pos += run;
        } else {
            d.syms[d.nsyms++] = in[pos];
            d.ltree.freq[in[pos]]++;
            pos++;
        }
        if (d.nsyms == 16383) block(false);
    }
    if (finish) {
        block(true);
    } else {
        if (d.nsyms) block(false);
        d.stored(o, nullptr, 0, false);
    }
    out.resize((size_t)(o.p - out.data()));
}
