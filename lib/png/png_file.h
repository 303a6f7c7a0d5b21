// PNG pictures through libpng (Debian: libpng-dev), written as the other
// output files are: complete or not at all (tables/textout.h). Built as a
// library of its own, linked by the programs that write PNG only.
#ifndef VELMORA_PNG_FILE_H
#define VELMORA_PNG_FILE_H

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct PngPicture {
    int width = 0;     // pixels per row
    int rows = 0;      // distinct rows, top first
    int repeat = 1;    // each row written this many times
    int channels = 1;  // 1: 8-bit grey, 3: 8-bit RGB
    double pixels_per_metre = 0;        // pHYs; 0: none
    std::vector<std::pair<std::string, std::string>> text;  // tEXt chunks
};

// Makes the pixels of distinct row r (0 for the top row), width x channels
// bytes at out; called on the worker threads, each row at least once.
typedef std::function<void(int r, unsigned char *out)> PngRowMaker;

// Writes the picture into `path`, replacing a file of that name once it is
// whole. Failures end the run with one line naming the program and the
// file: "cannot open PATH for writing: ...", "error while writing PATH:
// ...", or "cannot make the picture PATH: <libpng's text>".
void write_png(const char *path, const PngPicture &picture, const PngRowMaker &row);

#endif
