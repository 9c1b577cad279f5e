#include "presets/PresetList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "platform/FileChooser.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Timer.h"
#include "presets/FactoryPresets.h"
#include "presets/InstallPath.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

// Built during static initialization, with 0 so that no folder is searched that early. The factory
// table it reads is constexpr and therefore ready by then.
CPresetList g_PresetList(0);

namespace {

// The list area and the buttons below it, at the surface's layout height H.
constexpr int kListX1 = 62, kListX2 = 668;
constexpr int kListY1 = 53, kListY2 = kPresetLayoutHeight + 53;
constexpr int kButtonY = kPresetLayoutHeight + 55;
constexpr int kSearchDepth = 8;  // folders named *.qpr inside each other; stops a link loop

// Case does not matter, so "A.QPR" counts, and so does a name that is nothing but ".qpr".
bool EndsWithQpr(const std::string& s) {
    if (s.size() < 4) return false;
    const char* tail = s.c_str() + s.size() - 4;
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'q' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'p' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'r';
}

// A name that is the beginning of another comes first. Names that differ only in case fall back to
// the plain comparison, so the sorted order does not depend on the order they came in.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i])),
            cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // At least one text has ended here; they are equal only if both have.
    return *a == *b;
}

// A saved preset is named after its file: the last path component up to its first ".", at most
// 19 characters; control characters (a file name may hold a line feed) become '_'.
void NameFromPath(const std::string& path, char (&name)[20]) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "Lead.v2.qpr" becomes "Lead"; without a dot, find gives npos and the whole name is kept.
    base = base.substr(0, base.find('.'));
    std::snprintf(name, sizeof name, "%s", base.c_str());
    for (char& c : name)
        if (c && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) c = '_';
}

// The cabinet's file as a preset at presetPath names it: relative to the preset's folder when inside
// it (so the folder can move as a whole), else as it is. Reading does the reverse.
std::string CabinetPathForPreset(const std::string& ir, const std::string& presetPath) {
    std::error_code e;
    const std::filesystem::path folder = std::filesystem::absolute(presetPath, e).parent_path();
    const std::filesystem::path file = std::filesystem::absolute(ir, e);
    const std::filesystem::path rel = file.lexically_normal().lexically_relative(folder.lexically_normal());
    if (e || rel.empty() || *rel.begin() == "..") return ir;
    return rel.string();
}

std::string CabinetPathFromPreset(const std::string& named, const std::string& presetPath) {
    const std::filesystem::path p(named);
    if (p.is_absolute()) return named;
    return (std::filesystem::path(presetPath).parent_path() / p).lexically_normal().string();
}

bool ReadWholeFile(FILE* f, std::string* pBytes) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        pBytes->append(chunk, n);
        // One byte beyond the limit is enough for the reader to refuse the file.
        if (pBytes->size() > static_cast<size_t>(kPresetFileMaxBytes)) return true;
    }
    return !std::ferror(f);
}

}  // namespace

CPreset::CPreset(const char* szName) {
    std::snprintf(m_szName, sizeof m_szName, "%.*s", kPresetNameChars, szName ? szName : "");
}

CPreset::~CPreset() {
    for (CPresetEffect*& e : m_pEffect) {
        delete e;
        e = nullptr;
    }
}

// Copies the values into a new setting owned by the preset and freed by its destructor.
// m_iNumValues stays 0 for factory presets; Append fills it in for those that come from files or a
// save.
int CPreset::AddEffect(int iEffect, const float (&fValue)[kPresetValues]) {
    if (m_iNumEffects >= kMaxPresetEffects) {
        g_Log.Print("CPreset::AddEffect() FAILED too many effects : ", m_iNumEffects);
        return 0;
    }
    if (m_pEffect[m_iNumEffects]) {
        g_Log.Print("CPreset::AddEffect() FAILED object wasn't released : ", m_iNumEffects);
        return 0;
    }
    CPresetEffect* e = new CPresetEffect;
    e->m_iEffect = iEffect;
    e->m_iNumValues = 0;
    std::copy(fValue, fValue + kPresetValues, e->m_fValue);
    m_pEffect[m_iNumEffects++] = e;
    return 1;
}

