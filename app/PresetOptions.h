#pragma once
// The programs' preset options, once the chain and the surface are up: --list-presets,
// --preset NAME|NUMBER, --preset-file FILE.qpr and --save-preset FILE.qpr.

#include <cstdio>
#include <string>

#include "presets/PresetList.h"

// Reads the user presets of the installation folder into the list (the registry must be filled
// from the host first, see RegistryInit), prints the list when asked, then applies the preset named by
// `preset` (a list position or a name) or read from `presetFile`, as a click in the list applies it.
// The printed list goes to `out`, one line per preset file left out to `err`. False with the reason
// when there is no such preset or the file is refused.
bool SetUpPresets(CPresetList& list, bool bPrint, const std::string& preset, const std::string& presetFile,
                  FILE* out, FILE* err, std::string* pError);

// Writes the switched-on effects to `path` as the "Save" button does (".qpr" added when missing),
// overwriting a file that exists. False with the reason.
bool SavePresetFile(CPresetList& list, const std::string& path, std::string* pError);
