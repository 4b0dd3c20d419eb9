// SPDX-License-Identifier: GPL-3.0-or-later
namespace juce::kmor_dsp
{

const std::vector<juce::String>& getDelayDivisionNames()
{
    // Ordered from shortest to longest, so an index grows with length; index 3, divisionIndex's
    // initial value, is "1/4".
    static const std::vector<juce::String> names { "1/32", "1/16", "1/8", "1/4", "3/8", "1/2", "5/8",
                                                   "3/4", "7/8", "2/2", "5/4", "3/2", "4/2", "6/2" };
    return names;
}

} // namespace juce::kmor_dsp
