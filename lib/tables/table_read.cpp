#include "tables/table_read.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "frame/frame.h"
#include "numbers/decimal.h"
#include "parallel/phases.h"
#include "parallel/threads.h"

namespace {

inline bool is_digit(char c) { return (unsigned char)(c - '0') < 10; }
inline bool is_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' ||
           c == '\f';
}

// A decimal number taken one character at a time, for numbers of any
// length: keeps the first max_digits significant digits, and one more
// nonzero digit when any later digit is nonzero. Every rounding boundary
// between doubles is a decimal of at most 767 significant digits, so the
// shortened number rounds as the whole one does.
class LongDecimal {
public:
    // Takes c if it continues the number; false when the number has ended.
    bool push(char c) {
        switch (state_) {
        case START:
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = SIGN;
                return true;
            }
            // fall through
        case SIGN:
        case INTEGER:
            if (is_digit(c)) {
                digit(c, false);
                state_ = INTEGER;
                return true;
            }
            if (c == '.') {
                state_ = FRACTION;
                return true;
            }
            break;
        case FRACTION:
            if (is_digit(c)) {
                digit(c, true);
                return true;
            }
            break;
        case MARK:
            if (c == '+' || c == '-') {
                exp_negative_ = c == '-';
                state_ = EXP_SIGN;
                return true;
            }
            // fall through
        case EXP_SIGN:
        case EXPONENT:
            if (is_digit(c)) {
                if (exponent_ < 1000000000) exponent_ = exponent_ * 10 + (c - '0');
                state_ = EXPONENT;
                return true;
            }
            if (state_ != EXPONENT) dangling_ = true;
            state_ = DONE;
            return false;
        case DONE:
            return false;
        }
        if ((state_ == INTEGER || state_ == FRACTION) && digits_seen_ &&
            (c == 'e' || c == 'E')) {
            state_ = MARK;
            return true;
        }
        state_ = DONE;
        return false;
    }
    // The number ends here (no more characters).
    void finish() {
        if (state_ == MARK || state_ == EXP_SIGN) dangling_ = true;
        state_ = DONE;
    }
    bool converts() const { return digits_seen_; }
    // An exponent mark (and sign) was taken without exponent digits: it is
    // not part of the number, and the text after the number begins with it.
    bool dangling() const { return dangling_; }
    double value() const {
        if (count_ == 0) return negative_ ? -0.0 : 0.0;
        int64_t e = point_ + (exp_negative_ ? -exponent_ : exponent_);
        if (e > 100000) e = 100000;
        if (e < -100000) e = -100000;
        char text[max_digits + 32];
        int n = 0;
        if (negative_) text[n++] = '-';
        text[n++] = '0';
        text[n++] = '.';
        memcpy(text + n, digits_, count_);
        n += count_;
        if (sticky_) text[n++] = '1';
        n += snprintf(text + n, sizeof text - n, "e%lld", (long long)e);
        double v = 0;
        parse_decimal(text, text + n, &v);
        return v;
    }

private:
    static const int max_digits = 800;
    enum State { START, SIGN, INTEGER, FRACTION, MARK, EXP_SIGN, EXPONENT, DONE };

    // The number is 0.digits_ times 10^point_, then the exponent.
    void digit(char c, bool fraction) {
        digits_seen_ = true;
        if (count_ == 0 && c == '0') {
            if (fraction) point_--;
            return;
        }
        if (count_ < max_digits)
            digits_[count_++] = c;
        else if (c != '0')
            sticky_ = true;
        if (!fraction) point_++;
    }

    State state_ = START;
    bool negative_ = false, exp_negative_ = false;
    bool digits_seen_ = false, sticky_ = false, dangling_ = false;
    char digits_[max_digits];
    int count_ = 0;
    int64_t point_ = 0, exponent_ = 0;
};

}  // namespace

