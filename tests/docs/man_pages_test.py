#!/usr/bin/python3
"""The manual pages against the programs and the README.

Usage: man_pages_test.py TAVRIN TAVRIN_SYSOP MAN_DIR README

Each page must render with `man -l` without a warning and carry the programs' version; the door's
options in its page must be the README's option table, each one must be accepted by the built
door, and every option of the door's usage must be in the page; the tool's page must list the
commands and, for each, the options the built tool's --help lists, no more and no fewer.
"""
import os
import re
import shutil
import subprocess
import tempfile
import sys

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def render(page):
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
    run = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                         env=env, timeout=60)
    if run.returncode != 0 or run.stderr.strip():
        fail(f"{page} does not render cleanly: exit {run.returncode}, {run.stderr.strip()!r}")
    return run.stdout


def section(text, name):
    """The lines of a man page's section, from its heading to the next."""
    lines = text.splitlines()
    try:
        start = lines.index(name)
    except ValueError:
        fail(f"no {name} section")
        return []
    out = []
    for line in lines[start + 1:]:
        if line and not line.startswith(" "):
            break
        out.append(line)
    return out


def tag_options(line):
    """The option names of a tagged paragraph's tag: "-C dir, --door-dir dir" gives both."""
    names = []
    for part in line.strip().split(", "):
        words = part.split()
        if words and words[0].startswith("-"):
            names.append((words[0], words[1] if len(words) > 1 and not words[1][0].isupper() else None))
    return names


def options_at(lines, indent):
    found = []
    for line in lines:
        if line.startswith(" " * indent + "-") and not line.startswith(" " * (indent + 1)):
            found.extend(tag_options(line))
    return found


def door_checks(tavrin, page, readme):
    text = render(page)
    version = subprocess.run([tavrin, "--version"], capture_output=True, text=True,
                             timeout=10).stdout.strip()
    if not re.fullmatch(r"tavrin \d+\.\d+\.\d+", version):
        fail(f"tavrin --version gives {version!r}")
    elif version not in text:
        fail(f"the door's page does not carry {version!r}")
    options = options_at(section(text, "OPTIONS"), 7)
    names = {name for name, _ in options}
    if len(names) < 10:
        fail(f"only {sorted(names)} found in the door's page")

    # The README's option table, both columns.
    table = set()
    in_table = False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("| option | long form |"):
                in_table = True
                continue
            if in_table and not line.startswith("|"):
                break
            if in_table and line.startswith("| `"):
                cells = line.split(" | ")
                for cell in cells[:2]:
                    for code in re.findall(r"`([^`]*)`", cell):
                        table.add(code.split()[0])
    if not table:
        fail("no option table in the README")
    page_names = names - {"--help", "--version"}
    for name in sorted(table - page_names):
        fail(f"the README's option {name} is not in the door's page")
    for name in sorted(page_names - table):
        fail(f"the door's page has {name}, which the README's option table does not")

    # Each option the page gives is one the door takes: with a door directory that is not there
    # the door gets as far as entering it (and says so), where a refused option shows its
    # problem and the usage. The runs wait out the door's pause together.
    missing = "/nonexistent-tavrin-door-dir"
    # A file value (a drop file, the log) is named in a scratch directory of the test's own,
    # where the door is started: a log option writes its file there.
    scratch = tempfile.mkdtemp(prefix="tavrin-man-")
    samples = {"dir": "/tmp", "file": "DOOR.SYS", "n": "1", "fd": "5", "set": "utf8"}
    runs = []
    for name, value in options:
        if name in ("--help", "--version"):
            continue
        if value and name in ("-C", "--door-dir"):
            args = [tavrin, name, missing]
        else:
            args = [tavrin, name] + ([samples.get(value, "x")] if value else []) + ["-C", missing]
        runs.append((args, subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True, cwd=scratch)))
    for args, run in runs:
        out, err = run.communicate(timeout=60)
        said = (err + out).strip()
        if missing not in said or "Usage:" in said:
            fail(f"{' '.join(args[1:])} is refused: {said!r}")
    shutil.rmtree(scratch, ignore_errors=True)
    usage = subprocess.run([tavrin, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=30)
    usage_words = set(re.findall(r"(?<![\w-])-[A-Z0-9]+\b", usage.stderr + usage.stdout))
    if not usage_words:
        fail(f"no options in the door's usage: {usage.stderr!r}")
    for word in sorted(usage_words - names):
        fail(f"the door's usage has {word}, which its page does not")


def cli_options(help_text, heading="Options:"):
    """The option names CLI11's --help lists under a heading, without -h/--help."""
    names = set()
    lines = help_text.splitlines()
    if heading not in lines:
        return names
    for line in lines[lines.index(heading) + 1:]:
        if not line.startswith("  "):
            break
        tag = line.split()[0]
        for name in tag.split(","):
            if name.startswith("-") and name not in ("-h", "--help"):
                names.add(name)
    return names


def cli_commands(help_text):
    lines = help_text.splitlines()
    if "Subcommands:" not in lines:
        return []
    out = []
    for line in lines[lines.index("Subcommands:") + 1:]:
        if not line.startswith("  "):
            break
        out.append(line.split()[0])
    return out


def sysop_checks(tool, page):
    text = render(page)
    version = subprocess.run([tool, "--version"], capture_output=True, text=True,
                             timeout=10).stdout.strip()
    if not re.fullmatch(r"tavrin-sysop \d+\.\d+\.\d+", version):
        fail(f"tavrin-sysop --version gives {version!r}")
    elif version.split()[1] not in text:
        fail(f"the tool's page does not carry the version of {version!r}")
    top = subprocess.run([tool, "--help"], capture_output=True, text=True, timeout=10).stdout
    top_page = {name for name, _ in options_at(section(text, "OPTIONS"), 7)} - {"--help"}
    if top_page != cli_options(top):
        fail(f"the tool's options: page {sorted(top_page)}, --help {sorted(cli_options(top))}")

    # The page's commands, each with the options indented below it.
    commands = {}
    current = None
    for line in section(text, "COMMANDS"):
        if re.match(r"^ {7}[a-z]", line):
            current = line.split()[0]
            commands[current] = set()
        elif current and re.match(r"^ {14}-", line):
            commands[current].update(name for name, _ in tag_options(line))
    listed = cli_commands(top)
    if not listed:
        fail("no commands in tavrin-sysop --help")
    if sorted(commands) != sorted(listed):
        fail(f"the tool's commands: page {sorted(commands)}, --help {sorted(listed)}")
    for command in listed:
        helped = subprocess.run([tool, command, "--help"], capture_output=True, text=True,
                                timeout=10).stdout
        want = cli_options(helped)
        got = commands.get(command, set())
        for name in sorted(want - got):
            fail(f"tavrin-sysop {command} takes {name}, which the page does not give")
        for name in sorted(got - want):
            fail(f"the page gives tavrin-sysop {command} {name}, which the tool does not take")


def main():
    tavrin, tool, man_dir, readme = (os.path.abspath(a) for a in sys.argv[1:5])
    door_checks(tavrin, os.path.join(man_dir, "tavrin.1"), readme)
    sysop_checks(tool, os.path.join(man_dir, "tavrin-sysop.1"))
    if failures:
        print(f"{len(failures)} problem(s)")
        return 1
    print("the manual pages agree with the programs and the README")
    return 0


if __name__ == "__main__":
    sys.exit(main())
