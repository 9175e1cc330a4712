#include "visual/AudioAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

using Signal = std::function<float (double seconds)>;

Signal sine (double hz, double amplitude)
{
    return [=] (double t) { return (float) (amplitude * std::sin (twoPi * hz * t)); };
}

Signal silence()
{
    return [] (double) { return 0.0f; };
}

Signal mix (std::vector<Signal> parts)
{
    return [parts] (double t)
    {
        float sum = 0.0f;
        for (auto& p : parts)
            sum += p (t);
        return sum;
    };
}

// A running analysis: a ring fed at a sample rate, and the analyser called once per frame.
struct Rig
{
    explicit Rig (double rate, float sens = 1.0f, float smooth = 0.35f)
        : sampleRate (rate), sensitivity (sens), smoothing (smooth) {}

    void append (const Signal& signal, int count)
    {
        std::vector<float> block ((size_t) count);
        for (auto& s : block)
            s = signal ((double) sampleIndex++ / sampleRate);
        ring->write (block.data(), nullptr, count);
    }

    // One frame: the samples that arrive during dt, then the analysis step.
    void frame (const Signal& signal, float dt)
    {
        append (signal, (int) std::lround (dt * sampleRate));
        analyse (dt);
    }

    void analyse (float dt) { analyser->process (*ring, sampleRate, dt, sensitivity, smoothing); }

    void run (const Signal& signal, double seconds, float dt)
    {
        for (int i = 0, frames = (int) std::lround (seconds / dt); i < frames; ++i)
            frame (signal, dt);
    }

    double sampleRate;
    float sensitivity, smoothing;
    std::unique_ptr<AudioRing> ring = std::make_unique<AudioRing>();
    std::unique_ptr<AudioAnalyser> analyser = std::make_unique<AudioAnalyser>();
    long long sampleIndex = 0;
};

std::vector<float> featureValues (const AudioFeatures& f)
{
    return { f.level, f.bass, f.mid, f.high, f.beat, f.beatSlow, f.bassAcc, f.midAcc, f.highAcc, f.beatCount };
}

bool allFinite (const AudioAnalyser& a)
{
    auto finite = [] (float x) { return std::isfinite (x); };
    const auto f = featureValues (a.features);
    return std::all_of (f.begin(), f.end(), finite)
           && std::all_of (a.spectrum.begin(), a.spectrum.end(), finite)
           && std::all_of (a.waveform.begin(), a.waveform.end(), finite);
}

void expectSameOutput (const AudioAnalyser& a, const AudioAnalyser& b)
{
    EXPECT_EQ (featureValues (a.features), featureValues (b.features));
    EXPECT_EQ (a.spectrum, b.spectrum);
    EXPECT_EQ (a.waveform, b.waveform);
}

// Lower edge of spectrum band b, as the analyser spaces them.
double bandEdge (int b, double sampleRate)
{
    const double sr = std::max (sampleRate, 8000.0);
    const double top = std::min (0.45 * sr, 16000.0);
    return 30.0 * std::pow (top / 30.0, b / 512.0);
}

int loudestBand (const AudioAnalyser& a)
{
    return (int) (std::max_element (a.spectrum.begin(), a.spectrum.end()) - a.spectrum.begin());
}

// Raw level of the bass (0), mid (1) or high (2) band of the current window.
float rawBand (const AudioAnalyser& a, int band)
{
    const float edges[] = { 30.0f, 150.0f, 2500.0f, 12000.0f };
    return a.bandLevel (edges[band], edges[band + 1]);
}
} // namespace

TEST (AudioAnalyser, SilenceKeepsEverythingAtZero)
{
    Rig rig (48000.0);
    rig.run (silence(), 1.0, 1.0f / 60.0f);

    for (auto v : featureValues (rig.analyser->features))
        EXPECT_EQ (v, 0.0f);
    for (auto v : rig.analyser->spectrum)
        ASSERT_EQ (v, 0.0f);
    for (auto v : rig.analyser->waveform)
        ASSERT_EQ (v, 0.0f);
}

