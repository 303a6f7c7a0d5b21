// The contract every program keeps with its user, checked the same way for
// all of them: a row per program below, and the same malformed inputs,
// argument lists and output targets for each row. A refusal is exit status 1,
// the program's exact message (one line, or its usage text), nothing on
// standard output, and no output file left behind that looks complete.
// Where an odd input has a defined result instead (a header word carried
// through, a grid of 3 points for a filter), the row says so and that result
// is checked. A new program joins by adding its row to programs().
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <map>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// What a run must give.
struct Expect {
    enum Kind {
        USAGE,     // the program's usage text, exit status 1
        MESSAGE,   // exactly this text, exit status 1
        PREFIX,    // one line beginning with this text, exit status 1
        ONE_OF,    // exactly one of these texts, exit status 1
        PASS,      // exit status 0, nothing on standard error, a whole
                   // record of the input's grid on standard output (with the
                   // input's header where the row keeps the header)
        SAME,      // exit status 0, the input record byte for byte
        SAME_AS,   // exit status 0 and the output of the run with `args`
    } kind;
    std::vector<std::string> texts;
    std::vector<std::string> args;
};

Expect usage() { return {Expect::USAGE, {}, {}}; }
Expect message(const std::string &m) { return {Expect::MESSAGE, {m}, {}}; }
Expect prefix(const std::string &p) { return {Expect::PREFIX, {p}, {}}; }
// One line beginning with `p` that names `name`.
Expect naming(const std::string &p, const std::string &name) {
    return {Expect::PREFIX, {p, name}, {}};
}
Expect one_of(std::vector<std::string> m) { return {Expect::ONE_OF, m, {}}; }
Expect pass() { return {Expect::PASS, {}, {}}; }
Expect same() { return {Expect::SAME, {}, {}}; }
Expect same_as(std::vector<std::string> args) {
    return {Expect::SAME_AS, {}, args};
}

// What the file argument of a program names.
enum class FileArg {
    NONE,
    TEXT_OUT,   // a text file the program writes (tables, picture)
    FIELD_OUT,  // a field stream the program writes
    FIELD_IN,   // a field stream the program reads (the scratch copy of the
                // input, so that the two fields match)
    TABLE_IN,   // a mask table the program reads
};

struct ArgCase {
    std::vector<std::string> args;  // "FILE" stands for the file argument
    Expect expect;
};

