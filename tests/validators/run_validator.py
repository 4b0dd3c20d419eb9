#!/usr/bin/env python3
"""Runs a plug-in validator on the built bundle and judges its result.

  run_validator.py [--launch PROGRAM]... vst3-validator TOOL BUNDLE
      Steinberg's validator, every test (-e)
  run_validator.py [--launch PROGRAM]... pluginval TOOL BUNDLE
      pluginval, strictness 10, no GUI tests

The validators are built by this project's build from pinned sources. A
missing or unusable tool is a failure with a message, not a skip.

Each --launch word goes in front of the tool's command, in order: the Windows
tests run the Windows tools through scripts/run-under-wine.sh that way, and
then BUNDLE is a path as the Windows program sees it, passed on unchanged.

The plug-in searches the usual data-folder places when an instance is made,
so the tool runs with a home folder of its own (in a temporary folder, removed
afterwards) that already holds the plug-in's data folder; nothing is created
on the machine.
"""

import os
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 600
DATA_FOLDER = os.path.join(".config", "Kestrelmoor", "Nightwell_v0-1-1", "Presets")


def command_for(kind, tool, bundle, launched):
    if kind == "vst3-validator":
        return [tool, "-e", bundle]
    if kind == "pluginval":
        # Under Wine pluginval validates in its own process: the child process
        # it starts for the work otherwise does not finish there.
        in_process = ["--validate-in-process"] if launched else []
        # pluginval fails a test group that runs longer than 30 s by default;
        # on a busy machine (or under Wine) a slow group is no fault of the
        # plug-in, so the limit is set well above any normal run, and this
        # script's own limit ends a run that hangs.
        return [tool, "--strictness-level", "10", "--skip-gui-tests", "--timeout-ms", "300000",
                *in_process, "--validate", bundle]
    raise SystemExit(f"unknown validator kind {kind!r}")


def judge(kind, returncode, output):
    """Returns (passed, summary): whether the run passed and the line that says so."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    if kind == "vst3-validator":
        summary = next((line for line in reversed(lines) if line.startswith("Result:")), None)
        if summary is None:
            return False, f"no 'Result:' line in the validator's output (exit {returncode})"
        return returncode == 0 and summary.endswith(" 0 tests failed"), f"{summary} (exit {returncode})"
    if returncode != 0 or "SUCCESS" not in lines:
        return False, f"pluginval did not report SUCCESS (exit {returncode})"
    groups = sum(1 for line in lines if line.startswith("Starting tests in:"))
    return True, f"SUCCESS, {groups} test groups"


def main():
    arguments = sys.argv[1:]
    launch = []
    while len(arguments) >= 2 and arguments[0] == "--launch":
        launch.append(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 3:
        raise SystemExit(__doc__)
    kind, tool, bundle = arguments
    tool = os.path.abspath(tool)

    if not os.path.isfile(tool):
        print(f"{kind} not found at {tool}: it is built with the tests (the target "
              f"nightwell_validators)", file=sys.stderr)
        return 1
    if not launch:
        if not os.access(tool, os.X_OK):
            print(f"{kind} at {tool} is not executable", file=sys.stderr)
            return 1
        # Absolute, as the tools run in a folder of their own, and without "..":
        # the SDK names the module after the last part of the path.
        bundle = os.path.abspath(bundle)
        if not os.path.exists(bundle):
            print(f"no bundle at {bundle}", file=sys.stderr)
            return 1

    with tempfile.TemporaryDirectory(prefix="nightwell-validator-") as home:
        os.makedirs(os.path.join(home, DATA_FOLDER))
        environment = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        environment["HOME"] = home
        try:
            run = subprocess.run(launch + command_for(kind, tool, bundle, bool(launch)), cwd=home, env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 timeout=TIMEOUT_SECONDS, check=False)
        except subprocess.TimeoutExpired:
            print(f"{kind} did not finish within {TIMEOUT_SECONDS} s", file=sys.stderr)
            return 1
        except OSError as error:
            print(f"{kind} could not be started: {error}", file=sys.stderr)
            return 1

    output = run.stdout.decode("utf-8", errors="replace")
    passed, summary = judge(kind, run.returncode, output)
    if not passed:
        print(output)
        print(f"{kind} failed on {bundle}: {summary}", file=sys.stderr)
        return 1

    print(f"{kind} on {bundle}: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
