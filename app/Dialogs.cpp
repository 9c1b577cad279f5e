/*
 * Builds and runs four modal dialogs: audio options, an about box, an audio error box and a
 * three-page first-run guide. Constant templates describe the controls, an Open function hands a
 * template and its procedure to the dialog layer, and the procedure then answers messages until it
 * calls EndDialog. Options works on the audio globals: opening copies them into the controls, and
 * OK writes them back and restarts the audio. The first-run guide reads small tagged text files,
 * turns them into lines of styled runs and paints these itself. Audio failures from another thread
 * reach the error box through a message to the main window, so InstallAudioErrorBox has to run on
 * the window's thread first.
 */
#include "app/Dialogs.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "BuildInfo.h"
#include "app/Shell.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/DspGlobals.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "surface/Controls.h"
#if VX_GUI
#include "render/D3D.h"
#endif

const char* const g_szWebsiteAddress = "https://vexaphon.example.org/";

// clang-format off
static const DialogItemTemplate kOptionsItems[] = {
    {-1,               eDlgGroupBox, "Sampling",               10,   7, 220, 188},
    {1048,             eDlgLabel,    "Audio interface",        15,  25,  70,   8},
    {IDC_INTERFACE,    eDlgComboBox, "",                      105,  20, 114,  80},
    {1050,             eDlgLabel,    "Input Device",           15,  44,  70,   8},
    {IDC_INPUTDEVICE,  eDlgComboBox, "",                      105,  40, 113,  80},
    {1051,             eDlgLabel,    "Output Device",          15,  65,  70,   8},
    {IDC_OUTPUTDEVICE, eDlgComboBox, "",                      105,  60, 113,  80},
    {IDC_ERRORTEXT,    eDlgLabel,    "Sampling Frequency",     16,  84,  70,   8},
    {IDC_SAMPLERATE,   eDlgComboBox, "",                      105,  80, 113,  80},
    {-1,               eDlgLabel,    "Increasing the sampling frequency will improve sound quality, but increases cpu usage, and will cause extra latency.", 15, 101, 210, 20},
    {IDC_VERSION,      eDlgLabel,    "Buffer size in samples", 15, 130,  70,   8},
    {IDC_BUFFERSIZE,   eDlgLabel,    "K",                      88, 130,  48,   8},
    {IDC_SLIDER1,      eDlgTrackBar, "Slider1",               138, 126,  85,  15},
    {-1,               eDlgLabel,    "Decreasing the sampling buffer size will reduce the latency, but increases the chance of choppy sound.", 15, 150, 204, 20},
    {-1,               eDlgLabel,    "Latency is the time delay between playing a note on your guitar and hearing it from your speakers.", 15, 171, 205, 20},
    {-1,               eDlgGroupBox, "General",                10, 205, 220,  65},
    {1049,             eDlgLabel,    "Progam Priority",        15, 225,  70,   8},
    {IDC_PRIORITY,     eDlgComboBox, "",                      130, 220,  89,  80},
    {-1,               eDlgLabel,    "The higher the priority is set the less chance there is, of audio data being interrupted by other programs. Realtime is the highest.", 15, 240, 204, 20},
    {IDOK,             eDlgButton,   "OK",                     50, 280,  50,  14, 1},
    {IDCANCEL,         eDlgButton,   "Cancel",                140, 280,  50,  14},
};

// The three empty labels get their text in AboutDlgProc at WM_INITDIALOG, because the version and
// the devices are known only at run time.
static const DialogItemTemplate kAboutItems[] = {
    {IDC_VERSION,     eDlgLabel,  "",                                              10,   5, 181,  8},
    {-1,              eDlgLabel,  "A guitar multi-effects processor for Linux.",   10,  30, 181,  8},
    {-1,              eDlgLabel,  "Written by the Vexaphon developers.",           10,  42, 181,  8},
    {-1,              eDlgLabel,  "Free to use; see the copyright file for terms.", 10,  54, 181,  8},
    {-1,              eDlgLabel,  "System info:",                                  10,  85, 181,  8},
    {IDC_SOUNDDEVICE, eDlgLabel,  "",                                              10,  95, 190,  8},
    {IDC_VIDEODEVICE, eDlgLabel,  "",                                              10, 105, 181,  8},
    {IDC_CREDITS,     eDlgLabel,  "Sound through JACK and ALSA, window through SDL", 10, 120, 190, 8},
    {IDOK,            eDlgButton, "OK",                                            15, 165,  81, 14, 1},
    {IDC_HELP,        eDlgButton, "Visit Vexaphon Website",                       109, 165,  81, 14},
};

