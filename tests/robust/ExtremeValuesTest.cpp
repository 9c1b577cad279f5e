// Every knob of every panel at its ends, far beyond them, and at NaN and infinity, at rates from 1 kHz
// to 384 kHz: the chain must keep running in bounded time and never emit NaN or infinity. Finite values
// are also written straight into the stage's field, past the range check, because a stage must stay
// bounded whatever reaches it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetList.h"
#include "support/ChainHelpers.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRates[] = {1000.0f, 16000.0f, 48000.0f, 384000.0f};
constexpr int kBlock = 256;

// A stage of the chain back to its defaults with fresh buffers.
template <class T>
void Renew(T& stage) {
    stage.Release();
    stage = T();
    ASSERT_EQ(stage.Init(g_Dsp.m_Context), 1);
}

void RenewPanelStage(int panel) {
    CDsp& d = g_Dsp;
    switch (panel) {
        case kChorus:
            Renew(d.m_Chorus);
            break;
        case kFlanger:
            Renew(d.m_Flanger);
            break;
        case kPhaser:
            Renew(d.m_Phaser);
            break;
        case kEcho:
            Renew(d.m_Delay2);
            break;
        case kMTEcho:
            Renew(d.m_Delay);
            break;
        case kMBEcho:
            Renew(d.m_MbEcho);
            break;
        case kReverb:
            Renew(d.m_Reverb);
            break;
        case kDistortion:
            Renew(d.m_Distortion);
            break;
        case kMBDist:
            Renew(d.m_MbDist);
            break;
        case kMBFuzz:
            Renew(d.m_MbFuzz);
            d.m_MbFuzz.m_fMode = 2.0f;
            break;
        case kWahWah:
            Renew(d.m_WahWah);
            break;
        case kVibrato:
            Renew(d.m_Vibrato);
            break;
        case kTremelo:
            Renew(d.m_Tremelo);
            break;
        case kRingMod:
            Renew(d.m_RingMod);
            break;
        case kNoiseGate:
            Renew(d.m_NoiseGate);
            break;
        case kEqualiser:
            Renew(d.m_Equaliser);
            break;
        case kFilters:
            Renew(d.m_Filters);
            break;
        case kSynth:
            Renew(d.m_GtrSynth);
            break;
        case kQuad:
            Renew(d.m_Quad);
            break;
        case kTuner:
            Renew(d.m_Tuner);
            break;
        case kPreEQ:
            Renew(d.m_PreEq);
            break;
        case kPostEQ:
            Renew(d.m_PostEq);
            break;
        default:
            break;
    }
    Renew(d.m_Limiter);
    Renew(d.m_Analyser);
    Renew(d.m_Level);
}

// The chain at a rate with every panel off and the surface bound to it.
class ChainAtRate {
public:
    explicit ChainAtRate(float fs) {
        ResetChain();
        SetBlockGlobals(fs, kBlock);
        m_bUp = g_Dsp.InitDSP() == 1 && m_Input.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize) == 1;
        g_XEffects.Init();
    }
    ~ChainAtRate() {
        m_Input.Free("Input", "Input");
        ResetChain();
    }
    bool Up() const { return m_bUp; }

    // Runs a loud chord with a full-scale click through the chain; the count of samples that are NaN,
    // infinite or beyond full scale.
    long BadSamples(float seconds) {
        const int blocks = std::max(8, static_cast<int>(seconds * g_fSamplingFreq) / kBlock);
        CSampleBuffer* pIn = &m_Input;
        int index = 0;
        long bad = 0;
        long frame = 0;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i, ++frame) {
                const double t = static_cast<double>(frame) / g_fSamplingFreq;
                float v = static_cast<float>(9000.0 * std::sin(2 * 3.14159265 * 110.0 * t) +
                                             6000.0 * std::sin(2 * 3.14159265 * 329.6 * t));
                if (frame == 10) v = 32767.0f;
                pIn->pfChannel[0][index + i] = pIn->pfChannel[1][index + i] = v;
            }
            CSampleBuffer* pOut = g_Dsp.Process(pIn, index);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i) {
                    const float y = pOut->pfChannel[ch][index + i];
                    if (!std::isfinite(y) || std::fabs(y) > 32768.0f) ++bad;
                }
            pIn = pOut;
            index = index == 0 ? kBlock : 0;
        }
        return bad;
    }

