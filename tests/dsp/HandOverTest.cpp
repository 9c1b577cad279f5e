// How changes reach the chain while it streams: every writer's change is heard from the next block
// boundary on, exactly as if it had been applied there; a preset never arrives in halves; the audio
// side touches no widget; the preset list is read through whole snapshots.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "app/ControlChannel.h"
#include "app/MidiControl.h"
#include "app/MidiMap.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "presets/PresetFile.h"
#include "presets/PresetList.h"
#include "support/ChainHelpers.h"
#include "support/TestSupport.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

namespace {

constexpr int kBlock = 64;

// A fresh chain at 48 kHz with the surface laid out over it, and the block loop's input ring.
class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        ResetChain();
        SetBlockGlobals(48000.0f, kBlock);
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        g_XEffects.Init();
        ASSERT_EQ(m_Input.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
        m_pIn = &m_Input;
    }
    void TearDown() override {
        g_Dsp.EndStreaming();
        m_Input.Free("Input", "m_fInput");
        ResetChain();
    }
    // Starts again from the same chain: the same fields, silent delay lines, the same input.
    void Restart() {
        g_Dsp.EndStreaming();
        ResetChain();
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        g_XEffects.Init();
        m_Input.Free("Input", "m_fInput");
        ASSERT_EQ(m_Input.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
        m_pIn = &m_Input;
        m_iIndex = 0;
        m_lFrame = 0;
    }
    // One block of a plucked-sounding test signal through the chain, as a driver runs it.
    std::vector<float> Block() {
        for (int i = 0; i < kBlock; ++i, ++m_lFrame) {
            const float t = static_cast<float>(m_lFrame);
            const float v = 9000.0f * std::sin(0.031f * t) * (1.0f + 0.5f * std::sin(0.0007f * t));
            m_pIn->pfChannel[0][m_iIndex + i] = m_pIn->pfChannel[1][m_iIndex + i] = v;
        }
        CSampleBuffer* out = g_Dsp.Process(m_pIn, m_iIndex);
        std::vector<float> block(out->pfChannel[0] + m_iIndex, out->pfChannel[0] + m_iIndex + kBlock);
        block.insert(block.end(), out->pfChannel[1] + m_iIndex, out->pfChannel[1] + m_iIndex + kBlock);
        m_pIn = out;
        m_iIndex ^= kBlock;
        return block;
    }

    CSampleBuffer m_Input;
    CSampleBuffer* m_pIn = nullptr;
    int m_iIndex = 0;
    long m_lFrame = 0;
};

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

ChainChange Field(int panel, int field, float value) {
    ChainChange c;
    c.kind = ChainChange::kField;
    c.panel = panel;
    c.index = field;
    c.value = value;
    return c;
}

// A batch as a writer posted it, with its place in the order of all batches.
struct Posted {
    uint64_t place;
    std::vector<ChainChange> changes;
};

// Posts until the ring has room; the place it got is kept.
void PostAll(std::vector<ChainChange> changes, std::vector<Posted>* pLog) {
    uint64_t place = 0;
    while (!g_Dsp.Post(changes.data(), static_cast<int>(changes.size()), &place)) std::this_thread::yield();
    pLog->push_back({place, std::move(changes)});
}

// Two writers, one flipping through the factory presets and one sweeping every knob of every panel
// over its range, while a block loop streams. Each block must equal a render of the same input
// with the same batches applied at that block's boundary.
TEST_F(HandOver, TwoWritersWhileBlocksRunMatchARenderWithTheChangesAtTheBoundaries) {
    constexpr int kBlocks = 3000;
    CPresetList presets(0);
    ASSERT_GT(presets.m_iCount, 30);
    std::vector<Posted> presetLog, knobLog;
    std::atomic<bool> stop{false};

    g_Dsp.BeginStreaming();
    std::vector<std::vector<float>> live;
    std::vector<uint64_t> applied;  // the place applied up to after each block
    std::thread presetWriter([&] {
        for (int i = 0; !stop.load(); ++i) {
            ChainChange batch[kMaxPresetChanges];
            const int n = PresetChanges(*presets.m_pPreset[i % presets.m_iCount], batch);
            PostAll(std::vector<ChainChange>(batch, batch + n), &presetLog);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::thread knobWriter([&] {
        for (int step = 0; !stop.load(); ++step) {
            for (int p = 0; p < kNumPanels && !stop.load(); ++p) {
                for (int f = 0; f < PresetFieldCount(p); ++f) {
                    FieldRange r;
                    if (!PresetFieldRange(p, f, &r)) continue;
                    const float x = static_cast<float>(step % 8) / 7.0f;
                    float v = r.min + x * (r.max - r.min);
                    const ParamRow* row = PanelRow(p, PresetRow(p, f));
                    if (row && row->kind == kKindBands) v = SnapBandCount(v);
                    PostAll({Field(p, f, v)}, &knobLog);
                }
                ChainChange mixer;
                mixer.kind = ChainChange::kMixer;
                mixer.index = p % 4;
                mixer.value = 0.3f + 0.05f * static_cast<float>(p % 10);
                PostAll({mixer}, &knobLog);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    });
    for (int b = 0; b < kBlocks; ++b) {
        live.push_back(Block());
        applied.push_back(g_Dsp.AppliedUpTo());
        // Paced as a driver would, only faster, so that the writers meet many boundaries.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    stop = true;
    presetWriter.join();
    knobWriter.join();
    g_Dsp.EndStreaming();

    std::vector<Posted> all = presetLog;
    all.insert(all.end(), knobLog.begin(), knobLog.end());
    std::sort(all.begin(), all.end(), [](const Posted& a, const Posted& b) { return a.place < b.place; });
    ASSERT_GT(presetLog.size(), 100u);
    ASSERT_GT(knobLog.size(), 1000u);

    // The same run with nothing streaming: each batch applies at once, at the boundary the live run
    // applied it at.
    Restart();
    size_t next = 0;
    int changedBlocks = 0;
    for (int b = 0; b < kBlocks; ++b) {
        const uint64_t upTo = applied[static_cast<size_t>(b)];
        const size_t before = next;
        for (; next < all.size() && all[next].place < upTo; ++next)
            ASSERT_TRUE(g_Dsp.Post(all[next].changes.data(), static_cast<int>(all[next].changes.size())));
        if (next != before) ++changedBlocks;
        const std::vector<float> expected = Block();
        ASSERT_TRUE(SameBits(live[static_cast<size_t>(b)], expected)) << "block " << b;
    }
    EXPECT_GT(changedBlocks, kBlocks / 4) << "the writers hardly met the block loop";
}

// A preset is taken whole or not at all: its batch arrives in the block after it was posted, with
// every one of its panels set.
TEST_F(HandOver, APresetNeverArrivesInHalves) {
    CPresetList presets(0);
    g_Dsp.BeginStreaming();
    ChainChange batch[kMaxPresetChanges];
    int n = 0;
    for (int i = 0; i < presets.m_iCount && n < 4; ++i) n = PresetChanges(*presets.m_pPreset[i], batch);
    ASSERT_GE(n, 4) << "a preset of three effects";
    ASSERT_TRUE(g_Dsp.Post(batch, n));
    for (int p = 0; p < kNumPanels; ++p) EXPECT_EQ(g_Dsp.m_bPower[p], 0) << "nothing before the block";
    Block();
    for (int p = 0; p < kNumPanels; ++p)
        EXPECT_EQ(g_Dsp.m_bPower[p], static_cast<int>((batch[0].mask >> p) & 1u));
}

// Each way in, while the chain streams: the change waits for the next block boundary (the field is
// untouched until the audio side applies it) and is then heard exactly as if it had been applied
// there. The reference run makes the same change with nothing streaming.
TEST_F(HandOver, EveryWriterIsHeardAtTheNextBlockBoundary) {
    CPresetList presets(0);
    CMidiControl midi;
    const std::string map = "1 12 knob 3 3\n";  // the Echo's Feedback
    midi.SetMap(ParseMidiMap(map.data(), map.size()));
    midi.SetPresetList(&presets);
    ControlContext context;
    context.pList = &presets;
    // A factory preset with a value that differs from the stage's default.
    int preset = -1, presetPanel = 0;
    for (int i = 0; i < presets.m_iCount && preset < 0; ++i) {
        const CPresetEffect* e = presets.m_pPreset[i]->m_pEffect[0];
        const float* field = e && e->m_iEffect != kEcho ? PresetField(e->m_iEffect, 0) : nullptr;
        if (field && ClampToFieldRange(e->m_iEffect, 0, e->m_fValue[0]) != *field) {
            preset = i;
            presetPanel = e->m_iEffect;
        }
    }
    ASSERT_GE(preset, 0);
    const float* feedback = &g_Dsp.m_Delay2.m_fFeedback;
    const float* delay = &g_Dsp.m_Delay2.m_fDelay;
    struct Writer {
        const char* name;
        std::function<void()> write;
        const float* field;  // a field the change moves
    };
    const Writer writers[] = {
        {"knob turn",
         [] {
             g_XEffects.m_Panel[kEcho].m_Knob[1].m_fValue = 0.004f;
             RecomputePanel(kEcho, 1);
         },
         delay},
        {"preset click",
         [&] {
             presets.m_iSelected = preset;
             presets.Apply();
         },
         PresetField(presetPanel, 0)},
        {"MIDI controller",
         [&] {
             const uint8_t cc[3] = {0xB0, 12, 127};
             midi.Handle(cc, 3);
         },
         feedback},
        {"control command", [&] { EXPECT_EQ(RunControlCommand("set 3:0.2,0.003,0.8", context), "ok set 3"); },
         delay},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        std::vector<std::vector<float>> runs[2];
        for (int streaming = 1; streaming >= 0; --streaming) {
            Restart();
            const float echo[3] = {0.5f, 0.002f, 0.3f};
            ApplyPanelSetting(kEcho, echo, 3);
            if (streaming) g_Dsp.BeginStreaming();
            std::vector<std::vector<float>>& out = runs[streaming];
            for (int b = 0; b < 6; ++b) out.push_back(Block());
            const float before = *w.field;
            w.write();
            if (streaming) {
                EXPECT_EQ(*w.field, before) << "the writer wrote the stage itself";
            }
            for (int b = 0; b < 6; ++b) out.push_back(Block());
            EXPECT_NE(*w.field, before);
            g_Dsp.EndStreaming();
        }
        for (size_t b = 0; b < runs[0].size(); ++b)
            EXPECT_TRUE(SameBits(runs[0][b], runs[1][b])) << "block " << b;
        EXPECT_FALSE(SameBits(runs[1][5], runs[1][11])) << "the change is heard";
    }
}

// MIDI on the audio thread moves no widget: the knob, the Power button and the preset selection
// follow only when the user-interface thread serves the dirty bits.
TEST_F(HandOver, TheAudioSideLeavesTheSurfaceToTheService) {
    CPresetList presets(0);
    CMidiControl midi;
    const std::string map = "1 12 knob 3 3\n1 13 power 12\n";
    midi.SetMap(ParseMidiMap(map.data(), map.size()));
    midi.SetPresetList(&presets);
    g_Dsp.BeginStreaming();
    const uint8_t knob[3] = {0xB0, 12, 127}, power[3] = {0xB0, 13, 127}, program[2] = {0xC0, 7};
    CKnob& feedback = g_XEffects.m_Panel[kEcho].m_Knob[2];
    const float shown = feedback.m_fValue;
    midi.Handle(knob, 3);
    midi.Handle(power, 3);
    midi.Handle(program, 2);
    Block();
    EXPECT_EQ(feedback.m_fValue, shown);
    EXPECT_EQ(g_XEffects.m_Panel[kTremelo].m_bPower, 0);
    EXPECT_EQ(presets.m_iSelected, 0);
    midi.Service();
    EXPECT_EQ(presets.m_iSelected, 7);
    for (int p = 0; p < kNumPanels; ++p) EXPECT_EQ(g_XEffects.m_Panel[p].m_bPower, g_Dsp.m_bPower[p]) << p;
    EXPECT_EQ(feedback.m_fValue, g_Dsp.ShownField(kEcho, 2));
}

// The audio thread's view of the list stays whole while presets are added: every position it sees
// is a preset, and the snapshots it no longer holds are freed.
TEST(PresetSnapshot, ReadersSeeWholeListsWhileItGrows) {
    CPresetList presets(0);
    const int factory = presets.m_iCount;
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const int count = presets.PublishedCount();
            if (count < factory || !presets.PublishedPreset(count - 1)) ++bad;
            if (presets.PublishedPreset(count + 5000)) ++bad;
            ++reads;
        }
    });
    PresetFileData data;
    data.numSettings = 1;
    data.setting[0].panel = kEcho;
    data.setting[0].numValues = 1;
    const std::string dir = MakeTempDir("preset-snapshot");
    for (int i = 0; i < 300; ++i) {
        const std::string path = dir + "/P" + std::to_string(i) + ".qpr";
        std::ofstream(path, std::ios::binary) << FormatPresetFile(data);
        ASSERT_EQ(presets.Load(path.c_str()), 1) << presets.LastError();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(presets.PublishedCount(), factory + 300);
}

}  // namespace

// The cabinet's switch and level reach the stage only at a block boundary while the chain streams,
// and what was applied is shown; a level that is no number is dropped.
TEST_F(HandOver, TheCabinetIsSwitchedAndSetAtTheNextBlockBoundary) {
    auto ir = std::make_shared<CImpulseResponse>();
    ir->channel[0] = {0.0f, 0.5f, 0.25f};
    ASSERT_TRUE(g_Dsp.m_Cabinet.Load(ir));
    g_Dsp.BeginStreaming();
    const std::vector<float> dry = Block();
    ASSERT_TRUE(g_Dsp.PostCabinetPower(true));
    ASSERT_TRUE(g_Dsp.PostCabinetLevel(-6.0f));
    EXPECT_EQ(g_Dsp.m_Cabinet.m_bOn, 0);
    EXPECT_EQ(g_Dsp.m_Cabinet.m_fLevel, 0.0f);
    EXPECT_EQ(g_Dsp.ShownCabinetOn(), 0);
    const std::vector<float> wet = Block();
    EXPECT_EQ(g_Dsp.m_Cabinet.m_bOn, 1);
    EXPECT_EQ(g_Dsp.m_Cabinet.m_fLevel, -6.0f);
    EXPECT_EQ(g_Dsp.ShownCabinetOn(), 1);
    EXPECT_EQ(g_Dsp.ShownCabinetLevel(), -6.0f);
    EXPECT_FALSE(SameBits(dry, wet)) << "the cabinet is heard";
    ASSERT_TRUE(g_Dsp.PostCabinetLevel(std::nanf("")));
    Block();
    EXPECT_EQ(g_Dsp.m_Cabinet.m_fLevel, -6.0f);
    g_Dsp.EndStreaming();
}

// The control channel's "cabinet FILE|off": the response read and handed over, the answer naming
// the file either way; a file that is no response leaves the cabinet as it was.
TEST_F(HandOver, TheCabinetCommandLoadsOrRefusesNamingTheFile) {
    const std::string dir = MakeTempDir("handover-cabinet");
    const std::string good = dir + "/Open Back.wav", empty = dir + "/empty.wav", none = dir + "/none.wav";
    const float h[2] = {0.5f, 0.25f};
    std::ofstream(good, std::ios::binary)
        << WavImage(3, 1, 48000, 32, std::string(reinterpret_cast<const char*>(h), sizeof h));
    std::ofstream(empty, std::ios::binary) << WavImage(3, 1, 48000, 32, "");
    ControlContext context;
    g_Dsp.BeginStreaming();
    struct Case {
        std::string command, answer;  // the answer's start
        int on;
        std::string source;
    };
    const Case cases[] = {
        {"cabinet", "error: cabinet takes FILE|off", 0, ""},
        {"cabinet " + good, "ok cabinet " + good, 1, good},
        {"cabinet " + none, "error: " + none + ": not a cabinet impulse response: ", 1, good},
        {"cabinet " + empty, "error: " + empty + ": not a cabinet impulse response: ", 1, good},
        {"cabinet off", "ok cabinet off", 0, good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string answer = RunControlCommand(c.command, context);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
        Block();
        EXPECT_EQ(g_Dsp.ShownCabinetOn(), c.on);
        const auto& source = g_Dsp.m_Cabinet.m_pSource;
        EXPECT_EQ(source ? source->path : "", c.source);
        g_MidiControl.Service();
    }
    g_Dsp.EndStreaming();
}
