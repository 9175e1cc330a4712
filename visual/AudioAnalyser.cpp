#include "visual/AudioAnalyser.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Loudest sample the analysis accepts: 120 dB above full scale, far beyond any real signal,
// yet small enough that the transform, the peaks and the followers cannot overflow.
constexpr float maxSampleMagnitude = 1.0e6f;

// A NaN or an infinity from a misbehaving upstream plug-in would otherwise reach the
// transform and the peak followers and keep every result non-finite for good, so such a
// sample counts as silence. Tested on the bits so that no floating-point mode folds it away.
inline float sanitiseSample (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));

    if ((bits & 0x7f800000u) == 0x7f800000u)
        return 0.0f;

    return juce::jlimit (-maxSampleMagnitude, maxSampleMagnitude, x);
}

// Rises with a 12 ms time constant, falls with the slower release.
inline void followAsymmetric (float& x, float target, float kAttack, float kRelease) noexcept
{
    x += (target - x) * (target > x ? kAttack : kRelease);
}

inline void accumulateWrapped (float& acc, float step) noexcept
{
    acc += step;

    if (acc > AudioAnalyser::accumulatorWrap)
        acc -= AudioAnalyser::accumulatorWrap;
}
} // namespace

AudioAnalyser::AudioAnalyser()
{
    // Symmetric Hann window (denominator N - 1), in single precision.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos ((float) i * 6.2831855f / 2047.0f);
}

void AudioAnalyser::process (const AudioRing& ring, double sampleRate, float dt, float sensitivity, float smoothing)
{
    // Written so that a NaN time step or rate lands on the lower limit.
    dt = dt > 0.0005f ? juce::jmin (dt, 0.1f) : 0.0005f;
    const double sr = sampleRate > 8000.0 ? sampleRate : 8000.0;
    binHz = (float) (sr / fftSize);

    copyRing (ring);

    double sumSq = 0.0;

    for (size_t i = 0; i < (size_t) fftSize; ++i)
    {
        fftBuffer[i] = samples[i] * window[i];
        sumSq += (double) samples[i] * (double) samples[i];
    }

    std::fill (fftBuffer.begin() + fftSize, fftBuffer.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data(), false);

    const auto rms = (float) std::sqrt (sumSq / fftSize);

    const float decay = std::exp (-dt / 7.0f);
    const float kAttack = 1.0f - std::exp (-dt / 0.012f);
    const float kRelease = 1.0f - std::exp (-dt / (0.05f + 0.55f * smoothing));

    const float bassRaw = bandLevel (30.0f, 150.0f);
    const float midRaw = bandLevel (150.0f, 2500.0f);
    const float highRaw = bandLevel (2500.0f, 12000.0f);

    // Each level relative to its own slowly decaying peak; the floors keep silence at zero.
    const auto normalise = [decay, sensitivity] (float value, float& peak, float floorValue)
    {
        peak = juce::jmax (decay * peak, value);
        return juce::jlimit (0.0f, 1.25f, value / juce::jmax (floorValue, peak) * sensitivity);
    };

    const float nLevel = normalise (rms, peakLevel, 0.02f);
    const float nBass = normalise (bassRaw, peakBass, 0.01f);
    const float nMid = normalise (midRaw, peakMid, 0.006f);
    const float nHigh = normalise (highRaw, peakHigh, 0.002f);

    followAsymmetric (features.level, nLevel, kAttack, kRelease);
    followAsymmetric (features.bass, nBass, kAttack, kRelease);
    followAsymmetric (features.mid, nMid, kAttack, kRelease);
    followAsymmetric (features.high, nHigh, kAttack, kRelease);

    detectBeat (nBass, dt);

    accumulateWrapped (features.bassAcc, features.bass * dt);
    accumulateWrapped (features.midAcc, features.mid * dt);
    accumulateWrapped (features.highAcc, features.high * dt);

    updateSpectrum (sr, dt, sensitivity, smoothing);
    updateWaveform (sensitivity);
}

float AudioAnalyser::bandLevel (float loHz, float hiHz) const
{
    // Limited as floats first so that no quotient is converted to an int out of range.
    const auto first = (int) juce::jlimit (1.0f, 1023.0f, std::floor (loHz / binHz));
    const auto last = (int) juce::jlimit (0.0f, 1025.0f, std::ceil (hiHz / binHz));
    const auto end = last < first + 1 ? first + 1 : juce::jmin (last, 1024);

    double sum = 0.0;

    for (int k = first; k < end; ++k)
        sum += (double) fftBuffer[(size_t) k] * (double) fftBuffer[(size_t) k];

    return (float) (std::sqrt (sum) / 512.0);
}

