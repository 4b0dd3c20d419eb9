// SPDX-License-Identifier: GPL-3.0-or-later
// Debian 12's MinGW-w64 (10.0) has no shlobj_core.h, which newer Windows SDKs
// split out of shlobj.h; clap-info includes it for SHGetKnownFolderPath,
// which this MinGW declares in shlobj.h.
#pragma once
#include <shlobj.h>
