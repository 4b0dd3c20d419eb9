// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FloatLanes.h"
#include "RingDelayLineLaneView.h"

#include <cstddef>
#include <cstdint>

// The steps of Stillpool's per-sample loop, in the order a sample takes them.
// Each is inlined into Stillpool::processLanes, and with it into each loop
// build's own function, which compiles it for its own registers; so the steps
// cost no calls and the loop keeps its state in registers across them.
//
// Every expression keeps the exact single-precision order of operations, so
// results do not depend on compiler or machine. Decisions that differ between
// channels are masks, not branches: each lane takes both ways and keeps its own.

namespace juce::kmor_dsp::stillpool_loop
{

template <typename Lanes>
using LineLanes = RingDelayLine::LaneView<Lanes>;

/** A tracking read-out per lane: what the loop carries from one sample to the
    next, held in registers for the whole block. */
template <typename Lanes>
struct TrackingLanes
{
    /** Behind the plain tap, in samples. */
    Lanes lag;
    /** The next target's lag, in whole samples. */
    Lanes nextLag;
    /** The whole span of the segment being walked. */
    Lanes segment;
    /** The read-out's value. */
    Lanes tracked;
    /** The value the segment ends at. */
    Lanes target;
    /** The span left of the segment. */
    Lanes remaining;
    /** The last output, which is fed back. */
    Lanes last;
    /** 1 where the segment rises, 0 where it falls. */
    Lanes up;
};

/** What the arguments' values give a sample. They change only while a ramp
    runs; from the latest ramp's last step on they are constant. */
template <typename Lanes>
struct SampleSettings
{
    /** The first budget term's pole offset, 4 samples - (depth + delay): the
        pole is where the lag reaches depth - 4 samples (K + X == 0). */
    float K = 0.0f;
    /** The tracking output's share of the output. */
    float mix = 0.0f;
    /** The share of the last output fed back, in every lane. */
    Lanes feedback;
    /** The plain tap's delay in samples, in every lane. */
    Lanes delay;
    /** K in every lane. */
    Lanes k;
    /** The threshold per sample of depth + delay. */
    Lanes p;
    /** mix in every lane. */
    Lanes trackedShare;
    /** 1 - mix in every lane. */
    Lanes tapShare;
    /** The plain tap's place in the line. */
    typename LineLanes<Lanes>::Tap tap {};
};

/** Takes over the arguments' values at one sample. */
template <typename Lanes>
__attribute__ ((always_inline)) inline void followArguments (SampleSettings<Lanes>& settings,
                                                             float feedback,
                                                             float delay,
                                                             float threshold,
                                                             float depth,
                                                             float mix,
                                                             const LineLanes<Lanes>& line)
{
    const float D = depth + delay;
    settings.K = 4.0f - D;
    settings.mix = mix;
    settings.feedback = Lanes (feedback);
    settings.delay = Lanes (delay);
    settings.k = Lanes (settings.K);
    settings.p = Lanes (threshold / D);
    settings.trackedShare = Lanes (mix);
    settings.tapShare = Lanes (1.0f - mix);
    settings.tap = line.findTap (delay);
}

/** One sample of each lane's channel. */
template <typename Lanes>
__attribute__ ((always_inline)) inline Lanes gatherSample (const float* const* channels, int index)
{
    float samples[Lanes::size];

    for (size_t i = 0; i < static_cast<size_t> (Lanes::size); ++i)
        samples[i] = channels[i][index];

    return Lanes::fromArray (samples);
}

/** Each lane's sample into its own channel. */
template <typename Lanes>
__attribute__ ((always_inline)) inline void scatterSample (Lanes samples, float* const* channels, int index)
{
    float values[Lanes::size];
    samples.toArray (values);

    for (size_t i = 0; i < static_cast<size_t> (Lanes::size); ++i)
        channels[i][index] = values[i];
}

/** Writes the input minus the fed-back last output (inverted feedback). A
    non-finite result is stored as silence, so the line, and with it every
    later output and the feedback, stays finite. */
template <typename Lanes>
__attribute__ ((always_inline)) inline void writeInputLessFeedback (LineLanes<Lanes>& line,
                                                                    Lanes input,
                                                                    const SampleSettings<Lanes>& settings,
                                                                    const TrackingLanes<Lanes>& head)
{
    const Lanes zero (0.0f);
    const auto written = input - settings.feedback * head.last;
    // x - x is 0 exactly for every finite x and NaN otherwise.
    line.write (select ((written - written) == zero, written, zero));
}

/** The tap moves on by one sample while the tracking head stands still, so
    both lags grow by one. */
template <typename Lanes>
__attribute__ ((always_inline)) inline void advanceOneSample (TrackingLanes<Lanes>& head)
{
    const Lanes one (1.0f);
    head.lag = head.lag + one;
    head.nextLag = head.nextLag + one;
}

/** The read-out's offset in the line, X, which the slope budget is a function of. */
template <typename Lanes>
__attribute__ ((always_inline)) inline Lanes readOutOffset (const TrackingLanes<Lanes>& head,
                                                            const SampleSettings<Lanes>& settings)
{
    return head.lag + settings.delay;
}

/** A lag past the pole (Depth lowered faster than the tracking output can
    catch up, or the lag stepping over the pole) would make the head stand
    still while its lag grows until it leaves the delay line. This brings the
    tracking head of each lane past the pole back to the tap instead: it
    keeps its present value and starts a fresh segment towards the tap's
    current sample, so the output slews there without a jump and normal
    tracking resumes from there; X follows the new lag. Below the pole (and
    on it, where the budget is infinite and the head catches up in one
    sample) this never triggers, so the normal results are unchanged. */
template <typename Lanes>
__attribute__ ((always_inline)) inline void bringBackToTheTap (TrackingLanes<Lanes>& head,
                                                               Lanes& X,
                                                               typename Lanes::Mask pastPole,
                                                               const LineLanes<Lanes>& line,
                                                               const SampleSettings<Lanes>& settings)
{
    const Lanes zero (0.0f);
    const Lanes one (1.0f);
    const auto tapValue = line.read (settings.delay + zero);
    const auto span = abs (tapValue - head.tracked);
    head.lag = select (pastPole, one, head.lag);
    head.nextLag = select (pastPole, zero, head.nextLag);
    head.target = select (pastPole, tapValue, head.target);
    head.remaining = select (pastPole, span, head.remaining);
    head.up = select (pastPole, select (head.tracked > tapValue, zero, one), head.up);
    head.segment = select (pastPole, span, head.segment);
    X = readOutOffset (head, settings);
}

/** How far the tracking read-out may move in this sample. The first term grows
    without bound as the lag approaches its pole, which normally keeps the lag
    below depth - 4 samples; the threshold's term grows with the offset. */
template <typename Lanes>
__attribute__ ((always_inline)) inline Lanes slopeBudget (Lanes X, const SampleSettings<Lanes>& settings, Lanes minimum)
{
    const auto scaledThreshold = (settings.p * X) * minimum;
    const auto q = (settings.k + X) * settings.k;
    return (X / q + scaledThreshold) + minimum;
}

/** A sample's walk through the delayed signal, between its budget and its
    partial step. */
template <typename Lanes>
struct Traversal
{
    /** The budget left. */
    Lanes budget;
    /** The lanes still taking part: budget left and a lag above 1 sample. */
    typename Lanes::Mask active;
    /** With the steps ahead: each lane's lag after the partial step. */
    Lanes steppedLag;
};

/** Starts the walk with the sample's budget. */
template <typename Lanes>
__attribute__ ((always_inline)) inline Traversal<Lanes> startTraversal (const TrackingLanes<Lanes>& head, Lanes budget)
{
    const Lanes zero (0.0f);
    const Lanes one (1.0f);
    Traversal<Lanes> walk;
    walk.budget = budget;
    walk.active = (budget > zero) & (head.lag > one);
    return walk;
}

/** The lanes that complete their segment with the budget left. */
template <typename Lanes>
__attribute__ ((always_inline)) inline typename Lanes::Mask completingLanes (const TrackingLanes<Lanes>& head,
                                                                             const Traversal<Lanes>& walk)
{
    return andNot (walk.active, head.remaining > walk.budget);
}

/** Completes whole segments (one sample of the delayed signal each) while the
    budget lasts, one round at a time: a round completes at most one segment
    in each lane. It runs unconditionally (a round in which no lane completes
    changes nothing); steep passages and catching up take more. Gives 1 when a
    second round was needed, else 0. */
template <typename Lanes>
__attribute__ ((always_inline)) inline int completeSegmentsRoundByRound (TrackingLanes<Lanes>& head,
                                                                         Traversal<Lanes>& walk,
                                                                         const LineLanes<Lanes>& line,
                                                                         const SampleSettings<Lanes>& settings)
{
    const Lanes zero (0.0f);
    const Lanes one (1.0f);
    auto completes = completingLanes (head, walk);
    int secondRounds = 0;
    bool second = false;

    do
    {
        const auto nextTarget = line.read (settings.delay + (head.nextLag - one));
        const auto nextSpan = abs (nextTarget - head.target);

        // x - (+0) is exactly x, so a masked difference updates only the
        // completing lanes.
        walk.budget = walk.budget - onlyWhere (completes, head.remaining);
        head.lag = select (completes, head.nextLag, head.lag);
        head.nextLag = head.nextLag - onlyWhere (completes, one);
        head.up = select (completes, select (head.target > nextTarget, zero, one), head.up);
        head.tracked = select (completes, head.target, head.tracked);
        head.target = select (completes, nextTarget, head.target);
        head.remaining = select (completes, nextSpan, head.remaining);
        head.segment = select (completes, nextSpan, head.segment);

        walk.active = andNot (walk.active, completes) | (completes & (walk.budget > zero) & (head.lag > one));
        completes = completingLanes (head, walk);
        secondRounds += (! second && completes.any()) ? 1 : 0;
        second = true;
    } while (completes.any());

    return secondRounds;
}

/** Completes whole segments while the budget lasts, two rounds a pass.

    A lane completes its segments in consecutive rounds, each moving its next
    target one sample on, so the next two targets are the samples at
    nextLag - 1 and nextLag - 2 whichever lanes complete. Each pass reads both
    and runs two rounds without a branch: how many segments a sample completes
    varies from sample to sample (mostly 0 to 2), which a loop's exit branch
    cannot predict, so another pass is needed only where a lane completes more
    than two. A pass gives what two rounds of completing one segment each give,
    with the same operations on the same values; only the decisions are taken
    ahead, from the budget and the span each round would leave.

    With stepsAhead, each pass also works out walk.steppedLag, the lag after
    the partial step for each outcome, and keeps the lane's own (see
    takePartialStep). Gives 1 when some lane completed more than one segment,
    else 0. */
template <bool stepsAhead, typename Lanes>
__attribute__ ((always_inline)) inline int completeSegmentsTwoAPass (TrackingLanes<Lanes>& head,
                                                                     Traversal<Lanes>& walk,
                                                                     const LineLanes<Lanes>& line,
                                                                     const SampleSettings<Lanes>& settings)
{
    using Mask = typename Lanes::Mask;
    const Lanes zero (0.0f);
    const Lanes one (1.0f);
    auto completes = completingLanes (head, walk);
    const auto lagBefore = head.nextLag;

    do
    {
        const auto firstLag = head.nextLag - one;
        const auto secondLag = firstLag - one;
        Lanes firstTarget, secondTarget;
        line.readConsecutive (settings.delay + firstLag, settings.delay + secondLag, firstTarget, secondTarget);
        const auto firstSpan = abs (firstTarget - head.target);
        const auto secondSpan = abs (secondTarget - firstTarget);

        // The budget left after one and after two completions, in the lanes
        // that complete them; after the first the lag is nextLag.
        const auto firstBudget = walk.budget - head.remaining;
        const auto secondBudget = firstBudget - firstSpan;
        const Mask continuesFirst = completes & (firstBudget > zero) & (head.nextLag > one);
        const Mask completesSecond = andNot (continuesFirst, firstSpan > firstBudget);
        const Mask continuesSecond = completesSecond & (secondBudget > zero) & (firstLag > one);

        if constexpr (stepsAhead)
        {
            // The lag after the partial step for each outcome, from the same
            // values in the same operations as takePartialStep: no completion
            // (the budget and segment as they are), one, or two; a lane not
            // taking part subtracts +0. The divisions start as soon as the
            // budgets are known instead of after the outcome is chosen. The
            // last pass's is kept.
            const auto steppedNone = head.lag - onlyWhere (walk.active, walk.budget / head.segment);
            const auto steppedFirst = head.nextLag - onlyWhere (continuesFirst, firstBudget / firstSpan);
            const auto steppedSecond = firstLag - onlyWhere (continuesSecond, secondBudget / secondSpan);
            walk.steppedLag = select (completesSecond, steppedSecond, select (completes, steppedFirst, steppedNone));
        }

        walk.active = andNot (walk.active, completes) | andNot (continuesFirst, completesSecond) | continuesSecond;

        // Every lane completing the second segment completed the first, so
        // the inner select picks a completing lane's value. x - (+0) is x and
        // select keeps x, so a lane that completes nothing stays as it was
        // either way (a flushed denormal budget reads as 0 in both).
        walk.budget = select (completes, select (completesSecond, secondBudget, firstBudget), walk.budget);
        head.lag = select (completes, select (completesSecond, firstLag, head.nextLag), head.lag);
        head.up = select (completes,
                          select (select (completesSecond, firstTarget > secondTarget, head.target > firstTarget), zero, one),
                          head.up);
        head.tracked = select (completes, select (completesSecond, firstTarget, head.target), head.tracked);
        head.target = select (completes, select (completesSecond, secondTarget, firstTarget), head.target);
        const auto span = select (completesSecond, secondSpan, firstSpan);
        head.remaining = select (completes, span, head.remaining);
        head.segment = select (completes, span, head.segment);
        // Whole numbers: the count down is exact.
        head.nextLag = (head.nextLag - onlyWhere (completes, one)) - onlyWhere (completesSecond, one);

        completes = andNot (continuesSecond, head.remaining > walk.budget);
    } while (completes.any());

    // Counted from the targets moved on, without a branch.
    return static_cast<int> (((lagBefore - head.nextLag) > one).any());
}

/** Every lane still taking part has more span left than budget: the partial
    step moves it by the whole budget and lowers its lag by the share of the
    segment covered, or takes the lag the steps ahead worked out for it. */
template <bool lagSteppedAhead, typename Lanes>
__attribute__ ((always_inline)) inline void takePartialStep (TrackingLanes<Lanes>& head, const Traversal<Lanes>& walk)
{
    const Lanes zero (0.0f);
    head.tracked = select (walk.active, select (head.up != zero, head.tracked + walk.budget, head.tracked - walk.budget), head.tracked);
    head.remaining = head.remaining - onlyWhere (walk.active, walk.budget);

    if constexpr (lagSteppedAhead)
        head.lag = walk.steppedLag;
    else
        head.lag = head.lag - onlyWhere (walk.active, walk.budget / head.segment);
}

/** The output: the tracking output blended with the plain tap, which is also
    the last output fed back. */
template <typename Lanes>
__attribute__ ((always_inline)) inline Lanes blendWithTap (TrackingLanes<Lanes>& head,
                                                           const LineLanes<Lanes>& line,
                                                           const SampleSettings<Lanes>& settings)
{
    Lanes y = head.tracked;

    if (! (settings.mix >= 1.0f))
        y = settings.tapShare * line.readTap (settings.tap) + settings.trackedShare * head.tracked;

    head.last = y;
    return y;
}

} // namespace juce::kmor_dsp::stillpool_loop
