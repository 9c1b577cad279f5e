// The stages' knob tables as the panels see them (dsp/Panels.h): every panel keeps the knobs, ranges
// and preset fields it had when they were written out per panel, the defaults are the stages' own
// initial values, and every row drives a member of the chain it is asked about.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "dsp/Panels.h"
#include "support/ChainHelpers.h"

namespace {

// Checks the stages' knob tables in two ways: against a frozen copy written out here, and against
// real chains. The first test walks both tables panel by panel and slot by slot, then spot-checks
// the ranges a preset field gets in the stage's own units. The other two resolve rows to float
// members of a CDsp, one comparing their initial values with the table's defaults, the other
// checking where the pointers land. The frozen table is indexed by panel number, so its entries
// must stay in the order of the effect constants.
constexpr int kNumPanels = kNumEffects;
constexpr int P = kKindPlain, MS = kKindMs, PC = kKindPercent, HZ = kKindHz, DB = kKindDb,
              WAVE = kKindWaveform, NOTE = kKindNote, ONOFF = kKindOnOff, WHOLE = kKindWhole,
              BANDS = kKindBands;

// One slot of the frozen table, in the units of the knob rather than of the stage. Slots left out
// of an initialiser are zero-filled, which is what gives them a null label.
struct OldKnob {
    const char* label;  // null past the last slot
    int kind;
    // Compared with the row's own bounds without conversion: the Echo's Delay stands here as 1 to
    // 500, while PresetFieldRange reports the same row as 0.001 to 0.5 seconds.
    float min, max;  // milliseconds for MS
    int step;
};
// One panel of the frozen table. The slots written out, the knobs shown and the preset fields are
// three separate counts, and a panel may differ in each of them.
struct OldPanel {
    const char* title;
    // Neither count gives the number of slots: the Flanger shows 7 knobs but has 8 slots and 8
    // preset fields, Distortion has 7 slots with 6 shown and 6 preset, and the Synth has 3 slots
    // but 5 preset fields.
    int numShown, numPreset;
    // The longest panels here fill 9 entries, so a null label still follows them.
    OldKnob knob[10];
};

// The panels as they were written before the stages held their tables.
const OldPanel kOldPanels[kNumPanels] = {
    {"Chorus",
     5,
     5,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"Rate", HZ, 0, 10, 1},
      {"Depth", MS, 0, 20, 1},
      {"Delay", MS, 1, 30, 1},
      {"Delay Pan", MS, -20, 20, 1}}},
    {"Flanger",
     7,
     8,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"Rate", HZ, 0, 10, 1},
      {"Depth", MS, 0, 10, 1},
      {"Delay", MS, 1, 10, 1},
      {"Feedback", PC, -0.6f, 0.6f, 1},
      {"Delay Pan", MS, -10, 10, 1},
      {"Waveform", WAVE, 1, 5, 1},
      {"Phase", P, 0, 359, 1}}},
    {"Phaser",
     6,
     6,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"Rate", HZ, 0, 10, 1},
      {"Low Freq", HZ, 100, 1000, 1},
      {"Swp Depth", P, 0.1f, 4, 1},
      {"Res", P, 0.1f, 0.9f, 1},
      {"Stages", WHOLE, 2, 12, 2}}},
    {"Echo", 3, 3, {{"Wet/Dry", PC, 0, 1, 1}, {"Delay", MS, 1, 500, 1}, {"Feedback", PC, -0.9f, 0.9f, 1}}},
    {"MT Echo",
     8,
     8,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"Delay", MS, 1, 2000, 1},
      {"Feedback", PC, -0.9f, 0.9f, 1},
      {"Num Taps", WHOLE, 1, 10, 1},
      {"Tap Delay", MS, 1, 1000, 1},
      {"Tap Decay", P, 0.1f, 1, 1},
      {"Delay Pan", MS, -100, 100, 1},
      {"Crossover", PC, 0, 1, 1}}},
    {"MB Echo",
     4,
     4,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"Delay", MS, 1, 2000, 1},
      {"Direction", WHOLE, 0, 1, 1},
      {"Num Bands", BANDS, 4, 60, 1}}},
    {"Reverb",
     3,
     4,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"PreDelay", MS, 1, 30, 1},
      {"Room Size", P, 0.1f, 1, 1},
      {"Stereo", PC, 0, 1, 1}}},
    {"Distortion",
     6,
     6,
     {{"Volume", DB, 0, 12, 1},
      {"Gain", DB, 0, 30, 1},
      {"Distortion", P, 1, 10, 1},
      {"Bass", DB, -12, 12, 1},
      {"Mid", DB, -12, 12, 1},
      {"Treble", DB, -12, 12, 1},
      {"Dist Type", P, 0, 1, 1}}},
    {"MB Dist",
     8,
     8,
     {{"Volume", DB, -12, 12, 1},
      {"Gain", DB, 0, 40, 1},
      {"Num Bands", BANDS, 4, 12, 1},
      {"Bass Dist", DB, -12, 12, 1},
      {"Mid 1 Dist", DB, -12, 12, 1},
      {"Mid 2 Dist", DB, -12, 12, 1},
      {"Treble Dist", DB, -12, 12, 1},
      {"Delay", MS, 0, 250, 1}}},
    {"MB Fuzz", 3, 3, {{"Volume", DB, 0, 12, 1}, {"Fuzz", DB, 0, 20, 1}, {"Num Bands", BANDS, 4, 12, 1}}},
    {"Wah Wah",
     5,
     5,
     {{"Rate", HZ, 0, 10, 1},
      {"Depth", P, 0, 1, 1},
      {"Sens.", P, 0, 60000, 1},
      {"Low Freq", HZ, 100, 1000, 1},
      {"Swp Depth", P, 0.1f, 4, 1},
      {"Bandwidth", P, 0.25f, 10, 1}}},
    {"Vibrato", 3, 3, {{"Rate", HZ, 0.1f, 10, 1}, {"Depth", MS, 0, 10, 1}, {"Waveform", WAVE, 1, 5, 1}}},
    {"Tremelo", 3, 3, {{"Rate", HZ, 0.1f, 10, 1}, {"Depth", PC, 0, 1, 1}, {"Waveform", WAVE, 1, 5, 1}}},
    {"Ring Mod",
     4,
     4,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"Mod Rate", HZ, 1, 400, 1},
      {"Mod Depth", P, 0, 1, 1},
      {"Waveform", WAVE, 1, 3, 1}}},
    {"NoiseGate",
     3,
     3,
     {{"Attack", MS, 10, 100, 1}, {"Release", MS, 10, 500, 1}, {"Threshold", P, 10, 10000, 1}}},
    {"Equaliser",
     9,
     9,
     {{"80Hz", DB, -12, 12, 1},
      {"160Hz", DB, -12, 12, 1},
      {"320Hz", DB, -12, 12, 1},
      {"640Hz", DB, -12, 12, 1},
      {"1 KHz", DB, -12, 12, 1},
      {"2 KHz", DB, -12, 12, 1},
      {"5 KHz", DB, -12, 12, 1},
      {"10 KHz", DB, -12, 12, 1},
      {"20 KHz", DB, -12, 12, 1}}},
    {"Filters",
     9,
     9,
     {{"LpStages", WHOLE, 0, 4, 1},
      {"LP Freq", HZ, 20, 10000, 1},
      {"LP Q", P, 0.1f, 1, 1},
      {"HpStages", WHOLE, 0, 4, 1},
      {"HP Freq", HZ, 20, 10000, 1},
      {"HP Q", P, 0.1f, 1, 1},
      {"BpStages", WHOLE, 0, 4, 1},
      {"BP Freq", HZ, 20, 10000, 1},
      {"BP BW", P, 0.08333f, 10, 1}}},
    // Two more preset fields follow the knobs: the vibrato rate and depth.
    {"Synth", 3, 5, {{"Wet/Dry", PC, 0, 1, 1}, {"Waveform", WAVE, 1, 8, 1}, {"Timbre", WHOLE, 1, 15, 1}}},
    {"Quad",
     7,
     7,
     {{"Wet/Dry", PC, 0, 1, 1},
      {"Rate", HZ, 0.1f, 1, 1},
      {"Rate Sep.", HZ, 0.1f, 1, 1},
      {"Depth", MS, 1, 5, 1},
      {"Delay", MS, 1, 5, 1},
      {"Feedback", PC, -0.6f, 0.6f, 1},
      {"Invert", ONOFF, 0, 1, 1}}},
    // The tuner draws its own display instead of knobs; its slots are read only by a preset save.
    {"Tuner", 3, 0, {{"TuningFreq", HZ, 0, 1000, 1}, {"Freq", HZ, 0, 1000, 1}, {"Note", NOTE, 0, 12, 1}}},
    {"Pre EQ", 3, 3, {{"Bass", DB, -12, 12, 1}, {"Mid", DB, -12, 12, 1}, {"Treble", DB, -12, 12, 1}}},
    {"Post EQ", 3, 3, {{"Bass", DB, -12, 12, 1}, {"Mid", DB, -12, 12, 1}, {"Treble", DB, -12, 12, 1}}},
};

