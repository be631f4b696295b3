"""Prints the screenshot, saved-PNG and WebP tables of a run-screenshots output folder."""
import json
import os
import sys

out = sys.argv[1]
SCREENS = ("1920x1080", "3840x2160")
KINDS = ("desktop", "noise")


def load(name):
    with open(os.path.join(out, name)) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def size(name):
    return os.path.getsize(os.path.join(out, name))


def text(name):
    with open(os.path.join(out, name)) as f:
        return f.read().strip()


print("| screen | content | tessvane ms | tessvane-app ms | bytes | pixels differing |")
print("|---|---|---|---|---|---|")
for s in SCREENS:
    for kind in KINDS:
        tag = f"{s}-{kind}"
        r = load(f"{tag}-png.json")
        ms = {k: v["mean"] * 1000 for k, v in r.items()}
        print(f"| {s} | {kind} | {ms['tessvane']:.1f} ± {r['tessvane']['stddev'] * 1000:.1f} "
              f"| {ms['tessvane-app']:.1f} | {size(f'{tag}-tessvane.png')} "
              f"| {text(f'{tag}-diff.txt')} |")

print()
two = text("save-cores.txt")
print(f"Saved PNG against convert (RGBA, -define png:color-type=6) from the same BMP; "
      f"'all': every core this run may use, 'two': taskset -c {two}; "
      f"optipng -o2 -nx on convert's file, for size alone.")
print()
print("| screen | content | cores | save ms | convert ms | time ratio | save bytes "
      "| convert bytes | size ratio | optipng bytes | pixels differing |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for s in SCREENS:
    for kind in KINDS:
        tag = f"{s}-{kind}"
        ours, theirs = size(f"{tag}-save.png"), size(f"{tag}-convert.png")
        for cores in ("all", "two"):
            r = load(f"{tag}-save-{cores}.json")
            a = r["tessvane-save"]["mean"] * 1000
            b = r["convert"]["mean"] * 1000
            print(f"| {s} | {kind} | {cores} | {a:.1f} ± {r['tessvane-save']['stddev'] * 1000:.1f} "
                  f"| {b:.1f} | {a / b:.2f} | {ours} | {theirs} | {ours / theirs:.3f} "
                  f"| {size(f'{tag}-optipng.png')} | {text(f'{tag}-save-diff.txt')} |")

print()
print("| screen | content | tessvane webp ms | cwebp -lossless ms | time ratio | size ratio "
      "| tessvane bytes | cwebp bytes |")
print("|---|---|---|---|---|---|---|---|")
for s in SCREENS:
    for kind in KINDS:
        tag = f"{s}-{kind}"
        r = load(f"{tag}-webp.json")
        a, b = r["tessvane-webp"]["mean"] * 1000, r["cwebp"]["mean"] * 1000
        ours, theirs = size(f"{tag}-tessvane.webp"), size(f"{tag}-cwebp.webp")
        print(f"| {s} | {kind} | {a:.1f} | {b:.1f} | {a / b:.2f} | {ours / theirs:.2f} "
              f"| {ours} | {theirs} |")