TEST (AudioAnalyser, EverythingFallsBackInSilence)
{
    Rig rig (48000.0);
    rig.run (mix ({ sine (60.0, 0.6), sine (900.0, 0.3), sine (5000.0, 0.2) }), 1.0, 1.0f / 60.0f);
    ASSERT_GT (rig.analyser->features.level, 0.9f);
    ASSERT_GT (*std::max_element (rig.analyser->spectrum.begin(), rig.analyser->spectrum.end()), 0.5f);

    rig.run (silence(), 0.1, 0.05f);
    const auto beats = rig.analyser->features.beatCount;
    rig.run (silence(), 5.0, 0.05f);

    const auto& f = rig.analyser->features;
    EXPECT_EQ (f.beatCount, beats);
    for (auto v : { f.level, f.bass, f.mid, f.high })
        EXPECT_LT (v, 1.0e-6f);
    EXPECT_LT (*std::max_element (rig.analyser->spectrum.begin(), rig.analyser->spectrum.end()), 1.0e-4f);
    for (auto v : rig.analyser->waveform)
        ASSERT_EQ (v, 0.0f);
}

// A steady tone in each band at each common rate: its band normalises to 1, the other bands
// stay far below in raw level, and the spectrum peaks where the tone is.
TEST (AudioAnalyser, SteadyToneInEachBand)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };
    const struct { double hz; int band; } tones[] = { { 60.0, 0 }, { 800.0, 1 }, { 5000.0, 2 } };

    for (auto rate : rates)
    {
        for (const auto& tone : tones)
        {
            SCOPED_TRACE (testing::Message() << tone.hz << " Hz at " << rate << " Hz");
            Rig rig (rate);
            rig.run (sine (tone.hz, 0.5), 2.0, 1.0f / 60.0f);
            const auto& a = *rig.analyser;

            const float bands[] = { a.features.bass, a.features.mid, a.features.high };
            EXPECT_NEAR (bands[tone.band], 1.0f, 0.03f);
            EXPECT_NEAR (a.features.level, 1.0f, 0.03f);

            for (int other = 0; other < 3; ++other)
            {
                if (other != tone.band)
                {
                    EXPECT_GT (rawBand (a, tone.band), 4.0f * rawBand (a, other)) << "band " << other;
                }
            }

            const auto peak = loudestBand (a);
            const double binHz = rate / 2048.0;
            EXPECT_GE (tone.hz, bandEdge (peak, rate) - 1.5 * binHz) << "loudest band " << peak;
            EXPECT_LE (tone.hz, bandEdge (peak + 1, rate) + 1.5 * binHz) << "loudest band " << peak;
        }
    }
}

TEST (AudioAnalyser, BandLevelMeasuresTheToneEnergy)
{
    // A Hann-windowed sine of amplitude A carries A^2 N^2 3/32 in the positive half of an
    // unscaled N-point transform (Parseval), so the band reads A sqrt(3/32) N / 512.
    Rig rig (48000.0);
    rig.run (sine (1000.0, 0.5), 0.2, 0.05f);

    const double expected = 0.5 * std::sqrt (3.0 / 32.0) * 2048.0 / 512.0;
    EXPECT_NEAR (rawBand (*rig.analyser, 1), expected, expected * 0.01);
    EXPECT_LT (rawBand (*rig.analyser, 0), 0.01f * (float) expected);
    EXPECT_LT (rawBand (*rig.analyser, 2), 0.01f * (float) expected);
}

TEST (AudioAnalyser, NormalisedLevelsSettleAtSensitivity)
{
    const struct { float sensitivity, expected; } cases[] = { { 0.5f, 0.5f }, { 1.0f, 1.0f }, { 2.0f, 1.25f }, { 4.0f, 1.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sensitivity);
        Rig rig (48000.0, c.sensitivity);
        rig.run (mix ({ sine (70.0, 0.5), sine (700.0, 0.1), sine (7000.0, 0.05) }), 3.0, 1.0f / 60.0f);

        const auto& f = rig.analyser->features;
        for (auto v : { f.level, f.bass, f.mid, f.high })
            EXPECT_NEAR (v, c.expected, 0.03f * c.expected);
    }
}

