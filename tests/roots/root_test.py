#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The build's binaries in a Debian 11 root (scripts/make-debian11-root.sh).

Each test works in a temporary folder of its own holding a copy of the root,
so the cached root stays as it was made. The programs run there either in a
chroot (as root, or as an ordinary user inside a user namespace of their own)
or under the emulator with the copy as its library prefix. What they make is
compared with what the reference renderer makes on this machine.

  root_test.py --root ROOT (--chroot | --emulator QEMU) --host ROOT_HOST
               --reference-render RENDER COMMAND ...
  COMMAND:
    missing-libraries PROBE=STAND_IN ...   each probe fails to load while the
                                           root lacks its stand-in, and loads
                                           once the stand-in is put there
    runtime PROBE                          the probe module's run-time checks
                                           (exceptions, streams, threads) pass
    vst3 BUNDLE | lv2 BUNDLE | clap FILE   the module processes a signal there
                                           as the reference renderer does here
    render RENDER                          the renderer writes there the same
                                           files as the reference renderer here
Exit code 77 (a skipped test) when this user may not enter a root.
"""

import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIPPED = 77
RATE = 48000
BLOCK = 512


class Failure(Exception):
    pass


# ---------------------------------------------------------------- the root
class Root:
    """A copy of the root in a temporary folder, and how programs run in it."""

    def __init__(self, cached, emulator):
        self.emulator = emulator
        self.folder = tempfile.mkdtemp(prefix="nightwell-root-")
        try:
            self._lay_out(cached)
        except BaseException:
            self.close()
            raise

    def _lay_out(self, cached):
        self.path = os.path.join(self.folder, "root")
        shutil.copytree(cached, self.path, symlinks=True)
        self.work = os.path.join(self.path, "work")
        os.makedirs(self.work)
        # Files made here on this machine; the reference renderer writes here.
        self.here = os.path.join(self.folder, "here")
        os.makedirs(self.here)
        triplets = [name for name in os.listdir(os.path.join(self.path, "usr", "lib")) if name.endswith("-linux-gnu")]
        if len(triplets) != 1:
            raise Failure(f"{cached} holds no single architecture's libraries: {triplets}")
        self.triplet = triplets[0]
        self.libraries = os.path.join(self.path, "usr", "lib", self.triplet)
        self.c_libraries = os.path.join(self.path, "lib", self.triplet)
        self.entry = self._entry()

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def _entry(self):
        """The command that runs a program in the root, or None when an
        ordinary user cannot enter one (with the reason printed); root always
        can where the tests run."""
        if self.emulator:
            return [shutil.which(self.emulator) or self.emulator, "-L", self.path]
        # Named by their paths here: the programs in the root get a PATH of the root's.
        chroot = shutil.which("chroot") or "/usr/sbin/chroot"
        entry = [chroot, self.path]
        if os.geteuid() != 0:
            entry = [shutil.which("unshare") or "/usr/bin/unshare", "--user", "--map-root-user"] + entry
        probe = subprocess.run(entry + ["/lib/" + self.triplet + "/libc.so.6"], capture_output=True, text=True)
        if probe.returncode != 0:
            reason = f"cannot enter the root ({' '.join(entry[:-1])}): {probe.stderr.strip()}"
            if os.geteuid() == 0:
                raise Failure(reason)
            print(reason + "; skipped for this user")
            return None
        return entry

    def inside(self, path):
        """A path in the root as the programs there name it. Under the
        emulator that is this machine's path: the emulator looks an absolute
        path up in its prefix first and, when nothing is there (an output
        file not written yet), on this machine, where the file then is."""
        relative = os.path.relpath(path, self.path)
        if relative.startswith(".."):
            raise Failure(f"{path} lies outside the root")
        return path if self.emulator else "/" + relative

    def put(self, source, name):
        """Copies a file or folder into the root's work folder."""
        target = os.path.join(self.work, name)
        if os.path.isdir(source):
            shutil.copytree(source, target, symlinks=False)
            files = [os.path.join(folder, each) for folder, _, names in os.walk(target) for each in names]
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(source, target)
            files = [target]
        if self.emulator:
            for path in files:
                check_no_search_path(path)
        return target

    def run(self, program, arguments):
        command = self.entry + [self.inside(program)] + arguments
        environment = {"PATH": "/usr/bin:/bin", "HOME": self.inside(self.work), "LC_ALL": "C"}
        return subprocess.run(command, capture_output=True, text=True, env=environment,
                              cwd=self.work, timeout=240)


