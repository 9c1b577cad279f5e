/*
 * Turns command-line text into checked settings, with refusals worded as text in *pError. The
 * number parsers carry the panel and mixer parsers, which also check counts and ranges.
 * ReadOptions drives getopt_long and passes each option to a callback as an OptionValue, whose
 * methods check the text and word the refusal. Parsing fills only what the caller passes in;
 * ApplyPanelSettings is the step that puts values into effect. getopt keeps its place in global
 * variables, so two threads must not be in ReadOptions at once.
 */
#include "app/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/Dsp.h"
#include "surface/PanelBindings.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"

bool ParseInt(const std::string& s, int* pValue) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    // The number has to reach the end of the text: "12x" and "5 " are refused, though strtol skips
    // leading blanks and takes " 5". The lower bound leaves out -2147483648.
    if (errno || *end || v < -2147483647L || v > 2147483647L) return false;
    *pValue = static_cast<int>(v);
    return true;
}

bool ParseFloat(const std::string& s, float* pValue) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(s.c_str(), &end);
    // Overflow such as "1e50" is refused through errno, and "inf" and "nan", which strtof accepts,
    // through isfinite. strtof follows the process's locale, so "0.5" needs one whose decimal
    // separator is a point.
    if (errno || *end || !std::isfinite(v)) return false;
    *pValue = v + 0.0f;  // -0 reads as 0
    return true;
}