struct Row {
    Row(std::string name_, std::vector<std::string> args_, int least_, int most_,
        std::string usage_)
        : name(std::move(name_)), args(std::move(args_)), least(least_), most(most_),
          usage(std::move(usage_)) {}
    std::string name;
    std::vector<std::string> args;  // a run that succeeds; "FILE" as above
    int least, most;                // the accepted argument counts
    std::string usage;              // the usage text of a wrong count, verbatim
    bool reads_field = true;
    bool power_of_two = false;  // takes only the sizes of the transforms
    bool identity = false;      // `args` leave every value as it is
    bool keeps_header = true;   // the header passes unchanged
    bool same_grid = true;      // the output is on the input's grid (else
                                // a whole record of a grid of its own)
    FileArg file = FileArg::NONE;
    std::string table;                      // contents of a TABLE_IN file
    std::vector<ArgCase> arg_cases;         // further command lines
    // Results other than the default, by case name: of the header cases
    // ("size NaN", ... "double1 -inf") and of the grid cases ("3", "6").
    std::map<std::string, Expect> header;
    std::map<std::string, Expect> grid;
    bool report_only = false;  // writes a report, not a field, to stdout
    bool reports_on_stderr = false;  // a working run writes its report there
    // Arguments that make the output file long enough for several writes
    // on a grid of 300 points (empty: `args`).
    std::vector<std::string> long_args;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

std::string lines_of(const std::string &value, int count) {
    std::string s;
    for (int k = 0; k < count; k++) s += value + "\n";
    return s;
}

const std::string field_end = "Error while reading FIELD.number\n";
const std::string real_short = "Error while reading FIELD real\n";
const std::string imaginary_short = "Error while reading FIELD imaginary\n";

std::string too_large(const std::string &prog, const std::string &arg) {
    return prog + ": the number \"" + arg + "\" is too large\n";
}

// The refusals of a phase program's largest phase.
std::string not_finite(const std::string &prog) {
    return prog + ": the lens phase at the grid's farthest point is not a finite number\n";
}
std::string beyond(const std::string &prog, const std::string &turns) {
    return prog + ": the lens phase at the grid's farthest point, " + turns +
           " turns, is beyond 2^53 turns, where a double keeps no fraction of a turn\n";
}

std::vector<Row> programs() {
    std::vector<Row> rows;
    auto add = [&](Row r) { rows.push_back(std::move(r)); };

    // Propagation.
    {
        Row r("advance", {"0.1"}, 1, 1,
              "\nadvance propagates the field to distance Z [units you use]\n"
              "using FFT algorithm"
              "\nUSAGE:  "
              "advance Z, where  Z is the distance to propagate\n\n");
        r.power_of_two = true;
        r.arg_cases = {{{"abc"}, usage()},
                       {{"1e999"}, message(too_large("advance", "1e999"))},
                       {{"0"}, pass()}};
        const std::string spherical =
            "Advance can not be applied in spherical coordinates,\n"
            "use CONVERT first\n";
        const std::string size = "advance: the grid size FIELD.size must be finite and not 0\n";
        const std::string lambda = "advance: the wavelength FIELD.lambda must be finite\n";
        r.header = {{"size NaN", message(size)},     {"size inf", message(size)},
                    {"lambda NaN", message(lambda)}, {"lambda inf", message(lambda)},
                    {"double1 NaN", message(spherical)},
                    {"double1 inf", message(spherical)},
                    {"double1 -inf", message(spherical)}};
        add(r);
    }
    {
        Row r("focus_advance", {"1", "0.5"}, 2, 2,
              "\nfocus_advance propagates the field to distance Z [units you use]\n"
              "in VARIABLE COORDINATE  system"
              "\n\nUSAGE:  "
              "focus_advance F Z, where  F is the focal lenght of the input lens,\n"
              "Z is the distance to propagate\n\n");
        r.power_of_two = true;
        r.keeps_header = false;
        const std::string zero =
            "focus_advance: Lens with ZERO focal length does not exist.\n";
        r.arg_cases = {{{"abc", "0.5"}, usage()},
                       {{"1", "abc"}, usage()},
                       {{"0", "0.5"}, message(zero)},
                       {{"-0", "0.5"}, message(zero)},
                       {{"1e999", "0.5"}, message(too_large("focus_advance", "1e999"))},
                       {{"1", "-1e999"}, message(too_large("focus_advance", "-1e999"))},
                       // The focal plane of a lens on a plane field: the
                       // output grid would be far below one wavelength.
                       {{"1", "1"}, prefix("focus_advance: ")},
                       // A scale beyond the range of doubles: no grid side.
                       {{"0.001", "1e307"},
                        message("focus_advance: the scaled grid side M * FIELD.size is not "
                                "a finite number\n")}};
        // Every header word the scaled propagation needs must be a number;
        // each refusal names the program.
        for (const char *c : {"size NaN", "size inf", "lambda NaN", "lambda inf",
                              "double1 NaN", "double1 inf", "double1 -inf"})
            r.header[c] = prefix("focus_advance: ");
        add(r);
    }

    {
        Row r("angular_spectrum", {"0.1"}, 1, 1,
              "\nangular_spectrum propagates the field to distance Z [units you "
              "use]\nwith the exact transfer function of free space"
              "\nUSAGE:  "
              "angular_spectrum Z, where  Z is the distance to propagate\n\n");
        r.power_of_two = true;
        r.arg_cases = {{{"abc"}, usage()},
                       {{"1e999"}, message(too_large("angular_spectrum", "1e999"))},
                       {{"0"}, same()},
                       {{"-0.1"}, pass()}};
        const std::string spherical =
            "angular_spectrum: the field is in spherical coordinates "
            "(FIELD.double1 is not 0): take it to plane coordinates with "
            "to_plane first\n";
        const std::string size =
            "angular_spectrum: the grid size FIELD.size must be finite and not 0\n";
        const std::string lambda =
            "angular_spectrum: the wavelength FIELD.lambda must be a finite "
            "number above 0\n";
        r.header = {{"size NaN", message(size)},     {"size inf", message(size)},
                    {"lambda NaN", message(lambda)}, {"lambda inf", message(lambda)},
                    {"double1 NaN", message(spherical)},
                    {"double1 inf", message(spherical)},
                    {"double1 -inf", message(spherical)}};
        add(r);
    }
    {
        Row r("far_advance", {"10"}, 1, 2,
              "\nfar_advance propagates the field to distance Z [units you use]\n"
              "on a grid that grows with the spreading beam"
              "\n\nUSAGE:  "
              "far_advance Z [SIDE], where  Z is the distance to propagate,\n"
              "SIDE the side of the new grid (default: the side that holds\n"
              "every spatial frequency of the grid at distance Z)\n\n");
        r.power_of_two = true;
        r.keeps_header = false;
        const std::string side = "far_advance: SIDE must be a number above 0\n";
        r.arg_cases = {{{"abc"}, usage()},
                       {{"10", "abc"}, usage()},
                       {{"1e999"}, message(too_large("far_advance", "1e999"))},
                       {{"10", "1e999"}, message(too_large("far_advance", "1e999"))},
                       {{"10", "0"}, message(side)},
                       {{"10", "-0.02"}, message(side)},
                       {{"10", "1"}, prefix("far_advance: a side of 1 is outside ")},
                       {{"0"}, same()},
                       {{"-10", "0.011"}, pass()}};
        for (const char *c : {"size NaN", "size inf", "lambda NaN", "lambda inf",
                              "double1 NaN", "double1 inf", "double1 -inf"})
            r.header[c] = prefix("far_advance: ");
        add(r);
    }

    // Apertures, screens and attenuator.
    {
        Row r("absorber", {"1"}, 1, 1,
              "\nabsorber filters the field through intensity attenuator R\n"
              "\nUSAGE: absorberr K, where K is the coefficient \nof attenuation "
              "or amplification (must be positive)\n\n");
        r.identity = true;
        r.arg_cases = {{{"abc"}, usage()},
                       {{"1e999"}, message(too_large("absorber", "1e999"))},
                       {{"-1"}, message("absorber: the coefficient K must not be negative\n")},
                       {{"0.25"}, pass()},
                       {{"1abc"}, same()}};
        add(r);
    }
    const char *round_hole_usage =
        "\nround_hole filters the field through a circular aperture of radius R\n"
        "\nUSAGE: round_hole R [DX DY], where R is the radius \nof the aperture in "
        "[units you use],\nDx and DY are zhe shifts of the aperture center\n\n";
    const char *round_stop_usage =
        "\nround_stop filters the field through nontransparent circular screen of "
        "radius R\n"
        "\nUSAGE: round_stop R [DX DY], where R is the radius \nof the screen in "
        "[units you use],\nDx and DY are zhe shifts of the screen center\n\n";
    for (const char *name : {"round_hole", "round_stop"}) {
        bool hole = std::string(name) == "round_hole";
        Row r(name, {}, 1, 3, hole ? round_hole_usage : round_stop_usage);
        // A circle that lets every point pass.
        r.args = hole ? std::vector<std::string>{"1e300"}
                      : std::vector<std::string>{"1e-3", "1e100"};
        r.identity = true;
        r.arg_cases = {{{"abc"}, usage()},
                       {{"1e999"}, message(too_large(name, "1e999"))},
                       {{"0.003", "1e999"}, message(too_large(name, "1e999"))},
                       // Shifts that do not convert keep their default 0.
                       {{"0.003", "abc"}, same_as({"0.003"})},
                       {{"0.003", "0.001", "abc"}, same_as({"0.003", "0.001"})}};
        add(r);
    }
    const char *box_hole_usage =
        "\nbox_hole filters the field through a square aperture \n"
        "\nUSAGE: box_hole X [Y DX DY Angle], where X and Y are \nthe sides of the  "
        "aperture in [units you use],\nDX and DY are the shifts of the aperure "
        "center\nAngle is the rotation of the aperture in degrees of arc\nThe "
        "aperture is first shifted, then roatated\n\n";
    const char *box_stop_usage =
        "\nbox_stop filters the field through a square screen \n"
        "\nUSAGE: box_stop X [Y DX DY Angle], where X and Y are \nthe sides of the  "
        "screen in [units you use],\nDX and DY are the shifts of the aperure "
        "center\nAngle is the rotation of the screen in degrees of arc\nThe screen "
        "is first shifted, then roatated\n\n";
    for (const char *name : {"box_hole", "box_stop"}) {
        bool hole = std::string(name) == "box_hole";
        Row r(name, {hole ? "1e300" : "-1"}, 1, 5, hole ? box_hole_usage : box_stop_usage);
        r.identity = true;
        r.arg_cases = {{{"abc"}, usage()},
                       {{"1e999"}, message(too_large(name, "1e999"))},
                       {{"0.004", "0.002", "0", "0", "1e999"},
                        message(too_large(name, "1e999"))},
                       // Y that does not convert stays X; shifts and angle 0.
                       {{"0.004", "abc"}, same_as({"0.004"})},
                       {{"0.004", "0.002", "abc", "x", "y"}, same_as({"0.004", "0.002"})}};
        add(r);
    }

    // Masks.
    {
        Row r("power_mask", {"FILE"}, 1, 1,
              "\npower_mask filters the intensity through a mask given in a file F\n"
              "\nUSAGE: power_mask F, where F is the input filename,\nF contains "
              "intensity distribution written in gnuplot format\nThe number of "
              "values in F must be the same as the grid dimnsion\n\n");
        r.identity = true;
        r.file = FileArg::TABLE_IN;
        r.table = lines_of("1", 1024);
        add(r);
    }
    {
        Row r("wavefront_mask", {"FILE"}, 1, 1,
              "\nwavefront_mask filters the field through a phase mask given in a file F\n");
        r.file = FileArg::TABLE_IN;
        r.table = lines_of("0", 1024);
        add(r);
    }

    // Dividing and merging.
    {
        Row r("wave_divide", {"FILE"}, 1, 2,
              "\nsplit  splits the beam on  two: \n"
              "\nUSAGE: wave_divide F [A], where F is the output filename,\n"
              "optional parameter A is the splitting coefficient, A=0.5 if "
              "omitted\n\n");
        r.file = FileArg::FIELD_OUT;
        const std::string range =
            "wave_divide: the splitting coefficient A must lie between 0 and 1\n";
        r.arg_cases = {{{"FILE", "abc"}, usage()},
                       {{"FILE", "1e999"}, message(too_large("wave_divide", "1e999"))},
                       {{"FILE", "-0.5"}, message(range)},
                       {{"FILE", "1.5"}, message(range)},
                       {{"FILE", "0.5abc"}, same_as({"FILE"})}};
        add(r);
    }
    {
        Row r("wave_merge", {"FILE"}, 1, 1,
              "\nwave_merge mixes two beams: : \n"
              "\nUSAGE: wave_merge  F < F1, where F and F1 are the input "
              "filenames\n\n");
        r.file = FileArg::FIELD_IN;
        // The same field in F and on standard input: header words that are
        // not numbers match as long as their bits do.
        r.header = {
            {"size NaN", pass()},
            {"lambda NaN", message("wave_merge: You can not mix grids with different wavelengths!\n")},
            {"double1 NaN", message("wave_merge: You can not mix grids originated from "
                                    "different coordinate systems!\n")}};
        add(r);
    }

    // Output and diagnostics: the field passes on unchanged.
    {
        Row r("dump_power", {"FILE"}, 1, 2,
              "\ndump_power writes intensity distribution into file F\n"
              "\nUSAGE: dump_power F [N], where F is the output filename,\n"
              "optional parameter N is the number of points in the plotting "
              "grid, \nN=64 if omitted in command line\n\n"
              "The intensity can be plotted with gnuplot splot command\n\n");
        r.identity = true;
        r.file = FileArg::TEXT_OUT;
        r.arg_cases = {{{"FILE", "abc"}, usage()}, {{"FILE", "0"}, usage()},
                       {{"FILE", "-3"}, same()}, {{"FILE", "99999999999"}, same()}};
        r.long_args = {"FILE", "300"};
        add(r);
    }
    {
        Row r("dump_wavefront", {"FILE"}, 1, 2,
              "\ndump_wavefront writes phase of the field  into file F\n\n"
              "USAGE: dump_wavefront F [N], where F is the filename,\n\n"
              "optional parameter N is the number of points in the grid, \n"
              "N=64 if omitted in command line\n\n"
              "The phase can be plotted with gnuplot splot command\n\n");
        r.identity = true;
        r.file = FileArg::TEXT_OUT;
        r.arg_cases = {{{"FILE", "abc"}, usage()}, {{"FILE", "0"}, usage()},
                       {{"FILE", "-3"}, same()}};
        r.long_args = {"FILE", "300"};
        add(r);
    }
    {
        Row r("dump_profiles", {"FILE"}, 1, 1,
              "\ndump_profiles  writes X and Y cross sections of intensity and "
              "phase distributions into file F\n"
              "USAGE: dump_profiles  F, where F is the output filename,\n\n"
              "first column   :    coordinate\n\n"
              "second column  :    intensity distribution along X coordinate,\n"
              "section through the grid center \n\n"
              "third column   :    intensity distribution along Y coordinate,\n"
              "section through the grid center\n\n"
              "fourth column  :    phase distribution along X coordinate, \n"
              "section through the grid centern\n\n"
              "    \n"
              "The distributions  can be plotted with gnuplot plot command\n\n");
        r.identity = true;
        r.file = FileArg::TEXT_OUT;
        add(r);
    }
    {
        Row r("dump_picture", {"FILE"}, 1, 3,
              "\ndump_picture writes intensity into PostScript file F\n"
              "\nUSAGE: dump_picture F [N, G], where F is the output filename,\n"
              "optional parameter N is the grid size, N=128 if omitted in "
              "command line\nG is the Gamma parameter, [0.1...10], higher G "
              "gives better\ncontrast in low intensities, default G=2.0\n\n"
              "Output file F can be printed with any postscript device\n\n");
        r.identity = true;
        r.file = FileArg::TEXT_OUT;
        r.arg_cases = {{{"FILE", "abc"}, usage()},
                       {{"FILE", "0"}, usage()},
                       {{"FILE", "16", "abc"}, usage()},
                       {{"FILE", "16", "1e39"}, message(too_large("dump_picture", "1e39"))},
                       {{"FILE", "16", "-2"}, same()}};
        add(r);
    }
    {
        Row r("Peakmeter", {"n"}, 1, 1,
              "\nPeakmeter: prints the Peakmeter ratio to the stderr\n \n"
              "\nUSAGE: Peakmeter y, y prevents arrival of this message\n\n");
        r.identity = true;
        // Any argument without a "y" keeps the ratio to itself.
        r.arg_cases = {{{"abc"}, same()}, {{"1e999"}, same()}};
        add(r);
    }

    // The source: no field in, a field out.
    {
        Row r("wave_source", {"4", "0.01", "1e-6"}, 3, 4,
              "\nwave_source writes a plane wave or a Gaussian beam of waist W\n"
              "\nUSAGE: wave_source N SIZE LAMBDA [W], where N is the grid "
              "dimension,\nSIZE the side of the grid and LAMBDA the wavelength "
              "in [units you use],\nW the waist radius of a Gaussian beam "
              "(a plane wave if omitted)\n\n");
        r.reads_field = false;
        const std::string grid = "wave_source: the grid dimension N must be at least 1\n";
        r.arg_cases = {
            {{"abc", "0.01", "1e-6"}, usage()},
            {{"4", "abc", "1e-6"}, usage()},
            {{"4", "0.01", "abc"}, usage()},
            {{"4", "0.01", "1e-6", "abc"}, usage()},
            {{"4", "nan", "1e-6"}, usage()},
            {{"4", "inf", "1e-6"}, usage()},
            {{"4", "1e999", "1e-6"}, message(too_large("wave_source", "1e999"))},
            {{"4", "0.01", "1e999"}, message(too_large("wave_source", "1e999"))},
            {{"0", "0.01", "1e-6"}, message(grid)},
            {{"-1", "0.01", "1e-6"}, message(grid)},
            {{"2147483647", "0.01", "1e-6"}, message("Allocation error, Real\n")},
            {{"4", "0", "1e-6"}, message("wave_source: the grid size SIZE must be above 0\n")},
            {{"4", "0.01", "-1e-6"},
             message("wave_source: the wavelength LAMBDA must be above 0\n")},
            {{"4", "0.01", "1e-6", "0"},
             message("wave_source: the waist radius W must be above 0\n")},
            {{"3", "0.01", "1e-6"}, pass()},
            {{"6", "0.01", "1e-6", "0.002"}, pass()}};
        add(r);
    }

    // The programs of the real set-ups. A row takes effect once its program
    // is built (rows of programs not built are left out).
    {
        Row r("thin_lens", {"0.5"}, 1, 3,
              "\nthin_lens multiplies the field by the phase of a thin lens of focal length F\n"
              "\nUSAGE: thin_lens F [DX DY], where F is the focal length in [units you use],\n"
              "F > 0 converges, F < 0 diverges,\nDX and DY are the shifts of the lens center\n\n");
        r.arg_cases = {{{"abc"}, usage()},
                       {{"1e999"}, message(too_large("thin_lens", "1e999"))},
                       {{"0"}, message("thin_lens: Lens with ZERO focal length does not exist.\n")},
                       {{"-0"}, message("thin_lens: Lens with ZERO focal length does not exist.\n")},
                       {{"0.5", "abc"}, same_as({"0.5"})},
                       {{"0.5", "0.001", "abc"}, same_as({"0.5", "0.001"})},
                       // The phase at the farthest corner of the 0.01 grid:
                       // overflowed, or beyond 2^53 turns (no fraction left).
                       {{"1", "1e200", "0"}, message(not_finite("thin_lens"))},
                       {{"1e-300"}, message(beyond("thin_lens", "2.5e+301"))},
                       {{"1", "1e151", "0"}, message(beyond("thin_lens", "5e+307"))}};
        // The lens needs a grid and a wavelength to draw its phase on, and
        // plane coordinates; the refusal names the way back.
        const std::string size = "thin_lens: the grid size FIELD.size must be a finite number\n";
        const std::string lambda =
            "thin_lens: the wavelength FIELD.lambda must be a finite number above 0\n";
        const std::string spherical =
            "thin_lens: the field is in spherical coordinates: take it back to plane "
            "coordinates with to_plane first\n";
        r.header = {{"size NaN", message(size)},     {"size inf", message(size)},
                    {"lambda NaN", message(lambda)}, {"lambda inf", message(lambda)},
                    {"double1 NaN", message(spherical)},
                    {"double1 inf", message(spherical)},
                    {"double1 -inf", message(spherical)}};
        add(r);
    }
    {
        Row r("to_plane", {}, 0, 0,
              "\nto_plane takes a field in spherical coordinates back to plane coordinates\n"
              "\nUSAGE: to_plane, without arguments\n\n");
        // A field already in plane coordinates passes bit for bit, whatever
        // its other words; a curvature word must be a number.
        r.identity = true;
        const std::string curvature =
            "to_plane: the coordinate-system word FIELD.double1 is not a finite number\n";
        r.header = {{"double1 NaN", message(curvature)},
                    {"double1 inf", message(curvature)},
                    {"double1 -inf", message(curvature)}};
        add(r);
    }
    {
        Row r("zernike", {"2", "0", "0.004", "0.1"}, 4, 6,
              "\nzernike adds the Zernike aberration Z_N^M of A waves RMS inside a circle of "
              "radius R\n"
              "\nUSAGE: zernike N M R A [DX DY], where N and M are the radial and azimuthal "
              "orders,\nR is the radius of the circle in [units you use],\nA is the RMS "
              "wavefront error in waves,\nDX and DY are the shifts of the circle center\n\n");
        r.arg_cases = {
            {{"abc", "0", "0.004", "0.1"}, usage()},
            {{"2", "abc", "0.004", "0.1"}, usage()},
            {{"2", "0", "abc", "0.1"}, usage()},
            {{"2", "0", "0.004", "abc"}, usage()},
            {{"2", "0", "0.004", "1e999"}, message(too_large("zernike", "1e999"))},
            {{"-1", "0", "0.004", "0.1"},
             message("zernike: the radial order N must not be negative\n")},
            {{"2", "3", "0.004", "0.1"},
             message("zernike: the azimuthal order M must lie between -N and N\n")},
            {{"2", "1", "0.004", "0.1"}, message("zernike: N - |M| must be even\n")},
            {{"2", "0", "0", "0.1"}, message("zernike: the radius R must be above 0\n")},
            {{"2", "0", "0.004", "0.1", "abc"}, same_as({"2", "0", "0.004", "0.1"})},
            {{"2", "0", "0.004", "0"}, same()},
            // sqrt(5) A turns on the rim of a Z_4^0 overflow; sqrt(3) 1e300
            // turns keep no fraction; a centre 1e200 away has no distance.
            {{"4", "0", "0.004", "1e308"},
             message("zernike: the aberration's phase on the circle's rim is not a finite "
                     "number\n")},
            {{"2", "0", "0.004", "1e300"},
             message("zernike: the aberration's phase on the circle's rim, 1.73e+300 turns, "
                     "is beyond 2^53 turns, where a double keeps no fraction of a turn\n")},
            {{"4", "2", "1e200", "0.1", "1e200", "1e200"},
             message("zernike: the grid's farthest point from the circle's centre is beyond "
                     "the range of doubles\n")}};
        const std::string size = "zernike: the grid size FIELD.size must be a finite number\n";
        r.header = {{"size NaN", message(size)}, {"size inf", message(size)}};
        add(r);
    }
    {
        // A report on standard output, no field.
        Row r("field_info", {}, 0, 1,
              "\nfield_info prints what is in the field: grid, power, centroid, radius and "
              "sampling\n"
              "\nUSAGE: field_info < F, where F is a field stream; the report goes to standard "
              "output,\nthe field is not passed on\n\n");
        r.report_only = true;
        add(r);
    }
    {
        Row r("wave_multiply", {"FILE"}, 1, 1,
              "\nwave_multiply multiplies the field by the complex values of the field in a file "
              "F\n"
              "\nUSAGE: wave_multiply F < F1, where F is the mask field and F1 the input field,\n"
              "both with the same grid dimension and size\n\n");
        r.file = FileArg::FIELD_IN;
        add(r);
    }
    {
        // A circle that holds every cell passes the field bit for bit.
        Row r("aperture", {"circle", "0.003", "--at", "0.001", "-0.0005"}, 2, 11,
              "\n"
              "aperture filters the field through an opening of a given shape, each grid cell\n"
              "passing the share of its area inside the opening\n"
              "\n"
              "USAGE: aperture SHAPE PARAMETERS [--at DX DY] [--angle A] [--stop] [--hard],\n"
              "where SHAPE PARAMETERS is one of\n"
              "  circle R               radius R\n"
              "  annulus R_OUT R_IN     ring between the radii R_IN and R_OUT\n"
              "  rectangle X Y          sides X and Y\n"
              "  polygon K R            regular polygon of K sides, circumradius R\n"
              "  hexagons K PITCH GAP   a hexagonal segment and K rings of them,\n"
              "                         centres PITCH apart, GAP between them\n"
              "  spider K WIDTH         K vanes of width WIDTH from the centre out\n"
              "lengths in [units you use]; --at shifts the centre by DX and DY,\n"
              "--angle turns the shape by A degrees of arc about its centre,\n"
              "--stop makes the shape an opaque screen, --hard passes or blocks whole points\n"
              "\n");
        const std::string size =
            "aperture: the grid size FIELD.size must be a finite number above 0\n";
        r.arg_cases = {{{"square", "0.003"}, usage()},
                       {{"circle", "abc"}, usage()},
                       {{"polygon", "5", "0.003", "--at", "0.001", "abc"}, usage()},
                       {{"circle", "1e999"}, message(too_large("aperture", "1e999"))},
                       {{"circle", "-0.003"}, message("aperture: the radius R must not be negative\n")},
                       {{"circle", "1e300"}, same()},
                       {{"rectangle", "1", "1", "--stop", "--hard"}, pass()}};
        r.header = {{"size NaN", message(size)}, {"size inf", message(size)}};
        add(r);
    }
    {
        // The second input is the first once more: standard input is a
        // regular file, which /dev/stdin opens again from its start.
        Row r("beam_splitter", {"0.3", "/dev/stdin", "FILE"}, 3, 3,
              "\n"
              "beam_splitter mixes two beams in a lossless beam splitter of power reflectance R\n"
              "\n"
              "USAGE: beam_splitter R IN OUT < F1 > F2, where R is the power reflectance from 0 to 1,\n"
              "IN the file of the second input beam, OUT the file of the second output beam;\n"
              "F2 = sqrt(1-R) F1 + i sqrt(R) IN, OUT = i sqrt(R) F1 + sqrt(1-R) IN\n"
              "\n");
        r.file = FileArg::FIELD_OUT;
        r.arg_cases = {{{"abc", "/dev/stdin", "FILE"}, usage()},
                       {{"1e999", "/dev/stdin", "FILE"},
                        message(too_large("beam_splitter", "1e999"))},
                       {{"1.5", "/dev/stdin", "FILE"},
                        message("beam_splitter: the reflectance R must lie between 0 and 1\n")},
                       {{"0", "/dev/stdin", "FILE"}, same()}};
        // Header words that are not numbers match only where the grid
        // allows it: the same size bit for bit, never a NaN wavelength or
        // coordinate word.
        r.header = {{"lambda NaN", message("beam_splitter: the field in /dev/stdin has the "
                                           "wavelength nan, the field on standard input nan\n")},
                    {"double1 NaN", message("beam_splitter: the field in /dev/stdin has the "
                                            "coordinate word nan, the field on standard input "
                                            "nan\n")}};
        add(r);
    }
    {
        Row r("power_merge", {"FILE"}, 1, 1,
              "\n"
              "power_merge adds the intensities of two beams\n"
              "\n"
              "USAGE: power_merge F < F1, where F and F1 are the input filenames;\n"
              "the output amplitude is sqrt(|F1|^2 + |F|^2), its phase 0\n"
              "\n");
        r.file = FileArg::FIELD_IN;
        r.header = {{"double1 NaN", message("power_merge: the field in F has the coordinate "
                                            "word nan, the field on standard input nan\n")}};
        add(r);
    }

    // The programs that put the field on a grid of their own.
    {
        Row r("focal_plane", {"1", "1e-5", "4"}, 3, 5,
              "\n"
              "focal_plane gives the field in the back focal plane of a thin lens\n"
              "of focal length F, on a grid of its own (matrix DFT)\n"
              "\n"
              "USAGE: focal_plane F PITCH M [DX DY], where F is the focal length in [units you use],\n"
              "PITCH the grid step and M the grid dimension of the focal plane,\n"
              "DX and DY the shifts of its centre\n"
              "\n");
        r.keeps_header = false, r.same_grid = false;
        const std::string zero = "focal_plane: Lens with ZERO focal length does not exist.\n";
        r.arg_cases = {
            {{"abc", "1e-5", "4"}, usage()},
            {{"1", "abc", "4"}, usage()},
            {{"1", "1e-5", "abc"}, usage()},
            {{"0", "1e-5", "4"}, message(zero)},
            {{"-0", "1e-5", "4"}, message(zero)},
            {{"1e999", "1e-5", "4"}, message(too_large("focal_plane", "1e999"))},
            {{"1", "0", "4"}, message("focal_plane: the grid step PITCH must be above 0\n")},
            {{"1", "1e-5", "0"}, message("focal_plane: the grid dimension M must be at least 1\n")},
            {{"1", "1e-5", "4", "abc"}, same_as({"1", "1e-5", "4"})},
            {{"1", "1e-5", "4", "0", "abc"}, same_as({"1", "1e-5", "4"})},
            {{"1", "1e-5", "7", "1e-5", "-2e-5"}, pass()}};
        const std::string size = "focal_plane: the grid size FIELD.size must be a finite number\n";
        const std::string lambda =
            "focal_plane: the wavelength FIELD.lambda must be a finite number above 0\n";
        const std::string spherical =
            "focal_plane: the field is in spherical coordinates: take it back to plane "
            "coordinates with to_plane first\n";
        r.header = {{"size NaN", message(size)},     {"size inf", message(size)},
                    {"lambda NaN", message(lambda)}, {"lambda inf", message(lambda)},
                    {"double1 NaN", message(spherical)},
                    {"double1 inf", message(spherical)},
                    {"double1 -inf", message(spherical)}};
        add(r);
    }
    for (const char *name : {"pad", "crop"}) {
        bool pad = std::string(name) == "pad";
        // pad 32 and crop 3 take every grid of the cases (3 to 32 points).
        Row r(name, {pad ? "32" : "3"}, 1, 1,
              pad ? "\n"
                    "pad surrounds the field with zeros on a larger grid\n"
                    "\n"
                    "USAGE: pad N, where N is the new grid dimension, at least the field's\n"
                    "\n"
                  : "\n"
                    "crop keeps the central part of the field on a smaller grid\n"
                    "\n"
                    "USAGE: crop N, where N is the new grid dimension, at most the field's\n"
                    "\n");
        r.keeps_header = false, r.same_grid = false;
        std::string p = name;
        r.arg_cases = {
            {{"abc"}, usage()},
            {{"0"}, message(p + ": the grid dimension N must be at least 1\n")},
            {{pad ? "2" : "8"},
             message(pad ? "pad: the grid dimension N = 2 is below the field's 4: crop "
                           "makes a smaller grid\n"
                         : "crop: the grid dimension N = 8 is above the field's 4: pad "
                           "makes a larger grid\n")},
            {{"4"}, same()},
            {{"4abc"}, same()}};
        add(r);
    }
    {
        Row r("resample", {"5", "0.01"}, 2, 4,
              "\n"
              "resample interpolates the field onto a new grid, band-limited\n"
              "\n"
              "USAGE: resample M SIDE [DX DY], where M is the new grid dimension,\n"
              "SIDE its side in [units you use], DX and DY the shifts of its centre\n"
              "\n");
        r.keeps_header = false, r.same_grid = false;
        const std::string size =
            "resample: the grid size FIELD.size must be a finite number above 0\n";
        r.arg_cases = {
            {{"abc", "0.01"}, usage()},
            {{"5", "abc"}, usage()},
            {{"0", "0.01"}, message("resample: the grid dimension M must be at least 1\n")},
            {{"5", "0"}, message("resample: the grid side SIDE must be above 0\n")},
            {{"5", "1e999"}, message(too_large("resample", "1e999"))},
            {{"5", "0.01", "abc"}, same_as({"5", "0.01"})},
            {{"4", "0.01"}, same()}};
        r.header = {{"size NaN", message(size)}, {"size inf", message(size)}};
        add(r);
    }
    // The measures.
    {
        // A report on standard output, no field; the grid's side and a
        // plane field are needed, a wavelength only to print the peak's
        // place in the focal plane.
        Row r("strehl", {}, 0, 1,
              "\n"
              "strehl prints the peak and on-axis Strehl ratios and the RMS wavefront error of a pupil field\n"
              "\n"
              "USAGE: strehl [F] < P, where P is a pupil field in plane coordinates,\n"
              "optional parameter F is the focal length of the ideal lens [units you use];\n"
              "with F the peak's position is given in the focal plane, without it in units of lambda/D\n"
              "\n");
        r.report_only = true;
        const std::string F = "strehl: the focal length F must be a finite number above 0\n";
        r.arg_cases = {{{"abc"}, usage()},
                       {{"0.5"}, pass()},
                       {{"0"}, message(F)},
                       {{"-1"}, message(F)},
                       {{"inf"}, usage()},
                       {{"1e999"}, message(too_large("strehl", "1e999"))}};
        const std::string size =
            "strehl: the grid size FIELD.size must be a finite number other than 0\n";
        const std::string spherical =
            "strehl: the field is in spherical coordinates; take it to a pupil in plane "
            "coordinates first (to_plane)\n";
        r.header = {{"size NaN", message(size)}, {"size inf", message(size)},
                    {"double1 NaN", message(spherical)},
                    {"double1 inf", message(spherical)},
                    {"double1 -inf", message(spherical)}};
        add(r);
    }
    {
        Row r("spot_info", {"FILE"}, 0, 1,
              "\n"
              "spot_info prints the peak, its widths and the radii of 50, 80 and 83.8 % of the power to the stderr\n"
              "\n"
              "USAGE: spot_info [TABLE], where TABLE is the output filename of three columns:\n"
              "radius, fraction of the power within it, azimuthal mean intensity;\n"
              "the field passes on unchanged\n"
              "\n");
        r.identity = true;
        r.reports_on_stderr = true;
        r.file = FileArg::TEXT_OUT;
        r.arg_cases = {{{}, same()}};
        add(r);
    }
    {
        // zoom 16: a picture larger than the file-size limit of the case
        // of a file cut short.
        Row r("dump_png", {"FILE", "zoom", "16"}, 1, 9,
              "\n"
              "dump_png writes the intensity or the phase into the PNG file F\n"
              "\n"
              "USAGE: dump_png F [log D | phase [T]] [crop X Y W] [zoom K], where F is the output filename,\n"
              "log D: intensity over D decades below the peak (linear if omitted),\n"
              "phase: the phase in colours, black below T of the peak intensity (T=0.001),\n"
              "crop X Y W: the square of side W centred at X, Y [units you use],\n"
              "zoom K: K x K pixels per grid point (K=1)\n"
              "\n");
        r.identity = true;
        r.file = FileArg::TEXT_OUT;
        r.arg_cases = {
            {{"FILE", "log", "3", "phase"}, usage()},
            {{"FILE", "log", "abc"}, usage()},
            {{"FILE", "log", "0"},
             message("dump_png: the decades D of log must be a finite number above 0\n")},
            {{"FILE", "phase", "1"},
             message("dump_png: the threshold T of phase must lie in [0, 1)\n")},
            {{"FILE", "crop", "0", "0"}, usage()},
            {{"FILE", "crop", "0", "0", "-1"},
             message("dump_png: the side W of crop must be above 0\n")},
            {{"FILE", "crop", "1", "1", "1e-4"},
             message("dump_png: the crop holds no grid point of the field\n")},
            {{"FILE", "zoom", "65"}, message("dump_png: the zoom K must lie in 1 .. 64\n")},
            {{"FILE", "zoom", "16", "phase", "0", "log"}, usage()},
            {{"FILE", "bright"}, usage()},
            {{"FILE", "phase", "0.5", "crop", "0", "0", "1", "zoom", "2"}, same()}};
        add(r);
    }
    return rows;
}

// The field the cases start from: 4 x 4 points of distinct values, every
// header word set.
TestField base_field(int n = 4) {
    TestField f = make_field(n, 0.01, 1e-6);
    for (size_t k = 0; k < f.re.size(); k++) {
        f.re[k] = 0.25 + 0.125 * (double)k;
        f.im[k] = -0.5 + 0.0625 * (double)k;
    }
    f.int1 = 7, f.int2 = -8, f.int3 = 9;
    f.double2 = 0.5, f.double3 = -1e300;
    return f;
}

bool built(const Row &row) {
    struct stat st;
    return stat((std::string(VELMORA_BIN_DIR) + "/" + row.name).c_str(), &st) == 0;
}

// The rows of the programs that this build has.
std::vector<Row> built_programs() {
    std::vector<Row> rows;
    for (const Row &r : programs())
        if (built(r)) rows.push_back(r);
    return rows;
}

// The rows of the built programs for which `keep` holds.
std::vector<Row> built_programs_where(bool (*keep)(const Row &)) {
    std::vector<Row> rows;
    for (const Row &r : built_programs())
        if (keep(r)) rows.push_back(r);
    return rows;
}

bool writes_a_file(const Row &r) {
    return r.file == FileArg::TEXT_OUT || r.file == FileArg::FIELD_OUT;
}

class Contract : public ::testing::TestWithParam<Row> {
protected:
    const Row &row() const { return GetParam(); }

