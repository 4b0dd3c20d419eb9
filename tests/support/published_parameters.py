# SPDX-License-Identifier: GPL-3.0-or-later
"""The plug-in's published parameter table, as the host-side test scripts
expect to find it: identifier, minimum, maximum and default, in the order
hosts list the parameters."""

PARAMETERS = [
    ("Mix", 0.0, 100.0, 55.0),
    ("DelayMix", 0.0, 100.0, 75.0),
    ("OutputGain", -24.0, 24.0, 1.0),
    ("Delay", 1.0, 500.0, 85.0),
    ("Feedback", 0.0, 100.0, 90.0),
    ("Threshold", 0.0, 100.0, 15.0),
    ("Depth", 3.0, 150.0, 100.0),
]