def guest_machine(root):
    with open(os.path.join(root.c_libraries, "libc.so.6"), "rb") as libc:
        return struct.unpack_from("<H", libc.read(20), 18)[0]


def check_no_fallback(root):
    """Under the emulator a library missing from the root is looked for on
    this machine, in the loader's default folders; none there may be of the
    root's architecture, or the root would not be all the programs see."""
    machine = guest_machine(root)
    found = []
    for folder in (f"/lib/{root.triplet}", f"/usr/lib/{root.triplet}", "/lib", "/usr/lib"):
        if not os.path.isdir(folder):
            continue
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if ".so" not in name or not os.path.isfile(path):
                continue
            with open(path, "rb") as candidate:
                header = candidate.read(20)
            if header[:4] == b"\x7fELF" and struct.unpack_from("<H", header, 18)[0] == machine:
                found.append(path)
    if found:
        raise Failure("this machine holds libraries of the root's architecture in the loader's folders, "
                      f"which the emulator would fall back to: {found[:5]}")


def check_no_search_path(path):
    """A library search path written into a binary (RPATH, RUNPATH) names
    folders of the build machine, where the emulator would look too."""
    with open(path, "rb") as candidate:
        if candidate.read(4) != b"\x7fELF":
            return
    readelf = shutil.which("readelf")
    if readelf is None:
        raise Failure("readelf (binutils) is needed to read the binaries' library search paths")
    dynamic = subprocess.run([readelf, "-d", path], capture_output=True, text=True, check=True).stdout
    paths = re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic)
    if paths:
        raise Failure(f"{os.path.basename(path)} names library folders of this machine ({paths}), "
                      "which the emulator would search too")


# ---------------------------------------------------------------- audio files
def test_signal(frames, rate, channels=2, seed=12345):
    """A burst of noise and a tone, then silence the echoes sound in."""
    burst = frames // 4
    state = seed
    samples = []
    for frame in range(frames):
        for channel in range(channels):
            value = 0.0
            if frame < burst:
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                noise = state / 0x7FFFFFFF - 0.5
                value = 0.2 * noise + 0.25 * math.sin(2 * math.pi * (220 + 110 * channel) * frame / rate)
            samples.append(struct.unpack("<f", struct.pack("<f", value))[0])
    return samples


def write_wav(path, samples, channels, rate, bits):
    """A float (32 bits) or integer PCM (16, 24 bits) WAV file."""
    if bits == 32:
        data = struct.pack(f"<{len(samples)}f", *samples)
        tag = 3
    else:
        scale = (1 << (bits - 1)) - 1
        width = bits // 8
        data = b"".join(int(round(max(-1.0, min(1.0, s)) * scale)).to_bytes(width, "little", signed=True)
                        for s in samples)
        tag = 1
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        out.write(b"data" + struct.pack("<I", len(data)) + data)


def float_wav_samples(path):
    """The samples of a 32-bit float WAV file, as raw bytes."""
    with open(path, "rb") as wav:
        data = wav.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure(f"{path} is no WAV file")
    position = 12
    while position + 8 <= len(data):
        kind, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        if kind == b"fmt " and struct.unpack_from("<HHIIHH", data, position + 8)[0] not in (3, 0xFFFE):
            raise Failure(f"{path} does not hold floats")
        if kind == b"data":
            return data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)
    raise Failure(f"{path} has no data")


def describe_difference(expected, actual):
    if len(expected) != len(actual):
        return f"{len(actual) // 4} samples instead of {len(expected) // 4}"
    count = len(expected) // 4
    a = struct.unpack(f"<{count}f", expected)
    b = struct.unpack(f"<{count}f", actual)
    differing = [i for i in range(count) if struct.pack("<f", a[i]) != struct.pack("<f", b[i])]
    largest = max(abs(a[i] - b[i]) for i in differing)
    return f"{len(differing)} of {count} samples differ, the first at {differing[0]}, by up to {largest:g}"


def loudness(samples, start, end):
    window = samples[start:end]
    return math.sqrt(sum(s * s for s in window) / max(1, len(window)))