private:
    bool m_bUp = false;
    CSampleBuffer m_Input;
};

std::string CaseName(float fs, int panel, int field, float v, const char* how) {
    FieldRange r{};
    PresetFieldRange(panel, field, &r);
    return std::to_string(static_cast<int>(fs)) + " Hz, panel " + std::to_string(panel) + " " +
           PanelTitle(panel) + ", field " + std::to_string(field) + " \"" + (r.label ? r.label : "?") +
           "\" = " + std::to_string(v) + " " + how;
}

}  // namespace

TEST(ExtremeValues, EveryFieldAtItsEndsBeyondThemAndAtNaNAndInfinity) {
    int cases = 0;
    for (float fs : kRates) {
        ChainAtRate chain(fs);
        ASSERT_TRUE(chain.Up()) << fs;
        for (int p = 0; p < kNumPanels; ++p) {
            const int n = PresetFieldCount(p);
            for (int f = 0; f < n; ++f) {
                FieldRange r;
                ASSERT_TRUE(PresetFieldRange(p, f, &r)) << p << " " << f;
                struct Value {
                    float v;
                    bool direct;  // straight into the field, past the range check
                };
                const Value values[] = {{r.min, true}, {r.max, true}, {-1e9f, true},  {1e9f, true},
                                        {kNaN, false}, {kInf, false}, {-kInf, false}, {1e9f, false}};
                for (const Value& value : values) {
                    SCOPED_TRACE(CaseName(fs, p, f, value.v, value.direct ? "(direct)" : "(checked)"));
                    RenewPanelStage(p);
                    for (CEffectPanel& panel : g_XEffects.m_Panel) panel.m_bPower = 0;
                    for (int& on : g_Dsp.m_bPower) on = 0;
                    // The panel's own defaults, with one field changed.
                    std::vector<float> v(static_cast<size_t>(n));
                    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = *PresetField(p, i);
                    v[static_cast<size_t>(f)] = value.v;
                    if (value.direct) {
                        ApplyPanelSetting(p, v.data(), n);
                        *PresetField(p, f) = value.v;
                        RecomputePanel(p);
                    } else {
                        ApplyPanelSetting(p, v.data(), n);
                        const float stored = *PresetField(p, f);
                        EXPECT_TRUE(stored >= r.min && stored <= r.max) << stored;
                    }
                    EXPECT_EQ(chain.BadSamples(0.05f), 0);
                    ++cases;
                }
            }
        }
    }
    std::printf("%d cases\n", cases);
}

// The factory presets at every rate: a section that cannot be built at a low rate is left out.
TEST(ExtremeValues, FactoryPresetsAtEveryRate) {
    for (float fs : kRates) {
        ChainAtRate chain(fs);
        ASSERT_TRUE(chain.Up()) << fs;
        CPresetList presets(0);
        for (int i = 0; i < kNumFactoryPresets; ++i) {
            SCOPED_TRACE(std::to_string(static_cast<int>(fs)) + " Hz, preset " + std::to_string(i) + " " +
                         g_FactoryPresets[i].name);
            for (int p = 0; p < kNumPanels; ++p) RenewPanelStage(p);
            presets.m_iSelected = i;
            presets.Apply();
            EXPECT_EQ(chain.BadSamples(0.1f), 0);
        }
    }
}

// Filters at 10 kHz on a 16 kHz chain: a section above half the rate is left out, the others run.
TEST(ExtremeValues, FilterSectionAboveHalfTheRateIsLeftOut) {
    ChainAtRate chain(16000.0f);
    ASSERT_TRUE(chain.Up());
    const float lowPass[] = {1, 10000, 0.7f, 0, 100, 0.7f, 0, 1000, 1};
    ApplyPanelSetting(kFilters, lowPass, 9);
    EXPECT_EQ(chain.BadSamples(0.5f), 0);
}