TableReader::TableReader(const char *path, size_t block) {
    if (block < 16) block = 16;
    do {
        fd_ = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        errno_ = errno;
        return;
    }
    cap_ = block;
    buf_ = (char *)malloc(cap_ + 1);  // + the sentinel after the text
    if (!buf_) die("Allocation error, mask table buffer\n");
    buf_[0] = '\0';
}

TableReader::~TableReader() {
    close();
    free(buf_);
}

bool TableReader::close() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
}

bool TableReader::refill() {
    if (pos_ > 0) {
        offset_ += pos_;
        memmove(buf_, buf_ + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        buf_[end_] = '\0';
    }
    if (eof_ || fd_ < 0) return false;
    for (;;) {
        ssize_t r = read(fd_, buf_ + end_, cap_ - end_);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            errno_ = errno;
            stuck_ = READ_ERROR;
            return false;
        }
        if (r == 0) {
            eof_ = true;
            return false;
        }
        end_ += (size_t)r;
        buf_[end_] = '\0';
        return true;
    }
}

bool TableReader::fill() {
    bool any = false;
    while ((pos_ > 0 || end_ < cap_) && refill()) any = true;
    return any;
}

namespace {

// Whether more text after `end` could change what converts at s, where the
// number taken ends at t: the number reaches the end, or only the start of
// an exponent ("e", "e+") lies between it and the end, or nothing converts
// and the text is the start of a number ("+", "-.", ".").
bool may_go_on(const char *s, const char *t, const char *end) {
    if (t == end) return true;
    size_t rest = (size_t)(end - t);
    if (t > s)
        return rest <= 2 && (*t == 'e' || *t == 'E') &&
               (rest == 1 || t[1] == '+' || t[1] == '-');
    if (rest > 2) return false;
    const char *p = t;
    if (*p == '+' || *p == '-') p++;
    return p == end || (*p == '.' && p + 1 == end);
}

}  // namespace

TableReader::Result TableReader::next(double *value) {
    if (stuck_ != VALUE) return stuck_;
    if (fd_ < 0) return stuck_ = READ_ERROR;
    for (;;) {
        while (is_space(buf_[pos_])) pos_++;  // the sentinel stops it
        if (pos_ < end_) break;
        if (!refill()) {
            if (stuck_ == READ_ERROR) return stuck_;
            if (pos_ == end_) return stuck_ = END;
        }
    }
    for (;;) {
        const char *s = buf_ + pos_, *e = buf_ + end_;
        double v = 0;
        size_t n = parse_decimal(s, e, &v);
        if (!eof_ && may_go_on(s, s + n, e)) {
            // The number, or what may begin one, runs to the end of the
            // buffer and may go on in the file: move it to the front and
            // read on behind it; one that fills the whole buffer is taken
            // piece by piece.
            if (pos_ == 0 && end_ == cap_) return long_number(value);
            if (!refill() && stuck_ == READ_ERROR) return stuck_;
            continue;
        }
        if (n == 0) return stuck_ = NOT_A_NUMBER;
        if (std::isinf(v)) return stuck_ = INFINITE;
        pos_ += n;
        *value = v;
        count_++;
        return VALUE;
    }
}

namespace {

// A piece of table text cut at white space, converted on a thread of its
// own into at most `cap` values.
struct alignas(64) Piece {
    using Result = TableReader::Result;
    const char *begin, *end;
    double *values;
    size_t cap;
    size_t count = 0;
    const char *stop = nullptr;  // where the conversion stopped
    TableReader::Result result = TableReader::VALUE;  // or a failure

    // Kept in locals while it runs: the pieces lie side by side in memory,
    // and a count stored at every value would bounce between the cores.
    void convert() {
        const char *p = begin, *e = end;
        double *out = values;
        size_t n = 0, room = cap;
        Result r = TableReader::VALUE;
        for (;;) {
            while (p < e && is_space(*p)) p++;
            if (p == e) break;
            if (n == room) {  // cannot happen: see apply
                r = TableReader::NOT_A_NUMBER;
                break;
            }
            double v = 0;
            size_t k = parse_decimal(p, e, &v);
            if (k == 0) {
                r = TableReader::NOT_A_NUMBER;
                break;
            }
            if (std::isinf(v)) {
                r = TableReader::INFINITE;
                break;
            }
            out[n++] = v;
            p += k;
        }
        count = n;
        result = r;
        stop = p;
    }
};

// Smallest piece worth a task of its own, and pieces per thread: a few,
// so that a thread the machine holds up delays only its piece.
const size_t min_piece = (size_t)32 << 10;
const size_t pieces_per_thread = 4;

}  // namespace

