#!/usr/bin/env python3
"""Measures marvesk against its targets and prints each ratio.

Runs the Google Benchmark binary (line expansion over sizes beside a
strlen-plus-copy baseline, single words beside wordexp and glob), times the
driver against a minimal getline loop, and times user-name words against
Python's pwd.getpwnam on a test database of 10,000 users. Draws time per
byte against input size into an SVG file.

Usage: compare.py BUILD_DIR [--plot FILE] [--quick]
"""
import argparse
import json
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
# The label of each benchmark run, as the benchmarks set it: the short
# lines of bench_inputs.h show their text.
LABELS = {}
NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so"


def run_benchmarks(binary, pattern, repetitions, env=None, min_time=None):
    """Median real time in nanoseconds of each benchmark matching `pattern`."""
    out = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_filter={pattern}",
         f"--benchmark_repetitions={repetitions}",
         # Repetitions of all benchmarks in a random order: a ratio compares
         # figures taken over the same stretch of the machine's time.
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true"] +
        ([f"--benchmark_min_time={min_time}"] if min_time else []),
        check=True, capture_output=True, text=True, env=env).stdout
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
            LABELS[b["run_name"]] = b.get("label", "")
    return medians


def report(name, value, limit):
    verdict = "met" if value <= limit else "MISSED"
    print(f"  {name:58} {value:8.3f}  (target <= {limit}) {verdict}")
    return value <= limit


def timed_run(argv, input_path, env=None):
    """Wall time in seconds and peak resident memory in KiB of one run.

    The memory comes from GNU time: a child's own peak would include the
    Python process it was forked from."""
    with open(input_path, "rb") as stdin, tempfile.TemporaryFile() as stdout, \
            tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                       stdin=stdin, stdout=stdout, env=env, check=True)
        elapsed = time.perf_counter() - start
        return elapsed, int(report.read().split()[-1])


def write_lines(path, count):
    with open(path, "w") as f:
        for i in range(count):
            f.write(f"cp ~/src/project{i % 97}/main.c ~/backup/{i}.c\n")
        f.write("done\n")


def driver_comparison(build, repetitions, work):
    driver = os.path.join(build, "lib", "glob", "tilde-expand")
    echo = os.path.join(build, "bench", "echo_loop")
    env = dict(os.environ, HOME="/home/user")
    small, large = os.path.join(work, "small"), os.path.join(work, "large")
    write_lines(small, 20_000)
    write_lines(large, 200_000)
    driver_times, echo_times = [], []
    runs = max(9, repetitions)
    for _ in range(runs):  # alternately, so that both see the same machine
        driver_times.append(timed_run([driver], large, env)[0])
        echo_times.append(timed_run([echo], large, env)[0])
    ratio = statistics.median(driver_times) / statistics.median(echo_times)
    memory_small = timed_run([driver], small, env)[1]
    memory_large = timed_run([driver], large, env)[1]
    print(f"Driver, 200,000 lines with two home words each "
          f"(median of {runs} runs): tilde-expand "
          f"{statistics.median(driver_times) * 1e3:.1f} ms, getline loop "
          f"{statistics.median(echo_times) * 1e3:.1f} ms")
    ok = report("tilde-expand / getline loop", ratio, 1.25)
    print(f"  peak memory: {memory_small} KiB for 20,000 lines, "
          f"{memory_large} KiB for 200,000 lines")
    # The resident set wobbles by a few pages from run to run.
    ok &= report("peak memory growth from 20,000 to 200,000 lines, KiB",
                 memory_large - memory_small, 256)

    # One long line: its answer must not be held twice on its way out.
    long_line = os.path.join(work, "long")
    size = 64 * MIB
    with open(long_line, "wb") as f:
        f.write(b"~/" + b"a" * size + b" ~\ndone\n")
    line_and_answer_kib = (2 * size + 2 + 2 * len("/home/user")) // 1024
    driver_runs, echo_runs = [], []
    for _ in range(5):
        driver_runs.append(timed_run([driver], long_line, env))
        echo_runs.append(timed_run([echo], long_line, env))
    driver_time = statistics.median(t for t, _ in driver_runs)
    echo_time = statistics.median(t for t, _ in echo_runs)
    peak = max(m for _, m in driver_runs)
    print(f"Driver, one line of 64 MiB with two home words (median of 5 runs): "
          f"tilde-expand {driver_time * 1e3:.1f} ms, getline loop {echo_time * 1e3:.1f} ms, "
          f"ratio {driver_time / echo_time:.2f}")
    print(f"  peak memory {peak} KiB; the line and its expansion {line_and_answer_kib} KiB")
    return report("peak memory beyond the line and its expansion, KiB",
                  peak - line_and_answer_kib, 8192) and ok


