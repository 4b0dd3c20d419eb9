// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nightwell
{
/** While one exists, an interrupt (Ctrl-C) or a termination request only
    raises a flag, so that a long render can stop and remove its temporary
    file. Afterwards the process can still end by that signal, as the shell
    that sent it expects. One at a time. */
class InterruptWatch
{
public:
    InterruptWatch();
    ~InterruptWatch();

    bool wasInterrupted() const noexcept;

    /** Ends the process by the signal that came, as if it had not been caught. */
    [[noreturn]] void endBySignal() const;

private:
    using Handler = void (*) (int);
    Handler previousInterrupt = nullptr, previousTerminate = nullptr;

    InterruptWatch (const InterruptWatch&) = delete;
    InterruptWatch& operator= (const InterruptWatch&) = delete;
};
} // namespace nightwell
