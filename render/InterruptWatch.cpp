// SPDX-License-Identifier: GPL-3.0-or-later
#include "InterruptWatch.h"

#include <csignal>
#include <cstdlib>

namespace nightwell
{
namespace
{
// Replaces the SIGINT and SIGTERM handlers with one that only stores the signal number in this
// process-wide flag, which callers poll. The destructor puts the earlier handlers back.
volatile std::sig_atomic_t caughtSignal = 0;

void noteSignal (int signal)
{
    caughtSignal = signal;
}
} // namespace

InterruptWatch::InterruptWatch()
{
    caughtSignal = 0;
    previousInterrupt = std::signal (SIGINT, noteSignal);
    previousTerminate = std::signal (SIGTERM, noteSignal);
}

InterruptWatch::~InterruptWatch()
{
    // SIG_ERR is no handler that could be installed, so the default takes its place.
    std::signal (SIGINT, previousInterrupt == SIG_ERR ? SIG_DFL : previousInterrupt);
    std::signal (SIGTERM, previousTerminate == SIG_ERR ? SIG_DFL : previousTerminate);
}

bool InterruptWatch::wasInterrupted() const noexcept
{
    return caughtSignal != 0;
}

void InterruptWatch::endBySignal() const
{
    const int signal = caughtSignal;
    // With noteSignal still installed, raising would only set the flag again. Call this only after
    // wasInterrupted returned true.
    std::signal (signal, SIG_DFL);
    std::raise (signal);
    // SIGINT, number 2, gives the shell's usual status 130.
    std::_Exit (128 + signal); // where raising does not end the process
}
} // namespace nightwell
