#!/usr/bin/python3
"""`cmake --install` into a temporary PREFIX, as `make install PREFIX=...` does.

Usage: install_test.py CMAKE BUILD_DIR SOURCE_DIR

The programs go to PREFIX/bin as built, the door's files and a sample tavrin.cnf to
PREFIX/share/tavrin, the manual pages to PREFIX/share/man/man1, where `man` finds them by name
and `man -l` renders them; the installed tool's init takes the door's files from
PREFIX/share/tavrin and names the installed door.
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def main():
    cmake, build, source = sys.argv[1:4]
    prefix = tempfile.mkdtemp(prefix="tavrin-install-")
    try:
        run = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            fail(f"cmake --install failed: {run.stderr}")
            return 1
        for program in ("tavrin", "tavrin-sysop"):
            installed = os.path.join(prefix, "bin", program)
            if not os.access(installed, os.X_OK):
                fail(f"{installed} is not an executable")
            elif not filecmp.cmp(installed, os.path.join(build, program), shallow=False):
                fail(f"{installed} is not the program built")
        share = os.path.join(prefix, "share", "tavrin")
        for name, origin in (("tavrin.hlp", "demo"), ("tavrin.hlpG", "demo"), ("tavrin", "demo"),
                             ("tavrinG", "demo"), ("tavrin.cnf", "docs")):
            path = os.path.join(share, name)
            if not os.path.isfile(path):
                fail(f"{path} is missing")
            elif not filecmp.cmp(path, os.path.join(source, origin, name), shallow=False):
                fail(f"{path} is not {origin}/{name}")
        with open(os.path.join(share, "tavrin.cnf"), "rb") as f:
            sample = f.read().split(b"\r\n")
        if len(sample) < 5 or b"%N" not in sample[3]:
            fail(f"the sample tavrin.cnf has no archive directory with %N: {sample!r}")

        env = dict(os.environ, MANWIDTH="100", LC_ALL="C.UTF-8")
        for page in ("tavrin", "tavrin-sysop"):
            path = os.path.join(prefix, "share", "man", "man1", page + ".1")
            if not os.path.isfile(path):
                fail(f"{path} is missing")
                continue
            local = subprocess.run(["man", "--warnings", "-l", path], capture_output=True,
                                   text=True, env=env, timeout=60)
            if local.returncode != 0 or local.stderr.strip() or "NAME" not in local.stdout:
                fail(f"man -l {path}: exit {local.returncode}, {local.stderr.strip()!r}")
            by_name = subprocess.run(["man", "-M", os.path.join(prefix, "share", "man"), page],
                                     capture_output=True, text=True, env=env, timeout=60)
            if by_name.returncode != 0 or page + " - " not in by_name.stdout.replace("\u2010", "-"):
                fail(f"man {page} in PREFIX/share/man: exit {by_name.returncode}, "
                     f"{by_name.stderr.strip()!r}")
            if os.path.join("share", "tavrin") not in local.stdout:
                fail(f"{page}'s page does not name the door's files' directory")

        # The installed tool lays a door directory out from PREFIX/share/tavrin (marked here so
        # that a copy of the source tree's demo files would show) and names the installed door.
        with open(os.path.join(share, "tavrin.hlp"), "ab") as f:
            f.write(b"installed copy\r\n")
        door = os.path.join(prefix, "door")
        init = subprocess.run([os.path.join(prefix, "bin", "tavrin-sysop"), "init", door,
                               "--host", "envy"], capture_output=True, text=True, timeout=60)
        if init.returncode != 0:
            fail(f"the installed init failed: {init.stderr}")
        else:
            if not filecmp.cmp(os.path.join(door, "tavrin.hlp"), os.path.join(share, "tavrin.hlp"),
                               shallow=False):
                fail("init did not copy the installed help file")
            link = os.readlink(os.path.join(door, "tavrin-door"))
            if link != os.path.join(prefix, "bin", "tavrin"):
                fail(f"the link points to {link}")
        version = subprocess.run([os.path.join(prefix, "bin", "tavrin"), "--version"],
                                 capture_output=True, text=True, timeout=10)
        if not version.stdout.startswith("tavrin "):
            fail(f"the installed door's --version: {version.stdout!r}")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    if failures:
        return 1
    print("installed: programs, the door's files, the manual pages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
