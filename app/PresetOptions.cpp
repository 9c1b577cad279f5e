/*
 * Loads the user presets, prints the list on request, applies the one preset chosen by name,
 * position or file, and writes the switched-on effects to a preset file. A preset is applied by
 * setting the list's selection first and calling Apply after it. Failures come back as text in
 * *pError for the caller to print.
 */
#include "app/PresetOptions.h"

#include "platform/MessageBox.h"
#include "surface/XEffects.h"

namespace {

// The command line asked for the file: the overwrite question answers itself.
int AnswerYes(HWND, const char*, const char*, UINT uType) {
    // The low four bits of uType hold the button set.
    return (uType & 0xF) == MB_YESNO ? IDYES : IDOK;
}

}  // namespace

bool SetUpPresets(CPresetList& list, bool bPrint, const std::string& preset, const std::string& presetFile,
                  FILE* out, FILE* err, std::string* pError) {
    list.LoadUserPresets();
    if (bPrint) {
        for (int i = 0; i < list.m_iCount; ++i)
            std::fprintf(out, "%3d  %s\n", i, list.m_pPreset[i]->m_szName);
        std::fflush(out);
        for (const std::string& skipped : list.Skipped()) std::fprintf(err, "skipped %s\n", skipped.c_str());
    }

    if (!preset.empty() && !presetFile.empty()) {
        *pError = "--preset and --preset-file cannot be combined";
        return false;
    }
    if (!preset.empty()) {
        int position = list.Find(preset.c_str());
        if (position < 0) {
            *pError = "no preset \"" + preset + "\" (see --list-presets)";
            return false;
        }
        list.m_iSelected = position;
        list.Apply();
    }
    if (!presetFile.empty()) {
        if (!list.Load(presetFile.c_str())) {
            *pError = presetFile + ": " + list.LastError();
            return false;
        }
        // Load is relied on to have appended the file's preset, so the last position is the one to
        // apply.
        list.m_iSelected = list.m_iCount - 1;
        list.Apply();
    }
    return true;
}

bool SavePresetFile(CPresetList& list, const std::string& path, std::string* pError) {
    int on = 0;
    for (const CEffectPanel& p : g_XEffects.m_Panel) on += p.m_bPower ? 1 : 0;
    if (!on) {
        *pError = "--save-preset: no effects are switched on";
        return false;
    }
    // The handler is replaced around SaveTo alone and put back before the result is tested, so
    // failure restores it too.
    MessageBoxHandler previous = SetMessageBoxHandler(AnswerYes);
    int saved = list.SaveTo(path.c_str());
    SetMessageBoxHandler(previous);
    if (!saved) {
        *pError = path + ": " + list.LastError();
        return false;
    }
    return true;
}
