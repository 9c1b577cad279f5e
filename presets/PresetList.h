#pragma once
// The preset list: 36 factory presets followed by the user presets read from files, the presets
// panel's list arithmetic, and applying a preset to the running chain. The user-interface thread's;
// the audio thread reads only its published snapshot (README "How it runs").

#include <atomic>
#include <string>
#include <vector>

#include "dsp/ChainChange.h"

#include "presets/PresetFile.h"
#include "surface/Button.h"

constexpr int kMaxPresets = 1000;
constexpr int kMaxPresetEffects = 22;
constexpr int kPresetValues = 10;
constexpr int kPresetNameChars = 19;

// The presets panel's layout: four columns of names 150 pixels apart and nine rows 12 apart.
constexpr int kPresetLayoutHeight = 110;  // the surface's layout height H
constexpr int kPresetColumns = 4;
constexpr int kPresetRows = 9;
constexpr int kPresetCellsShown = kPresetColumns * kPresetRows;

// One effect setting of a preset.
class CPresetEffect {
public:
    int m_iEffect = 0;     // panel index 0..21
    int m_iNumValues = 0;  // values read from or written to a file; 0 in factory presets
    float m_fValue[kPresetValues] = {};
    int m_iSpare = 0;
};

class CPreset {
public:
    char m_szName[52] = {};
    int m_iNumEffects = 0;
    CPresetEffect* m_pEffect[kMaxPresetEffects] = {};
    // A user preset's cabinet line (factory presets keep the cabinet as it is).
    int m_iCabinet = kPresetCabinetKept;
    std::string m_Cabinet;         // the impulse response's file, found from the preset's folder
    float m_fCabinetLevel = 0.0f;  // dB

    explicit CPreset(const char* szName = "");
    ~CPreset();
    CPreset(const CPreset&) = delete;
    CPreset& operator=(const CPreset&) = delete;

    // Appends a setting with m_iNumValues 0; 0 when the next slot is occupied or there is none left.
    int AddEffect(int iEffect, const float (&fValue)[kPresetValues]);
};

// A preset as one batch for the chain: the switches (exactly its panels on), then each setting. Any
// thread: it reads the preset and the panel table only. Returns the number of changes written.
constexpr int kMaxPresetChanges = kMaxPresetEffects + 1;
int PresetChanges(const CPreset& preset, ChainChange (&changes)[kMaxPresetChanges]);

// The list as the audio thread may read it: published whole, never changed afterwards. The presets
// it points at live as long as the list.
struct PresetSnapshot {
    int count = 0;
    const CPreset* preset[kMaxPresets] = {};
};

// Where the frame drawing puts one name of the list.
struct PresetCell {
    int position;  // list position of the preset drawn there
    int x, y;
    COLORREF colour;
};

class CPresetList {
public:
    CButton m_UpButton, m_DnButton, m_LoadButton, m_SaveButton, m_HotkeyButton;
    int m_iTopRow = 0;
    int m_iClickCol = 0, m_iClickRow = 0;
    int m_iSelected = 0;
    int m_bBusy = 0;  // a preset file is read or written: the panel ignores the mouse
    int m_iCount = 0;
    CPreset* m_pPreset[kMaxPresets] = {};
    int m_bHotkeyMode = 0;
    int m_iHotkey[10] = {};

    // Builds the factory presets, then reads the user presets (LoadUserPresets) when asked to. The
    // program's global list is built without them, before the registry and the log exist; start-up
    // calls LoadUserPresets once they do.
    explicit CPresetList(int bLoadUserPresets = 1);
    ~CPresetList();
    CPresetList(const CPresetList&) = delete;
    CPresetList& operator=(const CPresetList&) = delete;

    // Applies m_pPreset[m_iSelected]; nothing when that is no preset (an empty cell was clicked).
    // On the user-interface thread: the chain gets the preset as one step, the surface shows it.
    void Apply();
    // The user-interface thread: the preset's cabinet line, which the batch for the chain cannot carry
    // (the response is read from its file). 0 when its file cannot be read; the rest of the preset
    // stands and LastError names the file.
    int ApplyCabinet(const CPreset& preset);

    // Any thread, without waiting: the preset at `position` of the list last published, or null.
    // The audio thread reads the list only through this.
    const CPreset* PublishedPreset(int position) const;
    int PublishedCount() const;
    // A mouse message while the presets panel is shown; 1 when it applied a preset.
    int HandleMouse(int x, int y, int message);
    // A typed digit while the presets panel is shown.
    void OnDigitKey(int d);

    // The list arithmetic the drawing uses: the title, the last top row "Dn" reaches and the cells
    // shown (up to 36); CellAt gives the list position under a point of the list area, or -1.
    const char* Title() const;
    // The title, the names shown and the five buttons, over a cleared display area.
    void Draw(int bFrameUpdate);
    int LastTopRow() const;
    int Cells(PresetCell (&cells)[kPresetCellsShown]) const;
    int CellAt(int x, int y, int* pColumn, int* pRow) const;

    // User preset files.
    int LoadUserPresets();
    void Search(const char* szFolder);
    // Reads one file and appends it; applies nothing (the start-up scan reads every file this way).
    int Load(const char* szPath);
    // Lets the user choose a file, loads it, selects it and applies it.
    int SelectFile();
    int Save();
    // Writes the switched-on effects to szPath as Save does once it has its file name (the extension
    // added, the overwrite question asked); 1 when written.
    int SaveTo(const char* szPath);
    // The preset folder: the installation folder's "Presets"; "" when there is none. A folder set
    // with SetPresetFolder (the programs' --presets-dir) takes its place; "" goes back to it.
    static std::string PresetFolder();
    static void SetPresetFolder(const std::string& folder);

    // The list position of a preset given by its position ("12") or its name (exact, then without
    // regard to case); -1 when there is none.
    int Find(const char* szNameOrNumber) const;

    // Why the last Load, SaveTo or Apply failed, as the log has it ("" after a success).
    const std::string& LastError() const { return m_LastError; }
    // The files of the preset folder that LoadUserPresets left out, each "path: reason".
    const std::vector<std::string>& Skipped() const { return m_Skipped; }

private:
    std::string m_LastError;
    std::vector<std::string> m_Skipped;

    int Append(const PresetFileData& data);
    // On the user-interface thread, after the list changed: a new snapshot replaces the old one,
    // which is freed once no reader holds it.
    void Publish();
    void FreeRetired();
    const PresetSnapshot* EnterSnapshot() const;
    std::atomic<const PresetSnapshot*> m_pSnapshot{nullptr};
    mutable std::atomic<const PresetSnapshot*> m_pReading{nullptr};  // the snapshot a reader is inside
    std::vector<const PresetSnapshot*> m_Retired;
    void SearchFolder(const std::string& folder, int depth);
    static void SaveTimerExpired(void* pContext);
};

extern CPresetList g_PresetList;
