"""Prints the screenshot and WebP tables of a run-screenshots output folder."""
import json
import os
import sys

out = sys.argv[1]


def load(name):
    with open(os.path.join(out, name)) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def size(name):
    return os.path.getsize(os.path.join(out, name))


print("| screen | content | tessvane ms | tessvane-app ms | scrot ms | maim ms | import ms "
      "| time / fastest peer | app time / fastest peer | size / scrot | pixels differing |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for s in ("1920x1080", "3840x2160"):
    for kind in ("desktop", "noise"):
        tag = f"{s}-{kind}"
        r = load(f"{tag}-png.json")
        ms = {k: v["mean"] * 1000 for k, v in r.items()}
        fastest = min(ms[k] for k in ("scrot", "maim", "import"))
        ratio_t = ms["tessvane"] / fastest
        ratio_app = ms["tessvane-app"] / fastest
        ratio_s = size(f"{tag}-tessvane.png") / size(f"{tag}-scrot.png")
        with open(os.path.join(out, f"{tag}-diff.txt")) as f:
            diff = f.read().strip()
        print(f"| {s} | {kind} | {ms['tessvane']:.1f} ± {r['tessvane']['stddev'] * 1000:.1f} "
              f"| {ms['tessvane-app']:.1f} | {ms['scrot']:.1f} | {ms['maim']:.1f} "
              f"| {ms['import']:.1f} | {ratio_t:.2f} | {ratio_app:.2f} | {ratio_s:.2f} | {diff} |")

print()
print("| screen | content | tessvane webp ms | cwebp -lossless ms | time ratio | size ratio "
      "| tessvane bytes | cwebp bytes |")
print("|---|---|---|---|---|---|---|---|")
for s in ("1920x1080", "3840x2160"):
    for kind in ("desktop", "noise"):
        tag = f"{s}-{kind}"
        r = load(f"{tag}-webp.json")
        a, b = r["tessvane-webp"]["mean"] * 1000, r["cwebp"]["mean"] * 1000
        ours, theirs = size(f"{tag}-tessvane.webp"), size(f"{tag}-cwebp.webp")
        print(f"| {s} | {kind} | {a:.1f} | {b:.1f} | {a / b:.2f} | {ours / theirs:.2f} "
              f"| {ours} | {theirs} |")
