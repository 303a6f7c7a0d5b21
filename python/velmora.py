"""The Velmora field stream and tables from Python, on numpy alone.

A field stream is a 56-byte little-endian header without gaps, then the N*N
real parts and the N*N imaginary parts as little-endian doubles, row after
row (row i, column j, counted from 1, at position (i - 1)*N + (j - 1)):

    offset  0  int32    number       N, grid points along each side
            4  float64  size         side of the grid
           12  float64  lambda       wavelength
           20  int32    int1, int2, int3   spare words
           32  float64  double1      0 in plane coordinates, else 1/R
           40  float64  double2, double3   spare words
           56  float64  real[N*N], then imaginary[N*N]

Rows are y (index i), columns are x (index j); the point (i, j) lies at
x = (j - N//2 - 1)*size/N, y = (i - N//2 - 1)*size/N, so values[i - 1, j - 1]
is the amplitude at that point and values[N//2, N//2] is the centre.

    import sys, numpy as np, velmora
    f = velmora.read_field(sys.stdin.buffer)
    x = velmora.coordinates(f.number, f.size)  # of the columns; rows alike
    r2 = x[None, :] ** 2 + x[:, None] ** 2
    f.values *= np.exp(-1j * np.pi * r2 / (f.wavelength * 0.5))  # a lens, F = 0.5
    velmora.write_field(sys.stdout.buffer, f)

Header words are kept as numpy scalars, so a field read and written again
is the same byte for byte, NaN patterns and spare words included.
"""

import os

import numpy as np

__all__ = ["Field", "read_field", "write_field", "read_table",
           "write_table", "coordinates", "plot"]

HEADER = np.dtype([
    ("number", "<i4"), ("size", "<f8"), ("lambda", "<f8"),
    ("int1", "<i4"), ("int2", "<i4"), ("int3", "<i4"),
    ("double1", "<f8"), ("double2", "<f8"), ("double3", "<f8"),
])
assert HEADER.itemsize == 56

_SPARE = ("int1", "int2", "int3", "double2", "double3")


class Field:
    """One optical field.

    values      complex N x N array, values[i - 1, j - 1] at row i, column j
    size        side of the grid
    wavelength  the wavelength, in the unit of size
    curvature   the coordinate word double1: 0 in plane coordinates, else
                1/R for a field in spherical coordinates of radius R
    spare       (int1, int2, int3, double2, double3), carried as stored
    """

    def __init__(self, values, size, wavelength, curvature=0.0,
                 spare=(0, 0, 0, 0.0, 0.0)):
        self.values = values
        self.size = size
        self.wavelength = wavelength
        self.curvature = curvature
        self.spare = tuple(spare)

    @property
    def number(self):
        return self.values.shape[0]

    @property
    def step(self):
        return self.size / self.number

    @property
    def x(self):
        """Coordinates of the columns j = 1..N: (j - N//2 - 1)*step."""
        return coordinates(self.number, self.size)

    @property
    def y(self):
        """Coordinates of the rows i = 1..N, as x: values[i - 1, :] lies
        at y[i - 1]."""
        return coordinates(self.number, self.size)

    @property
    def intensity(self):
        """|E|^2 at every point, an N x N array [row, column]."""
        v = np.asarray(self.values)
        return v.real ** 2 + v.imag ** 2

    @property
    def phase(self):
        """The phase atan2(imaginary, real) in (-pi, pi], [row, column]."""
        return np.angle(self.values)

    def __repr__(self):
        return ("Field(N=%d, size=%g, wavelength=%g, curvature=%g)"
                % (self.number, self.size, self.wavelength, self.curvature))