// Quiet signals are measured against fixed floors instead of their own peaks, so a faint
// tone does not swell to full scale: level 0.02 (rms), bass 0.01, mid 0.006, high 0.002.
TEST (AudioAnalyser, QuietTonesAreMeasuredAgainstFloors)
{
    const struct { const char* name; double hz, amplitude; int band; float floorValue; } cases[] = {
        { "bass", 60.0, 0.004, 0, 0.01f },
        { "mid", 800.0, 0.002, 1, 0.006f },
        { "high", 5000.0, 0.0008, 2, 0.002f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (48000.0);
        rig.run (sine (c.hz, c.amplitude), 2.0, 0.05f);

        const auto& f = rig.analyser->features;
        const float bands[] = { f.bass, f.mid, f.high };
        const float expected = rawBand (*rig.analyser, c.band) / c.floorValue;
        ASSERT_LT (expected, 0.9f);
        EXPECT_NEAR (bands[c.band], expected, 0.02f * expected);

        // The whole-signal level: rms of the 2048-sample window against 0.02.
        EXPECT_NEAR (f.level, (float) (c.amplitude / std::sqrt (2.0)) / 0.02f, 0.03f * f.level);
    }
}

// A band's peak falls with a 7 s time constant: after 7 s of silence a tone at a quarter of
// the earlier level reads 0.25 / exp(-7.1 / 7) of full scale.
TEST (AudioAnalyser, PeaksDecayWithASevenSecondTimeConstant)
{
    Rig rig (48000.0);
    rig.run (sine (800.0, 0.8), 2.0, 0.1f);
    rig.run (silence(), 7.0, 0.1f);
    ASSERT_LT (rig.analyser->features.mid, 1.0e-6f);

    rig.frame (sine (800.0, 0.2), 0.1f);
    EXPECT_NEAR (rig.analyser->features.mid, 0.25 / std::exp (-7.1 / 7.0), 0.015);
}

TEST (AudioAnalyser, SpectrumMatchesAnIndependentTransform)
{
    const double rate = 48000.0;
    const float sensitivity = 1.3f;
    Rig rig (rate, sensitivity, 0.2f);
    rig.append (mix ({ sine (110.0, 0.4), sine (1234.5, 0.25), sine (6000.0, 0.1), sine (14000.0, 0.05) }), 2048);
    rig.analyse (1.0f / 60.0f);

    // Plain DFT of the same windowed samples, in double precision.
    constexpr int n = 2048;
    std::vector<double> x (n);
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / (n - 1));
        x[(size_t) i] = (double) rig.ring->samples[(size_t) i].load() * w;
    }

    std::vector<double> mag (1025);
    for (int k = 0; k <= 1024; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += x[(size_t) i] * std::polar (1.0, -twoPi * k * i / n);
        mag[(size_t) k] = std::abs (sum);
    }

    // Expected first-frame values: 0.6 of each band's level, the band read from the bins as
    // interpolation (narrower than a bin) or maximum (wider).
    const double binHz = rate / n;
    int checked = 0;

    for (int b = 0; b < 512; ++b)
    {
        const double x0 = bandEdge (b, rate) / binHz, x1 = bandEdge (b + 1, rate) / binHz;
        double m = 0.0;

        if (x1 - x0 < 1.0)
        {
            const auto i = (int) x0;
            m = (1.0 - (x0 - i)) * mag[(size_t) i] + (x0 - i) * mag[(size_t) i + 1];
        }
        else
        {
            for (auto k = (int) x0; k < std::min ((int) std::ceil (x1), 1024); ++k)
                m = std::max (m, mag[(size_t) k]);
        }

        const double v = (20.0 * std::log10 (m / 512.0 + 1.0e-7) + 4.5 * std::log2 (bandEdge (b, rate) / 1000.0)
                          + 20.0 * std::log10 ((double) sensitivity) + 66.0) / 60.0;
        const double expected = 0.6 * std::clamp (v, 0.0, 1.0);

        EXPECT_NEAR (rig.analyser->spectrum[(size_t) b], expected, 2.0e-3) << "band " << b;
        checked += expected > 0.1 ? 1 : 0;
    }

    EXPECT_GT (checked, 50) << "too few lit bands to check the scaling";
}

