#include "PluginHost.h"
#include "ExternalTool.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <thread>

// A whole recording through a host's eyes: the built Driftglow.vst3 with its editor open, a
// transport that starts and stops, audio in real-time-paced blocks from an audio thread, and
// ffmpeg reading the movie the plug-in wrote. Runs as its own ctest entry with
// "DRIFTGLOW_REC_DIR" (an absolute, emptied folder) and "DRIFTGLOW_AUTOREC" set.

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A transport at 120 bpm whose time is the audio thread's sample count; read on that thread.
struct TestTransport : public juce::AudioPlayHead
{
    std::atomic<bool> playing { false };
    std::atomic<juce::int64> samples { 0 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto t = samples.load();
        info.setBpm (120.0);
        info.setTimeInSamples (t);
        info.setTimeInSeconds ((double) t / rate);
        info.setPpqPosition ((double) t / rate * 2.0);
        info.setIsPlaying (playing.load());
        return info;
    }
};

// The signal: a quiet sine with a click once a second, different on the two channels.
float signal (int channel, juce::int64 n)
{
    const auto t = (double) n / rate;
    const bool click = n % (juce::int64) rate < 48;
    const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * (channel == 0 ? 441.0 : 660.0) * t);
    return (float) (click ? (channel == 0 ? 0.9 : -0.9) : 0.4 * tone);
}

std::int16_t toInt16 (float x)
{
    return (std::int16_t) juce::roundToInt (juce::jlimit (-32768.0f, 32767.0f, 32767.0f * x));
}

// Our block inside the host's state (JUCE's host keeps the component state in base64 XML).
juce::MemoryBlock withRecordPreset (const juce::MemoryBlock& hostBlock, int preset)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize());

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    const auto ourSize = 9 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    auto ours = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());

    if (ours == nullptr)
        return {};

    ours->setAttribute ("recordPreset", preset);
    juce::MemoryBlock newComponent;
    juce::AudioProcessor::copyXmlToBinary (*ours, newComponent);
    newComponent.append (static_cast<const char*> (component.getData()) + ourSize, component.getSize() - ourSize);

    xml->getChildByName ("IComponent")->deleteAllTextElements();
    xml->getChildByName ("IComponent")->addTextElement (newComponent.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

juce::String run (const juce::StringArray& args)
{
    juce::String output;
    const auto code = runExternalTool (args, &output);
    return code == 0 ? output : "exit " + juce::String (code) + ": " + output;
}
} // namespace