TableReader::Result TableReader::apply(size_t total, int threads,
                                       const Run &run) {
    if (stuck_ != VALUE) return stuck_;
    if (fd_ < 0) return stuck_ = READ_ERROR;
    if (threads < 1) threads = 1;
    // Room for the values of one buffer of text: a value takes two bytes
    // at least (with the white space before it), only the first of a piece
    // may take one. Pages never written are never faulted in, so a table
    // of long numbers uses little of it.
    size_t max_pieces = pieces_per_thread * (size_t)threads;
    size_t cap_values = cap_ / 2 + 1 + max_pieces;
    double *values = (double *)malloc(cap_values * sizeof(double));
    // The next block is read into the spare buffer while the threads
    // convert the current one.
    char *spare = (char *)malloc(cap_ + 1);
    if (!values || !spare) die("Allocation error, mask table buffer\n");
    std::vector<Piece> pieces;
    std::vector<size_t> first;
    size_t done = 0;
    Result result = VALUE;
    Phases phases(threads);
    phases.run([&](Phases &ph) {
        if (!eof_ && stuck_ != READ_ERROR) fill();
        while (done < total) {
            // Whole numbers only: up to the last white space, unless the
            // text ends with the file.
            size_t cut = end_;
            if (!eof_) {
                while (cut > pos_ && !is_space(buf_[cut - 1])) cut--;
                if (cut == pos_) {
                    // A buffer without white space (a run of numbers
                    // glued by their signs, a number longer than the
                    // buffer), or a read failed behind it: the run is taken
                    // value by value, as next does, as far as it is known.
                    unsigned long long known = offset_ + end_;
                    do {
                        double v = 0;
                        Result r = next(&v);
                        if (r != VALUE) {
                            result = r;
                            return;
                        }
                        if (run(done, &v, 1) != 1) {
                            result = REFUSED;
                            return;
                        }
                        count_ = (long long)++done;
                    } while (done < total && offset_ + pos_ < known);
                    // A number taken piece by piece may have taken an
                    // exponent mark without digits: the text after it, and
                    // so the next value, does not convert.
                    if (done < total && stuck_ != VALUE &&
                        stuck_ != READ_ERROR) {
                        result = stuck_;
                        return;
                    }
                    if (!eof_ && stuck_ != READ_ERROR) fill();
                    continue;
                }
            }
            // Pieces of [pos_, cut), each ending at white space.
            size_t len = cut - pos_;
            size_t count = len / min_piece;
            if (count > max_pieces) count = max_pieces;
            if (count < 1) count = 1;
            pieces.assign(count, Piece());
            const char *at = buf_ + pos_, *stop = buf_ + cut;
            double *room = values;
            for (size_t k = 0; k < count; k++) {
                const char *e = buf_ + pos_ + (k + 1) * (len / count);
                if (k + 1 == count || e > stop) e = stop;
                if (e < at) e = at;
                while (e < stop && !is_space(*e)) e++;
                pieces[k].begin = at;
                pieces[k].end = e;
                pieces[k].values = room;
                pieces[k].cap = (size_t)(e - at) / 2 + 1;
                room += pieces[k].cap;
                at = e;
            }
            std::function<void(size_t)> convert = [&](size_t t) {
                pieces[t].convert();
            };
            ph.start(count, convert);
            // Meanwhile the rest of this block and the next one go to the
            // spare buffer.
            bool read_on = !eof_ && stuck_ != READ_ERROR;
            size_t spare_end = end_ - cut;
            memcpy(spare, buf_ + cut, spare_end);
            while (read_on && spare_end < cap_) {
                ssize_t r = read(fd_, spare + spare_end, cap_ - spare_end);
                if (r < 0 && errno == EINTR) continue;
                if (r < 0) {
                    errno_ = errno;
                    stuck_ = READ_ERROR;
                    break;
                }
                if (r == 0) {
                    eof_ = true;
                    break;
                }
                spare_end += (size_t)r;
            }
            ph.finish();
            // The values in order, up to the first failure or the last
            // value wanted.
            first.assign(count, 0);
            size_t usable = 0, last = count;
            Result failure = VALUE;
            for (size_t k = 0; k < count; k++) {
                first[k] = done + usable;
                size_t n = pieces[k].count;
                if (n > total - done - usable) n = total - done - usable;
                pieces[k].count = n;
                usable += n;
                if (done + usable == total) {
                    last = k + 1;
                    break;
                }
                if (pieces[k].result != VALUE) {
                    failure = pieces[k].result;
                    last = k + 1;
                    break;
                }
            }
            std::atomic<size_t> refused{SIZE_MAX};
            ph.phase(last, [&](size_t t) {
                const Piece &p = pieces[t];
                if (p.count == 0) return;
                size_t n = run(first[t], p.values, p.count);
                if (n < p.count) {
                    size_t index = first[t] + n, was = refused.load();
                    while (index < was &&
                           !refused.compare_exchange_weak(was, index)) {
                    }
                }
            });
            if (refused.load() != SIZE_MAX) {
                count_ = (long long)refused.load();
                result = REFUSED;
                return;
            }
            done += usable;
            count_ = (long long)done;
            if (done == total) return;
            if (failure != VALUE) {
                result = stuck_ = failure;
                return;
            }
            std::swap(buf_, spare);
            pos_ = 0;
            end_ = spare_end;
            buf_[end_] = '\0';
            if (pos_ == end_ && eof_) {
                result = stuck_ = END;
                return;
            }
            if (pos_ == end_ && stuck_ == READ_ERROR) {
                result = READ_ERROR;
                return;
            }
        }
    });
    free(values);
    free(spare);
    return result;
}