// The window is the symmetric Hann form, zero at both ends: a click on the oldest or the
// newest sample moves the level but leaves the spectrum dark.
TEST (AudioAnalyser, WindowIsZeroAtBothEnds)
{
    for (int position : { 0, 2047 })
    {
        SCOPED_TRACE (position);
        std::vector<float> window (2048, 0.0f);
        window[(size_t) position] = 1.0e5f;

        Rig rig (48000.0);
        rig.ring->write (window.data(), nullptr, 2048);
        rig.analyse (1.0f / 60.0f);

        EXPECT_GT (rig.analyser->features.level, 0.5f);
        for (auto v : rig.analyser->spectrum)
            ASSERT_EQ (v, 0.0f);
    }

    // One sample in from the end the window is no longer zero.
    std::vector<float> window (2048, 0.0f);
    window[2046] = 1.0e5f;
    Rig rig (48000.0);
    rig.ring->write (window.data(), nullptr, 2048);
    rig.analyse (1.0f / 60.0f);
    EXPECT_GT (*std::max_element (rig.analyser->spectrum.begin(), rig.analyser->spectrum.end()), 0.0f);
}

// Falling levels follow exp(-dt / (0.05 + 0.55 smoothing)), the spectrum
// exp(-dt / (0.04 + 0.3 smoothing)); the window is all silence after one 0.05 s frame.
TEST (AudioAnalyser, FallTimesFollowSmoothing)
{
    for (float smoothing : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (smoothing);
        Rig rig (48000.0, 1.0f, smoothing);
        rig.run (mix ({ sine (60.0, 0.5), sine (700.0, 0.3), sine (4000.0, 0.2) }), 1.0, 0.05f);

        const auto before = rig.analyser->features;
        const auto spectrumBefore = rig.analyser->spectrum;
        rig.frame (silence(), 0.05f);

        const auto& f = rig.analyser->features;
        const float keep = std::exp (-0.05f / (0.05f + 0.55f * smoothing));
        EXPECT_NEAR (f.level, before.level * keep, 1.0e-5f);
        EXPECT_NEAR (f.bass, before.bass * keep, 1.0e-5f);
        EXPECT_NEAR (f.mid, before.mid * keep, 1.0e-5f);
        EXPECT_NEAR (f.high, before.high * keep, 1.0e-5f);

        const float keepSpectrum = std::exp (-0.05f / (0.04f + 0.3f * smoothing));
        for (size_t b = 0; b < 512; ++b)
            ASSERT_NEAR (rig.analyser->spectrum[b], spectrumBefore[b] * keepSpectrum, 1.0e-5f) << "band " << b;
    }
}

// A bass line sits at about 0.4 of its peak; a step up beats only when it clears 1.3 times
// the bass average plus 0.1.
TEST (AudioAnalyser, BeatThresholdRidesOnTheBassAverage)
{
    const struct { double stepAmplitude; bool beats; } cases[] = { { 0.6, true }, { 0.45, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stepAmplitude);
        Rig rig (48000.0);
        rig.run (sine (60.0, 1.0), 0.2, 0.05f);
        rig.run (sine (60.0, 0.35), 1.5, 0.05f);
        const auto before = rig.analyser->features.beatCount;
        ASSERT_LT (rig.analyser->features.beat, 0.5f);

        rig.frame (sine (60.0, c.stepAmplitude), 0.05f);
        EXPECT_EQ (rig.analyser->features.beatCount, before + (c.beats ? 1.0f : 0.0f));
    }
}

