#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Works out a Debian package's Depends for binaries built for another
architecture, as dpkg-shlibdeps does for the machine's own: each shared
library a binary needs is looked up in the symbols files (else the shlibs
files) of the packages of the sysroot it was linked against, and the
dependency's version is the newest one that any symbol the binary takes from
that library needs.

  debian_depends.py --readelf TOOL --sysroot DIR BINARY...

prints the Depends field's value (for example "libc6 (>= 2.34), zlib1g
(>= 1:1.1.4)"). The sysroot's .debian/ folder holds the packages' symbols and
shlibs files (scripts/make-sysroot.sh puts them there). A library that
no package describes is an error: the package would not say what it needs.
"""

import argparse
import os
import re
import subprocess
import sys


class Failure(Exception):
    pass


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(command), result.stderr.strip()))
    return result.stdout


def newer(a, b):
    """Whether Debian version a is newer than b."""
    return subprocess.run(["dpkg", "--compare-versions", a, "gt", b]).returncode == 0


def needs(readelf, path):
    """The libraries path needs, and the versioned symbols it takes from any of them."""
    dynamic = run([readelf, "-d", "-W", path])
    libraries = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    symbols = set()
    for line in run([readelf, "--dyn-syms", "-W", path]).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND" and fields[7]:
            # Symbols files name an unversioned library's symbols NAME@Base.
            name = re.sub(r" \(\d+\)$", "", fields[7])
            symbols.add(name if "@" in name else name + "@Base")
    return libraries, symbols


def read_descriptions(sysroot):
    """{soname: (dependency template, {symbol: minimal version})} from the
    symbols files, and {soname: dependency} from the shlibs files."""
    folder = os.path.join(sysroot, ".debian")
    if not os.path.isdir(folder):
        raise Failure("%s has no .debian folder of symbols and shlibs files" % sysroot)
    by_symbols = {}
    by_shlibs = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name.endswith(".symbols"):
            current = None
            with open(path, encoding="utf-8") as lines:
                for line in lines:
                    if not line.strip() or line.startswith(("#", "|", "*")):
                        continue
                    if not line[0].isspace():
                        soname, template = line.split(None, 1)
                        current = (template.strip(), {})
                        by_symbols[soname] = current
                    elif current is not None:
                        fields = line.split()
                        current[1][fields[0]] = fields[1] if len(fields) > 1 else ""
        elif name.endswith(".shlibs"):
            with open(path, encoding="utf-8") as lines:
                for line in lines:
                    fields = line.split(None, 2)
                    if len(fields) == 3 and not fields[0].endswith(":"):
                        library, version, dependency = fields
                        by_shlibs["%s.so.%s" % (library, version)] = dependency.strip()
    return by_symbols, by_shlibs


def merge(dependencies, text):
    """Adds each 'package (>= version)' of a dependency text, keeping the newest version."""
    for item in text.split(","):
        match = re.match(r"^\s*([a-z0-9.+-]+)(?:\s*\(>=\s*([^)]+)\))?\s*$", item)
        if not match:
            raise Failure("cannot read the dependency %r" % item)
        package, version = match.group(1), match.group(2) or ""
        if package not in dependencies or (version and (not dependencies[package] or newer(version, dependencies[package]))):
            dependencies[package] = version


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--readelf", required=True)
    parser.add_argument("--sysroot", required=True)
    parser.add_argument("binaries", nargs="+")
    options = parser.parse_args()

    try:
        by_symbols, by_shlibs = read_descriptions(options.sysroot)
        dependencies = {}
        for path in options.binaries:
            libraries, symbols = needs(options.readelf, path)
            for library in libraries:
                if library in by_symbols:
                    template, minimal = by_symbols[library]
                    version = ""
                    for symbol in symbols:
                        wanted = minimal.get(symbol, "")
                        if wanted and wanted != "0" and (not version or newer(wanted, version)):
                            version = wanted
                    merge(dependencies, template.replace("#MINVER#", " (>= %s)" % version if version else ""))
                elif library in by_shlibs:
                    merge(dependencies, by_shlibs[library])
                else:
                    raise Failure("%s needs %s, which no package of the sysroot describes" % (path, library))
    except Failure as failure:
        print("debian_depends: %s" % failure, file=sys.stderr)
        return 1

    print(", ".join("%s (>= %s)" % (package, version) if version else package
                    for package, version in sorted(dependencies.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