def user_comparison(binary, work):
    passwd, group = os.path.join(work, "passwd"), os.path.join(work, "group")
    with open(passwd, "w") as f:
        for i in range(10_000):
            f.write(f"u{i}:x:{10000 + i}:100::/home/u{i}:/bin/sh\n")
    with open(group, "w") as f:
        f.write("users:x:100:\n")
    env = dict(os.environ, LD_PRELOAD=NSS_WRAPPER, NSS_WRAPPER_PASSWD=passwd,
               NSS_WRAPPER_GROUP=group, MARVESK_BENCH_USER="u5000")
    marvesk_ns = run_benchmarks(binary, "^word_user$", 3, env)["word_user"]
    python = subprocess.run(
        [sys.executable, "-c",
         "import pwd, timeit\n"
         "n = 2000\n"
         "print(timeit.timeit(lambda: pwd.getpwnam('u5000'), number=n) / n * 1e9)"],
        check=True, capture_output=True, text=True, env=env).stdout
    python_ns = float(python)
    print("User-name word '~u5000/x', 10,000 users through nss_wrapper: "
          "one getpwnam and one endpwent per word")
    print(f"  tilde_expand_word {marvesk_ns / 1e3:.1f} us, "
          f"Python pwd.getpwnam {python_ns / 1e3:.1f} us, "
          f"ratio {marvesk_ns / python_ns:.2f}")


