#!/usr/bin/python3
"""The phonebooks the sysop library writes, read back by parsers that are not its own.

The shared public list of 720 boards (SyncTERM's syncterm.lst) is read here with Python's
configparser, each entry's address judged by this script's own rules; then the library's
converter writes the list in each terminal's format and each is read back, by configparser for
SyncTERM and MagiTerm, by xml.etree (a strict XML parser) for EtherTerm and by a reader of
Qodem's [entry] blocks (which configparser cannot hold: every section has the same name). Each
written file must hold the shared list's entries one for one, in order, with the same names,
hosts, ports and protocols, less exactly the entries this script finds undiallable.

Usage: phonebook_formats_test.py CONVERTER SOURCE_DIR. Exits 77 (skipped) when the shared list
is not beside the source tree.
"""

import configparser
import io
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

LABEL = re.compile(r"^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$")
IPV4 = re.compile(r"^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$")


def diallable(host):
    """A host name or IPv4 address by the usual rules, written without the library."""
    if ":" in host:
        return False
    if IPV4.match(host):
        return True
    labels = host.split(".")
    if len(host) > 253 or labels[-1].isdigit():
        return False
    return all(LABEL.match(label) for label in labels)


def ini(text):
    parser = configparser.ConfigParser(interpolation=None, strict=True, delimiters=("=",))
    parser.optionxform = str.lower
    parser.read_string(text)
    return parser


def shared_entries(path):
    """The shared list's entries as (name, host, port, protocol) and the names not diallable."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # A nameless section of defaults stands before the first entry; configparser takes none.
    text = text[text.index("\n[") + 1:]
    parser = ini(text)
    entries, undiallable = [], set()
    for name in parser.sections():
        s = parser[name]
        host = s["address"].strip()
        port = int(s["port"])
        protocol = s["connectiontype"].strip().lower()
        # A port in the address is the one meant; "host:" has none and the Port key stands.
        if ":" in host:
            host, given = host.split(":", 1)
            if given.isdigit():
                port = int(given)
            elif given:
                host += ":" + given  # not a port: an address this script refuses
        if not diallable(host):
            undiallable.add(name)
            continue
        entries.append((name, host, port, protocol))
    return entries, undiallable


def convert(converter, source, to):
    run = subprocess.run([converter, source, to], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"converter failed on {source} to {to}: {run.stderr}")
    refused = [line.split("\t")[1] for line in run.stderr.splitlines()
               if line.startswith("refused\t")]
    return run.stdout, refused


def read_syncterm(text):
    lines = text.split("\n")
    for line in lines:
        if line and not line.startswith("["):
            # SyncTERM's own layout: a tab, the key in 15 columns, then '='.
            assert re.match(r"^\t[A-Za-z]{1,15} *=", line) and line.index("=") == 16, repr(line)
    parser = ini(text)
    names = parser.sections()
    folded = [n.lower() for n in names]
    assert len(set(folded)) == len(folded), "SyncTERM keys its entries by name in any case"
    return [(n, parser[n]["address"], int(parser[n]["port"]), parser[n]["connectiontype"].lower())
            for n in names]


def read_magiterm(text):
    parser = ini(text)
    kinds = {"1": "telnet", "2": "ssh"}
    return [(n, parser[n]["address"], int(parser[n]["port"]), kinds[parser[n]["conn type"]])
            for n in parser.sections()]


def read_qodem(text):
    entries = []
    assert text.startswith("# Qodem Phonebook\n")
    for block in text.split("[entry]\n")[1:]:
        keys = {}
        for line in block.splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                keys.setdefault(key, value)
        # Qodem reads no key of an entry after keybindings_filename.
        last = [line for line in block.splitlines() if line][-1]
        assert last.startswith("keybindings_filename="), last
        entries.append((keys["name"], keys["address"], int(keys["port"]),
                        keys["method"].lower()))
    return entries


def read_etherterm(text):
    root = ET.parse(io.StringIO(text)).getroot()
    assert root.tag == "EtherTerm"
    return [(b.get("name"), b.get("ip"), int(b.get("port")), b.get("protocol").lower())
            for b in root.iter("BBS")]


READERS = {"syncterm": read_syncterm, "qodem": read_qodem, "magiterm": read_magiterm,
           "etherterm": read_etherterm}


def main():
    converter, source_dir = sys.argv[1], sys.argv[2]
    data = os.environ.get("TAVRIN_PHONEBOOK_DATA")
    for up in ("../shared/data", "../../shared/data"):
        if not data and os.path.exists(os.path.join(source_dir, up, "internet-bbs-list.syncterm.lst")):
            data = os.path.join(source_dir, up)
    if not data:
        print("the shared BBS list is not beside the source tree")
        return 77
    shared = os.path.join(data, "internet-bbs-list.syncterm.lst")
    expected, undiallable = shared_entries(shared)
    assert len(expected) + len(undiallable) == 720, (len(expected), len(undiallable))
    failures = 0
    for to, reader in READERS.items():
        text, refused = convert(converter, shared, to)
        if set(refused) != undiallable:
            print(f"{to}: refused {sorted(refused)}, expected {sorted(undiallable)}")
            failures += 1
        got = reader(text)
        want = expected
        if to == "magiterm":
            # Brackets in a MagiTerm name are written as parentheses: an INI reader may end a
            # section's name at its first ']'.
            want = [(n.replace("[", "(").replace("]", ")"), h, p, k) for n, h, p, k in expected]
        if got != want:
            failures += 1
            print(f"{to}: {len(got)} entries, expected {len(expected)}")
            for g, e in zip(got, want):
                if g != e:
                    print(f"  first difference: written {g}, shared {e}")
                    break
    # The other three published files give the same SyncTERM list, byte for byte.
    reference, _ = convert(converter, shared, "syncterm")
    for name in ("qodem.ini", "magiterm.ini", "etherterm.xml"):
        other, _ = convert(converter, os.path.join(data, "internet-bbs-list." + name), "syncterm")
        if other != reference:
            print(f"internet-bbs-list.{name} gives another SyncTERM list than syncterm.lst")
            failures += 1
    print(f"{len(expected)} entries checked in 4 formats, {len(undiallable)} undiallable, "
          f"{failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
