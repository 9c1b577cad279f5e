// The factory presets against their table, written here by panel title and knob label: applying
// each switches on exactly its panels and writes exactly its values, and nothing else changes.

#include <cstring>
#include <utility>
#include <vector>

#include "PresetFixture.h"

namespace {

using Field = std::pair<const char*, float>;
// Panels and fields are named by their on-screen text and looked up when the test runs, so this
// table does not depend on panel numbers or field order. A renamed title or label makes the lookup
// fail.
struct PanelExpect {
    const char* title;
    std::vector<Field> fields;
};
// A panel missing from the list is expected to be off after the preset is applied, so an empty
// list means that everything is off.
struct PresetExpect {
    const char* name;
    std::vector<PanelExpect> panels;
};

// Values as stored: times in seconds, percentages as fractions, gains in dB.
const PanelExpect kMbDistPlain{"MB Dist",
                               {{"Volume", 0},
                                {"Gain", 10},
                                {"Num Bands", 4},
                                {"Bass Dist", 0},
                                {"Mid 1 Dist", 0},
                                {"Mid 2 Dist", 0},
                                {"Treble Dist", 0},
                                {"Delay", 0}}};
// Only the values that differ between presets are parameters; the wet/dry mix of 0.5 and the
// stereo setting of 0 are the same wherever the table uses this panel.
PanelExpect Reverb(float preDelay, float room) {
    return {"Reverb", {{"Wet/Dry", 0.5f}, {"PreDelay", preDelay}, {"Room Size", room}, {"Stereo", 0}}};
}
// Depth comes last so that it can have a default, which means the arguments do not follow the
// order of the fields. Delay and pan are both in seconds and easy to swap.
PanelExpect Chorus(float rate, float delay, float pan, float depth = 0.0025f) {
    return {"Chorus",
            {{"Wet/Dry", 0.5f}, {"Rate", rate}, {"Depth", depth}, {"Delay", delay}, {"Delay Pan", pan}}};
}
PanelExpect MbDist(float volume, float gain, float bands, float bass, float mid1, float mid2, float treble,
                   float delay) {
    return {"MB Dist",
            {{"Volume", volume},
             {"Gain", gain},
             {"Num Bands", bands},
             {"Bass Dist", bass},
             {"Mid 1 Dist", mid1},
             {"Mid 2 Dist", mid2},
             {"Treble Dist", treble},
             {"Delay", delay}}};
}
// The title is a parameter because the equalisers before and after the distortion have the same
// three fields.
PanelExpect Eq3(const char* title, float bass, float mid, float treble) {
    return {title, {{"Bass", bass}, {"Mid", mid}, {"Treble", treble}}};
}
PanelExpect MbEcho(float wetDry, float delay, float direction, float bands) {
    return {"MB Echo",
            {{"Wet/Dry", wetDry}, {"Delay", delay}, {"Direction", direction}, {"Num Bands", bands}}};
}
// The two vibrato entries are not knob labels. FieldByLabel knows these exact spellings, and they
// must be listed because each field of a named panel has to be covered.
PanelExpect Synth(float wetDry, float waveform, float timbre) {
    return {"Synth",
            {{"Wet/Dry", wetDry},
             {"Waveform", waveform},
             {"Timbre", timbre},
             {"vibrato rate", 1},
             {"vibrato depth", 1}}};
}
const PanelExpect kPhaser{
    "Phaser",
    {{"Wet/Dry", 0.5f}, {"Rate", 0.25f}, {"Low Freq", 200}, {"Swp Depth", 2}, {"Res", 0.5f}, {"Stages", 4}}};
PanelExpect Flanger(float pan) {
    return {"Flanger",
            {{"Wet/Dry", 0.5f},
             {"Rate", 0.25f},
             {"Depth", 0.005f},
             {"Delay", 0.005f},
             {"Feedback", 0.5f},
             {"Delay Pan", pan},
             {"Waveform", 1},
             {"Phase", 0}}};
}
PanelExpect MtEcho(float taps, float tapDelay, float pan) {
    return {"MT Echo",
            {{"Wet/Dry", 0.5f},
             {"Delay", 0.5f},
             {"Feedback", 0.45f},
             {"Num Taps", taps},
             {"Tap Delay", tapDelay},
             {"Tap Decay", 0.7f},
             {"Delay Pan", pan},
             {"Crossover", 0.5f}}};
}

// The position in this table is the position in the preset list, and the tests below also select
// by number, such as 3, 12 and 21. An entry inserted in the middle shifts those. The table is
// built on the first call and lives until the program ends, so references into it stay valid.
const std::vector<PresetExpect>& Expected() {
    static const std::vector<PresetExpect> k = {
        {"Clean", {}},
        {"80s Pop", {Chorus(1.1f, 0.02f, 0.01f), Reverb(0.02f, 0.5f)}},
        {"70s Funky",
         {MbDist(6, 10, 4, 0, 0, 0, 0, 0),
          {"Wah Wah", {{"Rate", 2}, {"Depth", 1}, {"Sens.", 500}, {"Low Freq", 250}, {"Swp Depth", 3}}}}},
        {"Transistor Radio",
         {Eq3("Pre EQ", -12, 9, -12), MbDist(-6, 10, 4, 0, 0, 0, 0, 0), Eq3("Post EQ", -12, 9, -12)}},
        {"Metal rhythm", {MbDist(0, 20, 4, 0, 0, 0, 12, 0)}},
        {"Big Scoop", {Eq3("Pre EQ", 3, -3, 3), kMbDistPlain, Eq3("Post EQ", 3, -3, 3)}},
        {"Two Scoops", {Eq3("Pre EQ", -3, 3, -3), kMbDistPlain, Eq3("Post EQ", -3, 3, -3)}},
        {"Midband madness",
         {Chorus(0.33f, 0.005f, 0.005f), Eq3("Pre EQ", -3, 3, -3), MbDist(-3, 20, 4, 0, -12, -12, 0, 0.02f),
          Eq3("Post EQ", 3, -3, 3)}},
        {"Rock lead", {kMbDistPlain}},
        {"Wide and Wahish", {MbDist(0, 10, 12, 0, 0, 0, 0, 0.25f)}},
        {"Flanged distortion", {kMbDistPlain, Flanger(0.005f)}},
        {"Phased distortion", {MbDist(-3, 10, 4, 0, 0, 0, 0, 0), kPhaser}},
        {"Pure Metal",
         {MbDist(-6, 40, 4, -12, -12, -12, -12, 0),
          {"Equaliser",
           {{"80Hz", 5.11f},
            {"160Hz", 4},
            {"320Hz", 1.25f},
            {"640Hz", 0},
            {"1 KHz", 0},
            {"2 KHz", 0},
            {"5 KHz", 4},
            {"10 KHz", 4},
            {"20 KHz", -1.94f}}}}},
        {"Weird Wah", {MbEcho(0.25f, 0.25f, 0, 12)}},
        {"Phaser Gun", {MbEcho(0, 0.25f, 1, 60)}},
        {"Helicopter",
         {{"Tremelo", {{"Rate", 7}, {"Depth", 0.5f}, {"Waveform", 1}}},
          MbDist(6, 10, 12, 0, 0, 0, 0, 0.25f),
          Eq3("Post EQ", 0, 3, 0)}},
        {"Dialing tone",
         {{"Ring Mod", {{"Wet/Dry", 0}, {"Mod Rate", 400}, {"Mod Depth", 0.5f}, {"Waveform", 1}}}}},
        {"Weird echo",
         {MbEcho(0.5f, 0.25f, 0, 12),
          {"Echo", {{"Wet/Dry", 0.5f}, {"Delay", 0.25f}, {"Feedback", 0}}},
          {"Vibrato", {{"Rate", 5}, {"Depth", 0.0025f}, {"Waveform", 1}}},
          {"Tremelo", {{"Rate", 1}, {"Depth", 0.5f}, {"Waveform", 1}}},
          kPhaser}},
        {"Ultra echo",
         {MbEcho(0.5f, 0.25f, 0, 12),
          {"Echo", {{"Wet/Dry", 0.5f}, {"Delay", 0.2f}, {"Feedback", 0.45f}}},
          MtEcho(4, 0.05f, 0.025f)}},
        {"Machine gun echo", {MtEcho(4, 0.05f, 0.025f)}},
        {"Ping pong echos", {MtEcho(1, 0.1f, 0.1f)}},
        {"Synth acoustic intro", {Chorus(1.1f, 0.02f, 0), Reverb(0.02f, 0.5f), Synth(0.5f, 2, 9)}},
        {"Synth maxed out", {Chorus(1.1f, 0.02f, 0), Reverb(0.02f, 0.5f), Synth(0.5f, 4, 1), kPhaser}},
        {"Synth organ", {Reverb(0.02f, 0.5f), Synth(0, 2, 10)}},
        {"Synth woodwind", {Chorus(1.1f, 0.02f, 0), Reverb(0.02f, 0.5f), Synth(0.5f, 1, 1)}},
        {"Synth ice organ", {MbEcho(0.25f, 1, 0, 12), Reverb(0.02f, 0.5f), Synth(0.25f, 5, 9)}},
        {"Synth flanged", {Flanger(0), Synth(0.5f, 2, 1)}},
        {"Synth harpsichord", {Chorus(1.1f, 0.02f, 0), Reverb(0.02f, 0.5f), Synth(0.5f, 4, 1)}},
        {"Living room", {Reverb(0.005f, 0.2f)}},
        {"Club", {Reverb(0.015f, 0.5f)}},
        {"Hall", {Reverb(0.02f, 0.75f)}},
        {"Arena", {Reverb(0.03f, 1)}},
        {"Dist + Living room", {Reverb(0.005f, 0.2f), kMbDistPlain}},
        {"Dist + Club", {Reverb(0.015f, 0.5f), kMbDistPlain}},
        {"Dist + Hall", {Reverb(0.02f, 0.75f), kMbDistPlain}},
        {"Dist + Arena", {Reverb(0.03f, 1), kMbDistPlain}},
    };
    return k;
}

// Returns -1 for an unknown title, which the caller must check before using the result as an array
// index.
int PanelByTitle(const char* title) {
    for (int p = 0; p < kNumPanels; ++p)
        if (std::strcmp(PanelTitle(p), title) == 0) return p;
    return -1;
}

// The preset field a label names: a knob label, or the synthesiser's two fields without a knob.
int FieldByLabel(int panel, const char* label) {
    // These two have no row whose label could match, so their field numbers are given directly,
    // before the search.
    if (panel == kSynth && std::strcmp(label, "vibrato rate") == 0) return 3;
    if (panel == kSynth && std::strcmp(label, "vibrato depth") == 0) return 4;
    // Walks the preset fields and goes through PresetRow to find the label of each. The result is
    // the field's number within the preset, as PresetField expects, and not the number of the
    // panel's row.
    for (int i = 0; i < PresetFieldCount(panel); ++i) {
        const ParamRow* row = PanelRow(panel, PresetRow(panel, i));
        // A field without a row is skipped, so it can't be found by label here.
        if (row && std::strcmp(row->label, label) == 0) return i;
    }
    return -1;
}

// The pointer leads to the live field and the value is a copy from the time of the snapshot, so
// comparing the two later shows whether the field has changed. The pointer also identifies the
// field when expected values are matched up.
struct FieldValue {
    float* field;
    float value;
};

// Every preset field of every panel with its value now; a field that is not bound fails the test
// with the panel's name.
std::vector<FieldValue> Snapshot() {
    std::vector<FieldValue> all;
    for (int p = 0; p < kNumPanels; ++p)
        for (int i = 0; i < PresetFieldCount(p); ++i) {
            float* f = PresetField(p, i);
            if (!f) {
                // This failure does not stop the test, so one run reports each unbound field. The
                // entry is left out because there is no value to read.
                ADD_FAILURE() << "panel " << p << " \"" << PanelTitle(p) << "\" field " << i
                              << " is not bound to its stage";
                continue;
            }
            all.push_back({f, *f});
        }
    return all;
}

using FactoryPresets = PresetTest;

TEST_F(FactoryPresets, ListHoldsThe36InOrder) {
    CPresetList list(0);
    ASSERT_EQ(list.m_iCount, 36);
    ASSERT_EQ(Expected().size(), 36u);
    // Names are cut to 19 characters, so "Synth acoustic intro" shows as "Synth acoustic intr".
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(list.m_pPreset[i]->m_szName, std::string(Expected()[i].name).substr(0, 19))
            << "position " << i;
    EXPECT_STREQ(list.m_pPreset[21]->m_szName, "Synth acoustic intr");
    // Settings are kept in the order they are added.
    const CPreset& radio = *list.m_pPreset[3];
    ASSERT_EQ(radio.m_iNumEffects, 3);
    EXPECT_EQ(radio.m_pEffect[0]->m_iEffect, kPreEQ);
    EXPECT_EQ(radio.m_pEffect[1]->m_iEffect, kMBDist);
    EXPECT_EQ(radio.m_pEffect[2]->m_iEffect, kPostEQ);
    EXPECT_EQ(radio.m_pEffect[1]->m_iNumValues, 0);
}

TEST_F(FactoryPresets, EachSwitchesOnExactlyItsPanelsWithExactlyItsValues) {
    // The one list and the stages are kept for all 36 presets, so each starts from the values the
    // previous one left. Fields that a preset does not name are therefore compared with the
    // snapshot and not with defaults.
    CPresetList list(0);
    for (int n = 0; n < 36; ++n) {
        const PresetExpect& want = Expected()[static_cast<size_t>(n)];
        SCOPED_TRACE(want.name);
        // Without this, panels left off by the previous preset would pass the check even if this
        // preset never switched them off.
        SwitchAllOn();  // every panel not named must go off, the tuner included
        // Has to be taken before Apply, as it supplies the expected value of the fields the preset
        // leaves alone.
        std::vector<FieldValue> before = Snapshot();

        list.m_iSelected = n;
        list.Apply();

        // The expected value of every field the preset names.
        std::vector<std::pair<float*, float>> named;
        bool on[kNumPanels] = {};
        for (const PanelExpect& pe : want.panels) {
            int p = PanelByTitle(pe.title);
            ASSERT_GE(p, 0) << pe.title;
            on[p] = true;
            // Together with the label lookups below, the equal count catches a field that was
            // added to a panel but not to this table.
            ASSERT_EQ(static_cast<int>(pe.fields.size()), PresetFieldCount(p))
                << pe.title << ": every field is set";
            for (const Field& f : pe.fields) {
                int i = FieldByLabel(p, f.first);
                ASSERT_GE(i, 0) << pe.title << " has no field \"" << f.first << "\"";
                float* field = PresetField(p, i);
                if (!field) continue;  // reported by Snapshot
                named.push_back({field, f.second});
            }
        }
        // The power switch and the lit tab are separate states and have to agree, for panels that
        // are off as well as for those that are on.
        for (int p = 0; p < kNumPanels; ++p) {
            EXPECT_EQ(g_XEffects.m_Panel[p].m_bPower, on[p] ? 1 : 0) << "panel " << PanelTitle(p);
            EXPECT_EQ(g_XEffects.m_TabButton[p].m_bLit, on[p] ? 1 : 0) << "tab " << PanelTitle(p);
        }
        for (const FieldValue& f : before) {
            // The old value is expected unless the preset names this field. After "Living room",
            // for example, the four reverb fields must hold 0.5, 0.005, 0.2 and 0, while a chorus
            // field must still equal its snapshot.
            float expected = f.value;
            for (const auto& nf : named)
                if (nf.first == f.field) expected = nf.second;
            // Exact comparison of floats works here because the values should be stored as
            // written; a conversion that rounds them would show up.
            EXPECT_EQ(*f.field, expected) << "a field of " << want.name;
        }
    }
}

TEST_F(FactoryPresets, CleanSwitchesEverythingOffAndChangesNoParameter) {
    CPresetList list(0);
    list.m_iSelected = 12;  // "Pure Metal" first, so the fields hold values that are not defaults
    list.Apply();
    // "Pure Metal" leaves most panels off, so they are switched on again to give "Clean" something
    // to switch off. The snapshot follows, so a change made by the switching itself is not blamed
    // on the preset.
    SwitchAllOn();
    std::vector<FieldValue> before = Snapshot();
    list.m_iSelected = 0;
    list.Apply();
    EXPECT_EQ(PanelsOn(), 0);
    for (const FieldValue& f : before) EXPECT_EQ(*f.field, f.value);
}

TEST_F(FactoryPresets, MultiBandStagesRunWithTheStoredBandCounts) {
    CPresetList list(0);
    list.m_iSelected = list.Find("Phaser Gun");
    list.Apply();
    // Reads the whole-number band count the stage runs with, not the knob's field, so it also
    // shows that Apply made the stage take up the new value.
    EXPECT_EQ(g_Dsp.m_MbEcho.m_iNumBands, 60);
    list.m_iSelected = list.Find("Wide and Wahish");
    list.Apply();
    EXPECT_EQ(g_Dsp.m_MbDist.m_iNumBands, 12);
}

TEST_F(FactoryPresets, EqualiserIsLeftAloneWhileItsGainsDoNotExist) {
    CPresetList list(0);
    // Has to come before Apply, since the case under test is a preset that names the equaliser
    // while its gains are gone.
    g_Dsp.Release();  // the gains live from InitDSP to Release
    list.m_iSelected = list.Find("Pure Metal");
    list.Apply();
    // The panel still has to switch on, and the distortion in the same preset must still receive
    // its gain of 40.
    EXPECT_EQ(g_XEffects.m_Panel[kEqualiser].m_bPower, 1);
    EXPECT_EQ(g_Dsp.m_MbDist.m_fGainDb, 40);
}

}  // namespace