def check_sound(name, samples, frames, channels=2):
    """Finite everywhere, sounding while the input does and in the echoes after it."""
    if not all(math.isfinite(s) for s in samples):
        raise Failure(f"{name} holds samples that are not finite")
    burst = frames // 4
    during = loudness(samples, 0, burst * channels)
    echoes = loudness(samples, burst * channels, frames * channels)
    if not (during > 1e-3 and echoes > 1e-4):
        raise Failure(f"{name} is silent where it should sound (loudness {during:g} with the input, {echoes:g} after it)")


# ---------------------------------------------------------------- commands
def missing_libraries(root, host, probes):
    # The C library the programs get is the root's own.
    libc = root.run(os.path.join(root.c_libraries, "libc.so.6"), [])
    if "release version 2.31" not in libc.stdout:
        raise Failure(f"the root's C library is not Debian 11's 2.31: {libc.stdout}{libc.stderr}")
    print(libc.stdout.splitlines()[0])
    guest_host = root.put(host, "bin/nightwell-root-host")
    for entry in probes:
        probe, stand_in = entry.split("=", 1)
        soname = os.path.basename(stand_in)
        if any(os.path.exists(os.path.join(folder, soname)) for folder in (root.libraries, root.c_libraries)):
            raise Failure(f"the root holds {soname}, which it must not")
        module = root.inside(root.put(probe, "probes/" + os.path.basename(probe)))

        missing = root.run(guest_host, ["load", module])
        if missing.returncode != 2 or soname not in missing.stderr or "cannot open shared object file" not in missing.stderr:
            raise Failure(f"{os.path.basename(probe)} should not load without {soname} "
                          f"(exit {missing.returncode}): {missing.stdout}{missing.stderr}")
        print(f"without {soname}: {missing.stderr.strip()}")

        placed = os.path.join(root.libraries, soname)
        shutil.copy2(stand_in, placed)
        present = root.run(guest_host, ["load", module])
        os.remove(placed)
        if present.returncode != 0:
            raise Failure(f"{os.path.basename(probe)} should load with {soname} in the root "
                          f"(exit {present.returncode}): {present.stdout}{present.stderr}")
        print(f"with {soname} in the root: {present.stdout.strip()}")


def runtime(root, host, probe):
    guest_host = root.put(host, "bin/nightwell-root-host")
    module = root.inside(root.put(probe, "probes/" + os.path.basename(probe)))
    result = root.run(guest_host, ["call", module, "nightwell_runtime_probe"])
    print(result.stdout + result.stderr, end="")
    if result.returncode != 0:
        raise Failure(f"the C++ run-time inside a module does not work in the root (exit {result.returncode})")


def reference_output(root, reference, frames):
    """The test signal as a float WAV and as raw floats, and the reference
    renderer's output for it at the defaults, run on this machine."""
    samples = test_signal(frames, RATE)
    wav = os.path.join(root.here, "in.wav")
    write_wav(wav, samples, 2, RATE, 32)
    raw = root.put(wav, "in.f32")
    with open(raw, "wb") as out:
        out.write(struct.pack(f"<{len(samples)}f", *samples))
    expected = os.path.join(root.here, "expected.wav")
    result = subprocess.run([reference, "--block", str(BLOCK), "--tail", "0", wav, expected],
                            capture_output=True, text=True, timeout=240)
    if result.returncode != 0:
        raise Failure(f"the reference renderer failed: {result.stderr}")
    data = float_wav_samples(expected)
    check_sound("the reference renderer's output", struct.unpack(f"<{len(data) // 4}f", data), frames)
    return raw, data


def lv2_arguments(bundle):
    """The plug-in's URI, binary, audio ports and control ports' defaults, as
    its Turtle description gives them to any host."""
    with open(os.path.join(bundle, "manifest.ttl")) as manifest:
        text = manifest.read()
    uri = re.search(r"<([^>]+)>\s+a\s+lv2:Plugin", text).group(1)
    binary = re.search(r"lv2:binary\s+<([^>]+)>", text).group(1)
    with open(os.path.join(bundle, re.search(r"rdfs:seeAlso\s+<([^>]+)>", text).group(1))) as description:
        ports = re.findall(r"\[\s*a (lv2:\w+) , (lv2:\w+) ;(.*?)\]", description.read(), re.S)
    audio = {}
    arguments = ["--uri", uri]
    for kind, direction, body in ports:
        index = int(re.search(r"lv2:index (\d+)", body).group(1))
        if kind == "lv2:AudioPort":
            audio.setdefault(direction, []).append(index)
        elif kind == "lv2:ControlPort" and direction == "lv2:InputPort":
            arguments += ["--control", f"{index}={re.search(r'lv2:default ([-0-9.e]+)', body).group(1)}"]
    if len(audio.get("lv2:InputPort", [])) != 2 or len(audio.get("lv2:OutputPort", [])) != 2:
        raise Failure(f"the LV2 description has no stereo input and output: {audio}")
    ports = sorted(audio["lv2:InputPort"]) + sorted(audio["lv2:OutputPort"])
    return binary, arguments + ["--audio-ports", ",".join(map(str, ports))]


