// SPDX-License-Identifier: GPL-3.0-or-later
namespace juce::kmor_gui
{

SharedDataFolders::SharedDataFolders (Search searchToShare) : search (std::move (searchToShare)) {}

DataFolders SharedDataFolders::get()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (result.has_value() && (result->dataFolder == juce::File() || result->dataFolder.isDirectory()))
        return *result;

    auto found = search();

    // The retries of a thread asked to exit stop early, so what it found need
    // not be what the machine offers: the next caller searches for itself.
    if (callingThreadIsAskedToExit())
        result.reset();
    else
        result = found;

    return found;
}

} // namespace juce::kmor_gui
