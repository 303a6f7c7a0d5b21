#!/usr/bin/env python3
"""Every point-by-point program against cat of the same input.

Each program that changes every point on its own (the holes and stops,
every shape of aperture grey and --hard, absorber, thin_lens, zernike,
to_plane, the two-field programs, the mask tables, wave_source, pad and
crop) runs from a file to /dev/null against cat of its input file(s) to
/dev/null, whole processes taking turns round after round, at the default
thread count; ratio of medians. Target: at most 1.3 x cat.

References: "cat" is cat of the field of N points; the two-field programs
(wave_multiply, wave_merge, power_merge, beam_splitter) are held against
cat of both fields, the mask tables against cat of the field and the table,
wave_source against cat of the field it writes, pad N of the N/2 field
against cat of the N field it writes. wave_divide and beam_splitter write
their second field into /dev/null.

    /usr/bin/python3 bench/points_bench.py [BIN_DIR] [N,N...]
    ROUNDS=11 by default; BEFORE=DIR also runs the programs of DIR (an
    unchanged build's bin/) in the same rounds, taking turns (the two
    swap places every round), and checks that both write the same bytes. ONLY=word,word keeps the commands whose
    label holds one of the words (cat always stays).
"""

import filecmp
import os
import statistics
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import run_once  # noqa: E402

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
sizes = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "4096,2048").split(",")]
rounds = int(os.environ.get("ROUNDS", "11"))
before = os.environ.get("BEFORE")
only = [w for w in os.environ.get("ONLY", "").split(",") if w]


def load():
    return os.getloadavg()[0]


def make(argv, out, stdin=None):
    with open(out, "wb") as f, open(stdin or os.devnull, "rb") as fin:
        subprocess.run(argv, stdin=fin, stdout=f, check=True)


