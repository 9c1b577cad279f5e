/*
 * Finding a preset and applying it are separate steps, so a caller can refuse a bad name before
 * the chain is up. FindPreset loads the user presets first, so that the lookup covers them, and
 * hands back a position for ApplyPreset to select and apply; SetUpPresets runs both in turn.
 * SavePresetFile writes through the same list, with AnswerYes standing in for the user's replies.
 */
#include "app/PresetOptions.h"

#include "platform/MessageBox.h"
#include "surface/XEffects.h"

namespace {

// The command line asked for the file: the overwrite question answers itself.
int AnswerYes(HWND, const char*, const char*, UINT uType) {
    // The low four bits of the type hold the button set, so icon flags do not disturb the
    // comparison.
    return (uType & 0xF) == MB_YESNO ? IDYES : IDOK;
}

}  // namespace

bool FindPreset(CPresetList& list, bool bPrint, const std::string& preset, const std::string& presetFile,
                FILE* out, FILE* err, int* pPosition, std::string* pError) {
    *pPosition = -1;
    list.LoadUserPresets();
    if (bPrint) {
        for (int i = 0; i < list.m_iCount; ++i)
            std::fprintf(out, "%3d  %s\n", i, list.m_pPreset[i]->m_szName);
        std::fflush(out);
        for (const std::string& skipped : list.Skipped()) std::fprintf(err, "skipped %s\n", skipped.c_str());
    }
    if (!preset.empty()) {
        *pPosition = list.Find(preset.c_str());
        if (*pPosition < 0) {
            *pError = "no preset \"" + preset + "\" (see --list-presets)";
            return false;
        }
    }
    // The file comes after the name: with both given, its position, the list's last, replaces the
    // one found above.
    if (!presetFile.empty()) {
        if (!list.Load(presetFile.c_str())) {
            *pError = presetFile + ": " + list.LastError();
            return false;
        }
        *pPosition = list.m_iCount - 1;
    }
    return true;
}

void ApplyPreset(CPresetList& list, int position) {
    if (position < 0) return;
    list.m_iSelected = position;
    list.Apply();
}

bool SetUpPresets(CPresetList& list, bool bPrint, const std::string& preset, const std::string& presetFile,
                  FILE* out, FILE* err, std::string* pError) {
    int position;
    if (!FindPreset(list, bPrint, preset, presetFile, out, err, &position, pError)) return false;
    ApplyPreset(list, position);
    return true;
}

bool SavePresetFile(CPresetList& list, const std::string& path, std::string* pError) {
    int on = 0;
    for (const CEffectPanel& p : g_XEffects.m_Panel) on += p.m_bPower ? 1 : 0;
    if (!on) {
        *pError = "--save-preset: no effects are switched on";
        return false;
    }
    MessageBoxHandler previous = SetMessageBoxHandler(AnswerYes);
    int saved = list.SaveTo(path.c_str());
    // Put back before the result is tested, so a failed save restores the handler too.
    SetMessageBoxHandler(previous);
    if (!saved) {
        *pError = path + ": " + list.LastError();
        return false;
    }
    return true;
}