void AudioAnalyser::copyRing (const AudioRing& ring) noexcept
{
    // One index load: a block the writer finishes meanwhile only makes this window newer.
    const auto start = (ring.writeIndex.load (std::memory_order_acquire) - fftSize) & AudioRing::mask;

    for (int i = 0; i < fftSize; ++i)
        samples[(size_t) i] = sanitiseSample (ring.samples[(size_t) ((start + i) & AudioRing::mask)]
                                                  .load (std::memory_order_relaxed));
}

void AudioAnalyser::detectBeat (float normalisedBass, float dt) noexcept
{
    sinceBeat += dt;
    bassAverage += (1.0f - std::exp (-dt / 0.45f)) * (normalisedBass - bassAverage);

    features.beat *= std::exp (-5.0f * dt);
    features.beatSlow *= std::exp (-2.2f * dt);

    // A clear jump above the recent bass, loud enough, and not within 0.16 s of the last beat.
    if (normalisedBass > bassAverage * 1.3f + 0.1f && normalisedBass > 0.25f && sinceBeat > 0.16f)
    {
        features.beat = 1.0f;
        features.beatSlow = 1.0f;
        sinceBeat = 0.0f;
        features.beatCount += 1.0f;
    }
}

void AudioAnalyser::updateBandSources (double sr) noexcept
{
    if (sr == bandSourcesRate)
        return;

    bandSourcesRate = sr;

    // 512 bands spaced logarithmically from 30 Hz up to 0.45 of the rate, at most 16 kHz;
    // each band's upper edge is the next band's lower edge.
    const auto top = (float) juce::jmin (0.45 * sr, 16000.0);
    const float ratio = top / 30.0f;
    float f1 = 30.0f;

    for (int b = 0; b < numSpectrumBands; ++b)
    {
        const float f0 = f1;
        f1 = 30.0f * std::pow (ratio, (float) (b + 1) / (float) numSpectrumBands);

        const float x0 = f0 / binHz;
        const float x1 = f1 / binHz;
        auto& source = bandSources[(size_t) b];
        auto i = (int) x0;

        if (x1 - x0 < 1.0f)
        {
            // Narrower than a bin: interpolate between the two bins around the lower edge.
            i = juce::jlimit (0, 1022, i);
            source = { i, 0, x0 - (float) i, 0.0f };
        }
        else
        {
            // Wider: the strongest bin it covers.
            i = juce::jlimit (0, 1023, i);
            const auto e = (int) std::ceil (x1);
            source = { i, e < i + 1 ? i + 1 : juce::jmin (e, 1024), 0.0f, 0.0f };
        }

        source.tiltDb = 4.5f * std::log2 (f0 / 1000.0f);
    }
}

void AudioAnalyser::updateSpectrum (double sr, float dt, float sensitivity, float smoothing) noexcept
{
    updateBandSources (sr);

    const float tilt = 20.0f * std::log10 (juce::jmax (sensitivity, 0.05f));
    const float kSpec = 1.0f - std::exp (-dt / (0.04f + 0.3f * smoothing));

    for (size_t b = 0; b < (size_t) numSpectrumBands; ++b)
    {
        const auto& source = bandSources[b];
        const auto i = (size_t) source.bin;
        float mag = 0.0f;

        if (source.endBin == 0)
        {
            const float t = source.fraction;
            mag = (1.0f - t) * fftBuffer[i] + t * fftBuffer[i + 1];
        }
        else
        {
            for (auto k = i; k < (size_t) source.endBin; ++k)
                mag = juce::jmax (mag, fftBuffer[k]);
        }

        // Decibels, tilted so that music looks level, mapped from -66..-6 dB to 0..1.
        const float v = juce::jlimit (0.0f, 1.0f,
                                      (20.0f * std::log10 (mag / 512.0f + 1.0e-7f) + source.tiltDb + tilt + 66.0f) / 60.0f);

        auto& s = spectrum[b];
        s += (v - s) * (v > s ? 0.6f : kSpec);
    }
}

void AudioAnalyser::updateWaveform (float sensitivity) noexcept
{
    // The last rising zero crossing between samples 545 and 1024, so that a steady tone stands
    // still and the 1024 samples shown from the trigger always fit in the window.
    int trigger = 1024;

    for (int k = 1024; k >= 545; --k)
    {
        if (samples[(size_t) k - 1] <= 0.0f && samples[(size_t) k] > 0.0f)
        {
            trigger = k;
            break;
        }
    }

    const float gain = juce::jmin (sensitivity, 2.0f) * 0.7f / juce::jmax (0.03f, 1.6f * peakLevel);

    for (int j = 0; j < numWaveformPoints; ++j)
        waveform[(size_t) j] = juce::jlimit (-1.0f, 1.0f, gain * samples[(size_t) (trigger + 2 * j)]);
}