def coordinates(number, size):
    """The coordinates of the indices 1..N: (k - N//2 - 1)*size/N."""
    return (np.arange(1, number + 1) - number // 2 - 1) * (size / number)


class _Opened:
    """A path opened for the duration of a with-block, or a file object
    used as it is (and left open)."""

    def __init__(self, file, mode):
        self.file, self.mode, self.own = file, mode, None

    def __enter__(self):
        if isinstance(self.file, (str, bytes, os.PathLike)):
            self.own = open(self.file, self.mode)
            return self.own
        return self.file

    def __exit__(self, *exc):
        if self.own is not None:
            self.own.close()


def _read_exactly(f, n, what):
    chunks, got = [], 0
    while got < n:
        b = f.read(n - got)
        if not b:
            raise ValueError("field stream ends within %s (%d of %d bytes)"
                             % (what, got, n))
        chunks.append(b)
        got += len(b)
    return b"".join(chunks)


def read_field(file):
    """Reads one field stream from a path or a binary file object (such as
    sys.stdin.buffer); bytes after the record stay unread."""
    with _Opened(file, "rb") as f:
        head = np.frombuffer(_read_exactly(f, HEADER.itemsize, "the header"),
                             dtype=HEADER)[0]
        n = int(head["number"])
        if n <= 0:
            raise ValueError("field stream with grid dimension %d" % n)
        count = n * n
        real = np.frombuffer(_read_exactly(f, 8 * count, "the real parts"),
                             dtype="<f8")
        imag = np.frombuffer(_read_exactly(f, 8 * count,
                                           "the imaginary parts"), dtype="<f8")
    values = np.empty((n, n), dtype=np.complex128)
    # Assigned, not computed: real + 1j*imag would turn an infinite
    # imaginary part into a NaN real part.
    values.real = real.reshape(n, n)
    values.imag = imag.reshape(n, n)
    return Field(values, head["size"], head["lambda"], head["double1"],
                 tuple(head[name] for name in _SPARE))


def _header_bytes(field):
    values = np.asarray(field.values)
    if values.ndim != 2 or values.shape[0] != values.shape[1]:
        raise ValueError("field values must be a square array, not %s"
                         % (values.shape,))
    head = np.zeros(1, dtype=HEADER)
    head["number"] = values.shape[0]
    head["size"] = field.size
    head["lambda"] = field.wavelength
    head["double1"] = field.curvature
    for name, v in zip(_SPARE, field.spare):
        head[name] = v
    return head.tobytes()


def write_field(file, field):
    """Writes the field as one field stream to a path or a binary file
    object (such as sys.stdout.buffer)."""
    values = np.asarray(field.values)
    record = (_header_bytes(field)
              + np.ascontiguousarray(values.real, dtype="<f8").tobytes()
              + np.ascontiguousarray(values.imag, dtype="<f8").tobytes())
    with _Opened(file, "wb") as f:
        f.write(record)
        f.flush()


def write_table(path, array):
    """Writes an N x N array as the mask programs read it (power_mask,
    wavefront_mask): one value per line, row after row, each row followed
    by an empty line. Every digit is written, so the programs read back the
    very doubles of the array."""
    a = np.asarray(array, dtype=np.float64)
    if a.ndim != 2:
        raise ValueError("a table is a two-dimensional array")
    with open(path, "w") as f:
        for row in a:
            f.write("".join("%.17e\n" % v for v in row))
            f.write("\n")


def read_table(path):
    """Reads a table that a dump program wrote. A table of one value per
    line in rows ended by an empty line (dump_power, dump_wavefront) gives
    an array [row, value] in the order of the grid; a table of columns
    (dump_profiles: coordinate, intensity along x and along y, phase along
    x and along y) gives an array [line, column]."""
    rows, block = [], []
    with open(path) as f:
        lines = [line.split() for line in f]
    if all(len(w) <= 1 for w in lines):
        for w in lines:
            if w:
                block.append(float(w[0]))
            elif block:
                rows.append(block)
                block = []
        if block:
            rows.append(block)
    else:
        rows = [[float(v) for v in w] for w in lines if w]
    if len({len(r) for r in rows}) > 1:
        raise ValueError("%s: rows of different lengths" % path)
    return np.array(rows, dtype=np.float64)


def plot(field, kind="intensity", log=None, ax=None):
    """Draws the field with matplotlib (Debian: python3-matplotlib), axes in
    the field's lengths, y upwards: kind "intensity" (log=D: D decades below
    the peak, on a log10 scale) or "phase" (a cyclic colour map). Returns the
    matplotlib image; show or save it with matplotlib as usual. Without
    matplotlib, an ImportError that says what to install."""
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:
        raise ImportError("velmora.plot needs matplotlib (Debian: "
                          "python3-matplotlib; pip: matplotlib)") from e
    if kind not in ("intensity", "phase"):
        raise ValueError("kind is 'intensity' or 'phase', not %r" % (kind,))
    x, y, h = field.x, field.y, abs(field.step)
    extent = (x[0] - h / 2, x[-1] + h / 2, y[0] - h / 2, y[-1] + h / 2)
    if ax is None:
        ax = plt.gca()
    if kind == "phase":
        data, cmap, label = field.phase, "twilight", "phase (rad)"
        vmin, vmax = -np.pi, np.pi
    else:
        data, cmap, label = field.intensity, "gray", "intensity"
        vmin, vmax = 0, None
        if log is not None:
            peak = data.max()
            with np.errstate(divide="ignore"):
                data = np.log10(np.maximum(data, peak * 10.0 ** -log) / peak)
            vmin, vmax, label = -log, 0, "log10 intensity / peak"
    image = ax.imshow(data, origin="lower", extent=extent, cmap=cmap,
                      vmin=vmin, vmax=vmax, interpolation="nearest")
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.figure.colorbar(image, ax=ax, label=label)
    return image
