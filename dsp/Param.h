#pragma once
// How a stage describes its knobs: beside its fields, one table (kParams) with a row per field, in the
// order presets and --set give the values. The panels, presets, --set, --help, MIDI targets and the
// control channel read these rows (through dsp/Panels.h); nothing else repeats the knob order.

// How a knob's value is shown and quantised.
enum EKnobKind {
    kKindPlain = 0,  // the parameter's value
    kKindMs = 1,     // stored in seconds, shown in milliseconds
    kKindPercent = 2,
    kKindHz = 3,
    kKindDb = 4,
    kKindWaveform = 5,  // LFO table number 1..8, whole multiples of the step
    kKindNote = 6,      // 0 "OFF", 1 "C" .. 12 "B", whole multiples of the step
    kKindOnOff = 7,
    kKindWhole = 8,  // whole multiples of the step
    kKindBands = 9   // band count, snapped by the control handling
};

// Where a row appears. A table lists its drawn knobs first.
enum EParamUse {
    kUseShown,       // a knob on the panel, set by presets
    kUseHidden,      // set by presets; its knob slot is not drawn (preset-only)
    kUsePresetOnly,  // set by presets; no knob slot at all
    kUseInert,       // a knob slot not drawn that drives nothing; presets skip it
    kUseDisplay,     // drawn by the panel's own display, not set by presets (the Tuner)
};

// The unit a field of the kind holds: "s", "Hz", "dB" or "" (fractions, counts, plain values).
constexpr const char* KindUnit(int kind) {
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

// The value strip's unit after the number ("%5.2f", "%5.0f" from 1000 up), by kind; waveforms, notes
// and switches show names instead (surface/KnobText).
constexpr const char* KindStripUnit(int kind) {
    switch (kind) {
        case kKindMs:
            return "ms";
        case kKindPercent:
            return "%";
        case kKindHz:
            return "Hz";
        case kKindDb:
            return "db";
        default:
            return "";
    }
}

// A row without the member it drives, as every reader but the stage's own sees it.
struct ParamRow {
    const char* label;
    int kind;
    float min, max;  // as the knob shows them: milliseconds for kKindMs, else the field's units
    float def;       // the stage's own initial value, in the field's units
    EParamUse use;
    int step;  // quantum of the waveform, note and whole-number kinds
};

// A row of stage S's table: the description and the member it drives (null for none).
template <class S>
struct ParamDef : ParamRow {
    float* (*field)(S&);
    constexpr ParamDef(const char* label, int kind, float min, float max, float def, float* (*field)(S&),
                       EParamUse use = kUseShown, int step = 1)
        : ParamRow{label, kind, min, max, def, use, step}, field(field) {}
};

template <class M>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
    using Class = C;
};

// The field a row drives: a float member, or element I of a float array member.
template <auto M>
float* Member(typename MemberOf<decltype(M)>::Class& s) {
    return &(s.*M);
}
template <auto A, int I>
float* Element(typename MemberOf<decltype(A)>::Class& s) {
    return &(s.*A)[I];
}
