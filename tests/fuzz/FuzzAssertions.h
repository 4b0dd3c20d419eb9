// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

/** Makes a framework assertion a finding. Fuzz builds define
    JUCE_LOG_ASSERTIONS, so assertions are checked even with NDEBUG and reach
    the current logger; this one aborts on them while an input is processed,
    so libFuzzer keeps that input. Assertions outside an input (the framework's
    start-up and shutdown) are only printed. */
class AbortOnAssertion final : public juce::Logger
{
public:
    AbortOnAssertion() { juce::Logger::setCurrentLogger (this); }
    ~AbortOnAssertion() override { juce::Logger::setCurrentLogger (nullptr); }

    /** Marks the time in which an assertion is a finding. */
    struct DuringInput
    {
        explicit DuringInput (AbortOnAssertion& l) : logger (l) { logger.active = true; }
        ~DuringInput() { logger.active = false; }
        AbortOnAssertion& logger;
    };

    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());

        if (active && message.startsWith ("JUCE Assertion failure"))
            std::abort();
    }

private:
    bool active = false;
};