// Counts the leading entries that have a label. The bound is tested before the label is read, so a
// panel filling all 10 entries would end the loop without reading past the array.
int OldSlots(const OldPanel& p) {
    int n = 0;
    while (n < 10 && p.knob[n].label) ++n;
    return n;
}

TEST(PanelTables, EveryPanelKeepsItsKnobsRangesAndPresetFields) {
    for (int p = 0; p < kNumPanels; ++p) {
        const OldPanel& old = kOldPanels[p];
        SCOPED_TRACE(old.title);
        EXPECT_STREQ(PanelTitle(p), old.title);
        EXPECT_EQ(PanelKnobCount(p), old.numShown);
        EXPECT_EQ(PresetFieldCount(p), old.numPreset);
        // Fatal, because the loop below indexes both tables with the same slot number.
        ASSERT_EQ(PanelSlotCount(p), OldSlots(old));
        for (int s = 0; s < OldSlots(old); ++s) {
            SCOPED_TRACE(old.knob[s].label);
            // A slot is first turned into a row index and then into the row, so this covers the
            // slot mapping as well as the row's contents.
            const ParamRow* row = PanelRow(p, SlotRow(p, s));
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->label, old.knob[s].label);
            EXPECT_EQ(row->kind, old.knob[s].kind);
            EXPECT_EQ(row->min, old.knob[s].min);
            EXPECT_EQ(row->max, old.knob[s].max);
            EXPECT_EQ(row->step, old.knob[s].step);
        }
        // The first slot past the end must give -1. For the Synth that is slot 3, although preset
        // fields 3 and 4 exist there; its preset mapping ends only at field 5.
        EXPECT_EQ(SlotRow(p, OldSlots(old)), -1);
        EXPECT_EQ(PresetRow(p, old.numPreset), -1);
    }
    // A panel number one past the end yields an empty title, not null, and a negative one yields
    // no row.
    EXPECT_STREQ(PanelTitle(kNumPanels), "");
    EXPECT_EQ(PanelRow(-1, 0), nullptr);

    // Preset fields in the stage's units; the synthesiser's vibrato has no knob and a range of its own.
    struct Field {
        int panel, field;
        const char* label;
        float min, max;
        const char* unit;
    };
    const Field fields[] = {
        {kEcho, 1, "Delay", 0.001f, 0.5f, "s"},   {kNoiseGate, 0, "Attack", 0.01f, 0.1f, "s"},
        {kFlanger, 7, "Phase", 0, 359, ""},       {kReverb, 3, "Stereo", 0, 1, ""},
        {kSynth, 3, "Vibrato Rate", 0, 100, ""},  {kSynth, 4, "Vibrato Depth", 0, 100, ""},
        {kEqualiser, 8, "20 KHz", -12, 12, "dB"}, {kFilters, 7, "BP Freq", 20, 10000, "Hz"},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.label);
        FieldRange r;
        // Fatal, so that the range is read only after the call has filled it.
        ASSERT_TRUE(PresetFieldRange(f.panel, f.field, &r));
        EXPECT_STREQ(r.label, f.label);
        // Exact comparison: the conversion from milliseconds has to land on the very float of the
        // literal, as 500 does on 0.5f.
        EXPECT_EQ(r.min, f.min);
        EXPECT_EQ(r.max, f.max);
        EXPECT_STREQ(r.unit, f.unit);
    }
    // Slots that are no preset field, and a panel without any.
    FieldRange r;
    // Field 6 is Distortion's seventh slot, "Dist Type", just past its 6 preset fields; field 5 of
    // Wah Wah is "Bandwidth" in the same way. The Tuner has no preset fields, so even field 0 is
    // refused.
    EXPECT_FALSE(PresetFieldRange(kDistortion, 6, &r));
    EXPECT_FALSE(PresetFieldRange(kWahWah, 5, &r));
    EXPECT_FALSE(PresetFieldRange(kTuner, 0, &r));

    const char* mixer[4] = {"Vol In", "Bal In", "Vol Out", "Bal Out"};
    // The count is settled before the loop asks for rows 0 to 3.
    ASSERT_EQ(g_MixerParams.count, 4);
    for (int k = 0; k < 4; ++k) {
        const ParamRow& row = g_MixerParams.row(k);
        EXPECT_STREQ(row.label, mixer[k]);
        EXPECT_EQ(row.kind, kKindPlain);
        EXPECT_EQ(row.min, 0.01f);
        EXPECT_EQ(row.max, 1.0f);
    }
}

