#!/usr/bin/env python3
"""The Python, Node.js and Rust packages against the C call they wrap, and
marvesk-wasm against the Node.js package.

Installs the Python and Node.js packages from the tree into a scratch
folder and builds a Rust program on the crate, then times, in turn and
three times over, tilde_context_expand in the benchmark binary
(short_context/2, "cd ~/src", and context_line/mixed over 1 MiB of
"a ~/x "), ctx.expand of the same texts under Python's timeit, under
Node.js in batches timed with process.hrtime, and in Rust in batches timed
with Instant. Prints the medians of the three rounds and each ratio to the
C call's time, and marvesk-wasm's (the same bindings/node_bench.mjs,
marvesk.wasm built in the tree) to the Node.js package's. Then marvesk.untildify and
tildify against the plain
JavaScript that a program writes in their place (bindings/node_peers_bench.js),
1M calls each, the two in turn.

Usage: bindings.py BUILD_DIR   (a tree configured with -DMARVESK_BENCHMARKS=ON)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from compare import MIB, report, run_benchmarks

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def install(work):
    """The Python interpreter of a scratch environment and a Node.js project
    folder, each with its package installed from the tree."""
    python = "/usr/bin/python3"
    env = os.path.join(work, "env")
    subprocess.run([python, "-m", "venv", "--system-site-packages", env], check=True)
    subprocess.run([os.path.join(env, "bin", "pip"), "install", "-q", "--no-build-isolation",
                    "--no-index", os.path.join(TOP, "bindings", "python")], check=True,
                   cwd=work)
    for leftover in ("build", "marvesk.egg-info"):
        shutil.rmtree(os.path.join(TOP, "bindings", "python", leftover), ignore_errors=True)
    node = os.path.join(work, "node")
    os.mkdir(node)
    with open(os.path.join(node, "package.json"), "w") as f:
        f.write('{"name": "bench", "version": "1.0.0", "private": true}\n')
    npm_env = dict(os.environ)
    prefix = os.path.dirname(os.path.dirname(shutil.which("node")))
    if os.path.exists(os.path.join(prefix, "include", "node", "node_api.h")):
        npm_env.setdefault("npm_config_nodedir", prefix)
    # The addon built into the tree's prebuilds/, which the package loads.
    subprocess.run(["npm", "run", "--silent", "build"], check=True,
                   cwd=os.path.join(TOP, "bindings", "node"), env=npm_env,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["npm", "install", "--offline", "--no-audit", "--no-fund", "--silent",
                    os.path.join(TOP, "bindings", "node")], check=True, cwd=node, env=npm_env,
                   stdout=subprocess.DEVNULL)
    rust = os.path.join(work, "rust")
    subprocess.run(["cargo", "build", "--offline", "--release", "--quiet", "--manifest-path",
                    os.path.join(HERE, "bindings", "rust_bench", "Cargo.toml")], check=True,
                   env=dict(os.environ, CARGO_TARGET_DIR=rust))
    return os.path.join(env, "bin", "python"), node, os.path.join(rust, "release", "rust_bench")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.join(sys.argv[1], "bench", "tilde_bench")
    env = dict(os.environ, HOME="/home/user")
    rounds = {"C": [], "Python": [], "Node.js": [], "Rust": [], "WebAssembly": []}
    subprocess.run(["node", os.path.join(TOP, "bindings", "wasm", "build.mjs")], check=True,
                   stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory() as work:
        python, node, rust = install(work)
        for _ in range(3):
            c = run_benchmarks(binary, f"short_context/2$|context_line/mixed/{MIB}$", 5, env=env)
            rounds["C"].append({"short": c["short_context/2"],
                                "1 MiB": c[f"context_line/mixed/{MIB}"]})
            for name, argv, cwd in (
                    ("Python", [python, os.path.join(HERE, "bindings", "python_bench.py")], work),
                    ("Node.js", ["node", os.path.join(HERE, "bindings", "node_bench.mjs")], node),
                    ("Rust", [rust], work),
                    ("WebAssembly", ["node", os.path.join(HERE, "bindings", "node_bench.mjs")], work)):
                wasm = {"MARVESK_WASM": os.path.join(TOP, "bindings", "wasm", "index.mjs")}
                out = subprocess.run(argv, check=True, capture_output=True, text=True, cwd=cwd,
                                     env=dict(env, NODE_PATH=os.path.join(node, "node_modules"),
                                              **(wasm if name == "WebAssembly" else {}))
                                     ).stdout
                rounds[name].append(json.loads(out))
        peers = json.loads(subprocess.run(
            ["node", os.path.join(HERE, "bindings", "node_peers_bench.js")], check=True,
            capture_output=True, text=True, cwd=node,
            env=dict(env, NODE_PATH=os.path.join(node, "node_modules"))).stdout)
    median = {lang: {case: statistics.median(r[case] for r in runs) for case in runs[0]}
              for lang, runs in rounds.items()}
    c = median["C"]
    print(f"tilde_context_expand: 'cd ~/src' {c['short']:.1f} ns, 1 MiB {c['1 MiB'] / 1e3:.0f} us")
    ok = True
    for lang in ("Python", "Node.js", "Rust"):
        for case, ns in median[lang].items():
            size = "short" if case.startswith("short") else "1 MiB"
            shown = f"{ns:.1f} ns" if size == "short" else f"{ns / 1e3:.0f} us"
            print(f"{lang} ctx.expand, {case}: {shown}")
            ok &= report(f"{lang}, {case} / the C call", ns / c[size], 3 if size == "short" else 1.5)
    for case, ns in median["WebAssembly"].items():
        native = median["Node.js"][case]
        print(f"marvesk-wasm ctx.expand, {case}: {ns:.1f} ns, the Node.js package {native:.1f} ns")
        ok &= report(f"marvesk-wasm, {case} / the Node.js package", ns / native, 2)
    for name, text, target in (("untildify", "/usr/bin", 1), ("untildify", "~/src/app", 1.25),
                               ("tildify", "/usr/bin", 1), ("tildify", "/home/user/src/app", 1.25)):
        mine, plain = peers[f"{name} {text} marvesk"], peers[f"{name} {text} plain"]
        print(f"{name}('{text}'): marvesk {mine:.1f} ns, plain JavaScript {plain:.1f} ns")
        ok &= report(f"{name}('{text}') / plain JavaScript", mine / plain, target)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
