// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nightwell
{
/** A one-line progress bar on standard error, drawn only when standard error is
    a terminal and the job is long enough to be worth watching. */
class ProgressBar
{
public:
    explicit ProgressBar (double audioSeconds);

    /** done: the share of the work finished, 0 to 1. */
    void update (double done);
    void finish();

private:
    bool enabled = false;
    int lastDrawn = -1;
};
} // namespace nightwell
