#!/usr/bin/env python3
"""End-to-end benchmark of the torvak commands against tar, gzip, pigz and zip on the same tree.

usage: bench/commands.py TORVAK CORPUS_DIR [--runs N] [--only create,extract,verify,sign,small]

Each command runs N times (default 3) in a scratch directory next to nothing else, the
commands of a comparison taking turns round by round; the script prints, per command, the
median wall time, the throughput over the corpus's bytes,
the peak resident memory of the process, the output size, and the throughput ratios of
torvak against the reference tools measured in the same run. The page cache is warm for
every tool alike (the corpus is read once before timing).

"sign" times signed work against the same work unsigned, in the same run: `torvak -cS` (create,
hash every file, sign, fetch a time stamp) against `torvak -c`, and `torvak -dV` (check the
signature with a CRL and every file's digest) against `torvak -d` on the same signed archive.
The key store, the CRL and the time-stamp authority are the test suite's, made in the scratch
directory and served from 127.0.0.1, so the time-stamp round trip costs next to nothing. The
limits are 1.15x for signing and 1.25x for checking.

torvak runs with TORVAK_THREADS=1 and with TORVAK_THREADS=2 (--threads chooses the second
count); pigz (Debian package pigz, not needed by the tests) uses every processor it may.
When pigz is not installed its comparison is left out. Extraction writes into /dev/shm where
it exists; "extract" also extracts half of the corpus's top-level directories, named on the
command line, with both thread counts. "small" extracts a generated tree of 50,000 files of a
few hundred bytes.

On a machine other processes keep busy, run the script with a real-time priority (as root:
`chrt -f 10 python3 bench/commands.py ...`): every command it times inherits it, torvak and the
reference tools alike, so the other processes no longer decide who waits for a processor.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))

SIGN_LIMIT = 1.15
CHECK_LIMIT = 1.25


def tree_bytes(root):
    total = 0
    for dirpath, _, files in os.walk(root):
        for name in files:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path) and not os.path.islink(path):
                total += os.path.getsize(path)
    return total


GNU_TIME = "/usr/bin/time"


def run_once(argv, cwd, shell=False, env=None):
    """Runs one command; returns (seconds, peak RSS in KiB, CPU seconds of its process tree).

    A process forked from this script starts with the script's own memory, and the kernel's
    peak-RSS figure keeps that through exec, so the child's rusage would report at least the
    Python interpreter's size. When GNU time is there, the command runs under it instead: its
    child is forked from the small time process, and time reports the peak of the command's
    process tree (the largest process of it)."""
    rss_file = None
    if os.access(GNU_TIME, os.X_OK):
        fd, rss_file = tempfile.mkstemp(prefix="torvak-bench-rss-")
        os.close(fd)
        command = ["sh", "-c", argv] if shell else argv
        argv, shell = [GNU_TIME, "-f", "%M", "-o", rss_file, *command], False
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, shell=shell,
                            env=None if env is None else {**os.environ, **env},
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read()
    proc.stderr.close()
    peak = usage.ru_maxrss
    if rss_file:
        with open(rss_file) as f:
            lines = f.read().split()
        os.remove(rss_file)
        if lines and lines[-1].isdigit():
            peak = int(lines[-1])
    if proc.returncode not in (0,):
        raise SystemExit(f"command failed ({proc.returncode}): {argv}\n{err.decode(errors='replace')}")
    return elapsed, peak, usage.ru_utime + usage.ru_stime


def command(name, argv, cwd, prepare=None, shell=False, output=None, env=None):
    return {"name": name, "argv": argv, "cwd": cwd, "prepare": prepare, "shell": shell,
            "output": output, "env": env}


def measure(commands, runs, nbytes):
    """Runs the commands in turn, round after round (the order rotating), so that a change
    in what else the machine does falls on all of them alike; prints and returns each one's
    medians, with its times of every round for the paired ratios."""
    times = [[] for _ in commands]
    rss = [[] for _ in commands]
    cpus = [[] for _ in commands]
    for round_ in range(runs):
        for k in range(len(commands)):
            i = (k + round_) % len(commands)
            cmd = commands[i]
            if cmd["prepare"]:
                cmd["prepare"]()
            t, r, c = run_once(cmd["argv"], cmd["cwd"], cmd["shell"], cmd.get("env"))
            times[i].append(t)
            rss[i].append(r)
            cpus[i].append(c)
    results = []
    for i, cmd in enumerate(commands):
        med = statistics.median(times[i])
        cpu = statistics.median(cpus[i])
        output = cmd["output"]
        size = os.path.getsize(output) if output and os.path.isfile(output) else None
        result = {"name": cmd["name"], "seconds": med, "mbps": nbytes / med / 1e6,
                  "rss_kib": max(rss[i]), "size": size, "cpu": cpu, "times": times[i],
                  "cpus": cpus[i]}
        size_text = f"  size {size / nbytes * 100:5.1f}% ({size} bytes)" if size else ""
        print(f"{cmd['name']:34s} {med:7.2f} s  {result['mbps']:7.1f} MB/s  cpu {cpu:6.2f} s"
              f"  peak RSS {max(rss[i]) / 1024:7.1f} MiB{size_text}", flush=True)
        results.append(result)
    return results


def ratio(a, b):
    # On a busy machine the wall-clock ratio depends on what else runs. The median of the
    # ratios of the same round (measured minutes apart at most) is steadier than the ratio of
    # the medians; the ratio of CPU time (user + system of every process of the command)
    # leaves out waiting, and with it the other command's use of a second core.
    paired = statistics.median(tb / ta for ta, tb in zip(a["times"], b["times"]))
    paired_cpu = statistics.median(cb / ca for ca, cb in zip(a["cpus"], b["cpus"]) if ca)
    print(f"  ratio {a['name']} / {b['name']}: {a['mbps'] / b['mbps']:.2f}x throughput"
          f" (median of the rounds' ratios {paired:.2f}x; by CPU time {paired_cpu:.2f}x)"
          + (f", size {a['size'] / b['size']:.3f}x" if a.get("size") and b.get("size") else ""))


def time_ratio(signed, plain, limit):
    """Prints signed work's time over plain work's: the median of the rounds' ratios (the
    figure held against the limit), the ratio of the medians and the ratio of CPU time."""
    paired = statistics.median(s / p for s, p in zip(signed["times"], plain["times"]))
    medians = signed["seconds"] / plain["seconds"]
    cpu = statistics.median(s / p for s, p in zip(signed["cpus"], plain["cpus"]) if p)
    verdict = "within" if paired <= limit else "OVER"
    print(f"  time {signed['name']} / {plain['name']}: {paired:.3f}x (median of the rounds' "
          f"ratios; ratio of medians {medians:.3f}x; by CPU time {cpu:.3f}x), {verdict} the "
          f"limit {limit:.2f}x", flush=True)
    return paired <= limit


def bench_signing(torvak, parent, base, scratch, runs, nbytes):
    import test_pki
    from tsa_server import TestTsa

    pse_dir = os.path.join(scratch, "pki", "pse")
    os.makedirs(pse_dir)
    pki = test_pki.make_pki(os.path.join(scratch, "pki"))
    shutil.copy(pki.path("root.crt"), os.path.join(pse_dir, "DDFqnohpf.pse"))
    os.environ["QIMCRYPTO_PSE_DIR"] = pse_dir
    plain = os.path.join(scratch, "plain.ORX")
    signed = os.path.join(scratch, "signed.ORX")

    def rm(path):
        return lambda: os.path.exists(path) and os.remove(path)

    with TestTsa(pki) as tsa:
        key = ["-key", pki.path("signer.p12"), "-pwd", test_pki.PIN, "-tsaurl", tsa.url]
        print("== sign (time-stamp authority on 127.0.0.1)")
        cs, c = measure([
            command("torvak -cS", [torvak, "-cS", "-f", signed, *key, base], parent,
                    prepare=rm(signed), output=signed),
            command("torvak -c", [torvak, "-c", "-f", plain, base], parent, prepare=rm(plain),
                    output=plain),
        ], runs, nbytes)
        ok = time_ratio(cs, c, SIGN_LIMIT)
    print("== check")
    crl = ["-crl", pki.path("crlbag.p7s")]
    dv, d = measure([
        command("torvak -dV", [torvak, "-dV", "-f", signed, *crl], scratch),
        command("torvak -d", [torvak, "-d", "-f", signed], scratch),
    ], runs, nbytes)
    return time_ratio(dv, d, CHECK_LIMIT) and ok


SMALL_FILES = 50000


def small_files(torvak, scratch, extract_parent, threads, runs):
    """Many small files: a tree of 50,000 files of 100 to 600 bytes of text (500 per
    directory, deterministic), archived once by each tool and then extracted by both."""
    print(f"== small files ({SMALL_FILES} files of a few hundred bytes)")
    tree_parent = os.path.join(scratch, "small")
    root = os.path.join(tree_parent, "tree")
    words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]
    state = 12345
    for i in range(SMALL_FILES):
        directory = os.path.join(root, "d%03d" % (i // 500))
        if i % 500 == 0:
            os.makedirs(directory)
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        length = 100 + state % 501
        text = bytearray()
        while len(text) < length:
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            text += words[state % len(words)] + (b"\n" if state % 7 == 0 else b" ")
        with open(os.path.join(directory, "f%05d.txt" % i), "wb") as f:
            f.write(bytes(text[:length]))
    nbytes = tree_bytes(root)
    orx = os.path.join(scratch, "small.ORX")
    tgz = os.path.join(scratch, "small.tar.gz")
    subprocess.run([torvak, "-c", "-f", orx, "tree"], cwd=tree_parent, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["tar", "-czf", tgz, "tree"], cwd=tree_parent, check=True)
    shutil.rmtree(tree_parent)
    compare_extraction(torvak, orx, tgz, extract_parent, threads, runs, nbytes, " small")


def compare_extraction(torvak, orx, tgz, extract_parent, threads, runs, nbytes, label=""):
    """torvak -x of orx with the given thread count and with one thread against tar -xzf of
    tgz, each into a fresh directory below extract_parent."""
    out = tempfile.mkdtemp(prefix="torvak-bench-x-", dir=extract_parent)

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    try:
        xn, x1, tx = measure([
            command(f"torvak -x{label} ({threads} threads)", [torvak, "-x", "-f", orx], out,
                    prepare=fresh, env={"TORVAK_THREADS": threads}),
            command(f"torvak -x{label} (1 thread)", [torvak, "-x", "-f", orx], out,
                    prepare=fresh, env={"TORVAK_THREADS": "1"}),
            command(f"tar -xzf{label}", ["tar", "-xzf", tgz], out, prepare=fresh),
        ], runs, nbytes)
        ratio(xn, tx)
        ratio(x1, tx)
    finally:
        shutil.rmtree(out, ignore_errors=True)


def compare_selected_extraction(torvak, orx, corpus, extract_parent, threads, runs):
    """torvak -x of every other top-level directory of the corpus, named on the command line
    (the read-ahead then decodes only the selected entries), with the given thread count
    against one thread."""
    base = os.path.basename(corpus)
    tops = sorted(d for d in os.listdir(corpus) if os.path.isdir(os.path.join(corpus, d)))[::2]
    names = [base + "/" + d for d in tops]
    nbytes = sum(tree_bytes(os.path.join(corpus, d)) for d in tops)
    print("== extract with names (%s; %d bytes)" % (" ".join(names), nbytes))
    out = tempfile.mkdtemp(prefix="torvak-bench-x-", dir=extract_parent)

    def fresh():
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)

    try:
        xn, x1 = measure([
            command(f"torvak -x names ({threads} threads)", [torvak, "-x", "-f", orx, *names],
                    out, prepare=fresh, env={"TORVAK_THREADS": threads}),
            command("torvak -x names (1 thread)", [torvak, "-x", "-f", orx, *names], out,
                    prepare=fresh, env={"TORVAK_THREADS": "1"}),
        ], runs, nbytes)
        ratio(xn, x1)
    finally:
        shutil.rmtree(out, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("torvak")
    ap.add_argument("corpus")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", default="create,extract,verify,sign,small")
    ap.add_argument("--threads", default="2",
                    help="the second thread count of torvak -c, -x and -d")
    args = ap.parse_args()
    # Extraction writes into memory where the system has it: on a disk, a tree deleted just
    # before makes the file system, not the program, dominate both tools' times.
    extract_parent = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) \
        else None
    torvak = os.path.abspath(args.torvak)
    corpus = os.path.abspath(args.corpus)
    parent, base = os.path.dirname(corpus), os.path.basename(corpus)
    nbytes = tree_bytes(corpus)
    only = set(args.only.split(","))
    print(f"corpus {corpus}: {nbytes} bytes; medians of {args.runs} runs")
    scratch = tempfile.mkdtemp(prefix="torvak-bench-")
    try:
        orx = os.path.join(scratch, "corpus.ORX")
        tgz = os.path.join(scratch, "corpus.tar.gz")
        tgz2 = os.path.join(scratch, "corpus2.tar.gz")
        subprocess.run(["tar", "-cf", "/dev/null", base], cwd=parent, check=True)  # warm cache

        def rm(path):
            return lambda: os.path.exists(path) and os.remove(path)

        if "create" in only:
            print("== create")
            orx1 = os.path.join(scratch, "corpus1.ORX")
            tpz = os.path.join(scratch, "corpus-pigz.tar.gz")
            threads = args.threads
            runs = [
                command(f"torvak -c ({threads} threads)", [torvak, "-c", "-f", orx, base], parent,
                        prepare=rm(orx), output=orx, env={"TORVAK_THREADS": threads}),
                command("torvak -c (1 thread)", [torvak, "-c", "-f", orx1, base], parent,
                        prepare=rm(orx1), output=orx1, env={"TORVAK_THREADS": "1"}),
                command("tar -I 'gzip -2' -cf", f"tar -I 'gzip -2' -cf {tgz2} {base}", parent,
                        prepare=rm(tgz2), shell=True, output=tgz2),
                command("tar -czf", ["tar", "-czf", tgz, base], parent, prepare=rm(tgz),
                        output=tgz),
            ]
            have_pigz = shutil.which("pigz") is not None
            if have_pigz:
                runs.append(command("tar -I 'pigz -2' -cf", f"tar -I 'pigz -2' -cf {tpz} {base}",
                                    parent, prepare=rm(tpz), shell=True, output=tpz))
            else:
                print("  (pigz is not installed: its comparison is left out)")
            results = measure(runs, args.runs, nbytes)
            if "create" in only:
                cn, c1, g2, g = results[:4]
                if have_pigz:
                    ratio(cn, results[4])
                ratio(cn, g2)
                ratio(c1, g2)
                ratio(cn, g)
                ratio(c1, g)
                with open(orx, "rb") as fa, open(orx1, "rb") as fb:
                    same = fa.read() == fb.read()
                print(f"  archives of 1 and {threads} threads identical: {same}")
        elif only & {"extract", "verify"}:
            # The archives the other commands read, made once without timing.
            subprocess.run([torvak, "-c", "-f", orx, base], cwd=parent, check=True,
                           stdout=subprocess.DEVNULL)
            subprocess.run(["tar", "-czf", tgz, base], cwd=parent, check=True)
        threads = args.threads
        if "extract" in only:
            print("== extract (into %s)" % extract_parent)
            compare_extraction(torvak, orx, tgz, extract_parent, threads, args.runs, nbytes)
            compare_selected_extraction(torvak, orx, corpus, extract_parent, threads, args.runs)
        if "verify" in only:
            print("== verify")
            dn, d1, gt = measure([
                command(f"torvak -d ({threads} threads)", [torvak, "-d", "-f", orx], scratch,
                        env={"TORVAK_THREADS": threads}),
                command("torvak -d (1 thread)", [torvak, "-d", "-f", orx], scratch,
                        env={"TORVAK_THREADS": "1"}),
                command("gzip -t", ["gzip", "-t", tgz], scratch),
            ], args.runs, nbytes)
            ratio(dn, gt)
            ratio(d1, gt)
        if "small" in only:
            small_files(torvak, scratch, extract_parent, threads, args.runs)
        if "sign" in only and not bench_signing(torvak, parent, base, scratch, args.runs,
                                                nbytes):
            return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