// The text "Error" is replaced when the box opens. The two button ids are ones InfoBoxCommand
// handles, which this box shares with the About box.
static const DialogItemTemplate kAudioErrorItems[] = {
    {IDC_ERRORTEXT, eDlgLabel,  "Error",   7,  7, 172, 69},
    {IDOK,          eDlgButton, "OK",     33, 82,  50, 14, 1},
    {IDC_HELP,      eDlgButton, "Help",  101, 82,  50, 14},
};

// The empty group box frames the area into which DrawFirstRunPage paints the page text; the text
// is no control of its own. There is no OK or Cancel button, yet FirstRunDlgProc still answers
// IDCANCEL.
static const DialogItemTemplate kFirstRunItems[] = {
    {-1,           eDlgGroupBox, "",           10,   7, 365, 238},
    {IDC_HELP,     eDlgButton,   "Help",       10, 250,  60,  14, 1},
    {IDC_MIXERIN,  eDlgButton,   "Mixer In",   86, 250,  60,  14},
    {IDC_MIXEROUT, eDlgButton,   "Mixer Out", 162, 250,  60,  14},
    {IDC_BACK,     eDlgButton,   "Back",      238, 250,  60,  14},
    {IDC_NEXT,     eDlgButton,   "Next",      314, 250,  60,  14},
};
// clang-format on

#define VX_ITEMS(a) a, static_cast<int>(sizeof a / sizeof a[0])
// VX_ITEMS passes an item array together with its element count, so a row can be added above
// without a number to update here. It needs a true array: with a pointer the sizeof division would
// give a wrong count.
const DialogTemplate g_OptionsDialog = {IDD_OPTIONS, "Options", 0, 0, 241, 302, VX_ITEMS(kOptionsItems)};
const DialogTemplate g_AboutDialog = {IDD_ABOUT, "About Vexaphon", 125, 45, 207, 186, VX_ITEMS(kAboutItems)};
const DialogTemplate g_AudioErrorDialog = {
    IDD_AUDIOERROR, "Error", 100, 50, 186, 103, VX_ITEMS(kAudioErrorItems)};
// DrawFirstRunPage also reads the size given here to place the page area, so a change of size
// moves the edges of the painted text as well.
const DialogTemplate g_FirstRunDialog = {IDD_FIRSTRUN, "Starting for the first time", 0, 0, 387,
                                         270,          VX_ITEMS(kFirstRunItems)};
#undef VX_ITEMS

// A size's index fixes its place on the track bar, five positions per entry, so inserting a size
// shifts the positions of those after it. The last entry, index 20, sits at 5 + 5 * 20 = 105, the
// end of the bar.
const int g_iBufferSizes[kNumBufferSizes] = {25,  50,  100, 150, 200,  250,  300,  350,  400,  450, 500,
                                             600, 700, 800, 900, 1000, 1200, 1400, 1600, 1800, 2000};
// Paired by index with g_iPriorityClasses: the list shows the name at i and OK applies the class
// at i, so both arrays must keep the same order.
const char* const g_szPriorityNames[kNumPriorities] = {"Real time", "High", "Above Normal", "Normal"};
const int g_iPriorityClasses[kNumPriorities] = {256, 128, 32768, 32};

const char* const g_szFirstRunPages[kNumFirstRunPages] = {
    "FirstTimeRunScreen1.txt", "FirstTimeRunScreen2.txt", "FirstTimeRunScreen3.txt"};
// Kept as a global, so it outlives the dialog; FirstRunDlgProc sets it back to 0 at each opening.
int g_iFirstRunPage = 0;

// Searches the table for the exact size. For 400, found at entry 8, the position is 5 + 5 * 8 =
// 45, and BufferSizeAtPosition(45) gives 400 again.
int BufferSizePosition(int iSetting) {
    if (iSetting == 0) return 0;
    for (int i = 0; i < kNumBufferSizes; ++i)
        if (g_iBufferSizes[i] == iSetting) return 5 + 5 * i;
    return 5 + 16;
}

// Integer division lets five neighbouring positions share one size: 45 to 49 all give entry 8,
// which is 400. The track bar can therefore stop anywhere, not just on multiples of five.
int BufferSizeAtPosition(int position) {
    if (position < 5) return 0;
    const int i = (position - 5) / 5;
    // The upper clamp keeps the index inside the table for positions past the end: 110 would give
    // entry 21 and is read as entry 20, which is 2000.
    return g_iBufferSizes[i < kNumBufferSizes ? i : kNumBufferSizes - 1];
}

std::string BufferSizeText(int iSetting) {
    return iSetting == 0 ? "JACK's period" : std::to_string(iSetting);
}