def run_module(root, host, reference, kind, module):
    frames = RATE + RATE // 5 + 123  # ends on a short block
    raw, expected = reference_output(root, reference, frames)
    guest_host = root.put(host, "bin/nightwell-root-host")
    extra = []
    if kind == "vst3":
        bundle = root.put(module, os.path.basename(module.rstrip("/")))
        binaries = [os.path.join(folder, name) for folder, _, names in os.walk(os.path.join(bundle, "Contents"))
                    for name in names if name.endswith(".so")]
        if len(binaries) != 1:
            raise Failure(f"the VST3 bundle holds {len(binaries)} modules")
        binary = binaries[0]
    elif kind == "lv2":
        bundle = root.put(module, os.path.basename(module.rstrip("/")))
        name, extra = lv2_arguments(bundle)
        binary = os.path.join(bundle, name)
    else:
        binary = root.put(module, os.path.basename(module))

    output = os.path.join(root.work, "out.f32")
    result = root.run(guest_host, [kind, root.inside(binary), root.inside(raw), root.inside(output),
                                   "--rate", str(RATE), "--block", str(BLOCK)] + extra)
    print(result.stdout + result.stderr, end="")
    if result.returncode != 0:
        raise Failure(f"the {kind} did not run in the root (exit {result.returncode})")
    with open(output, "rb") as out:
        actual = out.read()
    check_sound(f"the {kind}'s output", struct.unpack(f"<{len(actual) // 4}f", actual), frames)
    if actual != expected:
        raise Failure(f"the {kind}'s output in the root is not the reference renderer's: "
                      + describe_difference(expected, actual))
    print(f"the {kind} in the root: {frames} stereo frames, sample for sample the reference renderer's")


# Each case: input file (name, channels, rate, bits), the renderer's options,
# and the files it writes. Outputs are compared byte for byte, except FLAC,
# whose encoder may differ between builds: both FLAC files are decoded by the
# same reference renderer and those results compared.
RENDER_CASES = [
    ("stereo float WAV at the defaults", ("in.wav", 2, 48000, 32), ["--tail", "0.5"], ["out.wav"]),
    ("mono 24-bit WAV to AIFF, settings, blocks of 100", ("in.wav", 1, 44100, 24),
     ["--block", "100", "--set", "Mix=80", "--set", "Delay=12.5", "--set", "Feedback=60", "--tail", "0.25"], ["out.aiff"]),
    ("FLAC in, state saved", ("in.flac", 2, 96000, 24),
     ["--set", "Threshold=0", "--set", "Depth=150", "--save-state", "state.xml", "--tail", "0.1"], ["out.wav", "state.xml"]),
    ("state restored, FLAC out", ("in.wav", 2, 44100, 16), ["--state", "state.xml", "--tail", "0.2"], ["out.flac"]),
]


def make_render_input(root, reference, spec):
    name, channels, rate, bits = spec
    frames = rate // 2 + 17
    samples = test_signal(frames, rate, channels)
    if name.endswith(".flac"):
        # No FLAC writer here: the reference renderer makes one from a WAV
        # file (any FLAC input will do, as both renderers read the same file).
        wav = os.path.join(root.here, "source.wav")
        write_wav(wav, samples, channels, rate, bits)
        made = os.path.join(root.here, name)
        subprocess.run([reference, "--tail", "0", wav, made], check=True, capture_output=True, timeout=240)
    else:
        made = os.path.join(root.here, name)
        write_wav(made, samples, channels, rate, bits)
    shutil.copy2(made, os.path.join(root.work, name))
    return name


