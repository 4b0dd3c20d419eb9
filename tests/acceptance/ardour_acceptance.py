#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Acceptance test in a real DAW: Debian's Ardour 7 loads the freshly built
VST3 or LV2 bundle, saves and reloads it in a session, and renders audio
through it.

Steps:
  1. A private HOME and plug-in folder in a temporary folder (removed afterwards).
  2. VST3: Ardour's VST3 scanner discovers the bundle; its cache file must
     appear. LV2: Ardour finds the bundle through lilv, which reads LV2_PATH.
  3. ardour_session.lua "create": a session at 48 kHz with the dummy backend,
     a stereo track carrying the plug-in; the parameter list is checked, the
     parameters are set, the engine processes, the plug-in is switched off
     (see the Lua script for why) and the session is saved. The plug-in's
     own state document in the saved session must hold the plain values
     (and, for the LV2, so must the port values Ardour saves itself).
  4. The saved session gets an input region (Ardour 7.3 cannot import
     headless): two mono float sources and a region in the track's playlist.
  5. ardour_session.lua "render": the session is reloaded, the values are
     checked, the plug-in is switched on, the range from the session start
     to a tail after the region is bounced through the track up to and
     including the plug-in (so no fader or panner takes part), and again
     with the host's bypass engaged.
  6. nightwell-render processes the same input with the same settings; the
     bounce must equal it sample for sample, and the bypassed bounce must
     equal the input.
  7. ardour_session.lua "automate": one parameter gets an automation lane,
     which Ardour plays back while the transport rolls; the value must reach
     the plug-in and its saved state document.

Every external program runs under `timeout`. A missing Ardour is a failure.
"""

import argparse
import base64
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

ARDOUR_LUA = "ardour7-lua"
ARDOUR_LIBS = "/usr/lib/ardour7"
VST3_SCANNER = ARDOUR_LIBS + "/ardour-vst3-scanner"

PLUGIN_NAME = "Nightwell_v0-1-1"
COMPANY = "Kestrelmoor"
SYSTEM_LV2 = "/usr/lib/lv2"   # the LV2 core and extension bundles, which lilv reads beside ours
SESSION_NAME = "nightwell"
TRACK_NAME = "Nightwell"
SAMPLE_RATE = 48000
SUPERCLOCK_PER_SAMPLE = 282240000 // SAMPLE_RATE  # Ardour 7's time unit

# The shared table beside the other test support; no bytecode cache is
# written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from published_parameters import PARAMETERS  # noqa: E402
RANGES = {name: (low, high) for name, low, high, _ in PARAMETERS}

# Settings as normalised 0..1 values (Ardour's units for a VST3; an LV2 is set
# in the plug-in's own units, the plain value). Each is a binary fraction whose
# plain value lies exactly on the 0.01 step, so the host and the renderer
# reach the same float without any rounding in between.
SETTINGS = [
    ("Mix", 0.75),         # 75
    ("DelayMix", 0.5),     # 50
    ("OutputGain", 0.4375),  # -3 dB
    ("Delay", 0.25),       # 125.75 ms
    ("Feedback", 0.625),   # 62.5
    ("Threshold", 0.375),  # 37.5
    ("Depth", 0.5),        # 76.5 ms
]

INPUT_LENGTH = 60000       # 1.25 s; not a multiple of any block size used
REGION_POSITION = 4800     # 0.1 s of silence on the timeline before the region
TAIL_LENGTH = 12000        # 0.25 s after the region, where the echoes ring on

# Ardour's engine runs 1024-sample cycles. A bounce sets the track's block
# size to Ardour's bounce chunk (8192 samples in Ardour 7), which makes Ardour
# set the plug-in up again (and so prepare it) for that size, and processes the
# range in such chunks, the last one shorter. The plug-in reports no latency,
# so the bounce is aligned with its input. With no parameter moving during the
# range the plug-in's output does not depend on how the range is cut into
# blocks, so the renderer must match the bounce at either block size.
RENDER_BLOCK_SIZES = (8192, 1024)

# The parameter an automation lane moves in step 7, and the lane's value.
AUTOMATION = ("OutputGain", 0.75)  # 12 dB
COMMAND_TIMEOUT = 120      # seconds, per external program


class Failure(Exception):
    pass


def log(message):
    print(message, flush=True)


def plain_value(name, normalised):
    low, high = RANGES[name]
    return low + normalised * (high - low)


# ---------------------------------------------------------------------------
# WAV files

def write_float_wav(path, channels):
    """Writes 32-bit IEEE float WAV from a list of channels of floats."""
    frames = len(channels[0])
    data = bytearray()
    for i in range(frames):
        for channel in channels:
            data += struct.pack("<f", channel[i])
    count = len(channels)
    fmt = struct.pack("<HHIIHH", 3, count, SAMPLE_RATE, SAMPLE_RATE * 4 * count, 4 * count, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """Reads a 32-bit float WAV (what Ardour bounces and nightwell-render
    writes); returns (sample rate, list of channels) of exact float32 values."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise Failure(path + " is not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        chunk, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            fmt = body
        elif chunk == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        raise Failure(path + " has no fmt or data chunk")
    tag, count, rate, _, align, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the real tag opens the sub-format
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag != 3 or bits != 32:
        raise Failure("%s: WAV format %d with %d bits, expected 32-bit float" % (path, tag, bits))
    frames = len(data) // align
    values = struct.unpack("<%df" % (frames * count), data[:frames * align])
    return rate, [list(values[c::count]) for c in range(count)]