// Type 0 is the direct interface, as in FillDeviceList; any other value is named JACK.
const char* InterfaceName(int iType) {
    return iType == 0 ? "ALSA (direct)" : "JACK";
}

std::string HelpPath(const char* szPage) {
    // Below the start-up directory when run from the build: a full path, which the desktop's
    // opener takes wherever it runs.
    std::string folder = GetProgramFolders().data;
    // With no data folder to go by, the help folder is looked for below the start-up directory.
    if (folder.empty()) folder = g_szCurrentDir;
    return InFolder(folder, "help") + "/" + szPage;
}

void OpenHelp(HWND hOwner) {
    ShellOpenPage(hOwner, "the help page", HelpPath("help.htm"));
}

void OpenWebsite(HWND hOwner) {
    ShellOpenPage(hOwner, "the web site", g_szWebsiteAddress);
}

// Recording and playback differ only in the "-r" argument; for playback no argument is passed.
void OpenMixer(HWND hOwner, int bRecording) {
    ShellExecuteA(hOwner, "open", "SNDVOL32.EXE", bRecording ? "-r" : nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {

// The device lists' one line when JACK plays: its server connects the ports.
constexpr const char* kJackDevices = "Chosen in the JACK server";

// A list without a selection gives a negative index (CB_ERR), which is why the callers test for >=
// 0 before they use the result.
int ComboSelection(HWND hDlg, int id) {
    return static_cast<int>(SendDlgItemMessageA(hDlg, id, CB_GETCURSEL, 0, 0));
}

// Callers treat the index of an item as its index in the source table, so items have to be added
// in table order and none may be skipped.
void AddItem(HWND hDlg, int id, const char* szText) {
    SendDlgItemMessageA(hDlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
}

void Select(HWND hDlg, int id, int index) {
    SendDlgItemMessageA(hDlg, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// One device list: the direct-streaming devices, or the single line of the other interfaces.
void FillDeviceList(HWND hDlg, int id, const char (*szDevices)[260], int count, int selected,
                    const char* szOther) {
    // The lists are filled again each time the interface changes; without this reset the new names
    // would be added below the old ones.
    SendDlgItemMessageA(hDlg, id, CB_RESETCONTENT, 0, 0);
    if (g_iAudioInterface == 0) {
        // Shows at most ten names, even if the count is larger.
        for (int i = 0; i < count && i < 10; ++i) AddItem(hDlg, id, szDevices[i]);
        Select(hDlg, id, selected);
    } else {
        AddItem(hDlg, id, szOther);
        Select(hDlg, id, 0);
    }
}

// Lists the rates of the current interface and selects the one in use. If no entry matches the
// current rate, nothing is selected, and ApplyOptions then leaves the requested rate as it is.
void FillSampleRates(HWND hDlg) {
    SendDlgItemMessageA(hDlg, IDC_SAMPLERATE, CB_RESETCONTENT, 0, 0);
    // g_iAudioInterface is used as a row index below, so anything but 0 or 1 has to stop here.
    if (g_iNumAudioInterfaces == 0 || g_iAudioInterface < 0 || g_iAudioInterface > 1) {
        AddItem(hDlg, IDC_SAMPLERATE, "None available");
        Select(hDlg, IDC_SAMPLERATE, 0);
        return;
    }
    const int row = g_iAudioInterface;
    // The limit of 20 entries is tested again in ApplyOptions; the two must agree, or a listed
    // rate could not be chosen.
    const int count = g_iSampleRateCount[row] < 20 ? g_iSampleRateCount[row] : 20;
    // The table holds whole numbers, so the float rate is cut to an int to compare: 44100.0
    // matches an entry of 44100.
    const int current = static_cast<int>(g_fSamplingFreq);
    for (int i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", g_iSampleRateTable[row][i]);
        AddItem(hDlg, IDC_SAMPLERATE, text);
        if (g_iSampleRateTable[row][i] == current) Select(hDlg, IDC_SAMPLERATE, i);
    }
}

// Reads g_iAudioInterface through the functions it calls, so the caller has to set that global
// first. szOther is shown only when the interface is not the direct one.
void FillDevicesAndRates(HWND hDlg, const char* szOther) {
    FillDeviceList(hDlg, IDC_INPUTDEVICE, g_szCaptureDevices, g_iNumCaptureDevices, g_iCaptureDevice,
                   szOther);
    FillDeviceList(hDlg, IDC_OUTPUTDEVICE, g_szRenderDevices, g_iNumRenderDevices, g_iRenderDevice, szOther);
    FillSampleRates(hDlg);
}

void ShowBufferSize(HWND hDlg, int iSetting) {
    SetDlgItemTextA(hDlg, IDC_BUFFERSIZE, BufferSizeText(iSetting).c_str());
}

int TrackBarPosition(HWND hDlg) {
    return static_cast<int>(SendDlgItemMessageA(hDlg, IDC_SLIDER1, TBM_GETPOS, 0, 0));
}

// Loads the controls from the globals and changes none of them, so opening the dialog has no
// effect on the running audio.
void InitOptions(HWND hDlg) {
    SendDlgItemMessageA(hDlg, IDC_INTERFACE, CB_RESETCONTENT, 0, 0);
    if (g_iNumAudioInterfaces == 0) {
        AddItem(hDlg, IDC_INTERFACE, "None available");
        Select(hDlg, IDC_INTERFACE, 0);
    } else {
        for (int i = 0; i < g_iNumAudioInterfaces && i < 2; ++i) {
            AddItem(hDlg, IDC_INTERFACE, InterfaceName(g_AudioInterfaces[i].iType));
            // Compared by type and not by i, because the position of an interface in the list need
            // not equal its type number.
            if (g_AudioInterfaces[i].iType == g_iAudioInterface) Select(hDlg, IDC_INTERFACE, i);
        }
    }
    // This text appears in the device lists only for an interface other than 0; g_bAsioPresent
    // decides whether it points to the JACK server or says that there is nothing to choose.
    FillDevicesAndRates(hDlg, g_bAsioPresent ? kJackDevices : "None available");

    // The range comes before the position, as a track bar keeps its position within the range it
    // has at that moment.
    SendDlgItemMessageA(hDlg, IDC_SLIDER1, TBM_SETRANGE, 1, MAKELPARAM(0, kBufferTrackBarMax));
    SendDlgItemMessageA(hDlg, IDC_SLIDER1, TBM_SETPOS, 1, BufferSizePosition(g_iBlockSizeSetting));
    // Shows the stored setting itself, not the size read back from the track bar; the label
    // follows the bar once the user moves it.
    ShowBufferSize(hDlg, g_iBlockSizeSetting);

    SendDlgItemMessageA(hDlg, IDC_PRIORITY, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < kNumPriorities; ++i) {
        AddItem(hDlg, IDC_PRIORITY, g_szPriorityNames[i]);
        // A priority class that is not in the table leaves the list without a selection, and
        // ApplyOptions then does not touch the priority.
        if (g_iPriorityClasses[i] == g_iPriorityClass) Select(hDlg, IDC_PRIORITY, i);
    }
}

// The interface at the list's selection; -1 when the selection is not one of the interfaces (none,
// or "None available").
int SelectedInterface(HWND hDlg) {
    const int i = ComboSelection(hDlg, IDC_INTERFACE);
    // The "None available" line also has index 0, so the index alone cannot tell it from a real
    // interface; the test of the count does.
    if (g_iNumAudioInterfaces == 0 || i < 0 || i >= g_iNumAudioInterfaces || i >= 2) return -1;
    return g_AudioInterfaces[i].iType;
}

// Moves the choices from the controls to the globals. The interface goes first because the rate's
// index only has meaning within that interface's row of the rate table. Controls without a
// selection leave their global unchanged.
void ApplyOptions(HWND hDlg) {
    if (int type = SelectedInterface(hDlg); type >= 0) g_iAudioInterface = type;

    if (int i = ComboSelection(hDlg, IDC_INPUTDEVICE); i >= 0) g_iCaptureDevice = i;
    if (int i = ComboSelection(hDlg, IDC_OUTPUTDEVICE); i >= 0) g_iRenderDevice = i;

    const int rate = ComboSelection(hDlg, IDC_SAMPLERATE);
    // Repeats the limits used when the list was filled. With an empty row the count is 0, so index
    // 0 of a "None available" line is turned down as well.
    if (rate >= 0 && g_iAudioInterface >= 0 && g_iAudioInterface <= 1 &&
        rate < g_iSampleRateCount[g_iAudioInterface] && rate < 20) {
        g_fRequestedSamplingFreq = static_cast<float>(g_iSampleRateTable[g_iAudioInterface][rate]);
        // A rate above the maximum is not cut down to the maximum but replaced by the last one:
        // with a maximum of 48000, choosing 96000 requests g_fLastSamplingFreq.
        if (g_fRequestedSamplingFreq > static_cast<float>(g_iMaxSamplingFreq))
            g_fRequestedSamplingFreq = g_fLastSamplingFreq;
    }

    // "JACK's period" stores no size: both programs then follow the server.
    g_iBlockSizeSetting = BufferSizeAtPosition(TrackBarPosition(hDlg));
    RequestBlockSize(g_iBlockSizeSetting);
    g_Log.Print("g_iRequestedBlockSize = ", g_iRequestedBlockSize);

    // Comes after the interface, devices, rate and block size have been stored, so that the
    // restart finds the new values.
    RestartAudio();

    if (int i = ComboSelection(hDlg, IDC_PRIORITY); i >= 0 && i < kNumPriorities)
        SetProcessPriority(g_hWnd, g_iPriorityClasses[i]);
}

}  // namespace

// Returns 1 for a message it has handled and 0 for the rest. Most choices stay in the controls
// until OK; the interface is the exception, being stored at once and put back on Cancel.
INT_PTR OptionsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (uMsg) {
        case WM_INITDIALOG:
            InitOptions(hDlg);
            return 1;
        case WM_HSCROLL:
            // Updates only the label while the bar is dragged; the setting itself is stored by
            // ApplyOptions.
            ShowBufferSize(hDlg, BufferSizeAtPosition(TrackBarPosition(hDlg)));
            return 1;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_INTERFACE:
                    // A combo box sends other notifications under the same id, such as opening its
                    // list; only a changed selection calls for new device and rate lists.
                    if (HIWORD(wParam) != CBN_SELCHANGE) return 0;
                    // Stored before OK because the fill functions read this global to decide what
                    // to list.
                    if (int type = SelectedInterface(hDlg); type >= 0) g_iAudioInterface = type;
                    FillDevicesAndRates(hDlg, kJackDevices);
                    InitSampleRateTables();
                    return 1;
                case IDOK:
                    // Has to run before EndDialog, since it reads the choices out of the dialog's
                    // controls.
                    ApplyOptions(hDlg);
                    EndDialog(hDlg, 1);
                    // Makes the accepted interface the one that a later Cancel returns to.
                    g_iLastAudioInterface = g_iAudioInterface;
                    g_bAudioInterfaceFallback = 0;  // the user's own choice from now on
                    return 1;
                case IDCANCEL:
                    EndDialog(hDlg, 2);
                    // Undoes the change made while browsing the interface list. Devices, rate,
                    // buffer size and priority need no such step, as this dialog writes them only
                    // in ApplyOptions.
                    g_iAudioInterface = g_iLastAudioInterface;
                    return 1;
            }
            return 0;
    }
    return 0;
}

namespace {

// The buttons of the About and error boxes: OK and Esc close the box, the second button opens a page
// in the browser and leaves it open.
INT_PTR InfoBoxCommand(HWND hDlg, WPARAM wParam, void (*pfnOpen)(HWND)) {
    switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            // The command id becomes the dialog's result, so the caller can tell OK from Cancel.
            EndDialog(hDlg, LOWORD(wParam));
            return 1;
        case IDC_HELP:
            // The page opener is passed in by each box: the web site for About, the help page for
            // the error box. The dialog serves as the owner window.
            pfnOpen(hDlg);
            return 1;
    }
    return 0;
}

}  // namespace

INT_PTR AboutDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
    // Static because the check is made in WM_INITDIALOG and its result is used by later WM_PAINT
    // calls. It is cleared at each opening, so a logo file added or removed in between is noticed.
    static int s_bLogo = 0;
    // Built on each message, since both the check and the painting need the path.
    const std::string logo = InFolder(GetProgramFolders().data, "Textures//AsioLogo.bmp");
    switch (uMsg) {
        case WM_INITDIALOG: {
            // The logo is drawn by the dialog window from the file; here it is only checked.
            s_bLogo = 0;
            std::string why;
            if (FILE* f = OpenRegularFile(logo.c_str(), &why)) {
                char magic[2] = {0, 0};
                // A bitmap file starts with the letters "BM". A file shorter than two bytes fails
                // the fread test, so its missing bytes are never taken for a match.
                s_bLogo = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'B' && magic[1] == 'M';
                std::fclose(f);
            }
            if (!s_bLogo) g_Log.Print("AboutDlgProc() LoadImage() FAILED to load ", "AsioLogo.bmp");
            char text[600];
            // snprintf cuts a text that is too long for the buffer, which matters for the device
            // names below, whose length is not known here.
            std::snprintf(text, sizeof text, "%s - version %s", "Vexaphon", kProgramVersion);
            SetDlgItemTextA(hDlg, IDC_VERSION, text);
            std::snprintf(text, sizeof text, "Sound device: %s", SoundDeviceInUse().c_str());
            SetDlgItemTextA(hDlg, IDC_SOUNDDEVICE, text);
#if VX_GUI
            std::snprintf(text, sizeof text, "Video device:  %s", g_szVideoDevice);
#else
            std::snprintf(text, sizeof text, "Video device:  %s", "none");  // a build without the window
#endif
            SetDlgItemTextA(hDlg, IDC_VIDEODEVICE, text);
            return 1;
        }
        case WM_PAINT:
            DialogBeginPaint(hDlg);
            // Skipped when the check at opening failed; the rest of the box works without the
            // logo.
            if (s_bLogo) DialogDrawBitmap(hDlg, 116, 215, logo);
            return 1;
        case WM_COMMAND:
            return InfoBoxCommand(hDlg, wParam, OpenWebsite);
    }
    return 0;
}

// Value 1 stands for a failure on the recording side and 2 for one on the playback side.
std::string AudioErrorText(int iPinFailure) {
    switch (iPinFailure) {
        case 1:
            return std::string("Couldn't acquire the default recording device.\n\n") +
                   "Make sure that no other sound recording programs are running before starting this "
                   "program.\n\n" +
                   "Vexaphon needs exclusive access to your line in / microphone socket to reduce "
                   "latency and noise.\n";
        case 2:
            return std::string("Couldn't acquire the default playback device.\n\n") +
                   "Make sure that no other audio programs are running before starting this program.\n\n" +
                   "Check that the ALSA device can play 16-bit stereo while it records (full duplex), or "
                   "choose another device in Options\n";
    }
    return "Error";
}

INT_PTR AudioErrorDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (uMsg) {
        case WM_INITDIALOG:
            // Read once, when the box opens, so g_iPinFailure must be set before the error hook is
            // called.
            SetDlgItemTextA(hDlg, IDC_ERRORTEXT, AudioErrorText(g_iPinFailure).c_str());
            return 1;
        case WM_COMMAND:
            return InfoBoxCommand(hDlg, wParam, OpenHelp);
    }
    return 0;
}

