#pragma once
// The user preset file: plain text, written one item a line, each line ending in CR LF:
//   1                      two leading numbers, written as 1 and 3, read and ignored
//   3
//   NAME                   the line after the second number's; at most 19 characters are kept
//   S                      number of settings, 0 to 22
//   then S times: the panel index (0 to 21), the number of values N (0 to 10), N values ("%f")
//
//   cabinet PATH LEVEL     optional, on a line after the last setting: the speaker cabinet's impulse
//   cabinet off            response (PATH relative to the preset's folder unless absolute) and level
//                          in dB, or the cabinet switched off; without it the cabinet stays as it is
//
// The numbers are read as a stream: blanks and line ends (LF or CR LF) between them, several on a
// line, and anything else after the last setting is not read. A UTF-8 byte-order mark at the start is
// skipped. A file that breaks any of the limits, holds a number that does not parse, a name line
// longer than 50 characters or control characters before the end of the last setting is refused as
// a whole, with the reason and its line.

#include <cstddef>
#include <string>

constexpr int kPresetFileMaxBytes = 64 * 1024;  // far above the largest file a save writes
constexpr int kPresetNameLineMax = 50;

struct PresetFileSetting {
    int panel = 0;
    int numValues = 0;
    float value[10] = {};  // values beyond numValues are 0
};

enum PresetCabinet { kPresetCabinetKept, kPresetCabinetOff, kPresetCabinetFile };

struct PresetFileData {
    char name[20] = {};
    int numSettings = 0;
    PresetFileSetting setting[22];
    int cabinet = kPresetCabinetKept;
    std::string cabinetPath;    // as the file writes it
    float cabinetLevel = 0.0f;  // dB
};

// Reads a file's bytes; false with the reason (for example "line 5: panel index 23 is outside 0 to
// 21") and *pOut in an unspecified state.
bool ParsePresetFile(const char* pData, size_t size, PresetFileData* pOut, std::string* pReason);

// The file's text for a preset, CR LF line ends, the values with six decimals; the cabinet's line
// follows the settings, which read the same with it or without.
std::string FormatPresetFile(const PresetFileData& data);
