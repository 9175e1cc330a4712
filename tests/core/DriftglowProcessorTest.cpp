/*
 * Tests for what a freshly built processor reports and does: its name, traits and single input and
 * output bus, its starting state and versions, the bus layouts it accepts, and how preparing to
 * play and releasing resources touch the sample rate and the audio ring. It also checks that the
 * processor exposes exactly one program, which cannot be selected or renamed. Every test builds
 * its own processor directly and reads public members or overrides.
 */
#include "core/DriftglowProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// One input bus and one output bus, matching the processor's own bus count, so the layout can be
// judged as it would be for a host.
juce::AudioProcessor::BusesLayout makeLayout (const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (DriftglowProcessor, IdentityAndTraits)
{
    DriftglowProcessor processor;
    EXPECT_EQ (processor.getName(), "Driftglow");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
    EXPECT_EQ (processor.parameters.state.getType().toString(), "Driftglow");
}

TEST (DriftglowProcessor, StateAfterConstruction)
{
    DriftglowProcessor processor;
    // Both versions start at 1 with the built-in model and no picture loaded, so the first load
    // moves a version to 2.
    EXPECT_EQ (processor.imageVersion.load(), 1);
    EXPECT_EQ (processor.modelVersion.load(), 1);
    EXPECT_EQ (processor.editorWidth, 1060);
    EXPECT_EQ (processor.editorHeight, 700);
    EXPECT_TRUE (processor.panelVisible);
    EXPECT_EQ (processor.recordPreset, 0);
    EXPECT_EQ (processor.editorPage, 0);
    // The rate holds 44100 until prepareToPlay gives another one.
    EXPECT_EQ (processor.sampleRate.load(), 44100.0);
    EXPECT_EQ (processor.audioRing.writeIndex.load(), 0);

    for (auto& s : processor.audioRing.samples)
        ASSERT_EQ (s.load(), 0.0f);
}

TEST (DriftglowProcessor, BusLayoutRules)
{
    DriftglowProcessor processor;

    // Only equal mono or equal stereo input and output are accepted; a changed channel count, a
    // disabled bus or a surround layout is refused.
    const struct { Set in, out; bool supported; } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (c.in, c.out)), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (DriftglowProcessor, PrepareToPlayOnlyStoresTheRate)
{
    DriftglowProcessor processor;
    // Marked values show whether prepareToPlay clears the ring or resets its index; neither may
    // happen.
    processor.audioRing.samples[5].store (0.25f);
    processor.audioRing.writeIndex.store (6);

    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.sampleRate.load(), 48000.0);
    EXPECT_EQ (processor.audioRing.samples[5].load(), 0.25f);
    EXPECT_EQ (processor.audioRing.writeIndex.load(), 6);

    processor.releaseResources();
    // Releasing resources keeps the last rate and the ring as they were.
    EXPECT_EQ (processor.sampleRate.load(), 48000.0);
    EXPECT_EQ (processor.audioRing.writeIndex.load(), 6);
}

TEST (DriftglowProcessor, SingleProgram)
{
    DriftglowProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Program 3 does not exist, so the current program stays 0, every name stays empty and
    // renaming changes nothing.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (5), juce::String());
    processor.changeProgramName (0, "Anything");
    EXPECT_EQ (processor.getProgramName (0), juce::String());
}
