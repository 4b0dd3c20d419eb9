#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Windows installer under Wine, each case in a throwaway prefix.

  installer_test.py --installer SETUP.exe --bundle BUILT.vst3 --clap BUILT.clap
                    --renderer BUILT.exe --strip STRIP --product NAME --publisher NAME
                    --version X.Y.Z --wine-run scripts/run-under-wine.sh --source-root DIR
                    [--validator vst3-validator.exe --validator-runner run_validator.py]
                    [--clap-info clap-info.exe]

What the installer must do, whatever its script says:
  - it is a 64-bit program that asks for administrator rights, and refuses
    to install anything on Windows older than 10, which the framework the
    modules are built on does not support;
  - the bundle goes to C:\\Program Files\\Common Files\\VST3\\<bundle name>, the
    CLAP to C:\\Program Files\\Common Files\\CLAP\\Nightwell.clap, the renderer
    and an uninstaller to C:\\Program Files\\<publisher>\\<product>, each file
    the built one stripped of symbols (keeping its link time), and beside
    them the licence texts of the source tree (LICENSING.txt, GPL-3.0.txt
    from LICENSE, AGPL-3.0.txt) with Windows line endings;
  - Windows' list of installed programs gets the key
    HKLM\\...\\Uninstall\\<publisher> <product> (64-bit view) with the usual values;
  - the installed bundle passes Steinberg's validator, clap-info's scan of the
    folders CLAP hosts search finds the installed CLAP, the installed renderer
    sounds the same bit for bit as the Linux one (NIGHTWELL_LINUX_RENDER);
  - installing again leaves exactly the packaged bundle and CLAP, whatever
    was there;
  - uninstalling leaves drive C: and the list of programs as they were before,
    except for the plug-in's data folders and presets made before or after.
"""

import argparse
import filecmp
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_prefix import WinePrefix  # noqa: E402

UNINSTALL_KEYS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
VST3_FOLDER = r"C:\Program Files\Common Files\VST3"
CLAP_FOLDER = r"C:\Program Files\Common Files\CLAP"
INSTALLED_CLAP = CLAP_FOLDER + r"\Nightwell.clap"
# Each installed licence text and its source in the source tree.
LICENCE_TEXTS = {"LICENSING.txt": "packaging/licences/LICENSING.txt", "GPL-3.0.txt": "LICENSE",
                 "AGPL-3.0.txt": "packaging/licences/AGPL-3.0.txt"}

options = None


def parse_options(arguments):
    parser = argparse.ArgumentParser()
    for name in ("installer", "bundle", "clap", "renderer", "strip", "product", "publisher", "version", "wine-run",
                 "source-root"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--validator", default="")
    parser.add_argument("--clap-info", default="")
    parser.add_argument("--validator-runner", default="")
    return parser.parse_known_args(arguments)


def bundle_name():
    return os.path.basename(os.path.normpath(options.bundle))


def installed_bundle():
    return VST3_FOLDER + "\\" + bundle_name()


def program_folder():
    return rf"C:\Program Files\{options.publisher}\{options.product}"


def uninstall_key():
    return UNINSTALL_KEYS + "\\" + f"{options.publisher} {options.product}"


def file_tree(folder):
    """The files below folder, as relative paths, and the folders."""
    tree = set()
    for parent, subfolders, files in os.walk(folder):
        for name in subfolders + files:
            tree.add(os.path.relpath(os.path.join(parent, name), folder))
    return tree


def pe_file_header(path):
    """The machine and the link time of a PE file: the header whose offset
    the DOS header holds at 0x3c starts with PE\\0\\0, the machine, the number
    of sections and the link time."""
    with open(path, "rb") as executable:
        executable.seek(0x3C)
        (header,) = struct.unpack("<I", executable.read(4))
        executable.seek(header)
        signature, machine, _, seconds = struct.unpack("<4sHHI", executable.read(12))
        if signature != b"PE\0\0":
            raise AssertionError(f"{path} is not a PE file")
        return machine, seconds


def link_time(path):
    return pe_file_header(path)[1]


class PackagedFiles:
    """The built bundle, CLAP and renderer stripped of symbols, each keeping
    its own link time (so that a release is the same however often it is
    made): what the installer is expected to have installed."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="nightwell-packaged-")
        try:
            self.bundle = os.path.join(self.folder, bundle_name())
            shutil.copytree(options.bundle, self.bundle)
            self.clap = os.path.join(self.folder, "Nightwell.clap")
            shutil.copyfile(options.clap, self.clap)
            self.renderer = os.path.join(self.folder, "nightwell-render.exe")
            shutil.copyfile(options.renderer, self.renderer)
            module = os.path.join(self.bundle, "Contents", "x86_64-win", bundle_name())
            for executable in (module, self.clap, self.renderer):
                environment = dict(os.environ, SOURCE_DATE_EPOCH=str(link_time(executable)))
                subprocess.run([options.strip, "--strip-unneeded", executable], env=environment, check=True)
        except BaseException:
            self.close()
            raise

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class InstallerProgramTest(unittest.TestCase):
    """What Windows reads from the installer before it runs it."""

    AMD64 = 0x8664

    def test_is_a_64_bit_program(self):
        # 32-bit Windows refuses to start it; 64-bit Windows runs it natively.
        machine, _ = pe_file_header(options.installer)
        self.assertEqual(machine, self.AMD64, f"machine 0x{machine:04x}")

    def test_asks_for_administrator_rights(self):
        with open(options.installer, "rb") as installer:
            levels = re.findall(rb'<requestedExecutionLevel[^>]*\blevel="([^"]*)"', installer.read())
        self.assertEqual(levels, [b"requireAdministrator"])


