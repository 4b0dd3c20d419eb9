#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""LV2's own reference validator, lv2_validate, finds no error in the
freshly built bundle's Turtle files.

lv2_validate (lv2-dev) runs sord_validate (sordi) over the LV2 core and
extension bundles it lists itself (the schemas the checks come from) and the
files it is given; this test gives it every .ttl file of the built bundle and
nothing else, so neither other plug-ins in the system's LV2 folder nor an
installed copy of Nightwell take part.

The validator's exit status is not a verdict: a file it cannot read is
reported and skipped, and it can still exit 0. So the test reads what it
prints and fails when
  - it reports any error ("Found N errors" with N > 0, or an "error:" line),
  - it could not read or skipped one of the bundle's files,
  - it printed no summary at all (it did not run to the end).
Everything it printed is shown, whatever the verdict, warnings included.

The bundle also uses two terms of MOD's vocabulary (mod:brand and mod:label,
what MOD's pedals show), whose schema Debian does not ship; the validator is
given their definitions (MOD_TERMS) beside LV2's, so that it checks them as
it checks LV2's own terms instead of reporting them as undefined.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile


class Failure(Exception):
    pass


# The two terms of MOD's vocabulary (http://moddevices.com/ns/mod#, the
# mod-lv2-extensions schema) the bundle uses: plain-text properties of a
# plug-in.
MOD_TERMS = """\
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix mod:  <http://moddevices.com/ns/mod#> .
@prefix owl:  <http://www.w3.org/2002/07/owl#> .
@prefix rdf:  <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix xsd:  <http://www.w3.org/2001/XMLSchema#> .

mod:brand
    a rdf:Property , owl:DatatypeProperty ;
    rdfs:label "brand" ;
    rdfs:comment "The maker's name as a MOD device shows it, at most 11 characters." ;
    rdfs:domain lv2:Plugin ;
    rdfs:range xsd:string .

mod:label
    a rdf:Property , owl:DatatypeProperty ;
    rdfs:label "label" ;
    rdfs:comment "The plug-in's name as a MOD device shows it, at most 16 characters." ;
    rdfs:domain lv2:Plugin ;
    rdfs:range xsd:string .
"""


def run(validator, bundle, schemas):
    files = sorted(os.path.basename(f) for f in glob.glob(os.path.join(bundle, "*.ttl")))
    if not files:
        raise Failure("no .ttl files in %s" % bundle)
    if shutil.which("sord_validate") is None:
        raise Failure("sord_validate, which lv2_validate runs, is not installed "
                      "(Debian package sordi; scripts/install-deps.sh test installs it)")

    # lv2_validate passes its operands on unquoted: run it in the bundle with
    # plain file names, so that no folder name above the bundle can split.
    result = subprocess.run([validator] + schemas + files, cwd=bundle, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, timeout=120)
    return files, result.returncode, result.stdout


def judge(files, returncode, output):
    problems = []

    summary = re.findall(r"^Found (\d+) errors among (\d+) files", output, re.MULTILINE)
    if len(summary) != 1:
        problems.append("lv2_validate printed no summary line (exit %d): it did not run to the end" % returncode)
    else:
        errors, checked = (int(n) for n in summary[0])
        if errors:
            problems.append("lv2_validate found %d error(s)" % errors)
        if checked <= len(files):
            problems.append("lv2_validate read %d files: the LV2 core and extension bundles were not among them" % checked)

    error_lines = [line for line in output.splitlines() if line.startswith("error")]
    if error_lines:
        problems.append("lv2_validate printed %d error line(s)" % len(error_lines))

    # lv2_validate lists a file the Debian lv2-dev package does not ship
    # (core.lv2/lv2core.doap.ttl) and skips it; skipping one of ours is a
    # failure. Ours are named as given, without a folder.
    for line in output.splitlines():
        skipped = re.match(r"^Skipping file (.*)$", line)
        if skipped and skipped.group(1) in files:
            problems.append("lv2_validate skipped the bundle's %s" % skipped.group(1))

    if returncode not in (0, 1) or (returncode != 0 and not problems):
        problems.append("lv2_validate exited %d" % returncode)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--validator", required=True, help="the lv2_validate program")
    parser.add_argument("--bundle", required=True, help="the built Nightwell.lv2 folder")
    options = parser.parse_args()

    bundle = os.path.realpath(options.bundle)
    with tempfile.TemporaryDirectory(prefix="nightwell-lv2-validate.") as folder:
        mod_terms = os.path.join(folder, "mod-terms.ttl")
        with open(mod_terms, "w", encoding="utf-8") as schema:
            schema.write(MOD_TERMS)
        files, returncode, output = run(options.validator, bundle, [mod_terms])
    print("lv2_validate %s  (in %s, exit %d):" % (" ".join(files), bundle, returncode))
    print(output.rstrip())

    warnings = [line for line in output.splitlines() if "warning" in line.lower()]
    print("%d warning line(s)%s" % (len(warnings), ":" if warnings else ""))
    for line in warnings:
        print("  " + line)

    problems = judge(files, returncode, output)
    if problems:
        raise Failure("\n  ".join([""] + problems))
    print("PASSED")


if __name__ == "__main__":
    try:
        main()
    except (Failure, OSError, subprocess.SubprocessError) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