namespace {

// The page area of the first-run screens: the client area less 15 pixels left and right, 21 at the
// top and 46 at the bottom. The desktop colour of the original is a light grey here, so blue links
// and black text both read well on it.
constexpr COLORREF kPageBackground = 0xF0F0F0;
constexpr int kPageFontHeight = 16;

// Used for WM_PAINT as well as for a page change. It reads the file anew each time, so no parsed
// page has to be kept in step with g_iFirstRunPage.
void DrawFirstRunPage(HWND hDlg) {
    DialogBeginPaint(hDlg);
    const int width = DialogUnitsToPixelsX(g_FirstRunDialog.cx);
    const int height = DialogUnitsToPixelsY(g_FirstRunDialog.cy);
    // Filled before the page is checked or read: this wipes the previous page's text, and a page
    // that cannot be opened leaves an empty area instead of the old text.
    DialogFillRect(hDlg, 15, 21, width - 15, height - 46, kPageBackground);
    // Next on the last page raises the index to 3 before the dialog ends; this test keeps a paint
    // in that state from reading past the page table.
    if (g_iFirstRunPage < 0 || g_iFirstRunPage >= kNumFirstRunPages) return;
    std::vector<PageLine> lines;
    if (!ReadPage(HelpPath(g_szFirstRunPages[g_iFirstRunPage]), &lines)) return;
    int y = 30;
    for (const PageLine& line : lines) {
        int bFollows = 0;
        for (const PageRun& run : line) {
            // Each run is given the same x of 20. bFollows is 0 for the first run of a line and 1
            // for the later ones, which marks them as continuing the text before them.
            DialogTextOut(hDlg, 20, y, kPageFontHeight, run.bBold ? 700 : 400, run.colour, run.text,
                          bFollows);
            bFollows = 1;
        }
        // Also reached for a line without runs, so an empty line in the file leaves a gap of 20
        // pixels.
        y += 20;
        if (y > height - 46 - kPageFontHeight) break;  // the rest would fall outside the page area
    }
}

void ShowFirstRunPage(HWND hDlg) {
    DrawFirstRunPage(hDlg);
    InvalidateDialog(hDlg);  // the window draws the new page at its next frame
}

}  // namespace

