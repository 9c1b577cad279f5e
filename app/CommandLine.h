#pragma once
// Pieces the programs' command lines share: numbers and lists, the --set and --mixer values, their
// application to the chain, and the line of the levels report.

#include <cstdio>
#include <string>
#include <vector>

struct PanelSetting {
    int panel = 0;
    std::vector<float> values;
};

// Whole numbers and finite decimals; false for anything else, trailing characters included.
bool ParseInt(const std::string& s, int* pValue);
bool ParseFloat(const std::string& s, float* pValue);
// "a,b,c"; an empty text gives no values.
bool ParseFloatList(const std::string& s, std::vector<float>* pValues);

// --set P:V1,V2,... with P a panel number or its title (any case, spaces optional); false with the one-line
// reason, also for more values than the panel has or a value outside its knob's range.
bool ParsePanelSetting(const std::string& s, PanelSetting* pSetting, std::string* pError);
// --mixer VI,BI,VO,BO.
bool ParseMixer(const std::string& s, float mixer[4], std::string* pError);

// Where the options both programs take go: --block, --set, --mixer, --preset, --preset-file and
// --presets-dir.
struct ChainOptionTargets {
    int* pBlock;
    std::vector<PanelSetting>* pSets;
    float* pMixer;  // four values
    std::string* pPreset;
    std::string* pPresetFile;
    std::string* pPresetsDir;  // --presets-dir
};
// Reads args[*pI] when it is one of those options, with its value (moving *pI past it): 1 when it
// was, 0 when it is another argument, -1 on a missing or bad value with the one-line reason.
int ParseChainOption(const std::vector<std::string>& args, size_t* pI, const ChainOptionTargets& targets,
                     std::string* pError);
// The value after args[*pI], moving *pI on; false with the reason when there is none.
bool TakeOptionValue(const std::vector<std::string>& args, size_t* pI, std::string* pValue,
                     std::string* pError);

// False with the reason when a setting names a panel whose stage is not built.
bool PanelsAvailable(const std::vector<PanelSetting>& sets, std::string* pError);
// Switches each panel on with its values, as a preset does, and sets the mixer's four fields.
void ApplyPanelSettings(const std::vector<PanelSetting>& sets, const float mixer[4]);

// One line of the levels report: the held input and output peaks at `seconds` of audio.
void PrintLevelsLine(FILE* out, double seconds);
