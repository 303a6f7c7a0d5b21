// PNG pictures through libpng (Debian: libpng-dev), written as the other
// output files are: complete or not at all (tables/textout.h). Built as a
// library of its own, linked by the programs that write PNG only.
#ifndef VELMORA_PNG_FILE_H
#define VELMORA_PNG_FILE_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Bytes not set when made: the threads that fill them take their pages.
class Pixels {
public:
    void resize(size_t n) { p_.reset(new unsigned char[n]), n_ = n; }
    size_t size() const { return n_; }
    unsigned char *data() { return p_.get(); }
    const unsigned char *data() const { return p_.get(); }

private:
    std::unique_ptr<unsigned char[]> p_;
    size_t n_ = 0;
};

struct PngPicture {
    int width = 0;     // pixels per row
    int rows = 0;      // distinct rows in `pixels`, top first
    int repeat = 1;    // each row written this many times
    int channels = 1;  // 1: 8-bit grey, 3: 8-bit RGB
    Pixels pixels;                      // rows x width x channels
    double pixels_per_metre = 0;        // pHYs; 0: none
    std::vector<std::pair<std::string, std::string>> text;  // tEXt chunks
};

// Writes the picture into `path`, replacing a file of that name once it is
// whole. Failures end the run with one line naming the program and the
// file: "cannot open PATH for writing: ...", "error while writing PATH:
// ...", or "cannot make the picture PATH: <libpng's text>".
void write_png(const char *path, const PngPicture &picture);

#endif
