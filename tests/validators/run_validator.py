#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs a plug-in validator on the built bundle and judges its result.

  run_validator.py [--launch PROGRAM]... vst3-validator TOOL BUNDLE
      Steinberg's validator, every test (-e)
  run_validator.py [--launch PROGRAM]... pluginval TOOL BUNDLE
      pluginval, strictness 10, no GUI tests
  run_validator.py clap-validator TOOL MODULE
      clap-validator's whole suite on a .clap; any failed or crashed test and
      any warning fails
  run_validator.py lv2lint TOOL BUNDLE URI
      lv2lint's every test on the plug-in URI in the bundle, warnings as
      errors; any FAIL, or a WARN that is not one of LV2LINT_EXCEPTIONS, fails
  run_validator.py lv2lint-shipped TOOL BUNDLE URI
      the same on the bundle the release ships (the portable build), which
      may link only the libraries every Linux system has (SHIPPED_LINKING)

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

import json
import os
import re
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 600
DATA_FOLDER = os.path.join(".config", "Kestrelmoor", "Nightwell_v0-1-1", "Presets")

# clap-validator results that do not fail the test, by test name (none: every
# failure and every warning is a fault of the plug-in's).
CLAP_VALIDATOR_EXCEPTIONS = {}

# The libraries the shipped (portable) LV2 links that lv2lint does not know:
# FreeType for the framework's fonts, and the parts of the C library that
# glibc before 2.34 keeps in libraries of their own (and the dynamic loader).
SHIPPED_LINKING = {"libfreetype.so.6", "libdl.so.2", "libpthread.so.0", "ld-linux-x86-64.so.2"}

# lv2lint's warnings about the plug-in that do not fail the test, each with
# why; a warning about a port never passes.
LV2LINT_EXCEPTIONS = {
    # The development build's module links the system's image and font
    # libraries, which Debian's framework package takes for its graphics
    # code; only these may be named (and the dynamic loader, which every
    # module that uses thread-local storage names). The shipped module carries
    # its own image code and is held to SHIPPED_LINKING instead.
    "Plugin Linking": {"libpng16.so.16", "libjpeg.so.62", "libfreetype.so.6", "libz.so.1",
                       "ld-linux-x86-64.so.2"},
    # The project has no mail address to publish (its author's homepage is
    # published).
    "Plugin Author Email": None,
    # The symbol comes from the framework's juce_core, linked whole into the
    # module: ChildProcess::start (which the X11 window system calls, for the
    # desktop's scale factor and dark mode, when a window is first shown) and
    # Process::openDocument and URL::launchInDefaultBrowser (links clicked in
    # a window). The LV2 has no user interface, so it never opens a window,
    # and none of it is reached from run().
    "Plugin Fork": None,
}


def command_for(kind, tool, bundle, launched, uri=None):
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
    if kind == "clap-validator":
        return [tool, "validate", "--json", bundle]
    if kind in ("lv2lint", "lv2lint-shipped"):
        # lv2lint takes the bundle's folder with its trailing slash, as a
        # file URI's path.
        return [tool, "-I", bundle.rstrip("/") + "/", "-M", "nopack", "-S", "all", "-E", "warn", uri]
    raise SystemExit(f"unknown validator kind {kind!r}")


def judge_clap_validator(returncode, output):
    """clap-validator's JSON report: every test passed or was skipped."""
    try:
        report = json.loads(output)
        groups = [report["plugin-library-tests"], report["plugin-tests"]]
        results = [(test["name"], test["status"]["code"], test["status"].get("details"))
                   for group in groups for tests in group.values() for test in tests]
    except (ValueError, KeyError, TypeError, AttributeError) as error:
        return False, f"no JSON report from clap-validator ({error}, exit {returncode})"
    if not report["plugin-tests"]:
        return False, f"clap-validator tested no plug-in (exit {returncode})"
    counts = {}
    problems = []
    for name, code, details in results:
        counts[code] = counts.get(code, 0) + 1
        if code not in ("success", "skipped") and CLAP_VALIDATOR_EXCEPTIONS.get(name) != code:
            problems.append(f"{code.upper()} {name}: {details}")
    summary = (f"{len(results)} tests run, {counts.get('success', 0)} passed, "
               f"{counts.get('failed', 0) + counts.get('crashed', 0)} failed, "
               f"{counts.get('skipped', 0)} skipped, {counts.get('warning', 0)} warnings")
    if problems:
        return False, summary + "\n" + "\n".join(problems)
    if returncode != 0:
        return False, f"{summary} (exit {returncode})"
    return True, summary


