#pragma once

#include <juce_dsp/juce_dsp.h>

#include "core/AudioRing.h"
#include "visual/AudioFeatures.h"

#include <array>

// Turns the newest 2048 samples of an AudioRing into the values the scenes react to: levels,
// beats, accumulators, a log-frequency spectrum and a triggered waveform. Called once per
// rendered frame on the GL thread; every follower is an exponential of the frame's time step,
// so the results do not depend on the frame rate. Nothing is allocated after construction.
class AudioAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;   // samples per analysis window
    static constexpr int numSpectrumBands = 512;
    static constexpr int numWaveformPoints = 512;
    static constexpr float accumulatorWrap = 6283.1855f;   // 2000 pi: shaders take sines of it

    AudioAnalyser();

    // One analysis step. sampleRate below 8000 Hz counts as 8000 Hz, dt is limited to
    // 0.0005..0.1 s; sensitivity (0.1..4) scales the normalised levels, smoothing (0..1)
    // lengthens their fall and the spectrum's.
    void process (const AudioRing& ring, double sampleRate, float dt, float sensitivity, float smoothing);

    // Level of the current window between two frequencies, at the bin width of the last step.
    float bandLevel (float loHz, float hiHz) const;

private:
    juce::dsp::FFT fft { fftOrder };
    std::array<float, fftSize> window {};
    std::array<float, fftSize> samples {};         // newest ring samples, oldest first
    std::array<float, 2 * fftSize> fftBuffer {};   // windowed samples, then bin magnitudes

public:
    std::array<float, numSpectrumBands> spectrum {};    // 0..1, uploaded as the audio texture's row 0
    std::array<float, numWaveformPoints> waveform {};   // -1..1, row 1
    AudioFeatures features;

private:
    float peakLevel = 0.0f, peakBass = 0.0f, peakMid = 0.0f, peakHigh = 0.0f;
    float bassAverage = 0.0f;   // slow average of the normalised bass: the beat threshold's base
    float sinceBeat = 1.0f;     // seconds
    float binHz = 8000.0f / (float) fftSize;

    // Where each spectrum band reads the bins, and its loudness tilt. Depends only on the
    // sample rate, so it is worked out again only when that changes.
    struct BandSource
    {
        int bin;          // lower bin: interpolated from with the next one, or first of a range
        int endBin;       // end of the range; 0 for an interpolated band
        float fraction;   // interpolation weight of bin + 1
        float tiltDb;     // +4.5 dB per octave above 1 kHz
    };

    std::array<BandSource, numSpectrumBands> bandSources {};
    double bandSourcesRate = 0.0;

    void updateBandSources (double sr) noexcept;
    void copyRing (const AudioRing& ring) noexcept;
    void detectBeat (float normalisedBass, float dt) noexcept;
    void updateSpectrum (double sr, float dt, float sensitivity, float smoothing) noexcept;
    void updateWaveform (float sensitivity) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioAnalyser)
};