// Runs the pages as a small state machine on g_iFirstRunPage. The dialog ends with IDC_NEXT when
// the user went through the last page and with IDCANCEL when it was closed early, so the result
// tells the two apart.
INT_PTR FirstRunDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_INITDIALOG:
            g_iFirstRunPage = 0;
            return 1;
        case WM_PAINT:
            DrawFirstRunPage(hDlg);
            return 1;
        case WM_DIALOG_LBUTTONDOWN: {
            // The click position is packed into lParam, x in the low 16 bits and y in the high 16
            // bits.
            const int x = static_cast<int>(LOWORD(static_cast<uintptr_t>(lParam)));
            const int y = static_cast<int>(HIWORD(static_cast<uintptr_t>(lParam)));
            // The link is no control, just a fixed rectangle on the first page. It matches the
            // drawing: text starts at x 20, and line index 13 is drawn at 30 + 13 * 20 = 290.
            // Moving that line in the page file, or changing the line spacing, means changing
            // these numbers too.
            if (g_iFirstRunPage == 0 && x >= 20 && x <= 161 && y >= 290 && y <= 301)
                ShellExecuteA(hDlg, "open", g_szDriverDownloadAddress, nullptr, nullptr, SW_SHOWMAXIMIZED);
            return 1;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_NEXT:
                    // The index is raised first and then tested: from page 1 it becomes 2 and that
                    // page is shown, from page 2 it becomes 3 and the dialog ends.
                    if (++g_iFirstRunPage >= kNumFirstRunPages)
                        EndDialog(hDlg, IDC_NEXT);
                    else
                        ShowFirstRunPage(hDlg);
                    return 1;
                case IDC_BACK:
                    // On the first page Back does nothing but still counts as handled.
                    if (g_iFirstRunPage > 0) {
                        --g_iFirstRunPage;
                        ShowFirstRunPage(hDlg);
                    }
                    return 1;
                case IDC_MIXERIN:
                    OpenMixer(hDlg, 1);
                    return 1;
                case IDC_MIXEROUT:
                    OpenMixer(hDlg, 0);
                    return 1;
                case IDC_HELP:
                    OpenHelp(hDlg);
                    return 1;
                case IDCANCEL:
                    EndDialog(hDlg, IDCANCEL);
                    return 1;
            }
            return 0;
    }
    return 0;
}