// Every row's field in a chain of its own, with the Equaliser's gains made (they exist only after
// Init); null for the rows that drive nothing.
struct Chain {
    // Members are built in declaration order and destroyed in reverse, so the tables exist before
    // the chain is made and outlast it.
    CTablesScope tables{48000.0f, 256};
    std::unique_ptr<CDsp> dsp = std::make_unique<CDsp>();
    // A constructor cannot use the fatal ASSERT macros, which return from the function; a failed
    // Init is recorded and the test goes on.
    Chain() { EXPECT_EQ(dsp->m_Equaliser.Init(TestStream()), 1); }
    // The destructor's body runs before the members go, so the chain is still alive when the gains
    // are released.
    ~Chain() { dsp->m_Equaliser.Release(); }
};

// Uses a chain on which no Init has run, so each field read still holds the value its construction
// gave it.
TEST(PanelTables, DefaultsAreTheStagesOwnAndInRange) {
    const std::unique_ptr<CDsp> fresh = std::make_unique<CDsp>();
    auto check = [&](const PanelParams& view, int i) {
        const ParamRow& row = view.row(i);
        SCOPED_TRACE(std::string(view.title) + " \"" + row.label + "\"");
        const float* field = view.field(*fresh, i);
        // Rows without a field in this chain have no initial value to compare and are passed over.
        if (!field) return;
        // The default is already in the stage's units, unlike the row's bounds, which RowRange
        // converts before the two checks below.
        EXPECT_EQ(*field, row.def);
        const FieldRange r = RowRange(row);
        EXPECT_GE(row.def, r.min);
        EXPECT_LE(row.def, r.max);
    };
    for (const PanelParams& view : g_PanelParams)
        for (int i = 0; i < view.count; ++i) check(view, i);
    for (int i = 0; i < g_MixerParams.count; ++i) check(g_MixerParams, i);
    // The Equaliser's gains are made by Init, each at m_fInitGainDb.
    for (int i = 0; i < g_PanelParams[kEqualiser].count; ++i)
        EXPECT_EQ(g_PanelParams[kEqualiser].row(i).def, fresh->m_Equaliser.m_fInitGainDb);
}