    // The file argument's name for this row.
    std::string file_name() const {
        switch (row().file) {
        case FileArg::TEXT_OUT:
        case FileArg::FIELD_OUT: return "out";
        case FileArg::FIELD_IN: return "F";
        case FileArg::TABLE_IN: return "mask";
        case FileArg::NONE: break;
        }
        return "";
    }

    std::vector<std::string> with_file(std::vector<std::string> args,
                                       const std::string &name) const {
        for (std::string &a : args)
            if (a == "FILE") a = name;
        return args;
    }

    // Sets up the files the row reads, for standard input `input`.
    void prepare(const std::string &input) const {
        if (row().file == FileArg::FIELD_IN) write_file(scratch_path("F"), input);
        if (row().file == FileArg::TABLE_IN) write_file(scratch_path("mask"), row().table);
    }

    RunResult run(const std::vector<std::string> &args, const std::string &input) {
        prepare(input);
        unlink(scratch_path("out").c_str());
        return run_program(row().name, with_file(args, file_name()), input);
    }

    // The usage text of a wrong count, verbatim as the row gives it (--help
    // prints a text of its own).
    std::string usage_text() {
        EXPECT_NE(row().usage, "") << row().name << ": the row gives no usage text";
        return row().usage;
    }

    // The files in the scratch folder that a run may have made.
    std::set<std::string> scratch_files() const {
        std::set<std::string> names;
        DIR *d = opendir(scratch_dir().c_str());
        if (!d) return names;
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n != ".stdin" && n != ".stdout" && n != ".stderr")
                names.insert(n);
        }
        closedir(d);
        return names;
    }

    // Checks the result of a run against `e`; `what` names the case.
    void check(const RunResult &r, const Expect &e, const std::string &input,
               const std::vector<std::string> &args, const std::string &what) {
        std::vector<std::string> problems;
        auto want = [&](bool ok, const std::string &m) {
            if (!ok) problems.push_back(m);
        };
        auto refused = [&]() {
            want(r.status == 1, "exit status " + std::to_string(r.status) + ", not 1");
            want(r.out.empty(), std::to_string(r.out.size()) + " bytes on standard output");
        };
        std::string err = ::testing::PrintToString(r.err);
        switch (e.kind) {
        case Expect::USAGE:
            refused();
            want(r.err == usage_text(), "not the usage text: " + err);
            break;
        case Expect::MESSAGE:
            refused();
            want(r.err == e.texts[0], "message " + err + ", not " +
                                          ::testing::PrintToString(e.texts[0]));
            break;
        case Expect::PREFIX:
            refused();
            want(r.err.compare(0, e.texts[0].size(), e.texts[0]) == 0 &&
                     r.err.find('\n') == r.err.size() - 1,
                 "message " + err + ", not one line beginning with " + e.texts[0]);
            if (e.texts.size() > 1)
                want(r.err.find(e.texts[1]) != std::string::npos,
                     "message " + err + " does not name " + e.texts[1]);
            break;
        case Expect::ONE_OF:
            refused();
            want(std::find(e.texts.begin(), e.texts.end(), r.err) != e.texts.end(),
                 "unexpected message " + err);
            break;
        case Expect::PASS:
        case Expect::SAME:
        case Expect::SAME_AS:
            want(r.status == 0, "exit status " + std::to_string(r.status) + ": " + err);
            if (r.status != 0 || row().report_only) break;
            // A working run may warn, in lines of their own that change
            // nothing else: VELMORA_WARNINGS=0 silences them.
            if (!row().reports_on_stderr && !r.err.empty()) {
                for (size_t at = 0; at < r.err.size();) {
                    size_t end = r.err.find('\n', at);
                    std::string line = r.err.substr(at, end - at);
                    want(line.rfind(row().name + ": warning: ", 0) == 0,
                         "a message on a working run: " + err);
                    at = end == std::string::npos ? r.err.size() : end + 1;
                }
                setenv("VELMORA_WARNINGS", "0", 1);
                RunResult quiet = run(args, input);
                unsetenv("VELMORA_WARNINGS");
                want(quiet.err.empty(), "a message with VELMORA_WARNINGS=0: " +
                                            ::testing::PrintToString(quiet.err));
                want(quiet.out == r.out, "standard output changes with VELMORA_WARNINGS=0");
            }
            if (e.kind == Expect::SAME) {
                want(r.out == input, "the field did not pass unchanged");
            } else if (e.kind == Expect::SAME_AS) {
                RunResult ref = run(e.args, input);
                want(ref.status == 0, "the run to compare with failed: " + ref.err);
                want(r.out == ref.out,
                     "differs from the run with " + ::testing::PrintToString(e.args));
            } else if (row().reads_field && row().same_grid) {
                want(r.out.size() == input.size(),
                     "a record of " + std::to_string(r.out.size()) + " bytes, not " +
                         std::to_string(input.size()));
                if (row().keeps_header && r.out.size() >= 56)
                    want(r.out.compare(0, 56, input, 0, 56) == 0, "header words changed");
            } else {
                int32_t n = 0;
                if (r.out.size() >= 4) memcpy(&n, r.out.data(), 4);
                want(r.out.size() == 56 + 16 * (size_t)n * (size_t)n, "not a whole record");
            }
            break;
        }
        // A refused run leaves no output file behind.
        bool writes = row().file == FileArg::TEXT_OUT || row().file == FileArg::FIELD_OUT;
        bool named = std::find(args.begin(), args.end(), "FILE") != args.end();
        if (r.status != 0 && writes && named)
            want(!file_exists(scratch_path("out")), "an output file was left");
        report(problems, what);
    }

    void report(const std::vector<std::string> &problems, const std::string &what) {
        for (const std::string &p : problems) ADD_FAILURE() << row().name << ": " << what << ": " << p;
    }

    void expect_run(const std::vector<std::string> &args, const std::string &input,
                    const Expect &e, const std::string &what) {
        RunResult r = run(args, input);
        check(r, e, input, args, what);
    }

    // The row's expectation for a field that reads well: its own, or the
    // program's working result.
    Expect working() const { return row().identity ? same() : pass(); }
};