// Like the three functions below, this returns only after the procedure has called EndDialog, with
// the value given there.
INT_PTR OpenOptionsDialog(HWND hWnd) {
    return DialogBoxParamA(&g_OptionsDialog, hWnd, OptionsDlgProc, 0);
}

INT_PTR OpenAboutBox(HWND hWnd) {
    return DialogBoxParamA(&g_AboutDialog, hWnd, AboutDlgProc, 0);
}

INT_PTR OpenAudioErrorBox(HWND hWnd) {
    return DialogBoxParamA(&g_AudioErrorDialog, hWnd, AudioErrorDlgProc, 0);
}

INT_PTR OpenFirstRunScreens(HWND hWnd) {
    return DialogBoxParamA(&g_FirstRunDialog, hWnd, FirstRunDlgProc, 0);
}

namespace {
// Written by InstallAudioErrorBox and read by the hook to tell whether it already runs on the
// window's thread.
std::thread::id s_WindowThread;
}  // namespace

void InstallAudioErrorBox() {
    // The audio thread reports its failures from its own thread; the box is a window of the main
    // thread, so it is opened there and the audio thread waits until it is closed.
    s_WindowThread = std::this_thread::get_id();
    g_AudioShellHooks.pfnAudioErrorDialog = [] {
        // On the window's own thread the box can be opened directly. Without a main window there
        // is nobody to receive the message, so the box is then opened directly from any thread,
        // with no owner.
        if (std::this_thread::get_id() == s_WindowThread || !g_hWnd)
            OpenAudioErrorBox(g_hWnd);
        else
            SendMessageA(g_hWnd, CM_AUDIO_ERROR_BOX, 0, 0);
    };
}