class InstallerCase(unittest.TestCase):
    """A prefix of the test's own, and the installer run in it."""

    def setUp(self):
        if not os.path.isfile(options.installer):
            self.fail(f"no installer at {options.installer}: scripts/build-windows.sh --tests builds it")
        self.prefix = WinePrefix(options.wine_run)
        self.addCleanup(self.prefix.close)
        self.packaged = PackagedFiles()
        self.addCleanup(self.packaged.close)

    def install(self):
        code, output = self.prefix.run(WinePrefix.windows_path(options.installer), "/S")
        self.assertEqual(code, 0, f"the silent install failed: {output}")

    def uninstall_silently(self):
        """Runs the command the list of programs gives for a quiet uninstall."""
        values = self.prefix.registry_values(uninstall_key())
        self.assertIsNotNone(values, "no uninstall key to uninstall with")
        command = values["QuietUninstallString"][1]
        self.assertTrue(command.startswith('"'), f"the uninstaller's path is not quoted: {command}")
        program, _, arguments = command[1:].partition('"')
        code, output = self.prefix.run(program, *arguments.split())
        self.assertEqual(code, 0, f"the silent uninstall failed: {output}")

    def assert_bundle_is_the_packaged_one(self):
        installed = self.prefix.host_path(installed_bundle())
        self.assertTrue(os.path.isdir(installed), f"no bundle folder at {installed_bundle()}")
        self.assertEqual(file_tree(installed), file_tree(self.packaged.bundle))
        for relative in file_tree(self.packaged.bundle):
            expected = os.path.join(self.packaged.bundle, relative)
            if os.path.isfile(expected):
                self.assertTrue(filecmp.cmp(expected, os.path.join(installed, relative), shallow=False),
                                f"{relative} in the installed bundle differs from the packaged one")

    def assert_clap_is_the_packaged_one(self):
        installed = self.prefix.host_path(INSTALLED_CLAP)
        self.assertTrue(os.path.isfile(installed), f"no CLAP at {INSTALLED_CLAP}")
        self.assertTrue(filecmp.cmp(self.packaged.clap, installed, shallow=False),
                        "the installed CLAP differs from the packaged one")


