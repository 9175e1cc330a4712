/*
 * Tests for the processor's audio callback. Each block mixes its input into a ring of samples for
 * the visuals, leaves the input channels in place and zeroes any output channels past them.
 * Outside the standalone wrapper it also publishes the host's tempo, position and play state with
 * a time stamp. Most tests build a processor for a given wrapper type through the support header,
 * run a block or a few, then read the ring's atomics or getTransportSnapshot.
 */
#include "core/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

// Reaches the transport counter so a test can hold it odd, as a writer stopped mid-update would.
struct DriftglowProcessorTestAccess
{
    // Hands out a reference, so a fetch_add through it changes the processor's own counter.
    static std::atomic<std::uint32_t>& sequence (DriftglowProcessor& p) { return p.transportSequence; }
};

namespace
{
using Set = juce::AudioChannelSet;
using Wrapper = juce::AudioProcessor;

// No input sample can equal 9, so a slot still holding it is one that no block wrote.
constexpr float untouched = 9.0f;

// A distinct value for every channel and sample, so mixes and copies can be told apart.
float inputSample (int channel, int index)
{
    // The base value tells the channel apart and the small step tells the position apart,
    // repeating every 5000 samples; channel 1, index 3 gives -0.5 + 0.00003 = -0.49997.
    return (channel == 0 ? 0.25f : channel == 1 ? -0.5f : 0.75f + (float) channel) + (float) (index % 5000) * 1.0e-5f;
}

juce::AudioBuffer<float> makeInput (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, inputSample (ch, i));

    return buffer;
}

// A processor made by a wrapper of the given type, with a host play head attached.
struct HostRig
{
    HostRig (Wrapper::WrapperType wrapper, const juce::AudioPlayHead::PositionInfo& position)
        : processor (makeProcessorAs<AnyLayoutProcessor> (wrapper))
    {
        head.position = position;
        processor->setPlayHead (&head);
    }

    void block (int samples)
    {
        // At least two channels, so the buffer covers the default stereo layout even before a test
        // changes it.
        auto buffer = makeInput (juce::jmax (2, processor->getTotalNumOutputChannels()), samples);
        processor->processBlock (buffer, midi);
    }

    // Declared before the processor, so it is destroyed after it and the play head pointer it was
    // given never dangles.
    TestPlayHead head;
    std::unique_ptr<AnyLayoutProcessor> processor;
    juce::MidiBuffer midi;
};

void expectSnapshot (const TransportSnapshot& s, double bpm, double ppq, bool playing, bool hasPpq)
{
    EXPECT_EQ (s.bpm, bpm);
    EXPECT_EQ (s.ppqPosition, ppq);
    EXPECT_EQ (s.isPlaying, playing);
    EXPECT_EQ (s.hasPpq, hasPpq);
}

void expectAllZero (const TransportSnapshot& s)
{
    expectSnapshot (s, 0.0, 0.0, false, false);
    EXPECT_EQ (s.hostTimeMs, 0.0);
}
} // namespace

TEST (AudioCallback, RingAndOutputChannels)
{
    const struct
    {
        const char* name;
        Set in, out;
        int samples;
    } cases[] = {
        { "mono", Set::mono(), Set::mono(), 512 },
        { "stereo", Set::stereo(), Set::stereo(), 512 },
        { "three inputs", Set::createLCR(), Set::createLCR(), 300 },
        { "no input", Set::disabled(), Set::stereo(), 512 },
        { "empty block", Set::stereo(), Set::stereo(), 0 },
        { "block longer than the ring", Set::stereo(), Set::stereo(), 40000 },
        { "outputs beyond inputs", Set::mono(), Set::stereo(), 300 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = makeProcessorAs<AnyLayoutProcessor> (Wrapper::wrapperType_VST3);
        ASSERT_TRUE (setLayout (*processor, c.in, c.out));

        const auto ins = processor->getTotalNumInputChannels();
        const auto outs = processor->getTotalNumOutputChannels();
        ASSERT_EQ (ins, c.in.size());

        auto& ring = processor->audioRing;
        for (auto& s : ring.samples)
            s.store (untouched);

        // Start near the end so that every block wraps.
        const int start = 32000;
        ring.writeIndex.store (start);

        auto buffer = makeInput (juce::jmax (ins, outs), c.samples);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);

        const bool written = ins >= 1 && c.samples >= 1;
        // Blocks with no input channel or no samples must leave the write index where it was; the
        // others move it by their length, wrapped with the mask.
        const int end = written ? (start + c.samples) & AudioRing::mask : start;
        EXPECT_EQ (ring.writeIndex.load(), end);

        if (c.samples == 40000)
        {
            // A 40000-sample block moves the index exactly as a 7232-sample block would (40000 -
            // 32768), so the wrap is taken modulo the ring's size.
            EXPECT_EQ (end, (start + 7232) & AudioRing::mask);
        }

        // Newest slot first: what the block put there, then (for short blocks) the old contents.
        const int newest = written ? juce::jmin (c.samples, AudioRing::size) : 0;

        for (int back = 0; back < AudioRing::size; ++back)
        {
            const auto slot = ring.samples[(size_t) ((end - 1 - back) & AudioRing::mask)].load();
            const int i = c.samples - 1 - back;
            float expected = untouched;

            if (back < newest)
                expected = ins >= 2 ? (inputSample (0, i) + inputSample (1, i)) * 0.5f : inputSample (0, i);

            ASSERT_EQ (slot, expected) << "sample " << back << " before the index";
        }

        // Input channels come out unchanged and output channels beyond the inputs come out silent,
        // so no channel is passed through twice.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), ch < ins ? inputSample (ch, i) : 0.0f)
                    << "channel " << ch << " sample " << i;
    }
}