// Resolves each panel and mixer row against one chain and sorts the results into fields seen and
// rows that drive nothing.
TEST(PanelTables, EveryRowDrivesAMemberOfTheChainAskedOrNothing) {
    Chain c;
    const char* base = reinterpret_cast<const char*>(c.dsp.get());
    // Read after Chain has run Init, which makes this array.
    const float* gains = c.dsp->m_Equaliser.m_pfGainDb;
    // Shared by all calls of the lambda, so a member driven from two different panels, or from a
    // panel and the mixer, is caught too.
    std::set<const float*> seen;
    std::set<std::string> inert;
    auto check = [&](const PanelParams& view, int i) {
        const ParamRow& row = view.row(i);
        // The panel title is part of the name because labels such as "Delay" and "Rate" occur on
        // several panels.
        const std::string name = std::string(view.title) + " \"" + row.label + "\"";
        SCOPED_TRACE(name);
        const float* field = view.field(*c.dsp, i);
        if (!field) {
            inert.insert(name);
            return;
        }
        // Taken as a byte address because sizeof(CDsp) counts bytes; adding it to a float pointer
        // would stretch the range fourfold.
        const char* at = reinterpret_cast<const char*>(field);
        const bool inChain = at >= base && at < base + sizeof(CDsp);
        // A field must lie inside this chain object or inside its Equaliser's gain array; a row
        // bound to another chain would meet neither condition.
        EXPECT_TRUE(inChain || (field >= gains && field < gains + c.dsp->m_Equaliser.m_iAllocBands));
        EXPECT_TRUE(seen.insert(field).second) << "a second row drives the same member";
    };
    for (const PanelParams& view : g_PanelParams)
        for (int i = 0; i < view.count; ++i) check(view, i);
    for (int i = 0; i < g_MixerParams.count; ++i) check(g_MixerParams, i);
    const std::set<std::string> expected = {"Distortion \"Dist Type\"", "Wah Wah \"Bandwidth\"",
                                            "Tuner \"Note\""};
    // Comparing whole sets fails both ways: when a further row loses its field, and when one of
    // these three gains one.
    EXPECT_EQ(inert, expected);
}

}  // namespace
