"""python/velmora.py against the programs: a field made in numpy goes
through the toolbox and comes back as numpy computes it, byte for byte
where the toolbox leaves it alone.

    python3 tests/test_python.py BIN_DIR
"""

import io
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
import velmora  # noqa: E402

BIN = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/bin")


def run(command, data):
    """Runs a pipeline of the programs with data on standard input."""
    env = dict(os.environ, PATH=BIN + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryDirectory() as scratch:
        r = subprocess.run(command, shell=True, input=data,
                           capture_output=True, env=env, cwd=scratch)
    if r.returncode != 0:
        raise AssertionError("%s: %s" % (command, r.stderr.decode()))
    return r.stdout


def random_field(n, seed=1):
    rng = np.random.default_rng(seed)
    values = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
    return velmora.Field(values, 0.02, 6.33e-7, 0.0,
                         (7, -3, 2147483647, -2.5, 1e300))


def stream(field):
    out = io.BytesIO()
    velmora.write_field(out, field)
    return out.getvalue()


class Stream(unittest.TestCase):
    def test_layout_of_a_two_point_grid(self):
        f = velmora.Field(np.array([[1 + 5j, 2 + 6j], [3 + 7j, 4 + 8j]]),
                          0.5, 1e-6, 0.25, (1, 2, 3, 4.0, 5.0))
        b = stream(f)
        self.assertEqual(len(b), 120)
        self.assertEqual(np.frombuffer(b[:4], "<i4")[0], 2)
        self.assertEqual(np.frombuffer(b[4:12], "<f8")[0], 0.5)
        self.assertEqual(np.frombuffer(b[32:40], "<f8")[0], 0.25)
        # Row after row: [i - 1, j - 1] at (i - 1)*N + (j - 1).
        np.testing.assert_array_equal(np.frombuffer(b[56:88], "<f8"),
                                      [1, 2, 3, 4])
        np.testing.assert_array_equal(np.frombuffer(b[88:120], "<f8"),
                                      [5, 6, 7, 8])

    def test_byte_for_byte_through_the_toolbox(self):
        # Odd header words: a signalling NaN, -0, infinities in the values.
        f = random_field(6)
        f.values[0, 0] = complex(np.inf, -0.0)
        f.values[1, 2] = complex(-0.0, np.inf)
        b = bytearray(stream(f))
        b[40:48] = bytes.fromhex("010000000000f07f")  # a signalling NaN
        b = bytes(b)
        self.assertEqual(stream(velmora.read_field(io.BytesIO(b))), b)
        # absorber 1 passes the field bit for bit; so do the dumps.
        out = run("absorber 1 | dump_power table.dat | Peakmeter n", b)
        self.assertEqual(out, b)
        self.assertEqual(stream(velmora.read_field(io.BytesIO(out))), b)

    def test_paths_and_pipes(self):
        made = run("wave_source 8 1 0.001 0.3", b"")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "beam.fld")
            with open(path, "wb") as fh:
                fh.write(made)
            f = velmora.read_field(path)
            velmora.write_field(path, f)
            with open(path, "rb") as fh:
                self.assertEqual(fh.read(), made)
        self.assertEqual(f.number, 8)
        self.assertEqual(f.values[4, 4], 1)  # the centre, index N/2 + 1
        x = velmora.coordinates(8, 1.0)
        np.testing.assert_allclose(
            f.values.real, np.exp(-(x[:, None] ** 2 + x[None, :] ** 2) / 0.09),
            rtol=1e-15)

    def test_short_streams_are_refused(self):
        b = stream(random_field(3))
        for cut in (0, 30, 56, len(b) - 1):
            with self.assertRaises(ValueError):
                velmora.read_field(io.BytesIO(b[:cut]))


class Programs(unittest.TestCase):
    def test_absorber_and_round_hole_as_numpy_computes_them(self):
        f = random_field(16)
        out = velmora.read_field(io.BytesIO(
            run("absorber 0.25 | round_hole 0.0061 0.001", stream(f))))
        x = velmora.coordinates(16, 0.02)
        inside = (x[None, :] - 0.001) ** 2 + x[:, None] ** 2 <= 0.0061 ** 2
        want = np.where(inside, 0.5 * f.values, 0)
        np.testing.assert_array_equal(out.values, want)
        self.assertEqual(out.size, f.size)
        self.assertEqual(out.wavelength, f.wavelength)
        self.assertEqual(out.spare, f.spare)

    def test_a_mask_from_python_drives_power_mask(self):
        f = random_field(12, seed=2)
        t = np.random.default_rng(3).uniform(0, 2, size=(12, 12))
        t[0, 1] = 0
        with tempfile.TemporaryDirectory() as d:
            mask = os.path.join(d, "mask.dat")
            velmora.write_table(mask, t)
            out = velmora.read_field(io.BytesIO(
                run("power_mask '%s'" % mask, stream(f))))
        want = f.values * np.sqrt(t)
        np.testing.assert_array_equal(out.values.real, want.real)
        np.testing.assert_array_equal(out.values.imag, want.imag)

    def test_tables_of_the_dump_programs(self):
        f = random_field(8, seed=4)
        with tempfile.TemporaryDirectory() as d:
            power = os.path.join(d, "power.dat")
            profiles = os.path.join(d, "profiles.dat")
            run("dump_power '%s' 8 | dump_profiles '%s'" % (power, profiles),
                stream(f))
            p = velmora.read_table(power)
            q = velmora.read_table(profiles)
        np.testing.assert_allclose(p, np.abs(f.values) ** 2, rtol=6e-7)
        self.assertEqual(q.shape, (8, 5))
        # Intensity along the centre row (x) and the centre column (y).
        np.testing.assert_allclose(q[:, 1], np.abs(f.values[4, :]) ** 2,
                                   rtol=6e-7)
        np.testing.assert_allclose(q[:, 2], np.abs(f.values[:, 4]) ** 2,
                                   rtol=6e-7)