CPresetList::CPresetList(int bLoadUserPresets) {
    m_UpButton.Create(62, kButtonY, 20, 12, "Up", kButtonBareText);
    m_DnButton.Create(82, kButtonY, 20, 12, "Dn", kButtonBareText);
    m_LoadButton.Create(102, kButtonY, 40, 12, "Load", kButtonBareText);
    m_SaveButton.Create(142, kButtonY, 40, 12, "Save", kButtonBareText);
    m_HotkeyButton.Create(182, kButtonY, 50, 12, "Hotkey", kButtonBareText);

    for (const FactoryPreset& f : g_FactoryPresets) {
        CPreset* p = new CPreset(f.name);
        for (int s = 0; s < f.numSettings; ++s) p->AddEffect(f.setting[s].panel, f.setting[s].value);
        m_pPreset[m_iCount++] = p;
    }
    Publish();
    if (bLoadUserPresets) LoadUserPresets();
}

CPresetList::~CPresetList() {
    delete m_pSnapshot.exchange(nullptr);
    for (const PresetSnapshot* s : m_Retired) delete s;
    for (CPreset*& p : m_pPreset) {
        delete p;
        p = nullptr;
    }
}

int PresetChanges(const CPreset& preset, ChainChange (&changes)[kMaxPresetChanges]) {
    ChainChange& power = changes[0];
    power = ChainChange{};
    power.kind = ChainChange::kPowerSet;
    int n = 1;
    for (int s = 0; s < preset.m_iNumEffects && n < kMaxPresetChanges; ++s) {
        const CPresetEffect& e = *preset.m_pEffect[s];
        if (e.m_iEffect < 0 || e.m_iEffect >= kNumPanels) continue;
        power.mask |= 1u << e.m_iEffect;
        changes[n++] = PanelSettingChange(e.m_iEffect, e.m_fValue, kPresetValues);
    }
    return n;
}

void CPresetList::Apply() {
    if (m_iSelected < 0 || m_iSelected >= m_iCount || !m_pPreset[m_iSelected]) return;
    ChainChange changes[kMaxPresetChanges];
    const int n = PresetChanges(*m_pPreset[m_iSelected], changes);
    g_Dsp.Post(changes, n);
    m_LastError.clear();
    ApplyCabinet(*m_pPreset[m_iSelected]);

    // Exactly the named panels end up on; the others that were on go off.
    for (CEffectPanel& p : g_XEffects.m_Panel) p.m_PowerButton.SetLit(0);
    for (int k = 0; k < kNumPanels; ++k) {
        CEffectPanel& p = g_XEffects.m_Panel[k];
        if ((changes[0].mask >> k) & 1u) {
            p.m_bPower = 1;
            g_XEffects.m_TabButton[k].SetLit(1);
        } else if (p.m_bPower) {
            p.m_bPower = 0;
            g_XEffects.m_TabButton[k].SetLit(0);
        }
    }
    int current = g_XEffects.m_iCurrentPanel;
    if (current >= 0 && current < kNumPanels)
        g_XEffects.m_Panel[current].m_PowerButton.SetLit(g_XEffects.m_Panel[current].m_bPower);
    for (int s = 1; s < n; ++s) ShowPanelSetting(changes[s]);
    // Tabs lit and unlit, the shown panel's knobs and values: only the whole surface shows it all.
    RequestFullRedraw();
}

int CPresetList::ApplyCabinet(const CPreset& preset) {
    if (preset.m_iCabinet == kPresetCabinetOff) g_Dsp.PostCabinetPower(false);
    if (preset.m_iCabinet != kPresetCabinetFile) return 1;
    // The same file again is not read again: the response in place is the one it holds.
    const auto& source = g_Dsp.m_Cabinet.m_pSource;
    if (!source || source->path != preset.m_Cabinet) {
        auto ir = std::make_shared<CImpulseResponse>();
        std::string why;
        if (!LoadImpulseResponse(preset.m_Cabinet, ir.get(), &why) || !g_Dsp.m_Cabinet.Load(ir)) {
            if (why.empty()) why = "out of memory";
            m_LastError = "the preset's cabinet impulse response " + preset.m_Cabinet + " is missing: " + why;
            std::string line = "CPresetList::Apply() FAILED to read the cabinet (" + why + ") :";
            g_Log.Print(line.c_str(), preset.m_Cabinet.c_str());
            return 0;
        }
    }
    ChainChange changes[2];
    changes[0].kind = ChainChange::kCabinetLevel;
    changes[0].value = preset.m_fCabinetLevel;
    changes[1].kind = ChainChange::kCabinetPower;
    changes[1].index = 1;
    g_Dsp.Post(changes, 2);
    return 1;
}

