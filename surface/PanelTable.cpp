/*
 * Holds the constant description of the panels and answers questions about slot counts and
 * accepted ranges from it. A row's position is its panel number and a knob's position its slot
 * number, so moving either one breaks the setup order, the extra field list and the field lists in
 * PanelBindings.cpp. PresetFieldRange is where panel units become stage units, and
 * ClampToFieldRange relies on it to limit incoming values. Nothing here changes at run time.
 */
#include "surface/PanelTable.h"

namespace {

constexpr int P = kKindPlain, MS = kKindMs, PC = kKindPercent, HZ = kKindHz, DB = kKindDb,
              WAVE = kKindWaveform, NOTE = kKindNote, ONOFF = kKindOnOff, WHOLE = kKindWhole,
              BANDS = kKindBands;

}  // namespace

// clang-format off
const PanelDef g_PanelTable[kNumPanels] = {
    {"Chorus", 5, 5, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Rate",       HZ,     0,   10, 1},
        {"Depth",      MS,     0,   20, 1},
        {"Delay",      MS,     1,   30, 1},
        {"Delay Pan",  MS,   -20,   20, 1}}},
    {"Flanger", 7, 8, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Rate",       HZ,     0,   10, 1},
        {"Depth",      MS,     0,   10, 1},
        {"Delay",      MS,     1,   10, 1},
        {"Feedback",   PC,  -0.6f, 0.6f, 1},
        {"Delay Pan",  MS,   -10,   10, 1},
        {"Waveform",   WAVE,   1,    5, 1},
        {"Phase",      P,      0,  359, 1}}},
    {"Phaser", 6, 6, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Rate",       HZ,     0,   10, 1},
        {"Low Freq",   HZ,   100, 1000, 1},
        {"Swp Depth",  P,   0.1f,    4, 1},
        {"Res",        P,   0.1f, 0.9f, 1},
        {"Stages",     WHOLE,  2,   12, 2}}},
    {"Echo", 3, 3, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Delay",      MS,     1,  500, 1},
        {"Feedback",   PC,  -0.9f, 0.9f, 1}}},
    {"MT Echo", 8, 8, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Delay",      MS,     1, 2000, 1},
        {"Feedback",   PC,  -0.9f, 0.9f, 1},
        {"Num Taps",   WHOLE,  1,   10, 1},
        {"Tap Delay",  MS,     1, 1000, 1},
        {"Tap Decay",  P,   0.1f,    1, 1},
        {"Delay Pan",  MS,  -100,  100, 1},
        {"Crossover",  PC,     0,    1, 1}}},
    {"MB Echo", 4, 4, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Delay",      MS,     1, 2000, 1},
        {"Direction",  WHOLE,  0,    1, 1},
        {"Num Bands",  BANDS,  4,   60, 1}}},
    {"Reverb", 3, 4, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"PreDelay",   MS,     1,   30, 1},
        {"Room Size",  P,   0.1f,    1, 1},
        {"Stereo",     PC,     0,    1, 1}}},
    {"Distortion", 6, 6, {
        {"Volume",     DB,     0,   12, 1},
        {"Gain",       DB,     0,   30, 1},
        {"Distortion", P,      1,   10, 1},
        {"Bass",       DB,   -12,   12, 1},
        {"Mid",        DB,   -12,   12, 1},
        {"Treble",     DB,   -12,   12, 1},
        {"Dist Type",  P,      0,    1, 1}}},
    {"MB Dist", 8, 8, {
        {"Volume",      DB,  -12,   12, 1},
        {"Gain",        DB,    0,   40, 1},
        {"Num Bands",   BANDS, 4,   12, 1},
        {"Bass Dist",   DB,  -12,   12, 1},
        {"Mid 1 Dist",  DB,  -12,   12, 1},
        {"Mid 2 Dist",  DB,  -12,   12, 1},
        {"Treble Dist", DB,  -12,   12, 1},
        {"Delay",       MS,    0,  250, 1}}},
    {"MB Fuzz", 3, 3, {
        {"Volume",     DB,     0,   12, 1},
        {"Fuzz",       DB,     0,   20, 1},
        {"Num Bands",  BANDS,  4,   12, 1}}},
    {"Wah Wah", 5, 5, {
        {"Rate",       HZ,     0,   10, 1},
        {"Depth",      P,      0,    1, 1},
        {"Sens.",      P,      0, 60000, 1},
        {"Low Freq",   HZ,   100, 1000, 1},
        {"Swp Depth",  P,   0.1f,    4, 1},
        {"Bandwidth",  P,  0.25f,   10, 1}}},
    {"Vibrato", 3, 3, {
        {"Rate",       HZ,  0.1f,   10, 1},
        {"Depth",      MS,     0,   10, 1},
        {"Waveform",   WAVE,   1,    5, 1}}},
    {"Tremelo", 3, 3, {
        {"Rate",       HZ,  0.1f,   10, 1},
        {"Depth",      PC,     0,    1, 1},
        {"Waveform",   WAVE,   1,    5, 1}}},
    {"Ring Mod", 4, 4, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Mod Rate",   HZ,     1,  400, 1},
        {"Mod Depth",  P,      0,    1, 1},
        {"Waveform",   WAVE,   1,    3, 1}}},
    {"NoiseGate", 3, 3, {
        {"Attack",     MS,    10,  100, 1},
        {"Release",    MS,    10,  500, 1},
        {"Threshold",  P,     10, 10000, 1}}},
    {"Equaliser", 9, 9, {
        {"80Hz",       DB,   -12,   12, 1},
        {"160Hz",      DB,   -12,   12, 1},
        {"320Hz",      DB,   -12,   12, 1},
        {"640Hz",      DB,   -12,   12, 1},
        {"1 KHz",      DB,   -12,   12, 1},
        {"2 KHz",      DB,   -12,   12, 1},
        {"5 KHz",      DB,   -12,   12, 1},
        {"10 KHz",     DB,   -12,   12, 1},
        {"20 KHz",     DB,   -12,   12, 1}}},
    {"Filters", 9, 9, {
        {"LpStages",   WHOLE,  0,    4, 1},
        {"LP Freq",    HZ,    20, 10000, 1},
        {"LP Q",       P,   0.1f,    1, 1},
        {"HpStages",   WHOLE,  0,    4, 1},
        {"HP Freq",    HZ,    20, 10000, 1},
        {"HP Q",       P,   0.1f,    1, 1},
        {"BpStages",   WHOLE,  0,    4, 1},
        {"BP Freq",    HZ,    20, 10000, 1},
        {"BP BW",      P, 0.08333f,  10, 1}}},
    // Two more preset fields follow the knobs: the vibrato rate and depth.
    {"Synth", 3, 5, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Waveform",   WAVE,   1,    8, 1},
        {"Timbre",     WHOLE,  1,   15, 1}}},
    {"Quad", 7, 7, {
        {"Wet/Dry",    PC,     0,    1, 1},
        {"Rate",       HZ,  0.1f,    1, 1},
        {"Rate Sep.",  HZ,  0.1f,    1, 1},
        {"Depth",      MS,     1,    5, 1},
        {"Delay",      MS,     1,    5, 1},
        {"Feedback",   PC,  -0.6f, 0.6f, 1},
        {"Invert",     ONOFF,  0,    1, 1}}},
    // The tuner draws its own display instead of knobs; its slots are read only by a preset save.
    {"Tuner", 3, 0, {
        {"TuningFreq", HZ,     0, 1000, 1},
        {"Freq",       HZ,     0, 1000, 1},
        {"Note",       NOTE,   0,   12, 1}}},
    {"Pre EQ", 3, 3, {
        {"Bass",       DB,   -12,   12, 1},
        {"Mid",        DB,   -12,   12, 1},
        {"Treble",     DB,   -12,   12, 1}}},
    {"Post EQ", 3, 3, {
        {"Bass",       DB,   -12,   12, 1},
        {"Mid",        DB,   -12,   12, 1},
        {"Treble",     DB,   -12,   12, 1}}},
};
// clang-format on