std::string header_with(int32_t number) {
    TestField f = base_field(1);
    f.number = number;
    return encode(f).substr(0, 56);
}

// The cases that concern only some programs are generated for those alone:
// the field stream's cases for the programs that read a field, the file
// cases for those that write or read a file.
class FieldReader : public Contract {};
class FileWriter : public Contract {};
class FileReader : public Contract {};

TEST_P(Contract, WrongArgumentCounts) {
    std::vector<std::string> args = row().args;
    if (row().least > 0) {
        std::vector<std::string> fewer(args.begin(), args.begin() + (row().least - 1));
        expect_run(fewer, encode(base_field()), usage(),
                   std::to_string(row().least - 1) + " arguments");
    }
    std::vector<std::string> more = args;
    while ((int)more.size() <= row().most) more.push_back("1");
    expect_run(more, encode(base_field()), usage(),
               std::to_string(more.size()) + " arguments");
}

TEST_P(Contract, ArgumentsThatAreNotNumbersOrOutOfRange) {
    std::string in = row().reads_field ? encode(base_field()) : "";
    expect_run(row().args, in, row().reads_field ? working() : pass(), "a working run");
    for (const ArgCase &c : row().arg_cases)
        expect_run(c.args, in, c.expect, ::testing::PrintToString(c.args));
}

