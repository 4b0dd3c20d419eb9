#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks what the built binaries need and hold, reading them with binutils.

  check_binaries.py fused --objdump TOOL --control FILE FILE...
      No fused multiply-add instruction in any FILE (objects, modules,
      programs). The DSP is compared sample for sample across compilers and
      architectures, and a fused multiply-add rounds once where the
      DSP rounds the product and the sum apart. CONTROL is an object compiled with
      contraction switched on; it must hold one, so that a disassembler or
      pattern that found none anywhere could not pass.

  check_binaries.py module --readelf TOOL --max-glibc X.Y --allow-needed LIB... -- MODULE...
      Each plug-in module loads on a system whose C library is X.Y: no symbol
      version of the C library newer than that, no C++ run-time or libgcc of
      this machine's (they are linked in), no shared library beyond the
      allowed ones, and none of the run-time's own symbols exported (the copy
      inside stays private, so it cannot clash with a host's).

  check_binaries.py portable --readelf TOOL --arch amd64|arm64 -- BINARY...
      What the portable build ships (the three modules and nightwell-render)
      loads on every system whose C library is at least the one PORTABLE
      names for its architecture (2.31; on arm64 2.27), whatever else it has
      installed: the module checks above with the limits in PORTABLE.

  check_binaries.py framework --juce X.Y.Z -- BINARY...
      Each BINARY (ELF or PE) carries JUCE X.Y.Z and no other JUCE: the
      framework's version text ("JUCE vX.Y.Z", which every binary that links
      juce_core holds) appears, and no other version's does.