const int g_PanelSetupOrder[kNumPanels] = {0,  1,  4,  3,  6,  7,  20, 21, 14, 10, 11,
                                           12, 13, 19, 16, 17, 15, 5,  8,  9,  2,  18};

// The index is the knob number that MixerParam takes.
const char* const g_szMixerKnobLabel[4] = {"Vol In", "Bal In", "Vol Out", "Bal Out"};

// The result is never null and points to constant text, so callers can print it directly and must
// not free it.
const char* PanelTitle(int panel) {
    if (panel < 0 || panel >= kNumPanels) return "";
    return g_PanelTable[panel].title;
}

namespace {

// Gives a range to a preset field that has no KnobDef. The range is returned unconverted, so it
// must already be in the units the stage stores.
struct ExtraFieldDef {
    int panel, field;
    FieldRange range;
};

// Preset fields beyond the knob slots. The synthesiser's vibrato is a phase step per oscillator
// update and a depth in table entries; presets use 1 and 1.
const ExtraFieldDef kExtraFields[] = {
    {17, 3, {"Vibrato Rate", 0, 100, ""}},
    {17, 4, {"Vibrato Depth", 0, 100, ""}},
};

// Names the unit of the stored value, not the displayed one: a millisecond knob gives "s" because
// its range is divided by 1000 before it is returned. Percent falls to the empty string, since its
// range stays a fraction.
const char* KindUnit(int kind) {
    switch (kind) {
        case kKindMs:
            return "s";
        case kKindHz:
            return "Hz";
        case kKindDb:
            return "dB";
        default:
            return "";
    }
}

}  // namespace