class Coordinates(unittest.TestCase):
    def test_x_y_intensity_phase(self):
        f = random_field(6)
        x = (np.arange(1, 7) - 4) * (0.02 / 6)  # (k - N//2 - 1) * step
        np.testing.assert_array_equal(f.x, x)
        np.testing.assert_array_equal(f.y, x)
        np.testing.assert_array_equal(f.intensity,
                                      f.values.real ** 2 + f.values.imag ** 2)
        np.testing.assert_array_equal(f.phase, np.arctan2(f.values.imag,
                                                          f.values.real))
        # Against the programs: round_hole 0.004 keeps what lies within
        # 4 mm of x = y = 0 on the module's coordinates.
        g = velmora.Field(np.ones((16, 16), complex), 0.016, 1e-6)
        out = velmora.read_field(io.BytesIO(run("round_hole 0.004", stream(g))))
        inside = out.x[None, :] ** 2 + out.y[:, None] ** 2 <= 0.004 ** 2
        np.testing.assert_array_equal(out.intensity, inside.astype(float))

    def test_plot_with_or_without_matplotlib(self):
        f = velmora.Field(np.ones((8, 8), complex), 0.008, 1e-6)
        # Without matplotlib (its import blocked): what to install.
        saved = {k: sys.modules.get(k) for k in ("matplotlib", "matplotlib.pyplot")}
        sys.modules["matplotlib.pyplot"] = None
        try:
            with self.assertRaisesRegex(ImportError, "python3-matplotlib"):
                velmora.plot(f)
        finally:
            for k, v in saved.items():
                if v is None:
                    sys.modules.pop(k, None)
                else:
                    sys.modules[k] = v
        try:
            import matplotlib
            matplotlib.use("Agg")
        except ImportError:
            with self.assertRaisesRegex(ImportError, "python3-matplotlib"):
                velmora.plot(f)
            return
        import matplotlib.pyplot as plt
        image = velmora.plot(f, "intensity", log=3)
        # Axes in lengths: the squares of the points from -4 to 3 mm.
        np.testing.assert_allclose(image.get_extent(), (-0.0045, 0.0035, -0.0045, 0.0035), rtol=1e-12)
        self.assertEqual(image.get_clim(), (-3, 0))
        plt.close("all")
        image = velmora.plot(f, "phase")
        self.assertEqual(image.get_clim(), (-np.pi, np.pi))
        plt.close("all")
        with self.assertRaises(ValueError):
            velmora.plot(f, "power")


class Readme(unittest.TestCase):
    def test_the_python_snippet_runs_as_written(self):
        # The README's python block saved as halve.py, its command line run
        # in a scratch folder with the module beside it and a python3 with
        # numpy first on PATH.
        with open(os.path.join(HERE, "..", "README.md")) as fh:
            text = fh.read()
        part = text[text.index("### Fields from Python"):]
        script = part.split("```python\n", 1)[1].split("```", 1)[0]
        command = part.split("```sh\n", 1)[1].split("```", 1)[0].strip()
        self.assertIn("halve.py", command)
        with tempfile.TemporaryDirectory() as d:
            os.symlink(os.path.join(HERE, "..", "python"), os.path.join(d, "python"))
            os.mkdir(os.path.join(d, "py"))
            os.symlink(sys.executable, os.path.join(d, "py", "python3"))
            with open(os.path.join(d, "halve.py"), "w") as fh:
                fh.write(script)
            env = dict(os.environ, PATH=os.pathsep.join(
                [os.path.join(d, "py"), BIN, os.environ["PATH"]]))
            r = subprocess.run(command, shell=True, cwd=d, env=env,
                               capture_output=True)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            half = velmora.read_field(os.path.join(d, "half.fld"))
            whole = velmora.read_field(io.BytesIO(run("wave_source 64 0.01 1e-6 0.002", b"")))
            np.testing.assert_array_equal(half.values, 0.5 * whole.values)
            np.testing.assert_allclose(velmora.read_table(os.path.join(d, "mask.dat")),
                                       half.intensity, rtol=1e-15)
            self.assertIn(b"Peakmeter: ratio=", r.stderr)
            self.assertIn(b"peak 1.0", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