"""

import argparse
import re
import subprocess
import sys

# Fused multiply-add mnemonics: AArch64 scalar and vector forms, x86 FMA3 and FMA4.
FUSED = re.compile(r"^(f(n)?m(add|sub)|fml[as]|vfn?m(add|sub|addsub|subadd)\d*[ps][sd])$")

# Symbols of the C++ run-time and libgcc that a module must not export.
RUNTIME_SYMBOL = re.compile(r"^(_ZNSt|_ZSt|_ZNKSt|_ZN9__gnu_cxx|_ZTISt|_ZTSSt|_ZTVSt|__cxa_|__gxx_|_Unwind_|__gcc_)")


# The portable build's limits. The shared libraries are the C library's own,
# libgcc_s (the unwinder, which every glibc system has) and FreeType, whose
# soname is the same on every distribution, board and pedal; libpng, libjpeg
# (.so.62 on Debian, .so.8 on Ubuntu, Arch and Fedora) and zlib are compiled
# in. glibc 2.31 is Debian 11's, Ubuntu 20.04's and Raspberry Pi OS
# bullseye's; on aarch64 the floor is the MOD Dwarf's 2.27 (the aarch64
# toolchain binds pow, exp and log to their older versions and brings a
# stand-in for pthread_cond_clockwait). libgcc_s's versions stay at GCC 7's:
# the oldest system named (the MOD Dwarf) carries GCC 9's.
GLIBC_OWN = ["libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"]
PORTABLE = {
    "amd64": {"max_glibc": "2.31", "max_gcc": "7.0.0",
              "allow_needed": GLIBC_OWN + ["ld-linux-x86-64.so.2", "libgcc_s.so.1", "libfreetype.so.6"]},
    "arm64": {"max_glibc": "2.27", "max_gcc": "7.0.0",
              "allow_needed": GLIBC_OWN + ["ld-linux-aarch64.so.1", "libgcc_s.so.1", "libfreetype.so.6"]},
}


class Failure(Exception):
    pass


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise Failure("%s failed (exit %d): %s" % (" ".join(command), result.returncode, result.stderr.strip()))
    return result.stdout


def fused_instructions(objdump, path):
    """The fused multiply-add instructions in path, as (function, instruction) pairs."""
    found = []
    function = "?"
    for line in run([objdump, "-d", "--no-show-raw-insn", path]).splitlines():
        heading = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if heading:
            function = heading.group(1)
            continue
        parts = line.split("\t")
        if len(parts) >= 2 and parts[0].strip().endswith(":"):
            words = parts[1].split()
            if words and FUSED.match(words[0]):
                found.append((function, parts[1].strip()))
    return found


def check_fused(options):
    if not fused_instructions(options.objdump, options.control):
        raise Failure("the control object %s, compiled with contraction on, holds no fused multiply-add: "
                      "the disassembly or the pattern is wrong" % options.control)
    problems = []
    for path in options.files:
        found = fused_instructions(options.objdump, path)
        if found:
            listed = "\n".join("    %s: %s" % pair for pair in found[:10])
            problems.append("%s: %d fused multiply-add instructions, first:\n%s" % (path, len(found), listed))
    if problems:
        raise Failure("\n".join(problems))
    print("no fused multiply-add in %d files" % len(options.files))


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


def check_module(options, path):
    problems = []
    dynamic = run([options.readelf, "-d", "-W", path])
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    for library in needed:
        if library not in options.allow_needed:
            problems.append("needs %s, which is not among the allowed %s" % (library, " ".join(options.allow_needed)))

    versions = run([options.readelf, "-V", "-W", path])
    limit = version_tuple(options.max_glibc)
    newest = (0,)
    for name in sorted(set(re.findall(r"Name: (\S+)", versions))):
        glibc = re.match(r"^GLIBC_(\d+(\.\d+)*)$", name)
        if glibc:
            newest = max(newest, version_tuple(glibc.group(1)))
            if version_tuple(glibc.group(1)) > limit:
                problems.append("needs %s, newer than GLIBC_%s" % (name, options.max_glibc))
        elif re.match(r"^GCC_(\d+(\.\d+)*)$", name) and options.max_gcc and \
                version_tuple(name[4:]) <= version_tuple(options.max_gcc):
            pass
        elif re.match(r"^(GLIBCXX|CXXABI|GCC)_", name):
            problems.append("needs %s of the machine's C++ run-time or libgcc" % name)

    exported = []
    for line in run([options.readelf, "--dyn-syms", "-W", path]).splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[4] in ("GLOBAL", "WEAK") and fields[6] != "UND":
            name = fields[7].split("@")[0]
            if RUNTIME_SYMBOL.match(name):
                exported.append(name)
    if exported:
        problems.append("exports %d symbols of the C++ run-time, for example %s" % (len(exported), ", ".join(exported[:5])))

    if problems:
        raise Failure("%s:\n  %s" % (path, "\n  ".join(problems)))
    print("%s: needs %s; newest C library version GLIBC_%s" % (path, " ".join(needed), ".".join(map(str, newest))))


# The framework's own version text, as juce_core's SystemStats::getJUCEVersion
# makes it.
JUCE_VERSION_TEXT = re.compile(rb"JUCE v(\d+\.\d+\.\d+)")


def check_framework(options, path):
    with open(path, "rb") as binary:
        versions = sorted(set(match.decode() for match in JUCE_VERSION_TEXT.findall(binary.read())))
    if versions != [options.juce]:
        raise Failure("%s carries JUCE %s, not JUCE %s alone" % (path, ", ".join(versions) or "of no version", options.juce))
    print("%s: JUCE %s" % (path, options.juce))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    fused = commands.add_parser("fused")
    fused.add_argument("--objdump", required=True)
    fused.add_argument("--control", required=True)
    fused.add_argument("files", nargs="+")
    module = commands.add_parser("module")
    module.add_argument("--readelf", required=True)
    module.add_argument("--max-glibc", required=True)
    module.add_argument("--allow-needed", nargs="*", default=[])
    module.add_argument("--max-gcc", default="")
    module.add_argument("modules", nargs="+")
    portable = commands.add_parser("portable")
    portable.add_argument("--readelf", required=True)
    portable.add_argument("--arch", required=True, choices=sorted(PORTABLE))
    portable.add_argument("modules", nargs="+")
    framework = commands.add_parser("framework")
    framework.add_argument("--juce", required=True)
    framework.add_argument("modules", nargs="+")
    options = parser.parse_args()
    if options.command == "portable":
        limits = PORTABLE[options.arch]
        options.max_glibc = limits["max_glibc"]
        options.max_gcc = limits["max_gcc"]
        options.allow_needed = limits["allow_needed"]

    try:
        if options.command == "fused":
            check_fused(options)
        else:
            failed = False
            check = check_framework if options.command == "framework" else check_module
            for path in options.modules:
                try:
                    check(options, path)
                except Failure as failure:
                    print(failure, file=sys.stderr)
                    failed = True
            return 1 if failed else 0
    except Failure as failure:
        print(failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
