#pragma once
// The program's dialogs: Options, About, the audio-device error box and the first-run screens, with
// the help page and the pages those screens read. The procedures work on the dialog layer's control
// model (platform/Dialog.h); the window shell calls the Open... functions from its buttons and keys.

#include <string>
#include <vector>

#include "platform/Dialog.h"

enum {
    IDD_OPTIONS = 165,
    IDD_AUDIOERROR = 196,
    IDD_FIRSTRUN = 197,
    IDD_ABOUT = 198,
};

// Control ids shared by the dialogs' templates and procedures.
enum {
    IDC_SLIDER1 = 1000,
    IDC_HELP = 1015,  // "Help" in the error box and the first-run screens, the web site in About
    IDC_MIXEROUT = 1014,
    IDC_SAMPLERATE = 1039,
    IDC_INTERFACE = 1040,
    IDC_PRIORITY = 1041,
    IDC_INPUTDEVICE = 1042,
    IDC_OUTPUTDEVICE = 1043,
    IDC_ERRORTEXT = 1045,
    IDC_VERSION = 1046,
    IDC_BUFFERSIZE = 1047,
    IDC_SOUNDDEVICE = 1055,
    IDC_VIDEODEVICE = 1056,
    IDC_CREDITS = 1057,
    IDC_NEXT = 1058,
    IDC_BACK = 1059,
    IDC_MIXERIN = 1060,
};

extern const DialogTemplate g_OptionsDialog;
extern const DialogTemplate g_AboutDialog;
extern const DialogTemplate g_AudioErrorDialog;
extern const DialogTemplate g_FirstRunDialog;

// The 21 buffer sizes of the track bar, after its first stop "JACK's period" (no size chosen, the
// setting 0): positions 0..4 stand for that, and position p from 5 to 105 for entry (p - 5) / 5.
constexpr int kNumBufferSizes = 21;
constexpr int kBufferTrackBarMax = 5 * kNumBufferSizes;
extern const int g_iBufferSizes[kNumBufferSizes];
// The track-bar position for a buffer-size setting: 0 for none, 5 + 5 × its entry, 21 (entry 3) for
// a size not in the table.
int BufferSizePosition(int iSetting);
// The setting at a position: 0 below 5, else a size of the table.
int BufferSizeAtPosition(int position);
// What the label beside the track bar shows for a setting.
std::string BufferSizeText(int iSetting);
// The interface list's name for an interface type: "ALSA (direct)" or "JACK".
const char* InterfaceName(int iType);

// The priority list, in its order, and the class of each entry.
constexpr int kNumPriorities = 4;
extern const char* const g_szPriorityNames[kNumPriorities];
extern const int g_iPriorityClasses[kNumPriorities];

INT_PTR OptionsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR AboutDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR AudioErrorDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR FirstRunDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// What the buttons and keys of the window open; each returns the dialog's result (-1 when it could
// not be shown).
INT_PTR OpenOptionsDialog(HWND hWnd);
INT_PTR OpenAboutBox(HWND hWnd);
INT_PTR OpenAudioErrorBox(HWND hWnd);
INT_PTR OpenFirstRunScreens(HWND hWnd);
// Makes the audio code's error hook open the error box over the main window, on the thread that
// installs it (the window's): from another thread the hook sends CM_AUDIO_ERROR_BOX to g_hWnd and
// waits, and the window procedure hands that message to OnDialogMessage.
constexpr UINT CM_AUDIO_ERROR_BOX = WM_USER + 30;
void InstallAudioErrorBox();
// 1 when the message was one of the dialogs' (it is handled then).
int OnDialogMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The error box's message for a g_iPinFailure value ("Error" for one it has no message for).
std::string AudioErrorText(int iPinFailure);

// The help page and the maker's web site in the desktop's browser, the system mixer's recording or
// playback controls.
void OpenHelp(HWND hOwner);
void OpenWebsite(HWND hOwner);
void OpenMixer(HWND hOwner, int bRecording);
// "help/help.htm" (or a first-run page) in the folder the program reads its help from.
std::string HelpPath(const char* szPage);
extern const char* const g_szWebsiteAddress;

// First-run pages. g_iFirstRunPage is the page shown, 0..2.
constexpr int kNumFirstRunPages = 3;
extern const char* const g_szFirstRunPages[kNumFirstRunPages];
extern int g_iFirstRunPage;

// A page file as lines of text runs. "<b>" makes the rest of its line bold, "<l>" (and "</l>") makes
// the rest of the page blue, "</b>" does nothing; any other "<" sequence is dropped. Only lines
// ended by a line feed are drawn; a line holds at most 259 characters (the rest is cut off), bytes
// that are not printable text become "?", and at most kMaxPageLines lines are kept.
constexpr int kMaxPageLine = 259;
constexpr int kMaxPageLines = 64;
constexpr COLORREF kPageText = 0x000000;
constexpr COLORREF kPageLink = 0xFF0000;  // blue, as a COLORREF (0x00BBGGRR)
struct PageRun {
    int bBold = 0;
    COLORREF colour = kPageText;
    std::string text;
};
typedef std::vector<PageRun> PageLine;
std::vector<PageLine> ParsePage(const char* pData, size_t size);
// Reads and parses a page file; false when it cannot be opened. At most 1 MiB is read.
bool ReadPage(const std::string& path, std::vector<PageLine>* pLines);
