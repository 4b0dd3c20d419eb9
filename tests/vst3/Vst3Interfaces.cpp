// SPDX-License-Identifier: GPL-3.0-or-later
// The interface identifiers the tests' VST3 host asks for. A program that
// hosts VST3 through the framework gets them from its hosting code; this one
// hosts through the SDK's interfaces alone, beside the plug-in's processor.

#include <pluginterfaces/base/coreiids.cpp>
#include <pluginterfaces/base/funknown.cpp>
#include <public.sdk/source/vst/vstinitiids.cpp>
