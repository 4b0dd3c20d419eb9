// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressBar.h"

#include <cstdio>

#if defined(_WIN32)
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace nightwell
{
namespace
{
// Draws a progress line on standard error, only for audio longer than five seconds and only on a
// terminal, so redirected output stays free of it. Updates redraw in place when the whole
// percentage changes.
bool standardErrorIsTerminal()
{
#if defined(_WIN32)
    return _isatty (_fileno (stderr)) != 0;
#else
    return isatty (STDERR_FILENO) != 0;
#endif
}

constexpr double minimumSecondsForProgress = 5.0;
constexpr int barWidth = 40;
} // namespace

ProgressBar::ProgressBar (double audioSeconds)
    : enabled (audioSeconds > minimumSecondsForProgress && standardErrorIsTerminal())
{
}

void ProgressBar::update (double done)
{
    if (! enabled)
        return;

    const auto percent = static_cast<int> (done * 100.0);
    if (percent == lastDrawn)
        return;

    lastDrawn = percent;
    // 50 % fills 20 of the 40 places; the carriage return below overwrites the previous bar.
    const auto filled = percent * barWidth / 100;
    std::fprintf (stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", barWidth - filled, "", percent);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // Ends the line only if a bar was drawn.
    if (enabled && lastDrawn >= 0)
        std::fputc ('\n', stderr);
}
} // namespace nightwell
