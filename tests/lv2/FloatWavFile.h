// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Lv2TestHost.h"

#include <string>

namespace nightwell::test
{
/** 32-bit IEEE float WAV files, the format nightwell-render writes for WAV
    output, read and written without the framework. */
struct FloatWavFile
{
    Channels channels;
    int sampleRate = 0;

    /** Throws std::runtime_error when the file cannot be written. */
    void write (const std::string& path) const;

    /** Throws std::runtime_error when the file is not a float WAV file. */
    static FloatWavFile read (const std::string& path);
};
} // namespace nightwell::test
