#!/usr/bin/env python3
"""The measures against the read of their field: strehl on a pupil, and
spot_info and dump_png on its focus, at N = 4096 (256 MiB) and 2048.

The read is that of `absorber 1` (which reads the field, multiplies by
nothing and passes it on) from the same file to /dev/null; target: each
measure at most 2 x that. strehl reads the pupil (a disk of radius N/4
with 0.2 wave of coma), the others its focus (thin_lens 1 | advance 1).
Whole processes take turns, round after round; the ratios of medians
against the read, and the load (uptime) before and after, are printed.

    python3 bench/measures_bench.py [BIN_DIR] [N,N...]  # ROUNDS=9 by default

With BEFORE=DIR, the programs of DIR (another build) take turns with those
of BIN_DIR in every comparison, each line "(before)" beside its own, and
the reports of the two builds must be the same.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from benchlib import compare as compare_one  # noqa: E402

bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
sizes = [int(v) for v in (sys.argv[2] if len(sys.argv) > 2 else "4096,2048").split(",")]
prog = lambda name: os.path.join(bin_dir, name)
rounds = int(os.environ.get("ROUNDS", "9"))
before = os.environ.get("BEFORE")


def compare(title, commands, rounds):
    """With BEFORE, each measure also from the other build, taking turns;
    the reference (the read) from this build alone."""
    if before:
        both = [commands[0]]
        for label, argv, fin, fout in commands[1:]:
            old = [os.path.join(before, os.path.basename(a))
                   if os.path.dirname(a) == bin_dir else a for a in argv]
            both += [(label + " (before)", old, fin, fout), (label, argv, fin, fout)]
        commands = both
    return compare_one(title, commands, rounds=rounds)


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def ratios(result, read, target=2.0):
    """The ratio of each measure's median to the read's, against the target."""
    ref = result[read][0]
    for label, (med, _, _) in result.items():
        if label == read or label.endswith("(before)"):
            continue
        r = med / ref
        print(f"  {label:<34} {r:5.2f} x the read  "
              f"{'within' if r <= target else 'above'} {target:g} x")


def report(argv, stdin):
    r = subprocess.run(argv, stdin=open(stdin, "rb"), capture_output=True, check=True)
    return r.stdout + r.stderr


for n in sizes:
    work = tempfile.mkdtemp(prefix="velmora-bench-")
    pupil = os.path.join(work, "pupil.fld")
    focus = os.path.join(work, "focus.fld")
    side, radius = 0.01, 0.01 / 4
    with open(pupil, "wb") as f:
        subprocess.run("%s %d %g 1e-6 | %s %g | %s 3 1 %g 0.2" % (
            prog("wave_source"), n, side, prog("round_hole"), radius,
            prog("zernike"), radius), shell=True, stdout=f, check=True)
    with open(focus, "wb") as f:
        subprocess.run("%s 1 | %s 1 2> /dev/null" % (prog("thin_lens"), prog("advance")),
                       shell=True, stdin=open(pupil, "rb"), stdout=f, check=True)
    png = os.path.join(work, "f.png")
    table = os.path.join(work, "ee.dat")
    if before:
        for name, args, src in (("strehl", [], pupil), ("spot_info", [], focus),
                                ("spot_info", [table], focus)):
            new = report([prog(name)] + args, src)
            old = report([os.path.join(before, name)] + args, src)
            if new != old:
                sys.exit("%s: the two builds' reports differ" % name)
    print(f"\nload before N = {n}: {load()}")
    read = "absorber 1 (the read)"
    r = compare(f"N = {n}, the pupil from a file", [
        (read, [prog("absorber"), "1"], pupil, os.devnull),
        ("strehl", [prog("strehl")], pupil, os.devnull),
        ("strehl 1", [prog("strehl"), "1"], pupil, os.devnull),
    ], rounds=rounds)
    ratios(r, read)
    # spot_info's report goes to standard error: into a file.
    quiet = lambda *argv: ["sh", "-c", '"$0" "$@" 2> /dev/null'] + list(argv)
    r = compare(f"N = {n}, the focus from a file", [
        (read, [prog("absorber"), "1"], focus, os.devnull),
        ("spot_info", quiet(prog("spot_info")), focus, os.devnull),
        ("spot_info TABLE", quiet(prog("spot_info"), table), focus, os.devnull),
        ("dump_png F", [prog("dump_png"), png], focus, os.devnull),
        ("dump_png F log 5", [prog("dump_png"), png, "log", "5"], focus, os.devnull),
        ("dump_png F phase", [prog("dump_png"), png, "phase"], focus, os.devnull),
        ("dump_png F crop (256 x 256)",
         [prog("dump_png"), png, "crop", "0", "0", str(side / n * 256)],
         focus, os.devnull),
    ], rounds=rounds)
    # The shell that quiets spot_info costs the same as a shell around the
    # read: measured beside it.
    r2 = compare(f"N = {n}, the focus from a file, both through sh", [
        (read, quiet(prog("absorber"), "1"), focus, os.devnull),
        ("spot_info", quiet(prog("spot_info")), focus, os.devnull),
        ("spot_info TABLE", quiet(prog("spot_info"), table), focus, os.devnull),
    ], rounds=rounds)
    del r["spot_info"], r["spot_info TABLE"]
    ratios(r, read)
    ratios(r2, read)
    # On one thread: the work itself, against a read on one thread, less
    # at the mercy of the machine's other jobs.
    one = lambda *argv: ["env", "VELMORA_THREADS=1"] + list(argv)
    r = compare(f"N = {n}, on one thread (VELMORA_THREADS=1)", [
        (read, one(prog("absorber"), "1"), pupil, os.devnull),
        ("strehl", one(prog("strehl")), pupil, os.devnull),
        ("spot_info", one(*quiet(prog("spot_info"))), focus, os.devnull),
        ("spot_info TABLE", one(*quiet(prog("spot_info"), table)), focus, os.devnull),
        ("dump_png F", one(prog("dump_png"), png), focus, os.devnull),
        ("dump_png F log 5", one(prog("dump_png"), png, "log", "5"), focus, os.devnull),
        ("dump_png F phase", one(prog("dump_png"), png, "phase"), focus, os.devnull),
    ], rounds=rounds)
    ratios(r, read)
    print(f"load after N = {n}: {load()}")
    for name in os.listdir(work):
        os.unlink(os.path.join(work, name))
    os.rmdir(work)
