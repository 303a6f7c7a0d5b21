"""dump_png against a PNG reader of its own (struct and zlib, no imaging
library): the pixels of intensity, log scale, phase colours and the mask,
crop and zoom, the pHYs and text chunks, the field passed on, and a refusal
that leaves no file.

    python3 tests/test_dump_png.py BIN_DIR
"""

import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
import velmora  # noqa: E402

BIN = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/bin")


def read_png(path):
    """Returns (pixels [row, column(, channel)] top row first, chunks)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, chunks, idat = 8, {}, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert zlib.crc32(kind + body) == crc, kind
        pos += 12 + n
        if kind == b"IDAT":
            idat += body
        elif kind == b"tEXt":
            key, value = body.split(b"\0", 1)
            chunks[key.decode()] = value.decode("latin-1")
        else:
            chunks[kind.decode()] = body
    w, h, depth, colour = struct.unpack(">IIBB", chunks["IHDR"][:10])
    assert depth == 8
    bpp = {0: 1, 2: 3}[colour]
    raw = zlib.decompress(idat)
    stride = w * bpp
    out = np.zeros((h, stride), dtype=np.int64)
    prev = np.zeros(stride, dtype=np.int64)
    for r in range(h):
        kind = raw[r * (stride + 1)]
        line = np.frombuffer(raw, np.uint8, stride, r * (stride + 1) + 1).astype(np.int64)
        cur = np.zeros(stride, dtype=np.int64)
        for k in range(stride):
            a = cur[k - bpp] if k >= bpp else 0
            b = prev[k]
            c = prev[k - bpp] if k >= bpp else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            cur[k] = (line[k] + p) % 256
        out[r] = cur
        prev = cur
    pixels = out.reshape(h, w, bpp) if bpp > 1 else out
    chunks["file"] = data
    return pixels, chunks


def run(args, field, expect=0):
    env = dict(os.environ, PATH=BIN + os.pathsep + os.environ["PATH"])
    buf = io.BytesIO()
    velmora.write_field(buf, field)
    with tempfile.TemporaryDirectory() as d:
        r = subprocess.run(["dump_png", os.path.join(d, "p.png")] + args,
                           input=buf.getvalue(), capture_output=True, env=env)
        made = os.path.exists(os.path.join(d, "p.png"))
        picture = read_png(os.path.join(d, "p.png")) if made and expect == 0 else None
    if r.returncode != expect:
        raise AssertionError("dump_png %s: %s" % (args, r.stderr.decode()))
    return r, buf.getvalue(), picture, made


def test_field(n=16, size=0.016):
    rng = np.random.default_rng(5)
    v = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
    v[3, 4] = 0
    return velmora.Field(v, size, 6.33e-7)


def expected_grey(I):
    """Rows from the highest row index down (y upwards)."""
    return np.clip(np.round(I), 0, 255)[::-1]


class Png(unittest.TestCase):
    def test_linear_intensity_and_chunks(self):
        f = test_field()
        r, sent, (px, ch), _ = run([], f)
        self.assertEqual(r.stdout, sent)
        I = np.abs(f.values) ** 2
        np.testing.assert_array_equal(px, expected_grey(255 * I / I.max()))
        self.assertEqual(ch["side"], "0.016")
        self.assertEqual(float(ch["wavelength"]), 6.33e-7)
        self.assertEqual(float(ch["pitch"]), 0.001)
        self.assertAlmostEqual(float(ch["peak"]), I.max(), delta=1e-12 * I.max())
        x = velmora.coordinates(16, 0.016)
        self.assertEqual([float(v) for v in ch["origin"].split()], [x[0], x[0]])
        ppx, ppy, unit = struct.unpack(">IIB", ch["pHYs"])
        self.assertEqual((ppx, ppy, unit), (1000, 1000, 1))

    def test_log_scale_over_decades(self):
        f = test_field()
        f.values[0, 0] = 1e-4 * abs(f.values).max()  # below 3 decades: black
        _, _, (px, ch), _ = run(["log", "3"], f)
        I = np.abs(f.values) ** 2
        with np.errstate(divide="ignore"):
            v = 255 * (1 + np.log10(I / I.max()) / 3)
        v[I == 0] = 0
        np.testing.assert_array_equal(px, expected_grey(v))
        self.assertEqual(px[-1, 0], 0)
        self.assertIn("log, 3 decades", ch["scale"])

    def test_phase_colours_and_mask(self):
        f = test_field()
        f.values[5, 6] = 0.01 * abs(f.values).max()  # intensity 1e-4: masked
        _, _, (px, _), _ = run(["phase"], f)
        I = np.abs(f.values) ** 2
        phi = np.angle(f.values)
        for c in range(3):
            v = 127.5 + 127.5 * np.cos(phi - c * 2 * np.pi / 3)
            v[I <= 1e-3 * I.max()] = 0
            np.testing.assert_array_equal(px[:, :, c], expected_grey(v))
        self.assertEqual(list(px[15 - 5, 6]), [0, 0, 0])
        # A positive real amplitude is red: (255, 64, 64).
        g = velmora.Field(np.ones((4, 4), complex), 1.0, 1e-6)
        _, _, (px, _), _ = run(["phase", "0.5"], g)
        self.assertEqual(list(px[0, 0]), [255, 64, 64])

    def test_crop_and_zoom(self):
        f = test_field()
        # Step 1 mm: x of column j is j - 9 mm. Side 4 mm about (2, -1) mm:
        # x in [0, 4) -> columns 9..12, y in [-3, 1) -> rows 6..9.
        _, _, (px, ch), _ = run(["crop", "0.002", "-0.001", "0.004", "zoom", "3"], f)
        self.assertEqual(px.shape, (12, 12))
        I = np.abs(f.values[5:9, 8:12]) ** 2
        want = np.kron(expected_grey(255 * I / I.max()), np.ones((3, 3)))
        np.testing.assert_array_equal(px, want)
        self.assertEqual([float(v) for v in ch["origin"].split()], [0.0, -0.003])
        self.assertEqual(struct.unpack(">IIB", ch["pHYs"]), (3000, 3000, 1))

    def test_picture_of_several_deflated_bands(self):
        # 576 x 576 pixels: the image data in more than one band of rows,
        # the same file on one thread and on three.
        f = test_field(64, 0.064)
        files = []
        for threads in ("1", "3"):
            os.environ["VELMORA_THREADS"] = threads
            try:
                _, _, (px, ch), _ = run(["log", "2", "zoom", "9"], f)
            finally:
                del os.environ["VELMORA_THREADS"]
            files.append(ch["file"])
            self.assertGreater(ch["file"].count(b"IDAT"), 3)
        I = np.abs(f.values) ** 2
        v = 255 * (1 + np.log10(I / I.max()) / 2)
        v[I == 0] = 0
        want = np.kron(expected_grey(v), np.ones((9, 9)))
        self.assertEqual(px.shape, (576, 576))
        np.testing.assert_array_equal(px, want)
        self.assertEqual(files[0], files[1])

    @unittest.skipIf(os.environ.get("VELMORA_SANITIZED"),
                     "the sanitizer's shadow memory counts in the peak")
    def test_a_large_picture_within_the_memory_of_its_field(self):
        # A lens far too strong for the grid: the phase picture deflates to
        # little (50 MB at N = 4096), and its bands must not pile up while
        # the first thread writes them; the peak stays within the field's
        # 16 N^2 bytes and 32 MiB.
        n = 4096
        env = dict(os.environ, VELMORA_WARNINGS="0")
        with tempfile.TemporaryDirectory() as d:
            field = os.path.join(d, "in.fld")
            with open(field, "wb") as out:
                subprocess.run(os.path.join(BIN, "wave_source") + f" {n} 0.01 1e-6 | " +
                               os.path.join(BIN, "thin_lens") + " 0.0007",
                               shell=True, stdout=out, env=env, check=True)
            picture = os.path.join(d, "p.png")
            with open(field, "rb") as inp, open(os.devnull, "wb") as out:
                p = subprocess.Popen([os.path.join(BIN, "dump_png"), picture, "phase"],
                                     stdin=inp, stdout=out, env=env)
                _, status, usage = os.wait4(p.pid, 0)
                p.returncode = os.waitstatus_to_exitcode(status)
            self.assertEqual(p.returncode, 0)
            self.assertGreater(os.path.getsize(picture), 40 << 20)
            budget_kib = (16 * n * n + (32 << 20)) // 1024
            self.assertLessEqual(usage.ru_maxrss, budget_kib)

    def test_refusals_leave_no_file(self):
        f = test_field()
        for args in (["crop", "1", "1", "0.001"], ["zoom", "0"], ["log", "-1"],
                     ["log"], ["bright"]):
            r, _, _, made = run(args, f, expect=1)
            self.assertEqual(r.stdout, b"", args)
            self.assertFalse(made, args)
            self.assertTrue(r.stderr.startswith(b"\ndump_png") or
                            r.stderr.startswith(b"dump_png: "), args)


if __name__ == "__main__":
    unittest.main(verbosity=2)