void CPresetList::Publish() {
    PresetSnapshot* next = new PresetSnapshot;
    next->count = m_iCount;
    std::copy(m_pPreset, m_pPreset + m_iCount, next->preset);
    if (const PresetSnapshot* old = m_pSnapshot.exchange(next)) m_Retired.push_back(old);
    FreeRetired();
}

void CPresetList::FreeRetired() {
    // A reader announces the snapshot it enters before checking that it is still the published one,
    // so one not announced now is never entered again.
    const PresetSnapshot* reading = m_pReading.load();
    std::erase_if(m_Retired, [reading](const PresetSnapshot* s) {
        if (s == reading) return false;
        delete s;
        return true;
    });
}

const PresetSnapshot* CPresetList::EnterSnapshot() const {
    const PresetSnapshot* s = m_pSnapshot.load();
    for (;;) {
        m_pReading.exchange(s);
        const PresetSnapshot* now = m_pSnapshot.load();
        if (now == s) return s;
        s = now;
    }
}

const CPreset* CPresetList::PublishedPreset(int position) const {
    const PresetSnapshot* s = EnterSnapshot();
    const CPreset* p = s && position >= 0 && position < s->count ? s->preset[position] : nullptr;
    m_pReading.store(nullptr);
    return p;
}

int CPresetList::PublishedCount() const {
    const PresetSnapshot* s = EnterSnapshot();
    const int count = s ? s->count : 0;
    m_pReading.store(nullptr);
    return count;
}

const char* CPresetList::Title() const {
    return m_bHotkeyMode ? "Presets - Select a preset and press a number key" : "Presets";
}

// Adding 3 before dividing by the 4 columns rounds up to whole rows. With 36 presets that is 9 - 9
// = 0, with 37 it is 10 - 9 = 1; a list of fewer than nine rows would give a negative row, hence
// the max.
int CPresetList::LastTopRow() const {
    // The top row of the last full screen: trunc(count / 4 + 0.75) - 9.
    return std::max(0, (m_iCount + 3) / kPresetColumns - kPresetRows);
}

// Fills the cells row by row from m_iTopRow and returns how many are used, which is fewer when the
// list ends on this screen. Cell i = 5 is column 1, row 1, with its text at (217, 64).
int CPresetList::Cells(PresetCell (&cells)[kPresetCellsShown]) const {
    int n = 0;
    for (int i = 0; i < kPresetCellsShown; ++i) {
        int position = m_iTopRow * kPresetColumns + i;
        if (position >= m_iCount) break;
        cells[n++] = PresetCell{position, 67 + 150 * (i % kPresetColumns), 52 + 12 * (i / kPresetColumns),
                                position == m_iSelected ? kTextRed : kTextLightBlue};
    }
    return n;
}

// Returns a position in the whole list, or -1 outside the area with *pColumn and *pRow untouched.
// With top row 4, the point (230, 80) is column 168 / 150 = 1 and row 27 / 12 = 2, so position 1 +
// (4 + 2) * 4 = 25. Empty cells have positions too, so the caller must compare the result with
// m_iCount.
int CPresetList::CellAt(int x, int y, int* pColumn, int* pRow) const {
    if (x < kListX1 || x > kListX2 || y < kListY1 || y >= kListY2) return -1;
    // The area runs a little past the fourth column and the ninth row: the edges belong to them.
    int column = std::min((x - kListX1) / 150, kPresetColumns - 1);
    int row = std::min((y - kListY1) / 12, kPresetRows - 1);
    if (pColumn) *pColumn = column;
    if (pRow) *pRow = row;
    return column + (m_iTopRow + row) * kPresetColumns;
}

