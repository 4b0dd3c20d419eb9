// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuidePictures.h"

#include "GuideRender.h"
#include "GuideSignals.h"
#include "TracePlot.h"

namespace nightwell
{
namespace
{
// TracePlot takes 6 pixels of margin from each side, so a panel is 948 pixels wide.
constexpr int pictureWidth = 960;
constexpr double rate = GuideRender::sampleRate;

// The fraction is dropped, so a tick or window never gets longer than asked: 0.001 s gives 48
// samples and 0.085 s gives 4080.
int samplesIn (double seconds)
{
    return static_cast<int> (seconds * rate);
}

/** Samples from seconds on, a pointer into signal. */
const float* from (const juce::AudioBuffer<float>& signal, double seconds)
{
    // No length goes with the pointer. The caller must make sure that the offset plus the samples
    // it draws stay within the signal.
    return signal.getReadPointer (0, samplesIn (seconds));
}

/** The engine's two read-outs, each alone: the plain tap is its output at
    DelayMix 0 %, the tracking read-out its output at DelayMix 100 %. */
bool renderTapAndReadOut (const juce::AudioBuffer<float>& input, const GuideRender::Settings& settings,
                          juce::AudioBuffer<float>& tap, juce::AudioBuffer<float>& readOut)
{
    // DelayMix goes last in both copies. GuideRender::render applies settings in order, so these
    // values win even if the caller's settings already name DelayMix.
    auto tapSettings = settings, readOutSettings = settings;
    tapSettings.push_back ({ "DelayMix", 0.0f });
    readOutSettings.push_back ({ "DelayMix", 100.0f });

    // Each render uses its own processor, so the second starts with no echoes left from the first.
    // If the first fails, the second does not run and readOut stays as it was.
    return GuideRender::render (input, tapSettings, tap) && GuideRender::render (input, readOutSettings, readOut);
}

/** Settings that leave the effect alone at the output, unscaled and without
    echoes of echoes, so that a panel shows the read-outs themselves. */
GuideRender::Settings effectOnly()
{
    // Delay, Depth, Threshold and DelayMix are not named here, so they keep their defaults unless
    // the caller appends them.
    return { { "Mix", 100.0f }, { "OutputGain", 0.0f }, { "Feedback", 0.0f } };
}
} // namespace

std::vector<GuidePictures::Picture> GuidePictures::all()
{
    // The entries are static functions without state, so they can be called in any order and more
    // than once. The caller writes one file per entry, so the names must differ.
    return { { "tracking-read-out.png", trackingReadOut },
             { "mix-group.png", mixGroup },
             { "delay-mix.png", delayMix },
             { "time-group.png", timeGroup },
             { "tracking-group.png", trackingGroup } };
}

// The top panel shows the input and each further one a Threshold. The image is assigned only at
// the end, so a failed render leaves the caller's image untouched.
bool GuidePictures::trackingReadOut (juce::Image& image)
{
    constexpr double shownSeconds = 0.04;
    constexpr float delayMs = 2.0f;
    constexpr float depthMs = 8.0f;
    // 400 Hz at 48 kHz is 120 samples a cycle, so the 1200 samples of the burst hold ten whole
    // cycles. The latest trace, the limit at 2 + 8 = 10 ms, ends at 35 ms and still fits into the
    // 40 ms shown.
    const auto input = GuideSignals::steepBurst (rate, 400.0, 0.025, shownSeconds);
    const auto shown = input.getNumSamples();

    auto settings = effectOnly();
    settings.push_back ({ "Delay", delayMs });
    settings.push_back ({ "Depth", depthMs });

    // The read-out never falls further behind than Depth: the plain tap at
    // Delay + Depth marks that limit.
    auto limitSettings = effectOnly();
    limitSettings.push_back ({ "Delay", delayMs + depthMs });
    limitSettings.push_back ({ "DelayMix", 0.0f });
    juce::AudioBuffer<float> limit;
    if (! GuideRender::render (input, limitSettings, limit))
        return false;

    // The 3 is the input panel plus one for each threshold in the loop below; a further threshold
    // needs a higher count here.
    TracePlot plot (pictureWidth, 3, 130);
    // One tick per millisecond and a long one every 10 ms: 1920 samples shown over 48 per tick
    // give ticks 0 to 40.
    plot.drawTimeTicks (0, shown, samplesIn (0.001), 10);
    plot.drawTrace (0, input.getReadPointer (0), shown, TracePlot::inputColour);

    int panel = 1;
    for (const auto threshold : { 0.0f, 40.0f })
    {
        auto thresholdSettings = settings;
        thresholdSettings.push_back ({ "Threshold", threshold });

        juce::AudioBuffer<float> tap, readOut;
        if (! renderTapAndReadOut (input, thresholdSettings, tap, readOut))
            return false;

        plot.drawTimeTicks (panel, shown, samplesIn (0.001), 10);
        // The order matters, since later traces cover earlier ones: the limit lies at the bottom
        // and the read-out on top.
        plot.drawTrace (panel, limit.getReadPointer (0), shown, TracePlot::boundColour);
        plot.drawTrace (panel, tap.getReadPointer (0), shown, TracePlot::tapColour);
        plot.drawTrace (panel, readOut.getReadPointer (0), shown, TracePlot::outputColour);
        ++panel;
    }

    image = plot.getImage();
    return true;
}

// Panel 0 is the input and panel n shows row n - 1, so rows can be added without touching the
// drawing code.
bool GuidePictures::mixGroup (juce::Image& image)
{
    // Room for OutputGain's boost: the panels' half height stands for 1.5.
    constexpr float fullScale = 1.5f;
    const auto input = GuideSignals::toneHits (rate);
    const auto shown = input.getNumSamples();

    // Each row changes one parameter from its default.
    const std::vector<GuideRender::Settings> rows { { { "Mix", 0.0f } },
                                                    { { "Mix", 50.0f } },
                                                    { { "Mix", 100.0f } },
                                                    { { "OutputGain", -12.0f } },
                                                    { { "OutputGain", 6.0f } } };

    // Five rows and the input make six panels, 12 + 6 * 72 + 5 * 6 = 474 pixels in all.
    TracePlot plot (pictureWidth, 1 + static_cast<int> (rows.size()), 72);
    plot.drawTimeTicks (0, shown, samplesIn (0.1), 5);
    // Every trace here must use the same fullScale, or heights could not be compared between
    // panels. The hits peak near 0.75, so the input fills about half of the half height.
    plot.drawTrace (0, input.getReadPointer (0), shown, TracePlot::inputColour, fullScale);

    int panel = 1;
    for (const auto& settings : rows)
    {
        juce::AudioBuffer<float> output;
        if (! GuideRender::render (input, settings, output))
            return false;

        plot.drawTimeTicks (panel, shown, samplesIn (0.1), 5);
        plot.drawTrace (panel, output.getReadPointer (0), shown, TracePlot::outputColour, fullScale);
        ++panel;
    }

    image = plot.getImage();
    return true;
}

bool GuidePictures::delayMix (juce::Image& image)
{
    // Delay is not set in this picture, so this must equal the parameter's default. If that
    // default changes, the window no longer starts where the echo does.
    constexpr double delaySeconds = 0.085;
    constexpr double shownSeconds = 0.06;
    const auto input = GuideSignals::toneHits (rate);
    // Only part of the signal is drawn: samples 4080 to 6959 of 48000, well inside the rendered
    // buffers.
    const auto shown = samplesIn (shownSeconds);

    // The first echo of the first hit, from the moment it reaches the tap, at
    // the default Delay, Threshold and Depth; the plain tap lies underneath.
    juce::AudioBuffer<float> tap;
    // The plain tap does not depend on the DelayMix values compared below, so one render serves
    // all three panels.
    auto tapSettings = effectOnly();
    tapSettings.push_back ({ "DelayMix", 0.0f });
    if (! GuideRender::render (input, tapSettings, tap))
        return false;

    const float delayMixes[] = { 0.0f, 50.0f, 100.0f };
    // The count must match delayMixes. There is no input panel, so numbering starts at 0.
    TracePlot plot (pictureWidth, 3, 90);

    int panel = 0;
    for (const auto delayMixPercent : delayMixes)
    {
        auto settings = effectOnly();
        settings.push_back ({ "DelayMix", delayMixPercent });

        juce::AudioBuffer<float> output;
        if (! GuideRender::render (input, settings, output))
            return false;

        plot.drawTimeTicks (panel, shown, samplesIn (0.001), 10);
        plot.drawTrace (panel, from (tap, delaySeconds), shown, TracePlot::tapColour);
        // In the first panel DelayMix is 0 as in the tap's render, so this trace covers the one
        // beneath it; the tap shows only where the other panels depart from it.
        plot.drawTrace (panel, from (output, delaySeconds), shown, TracePlot::outputColour);
        ++panel;
    }

    image = plot.getImage();
    return true;
}

bool GuidePictures::timeGroup (juce::Image& image)
{
    // The bump starts at 50 ms of 1.6 s. With a 250 ms delay the echoes start at 300, 550, 800,
    // 1050, 1300 and 1550 ms, which leaves room for six.
    const auto input = GuideSignals::singleBump (rate);
    const auto shown = input.getNumSamples();

    // The effect alone and only the plain tap, so that each echo is a clean
    // copy of the bump and its height and polarity can be read off.
    const GuideRender::Settings common { { "Mix", 100.0f }, { "DelayMix", 0.0f }, { "OutputGain", 0.0f } };
    // The rows with Feedback 0 and with higher values share a Delay, so the single echo can be
    // compared with the repeating ones. The Feedback values 50 and 90 return at the longer Delay.
    const std::vector<std::pair<float, float>> delayAndFeedback { { 85.0f, 0.0f },
                                                                  { 85.0f, 50.0f },
                                                                  { 85.0f, 90.0f },
                                                                  { 250.0f, 50.0f },
                                                                  { 250.0f, 90.0f } };

    TracePlot plot (pictureWidth, 1 + static_cast<int> (delayAndFeedback.size()), 70);
    plot.drawTimeTicks (0, shown, samplesIn (0.1), 5);
    plot.drawTrace (0, input.getReadPointer (0), shown, TracePlot::inputColour);

    int panel = 1;
    for (const auto& [delay, feedback] : delayAndFeedback)
    {
        auto settings = common;
        settings.push_back ({ "Delay", delay });
        settings.push_back ({ "Feedback", feedback });

        juce::AudioBuffer<float> output;
        if (! GuideRender::render (input, settings, output))
            return false;

        plot.drawTimeTicks (panel, shown, samplesIn (0.1), 5);
        // With DelayMix at 0 the output is the plain tap, hence the tap's colour instead of the
        // output's.
        plot.drawTrace (panel, output.getReadPointer (0), shown, TracePlot::tapColour);
        ++panel;
    }

    image = plot.getImage();
    return true;
}

// Each row takes two renders of the same input, one for either read-out, and both are drawn from
// the same offset so that they line up in time.
bool GuidePictures::trackingGroup (juce::Image& image)
{
    constexpr double delaySeconds = 0.085;
    constexpr double shownSeconds = 0.06;
    // The burst is as long as the signal, so the tone does not stop within the window and the
    // panels show tracking alone, without the tone's end.
    const auto input = GuideSignals::steepBurst (rate, 440.0, delaySeconds + shownSeconds, delaySeconds + shownSeconds);
    const auto shown = samplesIn (shownSeconds);

    // From the moment the tone reaches the tap, at the default Delay: the
    // plain tap under the tracking read-out.
    auto common = effectOnly();
    // Delay is set explicitly, in milliseconds, and must agree with delaySeconds, which places the
    // start of the window.
    common.push_back ({ "Delay", 85.0f });
    // The first four rows vary Threshold at Depth 100 and the last three vary Depth at Threshold
    // 15. The row 15 and 100 belongs to both series.
    const std::vector<std::pair<float, float>> thresholdAndDepth { { 0.0f, 100.0f },
                                                                   { 15.0f, 100.0f },
                                                                   { 30.0f, 100.0f },
                                                                   { 60.0f, 100.0f },
                                                                   { 15.0f, 3.0f },
                                                                   { 15.0f, 10.0f },
                                                                   { 15.0f, 150.0f } };

    // Without an input panel the rows alone give the count: seven panels, 12 + 7 * 70 + 6 * 6 =
    // 538 pixels high.
    TracePlot plot (pictureWidth, static_cast<int> (thresholdAndDepth.size()), 70);

    int panel = 0;
    for (const auto& [threshold, depth] : thresholdAndDepth)
    {
        auto settings = common;
        settings.push_back ({ "Threshold", threshold });
        settings.push_back ({ "Depth", depth });

        juce::AudioBuffer<float> tap, readOut;
        if (! renderTapAndReadOut (input, settings, tap, readOut))
            return false;

        plot.drawTimeTicks (panel, shown, samplesIn (0.001), 10);
        plot.drawTrace (panel, from (tap, delaySeconds), shown, TracePlot::tapColour);
        plot.drawTrace (panel, from (readOut, delaySeconds), shown, TracePlot::outputColour);
        ++panel;
    }

    image = plot.getImage();
    return true;
}
} // namespace nightwell