def decoded_flac(reference, path, folder):
    """The FLAC file's samples, as a float WAV file's bytes: the reference
    renderer decodes it, fully dry at 0 dB, where the processor passes its
    input through unchanged."""
    decoded = os.path.join(folder, os.path.basename(path) + ".decoded.wav")
    subprocess.run([reference, "--set", "Mix=0", "--set", "OutputGain=0", "--tail", "0", path, decoded],
                   check=True, capture_output=True, timeout=240)
    with open(decoded, "rb") as wav:
        return wav.read()


def render(root, reference, renderer):
    guest_renderer = root.put(renderer, "bin/nightwell-render")
    state = None
    failures = []
    for label, spec, options, outputs in RENDER_CASES:
        for name in os.listdir(root.work):
            if name.startswith("out.") or name.startswith("in."):
                os.remove(os.path.join(root.work, name))
        for name in os.listdir(root.here):
            os.remove(os.path.join(root.here, name))
        if state is not None:
            for folder in (root.here, root.work):
                with open(os.path.join(folder, "state.xml"), "wb") as out:
                    out.write(state)
        given = make_render_input(root, reference, spec)

        here = lambda name: os.path.join(root.here, name)
        there = lambda name: root.inside(os.path.join(root.work, name))
        for_here = [here(o) if o.endswith(".xml") else o for o in options]
        for_there = [there(o) if o.endswith(".xml") else o for o in options]
        expected = subprocess.run([reference] + for_here + [here(given), here(outputs[0])],
                                  capture_output=True, text=True, timeout=240)
        actual = root.run(guest_renderer, for_there + [there(given), there(outputs[0])])
        if expected.returncode == 0 and "state.xml" in outputs:
            with open(here("state.xml"), "rb") as saved:
                state = saved.read()
        if expected.returncode != 0 or actual.returncode != 0:
            failures.append(f"{label}: exit {actual.returncode} in the root ({actual.stderr.strip()}), "
                            f"{expected.returncode} here ({expected.stderr.strip()})")
            continue
        for output in outputs:
            with open(here(output), "rb") as one, open(os.path.join(root.work, output), "rb") as other:
                wanted, got = one.read(), other.read()
            if output.endswith(".flac"):
                if got[:4] != b"fLaC":
                    failures.append(f"{label}: {output} written in the root is no FLAC file")
                    continue
                if wanted != got:
                    print(f"{label}: {output} encoded differently ({len(got)} bytes in the root, {len(wanted)} here)")
                wanted = decoded_flac(reference, here(output), root.here)
                got = decoded_flac(reference, os.path.join(root.work, output), root.work)
                output += " decoded"
            if wanted != got:
                failures.append(f"{label}: {output} differs ({len(got)} bytes in the root, {len(wanted)} here)")
            else:
                if output == "out.wav" and label == RENDER_CASES[0][0]:
                    data = float_wav_samples(os.path.join(root.work, output))
                    check_sound(f"{label}: {output}", struct.unpack(f"<{len(data) // 4}f", data), len(data) // 8)
                print(f"{label}: {output} the same, {len(got)} bytes")
    if failures:
        raise Failure("the renderer in the root does not write what the reference renderer writes:\n  "
                      + "\n  ".join(failures))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True)
    how = parser.add_mutually_exclusive_group(required=True)
    how.add_argument("--chroot", action="store_true")
    how.add_argument("--emulator")
    parser.add_argument("--host", required=True)
    parser.add_argument("--reference-render", required=True)
    parser.add_argument("command", choices=["missing-libraries", "runtime", "vst3", "lv2", "clap", "render"])
    parser.add_argument("paths", nargs="+")
    arguments = parser.parse_args()

    if not os.path.isfile(os.path.join(arguments.root, ".made-by")):
        print(f"no Debian 11 root at {arguments.root} (scripts/make-debian11-root.sh makes it)", file=sys.stderr)
        return 1
    try:
        root = Root(arguments.root, arguments.emulator)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    try:
        if root.entry is None:
            return SKIPPED
        if arguments.emulator:
            check_no_fallback(root)
        if arguments.command == "missing-libraries":
            missing_libraries(root, arguments.host, arguments.paths)
        elif arguments.command == "runtime":
            runtime(root, arguments.host, arguments.paths[0])
        elif arguments.command == "render":
            render(root, arguments.reference_render, arguments.paths[0])
        else:
            run_module(root, arguments.host, arguments.reference_render, arguments.command, arguments.paths[0])
    except (Failure, subprocess.SubprocessError) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        root.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