TableReader::Result TableReader::long_number(double *value) {
    LongDecimal d;
    for (;;) {
        while (pos_ < end_ && d.push(buf_[pos_])) pos_++;
        if (pos_ < end_) break;
        if (!refill()) {
            if (stuck_ == READ_ERROR) return stuck_;
            d.finish();
            break;
        }
    }
    if (!d.converts()) return stuck_ = NOT_A_NUMBER;
    double v = d.value();
    if (std::isinf(v)) return stuck_ = INFINITE;
    *value = v;
    count_++;
    // An exponent mark without digits was consumed with the number; the
    // text after the number starts with it and does not convert.
    if (d.dangling()) stuck_ = NOT_A_NUMBER;
    return VALUE;
}

void table_open_or_die(const TableReader &table, const char *path) {
    if (!table.is_open())
        dief("%s: cannot open the mask file %s: %s\n", program_name, path,
             strerror(table.error()));
}

void table_apply(TableReader &table, const char *path, size_t count,
                 const char *end_message, const char *refused_message,
                 const TableReader::Run &apply) {
    switch (table.apply(count, thread_count(), apply)) {
    case TableReader::VALUE:
        return;
    case TableReader::END:
        die(end_message);
    case TableReader::REFUSED:
        die(refused_message);
    case TableReader::NOT_A_NUMBER:
        dief("%s: value %lld of the mask file %s is not a number, exiting\n",
             program_name, table.count() + 1, path);
    case TableReader::INFINITE:
        dief("%s: value %lld of the mask file %s is too large, exiting\n",
             program_name, table.count() + 1, path);
    case TableReader::READ_ERROR:
        break;
    }
    dief("%s: cannot read the mask file %s: %s\n", program_name, path,
         strerror(table.error()));
}
