#!/usr/bin/python3
"""Idle memory of the running program: PSS of the instance and each of its child processes,
10 s after a start in the tray and 60 s after an overlay closed, on a 1080p and a 4K Xvfb
screen (openbox, a private session bus, a stand-in tray host). Prints one table row per
sample with each part's share; the program's own share is split by mapping kind.

Usage: [SIZES="1920x1080 3840x2160"] bench/idle-memory.py [BUILD_DIR] [RUNS]
(BUILD_DIR a release build, default build-release; RUNS starts per screen size, default 3)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-release"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
LAUNCHER = os.path.join(BUILD, "backend", "quorvel-tessvane")
WATCHER = os.path.join(ROOT, "backend", "tests", "shell", "sni_watcher.py")


def start_xvfb(size, folder):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", f"{size}x24"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def pss_kb(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def program_parts(pid):
    """The instance's PSS by kind of mapping: heap (brk and anonymous), its own code and data,
    libraries, shared memory, the rest."""
    parts = {"heap": 0, "libraries": 0, "shared": 0, "other": 0}
    name = ""
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                name = fields[5] if len(fields) > 5 else ""
            elif fields[0] == "Pss:":
                kb = int(fields[1])
                if name in ("", "[heap]") or name.startswith("[anon"):
                    parts["heap"] += kb
                elif name.startswith("/memfd:") or name.startswith("/dev/shm") or "SYSV" in name:
                    parts["shared"] += kb
                elif name.startswith("/") and (".so" in name):
                    parts["libraries"] += kb
                else:
                    parts["other"] += kb
    return parts


def sample(instance):
    rows = {"program": pss_kb(instance)}
    for child in children(instance):
        try:
            with open(f"/proc/{child}/comm") as f:
                comm = f.read().strip()
            rows[comm] = rows.get(comm, 0) + pss_kb(child)
            rows["#" + comm] = rows.get("#" + comm, 0) + 1
        except OSError:
            pass
    return rows, program_parts(instance)


def visible_overlay(env, size):
    """The shown windows of ours that cover the screen: the main window, which Escape brings
    back, has the same title."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"^\(Tess\)vane$"],
                           env=env, capture_output=True, text=True)
    width, height = size.split("x")
    covering = []
    for window in found.stdout.split():
        shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                               capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in shape.split() if "=" in line)
        if values.get("WIDTH") == width and values.get("HEIGHT") == height:
            covering.append(window)
    return covering


def run_once(size):
    folder = tempfile.mkdtemp(prefix="tess-idle-")
    home = os.path.join(folder, "home")
    os.makedirs(os.path.join(home, "config"))
    os.makedirs(os.path.join(home, "cache"))
    xvfb, display = start_xvfb(size, folder)
    procs = [xvfb]
    try:
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "GDK_BACKEND", "XDG_RUNTIME_DIR",
                            "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), NO_AT_BRIDGE="1")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, text=True)
        procs.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        procs.append(subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        procs.append(subprocess.Popen(["/usr/bin/python3", WATCHER], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        program = subprocess.Popen([LAUNCHER, "--minimized"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        procs.append(program)
        time.sleep(10)
        started = sample(program.pid)
        subprocess.run([LAUNCHER, "--tool", "region"], env=env, check=True)
        deadline = time.monotonic() + 30
        while not visible_overlay(env, size):
            if time.monotonic() > deadline:
                raise RuntimeError("the overlay did not show")
            time.sleep(0.05)
        # The page listens once it has drawn the screen; Escape before that does nothing.
        while visible_overlay(env, size):
            if time.monotonic() > deadline:
                raise RuntimeError("the overlay did not close")
            subprocess.run(["xdotool", "key", "Escape"], env=env)
            time.sleep(0.2)
        time.sleep(60)
        after = sample(program.pid)
        return started, after
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(folder, ignore_errors=True)


def mb(kb, places=0):
    return f"{kb / 1024:.{places}f}"


def main():
    goals = {"1920x1080": 200, "3840x2160": 230}  # MB
    print("| screen | when | total MB | goal | program MB (heap / libraries / shared / other) "
          "| web processes MB (count) | network process MB |")
    print("|---|---|---|---|---|---|---|")
    for size in os.environ.get("SIZES", "1920x1080 3840x2160").split():
        for _ in range(RUNS):
            for when, (rows, parts) in zip(("10 s after start", "60 s after an overlay"),
                                           run_once(size)):
                kb = {k: v for k, v in rows.items() if not k.startswith("#")}
                total = sum(kb.values())
                web = sum(v for k, v in kb.items() if "WebKitWeb" in k)
                webs = sum(v for k, v in rows.items() if k.startswith("#WebKitWeb"))
                net = sum(v for k, v in kb.items() if "Network" in k)
                split = " / ".join(mb(parts[k]) for k in ("heap", "libraries", "shared", "other"))
                print(f"| {size} | {when} | {mb(total, 1)} | < {goals.get(size, '-')} | {mb(rows['program'])} "
                      f"({split}) | {mb(web)} ({webs}) | {mb(net)} |", flush=True)


if __name__ == "__main__":
    main()