bool ParseFloatList(const std::string& s, std::vector<float>* pValues) {
    pValues->clear();
    // An empty text is an empty list, but an empty item is an error: "1,,2" and "1," both fail in
    // ParseFloat. After a failure the items before the bad one remain in the list.
    if (s.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        std::string item = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        float v;
        if (!ParseFloat(item, &v)) return false;
        pValues->push_back(v);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

namespace {

std::string Number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// The values of a setting against the panel's fields: no more values than fields, each within its
// field's range.
bool CheckPanelValues(const PanelSetting& setting, std::string* pError) {
    const int p = setting.panel;
    const int n = PresetFieldCount(p);
    const std::string panel = "--set " + std::to_string(p) + " \"" + PanelTitle(p) + "\"";
    if (static_cast<int>(setting.values.size()) > n) {
        if (n == 0) {
            *pError = panel + " takes no values";
        } else {
            std::string labels;
            for (int i = 0; i < n; ++i) {
                FieldRange r;
                if (PresetFieldRange(p, i, &r)) labels += std::string(i ? ", " : "") + r.label;
            }
            *pError = panel + " takes at most " + std::to_string(n) + " values (" + labels + "), not " +
                      std::to_string(setting.values.size());
        }
        return false;
    }
    for (size_t i = 0; i < setting.values.size(); ++i) {
        FieldRange r;
        const float v = setting.values[i];
        // Both ends of the range are allowed, and a field with no known range takes any value.
        // Fewer values than fields also pass.
        if (!PresetFieldRange(p, static_cast<int>(i), &r) || (v >= r.min && v <= r.max)) continue;
        *pError = panel + ": \"" + r.label + "\" takes " + Number(r.min) + " to " + Number(r.max) +
                  (r.unit[0] ? std::string(" ") + r.unit : std::string()) + ", not " + Number(v);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The letters of a panel name without its spaces, in lower case: "MT Echo", "mt echo" and "mtecho" agree.
std::string NameKey(const std::string& name) {
    std::string key;
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char c : name)
        if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// A panel by its number or its title; -1 for neither.
int PanelByNumberOrName(const std::string& s) {
    int panel;
    // Text that reads as a number is never looked up as a title, so an out-of-range number gives
    // -1 at once.
    if (ParseInt(s, &panel)) return panel >= 0 && panel < kNumPanels ? panel : -1;
    const std::string key = NameKey(s);
    // A name of blanks alone has an empty key and is refused here before it can match anything.
    for (int p = 0; p < kNumPanels && !key.empty(); ++p)
        if (NameKey(PanelTitle(p)) == key) return p;
    return -1;
}

}  // namespace

bool ParsePanelSetting(const std::string& s, PanelSetting* pSetting, std::string* pError) {
    size_t colon = s.find(':');
    pSetting->panel = colon == std::string::npos ? -1 : PanelByNumberOrName(s.substr(0, colon));
    // "3:1,2" gives panel 3 with the values 1 and 2, and "3:" gives it none. Without a colon the
    // panel is already -1, so the substr, whose start would wrap round to 0, is not reached.
    if (pSetting->panel < 0 || !ParseFloatList(s.substr(colon + 1), &pSetting->values)) {
        *pError = "--set takes P:V1,V2,... with a panel number 0 to 21 or a panel name and numbers, not \"" +
                  s + "\"";
        return false;
    }
    return CheckPanelValues(*pSetting, pError);
}

bool ParseMixer(const std::string& s, float mixer[4], std::string* pError) {
    std::vector<float> m;
    if (!ParseFloatList(s, &m) || m.size() != 4) {
        *pError = "--mixer takes four numbers VI,BI,VO,BO, not \"" + s + "\"";
        return false;
    }
    for (int k = 0; k < 4; ++k) mixer[k] = m[static_cast<size_t>(k)];
    return true;
}

bool PanelsAvailable(const std::vector<PanelSetting>& sets, std::string* pError) {
    for (const PanelSetting& s : sets) {
        if (!PanelExists(s.panel)) {
            *pError = "panel " + std::to_string(s.panel) + " \"" + PanelTitle(s.panel) +
                      "\" is not available in this build";
            return false;
        }
    }
    return true;
}

// Nothing is checked here, so ParsePanelSetting and PanelsAvailable belong before it. Settings go
// in list order, so a later one for the same panel is applied after the earlier one, and the mixer
// comes last.
void ApplyPanelSettings(const std::vector<PanelSetting>& sets, const float mixer[4]) {
    for (const PanelSetting& s : sets)
        ApplyPanelSetting(s.panel, s.values.data(), static_cast<int>(s.values.size()));
    SetMixer(mixer);
}

bool OnePresetSource(const std::string& preset, const std::string& presetFile, std::string* pError) {
    if (preset.empty() || presetFile.empty()) return true;
    *pError = "--preset and --preset-file cannot be combined";
    return false;
}

// Always false, so that a check can return it directly.
bool OptionValue::Refuse(const std::string& what) const {
    *pError = as + " takes " + what + ", not \"" + text + "\"";
    return false;
}

bool OptionValue::Int(int lo, int hi, int* pValue, const char* what) const {
    int v;
    if (!ParseInt(text, &v) || v < lo || v > hi) return Refuse(what);
    *pValue = v;
    return true;
}

// The match is exact, case included, and *pIndex is the word's place in the list: "b" among "a",
// "b" gives 1. A refusal leaves it unchanged.
bool OptionValue::OneOf(std::initializer_list<const char*> words, int* pIndex, const char* what) const {
    int k = 0;
    for (const char* w : words) {
        if (text == w) {
            *pIndex = k;
            return true;
        }
        ++k;
    }
    return Refuse(what);
}

bool OptionValue::NotEmpty(std::string* pValue, const char* something) const {
    if (text.empty()) {
        *pError = as + " needs " + something;
        return false;
    }
    *pValue = text;
    return true;
}

namespace {

// getopt_long's code for a long option: above every character, so that a short name tells itself apart.
constexpr int kLongCode = 256;

// Why getopt_long refused `arg`, or the short option `code` in it, in the programs' own words.
std::string OptionError(const std::vector<OptionName>& names, const std::string& arg, int code,
                        bool missing) {
    // The code is getopt's optopt: the character for a short option, the table's code for a known
    // long option with a missing or unwanted value, and 0 for a long name that is unknown or
    // ambiguous, which falls through to the search below.
    if (code > 0 && code < kLongCode) {
        const std::string name = std::string("-") + static_cast<char>(code);
        return missing ? name + " needs a value" : "unknown option " + name;
    }
    if (code >= kLongCode) {
        const std::string name = std::string("--") + names[static_cast<size_t>(code - kLongCode)].name;
        return name + (missing ? " needs a value" : " takes no value");
    }
    // An unknown name, or the start of several.
    const std::string typed = arg.substr(0, arg.find('='));
    if (typed.compare(0, 2, "--") != 0) return "unknown option " + typed;
    std::string candidates;
    int count = 0;
    for (const OptionName& s : names) {
        // Compares only as many letters as were typed, so with preset and preset-file in the table
        // "--pre" collects both and is reported as ambiguous.
        if (std::strncmp(s.name, typed.c_str() + 2, typed.size() - 2) != 0) continue;
        candidates += std::string(count++ ? ", --" : "--") + s.name;
    }
    if (count > 1) return "ambiguous option " + typed + " (" + candidates + ")";
    return "unknown option " + typed;
}

}  // namespace

bool ReadOptions(const std::vector<std::string>& args, const std::vector<OptionName>& names,
                 const std::function<bool(size_t row, const OptionValue& v)>& onOption,
                 std::vector<std::string>* pOperands, std::string* pError) {
    // "-": the operands come back in their places (whatever POSIXLY_CORRECT says); ":": a missing value
    // is told apart from an unknown option, and getopt prints nothing itself.
    std::string shortNames = "-:";
    std::vector<option> longNames;
    for (size_t i = 0; i < names.size(); ++i) {
        const int hasValue = names[i].value ? required_argument : no_argument;
        // The row number travels in the code, 256 for the first row and 257 for the second, and is
        // recovered below by subtracting kLongCode.
        longNames.push_back({names[i].name, hasValue, nullptr, kLongCode + static_cast<int>(i)});
        if (names[i].letter) shortNames += std::string(1, names[i].letter) + (names[i].value ? ":" : "");
    }
    longNames.push_back({nullptr, 0, nullptr, 0});

    // getopt wants writable strings and skips the first as the program's name, hence the copies
    // and the extra entry. argv points into them, so copies must not change while the scan runs.
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), "vexaphon");
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    optind = 0;  // a fresh scan, as getopt keeps its place between calls
    opterr = 0;
    for (int code;
         (code = getopt_long(argc, argv.data(), shortNames.c_str(), longNames.data(), nullptr)) != -1;) {
        if (code == '?' || code == ':') {
            // After a refused long option optind has already moved past it, so the argument is the
            // one before. A refused short option is named by its code instead.
            const std::string arg = copies[static_cast<size_t>(std::max(1, optind - 1))];
            *pError = OptionError(names, arg, optopt, code == ':');
            return false;
        }
        OptionValue v{"", optarg ? optarg : "", pError};
        // Code 1 is an operand, which the leading "-" in shortNames asks for. A null pOperands
        // means that the program takes none.
        if (code == 1) {
            if (!pOperands) {
                *pError = "unexpected argument \"" + v.text + "\" (see --help)";
                return false;
            }
            pOperands->push_back(v.text);
            continue;
        }
        // The letter search needs no end test, because getopt returns only letters that shortNames
        // was built from.
        size_t row = 0;
        if (code >= kLongCode) {
            row = static_cast<size_t>(code - kLongCode);
            v.as = std::string("--") + names[row].name;
        } else {
            while (names[row].letter != code) ++row;
            v.as = std::string("-") + names[row].letter;
        }
        if (!onOption(row, v)) return false;
    }
    // What follows "--".
    for (size_t i = static_cast<size_t>(optind); i < copies.size(); ++i) {
        if (!pOperands) {
            *pError = "unexpected argument \"" + copies[i] + "\" (see --help)";
            return false;
        }
        pOperands->push_back(copies[i]);
    }
    return true;
}

std::string OptionsHelp(const std::vector<OptionName>& options) {
    // The help column is two blanks beyond the longest names that fit in 24 characters; longer ones have
    // their help start on the next line.
    constexpr size_t kWidest = 24;
    std::vector<std::string> names;
    size_t column = 0;
    for (const OptionName& s : options) {
        std::string n = "  ";
        if (s.letter) n += std::string("-") + s.letter + ", ";
        n += std::string("--") + s.name;
        if (s.value) n += std::string(" ") + s.value;
        // With names 12, 22 and 30 wide, the column is 22 + 2 = 24: the first is padded with 12
        // blanks, the second with 2, and the third gets a line break.
        if (n.size() <= kWidest) column = std::max(column, n.size() + 2);
        names.push_back(n);
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t width = names[i].size();
        text +=
            names[i] + (width < column ? std::string(column - width, ' ') : "\n" + std::string(column, ' '));
        for (const char* h = options[i].help; *h; ++h) {
            text += *h;
            // A newline that ends the help gets no indent, which would otherwise leave trailing
            // blanks.
            if (*h == '\n' && h[1]) text += std::string(column, ' ');
        }
        text += "\n";
    }
    return text;
}