LV2LINT_RESULT = re.compile(r"^\[(PASS|FAIL|WARN|NOTE|SKIP)\]\s+(.+)$")


def judge_lv2lint(output, uri, exceptions=LV2LINT_EXCEPTIONS):
    """lv2lint's report: no FAIL, and no WARN but the listed exceptions.

    Its exit code is not used: with warnings as errors it fails on the
    excepted warnings too. The report is read instead, result by result, each
    with the detail lines below it ("* name" items among them), under the
    plug-in's heading or a port's ("{index : symbol}")."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    if f"<{uri}>" not in lines:
        return False, f"lv2lint reported nothing on <{uri}>"
    results = []
    subject = None
    for line in lines:
        match = LV2LINT_RESULT.match(line)
        if line.startswith("<") or line.startswith("{"):
            subject = "plugin" if line.startswith("<") else line
        elif match:
            results.append({"tag": match.group(1), "name": match.group(2), "subject": subject, "items": set()})
        elif results and line.startswith("* "):
            results[-1]["items"].add(line[2:].strip())
    counts = {}
    problems = []
    for result in results:
        counts[result["tag"]] = counts.get(result["tag"], 0) + 1
        if result["tag"] == "FAIL":
            problems.append(result)
        elif result["tag"] == "WARN":
            excepted = result["subject"] == "plugin" and result["name"] in exceptions
            allowed_items = exceptions.get(result["name"])
            if not excepted or (allowed_items is not None and not result["items"] <= allowed_items):
                problems.append(result)
    summary = ", ".join(f"{counts.get(tag, 0)} {tag}" for tag in ("PASS", "FAIL", "WARN", "NOTE", "SKIP"))
    if counts.get("PASS", 0) == 0:
        return False, f"lv2lint passed no test ({summary})"
    if problems:
        described = [f"{p['tag']} {p['name']} ({p['subject']}) {' '.join(sorted(p['items']))}".rstrip()
                     for p in problems]
        return False, summary + "\n" + "\n".join(described)
    return True, summary


def judge(kind, returncode, output, uri=None):
    """Returns (passed, summary): whether the run passed and the line that says so."""
    if kind == "clap-validator":
        return judge_clap_validator(returncode, output)
    if kind == "lv2lint":
        return judge_lv2lint(output, uri)
    if kind == "lv2lint-shipped":
        return judge_lv2lint(output, uri, {**LV2LINT_EXCEPTIONS, "Plugin Linking": SHIPPED_LINKING})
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
    uri = None
    lints = ("lv2lint", "lv2lint-shipped")
    if len(arguments) == 4 and arguments[0] in lints:
        uri = arguments.pop()
    if len(arguments) != 3 or (arguments[0] in lints and uri is None):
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
            # clap-validator's report is its standard output alone; its log
            # and the plug-in's output go to standard error.
            run = subprocess.run(launch + command_for(kind, tool, bundle, bool(launch), uri), cwd=home, env=environment,
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE if kind == "clap-validator" else subprocess.STDOUT,
                                 timeout=TIMEOUT_SECONDS, check=False)
        except subprocess.TimeoutExpired:
            print(f"{kind} did not finish within {TIMEOUT_SECONDS} s", file=sys.stderr)
            return 1
        except OSError as error:
            print(f"{kind} could not be started: {error}", file=sys.stderr)
            return 1

    output = run.stdout.decode("utf-8", errors="replace")
    passed, summary = judge(kind, run.returncode, output, uri)
    if not passed:
        print(output)
        if run.stderr:
            print(run.stderr.decode("utf-8", errors="replace")[-20000:])
        print(f"{kind} failed on {bundle}: {summary}", file=sys.stderr)
        return 1

    print(f"{kind} on {bundle}: {summary}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
