// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 tests' main: the plug-in (loaded into this process) and the
// renderer (started from it) look for their data folder under HOME, so HOME
// is a temporary folder that already holds one; nothing is created elsewhere.

#include "Lv2TestSupport.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    const nightwell::test::TemporaryFolder home;
    std::filesystem::create_directories (home.path() / ".config/Kestrelmoor/Nightwell_v0-1-1/Presets");
    setenv ("HOME", home.path().c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home.path() / ".config").c_str(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