class FreshInstallTest(InstallerCase):
    """A silent install in a prefix nothing was installed in, and what it gives."""

    def setUp(self):
        super().setUp()
        self.install()

    def test_files_are_the_packaged_ones_where_hosts_and_users_look(self):
        self.assert_bundle_is_the_packaged_one()
        self.assert_clap_is_the_packaged_one()
        self.assertEqual(os.listdir(self.prefix.host_path(CLAP_FOLDER)), ["Nightwell.clap"])
        renderer = self.prefix.host_path(program_folder() + r"\nightwell-render.exe")
        self.assertTrue(filecmp.cmp(self.packaged.renderer, renderer, shallow=False),
                        "the installed renderer differs from the packaged one")
        program_files = set(os.listdir(self.prefix.host_path(program_folder())))
        others = program_files - {"nightwell-render.exe"} - set(LICENCE_TEXTS)
        self.assertEqual(len(others), 1, f"expected the renderer, the licences and the uninstaller: {sorted(program_files)}")

    def test_licence_texts_are_installed_beside_the_renderer(self):
        for installed, source in LICENCE_TEXTS.items():
            with self.subTest(text=installed):
                path = self.prefix.host_path(program_folder() + "\\" + installed)
                self.assertTrue(os.path.isfile(path), f"no {installed} in {program_folder()}")
                with open(path, "rb") as text:
                    content = text.read()
                with open(os.path.join(options.source_root, source), "rb") as text:
                    expected = text.read()
                self.assertNotIn(b"\n", content.replace(b"\r\n", b""), f"{installed} has lines without CR LF")
                self.assertEqual(content.replace(b"\r\n", b"\n"), expected, f"{installed} is not {source}")
        with open(self.prefix.host_path(program_folder() + r"\LICENSING.txt"), "rb") as text:
            self.assertIn(b"GNU Affero General Public License", text.read())

    def test_list_of_programs_entry(self):
        values = self.prefix.registry_values(uninstall_key())
        self.assertIsNotNone(values, f"no key {uninstall_key()}")
        print(f"{uninstall_key()}:")
        for name, (kind, data) in sorted(values.items()):
            print(f"    {name} {kind} {data}")

        expected_strings = {"DisplayName": options.product, "DisplayVersion": options.version,
                            "Publisher": options.publisher, "InstallLocation": program_folder()}
        for name, data in expected_strings.items():
            with self.subTest(value=name):
                self.assertEqual(values.get(name), ("REG_SZ", data))
        for name in ("NoModify", "NoRepair"):
            with self.subTest(value=name):
                self.assertEqual(values.get(name), ("REG_DWORD", "0x1"))

        for name, arguments in (("UninstallString", ""), ("QuietUninstallString", " /S")):
            with self.subTest(value=name):
                kind, command = values[name]
                self.assertEqual(kind, "REG_SZ")
                self.assertTrue(command.startswith(f'"{program_folder()}\\'), command)
                program, _, rest = command[1:].partition('"')
                self.assertEqual(rest, arguments)
                self.assertTrue(program.lower().endswith(".exe"), program)
                self.assertTrue(os.path.isfile(self.prefix.host_path(program)), f"no uninstaller at {program}")

        kind, size = values["EstimatedSize"]
        self.assertEqual(kind, "REG_DWORD")
        installed_bytes = sum(
            os.path.getsize(os.path.join(parent, name))
            for folder in (installed_bundle(), program_folder())
            for parent, _, files in os.walk(self.prefix.host_path(folder))
            for name in files) + os.path.getsize(self.prefix.host_path(INSTALLED_CLAP))
        # Kilobytes, rounded per file either way.
        self.assertLessEqual(abs(int(size, 16) - installed_bytes / 1024), 5,
                             f"EstimatedSize {int(size, 16)} KB for {installed_bytes} bytes installed")

    def test_validator_passes_on_the_installed_bundle(self):
        if not options.validator:
            self.fail("no validator given: it is built with the validator tests (NIGHTWELL_VALIDATOR_TESTS)")
        environment = dict(os.environ, WINEPREFIX=self.prefix.root)
        run = subprocess.run([sys.executable, options.validator_runner, "--launch", options.wine_run,
                              "vst3-validator", options.validator, installed_bundle()],
                             env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
        output = run.stdout.decode("utf-8", errors="replace")
        print(output.strip().splitlines()[-1] if output.strip() else "(no output)")
        self.assertEqual(run.returncode, 0, output)

    def test_clap_hosts_find_the_installed_clap(self):
        # clap-info scans the folders CLAP hosts search (the Common Files CLAP
        # folder among them) and describes what it finds there.
        if not options.clap_info:
            self.fail("no clap-info given: it is built with the validator tests (NIGHTWELL_VALIDATOR_TESTS)")
        code, output = self.prefix.run(WinePrefix.windows_path(options.clap_info), "--scan-clap-files")
        self.assertEqual(code, 0, output)
        self.assertIn('"com.kestrelmoor.nightwell"', output)
        self.assertIn("Nightwell.clap", output)
        installed = re.findall(r'"([^"]*Nightwell\.clap)"', output.replace("\\\\", "\\"))
        self.assertEqual([path.lower() for path in installed], [INSTALLED_CLAP.lower()], output)

    def test_installed_renderer_sounds_as_the_linux_one(self):
        linux_renderer = os.environ.get("NIGHTWELL_LINUX_RENDER", "")
        if not os.access(linux_renderer, os.X_OK):
            self.fail(f"NIGHTWELL_LINUX_RENDER does not name the Linux nightwell-render ({linux_renderer!r}); "
                      "scripts/run-windows-tests.sh sets it")
        work = tempfile.mkdtemp(prefix="nightwell-render-compare-")
        self.addCleanup(shutil.rmtree, work, True)
        source = os.path.join(work, "source.wav")
        write_test_signal(source)
        settings = ["--set", "Feedback=70", "--tail", "0.5"]

        linux_output = os.path.join(work, "linux.wav")
        # The plug-in uses an existing data folder before it makes one (which
        # as root would be in /usr): it finds one in a home folder of the test's own.
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".config", options.publisher, bundle_name()[:-len(".vst3")], "Presets"))
        environment = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        environment["HOME"] = home
        subprocess.run([linux_renderer, *settings, source, linux_output], env=environment, check=True)
        windows_output = os.path.join(work, "windows.wav")
        code, output = self.prefix.run(program_folder() + r"\nightwell-render.exe", *settings,
                                       WinePrefix.windows_path(source), WinePrefix.windows_path(windows_output))
        self.assertEqual(code, 0, output)

        with open(linux_output, "rb") as linux, open(windows_output, "rb") as windows:
            linux_bytes, windows_bytes = linux.read(), windows.read()
        self.assertGreater(len(linux_bytes), os.path.getsize(source), "the render holds no tail")
        self.assertTrue(linux_bytes == windows_bytes,
                        f"the installed renderer's output ({len(windows_bytes)} bytes) differs from "
                        f"the Linux renderer's ({len(linux_bytes)} bytes)")


