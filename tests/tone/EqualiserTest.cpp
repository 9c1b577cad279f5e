#include <gtest/gtest.h>

#include <cmath>

#include "ToneRig.h"
#include "effects/Equaliser.h"

namespace {
// Amplitude of a settled sine through the equaliser, relative to the input.
float SineGain(ToneRig& rig, CEqualiser& eq, float freq, float fs) {
    const int frames = static_cast<int>(fs * 0.5f);
    StereoOut out = rig.Run(eq, Sine(freq, 1000.0f, frames));
    return Amplitude(out.left, frames / 2) / 1000.0f;
}

void SetGain(CEqualiser& eq, int band, float dB) {
    eq.m_pfGainDb[band] = dB;
    eq.SetBandGain(band, dB);
}
}  // namespace

// With every knob at 0 dB the nine overlapping octave bands add up to about unity (within 2 dB).
TEST(Equaliser, FlatGainsPassSinesNearUnity) {
    for (float fs : {48000.0f, 96000.0f}) {
        ToneRig rig(fs, 256);
        CEqualiser eq;
        ASSERT_EQ(eq.Init(TestStream()), 1);
        for (float freq : {100.0f, 440.0f, 1000.0f, 3000.0f, 8000.0f, 15000.0f}) {
            const float g = SineGain(rig, eq, freq, fs);
            EXPECT_GT(g, 0.79f) << fs << " Hz rate, " << freq << " Hz";
            EXPECT_LT(g, 1.26f) << fs << " Hz rate, " << freq << " Hz";
        }
        eq.Release();
    }
}

// A boosted band lifts its own octave by about 12 dB and leaves a distant octave alone; both
// channels are filtered on their own.
TEST(Equaliser, BoostedBandLightsUpItsOctave) {
    ToneRig rig(48000.0f, 480);
    CEqualiser flat, boosted;
    ASSERT_EQ(flat.Init(TestStream()), 1);
    ASSERT_EQ(boosted.Init(TestStream()), 1);
    SetGain(boosted, 3, 12.0f);  // 640 Hz
    const float at640 = SineGain(rig, boosted, 640.0f, 48000.0f) / SineGain(rig, flat, 640.0f, 48000.0f);
    const float at5k = SineGain(rig, boosted, 5120.0f, 48000.0f) / SineGain(rig, flat, 5120.0f, 48000.0f);
    EXPECT_GT(at640, 3.0f);
    EXPECT_LT(at640, 4.5f);
    EXPECT_NEAR(at5k, 1.0f, 0.05f);

    const StereoOut out = rig.Run(boosted, Sine(640.0f, 1000.0f, 24000), Sine(5120.0f, 1000.0f, 24000));
    EXPECT_GT(Amplitude(out.left, 12000), 2.0f * Amplitude(out.right, 12000));
    flat.Release();
    boosted.Release();
}

// The 20480 Hz band counts only while it lies below Nyquist and can run there. At 40960 Hz it sits
// on Nyquist and just above 40960 its bandwidth term overflows: either way it must stay silent
// instead of turning the whole output into NaN.
TEST(Equaliser, TopBandAtLowSamplingRates) {
    struct Case {
        float fs;
        bool topHeard;
    };
    const Case cases[] = {{22050.0f, false}, {40960.0f, false}, {41000.0f, false},
                          {44100.0f, true},  {48000.0f, true},  {96000.0f, true}};
    for (const Case& c : cases) {
        ToneRig rig(c.fs, 300);
        CEqualiser flat, boosted;
        ASSERT_EQ(flat.Init(TestStream()), 1);
        ASSERT_EQ(boosted.Init(TestStream()), 1);
        SetGain(boosted, 8, 12.0f);
        const int frames = static_cast<int>(c.fs * 0.5f);
        const std::vector<float> x = Sine(0.45f * c.fs, 10000.0f, frames);
        const StereoOut a = rig.Run(flat, x);
        const StereoOut b = rig.Run(boosted, x);
        ASSERT_TRUE(AllFinite(a.left) && AllFinite(b.left) && AllFinite(b.right)) << c.fs;
        const float lift = Amplitude(b.left, frames / 2) / Amplitude(a.left, frames / 2);
        if (c.topHeard)
            EXPECT_GT(lift, 1.5f) << c.fs;
        else
            EXPECT_FLOAT_EQ(lift, 1.0f) << c.fs;
        const StereoOut noise = rig.Run(boosted, Noise(32000.0f, frames, 7));
        EXPECT_TRUE(AllFinite(noise.left)) << c.fs;
        EXPECT_LT(MaxAbs(noise.left, 0, frames), 1.0e6f) << c.fs;
        flat.Release();
        boosted.Release();
    }
}

// Every audio start rebuilds the gains: a band boosted before Release is flat after the next Init.
TEST(Equaliser, InitReturnsEveryBandToZeroDb) {
    ToneRig rig(48000.0f, 256);
    CEqualiser eq, fresh;
    ASSERT_EQ(eq.Init(TestStream()), 1);
    ASSERT_EQ(fresh.Init(TestStream()), 1);
    SetGain(eq, 2, 12.0f);
    eq.Release();
    ASSERT_EQ(eq.Init(TestStream()), 1);
    for (int k = 0; k < eq.m_iNumBands; ++k) EXPECT_EQ(eq.m_pfGainDb[k], 0.0f);
    EXPECT_FLOAT_EQ(SineGain(rig, eq, 320.0f, 48000.0f), SineGain(rig, fresh, 320.0f, 48000.0f));
    eq.Release();
    fresh.Release();
}
