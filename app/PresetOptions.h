#pragma once
// The programs' preset options, once the chain and the surface are up: --list-presets,
// --preset NAME|NUMBER, --preset-file FILE.qpr and --save-preset FILE.qpr.

#include <cstdio>
#include <string>

#include "presets/PresetList.h"

// Reads the user presets of the installation folder into the list (the registry must be filled
// from the host first, see RegistryInit) and prints the list when asked; then finds the preset named
// by `preset` (a list position or a name) or reads the one of `presetFile` into the list. *pPosition
// is that preset's place in the list, -1 when neither was asked for. The printed list goes to `out`,
// one line per preset file left out to `err`. False with the reason when there is no such preset or
// the file is refused. Needs no chain: a preset is applied with ApplyPreset once the chain is up.
bool FindPreset(CPresetList& list, bool bPrint, const std::string& preset, const std::string& presetFile,
                FILE* out, FILE* err, int* pPosition, std::string* pError);
// Applies the preset at `position` as a click in the list does; -1 applies nothing.
void ApplyPreset(CPresetList& list, int position);
// FindPreset, then ApplyPreset.
bool SetUpPresets(CPresetList& list, bool bPrint, const std::string& preset, const std::string& presetFile,
                  FILE* out, FILE* err, std::string* pError);

// Writes the switched-on effects to `path` as the "Save" button does (".qpr" added when missing),
// overwriting a file that exists. False with the reason.
bool SavePresetFile(CPresetList& list, const std::string& path, std::string* pError);
