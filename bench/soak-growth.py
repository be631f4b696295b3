#!/usr/bin/python3
"""The web process's growth over many tool runs, builds side by side in the same run: each
build's soak (app_soak_test, its own Xvfb) runs at the same time as the others', and the web
process's PSS, anonymous memory and malloc heap are fitted against the run number from run 25
on (the first 25 fill caches that then stay). One sample says little: the heap moves in 2 MB
steps and drops when the JavaScript collector runs, so only the slope is compared.

Usage: [RUNS=300] [TESS_SOAK_TOOLS=012] bench/soak-growth.py NAME=BUILD_DIR [NAME=BUILD_DIR ...]
(each BUILD_DIR a release build with -DTESSVANE_TESTS=ON)
"""
import os
import re
import subprocess
import sys

SAMPLE = re.compile(r"run +(\d+): .*WebKitWebProces ([\d.]+) \[anon ([\d.]+), heap ([\d.]+)")


def slope(points):
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    var = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / var if var else 0.0


def main():
    builds = [arg.split("=", 1) for arg in sys.argv[1:]]
    if not builds or any(len(b) != 2 for b in builds):
        sys.exit(__doc__)
    env = dict(os.environ, TESS_SOAK_RUNS=os.environ.get("RUNS", "300"))
    soaks = []
    for name, build in builds:
        program = os.path.join(build, "backend", "tests", "app_soak_test")
        soaks.append((name, subprocess.Popen([program], env=env, stdout=subprocess.PIPE,
                                             stderr=subprocess.DEVNULL, text=True)))
    print(f"{'build':10} {'status':>6} {'web PSS at 25':>13} {'at end':>7}   "
          "MB per 100 runs: PSS   anon   heap")
    for name, soak in soaks:
        out, _ = soak.communicate()
        samples = [tuple(map(float, m.groups())) for m in map(SAMPLE.match, out.splitlines()) if m]
        later = [s for s in samples if s[0] >= 25]
        if len(later) < 2:
            print(f"{name:10} {soak.returncode:>6}   too few samples")
            continue
        per_100 = [100 * slope([(s[0], s[i]) for s in later]) for i in (1, 2, 3)]
        print(f"{name:10} {soak.returncode:>6} {later[0][1]:>13.1f} {later[-1][1]:>7.1f}"
              f"   {per_100[0]:>20.1f} {per_100[1]:>6.1f} {per_100[2]:>6.1f}")


if __name__ == "__main__":
    main()