def make_input():
    """A deterministic stereo test signal, float32-exact: a sine burst, steps
    and silence on the left, decaying pseudo-random noise on the right."""
    def f32(x):
        return struct.unpack("<f", struct.pack("<f", x))[0]

    left, right = [], []
    state = 12345
    for i in range(INPUT_LENGTH):
        t = i / SAMPLE_RATE
        if i < 12000:
            l = 0.6 * math.sin(2 * math.pi * 220.0 * t) * (1 - i / 12000.0)
        elif i < 18000:
            l = 0.5 if (i // 1500) % 2 == 0 else -0.25
        elif i < 30000:
            l = 0.0
        else:
            l = 0.4 * math.sin(2 * math.pi * 1375.0 * t + 0.3)
        state = (1103515245 * state + 12345) & 0x7FFFFFFF
        noise = state / float(0x7FFFFFFF) * 2 - 1
        r = 0.5 * noise * math.exp(-3.0 * t) if i < 42000 else 0.0
        left.append(f32(l))
        right.append(f32(r))
    return [left, right]


# ---------------------------------------------------------------------------
# Programs

def run(command, env, what):
    full = ["timeout", "--kill-after=10", str(COMMAND_TIMEOUT)] + command
    start = time.monotonic()
    result = subprocess.run(full, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, timeout=COMMAND_TIMEOUT + 30)
    log("%s: exit %d after %.1f s" % (what, result.returncode, time.monotonic() - start))
    if result.returncode == 124:
        raise Failure("%s timed out after %d s:\n%s" % (what, COMMAND_TIMEOUT, result.stdout))
    if result.returncode != 0:
        raise Failure("%s failed (exit %d):\n%s" % (what, result.returncode, result.stdout))
    return result.stdout


def require_ardour(plugin_format):
    missing = [p for p in plugin_format.required_programs() if not os.access(p, os.X_OK)]
    if shutil.which(ARDOUR_LUA) is None:
        missing.append(ARDOUR_LUA)
    if shutil.which("timeout") is None:
        missing.append("timeout")
    if missing:
        raise Failure("Ardour 7 is not installed (missing: %s). Install it with "
                      "`apt-get install --no-install-recommends ardour` or scripts/install-deps.sh."
                      % ", ".join(missing))


def lua_results(output, key):
    prefix = "nightwell: " + key + " "
    return [line[len(prefix):] for line in output.splitlines() if line.startswith(prefix)]


# ---------------------------------------------------------------------------
# Steps

def read_plain_values(document_bytes, where):
    """The PARAM values of the Nw01 document inside a state block."""
    match = re.search(rb"<\?xml.*?</Nw01>", document_bytes, re.S)
    if not match:
        raise Failure(where + " holds no Nw01 document")
    document = ET.fromstring(match.group(0).decode("utf-8"))
    return {p.get("id"): float(p.get("value")) for p in document.iter("PARAM")}


def check_plain_values(saved, where, settings):
    for name, normalised in settings:
        if saved.get(name) != plain_value(name, normalised):
            raise Failure("%s: %s is %r, expected %r" % (where, name, saved.get(name), plain_value(name, normalised)))
    log("%s: %s" % (where, ", ".join("%s=%g" % (n, saved[n]) for n, _ in settings)))


class Vst3:
    """The VST3 bundle: found by Ardour's scanner in VST3_PATH, set in
    normalised values, bypassed by the wrapper's "Bypass" parameter."""
    name = "VST3"
    bypass = ("Bypass", 0.0)          # label and default (off)

    def __init__(self, bundle):
        self.bundle = bundle
        self.plugin = PLUGIN_NAME

    def required_programs(self):
        return [VST3_SCANNER]

    def value(self, name, normalised):
        return normalised

    def descriptor(self, name, low, high, default):
        # Ardour shows a VST3 parameter normalised; the plug-in reports its
        # default as a 32-bit float.
        return 0.0, 1.0, (default - low) / (high - low)

    def install(self, work, env):
        folder = os.path.join(work, "vst3")
        copy = os.path.join(folder, os.path.basename(self.bundle.rstrip("/")))
        shutil.copytree(self.bundle, copy, symlinks=True)
        # Ardour trusts its scan cache only when the module is older than the
        # cache by at least a second: age the copy by an hour.
        subprocess.run(["find", copy, "-exec", "touch", "-h", "-d", "-1 hour", "{}", "+"], check=True)
        env["VST3_PATH"] = folder

        scan_env = dict(env, LD_LIBRARY_PATH=ARDOUR_LIBS)
        output = run([VST3_SCANNER, "-f", copy], scan_env, "ardour-vst3-scanner")
        cache_folder = os.path.join(env["HOME"], ".cache", "ardour7", "vst")
        caches = [f for f in os.listdir(cache_folder) if f.endswith(".v3i")] if os.path.isdir(cache_folder) else []
        if len(caches) != 1:
            raise Failure("the VST3 scan left no cache file in %s:\n%s" % (cache_folder, output))
        with open(os.path.join(cache_folder, caches[0]), encoding="utf-8") as f:
            cache = f.read()
        if 'name="%s"' % PLUGIN_NAME not in cache or 'n_inputs="2"' not in cache or 'n_outputs="2"' not in cache:
            raise Failure("the VST3 scan cache does not describe a stereo %s:\n%s" % (PLUGIN_NAME, cache))
        log("scan cache: " + caches[0])

    def check_saved_state(self, session_dir, settings):
        """The plug-in's own state document inside the saved session holds the
        plain parameter values."""
        root = ET.parse(os.path.join(session_dir, SESSION_NAME + ".ardour")).getroot()
        chunks = [p.find("vst3/chunk") for p in root.iter("Processor") if p.get("type") == "vst3"]
        if len(chunks) != 1 or chunks[0] is None:
            raise Failure("the saved session holds no VST3 state chunk for the plug-in")
        check_plain_values(read_plain_values(base64.b64decode(chunks[0].text), "the VST3 state chunk"),
                           "saved state document", settings)


class Lv2:
    """The LV2 bundle: found through lilv in LV2_PATH, set in plain values on
    its control ports, bypassed by its lv2:enabled port."""
    name = "LV2"
    bypass = ("Enabled", 1.0)         # label and default (on: not bypassed)

    def __init__(self, bundle, uri):
        self.bundle = bundle
        self.plugin = uri

    def required_programs(self):
        return []

    def value(self, name, normalised):
        return plain_value(name, normalised)

    def descriptor(self, name, low, high, default):
        return low, high, default

    def install(self, work, env):
        folder = os.path.join(work, "lv2")
        shutil.copytree(self.bundle, os.path.join(folder, os.path.basename(self.bundle.rstrip("/"))), symlinks=True)
        # The copy comes first: lilv keeps the first bundle with a URI.
        env["LV2_PATH"] = folder + ":" + SYSTEM_LV2

    def check_saved_state(self, session_dir, settings):
        """Ardour keeps the port values in the session and the plug-in's state
        document in an LV2 state file beside it; both hold the plain values."""
        root = ET.parse(os.path.join(session_dir, SESSION_NAME + ".ardour")).getroot()
        processors = [p for p in root.iter("Processor") if p.get("type") == "lv2" and p.get("unique-id") == self.plugin]
        if len(processors) != 1 or processors[0].find("lv2") is None:
            raise Failure("the saved session holds no LV2 processor for " + self.plugin)
        node = processors[0].find("lv2")
        check_plain_values({p.get("symbol"): float(p.get("value")) for p in node.iter("Port")}, "saved port values",
                           settings)

        state_file = os.path.join(session_dir, "plugins", processors[0].get("id"), node.get("state-dir", ""), "state.ttl")
        if not os.path.isfile(state_file):
            raise Failure("the saved session has no LV2 state file " + state_file)
        with open(state_file, encoding="utf-8") as f:
            turtle = f.read()
        match = re.search(r"<%s#state>\s*\"\"\"([A-Za-z0-9+/=\s]+)\"\"\"\^\^xsd:base64Binary" % re.escape(self.plugin), turtle)
        if not match:
            raise Failure("the LV2 state file holds no state document:\n" + turtle)
        check_plain_values(read_plain_values(base64.b64decode("".join(match.group(1).split())), "the LV2 state"),
                           "saved state document", settings)


def insert_region(session_dir, channels, position):
    """Adds the input as two mono float sources and one region at `position`
    on the track's playlist, the way Ardour itself saves an imported file.
    Fades and the gain envelope are off so the region reads the file as is."""
    audio_dir = os.path.join(session_dir, "interchange", SESSION_NAME, "audiofiles")
    os.makedirs(audio_dir, exist_ok=True)
    names = ["input%L.wav", "input%R.wav"]
    for name, channel in zip(names, channels):
        write_float_wav(os.path.join(audio_dir, name), [channel])

    session_file = os.path.join(session_dir, SESSION_NAME + ".ardour")
    tree = ET.parse(session_file)
    root = tree.getroot()
    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    sources = root.find("Sources")
    source_ids = []
    for name in names:
        source_ids.append(new_id())
        ET.SubElement(sources, "Source", {
            "name": name, "type": "audio", "flags": "", "id": source_ids[-1],
            "natural-position": "a0", "channel": "0", "origin": "", "gain": "1"})

    length = len(channels[0]) * SUPERCLOCK_PER_SAMPLE

    def region(parent, whole_file, at):
        attributes = {
            "name": "input", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "0", "whole-file": whole_file, "import": "1", "external": "0",
            "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
            "position-locked": "0", "valid-transients": "0", "start": "a0",
            "length": "a%d@a%d" % (length, at), "sync-position": "a0", "ancestral-start": "a0",
            "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
            "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
            "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": new_id(), "type": "audio", "first-edit": "nothing",
            "channels": "2"}
        for c, sid in enumerate(source_ids):
            attributes["source-%d" % c] = sid
            attributes["master-source-%d" % c] = sid
        ET.SubElement(parent, "Region", attributes)

    region(root.find("Regions"), "1", 0)
    playlists = [p for p in root.find("Playlists") if p.get("name") == TRACK_NAME]
    if len(playlists) != 1:
        raise Failure("the saved session has no playlist for the track " + TRACK_NAME)
    region(playlists[0], "0", position * SUPERCLOCK_PER_SAMPLE)

    root.set("id-counter", str(next_id))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def read_bounce(paths):
    """A bounce is one mono file per channel."""
    channels = []
    for path in paths:
        rate, data = read_wav(path)
        if rate != SAMPLE_RATE or len(data) != 1:
            raise Failure("%s: %d channels at %d Hz, expected one at %d" % (path, len(data), rate, SAMPLE_RATE))
        channels.append(data[0])
    return channels


def check_descriptors(lines, plugin_format):
    """Ardour shows each parameter with its range and the plug-in's default
    (normalised for a VST3, in plain values for an LV2), and the bypass as a
    toggle after the seven."""
    descriptors = {}
    for line in lines:
        name, low, high, default, kind = line.split()
        descriptors[name] = (float(low), float(high), float(default), kind)
    for name, low, high, default in PARAMETERS:
        got = descriptors.get(name)
        expected = plugin_format.descriptor(name, low, high, default)
        # The plug-in reports its defaults as 32-bit floats.
        if got is None or got[:2] != expected[:2] or abs(got[2] - expected[2]) > 1e-6 or got[3] != "continuous":
            raise Failure("Ardour shows %s as %r, expected %r" % (name, got, expected))
    bypass, default = plugin_format.bypass
    if descriptors.get(bypass) != (0.0, 1.0, default, "toggle"):
        raise Failure("Ardour shows %s as %r, expected a toggle at %g" % (bypass, descriptors.get(bypass), default))
    log("parameter descriptors: as published, %s a toggle" % bypass)


def compare(name, actual, expected):
    """Exact comparison, channel by channel and sample by sample."""
    if len(actual) != len(expected):
        raise Failure("%s: %d channels, expected %d" % (name, len(actual), len(expected)))
    for c, (a, e) in enumerate(zip(actual, expected)):
        if len(a) != len(e):
            raise Failure("%s: channel %d has %d samples, expected %d" % (name, c, len(a), len(e)))
        differing = [i for i in range(len(a)) if a[i] != e[i]]
        if differing:
            worst = max(abs(a[i] - e[i]) for i in differing)
            first = differing[0]
            raise Failure("%s: channel %d differs in %d of %d samples, first at %d (%r, expected %r), "
                          "largest difference %g" % (name, c, len(differing), len(a), first, a[first], e[first], worst))
    log("%s: %d channels x %d samples equal" % (name, len(actual), len(actual[0])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--format", choices=("vst3", "lv2"), default="vst3", help="the plug-in format to test")
    parser.add_argument("--bundle", required=True, help="the built Nightwell_v0-1-1.vst3 or Nightwell.lv2 bundle")
    parser.add_argument("--uri", help="the LV2 plug-in's URI (with --format lv2)")
    parser.add_argument("--render", required=True, help="the nightwell-render program")
    parser.add_argument("--lua", required=True, help="ardour_session.lua")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder for inspection")
    options = parser.parse_args()
    if options.format == "lv2" and not options.uri:
        parser.error("--format lv2 needs --uri")
    bundle = os.path.abspath(options.bundle)
    plugin_format = Lv2(bundle, options.uri) if options.format == "lv2" else Vst3(bundle)

    started = time.monotonic()
    for name, normalised in SETTINGS:
        plain = plain_value(name, normalised)
        if plain * 100 != round(plain * 100):
            raise Failure("setting %s=%r is %r, off the 0.01 step" % (name, normalised, plain))
    require_ardour(plugin_format)
    for path in (options.bundle, options.render, options.lua):
        if not os.path.exists(path):
            raise Failure("missing " + path)

    work = tempfile.mkdtemp(prefix="nightwell-ardour-")
    try:
        home = os.path.join(work, "home")
        # The plug-in's data folder, made beforehand so the plug-in never falls
        # back to a machine-wide location (which it would create as root).
        os.makedirs(os.path.join(home, ".config", COMPANY, PLUGIN_NAME, "Presets"))
        env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "VST3_PATH", "LV2_PATH")}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"))

        plugin_format.install(work, env)

        session_dir = os.path.join(work, SESSION_NAME)  # also names its interchange folder
        settings = ["%s=%r" % (name, plugin_format.value(name, value)) for name, value in SETTINGS]
        session = [session_dir, SESSION_NAME, plugin_format.name, plugin_format.plugin]
        output = run([ARDOUR_LUA, options.lua, "create"] + session + settings, env, "ardour session create")
        log("\n".join("  " + l for l in output.splitlines() if l.startswith("nightwell:")))
        if not lua_results(output, "created"):
            raise Failure("the create phase did not finish:\n" + output)
        check_descriptors(lua_results(output, "descriptor"), plugin_format)
        plugin_format.check_saved_state(session_dir, SETTINGS)

        source = make_input()
        insert_region(session_dir, source, REGION_POSITION)
        total = REGION_POSITION + INPUT_LENGTH + TAIL_LENGTH
        output = run([ARDOUR_LUA, options.lua, "render"] + session + ["0", str(total)] + settings,
                     env, "ardour session render")
        log("\n".join("  " + l for l in output.splitlines() if l.startswith("nightwell:")))
        bounces = {}
        for line in lua_results(output, "bounce"):
            label, paths = line.split(" ", 1)
            bounces[label] = read_bounce(paths.split("\t"))
        if set(bounces) != {"processed", "bypassed"}:
            raise Failure("the render phase did not bounce twice:\n" + output)

        # What the track plays over the bounced range: silence, the region, silence.
        timeline = [[0.0] * REGION_POSITION + c + [0.0] * TAIL_LENGTH for c in source]
        input_path = os.path.join(work, "input.wav")
        write_float_wav(input_path, timeline)
        render_settings = []
        for name, normalised in SETTINGS:
            render_settings += ["--set", "%s=%r" % (name, plain_value(name, normalised))]

        if bounces["processed"] == timeline:
            raise Failure("the processed bounce equals its input: the plug-in did nothing")
        for block in RENDER_BLOCK_SIZES:
            rendered_path = os.path.join(work, "rendered-%d.wav" % block)
            run([options.render, "--block", str(block), "--tail", "0"] + render_settings + [input_path, rendered_path],
                env, "nightwell-render --block %d" % block)
            rate, rendered = read_wav(rendered_path)
            if rate != SAMPLE_RATE:
                raise Failure("nightwell-render wrote %d Hz, expected %d" % (rate, SAMPLE_RATE))
            compare("Ardour bounce vs nightwell-render --block %d" % block, bounces["processed"], rendered)
        compare("Ardour bounce with %s bypassed vs input" % plugin_format.name, bounces["bypassed"], timeline)

        name, normalised = AUTOMATION
        output = run([ARDOUR_LUA, options.lua, "automate"] + session
                     + ["%s=%r" % (name, plugin_format.value(name, normalised))], env, "ardour session automate")
        log("\n".join("  " + l for l in output.splitlines() if l.startswith("nightwell:")))
        if not lua_results(output, "automated"):
            raise Failure("the automate phase did not finish:\n" + output)
        plugin_format.check_saved_state(session_dir, [(n, v) for n, v in SETTINGS if n != name] + [AUTOMATION])
    finally:
        if options.keep:
            log("kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    log("PASSED in %.1f s" % (time.monotonic() - started))


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED: %s" % failure, file=sys.stderr, flush=True)
        sys.exit(1)
