#include <gtest/gtest.h>

#include <cmath>

#include "ToneRig.h"
#include "dsp/DspGlobals.h"
#include "effects/Distortion.h"
#include "effects/Distortion2.h"

namespace {
struct ClipCase {
    float amount, gainDb, volumeDb;
    float input, clipped;
};
// Clip level K = 250 x (11 - amount); a clipped signal leaves at 10000 x volume whatever K is.
const ClipCase kClipCases[] = {
    {5, 0, 0, 3000, 10000},     {5, 0, 0, 150, 1000},         {5, 0, 0, -3000, -10000},
    {10, 0, 0, 3000, 10000},    {10, 0, 0, 100, 4000},        {1, 0, 0, 2000, 8000},
    {1, 0, 0, 3000, 10000},     {5, 20, 0, 100, 6666.667f},   {5, 20, 0, 200, 10000},
    {5, 0, 6, 3000, 19952.62f}, {5, 0, 12, -3000, -39810.7f}, {10, 30, 12, 32767, 39810.7f},
};

// Sine gain of the tone stage with the given band gains, relative to all three at 0 dB.
template <class Stage>
float ToneLift(float fs, float bassDb, float midDb, float trebleDb, float freq) {
    ToneRig rig(fs, 256);
    Stage flat, shaped;
    EXPECT_EQ(flat.Init(TestStream()), 1);
    EXPECT_EQ(shaped.Init(TestStream()), 1);
    shaped.m_fBassDb = bassDb;
    shaped.m_fMidDb = midDb;
    shaped.m_fTrebleDb = trebleDb;
    shaped.Recompute();
    const int frames = static_cast<int>(fs * 0.5f);
    // 100 stays well inside the distortion's clip level, so its clipper is a plain gain here.
    const std::vector<float> x = Sine(freq, 100.0f, frames);
    const StereoOut a = rig.Run(flat, x);
    const StereoOut b = rig.Run(shaped, x);
    EXPECT_TRUE(AllFinite(b.left));
    const float lift = Amplitude(b.left, frames / 2) / Amplitude(a.left, frames / 2);
    flat.Release();
    shaped.Release();
    return lift;
}

struct ToneCase {
    float bassDb, midDb, trebleDb, freq;
    float minLift, maxLift;
};
const ToneCase kToneCases[] = {
    {12, 0, 0, 130.82f, 3.3f, 4.2f},  {-12, 0, 0, 130.82f, 0.2f, 0.4f}, {0, 12, 0, 1046.5f, 3.0f, 4.2f},
    {0, -12, 0, 1046.5f, 0.2f, 0.5f}, {0, 0, 12, 8372.5f, 3.0f, 4.2f},  {0, 0, -12, 8372.5f, 0.2f, 0.5f},
    {12, 0, 0, 8372.5f, 0.9f, 1.1f},  {0, 0, 12, 130.82f, 0.9f, 1.1f},
};
}  // namespace

// The clipper's output level, after the knobs are changed on a running stage and Recompute runs.
TEST(Distortion, ClipperLevels) {
    ToneRig rig(48000.0f, 64);
    for (const ClipCase& c : kClipCases) {
        CDistortion2 d;
        ASSERT_EQ(d.Init(TestStream()), 1);
        d.m_fDistortion = c.amount;
        d.m_fGainDb = c.gainDb;
        d.m_fVolumeDb = c.volumeDb;
        d.Recompute();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < g_iBlockSize; ++i) rig.m_Ring.m_In.pfChannel[ch][i] = c.input;
        d.Process(&rig.m_Ring.m_In, 0);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(d.m_fOutput.pfChannel[ch][g_iBlockSize - 1], c.clipped, std::fabs(c.clipped) * 1e-4f)
                << "amount " << c.amount << " gain " << c.gainDb << " volume " << c.volumeDb << " in "
                << c.input;
        d.Release();
    }
}

// An amount outside 1..10 from a preset file keeps the clip level in its range instead of dividing
// by zero (11) or inverting the signal (beyond 11).
TEST(Distortion, AmountOutsideItsRangeStaysFinite) {
    ToneRig rig(48000.0f, 64);
    for (float amount : {11.0f, 20.0f, 0.0f, -5.0f}) {
        CDistortion2 d;
        ASSERT_EQ(d.Init(TestStream()), 1);
        d.m_fDistortion = amount;
        d.Recompute();
        const StereoOut out = rig.Run(d, Sine(440.0f, 3000.0f, 2048));
        EXPECT_TRUE(AllFinite(out.left)) << amount;
        EXPECT_GT(d.m_fClip, 0.0f) << amount;
        d.Release();
    }
}

// Bass, Mid and Treble each lift or cut their own band; the other bands barely move.
TEST(ThreeBandEq, BassMidTreble) {
    for (float fs : {22050.0f, 48000.0f}) {
        for (const ToneCase& c : kToneCases) {
            const float eq = ToneLift<CDistortion>(fs, c.bassDb, c.midDb, c.trebleDb, c.freq);
            EXPECT_GT(eq, c.minLift) << fs << " Hz: " << c.bassDb << "/" << c.midDb << "/" << c.trebleDb
                                     << " at " << c.freq;
            EXPECT_LT(eq, c.maxLift) << fs << " Hz: " << c.bassDb << "/" << c.midDb << "/" << c.trebleDb
                                     << " at " << c.freq;
        }
    }
    // The distortion's own tone stage behaves the same behind its clipper.
    EXPECT_GT((ToneLift<CDistortion2>(48000.0f, 12, 0, 0, 130.82f)), 3.3f);
    EXPECT_LT((ToneLift<CDistortion2>(48000.0f, 0, -12, 0, 1046.5f)), 0.5f);
}

// At 0 dB the stage is the sum of three bands three octaves apart, not the input: between the bass
// and mid bands the signal dips.
TEST(ThreeBandEq, FlatIsNotTheInput) {
    ToneRig rig(48000.0f, 256);
    CDistortion eq;
    ASSERT_EQ(eq.Init(TestStream()), 1);
    const StereoOut out = rig.Run(eq, Sine(370.0f, 1000.0f, 24000));
    EXPECT_LT(Amplitude(out.left, 12000), 800.0f);
    eq.Release();
}

// Below 16745 Hz the treble band's centre lies above Nyquist, where its filter turns into an all-pass:
// the Treble knob would act as a master volume. The band stays silent there instead.
TEST(ThreeBandEq, TrebleBandAboveNyquistStaysOut) {
    for (float fs : {16000.0f, 11025.0f}) {
        EXPECT_LT((ToneLift<CDistortion>(fs, 0, 0, 12, 130.82f)), 1.1f) << fs;
        EXPECT_LT((ToneLift<CDistortion>(fs, 0, 0, 12, 1000.0f)), 1.1f) << fs;
        EXPECT_GT((ToneLift<CDistortion>(fs, 12, 0, 0, 130.82f)), 3.3f) << fs;
    }
}
