#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What an independent CLAP host sees in the built Nightwell.clap.

clap-info (free-audio/clap-info, built from its pinned sources) loads the
module, makes the plug-in, activates it and prints its descriptor, parameters,
ports and extensions as JSON. This checks that JSON against the plug-in's
published description, written out here: the identity, the seven parameters
(ids from their parameter ids, the same in every build; the 0 to 1 scale with
the defaults of the published ranges), the bypass parameter, one stereo port
each way with the mono layout offered beside it, no latency, a tail, and a
state.

Usage: clap_info_test.py [--launch PROGRAM]... CLAP_INFO MODULE

Each --launch word goes in front of clap-info's command, in order (the Windows
build's clap-info runs under scripts/run-under-wine.sh).
"""

import json
import os
import struct
import subprocess
import sys

# The shared table beside the other test support; no bytecode cache is
# written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from published_parameters import PARAMETERS  # noqa: E402

DESCRIPTOR = {
    "id": "com.kestrelmoor.nightwell",
    "name": "Nightwell",
    "vendor": "Kestrelmoor",
    "version": "0.1.1",
    "features": ["audio-effect", "delay", "stereo", "mono"],
}

BYPASS = {"id": "0x62797073", "name": "Bypass", "flags": ["stepped", "bypass", "auto"]}


def parameter_hash(text):
    """The framework's 32-bit string hash: 31 times the hash so far plus each character."""
    value = 0
    for character in text:
        value = (31 * value + ord(character)) & 0xFFFFFFFF
    return value


def single(value):
    """value rounded to single precision, as the plug-in's parameters hold it."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def normalised_default(minimum, maximum, default):
    # Linear ranges: (default - minimum) / (maximum - minimum), in single precision.
    return single(single(default - minimum) / single(maximum - minimum))


failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: {actual!r}, expected {expected!r}")


def main():
    arguments = sys.argv[1:]
    launch = []
    while len(arguments) >= 2 and arguments[0] == "--launch":
        launch.append(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    clap_info, module = arguments

    run = subprocess.run(launch + [clap_info, module], capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        print(f"clap-info failed (exit {run.returncode}):\n{run.stdout}\n{run.stderr}", file=sys.stderr)
        return 1
    try:
        info = json.loads(run.stdout)
    except json.JSONDecodeError as error:
        print(f"clap-info printed no JSON ({error}):\n{run.stdout}", file=sys.stderr)
        return 1

    check("plug-in count", info.get("plugin_count"), 1)
    plugin = (info.get("plugins") or [{}])[0]
    descriptor = plugin.get("descriptor", {})
    for key, expected in DESCRIPTOR.items():
        check(f"descriptor {key}", descriptor.get(key), expected)

    extensions = plugin.get("extensions", {})
    params = extensions.get("clap.params", {})
    check("parameters implemented", params.get("implemented"), True)
    check("parameter count", params.get("param-count"), len(PARAMETERS) + 1)
    listed = params.get("param-info", [])
    check("parameters listed", len(listed), len(PARAMETERS) + 1)

    for (name, minimum, maximum, default), param in zip(PARAMETERS, listed):
        default_value = normalised_default(minimum, maximum, default)
        check(f"{name}: id", param.get("id"), f"0x{parameter_hash(name):x}")
        check(f"{name}: name", param.get("name"), name)
        check(f"{name}: module", param.get("module"), "")
        values = param.get("values", {})
        check(f"{name}: minimum", values.get("min"), 0.0)
        check(f"{name}: maximum", values.get("max"), 1.0)
        check(f"{name}: default", values.get("default"), default_value)
        check(f"{name}: value when made", values.get("current"), default_value)
        check(f"{name}: flags", param.get("flags"), ["auto"])

    if len(listed) == len(PARAMETERS) + 1:
        bypass = listed[-1]
        for key, expected in BYPASS.items():
            check(f"bypass {key}", bypass.get(key), expected)
        check("bypass values", bypass.get("values"), {"min": 0.0, "max": 1.0, "default": 0.0, "current": 0.0})

    ids = [param.get("id") for param in listed]
    check("distinct ids", len(set(ids)), len(ids))

    ports = extensions.get("clap.audio-ports", {})
    check("audio ports implemented", ports.get("implemented"), True)
    for direction in ("input", "output"):
        check(f"{direction} port count", ports.get(f"{direction}-port-count"), 1)
        port = (ports.get(f"{direction}-ports") or [{}])[0]
        check(f"{direction} port channels", port.get("channel-count"), 2)
        check(f"{direction} port type", port.get("port-type"), "stereo")
        flags = port.get("flags", {})
        check(f"{direction} port is the main one", "CLAP_AUDIO_PORT_IS_MAIN" in json.dumps(flags), True)
    # The framework bridge's port ids, kept so that hosts' saved routings hold.
    input_port = (ports.get("input-ports") or [{}])[0]
    output_port = (ports.get("output-ports") or [{}])[0]
    check("input port id", input_port.get("id"), 0x8000)
    check("output port id", output_port.get("id"), 1)
    check("input port's in-place pair", input_port.get("in-place-pair"), 1)
    check("output port's in-place pair", output_port.get("in-place-pair"), 0x8000)

    layouts = extensions.get("clap.audio-ports-config", {})
    check("port layouts implemented", layouts.get("implemented"), True)
    offered = [(layout.get("name"), layout.get("input-port-count"), layout.get("output-port-count"),
                layout.get("main-input-channel-count"), layout.get("main-input-port_type"),
                layout.get("main-output-channel-count"), layout.get("main-output-port_type"))
               for layout in layouts.get("configs", [])]
    check("port layouts", offered, [("Stereo", 1, 1, 2, "stereo", 2, "stereo"), ("Mono", 1, 1, 1, "mono", 1, "mono")])
    layout_ids = [layout.get("id") for layout in layouts.get("configs", [])]
    check("distinct layout ids", len(set(layout_ids)), len(layout_ids))

    check("latency", extensions.get("clap.latency", {}).get("latency"), 0)
    tail = extensions.get("clap.tail", {}).get("tail")
    check("a tail at the defaults", isinstance(tail, int) and 0 < tail < 2**31 - 1, True)
    state = extensions.get("clap.state", {})
    check("state implemented", state.get("implemented"), True)
    check("state written", (state.get("bytes-written") or 0) > 0, True)

    if failures:
        print("clap-info shows what the plug-in must not:", file=sys.stderr)
        for failure in failures:
            print("  " + failure, file=sys.stderr)
        print(f"(clap-info's output:\n{run.stdout})", file=sys.stderr)
        return 1

    print(f"clap-info: {descriptor.get('name')} {descriptor.get('version')} ({descriptor.get('id')}), "
          f"{len(listed)} parameters, ports {ports.get('input-port-count')} in / {ports.get('output-port-count')} out "
          f"stereo (layouts: {', '.join(str(layout[0]) for layout in offered)}), latency 0, "
          f"tail {tail} samples at 48 kHz")
    return 0


if __name__ == "__main__":
    sys.exit(main())