int CPresetList::HandleMouse(int x, int y, int message) {
    if (m_bBusy) return 0;
    int column, row;
    int position = CellAt(x, y, &column, &row);
    if (position >= 0) {
        if (message != WM_LBUTTONUP) return 0;
        m_iClickCol = column;
        m_iClickRow = row;
        m_iSelected = position;
        RequestRedraw(kRedrawPresets, 0);
        if (m_iSelected >= m_iCount) return 0;
        Apply();
        return 1;
    }

    // The buttons take a press and act on the release that follows it.
    if (m_UpButton.HitTest(x, y, message) && message == WM_LBUTTONUP) {
        m_iTopRow = std::max(0, m_iTopRow - kPresetColumns);
        RequestRedraw(kRedrawPresets, 0);
    } else if (m_DnButton.HitTest(x, y, message) && message == WM_LBUTTONUP) {
        m_iTopRow = std::min(m_iTopRow + kPresetColumns, LastTopRow());
        RequestRedraw(kRedrawPresets, 0);
    } else if (m_LoadButton.HitTest(x, y, message) && message == WM_LBUTTONUP) {
        const int count = m_iCount;
        SelectFile();
        return m_iCount > count ? 1 : 0;  // the loaded preset was applied
    } else if (m_SaveButton.HitTest(x, y, message) && message == WM_LBUTTONUP) {
        Save();
    } else if (m_HotkeyButton.HitTest(x, y, message) && message == WM_LBUTTONUP) {
        m_bHotkeyMode = !m_bHotkeyMode;
        m_HotkeyButton.SetLit(m_bHotkeyMode);
        RequestRedraw(kRedrawPresets, 0);
    }
    return 0;
}

// In hotkey mode the digit is bound to the current selection and the mode ends; otherwise the
// digit's preset is selected and applied. The binding is a list position, not a name.
void CPresetList::OnDigitKey(int d) {
    if (d < 0 || d > 9) return;
    if (m_bHotkeyMode) {
        m_iHotkey[d] = m_iSelected;
        m_bHotkeyMode = 0;
        m_HotkeyButton.SetLit(0);
    } else {
        m_iSelected = m_iHotkey[d];
        Apply();
        return;
    }
    RequestRedraw(kRedrawPresets, 0);
}

namespace {
// While this is not empty it takes the place of the folder from the registry.
std::string s_PresetFolderOverride;
}  // namespace

void CPresetList::SetPresetFolder(const std::string& folder) {
    s_PresetFolderOverride = folder;
}

std::string CPresetList::PresetFolder() {
    if (!s_PresetFolderOverride.empty()) return s_PresetFolderOverride;
    char path[kInstallPathLen];
    if (!GetInstallPath(path)) return "";
    return std::string(path) + "/Presets";
}

// Returns 1 as soon as a folder is known, even if it holds no presets or some were refused. The
// refused files collect in m_Skipped with their reasons.
int CPresetList::LoadUserPresets() {
    const std::string folder = PresetFolder();
    if (folder.empty()) return 0;
    g_Log.Print("LoadUserPresets() path = ", folder.c_str());
    m_Skipped.clear();
    Search(folder.c_str());
    return 1;
}

void CPresetList::Search(const char* szFolder) {
    SearchFolder(szFolder ? szFolder : "", 0);
}

// Collects and sorts the names before loading, because the order of loading decides the list
// positions. Of the folders, only those whose own name ends in .qpr are entered.
void CPresetList::SearchFolder(const std::string& folder, int depth) {
    // The entries matching "*.qpr", in name order (the order the original file system listed them).
    std::vector<std::string> names;
    std::error_code ec;
    // With error codes in place of exceptions, a folder that cannot be read simply ends the loop,
    // and the names found so far are still used.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (EndsWithQpr(name)) names.push_back(name);
    }
    if (names.empty()) {
        g_Log.Print("CPresetList::Search() Couldn't find any presets in :", folder.c_str());
        return;
    }
    std::sort(names.begin(), names.end(), LessIgnoringCase);

    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        std::error_code sc;
        if (std::filesystem::is_directory(path, sc)) {
            g_Log.Print(name.c_str());
            // The starting folder has depth 0, so folders down to eight levels below it are
            // searched.
            if (depth < kSearchDepth) SearchFolder(path, depth + 1);
        } else {
            if (!Load(path.c_str())) m_Skipped.push_back(path + ": " + m_LastError);
            g_Log.Print("Loading ", path.c_str());
        }
    }
}

int CPresetList::Append(const PresetFileData& data) {
    CPreset* p = new CPreset(data.name);
    for (int s = 0; s < data.numSettings; ++s) {
        if (!p->AddEffect(data.setting[s].panel, data.setting[s].value)) {
            delete p;
            return -1;
        }
        p->m_pEffect[s]->m_iNumValues = data.setting[s].numValues;
    }
    p->m_iCabinet = data.cabinet;
    p->m_Cabinet = data.cabinetPath;
    p->m_fCabinetLevel = data.cabinetLevel;
    m_pPreset[m_iCount] = p;
    const int position = m_iCount++;
    Publish();
    return position;
}