TEST_P(FieldReader, MalformedStreams) {
    const std::string full = encode(base_field());
    const std::string members[9] = {"number", "size",    "lambda",  "int1",   "int2",
                                    "int3",   "double1", "double2", "double3"};
    const size_t cut_in[9] = {2, 8, 16, 22, 26, 30, 36, 44, 52};
    expect_run(row().args, "", message(field_end), "empty input");
    for (int k = 0; k < 9; k++)
        expect_run(row().args, full.substr(0, cut_in[k]),
                   message("Error while reading FIELD." + members[k] + "\n"),
                   "input cut within " + members[k]);
    expect_run(row().args, full.substr(0, 56), message(real_short), "header alone");
    expect_run(row().args, full.substr(0, 56 + 8 * 15), message(real_short),
               "real one value short");
    expect_run(row().args, full.substr(0, full.size() - 8), message(imaginary_short),
               "imaginary one value short");
    expect_run(row().args, header_with(0) + full.substr(56), message(real_short),
               "number 0");
    expect_run(row().args, header_with(-1) + full.substr(56),
               message("Error while reading FIELD.number: the grid dimension is negative\n"),
               "number -1");
    // Grids beyond any memory: refused when the arrays are allocated, or,
    // where the machine grants them, when their values are missing.
    expect_run(row().args, header_with(46341),
               one_of({"Allocation error, Real\n", "Allocation error, Imaginary\n", real_short}),
               "number 46341");
    expect_run(row().args, header_with(2147483647), message("Allocation error, Real\n"),
               "number 2^31 - 1");
}

