// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A program run as a child process whose standard error is kept and whose
// peak memory the kernel reports when it ends. Linux only: the figure comes
// from wait4.

#if defined(__linux__)

 #include <juce_core/juce_core.h>

 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/ptrace.h>
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>

 #include <functional>
 #include <vector>

namespace nightwell::test
{
class WatchedChild
{
public:
    /** Starts command[0] with the rest as its arguments; standard output is
        discarded. A traced child stops as its program starts and runs only as
        far as runUntil lets it, until release. */
    explicit WatchedChild (const juce::StringArray& command, bool traced = false)
    {
        std::vector<std::string> words;
        for (const auto& word : command)
            words.emplace_back (word.toStdString());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        int errorPipe[2];
        if (pipe2 (errorPipe, O_CLOEXEC) != 0)
            return;

        pid = fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls from here on.
            const auto nothing = open ("/dev/null", O_WRONLY);
            if (nothing < 0 || dup2 (nothing, STDOUT_FILENO) < 0 || dup2 (errorPipe[1], STDERR_FILENO) < 0)
                _exit (127);
            if (traced && ptrace (PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit (127);
            execv (argv[0], argv.data());
            _exit (127);
        }

        close (errorPipe[1]);
        if (pid < 0)
            close (errorPipe[0]);
        else
            errorOutput = errorPipe[0];

        // A traced child stops once its program is loaded (or ends, when it
        // could not be).
        if (pid > 0 && traced && waitForStop() == stoppedByTrap)
            ptrace (PTRACE_SETOPTIONS, pid, nullptr,
                    reinterpret_cast<void*> (static_cast<intptr_t> (PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)));
    }

    ~WatchedChild()
    {
        if (! ended && pid > 0)
        {
            kill (pid, SIGKILL);
            // A traced child may still report a stop before its end.
            for (int status = 0; ! ended && reap (0, status);)
            {
            }
        }
        if (errorOutput >= 0)
            close (errorOutput);
    }

    bool started() const noexcept { return pid > 0 && ! ended; }
    pid_t getPid() const noexcept { return pid; }

    /** True once the child has ended; collects what it wrote meanwhile. */
    bool hasEnded()
    {
        drain (0);
        if (! ended)
            reap (WNOHANG);
        return ended;
    }

    /** Traced children: lets the child run one system call at a time until
        condition() holds at a stop before or after one (true: the child stays
        stopped there until release), or until the child ends (false). Signals
        that come for the child meanwhile reach it. */
    bool runUntil (const std::function<bool()>& condition)
    {
        for (int passOn = 0;;)
        {
            if (ptrace (PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*> (static_cast<intptr_t> (passOn))) != 0)
                return false;

            passOn = 0;
            const auto stop = waitForStop();
            if (stop == notStopped)
                return false;
            if (stop == stoppedAtSystemCall && condition())
                return true;
            if (stop > 0)
                passOn = stop;
        }
    }

    /** Ends the tracing: the child runs on by itself, and receives any signal
        sent to it while it was stopped. */
    void release() { ptrace (PTRACE_DETACH, pid, nullptr, nullptr); }

    /** Waits for the child to end; a child still running after timeoutMs is
        killed and false returned. A negative timeoutMs waits as long as it takes. */
    bool waitForEnd (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (! hasEnded())
        {
            if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() > deadline)
            {
                kill (pid, SIGKILL);
                reap (0);
                timedOut = true;
                return false;
            }
            drain (50);
        }
        drain (0);
        return true;
    }

    int exitCode = -1;        // when it exited
    int endingSignal = 0;     // when a signal ended it
    long peakResidentKb = -1; // the most memory it held at once
    bool timedOut = false;
    juce::String errorText;

private:
    void drain (int timeoutMs)
    {
        if (errorOutput < 0)
            return;

        pollfd watch { errorOutput, POLLIN, 0 };
        while (poll (&watch, 1, timeoutMs) > 0)
        {
            char buffer[4096];
            const auto got = read (errorOutput, buffer, sizeof (buffer));
            if (got <= 0)
            {
                if (got < 0 && errno == EINTR)
                    continue;
                close (errorOutput);
                errorOutput = -1;
                return;
            }
            errorText += juce::String::fromUTF8 (buffer, static_cast<int> (got));
            timeoutMs = 0;
        }
    }

    static constexpr int notStopped = -1, stoppedByTrap = -2, stoppedAtSystemCall = -3;

    /** For a traced child: waits for its next stop and returns the signal to
        pass on when it is resumed, or what else stopped it; notStopped when it
        ended instead. */
    int waitForStop()
    {
        int status = 0;
        if (! reap (0, status))
            return notStopped;
        if (! WIFSTOPPED (status))
            return notStopped;

        const auto signal = WSTOPSIG (status);
        if (signal == (SIGTRAP | 0x80))
            return stoppedAtSystemCall;
        if (signal == SIGTRAP || (status >> 16) != 0)
            return stoppedByTrap; // the start of a program, or another tracing event
        return signal;
    }

    void reap (int options)
    {
        int status = 0;
        reap (options, status);
    }

    /** False when nothing was collected. */
    bool reap (int options, int& status)
    {
        rusage usage {};
        pid_t got;
        do
            got = wait4 (pid, &status, options, &usage);
        while (got < 0 && errno == EINTR);

        if (got != pid)
            return false;
        if (WIFSTOPPED (status))
            return true;

        ended = true;
        peakResidentKb = usage.ru_maxrss;
        if (WIFEXITED (status))
            exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            endingSignal = WTERMSIG (status);
        return true;
    }

    pid_t pid = -1;
    int errorOutput = -1;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (WatchedChild)
};
} // namespace nightwell::test

#endif
