# SPDX-License-Identifier: GPL-3.0-or-later
"""A throwaway Wine prefix for the installer tests, and the Windows paths in it.

Programs run through scripts/run-under-wine.sh (no display, a home folder of
its own). A prefix is a copy of NIGHTWELL_WINE_PRISTINE when that names one (a
prefix nothing has run in, as scripts/run-windows-tests.sh makes), otherwise a
new one; it is removed with its Wine server when the test is done.
"""

import os
import re
import shutil
import subprocess
import tempfile

TIMEOUT_SECONDS = 600


class WinePrefix:
    def __init__(self, wine_run):
        self.wine_run = wine_run
        wine = os.environ.get("NIGHTWELL_WINE", "/usr/lib/wine/wine64")
        self.wineserver = os.path.join(os.path.dirname(wine), "wineserver")
        self.scratch = tempfile.mkdtemp(prefix="nightwell-installer-")
        self.root = os.path.join(self.scratch, "prefix")
        pristine = os.environ.get("NIGHTWELL_WINE_PRISTINE")
        try:
            if pristine:
                shutil.copytree(pristine, self.root, symlinks=True)
            else:
                subprocess.run([wine_run, "--make-prefix", self.root], check=True, timeout=TIMEOUT_SECONDS)
        except BaseException:
            shutil.rmtree(self.scratch, ignore_errors=True)
            raise

    def close(self):
        subprocess.run([self.wineserver, "--kill"], env=self._environment(), check=False)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def _environment(self):
        environment = dict(os.environ)
        environment["WINEPREFIX"] = self.root
        return environment

    def run(self, program, *arguments):
        """Runs a Windows program to its end, and every process it started
        (an uninstaller goes on in a copy of itself): the prefix's Wine server
        ends only when none is left. Returns (exit code, output)."""
        done = subprocess.run([self.wine_run, program, *arguments], env=self._environment(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=TIMEOUT_SECONDS, check=False)
        subprocess.run([self.wineserver, "--wait"], env=self._environment(), timeout=TIMEOUT_SECONDS, check=True)
        return done.returncode, done.stdout.decode("utf-8", errors="replace")

    def host_path(self, windows_path):
        """Where C:\\... lies on this machine."""
        match = re.fullmatch(r"[Cc]:\\(.*)", windows_path)
        if not match:
            raise ValueError(f"not a path on drive C: {windows_path}")
        return os.path.join(self.root, "drive_c", *[part for part in match.group(1).split("\\") if part])

    def drive_c_relative(self, windows_path):
        """C:\\... as a path relative to drive C:, as drive_c_files gives them."""
        return os.path.relpath(self.host_path(windows_path), os.path.join(self.root, "drive_c"))

    @staticmethod
    def windows_path(host_path):
        """A path of this machine as Windows programs see it (drive Z:)."""
        return "Z:" + os.path.abspath(host_path).replace("/", "\\")

    def registry_values(self, key):
        """The values of a registry key (64-bit view) as {name: (type, data)},
        or None when the key does not exist."""
        code, output = self.run("reg", "query", key, "/reg:64")
        if code != 0:
            if "Unable to find" in output:
                return None
            raise AssertionError(f"reg query {key} failed ({code}): {output}")
        values = {}
        for line in output.splitlines():
            match = re.fullmatch(r"    (\S(?:.*?\S)?)    (REG_\w+)(?:    (.*))?", line.rstrip())
            if match:
                values[match.group(1)] = (match.group(2), match.group(3) or "")
        return values

    def registry_subkeys(self, key):
        """The names of a registry key's subkeys (64-bit view)."""
        code, output = self.run("reg", "query", key, "/reg:64")
        if code != 0:
            raise AssertionError(f"reg query {key} failed ({code}): {output}")
        # reg names the subkeys in full (HKEY_LOCAL_MACHINE\...), whatever
        # short form of the root the query used.
        path = key.split("\\", 1)[1].lower() + "\\"
        subkeys = []
        for line in output.splitlines():
            line = line.strip()
            if line.startswith("HKEY_") and "\\" in line:
                below_root = line.split("\\", 1)[1]
                if below_root.lower().startswith(path):
                    subkeys.append(below_root[len(path):])
        return sorted(subkeys)

    def drive_c_files(self):
        """Every file and folder on drive C: outside Windows' own folder and
        the temporary folders, as relative paths."""
        drive = os.path.join(self.root, "drive_c")
        found = set()
        for folder, subfolders, files in os.walk(drive):
            relative = os.path.relpath(folder, drive)
            subfolders[:] = [name for name in subfolders
                             if not (relative == "." and name == "windows") and name.lower() != "temp"]
            for name in subfolders + files:
                found.add(os.path.normpath(os.path.join(relative, name)))
        return found