TEST_P(FieldReader, GridsThatAreNotPowersOfTwo) {
    // 6 = 2 3 is a size that the transforms take, 3 (odd) and 22 = 2 11 are
    // not.
    struct Case {
        int n;
        const char *nearest;
    } cases[] = {{3, "2 and 4"}, {6, nullptr}, {22, "20 and 24"}};
    for (const Case &c : cases) {
        int n = c.n;
        std::string key = std::to_string(n);
        Expect e = working();
        if (row().power_of_two && c.nearest)
            e = message(row().name + ": the grid dimension " + key +
                        " is not an even number whose odd part has no prime "
                        "factors but 3, 5 and 7; the nearest that are: " +
                        c.nearest + "\n");
        auto it = row().grid.find(key);
        if (it != row().grid.end()) e = it->second;
        expect_run(row().args, encode(base_field(n)), e, "number " + key);
    }
}

// Header words that are not finite numbers: carried through, unless the
// program needs them (its row says how it refuses them).
TEST_P(FieldReader, HeaderWordsThatAreNotNumbers) {
    struct Case {
        const char *name;
        double TestField::*word;
        double value;
    };
    const Case cases[] = {
        {"size NaN", &TestField::size, NaN},       {"size inf", &TestField::size, Inf},
        {"lambda NaN", &TestField::lambda, NaN},   {"lambda inf", &TestField::lambda, Inf},
        {"double1 NaN", &TestField::double1, NaN}, {"double1 inf", &TestField::double1, Inf},
        {"double1 -inf", &TestField::double1, -Inf},
    };
    for (const Case &c : cases) {
        TestField f = base_field();
        f.*c.word = c.value;
        Expect e = working();
        auto it = row().header.find(c.name);
        if (it != row().header.end()) e = it->second;
        expect_run(row().args, encode(f), e, c.name);
    }
}

// Values that are not numbers are carried, not refused.
TEST_P(FieldReader, ValuesThatAreNotNumbers) {
    TestField f = base_field();
    f.re[0] = NaN, f.im[1] = NaN, f.re[5] = Inf, f.im[6] = -Inf, f.re[9] = -0.0;
    f.im[10] = 4.9406564584124654e-324;
    expect_run(row().args, encode(f), working(), "NaN and infinite values");
}

TEST_P(Contract, StandardOutputOnAFullDevice) {
    // A small record goes out at the final flush, charged to the imaginary
    // part; a large one fails while its real part goes out.
    for (int n : {4, 32}) {
        std::string in = encode(base_field(n));
        write_file(scratch_path("in"), in);
        prepare(in);
        std::string cmd = row().name;
        for (const std::string &a : with_file(row().args, file_name())) cmd += " '" + a + "'";
        if (!row().reads_field) cmd = "wave_source " + std::to_string(n) + " 0.01 1e-6";
        RunResult r = run_shell(cmd + " < in > /dev/full");
        Expect e = message(n == 4 ? "error writing field.imaginary\n" : "error writing field.real\n");
        if (row().report_only) e = prefix(row().name + ": ");
        // A record of another grid is large or small by its own dimension.
        if (!row().same_grid)
            e = one_of({"error writing field.imaginary\n", "error writing field.real\n"});
        check(r, e, in, {}, "standard output on /dev/full, N = " + std::to_string(n));
    }
}

// Output files that cannot be made, and a file cut short by a write failure.
TEST_P(FileWriter, OutputFiles) {
    const std::string &p = row().name;
    std::string in = encode(base_field(32));
    write_file(scratch_path("plain"), "a regular file\n");
    mkdir(scratch_path("folder").c_str(), 0755);
    struct Case {
        std::string target, reason;
    };
    const Case cases[] = {{"missing/out", "No such file or directory"},
                          {"plain/out", "Not a directory"},
                          {"folder", "Is a directory"},
                          // Names of folders, which no file can take.
                          {"", "No such file or directory"},
                          {"missing/", "No such file or directory"},
                          {"folder/", "Is a directory"},
                          {"plain/", "Not a directory"}};
    for (const Case &c : cases)
        expect_run(with_file(row().args, c.target), in,
                   message(p + ": cannot open " + c.target + " for writing: " + c.reason + "\n"),
                   "output file " + c.target);
    // The file standard output goes to: by its name, refused (one output
    // would replace the other); as /dev/stdout, the file's output where the
    // descriptor stands, then standard output's after it.
    write_file(scratch_path("in"), in);
    auto command = [&](const char *target) {
        std::string cmd = p;
        for (const std::string &a : with_file(row().args, target)) cmd += " '" + a + "'";
        return cmd + " < in";
    };
    write_file(scratch_path("both"), "older\n");
    RunResult r0 = run_shell(command("both") + " > both");
    EXPECT_EQ(r0.status, 1) << "output file as standard output";
    EXPECT_EQ(r0.err, p + ": cannot open both for writing: it is the file standard output "
                          "goes to, and the two outputs cannot share it\n");
    EXPECT_EQ(read_file(scratch_path("both")), "");
    RunResult alone = run_shell(command("alone"));
    RunResult shared = run_shell(command("/dev/stdout") + " > both");
    EXPECT_EQ(shared.status, 0) << shared.err;
    EXPECT_EQ(read_file(scratch_path("both")), read_file(scratch_path("alone")) + alone.out)
        << "output file /dev/stdout on a regular file";
    // A device that takes nothing.
    std::string full = row().file == FileArg::FIELD_OUT
                           ? p + " Error while writing FIELD.real\n"
                           : p + ": error while writing /dev/full: No space left on device\n";
    expect_run(with_file(row().args, "/dev/full"), in, message(full), "output file /dev/full");

    // A file-size limit cuts the file short: the run fails with a message
    // (not killed by the limit's signal), and what was written must not stay
    // behind looking like a whole file.
    write_file(scratch_path("in"), in);
    std::set<std::string> before = scratch_files();
    std::string cmd = "prlimit --fsize=1000 " + p;
    for (const std::string &a : with_file(row().args, "out")) cmd += " '" + a + "'";
    RunResult r = run_shell(cmd + " < in");
    std::string cut = row().file == FileArg::FIELD_OUT
                          ? p + " Error while writing FIELD.real\n"
                          : p + ": error while writing out: File too large\n";
    check(r, message(cut), in, {}, "file cut short");
    std::set<std::string> after = scratch_files();
    report(after == before ? std::vector<std::string>{}
                           : std::vector<std::string>{"files left: " +
                                                      ::testing::PrintToString(after)},
           "file cut short left behind");
}