// Runs on the thread of the window that received the message. SendMessageA in the hook returns
// only after this does, which is what holds the audio thread until the box is closed.
int OnDialogMessage(HWND hWnd, UINT uMsg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (uMsg != CM_AUDIO_ERROR_BOX) return 0;
    OpenAudioErrorBox(hWnd);
    return 1;
}

namespace {

// Appends the byte at p to the run; a byte that does not start a whole UTF-8 character becomes "?",
// so the text layer never sees a broken sequence. Returns the bytes used.
size_t AppendText(std::string& text, const unsigned char* p, size_t left) {
    // The caller must pass at least one byte, as p[0] is read before left is looked at.
    const unsigned char c = p[0];
    if (c == '\t') {
        text += ' ';
        return 1;
    }
    if (c < 0x20 || c == 0x7F) {
        text += '?';
        return 1;
    }
    if (c < 0x80) {
        text += static_cast<char>(c);
        return 1;
    }
    // The high bits of the first byte give the length of the character: 0xC3 masked with 0xE0 is
    // 0xC0, so two bytes. A continuation byte such as 0xA9 fits none of the patterns and gets 0.
    size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would lie beyond the
    // last Unicode character, so neither can start a valid one.
    if (c < 0xC2 || c > 0xF4) n = 0;
    // The test against left keeps a character cut off by the end of the data from being read past
    // it.
    if (n == 0 || n > left) {
        text += '?';
        return 1;
    }
    for (size_t i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80) {
            // Only the first byte is used up, so the bytes after it are judged afresh and a normal
            // letter right after a broken start is kept.
            text += '?';
            return 1;
        }
    text.append(reinterpret_cast<const char*>(p), n);
    return n;
}

}  // namespace