TEST (AudioCallback, RingKeepsGrowingAcrossBlocks)
{
    auto processor = makeProcessorAs (Wrapper::wrapperType_Standalone);
    juce::MidiBuffer midi;

    for (int block = 0; block < 70; ++block)
    {
        auto buffer = makeInput (2, 512);
        processor->processBlock (buffer, midi);
    }

    // 70 blocks of 512 give 35840 samples, so the index keeps counting across blocks modulo the
    // ring's size rather than starting again with each block.
    EXPECT_EQ (processor->audioRing.writeIndex.load(), (70 * 512) & AudioRing::mask);
}

TEST (AudioCallback, PublishesWhatTheHostReports)
{
    const struct
    {
        const char* name;
        juce::Optional<double> bpm, ppq;
        bool playing;
        double expectedBpm, expectedPpq;
    } cases[] = {
        { "tempo and position, playing", 120.0, 8.5, true, 120.0, 8.5 },
        { "no tempo", juce::nullopt, 4.0, false, 0.0, 4.0 },
        { "no musical position", 90.0, juce::nullopt, true, 90.0, 0.0 },
        { "neither", juce::nullopt, juce::nullopt, false, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostRig rig (Wrapper::wrapperType_VST3, makePosition (c.bpm, c.ppq, c.playing));

        const auto before = juce::Time::getMillisecondCounterHiRes();
        rig.block (64);
        const auto after = juce::Time::getMillisecondCounterHiRes();

        const auto s = rig.processor->getTransportSnapshot();
        // A missing tempo or position reads as 0, and hasPpq says whether the position was
        // reported.
        expectSnapshot (s, c.expectedBpm, c.expectedPpq, c.playing, c.ppq.hasValue());
        // The time stamp is taken while the block runs, so it lies between the two clock readings
        // around it.
        EXPECT_GE (s.hostTimeMs, before);
        EXPECT_LE (s.hostTimeMs, after);
    }
}

TEST (AudioCallback, TransportIsPublishedWithoutInputOrSamples)
{
    for (const auto& [in, samples] : { std::pair { Set::disabled(), 256 }, std::pair { Set::stereo(), 0 } })
    {
        HostRig rig (Wrapper::wrapperType_VST3, makePosition (100.0, 2.0, true));
        ASSERT_TRUE (setLayout (*rig.processor, in, Set::stereo()));
        rig.block (samples);

        EXPECT_EQ (rig.processor->audioRing.writeIndex.load(), 0);
        expectSnapshot (rig.processor->getTransportSnapshot(), 100.0, 2.0, true, true);
    }
}

TEST (AudioCallback, LastTransportStaysWhenTheHostStopsAnswering)
{
    HostRig rig (Wrapper::wrapperType_VST3, makePosition (128.0, 16.0, true));
    rig.block (64);
    const auto published = rig.processor->getTransportSnapshot();
    ASSERT_GT (published.hostTimeMs, 0.0);

    // The pause makes a later publish show a newer time stamp, so an equal time stamp proves
    // nothing was republished.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // First a play head without a position, then no play head at all.
    rig.head.position = juce::nullopt;
    rig.block (64);
    rig.processor->setPlayHead (nullptr);
    rig.block (64);

    const auto s = rig.processor->getTransportSnapshot();
    expectSnapshot (s, 128.0, 16.0, true, true);
    EXPECT_EQ (s.hostTimeMs, published.hostTimeMs);
}

TEST (AudioCallback, StandaloneNeverPublishesATransport)
{
    HostRig rig (Wrapper::wrapperType_Standalone, makePosition (120.0, 3.0, true));
    ASSERT_EQ (rig.processor->wrapperType, Wrapper::wrapperType_Standalone);

    for (int block = 0; block < 3; ++block)
        rig.block (128);

    expectAllZero (rig.processor->getTransportSnapshot());
    // 3 blocks of 128 samples give 384.
    EXPECT_EQ (rig.processor->audioRing.writeIndex.load(), 384);   // the visuals are still fed
}

TEST (AudioCallback, SnapshotGivesUpOnAnUnfinishedUpdate)
{
    HostRig rig (Wrapper::wrapperType_VST3, makePosition (120.0, 1.0, true));
    rig.block (64);
    auto* processor = rig.processor.get();
    expectSnapshot (processor->getTransportSnapshot(), 120.0, 1.0, true, true);

    // A writer that never finishes: the reader returns "no transport" instead of waiting.
    auto& sequence = DriftglowProcessorTestAccess::sequence (*processor);
    sequence.fetch_add (1);
    // An odd counter marks an update in progress, so the reader gives all zeros at once instead of
    // waiting for it.
    expectAllZero (processor->getTransportSnapshot());

    // The second step makes the counter even again, and since the stored values never changed, the
    // earlier transport reads back.
    sequence.fetch_add (1);
    expectSnapshot (processor->getTransportSnapshot(), 120.0, 1.0, true, true);
}