// Looks in the extra list first and then at the knob slots. When it returns false, *pRange is left
// untouched, so the caller must test the result before reading it.
bool PresetFieldRange(int panel, int field, FieldRange* pRange) {
    // The limit is numPreset, not the number of slots. The Distortion's "Dist Type" is slot 6 of a
    // panel with six preset fields, so it is refused although it has a label, and every field of
    // the tuner is refused because its count is 0.
    if (panel < 0 || panel >= kNumPanels || field < 0 || field >= g_PanelTable[panel].numPreset) return false;
    // This has to come before the slot test below: the synthesiser has three slots, so its fields
    // 3 and 4 would be rejected there.
    for (const ExtraFieldDef& e : kExtraFields) {
        if (e.panel == panel && e.field == field) {
            *pRange = e.range;
            return true;
        }
    }
    // Should a row count more preset fields than it has slots or extra ranges for, this keeps a
    // zero-filled KnobDef with a null label from being returned.
    if (field >= PanelSlotCount(panel)) return false;
    // For the Chorus "Delay", field 3, the row's 1 to 30 becomes 0.001 to 0.03 with unit "s". The
    // Flanger's "Feedback" keeps -0.6 to 0.6 with no unit.
    const KnobDef& k = g_PanelTable[panel].knob[field];
    // Milliseconds to seconds by division: 10 ms gives the float nearest 0.01, as "0.01" reads.
    const float scale = k.kind == kKindMs ? 1000.0f : 1.0f;
    *pRange = FieldRange{k.label, k.min / scale, k.max / scale, KindUnit(k.kind)};
    return true;
}

// Expects v in stage units: for the Chorus "Delay" 0.5 means half a second and comes back as 0.03,
// and 0.02 passes unchanged.
float ClampToFieldRange(int panel, int field, float v) {
    FieldRange r;
    if (!PresetFieldRange(panel, field, &r)) return v;
    // Written as a negated >= because a comparison with NaN is false: this form catches NaN,
    // whereas v < r.min would let it through to the stage.
    if (!(v >= r.min)) return r.min;
    return v > r.max ? r.max : v;
}

// Counts up to the first null label, so a row must not have gaps: slots behind one would be
// ignored. The result can exceed numShown, as for the Distortion with 7 slots and 6 shown. The
// size test comes first so that a row with all ten slots filled is not read past its end.
int PanelSlotCount(int panel) {
    if (panel < 0 || panel >= kNumPanels) return 0;
    int n = 0;
    while (n < kMaxPanelKnobs && g_PanelTable[panel].knob[n].label) ++n;
    return n;
}
