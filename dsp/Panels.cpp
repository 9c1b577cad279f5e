/*
 * Looks up the knobs of a panel by walking a table of rows. View ties each table to the address of
 * its stage inside CDsp, so a panel and row number lead to a description or to the float driven in
 * a given chain. Callers number things in three ways, as table rows, knob slots or preset fields,
 * and the lookups turn the last two into rows before reading a range.
 */
#include "dsp/Panels.h"

#include <iterator>

namespace {

// Stage and Table are template arguments, so the lambdas capture nothing and convert to the plain
// function pointers PanelParams holds. Pre EQ and Post EQ pass the same table and differ only in
// Stage.
template <auto Stage, const auto& Table>
constexpr PanelParams View(const char* title) {
    return {title, static_cast<int>(std::size(Table)), [](int i) -> const ParamRow& { return Table[i]; },
            [](CDsp& d, int i) -> float* {
                const auto field = Table[i].field;
                return field ? field(d.*Stage) : nullptr;
            }};
}

}  // namespace

// clang-format off
const PanelParams g_PanelParams[kNumEffects] = {
    View<&CDsp::m_Chorus,         CChorus::kParams>("Chorus"),
    View<&CDsp::m_Flanger,        CFlanger::kParams>("Flanger"),
    View<&CDsp::m_Phaser,         CPhaser4::kParams>("Phaser"),
    View<&CDsp::m_Delay2,         CDelay2::kParams>("Echo"),
    View<&CDsp::m_Delay,          CDelay::kParams>("MT Echo"),
    View<&CDsp::m_MbEcho,         CEQMulti2::kParams>("MB Echo"),
    View<&CDsp::m_Reverb,         CReverb::kParams>("Reverb"),
    View<&CDsp::m_Distortion,     CDistortion2::kParams>("Distortion"),
    View<&CDsp::m_MbDist,         CEQMulti::kDistParams>("MB Dist"),
    View<&CDsp::m_MbFuzz,         CEQMulti::kFuzzParams>("MB Fuzz"),
    View<&CDsp::m_WahWah,         CWahWah::kParams>("Wah Wah"),
    View<&CDsp::m_Vibrato,        CVibrato::kParams>("Vibrato"),
    View<&CDsp::m_Tremelo,        CTremelo::kParams>("Tremelo"),
    View<&CDsp::m_RingMod,        CRingModulator::kParams>("Ring Mod"),
    View<&CDsp::m_NoiseGate,      CNoiseGate::kParams>("NoiseGate"),
    View<&CDsp::m_Equaliser,      CEqualiser::kParams>("Equaliser"),
    View<&CDsp::m_Filters,        CFilters::kParams>("Filters"),
    View<&CDsp::m_GtrSynth,       CGtrSynth::kParams>("Synth"),
    View<&CDsp::m_Quad,           CQuad::kParams>("Quad"),
    View<&CDsp::m_Tuner,          CTuner2::kParams>("Tuner"),
    View<&CDsp::m_PreEq,          CDistortion::kParams>("Pre EQ"),
    View<&CDsp::m_PostEq,         CDistortion::kParams>("Post EQ"),
};
// clang-format on

const PanelParams g_MixerParams = View<&CDsp::m_Mixer, CMixer::kParams>("Mixer");

namespace {

bool IsDrawn(EParamUse u) {
    return u == kUseShown || u == kUseDisplay;
}
// Tested by exclusion, so an inert row still takes up a slot number although it is neither drawn
// nor set by presets.
bool IsSlot(EParamUse u) {
    return u != kUsePresetOnly;
}
bool IsPreset(EParamUse u) {
    return u == kUseShown || u == kUseHidden || u == kUsePresetOnly;
}

int CountRows(int panel, bool (*pick)(EParamUse)) {
    int n = 0;
    // PanelRow's null ends the loop: after the last row, or at once for a panel number that does
    // not exist, which therefore counts 0.
    for (int i = 0; const ParamRow* r = PanelRow(panel, i); ++i) n += pick(r->use) ? 1 : 0;
    return n;
}

// The row of the nth row that pick accepts; -1 for none.
int NthRow(int panel, int nth, bool (*pick)(EParamUse)) {
    if (nth < 0) return -1;
    // nth falls only on accepted rows, since && skips the decrement otherwise. With rows shown,
    // preset-only, hidden, slot 1 is row 2 but preset field 1 is row 1.
    for (int i = 0; const ParamRow* r = PanelRow(panel, i); ++i)
        if (pick(r->use) && nth-- == 0) return i;
    return -1;
}

}  // namespace

const char* PanelTitle(int panel) {
    if (panel < 0 || panel >= kNumEffects) return "";
    return g_PanelParams[panel].title;
}

const ParamRow* PanelRow(int panel, int i) {
    if (panel < 0 || panel >= kNumEffects || i < 0 || i >= g_PanelParams[panel].count) return nullptr;
    return &g_PanelParams[panel].row(i);
}

int PanelKnobCount(int panel) {
    return CountRows(panel, IsDrawn);
}
int PanelSlotCount(int panel) {
    return CountRows(panel, IsSlot);
}
int PresetFieldCount(int panel) {
    return CountRows(panel, IsPreset);
}
int SlotRow(int panel, int slot) {
    return NthRow(panel, slot, IsSlot);
}
int PresetRow(int panel, int field) {
    return NthRow(panel, field, IsPreset);
}

FieldRange RowRange(const ParamRow& row) {
    // Milliseconds to seconds by division: 10 ms gives the float nearest 0.01, as "0.01" reads.
    const float scale = row.kind == kKindMs ? 1000.0f : 1.0f;
    return FieldRange{row.label, row.min / scale, row.max / scale, KindUnit(row.kind)};
}

bool PresetFieldRange(int panel, int field, FieldRange* pRange) {
    // An unknown panel or field makes PresetRow give -1, which PanelRow answers with null, so one
    // test covers both and *pRange stays untouched.
    const ParamRow* row = PanelRow(panel, PresetRow(panel, field));
    if (!row) return false;
    *pRange = RowRange(*row);
    return true;
}

float ClampToFieldRange(int panel, int field, float v) {
    FieldRange r;
    if (!PresetFieldRange(panel, field, &r)) return v;
    // NaN fails every ordered comparison, so the negated test catches it; v < r.min would let it
    // through.
    if (!(v >= r.min)) return r.min;
    return v > r.max ? r.max : v;
}
