#include "app/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "dsp/Dsp.h"
#include "surface/PanelBindings.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"

bool ParseInt(const std::string& s, int* pValue) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || v < -2147483647L || v > 2147483647L) return false;
    *pValue = static_cast<int>(v);
    return true;
}

bool ParseFloat(const std::string& s, float* pValue) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(s.c_str(), &end);
    if (errno || *end || !std::isfinite(v)) return false;
    *pValue = v + 0.0f;  // -0 reads as 0
    return true;
}

bool ParseFloatList(const std::string& s, std::vector<float>* pValues) {
    pValues->clear();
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
    for (char c : name)
        if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// A panel by its number or its title; -1 for neither.
int PanelByNumberOrName(const std::string& s) {
    int panel;
    if (ParseInt(s, &panel)) return panel >= 0 && panel < kNumPanels ? panel : -1;
    const std::string key = NameKey(s);
    for (int p = 0; p < kNumPanels && !key.empty(); ++p)
        if (NameKey(PanelTitle(p)) == key) return p;
    return -1;
}

}  // namespace

bool ParsePanelSetting(const std::string& s, PanelSetting* pSetting, std::string* pError) {
    size_t colon = s.find(':');
    pSetting->panel = colon == std::string::npos ? -1 : PanelByNumberOrName(s.substr(0, colon));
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

bool TakeOptionValue(const std::vector<std::string>& args, size_t* pI, std::string* pValue,
                     std::string* pError) {
    if (*pI + 1 >= args.size()) {
        *pError = args[*pI] + " needs a value";
        return false;
    }
    *pValue = args[++*pI];
    return true;
}

int ParseChainOption(const std::vector<std::string>& args, size_t* pI, const ChainOptionTargets& targets,
                     std::string* pError) {
    const std::string a = args[*pI];
    if (a != "--block" && a != "--set" && a != "--mixer" && a != "--preset" && a != "--preset-file" &&
        a != "--presets-dir")
        return 0;
    std::string v;
    if (!TakeOptionValue(args, pI, &v, pError)) return -1;
    if (a == "--block") {
        if (!ParseInt(v, targets.pBlock) || *targets.pBlock < 25 || *targets.pBlock > 2000) {
            *pError = "--block takes a whole number from 25 to 2000, not \"" + v + "\"";
            return -1;
        }
    } else if (a == "--set") {
        PanelSetting setting;
        if (!ParsePanelSetting(v, &setting, pError)) return -1;
        targets.pSets->push_back(setting);
    } else if (a == "--mixer") {
        if (!ParseMixer(v, targets.pMixer, pError)) return -1;
    } else if (a == "--presets-dir") {
        if (v.empty()) {
            *pError = "--presets-dir needs a folder";
            return -1;
        }
        *targets.pPresetsDir = v;
    } else {
        if (v.empty()) {
            *pError = a + " needs a value";
            return -1;
        }
        *(a == "--preset" ? targets.pPreset : targets.pPresetFile) = v;
    }
    return 1;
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

void ApplyPanelSettings(const std::vector<PanelSetting>& sets, const float mixer[4]) {
    for (const PanelSetting& s : sets)
        ApplyPanelSetting(s.panel, s.values.data(), static_cast<int>(s.values.size()));
    g_Dsp.m_Mixer.m_fVolIn = mixer[0];
    g_Dsp.m_Mixer.m_fBalIn = mixer[1];
    g_Dsp.m_Mixer.m_fVolOut = mixer[2];
    g_Dsp.m_Mixer.m_fBalOut = mixer[3];
}

void PrintLevelsLine(FILE* out, double seconds) {
    const CLevel& lv = g_Dsp.m_Level;
    std::fprintf(out, "%8.3f s  in %8.1f %8.1f  out %8.1f %8.1f\n", seconds, lv.m_fPeakIn[0], lv.m_fPeakIn[1],
                 lv.m_fPeakOut[0], lv.m_fPeakOut[1]);
}
