// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What differs between the framework versions the code is built and tested
// with, decided here and nowhere else: JUCE 7.0.5 (Debian's package: the
// development build and the compatibility check), whose VST3 SDK copy is
// 3.7.2, and JUCE 8.0.10 (every binary the release ships), which carries VST3
// SDK 3.7.12. Each difference is read off the framework's own headers
// rather than off a release number, so a release in between gets what it has.
// Code elsewhere tests the names defined here.
//
// Differences that need no name here:
// - the splash screen setting, passed only to a framework that has one
//   (cmake/NightwellTargets.cmake);
// - JUCE 8's moduleinfo.json step, switched off (plugin/CMakeLists.txt);
// - the parameters' start values, set by code that works the same on both
//   (ModelTree::startAtDefaults).

// Audio file writers. JUCE 8 creates them from writer options and deprecates
// the factory that takes a raw stream and loose arguments.
#if __has_include(<juce_audio_formats/format/juce_AudioFormatWriterOptions.h>)
 #define NIGHTWELL_HAS_WRITER_OPTIONS 1
#else
 #define NIGHTWELL_HAS_WRITER_OPTIONS 0
#endif

// The VST3 SDK, where the code sees it.
#if __has_include(<pluginterfaces/vst/vsttypes.h>)
 #include <pluginterfaces/vst/vsttypes.h>

// The compatibility interface (and the class category it goes with). SDKs
// from 3.7.5 declare it and define its identifier among their own; for older
// ones the plug-in's factory layer declares and defines it itself.
 #if __has_include(<pluginterfaces/base/iplugincompatibility.h>)
  #define NIGHTWELL_SDK_HAS_PLUGIN_COMPATIBILITY 1
 #else
  #define NIGHTWELL_SDK_HAS_PLUGIN_COMPATIBILITY 0
 #endif

// The SDK version the factory's classes report. The plug-in is written
// against SDK 3.7.12 and reports that SDK's own version string; an older SDK
// copy names its own version, so with one of those the factory still reports
// the version the plug-in conforms to.
 #if VST_VERSION >= 0x03070C
  #define NIGHTWELL_VST3_SDK_VERSION_STRING kVstVersionString
 #else
  #define NIGHTWELL_VST3_SDK_VERSION_STRING "VST 3.7.12"
 #endif
#endif

// The VST3 wrapper's channel mapping on the audio thread. JUCE 7.0.5's wrapper
// copies each bus's channel mapping (which holds a vector) in every process
// call: one heap allocation a block, whatever the plug-in does. JUCE 8 reads
// the mapping in place. No header names the difference, so the release
// number decides (defined where the framework's headers came first).
#if defined(JUCE_MAJOR_VERSION)
 #if JUCE_MAJOR_VERSION < 8
  #define NIGHTWELL_VST3_WRAPPER_ALLOCATES_EVERY_BLOCK 1
 #else
  #define NIGHTWELL_VST3_WRAPPER_ALLOCATES_EVERY_BLOCK 0
 #endif
#endif

// The framework's VST3 host scanning a folder on Windows. JUCE 7.0.5's scan
// walks into a bundle and names the module file inside, the only form its
// Windows host loaded; JUCE 8 names the bundle folder, as on the other
// systems, and loads it as it is named. No header names the difference, so
// the release number decides (defined where the framework's headers came
// first).
#if defined(JUCE_MAJOR_VERSION)
 #if JUCE_MAJOR_VERSION < 8 && JUCE_WINDOWS
  #define NIGHTWELL_VST3_SCAN_NAMES_BUNDLE_FOLDERS 0
 #else
  #define NIGHTWELL_VST3_SCAN_NAMES_BUNDLE_FOLDERS 1
 #endif
#endif