def plot(times, path):
    """Time per byte against size, log-log, as a small SVG."""
    series = [("copy_baseline", "strlen + malloc + memcpy", "#888888"),
              ("expand_plain", "plain text", "#1f77b4"),
              ("expand_plain_custom_tables", "plain text, custom tables", "#17becf"),
              ("expand_mixed", "'a ~/x ' repeated", "#2ca02c"),
              ("expand_dense", "'~ ' repeated", "#d62728")]
    points = {}
    for key, _, _ in series:
        points[key] = sorted((int(name.split("/")[1]), t / int(name.split("/")[1]))
                             for name, t in times.items() if name.startswith(key + "/"))
    xs = [x for p in points.values() for x, _ in p]
    ys = [y for p in points.values() for _, y in p]
    x0, x1 = math.log10(min(xs)), math.log10(max(xs))
    y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
    width, height, left, top, right, bottom = 720, 420, 70, 20, 230, 50
    pw, ph = width - left - right, height - top - bottom

    def sx(x):
        return left + (math.log10(x) - x0) / (x1 - x0) * pw

    def sy(y):
        return top + (y1 - math.log10(y)) / (y1 - y0) * ph

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<rect x="{left}" y="{top}" width="{pw}" height="{ph}" fill="none" stroke="black"/>']
    for e in range(y0, y1 + 1):
        y = sy(10 ** e)
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + pw}" y2="{y:.1f}" stroke="#dddddd"/>')
        out.append(f'<text x="{left - 6}" y="{y + 4:.1f}" text-anchor="end">1e{e}</text>')
    last = -math.inf
    for size in sorted(set(xs)):
        if sx(size) - last < 40:
            continue  # too close to the previous label to be read
        last = sx(size)
        label = f"{size >> 20} MiB" if size >= MIB else f"{size >> 10} KiB" if size >= 1024 else f"{size} B"
        out.append(f'<text x="{sx(size):.1f}" y="{top + ph + 16}" text-anchor="middle" '
                   f'font-size="10">{label}</text>')
    out.append(f'<text x="{left + pw / 2}" y="{height - 10}" text-anchor="middle">input size</text>')
    out.append(f'<text transform="translate(16,{top + ph / 2}) rotate(-90)" '
               'text-anchor="middle">nanoseconds per byte</text>')
    for i, (key, label, colour) in enumerate(series):
        line = " ".join(f"{sx(x):.1f},{sy(y):.1f}" for x, y in points[key])
        out.append(f'<polyline points="{line}" fill="none" stroke="{colour}" stroke-width="2"/>')
        ly = top + 16 + i * 18
        out.append(f'<line x1="{left + pw + 12}" y1="{ly - 4}" x2="{left + pw + 32}" '
                   f'y2="{ly - 4}" stroke="{colour}" stroke-width="2"/>')
        out.append(f'<text x="{left + pw + 38}" y="{ly}">{label}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def command_comparison(build, work):
    """marvesk on streams, whole processes timed alternately (medians of 9)."""
    command = os.path.join(build, "lib", "glob", "marvesk")
    loop = os.path.join(build, "bench", "stream_loop")
    env = dict(os.environ, HOME="/home/user")
    paths = os.path.join(work, "paths")
    with open(paths, "w") as f:  # 40% ~/..., 20% absolute, 20% ~, 20% relative
        for i in range(1_000_000):
            f.write((f"~/src/project{i % 97}/file{i}.c", f"~/doc/notes{i % 89}.txt",
                     f"/usr/share/doc/pkg{i % 89}/README", "~",
                     f"build/obj{i % 113}/part{i}.o")[i % 5] + "\n")
    users, plain = os.path.join(work, "users"), os.path.join(work, "plain")
    with open(users, "w") as u, open(plain, "w") as p:
        for i in range(20_000):
            u.write("~root/x ~marvesk-ghost1 ~marvesk-ghost2 ~marvesk-ghost3 ~marvesk-ghost4 "
                    "~marvesk-ghost5\n")
            p.write("/root/x /srv/ghost1 /srv/ghost2 /srv/ghost3 /srv/ghost4 /srv/ghost5\n")

    def alternately(first, second):
        times = ([], [])
        for _ in range(9):
            times[0].append(timed_run(first[0], first[1], env)[0])
            times[1].append(timed_run(second[0], second[1], env)[0])
        return statistics.median(times[0]), statistics.median(times[1])

    size = os.path.getsize(paths) / 1e6
    command_time, loop_time = alternately(([command], paths), ([loop], paths))
    print(f"marvesk, 1M lines of paths ({size:.0f} MB; median of 9 alternate runs): "
          f"{command_time * 1e3:.1f} ms, bare stream loop {loop_time * 1e3:.1f} ms")
    ok = report("marvesk / bare stream loop", command_time / loop_time, 1.5)
    users_time, plain_time = alternately(([command], users), ([command], plain))
    print(f"marvesk, 20,000 lines of ~root/x and five unknown names: {users_time * 1e3:.1f} ms; "
          f"the same number of lines of plain paths: {plain_time * 1e3:.1f} ms")
    ok = report("user names / plain paths", users_time / plain_time, 3) and ok
    ok = stream_comparison(command, env, work) and ok
    return stream_comparison(command, dict(env, HOME="/home/u"), work, mostly_tilde_line) and ok


def null_run(argv, input_path, env):
    """Wall time in seconds of one run, standard output to /dev/null."""
    with open(input_path, "rb") as stdin, open(os.devnull, "wb") as stdout:
        start = time.perf_counter()
        subprocess.run(argv, stdin=stdin, stdout=stdout, env=env, check=True)
        return time.perf_counter() - start


def every_fifth_line(i, _):
    """Paths, two in five beginning with "~/", one "~" alone."""
    return (f"~/src/project{i % 97}/file{i}.c", f"~/doc/notes{i % 89}.txt",
            f"/usr/share/doc/pkg{i % 89}/README", "~", f"build/obj{i % 113}/part{i}.o")[i % 5]


def mostly_tilde_line(i, rng):
    """Paths, three in five beginning with "~": two "~/..." and one "~"
    alone, by a seeded draw."""
    r = rng.random()
    if r < 0.4:
        return f"~/src/project{i % 97}/file{i}.c"
    if r < 0.6:
        return f"/usr/lib/x86_64-linux-gnu/lib{i}.so"
    return "~" if r < 0.8 else f"docs/readme{i}.md"


def stream_comparison(command, env, work, line_at=every_fifth_line):
    """marvesk on 3M lines (`line_at(i, rng)`) against cat of the same
    input, which reads and writes the bytes and looks at none: whole
    processes timed alternately, medians of 9, standard output to
    /dev/null; for contraction the same lines with HOME written out. `wc -l`
    runs in turn with them, as a reference and no target: it only finds the
    newlines, and its ratio to cat shows how much a look at every byte costs
    on the machine as it is at the time."""
    lines, written_out = os.path.join(work, "paths-3m"), os.path.join(work, "paths-3m-home")
    home = env["HOME"]
    rng = random.Random(20270103)
    with open(lines, "w") as f, open(written_out, "w") as g:
        for i in range(3_000_000):
            line = line_at(i, rng)
            f.write(line + "\n")
            g.write(line.replace("~", home) + "\n")
    ok = True
    for name, args, path, limit in (("marvesk", [], lines, 2),
                                    ("marvesk -c", ["-c"], written_out, 2),
                                    ("marvesk -ct", ["-ct"], written_out, 2.5)):
        times = ([], [], [])
        for _ in range(9):
            times[0].append(null_run([command] + args, path, env))
            times[1].append(null_run(["cat"], path, env))
            times[2].append(null_run(["wc", "-l"], path, env))
        command_time, cat_time, wc_time = (statistics.median(t) for t in times)
        spread = max(times[1]) / min(times[1])
        size = os.path.getsize(path) / 1e6
        print(f"{name}, 3M lines of {line_at.__name__.replace('_', ' ')}s ({size:.0f} MB): "
              f"{command_time * 1e3:.1f} ms, cat {cat_time * 1e3:.1f} ms (its slowest run "
              f"{spread:.2f} times its quickest), wc -l {wc_time * 1e3:.1f} ms "
              f"({wc_time / cat_time:.2f} times cat)")
        ok &= report(f"{name} / cat", command_time / cat_time, limit)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="a build tree configured with -DMARVESK_BENCHMARKS=ON")
    parser.add_argument("--plot", help="where to write the SVG plot")
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    binary = os.path.join(args.build, "bench", "tilde_bench")

    times = run_benchmarks(binary,
                           "copy|expand|context|dense_floor|short_|word_(marvesk|context|wordexp|glob)",
                           args.repetitions)
    ok = True
    print(f"Line expansion (medians of {args.repetitions} repetitions, one run)")
    base_growth = (times[f"copy_baseline/{32 * MIB}"] / 32) / times[f"copy_baseline/{MIB}"]
    print(f"  baseline time per byte, 32 MiB / 1 MiB: {base_growth:.2f}")
    for kind in ("plain", "mixed", "dense"):
        growth = (times[f"expand_{kind}/{32 * MIB}"] / 32) / times[f"expand_{kind}/{MIB}"]
        print(f"  {kind}: time per byte, 32 MiB / 1 MiB: {growth:.2f}")
        ok &= report(f"{kind}: that growth over the baseline's", growth / max(base_growth, 1.0), 1.5)
    ok &= report("plain 1 MiB, default tables / strlen+malloc+memcpy",
                 times[f"expand_plain/{MIB}"] / times[f"copy_baseline/{MIB}"], 3)
    ok &= report("plain 1 MiB, custom tables / strlen+malloc+memcpy",
                 times[f"expand_plain_custom_tables/{MIB}"] / times[f"copy_baseline/{MIB}"], 6)
    # The short inputs' ratios come from a run of their own, about a minute
    # long: within it the machine's speed drifts less than over the whole run,
    # and these ratios sit near their limits.
    short = run_benchmarks(binary, f"short_|word_(marvesk|context)|path_|named_|dense_floor|"
                           f"expand_dense/{MIB}$|context_line/dense/{MIB}$", 9, min_time=0.05)
    print("Single words")
    for i, word in enumerate(("~", "~/src/main.cpp", "src/main.cpp")):
        peer = min(times[f"word_wordexp/{i}"], times[f"word_glob/{i}"])
        ok &= report(f"'{word}': tilde_expand_word / faster of wordexp and glob",
                     times[f"word_marvesk/{i}"] / peer, 0.8)

    print("Expansion contexts beside the process-wide API, same inputs and tables "
          "(no slower: at most 1.05, the spread between repetitions); the short "
          "inputs here and below: medians of 9 repetitions of 0.05 s, in a run of "
          "their own")
    short_lines = sum(1 for name in short if name.startswith("short_expand/"))
    for kind in ("plain", "plain_custom_tables", "mixed", "dense"):
        ok &= report(f"{kind} 1 MiB: tilde_context_expand / tilde_expand",
                     times[f"context_line/{kind}/{MIB}"] / times[f"expand_{kind}/{MIB}"], 1.05)
    for i in range(short_lines):
        ok &= report(f"short line {i}: tilde_context_expand / tilde_expand",
                     short[f"short_context/{i}"] / short[f"short_expand/{i}"], 1.05)
    for i, word in enumerate(("~", "~/src/main.cpp", "src/main.cpp")):
        ok &= report(f"'{word}': tilde_context_expand_word / tilde_expand_word",
                     short[f"word_context/{i}"] / short[f"word_marvesk/{i}"], 1.05)

    print("Contraction beside expansion, short paths (HOME=/home/user; reported)")
    for i, (path, word) in enumerate((("/home/user/src/main.cpp", "~/src/main.cpp"),
                                      ("/home/user", "~"),
                                      ("/usr/src/main.cpp", "/usr/src/main.cpp"))):
        contract, expand = short[f"path_contract/{i}"], short[f"path_expand/{i}"]
        print(f"  '{path}': tilde_context_contract {contract:.1f} ns; "
              f"'{word}': tilde_context_expand_word {expand:.1f} ns; ratio {contract / expand:.2f}")

    print("Shell quotes: 1 MiB of shell commands through a context, with the flag / without")
    ok &= report("TILDE_SHELL_QUOTES / none", times["context_shell/1"] / times["context_shell/0"], 1.5)
    print("Spans beside the expansion alone")
    for i in range(short_lines):
        ok &= report(f"short line {i}: tilde_context_expand_spans / tilde_context_expand",
                     short[f"short_spans/{i}"] / short[f"short_context/{i}"], 1.2)
        print(f"  beside the expansion and a block of its spans (malloc and free): "
              f"{short[f'short_spans/{i}'] / short[f'short_spans_floor/{i}']:.2f}")
    print("Named directories: 100 of them (/srv/projects/p0 to p99) beside none")
    for i in range(short_lines):
        ok &= report(f"short line {i}: with 100 named directories / without",
                     short[f"short_named/{i}"] / short[f"short_context/{i}"], 1.05)
    for i, path in enumerate(("/home/user/src/main.cpp", "/usr/src/main.cpp",
                              "/srv/projects/p42/src/main.c")):
        ok &= report(f"contraction of '{path}': 100 named directories / none",
                     short[f"named_contract/{i}/100"] / short[f"named_contract/{i}/0"], 4)

    print("Short lines beside their floor: strlen, one getenv(\"HOME\") per home word, "
          "one getpwnam_r per user-name word, and malloc + memcpy + free of the result")
    for i in range(short_lines):
        floor = short[f"short_floor/{i}"]
        bare = short.get(f"short_bare/{i}")
        print(f"  line {i}: '{LABELS[f'short_expand/{i}']}': floor {floor:.1f} ns" +
              (f"; a bare loop for the line alone: {bare / floor:.2f} times the floor"
               if bare is not None else ""))
        ok &= report(f"short line {i}: tilde_context_expand / floor",
                     short[f"short_context/{i}"] / floor, 1.3)
        ok &= report(f"short line {i}: tilde_expand / floor", short[f"short_expand/{i}"] / floor, 2)
    print("Dense text beside its floor: one getenv(\"HOME\") and the copies per word")
    floor = short[f"dense_floor/{MIB}"]
    ok &= report("'~ ' 1 MiB: tilde_context_expand / floor",
                 short[f"context_line/dense/{MIB}"] / floor, 1.5)
    ok &= report("'~ ' 1 MiB: tilde_expand / floor", short[f"expand_dense/{MIB}"] / floor, 1.5)

    with tempfile.TemporaryDirectory() as work:
        ok &= driver_comparison(args.build, args.repetitions, work)
        ok &= command_comparison(args.build, work)
        user_comparison(binary, work)
    if args.plot:
        plot(times, args.plot)
        print(f"plot: {args.plot}")
    print("every target met" if ok else "some targets missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
