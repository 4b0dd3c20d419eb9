// SPDX-License-Identifier: GPL-3.0-or-later
// The SDK's interface identifiers that the tests' VST3 host uses, defined here
// for the fuzzer: the test program takes them from the framework's hosting
// code, which the fuzzer does not build.

#define INIT_CLASS_IID
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