// Input files: missing, unreadable, empty, or not of the kind expected.
TEST_P(FileReader, InputFiles) {
    const std::string &p = row().name;
    std::string in = encode(base_field());
    mkdir(scratch_path("folder").c_str(), 0755);
    if (row().file == FileArg::TABLE_IN) {
        auto with_table = [&](const std::string &text, const Expect &e, const std::string &what) {
            write_file(scratch_path("t"), text);
            RunResult r = run_program(p, {"t"}, in);
            check(r, e, in, {}, what);
        };
        std::string end = p + ": end of input file reached, exiting\n";
        expect_run({"missing"}, in,
                   message(p + ": cannot open the mask file missing: No such file or directory\n"),
                   "missing mask file");
        expect_run({"folder"}, in,
                   message(p + ": cannot read the mask file folder: Is a directory\n"),
                   "a folder as the mask file");
        with_table("", message(end), "empty mask file");
        with_table(" \n\t\n", message(end), "mask file of white space");
        with_table(lines_of("1", 15), message(end), "mask one value short");
        with_table(lines_of("1", 5) + "one\n" + lines_of("1", 10),
                   message(p + ": value 6 of the mask file t is not a number, exiting\n"),
                   "text in the mask");
        with_table("nan " + lines_of("1", 15),
                   message(p + ": value 1 of the mask file t is not a number, exiting\n"),
                   "nan in the mask");
        with_table(lines_of("1", 15) + "1e999\n",
                   message(p + ": value 16 of the mask file t is too large, exiting\n"),
                   "a value beyond the doubles");
        with_table(lines_of("1", 16) + "surplus text\n", working(), "surplus after the values");
        // A number longer than the read buffer that stops before an exponent
        // mark without digits: the mark does not convert (found by fuzzing).
        with_table("0." + std::string((size_t)5 << 20, '0') + "1e.5 " + lines_of("1", 15),
                   message(p + ": value 2 of the mask file t is not a number, exiting\n"),
                   "a long number, then an exponent mark without digits");
        if (p == "power_mask")
            with_table(lines_of("1", 15) + "-0.001\n",
                       message("power_mask error: the transparency is negative, exiting\n"),
                       "negative transparency at the last point");
    } else if (row().file == FileArg::FIELD_IN) {
        auto with_f = [&](const std::string &bytes, const Expect &e, const std::string &what) {
            write_file(scratch_path("G"), bytes);
            RunResult r = run_program(p, with_file(row().args, "G"), in);
            check(r, e, in, {}, what);
        };
        expect_run(with_file(row().args, "missing"), in,
                   message(p + ": cannot open missing: No such file or directory\n"),
                   "missing field file");
        // Neither a folder nor an empty file holds a field; the line names
        // the program and the file.
        for (const char *f : {"folder", "/dev/null"})
            expect_run(with_file(row().args, f), in, naming(p + ": ", f),
                       std::string("field file ") + f);
        with_f("", naming(p + ": ", "G"), "empty field file");
        if (p == "wave_merge") {
            with_f(encode(base_field(8)),
                   message("wave_merge: You can not mix grids with different dimensions!\n"),
                   "F of another grid");
            with_f(in.substr(0, 30), message("Error while reading FIELD.int3\n"), "F cut in int3");
            with_f(in.substr(0, in.size() - 8),
                   message("Error while reading FIELD.imaginary in wave_merge \n"),
                   "F one value short");
            with_f(in.substr(0, 56 + 8),
                   message("Error while reading FIELD.real in wave_merge \n"),
                   "F real cut");
        } else {
            with_f(encode(base_field(8)),
                   message(p + ": the field in G has 8 points per side, the field on "
                               "standard input 4\n"),
                   "F of another grid");
            with_f(in.substr(0, 30), message(p + ": G ends within FIELD.int3\n"), "F cut in int3");
            with_f(in.substr(0, in.size() - 8),
                   message(p + ": G ends within FIELD.imaginary\n"), "F one value short");
        }
    }
}


// Header words at the end of the range of doubles, for the programs that
// draw a phase or scale the grid: refused with one line naming the program
// and the cause, never a field of NaN or one passed through unchanged. The
// phases are those of the farthest corner of the 4 x 4 grid, (-size/2,
// -size/2): for a lens of focal length F, |t| = (size^2/2) / (2 lambda F).
TEST(ExtremeHeaders, PhasesAndScalesBeyondTheDoubles) {
    const struct {
        const char *program;
        std::vector<std::string> args;
        double size, lambda, double1;
        std::string message;
    } cases[] = {
        // 1e300 / (2e-6) * 5e-5 = 2.5e301 turns.
        {"to_plane", {}, 0.01, 1e-6, 1e300, beyond("to_plane", "2.5e+301")},
        // 200 / (2e-6 * 5e-302) = 2e309: beyond the doubles.
        {"thin_lens", {"5e-302"}, 20, 1e-6, 0, not_finite("thin_lens")},
        // (5e299)^2 overflows.
        {"thin_lens", {"1"}, 1e300, 1e-6, 0, not_finite("thin_lens")},
        // 0.005^2 * 2 / (2e-6 * 1e-300) = 2.5e301 turns; F = 1e-300.
        {"thin_lens", {"1e-300"}, 0.01, 1e-6, 0, beyond("thin_lens", "2.5e+301")},
        {"zernike", {"2", "0", "1e300", "0.1"}, 1e300, 1e-6, 0,
         "zernike: the grid's farthest point from the circle's centre is beyond the range of "
         "doubles\n"},
        // M = (F - Z)/F = -1e306 for F = 0.001: the side 0.01 M overflows.
        {"focus_advance", {"0.001", "1e307"}, 0.01, 1e-6, 0,
         "focus_advance: the scaled grid side M * FIELD.size is not a finite number\n"},
    };
    for (const auto &c : cases) {
        TestField f = base_field(4);
        f.size = c.size, f.lambda = c.lambda, f.double1 = c.double1;
        RunResult r = run_program(c.program, c.args, encode(f));
        std::string what = std::string(c.program) + " " + ::testing::PrintToString(c.args) +
                           " on a side of " + std::to_string(c.size);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.message) << what;
        EXPECT_EQ(r.out, "") << what;
    }
    // A mask phase beyond 2^53 turns, 2^54 pi = 5.66e16 radians.
    write_file(scratch_path("mask"), lines_of("0", 15) + "6e16\n");
    RunResult r = run_program("wavefront_mask", {"mask"}, encode(base_field(4)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wavefront_mask: a phase in mask lies beyond 2^53 turns (5.66e16 radians), "
                     "where a double keeps no fraction of a turn\n");
    write_file(scratch_path("mask"), lines_of("0", 15) + "5e16\n");
    r = run_program("wavefront_mask", {"mask"}, encode(base_field(4)));
    EXPECT_EQ(r.status, 0) << r.err;
}

// ---- Output files under signals, full disks and other users ----

// How a run stopped at a moment of its write ended.
struct Stopped {
    bool stopped = false;  // the moment came
    int status = -1;       // exit status, or 128 + the signal
    std::string err;
};

// Runs `program` in the scratch folder on the file "in", stopped (by the
// preloaded stop_at_write) at `moment` and then sent `sig`; a moment that
// never comes lets the run finish.
Stopped run_stopped(const std::string &program, const std::vector<std::string> &args,
                    const std::string &moment, int sig) {
    std::string dir = scratch_dir();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open((dir + "/in").c_str(), O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        int err = open((dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        for (int k : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGQUIT, SIGXCPU}) signal(k, SIG_DFL);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setenv("LD_PRELOAD", VELMORA_STOP_AT_WRITE, 1);
        setenv("VELMORA_STOP_AT", moment.c_str(), 1);
        // The sanitizers' runtime wants to come first; the helper is
        // preloaded before it.
        const char *asan = getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS",
               ((asan && *asan ? std::string(asan) + ":" : std::string()) +
                "verify_asan_link_order=0")
                   .c_str(),
               1);
        std::string path = std::string(VELMORA_BIN_DIR) + "/" + program;
        std::vector<char *> argv{(char *)path.c_str()};
        for (const std::string &a : args) argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Stopped r;
    int st = 0;
    for (int tick = 0;; tick++) {
        pid_t w = waitpid(pid, &st, WNOHANG | WUNTRACED);
        if (w == pid && WIFSTOPPED(st) && !r.stopped) {
            r.stopped = true;
            kill(pid, sig);
            kill(pid, SIGCONT);
            continue;
        }
        if (w == pid && (WIFEXITED(st) || WIFSIGNALED(st))) break;
        if (tick == 20000) kill(pid, SIGKILL);  // 20 s: hung
        usleep(1000);
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.err = read_file(dir + "/.stderr");
    return r;
}

std::string signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGQUIT: return "SIGQUIT";
    case SIGXCPU: return "SIGXCPU";
    }
    return std::to_string(sig);
}

off_t size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// What the name F is before the run, and what a signal must leave of it.
enum class Before { ABSENT, OLDER, SECOND_NAME, OWN_LINK };

class OutputFileContract : public Contract {
protected:
    std::vector<std::string> long_args(const std::string &name) const {
        return with_file(row().long_args.empty() ? row().args : row().long_args, name);
    }
    // Makes the state `b` of the name "out" in the scratch folder.
    void make(Before b) {
        for (const char *n : {"out", "other", "target"}) unlink(scratch_path(n).c_str());
        if (b == Before::OLDER || b == Before::SECOND_NAME)
            write_file(scratch_path("out"), "an older file\n");
        if (b == Before::SECOND_NAME) link(scratch_path("out").c_str(), scratch_path("other").c_str());
        if (b == Before::OWN_LINK) {
            write_file(scratch_path("target"), "an older file\n");
            symlink("target", scratch_path("out").c_str());
        }
    }
};

// Each signal at each moment of the write: before the first write, between
// two, before the close, before the rename. The signal ends the run with its
// own status; no temporary is left; an older file replaced whole stays as it
// was; a file written in place (a second name, a link of one's own) is left
// empty. SIGXFSZ, ignored by the programs so that a file-size limit is
// reported as a failed write, lets the run finish. SIGQUIT and SIGXCPU (a
// CPU-time limit) stand for the other signals that end a program.
TEST_P(OutputFileContract, SignalsWhileTheFileIsWritten) {
    write_file(scratch_path("in"), encode(base_field(300)));
    Stopped plain = run_stopped(row().name, long_args("out"), "", SIGTERM);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string whole = read_file(scratch_path("out"));
    const struct {
        Before before;
        const char *name;
        std::set<std::string> names;  // what the folder holds after a signal
    } states[] = {
        {Before::ABSENT, "no file", {"in"}},
        {Before::OLDER, "an older file", {"in", "out"}},
        {Before::SECOND_NAME, "a file of two names", {"in", "out", "other"}},
        {Before::OWN_LINK, "a link of one's own", {"in", "out", "target"}},
    };
    int stopped = 0;
    for (const auto &state : states)
        for (const char *moment : {"write1", "write2", "close", "rename"})
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGXFSZ}) {
                make(state.before);
                Stopped r = run_stopped(row().name, long_args("out"), moment, sig);
                std::string what = std::string(state.name) + ", " + signal_name(sig) +
                                   " at " + moment;
                std::string got = read_file(scratch_path(
                    state.before == Before::OWN_LINK ? "target" : "out"));
                if (!r.stopped || sig == SIGXFSZ) {
                    // The moment does not come for this file (one write
                    // only, no rename in place), or the signal is ignored.
                    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
                    EXPECT_EQ(got, whole) << what;
                    continue;
                }
                stopped++;
                EXPECT_EQ(r.status, 128 + sig) << what << ": " << r.err;
                EXPECT_EQ(r.err, "") << what;
                EXPECT_EQ(scratch_files(), state.names) << what;
                switch (state.before) {
                case Before::ABSENT: break;
                case Before::OLDER: EXPECT_EQ(got, "an older file\n") << what; break;
                case Before::SECOND_NAME:
                    EXPECT_EQ(size_of(scratch_path("out")), 0) << what;
                    EXPECT_EQ(size_of(scratch_path("other")), 0) << what;
                    break;
                case Before::OWN_LINK: EXPECT_EQ(got, "") << what; break;
                }
            }
    // Every program meets the first write, the close and (replacing) the
    // rename: 10 moments for each of the 6 signals caught.
    EXPECT_GE(stopped, 6 * 10) << "runs stopped at their moment";
}