def write_test_signal(path, rate=44100, seconds=0.4):
    """A stereo 16-bit WAV: a falling chirp on the left, clicks on the right,
    so that the delay's steep passages and its feedback both show."""
    frames = bytearray()
    for n in range(int(rate * seconds)):
        t = n / rate
        left = 0.6 * math.sin(2 * math.pi * (2000 - 2400 * t) * t)
        right = 0.9 if n % 4410 < 8 else 0.0
        frames += struct.pack("<hh", int(left * 32767), int(right * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


class OlderWindowsTest(InstallerCase):
    """Windows 8.1 (Wine told to report it): the installer stops at once."""

    def test_refuses_and_installs_nothing(self):
        code, output = self.prefix.run("winecfg", "/v", "win81")
        self.assertEqual(code, 0, f"winecfg could not set Windows 8.1: {output}")
        before = self.prefix.drive_c_files()
        code, output = self.prefix.run(WinePrefix.windows_path(options.installer), "/S")
        self.assertNotEqual(code, 0, "the installer went ahead on Windows 8.1")
        self.assertIsNone(self.prefix.registry_values(uninstall_key()), "an uninstall key was written")
        self.assertFalse(os.path.exists(self.prefix.host_path(installed_bundle())), "the bundle was installed")
        self.assertFalse(os.path.exists(self.prefix.host_path(INSTALLED_CLAP)), "the CLAP was installed")
        self.assertFalse(os.path.exists(self.prefix.host_path(program_folder())), "the program folder was made")
        self.assertEqual(set(self.prefix.drive_c_files()) - set(before), set(),
                         "files appeared on drive C:")


class ReinstallTest(InstallerCase):
    """Installing over what an earlier install (or an earlier layout) left
    gives exactly the packaged bundle."""

    def plant_module_file_at_bundle_path(self, bundle):
        # Before bundles, a VST3 plug-in was one module file with the bundle's name.
        os.makedirs(os.path.dirname(bundle), exist_ok=True)
        with open(bundle, "wb") as module:
            module.write(b"MZ an old single-file module")

    def plant_stale_files(self, bundle):
        architecture = os.path.join(bundle, "Contents", "x86_64-win")
        with open(os.path.join(architecture, "Stale.dll"), "wb") as stale:
            stale.write(b"left over from an older version")
        os.makedirs(os.path.join(bundle, "Contents", "Resources"), exist_ok=True)
        with open(os.path.join(bundle, "Contents", "Resources", "moduleinfo.json"), "w") as stale:
            stale.write("{}")
        with open(os.path.join(architecture, bundle_name()), "wb") as module:
            module.write(b"MZ an older module")
        clap = self.prefix.host_path(INSTALLED_CLAP)
        os.makedirs(os.path.dirname(clap), exist_ok=True)
        with open(clap, "wb") as module:
            module.write(b"MZ an older CLAP")

    def test_each_install_leaves_one_clean_bundle(self):
        bundle = self.prefix.host_path(installed_bundle())
        cases = (
            ("over a single-file module of the same name", self.plant_module_file_at_bundle_path),
            ("over the same version", lambda path: None),
            ("over a bundle with stale files and an older module", self.plant_stale_files),
        )
        for description, prepare in cases:
            with self.subTest(description):
                prepare(bundle)
                self.install()
                self.assert_bundle_is_the_packaged_one()
                self.assert_clap_is_the_packaged_one()
                values = self.prefix.registry_values(uninstall_key())
                self.assertEqual(values.get("DisplayVersion"), ("REG_SZ", options.version))
                entries = [key for key in self.prefix.registry_subkeys(UNINSTALL_KEYS)
                           if options.product.lower() in key.lower()]
                self.assertEqual(entries, [f"{options.publisher} {options.product}"])


class UninstallTest(InstallerCase):
    """A silent uninstall takes away everything the install brought, and
    nothing that was there before it or that the plug-in made for the user."""

    def test_leaves_the_machine_as_before(self):
        before_files = self.prefix.drive_c_files()
        before_keys = self.prefix.registry_subkeys(UNINSTALL_KEYS)
        self.install()
        self.assertNotEqual(self.prefix.drive_c_files(), before_files, "the install changed nothing")
        self.uninstall_silently()
        self.assertEqual(self.prefix.drive_c_files() - before_files, set(), "left behind")
        self.assertEqual(before_files - self.prefix.drive_c_files(), set(), "removed")
        self.assertIsNone(self.prefix.registry_values(uninstall_key()))
        self.assertEqual(self.prefix.registry_subkeys(UNINSTALL_KEYS), before_keys)

    def user_files(self):
        """The plug-in's data folders with a preset each (in the publisher's
        folder beside the program and in ProgramData), and another plug-in's
        bundle in the VST3 folder and module in the CLAP folder."""
        data_name = bundle_name()[:-len(".vst3")]
        return {
            rf"C:\Program Files\{options.publisher}\{data_name}\Presets\Late Night.nw01": b"<preset one/>",
            rf"C:\ProgramData\{options.publisher}\{data_name}\Presets\Dub\Echo.nw01": b"<preset two/>",
            VST3_FOLDER + r"\Another.vst3\Contents\x86_64-win\Another.vst3": b"MZ another plug-in",
            CLAP_FOLDER + r"\Another.clap": b"MZ another CLAP plug-in",
        }

    def plant(self, files):
        for path, content in files.items():
            host = self.prefix.host_path(path)
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, "wb") as out:
                out.write(content)

    def assert_kept(self, files):
        for path, content in files.items():
            with self.subTest(path):
                host = self.prefix.host_path(path)
                self.assertTrue(os.path.isfile(host), f"{path} is gone")
                with open(host, "rb") as kept_file:
                    self.assertEqual(kept_file.read(), content)

    def test_keeps_user_files_made_before_the_install(self):
        files = self.user_files()
        self.plant(files)
        before_files = self.prefix.drive_c_files()
        self.install()
        self.uninstall_silently()
        self.assert_kept(files)
        self.assertEqual(self.prefix.drive_c_files(), before_files)
        self.assertIsNone(self.prefix.registry_values(uninstall_key()))

    def test_keeps_user_files_made_after_the_install(self):
        # The plug-in makes its data folder on first use, inside the folders
        # the installer made; the uninstaller must not take it with them.
        before_files = self.prefix.drive_c_files()
        self.install()
        files = self.user_files()
        self.plant(files)
        self.uninstall_silently()
        self.assert_kept(files)
        planted = set()
        for path in files:
            relative = self.prefix.drive_c_relative(path)
            while relative not in ("", "."):
                planted.add(relative)
                relative = os.path.dirname(relative)
        self.assertEqual(self.prefix.drive_c_files() - before_files, planted - before_files,
                         "only the files made after the install and their folders are new")
        self.assertIsNone(self.prefix.registry_values(uninstall_key()))


if __name__ == "__main__":
    options, rest = parse_options(sys.argv[1:])
    unittest.main(argv=[sys.argv[0], "-v", *rest])
