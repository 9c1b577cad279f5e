#pragma once
// The factory presets as data: for each, its name and the settings it adds in order, each a panel
// number and the values of that panel's preset fields (times in seconds, percentages as fractions,
// gains in dB; unused values 0).

constexpr int kNumFactoryPresets = 36;
constexpr int kMaxFactorySettings = 5;

struct FactorySetting {
    int panel;
    float value[10];
};

struct FactoryPreset {
    const char* name;
    int numSettings;
    FactorySetting setting[kMaxFactorySettings];
};

extern const FactoryPreset g_FactoryPresets[kNumFactoryPresets];
