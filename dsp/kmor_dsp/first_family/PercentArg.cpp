// SPDX-License-Identifier: GPL-3.0-or-later
// Included by kmor_dsp.cpp after the module header: compiles every member of the
// class for the one sample type the system uses.

namespace juce::kmor_dsp
{
template class PercentArg<float>;
} // namespace juce::kmor_dsp