// A small tmpfs of its own (root only): `options` for mount.
class SmallDisk {
public:
    SmallDisk(const std::string &dir, const std::string &options) : dir_(dir) {
        mkdir(dir.c_str(), 0755);
        mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) why_ = strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        rmdir(dir_.c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }

private:
    std::string dir_, why_;
    bool mounted_ = false;
};

// A full inode table and a full disk: the temporary cannot be made or
// cannot take the file. The run fails with the reason, the older file stays
// as it was and nothing else is left; a file of two names, written in
// place, is left empty.
TEST_P(OutputFileContract, FullDiskAndFullInodeTable) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string &p = row().name;
    write_file(scratch_path("in"), encode(base_field(32)));
    std::string disk = scratch_path("small");
    auto names = [&]() {
        std::set<std::string> n;
        DIR *d = opendir(disk.c_str());
        while (dirent *e = d ? readdir(d) : nullptr)
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) n.insert(e->d_name);
        if (d) closedir(d);
        return n;
    };
    std::vector<std::string> args = with_file(row().args, "small/out");
    {
        SmallDisk d(disk, "size=1m,nr_inodes=4");
        if (!d.mounted()) GTEST_SKIP() << "no tmpfs to be had here: " << d.why();
        write_file(disk + "/out", "an older file\n");
        for (int k = 0; k < 8; k++) write_file(disk + "/filler" + std::to_string(k), "");
        std::set<std::string> before = names();
        RunResult r = run_program(p, args, encode(base_field(32)));
        check(r, message(p + ": cannot open small/out for writing: No space left on device\n"),
              "", {}, "a full inode table");
        EXPECT_EQ(read_file(disk + "/out"), "an older file\n") << "a full inode table";
        EXPECT_EQ(names(), before) << "a full inode table";
    }
    const std::string full = row().file == FileArg::FIELD_OUT
                                 ? p + " Error while writing FIELD.real\n"
                                 : p + ": error while writing small/out: No space left on device\n";
    for (bool two_names : {false, true}) {
        std::string what = two_names ? "a full disk, a file of two names" : "a full disk";
        SmallDisk d(disk, "size=64k,nr_inodes=64");
        if (!d.mounted()) GTEST_SKIP() << "no tmpfs to be had here: " << d.why();
        write_file(disk + "/out", "an older file\n");
        if (two_names) link((disk + "/out").c_str(), (disk + "/other").c_str());
        // The rest of the disk taken, to the last block.
        int fd = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        close(fd);
        std::set<std::string> before = names();
        // Longer than the block that the emptied file of two names frees.
        RunResult r = run_program(p, long_args("small/out"), encode(base_field(300)));
        check(r, message(full), "", {}, what);
        EXPECT_EQ(names(), before) << what;
        EXPECT_EQ(read_file(disk + "/out"), two_names ? "" : "an older file\n") << what;
    }
}

// A folder with the sticky bit that everyone may write to, as /tmp: a file
// or a symbolic link that another user (uid 65534) put there is refused with
// the reason, and what it leads to stays as it was; a link of one's own, or
// of the folder's owner, is followed. Root only (to give files away).
TEST_P(OutputFileContract, OtherUsersFilesAndLinksInAStickyFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    const std::string &p = row().name;
    const uid_t other = 65534;
    std::string in = encode(base_field(4));
    mkdir(scratch_path("shared").c_str(), 01777);
    chmod(scratch_path("shared").c_str(), 01777);
    mkdir(scratch_path("theirs").c_str(), 01777);
    chmod(scratch_path("theirs").c_str(), 01777);
    ASSERT_EQ(chown(scratch_path("theirs").c_str(), other, other), 0);
    mkdir(scratch_path("plain").c_str(), 0755);
    mkdir(scratch_path("private").c_str(), 0700);
    const std::string secret = scratch_path("private/secret");
    const std::string sticky = " in a folder with the sticky bit that others may write to";
    const struct {
        const char *name;
        const char *file;  // the file argument
        bool link, theirs;
        std::string refusal;  // empty: written
    } cases[] = {
        {"another user's link in a sticky folder", "shared/out", true, true,
         "a symbolic link of another user (uid 65534)" + sticky + " is not followed"},
        {"another user's file in a sticky folder", "shared/out", false, true,
         "a file of another user (uid 65534)" + sticky},
        {"another user's link elsewhere", "plain/out", true, true,
         "a symbolic link of another user (uid 65534) is not followed"},
        {"one's own link in a sticky folder", "shared/out", true, false, ""},
        {"the folder owner's link in a sticky folder", "theirs/out", true, true, ""},
    };
    for (const auto &c : cases) {
        write_file(secret, "a private file\n");
        chmod(secret.c_str(), 0600);
        std::string path = scratch_path(c.file);
        unlink(path.c_str());
        if (c.link) {
            ASSERT_EQ(symlink(secret.c_str(), path.c_str()), 0) << c.name;
            if (c.theirs) {
                ASSERT_EQ(lchown(path.c_str(), other, other), 0) << c.name;
            }
        } else {
            write_file(path, "their file\n");
            chmod(path.c_str(), 0666);
            ASSERT_EQ(chown(path.c_str(), other, other), 0) << c.name;
        }
        RunResult r = run_program(p, with_file(row().args, c.file), in);
        std::string got = read_file(c.link ? secret : path);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
            EXPECT_NE(got, "a private file\n") << c.name;
            EXPECT_FALSE(got.empty()) << c.name;
        } else {
            check(r, message(p + ": cannot open " + c.file + " for writing: " + c.refusal + "\n"),
                  in, {}, c.name);
            EXPECT_EQ(got, c.link ? "a private file\n" : "their file\n") << c.name;
        }
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << c.name;
        unlink(path.c_str());
    }
}

// Files that cannot be replaced are written in place, keeping their inode
// and owner, and are left empty after a failure (a file-size limit): a file
// of another owner, and (run as uid 65534 through setpriv) a file of one's
// own in a folder that refuses new names. Root only.
TEST_P(OutputFileContract, WrittenInPlaceWhereItCannotBeReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    const std::string &p = row().name;
    write_file(scratch_path("in"), encode(base_field(300)));
    chmod(scratch_dir().c_str(), 0755);
    chmod(scratch_path("in").c_str(), 0644);
    mkdir(scratch_path("closed").c_str(), 0755);
    bool setpriv = run_shell("command -v setpriv").status == 0;
    std::string args;
    for (const std::string &a : long_args("closed/out")) args += " '" + a + "'";
    const std::string as_other = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    for (bool theirs_running : {false, true}) {
        if (theirs_running && !setpriv) continue;
        std::string what = theirs_running ? "a folder that refuses new names"
                                          : "a file of another owner";
        std::string path = scratch_path("closed/out");
        write_file(path, "an older file\n");
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        chmod(path.c_str(), 0644);
        struct stat before, after;
        stat(path.c_str(), &before);
        std::string run = (theirs_running ? as_other : std::string()) + p + args;
        RunResult r = run_shell(run + " < in > /dev/null");
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        stat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << what;
        EXPECT_EQ(after.st_uid, 65534u) << what;
        std::string whole = read_file(path);
        EXPECT_GT(whole.size(), 1000u) << what;
        EXPECT_EQ(scratch_files(), (std::set<std::string>{"closed", "in"})) << what;
        r = run_shell("ulimit -f 2; " + run + " < in > /dev/null");
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(read_file(path), "") << what << ": emptied after the failure";
        unlink(path.c_str());
    }
    if (!setpriv) GTEST_SKIP() << "no setpriv (util-linux) to run as another user";
}

INSTANTIATE_TEST_SUITE_P(FileWriters, OutputFileContract,
                         ::testing::ValuesIn(built_programs_where(writes_a_file)),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

std::string row_name(const ::testing::TestParamInfo<Row> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AllPrograms, Contract, ::testing::ValuesIn(built_programs()), row_name);
INSTANTIATE_TEST_SUITE_P(ProgramsReadingAField, FieldReader,
                         ::testing::ValuesIn(built_programs_where(
                             [](const Row &r) { return r.reads_field; })),
                         row_name);
INSTANTIATE_TEST_SUITE_P(ProgramsWritingAFile, FileWriter,
                         ::testing::ValuesIn(built_programs_where(writes_a_file)), row_name);
INSTANTIATE_TEST_SUITE_P(ProgramsReadingAFile, FileReader,
                         ::testing::ValuesIn(built_programs_where([](const Row &r) {
                             return r.file == FileArg::TABLE_IN || r.file == FileArg::FIELD_IN;
                         })),
                         row_name);

}  // namespace