int CPresetList::Load(const char* szPath) {
    m_bBusy = 1;
    m_LastError.clear();
    // Only a regular file is read: a FIFO named like a preset would block the list forever.
    std::string reason = "no file name";
    FILE* f = szPath ? OpenRegularFile(szPath, &reason) : nullptr;
    if (!f) {
        m_LastError = "cannot open the file: " + reason;
        g_Log.Print("CPresetList::Load() FAILED to load", szPath ? szPath : "");
        m_bBusy = 0;
        return 0;
    }
    if (m_iCount >= kMaxPresets) {
        m_LastError = "the list holds 1000 presets";
        g_Log.Print("CPresetList::Load() FAILED too many presets");
        std::fclose(f);
        m_bBusy = 0;
        return 0;
    }

    // The whole file is checked before anything is added, so a bad file leaves the list as it was.
    std::string bytes;
    bool read = ReadWholeFile(f, &bytes);
    std::fclose(f);
    PresetFileData data;
    std::string why = "the file cannot be read";
    const bool parsed = read && ParsePresetFile(bytes.data(), bytes.size(), &data, &why);
    if (parsed && data.cabinet == kPresetCabinetFile)
        data.cabinetPath = CabinetPathFromPreset(data.cabinetPath, szPath);
    if (!parsed || Append(data) < 0) {
        m_LastError = why;
        std::string line = "CPresetList::Load() FAILED bad preset file (" + why + ") :";
        g_Log.Print(line.c_str(), szPath);
        m_bBusy = 0;
        return 0;
    }
    // A shared preset may hold values beyond the knobs: they are brought into range when applied,
    // and the file is named once in the log for it.
    int outside = 0;
    for (int s = 0; s < data.numSettings; ++s) {
        const PresetFileSetting& e = data.setting[s];
        for (int v = 0; v < e.numValues; ++v)
            if (ClampToFieldRange(e.panel, v, e.value[v]) != e.value[v]) ++outside;
    }
    if (outside) {
        std::string line = "CPresetList::Load() " + std::to_string(outside) +
                           " values outside their knob ranges are clamped :";
        g_Log.Print(line.c_str(), szPath);
    }
    m_bBusy = 0;
    return 1;
}

int CPresetList::SelectFile() {
    m_bBusy = 1;
    std::string folder = PresetFolder();
    const char* file = OpenFileChooser(GetTimerWindow(), "qpr", folder.c_str());
    g_Log.Print("CPresetList::SelectFile() Filename = ", file);
    if (!file[0]) {
        m_bBusy = 0;
        return 1;
    }
    std::string path = file;  // the chooser's buffer is overwritten by its next run
    if (!Load(path.c_str())) return 0;
    // The list shows the new preset selected, so that is what plays. Apply asks for the whole surface,
    // the list included: a request for the list alone would replace that.
    m_iSelected = m_iCount - 1;
    Apply();
    return 1;
}

// A preset without panels would hold nothing, so saving needs at least one that is on. That
// refusal and a cancelled dialog both return 1, which therefore does not prove that a file was
// written.
int CPresetList::Save() {
    m_bBusy = 1;
    int on = 0;
    for (const CEffectPanel& p : g_XEffects.m_Panel) on += p.m_bPower ? 1 : 0;
    if (!on) {
        MessageBoxA(GetTimerWindow(), "Can't save preset as no effects are turned on", "Error", MB_OK);
        m_bBusy = 0;
        return 1;
    }
    std::string folder = PresetFolder();
    std::string file = SaveFileChooser(GetTimerWindow(), "qpr", folder.c_str());
    if (file.empty()) {
        g_Log.Print("CPresetList::Save() FAILED to load, no filename ");
        m_bBusy = 0;
        return 1;
    }
    return SaveTo(file.c_str());
}

