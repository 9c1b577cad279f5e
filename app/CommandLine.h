#pragma once
// Pieces the programs' command lines share: the reading of an option table, numbers and lists, the
// --set and --mixer values and their application to the chain.

#include <cstddef>
#include <functional>
#include <initializer_list>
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

// An option as the command line gave it, handed to the store function of its row.
struct OptionValue {
    std::string as;    // the option as it was named: "-j" or "--jobs"
    std::string text;  // its value; "" for an option that takes none
    std::string* pError;

    // Sets the reason "AS takes WHAT, not "TEXT"" and returns false.
    bool Refuse(const std::string& what) const;
    // The value as a whole number from lo to hi into *pValue, else Refuse(what).
    bool Int(int lo, int hi, int* pValue, const char* what) const;
    // The position of the value among `words` into *pIndex, else Refuse(what).
    bool OneOf(std::initializer_list<const char*> words, int* pIndex, const char* what) const;
    // A value that is not empty into *pValue, else the reason "AS needs SOMETHING".
    bool NotEmpty(std::string* pValue, const char* something = "a value") const;
};

// One option of a program's table: how getopt_long reads it, what --help says of it and where it
// goes. Each program has one such table; its --help is made from it.
template <class Options>
struct OptionRow {
    const char* name;   // the long name, without "--"
    char letter;        // the short name, 0 for none
    const char* value;  // the value's name in --help; nullptr for an option that takes none
    const char* help;   // its lines in --help, "\n" between them
    // Stores the option; false with the one-line reason in *v.pError.
    bool (*store)(Options& o, const OptionValue& v);
};

// What the reader needs of a row, and what --help shows of it.
struct OptionName {
    const char* name;
    char letter;
    const char* value;
    const char* help;
};

// Reads args with getopt_long: "--name value", "--name=value", "-jN" and "-j N" alike, a long name
// abbreviated while it stays unique, "--" ending the options. Calls onOption with the row and the
// option for each, in the order given, and collects the other arguments into *pOperands (nullptr:
// the program takes none). False with the one-line reason at the first unknown or ambiguous option,
// missing or unwanted value, or refusal of onOption.
bool ReadOptions(const std::vector<std::string>& args, const std::vector<OptionName>& names,
                 const std::function<bool(size_t row, const OptionValue& v)>& onOption,
                 std::vector<std::string>* pOperands, std::string* pError);
// The "Options:" lines of --help: the names in one column, their help beside them.
std::string OptionsHelp(const std::vector<OptionName>& names);

template <class Options, size_t N>
std::vector<OptionName> OptionNames(const OptionRow<Options> (&rows)[N]) {
    std::vector<OptionName> names;
    for (const OptionRow<Options>& r : rows) names.push_back({r.name, r.letter, r.value, r.help});
    return names;
}

template <class Options, size_t N>
bool ParseOptions(const std::vector<std::string>& args, const OptionRow<Options> (&rows)[N],
                  Options* pOptions, std::vector<std::string>* pOperands, std::string* pError) {
    return ReadOptions(
        args, OptionNames(rows),
        [&](size_t row, const OptionValue& v) { return rows[row].store(*pOptions, v); }, pOperands, pError);
}

template <class Options, size_t N>
std::string OptionsHelp(const OptionRow<Options> (&rows)[N]) {
    return OptionsHelp(OptionNames(rows));
}

// The store of an option without a value that sets a flag of the options.
template <class Options, bool Options::*Flag>
bool SetFlag(Options& o, const OptionValue&) {
    o.*Flag = true;
    return true;
}

// The options the renderer and the live program share, for their tables: each stores into the
// field of the same name (block, sets, mixer, preset, presetFile, presetsDir, cabinet, cabinetLevel).
template <class Options>
bool StoreBlock(Options& o, const OptionValue& v) {
    return v.Int(25, 2000, &o.block, "a whole number from 25 to 2000");
}
template <class Options>
bool StoreSet(Options& o, const OptionValue& v) {
    PanelSetting setting;
    if (!ParsePanelSetting(v.text, &setting, v.pError)) return false;
    o.sets.push_back(setting);
    return true;
}
template <class Options>
bool StoreMixer(Options& o, const OptionValue& v) {
    return ParseMixer(v.text, o.mixer, v.pError);
}
template <class Options>
bool StorePreset(Options& o, const OptionValue& v) {
    return v.NotEmpty(&o.preset);
}
template <class Options>
bool StorePresetFile(Options& o, const OptionValue& v) {
    return v.NotEmpty(&o.presetFile);
}
template <class Options>
bool StorePresetsDir(Options& o, const OptionValue& v) {
    return v.NotEmpty(&o.presetsDir, "a folder");
}
template <class Options>
bool StoreCabinet(Options& o, const OptionValue& v) {
    return v.NotEmpty(&o.cabinet);
}
template <class Options>
bool StoreCabinetLevel(Options& o, const OptionValue& v) {
    if (ParseFloat(v.text, &o.cabinetLevel) && o.cabinetLevel >= -60 && o.cabinetLevel <= 30) {
        o.cabinetLevelSet = true;
        return true;
    }
    return v.Refuse("dB from -60 to 30");
}

// False with the reason when both a preset and a preset file are asked for.
bool OnePresetSource(const std::string& preset, const std::string& presetFile, std::string* pError);

// False with the reason when a setting names a panel whose stage is not built.
bool PanelsAvailable(const std::vector<PanelSetting>& sets, std::string* pError);
// Switches each panel on with its values, as a preset does, and sets the mixer's four fields.
void ApplyPanelSettings(const std::vector<PanelSetting>& sets, const float mixer[4]);
