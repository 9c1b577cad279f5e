#pragma once
// The installation folder, from the registry: where the user presets' folder "Presets" lives.

constexpr int kInstallPathLen = 260;

extern const char* const kInstallKey;        // "Software\Marvolund Multimedia Studios"
extern const char* const kInstallPathValue;  // "Install Path"

// Reads the installation folder into szBuffer (kInstallPathLen characters); 1 when found, else 0
// with the buffer empty.
int GetInstallPath(char* szBuffer);