// Walks the bytes once with three pieces of state: the finished lines, the line being built and
// the run being built. Bold lives in the run and ends with the line; the colour is held apart from
// both and so lasts across line feeds.
std::vector<PageLine> ParsePage(const char* pData, size_t size) {
    static const char* const kTags[] = {"<b>", "<l>", "</b>", "</l>"};
    std::vector<PageLine> lines;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pData);
    // A UTF-8 byte-order mark, as some editors write, is no text of the page.
    if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        p += 3;
        size -= 3;
    }
    COLORREF colour = kPageText;
    PageLine line;
    PageRun run;
    size_t length = 0;  // characters of the line so far, tags not counted
    // Closes the current run and starts the next with the given weight and the current colour. An
    // empty run is not stored, so a tag at the start of a line or two tags in a row add nothing.
    auto endRun = [&](int bBold) {
        if (!run.text.empty()) line.push_back(run);
        run = PageRun();
        run.bBold = bBold;
        run.colour = colour;
    };
    run.colour = colour;
    size_t i = 0;
    while (i < size && static_cast<int>(lines.size()) < kMaxPageLines) {
        const unsigned char c = p[i];
        if (c == '\n') {
            if (!run.text.empty()) line.push_back(run);
            // Lines are stored only here, so text after the last line feed never reaches the
            // result.
            lines.push_back(line);
            line.clear();
            run = PageRun();
            run.colour = colour;
            length = 0;
            ++i;
            continue;
        }
        // Drops the carriage return of a CR LF pair. One that stands alone falls through to
        // AppendText and becomes "?".
        if (c == '\r' && i + 1 < size && p[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c == '<') {
            // Read on while what was read can still become a tag; a "<" that is no tag is dropped with
            // the characters read with it, but never with the line feed that ends its line.
            auto isPrefix = [&](size_t n) {
                for (const char* t : kTags)
                    if (n <= std::strlen(t) && std::memcmp(p + i, t, n) == 0) return true;
                return false;
            };
            // For "<b>" n grows from 1 to 3 until the whole tag matches. For "<bold" it stops at
            // 3, as "<bo" starts no tag; those three characters are dropped and "ld" stays as
            // text.
            size_t n = 1;
            int tag = -1;
            for (;;) {
                for (int t = 0; t < 4; ++t)
                    if (std::strlen(kTags[t]) == n && std::memcmp(p + i, kTags[t], n) == 0) tag = t;
                // Tests the end of the data before reading p[i + n], and stops ahead of a line
                // feed so that the main loop still sees it and ends the line.
                if (tag >= 0 || i + n >= size || p[i + n] == '\n') break;
                ++n;
                if (!isPrefix(n)) break;
            }
            i += n;
            if (tag == 0) endRun(1);
            if (tag == 1 || tag == 3) {
                // Set before endRun, which copies the colour into the new run. The text collected
                // so far keeps its old colour, and passing run.bBold carries the weight over.
                colour = kPageLink;
                endRun(run.bBold);
            }
            continue;
        }
        // Counts characters, not bytes, so a line of multi-byte characters may be longer than 259
        // bytes. Tags are handled above this test, so a link tag in the cut-off part still colours
        // the lines after it.
        if (length >= kMaxPageLine) {
            ++i;  // the rest of an over-long line is cut off
            continue;
        }
        i += AppendText(run.text, p + i, size - i);
        ++length;
    }
    return lines;
}

// Leaves *pLines untouched when the file cannot be opened; otherwise its old content is replaced.
bool ReadPage(const std::string& path, std::vector<PageLine>* pLines) {
    // A FIFO or a folder of a page's name is no page: it would hold the first-start screens for ever.
    std::string why;
    FILE* f = OpenRegularFile(path.c_str(), &why);
    if (!f) return false;
    std::string data;
    char buffer[8192];
    size_t n;
    // The size is tested before each read, and 128 full buffers of 8192 bytes make exactly 1 MiB,
    // so a longer file stops right at the limit. A read error ends the loop just as the end of the
    // file does, and what was read up to then is parsed.
    while (data.size() < (1u << 20) && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.append(buffer, n);
    std::fclose(f);
    *pLines = ParsePage(data.data(), data.size());
    return true;
}
