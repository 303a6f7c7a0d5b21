#!/usr/bin/python3
"""A randomized hostile campaign against the programs that write files, run
by hand (not part of the test suite), as root for the full-disk and
sticky-folder parts:

    /usr/bin/python3 fuzz/kill_campaign.py BIN_DIR [--kills N] [--seed S] [-j J]

Parts, each with its counts of runs and of runs where something was lost:
  kills     a writer killed by a signal that ends it (SIGINT ... SIGUSR2) at a random
            moment of a long run, F absent, older, of two names or a link of
            one's own: afterwards no temporary, and F absent, the older file
            byte for byte, empty (in place) or the complete new file;
  moments   the same at exact moments of the write (stop_at_write preloaded:
            before the first and second write, the close, the rename);
  pipelines a random stage of a pipeline of writers killed: no later stage
            exits 0, and every file is whole, older or absent/empty;
  disks     a small tmpfs with a random size and inode count, partly filled:
            F is the older file or the complete new one, nothing else left;
  sticky    files and links of uid 65534 in sticky and plain folders:
            refused with the target unchanged, or written as the rules say;
  hostile   extreme arguments and header words for the phase programs and
            focus_advance: refused with one line, or a finite field;
  names     hostile names for F (empty, folders, loops, too long, dangling
            links): one line and nothing left, or a whole file.
"""
import argparse
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

WRITERS = {
    # program: (args with F for the file, grid)
    "dump_power": (["F", "2048"], 2048),
    "dump_wavefront": (["F", "2048"], 2048),
    "dump_profiles": (["F"], 2048),
    "dump_picture": (["F", "256"], 2048),
    "wave_divide": (["F"], 2048),
    # The second input is the first once more (standard input is a file).
    "beam_splitter": (["0.5", "/dev/stdin", "F"], 2048),
}
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE, signal.SIGQUIT,
           signal.SIGXCPU, signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2]
STATES = ["absent", "older", "two names", "own link"]
OLD = b"an older file\n"


