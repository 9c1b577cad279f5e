#pragma once
// Settings.dat: six whole numbers, one a line, the audio settings. It lives in the current directory,
// or in the user's configuration folder when the program is installed (see platform/Folders.h).
//   1 sampling frequency (12000..192000)   2 buffer size in frames (25..2000; 0 for none chosen)
//   3 audio interface (0 or 1)             4 priority class (32, 128, 256, 32768)
//   5 capture device (0..9)                6 render device (0..9)
// A value outside its range leaves its setting as it was.

#include <string>

// Reads the file when there is one; never fails. A file reached through another user's symbolic link
// is not read: *pRefused (when given) says why, naming the link.
void ReadSettings(std::string* pRefused = nullptr);

// Writes the settings in use, the buffer-size setting (g_iBlockSizeSetting) rather than the block in
// use: 1, or 0 when the file could not be written completely. The file is written under a temporary
// name in the same folder, flushed to the disk and renamed over Settings.dat, so a crash or a full
// disk leaves the previous file whole.
int WriteSettings();
// Why the last WriteSettings failed, naming the file where the reason is about it ("" after a success).
std::string SettingsWriteError();
