// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// NIGHTWELL_THREAD_SANITIZER is 1 in a ThreadSanitizer build. GCC names the
// sanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_THREAD__)
 #define NIGHTWELL_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define NIGHTWELL_THREAD_SANITIZER 1
 #endif
#endif

#ifndef NIGHTWELL_THREAD_SANITIZER
 #define NIGHTWELL_THREAD_SANITIZER 0
#endif