TEST (VST3HostRecording, ATakeFromPlayToStopIsWrittenAndReadsBack)
{
    const juce::File folder (juce::SystemStats::getEnvironmentVariable ("DRIFTGLOW_REC_DIR", {}));

    if (! folder.isAbsolutePath (folder.getFullPathName())
        || juce::SystemStats::getEnvironmentVariable ("DRIFTGLOW_AUTOREC", {}).isEmpty())
        GTEST_SKIP() << "runs as the vst3_host_recording entry, with DRIFTGLOW_REC_DIR and DRIFTGLOW_AUTOREC set";

    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    auto instance = createInstance (rate, blockSize);

    // 720p at 30, and the "Model 3D" scene (the built-in knot, see-through around it).
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto smaller = withRecordPreset (state, 2);
    ASSERT_GT (smaller.getSize(), 0u);
    instance->setStateInformation (smaller.getData(), (int) smaller.getSize());
    instance->getParameters()[0]->setValueNotifyingHost (1.0f / 7.0f);

    instance->prepareToPlay (rate, blockSize);
    TestTransport transport;
    instance->setPlayHead (&transport);

    // The audio thread: real-time-paced blocks; notes the first block that played and the
    // first that did not play again.
    std::atomic<bool> running { true };
    std::atomic<juce::int64> firstPlayed { -1 }, firstStopped { -1 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 n = 0;
        bool played = false;

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, signal (ch, n + i));

            const bool playing = transport.playing.load();

            if (playing && firstPlayed.load() < 0)
                firstPlayed = n;

            if (! playing && played && firstStopped.load() < 0)
                firstStopped = n;

            played = played || playing;
            transport.samples = n;
            instance->processBlock (buffer, midi);
            n += blockSize;

            const auto due = start + (double) n / rate * 1000.0;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();

            if (wait > 0)
                std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (wait * 1000.0)));
        }
    });

    {
        juce::DocumentWindow window ("Driftglow host test", juce::Colours::black, juce::DocumentWindow::allButtons);
        window.setUsingNativeTitleBar (true);
        window.setContentOwned (instance->createEditorIfNeeded(), true);
        window.setVisible (true);

        // The editor has armed the take (automatic recording) and drawn; then the host plays.
        pumpMessages (1500);
        transport.playing = true;
        pumpMessages (4000);

        // The host stops and keeps sending blocks.
        transport.playing = false;
        pumpMessages (1000);
    }

    pumpMessages (200);
    running = false;
    audio.join();
    instance->releaseResources();
    instance.reset();   // the plug-in finishes its file here at the latest

    const auto movies = folder.findChildFiles (juce::File::findFiles, false, "*.mov");
    ASSERT_EQ (movies.size(), 1) << "expected one movie in " << folder.getFullPathName();
    const auto movie = movies[0];
    EXPECT_TRUE (movie.getFileName().startsWith ("Driftglow ")) << movie.getFileName();

    // The streams as ffprobe sees them.
    const auto probeText = run ({ "ffprobe", "-v", "error", "-print_format", "json", "-show_streams",
                                  "-show_entries", "packet=size,stream_index", "-show_packets", movie.getFullPathName() });
    const auto probed = juce::JSON::parse (probeText);
    const auto streams = probed["streams"];
    ASSERT_TRUE (streams.isArray()) << probeText;
    ASSERT_EQ (streams.size(), 2);
    EXPECT_EQ (streams[0]["codec_name"].toString(), "qtrle");
    EXPECT_EQ (streams[0]["pix_fmt"].toString(), "argb");
    EXPECT_EQ ((int) streams[0]["width"], 1280);
    EXPECT_EQ ((int) streams[0]["height"], 720);
    EXPECT_EQ (streams[1]["codec_name"].toString(), "pcm_s16le");
    EXPECT_EQ ((int) streams[1]["channels"], 2);
    EXPECT_EQ (streams[1]["sample_rate"].toString(), "48000");

    // ffmpeg decodes both with nothing to say.
    const auto audioFile = folder.getChildFile ("decoded.s16");
    const auto videoFile = folder.getChildFile ("decoded.argb");
    EXPECT_EQ (run ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-guess_layout_max", "0", "-i", movie.getFullPathName(),
                      "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", audioFile.getFullPathName(),
                      "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "argb",
                      videoFile.getFullPathName() }), "");

    // The sound is the fed signal converted to 16 bits, sample for sample, from the first block
    // the host played up to the block where it stopped.
    juce::MemoryBlock decodedAudio;
    ASSERT_TRUE (audioFile.loadFileAsData (decodedAudio));
    const auto* samples = static_cast<const std::int16_t*> (decodedAudio.getData());
    const auto frames = (juce::int64) decodedAudio.getSize() / 4;
    ASSERT_GE (firstPlayed.load(), 0);
    ASSERT_GT (firstStopped.load(), firstPlayed.load());
    EXPECT_EQ (frames, firstStopped.load() - firstPlayed.load());

    juce::int64 mismatches = 0;

    for (juce::int64 i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            mismatches += samples[2 * i + ch] != toInt16 (signal (ch, firstPlayed.load() + i)) ? 1 : 0;

    EXPECT_EQ (mismatches, 0);

    // Picture and sound last as long as each other: the video never longer than the audio by
    // more than a frame, never shorter by more than a frame plus two render intervals (and the
    // audio block that may be in flight).
    const auto frameBytes = (juce::int64) 1280 * 720 * 4;
    const auto videoBytes = videoFile.getSize();
    ASSERT_EQ (videoBytes % frameBytes, 0);
    const auto videoFrames = videoBytes / frameBytes;
    int captured = 0;

    for (const auto& packet : *probed["packets"].getArray())
        captured += (int) packet["stream_index"] == 0 && (int) packet["size"] > 17 ? 1 : 0;

    const auto videoSeconds = (double) videoFrames / 30.0;
    const auto audioSeconds = (double) frames / rate;
    const auto renderInterval = videoSeconds / juce::jmax (1, captured);
    std::printf ("recorded %.3f s of sound, %lld video samples of which %d captured pictures "
                 "(one every %.0f ms on average)\n", audioSeconds, (long long) videoFrames, captured, renderInterval * 1000.0);

    EXPECT_LE (videoSeconds, audioSeconds + 1.0 / 30.0);
    EXPECT_GE (videoSeconds, audioSeconds - (1.0 / 30.0 + 2.0 * renderInterval + blockSize / rate));

    // "Model 3D": the corners are transparent, the model has opaque pixels.
    juce::FileInputStream in (videoFile);
    ASSERT_TRUE (in.openedOk());
    std::vector<std::uint8_t> last ((size_t) frameBytes);
    in.setPosition (videoBytes - frameBytes);
    ASSERT_EQ (in.read (last.data(), (int) frameBytes), (int) frameBytes);

    for (const auto offset : { (juce::int64) 0, (juce::int64) (1280 - 1) * 4, (juce::int64) 719 * 1280 * 4, frameBytes - 4 })
        EXPECT_EQ (last[(size_t) offset], 0) << "corner alpha at byte " << offset;

    int opaque = 0;

    for (size_t i = 0; i < last.size(); i += 4)
        opaque += last[i] == 255 ? 1 : 0;

    EXPECT_GT (opaque, 1000);

    audioFile.deleteFile();
    videoFile.deleteFile();
}