int CPresetList::SaveTo(const char* szPath) {
    m_bBusy = 1;
    m_LastError.clear();
    std::string path = szPath ? szPath : "";
    if (!EndsWithQpr(path)) path += ".qpr";

    // Asked by its name, not by opening it: a FIFO there would hold the save until a writer came.
    std::error_code exists;
    if (std::filesystem::exists(path, exists)) {
        g_Log.Print("CPresetList::Save() FAILED to load ");
        if (MessageBoxA(GetTimerWindow(), "The file already exists, do you want to overwrite it?", "Error",
                        MB_YESNO) != IDYES) {
            m_LastError = "the file exists and was kept";
            m_bBusy = 0;
            return 1;
        }
    }
    if (m_iCount >= kMaxPresets) {
        m_LastError = "the list holds 1000 presets";
        g_Log.Print("CPresetList::Save() FAILED too many presets");
        m_bBusy = 0;
        return 0;
    }

    // The switched-on panels in panel order, each with the values of its knobs in knob order.
    PresetFileData data;
    NameFromPath(path, data.name);
    for (int k = 0; k < kNumPanels; ++k) {
        const CEffectPanel& p = g_XEffects.m_Panel[k];
        if (!p.m_bPower) continue;
        PresetFileSetting& e = data.setting[data.numSettings++];
        e.panel = k;
        e.numValues = std::clamp(p.m_iNumKnobs, 0, kPresetValues);
        for (int i = 0; i < e.numValues; ++i) e.value[i] = KnobField(k, i) ? g_Dsp.ShownField(k, i) : 0.0f;
    }

    // The cabinet as it plays, on a line of its own after the settings.
    const std::shared_ptr<const CImpulseResponse> cabinet = g_Dsp.m_Cabinet.m_pSource;
    if (cabinet && g_Dsp.ShownCabinetOn()) {
        data.cabinet = kPresetCabinetFile;
        data.cabinetPath = CabinetPathForPreset(cabinet->path, path);
        data.cabinetLevel = g_Dsp.ShownCabinetLevel();
    }

    // Written beside the file and renamed over it, so that a full disk keeps the old preset whole.
    g_Log.Print("CPresetList::Save() Filename = ", path.c_str());
    std::string reason;
    const std::string text = FormatPresetFile(data);
    if (data.cabinet == kPresetCabinetFile) data.cabinetPath = cabinet->path;
    if (!ReplaceFileContents(path, text, &reason)) {
        m_LastError = reason;
        g_Log.Print("CPresetList::Save() FAILED to write", path.c_str());
        m_bBusy = 0;
        return 0;
    }

    int position = Append(data);
    if (position < 0) {
        m_bBusy = 0;
        return 0;
    }
    m_iSelected = position;
    RequestRedraw(kRedrawPresets, 0);
    // The panel stays busy for a quarter of a second, then applies the new preset.
    StartOneShotTimer(kTimerPresetSaved, 250, SaveTimerExpired, this);
    return 1;
}

// pContext is the list that SaveTo passed as this; it must still exist when the timer fires. The
// flag is cleared here because SaveTo returns with it set.
void CPresetList::SaveTimerExpired(void* pContext) {
    CPresetList* list = static_cast<CPresetList*>(pContext);
    list->m_bBusy = 0;
    list->Apply();
}

// A text of digits alone is a position counted from 0, so a preset whose name is just digits
// cannot be found by that name. Other texts are names: the first pass wants an exact match and the
// second ignores case, so an exact match late in the list wins over a looser one before it.
int CPresetList::Find(const char* szNameOrNumber) const {
    if (!szNameOrNumber || !szNameOrNumber[0]) return -1;
    const char* s = szNameOrNumber;
    if (std::all_of(s, s + std::strlen(s), [](char c) { return c >= '0' && c <= '9'; })) {
        errno = 0;
        long n = std::strtol(s, nullptr, 10);
        // errno catches numbers too large for a long. With 36 presets "35" is the last valid
        // position and "36" gives -1.
        return !errno && n < m_iCount ? static_cast<int>(n) : -1;
    }
    // Names are kept to 19 characters, so a longer name is looked up by its first 19.
    char name[kPresetNameChars + 1];
    std::snprintf(name, sizeof name, "%s", s);
    for (int i = 0; i < m_iCount; ++i)
        if (m_pPreset[i] && std::strcmp(m_pPreset[i]->m_szName, name) == 0) return i;
    for (int i = 0; i < m_iCount; ++i)
        if (m_pPreset[i] && EqualIgnoringCase(m_pPreset[i]->m_szName, name)) return i;
    return -1;
}