// Kicks: short 60 Hz bursts, each seen by exactly one frame of 0.05 s (the 2048-sample window
// is shorter than a frame), so the spacing between detections is a whole number of frames.
TEST (AudioAnalyser, KicksAndTheRefractoryTime)
{
    const struct
    {
        const char* name;
        float dt;
        int framesApart;
        int expectedBeats;
    } cases[] = {
        { "0.15 s apart", 0.05f, 3, 1 },
        { "0.2 s apart", 0.05f, 4, 2 },
        { "exactly 0.16 s apart", 0.08f, 2, 1 },
        { "0.24 s apart", 0.08f, 3, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (48000.0);
        const auto frameSamples = (int) std::lround (c.dt * 48000.0);

        // Silence first, so that the average the threshold builds on is settled.
        rig.run (silence(), 1.0, c.dt);

        for (int frame = 0; frame < 3 * c.framesApart; ++frame)
        {
            if (frame % c.framesApart == 0 && frame < 2 * c.framesApart)
            {
                // 20 ms burst placed inside the part of the frame the window sees.
                rig.append (silence(), frameSamples - 1500);
                rig.append (sine (60.0, 0.8), 960);
                rig.append (silence(), 540);
            }
            else
            {
                rig.append (silence(), frameSamples);
            }

            rig.analyse (c.dt);

            if (frame == 0)
            {
                EXPECT_EQ (rig.analyser->features.beat, 1.0f);
                EXPECT_EQ (rig.analyser->features.beatSlow, 1.0f);
            }
            else if (frame == 1)
            {
                EXPECT_FLOAT_EQ (rig.analyser->features.beat, std::exp (-5.0f * c.dt));
                EXPECT_FLOAT_EQ (rig.analyser->features.beatSlow, std::exp (-2.2f * c.dt));
            }
        }

        EXPECT_EQ (rig.analyser->features.beatCount, (float) c.expectedBeats);
    }
}

// Held bass beats at onset and then every 0.2 s until its average, following with a 0.45 s
// time constant, passes (1 - 0.1) / 1.3 of it: three beats in all.
TEST (AudioAnalyser, HeldBassStopsBeatingOnceTheAverageCatchesUp)
{
    Rig rig (48000.0);
    rig.run (silence(), 0.5, 0.05f);
    rig.run (sine (60.0, 0.5), 3.0, 0.05f);
    EXPECT_EQ (rig.analyser->features.beatCount, 3.0f);
}

TEST (AudioAnalyser, QuietBassNeverBeats)
{
    const struct
    {
        const char* name;
        float sensitivity;
        double earlierAmplitude, kickAmplitude;
    } cases[] = {
        { "low sensitivity caps the normalised bass", 0.2f, 0.0, 0.8 },
        { "bass below its floor", 1.0f, 0.0, 0.0005 },
        { "quiet after a loud passage", 1.0f, 0.8, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (48000.0, c.sensitivity);
        rig.run (sine (60.0, c.earlierAmplitude), 0.5, 0.05f);
        rig.run (silence(), 0.5, 0.05f);
        const auto before = rig.analyser->features.beatCount;

        // Sharp attacks from silence, half a second apart.
        for (int kick = 0; kick < 6; ++kick)
        {
            rig.append (silence(), 900);
            rig.append (sine (60.0, c.kickAmplitude), 960);
            rig.append (silence(), 540);
            rig.analyse (0.05f);
            rig.run (silence(), 0.45, 0.05f);
        }

        EXPECT_EQ (rig.analyser->features.beatCount, before);
    }
}

TEST (AudioAnalyser, AccumulatorsWrapByTakingOff2000Pi)
{
    Rig rig (48000.0);
    auto& f = rig.analyser->features;
    f.bassAcc = 6283.15f;
    f.midAcc = 6200.0f;

    rig.frame (sine (60.0, 0.5), 0.1f);

    ASSERT_GT (f.bass, 0.9f);
    EXPECT_FLOAT_EQ (f.bassAcc, (6283.15f + f.bass * 0.1f) - 6283.1855f);
    EXPECT_GT (f.bassAcc, 0.0f);
    EXPECT_FLOAT_EQ (f.midAcc, 6200.0f + f.mid * 0.1f);   // below the limit: no wrap

    // Kept within range over a long loud run.
    rig.sensitivity = 4.0f;
    rig.run (mix ({ sine (60.0, 0.5), sine (700.0, 0.3), sine (4000.0, 0.2) }), 30.0, 0.1f);
    for (auto acc : { f.bassAcc, f.midAcc, f.highAcc })
    {
        EXPECT_GE (acc, 0.0f);
        EXPECT_LE (acc, 6283.1855f);
    }
}

TEST (AudioAnalyser, TimeStepIsClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { float dt, used; } cases[] = { { 1.0f, 0.1f }, { 0.05f, 0.05f }, { 0.0f, 0.0005f }, { -1.0f, 0.0005f }, { nan, 0.0005f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dt);
        Rig rig (48000.0);
        rig.append (silence(), 1500);
        rig.append (sine (60.0, 0.8), 960);
        rig.analyse (0.05f);
        ASSERT_EQ (rig.analyser->features.beat, 1.0f);

        rig.append (silence(), 2048);
        rig.analyse (c.dt);
        EXPECT_FLOAT_EQ (rig.analyser->features.beat, std::exp (-5.0f * c.used));
        EXPECT_FLOAT_EQ (rig.analyser->features.beatSlow, std::exp (-2.2f * c.used));
    }
}

TEST (AudioAnalyser, RatesBelow8000HzCountAs8000Hz)
{
    const auto signal = mix ({ sine (100.0, 0.4), sine (3500.0, 0.3) });
    Rig reference (8000.0);
    reference.run (signal, 0.5, 1.0f / 30.0f);

    // 3500 Hz sits near the top of a spectrum that ends at 3600 Hz.
    EXPECT_GE (loudestBand (*reference.analyser), 500);
    EXPECT_GT (rawBand (*reference.analyser, 0), 0.3f);

    for (double rate : { 0.0, -5.0, 5000.0, 7999.9, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        Rig low (rate), same (8000.0);

        for (auto* rig : { &low, &same })
        {
            for (size_t i = 0; i < (size_t) AudioRing::size; ++i)
                rig->ring->samples[i].store (reference.ring->samples[i].load());
            rig->ring->writeIndex.store (reference.ring->writeIndex.load());

            for (int i = 0; i < 15; ++i)
                rig->analyse (1.0f / 30.0f);
        }

        expectSameOutput (*low.analyser, *same.analyser);
    }
}

// The trigger is the last rising zero crossing from sample 1024 down to 545; the waveform is
// every second sample from there, scaled by 0.7 / (1.6 x level peak).
TEST (AudioAnalyser, WaveformStartsAtTheTrigger)
{
    const struct
    {
        const char* name;
        std::vector<int> crossings;   // where the signal turns from negative to positive
        int trigger;
    } cases[] = {
        { "one crossing", { 700 }, 700 },
        { "lowest sample searched", { 545 }, 545 },
        { "just below the search", { 544 }, 1024 },
        { "after the middle", { 1030 }, 1024 },
        { "the later of two", { 600, 900 }, 900 },
        { "none", {}, 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Negative before each crossing, then a rising ramp, so every sample is identifiable.
        std::vector<float> window (2048);
        for (int i = 0; i < 2048; ++i)
        {
            bool negative = ! c.crossings.empty() && i < c.crossings.front();
            for (size_t k = 1; k < c.crossings.size(); ++k)
                negative = negative || (i >= c.crossings[k] - 20 && i < c.crossings[k]);
            window[(size_t) i] = negative ? -0.3f : 0.0002f * (float) (i + 1);
        }

        Rig rig (48000.0);
        rig.ring->write (window.data(), nullptr, 2048);
        rig.analyse (1.0f / 60.0f);

        double sumSq = 0.0;
        for (auto s : window)
            sumSq += (double) s * s;
        const float gain = 0.7f / std::max (0.03f, 1.6f * (float) std::sqrt (sumSq / 2048.0));

        for (int j = 0; j < 512; ++j)
            ASSERT_NEAR (rig.analyser->waveform[(size_t) j],
                         std::clamp (gain * window[(size_t) (c.trigger + 2 * j)], -1.0f, 1.0f), 1.0e-5f)
                << "point " << j;
    }
}

// A faint signal is shown with the largest gain, 0.7 / 0.03 times the sensitivity, and a
// sensitivity above 2 counts as 2.
TEST (AudioAnalyser, WaveformGainLimits)
{
    for (float sensitivity : { 1.0f, 3.0f })
    {
        SCOPED_TRACE (sensitivity);
        Rig rig (48000.0, sensitivity);
        rig.run (sine (200.0, 0.001), 0.5, 1.0f / 60.0f);

        const float gain = std::min (sensitivity, 2.0f) * 0.7f / 0.03f;
        EXPECT_NEAR (*std::max_element (rig.analyser->waveform.begin(), rig.analyser->waveform.end()), 0.001f * gain, 0.00002f * gain);
        EXPECT_NEAR (*std::min_element (rig.analyser->waveform.begin(), rig.analyser->waveform.end()), -0.001f * gain, 0.00002f * gain);
    }
}

TEST (AudioAnalyser, WaveformIsLimitedToPlusMinusOne)
{
    Rig rig (48000.0, 4.0f);
    rig.run (sine (200.0, 0.5), 0.5, 1.0f / 60.0f);
    EXPECT_EQ (*std::max_element (rig.analyser->waveform.begin(), rig.analyser->waveform.end()), 1.0f);
    EXPECT_EQ (*std::min_element (rig.analyser->waveform.begin(), rig.analyser->waveform.end()), -1.0f);
}

// One block of NaN or infinity from the host must not poison the analysis: it reads as
// silence, so the results match those of a run that had zeros there, frame by frame.
TEST (AudioAnalyser, NonFiniteSamplesCountAsSilence)
{
    const float inf = std::numeric_limits<float>::infinity();
    const auto music = mix ({ sine (55.0, 0.6), sine (440.0, 0.3), sine (3000.0, 0.1) });

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), inf, -inf })
    {
        SCOPED_TRACE (bad);
        Rig hit (48000.0), clean (48000.0);

        for (auto* rig : { &hit, &clean })
            rig->run (music, 1.0, 1.0f / 60.0f);

        hit.append ([bad] (double) { return bad; }, 800);
        clean.append (silence(), 800);

        for (int frame = 0; frame < 180; ++frame)
        {
            hit.analyse (1.0f / 60.0f);
            clean.analyse (1.0f / 60.0f);
            ASSERT_TRUE (allFinite (*hit.analyser)) << "frame " << frame;
            expectSameOutput (*hit.analyser, *clean.analyser);

            hit.append (music, 800);
            clean.append (music, 800);
        }

        EXPECT_GT (hit.analyser->features.level, 0.9f);
    }
}

// Finite but absurd samples (a broken gain stage) must not overflow into infinities either.
TEST (AudioAnalyser, HugeSamplesStayFinite)
{
    Rig rig (48000.0);
    rig.run (sine (100.0, 0.5), 0.5, 1.0f / 60.0f);
    rig.run ([] (double t) { return std::fmod (t, 0.01) < 0.005 ? std::numeric_limits<float>::max() : -1.0e30f; },
             0.1, 1.0f / 60.0f);
    ASSERT_TRUE (allFinite (*rig.analyser));

    rig.run (sine (100.0, 0.5), 2.0, 1.0f / 60.0f);
    EXPECT_TRUE (allFinite (*rig.analyser));
    for (auto v : rig.analyser->spectrum)
        ASSERT_LE (v, 1.0f);
}
