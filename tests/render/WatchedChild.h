#pragma once

// A program run as a child process whose standard error is kept and whose
// peak memory the kernel reports when it ends. Linux only: the figure comes
// from wait4.

#if defined (__linux__)

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace nightwell::test
{
class WatchedChild
{
public:
    /** Starts command[0] with the rest as its arguments; standard output is
        discarded. */
    explicit WatchedChild (const juce::StringArray& command)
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
            execv (argv[0], argv.data());
            _exit (127);
        }

        close (errorPipe[1]);
        if (pid < 0)
            close (errorPipe[0]);
        else
            errorOutput = errorPipe[0];
    }

    ~WatchedChild()
    {
        if (! ended && pid > 0)
        {
            kill (pid, SIGKILL);
            reap (0);
        }
        if (errorOutput >= 0)
            close (errorOutput);
    }

    bool started() const noexcept { return pid > 0; }
    pid_t getPid() const noexcept { return pid; }

    /** True once the child has ended; collects what it wrote meanwhile. */
    bool hasEnded()
    {
        drain (0);
        if (! ended)
            reap (WNOHANG);
        return ended;
    }

    /** Waits for the child to end; a child still running after timeoutMs is
        killed and false returned. */
    bool waitForEnd (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (! hasEnded())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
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

    int exitCode = -1;          // when it exited
    int endingSignal = 0;       // when a signal ended it
    long peakResidentKb = -1;   // the most memory it held at once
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

    void reap (int options)
    {
        int status = 0;
        rusage usage {};
        pid_t got;
        do
            got = wait4 (pid, &status, options, &usage);
        while (got < 0 && errno == EINTR);

        if (got != pid)
            return;

        ended = true;
        peakResidentKb = usage.ru_maxrss;
        if (WIFEXITED (status))
            exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            endingSignal = WTERMSIG (status);
    }

    pid_t pid = -1;
    int errorOutput = -1;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (WatchedChild)
};
} // namespace nightwell::test

#endif