def field(n, size=0.01, lam=1e-6, double1=0.0, values=None):
    head = struct.pack("<iddiiiddd", n, size, lam, 7, -8, 9, double1, 0.5, -1e300)
    if values is None:
        # A Gaussian beam: every program has something to write.
        import array
        re = array.array("d")
        step = size / n
        for i in range(n):
            y = (i - n // 2) * step
            for j in range(n):
                x = (j - n // 2) * step
                re.append(math.exp(-(x * x + y * y) / (size / 5) ** 2))
        im = array.array("d", [0.0]) * (n * n)
        return head + re.tobytes() + im.tobytes()
    return head + values


class Campaign:
    def __init__(self, bin_dir, shim, root):
        self.bin = bin_dir
        self.shim = shim
        self.root = root
        self.counts = {}
        self.lost = {}
        self.notes = []
        self.inputs = {}
        self.complete = {}

    def count(self, part, ok, note=""):
        self.counts[part] = self.counts.get(part, 0) + 1
        if not ok:
            self.lost[part] = self.lost.get(part, 0) + 1
            if len(self.notes) < 40:
                self.notes.append(part + ": " + note)

    def prog(self, name):
        return os.path.join(self.bin, name)

    def prepare(self):
        grids = {g for _, g in WRITERS.values()}
        for g in grids:
            path = os.path.join(self.root, "in%d" % g)
            with open(path, "wb") as f:
                subprocess.run([self.prog("wave_source"), str(g), "0.01", "1e-6", "0.002"],
                               stdout=f, check=True)
            self.inputs[g] = path
        # The complete file of each writer, from a plain run.
        for p, (args, g) in WRITERS.items():
            d = tempfile.mkdtemp(dir=self.root)
            r = self.run(p, args, g, d)
            assert r == 0, p
            with open(os.path.join(d, "F"), "rb") as f:
                self.complete[p] = f.read()
            shutil.rmtree(d)

    def run(self, p, args, g, d, env=None, delay=None, sig=None):
        with open(self.inputs[g], "rb") as fin:
            proc = subprocess.Popen([self.prog(p)] + args, cwd=d, stdin=fin,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=env, restore_signals=True)
            if delay is not None:
                time.sleep(delay)
                try:
                    proc.send_signal(sig)
                except ProcessLookupError:
                    pass
            return proc.wait()

    @staticmethod
    def make(d, state):
        if state in ("older", "two names"):
            with open(os.path.join(d, "F"), "wb") as f:
                f.write(OLD)
        if state == "two names":
            os.link(os.path.join(d, "F"), os.path.join(d, "G"))
        if state == "own link":
            with open(os.path.join(d, "T"), "wb") as f:
                f.write(OLD)
            os.symlink("T", os.path.join(d, "F"))

    def judge(self, p, d, state, status):
        """What is left, against what may be left; '' when nothing was lost."""
        names = sorted(os.listdir(d))
        temps = [n for n in names if n.startswith(".")]
        if temps:
            return "temporary left: %s" % temps
        whole = self.complete[p]
        target = os.path.join(d, "T" if state == "own link" else "F")
        got = open(target, "rb").read() if os.path.exists(target) else None
        if status == 0:
            return "" if got == whole else "exit 0 with an incomplete file"
        if state == "absent":
            ok = got is None or got == whole
        elif state == "older":
            ok = got == OLD or got == whole
        else:
            # In place: untouched until it is opened, empty after.
            ok = got in (OLD, b"", whole)
        return "" if ok else "%s: %r... (%d bytes) after status %d" % (
            state, (got or b"")[:20], len(got or b""), status)

    # ---- parts ----

    def timed_kill(self, rnd):
        p = rnd.choice(list(WRITERS))
        args, g = WRITERS[p]
        state = rnd.choice(STATES)
        sig = rnd.choice(SIGNALS)
        d = tempfile.mkdtemp(dir=self.root)
        self.make(d, state)
        # Half of the kills come at a random time of the run, half a random
        # time after the file was opened (a temporary seen, or F emptied).
        after_open = rnd.random() < 0.5
        delay = rnd.uniform(0, self.duration[p] if not after_open else 0.01)
        target = os.path.join(d, "T" if state == "own link" else "F")
        with open(self.inputs[g], "rb") as fin:
            proc = subprocess.Popen([self.prog(p)] + args, cwd=d, stdin=fin,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seen = False
            while after_open and proc.poll() is None:
                if any(n.startswith(".") for n in os.listdir(d)) or (
                        state != "absent" and state != "older" and os.path.exists(target)
                        and os.path.getsize(target) != len(OLD)):
                    seen = True
                    break
            time.sleep(delay)
            try:
                proc.send_signal(sig)
            except ProcessLookupError:
                pass
            status = proc.wait()
        if seen and status == -sig:
            self.counts["kills seen while the file was open"] = \
                self.counts.get("kills seen while the file was open", 0) + 1
        what = self.judge(p, d, state, status)
        if status not in (0, -sig):
            what = what or "status %d after signal %d" % (status, sig)
        self.count("kills" + (" in place" if state in ("two names", "own link") else ""),
                   not what, "%s %s sig %d at %.3fs: %s" % (p, state, sig, delay, what))
        shutil.rmtree(d)

    def moment_kill(self, rnd):
        p = rnd.choice(list(WRITERS))
        args, g = WRITERS[p]
        state = rnd.choice(STATES)
        sig = rnd.choice(SIGNALS)
        moment = rnd.choice(["write1", "write2", "write3", "close", "rename"])
        d = tempfile.mkdtemp(dir=self.root)
        self.make(d, state)
        env = dict(os.environ, LD_PRELOAD=self.shim, VELMORA_STOP_AT=moment)
        with open(self.inputs[g], "rb") as fin:
            proc = subprocess.Popen([self.prog(p)] + args, cwd=d, stdin=fin,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            stopped = False
            while True:
                pid, st = os.waitpid(proc.pid, os.WUNTRACED)
                if os.WIFSTOPPED(st):
                    stopped = True
                    os.kill(proc.pid, sig)
                    os.kill(proc.pid, signal.SIGCONT)
                    continue
                status = os.WEXITSTATUS(st) if os.WIFEXITED(st) else -os.WTERMSIG(st)
                break
            proc.returncode = status
        what = self.judge(p, d, state, status)
        if stopped and status != -sig:
            what = what or "status %d after signal %d" % (status, sig)
        self.count("moments", not what, "%s %s sig %d at %s: %s" % (p, state, sig, moment, what))
        shutil.rmtree(d)

    def pipeline_kill(self, rnd):
        d = tempfile.mkdtemp(dir=self.root)
        stages = [["absorber", "1"], ["dump_power", "A", "512"], ["wave_divide", "B"],
                  ["dump_wavefront", "C", "512"], ["dump_picture", "D"]]
        rnd.shuffle(stages)
        for s in stages[:2]:
            if len(s) > 1 and rnd.random() < 0.5 and s[1].isalpha():
                with open(os.path.join(d, s[1]), "wb") as f:
                    f.write(OLD)
        procs = []
        src = subprocess.Popen([self.prog("wave_source"), "1024", "0.01", "1e-6", "0.002"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=d)
        prev = src.stdout
        procs.append(src)
        last = open(os.path.join(d, "last.out"), "wb")
        for s in stages:
            q = subprocess.Popen([self.prog(s[0])] + s[1:], stdin=prev, stdout=subprocess.PIPE
                                 if s is not stages[-1] else last,
                                 stderr=subprocess.DEVNULL, cwd=d)
            prev.close()
            prev = q.stdout
            procs.append(q)
        victim = rnd.randrange(len(procs))
        time.sleep(rnd.uniform(0, 0.4))
        try:
            procs[victim].send_signal(rnd.choice(SIGNALS))
        except ProcessLookupError:
            pass
        statuses = [q.wait() for q in procs]
        last.close()
        problems = []
        if statuses[victim] < 0:
            # A stage killed after it had sent its whole record (a slow exit)
            # lets the rest finish; otherwise no later stage may exit 0.
            later = [st for st in statuses[victim + 1:]]
            whole = os.path.getsize(os.path.join(d, "last.out")) == 56 + 16 * 1024 * 1024
            if any(st == 0 for st in later) and not (whole and all(st == 0 for st in later)):
                problems.append("a stage after the killed one exited 0: %s" % statuses)
            if whole and all(st == 0 for st in later):
                self.counts["pipelines: killed after sending all"] = \
                    self.counts.get("pipelines: killed after sending all", 0) + 1
        os.unlink(os.path.join(d, "last.out"))
        temps = [n for n in os.listdir(d) if n.startswith(".")]
        if temps:
            problems.append("temporaries %s" % temps)
        for name in "ABCD":
            path = os.path.join(d, name)
            if os.path.exists(path):
                data = open(path, "rb").read()
                if data != OLD and not self.looks_whole(name, data):
                    problems.append("%s cut short (%d bytes)" % (name, len(data)))
        self.count("pipelines", not problems, "; ".join(problems))
        shutil.rmtree(d)

    @staticmethod
    def looks_whole(name, data):
        if name == "B":  # a field of 1024 points
            return len(data) == 56 + 16 * 1024 * 1024
        if name == "D":
            return data.rstrip().endswith(b"%%EOF") or b"showpage" in data[-200:]
        return data.endswith(b"\n\n") and data.count(b"\n") == 512 * 513

    def disk(self, rnd):
        p = rnd.choice(list(WRITERS))
        args, g = WRITERS[p]
        d = tempfile.mkdtemp(dir=self.root)
        size_k = rnd.choice([16, 64, 256, 1024, 4096, 16384])
        inodes = rnd.choice([2, 3, 4, 8, 64])
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk,nr_inodes=%d" % (size_k, inodes),
                            "tmpfs", d], capture_output=True)
        if r.returncode != 0:
            self.count("disks (not mounted)", True)
            os.rmdir(d)
            return
        try:
            state = rnd.choice(["absent", "older", "older", "two names"])
            try:
                self.make(d, state)
            except OSError:
                pass
            # What the name holds, whatever the full disk let be made.
            path = os.path.join(d, "F")
            if not os.path.exists(path):
                state = "absent"
            elif os.stat(path).st_nlink > 1:
                state = "two names"
            elif open(path, "rb").read() == OLD:
                state = "older"
            else:
                os.unlink(path)
                state = "absent"
            # Fill part of the rest.
            try:
                with open(os.path.join(d, "filler"), "wb") as f:
                    f.write(b"x" * rnd.randrange(0, size_k * 1024))
            except OSError:
                pass
            for k in range(rnd.randrange(0, 4)):
                try:
                    open(os.path.join(d, "small%d" % k), "wb").close()
                except OSError:
                    break
            before = sorted(os.listdir(d))
            status = self.run(p, args, g, d)
            after = sorted(os.listdir(d))
            extra = [n for n in after if n not in before and n != "F"]
            what = self.judge(p, d, state, status)
            if extra:
                what = what or "left %s" % extra
            if state == "absent" and status != 0 and "F" in after:
                what = what or "an F left after a failure"
            self.count("disks", not what, "%s %dk %d inodes %s: %s" % (p, size_k, inodes, state, what))
        finally:
            subprocess.run(["umount", "-l", d])
            shutil.rmtree(d, ignore_errors=True)

    def sticky(self, rnd):
        p = rnd.choice(list(WRITERS))
        args, g = WRITERS[p]
        args = [a if a != "2048" else "16" for a in args]
        d = tempfile.mkdtemp(dir=self.root)
        folder_kind = rnd.choice(["sticky", "plain", "theirs"])
        folder = os.path.join(d, "f")
        os.mkdir(folder)
        os.chmod(folder, 0o1777 if folder_kind != "plain" else 0o755)
        if folder_kind == "theirs":
            os.chown(folder, 65534, 65534)
        secret = os.path.join(d, "secret")
        with open(secret, "wb") as f:
            f.write(b"private\n")
        os.chmod(secret, 0o600)
        kind = rnd.choice(["link", "file"])
        owner = rnd.choice([0, 65534])
        path = os.path.join(folder, "out")
        if kind == "link":
            os.symlink(secret, path)
            os.lchown(path, owner, owner)
        else:
            with open(path, "wb") as f:
                f.write(b"their file\n")
            os.chmod(path, 0o666)
            os.chown(path, owner, owner)
        trusted = owner == 0 or (folder_kind == "theirs" and owner == 65534)
        refuse = not trusted and (kind == "link" or folder_kind != "plain")
        with open(self.inputs[g], "rb") as fin:
            r = subprocess.run([self.prog(p)] + [("f/out" if a == "F" else a) for a in args],
                               cwd=d, stdin=fin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        target = secret if kind == "link" else path
        got = open(target, "rb").read()
        old = b"private\n" if kind == "link" else b"their file\n"
        err = r.stderr.decode()
        if refuse:
            ok = r.returncode == 1 and got == old and err.count("\n") == 1 and "another user" in err
        else:
            ok = r.returncode == 0 and got != old
        self.count("sticky", ok, "%s %s of %d in %s folder: status %d %r" % (
            p, kind, owner, folder_kind, r.returncode, err))
        shutil.rmtree(d)

    def names(self, rnd):
        """Hostile names for F: one line and nothing left, or a whole file."""
        p = rnd.choice(list(WRITERS))
        args, g = WRITERS[p]
        args = [a if a != "2048" else "16" for a in args]
        d = tempfile.mkdtemp(dir=self.root)
        os.mkdir(os.path.join(d, "dir"))
        with open(os.path.join(d, "plain"), "wb") as f:
            f.write(OLD)
        os.symlink("loop", os.path.join(d, "loop"))
        os.symlink("nowhere/x", os.path.join(d, "dangling"))
        os.mkfifo(os.path.join(d, "fifo"))
        name = rnd.choice([
            "", "/", ".", "..", "dir", "dir/", "missing/", "missing/x", "plain/", "plain/x",
            "loop", "loop/x", "dangling", "a" * rnd.randrange(240, 260),
            "dir/" + "b" * rnd.randrange(240, 260), "x" * 5000, "new\nline", "-", " ",
            "dir/../plain", "./plain", "dir//out", "\u00e9" * rnd.randrange(100, 130)])
        before = {n: open(os.path.join(d, n), "rb").read() for n in ["plain"]}
        with open(self.inputs[g], "rb") as fin:
            r = subprocess.run([self.prog(p)] + [name if a == "F" else a for a in args],
                               cwd=d, stdin=fin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=20)
        err = r.stderr.decode("utf-8", "replace")
        temps = [n for _, _, files in os.walk(d) for n in files if n.startswith(".")]
        ok = not temps
        if r.returncode == 0:
            ok = ok and err == ""
        else:
            ok = ok and r.returncode == 1 and r.stdout == b"" and err.count("\n") == 1 \
                and err.startswith(p) and open(os.path.join(d, "plain"), "rb").read() == before["plain"]
        self.count("names", ok, "%s %r: status %d %r temps %s" % (p, name[:40], r.returncode,
                                                                err[:120], temps))
        shutil.rmtree(d)

    def hostile(self, rnd):
        big = lambda: rnd.choice(["1e300", "-1e300", "1e308", "1e200", "1e151", "1e-300",
                                  "5e-302", "1e17", "3e16", "1e-320", "0.5", "1", "20"])
        kind = rnd.choice(["thin_lens", "zernike", "focus_advance", "to_plane", "wavefront_mask"])
        size = float(rnd.choice(["0.01", "20", "1e300", "1e-300", "1e151"]))
        lam = float(rnd.choice(["1e-6", "1e300", "1e-300"]))
        double1 = 0.0
        if kind == "thin_lens":
            args = [big()] + ([big(), big()] if rnd.random() < 0.5 else [])
        elif kind == "zernike":
            n = rnd.choice([0, 2, 4, 6])
            m = rnd.choice([v for v in range(-n, n + 1) if (n - abs(v)) % 2 == 0])
            args = [str(n), str(m), big(), big()] + ([big(), big()] if rnd.random() < 0.5 else [])
        elif kind == "focus_advance":
            args = [big(), big()]
            double1 = float(rnd.choice(["0", "1e300", "1", "-1e-300"]))
        elif kind == "to_plane":
            args = []
            double1 = float(rnd.choice(["1e300", "1e-300", "1", "1e200"]))
        else:
            args = ["m"]
        n = 16
        d = tempfile.mkdtemp(dir=self.root)
        if kind == "wavefront_mask":
            with open(os.path.join(d, "m"), "w") as f:
                f.write("".join("%s\n" % big() for _ in range(n * n)))
        data = field(n, size, lam, double1, struct.pack("<%dd" % (2 * n * n),
                     *([0.5] * (n * n) + [0.25] * (n * n))))
        r = subprocess.run([self.prog(kind)] + args, input=data, capture_output=True, cwd=d)
        err = r.stderr.decode()
        if r.returncode == 0:
            vals = struct.unpack("<%dd" % (2 * n * n), r.stdout[56:])
            head = struct.unpack("<iddiiiddd", r.stdout[:56])
            ok = all(math.isfinite(v) for v in vals) and math.isfinite(head[1])
            # Nothing passes untouched when a phase was asked for (a phase
            # of 0 turns aside).
            what = "non-finite output"
        else:
            ok = r.returncode == 1 and r.stdout == b"" and err.count("\n") == 1 and \
                err.startswith(kind + ":")
            what = "refusal %d %r" % (r.returncode, err)
        self.count("hostile", ok, "%s %s size %g lambda %g double1 %g: %s" % (
            kind, args, size, lam, double1, what))
        shutil.rmtree(d)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bin")
    ap.add_argument("--shim", default="")
    ap.add_argument("--kills", type=int, default=1000)
    ap.add_argument("--moments", type=int, default=400)
    ap.add_argument("--pipelines", type=int, default=300)
    ap.add_argument("--disks", type=int, default=200)
    ap.add_argument("--sticky", type=int, default=200)
    ap.add_argument("--hostile", type=int, default=1000)
    ap.add_argument("--names", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-j", type=int, default=6)
    a = ap.parse_args()
    import resource
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT, SIGXCPU dump no core
    shim = a.shim or os.path.join(os.path.dirname(os.path.abspath(a.bin)), "tests",
                                  "libvelmora_stop_at_write.so")
    root = tempfile.mkdtemp(prefix="velmora-campaign-")
    c = Campaign(os.path.abspath(a.bin), shim, root)
    c.prepare()
    c.duration = {}
    for p, (args, g) in WRITERS.items():
        d = tempfile.mkdtemp(dir=root)
        t = time.time()
        c.run(p, args, g, d)
        c.duration[p] = (time.time() - t) * 1.1
        shutil.rmtree(d)
    print("plain runs (s):", {p: round(t, 3) for p, t in c.duration.items()})
    master = random.Random(a.seed)
    jobs = [c.timed_kill] * a.kills + [c.moment_kill] * a.moments + \
           [c.pipeline_kill] * a.pipelines + [c.hostile] * a.hostile + \
           [c.names] * a.names
    if os.geteuid() == 0:
        jobs += [c.sticky] * a.sticky
    seeds = [master.randrange(1 << 30) for _ in jobs]
    with ThreadPoolExecutor(a.j) as ex:
        list(ex.map(lambda js: js[0](random.Random(js[1])), zip(jobs, seeds)))
    if os.geteuid() == 0:
        for k in range(a.disks):  # mounts one at a time
            c.disk(random.Random(master.randrange(1 << 30)))
    for part in sorted(c.counts):
        print("%-22s %5d runs, %d lost" % (part, c.counts[part], c.lost.get(part, 0)))
    for n in c.notes:
        print("  " + n)
    shutil.rmtree(root, ignore_errors=True)
    return 1 if c.lost else 0


if __name__ == "__main__":
    sys.exit(main())
