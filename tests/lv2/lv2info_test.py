#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""lilv's lv2info describes the freshly built LV2 bundle: the URI, name,
vendor, class, stereo audio ports and one control port per parameter with
its range and default, and the enabled port for the host's bypass.

lv2info reads bundles from LV2_PATH; the test gives it the build's bundle
folder first and the system's LV2 folder (the LV2 core and extension bundles) after it,
and checks that the bundle described is the build's.
"""

import argparse
import os
import re
import subprocess
import sys

# The shared table beside the other test support; no bytecode cache is
# written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from published_parameters import PARAMETERS  # noqa: E402

LV2 = "http://lv2plug.in/ns/lv2core#"
GROUPS = "http://lv2plug.in/ns/ext/port-groups#"


class Failure(Exception):
    pass


def parse(output):
    """lv2info's text as (header fields, ports): each a dict of field name to
    the list of values, continuation lines included."""
    header, ports, current, field = {}, {}, None, None
    for line in output.splitlines():
        port = re.match(r"^\tPort (\d+):$", line)
        if port:
            current, field = ports.setdefault(int(port.group(1)), {}), None
            continue
        entry = re.match(r"^\t+([A-Za-z][A-Za-z ]*):\s*(.*)$", line)
        if entry:
            field = entry.group(1)
            (current if current is not None else header).setdefault(field, [])
            if entry.group(2):
                (current if current is not None else header)[field].append(entry.group(2).strip())
        elif line.strip() and field is not None:
            (current if current is not None else header)[field].append(line.strip())
    return header, ports


def expect(what, actual, expected):
    if actual != expected:
        raise Failure("%s is %r, expected %r" % (what, actual, expected))


def check(output, uri, bundle):
    if output.splitlines()[0].strip() != uri:
        raise Failure("lv2info did not describe %s:\n%s" % (uri, output))
    header, ports = parse(output)

    expect("Name", header.get("Name"), ["Nightwell_v0-1-1"])
    expect("Author (the vendor)", header.get("Author"), ["Kestrelmoor"])
    expect("Class", header.get("Class"), ["Delay Plugin"])
    expect("Has latency", header.get("Has latency"), ["no"])
    expect("Bundle", header.get("Bundle"), ["file://%s/" % bundle])
    expect("Required Features", header.get("Required Features"), ["http://lv2plug.in/ns/ext/urid#map"])
    expect("Extension Data", header.get("Extension Data"), ["http://lv2plug.in/ns/ext/state#interface"])

    expect("port numbers", sorted(ports), list(range(4 + len(PARAMETERS) + 1)))

    for index, (direction, side) in enumerate([("Input", "left"), ("Input", "right"),
                                              ("Output", "left"), ("Output", "right")]):
        port = ports[index]
        expect("port %d types" % index, sorted(port.get("Type", [])), sorted([LV2 + "AudioPort", LV2 + direction + "Port"]))
        expect("port %d designation" % index, port.get("Designation"), [GROUPS + side])

    for offset, (name, low, high, default) in enumerate(PARAMETERS):
        index = 4 + offset
        port = ports[index]
        expect("port %d types" % index, sorted(port.get("Type", [])), sorted([LV2 + "ControlPort", LV2 + "InputPort"]))
        expect("port %d symbol" % index, port.get("Symbol"), [name])
        expect("port %d name" % index, port.get("Name"), [name])
        # lv2info prints six decimals; every bound and default is a whole number here.
        for field, value in (("Minimum", low), ("Maximum", high), ("Default", default)):
            expect("%s %s" % (name, field), port.get(field), ["%f" % value])

    enabled = ports[4 + len(PARAMETERS)]
    expect("enabled port types", sorted(enabled.get("Type", [])), sorted([LV2 + "ControlPort", LV2 + "InputPort"]))
    expect("enabled port designation", enabled.get("Designation"), [LV2 + "enabled"])
    expect("enabled port range and default", [enabled.get(f) for f in ("Minimum", "Maximum", "Default")],
           [["0.000000"], ["1.000000"], ["1.000000"]])
    expect("enabled port properties", sorted(enabled.get("Properties", [])), sorted([LV2 + "integer", LV2 + "toggled"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--uri", required=True)
    parser.add_argument("--bundle", required=True, help="the built Nightwell.lv2 folder")
    parser.add_argument("--system-lv2", required=True, help="the folder of the LV2 core and extension bundles")
    options = parser.parse_args()

    bundle = os.path.realpath(options.bundle)
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle) + ":" + options.system_lv2)
    result = subprocess.run(["lv2info", options.uri], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, timeout=60)
    if result.returncode != 0:
        raise Failure("lv2info failed (exit %d):\n%s" % (result.returncode, result.stdout))
    check(result.stdout, options.uri, bundle)
    print(result.stdout)
    print("PASSED")


if __name__ == "__main__":
    try:
        main()
    except (Failure, OSError, subprocess.SubprocessError) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
