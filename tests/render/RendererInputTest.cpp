// SPDX-License-Identifier: GPL-3.0-or-later
// nightwell-render given audio files whose headers lie: claims of more data
// than the file holds, sample rates and channel counts no host uses, chunks
// that run off the end of the file. Each run ends, within a time limit, with
// exit code 1 and a message naming the problem, leaves the folder as it was
// and (on Linux, where the kernel reports it) holds no more memory than a
// small file needs: nothing is sized by what the header claims, and the
// processor is never prepared for a rate it was not built for.
//
// Valid files in the less common layouts (metadata chunks, odd-sized chunks,
// RF64, AIFF-C, a sound data offset) go through, bit for bit as the
// framework's own readers decode them.

#include "AudioFileBytes.h"
#include "ContainerCheck.h"
#include "RenderTestSupport.h"
#include "WatchedChild.h"

#include <functional>

namespace nightwell::test
{
namespace
{
// Far above what a small file needs (about 60 MB) and far below what sizing
// anything by these headers' claims takes (gigabytes).
constexpr long memoryBoundKb = 256 * 1024;

// A hang guard only: every case ends in well under a second.
constexpr int timeLimitMs = 60000;

struct InputRun
{
    ProgramRun run;
    long peakResidentKb = -1; // -1 where it cannot be measured
    bool timedOut = false;
};

InputRun renderWithLimits (const juce::StringArray& arguments)
{
    InputRun result;
    juce::StringArray command { renderExecutable() };
    command.addArray (arguments);

#if defined(__linux__)
    WatchedChild child (command);
    if (! child.started())
    {
        result.run.text = "cannot start " + command[0];
        return result;
    }
    result.timedOut = ! child.waitForEnd (timeLimitMs);
    result.run.exitCode = child.exitCode;
    result.run.text = child.errorText;
    result.peakResidentKb = child.peakResidentKb;
#else
    result.run = runProgram (command, juce::ChildProcess::wantStdErr);
    result.timedOut = result.run.text.endsWith ("(timed out)");
#endif
    return result;
}

FileBytes smallWav() { return makeWav ({ 2, 48000, 16, 4000 }); } // 16 KB

FileBytes wavWithChunkAfterData (const char* name, juce::uint32 claimedSize, const FileBytes& body)
{
    FileBytes after;
    after.id (name).u32le (claimedSize).append (body);
    return makeWav ({ 2, 48000, 16, 4000 }, after);
}

FileBytes flacFile (int channels = 2, int frames = 20000)
{
    ScratchFolder scratch;
    writeAudio (scratch / "source.flac", makeNoise (channels, frames, 21, 0.3f), 48000.0);
    return readBytes (scratch / "source.flac");
}

/** An input the renderer's fuzzer found a fault with, as kept in its corpus. */
FileBytes fuzzFinding (const char* name)
{
    return readBytes (renderCorpus().getChildFile (name));
}

struct HostileCase
{
    const char* name;
    const char* fileName; // the extension picks the reader
    std::function<FileBytes()> make;
    const char* message; // a piece of the message on standard error
};

const HostileCase hostileCases[] = {
    // Lengths the file does not hold
    { "WavDataChunkClaimsGigabytes", "in.wav",
      [] { auto f = smallWav(); f.putU32le (wavAt::dataSize, 0xf0000000); return f; }, "truncated" },
    { "WavRiffAndDataClaimFourGigabytes", "in.wav",
      [] { auto f = smallWav(); f.putU32le (wavAt::riffSize, 0xffffffff); f.putU32le (wavAt::dataSize, 0xffffffff); return f; },
      "truncated" },
    { "WavDataCutShort", "in.wav", [] { auto f = smallWav(); f.truncate (f.size() / 2); return f; }, "truncated" },
    { "Rf64DataClaimsATerabyte", "in.wav",
      [] { auto f = makeRf64 ({ 2, 48000, 16, 4000 }); f.putU64le (rf64At::dataSize64, juce::uint64 { 1 } << 40); return f; },
      "truncated" },
    { "WavMetadataChunkClaimsGigabytes", "in.wav", [] { return wavWithChunkAfterData ("bext", 0x7ffffff0, FileBytes().id ("note")); },
      "'bext' chunk claims 2147483632 bytes" },
    { "WavListChunkRunsOffTheEnd", "in.wav",
      [] { return wavWithChunkAfterData ("LIST", 0x10000, FileBytes().id ("adtl").id ("labl").u32le (0x8000)); },
      "'LIST' chunk claims 65536 bytes" },
    { "WavMetadataChunkLargerThanAnyMetadata", "in.wav",
      [] {
          const auto size = static_cast<size_t> (ContainerCheck::largestMetadataChunk) + 2;
          FileBytes body;
          body.raw (juce::MemoryBlock (size, true).getData(), size);
          FileBytes after;
          after.chunk ("iXML", body);
          return makeWav ({ 1, 48000, 16, 100 }, after);
      },
      "far more than any audio file's metadata" },
    { "AiffFrameCountClaimsBillions", "in.aiff",
      [] { auto f = makeAiff ({ 2, 44100, 16, 4000 }); f.putU32be (aiffAt::frames, 0x7fffffff); return f; }, "truncated" },
    { "AiffSoundDataCutShort", "in.aiff", [] { auto f = makeAiff ({ 2, 44100, 16, 4000 }); f.truncate (f.size() - 100); return f; },
      "truncated" },
    { "AiffWithoutSoundData", "in.aif",
      [] { auto f = makeAiff ({ 1, 44100, 16, 4000 }); f.truncate (38); f.putU32be (aiffAt::formSize, 30); return f; },
      "no sound data chunk" },
    // Found by the fuzzer (tests/fuzz/render-corpus): a comment chunk of two
    // bytes counting 65535 comments, which the framework's reader reads on
    // past the chunk and the file for seconds per chunk; many such chunks
    // would keep it busy for hours.
    { "FuzzFindingAiffCommentCountPastTheChunk", "in.aiff", [] { return fuzzFinding ("finding-aiff-comment-count-past-the-chunk"); },
      "'COMT' chunk counts 65535 entries but has room for 0" },
    { "AiffManyCommentChunksCountingPastThemselves", "in.aiff",
      [] {
          FileBytes comments;
          for (int i = 0; i < 1000; ++i)
              comments.chunk ("COMT", FileBytes().u16be (0xffff), true);
          return makeAiff ({ 1, 44100, 16, 100 }, nullptr, 0, comments);
      },
      "'COMT' chunk counts 65535 entries but has room for 0" },
    { "AiffMarkerCountPastTheChunk", "in.aiff",
      [] { return makeAiff ({ 1, 44100, 16, 100 }, nullptr, 0, FileBytes().chunk ("MARK", FileBytes().u16be (3).u16be (1).u32be (0).u8 (0).u8 (0), true)); },
      "'MARK' chunk counts 3 entries but has room for 1" },
    { "FlacLengthClaimsBillions", "in.flac", [] { auto f = flacFile(); setFlacLength (f, 0xf0000000); return f; },
      "the file ends before" },
    { "FlacLengthBeyondWhatTheReaderCounts", "in.flac",
      [] { auto f = flacFile(); setFlacLength (f, (juce::uint64 { 1 } << 32) + 5); return f; }, "more than the FLAC reader can count" },
    { "FlacCutInHalf", "in.flac", [] { auto f = flacFile(); f.truncate (f.size() / 2); return f; }, "the file ends before" },
    // Sample rates no host runs at
    { "WavRateNearOneGigahertz", "in.wav", [] { auto f = smallWav(); f.putU32le (wavAt::sampleRate, 999999999); return f; },
      "unsupported sample rate 999999999 Hz" },
    { "WavRateWithTheTopBitSet", "in.wav", [] { auto f = smallWav(); f.putU32le (wavAt::sampleRate, 0x8000ac44); return f; },
      "unsupported sample rate 2147527748 Hz" },
    { "WavRateBelowHosts", "in.wav", [] { auto f = smallWav(); f.putU32le (wavAt::sampleRate, 4000); return f; },
      "unsupported sample rate 4000 Hz" },
    { "WavRateJustAboveHosts", "in.wav", [] { auto f = smallWav(); f.putU32le (wavAt::sampleRate, 768001); return f; },
      "unsupported sample rate 768001 Hz" },
    { "WavRateZero", "in.wav", [] { auto f = smallWav(); f.putU32le (wavAt::sampleRate, 0); return f; },
      "unsupported sample rate 0 Hz" },
    { "AiffRateOneGigahertz", "in.aiff",
      [] {
          auto f = makeAiff ({ 2, 44100, 16, 400 });
          FileBytes rate;
          rate.extended (1.0e9);
          for (size_t i = 0; i < rate.size(); ++i)
              f.putByte (aiffAt::sampleRate + i, rate.byteAt (i));
          return f;
      },
      "unsupported sample rate 1000000000 Hz" },
    { "FlacRateOneMegahertz", "in.flac", [] { auto f = flacFile(); setFlacSampleRate (f, 1000000); return f; },
      "unsupported sample rate 1000000 Hz" },
    // Channel counts other than one or two
    { "WavZeroChannels", "in.wav", [] { auto f = smallWav(); f.putU16le (wavAt::channels, 0); return f; },
      "unsupported channel count 0" },
    { "WavThreeChannels", "in.wav", [] { return makeWav ({ 3, 48000, 16, 1000 }); }, "unsupported channel count 3" },
    { "WavAllTheChannels", "in.wav", [] { auto f = smallWav(); f.putU16le (wavAt::channels, 65535); return f; },
      "unsupported channel count 65535" },
    { "AiffZeroChannels", "in.aiff", [] { auto f = makeAiff ({ 2, 44100, 16, 400 }); f.putU16be (aiffAt::channels, 0); return f; },
      "unsupported channel count 0" },
    { "FlacThreeChannels", "in.flac", [] { auto f = flacFile(); setFlacChannels (f, 3); return f; }, "unsupported channel count 3" },
    // Encodings the renderer does not read
    { "WavTwelveBitSamples", "in.wav", [] { auto f = smallWav(); f.putU16le (wavAt::bits, 12); return f; },
      "unsupported sample size of 12 bits" },
    { "WavHoldingOggVorbis", "in.wav", [] { auto f = smallWav(); f.putU16le (wavAt::formatTag, 0x6750); return f; },
      "unsupported WAV encoding (format tag 0x6750)" },
    { "AiffCompressed", "in.aif", [] { return makeAiff ({ 1, 44100, 16, 400 }, "ulaw"); }, "unsupported AIFF-C compression 'ulaw'" },
};

void PrintTo (const HostileCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class RendererHostileInput : public ::testing::TestWithParam<HostileCase>
{};

TEST_P (RendererHostileInput, FailsFastWithAMessageAndBoundedMemoryLeavingNothingBehind)
{
    const auto& testCase = GetParam();
    ScratchFolder scratch;
    const auto input = scratch / testCase.fileName;
    ASSERT_TRUE (testCase.make().writeTo (input));
    const auto before = scratch.snapshot();

    const auto result = renderWithLimits ({ input.getFullPathName(), (scratch / "out.wav").getFullPathName() });

    ASSERT_FALSE (result.timedOut) << "still running after " << timeLimitMs << " ms";
    EXPECT_EQ (result.run.exitCode, 1) << result.run.text;
    EXPECT_TRUE (result.run.text.startsWith ("nightwell-render: ")) << result.run.text;
    EXPECT_TRUE (result.run.text.contains (testCase.message)) << result.run.text;
    EXPECT_EQ (scratch.snapshot(), before);
    if (result.peakResidentKb >= 0)
    {
        EXPECT_LT (result.peakResidentKb, memoryBoundKb);
    }
}

INSTANTIATE_TEST_SUITE_P (Headers, RendererHostileInput, ::testing::ValuesIn (hostileCases),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct ValidCase
{
    const char* name;
    const char* fileName;
    std::function<FileBytes()> make;
};

FileBytes metadataChunks()
{
    FileBytes info;
    info.id ("INFO").chunk ("INAM", FileBytes().raw ("Take 3", 7)).chunk ("ISFT", FileBytes().raw ("a recorder", 11));
    FileBytes cue;
    cue.u32le (1).u32le (1).u32le (0).id ("data").u32le (0).u32le (0).u32le (100);
    FileBytes chunks;
    chunks.chunk ("LIST", info).chunk ("cue ", cue).chunk ("junk", FileBytes().raw ("odd", 3)); // odd size, padded
    return chunks;
}

const ValidCase validCases[] = {
    { "WavWithMetadataAndAnOddSizedChunk", "in.wav", [] { return makeWav ({ 2, 44100, 16, 3000 }, metadataChunks()); } },
    { "Wav24BitMono", "in.wav", [] { return makeWav ({ 1, 96000, 24, 3000 }); } },
    { "WavAtTheLowestRate", "in.wav", [] { return makeWav ({ 1, 8000, 8, 3000 }); } },
    { "WavAtTheHighestRate", "in.wav", [] { return makeWav ({ 2, 768000, 16, 3000 }); } },
    { "Rf64", "in.wav", [] { return makeRf64 ({ 2, 48000, 16, 3000 }); } },
    { "Aiff24Bit", "in.aiff", [] { return makeAiff ({ 2, 44100, 24, 3000 }); } },
    { "AiffCLittleEndianWithASoundOffset", "in.aif", [] { return makeAiff ({ 2, 48000, 16, 3000 }, "sowt", 4); } },
};

void PrintTo (const ValidCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class RendererUncommonLayouts : public ::testing::TestWithParam<ValidCase>
{};

TEST_P (RendererUncommonLayouts, RenderAsTheFrameworkDecodesThem)
{
    const auto& testCase = GetParam();
    ScratchFolder scratch;
    const auto input = scratch / testCase.fileName;
    ASSERT_TRUE (testCase.make().writeTo (input));

    DecodedAudio decoded;
    ASSERT_TRUE (readAudio (input, decoded));
    ASSERT_EQ (decoded.samples.getNumSamples(), 3000);

    const auto run = runRenderer ({ "--tail", "0", input.getFullPathName(), (scratch / "out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.text;

    DecodedAudio output;
    ASSERT_TRUE (readAudio (scratch / "out.wav", output));
    EXPECT_EQ (output.sampleRate, decoded.sampleRate);
    EXPECT_EQ (firstDifference (output.samples, renderInProcess (decoded.samples, decoded.sampleRate, 512, 0, {})), -1);
}

INSTANTIATE_TEST_SUITE_P (Files, RendererUncommonLayouts, ::testing::ValuesIn (validCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace nightwell::test