def commands(n, work, b):
    """(label, reference label, argv, stdin path) of every command, with
    the programs of directory b."""
    p = lambda name: os.path.join(b, name)
    src, other = work["src"], work["other"]
    ap = lambda *a: [p("aperture")] + list(a)
    shapes = [
        ("circle", ["circle", "0.004"]),
        ("annulus", ["annulus", "0.004", "0.0012"]),
        ("rectangle", ["rectangle", "0.006", "0.004", "--angle", "30"]),
        ("polygon 1000", ["polygon", "1000", "0.004"]),
        ("hexagons 3", ["hexagons", "3", "0.001", "0.00002"]),
        ("hexagons 20", ["hexagons", "20", "0.0002", "0.000005"]),
        ("spider 4", ["spider", "4", "0.0001"]),
        ("spider 1000", ["spider", "1000", "0.00001"]),
    ]
    cmds = [
        ("pad (same N)", "cat", [p("pad"), str(n)], src),
        ("pad N of N/2", "cat", [p("pad"), str(n)], work["half"]),
        ("crop N/2", "cat", [p("crop"), str(n // 2)], src),
        ("round_hole", "cat", [p("round_hole"), "0.004"], src),
        ("round_stop", "cat", [p("round_stop"), "0.004"], src),
        ("box_hole", "cat", [p("box_hole"), "0.006", "0.004", "0", "0", "30"], src),
        ("box_stop", "cat", [p("box_stop"), "0.006", "0.004", "0", "0", "30"], src),
    ]
    for name, args in shapes:
        cmds.append((f"aperture {name}", "cat", ap(*args), src))
        cmds.append((f"aperture {name} --hard", "cat", ap(*args, "--hard"), src))
    cmds.append(("aperture spider 4 --stop", "cat", ap("spider", "4", "0.0001", "--stop"), src))
    cmds.append(("aperture circle --stop --hard", "cat",
                 ap("circle", "0.004", "--stop", "--hard"), src))
    cmds += [
        ("absorber 1", "cat", [p("absorber"), "1"], src),
        ("absorber 0.5", "cat", [p("absorber"), "0.5"], src),
        ("thin_lens 1", "cat", [p("thin_lens"), "1"], src),
        ("zernike 4 0", "cat", [p("zernike"), "4", "0", "0.004", "0.2"], src),
        ("zernike 8 4", "cat", [p("zernike"), "8", "4", "0.004", "0.2"], src),
        ("to_plane", "cat", [p("to_plane")], work["sph"]),
        ("wave_divide /dev/null 0.3", "cat", [p("wave_divide"), "/dev/null", "0.3"], src),
        ("wave_source", "cat", [p("wave_source"), str(n), "0.01", "1e-6", "0.002"], None),
        ("wave_source plane", "cat", [p("wave_source"), str(n), "0.01", "1e-6"], None),
        ("wave_multiply", "cat 2", [p("wave_multiply"), other], src),
        ("wave_merge", "cat 2", [p("wave_merge"), other], src),
        ("power_merge", "cat 2", [p("power_merge"), other], src),
        ("beam_splitter 0.3", "cat 2", [p("beam_splitter"), "0.3", other, "/dev/null"], src),
        ("power_mask", "cat power table", [p("power_mask"), work["ptab"]], src),
        ("wavefront_mask", "cat phase table", [p("wavefront_mask"), work["wtab"]], src),
    ]
    if only:
        cmds = [c for c in cmds if any(w in c[0] for w in only)]
    return cmds


def run_size(n):
    tmp = tempfile.mkdtemp(prefix="velmora-points-")
    w = {k: os.path.join(tmp, k + ".fld") for k in ("src", "other", "half", "sph")}
    w["ptab"] = os.path.join(tmp, "power.txt")
    w["wtab"] = os.path.join(tmp, "phase.txt")
    p = lambda name: os.path.join(bin_dir, name)
    make([p("wave_source"), str(n), "0.01", "1e-6", "0.002"], w["src"])
    make([p("wave_source"), str(n), "0.01", "1e-6", "0.001"], w["other"])
    make([p("wave_source"), str(n // 2), "0.005", "1e-6", "0.002"], w["half"])
    # The same field in spherical coordinates (curvature 0.01 in the header).
    with open(w["src"], "rb") as f, open(w["sph"], "wb") as g:
        head = bytearray(f.read(56))
        head[32:40] = struct.pack("<d", 0.01)
        g.write(head)
        while True:
            block = f.read(1 << 24)
            if not block:
                break
            g.write(block)
    # Tables of N x N values from the writers: a lens phase for the phase
    # table, so that the values vary.
    subprocess.run(f"{p('thin_lens')} 2 < {w['src']} | {p('dump_wavefront')} {w['wtab']} {n}"
                   f" > /dev/null", shell=True, check=True)
    subprocess.run([p("dump_power"), w["ptab"], str(n)], stdin=open(w["src"], "rb"),
                   stdout=subprocess.DEVNULL, check=True)
    refs = {
        "cat": ["cat", w["src"]],
        "cat 2": ["cat", w["src"], w["other"]],
        "cat power table": ["cat", w["src"], w["ptab"]],
        "cat phase table": ["cat", w["src"], w["wtab"]],
    }
    after = commands(n, w, bin_dir)
    old = commands(n, w, before) if before else []
    used = sorted({c[1] for c in after})
    runs = [(r, refs[r], None) for r in used]
    for i, (label, _, argv, stdin) in enumerate(after):
        runs.append((label, argv, stdin))
        if old:
            runs.append((label + " [before]", old[i][2], old[i][3]))
    if old:  # the same bytes out of both builds
        for i, (label, _, argv, stdin) in enumerate(after):
            a, b2 = os.path.join(tmp, "a.out"), os.path.join(tmp, "b.out")
            make(argv, a, stdin)
            make(old[i][2], b2, old[i][3])
            if not filecmp.cmp(a, b2, shallow=False):
                sys.exit(f"{label}: the output differs from the build in {before}")
            os.unlink(a)
            os.unlink(b2)
    times = {r[0]: [] for r in runs}
    loads = [load()]
    for k in range(rounds + 1):
        # The two builds of a program swap places every round: a run
        # that follows one freeing much memory finds its pages sooner.
        order = list(runs)
        if old and k % 2:
            for i in range(len(order) - 1):
                if order[i + 1][0] == order[i][0] + " [before]":
                    order[i], order[i + 1] = order[i + 1], order[i]
        for label, argv, stdin in order:
            t, _, rc = run_once(argv, stdin)
            if rc != 0:
                sys.exit(f"{label}: exit status {rc}")
            if k:
                times[label].append(t)
        loads.append(load())
    med = {k: statistics.median(v) for k, v in times.items()}
    print(f"\nN = {n}, {rounds} rounds, load {min(loads):.1f} to {max(loads):.1f}")
    head = f"  {'program':<34} {'median s':>9} {'ref':>16} {'ref s':>8} {'ratio':>6}"
    if old:
        head += f" {'before s':>9} {'ratio':>6}"
    print(head)
    for r in used:
        print(f"  {r:<34} {med[r]:9.4f}")
    for label, ref, _, _ in after:
        line = (f"  {label:<34} {med[label]:9.4f} {ref:>16} {med[ref]:8.4f} "
                f"{med[label] / med[ref]:6.2f}")
        if old:
            b = med[label + " [before]"]
            line += f" {b:9.4f} {b / med[ref]:6.2f}"
        print(line, flush=True)
    for name in os.listdir(tmp):
        os.unlink(os.path.join(tmp, name))
    os.rmdir(tmp)


for n in sizes:
    run_size(n)
